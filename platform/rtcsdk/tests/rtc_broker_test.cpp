// The audio/video layer over a real mosquitto broker (started by the test's
// fixture step): two and three processes in one channel see each other join,
// mute, speak and leave, also when one is killed (its last will); a refused
// token, a broker restart and a fault sent on the control topic reach the
// handler; the trace of a child process has its calls and callbacks and no
// token.
#include <windows.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/mqttlink/mqtt_link.h"
#include "tests/support/broker.h"
#include "tests/support/fakes/mqtt_sink_recorder.h"
#include "tests/support/peer_process.h"
#include "platform/rtcsdk/rtc_sdk.h"
#include "platform/rtcsdk/tests/rtc_recorder.h"
#include "tests/support/test_env.h"

using namespace agora::rtc;

namespace {

const unsigned kWaitMs = 30000;

class RtcBroker : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(vanetest::SetUpBroker(broker)); }
    void TearDown() override
    {
        if (engine)
            engine->release(false);
    }
    void Join(uid_t uid, const std::string& token)
    {
        engine = createAgoraRtcEngine();
        RtcEngineContext context;
        context.appId = "app1";
        context.eventHandler = &recorder;
        ASSERT_EQ(engine->initialize(context), 0);
        ASSERT_EQ(engine->enableVideo(), 0);
        ASSERT_EQ(engine->joinChannel(token.c_str(), "class-1", "", uid), 0);
        ASSERT_GE(recorder.lines.WaitFor("joined class-1 " + std::to_string(uid), kWaitMs), 0) << recorder.lines.All();
    }
    void StartPeer(vanetest::CPeerProcess& peer, uid_t uid)
    {
        const std::wstring id = std::to_wstring(uid);
        ASSERT_TRUE(peer.Start(L"rtc_peer.exe", id + L" tok-" + id + L" class-1"));
        ASSERT_GE(peer.lines.WaitFor("joined class-1 " + std::to_string(uid), kWaitMs), 0) << peer.lines.All();
    }

    vanetest::BrokerFixture broker;
    CRtcRecorder recorder;
    IRtcEngine* engine = nullptr;
};

TEST_F(RtcBroker, ThreeProcessesSeeEachOtherJoinMuteSpeakAndLeave)
{
    Join(1001, "tok-1001");
    vanetest::CPeerProcess second, third;
    StartPeer(second, 1002);
    StartPeer(third, 3000000000u);  // a uid above 2^31 travels whole
    EXPECT_GE(recorder.lines.WaitFor("user_joined 1002", kWaitMs), 0) << recorder.lines.All();
    EXPECT_GE(recorder.lines.WaitFor("user_joined 3000000000", kWaitMs), 0) << recorder.lines.All();
    EXPECT_GE(second.lines.WaitFor("user_joined 1001", kWaitMs), 0) << second.lines.All();
    EXPECT_GE(second.lines.WaitFor("user_joined 3000000000", kWaitMs), 0) << second.lines.All();
    EXPECT_GE(third.lines.WaitFor("user_joined 1002", kWaitMs), 0) << third.lines.All();
    // Everybody publishes audio and video: nobody is seen muted.
    EXPECT_FALSE(second.lines.Has("mutevideo 1001 1"));
    EXPECT_FALSE(second.lines.Has("muteaudio 1001 1"));

    size_t mark = recorder.lines.Size();
    second.Send("mutevideo 1");
    EXPECT_GE(recorder.lines.WaitFor("mutevideo 1002 1", kWaitMs, mark), 0) << recorder.lines.All();
    EXPECT_GE(third.lines.WaitFor("mutevideo 1002 1", kWaitMs), 0) << third.lines.All();
    second.Send("mutevideo 0");
    EXPECT_GE(recorder.lines.WaitFor("mutevideo 1002 0", kWaitMs, mark), 0) << recorder.lines.All();
    second.Send("muteaudio 1");
    EXPECT_GE(recorder.lines.WaitFor("muteaudio 1002 1", kWaitMs, mark), 0) << recorder.lines.All();

    // The third speaks: its volume reaches the others' indications.
    ASSERT_EQ(
        engine->getParameter()->setObject("che.audio.volume_indication", "{\"interval\":200,\"smooth\":3,\"vad\":1}"),
        0);
    third.Send("fault {\"cmd\":\"speak\",\"volume\":180}");
    EXPECT_GE(recorder.lines.WaitFor("volume 3000000000 180", kWaitMs, mark), 0) << recorder.lines.All();

    // A clean leave and a killed process both end as offline.
    second.Send("leave");
    EXPECT_GE(recorder.lines.WaitFor("offline 1002", kWaitMs, mark), 0) << recorder.lines.All();
    third.Kill();
    EXPECT_GE(recorder.lines.WaitFor("offline 3000000000", kWaitMs, mark), 0) << recorder.lines.All();
}

