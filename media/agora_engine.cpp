/*
 * Wraps the process-wide SDK engine in one CAgoraEngine object and turns its methods into SDK
 * calls or JSON parameters. GetEngine creates the engine on first use, GetInstance with an app id
 * initialises it, and Release destroys both once no holder is registered. g_lock guards the
 * globals, while each object's recursive m_lock guards the state remembered for the getters. Most
 * settings pass through _SetParameters, _SetObject or _SetInt, which answer false when there is no
 * engine. CVideoConfig is separate and keeps two settings in an ini file.
 */
#include "media/agora_engine.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <cwchar>
#include <map>
#include <set>
#include <vector>

#include "common/path_manager.h"
#include "common/scoped_handle.h"
#include "common/string_utils.h"
#include "media/agora_engine_events.h"
#include "platform/glog/glog.h"
#include "platform/rtcsdk/rtc_sdk.h"

using namespace agora::rtc;

namespace {

// Not recursive: a function that holds it must not call GetEngine or another function that takes
// it.
std::mutex g_lock;  // the globals below
CAgoraEngine* g_object = nullptr;
IRtcEngine* g_engine = nullptr;
std::wstring g_appId;
// A multiset, because several objects may hold the engine under the same name and each one has to
// be counted.
std::multiset<std::string> g_holders;  // who keeps the SDK engine

// Text in the ANSI code page, cut to fit `limit` bytes with the terminator.
std::string ToAnsi(const std::wstring& text, size_t limit)
{
    std::vector<char> out(limit, 0);
    const int n = text.empty() ? 0
                               : WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), out.data(),
                                                     static_cast<int>(limit - 1), nullptr, nullptr);
    return std::string(out.data(), n > 0 ? n : 0);
}

// A JSON object built field by field (escaped by cJSON), printed compactly.
class CJsonText {
public:
    CJsonText() : m_root(cJSON_CreateObject()) {}
    ~CJsonText() { cJSON_Delete(m_root); }
    CJsonText(const CJsonText&) = delete;
    CJsonText& operator=(const CJsonText&) = delete;
    CJsonText& Bool(const char* key, bool value)
    {
        cJSON_AddBoolToObject(m_root, key, value);
        return *this;
    }
    CJsonText& Num(const char* key, double value)
    {
        cJSON_AddNumberToObject(m_root, key, value);
        return *this;
    }
    CJsonText& Str(const char* key, const std::string& value)
    {
        cJSON_AddStringToObject(m_root, key, value.c_str());
        return *this;
    }
    CJsonText& Obj(const char* key, CJsonText& inner)
    {
        cJSON_AddItemToObject(m_root, key, inner.m_root);
        // Without a fresh root, `inner` would delete a tree that this object now owns. `inner` is
        // empty afterwards and can be filled again.
        inner.m_root = cJSON_CreateObject();  // the old one now belongs to this object
        return *this;
    }
    std::string Print() const
    {
        char* text = cJSON_PrintUnformatted(m_root);
        // cJSON returns null when it cannot print, and that becomes an empty text here.
        std::string out = text ? text : "";
        cJSON_free(text);
        return out;
    }

private:
    cJSON* m_root;
};

}  // namespace

// Returns the shared object, creating it on first use. Without `appId` it does nothing more to the
// engine than make sure that it exists. With one it also stores the id and initialises the engine,
// on every such call. The object comes back even if the initialisation failed; that shows only in
// the log.
CAgoraEngine* CAgoraEngine::GetInstance(const wchar_t* appId)
{
    // Fetched before g_lock is taken, because GetEngine takes the same non-recursive mutex and
    // would block forever inside the block below.
    IRtcEngine* engine = GetEngine();
    CAgoraEngine* object;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        if (!g_object)
            g_object = new CAgoraEngine();  // lives until the process ends
        object = g_object;
        if (appId)
            g_appId = appId;
    }
    if (appId && engine) {
        // The context only points into this string, so it has to live until initialize has
        // returned.
        const std::string ansiId = ToAnsi(appId, 128);
        RtcEngineContext context;
        context.eventHandler = &CAGEngineEventHandler::GetInstance();
        context.appId = ansiId.c_str();
        const int result = engine->initialize(context);
        if (result != 0)
            GLog::ErrorLogFmt("CAgoraEngine::GetInstance: engine initialisation failed, result=%d", result);
    }
    return object;
}

// Creates the engine lazily. A failed creation is not remembered, so the next call tries again.
// After Release the first call makes a new engine, which then needs GetInstance with an app id to
// be initialised.
IRtcEngine* CAgoraEngine::GetEngine()
{
    std::lock_guard<std::mutex> hold(g_lock);
    if (!g_engine) {
        g_engine = createAgoraRtcEngine();
        if (!g_engine)
            GLog::ErrorLog("CAgoraEngine::GetEngine: the SDK made no engine");
    }
    return g_engine;
}

