// The messaging service: one task thread per service runs every request and
// every callback in order; the MQTT link (when a broker is configured) only
// hands its events to that thread.
#include <cjson/cJSON.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/guarded.h"
#include "platform/glog/glog.h"
#include "platform/mqttlink/mqtt_link.h"
#include "platform/mqttlink/sdk_trace.h"
#include "platform/mqttlink/task_thread.h"
#include "platform/rtmsdk/rtm_sdk.h"

using namespace agora::rtm;

namespace {

// Runs a messaging session as a state machine on top of an MQTT link, or alone when no broker is
// configured. Join, leave and channel sends are queued on the core's task thread, and the link's
// events are queued there too. A task changes the state under m_lock, collects the handler calls
// in a list and runs them after unlocking. CRtmService and CRtmChannel are thin outer objects
// sharing one CRtmCore, where a channel is known by a number. The calls build on each other:
// initialize, login, join, then send.
const DWORD kTickMs = 100;
// Counted from the moment _DoLogin opens the link, not from the Login call; _Tick compares the
// deadline with the clock.
const ULONGLONG kLoginTimeoutMs = 10000;

// How long a lost connection may stay in Reconnecting before _Tick aborts it. "5000" gives 5000
// ms; an unset variable, "abc", "0" or "-5" all give 30000. It is read at every loss, so the value
// is not cached.
ULONGLONG GiveUpMs()
{
    const char* value = std::getenv("VANE_MQTT_GIVEUP_MS");
    const long ms = value ? std::strtol(value, nullptr, 10) : 0;
    return ms > 0 ? static_cast<ULONGLONG>(ms) : 30000;
}

// One trace for the whole process, built on first use; the language makes that first use
// thread-safe.
CSdkTrace& Trace()
{
    static CSdkTrace trace("rtm");
    return trace;
}

// Used in two ways: createMessage puts one on the heap, which release() deletes, while the receive
// callbacks build one on the stack. Calling release() on a stack message would delete memory that
// was never allocated, so handlers must not do it.
class CRtmMessage : public IMessage {
public:
    explicit CRtmMessage(long long id = 0, const std::string& text = std::string()) : m_id(id), m_text(text) {}
    ~CRtmMessage() override = default;
    long long getMessageId() const override { return m_id; }
    void setText(const char* text) override { m_text = text ? text : ""; }
    // The pointer refers to m_text, so it holds only until the next setText or the end of the
    // message object.
    const char* getText() const override { return m_text.c_str(); }
    void release() override { delete this; }

private:
    long long m_id;
    std::string m_text;
};

// Login is accepted only in Idle and Aborted, and Logout treats those same two as not logged in.
// Joining and sending need LoggedIn; Reconnecting is not enough.
enum class LoginState { Idle, LoggingIn, LoggedIn, Reconnecting, Aborted };

// State of one channel object. Two objects may carry the same id; each then has its own record,
// handler and joined flag.
struct ChannelRec {
    std::string id;
    // Not owned. AddChannel refuses null, so the channel callbacks call through it without a
    // check.
    IChannelEventHandler* handler = nullptr;
    // True between a subscribe request and the broker's answer; stays false when working alone,
    // where a join completes at once.
    bool joining = false;
    bool joined = false;
    // Message id of the subscribe request, used by _OnSubscribed to find the record its answer
    // belongs to; -1 when none was stored.
    int subscribeMid = -1;
};

class CRtmCore;
// Guards g_cores. The fault hook takes a core's m_lock while holding this one, so never take this
// lock while holding m_lock.
std::mutex g_coresLock;
// Raw pointers that own nothing: the CRtmService constructor adds its core and release() removes
// it before shutting the core down.
std::set<CRtmCore*> g_cores;

// The shared heart of a service and its channels. Handler pointers are copied into the queued
// calls while m_lock is held, and the calls run without it, so a handler may call straight back
// into the service. m_lock is not recursive: the private helpers that take a Calls& to fill, and
// _CloseLink and _ResetChannels, expect the caller to hold it already.
class CRtmCore : public IMqttLinkSink, public std::enable_shared_from_this<CRtmCore> {
public:
    // Mixes process id and uptime so that two processes start from different seeds; _OnSubscribed
    // raises the seed for each login marker.
    CRtmCore() { m_nonceSeed = (static_cast<unsigned long long>(GetCurrentProcessId()) << 32) ^ GetTickCount64(); }

    int Initialize(const char* appId, IRtmServiceEventHandler* handler);
    void Shutdown();
    int Login(const char* token, const char* userId);
    int Logout();
    int AddChannel(const std::string& id, IChannelEventHandler* handler);
    void RemoveChannel(int key);
    int Join(int key);
    int Leave(int key);
    int Send(int key, const std::string& text);
    int SendToPeer(const std::string& peerId, const std::string& text);
    void ApplyFault(const std::string& json);

