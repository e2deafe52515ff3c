// The messaging layer without a broker: one process alone in its channels,
// argument checks, faults through the test hook, and a release that leaves no
// callback behind.
#include <windows.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/rtmsdk/rtm_sdk.h"
#include "platform/rtmsdk/tests/rtm_recorder.h"
#include "tests/support/broker.h"

using namespace agora::rtm;

namespace {

// This is the upper limit of one wait, not a delay: WaitFor returns as soon as the line is there,
// with an index of 0 or more, and gives -1 when the time runs out.
const unsigned kWaitMs = 10000;

// Each test gets a fresh recorder and an initialized service that is not logged in yet. Tests that
// need a channel call LoginAndJoin, the others start from this state.
class RtmAlone : public ::testing::Test {
protected:
    void SetUp() override
    {
        vanetest::UseNoBroker();
        service = createRtmService();
        ASSERT_NE(service, nullptr);
        ASSERT_EQ(service->initialize("app1", &recorder), 0);
    }
    // The channel goes before the service that made it. Either pointer may be null here, because a
    // test ended early or because it released the object itself and cleared the pointer.
    void TearDown() override
    {
        if (channel)
            channel->release();
        if (service)
            service->release();
        // Code 0 switches the refusal off. The hook takes no service, so the setting is not tied
        // to the one released above and must not reach the next test.
        vaneRtmInjectFault("{\"cmd\":\"refuseLogin\",\"code\":0}");
    }
    // login and join only report that the request was taken; the results arrive later as recorded
    // lines. Each is awaited before the next step, since a join without a login ends in "join_fail
    // 102".
    void LoginAndJoin()
    {
        ASSERT_EQ(service->login("token", "alice"), 0);
        ASSERT_GE(recorder.lines.WaitFor("login_ok", kWaitMs), 0) << recorder.lines.All();
        channel = service->createChannel("class-1", &recorder);
        ASSERT_NE(channel, nullptr);
        ASSERT_EQ(channel->join(), 0);
        ASSERT_GE(recorder.lines.WaitFor("joined", kWaitMs), 0) << recorder.lines.All();
    }

