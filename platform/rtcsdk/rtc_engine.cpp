// The audio/video engine: engine state under one lock, one task thread that
// runs the link's events, the timers (volume, network quality, frames) and
// every callback in order.
#include <windows.h>

#include <cjson/cJSON.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/guarded.h"
#include "common/scoped_handle.h"
#include "common/utf8.h"
#include "platform/glog/glog.h"
#include "platform/mqttlink/mqtt_link.h"
#include "platform/mqttlink/sdk_trace.h"
#include "platform/mqttlink/task_thread.h"
#include "platform/rtcsdk/rtc_devices.h"
#include "platform/rtcsdk/rtc_sdk.h"

using namespace agora::rtc;

namespace {

const DWORD kTickMs = 100;
const ULONGLONG kQualityMs = 2000;
const ULONGLONG kFrameMs = 200;

CSdkTrace& Trace()
{
    static CSdkTrace trace("rtc");
    return trace;
}

ULONGLONG GiveUpMs()
{
    const char* value = std::getenv("VANE_MQTT_GIVEUP_MS");
    const long ms = value ? std::strtol(value, nullptr, 10) : 0;
    return ms > 0 ? static_cast<ULONGLONG>(ms) : 30000;
}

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

const int kRecordRate = 16000;  // recordings: mono, 16 bit
const ULONGLONG kRecordMaxMs = 3600 * 1000ull;
const DWORD kWaveHeaderBytes = 44;

HANDLE OpenUtf8(const std::string& path, DWORD access, DWORD disposition)
{
    const std::wstring wide = Utf8ToWide(path.c_str());
    return CreateFileW(wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

unsigned ReadLe32(const unsigned char* bytes)
{
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<unsigned>(bytes[3]) << 24);
}

void WriteLe32(unsigned char* bytes, unsigned value)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

// The playing time of a RIFF/WAVE file in ms, or -1 when it is none.
long long WaveLengthMs(const std::string& path)
{
    CScopedHandle file(OpenUtf8(path, GENERIC_READ, OPEN_EXISTING));
    if (!file)
        return -1;
    unsigned char riff[12] = {};
    DWORD got = 0;
    if (!ReadFile(file.Get(), riff, sizeof(riff), &got, nullptr) || got != sizeof(riff) ||
        memcmp(riff, "RIFF", 4) != 0 || memcmp(riff + 8, "WAVE", 4) != 0)
        return -1;
    unsigned byteRate = 0;
    for (int chunk = 0; chunk < 64; ++chunk) {
        unsigned char head[8] = {};
        if (!ReadFile(file.Get(), head, sizeof(head), &got, nullptr) || got != sizeof(head))
            return -1;
        const unsigned size = ReadLe32(head + 4);
        if (memcmp(head, "data", 4) == 0)
            return byteRate ? static_cast<long long>(size) * 1000 / byteRate : -1;
        DWORD skip = size + (size & 1);
        if (memcmp(head, "fmt ", 4) == 0 && size >= 16) {
            unsigned char format[16] = {};
            if (!ReadFile(file.Get(), format, sizeof(format), &got, nullptr) || got != sizeof(format))
                return -1;
            byteRate = ReadLe32(format + 8);
            skip -= sizeof(format);
        }
        if (SetFilePointer(file.Get(), static_cast<LONG>(skip), nullptr, FILE_CURRENT) == INVALID_SET_FILE_POINTER)
            return -1;
    }
    return -1;
}

// The 44-byte header of a mono 16-bit PCM WAVE file with `dataBytes` of samples.
void WaveHeader(unsigned char out[kWaveHeaderBytes], unsigned dataBytes)
{
    memset(out, 0, kWaveHeaderBytes);
    memcpy(out, "RIFF", 4);
    WriteLe32(out + 4, 36 + dataBytes);
    memcpy(out + 8, "WAVEfmt ", 8);
    WriteLe32(out + 16, 16);
    out[20] = 1;  // PCM
    out[22] = 1;  // mono
    WriteLe32(out + 24, kRecordRate);
    WriteLe32(out + 28, kRecordRate * 2);
    out[32] = 2;
    out[34] = 16;
    memcpy(out + 36, "data", 4);
    WriteLe32(out + 40, dataBytes);
}

bool WriteAll(HANDLE file, const void* data, DWORD size)
{
    DWORD written = 0;
    return WriteFile(file, data, size, &written, nullptr) && written == size;
}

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
std::mutex g_coresLock;
std::set<CRtcCore*> g_cores;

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
    int _ApplyKey(const std::string& key, const cJSON* value);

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

bool CRtcCore::Start()
{
    return m_task.Start("CRtcCore", kTickMs, [this] { _Tick(); });
}

void CRtcCore::_State(CONNECTION_STATE_TYPE state, CONNECTION_CHANGED_REASON_TYPE reason, Calls& calls)
{
    IRtcEngineEventHandler* handler = m_handler;
    calls.push_back([handler, state, reason] {
        Trace().Callback("onConnectionStateChanged", CTraceArgs().Int("state", state).Int("reason", reason).Take());
        if (handler)
            handler->onConnectionStateChanged(state, reason);
    });
}

int CRtcCore::Initialize(const RtcEngineContext& context)
{
    const std::string app = context.appId ? context.appId : "";
    int result = ERR_OK;
    bool broker = false;
    {
        std::lock_guard<std::mutex> hold(lock);
        if (!IsTopicLevel(app))
            result = ERR_INVALID_ARGUMENT;
        else {
            // Initialising again takes the new id and handler (the wrapper does so).
            m_appId = app;
            m_handler = context.eventHandler;
            if (!m_initialized)
                m_broker = GetBrokerAddress(m_host, m_port);
            m_initialized = true;
        }
        broker = m_broker;
    }
    Trace().Call("initialize", CTraceArgs().Str("appId", app).Bool("broker", broker).Take(), result);
    return result;
}

void CRtcCore::Shutdown()
{
    {
        std::lock_guard<std::mutex> hold(lock);
        m_handler = nullptr;
    }
    Trace().Call("release", nullptr, 0);
    if (!m_task.Stop())
        GLog::ErrorLog("IRtcEngine::release: task thread still runs");
    if (m_link) {
        // A clean leave clears the own state for the others.
        if (m_state == Link::Joined)
            m_link->Publish("rtc/" + m_appId + "/" + m_channel + "/user/rtc-" + std::to_string(m_uid), "", 1, true,
                            nullptr);
        m_link->Close();
        m_link.reset();
        m_joinMid = -1;
    }
}

int CRtcCore::Join(const char* token, const char* channel, uid_t uid)
{
    const std::string name = channel ? channel : "";
    int result = ERR_OK;
    {
        std::lock_guard<std::mutex> hold(lock);
        if (!m_initialized)
            result = ERR_NOT_INITIALIZED;
        else if (!IsTopicLevel(name))
            result = ERR_INVALID_ARGUMENT;
        else if (m_state != Link::Idle && m_state != Link::Failed)
            result = ERR_REFUSED;
        else {
            m_channel = name;
            m_uid = uid;
            m_token = token ? token : "";
            char id[64];
            snprintf(id, sizeof(id), "%08lx-%llx-%u", static_cast<unsigned long>(GetCurrentProcessId()),
                     static_cast<unsigned long long>(GetTickCount64()), uid);
            callId = id;
            m_state = Link::Joining;
            m_joinStart = GetTickCount64();
        }
    }
    Trace().Call("joinChannel", CTraceArgs().Str("channel", name).Int("uid", uid).Take(), result);
    GLog::InfoLogFmt("IRtcEngine::joinChannel: channel=%s, uid=%u, result=%d", name.c_str(), uid, result);
    if (result != ERR_OK)
        return result;
    m_task.Post([this] {
        Calls calls;
        {
            std::lock_guard<std::mutex> hold(lock);
            if (m_state != Link::Joining)
                return;
            _State(CONNECTION_STATE_CONNECTING, CONNECTION_CHANGED_CONNECTING, calls);
            if (m_refuseJoin != 0 || m_tokenExpired)
                _Fail(m_tokenExpired ? CONNECTION_CHANGED_TOKEN_EXPIRED
                                     : static_cast<CONNECTION_CHANGED_REASON_TYPE>(m_refuseJoin),
                      calls);
            else if (!m_broker)
                _Joined(false, calls);
            else {
                const std::string user = "rtc-" + std::to_string(m_uid);
                MqttLinkOptions options;
                options.host = m_host;
                options.port = m_port;
                options.clientId = NewSessionClientId("rtc");  // nobody else can know it
                options.username = user;
                options.password = m_token;
                // A process that dies leaves through its last will: its state is cleared.
                options.willTopic = "rtc/" + m_appId + "/" + m_channel + "/user/" + user;
                options.willRetain = true;
                m_link.reset(new CMqttLink(this));
                m_joinMid = -1;
                if (!m_link->Open(options))
                    _Fail(CONNECTION_CHANGED_JOIN_FAILED, calls);
            }
        }
        _Deliver(calls);
    });
    return ERR_OK;
}

void CRtcCore::_Joined(bool rejoin, Calls& calls)
{
    m_state = Link::Joined;
    m_giveUpDeadline = 0;
    m_joinedOnce = true;
    _State(CONNECTION_STATE_CONNECTED, CONNECTION_CHANGED_JOIN_SUCCESS, calls);
    IRtcEngineEventHandler* handler = m_handler;
    const std::string channel = m_channel;
    const uid_t uid = m_uid;
    const int elapsed = static_cast<int>(GetTickCount64() - m_joinStart);
    calls.push_back([handler, channel, uid, elapsed, rejoin] {
        Trace().Callback(rejoin ? "onRejoinChannelSuccess" : "onJoinChannelSuccess",
                         CTraceArgs().Str("channel", channel).Int("uid", uid).Take());
        if (!handler)
            return;
        if (rejoin)
            handler->onRejoinChannelSuccess(channel.c_str(), uid, elapsed);
        else
            handler->onJoinChannelSuccess(channel.c_str(), uid, elapsed);
    });
    m_lastPublished.clear();
    _Publish();
}

void CRtcCore::_Fail(CONNECTION_CHANGED_REASON_TYPE reason, Calls& calls)
{
    GLog::ErrorLogFmt("CRtcCore: connection failed, channel=%s, uid=%u, reason=%d", m_channel.c_str(), m_uid, reason);
    m_state = Link::Failed;
    if (m_link) {
        m_link->Close();
        m_link.reset();
        m_joinMid = -1;
    }
    _ClearPeers(calls);
    _State(CONNECTION_STATE_FAILED, reason, calls);
}

void CRtcCore::_OnConnected(int code)
{
    Calls calls;
    {
        std::lock_guard<std::mutex> hold(lock);
        if (!m_link)
            return;
        if (code != 0) {
            _Fail(m_tokenExpired ? CONNECTION_CHANGED_TOKEN_EXPIRED : CONNECTION_CHANGED_INVALID_TOKEN, calls);
        } else {
            // The join completes once the broker has answered the control
            // subscription, so a fault sent after the join always arrives;
            // the channel is subscribed to right before the join is told.
            m_joinMid = -1;
            if (!m_link->Subscribe("ctl/rtc-" + std::to_string(m_uid), 1, &m_joinMid)) {
                m_joinMid = -1;
                _SubscribeChannelAndJoin(calls);
            }
        }
    }
    _Deliver(calls);
}

void CRtcCore::_SubscribeChannelAndJoin(Calls& calls)
{
    m_link->Subscribe("rtc/" + m_appId + "/" + m_channel + "/user/+", 1, nullptr);
    if (m_state == Link::Joining)
        _Joined(false, calls);
    else if (m_state == Link::Reconnecting)
        _Joined(true, calls);
}

void CRtcCore::_OnSubscribed(int mid, bool granted)
{
    Calls calls;
    {
        std::lock_guard<std::mutex> hold(lock);
        if (!m_link || m_joinMid < 0 || mid != m_joinMid)
            return;
        m_joinMid = -1;
        if (!granted)
            GLog::ErrorLogFmt("CRtcCore: control subscription refused, uid=%u", m_uid);
        _SubscribeChannelAndJoin(calls);
    }
    _Deliver(calls);
}

void CRtcCore::_OnDisconnected(bool expected)
{
    Calls calls;
    {
        std::lock_guard<std::mutex> hold(lock);
        if (!m_link || expected || m_state != Link::Joined)
            return;
        m_state = Link::Reconnecting;
        m_giveUpDeadline = GetTickCount64() + GiveUpMs();
        IRtcEngineEventHandler* handler = m_handler;
        calls.push_back([handler] {
            if (handler)
                handler->onConnectionInterrupted();
        });
        _State(CONNECTION_STATE_RECONNECTING, CONNECTION_CHANGED_INTERRUPTED, calls);
    }
    _Deliver(calls);
}

void CRtcCore::_PeerGone(uid_t uid, Calls& calls)
{
    m_peers.erase(uid);
    IRtcEngineEventHandler* handler = m_handler;
    calls.push_back([handler, uid] {
        Trace().Callback("onUserOffline", CTraceArgs().Int("uid", uid).Take());
        if (handler)
            handler->onUserOffline(uid, USER_OFFLINE_QUIT);
    });
}

void CRtcCore::_ClearPeers(Calls& calls)
{
    std::vector<uid_t> uids;
    for (auto& peer : m_peers)
        uids.push_back(peer.first);
    for (uid_t uid : uids)
        _PeerGone(uid, calls);
}

void CRtcCore::_OnMessage(const std::string& topic, const std::string& payload)
{
    Calls calls;
    std::string fault;
    {
        std::lock_guard<std::mutex> hold(lock);
        if (m_state != Link::Joined && m_state != Link::Reconnecting)
            return;
        const std::string self = "rtc-" + std::to_string(m_uid);
        const std::string prefix = "rtc/" + m_appId + "/" + m_channel + "/user/rtc-";
        if (topic == "ctl/" + self) {
            fault = payload;
        } else if (topic.compare(0, prefix.size(), prefix) == 0) {
            // The uid is the topic's identity, which only that user may write.
            const std::string digits = topic.substr(prefix.size());
            char* end = nullptr;
            const unsigned long long value = std::strtoull(digits.c_str(), &end, 10);
            if (digits.empty() || *end || value > 0xFFFFFFFFull || digits == std::to_string(m_uid))
                return;
            const uid_t uid = static_cast<uid_t>(value);
            if (payload.empty()) {
                if (m_peers.count(uid))
                    _PeerGone(uid, calls);
            } else {
                cJSON* root = cJSON_Parse(payload.c_str());
                if (!cJSON_IsObject(root)) {
                    cJSON_Delete(root);
                    GLog::ErrorLogFmt("CRtcCore: bad peer state, uid=%u", uid);
                    return;
                }
                const bool known = m_peers.count(uid) != 0;
                Peer old = known ? m_peers[uid] : Peer();
                Peer& peer = m_peers[uid];
                if (!known) {
                    // What this engine chose for every new participant.
                    auto chosen = streamTypes.find(uid);
                    peer.stream = chosen != streamTypes.end() ? chosen->second : defaultStreamType;
                    if (defaultMuteVideo)
                        mutedVideoPeers.insert(uid);
                    if (defaultMuteAudio)
                        mutedAudioPeers.insert(uid);
                }
                peer.audio = cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(root, "audio"));
                peer.video = cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(root, "video"));
                auto number = [root](const char* key) {
                    const cJSON* item = cJSON_GetObjectItemCaseSensitive(root, key);
                    return cJSON_IsNumber(item) ? item->valueint : 0;
                };
                const cJSON* source = cJSON_GetObjectItemCaseSensitive(root, "source");
                peer.source = cJSON_IsString(source) ? source->valuestring : "camera";
                peer.width = number("width");
                peer.height = number("height");
                peer.lowWidth = number("lowWidth");
                peer.lowHeight = number("lowHeight");
                peer.volume = static_cast<unsigned>(number("volume"));
                peer.tx = number("tx");
                peer.rx = number("rx");
                cJSON_Delete(root);
                IRtcEngineEventHandler* handler = m_handler;
                if (!known) {
                    const int elapsed = static_cast<int>(GetTickCount64() - m_joinStart);
                    calls.push_back([handler, uid, elapsed] {
                        Trace().Callback("onUserJoined", CTraceArgs().Int("uid", uid).Take());
                        if (handler)
                            handler->onUserJoined(uid, elapsed);
                    });
                }
                if (peer.audio != old.audio || (!known && !peer.audio)) {
                    const bool muted = !peer.audio;
                    calls.push_back([handler, uid, muted] {
                        Trace().Callback("onUserMuteAudio", CTraceArgs().Int("uid", uid).Bool("muted", muted).Take());
                        if (handler)
                            handler->onUserMuteAudio(uid, muted);
                    });
                }
                if (peer.video != old.video || (!known && !peer.video)) {
                    const bool muted = !peer.video;
                    if (muted)
                        peer.decoded = false;
                    calls.push_back([handler, uid, muted] {
                        Trace().Callback("onUserMuteVideo", CTraceArgs().Int("uid", uid).Bool("muted", muted).Take());
                        if (handler)
                            handler->onUserMuteVideo(uid, muted);
                    });
                }
            }
        }
    }
    _Deliver(calls);
    if (!fault.empty())
        ApplyFault(fault);
}