    // IMqttLinkSink (network thread): hand over only.
    void OnLinkConnected(int code) override
    {
        _Post([this, code] { _OnConnected(code); });
    }
    void OnLinkDisconnected(bool expected) override
    {
        _Post([this, expected] { _OnDisconnected(expected); });
    }
    void OnLinkMessage(const std::string& topic, const std::string& payload, bool retained) override
    {
        // Topic and payload are captured by copy, since the task runs later on another thread,
        // when the references may be gone.
        _Post([this, topic, payload, retained] { _OnMessage(topic, payload, retained); });
    }
    void OnLinkSubscribed(int mid, bool granted) override
    {
        _Post([this, mid, granted] { _OnSubscribed(mid, granted); });
    }
    void OnLinkPublished(int mid) override
    {
        _Post([this, mid] { _OnPublished(mid); });
    }

private:
    // Handler calls collected under m_lock, in the order the handler is to see them, and run by
    // _Deliver after the lock is released.
    typedef std::vector<std::function<void()>> Calls;
    bool _Post(std::function<void()> task);
    void _Deliver(Calls& calls);
    void _Tick();
    void _DoLogin(unsigned serial);
    void _LoginSucceeded(Calls& calls);
    void _LoginFailed(LOGIN_ERR_CODE code, Calls& calls);
    void _OnConnected(int code);
    void _OnDisconnected(bool expected);
    void _OnMessage(const std::string& topic, const std::string& payload, bool retained);
    void _OnSubscribed(int mid, bool granted);
    void _OnPublished(int mid);
    void _CloseLink();
    void _ResetChannels();
    void _AloneReconnected();
    void _State(CONNECTION_STATE state, CONNECTION_CHANGE_REASON reason, Calls& calls);
    // Ends in a slash so that the caller adds the last level. For app1 and room the result is
    // "rtm/app1/ch/room/msg/"; a join subscribes to it plus "+", and alice publishes to it plus
    // "alice".
    std::string _ChannelTopic(const std::string& channel) const
    {
        return "rtm/" + m_appId + "/ch/" + channel + "/msg/";
    }
    // One topic per account, shared by all its logins: each login leaves its marker here, and that
    // is how an older session learns of a newer one.
    std::string _SessionTopic() const { return "rtm/" + m_appId + "/session/" + m_userId; }
    // Peer messages to `to`: rtm/<app>/peer/<to>/<from>; only `to` may read
    // them and only `from` write them.
    std::string _PeerTopic(const std::string& to) const { return "rtm/" + m_appId + "/peer/" + to + "/"; }

    // Guards the members below that change after construction, because callers' threads and the
    // task thread both use them.
    std::mutex m_lock;
    CTaskThread m_task;
    // Null when working alone, before a login opens it, and after _CloseLink. Link events still
    // queued at that point find it null and do nothing.
    std::unique_ptr<CMqttLink> m_link;
    bool m_broker = false;
    std::string m_host;
    int m_port = 0;
    std::string m_appId;
    // Not owned and may be null; Shutdown clears it so that calls collected later carry no
    // handler.
    IRtmServiceEventHandler* m_handler = nullptr;
    bool m_initialized = false;
    bool m_shutdown = false;
    std::string m_userId;
    std::string m_token;  // secret: never logged or traced
    // Set to LoggingIn on the caller's thread in Login; the later steps of a session are made on
    // the task thread.
    LoginState m_login = LoginState::Idle;
    // Raised by each accepted login and by each logout, so that a queued _DoLogin can tell whether
    // its attempt is still the current one.
    unsigned m_loginSerial = 0;
    ULONGLONG m_loginDeadline = 0;
    // Tick count at which Reconnecting turns into Aborted; 0 when no limit is set.
    ULONGLONG m_giveUpDeadline = 0;
    // The marker this session published at its last broker login. Empty means none was published
    // yet, and then a foreign marker is not acted on.
    std::string m_nonce;
    unsigned long long m_nonceSeed;
    int m_sessionMid = -1;
    std::map<int, ChannelRec> m_channels;
    // Starts at 1 because AddChannel uses 0 to report a refusal.
    int m_nextChannelKey = 1;
    // Sends waiting for the broker's acknowledgement. With channel key 2 and message id 7 sent as
    // mid 15, the entry is 15 -> (2, 7), and _OnPublished(15) reports message 7.
    std::map<int, std::pair<int, long long>> m_pendingSends;  // mid -> (channel key, message id)
    // One counter for sent and received messages of the core, so an id is not shared between the
    // two directions.
    long long m_nextMessageId = 1;
    // Faults injected through the control topic or the test hook.
    int m_refuseLogin = 0;
    // Holds the JOIN_CHANNEL_ERR value that joins are to fail with; 0 lets them through.
    int m_refuseJoin = 0;
    // Set by expireToken and not cleared again, so later logins of this core fail as expired.
    bool m_tokenExpired = false;
};

bool CRtmCore::_Post(std::function<void()> task) { return m_task.Post(std::move(task)); }

// Must be called without m_lock, as handlers may enter the service again. Each call is guarded by
// itself, so a handler that throws does not keep the following ones from running.
void CRtmCore::_Deliver(Calls& calls)
{
    for (auto& call : calls)
        RunGuarded("CRtmCore: callback", call);
    calls.clear();
}

// Only appends the call, so its place among the other appended calls fixes the order the handler
// sees. The trace line is written even when there is no handler.
void CRtmCore::_State(CONNECTION_STATE state, CONNECTION_CHANGE_REASON reason, Calls& calls)
{
    IRtmServiceEventHandler* handler = m_handler;
    calls.push_back([handler, state, reason] {
        Trace().Callback("onConnectionStateChanged", CTraceArgs().Int("state", state).Int("reason", reason).Take());
        if (handler)
            handler->onConnectionStateChanged(state, reason);
    });
}

int CRtmCore::Initialize(const char* appId, IRtmServiceEventHandler* handler)
{
    std::string app = appId ? appId : "";
    int result = CALL_OK;
    bool broker = false;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // A second initialize is refused rather than replacing the handler of a running service.
        if (m_initialized)
            result = CALL_ERR_NOT_READY;
        else if (!IsTopicLevel(app))
            result = CALL_ERR_INVALID_ARGUMENT;
        else {
            // The application id becomes one level of every rtm/ topic, hence the IsTopicLevel
            // check before it.
            m_appId = app;
            m_handler = handler;
            m_broker = GetBrokerAddress(m_host, m_port);
            // Starting under m_lock is fine: a first tick simply waits for the lock. m_initialized
            // is set only after the thread has started, so a failed start can be tried again.
            if (!m_task.Start("CRtmCore", kTickMs, [this] { _Tick(); }))
                result = CALL_ERR_NOT_READY;
            else
                m_initialized = true;
        }
        broker = m_broker;
    }
    Trace().Call("initialize", CTraceArgs().Str("appId", app).Bool("broker", broker).Take(), result);
    if (result != CALL_OK)
        GLog::ErrorLogFmt("IRtmService::initialize: refused, appId=%s, result=%d", app.c_str(), result);
    return result;
}

