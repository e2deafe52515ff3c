// The messaging layer over a real mosquitto broker (started by the test's
// fixture step): processes exchange channel messages with the sender's
// authenticated account, a forged sender never arrives, a refused token, a
// second login of the same account and a broker restart reach the handlers.
#include <windows.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/mqttlink/mqtt_link.h"
#include "platform/mqttlink/tests/peer_process.h"
#include "platform/rtmsdk/rtm_sdk.h"
#include "platform/rtmsdk/tests/rtm_recorder.h"
#include "tests/support/test_env.h"

using namespace agora::rtm;

namespace {

const unsigned kWaitMs = 30000;

int BrokerPort() { return std::atoi(vanetest::FixtureValue("MQTT_PORT").c_str()); }

class RtmBroker : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_GT(BrokerPort(), 0) << "no broker from the fixture step";
        const std::string setting = "VANE_MQTT_BROKER=127.0.0.1:" + std::to_string(BrokerPort());
        _putenv(setting.c_str());
        ASSERT_EQ(vanetest::HttpGet(std::atoi(vanetest::FixtureValue("MQTT_CONTROL_PORT").c_str()), "/start"), "ok");
    }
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

class CRawSink : public IMqttLinkSink {
public:
    void OnLinkConnected(int code) override { lines.Add("connack " + std::to_string(code)); }
    void OnLinkDisconnected(bool) override {}
    void OnLinkMessage(const std::string&, const std::string&, bool) override {}
    void OnLinkSubscribed(int, bool) override {}
    void OnLinkPublished(int mid) override { lines.Add("puback"); }
    vanetest::CLineLog lines;
};

// A raw MQTT client that writes under another identity's topic is dropped by
// the broker's ACL; its own message, sent after, arrives with its own name.
TEST_F(RtmBroker, ForgedSenderIsImpossibleThroughTheBroker)
{
    Login("alice", "tok-alice", "class-1");
    CRawSink sink;
    CMqttLink raw(&sink);
    MqttLinkOptions options;
    options.host = "127.0.0.1";
    options.port = BrokerPort();
    options.clientId = "raw-mallory";
    options.username = "mallory";
    options.password = "tok-mallory";
    ASSERT_TRUE(raw.Open(options));
    ASSERT_GE(sink.lines.WaitFor("connack 0", kWaitMs), 0) << sink.lines.All();
    ASSERT_TRUE(raw.Publish("rtm/app1/ch/class-1/msg/bob", "forged as bob", 1, false, nullptr));
    ASSERT_TRUE(raw.Publish("rtm/app1/ch/class-1/msg/mallory", "marker", 1, false, nullptr));
    ASSERT_GE(recorder.lines.WaitFor("msg mallory marker", kWaitMs), 0) << recorder.lines.All();
    EXPECT_FALSE(recorder.lines.Has("msg bob")) << recorder.lines.All();
    raw.Close();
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
    const int control = std::atoi(vanetest::FixtureValue("MQTT_CONTROL_PORT").c_str());
    ASSERT_EQ(vanetest::HttpGet(control, "/stop"), "ok");
    EXPECT_GE(recorder.lines.WaitFor("state 4 5", kWaitMs, mark), 0) << recorder.lines.All();
    ASSERT_EQ(vanetest::HttpGet(control, "/start"), "ok");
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
    ASSERT_EQ(vanetest::HttpGet(std::atoi(vanetest::FixtureValue("MQTT_CONTROL_PORT").c_str()), "/stop"), "ok");
    const int lost = recorder.lines.WaitFor("state 4 5", kWaitMs);
    const int failed = recorder.lines.WaitFor("state 5 5", kWaitMs);
    _putenv("VANE_MQTT_GIVEUP_MS=");
    EXPECT_TRUE(lost >= 0 && failed > lost) << recorder.lines.All();
}

}  // namespace