std::string CRtcCore::_StateJson()
{
    cJSON* root = cJSON_CreateObject();
    cJSON_AddBoolToObject(root, "audio", _LocalAudioOn());
    cJSON_AddBoolToObject(root, "video", _LocalVideoOn());
    cJSON_AddStringToObject(root, "source", capturing ? "screen" : "camera");
    cJSON_AddNumberToObject(root, "width", capturing ? captureParams.width : encoder.width);
    cJSON_AddNumberToObject(root, "height", capturing ? captureParams.height : encoder.height);
    cJSON_AddNumberToObject(root, "lowWidth", lowWidth);
    cJSON_AddNumberToObject(root, "lowHeight", lowHeight);
    cJSON_AddNumberToObject(root, "volume", _LocalAudioOn() ? speakVolume : 0);
    cJSON_AddNumberToObject(root, "tx", qualityTx);
    cJSON_AddNumberToObject(root, "rx", qualityRx);
    char* text = cJSON_PrintUnformatted(root);
    cJSON_Delete(root);
    std::string out = text ? text : "{}";
    cJSON_free(text);
    return out;
}

// Publishes the own state when it changed (called with the lock held).
void CRtcCore::_Publish()
{
    if (m_state != Link::Joined || !m_link)
        return;
    const std::string state = _StateJson();
    if (state == m_lastPublished)
        return;
    m_lastPublished = state;
    m_link->Publish("rtc/" + m_appId + "/" + m_channel + "/user/rtc-" + std::to_string(m_uid), state, 1, true, nullptr);
}