TEST_F(RtcBroker, KilledParticipantLeavesThroughItsLastWill)
{
    Join(1001, "tok-1001");
    vanetest::CPeerProcess second;
    StartPeer(second, 1002);
    ASSERT_GE(recorder.lines.WaitFor("user_joined 1002", kWaitMs), 0) << recorder.lines.All();
    second.Kill();
    EXPECT_GE(recorder.lines.WaitFor("offline 1002", kWaitMs), 0) << recorder.lines.All();
}

TEST_F(RtcBroker, RefusedTokenIsAFailedConnectionWithReasonEight)
{
    engine = createAgoraRtcEngine();
    RtcEngineContext context;
    context.appId = "app1";
    context.eventHandler = &recorder;
    ASSERT_EQ(engine->initialize(context), 0);
    ASSERT_EQ(engine->joinChannel("wrong", "class-1", "", 1004), 0);
    EXPECT_GE(recorder.lines.WaitFor("state 5 8", kWaitMs), 0) << recorder.lines.All();
    EXPECT_FALSE(recorder.lines.Has("joined"));
}

TEST_F(RtcBroker, BrokerRestartIsReconnectingThenRejoined)
{
    Join(1001, "tok-1001");
    vanetest::CPeerProcess second;
    StartPeer(second, 1002);
    ASSERT_GE(recorder.lines.WaitFor("user_joined 1002", kWaitMs), 0) << recorder.lines.All();
    const size_t mark = recorder.lines.Size();
    ASSERT_EQ(vanetest::ControlBroker(broker, "/restart"), "ok");
    const int lost = recorder.lines.WaitFor("state 4 2", kWaitMs, mark);
    const int back = recorder.lines.WaitFor("rejoined class-1 1001", kWaitMs, mark);
    EXPECT_TRUE(lost >= 0 && back > lost) << recorder.lines.All();
    EXPECT_GE(recorder.lines.WaitFor("state 3 1", kWaitMs, mark), 0);
    EXPECT_GE(second.lines.WaitFor("rejoined class-1 1002", kWaitMs), 0) << second.lines.All();
    // Both published their state again: a mute still crosses.
    second.Send("mutevideo 1");
    EXPECT_GE(recorder.lines.WaitFor("mutevideo 1002 1", kWaitMs, mark), 0) << recorder.lines.All();
}

LRESULT CALLBACK PlainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_ERASEBKGND)
        return 1;
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

