/*
 * Drives one RTC session on the process's shared CAgoraEngine and creates the handlers that do so.
 * The app id, user, token and channel are stored first; Initialize then fetches the engine,
 * connects the event chain and sets the starting state, and JoinChannel uses the stored identity.
 * Most other methods forward to the engine and report false when there is none, that is before
 * Initialize or after ReleaseEngine. m_lock covers the identity, the sink and the converter, and
 * is not held during the join call.
 */
#include "media/agora_rtc_handler.h"

#include "common/string_utils.h"
#include "media/agora_engine.h"
#include "media/agora_engine_events.h"
#include "media/media_host.h"
#include "platform/glog/glog.h"
#include "platform/rtcsdk/rtc_sdk.h"

// Only stores the id; the engine is not touched until Initialize.
CAgoraRtcHandler::CAgoraRtcHandler(std::string appId) : m_appId(std::move(appId)) {}

CAgoraRtcHandler::~CAgoraRtcHandler()
{
    ReleaseEngine();
    // The engine may still call the converter; it is held weakly there, so
    // after this it is simply skipped.
    std::lock_guard<std::mutex> hold(m_lock);
    // A callback already under way holds its own strong reference from _Send, so the converter
    // lives until that call returns.
    m_converter.reset();
}

// May be called repeatedly, as the destructor does after an owner's call. The devices and streams
// let go of the engine before the pointers are cleared and the hold is given up. The converter and
// sink stay, so a later Initialize can use them again.
void CAgoraRtcHandler::ReleaseEngine()
{
    m_audInput.Close();
    m_camera.Close();
    m_playout.Close();
    m_push.SetEngine(nullptr);
    m_pull.SetEngine(nullptr);
    m_engine = nullptr;
    m_engineObject = nullptr;
    // The exchange makes sure each hold is removed once, however often this runs, so the count
    // matches the single AddEngineHolder in Initialize.
    if (m_holding.exchange(false))
        CAgoraEngine::RemoveEngineHolder("CAgoraRtcHandler");
}

CAgoraEngine* CAgoraRtcHandler::_Engine() const { return m_engineObject; }

bool CAgoraRtcHandler::Initialize()
{
    GLog::InfoLog("CAgoraRtcHandler::Initialize()");
    std::string appId;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        appId = m_appId;
    }
    // A repeated Initialize does not add a second hold. The hold is registered before the engine
    // is fetched, so this handler already counts as a user by then.
    if (!m_holding.exchange(true))
        CAgoraEngine::AddEngineHolder("CAgoraRtcHandler");
    CAgoraEngine* engineObject = CAgoraEngine::GetInstance(Utf8ToWide(appId.c_str()).c_str());
    agora::rtc::IRtcEngine* sdkEngine = CAgoraEngine::GetEngine();
    // Set before the setup below, because SetClientRole reaches the engine through _Engine() and
    // would do nothing while this is null.
    m_engineObject = engineObject;
    m_engine = sdkEngine;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // SetMsgCallBack may already have made the converter; it is kept, so the sink given before
        // Initialize still applies.
        if (!m_converter)
            m_converter = std::make_shared<AgoraRtcMsgCallBack>();
        m_converter->SetMsgCallBack(m_sink);
        // The process has one engine event handler with one sink, so the handler initialised last
        // receives the events. Connecting it before the setup calls means events they cause
        // already find the converter.
        CAGEngineEventHandler::GetInstance().SetMsgCallBack(std::weak_ptr<IRtcMsgCallBack>(m_converter));
    }
    engineObject->SetLogFile(nullptr);
    engineObject->SetChannelProfile(1);
    SetClientRole(1);
    engineObject->SetWebInterop(true);
    // Video and audio are switched on as a whole, while local capture is off and local sending
    // muted. A fresh session therefore publishes nothing until the owner enables and unmutes each
    // one.
    engineObject->EnableVideo(true);
    engineObject->EnableLocalVideo(false);
    engineObject->EnableAudio(true);
    engineObject->EnableLocalAudio(false);
    engineObject->MuteLocalAudio(true);
    engineObject->MuteLocalVideo(true);
    // The device and stream helpers keep this raw engine pointer, which is why ReleaseEngine has
    // to close or clear them.
    m_audInput.Init(sdkEngine);
    m_camera.Init(sdkEngine);
    m_playout.Init(sdkEngine);
    m_push.SetEngine(sdkEngine);
    m_pull.SetEngine(sdkEngine);
    return true;
}

