/*
 * Turns a display mode into stream choices: which stream of a remote user is received, and what
 * encoder size and low stream this client sends. SetEngine has to come first, since both Apply
 * methods leave the streams alone while the engine pointer is null. The push side uses that
 * pointer only as a switch and makes its calls through the CAgoraEngine singleton.
 */
#include "media/agora_video_settings.h"

#include <mutex>

#include "media/agora_engine.h"
#include "platform/glog/glog.h"
#include "platform/rtcsdk/rtc_sdk.h"

namespace {

// Guards both dimensions as a pair, so a reader never gets the width of one setting with the
// height of another.
std::mutex g_maxLock;
int g_maxWidth = 1120;
int g_maxHeight = 630;

}  // namespace

CAgoraRtcVideoPullSettings::~CAgoraRtcVideoPullSettings() { SetEngine(nullptr); }

bool CAgoraRtcVideoPullSettings::SetEngine(agora::rtc::IRtcEngine* engine)
{
    // The exchange hands each caller the pointer it replaced, so two racing calls cannot both
    // report the same change. Swapping one engine for another, or null for null, reports nothing,
    // so the destructor's call has no effect after an explicit SetEngine(nullptr).
    agora::rtc::IRtcEngine* old = m_engine.exchange(engine);
    if (!old && engine)
        CAgoraEngine::AddEngineHolder("CAgoraRtcVideoPullSettings");
    else if (old && !engine)
        CAgoraEngine::RemoveEngineHolder("CAgoraRtcVideoPullSettings");
    return true;
}

void CAgoraRtcVideoPullSettings::Apply(int mode, uint32_t uid)
{
    static const char* const kLines[8] = {
        "CAgoraRtcVideoPullSettings::_OnTeaCamereNormal() -> rtcuid=%u",
        "CAgoraRtcVideoPullSettings::_OnTeaCameraEnlarge() -> rtcuid=%u",
        "CAgoraRtcVideoPullSettings::_OnTeaSharescreen() -> rtcuid=%u",
        "CAgoraRtcVideoPullSettings::_OnTeaSharescreenEnlarge() -> rtcuid=%u",
        "CAgoraRtcVideoPullSettings::_OnTeaHighmeter() -> rtcuid=%u",
        "CAgoraRtcVideoPullSettings::_OnTeaHighmeterEnlarge() -> rtcuid=%u",
        "CAgoraRtcVideoPullSettings::_OnStuCameraNormal() -> rtcuid=%u",
        "CAgoraRtcVideoPullSettings::_OnStuCameraEnlarge() -> rtcuid=%u",
    };
    // The mode indexes kLines below, so this bound must change together with the table.
    if (mode < 0 || mode > 7)
        return;
    agora::rtc::IRtcEngine* engine = m_engine;
    if (engine)  // even modes show the video small: the low stream does
        engine->setRemoteVideoStreamType(
            uid, mode % 2 == 0 ? agora::rtc::REMOTE_VIDEO_STREAM_LOW : agora::rtc::REMOTE_VIDEO_STREAM_HIGH);
    GLog::InfoLogFmt(kLines[mode], uid);
}

CAgoraRtcVideoPushSettings::~CAgoraRtcVideoPushSettings() { SetEngine(nullptr); }

bool CAgoraRtcVideoPushSettings::SetEngine(agora::rtc::IRtcEngine* engine)
{
    agora::rtc::IRtcEngine* old = m_engine.exchange(engine);
    if (!old && engine)
        CAgoraEngine::AddEngineHolder("CAgoraRtcVideoPushSettings");
    else if (old && !engine)
        CAgoraEngine::RemoveEngineHolder("CAgoraRtcVideoPushSettings");
    return true;
}

void CAgoraRtcVideoPushSettings::SetMaxEncodingSize(int width, int height)
{
    std::lock_guard<std::mutex> hold(g_maxLock);
    g_maxWidth = width;
    g_maxHeight = height;
}

void CAgoraRtcVideoPushSettings::GetMaxEncodingSize(int& width, int& height)
{
    std::lock_guard<std::mutex> hold(g_maxLock);
    width = g_maxWidth;
    height = g_maxHeight;
}

void CAgoraRtcVideoPushSettings::ShareLowStreamSize(int width, int height, int& lowWidth, int& lowHeight)
{
    if (width <= 0 || height <= 0) {
        lowWidth = 320;
        lowHeight = 180;
        return;
    }
    // In floating point: 320 / longer in integers would be 0.
    const int longer = height < width ? width : height;
    const int shorter = height < width ? height : width;
    // For 1366x768, 320.0 / 1366 * 768 is 179.9, cut to 179; taking off 179 % 4 = 3 leaves 176, so
    // the result is 320x176.
    int other = static_cast<int>(320.0 / longer * shorter);
    other -= other % 4;
    if (height < width) {
        lowWidth = 320;
        lowHeight = other;
    } else {
        lowWidth = other;
        lowHeight = 320;
    }
}

void CAgoraRtcVideoPushSettings::Apply(int mode)
{
    if (!m_engine)
        return;
    struct Mode {
        int width, height, lowWidth, lowHeight;
    };
    // Row 2 is only a placeholder: its low size is computed below and its encoder size is not
    // used. The encoder size in row 3 is overwritten by GetMaxEncodingSize, while its low size
    // stands.
    static const Mode kModes[5] = {
        {320, 240, 320, 240}, {960, 720, 240, 180}, {0, 0, 0, 0}, {1120, 630, 320, 180}, {640, 480, 160, 120},
    };
    if (mode < 0 || mode > 4)
        return;
    CAgoraEngine* engine = CAgoraEngine::GetInstance();
    Mode chosen = kModes[mode];
    if (mode == 2) {
        const RECT rect = engine->GetCaptureRect();
        ShareLowStreamSize(rect.right - rect.left, rect.bottom - rect.top, chosen.lowWidth, chosen.lowHeight);
    } else {
        if (mode == 3)
            GetMaxEncodingSize(chosen.width, chosen.height);
        // A refused encoder size is logged and the low stream is still set.
        if (!engine->SetVideoEncoder(chosen.width, chosen.height))
            GLog::ErrorLogFmt("CAgoraRtcVideoPushSettings::Apply: encoder refused, mode=%d", mode);
    }
    if (!engine->SetLowStream(chosen.lowWidth, chosen.lowHeight, 15, 140))
        GLog::ErrorLogFmt("CAgoraRtcVideoPushSettings::Apply: low stream refused, mode=%d", mode);
}