HWND VideoWindow(int x, int y)
{
    static bool registered = false;
    if (!registered) {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = PlainProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"VaneRtcRemoteView";
        registered = RegisterClassW(&wc) != 0;
    }
    return CreateWindowExW(WS_EX_TOPMOST, L"VaneRtcRemoteView", L"remote", WS_POPUP | WS_VISIBLE, x, y, 160, 120,
                           nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

COLORREF CentrePixel(HWND hwnd)
{
    POINT pt = {80, 60};
    ClientToScreen(hwnd, &pt);
    HDC screen = GetDC(nullptr);
    const COLORREF c = GetPixel(screen, pt.x, pt.y);
    ReleaseDC(nullptr, screen);
    return c;
}

// A remote participant's video is painted into the bound window in its colour,
// from the stream the pull setting chose; a default mute holds it back until
// the participant is unmuted.
TEST_F(RtcBroker, RemoteVideoFollowsPullSettingsAndDefaultMute)
{
    Join(1001, "tok-1001");
    HWND low = VideoWindow(40, 300), high = VideoWindow(240, 300);
    ASSERT_TRUE(low && high);
    VideoCanvas canvas;
    canvas.view = low;
    canvas.uid = 1002;
    ASSERT_EQ(engine->setupRemoteVideo(canvas), 0);
    canvas.view = high;
    canvas.uid = 1003;
    ASSERT_EQ(engine->setupRemoteVideo(canvas), 0);
    ASSERT_EQ(engine->setRemoteVideoStreamType(1002, REMOTE_VIDEO_STREAM_LOW), 0);
    vanetest::CPeerProcess second;
    StartPeer(second, 1002);
    EXPECT_GE(recorder.lines.WaitFor("first_remote 1002 320x180", kWaitMs), 0) << recorder.lines.All();
    const COLORREF colour = static_cast<COLORREF>(SyntheticVideoColour(1002));
    EXPECT_TRUE(vanetest::WaitUntil([&] { return CentrePixel(low) == colour; }, kWaitMs))
        << std::hex << CentrePixel(low) << " expected " << colour;

    ASSERT_EQ(engine->setDefaultMuteAllRemoteVideoStreams(true), 0);
    vanetest::CPeerProcess third;
    StartPeer(third, 1003);
    ASSERT_GE(recorder.lines.WaitFor("user_joined 1003", kWaitMs), 0);
    // Two network-quality rounds later frames would long have been shown.
    const int first = recorder.lines.WaitFor("quality 1003", kWaitMs);
    ASSERT_GE(recorder.lines.WaitFor("quality 1003", kWaitMs, first + 1), 0);
    EXPECT_FALSE(recorder.lines.Has("first_remote 1003")) << recorder.lines.All();
    ASSERT_EQ(engine->getParameter()->setObject("rtc.video.mute_peer", "{\"uid\":1003,\"mute\":false}"), 0);
    EXPECT_GE(recorder.lines.WaitFor("first_remote 1003 640x480", kWaitMs), 0) << recorder.lines.All();
    engine->release(false);
    engine = nullptr;
    DestroyWindow(low);
    DestroyWindow(high);
}

// Without the broker for longer than the give-up time the engine fails.
TEST_F(RtcBroker, BrokerGoneForGoodIsGivenUp)
{
    _putenv("VANE_MQTT_GIVEUP_MS=1500");
    Join(1001, "tok-1001");
    ASSERT_EQ(vanetest::ControlBroker(broker, "/stop"), "ok");
    const int lost = recorder.lines.WaitFor("state 4 2", kWaitMs);
    const int failed = recorder.lines.WaitFor("state 5 2", kWaitMs);
    _putenv("VANE_MQTT_GIVEUP_MS=");
    EXPECT_TRUE(lost >= 0 && failed > lost) << recorder.lines.All();
}

// Faults reach another process through its control topic, written only by
// the fixture's control identity.
TEST_F(RtcBroker, ControlTopicSetsAPeersNetworkQuality)
{
    Join(1001, "tok-1001");
    vanetest::CPeerProcess second;
    StartPeer(second, 1002);
    ASSERT_GE(second.lines.WaitFor("quality 0", kWaitMs), 0) << second.lines.All();
    vanetest::CBrokerControl control;
    ASSERT_TRUE(control.Open(broker, "test-control", kWaitMs)) << control.sink.lines.All();
    ASSERT_TRUE(control.Send("ctl/rtc-1002", "{\"cmd\":\"quality\",\"tx\":4,\"rx\":2}"));
    EXPECT_GE(second.lines.WaitFor("quality 0 4 2", kWaitMs), 0) << second.lines.All();
    EXPECT_GE(recorder.lines.WaitFor("quality 1002 4 2", kWaitMs), 0) << recorder.lines.All();
    control.Close();
}

// The child's trace (JSON lines in the fixture folder) holds its join and the
// callbacks, and never its token.
TEST_F(RtcBroker, TraceOfAChildHasCallsAndCallbacksButNoToken)
{
    const std::wstring dir = vanetest::FixtureFile("");
    _wputenv((L"VANE_SDK_TRACE_DIR=" + dir.substr(0, dir.size() - 1)).c_str());
    vanetest::CPeerProcess second;
    StartPeer(second, 1003);
    second.Send("quit");
    ASSERT_GE(second.lines.WaitFor("released", kWaitMs), 0);
    ASSERT_EQ(second.Wait(kWaitMs), 0);
    _putenv("VANE_SDK_TRACE_DIR=");
    const std::string trace =
        vanetest::ReadFileBytes(vanetest::FixtureFile("rtc-" + std::to_string(second.Pid()) + ".jsonl"));
    EXPECT_NE(trace.find("\"name\":\"joinChannel\""), std::string::npos) << trace;
    EXPECT_NE(trace.find("\"name\":\"onJoinChannelSuccess\""), std::string::npos) << trace;
    EXPECT_NE(trace.find("\"uid\":1003"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("tok-1003"), std::string::npos) << "a token reached the trace";
}

}  // namespace