std::string CAgoraEngine::GetSdkVersion()
{
    int build = 0;
    const char* text = getAgoraRtcEngineVersion(&build);
    return text ? text : "";
}

// Builds a display text with the version at both ends. Version 1.2 with build 34 starts as "V1.2,
// Build34". The date in the middle is the local date of the call, with month and day not padded.
std::wstring CAgoraEngine::GetSdkVersionText()
{
    int build = 0;
    const char* text = getAgoraRtcEngineVersion(&build);
    const std::wstring version = Utf8ToWide(text ? text : "");
    SYSTEMTIME now = {};
    GetLocalTime(&now);
    wchar_t out[256] = {};
    swprintf(out, 256, L"V%ls, Build%d, %d/%d/%d, V%ls", version.c_str(), build, now.wYear, now.wMonth, now.wDay,
             version.c_str());
    return out;
}

// Empty when the file, its section or its key is missing. The buffer holds 260 characters and the
// terminator, so a longer value is cut.
std::wstring CAgoraEngine::GetAppIdFromIni()
{
    const std::wstring path = std::wstring(CPathManager::GetInstance().GetAppPath()) + L"AppID.ini";
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
        return std::wstring();
    wchar_t value[261] = {};
    GetPrivateProfileStringW(L"AppID", L"AppID", L"", value, 261, path.c_str());
    return value;
}

// Destroys the engine and the shared object, or refuses and changes nothing while a holder is
// registered. The device managers hold the engine from Init to Close, so they must be closed
// first. After true, pointers obtained from GetEngine or GetInstance are no longer valid.
bool CAgoraEngine::Release()
{
    IRtcEngine* engine = nullptr;
    CAgoraEngine* object = nullptr;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        if (!g_holders.empty()) {
            GLog::ErrorLogFmt("CAgoraEngine::Release: refused, the engine is still held, holders=%u, first=%s",
                              static_cast<unsigned>(g_holders.size()), g_holders.begin()->c_str());
            return false;
        }
        engine = g_engine;
        object = g_object;
        // Both globals are cleared under the lock, but the objects are destroyed after it is given
        // up. Code that runs during the engine's release can then still take g_lock without
        // blocking.
        g_engine = nullptr;
        g_object = nullptr;
    }
    // The engine's thread ends inside release: no event comes after it.
    if (engine)
        engine->release(false);
    delete object;
    GLog::InfoLogFmt("CAgoraEngine::Release: released, engine=%d", engine ? 1 : 0);
    return true;
}

void CAgoraEngine::AddEngineHolder(const char* who)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_holders.insert(who ? who : "?");
}

// Each call undoes one AddEngineHolder with the same name. An unknown name is logged and leaves
// the count alone.
void CAgoraEngine::RemoveEngineHolder(const char* who)
{
    std::lock_guard<std::mutex> hold(g_lock);
    auto found = g_holders.find(who ? who : "?");
    if (found == g_holders.end())
        GLog::ErrorLogFmt("CAgoraEngine::RemoveEngineHolder: not a holder, who=%s", who ? who : "?");
    else
        g_holders.erase(found);
}

int CAgoraEngine::GetEngineHolderCount()
{
    std::lock_guard<std::mutex> hold(g_lock);
    return static_cast<int>(g_holders.size());
}

std::string CAgoraEngine::NormaliseLogPath(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

std::wstring CAgoraEngine::NormaliseLogPath(std::wstring path)
{
    std::replace(path.begin(), path.end(), L'\\', L'/');
    return path;
}

// Accepts just two presets: 10 gives 320 x 180 at 20 frames and 30 gives 640 x 360 at 15, both
// with bit rate 140. Any other value returns false without reaching the engine.
bool CAgoraEngine::SetLowBitrateStreamPreset(int preset)
{
    if (preset == 10)
        return SetLowStream(320, 180, 20, 140);
    if (preset == 30)
        return SetLowStream(640, 360, 15, 140);
    return false;
}

bool CAgoraEngine::EnableLocalRender(bool on)
{
    return _SetParameters(CJsonText().Bool("che.video.local.render", on).Print());
}

bool CAgoraEngine::SetLoopbackRecording(bool on)
{
    const bool ok = _SetParameters(CJsonText().Bool("che.audio.loopback.recording", on).Print());
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // The remembered state changes only after the engine accepted, so IsLoopbackRecording keeps
    // the previous answer when the call fails.
    if (ok)
        m_loopbackRecording = on ? 1 : 0;
    return ok;
}

bool CAgoraEngine::IsLoopbackRecording() const
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_loopbackRecording != 0;
}

bool CAgoraEngine::SetRendererType(int type) { return _SetInt("che.video.renderer.type", type); }

bool CAgoraEngine::SetRenderMode(uint32_t uid, int mode)
{
    return _SetObject("che.video.render_mode", CJsonText().Num("uid", uid).Num("mode", mode).Print());
}