// The order matters: first no new work is accepted and the handler is dropped, then the task
// thread is stopped, and only then is the link closed, when no task can still be using it.
void CRtmCore::Shutdown()
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_shutdown = true;
        m_handler = nullptr;
    }
    Trace().Call("release", nullptr, 0);
    // The task thread first: no callback runs after this returns.
    if (!m_task.Stop())
        GLog::ErrorLogFmt("IRtmService::release: task thread still runs, user=%s", m_userId.c_str());
    std::unique_ptr<CMqttLink> link;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Taken out under the lock but closed outside it, so that m_lock is not held while the
        // connection goes down.
        link = std::move(m_link);
    }
    if (link)
        link->Close();
}

// Claims the LoggingIn state at once, on the caller's thread, so that a second login made before
// the first has run is refused with CALL_ERR_NOT_READY. The connecting itself is queued. An empty
// token is accepted here, a null one is not.
int CRtmCore::Login(const char* token, const char* userId)
{
    std::string user = userId ? userId : "";
    int result = CALL_OK;
    unsigned serial = 0;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_initialized || m_shutdown)
            result = CALL_ERR_NOT_READY;
        else if (!IsTopicLevel(user) || !token)
            result = CALL_ERR_INVALID_ARGUMENT;
        else if (m_login == LoginState::LoggingIn || m_login == LoginState::LoggedIn ||
                 m_login == LoginState::Reconnecting)
            result = CALL_ERR_NOT_READY;
        else {
            m_userId = user;
            m_token = token;
            m_login = LoginState::LoggingIn;
            // Passed to the queued task by value; a logout that runs before it raises the serial
            // and makes the task stale.
            serial = ++m_loginSerial;
        }
    }
    Trace().Call("login", CTraceArgs().Str("userId", user).Take(), result);  // never the token
    GLog::InfoLogFmt("IRtmService::login: userId=%s, result=%d", user.c_str(), result);
    if (result == CALL_OK)
        _Post([this, serial] { _DoLogin(serial); });
    return result;
}

// Second half of Login. It decides between an injected refusal, working alone and opening a link.
// With a link the login is still open when this returns: _OnConnected and then _OnSubscribed
// finish it, or _Tick times it out.
void CRtmCore::_DoLogin(unsigned serial)
{
    Calls calls;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // A stale attempt ends here without any callback of its own.
        if (serial != m_loginSerial || m_login != LoginState::LoggingIn)
            return;
        _State(CONNECTION_STATE_CONNECTING, CONNECTION_CHANGE_REASON_LOGIN, calls);
        // An expired token wins over refuseLogin when both faults are set. Either one fails the
        // login before a connection is tried.
        if (m_refuseLogin != 0 || m_tokenExpired) {
            _LoginFailed(m_tokenExpired ? LOGIN_ERR_TOKEN_EXPIRED : static_cast<LOGIN_ERR_CODE>(m_refuseLogin), calls);
        } else if (!m_broker) {
            _LoginSucceeded(calls);
        } else {
            // Set before Open, so the time spent connecting counts towards the limit.
            m_loginDeadline = GetTickCount64() + kLoginTimeoutMs;
            m_link.reset(new CMqttLink(this));
            MqttLinkOptions options;
            options.host = m_host;
            options.port = m_port;
            // A fresh id per login that nobody can derive: with a known id
            // another account could make the broker close this connection.
            options.clientId = NewSessionClientId("rtm");
            options.username = m_userId;
            options.password = m_token;
            if (!m_link->Open(options))
                _LoginFailed(LOGIN_ERR_UNKNOWN, calls);
        }
    }
    _Deliver(calls);
}

// The handler sees the CONNECTED state first and onLoginSuccess second. Both run after the state
// is LoggedIn, so a join made from either callback finds the session ready.
void CRtmCore::_LoginSucceeded(Calls& calls)
{
    m_login = LoginState::LoggedIn;
    m_loginDeadline = 0;
    _State(CONNECTION_STATE_CONNECTED, CONNECTION_CHANGE_REASON_LOGIN_SUCCESS, calls);
    IRtmServiceEventHandler* handler = m_handler;
    calls.push_back([handler] {
        Trace().Callback("onLoginSuccess", nullptr);
        if (handler)
            handler->onLoginSuccess();
    });
}

// Going back to Idle before the calls run lets a handler start a new login from inside
// onLoginFailure. The link is closed as well, so the next attempt starts with a new one.
void CRtmCore::_LoginFailed(LOGIN_ERR_CODE code, Calls& calls)
{
    GLog::ErrorLogFmt("CRtmCore: login failed, userId=%s, code=%d", m_userId.c_str(), code);
    m_login = LoginState::Idle;
    m_loginDeadline = 0;
    _CloseLink();
    _State(CONNECTION_STATE_DISCONNECTED, CONNECTION_CHANGE_REASON_LOGIN_FAILURE, calls);
    IRtmServiceEventHandler* handler = m_handler;
    calls.push_back([handler, code] {
        Trace().Callback("onLoginFailure", CTraceArgs().Int("code", code).Take());
        if (handler)
            handler->onLoginFailure(code);
    });
}

// Called with m_lock held, which is possible because the link's callbacks only queue tasks and
// never take that lock. Pending sends are forgotten, since their message ids mean nothing on a
// later link.
void CRtmCore::_CloseLink()
{
    // Runs on the task thread; the link's network thread only posts to it.
    if (m_link) {
        m_link->Close();
        m_link.reset();
    }
    m_sessionMid = -1;
    m_pendingSends.clear();
}