int CRtcCore::Leave()
{
    Trace().Call("leaveChannel", nullptr, 0);
    m_task.Post([this] {
        Calls calls;
        {
            std::lock_guard<std::mutex> hold(lock);
            if (m_state == Link::Idle)
                return;
            if (m_link) {
                if (m_state == Link::Joined)
                    m_link->Publish("rtc/" + m_appId + "/" + m_channel + "/user/rtc-" + std::to_string(m_uid), "", 1,
                                    true, nullptr);
                m_link->Close();
                m_link.reset();
                m_joinMid = -1;
            }
            m_state = Link::Idle;
            _ClearPeers(calls);
            IRtcEngineEventHandler* handler = m_handler;
            RtcStats stats;
            stats.duration = static_cast<unsigned>((GetTickCount64() - m_joinStart) / 1000);
            calls.push_back([handler, stats] {
                Trace().Callback("onLeaveChannel", nullptr);
                if (handler)
                    handler->onLeaveChannel(stats);
            });
            _State(CONNECTION_STATE_DISCONNECTED, CONNECTION_CHANGED_LEAVE_CHANNEL, calls);
        }
        _Deliver(calls);
    });
    return ERR_OK;
}

void CRtcCore::_Tick()
{
    Calls calls;
    {
        std::lock_guard<std::mutex> hold(lock);
        const ULONGLONG now = GetTickCount64();
        IRtcEngineEventHandler* handler = m_handler;
        if (m_state == Link::Reconnecting && m_giveUpDeadline && now >= m_giveUpDeadline)
            _Fail(CONNECTION_CHANGED_INTERRUPTED, calls);
        _Publish();
        // The local video source switching on or off.
        const bool localOn = _LocalVideoOn() && (m_state == Link::Joined || preview);
        if (localOn != m_localWasOn) {
            m_localWasOn = localOn;
            const int w = capturing ? captureParams.width : encoder.width;
            const int h = capturing ? captureParams.height : encoder.height;
            if (localOn)
                calls.push_back([handler, w, h] {
                    Trace().Callback("onFirstLocalVideoFrame", CTraceArgs().Int("width", w).Int("height", h).Take());
                    if (handler)
                        handler->onFirstLocalVideoFrame(w, h, 0);
                });
        }
        if (m_state == Link::Joined && now >= m_nextQuality) {
            m_nextQuality = now + kQualityMs;
            std::vector<std::pair<uid_t, std::pair<int, int>>> qualities;
            qualities.push_back({0, {qualityTx, qualityRx}});
            for (auto& peer : m_peers)
                qualities.push_back({peer.first, {peer.second.tx, peer.second.rx}});
            calls.push_back([handler, qualities] {
                for (auto& q : qualities) {
                    Trace().Callback(
                        "onNetworkQuality",
                        CTraceArgs().Int("uid", q.first).Int("tx", q.second.first).Int("rx", q.second.second).Take());
                    if (handler)
                        handler->onNetworkQuality(q.first, q.second.first, q.second.second);
                }
            });
        }
        if (volumeIntervalMs > 0 && (m_state == Link::Joined || devices.RecordingTest()) && now >= m_nextVolume) {
            m_nextVolume = now + static_cast<ULONGLONG>(volumeIntervalMs);
            std::vector<AudioVolumeInfo> speakers;
            AudioVolumeInfo self;
            self.volume = _LocalAudioOn() || devices.RecordingTest() ? speakVolume : 0;
            self.vad = self.volume > 0 ? 1 : 0;
            speakers.push_back(self);
            int total = static_cast<int>(self.volume);
            for (auto& peer : m_peers) {
                if (!peer.second.audio || muteAllRemoteAudio || mutedAudioPeers.count(peer.first))
                    continue;
                AudioVolumeInfo info;
                info.uid = peer.first;
                info.volume = peer.second.volume;
                speakers.push_back(info);
                total = std::max<int>(total, static_cast<int>(info.volume));
            }
            calls.push_back([handler, speakers, total] {
                cJSON* list = cJSON_CreateArray();
                for (auto& s : speakers) {
                    cJSON* one = cJSON_CreateObject();
                    cJSON_AddNumberToObject(one, "uid", s.uid);
                    cJSON_AddNumberToObject(one, "volume", s.volume);
                    cJSON_AddItemToArray(list, one);
                }
                cJSON* args = CTraceArgs().Int("total", total).Take();
                cJSON_AddItemToObject(args, "speakers", list);
                Trace().Callback("onAudioVolumeIndication", args);
                if (handler)
                    handler->onAudioVolumeIndication(speakers.data(), static_cast<unsigned>(speakers.size()), total);
            });
        }
        if (now >= m_nextFrame) {
            m_nextFrame = now + kFrameMs;
            ++m_frame;
            _PaintFrames();
            // First decoded frame of each remote video shown in a canvas.
            for (auto& peer : m_peers) {
                auto canvas = remoteCanvases.find(peer.first);
                const bool shown = peer.second.video && canvas != remoteCanvases.end() && canvas->second.view &&
                    !muteAllRemoteVideo && !mutedVideoPeers.count(peer.first);
                if (!shown || peer.second.decoded)
                    continue;
                peer.second.decoded = true;
                const uid_t uid = peer.first;
                const bool high = peer.second.stream == REMOTE_VIDEO_STREAM_HIGH;
                const int w = high ? peer.second.width : peer.second.lowWidth;
                const int h = high ? peer.second.height : peer.second.lowHeight;
                calls.push_back([handler, uid, w, h] {
                    Trace().Callback("onFirstRemoteVideoDecoded",
                                     CTraceArgs().Int("uid", uid).Int("width", w).Int("height", h).Take());
                    if (handler) {
                        handler->onFirstRemoteVideoFrame(uid, w, h, 0);
                        handler->onFirstRemoteVideoDecoded(uid, w, h, 0);
                    }
                });
            }
        }
        devices.TakeEvents(calls, handler);
    }
    _Deliver(calls);
}