// Sends the same pair under an "rtc." and a "che." key in one text. For uid 7 and stream 1, both
// keys carry {"uid":7,"stream":1}.
bool CAgoraEngine::SetRemoteStream(uint32_t uid, int stream)
{
    CJsonText rtc, che;
    rtc.Num("uid", uid).Num("stream", stream);
    che.Num("uid", uid).Num("stream", stream);
    return _SetParameters(
        CJsonText().Obj("rtc.video.set_remote_video_stream", rtc).Obj("che.video.setstream", che).Print());
}

bool CAgoraEngine::SetH264Profile() { return _SetParameters(CJsonText().Num("che.video.h264_profile", 66).Print()); }

// In the unit of the key, milliseconds. -1 means that the engine gave no value, as for the
// position below.
int CAgoraEngine::GetAudioFileLength() { return _GetInt("che.audio.get_mixing_file_length_ms"); }

int CAgoraEngine::GetAudioFilePosition() { return _GetInt("che.audio.get_mixing_file_played_ms"); }

bool CAgoraEngine::PauseAudioFile()
{
    const bool ok = _SetParameters(CJsonText().Bool("che.audio.pause_file_as_playout", true).Print());
    // The flag follows accepted calls only; a refused pause leaves IsAudioFilePaused as it was.
    if (ok)
        _SetFlag(kFlagAudioFilePaused, true);
    return ok;
}

bool CAgoraEngine::ResumeAudioFile()
{
    const bool ok = _SetParameters(CJsonText().Bool("che.audio.pause_file_as_playout", false).Print());
    if (ok)
        _SetFlag(kFlagAudioFilePaused, false);
    return ok;
}

bool CAgoraEngine::StopAudioFile()
{
    const bool ok = _SetParameters(CJsonText().Bool("che.audio.stop_file_as_playout", true).Print());
    // A stopped file is no longer paused, so the flag is cleared here as well as on resume.
    if (ok)
        _SetFlag(kFlagAudioFilePaused, false);
    return ok;
}

namespace {
// Limits a volume to 0 to 400 for the four setters below: -5 becomes 0, 250 stays and 500 becomes
// 400.
int SignalVolume(int volume) { return std::min(std::max(volume, 0), 400); }
}  // namespace

bool CAgoraEngine::SetPlayoutSignalVolume(int volume)
{
    return _SetInt("che.audio.playout.signal.volume", SignalVolume(volume));
}

bool CAgoraEngine::SetRecordSignalVolume(int volume)
{
    return _SetInt("che.audio.record.signal.volume", SignalVolume(volume));
}

bool CAgoraEngine::SetAudioFilePlayoutVolume(int volume)
{
    return _SetInt("che.audio.set_file_as_playout_volume", SignalVolume(volume));
}

bool CAgoraEngine::SetAudioFilePublishVolume(int volume)
{
    return _SetInt("che.audio.set_file_as_playout_publish_volume", SignalVolume(volume));
}

bool CAgoraEngine::SetHQCodec(bool fullband, bool stereo, bool fullBitrate)
{
    const bool ok = _SetObject(
        "che.audio.codec.hq",
        CJsonText().Bool("fullband", fullband).Bool("stereo", stereo).Bool("fullBitrate", fullBitrate).Print());
    if (ok) {
        // Held over all three changes, so no other thread sees half of the new codec settings.
        // _SetFlag takes the lock again, which works because it is recursive.
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        _SetFlag(kFlagFullBand, fullband);
        _SetFlag(kFlagStereo, stereo);
        _SetFlag(kFlagFullBitrate, fullBitrate);
    }
    return ok;
}

bool CAgoraEngine::StartAudioRecording(const std::wstring& path)
{
    std::string utf8 = WStringToUtf8(path);
    // The limit is 259 UTF-8 bytes. A longer path is refused here and not cut, since a cut path
    // would record to a different file.
    if (utf8.size() > 259) {
        GLog::ErrorLogFmt("CAgoraEngine::StartAudioRecording: path too long, bytes=%u",
                          static_cast<unsigned>(utf8.size()));
        return false;
    }
    const bool ok =
        _SetObject("che.audio.start_recording", CJsonText().Str("filePath", utf8).Num("quality", 2).Print());
    if (ok)
        _SetFlag(kFlagAudioRecording, true);
    return ok;
}

bool CAgoraEngine::StopAudioRecording()
{
    const bool ok = _SetParameters(CJsonText().Bool("che.audio.stop_recording", true).Print());
    _SetFlag(kFlagAudioRecording, false);
    return ok;
}

// Sets the filter first and the log file second. A null `path` leaves the log file alone. When the
// second step fails the result is false, although the new filter is already in force.
bool CAgoraEngine::SetLogFilter(unsigned filter, const wchar_t* path)
{
    if (!_SetInt("rtc.log_filter", static_cast<int>(filter)))
        return false;
    if (!path)
        return true;
    std::string utf8 = NormaliseLogPath(WStringToUtf8(path));
    if (utf8.size() > 259)
        utf8.resize(259);
    IRtcEngine* engine = GetEngine();
    IRtcEngineParameter* parameter = engine ? engine->getParameter() : nullptr;
    return parameter && parameter->setString("rtc.log_file", utf8.c_str()) == 0;
}