// Marks all channels as not joined but keeps their records: the channel objects stay valid, and
// after a new login the user has to join again.
void CRtmCore::_ResetChannels()
{
    for (auto& entry : m_channels) {
        entry.second.joined = false;
        entry.second.joining = false;
    }
}

// Handles the broker's answer to a first connection as well as to a reconnection; m_login tells
// them apart. On a first connection the login is not complete yet, while a reconnection restores
// its subscriptions and is LoggedIn at once.
void CRtmCore::_OnConnected(int code)
{
    Calls calls;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_link)
            return;
        if (code != 0) {
            // Codes 4 and 5 are MQTT's answers for bad credentials and missing authorization, so
            // both become LOGIN_ERR_INVALID_TOKEN; code 3, for example, becomes
            // LOGIN_ERR_REJECTED. After expireToken every refusal is reported as an expired token.
            if (m_login == LoginState::LoggingIn)
                _LoginFailed(m_tokenExpired ? LOGIN_ERR_TOKEN_EXPIRED
                                            : (code == 4 || code == 5 ? LOGIN_ERR_INVALID_TOKEN : LOGIN_ERR_REJECTED),
                             calls);
            else {
                GLog::ErrorLogFmt("CRtmCore: reconnect refused, userId=%s, code=%d", m_userId.c_str(), code);
                // A refusal while reconnecting ends the session for good: closing the link stops
                // further attempts, and the user must log in and join again.
                m_login = LoginState::Aborted;
                _CloseLink();
                _ResetChannels();
                _State(CONNECTION_STATE_ABORTED, CONNECTION_CHANGE_REASON_LOGIN_FAILURE, calls);
            }
        } else {
            m_link->Subscribe("ctl/" + m_userId, 1, nullptr);
            // Before the session marker, whose answer ends the login: peer
            // messages reach a session from its login's success on.
            m_link->Subscribe(_PeerTopic(m_userId) + "+", 1, nullptr);
            if (m_login == LoginState::LoggingIn) {
                // Keeps the request's id, because the answer to this subscription is what
                // completes the login in _OnSubscribed.
                m_link->Subscribe(_SessionTopic(), 1, &m_sessionMid);
            } else if (m_login == LoginState::Reconnecting) {
                m_link->Subscribe(_SessionTopic(), 1, nullptr);
                // Members stay joined through a short loss, so their subscriptions are renewed
                // here without a new onJoinSuccess.
                for (auto& entry : m_channels)
                    if (entry.second.joined)
                        m_link->Subscribe(_ChannelTopic(entry.second.id) + "+", 1, nullptr);
                m_login = LoginState::LoggedIn;
                m_giveUpDeadline = 0;
                _State(CONNECTION_STATE_CONNECTED, CONNECTION_CHANGE_REASON_LOGIN_SUCCESS, calls);
            }
        }
    }
    _Deliver(calls);
}

// Without a broker a dropped connection comes back at once.
void CRtmCore::_AloneReconnected()
{
    Calls calls;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // The state may have changed since this was queued, for example by a logout, and then
        // nothing is reported.
        if (m_login != LoginState::Reconnecting || m_link)
            return;
        m_login = LoginState::LoggedIn;
        m_giveUpDeadline = 0;
        _State(CONNECTION_STATE_CONNECTED, CONNECTION_CHANGE_REASON_LOGIN_SUCCESS, calls);
    }
    _Deliver(calls);
}

// Matches the broker's answer to what asked for it: the session topic, which ends a login, or a
// channel's subscription, which ends a join.
void CRtmCore::_OnSubscribed(int mid, bool granted)
{
    Calls calls;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_link)
            return;
        if (mid == m_sessionMid && m_login == LoginState::LoggingIn) {
            m_sessionMid = -1;
            if (!granted) {
                _LoginFailed(LOGIN_ERR_REJECTED, calls);
            } else {
                // The marker of this login: an earlier session of the same
                // account sees it and ends itself.
                m_nonce = std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++m_nonceSeed);
                // Published as retained. This session gets its own marker back too and recognises
                // it by the equal nonce.
                m_link->Publish(_SessionTopic(), m_nonce, 1, true, nullptr);
                _LoginSucceeded(calls);
            }
        }
        for (auto& entry : m_channels) {
            ChannelRec& rec = entry.second;
            // Leave clears joining, so an answer that arrives after the user has left is ignored
            // instead of joining the channel again.
            if (rec.subscribeMid != mid || !rec.joining)
                continue;
            rec.subscribeMid = -1;
            rec.joining = false;
            rec.joined = granted;
            IChannelEventHandler* handler = rec.handler;
            const std::string id = rec.id;
            calls.push_back([handler, granted, id] {
                Trace().Callback(granted ? "onJoinSuccess" : "onJoinFailure", CTraceArgs().Str("channel", id).Take());
                if (granted)
                    handler->onJoinSuccess();
                else
                    handler->onJoinFailure(JOIN_CHANNEL_ERR_REJECTED);
            });
        }
    }
    _Deliver(calls);
}

// Acts only on an unexpected loss in LoggedIn. During a login the deadline keeps running and
// decides the outcome, and after a "drop" fault the state is already Reconnecting, so the loss is
// not reported twice.
void CRtmCore::_OnDisconnected(bool expected)
{
    Calls calls;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_link || expected)
            return;
        if (m_login == LoginState::LoggedIn) {
            GLog::ErrorLogFmt("CRtmCore: connection lost, userId=%s", m_userId.c_str());
            m_login = LoginState::Reconnecting;
            m_giveUpDeadline = GetTickCount64() + GiveUpMs();
            // Whether these messages reached the broker is unknown, so they are reported as failed
            // instead of leaving the sender waiting. The results are queued before the
            // RECONNECTING state.
            for (auto& send : m_pendingSends) {
                auto found = m_channels.find(send.second.first);
                if (found == m_channels.end())
                    continue;
                IChannelEventHandler* handler = found->second.handler;
                const long long id = send.second.second;
                calls.push_back([handler, id] { handler->onSendMessageResult(id, CHANNEL_MESSAGE_ERR_FAILURE); });
            }
            m_pendingSends.clear();
            _State(CONNECTION_STATE_RECONNECTING, CONNECTION_CHANGE_REASON_INTERRUPTED, calls);
        }
    }
    _Deliver(calls);
}