// Needs a successful Initialize. The return value tells only how the request went; the join itself
// is confirmed later by an event.
bool CAgoraRtcHandler::JoinChannel()
{
    CAgoraEngine* engine = _Engine();
    if (!engine || !m_engine) {
        GLog::ErrorLog("CAgoraRtcHandler::JoinChannel: not initialised");
        return false;
    }
    std::string channel, token;
    uint32_t uid;
    {
        // The three values are copied under one lock, so a SetUserToken on another thread cannot
        // mix an old uid with a new token, and the engine call runs unlocked.
        std::lock_guard<std::mutex> hold(m_lock);
        channel = m_channelName;
        token = m_token;
        uid = m_uid;
    }
    GLog::InfoLogFmt("JoinChannel(): ChannelName=%s, uid=%u", channel.c_str(), uid);  // never the token
    return engine->JoinChannel(Utf8ToWide(channel.c_str()), uid, token);
}

bool CAgoraRtcHandler::LeaveChannel()
{
    CAgoraEngine* engine = _Engine();
    return engine ? engine->LeaveChannel() : false;
}

// Applies the settings that depend on a completed join, first of all the uid the session received.
// A failed join or a released engine changes nothing.
void CAgoraRtcHandler::OnJoinChannelSuccess(bool joined, uint32_t uid, int)
{
    CAgoraEngine* engine = _Engine();
    if (!joined || !engine)
        return;
    engine->SetUid(uid);
    engine->SetRemoteDefaultVideoStreamType(1);
    engine->EnableDualStream(true);
    engine->EnableVolumeIndication(500, 3);
}

// Works before and after Initialize: the sink is stored for Initialize to hand over again, and a
// converter already in use switches to it at once.
void CAgoraRtcHandler::SetMsgCallBack(std::weak_ptr<IRtcMsgCallBack> sink)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_sink = sink;
    if (!m_converter)
        m_converter = std::make_shared<AgoraRtcMsgCallBack>();
    m_converter->SetMsgCallBack(sink);
}

void CAgoraRtcHandler::SetClientRole(int role)
{
    // Any role other than 1 is passed as 2, and without an engine the request is dropped, not
    // remembered.
    if (CAgoraEngine* engine = _Engine())
        engine->SetClientRole(role == 1 ? 1 : 2);
}

// Also answers 2 when there is no engine.
int CAgoraRtcHandler::GetClientRole()
{
    CAgoraEngine* engine = _Engine();
    return engine && engine->GetClientRole() == 1 ? 1 : 2;
}

// A null view takes the binding away, as the log text says.
bool CAgoraRtcHandler::BindLocalVideoRender(const VideoCanvas& canvas)
{
    CAgoraEngine* engine = _Engine();
    if (!engine)
        return false;
    GLog::InfoLogFmt("BindLocalVideoRender: uid=%u, view=%s", canvas.uid, canvas.view ? "bind" : "unbind");
    return engine->SetupLocalVideo(canvas.view, canvas.renderMode, canvas.uid);
}

bool CAgoraRtcHandler::BindRemoteVideoRender(const VideoCanvas& canvas)
{
    CAgoraEngine* engine = _Engine();
    if (!engine)
        return false;
    GLog::InfoLogFmt("BindRemoteVideoRender: uid=%u, view=%s", canvas.uid, canvas.view ? "bind" : "unbind");
    return engine->SetupRemoteVideo(canvas.view, canvas.renderMode, canvas.uid);
}

bool CAgoraRtcHandler::EnableLocalVideo(bool on)
{
    CAgoraEngine* engine = _Engine();
    return engine && engine->EnableLocalVideo(on);
}

bool CAgoraRtcHandler::MuteLocalVideo(bool mute)
{
    CAgoraEngine* engine = _Engine();
    return engine && engine->MuteLocalVideo(mute);
}

bool CAgoraRtcHandler::SetLocalVideoOption(bool on)
{
    CAgoraEngine* engine = _Engine();
    return engine && engine->SetLocalVideoOption(on);
}

bool CAgoraRtcHandler::EnableLocalAudio(bool on)
{
    CAgoraEngine* engine = _Engine();
    return engine && engine->EnableLocalAudio(on);
}

bool CAgoraRtcHandler::MuteLocalAudio(bool mute)
{
    CAgoraEngine* engine = _Engine();
    return engine && engine->MuteLocalAudio(mute);
}

bool CAgoraRtcHandler::EnableLoopbackRecording(bool on)
{
    CAgoraEngine* engine = _Engine();
    return engine && engine->EnableLoopbackRecording(on);
}

