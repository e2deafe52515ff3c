// The audio/video engine's core, shared by the engine's files: engine state
// under one lock, one task thread that runs the link's events, the timers
// (volume, network quality, frames) and every callback in order. The link and
// the session live in rtc_core.cpp, the parameter keys in rtc_parameters.cpp,
// the painted frames in rtc_frames.cpp and the SDK's interfaces over the core
// in rtc_engine.cpp.
#pragma once

#include <windows.h>

#include <cjson/cJSON.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/guarded.h"
#include "platform/mqttlink/mqtt_link.h"
#include "platform/mqttlink/sdk_trace.h"
#include "platform/mqttlink/task_thread.h"
#include "platform/rtcsdk/rtc_devices.h"
#include "platform/rtcsdk/rtc_sdk.h"

namespace rtcimpl {

using namespace agora::rtc;

// The engine's trace of calls and callbacks.
CSdkTrace& Trace();

struct Peer {
    bool audio = false;
    bool video = false;
    std::string source = "camera";
    int width = 0;
    int height = 0;
    int lowWidth = 0;
    int lowHeight = 0;
    unsigned volume = 0;
    int tx = 1;
    int rx = 1;
    bool decoded = false;
    int stream = REMOTE_VIDEO_STREAM_HIGH;
};

enum class Link { Idle, Joining, Joined, Reconnecting, Failed };

// The playout file: its length and the playing clock.
struct PlayoutFile {
    bool playing = false;
    std::string path;
    long long lengthMs = -1;  // -1: not a readable WAVE file
    int cycles = 1;  // -1: until stopped
    ULONGLONG start = 0;
    ULONGLONG pausedAt = 0;  // 0: not paused
    ULONGLONG pausedTotal = 0;
};

class CRtcCore;
// The cores of the engines alive, for the fault commands.
extern std::mutex g_coresLock;
extern std::set<CRtcCore*> g_cores;

class CRtcCore : public IMqttLinkSink, public IRtcEngineParameter {
public:
    typedef std::vector<std::function<void()>> Calls;

    // IMqttLinkSink (network thread): hand over only.
    void OnLinkConnected(int code) override
    {
        m_task.Post([this, code] { _OnConnected(code); });
    }
    void OnLinkDisconnected(bool expected) override
    {
        m_task.Post([this, expected] { _OnDisconnected(expected); });
    }
    void OnLinkMessage(const std::string& topic, const std::string& payload, bool) override
    {
        m_task.Post([this, topic, payload] { _OnMessage(topic, payload); });
    }
    void OnLinkSubscribed(int mid, bool granted) override
    {
        m_task.Post([this, mid, granted] { _OnSubscribed(mid, granted); });
    }
    void OnLinkPublished(int) override {}

    int Initialize(const RtcEngineContext& context);
    void Shutdown();
    int Join(const char* token, const char* channel, uid_t uid);
    int Leave();
    void ApplyFault(const std::string& json);

    // Engine state setters: each traced, each republishes the own state.
    int Set(const char* name, const std::function<int()>& change, cJSON* traceArgs);
    int SetCanvas(const VideoCanvas& canvas, bool local);
    int Capture(bool start, HWND window, const agora::rtc::Rectangle& screen, const agora::rtc::Rectangle& region,
                const ScreenCaptureParameters& params);

    // IRtcEngineParameter
    int setParameters(const char* json) override;
    int setObject(const char* key, const char* jsonValue) override;
    int setInt(const char* key, int value) override;
    int setString(const char* key, const char* value) override;
    int getInt(const char* key, int* value) override;
    int GetCallId(char* out, int size);
    int SetLayout(const VideoCompositingLayout* layout);

    CVirtualDevices devices;
    std::mutex lock;  // engine state; never held while calling back