// Sorts a message by its topic: fault command, login marker, peer message or channel message.
// Other topics are ignored.
void CRtmCore::_OnMessage(const std::string& topic, const std::string& payload, bool retained)
{
    Calls calls;
    std::string faultJson;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_link || m_login == LoginState::Idle || m_login == LoginState::Aborted)
            return;
        if (topic == "ctl/" + m_userId) {
            faultJson = payload;
        } else if (topic == _SessionTopic()) {
            // Only a live marker counts: a retained one is an earlier login's.
            if (!retained && !m_nonce.empty() && payload != m_nonce && m_login == LoginState::LoggedIn) {
                GLog::InfoLogFmt("CRtmCore: same account logged in elsewhere, userId=%s", m_userId.c_str());
                m_login = LoginState::Aborted;
                _CloseLink();
                _ResetChannels();
                _State(CONNECTION_STATE_ABORTED, CONNECTION_CHANGE_REASON_REMOTE_LOGIN, calls);
            }
        } else if (topic.compare(0, _PeerTopic(m_userId).size(), _PeerTopic(m_userId)) == 0) {
            // For user bob, "rtm/app1/peer/bob/alice" leaves "alice" after the prefix.
            const std::string sender = topic.substr(_PeerTopic(m_userId).size());
            if (retained) {
                GLog::ErrorLogFmt("CRtmCore: retained peer message dropped, topic=%s", topic.c_str());
            } else if (IsTopicLevel(sender) && m_handler) {
                // The sender is the topic's last level, which only that
                // identity may write.
                IRtmServiceEventHandler* handler = m_handler;
                const long long id = m_nextMessageId++;
                calls.push_back([handler, sender, payload, id] {
                    Trace().Callback("onMessageReceivedFromPeer",
                                     CTraceArgs().Str("peerId", sender).Str("text", payload).Take());
                    CRtmMessage message(id, payload);
                    handler->onMessageReceivedFromPeer(sender.c_str(), &message);
                });
            }
        } else {
            const std::string prefix = "rtm/" + m_appId + "/ch/";
            // The search starts behind the prefix. In "rtm/app1/ch/room/msg/alice" the prefix is
            // 12 characters long and "/msg/" is found at 16, so the channel is the 4 characters
            // from 12, "room", and the sender starts at 16 + 5 = 21, "alice".
            const size_t msgAt = topic.find("/msg/", prefix.size());
            if (topic.compare(0, prefix.size(), prefix) == 0 && msgAt != std::string::npos && retained) {
                // Left on the broker earlier, it would reach a member who joins
                // later as if it were new: channel messages are never retained.
                GLog::ErrorLogFmt("CRtmCore: retained channel message dropped, topic=%s", topic.c_str());
            } else if (topic.compare(0, prefix.size(), prefix) == 0 && msgAt != std::string::npos) {
                const std::string channel = topic.substr(prefix.size(), msgAt - prefix.size());
                const std::string sender = topic.substr(msgAt + 5);
                // The sender is the topic's last level, which the broker lets only
                // that identity write. Own messages are not delivered back.
                if (IsTopicLevel(sender) && sender != m_userId) {
                    // Each joined object with this channel id gets the message, so two objects for
                    // one channel give two callbacks with different message ids.
                    for (auto& entry : m_channels) {
                        if (!entry.second.joined || entry.second.id != channel)
                            continue;
                        IChannelEventHandler* handler = entry.second.handler;
                        const long long id = m_nextMessageId++;
                        calls.push_back([handler, sender, payload, id, channel] {
                            Trace().Callback(
                                "onMessageReceived",
                                CTraceArgs().Str("channel", channel).Str("userId", sender).Str("text", payload).Take());
                            CRtmMessage message(id, payload);
                            handler->onMessageReceived(sender.c_str(), &message);
                        });
                    }
                }
            }
        }
    }
    _Deliver(calls);
    // Only after the lock is released, because ApplyFault takes m_lock itself and would block for
    // ever on it.
    if (!faultJson.empty())
        ApplyFault(faultJson);
}

// The broker's acknowledgement of a send. An unknown mid is normal, for example for a message
// already reported as failed when the connection was lost.
void CRtmCore::_OnPublished(int mid)
{
    Calls calls;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        auto found = m_pendingSends.find(mid);
        if (found == m_pendingSends.end())
            return;
        auto channel = m_channels.find(found->second.first);
        const long long id = found->second.second;
        m_pendingSends.erase(found);
        // The channel object was released in the meantime, so nobody is left to tell.
        if (channel == m_channels.end())
            return;
        IChannelEventHandler* handler = channel->second.handler;
        calls.push_back([handler, id] {
            Trace().Callback("onSendMessageResult", CTraceArgs().Int("messageId", id).Int("code", 0).Take());
            handler->onSendMessageResult(id, CHANNEL_MESSAGE_ERR_OK);
        });
    }
    _Deliver(calls);
}

// Runs on the task thread every kTickMs and enforces the two time limits. A limit is therefore
// noticed up to about 100 ms late, or later when another task is busy.
void CRtmCore::_Tick()
{
    Calls calls;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        const ULONGLONG now = GetTickCount64();
        if (m_login == LoginState::LoggingIn && m_loginDeadline != 0 && now >= m_loginDeadline) {
            _LoginFailed(LOGIN_ERR_TIMEOUT, calls);
        } else if (m_login == LoginState::Reconnecting && m_giveUpDeadline != 0 && now >= m_giveUpDeadline) {
            GLog::ErrorLogFmt("CRtmCore: reconnecting given up, userId=%s", m_userId.c_str());
            m_login = LoginState::Aborted;
            // Closing the link also ends its own attempts to reconnect, which could otherwise
            // bring back a session already reported as aborted.
            _CloseLink();
            _ResetChannels();
            _State(CONNECTION_STATE_ABORTED, CONNECTION_CHANGE_REASON_INTERRUPTED, calls);
        }
    }
    _Deliver(calls);
}

