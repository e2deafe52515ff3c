// A second messaging participant for the multi-process tests:
//   rtm_peer <userId> <token> <channel>
// logs in, joins the channel and writes every callback as one line to stdout
// (the recorder's lines). Commands, one per line on stdin: "send <text>",
// "quit". The broker comes from VANE_MQTT_BROKER, inherited from the test.
#include <windows.h>

#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include "platform/rtmsdk/rtm_sdk.h"

using namespace agora::rtm;

namespace {

std::mutex g_outLock;

void Out(const std::string& line)
{
    std::lock_guard<std::mutex> hold(g_outLock);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class CPrinter : public IRtmServiceEventHandler, public IChannelEventHandler {
public:
    void onLoginSuccess() override { Out("login_ok"); }
    void onLoginFailure(LOGIN_ERR_CODE code) override { Out("login_fail " + std::to_string(code)); }
    void onConnectionStateChanged(CONNECTION_STATE state, CONNECTION_CHANGE_REASON reason) override
    {
        Out("state " + std::to_string(state) + " " + std::to_string(reason));
    }
    void onJoinSuccess() override { Out("joined"); }
    void onJoinFailure(JOIN_CHANNEL_ERR code) override { Out("join_fail " + std::to_string(code)); }
    void onMessageReceived(const char* userId, const IMessage* message) override
    {
        Out(std::string("msg ") + userId + " " + message->getText());
    }
    void onSendMessageResult(long long, CHANNEL_MESSAGE_ERR_CODE code) override { Out("sent " + std::to_string(code)); }
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: rtm_peer <userId> <token> <channel>\n");
        return 2;
    }
    CPrinter printer;
    IRtmService* service = createRtmService();
    if (!service || service->initialize("app1", &printer) != 0)
        return 3;
    IChannel* channel = service->createChannel(argv[3], &printer);
    if (!channel)
        return 4;
    service->login(argv[2], argv[1]);
    std::string line;
    bool loginSeen = false;
    while (std::getline(std::cin, line)) {
        if (line == "quit")
            break;
        if (line == "join") {
            loginSeen = true;
            channel->join();
        } else if (line.compare(0, 5, "send ") == 0) {
            IMessage* message = service->createMessage();
            message->setText(line.c_str() + 5);
            channel->sendMessage(message, SendMessageOptions());
            message->release();
        }
    }
    (void)loginSeen;
    channel->release();
    service->release();
    Out("released");
    return 0;
}
