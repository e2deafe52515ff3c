/*
 * Runs the channel side of an RTC engine over MQTT: a participant publishes its state as a
 * retained JSON message and learns of the others from theirs. Engine calls change fields under
 * `lock`, while joining, leaving and timed work run on the task thread m_task. Methods that cause
 * callbacks collect them as closures in a Calls list under the lock and hand the list to _Deliver
 * once the lock's scope has ended. m_state decides what is allowed: Join moves it to Joining,
 * _Joined to Joined, a loss to Reconnecting, _Fail to Failed and Leave to Idle. Without a broker
 * the same states are passed through with no link.
 */
#include "platform/rtcsdk/rtc_core.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/guarded.h"
#include "common/utf8.h"
#include "platform/glog/glog.h"

namespace rtcimpl {

namespace {

const DWORD kTickMs = 100;
const ULONGLONG kQualityMs = 2000;
const ULONGLONG kFrameMs = 200;

// Unset, zero, negative or non-numeric text gives 30000 ms. strtol stops at the first non-digit,
// so "500" gives 500 and "5s" gives 5.
ULONGLONG GiveUpMs()
{
    const char* value = std::getenv("VANE_MQTT_GIVEUP_MS");
    const long ms = value ? std::strtol(value, nullptr, 10) : 0;
    return ms > 0 ? static_cast<ULONGLONG>(ms) : 30000;
}

}  // namespace

// Built on the first call, so the trace folder variable is read then, and the one object and its
// sequence numbers serve the whole process.
CSdkTrace& Trace()
{
    static CSdkTrace trace("rtc");
    return trace;
}

std::mutex g_coresLock;
std::set<CRtcCore*> g_cores;

bool CRtcCore::Start()
{
    return m_task.Start("CRtcCore", kTickMs, [this] { _Tick(); });
}

// Call with the lock held. The handler is copied into the closure, so the queued call needs
// neither the lock nor m_handler when it runs. The trace line is written even when there is no
// handler.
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
            // The broker is looked up on the first successful initialisation; later calls keep
            // that host, port and flag. An id that fails the check above leaves the earlier id and
            // handler in force.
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
        // Cleared before the thread is stopped, so callbacks collected from here on hold a null
        // handler and go no further than the trace.
        m_handler = nullptr;
    }
    Trace().Call("release", nullptr, 0);
    // Stop waits for the running task, and that task may need `lock` to finish. Holding the lock
    // across this call would block both until the join times out.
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

// Checks the arguments and claims the Joining state at once, then leaves the connecting to a task.
// ERR_OK therefore means only that the attempt was accepted; success or failure comes through the
// handler. Since the state changes before the return, a second Join in the meantime gets
// ERR_REFUSED. After Failed a new Join is allowed without a Leave.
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
            // Process id as eight hex digits, tick count in hex and uid in decimal: process 4660,
            // tick 65536 and uid 7 give "00001234-10000-7".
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
            // The state can have moved on since Join returned. After a failure, for instance,
            // Leave followed at once by Join queues the leave task first; it sets Idle, and this
            // task then ends without connecting.
            if (m_state != Link::Joining)
                return;
            _State(CONNECTION_STATE_CONNECTING, CONNECTION_CHANGED_CONNECTING, calls);
            // Faults set beforehand decide the join before a broker is contacted. An expired token
            // wins over a refusal, and the refuseJoin code is itself passed on as the reason.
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
                // The will's payload stays empty. Sent as retained, it also deletes the state
                // stored at the broker; without the flag, current members would see the user go,
                // but later joiners would still receive the old state.
                options.willRetain = true;
                m_link.reset(new CMqttLink(this));
                // -1 means that no subscription answer is awaited. It is reset with each new link
                // so that an id from an earlier one can't complete this join.
                m_joinMid = -1;
                if (!m_link->Open(options))
                    _Fail(CONNECTION_CHANGED_JOIN_FAILED, calls);
            }
        }
        _Deliver(calls);
    });
    return ERR_OK;
}