// The return value says only that the request was taken. The teardown runs as a task, behind the
// work already queued, and onLogout reports the outcome.
int CRtmCore::Logout()
{
    int result = CALL_OK;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_initialized || m_shutdown)
            result = CALL_ERR_NOT_READY;
    }
    Trace().Call("logout", nullptr, result);
    if (result != CALL_OK)
        return result;
    _Post([this] {
        Calls calls;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            // Remembered before the state is reset. A logout from Idle or Aborted still gets
            // onLogout, with LOGOUT_ERR_USER_NOT_LOGGED_IN, but no state change.
            const bool was = m_login != LoginState::Idle && m_login != LoginState::Aborted;
            ++m_loginSerial;
            m_login = LoginState::Idle;
            _CloseLink();
            _ResetChannels();
            if (was)
                _State(CONNECTION_STATE_DISCONNECTED, CONNECTION_CHANGE_REASON_LOGOUT, calls);
            IRtmServiceEventHandler* handler = m_handler;
            const LOGOUT_ERR_CODE code = was ? LOGOUT_ERR_OK : LOGOUT_ERR_USER_NOT_LOGGED_IN;
            calls.push_back([handler, code] {
                Trace().Callback("onLogout", CTraceArgs().Int("code", code).Take());
                if (handler)
                    handler->onLogout(code);
            });
        }
        _Deliver(calls);
    });
    return CALL_OK;
}

// Only registers the channel; nothing is sent to the broker before Join. The returned key is how
// the channel object names its record from then on, and 0 means refused.
int CRtmCore::AddChannel(const std::string& id, IChannelEventHandler* handler)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_initialized || m_shutdown || !IsTopicLevel(id) || !handler)
        return 0;
    const int key = m_nextChannelKey++;
    ChannelRec rec;
    rec.id = id;
    rec.handler = handler;
    m_channels[key] = rec;
    return key;
}

// Runs on the caller's thread and gives no onLeave. Tasks still queued for this key no longer find
// the record and return.
void CRtmCore::RemoveChannel(int key)
{
    std::lock_guard<std::mutex> hold(m_lock);
    auto found = m_channels.find(key);
    if (found == m_channels.end())
        return;
    if (found->second.joined && m_link) {
        bool shared = false;
        // Objects with the same id share one broker subscription. Dropping it while another one is
        // joined would silence that one, so only the last joined object unsubscribes.
        for (auto& entry : m_channels)
            shared = shared || (entry.first != key && entry.second.joined && entry.second.id == found->second.id);
        if (!shared)
            m_link->Unsubscribe(_ChannelTopic(found->second.id) + "+");
    }
    m_channels.erase(found);
}

// CALL_OK means only that the channel exists; login and membership are checked when the task runs.
// Without a broker, join() right after login() succeeds, as the login task has finished by then.
// With a broker it fails with JOIN_CHANNEL_ERR_USER_NOT_LOGGED_IN unless the caller waits for
// onLoginSuccess.
int CRtmCore::Join(int key)
{
    std::string id;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        auto found = m_channels.find(key);
        if (found == m_channels.end() || m_shutdown)
            return CALL_ERR_NOT_READY;
        id = found->second.id;
    }
    Trace().Call("join", CTraceArgs().Str("channel", id).Take(), CALL_OK);
    _Post([this, key] {
        Calls calls;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            // Looked up again because the channel may have been released since the request was
            // queued.
            auto found = m_channels.find(key);
            if (found == m_channels.end())
                return;
            ChannelRec& rec = found->second;
            IChannelEventHandler* handler = rec.handler;
            JOIN_CHANNEL_ERR error = JOIN_CHANNEL_ERR_OK;
            if (m_login != LoginState::LoggedIn)
                error = JOIN_CHANNEL_ERR_USER_NOT_LOGGED_IN;
            else if (rec.joined || rec.joining)
                error = JOIN_CHANNEL_ERR_ALREADY_JOINED;
            else if (m_refuseJoin != 0)
                error = static_cast<JOIN_CHANNEL_ERR>(m_refuseJoin);
            else if (m_broker) {
                rec.joining = true;
                // Stores the request id straight in the record. The answer is handled as a later
                // task on this same thread, so it cannot be looked up before the id is there.
                if (!m_link || !m_link->Subscribe(_ChannelTopic(rec.id) + "+", 1, &rec.subscribeMid)) {
                    rec.joining = false;
                    error = JOIN_CHANNEL_ERR_FAILURE;
                }
            } else
                rec.joined = true;
            const std::string id = rec.id;
            if (error != JOIN_CHANNEL_ERR_OK)
                calls.push_back([handler, error, id] {
                    Trace().Callback("onJoinFailure", CTraceArgs().Str("channel", id).Int("code", error).Take());
                    handler->onJoinFailure(error);
                });
            else if (rec.joined)
                calls.push_back([handler, id] {
                    Trace().Callback("onJoinSuccess", CTraceArgs().Str("channel", id).Take());
                    handler->onJoinSuccess();
                });
        }
        _Deliver(calls);
    });
    return CALL_OK;
}

