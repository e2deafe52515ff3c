// The messaging layer over a real mosquitto broker (started by the test's
// fixture step): processes exchange channel messages with the sender's
// authenticated account, a forged sender never arrives, nobody can take over
// another member's connection, retained messages never arrive, a refused
// token, a second login of the same account and a broker restart reach the
// handlers.
#include <windows.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/mqttlink/mqtt_link.h"
#include "tests/support/broker.h"
#include "tests/support/fakes/mqtt_sink_recorder.h"
#include "tests/support/peer_process.h"
#include "platform/rtmsdk/rtm_sdk.h"
#include "platform/rtmsdk/tests/rtm_recorder.h"
#include "tests/support/test_env.h"

using namespace agora::rtm;

namespace {

const unsigned kWaitMs = 30000;

int BrokerPort() { return vanetest::Broker().port; }

class RtmBroker : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(vanetest::SetUpBroker(broker)); }
    void TearDown() override
    {
        if (channel)
            channel->release();
        if (service)
            service->release();
    }
    // Logs this process in as `user` and, with a channel, joins it.
    void Login(const char* user, const char* token, const char* channelId)
    {
        service = createRtmService();
        ASSERT_EQ(service->initialize("app1", &recorder), 0);
        ASSERT_EQ(service->login(token, user), 0);
        ASSERT_GE(recorder.lines.WaitFor("login_ok", kWaitMs), 0) << recorder.lines.All();
        if (!channelId)
            return;
        channel = service->createChannel(channelId, &recorder);
        ASSERT_EQ(channel->join(), 0);
        ASSERT_GE(recorder.lines.WaitFor("joined", kWaitMs), 0) << recorder.lines.All();
    }
    void StartPeer(vanetest::CPeerProcess& peer, const char* user, const char* token)
    {
        ASSERT_TRUE(peer.Start(L"rtm_peer.exe",
                               std::wstring(user, user + strlen(user)) + L" " +
                                   std::wstring(token, token + strlen(token)) + L" class-1"));
        ASSERT_GE(peer.lines.WaitFor("login_ok", kWaitMs), 0) << peer.lines.All();
        peer.Send("join");
        ASSERT_GE(peer.lines.WaitFor("joined", kWaitMs), 0) << peer.lines.All();
    }

    vanetest::BrokerFixture broker;
    CRtmRecorder recorder;
    IRtmService* service = nullptr;
    IChannel* channel = nullptr;
};

TEST_F(RtmBroker, TwoProcessesExchangeMessagesWithTheSendersAccount)
{
    Login("alice", "tok-alice", "class-1");
    vanetest::CPeerProcess bob;
    StartPeer(bob, "bob", "tok-bob");

    ASSERT_EQ(SendText(service, channel, "hello from alice \xE4\xBD\xA0\xE5\xA5\xBD"), 0);
    EXPECT_GE(bob.lines.WaitFor("msg alice hello from alice \xE4\xBD\xA0\xE5\xA5\xBD", kWaitMs), 0) << bob.lines.All();
    EXPECT_GE(recorder.lines.WaitFor("sent 0", kWaitMs), 0) << recorder.lines.All();
    bob.Send("send hello from bob");
    EXPECT_GE(recorder.lines.WaitFor("msg bob hello from bob", kWaitMs), 0) << recorder.lines.All();
    EXPECT_GE(bob.lines.WaitFor("sent 0", kWaitMs), 0);
    // Nobody hears himself: the other side's message came after the own one.
    EXPECT_FALSE(recorder.lines.Has("msg alice"));
    EXPECT_FALSE(bob.lines.Has("msg bob"));
}