// The colour of a uid's synthetic video: stable, and never black or white.
COLORREF UidColour(uid_t uid) { return static_cast<COLORREF>(SyntheticVideoColour(uid)); }

// Frames go straight into the bound windows (GDI may draw into another
// thread's window); called with the lock held.
void CRtcCore::_PaintFrames()
{
    HWND local = static_cast<HWND>(localCanvas.view);
    if (local && IsWindow(local) && m_localWasOn) {
        if (capturing) {
            const COLORREF colour = _PaintCapture(local);
            _NoteLocalFrame(local, captureWindow ? "window" : "screen", colour);
        } else {
            _PaintPattern(local, localCanvas.renderMode, m_uid, devices.CurrentCamera().c_str(), m_frame);
            _NoteLocalFrame(local, "camera", UidColour(m_uid));
        }
    }
    for (auto& entry : remoteCanvases) {
        HWND view = static_cast<HWND>(entry.second.view);
        auto peer = m_peers.find(entry.first);
        if (!view || !IsWindow(view) || peer == m_peers.end() || !peer->second.video ||
            mutedVideoPeers.count(entry.first) || muteAllRemoteVideo)
            continue;
        const std::string what =
            peer->second.source + (peer->second.stream == REMOTE_VIDEO_STREAM_HIGH ? " high" : " low");
        _PaintPattern(view, entry.second.renderMode, entry.first, what.c_str(), m_frame);
    }
}

void CRtcCore::_PaintPattern(HWND view, int renderMode, uid_t uid, const char* what, unsigned frame)
{
    HDC dc = GetDC(view);
    if (!dc)
        return;
    RECT rc;
    GetClientRect(view, &rc);
    HBRUSH brush = CreateSolidBrush(UidColour(uid));
    FillRect(dc, &rc, brush);
    DeleteObject(brush);
    char text[160];
    snprintf(text, sizeof(text), "uid %u  %s  frame %u  mode %d", uid, what, frame, renderMode);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    TextOutA(dc, 4, 4, text, static_cast<int>(strlen(text)));
    ReleaseDC(view, dc);
}

// The trace notes the local frames a view is given: its source and the
// colour at the centre of the picture, once, and again whenever either
// changes (a shared window's colour is read from the window itself).
void CRtcCore::_NoteLocalFrame(HWND view, const char* source, COLORREF colour)
{
    char text[16] = "";
    if (colour != CLR_INVALID)
        snprintf(text, sizeof(text), "#%02X%02X%02X", GetRValue(colour), GetGValue(colour), GetBValue(colour));
    const std::string frame = std::string(source) + text;
    if (frame == m_lastLocalFrame)
        return;
    m_lastLocalFrame = frame;
    Trace().Write("frame", "localVideoFrame",
                  CTraceArgs()
                      .Int("view", static_cast<long long>(HandleToLong(view)))
                      .Str("source", source)
                      .Str("colour", text)
                      .Take());
}

// Paints the captured area into the view; the colour at the centre of a
// shared window's picture, or CLR_INVALID (a screen's, or nothing painted).
COLORREF CRtcCore::_PaintCapture(HWND view)
{
    HDC target = GetDC(view);
    if (!target)
        return CLR_INVALID;
    RECT rc;
    GetClientRect(view, &rc);
    HDC source = nullptr;
    HWND sourceWindow = captureWindow;
    RECT from = {captureScreen.x + captureRegion.x, captureScreen.y + captureRegion.y, 0, 0};
    int w = captureRegion.width ? captureRegion.width : captureScreen.width;
    int h = captureRegion.height ? captureRegion.height : captureScreen.height;
    if (sourceWindow) {
        if (!IsWindow(sourceWindow)) {
            ReleaseDC(view, target);
            return CLR_INVALID;
        }
        source = GetWindowDC(sourceWindow);
        RECT wr;
        GetWindowRect(sourceWindow, &wr);
        from.left = captureRegion.x;
        from.top = captureRegion.y;
        if (!captureRegion.width || !captureRegion.height) {
            w = wr.right - wr.left;
            h = wr.bottom - wr.top;
        }
    } else {
        source = GetDC(nullptr);
    }
    COLORREF centre = CLR_INVALID;
    if (source && w > 0 && h > 0) {
        SetStretchBltMode(target, HALFTONE);
        if (StretchBlt(target, 0, 0, rc.right, rc.bottom, source, from.left, from.top, w, h, SRCCOPY) && sourceWindow)
            centre = GetPixel(source, from.left + w / 2, from.top + h / 2);
    }
    if (source)
        ReleaseDC(sourceWindow, source);
    ReleaseDC(view, target);
    return centre;
}

int CRtcCore::Set(const char* name, const std::function<int()>& change, cJSON* traceArgs)
{
    int result = ERR_FAILED;
    // Every engine call ends here: no exception leaves the DLL.
    RunGuarded(name, [&] {
        std::lock_guard<std::mutex> hold(lock);
        result = change();
        _Publish();
    });
    Trace().Call(name, traceArgs, result);
    return result;
}

int CRtcCore::SetCanvas(const VideoCanvas& canvas, bool local)
{
    return Set(
        local ? "setupLocalVideo" : "setupRemoteVideo",
        [&] {
            if (canvas.renderMode != RENDER_MODE_HIDDEN && canvas.renderMode != RENDER_MODE_FIT)
                return static_cast<int>(ERR_INVALID_ARGUMENT);
            if (local)
                localCanvas = canvas;
            else if (canvas.view)
                remoteCanvases[canvas.uid] = canvas;
            else
                remoteCanvases.erase(canvas.uid);
            if (!local && m_peers.count(canvas.uid))
                m_peers[canvas.uid].decoded = false;
            return static_cast<int>(ERR_OK);
        },
        CTraceArgs()
            .Int("uid", canvas.uid)
            .Int("renderMode", canvas.renderMode)
            .Bool("view", canvas.view != nullptr)
            .Take());
}