std::wstring CAgoraEngine::GetCallId()
{
    IRtcEngine* engine = GetEngine();
    // Zeroed at the start and ended by hand after the call, so the conversion always meets a
    // terminator within the buffer.
    char id[256] = {};
    if (!engine || engine->getCallId(id, sizeof(id)) != 0)
        return std::wstring();
    id[sizeof(id) - 1] = 0;
    return Utf8ToWide(id);
}

// Only stores the rectangle, replacing an earlier one for the same uid. The engine learns of it
// with the next SetVideoLayout, and the same holds for RemoveVideoRegion.
void CAgoraEngine::SetVideoRegion(uint32_t uid, const RECT& region)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_regions[uid] = region;
}

bool CAgoraEngine::RemoveVideoRegion(uint32_t uid)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_regions.erase(uid) != 0;
}

// Turns the stored rectangles into fractions of the video size and sends them as one layout. On a
// 640 x 480 canvas, the rectangle 320, 240, 640, 480 becomes x 0.5, y 0.5, width 0.5 and height
// 0.5. No stored region gives a layout with a null list and a count of 0.
bool CAgoraEngine::SetVideoLayout()
{
    IRtcEngine* engine = GetEngine();
    if (!engine)
        return false;
    std::vector<VideoCompositingRegion> regions;
    VideoCompositingLayout layout;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        // Copied into a map so that the regions go out in ascending uid order.
        const std::map<uint32_t, RECT> ordered(m_regions.begin(), m_regions.end());
        // Held as double so that the divisions below keep their fractions; with integers 320 / 640
        // would be 0.
        const double width = m_videoWidth, height = m_videoHeight;
        for (const auto& entry : ordered) {
            const RECT& r = entry.second;
            VideoCompositingRegion region;
            region.uid = entry.first;
            region.x = std::min(1.0, r.left / width);
            region.y = std::min(1.0, r.top / height);
            region.width = std::min(1.0, (r.right - r.left) / width);
            region.height = std::min(1.0, (r.bottom - r.top) / height);
            region.alpha = 1.0;
            regions.push_back(region);
        }
        layout.canvasWidth = m_videoWidth;
        layout.canvasHeight = m_videoHeight;
    }
    // Taken only now that the vector is complete, because push_back may move its contents. The
    // vector must also outlive the engine call below, as the layout only points to it.
    layout.regions = regions.empty() ? nullptr : regions.data();
    layout.regionCount = static_cast<int>(regions.size());
    const int result = engine->setVideoCompositingLayout(layout);
    if (result != 0)
        GLog::ErrorLogFmt("CAgoraEngine::SetVideoLayout: the engine refused, regions=%u, result=%d",
                          static_cast<unsigned>(regions.size()), result);
    return result == 0;
}

// Refuses zero and negative sizes, since SetVideoLayout divides by both numbers. A refused call
// keeps the previous size.
bool CAgoraEngine::SetVideoSize(int width, int height)
{
    if (width <= 0 || height <= 0)
        return false;
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_videoWidth = width;
    m_videoHeight = height;
    return true;
}

void CAgoraEngine::GetVideoSize(int& width, int& height) const
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    width = m_videoWidth;
    height = m_videoHeight;
}

// Short form that reuses the size and bit rate remembered by the full version after its last
// successful start. A null `rect` means that no region is given.
bool CAgoraEngine::StartScreenCapture(HWND hwnd, int frameRate, const RECT* rect, bool start)
{
    int width, height, bitrate;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        width = m_captureWidth;
        height = m_captureHeight;
        bitrate = m_captureBitrate;
    }
    return StartScreenCapture(hwnd, frameRate, rect, start, rect != nullptr, bitrate, width, height);
}

// Sets or clears a single bit and leaves the others alone. The lock covers reading and writing, so
// two threads changing different flags do not lose each other's change.
void CAgoraEngine::_SetFlag(uint32_t flag, bool on)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_flags = on ? (m_flags | flag) : (m_flags & ~flag);
}

bool CAgoraEngine::_GetFlag(uint32_t flag) const
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return (m_flags & flag) != 0;
}

