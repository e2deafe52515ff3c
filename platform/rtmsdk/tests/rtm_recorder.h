// One object that handles both the service's and a channel's callbacks (as the
// signalling adapter does) and records each as a line of text.
#pragma once

#include <windows.h>

#include <string>

#include "platform/rtmsdk/rtm_sdk.h"
#include "tests/support/line_log.h"

// Service and channel callbacks both end up as lines in one log, in the order they are added, and
// the tests wait for or search those lines. The wording is therefore a contract: enum values are
// written as numbers, and a state line has the state first and the reason second, as in "state 4
// 5". The peer program prints the callbacks it shares with this class in the same format, so a
// test can expect the same text from either side.
class CRtmRecorder : public agora::rtm::IRtmServiceEventHandler,
                     public agora::rtm::IChannelEventHandler,
                     public vanetest::CCallbackRecorder {
public:
    void onLoginSuccess() override { _Add("login_ok"); }
    void onLoginFailure(agora::rtm::LOGIN_ERR_CODE code) override { _Add("login_fail " + std::to_string(code)); }
    void onLogout(agora::rtm::LOGOUT_ERR_CODE code) override { _Add("logout " + std::to_string(code)); }
    void onConnectionStateChanged(agora::rtm::CONNECTION_STATE state,
                                  agora::rtm::CONNECTION_CHANGE_REASON reason) override
    {
        _Add("state " + std::to_string(state) + " " + std::to_string(reason));
    }
    void onMessageReceivedFromPeer(const char* peerId, const agora::rtm::IMessage* message) override
    {
        _Add(std::string("peer ") + peerId + " " + message->getText());
    }
    void onJoinSuccess() override { _Add("joined"); }
    void onJoinFailure(agora::rtm::JOIN_CHANNEL_ERR code) override { _Add("join_fail " + std::to_string(code)); }
    void onLeave(agora::rtm::LEAVE_CHANNEL_ERR code) override { _Add("leave " + std::to_string(code)); }
    void onMessageReceived(const char* userId, const agora::rtm::IMessage* message) override
    {
        _Add(std::string("msg ") + userId + " " + message->getText());
    }
    void onSendMessageResult(long long messageId, agora::rtm::CHANNEL_MESSAGE_ERR_CODE code) override
    {
        // The message id is dropped, so two successful sends leave identical "sent 0" lines.
        _Add("sent " + std::to_string(code));
    }
};

// Sends `text` on `channel` through a message of `service`.
inline int SendText(agora::rtm::IRtmService* service, agora::rtm::IChannel* channel, const std::string& text)
{
    // The message is released whatever the send returns, so the caller has nothing to clean up.
    // The returned value is only the immediate answer; the outcome comes later as a "sent" line.
    agora::rtm::IMessage* message = service->createMessage();
    message->setText(text.c_str());
    const int result = channel->sendMessage(message, agora::rtm::SendMessageOptions());
    message->release();
    return result;
}
