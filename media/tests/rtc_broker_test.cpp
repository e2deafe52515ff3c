// Whole participants over a real mosquitto broker (started by the fixture
// step): each is a program of its own running the RTC manager, handler and
// engine wrapper with their event window (rtc_mgr_peer). Two and three of
// them in one channel see each other join, mute, speak, rate each other's
// network and leave, also when one is killed; a refused token ends as a lost
// connection and a failed join; a broker restart is a retrying loss, then
// connected again.
#include <windows.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/mqttlink/mqtt_link.h"
#include "tests/support/broker.h"
#include "tests/support/fakes/mqtt_sink_recorder.h"
#include "tests/support/peer_process.h"
#include "tests/support/test_env.h"

namespace {

const unsigned kWaitMs = 30000;

class RtcManagerBroker : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(vanetest::SetUpBroker(broker)); }
    // Starts a participant and waits until it has joined.
    void Join(vanetest::CPeerProcess& peer, unsigned uid)
    {
        const std::wstring id = std::to_wstring(uid);
        ASSERT_TRUE(peer.Start(L"rtc_mgr_peer.exe", id + L" tok-" + id + L" class-m"));
        ASSERT_GE(peer.lines.WaitFor("joined", kWaitMs), 0) << peer.lines.All();
    }
    static void Expect(vanetest::CPeerProcess& peer, const std::string& line, size_t from = 0)
    {
        EXPECT_GE(peer.lines.WaitFor(line, kWaitMs, from), 0) << "waiting for '" << line << "' in\n"
                                                              << peer.lines.All();
    }

    vanetest::BrokerFixture broker;
};

TEST_F(RtcManagerBroker, ThreeParticipantsSeeEachOtherJoinMuteSpeakAndLeave)
{
    vanetest::CPeerProcess a, b, c;
    Join(a, 2001);
    Join(b, 2002);
    Join(c, 3000000005u);  // a uid above 2^31 travels whole
    Expect(a, "user_joined 2002");
    Expect(a, "user_joined 3000000005");
    Expect(b, "user_joined 2001");
    Expect(b, "user_joined 3000000005");
    Expect(c, "user_joined 2001");
    Expect(c, "user_joined 2002");
    // The others' network quality arrives on the scale of the classroom.
    Expect(a, "quality 2002 1 1 6");

    size_t markA = a.lines.Size(), markC = c.lines.Size();
    b.Send("mutevideo 1");
    Expect(a, "mutevideo 2002 1", markA);
    Expect(c, "mutevideo 2002 1", markC);
    b.Send("mutevideo 0");
    Expect(a, "mutevideo 2002 0", markA);
    b.Send("muteaudio 1");
    Expect(a, "muteaudio 2002 1", markA);
    Expect(c, "muteaudio 2002 1", markC);

    // The third speaks: its volume and level reach the others.
    c.Send("speak 180");
    Expect(a, "volume 3000000005 180 4", markA);
    Expect(b, "volume 3000000005 180 4");

    // A clean leave and a killed process both end as offline.
    b.Send("leave");
    Expect(a, "offline 2002", markA);
    Expect(c, "offline 2002", markC);
    c.Kill();
    Expect(a, "offline 3000000005", markA);
    a.Send("quit");
    Expect(a, "ended");
    EXPECT_EQ(a.Wait(kWaitMs), 0);
}

TEST_F(RtcManagerBroker, KilledParticipantGoesOfflineForTheOther)
{
    vanetest::CPeerProcess a, b;
    Join(a, 2001);
    Join(b, 2003);
    Expect(a, "user_joined 2003");
    Expect(b, "user_joined 2001");
    b.Kill();
    Expect(a, "offline 2003");
}

// The broker refuses the token: the connection is lost for good with the
// token as its cause, and the join is reported failed.
TEST_F(RtcManagerBroker, RefusedTokenIsALostConnectionAndAFailedJoin)
{
    vanetest::CPeerProcess bad;
    ASSERT_TRUE(bad.Start(L"rtc_mgr_peer.exe", L"2004 wrong-token class-m"));
    Expect(bad, "joinfailed 2 0:2,2,8");
    const int lost = bad.lines.WaitFor("lost 2 0", 0);
    const int failed = bad.lines.WaitFor("joinfailed", 0);
    EXPECT_TRUE(lost >= 0 && lost < failed) << bad.lines.All();
    EXPECT_FALSE(bad.lines.Has("joined")) << bad.lines.All();
}

TEST_F(RtcManagerBroker, BrokerRestartIsRetryingThenConnected)
{
    vanetest::CPeerProcess a, b;
    Join(a, 2001);
    Join(b, 2002);
    Expect(a, "user_joined 2002");
    const size_t mark = a.lines.Size();
    ASSERT_EQ(vanetest::ControlBroker(broker, "/restart"), "ok");
    Expect(a, "connected", mark);
    const int lost = a.lines.WaitFor("lost 1 1", 0, mark);
    const int back = a.lines.WaitFor("connected", 0, mark);
    EXPECT_TRUE(lost >= 0 && back > lost) << a.lines.All();
    Expect(a, "rejoined", mark);
    // Both are back in the channel: a mute still crosses.
    const size_t again = a.lines.Size();
    b.Send("mutevideo 1");
    Expect(a, "mutevideo 2002 1", again);
}

// An error and a warning raised in another process's engine (through its
// control topic on the broker) reach the engine event handler there, with
// their code and text: the error as the record the converter logs, the
// warning as the handler's own line. Neither is an event of the manager.
TEST_F(RtcManagerBroker, InjectedErrorAndWarningReachTheEngineHandlers)
{
    vanetest::CPeerProcess a, b;
    Join(a, 2001);
    Join(b, 3000000005u);
    vanetest::CBrokerControl control;
    ASSERT_TRUE(control.Open(broker, "media-test-control", kWaitMs)) << control.sink.lines.All();
    const size_t markA = a.lines.Size(), markB = b.lines.Size();
    ASSERT_TRUE(
        control.Send("ctl/rtc-3000000005", "{\"cmd\":\"error\",\"code\":1003,\"text\":\"start camera failed\"}"));
    ASSERT_TRUE(control.Send("ctl/rtc-3000000005", "{\"cmd\":\"warning\",\"code\":104,\"text\":\"lookup timed out\"}"));
    Expect(b, "log AgoraRtcMsgCallBack::OnRtcMsg: engine error, code=1003, text=start camera failed", markB);
    Expect(b, "log CAGEngineEventHandler::onWarning: engine warning, code=104, text=lookup timed out", markB);
    // Only the addressed participant: the other one's control topic is its own.
    ASSERT_TRUE(control.Send("ctl/rtc-2001", "{\"cmd\":\"error\",\"code\":17,\"text\":\"\"}"));
    Expect(a, "log AgoraRtcMsgCallBack::OnRtcMsg: engine error, code=17, text=", markA);
    EXPECT_EQ(a.lines.All().find("code=1003"), std::string::npos) << a.lines.All();
    EXPECT_EQ(b.lines.All().find("code=17,"), std::string::npos) << b.lines.All();
    EXPECT_FALSE(b.lines.Has("error ")) << "no manager event: " << b.lines.All();
    a.Send("quit");
    b.Send("quit");
    EXPECT_EQ(a.Wait(kWaitMs), 0);
    EXPECT_EQ(b.Wait(kWaitMs), 0);
}

}  // namespace