// These setters only change what the getters report and send nothing to the engine. SetHQCodec and
// the recording and audio file methods update the same bits.
void CAgoraEngine::SetFullBand(bool on) { _SetFlag(kFlagFullBand, on); }
bool CAgoraEngine::IsFullBand() const { return _GetFlag(kFlagFullBand); }
void CAgoraEngine::SetStereo(bool on) { _SetFlag(kFlagStereo, on); }
bool CAgoraEngine::IsStereo() const { return _GetFlag(kFlagStereo); }
void CAgoraEngine::SetFullBitrate(bool on) { _SetFlag(kFlagFullBitrate, on); }
bool CAgoraEngine::IsFullBitrate() const { return _GetFlag(kFlagFullBitrate); }
void CAgoraEngine::SetAudioRecording(bool on) { _SetFlag(kFlagAudioRecording, on); }
bool CAgoraEngine::IsAudioRecording() const { return _GetFlag(kFlagAudioRecording); }
void CAgoraEngine::SetAudioFilePaused(bool on) { _SetFlag(kFlagAudioFilePaused, on); }
bool CAgoraEngine::IsAudioFilePaused() const { return _GetFlag(kFlagAudioFilePaused); }

CVideoConfig::CVideoConfig() : m_path(std::wstring(CPathManager::GetInstance().GetAppPath()) + L"VideoConfig.ini")
{
    // An existing file is left untouched. OPEN_ALWAYS below does not empty a file either, should
    // one appear between the check and the creation.
    if (GetFileAttributesW(m_path.c_str()) != INVALID_FILE_ATTRIBUTES)
        return;
    const CScopedHandle file(CreateFileW(m_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        GLog::ErrorLogFmt("CVideoConfig: cannot create the file, error=%lu", GetLastError());
}

bool CVideoConfig::GetSaveSetting() const
{
    wchar_t value[32] = {};
    GetPrivateProfileStringW(L"VideoConfig", L"SaveSetting", L"0", value, 32, m_path.c_str());
    // True only when the text reads as the number 1. A missing file or key gives the default "0"
    // and so false.
    return _wtoi(value) == 1;
}

bool CVideoConfig::SetSaveSetting(bool save)
{
    return WritePrivateProfileStringW(L"VideoConfig", L"SaveSetting", save ? L"1" : L"0", m_path.c_str()) != 0;
}

int CVideoConfig::GetSolutionIndex() const
{
    wchar_t value[32] = {};
    GetPrivateProfileStringW(L"VideoConfig", L"SolutionIndex", L"1", value, 32, m_path.c_str());
    // A missing key gives 1, but a text that does not start with a number gives 0. The range is
    // not checked here.
    return _wtoi(value);
}

bool CVideoConfig::SetSolutionIndex(int index)
{
    const std::wstring text = std::to_wstring(index);
    return WritePrivateProfileStringW(L"VideoConfig", L"SolutionIndex", text.c_str(), m_path.c_str()) != 0;
}

// Sends one JSON object that may hold several settings, so they reach the engine in a single call.
// The result covers the whole text and does not tell which key was refused.
bool CAgoraEngine::_SetParameters(const std::string& json)
{
    IRtcEngine* engine = GetEngine();
    IRtcEngineParameter* parameter = engine ? engine->getParameter() : nullptr;
    return parameter && parameter->setParameters(json.c_str()) == 0;
}

// Sends the JSON value of one named key. It may also be a bare literal, as in MuteAllRemoteAudio,
// which passes "true" or "false".
bool CAgoraEngine::_SetObject(const char* key, const std::string& jsonValue)
{
    IRtcEngine* engine = GetEngine();
    IRtcEngineParameter* parameter = engine ? engine->getParameter() : nullptr;
    return parameter && parameter->setObject(key, jsonValue.c_str()) == 0;
}

bool CAgoraEngine::_SetInt(const char* key, int value)
{
    IRtcEngine* engine = GetEngine();
    IRtcEngineParameter* parameter = engine ? engine->getParameter() : nullptr;
    return parameter && parameter->setInt(key, value) == 0;
}

int CAgoraEngine::_GetInt(const char* key)
{
    IRtcEngine* engine = GetEngine();
    IRtcEngineParameter* parameter = engine ? engine->getParameter() : nullptr;
    int value = 0;
    // A failure gives -1 and not 0, because 0 is a valid length or position.
    return parameter && parameter->getInt(key, &value) == 0 ? value : -1;
}

// Uses `path` only if it already exists. Null, empty or missing paths lead to AgoraSDK.log in the
// program folder. The path goes out with forward slashes and at most 259 bytes.
bool CAgoraEngine::SetLogFile(const wchar_t* path)
{
    std::wstring file;
    if (path && *path && GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES)
        file = path;
    else
        file = std::wstring(CPathManager::GetInstance().GetAppPath()) + L"AgoraSDK.log";
    std::string utf8 = NormaliseLogPath(WStringToUtf8(file));
    if (utf8.size() > 259)
        utf8.resize(259);
    IRtcEngine* engine = GetEngine();
    IRtcEngineParameter* parameter = engine ? engine->getParameter() : nullptr;
    return parameter && parameter->setString("rtc.log_file", utf8.c_str()) == 0;
}

bool CAgoraEngine::SetChannelProfile(int profile)
{
    IRtcEngine* engine = GetEngine();
    return engine && engine->setChannelProfile(profile) == 0;
}

bool CAgoraEngine::SetClientRole(int role)
{
    IRtcEngine* engine = GetEngine();
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // Stored before the engine is asked, so GetClientRole returns the last role requested, even
    // one the engine refused.
    m_clientRole = role;
    return engine && engine->setClientRole(role) == 0;
}

int CAgoraEngine::GetClientRole() const
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_clientRole;
}

bool CAgoraEngine::SetWebInterop(bool on)
{
    return _SetParameters(CJsonText()
                              .Bool("rtc.video.web_h264_interop_enable", on)
                              .Bool("che.video.web_h264_interop_enable", on)
                              .Print());
}

bool CAgoraEngine::EnableVideo(bool on)
{
    IRtcEngine* engine = GetEngine();
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // Like the role, this is the requested state: IsVideoOn reports it whether or not the engine
    // agreed. EnableAudio does the same for IsAudioOn.
    m_videoOn = on ? 1 : 0;
    return engine && (on ? engine->enableVideo() : engine->disableVideo()) == 0;
}

// Switches capture, local display and sending together, so the four keys always carry the same
// value.
bool CAgoraEngine::EnableLocalVideo(bool on)
{
    return _SetParameters(CJsonText()
                              .Bool("rtc.video.capture", on)
                              .Bool("che.video.local.capture", on)
                              .Bool("che.video.local.render", on)
                              .Bool("che.video.local.send", on)
                              .Print());
}

bool CAgoraEngine::EnableAudio(bool on)
{
    IRtcEngine* engine = GetEngine();
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_audioOn = on ? 1 : 0;
    return engine && (on ? engine->enableAudio() : engine->disableAudio()) == 0;
}

bool CAgoraEngine::EnableLocalAudio(bool on)
{
    IRtcEngine* engine = GetEngine();
    // A missing engine gets an error code of its own, so it takes the same logged failure path as
    // a refusal.
    const int result = engine ? engine->enableLocalAudio(on) : ERR_NOT_INITIALIZED;
    if (result != 0)
        GLog::ErrorLogFmt("CAgoraEngine::EnableLocalAudio: the engine refused, on=%d, result=%d", on ? 1 : 0, result);
    return result == 0;
}

bool CAgoraEngine::MuteLocalAudio(bool mute)
{
    const bool ok = _SetParameters(CJsonText().Bool("rtc.audio.mute_me", mute).Bool("che.audio.mute_me", mute).Print());
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (ok)
        m_localAudioMuted = mute ? 1 : 0;
    return ok;
}

// The two keys have opposite meanings, hence the negation: muting sends mute_me true and
// local.send false. The remembered state changes only on success.
bool CAgoraEngine::MuteLocalVideo(bool mute)
{
    const bool ok =
        _SetParameters(CJsonText().Bool("rtc.video.mute_me", mute).Bool("che.video.local.send", !mute).Print());
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (ok)
        m_localVideoMuted = mute ? 1 : 0;
    return ok;
}

bool CAgoraEngine::MuteRemoteVideo(uint32_t uid, bool mute)
{
    return _SetObject("rtc.video.mute_peer", CJsonText().Num("uid", uid).Bool("mute", mute).Print());
}

bool CAgoraEngine::MuteRemoteAudio(uint32_t uid, bool mute)
{
    const bool ok = _SetObject("rtc.audio.mute_peer", CJsonText().Num("uid", uid).Bool("mute", mute).Print());
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (ok)
        m_remoteAudioMuted = mute ? 1 : 0;
    return ok;
}

bool CAgoraEngine::MuteAllRemoteAudio(bool mute)
{
    const bool ok = _SetObject("rtc.audio.mute_peers", mute ? "true" : "false");
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (ok)
        m_remoteAudioMuted = mute ? 1 : 0;
    return ok;
}

bool CAgoraEngine::MuteAllRemoteVideo(bool mute)
{
    const bool ok = _SetObject("rtc.video.mute_peers", mute ? "true" : "false");
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (ok)
        m_allRemoteVideoMuted = mute ? 1 : 0;
    return ok;
}

bool CAgoraEngine::SetDefaultMuteRemoteAudio(bool mute)
{
    IRtcEngine* engine = GetEngine();
    return engine && engine->setDefaultMuteAllRemoteAudioStreams(mute) == 0;
}

bool CAgoraEngine::SetDefaultMuteRemoteVideo(bool mute)
{
    IRtcEngine* engine = GetEngine();
    return engine && engine->setDefaultMuteAllRemoteVideoStreams(mute) == 0;
}

bool CAgoraEngine::EnableLoopbackRecording(bool on, const wchar_t* deviceName)
{
    CJsonText text;
    // Without a name the device key is left out of the text altogether, so no device is named to
    // the engine.
    if (deviceName)
        text.Str("che.audio.loopback.deviceName", WideToUtf8(deviceName));
    text.Bool("che.audio.loopback.recording", on);
    return _SetParameters(text.Print());
}

bool CAgoraEngine::StartAudioFile(const std::wstring& path, bool loopback, bool replace, int cycles)
{
    std::string utf8 = WStringToUtf8(path);
    if (utf8.size() > 259)
        utf8.resize(259);
    return _SetObject("che.audio.start_file_as_playout",
                      CJsonText()
                          .Str("filePath", utf8)
                          .Bool("loopback", loopback)
                          .Bool("replace", replace)
                          .Num("cycle", cycles)
                          .Print());
}

// A negative interval is sent as 0. The microphone test calls this with 1000 and 10 to get its
// level events.
bool CAgoraEngine::EnableVolumeIndication(int intervalMs, int smooth)
{
    return _SetObject(
        "che.audio.volume_indication",
        CJsonText().Num("interval", intervalMs < 0 ? 0 : intervalMs).Num("smooth", smooth).Num("vad", 1).Print());
}

// The same switch goes out in two forms, as true or false for the "rtc." key and as 1 or 0 for the
// "che." key.
bool CAgoraEngine::EnableDualStream(bool on)
{
    return _SetParameters(
        CJsonText().Bool("rtc.dual_stream_mode", on).Num("che.video.enableLowBitRateStream", on ? 1 : 0).Print());
}

bool CAgoraEngine::SetRemoteDefaultVideoStreamType(int type)
{
    IRtcEngine* engine = GetEngine();
    IRtcEngineParameter* parameter = engine ? engine->getParameter() : nullptr;
    return parameter && parameter->setInt("rtc.video.set_remote_default_video_stream_type", type) == 0;
}

// 0 selects the high stream and any other value the low one.
bool CAgoraEngine::SetRemoteVideoStreamType(uint32_t uid, int type)
{
    IRtcEngine* engine = GetEngine();
    return engine &&
        engine->setRemoteVideoStreamType(uid, type == 0 ? REMOTE_VIDEO_STREAM_HIGH : REMOTE_VIDEO_STREAM_LOW) == 0;
}

bool CAgoraEngine::SetRemoteUserVideoMode(uint32_t uid, int mode)
{
    IRtcEngine* engine = GetEngine();
    return engine && engine->setRemoteUserVideoMode(uid, mode) == 0;
}

// The engine is given 1 for on and 2 for off, while the remembered value is 1 or 0.
// GetLocalVideoOption therefore never returns the engine's 2.
bool CAgoraEngine::SetLocalVideoOption(bool on)
{
    IRtcEngine* engine = GetEngine();
    const bool ok = engine && engine->setLocalVideoOption(on ? 1 : 2) == 0;
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (ok)
        m_localVideoOption = on ? 1 : 0;
    return ok;
}

bool CAgoraEngine::SetVideoProfile(int profile, bool swapWidthAndHeight)
{
    IRtcEngine* engine = GetEngine();
    return engine && engine->setVideoProfile(profile, swapWidthAndHeight) == 0;
}

bool CAgoraEngine::SetVideoEncoder(int width, int height)
{
    IRtcEngine* engine = GetEngine();
    VideoEncoderConfiguration config;  // 15 fps, standard bitrate, the SDK's defaults
    config.width = width;
    config.height = height;
    config.frameRate = 15;
    config.bitrate = 0;
    return engine && engine->setVideoEncoderConfiguration(config) == 0;
}

// Nests the four numbers in an object under one key. SetLowBitrateStreamPreset calls this with
// fixed sets of values.
bool CAgoraEngine::SetLowStream(int width, int height, int frameRate, int bitrate)
{
    CJsonText inner;
    inner.Num("width", width).Num("height", height).Num("frameRate", frameRate).Num("bitRate", bitrate);
    return _SetParameters(CJsonText().Obj("che.video.lowBitRateStreamParameter", inner).Print());
}

bool CAgoraEngine::SetupLocalVideo(HWND view, int renderMode, uint32_t uid)
{
    IRtcEngine* engine = GetEngine();
    agora::rtc::VideoCanvas canvas;
    canvas.view = view;
    canvas.renderMode = renderMode;
    canvas.uid = uid;
    return engine && engine->setupLocalVideo(canvas) == 0;
}

bool CAgoraEngine::SetupRemoteVideo(HWND view, int renderMode, uint32_t uid)
{
    IRtcEngine* engine = GetEngine();
    agora::rtc::VideoCanvas canvas;
    canvas.view = view;
    canvas.renderMode = renderMode;
    canvas.uid = uid;
    return engine && engine->setupRemoteVideo(canvas) == 0;
}

// Joins with the channel name converted to the ANSI code page and a fixed JSON description of the
// stream. The name is remembered, in its wide form, only after the engine accepted. The log line
// for a refusal names the channel and uid but leaves out the token.
bool CAgoraEngine::JoinChannel(const std::wstring& channel, uint32_t uid, const std::string& token)
{
    IRtcEngine* engine = GetEngine();
    if (!engine)
        return false;
    const std::string name = ToAnsi(channel, 128);
    const std::string info =
        CJsonText().Bool("owner", true).Num("width", 640).Num("height", 480).Num("bitrate", 500).Print();
    const int result = engine->joinChannel(token.c_str(), name.c_str(), info.c_str(), uid);
    if (result != 0) {
        GLog::ErrorLogFmt("CAgoraEngine::JoinChannel: the engine refused, channel=%s, uid=%u, result=%d", name.c_str(),
                          uid, result);
        return false;
    }
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_channelName = channel;
    // Tells LeaveChannel that there is a session to leave. A refused join never gets here, so it
    // does not cause a leave call.
    m_joinOutstanding = true;
    return true;
}

// A second leave without a join between does not reach the engine; a leave
// after a new join does (otherwise the second session would stay in the
// channel).
bool CAgoraEngine::LeaveChannel()
{
    IRtcEngine* engine = GetEngine();
    // Preview, video and audio are switched off before leaving, and also when no join is
    // outstanding. Their results do not affect the return value.
    if (engine)
        engine->stopPreview();
    EnableVideo(false);
    EnableAudio(false);
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    int result = 0;
    if (m_joinOutstanding && engine) {
        result = engine->leaveChannel();
        // Cleared whatever leaveChannel answered, so the next call returns true without asking the
        // engine again unless a join came between.
        m_joinOutstanding = false;
    }
    m_uid = 0;
    return result == 0;
}

// Only records the uid for GetUid and sends nothing to the engine. LeaveChannel sets it back to 0.
void CAgoraEngine::SetUid(uint32_t uid)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_uid = uid;
}