// A plain MQTT client of the broker under `user` with the client id `id`.
class CRawClient {
public:
    CRawClient() : link(&sink) {}
    bool Open(const std::string& user, const std::string& token, const std::string& id)
    {
        MqttLinkOptions options;
        options.host = "127.0.0.1";
        options.port = BrokerPort();
        options.clientId = id;
        options.username = user;
        options.password = token;
        return link.Open(options) && sink.lines.WaitFor("connack 0", kWaitMs) >= 0;
    }
    // Publishes at QoS 1 and waits for the broker's acknowledgement.
    bool Publish(const std::string& topic, const std::string& payload, bool retain)
    {
        int mid = 0;
        return link.Publish(topic, payload, 1, retain, &mid) &&
            sink.lines.WaitFor("puback " + std::to_string(mid), kWaitMs) >= 0;
    }
    vanetest::CMqttSinkRecorder sink;
    CMqttLink link;
};

TEST(RtmClientId, EachSessionGetsAFreshIdThatNamesNobody)
{
    const std::string first = NewSessionClientId("rtm");
    const std::string second = NewSessionClientId("rtm");
    ASSERT_EQ(first.size(), 4u + 32u) << first;
    EXPECT_EQ(first.compare(0, 4, "rtm-"), 0) << first;
    for (size_t i = 4; i < first.size(); ++i)
        EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(first[i])) && !std::isupper(first[i])) << first;
    EXPECT_NE(first, second);
}

// Another account connecting with every id a member's connection could be
// derived from (account, process id, login count) neither drops nor
// disturbs that member: messages keep crossing and no state changes.
TEST_F(RtmBroker, NobodyElseCanTakeOverAMembersConnection)
{
    Login("alice", "tok-alice", "class-1");
    vanetest::CPeerProcess bob;
    StartPeer(bob, "bob", "tok-bob");
    const size_t aliceMark = recorder.lines.Size();
    const size_t bobMark = bob.lines.Size();
    const std::string bobPid = std::to_string(bob.Pid());
    const std::string ownPid = std::to_string(GetCurrentProcessId());
    const std::vector<std::string> ids = {"rtm-bob-" + bobPid + "-1",
                                          "rtm-bob-" + bobPid + "-2",
                                          "rtm-alice-" + ownPid + "-1",
                                          "bob",
                                          "alice",
                                          "rtm-bob"};
    for (const std::string& id : ids) {
        CRawClient mallory;
        ASSERT_TRUE(mallory.Open("mallory", "tok-mallory", id)) << id << "\n" << mallory.sink.lines.All();
        // The broker has handled the connect once a message of it went through.
        ASSERT_TRUE(mallory.Publish("rtm/app1/ch/class-1/msg/mallory", "as " + id, false));
        mallory.link.Close();
    }
    ASSERT_EQ(SendText(service, channel, "still here"), 0);
    EXPECT_GE(bob.lines.WaitFor("msg alice still here", kWaitMs, bobMark), 0) << bob.lines.All();
    bob.Send("send me too");
    EXPECT_GE(recorder.lines.WaitFor("msg bob me too", kWaitMs, aliceMark), 0) << recorder.lines.All();
    EXPECT_LT(bob.lines.WaitFor("state", 0, bobMark), 0) << bob.lines.All();
    EXPECT_LT(recorder.lines.WaitFor("state", 0, aliceMark), 0) << recorder.lines.All();
}

