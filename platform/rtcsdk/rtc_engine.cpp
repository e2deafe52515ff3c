// The SDK's interfaces over the engine core: the engine, its device managers
// and the DLL's entry points.
#include <windows.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/guarded.h"
#include "common/scoped_handle.h"
#include "platform/glog/glog.h"
#include "platform/rtcsdk/rtc_core.h"

using namespace agora::rtc;
using namespace rtcimpl;

namespace {

// A snapshot of the devices present when it was made: plugging a camera later changes neither the
// count nor what an index means. It is created with new and deletes itself in release, so the
// caller must release it once and not touch it afterwards.
class CCollection : public IDeviceCollection {
public:
    explicit CCollection(std::vector<VirtualDevice> list) : m_list(std::move(list)) {}
    int getCount() override { return static_cast<int>(m_list.size()); }
    int getDevice(int index, char name[kMaxDeviceIdLength], char id[kMaxDeviceIdLength]) override
    {
        // Valid indexes run from 0 to the count less one: with two cameras, index 2 is refused
        // before the list is touched.
        if (index < 0 || index >= getCount() || !name || !id)
            return ERR_INVALID_ARGUMENT;
        // lstrcpynA writes at most kMaxDeviceIdLength characters including the terminator, so a
        // longer name is cut short but still terminated.
        lstrcpynA(name, m_list[index].name.c_str(), kMaxDeviceIdLength);
        lstrcpynA(id, m_list[index].id.c_str(), kMaxDeviceIdLength);
        return ERR_OK;
    }
    void release() override { delete this; }

private:
    std::vector<VirtualDevice> m_list;
};

// The buffer must hold kMaxDeviceIdLength characters. With nothing selected the result is an empty
// string and ERR_OK, not an error.
int CopyId(const std::string& id, char out[kMaxDeviceIdLength])
{
    if (!out)
        return ERR_INVALID_ARGUMENT;
    lstrcpynA(out, id.c_str(), kMaxDeviceIdLength);
    return ERR_OK;
}

// Speaker and microphone calls share the private helpers and differ only in the Kind they pass.
// The shared pointer keeps the core's memory alive when a manager outlives the engine that made
// it. Setters hand a change to the core's Set, while getters take the core's lock themselves.
class CAudioDevices : public IAudioDeviceManager {
public:
    explicit CAudioDevices(std::shared_ptr<CRtcCore> core) : m_core(core) {}
    IDeviceCollection* enumeratePlaybackDevices() override { return _List(CVirtualDevices::Speaker); }
    IDeviceCollection* enumerateRecordingDevices() override { return _List(CVirtualDevices::Microphone); }
    int setPlaybackDevice(const char* id) override { return _Select(CVirtualDevices::Speaker, id); }
    int getPlaybackDevice(char id[kMaxDeviceIdLength]) override { return _Get(CVirtualDevices::Speaker, id); }
    int setRecordingDevice(const char* id) override { return _Select(CVirtualDevices::Microphone, id); }
    int getRecordingDevice(char id[kMaxDeviceIdLength]) override { return _Get(CVirtualDevices::Microphone, id); }
    int setPlaybackDeviceVolume(int v) override { return _SetVolume(CVirtualDevices::Speaker, v); }
    int getPlaybackDeviceVolume(int* v) override { return _GetVolume(CVirtualDevices::Speaker, v); }
    int setRecordingDeviceVolume(int v) override { return _SetVolume(CVirtualDevices::Microphone, v); }
    int getRecordingDeviceVolume(int* v) override { return _GetVolume(CVirtualDevices::Microphone, v); }
    int setPlaybackDeviceMute(bool) override { return ERR_OK; }
    int setRecordingDeviceMute(bool) override { return ERR_OK; }
    int startRecordingDeviceTest(int intervalMs) override
    {
        return m_core->Set(
            "startRecordingDeviceTest",
            [&] {
                // Checked before either field is written, so a refused interval leaves a running
                // test as it was. The accepted one goes into the core's single volumeIntervalMs
                // and replaces the value there.
                if (intervalMs <= 0)
                    return static_cast<int>(ERR_INVALID_ARGUMENT);
                m_core->devices.recordingTest = true;
                m_core->volumeIntervalMs = intervalMs;
                return static_cast<int>(ERR_OK);
            },
            CTraceArgs().Int("intervalMs", intervalMs).Take());
    }
    int stopRecordingDeviceTest() override
    {
        // The comma expression stores false and then yields 0, the result that Set expects from a
        // change.
        return m_core->Set(
            "stopRecordingDeviceTest", [&] { return m_core->devices.recordingTest = false, 0; }, nullptr);
    }
    int startPlaybackDeviceTest(const char* path) override
    {
        // Nothing is played: the file must be there and be a RIFF/WAVE file.
        std::string header;
        // A null path, a file that can't be opened and a failed read all leave the header without
        // its 12 bytes, so they end in the same ERR_INVALID_ARGUMENT.
        if (path) {
            const CScopedHandle file(
                CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
            if (file) {
                char bytes[12] = {};
                DWORD got = 0;
                ReadFile(file.Get(), bytes, sizeof(bytes), &got, nullptr);
                // Only the bytes really read are kept, so an 8-byte file gives a header of length
                // 8 and fails the size test below.
                header.assign(bytes, got);
            }
        }
        // A RIFF file has its tag at bytes 0 to 3, a length at 4 to 7, which is not checked, and
        // the form type at 8 to 11.
        const bool wave = header.size() == 12 && header.compare(0, 4, "RIFF") == 0 && header.compare(8, 4, "WAVE") == 0;
        const int result = wave ? ERR_OK : ERR_INVALID_ARGUMENT;
        // Traced directly and not through Set, because no engine state changes here.
        Trace().Call("startPlaybackDeviceTest", CTraceArgs().Str("path", path ? path : "").Bool("wave", wave).Take(),
                     result);
        return result;
    }
    int stopPlaybackDeviceTest() override
    {
        Trace().Call("stopPlaybackDeviceTest", nullptr, 0);
        return ERR_OK;
    }
    void release() override { delete this; }

private:
    IDeviceCollection* _List(CVirtualDevices::Kind kind)
    {
        // The lock covers the copying of the list; the collection returned needs no lock, as it
        // owns its devices.
        std::lock_guard<std::mutex> hold(m_core->lock);
        return new CCollection(m_core->devices.List(kind));
    }
    int _Select(CVirtualDevices::Kind kind, const char* id)
    {
        // Callers pass only Speaker or Microphone, so everything that is not Speaker is traced
        // under the recording name.
        return m_core->Set(
            kind == CVirtualDevices::Speaker ? "setPlaybackDevice" : "setRecordingDevice",
            [&] { return id && m_core->devices.Select(kind, id) ? 0 : static_cast<int>(ERR_INVALID_ARGUMENT); },
            CTraceArgs().Str("id", id ? id : "").Take());
    }
    int _Get(CVirtualDevices::Kind kind, char* out)
    {
        std::lock_guard<std::mutex> hold(m_core->lock);
        // Current returns a copy that lives until CopyId has finished, and the lock keeps Select
        // from rewriting the id meanwhile.
        return CopyId(m_core->devices.Current(kind), out);
    }
    int _SetVolume(CVirtualDevices::Kind kind, int v)
    {
        return m_core->Set(
            "setDeviceVolume",
            [&] {
                // Both ends are allowed: 0 and 255 are stored, while -1 and 256 are refused and
                // keep the old volume.
                if (v < 0 || v > 255)
                    return static_cast<int>(ERR_INVALID_ARGUMENT);
                m_core->devices.volume[kind] = v;
                // Both volume setters share one trace name, so the kind number tells them apart: 1
                // for the microphone, 2 for the speaker.
                return static_cast<int>(ERR_OK);
            },
            CTraceArgs().Int("kind", kind).Int("volume", v).Take());
    }
    int _GetVolume(CVirtualDevices::Kind kind, int* v)
    {
        if (!v)
            return ERR_INVALID_ARGUMENT;
        std::lock_guard<std::mutex> hold(m_core->lock);
        *v = m_core->devices.volume[kind];
        return ERR_OK;
    }
    std::shared_ptr<CRtcCore> m_core;
};

// The camera counterpart of CAudioDevices, with the same ownership: it shares the core, and its
// caller must release it.
class CVideoDevices : public IVideoDeviceManager {
public:
    explicit CVideoDevices(std::shared_ptr<CRtcCore> core) : m_core(core) {}
    IDeviceCollection* enumerateVideoDevices() override
    {
        std::lock_guard<std::mutex> hold(m_core->lock);
        return new CCollection(m_core->devices.List(CVirtualDevices::Camera));
    }
    int setDevice(const char* id) override
    {
        return m_core->Set(
            "setVideoDevice",
            [&] {
                return id && m_core->devices.Select(CVirtualDevices::Camera, id)
                    ? 0
                    : static_cast<int>(ERR_INVALID_ARGUMENT);
            },
            CTraceArgs().Str("id", id ? id : "").Take());
    }
    int getDevice(char id[kMaxDeviceIdLength]) override
    {
        std::lock_guard<std::mutex> hold(m_core->lock);
        return CopyId(m_core->devices.CurrentCamera(), id);
    }
    void release() override { delete this; }

private:
    std::shared_ptr<CRtcCore> m_core;
};

// A thin front that holds no engine state of its own: calls are checked here and passed to the
// shared core. Start must succeed before use, and release ends the object's life. Device managers
// it handed out may still hold the core after that.
class CRtcEngine : public IRtcEngine {
public:
    CRtcEngine() : m_core(std::make_shared<CRtcCore>()) {}
    bool Start()
    {
        if (!m_core->Start())
            return false;
        // The core is registered only once it has started, so fault commands don't reach one that
        // failed to start.
        std::lock_guard<std::mutex> hold(g_coresLock);
        g_cores.insert(m_core.get());
        return true;
    }
    int initialize(const RtcEngineContext& context) override { return m_core->Initialize(context); }
    void release(bool) override
    {
        {
            // Unregistering comes first: vaneRtcInjectFault holds this lock through its whole
            // loop, so once the block ends no fault is running on this core and none can begin.
            // The block also frees the lock before Shutdown, so other engines don't wait for it.
            std::lock_guard<std::mutex> hold(g_coresLock);
            g_cores.erase(m_core.get());
        }
        RunGuarded("IRtcEngine::release", [&] { m_core->Shutdown(); });
        // Drops the engine's share of the core; the core itself goes when the last device manager
        // is released too.
        delete this;
    }
    int setChannelProfile(int profile) override
    {
        return _Set(
            "setChannelProfile", profile == 0 || profile == 1, [&] { m_core->profile = profile; }, profile);
    }
    int setClientRole(int role) override
    {
        return _Set(
            "setClientRole", role == 1 || role == 2, [&] { m_core->role = role; }, role);
    }
    int joinChannel(const char* token, const char* channelId, const char* info, uid_t uid) override
    {
        // The info text is optional and only checked: null or empty passes, an object such as {}
        // passes, while [1] or broken JSON is refused before the core sees the join.
        if (info && *info) {
            cJSON* parsed = cJSON_Parse(info);
            // The answer is taken before the delete, as parsed is gone afterwards. Broken text
            // gives a null, which cJSON_IsObject reports as false and cJSON_Delete ignores.
            const bool ok = cJSON_IsObject(parsed);
            cJSON_Delete(parsed);
            if (!ok)
                return ERR_INVALID_ARGUMENT;
        }
        return m_core->Join(token, channelId, uid);
    }
    int leaveChannel() override { return m_core->Leave(); }
    int enableVideo() override
    {
        // The on and off calls have no argument, so they trace a fixed 1 or 0 as their value.
        return _Set(
            "enableVideo", true, [&] { m_core->videoModule = true; }, 1);
    }
    int disableVideo() override
    {
        return _Set(
            "disableVideo", true, [&] { m_core->videoModule = false; }, 0);
    }
    int enableAudio() override
    {
        return _Set(
            "enableAudio", true, [&] { m_core->audioModule = true; }, 1);
    }
    int disableAudio() override
    {
        return _Set(
            "disableAudio", true, [&] { m_core->audioModule = false; }, 0);
    }
    int setVideoProfile(int profile, bool swap) override
    {
        // Swapping width and height is not supported: a true swap is refused whatever the profile,
        // and the stored profile stays.
        return _Set(
            "setVideoProfile", profile >= 0 && !swap, [&] { m_core->videoProfile = profile; }, profile);
    }
    int setVideoEncoderConfiguration(const VideoEncoderConfiguration& config) override
    {
        return m_core->Set(
            "setVideoEncoderConfiguration",
            [&] {
                // The configuration is taken whole or not at all: 640 by 0 changes nothing. The
                // bitrate is not checked, only stored and traced.
                if (config.width <= 0 || config.height <= 0 || config.frameRate <= 0)
                    return static_cast<int>(ERR_INVALID_ARGUMENT);
                m_core->encoder = config;
                return static_cast<int>(ERR_OK);
            },
            CTraceArgs()
                .Int("width", config.width)
                .Int("height", config.height)
                .Int("frameRate", config.frameRate)
                .Int("bitrate", config.bitrate)
                .Take());
    }
    int setupLocalVideo(const VideoCanvas& canvas) override { return m_core->SetCanvas(canvas, true); }
    int setupRemoteVideo(const VideoCanvas& canvas) override { return m_core->SetCanvas(canvas, false); }
    int startPreview() override
    {
        return _Set(
            "startPreview", true, [&] { m_core->preview = true; }, 1);
    }
    int stopPreview() override
    {
        return _Set(
            "stopPreview", true, [&] { m_core->preview = false; }, 0);
    }
    int enableLocalAudio(bool on) override
    {
        return _Set(
            "enableLocalAudio", true, [&] { m_core->localAudio = on; }, on);
    }
    int setDefaultMuteAllRemoteAudioStreams(bool mute) override
    {
        // Changes the default flag alone; the mute-all flags and the sets of muted peers stay as
        // they are.
        return _Set(
            "setDefaultMuteAllRemoteAudioStreams", true, [&] { m_core->defaultMuteAudio = mute; }, mute);
    }
    int setDefaultMuteAllRemoteVideoStreams(bool mute) override
    {
        return _Set(
            "setDefaultMuteAllRemoteVideoStreams", true, [&] { m_core->defaultMuteVideo = mute; }, mute);
    }
    int setRemoteVideoStreamType(uid_t uid, REMOTE_VIDEO_STREAM_TYPE type) override
    {
        return m_core->Set(
            "setRemoteVideoStreamType",
            [&] {
                if (type != REMOTE_VIDEO_STREAM_HIGH && type != REMOTE_VIDEO_STREAM_LOW)
                    return static_cast<int>(ERR_INVALID_ARGUMENT);
                // Needs the lock held, and this change takes none itself, so it relies on Set
                // holding it; locking here would deadlock, as std::mutex is not recursive. The
                // type is remembered even for a uid that has not appeared yet.
                m_core->SetStreamTypeLocked(uid, type);
                return static_cast<int>(ERR_OK);
            },
            CTraceArgs().Int("uid", uid).Int("type", type).Take());
    }
    int setRemoteUserVideoMode(uid_t uid, int mode) override
    {
        return m_core->Set(
            "setRemoteUserVideoMode",
            [&] { return mode >= 0 && mode <= 2 ? 0 : static_cast<int>(ERR_INVALID_ARGUMENT); },
            CTraceArgs().Int("uid", uid).Int("mode", mode).Take());
    }
    int setLocalVideoOption(int option) override
    {
        return _Set(
            "setLocalVideoOption", option == 1 || option == 2, [&] { m_core->localOption = option; }, option);
    }
    int startScreenCaptureByScreenRect(const agora::rtc::Rectangle& screen, const agora::rtc::Rectangle& region,
                                       const ScreenCaptureParameters& params) override
    {
        // A null window marks capture of a screen rectangle.
        return m_core->Capture(true, nullptr, screen, region, params);
    }
    int startScreenCaptureByWindow(view_t window, const agora::rtc::Rectangle& region,
                                   const ScreenCaptureParameters& params) override
    {
        // Refused here because a null window would look to Capture like the screen form, with an
        // empty rectangle.
        if (!window)
            return ERR_INVALID_ARGUMENT;
        return m_core->Capture(true, static_cast<HWND>(window), agora::rtc::Rectangle(), region, params);
    }
    int stopScreenCapture() override
    {
        return m_core->Capture(false, nullptr, agora::rtc::Rectangle(), agora::rtc::Rectangle(),
                               ScreenCaptureParameters());
    }
    int getCallId(char* callId, int size) override { return m_core->GetCallId(callId, size); }
    int setVideoCompositingLayout(const VideoCompositingLayout& layout) override { return m_core->SetLayout(&layout); }
    // Null stands for clearing the layout, so setting and clearing share one core method.
    int clearVideoCompositingLayout() override { return m_core->SetLayout(nullptr); }
    // A borrowed pointer to the core itself: the caller doesn't own it, and it is valid only while
    // the engine or a device manager keeps the core alive.
    IRtcEngineParameter* getParameter() override { return m_core.get(); }
    // Each call makes a new manager that the caller must release; all of them work on the same
    // core.
    IAudioDeviceManager* getAudioDeviceManager() override { return new CAudioDevices(m_core); }
    IVideoDeviceManager* getVideoDeviceManager() override { return new CVideoDevices(m_core); }

private:
    // Private, so outside code can't delete the engine or put it on the stack: release is the way
    // to end it, which also unregisters and shuts down the core.
    ~CRtcEngine() override = default;
    // Shared form of the simple setters: the caller works out validity beforehand, and a refused
    // value still goes through Set with its trace arguments, but change is not run. The lambdas
    // capture by reference, so they may run only during this call.
    int _Set(const char* name, bool valid, const std::function<void()>& change, int value)
    {
        return m_core->Set(
            name,
            [&] {
                if (!valid)
                    return static_cast<int>(ERR_INVALID_ARGUMENT);
                change();
                return static_cast<int>(ERR_OK);
            },
            CTraceArgs().Int("value", value).Take());
    }
    std::shared_ptr<CRtcCore> m_core;
};

}  // namespace

extern "C" IRtcEngine* createAgoraRtcEngine()
{
    CRtcEngine* engine = nullptr;
    RunGuarded("createAgoraRtcEngine", [&] {
        engine = new CRtcEngine();
        if (!engine->Start()) {
            // The destructor is private, so a failed start is undone through release too; erasing
            // a core that was never registered does nothing. The pointer is then cleared so that
            // the caller gets null and not a deleted engine.
            engine->release(false);
            engine = nullptr;
        }
    });
    return engine;
}

extern "C" const char* getAgoraRtcEngineVersion(int* build)
{
    // The build number is optional: a null pointer just skips it.
    if (build)
        *build = 10001;
    return "vane-rtc 1.0.1";
}

extern "C" int vaneRtcInjectFault(const char* json)
{
    if (!json)
        return -1;
    // Held across the whole loop because g_cores holds plain pointers: release must take the same
    // lock to remove its core, so no core goes away in mid-call. ApplyFault must therefore not
    // lead to an engine's release on this thread.
    std::lock_guard<std::mutex> hold(g_coresLock);
    for (CRtcCore* core : g_cores)
        core->ApplyFault(json);
    // Tells only that the text was handed to the engines alive; with none alive the answer is 0 as
    // well.
    return 0;
}