// An unknown key also returns CALL_OK, since the lookup happens in the task. onLeave comes without
// waiting for the broker.
int CRtmCore::Leave(int key)
{
    Trace().Call("leave", nullptr, CALL_OK);
    return _Post([this, key] {
        Calls calls;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            auto found = m_channels.find(key);
            if (found == m_channels.end())
                return;
            ChannelRec& rec = found->second;
            // A join still under way counts as not in the channel; clearing joining below makes
            // its later answer go unnoticed.
            const LEAVE_CHANNEL_ERR code = rec.joined ? LEAVE_CHANNEL_ERR_OK : LEAVE_CHANNEL_ERR_NOT_IN_CHANNEL;
            if (rec.joined && m_link)
                m_link->Unsubscribe(_ChannelTopic(rec.id) + "+");
            rec.joined = false;
            rec.joining = false;
            IChannelEventHandler* handler = rec.handler;
            calls.push_back([handler, code] {
                Trace().Callback("onLeave", CTraceArgs().Int("code", code).Take());
                handler->onLeave(code);
            });
        }
        _Deliver(calls);
    })
        ? CALL_OK
        : CALL_ERR_NOT_READY;
}

// The size is checked at once and the rest is judged by the task, whose result comes as
// onSendMessageResult. Bytes are counted, not characters: 32768 pass and 32769 are refused.
int CRtmCore::Send(int key, const std::string& text)
{
    if (text.size() > static_cast<size_t>(kMaxMessageBytes)) {
        Trace().Call("sendMessage", CTraceArgs().Int("bytes", static_cast<long long>(text.size())).Take(),
                     CALL_ERR_TOO_BIG);
        return CALL_ERR_TOO_BIG;
    }
    Trace().Call("sendMessage", CTraceArgs().Str("text", text).Take(), CALL_OK);
    // The text is captured by copy, so the caller may release its message as soon as this returns.
    return _Post([this, key, text] {
        Calls calls;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            auto found = m_channels.find(key);
            if (found == m_channels.end())
                return;
            ChannelRec& rec = found->second;
            IChannelEventHandler* handler = rec.handler;
            // Taken before the checks, so a failed send also has an id to be reported with.
            const long long id = m_nextMessageId++;
            CHANNEL_MESSAGE_ERR_CODE code = CHANNEL_MESSAGE_ERR_OK;
            int mid = -1;
            if (m_login != LoginState::LoggedIn)
                code = CHANNEL_MESSAGE_ERR_USER_NOT_LOGGED_IN;
            else if (!rec.joined)
                code = CHANNEL_MESSAGE_ERR_NOT_IN_CHANNEL;
            else if (m_broker) {
                if (m_link && m_link->Publish(_ChannelTopic(rec.id) + m_userId, text, 1, false, &mid)) {
                    // The acknowledgement is handled by a later task on this thread, so it finds
                    // the entry in place even if the broker answers at once.
                    m_pendingSends[mid] = std::make_pair(key, id);
                    return;  // the result comes with the broker's acknowledgement
                }
                code = CHANNEL_MESSAGE_ERR_FAILURE;
            }
            calls.push_back([handler, id, code] {
                Trace().Callback("onSendMessageResult", CTraceArgs().Int("messageId", id).Int("code", code).Take());
                handler->onSendMessageResult(id, code);
            });
        }
        _Deliver(calls);
    })
        ? CALL_OK
        : CALL_ERR_NOT_READY;
}

// Unlike Send, this works on the caller's thread and has no result callback, so the return value
// is all the caller learns. Working alone it returns CALL_OK although nobody receives the text.
int CRtmCore::SendToPeer(const std::string& peerId, const std::string& text)
{
    int result = CALL_OK;
    if (!IsTopicLevel(peerId))
        result = CALL_ERR_INVALID_ARGUMENT;
    else if (text.size() > static_cast<size_t>(kMaxMessageBytes))
        result = CALL_ERR_TOO_BIG;
    else {
        // Held through Publish so that the task thread cannot close the link in between.
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_login != LoginState::LoggedIn)
            result = CALL_ERR_NOT_READY;
        else if (m_broker && !(m_link && m_link->Publish(_PeerTopic(peerId) + m_userId, text, 1, false, nullptr)))
            result = CALL_ERR_NOT_READY;
    }
    // Traces only the size of a peer message on the sending side, not its text.
    Trace().Call("sendMessageToPeer",
                 CTraceArgs().Str("peerId", peerId).Int("bytes", static_cast<long long>(text.size())).Take(), result);
    return result;
}

// Fault commands: {"cmd":"drop"} (lose the connection; it comes back by itself),
// {"cmd":"kick"} (as if the account logged in elsewhere), {"cmd":"refuseLogin",
// "code":N} (0 clears), {"cmd":"refuseJoin","code":N}, {"cmd":"expireToken"}.
void CRtmCore::ApplyFault(const std::string& json)
{
    cJSON* root = cJSON_Parse(json.c_str());
    const cJSON* cmd = root ? cJSON_GetObjectItemCaseSensitive(root, "cmd") : nullptr;
    const cJSON* code = root ? cJSON_GetObjectItemCaseSensitive(root, "code") : nullptr;
    // Name and code are copied out before cJSON_Delete, because valuestring belongs to the parsed
    // tree. Text that does not parse gives an empty name and ends as an unknown command.
    const std::string name = cJSON_IsString(cmd) ? cmd->valuestring : "";
    const int value = cJSON_IsNumber(code) ? code->valueint : 0;
    cJSON_Delete(root);
    Trace().Write("fault", name.empty() ? "unknown" : name.c_str(), CTraceArgs().Int("code", value).Take());
    // These only set flags for later requests, so they take effect at once on the calling thread.
    // For example, refuseJoin with code 2 makes joins fail with JOIN_CHANNEL_ERR_REJECTED until
    // code 0 is sent.
    if (name == "refuseLogin" || name == "refuseJoin" || name == "expireToken") {
        std::lock_guard<std::mutex> hold(m_lock);
        if (name == "refuseLogin")
            m_refuseLogin = value;
        else if (name == "refuseJoin")
            m_refuseJoin = value;
        else
            m_tokenExpired = true;
        return;
    }
    if (name == "drop") {
        // Queued because drop and kick change the session and call handlers, which belongs on the
        // task thread.
        _Post([this] {
            Calls calls;
            {
                std::lock_guard<std::mutex> hold(m_lock);
                if (m_login != LoginState::LoggedIn)
                    return;
                m_login = LoginState::Reconnecting;
                m_giveUpDeadline = GetTickCount64() + GiveUpMs();
                _State(CONNECTION_STATE_RECONNECTING, CONNECTION_CHANGE_REASON_INTERRUPTED, calls);
                if (m_link)
                    m_link->Bounce();
                else
                    _Post([this] { _AloneReconnected(); });
            }
            _Deliver(calls);
        });
    } else if (name == "kick") {
        _Post([this] {
            Calls calls;
            {
                std::lock_guard<std::mutex> hold(m_lock);
                if (m_login != LoginState::LoggedIn)
                    return;
                m_login = LoginState::Aborted;
                _CloseLink();
                _ResetChannels();
                _State(CONNECTION_STATE_ABORTED, CONNECTION_CHANGE_REASON_REMOTE_LOGIN, calls);
            }
            _Deliver(calls);
        });
    } else {
        GLog::ErrorLogFmt("CRtmCore: unknown fault command, cmd=%s", name.c_str());
    }
}