int CRtcCore::Capture(bool start, HWND window, const agora::rtc::Rectangle& screen, const agora::rtc::Rectangle& region,
                      const ScreenCaptureParameters& params)
{
    cJSON* args = CTraceArgs()
                      .Bool("start", start)
                      .Bool("window", window != nullptr)
                      .Int("x", window ? region.x : screen.x)
                      .Int("y", window ? region.y : screen.y)
                      .Int("w", window ? region.width : screen.width)
                      .Int("h", window ? region.height : screen.height)
                      .Int("width", params.width)
                      .Int("height", params.height)
                      .Int("frameRate", params.frameRate)
                      .Int("bitrate", params.bitrate)
                      .Bool("cursor", params.captureMouseCursor)
                      .Take();
    return Set(
        start ? (window ? "startScreenCaptureByWindow" : "startScreenCaptureByScreenRect") : "stopScreenCapture",
        [&] {
            m_lastLocalFrame.clear();  // the next frame is noted again
            if (!start) {
                capturing = false;
                return static_cast<int>(ERR_OK);
            }
            if ((window && !IsWindow(window)) || params.width <= 0 || params.height <= 0 || params.frameRate <= 0)
                return static_cast<int>(ERR_INVALID_ARGUMENT);
            capturing = true;
            captureWindow = window;
            captureScreen = screen;
            captureRegion = region;
            captureParams = params;
            m_localWasOn = false;  // a new first local frame
            return static_cast<int>(ERR_OK);
        },
        args);
}

// Parameter texts: every key the wrappers send, each with the type it must have.
int CRtcCore::_ApplyKey(const std::string& key, const cJSON* v)
{
    auto flag = [&](bool& target) {
        if (!cJSON_IsBool(v))
            return static_cast<int>(ERR_INVALID_ARGUMENT);
        target = cJSON_IsTrue(v);
        return static_cast<int>(ERR_OK);
    };
    bool ignored = false;
    if (key == "rtc.video.web_h264_interop_enable" || key == "che.video.web_h264_interop_enable" ||
        key == "che.video.local.render" || key == "che.audio.loopback.recording" || key == "rtc.dual_stream_mode")
        return flag(key == "rtc.dual_stream_mode" ? dualStream : ignored);
    if (key == "rtc.video.capture" || key == "che.video.local.capture")
        return flag(localCapture);
    if (key == "che.video.local.send") {
        bool send = true;
        const int r = flag(send);
        if (r == ERR_OK)
            muteVideo = !send;
        return r;
    }
    if (key == "rtc.audio.mute_me" || key == "che.audio.mute_me")
        return flag(muteAudio);
    if (key == "rtc.video.mute_me")
        return flag(muteVideo);
    if (key == "rtc.audio.mute_peers")
        return flag(muteAllRemoteAudio);
    if (key == "rtc.video.mute_peers")
        return flag(muteAllRemoteVideo);
    if (key == "rtc.video.mute_peer" || key == "rtc.audio.mute_peer") {
        const cJSON* uid = cJSON_GetObjectItemCaseSensitive(v, "uid");
        const cJSON* mute = cJSON_GetObjectItemCaseSensitive(v, "mute");
        if (!cJSON_IsNumber(uid) || !cJSON_IsBool(mute) || uid->valuedouble < 0 || uid->valuedouble > 4294967295.0)
            return ERR_INVALID_ARGUMENT;
        std::set<uid_t>& peers = key == "rtc.video.mute_peer" ? mutedVideoPeers : mutedAudioPeers;
        const uid_t id = static_cast<uid_t>(uid->valuedouble);
        if (cJSON_IsTrue(mute))
            peers.insert(id);
        else {
            peers.erase(id);
            if (m_peers.count(id))
                m_peers[id].decoded = false;
        }
        return ERR_OK;
    }
    if (key == "che.video.enableLowBitRateStream")
        return cJSON_IsNumber(v) || cJSON_IsBool(v) ? ERR_OK : ERR_INVALID_ARGUMENT;
    if (key == "che.audio.loopback.deviceName" || key == "rtc.log_file") {
        if (!cJSON_IsString(v))
            return ERR_INVALID_ARGUMENT;
        if (key == "rtc.log_file")
            logFile = v->valuestring;
        return ERR_OK;
    }
    if (key == "che.audio.volume_indication") {
        const cJSON* interval = cJSON_GetObjectItemCaseSensitive(v, "interval");
        const cJSON* smooth = cJSON_GetObjectItemCaseSensitive(v, "smooth");
        if (!cJSON_IsNumber(interval) || !cJSON_IsNumber(smooth) || interval->valueint < 0)
            return ERR_INVALID_ARGUMENT;
        volumeIntervalMs = interval->valueint;
        return ERR_OK;
    }
    if (key == "che.audio.start_file_as_playout") {
        const cJSON* path = cJSON_GetObjectItemCaseSensitive(v, "filePath");
        const cJSON* cycle = cJSON_GetObjectItemCaseSensitive(v, "cycle");
        if (!cJSON_IsString(path) || (cycle && !cJSON_IsNumber(cycle)))
            return ERR_INVALID_ARGUMENT;
        // The file is read as the engine would start it: a file that is no
        // WAVE file still plays, silently, with no length to report.
        PlayoutFile file;
        file.playing = true;
        file.path = path->valuestring;
        file.lengthMs = WaveLengthMs(file.path);
        file.cycles = cycle && cycle->valueint > 0 ? cycle->valueint : (cycle && cycle->valueint < 0 ? -1 : 1);
        file.start = GetTickCount64();
        playoutFile = file;
        return ERR_OK;
    }
    if (key == "che.audio.pause_file_as_playout" || key == "che.audio.stop_file_as_playout") {
        if (!cJSON_IsBool(v) || (key == "che.audio.stop_file_as_playout" && !cJSON_IsTrue(v)))
            return ERR_INVALID_ARGUMENT;
        int ignoredValue = 0;
        GetValueLocked("che.audio.get_mixing_file_played_ms", &ignoredValue);  // ends a file whose cycles are over
        if (!playoutFile.playing)
            return ERR_NOT_READY;
        const ULONGLONG now = GetTickCount64();
        if (key == "che.audio.stop_file_as_playout")
            playoutFile = PlayoutFile();
        else if (cJSON_IsTrue(v) && !playoutFile.pausedAt)
            playoutFile.pausedAt = now;
        else if (!cJSON_IsTrue(v) && playoutFile.pausedAt) {
            playoutFile.pausedTotal += now - playoutFile.pausedAt;
            playoutFile.pausedAt = 0;
        }
        return ERR_OK;
    }
    auto ranged = [&](int& target, int low, int high) {
        if (!cJSON_IsNumber(v) || v->valuedouble != static_cast<double>(v->valueint) || v->valueint < low ||
            v->valueint > high)
            return static_cast<int>(ERR_INVALID_ARGUMENT);
        target = v->valueint;
        return static_cast<int>(ERR_OK);
    };
    if (key == "che.audio.playout.signal.volume")
        return ranged(playoutSignalVolume, 0, 400);
    if (key == "che.audio.record.signal.volume")
        return ranged(recordSignalVolume, 0, 400);
    if (key == "che.audio.set_file_as_playout_volume")
        return ranged(filePlayoutVolume, 0, 400);
    if (key == "che.audio.set_file_as_playout_publish_volume")
        return ranged(filePublishVolume, 0, 400);
    if (key == "che.video.renderer.type")
        return ranged(rendererType, 0, 3);
    if (key == "che.video.h264_profile") {
        int profileValue = 0;
        if (ranged(profileValue, 66, 100) != ERR_OK ||
            (profileValue != 66 && profileValue != 77 && profileValue != 100))
            return ERR_INVALID_ARGUMENT;
        h264Profile = profileValue;
        return ERR_OK;
    }
    if (key == "rtc.log_filter") {
        int filter = 0;
        if (ranged(filter, 0, 0x080F) != ERR_OK || (filter & ~0x080F) != 0)
            return ERR_INVALID_ARGUMENT;
        logFilter = filter;
        return ERR_OK;
    }
    // {"uid":U32,...} with one more small number in a range.
    auto uidAnd = [&](const char* name, int low, int high, uid_t& uidOut, int& valueOut) {
        const cJSON* uid = cJSON_GetObjectItemCaseSensitive(v, "uid");
        const cJSON* value = cJSON_GetObjectItemCaseSensitive(v, name);
        if (!cJSON_IsNumber(uid) || !cJSON_IsNumber(value) || uid->valuedouble < 0 || uid->valuedouble > 4294967295.0 ||
            uid->valuedouble != static_cast<double>(static_cast<uid_t>(uid->valuedouble)) ||
            value->valuedouble != static_cast<double>(value->valueint) || value->valueint < low ||
            value->valueint > high)
            return false;
        uidOut = static_cast<uid_t>(uid->valuedouble);
        valueOut = value->valueint;
        return true;
    };
    if (key == "che.video.render_mode") {
        uid_t uid = 0;
        int mode = 0;
        if (!uidAnd("mode", RENDER_MODE_HIDDEN, RENDER_MODE_FIT, uid, mode))
            return ERR_INVALID_ARGUMENT;
        renderModes[uid] = mode;
        if (uid == 0)
            localCanvas.renderMode = mode;
        else if (remoteCanvases.count(uid))
            remoteCanvases[uid].renderMode = mode;
        return ERR_OK;
    }
    if (key == "rtc.video.set_remote_video_stream" || key == "che.video.setstream") {
        uid_t uid = 0;
        int stream = 0;
        if (!uidAnd("stream", REMOTE_VIDEO_STREAM_HIGH, REMOTE_VIDEO_STREAM_LOW, uid, stream))
            return ERR_INVALID_ARGUMENT;
        SetStreamTypeLocked(uid, stream);
        return ERR_OK;
    }
    if (key == "che.audio.codec.hq") {
        const cJSON* fullband = cJSON_GetObjectItemCaseSensitive(v, "fullband");
        const cJSON* stereo = cJSON_GetObjectItemCaseSensitive(v, "stereo");
        const cJSON* fullBitrate = cJSON_GetObjectItemCaseSensitive(v, "fullBitrate");
        if (!cJSON_IsBool(fullband) || !cJSON_IsBool(stereo) || !cJSON_IsBool(fullBitrate))
            return ERR_INVALID_ARGUMENT;
        hqFullband = cJSON_IsTrue(fullband);
        hqStereo = cJSON_IsTrue(stereo);
        hqFullBitrate = cJSON_IsTrue(fullBitrate);
        return ERR_OK;
    }
    if (key == "che.audio.start_recording") {
        const cJSON* path = cJSON_GetObjectItemCaseSensitive(v, "filePath");
        const cJSON* quality = cJSON_GetObjectItemCaseSensitive(v, "quality");
        if (!cJSON_IsString(path) || !*path->valuestring || !cJSON_IsNumber(quality) ||
            quality->valuedouble != static_cast<double>(quality->valueint) || quality->valueint < 0 ||
            quality->valueint > 2)
            return ERR_INVALID_ARGUMENT;
        if (recording)
            return ERR_REFUSED;
        CScopedHandle file(OpenUtf8(path->valuestring, GENERIC_WRITE, CREATE_ALWAYS));
        unsigned char header[kWaveHeaderBytes];
        WaveHeader(header, 0);
        if (!file || !WriteAll(file.Get(), header, kWaveHeaderBytes)) {
            GLog::ErrorLogFmt("IRtcEngineParameter: cannot make the recording file, error=%lu", GetLastError());
            return ERR_FAILED;
        }
        recording = true;
        recordPath = path->valuestring;
        recordStart = GetTickCount64();
        return ERR_OK;
    }
    if (key == "che.audio.stop_recording") {
        if (!cJSON_IsTrue(v))
            return ERR_INVALID_ARGUMENT;
        return recording ? StopRecordingLocked() : static_cast<int>(ERR_NOT_READY);
    }
    if (key == "rtc.video.set_remote_default_video_stream_type") {
        if (!cJSON_IsNumber(v) || (v->valueint != 0 && v->valueint != 1))
            return ERR_INVALID_ARGUMENT;
        defaultStreamType = v->valueint;
        return ERR_OK;
    }
    if (key == "che.video.lowBitRateStreamParameter") {
        const cJSON* w = cJSON_GetObjectItemCaseSensitive(v, "width");
        const cJSON* h = cJSON_GetObjectItemCaseSensitive(v, "height");
        if (!cJSON_IsNumber(w) || !cJSON_IsNumber(h) || w->valueint <= 0 || h->valueint <= 0)
            return ERR_INVALID_ARGUMENT;
        lowWidth = w->valueint;
        lowHeight = h->valueint;
        return ERR_OK;
    }
    GLog::ErrorLogFmt("IRtcEngineParameter: unknown key=%s", key.c_str());
    return ERR_INVALID_ARGUMENT;
}