// A retained message that a member's plain client leaves on a channel topic
// never reaches a member who joins later, and what our layer sends is never
// kept for later joiners.
TEST_F(RtmBroker, RetainedChannelMessagesNeverArrive)
{
    CRawClient mallory;
    ASSERT_TRUE(mallory.Open("mallory", "tok-mallory", NewSessionClientId("raw")));
    const std::string topic = "rtm/app1/ch/class-1/msg/mallory";
    ASSERT_TRUE(mallory.Publish(topic, "stale", true));
    Login("alice", "tok-alice", "class-1");
    ASSERT_EQ(SendText(service, channel, "before bob"), 0);
    ASSERT_GE(recorder.lines.WaitFor("sent 0", kWaitMs), 0) << recorder.lines.All();

    vanetest::CPeerProcess bob;
    StartPeer(bob, "bob", "tok-bob");
    ASSERT_TRUE(mallory.Publish(topic, "fresh", false));
    ASSERT_EQ(SendText(service, channel, "after bob"), 0);
    EXPECT_GE(recorder.lines.WaitFor("msg mallory fresh", kWaitMs), 0) << recorder.lines.All();
    EXPECT_GE(bob.lines.WaitFor("msg mallory fresh", kWaitMs), 0) << bob.lines.All();
    EXPECT_GE(bob.lines.WaitFor("msg alice after bob", kWaitMs), 0) << bob.lines.All();
    EXPECT_FALSE(recorder.lines.Has("msg mallory stale")) << recorder.lines.All();
    EXPECT_FALSE(bob.lines.Has("msg mallory stale")) << bob.lines.All();
    EXPECT_FALSE(bob.lines.Has("msg alice before bob")) << bob.lines.All();
    EXPECT_TRUE(mallory.Publish(topic, "", true));  // clears it for the other tests
}

// A raw MQTT client that writes under another identity's topic is dropped by
// the broker's ACL; its own message, sent after, arrives with its own name.
TEST_F(RtmBroker, ForgedSenderIsImpossibleThroughTheBroker)
{
    Login("alice", "tok-alice", "class-1");
    CRawClient raw;
    ASSERT_TRUE(raw.Open("mallory", "tok-mallory", "raw-mallory")) << raw.sink.lines.All();
    ASSERT_TRUE(raw.link.Publish("rtm/app1/ch/class-1/msg/bob", "forged as bob", 1, false, nullptr));
    ASSERT_TRUE(raw.link.Publish("rtm/app1/ch/class-1/msg/mallory", "marker", 1, false, nullptr));
    ASSERT_GE(recorder.lines.WaitFor("msg mallory marker", kWaitMs), 0) << recorder.lines.All();
    EXPECT_FALSE(recorder.lines.Has("msg bob")) << recorder.lines.All();
    raw.link.Close();
}

