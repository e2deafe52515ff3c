// The messaging adapter: the signal of type 1 over our messaging SDK.
//
// CAgoraSignalling owns the SDK's service client and channel object and maps
// each signal operation onto them. CRTMCallBack is its SDK event handler for
// both the service and the channel: on the SDK's thread it turns each
// callback into a small adapter record. AgoraRtmMsgCallBack converts adapter
// records into the contract's event records and hands them to the manager's
// sink. Texts cross the SDK boundary in UTF-8 and live here in code page 936.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "media/agora_signal_tools.h"
#include "media/rtm_contract.h"
#include "platform/rtmsdk/rtm_sdk.h"

// Adapter record kinds (what CRTMCallBack makes from each SDK callback).
enum AgoraRtmAdapterKind {
    kAgConnectionStateChanged = 1027,
    kAgLoginSuccess = 1028,
    kAgLogout = 1029,
    kAgLoginFailed = 1030,
    kAgChannelJoined = 1031,
    kAgChannelJoinFailed = 1032,
    kAgChannelLeft = 1033,
    kAgSendMessageResult = 1050,
    kAgPeerMessage = 1052,
    kAgChannelMessage = 1053,
};

namespace SingleDesc {

struct AGTagConnectionStateChanged : RtmRecord {
    int state = 0;
    int reason = 0;
};
struct AGTagLoginSuccess : RtmRecord {
    int first = 0;
    int second = 0;
};
struct AGTagLogout : RtmRecord {
    int code = 0;
};
struct AGTagLoginFailed : RtmRecord {
    int code = 0;
};
struct AGTagChannelJoin : RtmRecord {
    std::string channelId;
};
struct AGTagChannelJoinFailed : RtmRecord {
    std::string channelId;
    int code = 0;
};
struct AGTagChannelLeave : RtmRecord {
    std::string channelId;
    int code = 0;
};
struct AGTagSendResult : RtmRecord {
    std::string messageId;  // decimal text
};
struct AGTagPeerMessage : RtmRecord {
    std::string peerId;
    int uid = 0;
    std::string text;
};
struct AGTagMessageChannelReceive : RtmRecord {
    std::string channelId;
    std::string userId;
    int uid = 0;
    std::string text;
};

}  // namespace SingleDesc

// Error classes of the service's login and join failures: a refused or
// expired token is 2, a timeout or lost network 1 (worth a new login),
// anything else final 3.
int RtmLoginErrorClass(int loginErrorCode);
int RtmJoinErrorClass(int joinErrorCode);

// Converts adapter records into contract records for the target sink. Any
// thread; a record that is not converted, or whose target is gone, is freed.
class AgoraRtmMsgCallBack : public IRtmMsgCallBack {
public:
    void SetTarget(std::weak_ptr<IRtmMsgCallBack> target);
    void OnRtmMsg(int adapterKind, std::unique_ptr<RtmRecord> record, int type) override;

private:
    std::mutex m_lock;
    std::weak_ptr<IRtmMsgCallBack> m_target;
};

// The SDK event handler of one signal, for its service and its channel.
// Callbacks come on the SDK's thread.
class CRTMCallBack : public agora::rtm::IRtmServiceEventHandler, public agora::rtm::IChannelEventHandler {
public:
    explicit CRTMCallBack(std::weak_ptr<AgoraRtmMsgCallBack> converter) : m_converter(std::move(converter)) {}

    void SetChannelId(const std::string& channelId);
    std::string GetChannelId();
    // Whether the service says this session is logged in (also while it
    // reconnects by itself).
    bool IsLoggedIn() const { return m_loggedIn; }

    void onLoginSuccess() override;
    void onLoginFailure(agora::rtm::LOGIN_ERR_CODE errorCode) override;
    void onLogout(agora::rtm::LOGOUT_ERR_CODE errorCode) override;
    void onConnectionStateChanged(agora::rtm::CONNECTION_STATE state,
                                  agora::rtm::CONNECTION_CHANGE_REASON reason) override;
    void onMessageReceivedFromPeer(const char* peerId, const agora::rtm::IMessage* message) override;
    void onJoinSuccess() override;
    void onJoinFailure(agora::rtm::JOIN_CHANNEL_ERR errorCode) override;
    void onLeave(agora::rtm::LEAVE_CHANNEL_ERR errorCode) override;
    void onMessageReceived(const char* userId, const agora::rtm::IMessage* message) override;
    void onSendMessageResult(long long messageId, agora::rtm::CHANNEL_MESSAGE_ERR_CODE state) override;

private:
    void _Emit(int adapterKind, std::unique_ptr<RtmRecord> record);

    std::mutex m_lock;  // guards m_channelId only
    std::string m_channelId;
    std::atomic<bool> m_loggedIn{false};
    std::weak_ptr<AgoraRtmMsgCallBack> m_converter;
};

// The signal. Operations run on the UI thread except SendChannelMessage,
// which sending threads call too; the service client and the channel object
// are used under one lock.
class CAgoraSignalling : public IRtmHandler {
public:
    explicit CAgoraSignalling(const std::string& appIdUtf8);
    ~CAgoraSignalling() override;
    CAgoraSignalling(const CAgoraSignalling&) = delete;
    CAgoraSignalling& operator=(const CAgoraSignalling&) = delete;

    bool Initialize() override;
    bool Login() override;
    bool Relogin() override;
    bool Logout() override;
    bool JoinChannel() override;
    bool LeaveChannel() override;
    bool SendChannelMessage(const std::string& text, bool option) override;
    void SetLoginInfo(const std::string& userId, const std::string& token) override;
    void SetChannelId(const std::string& channelId) override;
    void SetMsgCallBack(std::weak_ptr<IRtmMsgCallBack> target) override;

    std::string GetUserId();

private:
    bool _Login(const char* who);
    // Reports a request the service refused at once, as the service would
    // have, so the manager's state machine never waits for an outcome that
    // will not come.
    void _ReportRefused(int adapterKind, int code);
    std::shared_ptr<AgoraRtmMsgCallBack> _Converter();

    std::mutex m_lock;
    std::string m_userId;
    std::string m_token;  // secret: never logged
    std::string m_channelId;
    std::string m_appId;
    agora::rtm::IRtmService* m_service = nullptr;
    agora::rtm::IChannel* m_channel = nullptr;
    std::shared_ptr<CRTMCallBack> m_callback;
    std::weak_ptr<IRtmMsgCallBack> m_target;
    std::shared_ptr<AgoraRtmMsgCallBack> m_converter;
};

class CAgoraRtmHandlerFactory : public IRtmHandlerFactory {
public:
    int GetType() override { return 1; }
    int CreateHandler(int uid, SignalInfo info, std::shared_ptr<IRtmHandler>& out) override;
    std::string GetName() override { return m_name; }

private:
    std::string m_name = "Agora RTM";
    std::shared_ptr<CAgoraSignalling> m_last;
};

// "AgoraRTM.ini" beside the program, made empty at start-up when missing;
// section "BaseInfo", key "AppID". Nothing reads it today.
class CConfigSignal : public CIniBase {
public:
    // The file in the executable's folder.
    CConfigSignal();
    explicit CConfigSignal(const std::wstring& path);
    // In the system code page.
    std::string GetAppId() const;
    bool SetAppId(const std::string& appId);
};