int CRtcCore::GetValueLocked(const std::string& key, int* value)
{
    const bool length = key == "che.audio.get_mixing_file_length_ms";
    if (!value || (!length && key != "che.audio.get_mixing_file_played_ms"))
        return ERR_INVALID_ARGUMENT;
    if (!playoutFile.playing)
        return ERR_NOT_READY;
    if (playoutFile.lengthMs <= 0)
        return ERR_FAILED;
    const ULONGLONG now = playoutFile.pausedAt ? playoutFile.pausedAt : GetTickCount64();
    const ULONGLONG played = now - playoutFile.start - playoutFile.pausedTotal;
    const ULONGLONG fileMs = static_cast<ULONGLONG>(playoutFile.lengthMs);
    if (playoutFile.cycles > 0 && played >= fileMs * static_cast<ULONGLONG>(playoutFile.cycles)) {
        playoutFile = PlayoutFile();  // its last cycle is over
        return ERR_NOT_READY;
    }
    const ULONGLONG answer = length ? fileMs : played % fileMs;
    *value = static_cast<int>(answer > 0x7FFFFFFFull ? 0x7FFFFFFFull : answer);
    return ERR_OK;
}

int CRtcCore::StopRecordingLocked()
{
    recording = false;
    CScopedHandle file(OpenUtf8(recordPath, GENERIC_WRITE, OPEN_EXISTING));
    if (!file) {
        GLog::ErrorLogFmt("IRtcEngineParameter: the recording file is gone, error=%lu", GetLastError());
        return ERR_FAILED;
    }
    const ULONGLONG ms = std::min<ULONGLONG>(GetTickCount64() - recordStart, kRecordMaxMs);
    const unsigned bytes = static_cast<unsigned>(ms * kRecordRate / 1000) * 2;
    unsigned char header[kWaveHeaderBytes];
    WaveHeader(header, bytes);
    // Silence for the recorded time (the layer has no real microphone): the
    // file grown to its size reads as zeros.
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(kWaveHeaderBytes) + bytes;
    const bool ok = WriteAll(file.Get(), header, kWaveHeaderBytes) &&
        SetFilePointerEx(file.Get(), end, nullptr, FILE_BEGIN) && SetEndOfFile(file.Get());
    return ok ? ERR_OK : ERR_FAILED;
}