// A peer message from another process reaches only the account it is for,
// with the sender's authenticated account; a third account's plain client
// can neither read it nor write one in another's name, and a retained one
// left before the login never arrives.
TEST_F(RtmBroker, PeerMessagesReachOnlyTheirAccountWithTheSendersName)
{
    CRawClient mallory;
    ASSERT_TRUE(mallory.Open("mallory", "tok-mallory", NewSessionClientId("raw")));
    ASSERT_TRUE(mallory.Publish("rtm/app1/peer/alice/mallory", "stale", true));
    Login("alice", "tok-alice", nullptr);
    int mid = 0;
    ASSERT_TRUE(mallory.link.Subscribe("rtm/app1/peer/+/+", 1, &mid));
    ASSERT_GE(mallory.sink.lines.WaitFor("suback " + std::to_string(mid), kWaitMs), 0);
    vanetest::CPeerProcess bob;
    StartPeer(bob, "bob", "tok-bob");

    bob.Send("peer alice hello alice \xE4\xBD\xA0");
    EXPECT_GE(bob.lines.WaitFor("peer_sent 0", kWaitMs), 0) << bob.lines.All();
    EXPECT_GE(recorder.lines.WaitFor("peer bob hello alice \xE4\xBD\xA0", kWaitMs), 0) << recorder.lines.All();
    mallory.link.Publish("rtm/app1/peer/alice/bob", "forged as bob", 1, false, nullptr);
    ASSERT_TRUE(mallory.Publish("rtm/app1/peer/alice/mallory", "from mallory", false));
    EXPECT_GE(recorder.lines.WaitFor("peer mallory from mallory", kWaitMs), 0) << recorder.lines.All();

    IMessage* message = service->createMessage();
    message->setText("hi bob");
    EXPECT_EQ(service->sendMessageToPeer("bob", message, SendMessageOptions()), CALL_OK);
    EXPECT_EQ(service->sendMessageToPeer("bob/x", message, SendMessageOptions()), CALL_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(service->sendMessageToPeer("", message, SendMessageOptions()), CALL_ERR_INVALID_ARGUMENT);
    message->release();
    EXPECT_GE(bob.lines.WaitFor("peer alice hi bob", kWaitMs), 0) << bob.lines.All();

    EXPECT_FALSE(recorder.lines.Has("peer bob forged")) << recorder.lines.All();
    EXPECT_FALSE(recorder.lines.Has("peer mallory stale")) << recorder.lines.All();
    EXPECT_FALSE(mallory.sink.lines.Has("msg rtm/app1/peer/alice/bob")) << mallory.sink.lines.All();
    EXPECT_FALSE(mallory.sink.lines.Has("msg rtm/app1/peer/bob/")) << mallory.sink.lines.All();
    EXPECT_TRUE(mallory.Publish("rtm/app1/peer/alice/mallory", "", true));  // clears it for the other tests
}

TEST_F(RtmBroker, RefusedTokenReachesTheHandler)
{
    service = createRtmService();
    ASSERT_EQ(service->initialize("app1", &recorder), 0);
    ASSERT_EQ(service->login("wrong-token", "alice"), 0);
    EXPECT_GE(recorder.lines.WaitFor("login_fail 5", kWaitMs), 0) << recorder.lines.All();
    EXPECT_GE(recorder.lines.WaitFor("state 1 3", 0), 0) << recorder.lines.All();
}

TEST_F(RtmBroker, SecondLoginOfTheSameAccountEndsTheFirst)
{
    Login("alice", "tok-alice", "class-1");
    vanetest::CPeerProcess second;
    StartPeer(second, "alice", "tok-alice");
    EXPECT_GE(recorder.lines.WaitFor("state 5 8", kWaitMs), 0) << recorder.lines.All();
    // The second session keeps working: it is told nothing.
    EXPECT_FALSE(second.lines.Has("state 5"));
}

TEST_F(RtmBroker, BrokerRestartIsReconnectingThenConnectedAndMessagesFlowAgain)
{
    Login("alice", "tok-alice", "class-1");
    vanetest::CPeerProcess bob;
    StartPeer(bob, "bob", "tok-bob");
    const size_t mark = recorder.lines.Size();
    const size_t bobMark = bob.lines.Size();
    ASSERT_EQ(vanetest::ControlBroker(broker, "/stop"), "ok");
    EXPECT_GE(recorder.lines.WaitFor("state 4 5", kWaitMs, mark), 0) << recorder.lines.All();
    ASSERT_EQ(vanetest::ControlBroker(broker, "/start"), "ok");
    EXPECT_GE(recorder.lines.WaitFor("state 3 2", kWaitMs, mark), 0) << recorder.lines.All();
    EXPECT_GE(bob.lines.WaitFor("state 3 2", kWaitMs, bobMark), 0) << bob.lines.All();
    // The channels were subscribed again: a message crosses once more. The
    // subscription may trail the connection a little, so send until it lands.
    bool arrived = false;
    for (int i = 0; i < 30 && !arrived; ++i) {
        SendText(service, channel, "after restart " + std::to_string(i));
        arrived = bob.lines.WaitFor("msg alice after restart", 1000, bobMark) >= 0;
    }
    EXPECT_TRUE(arrived) << bob.lines.All();
}

// Without the broker for longer than the give-up time the service gives up.
TEST_F(RtmBroker, BrokerGoneForGoodIsGivenUp)
{
    _putenv("VANE_MQTT_GIVEUP_MS=1500");
    Login("alice", "tok-alice", "class-1");
    ASSERT_EQ(vanetest::ControlBroker(broker, "/stop"), "ok");
    const int lost = recorder.lines.WaitFor("state 4 5", kWaitMs);
    const int failed = recorder.lines.WaitFor("state 5 5", kWaitMs);
    _putenv("VANE_MQTT_GIVEUP_MS=");
    EXPECT_TRUE(lost >= 0 && failed > lost) << recorder.lines.All();
}

}  // namespace