// Picks the size to encode a shared region at. Areas are compared, not sides: against a maximum of
// 1280x720, a 1920x1080 region gives 1280x720 and an 800x600 region stays 800x600, but a 2000x400
// region also stays, since 800000 is below 921600. A missing maximum or region counts as 1280x720.
void CAgoraRtcHandler::ShareTargetSize(int regionWidth, int regionHeight, int maxWidth, int maxHeight, int& width,
                                       int& height)
{
    width = maxWidth;
    height = maxHeight;
    if (width < 1 || height < 1) {
        width = 1280;
        height = 720;
    }
    if (regionWidth < 1 || regionHeight < 1) {
        regionWidth = 1280;
        regionHeight = 720;
    }
    // Widened to 64 bits before multiplying, so large sizes do not overflow int.
    if (static_cast<long long>(regionWidth) * regionHeight < static_cast<long long>(width) * height) {
        width = regionWidth;
        height = regionHeight;
    }
}

// Starts or stops sharing a screen area or a window. Stopping when idle and starting when already
// capturing both return true and do nothing, so a new target or region takes effect only after a
// stop.
bool CAgoraRtcHandler::CaptureScreen(bool start, bool window, const RECT* rect, HWND hwnd)
{
    CAgoraEngine* engine = _Engine();
    if (!engine)
        return false;
    const bool capturing = engine->IsCapturing();
    if (capturing && !start) {
        const bool stopped = engine->StartScreenCapture(nullptr, 0, nullptr, false, false, 0, 0, 0);
        engine->SetVideoProfile(23, false);
        // A failed stop is logged but does not change the result.
        if (!stopped)
            GLog::ErrorLog("CAgoraRtcHandler::CaptureScreen: the capture did not stop");
        return true;
    }
    if (!start || capturing)
        return true;
    RECT region = {0, 0, 0, 0};
    bool regionGiven = false;
    HWND target = nullptr;
    if (window) {
        // The caller's window comes first, then the default one. Without a rect the window's own
        // bounds serve only to work out the size: regionGiven stays false and the engine gets a
        // null region.
        target = hwnd ? hwnd : m_defaultCaptureWindow;
        if (rect) {
            region = *rect;
            regionGiven = true;
        } else if (target) {
            GetWindowRect(target, &region);
        }
        GLog::InfoLogFmt("CDeviceLogic::CaptureScreen, capture window(hwnd:%d, l:%d, t:%d, w:%d, h:%d)",
                         static_cast<int>(reinterpret_cast<intptr_t>(target)), static_cast<int>(region.left),
                         static_cast<int>(region.top), static_cast<int>(region.right - region.left),
                         static_cast<int>(region.bottom - region.top));
    } else {
        // For a screen area a region is always passed on, the default one if the caller gave none.
        region = rect ? *rect : m_defaultCaptureRect;
        regionGiven = true;
        GLog::InfoLogFmt("CDeviceLogic::CaptureScreen, capture screen(l:%d, t:%d, w:%d, h:%d)",
                         static_cast<int>(region.left), static_cast<int>(region.top),
                         static_cast<int>(region.right - region.left), static_cast<int>(region.bottom - region.top));
    }
    // The limits stay 0 when there is no media host, and ShareTargetSize then falls back to
    // 1280x720.
    int maxWidth = 0, maxHeight = 0;
    if (std::shared_ptr<IMediaHost> host = GetMediaHost())
        host->GetShareScreenMaxSize(maxWidth, maxHeight);
    int regionWidth = region.right - region.left, regionHeight = region.bottom - region.top;
    // Covers an empty or inverted region, such as a window capture with no target, where the
    // region is still all zeros.
    if (regionWidth < 1 || regionHeight < 1) {
        regionWidth = 1280;
        regionHeight = 720;
    }
    // The rectangle starts at 0,0 because it is relative to the captured region, whose own
    // position travels in the region argument below.
    engine->SetCaptureRect(0, 0, regionWidth, regionHeight);
    int width, height;
    ShareTargetSize(regionWidth, regionHeight, maxWidth, maxHeight, width, height);
    const int bitrate = 0;
    GLog::InfoLogFmt("CDeviceLogic::CaptureScreen, target param(w:%d, h:%d, bitrate:%d)", width, height, bitrate);
    return engine->StartScreenCapture(target, 15, regionGiven ? &region : nullptr, true, regionGiven, bitrate, width,
                                      height);
}

bool CAgoraRtcHandler::StartAudioFile(const std::wstring& path)
{
    CAgoraEngine* engine = _Engine();
    return engine && engine->StartAudioFile(path, true, false, 1);
}