// Completes a first join or a return after a loss; call with the lock held. The handler hears of
// the connected state first and of the join second. On a rejoin `elapsed` still counts from the
// original Join, because m_joinStart isn't touched.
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
    // After a loss the broker may have sent the will and so erased the stored state. Forgetting
    // the last text makes _Publish send the state again even if nothing changed. It must follow
    // the change to Joined, as _Publish does nothing in other states.
    m_lastPublished.clear();
    _Publish();
}

// Call with the lock held. It drops the link, reports the known peers as offline and then queues
// the failed state, so the handler hears of the peers first. The object stays usable: Join accepts
// the Failed state.
void CRtcCore::_Fail(CONNECTION_CHANGED_REASON_TYPE reason, Calls& calls)
{
    GLog::ErrorLogFmt("CRtcCore: connection failed, channel=%s, uid=%u, reason=%d", m_channel.c_str(), m_uid, reason);
    m_state = Link::Failed;
    if (m_link) {
        // Close ends the network thread while `lock` is held here. That works because the sink
        // must not take this lock; a sink that did would leave the two threads waiting for each
        // other.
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
        // An event handed over before the link was closed can still arrive afterwards, and there
        // is nothing left to complete then.
        if (!m_link)
            return;
        if (code != 0) {
            // Whatever the refusal code, the reason reported is an invalid token, unless the
            // expireToken fault was set.
            _Fail(m_tokenExpired ? CONNECTION_CHANGED_TOKEN_EXPIRED : CONNECTION_CHANGED_INVALID_TOKEN, calls);
        } else {
            // The join completes once the broker has answered the control
            // subscription, so a fault sent after the join always arrives;
            // the channel is subscribed to right before the join is told.
            m_joinMid = -1;
            // The lock is held until the packet id is stored, so _OnSubscribed can't compare an
            // answer with a half-finished value. If the request can't be sent, no answer will
            // come, and the join goes on without the control topic.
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
    // "+" stands for one topic level, so this brings the stored state of each user in the channel,
    // the own one included, which _OnMessage skips. The callers hold the lock until _Joined has
    // set the state; otherwise _OnMessage could drop the first peer states because the state was
    // still Joining. No packet id is kept, as nothing waits for this answer.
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
        // Answers to the channel subscription carry another id and end here. Clearing m_joinMid
        // below makes a repeated answer end here too, so a join is completed once.
        if (!m_link || m_joinMid < 0 || mid != m_joinMid)
            return;
        m_joinMid = -1;
        // A refusal costs only the control topic; the channel is joined all the same.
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
        // Just an unexpected loss while Joined is reported. After a "drop" fault the state is
        // already Reconnecting, so the disconnect that Bounce causes adds no second set of
        // callbacks. A loss while Joining leaves the state alone, and the next successful connect
        // goes on with the join.
        if (!m_link || expected || m_state != Link::Joined)
            return;
        m_state = Link::Reconnecting;
        // _Tick compares this time with the clock and calls _Fail once it has passed; _Joined sets
        // it back to 0, which means no deadline. Peers stay in m_peers during the wait.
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

// Call with the lock held. The entry is erased at once while the callback waits in `calls`, so the
// uid is captured by value.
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
    // _PeerGone erases from m_peers, which would invalidate the iterator of a loop over the map,
    // so the ids are copied out first.
    std::vector<uid_t> uids;
    for (auto& peer : m_peers)
        uids.push_back(peer.first);
    for (uid_t uid : uids)
        _PeerGone(uid, calls);
}

// Turns a message into a fault command or a change of one peer. A peer is reported as joined with
// its first valid state, as muted or unmuted when a later state differs, and as offline on an
// empty payload. Messages are dropped unless the engine is Joined or Reconnecting.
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
            // "42" is accepted as uid 42. "42x" fails because parsing stops at the x, and
            // "4294967296" because it doesn't fit in 32 bits. The own uid is left out, since the
            // own retained state comes back through the channel subscription.
            if (digits.empty() || *end || value > 0xFFFFFFFFull || digits == std::to_string(m_uid))
                return;
            const uid_t uid = static_cast<uid_t>(value);
            // An empty payload is what a clean leave and the last will both send. For a uid that
            // was not known nothing is reported, so onUserOffline isn't raised for a user who was
            // never announced.
            if (payload.empty()) {
                if (m_peers.count(uid))
                    _PeerGone(uid, calls);
            } else {
                cJSON* root = cJSON_Parse(payload.c_str());
                // Text that isn't JSON gives a null root, which fails this test as well. Returning
                // before m_peers is touched keeps the peer's last good state and creates no entry
                // for a new uid.
                if (!cJSON_IsObject(root)) {
                    cJSON_Delete(root);
                    GLog::ErrorLogFmt("CRtcCore: bad peer state, uid=%u", uid);
                    return;
                }
                // Both must be read before m_peers[uid] below, because that access creates the
                // entry and would make a new peer look known.
                const bool known = m_peers.count(uid) != 0;
                Peer old = known ? m_peers[uid] : Peer();
                Peer& peer = m_peers[uid];
                // Applied on the first state only. A later state message must not bring back a
                // default mute that the user has lifted for this peer in the meantime.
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
                    // A missing or non-numeric field counts as 0, so an incomplete state still
                    // gives defined values.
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
                // A known peer is reported only when the value changes. For a new one `old` holds
                // the defaults of Peer, so the second condition makes sure that somebody who
                // arrives with audio off is reported as muted whatever those defaults are. Video
                // below follows the same rule.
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
                    // Forgetting the decoded frame lets _Tick raise onFirstRemoteVideoDecoded
                    // again once the video returns.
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
    // Runs after the lock's scope, because ApplyFault takes the same non-recursive mutex itself.
    if (!fault.empty())
        ApplyFault(fault);
}

// Builds the text that _OnMessage reads at the other participants, so the key names must match on
// both sides. While capturing, size and source describe the screen, otherwise the encoder's camera
// picture. Volume is 0 when local audio is off. Call with the lock held.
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
    // "{}" is still a JSON object: a peer reads it as audio and video off with sizes of 0, not as
    // a bad state.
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
    // Set comes here after a change and _Tick on its regular runs, so an unchanged text ends here
    // and puts no load on the broker. The comparison works because _StateJson writes its keys in a
    // fixed order.
    if (state == m_lastPublished)
        return;
    m_lastPublished = state;
    m_link->Publish("rtc/" + m_appId + "/" + m_channel + "/user/rtc-" + std::to_string(m_uid), state, 1, true, nullptr);
}

// Returns at once and leaves in a task, so a join posted earlier has run its task first. When Idle
// nothing is reported; from Failed the handler still gets its leave callbacks. The order for the
// handler is peers offline, onLeaveChannel, then the disconnected state.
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
                // The empty retained message deletes the stored state at the broker and tells
                // current members that the user is gone. It has to be sent before Close, which
                // ends the connection without the will.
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
            // Whole seconds since Join, rounded down: 12345 ms gives 12.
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

// Runs on the task thread every kTickMs and does the timed work: giving up on a reconnect,
// publishing, local video, quality, volume and frames. Intervals are checked only here, so they
// stretch to the next tick: with volumeIntervalMs at 250, a report due at 1000 is followed by one
// at about 1300.
void CRtcCore::_Tick()
{
    Calls calls;
    {
        std::lock_guard<std::mutex> hold(lock);
        const ULONGLONG now = GetTickCount64();
        IRtcEngineEventHandler* handler = m_handler;
        if (m_state == Link::Reconnecting && m_giveUpDeadline && now >= m_giveUpDeadline)
            _Fail(CONNECTION_CHANGED_INTERRUPTED, calls);
        // Picks up changes that were made without Set, such as the quality and speak faults, which
        // alter the fields but don't publish.
        _Publish();
        // The local video source switching on or off.
        const bool localOn = _LocalVideoOn() && (m_state == Link::Joined || preview);
        // Reports just the change from off to on. Switching off is only remembered, so that the
        // next start counts as a first frame again.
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
            // Uid 0 stands for the local user in this callback; the peers follow under their own
            // ids, with the figures from their last state.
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
        // A running recording test gives volume reports outside a channel too, and makes the local
        // volume count even when local audio is off.
        if (volumeIntervalMs > 0 && (m_state == Link::Joined || devices.RecordingTest()) && now >= m_nextVolume) {
            m_nextVolume = now + static_cast<ULONGLONG>(volumeIntervalMs);
            std::vector<AudioVolumeInfo> speakers;
            AudioVolumeInfo self;
            self.volume = _LocalAudioOn() || devices.RecordingTest() ? speakVolume : 0;
            self.vad = self.volume > 0 ? 1 : 0;
            speakers.push_back(self);
            // The total is the loudest value, not the sum: 40 locally with peers at 90 and 60
            // gives 90. Peers that are silent or muted here are left out of both list and total.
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
                // The array passes to `args`, and the trace call below frees both, so neither may
                // be used afterwards.
                cJSON_AddItemToObject(args, "speakers", list);
                Trace().Callback("onAudioVolumeIndication", args);
                // The pointer refers to the vector inside this closure, so the handler may read it
                // only during the call.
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
                // `decoded` makes this a one-time event. Muting the peer's video in _OnMessage or
                // setting its canvas clears the flag, and the callback then comes again as soon as
                // the video is shown.
                if (!shown || peer.second.decoded)
                    continue;
                peer.second.decoded = true;
                const uid_t uid = peer.first;
                const bool high = peer.second.stream == REMOTE_VIDEO_STREAM_HIGH;
                // The reported size follows the stream chosen for this peer: the low stream has
                // its own width and height in the peer's state.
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

// The common path for engine calls that change settings: `change` runs under the lock and the new
// state is published before the lock is released. `change` must not take the lock itself. The
// trace takes ownership of `traceArgs`, which may be null.
int CRtcCore::Set(const char* name, const std::function<int()>& change, cJSON* traceArgs)
{
    // Stays the result when `change` throws, since the assignment below is then not reached.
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
            // A remote canvas without a view is a request to remove it. The local canvas is stored
            // as given, with or without a view. An unknown render mode has returned above and
            // changes nothing.
            if (local)
                localCanvas = canvas;
            else if (canvas.view)
                remoteCanvases[canvas.uid] = canvas;
            else
                remoteCanvases.erase(canvas.uid);
            // The count test comes first because m_peers[uid] would otherwise create a peer that
            // isn't in the channel. Clearing the flag makes _Tick report a first frame for the new
            // canvas.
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
    // The traced rectangle is the region for a window capture and the screen rectangle otherwise.
    // The values are traced even if the call is then refused.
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
            // Checked before the capture fields are written, so a refused start leaves a running
            // capture with its old source and parameters.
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

// Fault commands: {"cmd":"drop"}, {"cmd":"refuseJoin","code":REASON} (0
// clears), {"cmd":"expireToken"}, {"cmd":"quality","tx":N,"rx":N},
// {"cmd":"speak","volume":N}, {"cmd":"unplug"|"replug"|"busy"|"free",
// "device":ID} for cameras, {"cmd":"error"|"warning","code":N,"text":TEXT}
// raised as onError or onWarning.
void CRtcCore::ApplyFault(const std::string& json)
{
    // Invalid JSON gives a null root, and both readers then return "" or 0. The empty command is
    // traced as "unknown" and logged at the end. The values are copied out before the tree is
    // deleted.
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
    // Takes effect at the next join task; a connection that already exists isn't touched.
    if (cmd == "refuseJoin")
        m_refuseJoin = code;
    else if (cmd == "expireToken") {
        m_tokenExpired = true;
        // Failing the connection causes callbacks, and `lock` is held here, so that part becomes a
        // task that takes the lock itself and delivers after releasing it. If no channel is
        // joined, the flag alone remains and makes the next join fail.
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
                // Read when the task runs, not when the fault arrives, so a handler that Shutdown
                // has cleared in between isn't called.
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
                // Set before Bounce, so that _OnDisconnected ignores the loss it causes and the
                // following connect is reported as a rejoin.
                m_state = Link::Reconnecting;
                m_giveUpDeadline = GetTickCount64() + GiveUpMs();
                _State(CONNECTION_STATE_RECONNECTING, CONNECTION_CHANGED_INTERRUPTED, calls);
                // With a link, the rejoin follows from the new connection. Without one, a further
                // task does it: that task runs after this one has delivered the reconnecting
                // state, so the handler sees the two states in order. It checks the state again
                // because a Leave may have been queued before it.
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

}  // namespace rtcimpl
