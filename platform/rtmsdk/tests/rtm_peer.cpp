// A second messaging participant for the multi-process tests:
//   rtm_peer <userId> <token> <channel>
// logs in and writes every callback as one line to stdout (the recorder's
// lines). Commands, one per line on stdin: "join", "send <text>", "peer <user>
// <text>" (a peer message; answers "peer_sent <result>"), "echo" (from
// then on answer each "ping N" with "pong N"), "quit".
//   rtm_peer --fanout <first> <count> <channel>
// runs <count> participants "fan-<i>" (token "tok-fan-<i>") in this process,
// writes "ready" once all joined, and "done <text> <qpc>" when all of them
// have a message (the performance counter, shared by the processes of the
// machine). The broker comes from VANE_MQTT_BROKER, inherited from the test.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <iostream>
#include <mutex>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtmsdk/rtm_sdk.h"

using namespace agora::rtm;

namespace {

// Callbacks from the messaging layer become stdout lines through one locked writer, and stdin
// lines become calls on a service and channel, so a parent process can drive a participant by text
// alone. In the single mode main fills the two global pointers before login, because the echo
// answer is sent from inside a callback. The fan-out mode leaves them unset: each member holds its
// own service and channel, joins from its login callback and counts into a map shared by the run.
// Both modes end on "quit" or end of input.
std::mutex g_outLock;

void Out(const std::string& line)
{
    // The lock covers text, newline and flush together, so lines of two threads never mix. Without
    // the flush a line could sit in the buffer of a piped stdout while the parent waits for it.
    std::lock_guard<std::mutex> hold(g_outLock);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

IRtmService* g_service = nullptr;
IChannel* g_channel = nullptr;
// Set by the stdin loop and read in callbacks, hence atomic; no command turns it off again.
std::atomic<bool> g_echo{false};

class CPrinter : public IRtmServiceEventHandler, public IChannelEventHandler {
public:
    void onLoginSuccess() override { Out("login_ok"); }
    void onLoginFailure(LOGIN_ERR_CODE code) override { Out("login_fail " + std::to_string(code)); }
    void onConnectionStateChanged(CONNECTION_STATE state, CONNECTION_CHANGE_REASON reason) override
    {
        Out("state " + std::to_string(state) + " " + std::to_string(reason));
    }
    void onMessageReceivedFromPeer(const char* peerId, const IMessage* message) override
    {
        Out(std::string("peer ") + peerId + " " + message->getText());
    }
    void onJoinSuccess() override { Out("joined"); }
    void onJoinFailure(JOIN_CHANNEL_ERR code) override { Out("join_fail " + std::to_string(code)); }
    void onMessageReceived(const char* userId, const IMessage* message) override
    {
        const std::string text = message->getText();
        // In echo mode "ping 7" is answered with "pong 7" and not printed; other texts still
        // appear as "msg" lines.
        if (g_echo && text.compare(0, 5, "ping ") == 0) {
            IMessage* answer = g_service->createMessage();
            answer->setText(("pong " + text.substr(5)).c_str());
            g_channel->sendMessage(answer, SendMessageOptions());
            answer->release();
            return;
        }
        Out(std::string("msg ") + userId + " " + text);
    }
    void onSendMessageResult(long long, CHANNEL_MESSAGE_ERR_CODE code) override
    {
        // Silent in echo mode, so the answers add no "sent" lines to the output.
        if (!g_echo)
            Out("sent " + std::to_string(code));
    }
};

// One of many participants of the fan-out run.
struct FanMember : public IRtmServiceEventHandler, public IChannelEventHandler {
    IRtmService* service = nullptr;
    IChannel* channel = nullptr;
    std::atomic<bool>* joinedFlag = nullptr;
    std::function<void(const std::string&)> onText;
    // Uses the channel at once, so it has to be set before login is called.
    void onLoginSuccess() override { channel->join(); }
    void onLoginFailure(LOGIN_ERR_CODE code) override { Out("login_fail " + std::to_string(code)); }
    void onJoinSuccess() override { *joinedFlag = true; }
    void onMessageReceived(const char*, const IMessage* message) override { onText(message->getText()); }
};

int RunFanOut(int first, int count, const char* channelId)
{
    std::mutex lock;
    // Counts deliveries per text, so each round needs a new text: a repeated one counts on past
    // the total and gives no second "done".
    std::map<std::string, int> counts;
    std::vector<std::unique_ptr<FanMember>> members;
    // Sized once and never grown, which keeps the address each member holds in joinedFlag valid.
    std::vector<std::atomic<bool>> joined(count);
    for (int i = 0; i < count; ++i) {
        auto member = std::make_unique<FanMember>();
        member->joinedFlag = &joined[i];
        member->onText = [&](const std::string& text) {
            std::lock_guard<std::mutex> hold(lock);
            // Equality makes the line appear once per text: with three members the third arrival
            // of "m1" takes the time and writes it.
            if (++counts[text] == count) {
                LARGE_INTEGER now;
                QueryPerformanceCounter(&now);
                Out("done " + text + " " + std::to_string(now.QuadPart));
            }
        };
        member->service = createRtmService();
        if (!member->service || member->service->initialize("bench", member.get()) != 0)
            return 3;
        member->channel = member->service->createChannel(channelId, member.get());
        const std::string user = "fan-" + std::to_string(first + i);
        member->service->login(("tok-" + user).c_str(), user.c_str());
        // Only the pointer moves; the member stays at the address that initialize was given as
        // handler.
        members.push_back(std::move(member));
    }
    for (bool all = false; !all; Sleep(50)) {
        all = true;
        for (auto& flag : joined)
            all = all && flag;
    }
    Out("ready");
    std::string line;
    // Other input is discarded; the loop just keeps the process alive while callbacks do the work.
    while (std::getline(std::cin, line) && line != "quit") {
    }
    for (auto& member : members) {
        member->channel->release();
        member->service->release();
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // Tested before the single mode, which would otherwise accept these arguments and take
    // "--fanout" as the user id.
    if (argc == 5 && std::string(argv[1]) == "--fanout")
        return RunFanOut(std::atoi(argv[2]), std::atoi(argv[3]), argv[4]);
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
    g_service = service;
    g_channel = channel;
    service->login(argv[2], argv[1]);
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "quit")
            break;
        if (line == "echo") {
            g_echo = true;
            Out("echoing");
        } else if (line == "join") {
            channel->join();
        } else if (line.compare(0, 5, "peer ") == 0) {
            // For "peer alice hello you" the search from 5 finds the space at 10: the name is the
            // 5 characters from 5, the text starts at 11. With no second space the rest is the
            // name and the text is empty.
            const size_t space = line.find(' ', 5);
            IMessage* message = service->createMessage();
            message->setText(space == std::string::npos ? "" : line.c_str() + space + 1);
            const std::string peer = line.substr(5, space == std::string::npos ? std::string::npos : space - 5);
            // Reports the call's immediate return value, not a later callback.
            Out("peer_sent " + std::to_string(service->sendMessageToPeer(peer.c_str(), message, SendMessageOptions())));
            message->release();
        } else if (line.compare(0, 5, "send ") == 0) {
            IMessage* message = service->createMessage();
            // Skips the five characters of "send ", so spaces inside the text survive.
            message->setText(line.c_str() + 5);
            channel->sendMessage(message, SendMessageOptions());
            message->release();
        }
    }
    channel->release();
    service->release();
    // Written after both releases have returned, so a parent that reads it knows the teardown got
    // through.
    Out("released");
    return 0;
}