bool CAgoraRtcHandler::SetRemoteVideoMode(const RemoteVideoMode& mode)
{
    CAgoraEngine* engine = _Engine();
    if (!engine)
        return false;
    // Modes 1 and 2 pass through and any other value becomes 0, so a mode of 5 is sent as 0.
    return engine->SetRemoteUserVideoMode(mode.uid, mode.mode == 1 || mode.mode == 2 ? mode.mode : 0);
}

bool CAgoraRtcHandler::MuteRemoteVideo(uint32_t uid, bool mute)
{
    // Logged before the engine check, so the request shows in the log even when it fails for lack
    // of an engine.
    GLog::InfoLogFmt("%s remote video: uid=%u", mute ? "Mute" : "Unmute", uid);
    CAgoraEngine* engine = _Engine();
    return engine && engine->MuteRemoteVideo(uid, mute);
}

bool CAgoraRtcHandler::MuteRemoteAudio(uint32_t uid, bool mute)
{
    GLog::InfoLogFmt("%s remote audio: uid=%u", mute ? "Mute" : "Unmute", uid);
    CAgoraEngine* engine = _Engine();
    return engine && engine->MuteRemoteAudio(uid, mute);
}

bool CAgoraRtcHandler::MuteAllRemoteAudio(bool mute)
{
    CAgoraEngine* engine = _Engine();
    return engine && engine->MuteAllRemoteAudio(mute);
}

bool CAgoraRtcHandler::MuteAllRemoteVideo(bool mute)
{
    CAgoraEngine* engine = _Engine();
    return engine && engine->MuteAllRemoteVideo(mute);
}

bool CAgoraRtcHandler::SetDefaultMuteRemoteVideo(bool mute)
{
    CAgoraEngine* engine = _Engine();
    return engine && engine->SetDefaultMuteRemoteVideo(mute);
}

bool CAgoraRtcHandler::SetDefaultMuteRemoteAudio(bool mute)
{
    CAgoraEngine* engine = _Engine();
    return engine && engine->SetDefaultMuteRemoteAudio(mute);
}

bool CAgoraRtcHandler::EnableAudio(bool on)
{
    CAgoraEngine* engine = _Engine();
    return engine && engine->EnableAudio(on);
}

// Read by Initialize, so a change made afterwards has no effect until the next Initialize.
void CAgoraRtcHandler::SetAppId(std::string appId)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_appId = std::move(appId);
}

// The uid and token are stored under one lock because they belong together; JoinChannel reads them
// at the next join, and a session already joined is not updated.
void CAgoraRtcHandler::SetUserToken(uint32_t uid, std::string token)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_uid = uid;
    m_token = std::move(token);
}

void CAgoraRtcHandler::SetChannelName(std::string channel)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_channelName = std::move(channel);
}

std::shared_ptr<CAgoraRtcHandler> CAgoraRtcHandlerFactory::_Create(const RtcHandlerKey& key)
{
    auto handler = std::make_shared<CAgoraRtcHandler>(WStringToUtf8(key.appId));
    // The factory owns the latest handler too, so that one stays alive until the next creation or
    // the end of the factory, even if the caller lets go of it.
    m_last = handler;  // the previous one lives on with its other owners
    return handler;
}

// On an error the caller's handler pointer is left as it was; it is assigned only on success.
int CAgoraRtcHandlerFactory::CreateHandler(const RtcHandlerKey& key, std::shared_ptr<IRtcHandler>& handler)
{
    if (key.appId.empty())
        return kRtcCreateEmptyAppId;
    std::shared_ptr<CAgoraRtcHandler> made = _Create(key);
    if (!made) {
        GLog::ErrorLogFmt("Create %s (AppId=%s) Failed", m_name.c_str(), WStringToUtf8(key.appId).c_str());
        return kRtcCreateFailed;
    }
    handler = made;
    return kRtcCreateOk;
}

int CAgoraRtcHandlerFactory::CreateHandler(const RtcHandlerKey& key, const RtcLoginInfo& login,
                                           std::shared_ptr<IRtcHandler>& handler)
{
    const int code = CreateHandler(key, handler);
    if (code != kRtcCreateOk)
        return code;
    // The other overload has just put the new handler into m_last. It is taken from there because
    // the out parameter has only the interface type, while the setters are called on the concrete
    // class.
    std::shared_ptr<CAgoraRtcHandler> made = m_last;
    made->SetUserToken(login.uid, login.token);
    made->SetChannelName(login.channelName);
    return kRtcCreateOk;
}