int CRtcCore::setParameters(const char* json)
{
    cJSON* root = json ? cJSON_Parse(json) : nullptr;
    int result = cJSON_IsObject(root) && root->child ? ERR_OK : ERR_INVALID_ARGUMENT;
    {
        std::lock_guard<std::mutex> hold(lock);
        for (const cJSON* item = root ? root->child : nullptr; item && result == ERR_OK; item = item->next)
            result = _ApplyKey(item->string, item);
        _Publish();
    }
    cJSON_Delete(root);
    Trace().Call("setParameters", CTraceArgs().Str("json", json ? json : "").Take(), result);
    return result;
}

int CRtcCore::setObject(const char* key, const char* jsonValue)
{
    cJSON* value = jsonValue ? cJSON_Parse(jsonValue) : nullptr;
    int result = value && key ? ERR_OK : ERR_INVALID_ARGUMENT;
    {
        std::lock_guard<std::mutex> hold(lock);
        if (result == ERR_OK)
            result = _ApplyKey(key, value);
        _Publish();
    }
    cJSON_Delete(value);
    Trace().Call("setObject", CTraceArgs().Str("key", key ? key : "").Str("value", jsonValue ? jsonValue : "").Take(),
                 result);
    return result;
}

int CRtcCore::setInt(const char* key, int value)
{
    cJSON* number = cJSON_CreateNumber(value);
    int result;
    {
        std::lock_guard<std::mutex> hold(lock);
        result = key ? _ApplyKey(key, number) : ERR_INVALID_ARGUMENT;
    }
    cJSON_Delete(number);
    Trace().Call("setInt", CTraceArgs().Str("key", key ? key : "").Int("value", value).Take(), result);
    return result;
}

int CRtcCore::getInt(const char* key, int* value)
{
    int result;
    int answer = 0;
    {
        std::lock_guard<std::mutex> hold(lock);
        result = key && value ? GetValueLocked(key, &answer) : ERR_INVALID_ARGUMENT;
    }
    if (result == ERR_OK && value)
        *value = answer;
    Trace().Call("getInt", CTraceArgs().Str("key", key ? key : "").Int("value", answer).Take(), result);
    return result;
}

int CRtcCore::GetCallId(char* out, int size)
{
    std::string id;
    int result;
    {
        std::lock_guard<std::mutex> hold(lock);
        id = callId;
        result = !out || size <= 0 ? ERR_INVALID_ARGUMENT : (id.empty() ? ERR_NOT_READY : ERR_OK);
        if (result == ERR_OK && id.size() + 1 > static_cast<size_t>(size))
            result = ERR_INVALID_ARGUMENT;
    }
    if (result == ERR_OK)
        memcpy(out, id.c_str(), id.size() + 1);
    Trace().Call("getCallId", CTraceArgs().Str("callId", result == ERR_OK ? id : "").Int("size", size).Take(), result);
    return result;
}

// A layout, or its end (null).
int CRtcCore::SetLayout(const VideoCompositingLayout* layout)
{
    cJSON* args = CTraceArgs().Take();
    if (layout) {
        cJSON_AddNumberToObject(args, "canvasWidth", layout->canvasWidth);
        cJSON_AddNumberToObject(args, "canvasHeight", layout->canvasHeight);
        cJSON_AddStringToObject(args, "background", layout->backgroundColor ? layout->backgroundColor : "");
        cJSON_AddNumberToObject(args, "regionCount", layout->regionCount);
        cJSON* list = cJSON_AddArrayToObject(args, "regions");
        for (int i = 0; layout->regions && i < layout->regionCount && i < 64; ++i) {
            const VideoCompositingRegion& r = layout->regions[i];
            cJSON* one = cJSON_CreateObject();
            cJSON_AddNumberToObject(one, "uid", r.uid);
            cJSON_AddNumberToObject(one, "x", r.x);
            cJSON_AddNumberToObject(one, "y", r.y);
            cJSON_AddNumberToObject(one, "width", r.width);
            cJSON_AddNumberToObject(one, "height", r.height);
            cJSON_AddNumberToObject(one, "zOrder", r.zOrder);
            cJSON_AddNumberToObject(one, "alpha", r.alpha);
            cJSON_AddNumberToObject(one, "renderMode", r.renderMode);
            cJSON_AddItemToArray(list, one);
        }
    }
    return Set(
        layout ? "setVideoCompositingLayout" : "clearVideoCompositingLayout",
        [&] {
            if (!layout) {
                layoutSet = false;
                layoutRegions.clear();
                return static_cast<int>(ERR_OK);
            }
            if (layout->canvasWidth <= 0 || layout->canvasHeight <= 0 || layout->regionCount < 0 ||
                (layout->regionCount > 0 && !layout->regions))
                return static_cast<int>(ERR_INVALID_ARGUMENT);
            auto part = [](double value) { return value >= 0.0 && value <= 1.0; };
            for (int i = 0; i < layout->regionCount; ++i) {
                const VideoCompositingRegion& r = layout->regions[i];
                if (!part(r.x) || !part(r.y) || !part(r.width) || !part(r.height) || !part(r.alpha) || r.zOrder < 0 ||
                    r.zOrder > 100 || (r.renderMode != RENDER_MODE_HIDDEN && r.renderMode != RENDER_MODE_FIT))
                    return static_cast<int>(ERR_INVALID_ARGUMENT);
            }
            layoutSet = true;
            layoutSaved = *layout;
            layoutBackground = layout->backgroundColor ? layout->backgroundColor : "";
            layoutRegions.assign(layout->regions, layout->regions + layout->regionCount);
            return static_cast<int>(ERR_OK);
        },
        args);
}

int CRtcCore::setString(const char* key, const char* value)
{
    cJSON* text = cJSON_CreateString(value ? value : "");
    int result;
    {
        std::lock_guard<std::mutex> hold(lock);
        result = key && value ? _ApplyKey(key, text) : ERR_INVALID_ARGUMENT;
    }
    cJSON_Delete(text);
    Trace().Call("setString", CTraceArgs().Str("key", key ? key : "").Str("value", value ? value : "").Take(), result);
    return result;
}