    // Engine state.
    int profile = 0;
    int role = 1;
    bool videoModule = false;
    bool audioModule = true;
    bool localCapture = true;  // "rtc.video.capture"
    bool localAudio = true;
    bool muteAudio = false;
    bool muteVideo = false;
    bool muteAllRemoteAudio = false;
    bool muteAllRemoteVideo = false;
    bool defaultMuteAudio = false;
    bool defaultMuteVideo = false;
    bool dualStream = false;
    bool preview = false;
    int localOption = 1;
    int videoProfile = 0;
    VideoEncoderConfiguration encoder;
    int lowWidth = 320;
    int lowHeight = 180;
    int volumeIntervalMs = 0;
    std::string logFile;
    std::set<uid_t> mutedVideoPeers;
    std::set<uid_t> mutedAudioPeers;
    std::map<uid_t, int> streamTypes;
    int defaultStreamType = REMOTE_VIDEO_STREAM_HIGH;
    VideoCanvas localCanvas;
    std::map<uid_t, VideoCanvas> remoteCanvases;
    bool capturing = false;
    HWND captureWindow = nullptr;
    agora::rtc::Rectangle captureScreen;
    agora::rtc::Rectangle captureRegion;
    ScreenCaptureParameters captureParams;
    // Injected: the local speaking volume and network quality, a busy camera.
    unsigned speakVolume = 0;
    int qualityTx = 1;
    int qualityRx = 1;
    bool cameraBusy = false;
    // Switches and values kept for the asking (each also in the trace).
    int rendererType = 0;
    std::map<uid_t, int> renderModes;
    int h264Profile = 66;
    int playoutSignalVolume = 100;
    int recordSignalVolume = 100;
    int filePlayoutVolume = 100;
    int filePublishVolume = 100;
    bool hqFullband = false;
    bool hqStereo = false;
    bool hqFullBitrate = false;
    int logFilter = 0x080F;
    PlayoutFile playoutFile;
    bool recording = false;
    std::string recordPath;
    ULONGLONG recordStart = 0;
    std::string callId;
    bool layoutSet = false;
    VideoCompositingLayout layoutSaved;
    std::string layoutBackground;
    std::vector<VideoCompositingRegion> layoutRegions;

    bool Start();
    // Under the lock: the value of a key the engine reports.
    int GetValueLocked(const std::string& key, int* value);
    // Under the lock: the recording's file filled with the recorded time.
    int StopRecordingLocked();
    // Under the lock: the stream of `uid`, now and when it (re)appears.
    void SetStreamTypeLocked(uid_t uid, int type)
    {
        streamTypes[uid] = type;
        auto peer = m_peers.find(uid);
        if (peer != m_peers.end())
            peer->second.stream = type;
    }

private:
    void _Deliver(Calls& calls)
    {
        for (auto& call : calls)
            RunGuarded("CRtcCore: callback", call);
        calls.clear();
    }
    void _Tick();
    void _OnConnected(int code);
    void _OnDisconnected(bool expected);
    void _OnMessage(const std::string& topic, const std::string& payload);
    void _Joined(bool rejoin, Calls& calls);
    void _OnSubscribed(int mid, bool granted);
    void _SubscribeChannelAndJoin(Calls& calls);
    void _Fail(CONNECTION_CHANGED_REASON_TYPE reason, Calls& calls);
    void _State(CONNECTION_STATE_TYPE state, CONNECTION_CHANGED_REASON_TYPE reason, Calls& calls);
    void _PeerGone(uid_t uid, Calls& calls);
    void _ClearPeers(Calls& calls);
    void _Publish();
    std::string _StateJson();
    bool _LocalVideoOn() const
    {
        return capturing || (videoModule && localCapture && !muteVideo && !cameraBusy && devices.CameraPresent());
    }
    bool _LocalAudioOn() const { return audioModule && localAudio && !muteAudio; }
    void _PaintFrames();
    void _PaintPattern(HWND view, int renderMode, uid_t uid, const char* what, unsigned frame);
    COLORREF _PaintCapture(HWND view);
    void _NoteLocalFrame(HWND view, const char* source, COLORREF colour);
    // Parameters (rtc_parameters.cpp), under the lock.
    int _ApplyKey(const std::string& key, const cJSON* value);
    typedef int (*KeyApply)(CRtcCore& core, const std::string& key, const cJSON* value);
    static const std::map<std::string, KeyApply>& _Keys();
    int _MutePeer(std::set<uid_t>& peers, const cJSON* v);
    int _StartPlayoutFile(const cJSON* v);
    int _PausePlayoutFile(bool stop, const cJSON* v);
    int _SetRenderMode(const cJSON* v);
    int _SetRemoteStream(const cJSON* v);
    int _StartRecording(const cJSON* v);

    CTaskThread m_task;
    std::unique_ptr<CMqttLink> m_link;
    bool m_broker = false;
    std::string m_host;
    int m_port = 0;
    IRtcEngineEventHandler* m_handler = nullptr;
    std::string m_appId;
    bool m_initialized = false;
    Link m_state = Link::Idle;
    bool m_joinedOnce = false;
    std::string m_channel;
    uid_t m_uid = 0;
    std::string m_token;  // secret: never logged or traced
    ULONGLONG m_joinStart = 0;
    ULONGLONG m_giveUpDeadline = 0;
    ULONGLONG m_nextQuality = 0;
    ULONGLONG m_nextVolume = 0;
    ULONGLONG m_nextFrame = 0;
    unsigned m_frame = 0;
    bool m_localWasOn = false;
    std::string m_lastLocalFrame;  // what the last noted local frame showed
    std::map<uid_t, Peer> m_peers;
    int m_refuseJoin = 0;
    bool m_tokenExpired = false;
    std::string m_lastPublished;
    int m_joinMid = -1;  // the subscription whose answer completes a (re)join
};

}  // namespace rtcimpl
