// The program's own contract around the messaging service: one signal is one
// login plus one joined channel. The RTM manager owns the signals and drives
// them through IRtmHandler; a signal hands its events out as heap records
// through IRtmMsgCallBack; the manager reports to one IRtmEventHandler on the
// UI thread.
//
// Texts inside the messaging layer (channel ids, user ids, message texts) are
// narrow text in code page 936; the adapter converts at the service boundary.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>

// The settings of one signal, copied by value wherever it is passed.
struct SignalInfo {
    int type = 0;  // signal type: selects the factory (1 = our messaging adapter)
    std::wstring appId;  // application id; empty makes signal creation fail
    std::string channelId;  // the class channel to join
    int uid = 0;  // the user's uid; the login user id is its unsigned decimal text
    std::string token;  // login token: a secret, never logged
    std::wstring courseId;  // carried along
    int heartbeatIntervalMs = 0;  // heart-beat period while in the channel; 0 = none
    std::string url;  // carried along
    int role = 0;  // carried along
};

// Signal states; only the manager writes them.
enum SignalState {
    kSignalCreated = 0,
    kSignalInitialized = 1,
    kSignalLoggingIn = 2,
    kSignalFailed = 3,
    kSignalInChannel = 4,
    kSignalLoggingOut = 5,
    kSignalLoggedOut = 6,
    kSignalGivenUp = 7,
};

// Error classes (scode): 1 a loss or failure after which a new login may
// follow; 2 and 3 final after a login or join failure (2: the token was
// refused); 6 the account was logged in elsewhere.
enum SignalErrorClass {
    kSignalErrorNone = 0,
    kSignalErrorRetry = 1,
    kSignalErrorToken = 2,
    kSignalErrorFinal = 3,
    kSignalErrorElsewhere = 6,
};

// The last failure of one signal.
struct SignalErrorInfo {
    int type = 0;
    int scode = 0;
    int ecode = 0;  // the service's own error or reason code
};

typedef std::map<int, SignalErrorInfo> SignalErrorMap;

// Kinds of the event records. The event window keeps these as its message
// numbers, but a message never carries a record (see CRtmMsgWrap).
enum RtmRecordKind {
    kRtmSignalError = 1025,
    kRtmLoginSuccess = 1026,
    kRtmLoginFailed = 1027,
    kRtmSignalLogout = 1028,
    kRtmChannelJoined = 1029,
    kRtmChannelJoinFailed = 1030,
    kRtmConnectionLost = 1031,
    kRtmConnectionConnected = 1032,
    kRtmMessageSendError = 1033,
    kRtmMessageSendSuccess = 1034,
    kRtmMessageInstantReceive = 1035,
    kRtmMessageChannelReceive = 1036,
};

// Base of every event record; records are owned through std::unique_ptr, so
// whoever holds one frees it, also on every path that cannot deliver it.
struct RtmRecord {
    virtual ~RtmRecord() = default;
};

struct SignalError : RtmRecord {
    std::string code;
    std::string desc;
};
struct RtmLoginSuccess : RtmRecord {
    int type = 0;
};
struct RtmLoginFailed : RtmRecord {
    int type = 0;
    int scode = 0;
    int ecode = 0;
};
struct SignalLogout : RtmRecord {
    int type = 0;
    int scode = 0;
    int ecode = 0;
};
struct RtmChannelJoined : RtmRecord {
    int type = 0;
    std::string channelId;
};
struct RtmChannelJoinFailed : RtmRecord {
    std::string channelId;
    int type = 0;
    int scode = 0;
    int ecode = 0;
};
struct RtmConnectionLost : RtmRecord {
    int type = 0;
    int scode = 0;  // 6 when the account logged in elsewhere, else 1
    bool isRetrying = false;  // the service reconnects by itself
    int ecode = 0;  // the service's reason code
};
struct RtmConnectionConnected : RtmRecord {
    int type = 0;
};
struct SignalMessageSendError : RtmRecord {
    std::string text;
};
struct SignalMessageSendSuccess : RtmRecord {
    std::string text;
};
struct RtmMessageInstantReceive : RtmRecord {
    std::string sender;  // the peer's authenticated user id
    std::string msg;
};
struct RtmMessageChannelReceive : RtmRecord {
    std::string channelId;
    std::string account;  // the sender's user id as the service authenticated it
    int rtmuid = 0;  // the sender's numeric uid when known, else 0
    std::string msg;
};

// Receives a signal's event records, on the service's threads. The callee owns
// the record from the call on.
class IRtmMsgCallBack {
public:
    virtual ~IRtmMsgCallBack() = default;
    virtual void OnRtmMsg(int kind, std::unique_ptr<RtmRecord> record, int type) = 0;
};

// One signal. Results of Login, Relogin, JoinChannel and LeaveChannel only say
// whether the request was handed to the service; outcomes come as records.
class IRtmHandler {
public:
    virtual ~IRtmHandler() = default;
    virtual bool Initialize() = 0;
    virtual bool Login() = 0;
    virtual bool Relogin() = 0;
    virtual bool Logout() = 0;
    virtual bool JoinChannel() = 0;
    virtual bool LeaveChannel() = 0;
    // `text` in code page 936; false when there is no channel. Any thread.
    virtual bool SendChannelMessage(const std::string& text, bool option) = 0;
    virtual void SetLoginInfo(const std::string& userId, const std::string& token) = 0;
    virtual void SetChannelId(const std::string& channelId) = 0;
    virtual void SetMsgCallBack(std::weak_ptr<IRtmMsgCallBack> target) = 0;

    // Written by the manager on the UI thread; read from sending threads too.
    void SetState(int state) { m_state = state; }
    int GetState() const { return m_state; }

private:
    std::atomic<int> m_state{kSignalCreated};
};

// Result codes of IRtmHandlerFactory::CreateHandler.
enum RtmCreateResult {
    kRtmCreateOk = 0,
    kRtmCreateEmptyAppId = 2,
    kRtmCreateFailed = 3,
};

// Makes the signals of one signal type, already given their login info (the
// uid's unsigned decimal text and the token) and their channel id.
class IRtmHandlerFactory {
public:
    virtual ~IRtmHandlerFactory() = default;
    virtual int GetType() = 0;
    virtual int CreateHandler(int uid, SignalInfo info, std::shared_ptr<IRtmHandler>& out) = 0;
    virtual std::string GetName() = 0;
};

// What the manager reports to its owner, always on the UI thread.
class IRtmEventHandler {
public:
    virtual ~IRtmEventHandler() = default;
    // A signal joined its channel while no signal was in the channel.
    virtual void OnSignalJoined() = 0;
    // Login or join failed for good, or a signal was given up.
    virtual void OnSignalJoinFailed(int errorClass, SignalErrorMap failures) = 0;
    virtual void OnSignalConnectionLost(int scode, bool isRetrying) = 0;
    // The connection came back for a signal that had joined before.
    virtual void OnSignalConnectionConnected() = 0;
    // The manager starts logging in again.
    virtual void OnSignalRetrying() = 0;
    // A message of another user (code page 936). `senderAccount` is the user id
    // the service authenticated for the sender, never a field of the text: the
    // classroom acts on a message only when this sender may give it.
    virtual void OnSignalMessage(const std::string& msg, const std::string& senderAccount) = 0;
    // Raised by the owner itself when the manager's initialisation failed.
    virtual void OnSignalFailed(int code) = 0;
};