// Fault commands: {"cmd":"drop"}, {"cmd":"refuseJoin","code":REASON} (0
// clears), {"cmd":"expireToken"}, {"cmd":"quality","tx":N,"rx":N},
// {"cmd":"speak","volume":N}, {"cmd":"unplug"|"replug"|"busy"|"free",
// "device":ID} for cameras, {"cmd":"error"|"warning","code":N,"text":TEXT}
// raised as onError or onWarning.
void CRtcCore::ApplyFault(const std::string& json)
{
    cJSON* root = cJSON_Parse(json.c_str());
    auto text = [root](const char* key) {
        const cJSON* item = root ? cJSON_GetObjectItemCaseSensitive(root, key) : nullptr;
        return std::string(cJSON_IsString(item) ? item->valuestring : "");
    };
    auto number = [root](const char* key) {
        const cJSON* item = root ? cJSON_GetObjectItemCaseSensitive(root, key) : nullptr;
        return cJSON_IsNumber(item) ? item->valueint : 0;
    };
    const std::string cmd = text("cmd");
    const std::string device = text("device");
    const std::string message = text("text");
    const int code = number("code"), tx = number("tx"), rx = number("rx"), volume = number("volume");
    cJSON_Delete(root);
    Trace().Write("fault", cmd.empty() ? "unknown" : cmd.c_str(),
                  CTraceArgs().Str("device", device).Int("code", code).Take());
    std::lock_guard<std::mutex> hold(lock);
    if (cmd == "refuseJoin")
        m_refuseJoin = code;
    else if (cmd == "expireToken") {
        m_tokenExpired = true;
        m_task.Post([this] {
            Calls calls;
            {
                std::lock_guard<std::mutex> hold(lock);
                if (m_state == Link::Joined || m_state == Link::Reconnecting)
                    _Fail(CONNECTION_CHANGED_TOKEN_EXPIRED, calls);
            }
            _Deliver(calls);
        });
    } else if (cmd == "quality") {
        qualityTx = tx;
        qualityRx = rx;
    } else if (cmd == "speak")
        speakVolume = static_cast<unsigned>(volume < 0 ? 0 : (volume > 255 ? 255 : volume));
    else if (cmd == "busy" || cmd == "free") {
        cameraBusy = cmd == "busy";
        devices.QueueLocalVideoState(cameraBusy);
    } else if (cmd == "unplug" || cmd == "replug")
        devices.Plug(device, cmd == "replug");
    else if (cmd == "error" || cmd == "warning") {
        const bool error = cmd == "error";
        m_task.Post([this, error, code, message] {
            Calls calls;
            IRtcEngineEventHandler* handler;
            {
                std::lock_guard<std::mutex> hold(lock);
                handler = m_handler;
            }
            calls.push_back([handler, error, code, message] {
                Trace().Callback(error ? "onError" : "onWarning",
                                 CTraceArgs().Int("code", code).Str("text", message).Take());
                if (!handler)
                    return;
                if (error)
                    handler->onError(code, message.c_str());
                else
                    handler->onWarning(code, message.c_str());
            });
            _Deliver(calls);
        });
    } else if (cmd == "drop") {
        m_task.Post([this] {
            Calls calls;
            {
                std::lock_guard<std::mutex> hold(lock);
                if (m_state != Link::Joined)
                    return;
                m_state = Link::Reconnecting;
                m_giveUpDeadline = GetTickCount64() + GiveUpMs();
                _State(CONNECTION_STATE_RECONNECTING, CONNECTION_CHANGED_INTERRUPTED, calls);
                if (m_link)
                    m_link->Bounce();
                else
                    m_task.Post([this] {
                        Calls later;
                        {
                            std::lock_guard<std::mutex> hold(lock);
                            if (m_state == Link::Reconnecting)
                                _Joined(true, later);
                        }
                        _Deliver(later);
                    });
            }
            _Deliver(calls);
        });
    } else
        GLog::ErrorLogFmt("CRtcCore: unknown fault command, cmd=%s", cmd.c_str());
}

}  // namespace

namespace {

class CCollection : public IDeviceCollection {
public:
    explicit CCollection(std::vector<VirtualDevice> list) : m_list(std::move(list)) {}
    int getCount() override { return static_cast<int>(m_list.size()); }
    int getDevice(int index, char name[kMaxDeviceIdLength], char id[kMaxDeviceIdLength]) override
    {
        if (index < 0 || index >= getCount() || !name || !id)
            return ERR_INVALID_ARGUMENT;
        lstrcpynA(name, m_list[index].name.c_str(), kMaxDeviceIdLength);
        lstrcpynA(id, m_list[index].id.c_str(), kMaxDeviceIdLength);
        return ERR_OK;
    }
    void release() override { delete this; }

private:
    std::vector<VirtualDevice> m_list;
};

int CopyId(const std::string& id, char out[kMaxDeviceIdLength])
{
    if (!out)
        return ERR_INVALID_ARGUMENT;
    lstrcpynA(out, id.c_str(), kMaxDeviceIdLength);
    return ERR_OK;
}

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
        return m_core->Set(
            "stopRecordingDeviceTest", [&] { return m_core->devices.recordingTest = false, 0; }, nullptr);
    }
    int startPlaybackDeviceTest(const char* path) override
    {
        // Nothing is played: the file must be there and be a RIFF/WAVE file.
        std::string header;
        if (path) {
            HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
            if (file != INVALID_HANDLE_VALUE) {
                char bytes[12] = {};
                DWORD got = 0;
                ReadFile(file, bytes, sizeof(bytes), &got, nullptr);
                header.assign(bytes, got);
                CloseHandle(file);
            }
        }
        const bool wave = header.size() == 12 && header.compare(0, 4, "RIFF") == 0 && header.compare(8, 4, "WAVE") == 0;
        const int result = wave ? ERR_OK : ERR_INVALID_ARGUMENT;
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
        std::lock_guard<std::mutex> hold(m_core->lock);
        return new CCollection(m_core->devices.List(kind));
    }
    int _Select(CVirtualDevices::Kind kind, const char* id)
    {
        return m_core->Set(
            kind == CVirtualDevices::Speaker ? "setPlaybackDevice" : "setRecordingDevice",
            [&] { return id && m_core->devices.Select(kind, id) ? 0 : static_cast<int>(ERR_INVALID_ARGUMENT); },
            CTraceArgs().Str("id", id ? id : "").Take());
    }
    int _Get(CVirtualDevices::Kind kind, char* out)
    {
        std::lock_guard<std::mutex> hold(m_core->lock);
        return CopyId(m_core->devices.Current(kind), out);
    }
    int _SetVolume(CVirtualDevices::Kind kind, int v)
    {
        return m_core->Set(
            "setDeviceVolume",
            [&] {
                if (v < 0 || v > 255)
                    return static_cast<int>(ERR_INVALID_ARGUMENT);
                m_core->devices.volume[kind] = v;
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

class CRtcEngine : public IRtcEngine {
public:
    CRtcEngine() : m_core(std::make_shared<CRtcCore>()) {}
    bool Start()
    {
        if (!m_core->Start())
            return false;
        std::lock_guard<std::mutex> hold(g_coresLock);
        g_cores.insert(m_core.get());
        return true;
    }
    int initialize(const RtcEngineContext& context) override { return m_core->Initialize(context); }
    void release(bool) override
    {
        {
            std::lock_guard<std::mutex> hold(g_coresLock);
            g_cores.erase(m_core.get());
        }
        RunGuarded("IRtcEngine::release", [&] { m_core->Shutdown(); });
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
        if (info && *info) {
            cJSON* parsed = cJSON_Parse(info);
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
        return _Set(
            "setVideoProfile", profile >= 0 && !swap, [&] { m_core->videoProfile = profile; }, profile);
    }
    int setVideoEncoderConfiguration(const VideoEncoderConfiguration& config) override
    {
        return m_core->Set(
            "setVideoEncoderConfiguration",
            [&] {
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
        return m_core->Capture(true, nullptr, screen, region, params);
    }
    int startScreenCaptureByWindow(view_t window, const agora::rtc::Rectangle& region,
                                   const ScreenCaptureParameters& params) override
    {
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
    int clearVideoCompositingLayout() override { return m_core->SetLayout(nullptr); }
    IRtcEngineParameter* getParameter() override { return m_core.get(); }
    IAudioDeviceManager* getAudioDeviceManager() override { return new CAudioDevices(m_core); }
    IVideoDeviceManager* getVideoDeviceManager() override { return new CVideoDevices(m_core); }

private:
    ~CRtcEngine() override = default;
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
            engine->release(false);
            engine = nullptr;
        }
    });
    return engine;
}

extern "C" const char* getAgoraRtcEngineVersion(int* build)
{
    if (build)
        *build = 10001;
    return "vane-rtc 1.0.1";
}

extern "C" int vaneRtcInjectFault(const char* json)
{
    if (!json)
        return -1;
    std::lock_guard<std::mutex> hold(g_coresLock);
    for (CRtcCore* core : g_cores)
        core->ApplyFault(json);
    return 0;
}