// Runs an entry point; an exception is logged and becomes a refusal.
template <typename Body>
int Guarded(const char* where, Body&& body)
{
    // The value the caller gets when the body throws before it yields a result.
    int result = CALL_ERR_NOT_READY;
    RunGuarded(where, [&] { result = body(); });
    return result;
}

// A handle made of a key and a share in the core. That share keeps the core alive after the
// service was released, so a late join() gets CALL_ERR_NOT_READY instead of touching freed memory.
class CRtmChannel : public IChannel {
public:
    CRtmChannel(std::shared_ptr<CRtmCore> core, int key, const std::string& id) : m_core(core), m_key(key), m_id(id) {}
    int join() override
    {
        return Guarded("IChannel::join", [&] { return m_core->Join(m_key); });
    }
    int leave() override
    {
        return Guarded("IChannel::leave", [&] { return m_core->Leave(m_key); });
    }
    int sendMessage(const IMessage* message, const SendMessageOptions&) override
    {
        if (!message)
            return CALL_ERR_INVALID_ARGUMENT;
        return Guarded("IChannel::sendMessage",
                       [&] { return m_core->Send(m_key, message->getText() ? message->getText() : ""); });
    }
    const char* getId() const override { return m_id.c_str(); }
    void release() override
    {
        // The record goes first, so that the core no longer finds the handler; the object must not
        // be used after this call.
        m_core->RemoveChannel(m_key);
        delete this;
    }

private:
    std::shared_ptr<CRtmCore> m_core;
    int m_key;
    std::string m_id;
};

// The outer object the user holds. It owns no session state, only a share in the core, and it ends
// only through release(), as its destructor is private.
class CRtmService : public IRtmService {
public:
    CRtmService() : m_core(std::make_shared<CRtmCore>())
    {
        std::lock_guard<std::mutex> hold(g_coresLock);
        g_cores.insert(m_core.get());
    }
    int initialize(const char* appId, IRtmServiceEventHandler* eventHandler) override
    {
        int result = CALL_ERR_NOT_READY;
        RunGuarded("IRtmService::initialize", [&] { result = m_core->Initialize(appId, eventHandler); });
        return result;
    }
    void release(bool) override
    {
        {
            // Removing the core first means the fault hook cannot reach one that is shutting down;
            // the lock also waits for a fault being applied right now.
            std::lock_guard<std::mutex> hold(g_coresLock);
            g_cores.erase(m_core.get());
        }
        RunGuarded("IRtmService::release", [&] { m_core->Shutdown(); });
        // Ends only this object: the core lives on until the last channel made from it has been
        // released.
        delete this;
    }
    int login(const char* token, const char* userId) override
    {
        int result = CALL_ERR_NOT_READY;
        RunGuarded("IRtmService::login", [&] { result = m_core->Login(token, userId); });
        return result;
    }
    int logout() override
    {
        return Guarded("IRtmService::logout", [&] { return m_core->Logout(); });
    }
    IChannel* createChannel(const char* channelId, IChannelEventHandler* eventHandler) override
    {
        const std::string id = channelId ? channelId : "";
        const int key = m_core->AddChannel(id, eventHandler);
        Trace().Call("createChannel", CTraceArgs().Str("channel", id).Take(), key > 0 ? 0 : CALL_ERR_INVALID_ARGUMENT);
        // The caller owns the returned channel and gives it back with its release().
        return key > 0 ? new CRtmChannel(m_core, key, id) : nullptr;
    }
    IMessage* createMessage() override { return new CRtmMessage(); }
    int sendMessageToPeer(const char* peerId, const IMessage* message, const SendMessageOptions&) override
    {
        if (!peerId || !message)
            return CALL_ERR_INVALID_ARGUMENT;
        return Guarded("IRtmService::sendMessageToPeer",
                       [&] { return m_core->SendToPeer(peerId, message->getText() ? message->getText() : ""); });
    }

private:
    ~CRtmService() override = default;
    std::shared_ptr<CRtmCore> m_core;
};

}  // namespace

extern "C" IRtmService* createRtmService()
{
    // Stays null when construction throws, so the caller must check the result.
    IRtmService* service = nullptr;
    RunGuarded("createRtmService", [&] { service = new CRtmService(); });
    return service;
}

extern "C" const char* getRtmSdkVersion() { return "vane-rtm 1.0.0"; }

extern "C" int vaneRtmInjectFault(const char* json)
{
    if (!json)
        return -1;
    // Held for the whole loop so that no service can remove and destroy its core while a fault is
    // applied to it.
    std::lock_guard<std::mutex> hold(g_coresLock);
    for (CRtmCore* core : g_cores)
        core->ApplyFault(json);
    return 0;
}