uint32_t CAgoraEngine::GetUid() const
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_uid;
}

bool CAgoraEngine::IsCapturing() const
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_capturing != 0;
}

// Stores a rectangle for GetCaptureRect. StartScreenCapture does not read it; the region to
// capture must be passed there.
void CAgoraEngine::SetCaptureRect(int left, int top, int right, int bottom)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_captureRect = {left, top, right, bottom};
}

RECT CAgoraEngine::GetCaptureRect() const
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_captureRect;
}

// Starts or stops the capture, depending on `start`. With a window handle that window is captured,
// without one the screen. When stopping, the other arguments are not used.
bool CAgoraEngine::StartScreenCapture(HWND hwnd, int frameRate, const RECT* rect, bool start, bool regionGiven,
                                      int bitrate, int width, int height)
{
    IRtcEngine* engine = GetEngine();
    if (!engine)
        return false;
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    int result;
    if (!start) {
        result = engine->stopScreenCapture();
    } else {
        agora::rtc::Rectangle region;
        // Converts edges to position and size: 100, 50, 740, 530 becomes x 100, y 50, width 640
        // and height 480. Without a region the default Rectangle is passed on.
        if (rect && regionGiven) {
            region.x = rect->left;
            region.y = rect->top;
            region.width = rect->right - rect->left;
            region.height = rect->bottom - rect->top;
        }
        ScreenCaptureParameters params;
        params.width = width;
        params.height = height;
        params.frameRate = frameRate;
        params.bitrate = bitrate;
        params.captureMouseCursor = true;
        result = hwnd ? engine->startScreenCaptureByWindow(hwnd, region, params)
                      : engine->startScreenCaptureByScreenRect(region, agora::rtc::Rectangle(), params);
        // Remembered only after a successful start, so the short form repeats settings that the
        // engine has accepted.
        if (result == 0) {
            m_captureWidth = width;
            m_captureHeight = height;
            m_captureFrameRate = frameRate;
            m_captureBitrate = bitrate;
        }
    }
    // A refused start or stop leaves m_capturing alone, so IsCapturing still describes the last
    // call that succeeded.
    if (result == 0)
        m_capturing = start ? 1 : 0;
    else
        GLog::ErrorLogFmt("CAgoraEngine::StartScreenCapture: the engine refused, start=%d, result=%d", start ? 1 : 0,
                          result);
    return result == 0;
}

bool CAgoraEngine::StartPreview(HWND view, bool on)
{
    IRtcEngine* engine = GetEngine();
    if (!engine)
        return false;
    if (!on)
        return engine->stopPreview() == 0;
    // The view is attached before the preview starts, so the first picture already has a window to
    // go to.
    SetupLocalVideo(view, 1, 0);
    return engine->startPreview() == 0;
}

// This and the getters below report what this object remembers and never ask the engine.
bool CAgoraEngine::IsVideoOn() const
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_videoOn != 0;
}

bool CAgoraEngine::IsAudioOn() const
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_audioOn != 0;
}

bool CAgoraEngine::IsLocalAudioMuted() const
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_localAudioMuted != 0;
}

bool CAgoraEngine::IsLocalVideoMuted() const
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_localVideoMuted != 0;
}

int CAgoraEngine::GetLocalVideoOption() const
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_localVideoOption;
}

// Still returns the last joined channel after LeaveChannel, which does not clear the name.
std::wstring CAgoraEngine::GetChannelName() const
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_channelName;
}
