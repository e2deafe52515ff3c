// Our messaging SDK ("agora_rtm_sdk.dll"): the service client, channels,
// text messages and peer messages that the signalling adapter uses.
//
// Channels travel over the MQTT broker named by VANE_MQTT_BROKER ("host:port");
// the broker authenticates the login (user id and token) and lets a client
// publish only under its own user id, so the sender reported with a channel
// or peer message is the authenticated one; a peer message is readable only by
// the account it is for. Without a broker the service works alone:
// logins and joins succeed and nobody else is there.
//
// Callbacks come on the service's own thread, in order, never on the caller's
// thread and never while the service holds its lock. release() stops and joins
// that thread first, so no callback reaches a handler after it returns.
// Every call is thread-safe.
#pragma once

#ifdef VANE_RTMSDK_BUILD
#define VANE_RTM_API __declspec(dllexport)
#else
#define VANE_RTM_API __declspec(dllimport)
#endif

namespace agora {
namespace rtm {

enum CONNECTION_STATE {
    CONNECTION_STATE_DISCONNECTED = 1,
    CONNECTION_STATE_CONNECTING = 2,
    CONNECTION_STATE_CONNECTED = 3,
    CONNECTION_STATE_RECONNECTING = 4,  // lost; the service reconnects by itself
    CONNECTION_STATE_ABORTED = 5,  // given up; log in again
};

enum CONNECTION_CHANGE_REASON {
    CONNECTION_CHANGE_REASON_LOGIN = 1,
    CONNECTION_CHANGE_REASON_LOGIN_SUCCESS = 2,
    CONNECTION_CHANGE_REASON_LOGIN_FAILURE = 3,
    CONNECTION_CHANGE_REASON_LOGIN_TIMEOUT = 4,
    CONNECTION_CHANGE_REASON_INTERRUPTED = 5,
    CONNECTION_CHANGE_REASON_LOGOUT = 6,
    CONNECTION_CHANGE_REASON_BANNED_BY_SERVER = 7,
    CONNECTION_CHANGE_REASON_REMOTE_LOGIN = 8,  // the same account logged in elsewhere
};

// Login outcomes. The signalling adapter classes them: an invalid or expired
// token is final (2), a timeout may be retried (1), anything else is final (3).
enum LOGIN_ERR_CODE {
    LOGIN_ERR_OK = 0,
    LOGIN_ERR_UNKNOWN = 1,
    LOGIN_ERR_REJECTED = 2,
    LOGIN_ERR_INVALID_ARGUMENT = 3,
    LOGIN_ERR_INVALID_APP_ID = 4,
    LOGIN_ERR_INVALID_TOKEN = 5,
    LOGIN_ERR_TIMEOUT = 6,
    LOGIN_ERR_ALREADY_LOGIN = 7,
    LOGIN_ERR_TOKEN_EXPIRED = 8,
    LOGIN_ERR_NOT_INITIALIZED = 101,
};

enum LOGOUT_ERR_CODE {
    LOGOUT_ERR_OK = 0,
    LOGOUT_ERR_REJECTED = 1,
    LOGOUT_ERR_NOT_INITIALIZED = 101,
    LOGOUT_ERR_USER_NOT_LOGGED_IN = 102,
};

enum JOIN_CHANNEL_ERR {
    JOIN_CHANNEL_ERR_OK = 0,
    JOIN_CHANNEL_ERR_FAILURE = 1,
    JOIN_CHANNEL_ERR_REJECTED = 2,
    JOIN_CHANNEL_ERR_INVALID_ARGUMENT = 3,
    JOIN_CHANNEL_TIMEOUT = 4,
    JOIN_CHANNEL_ERR_ALREADY_JOINED = 6,
    JOIN_CHANNEL_ERR_NOT_INITIALIZED = 101,
    JOIN_CHANNEL_ERR_USER_NOT_LOGGED_IN = 102,
};

enum LEAVE_CHANNEL_ERR {
    LEAVE_CHANNEL_ERR_OK = 0,
    LEAVE_CHANNEL_ERR_FAILURE = 1,
    LEAVE_CHANNEL_ERR_NOT_IN_CHANNEL = 5,
    LEAVE_CHANNEL_ERR_USER_NOT_LOGGED_IN = 102,
};

enum CHANNEL_MESSAGE_ERR_CODE {
    CHANNEL_MESSAGE_ERR_OK = 0,
    CHANNEL_MESSAGE_ERR_FAILURE = 1,
    CHANNEL_MESSAGE_ERR_SENT_TIMEOUT = 2,
    CHANNEL_MESSAGE_ERR_INVALID_MESSAGE = 4,
    CHANNEL_MESSAGE_ERR_NOT_IN_CHANNEL = 5,
    CHANNEL_MESSAGE_ERR_USER_NOT_LOGGED_IN = 102,
};

// Results of the calls themselves (the outcome of a request comes later as a
// callback): 0 accepted, negative refused at once.
enum CALL_RESULT {
    CALL_OK = 0,
    CALL_ERR_INVALID_ARGUMENT = -2,
    CALL_ERR_NOT_READY = -3,
    CALL_ERR_TOO_BIG = -4,
};

// Largest channel message text, in bytes of UTF-8.
const int kMaxMessageBytes = 32 * 1024;

struct SendMessageOptions {
    bool enableOfflineMessaging = false;
    bool enableHistoricalMessaging = false;
};

class IMessage {
public:
    virtual long long getMessageId() const = 0;
    // UTF-8 text; a null text is taken as empty.
    virtual void setText(const char* text) = 0;
    virtual const char* getText() const = 0;
    // Frees a message made by IRtmService::createMessage. A message passed to a
    // callback belongs to the service and is not released by the handler.
    virtual void release() = 0;

protected:
    virtual ~IMessage() = default;
};

class IChannelEventHandler {
public:
    virtual ~IChannelEventHandler() = default;
    virtual void onJoinSuccess() {}
    virtual void onJoinFailure(JOIN_CHANNEL_ERR errorCode) {}
    virtual void onLeave(LEAVE_CHANNEL_ERR errorCode) {}
    // `userId` is the sender's authenticated user id; own messages never come back.
    virtual void onMessageReceived(const char* userId, const IMessage* message) {}
    virtual void onSendMessageResult(long long messageId, CHANNEL_MESSAGE_ERR_CODE state) {}
};

class IChannel {
public:
    virtual int join() = 0;
    virtual int leave() = 0;
    virtual int sendMessage(const IMessage* message, const SendMessageOptions& options) = 0;
    virtual const char* getId() const = 0;
    // Leaves (when joined) and frees the channel; its handler is not called
    // after release returns (unless called from inside one of its callbacks).
    virtual void release() = 0;

protected:
    virtual ~IChannel() = default;
};

class IRtmServiceEventHandler {
public:
    virtual ~IRtmServiceEventHandler() = default;
    virtual void onLoginSuccess() {}
    virtual void onLoginFailure(LOGIN_ERR_CODE errorCode) {}
    virtual void onLogout(LOGOUT_ERR_CODE errorCode) {}
    virtual void onConnectionStateChanged(CONNECTION_STATE state, CONNECTION_CHANGE_REASON reason) {}
    // `peerId` is the sender's authenticated user id.
    virtual void onMessageReceivedFromPeer(const char* peerId, const IMessage* message) {}
};

class IRtmService {
public:
    // 0 on success; the application id (UTF-8) must be non-empty.
    virtual int initialize(const char* appId, IRtmServiceEventHandler* eventHandler) = 0;
    // Stops the service's threads, waits for them, then frees the service.
    // `sync` is accepted for compatibility: release always waits.
    virtual void release(bool sync = false) = 0;
    // 0 when the request was accepted; the outcome comes as onLoginSuccess or
    // onLoginFailure. The token is never logged or traced.
    virtual int login(const char* token, const char* userId) = 0;
    virtual int logout() = 0;
    // A channel object for `channelId`, or null for an unusable id.
    virtual IChannel* createChannel(const char* channelId, IChannelEventHandler* eventHandler) = 0;
    virtual IMessage* createMessage() = 0;
    // Sends a text to one logged-in account; it arrives there as
    // onMessageReceivedFromPeer with this session's authenticated user id.
    // 0 when it was handed to the broker (a peer that is not logged in gets
    // nothing); CALL_ERR_NOT_READY while not logged in, CALL_ERR_TOO_BIG over
    // kMaxMessageBytes, CALL_ERR_INVALID_ARGUMENT for an unusable peer id.
    virtual int sendMessageToPeer(const char* peerId, const IMessage* message, const SendMessageOptions& options) = 0;

protected:
    virtual ~IRtmService() = default;
};

}  // namespace rtm
}  // namespace agora

extern "C" {
VANE_RTM_API agora::rtm::IRtmService* createRtmService();
VANE_RTM_API const char* getRtmSdkVersion();
// Test hook: applies a fault command (the JSON of the control topic) to every
// service of this process, also without a broker. 0 when it was understood.
VANE_RTM_API int vaneRtmInjectFault(const char* json);
}