    CRtmRecorder recorder;
    IRtmService* service = nullptr;
    IChannel* channel = nullptr;
};

TEST_F(RtmAlone, LoginJoinAndSendOnTheServiceThreadWithoutEcho)
{
    LoginAndJoin();
    // A timeout of 0 looks only at what is already recorded, which is enough because LoginAndJoin
    // has waited for the later lines.
    EXPECT_GE(recorder.lines.WaitFor("state 2 1", 0), 0);
    const int connected = recorder.lines.WaitFor("state 3 2", 0);
    const int login = recorder.lines.WaitFor("login_ok", 0);
    // The indexes give the order of arrival: the connected state must be recorded before login_ok.
    // Testing connected >= 0 keeps a missing line, -1, from passing as the earlier one.
    EXPECT_TRUE(connected >= 0 && connected < login) << recorder.lines.All();
    EXPECT_EQ(SendText(service, channel, "hello"), 0);
    EXPECT_GE(recorder.lines.WaitFor("sent 0", kWaitMs), 0);
    EXPECT_FALSE(recorder.lines.Has("msg ")) << "own messages are not delivered back";
    EXPECT_NE(recorder.callbackThread.load(), GetCurrentThreadId());
    EXPECT_FALSE(recorder.otherThreadSeen.load()) << "all callbacks come on one thread";
    ASSERT_EQ(channel->leave(), 0);
    EXPECT_GE(recorder.lines.WaitFor("leave 0", kWaitMs), 0);
    // The call still returns 0 after leaving; the refusal comes through the handler as "sent 5".
    EXPECT_EQ(SendText(service, channel, "after leave"), 0);
    EXPECT_GE(recorder.lines.WaitFor("sent 5", kWaitMs), 0) << recorder.lines.All();
}

TEST_F(RtmAlone, RefusesUnusableArgumentsAtOnce)
{
    // Names become levels of an MQTT topic, where "/" separates levels and "+" and "#" are
    // wildcards. A user "a/b" would take up two levels instead of one.
    struct Case {
        const char* user;
        int expected;
    } cases[] = {{"", CALL_ERR_INVALID_ARGUMENT},
                 {"a/b", CALL_ERR_INVALID_ARGUMENT},
                 {"a+b", CALL_ERR_INVALID_ARGUMENT},
                 {"a#", CALL_ERR_INVALID_ARGUMENT},
                 {nullptr, CALL_ERR_INVALID_ARGUMENT}};
    for (const Case& c : cases)
        EXPECT_EQ(service->login("t", c.user), c.expected) << (c.user ? c.user : "(null)");
    EXPECT_EQ(service->createChannel("a/b", &recorder), nullptr);
    EXPECT_EQ(service->createChannel("", &recorder), nullptr);
    EXPECT_EQ(service->createChannel(std::string(65, 'c').c_str(), &recorder), nullptr);
    // A second service is needed because SetUp has already initialized the first. Both attempts
    // fail, so the login below meets a service that was never initialized.
    IRtmService* other = createRtmService();
    EXPECT_EQ(other->initialize("", &recorder), CALL_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(other->initialize("a/b", &recorder), CALL_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(other->login("t", "bob"), CALL_ERR_NOT_READY) << "login before initialize";
    other->release();

    IMessage* peerText = service->createMessage();
    peerText->setText("hi");
    EXPECT_EQ(service->sendMessageToPeer("bob", peerText, SendMessageOptions()), CALL_ERR_NOT_READY)
        << "peer message before login";

    LoginAndJoin();
    EXPECT_EQ(service->sendMessageToPeer("bob", peerText, SendMessageOptions()), 0);
    EXPECT_EQ(service->sendMessageToPeer("b/ob", peerText, SendMessageOptions()), CALL_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(service->sendMessageToPeer(nullptr, peerText, SendMessageOptions()), CALL_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(service->sendMessageToPeer("bob", nullptr, SendMessageOptions()), CALL_ERR_INVALID_ARGUMENT);
    // The limit is tested from both sides: one byte more is refused for peer and channel messages,
    // exactly kMaxMessageBytes is accepted for the channel.
    peerText->setText(std::string(kMaxMessageBytes + 1, 'x').c_str());
    EXPECT_EQ(service->sendMessageToPeer("bob", peerText, SendMessageOptions()), CALL_ERR_TOO_BIG);
    peerText->release();
    EXPECT_EQ(SendText(service, channel, std::string(kMaxMessageBytes + 1, 'x')), CALL_ERR_TOO_BIG);
    EXPECT_EQ(SendText(service, channel, std::string(kMaxMessageBytes, 'x')), 0);
    EXPECT_EQ(service->login("t", "alice"), CALL_ERR_NOT_READY) << "second login while logged in";
}

TEST_F(RtmAlone, JoinBeforeLoginFails)
{
    channel = service->createChannel("class-1", &recorder);
    ASSERT_NE(channel, nullptr);
    ASSERT_EQ(channel->join(), 0);
    EXPECT_GE(recorder.lines.WaitFor("join_fail 102", kWaitMs), 0) << recorder.lines.All();
}

TEST_F(RtmAlone, FaultsReachTheHandler)
{
    // Refused logins: with the code given, and with an expired token.
    vaneRtmInjectFault("{\"cmd\":\"refuseLogin\",\"code\":5}");
    // The login call itself succeeds even though a refusal is set; the injected code 5 comes back
    // in the handler's line.
    ASSERT_EQ(service->login("token", "alice"), 0);
    EXPECT_GE(recorder.lines.WaitFor("login_fail 5", kWaitMs), 0) << recorder.lines.All();
    vaneRtmInjectFault("{\"cmd\":\"refuseLogin\",\"code\":0}");
    LoginAndJoin();

    // A drop: reconnecting, then connected again by itself.
    size_t mark = recorder.lines.Size();
    vaneRtmInjectFault("{\"cmd\":\"drop\"}");
    // Searching from mark skips the "state 3 2" of the first login, which would otherwise be found
    // and give an index before the drop.
    const int lost = recorder.lines.WaitFor("state 4 5", kWaitMs, mark);
    const int back = recorder.lines.WaitFor("state 3 2", kWaitMs, mark);
    EXPECT_TRUE(lost >= 0 && back > lost) << recorder.lines.All();

    // A refused join of a second channel.
    vaneRtmInjectFault("{\"cmd\":\"refuseJoin\",\"code\":2}");
    IChannel* second = service->createChannel("class-2", &recorder);
    ASSERT_EQ(second->join(), 0);
    EXPECT_GE(recorder.lines.WaitFor("join_fail 2", kWaitMs), 0) << recorder.lines.All();
    // TearDown knows only the member channel, so this one is released here.
    second->release();
    vaneRtmInjectFault("{\"cmd\":\"refuseJoin\",\"code\":0}");

    // Logged in elsewhere: given up with reason 8, and the next login with an
    // expired token fails with its own code.
    mark = recorder.lines.Size();
    vaneRtmInjectFault("{\"cmd\":\"kick\"}");
    EXPECT_GE(recorder.lines.WaitFor("state 5 8", kWaitMs, mark), 0) << recorder.lines.All();
    vaneRtmInjectFault("{\"cmd\":\"expireToken\"}");
    // After the kick a new login is accepted again, while a login during a live session returns
    // CALL_ERR_NOT_READY.
    ASSERT_EQ(service->login("token", "alice"), 0);
    EXPECT_GE(recorder.lines.WaitFor("login_fail 8", kWaitMs, mark), 0) << recorder.lines.All();
    EXPECT_EQ(vaneRtmInjectFault("not json"), 0);  // logged and ignored
}

// A handler that is gone after release must never be called: release waits
// for the service's thread, so a burst of queued sends ends before it returns.
TEST_F(RtmAlone, ReleaseStopsCallbacksBeforeReturning)
{
    LoginAndJoin();
    // The sends follow each other without waiting for their "sent" lines, so that callbacks are
    // likely to be still due when the release begins.
    for (int i = 0; i < 200; ++i)
        SendText(service, channel, "burst " + std::to_string(i));
    channel->release();
    // Clearing the pointers keeps TearDown from releasing the same objects twice.
    channel = nullptr;
    service->release();
    service = nullptr;
    const size_t after = recorder.lines.Size();
    Sleep(0);
    // Here the timeout is the expected result: the search starts at the count taken after release,
    // and a passing run waits the full 300 ms.
    EXPECT_EQ(recorder.lines.WaitFor("sent", 300, after), -1) << "a callback came after release";
}

}  // namespace
