// The engine wrapper, the engine events, the RTC handler, the device managers
// and the stream settings over our audio/video layer working alone (no
// broker). What reaches the engine is read back from the layer's trace.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "media/agora_engine.h"
#include "media/agora_engine_events.h"
#include "media/agora_rtc_handler.h"
#include "media/rtc_handler_mgr.h"
#include "media/tests/rtc_test_support.h"
#include "media/tests/rtc_trace.h"
#include "platform/glog/glog_test_hooks.h"
#include "tests/support/broker.h"
#include "tests/support/test_env.h"

namespace {

// Upper limit in milliseconds for the waits on callbacks and lines that arrive from other threads.
// It only has to be generous, since no test here measures speed.
const unsigned kWaitMs = 15000;

// Before the engine exists: alone, traced, and with devices whose ids are not
// ASCII.
const bool g_environment = [] {
    // Runs while the program's static objects are initialised, so before main and before a test
    // body can create the process-wide engine. Keep this setup here rather than in a fixture,
    // because an engine made earlier would not have started with these settings.
    vanetest::UseNoBroker();
    // AgoraDevices.ListsSelectsAndTests depends on this list: two microphones, two cameras, and
    // the non-ASCII entry second in each pair. Changing an id, a name or the order here means
    // changing the expected values there.
    _wputenv(L"VANE_RTC_DEVICES={\"microphones\":[{\"id\":\"vmic-0\",\"name\":\"Mic\"},"
             L"{\"id\":\"mic-\u00e9\u9ea6\",\"name\":\"Micro \u00e9\"}],"
             L"\"cameras\":[{\"id\":\"vcam-0\",\"name\":\"Cam\"},{\"id\":\"cam-\u6444\",\"name\":\"Cam 2\"}],"
             L"\"speakers\":[{\"id\":\"vspk-0\",\"name\":\"Speaker\"}]}");
    // The returned value initialises the constant above, and that initialisation is what makes the
    // whole lambda run without a call from any test.
    return rtctest::StartTrace();
}();

using rtctest::CallsSince;
using rtctest::Describe;
using rtctest::TraceMark;

// The converted records, described as one line each.
class CCaptureSink : public IRtcMsgCallBack {
public:
    // Turns one record into "<id> <fields...>" so that a test can compare plain strings. The casts
    // are tried in order and the first match wins, so a record type derived from another one
    // listed here would have to stand before its base. A type that matches no branch still leaves
    // a line with its id alone.
    void OnRtcMsg(int id, std::unique_ptr<RtcRecord> record) override
    {
        // The id comes first and each branch adds its own leading space. An empty channel name
        // therefore shows as two spaces in a row, as in "1028  2 2 8" for a join that failed
        // before any channel was known.
        std::string line = std::to_string(id);
        RtcRecord* r = record.get();
        if (auto* x = dynamic_cast<RtcChannelJoined*>(r))
            line += " " + x->channelId;
        else if (auto* x = dynamic_cast<RtcChannelReJoined*>(r))
            line += " " + x->channelId;
        else if (auto* x = dynamic_cast<RtcChannelJoinFailed*>(r))
            line += " " + x->channelId + " " + std::to_string(x->kind) + " " + std::to_string(x->stateCode) + " " +
                std::to_string(x->reasonCode);
        else if (auto* x = dynamic_cast<RtcConnectionLost*>(r))
            line += " " + std::to_string(x->kind) + " " + std::to_string(x->stateCode) + " " +
                std::to_string(x->retrying) + " " + std::to_string(x->reasonCode);
        else if (auto* x = dynamic_cast<RtcConnectionConnected*>(r))
            line += " " + std::to_string(x->kind);
        else if (auto* x = dynamic_cast<RtcUserJoined*>(r))
            line += " " + std::to_string(x->uid);
        else if (auto* x = dynamic_cast<RtcUserOffline*>(r))
            line += " " + std::to_string(x->uid);
        else if (auto* x = dynamic_cast<RtcUserAudioVolume*>(r)) {
            // The total comes first, then uid:volume:level for each speaker, as in "1038 total 200
            // 3000000000:255:6 0:41:0". With no speakers only the total remains, "1038 total 0".
            line += " total " + std::to_string(x->totalVolume);
            for (auto& i : x->items)
                line += " " + std::to_string(i.uid) + ":" + std::to_string(i.volume) + ":" + std::to_string(i.level);
        } else if (auto* x = dynamic_cast<RtcUserNetworkQuality*>(r)) {
            // One uid:tx:rx:quality group per item. The first three are the engine's figures and
            // the last is the converted grade, so "9:2:3:5" reads as user 9, tx 2, rx 3, grade 5.
            for (auto& i : x->items)
                line += " " + std::to_string(i.uid) + ":" + std::to_string(i.txQuality) + ":" +
                    std::to_string(i.rxQuality) + ":" + std::to_string(i.quality);
        } else if (auto* x = dynamic_cast<RtcUserMuteAudio*>(r))
            line += " " + std::to_string(x->uid) + " " + std::to_string(x->muted);
        else if (auto* x = dynamic_cast<RtcUserMuteVideo*>(r))
            line += " " + std::to_string(x->uid) + " " + std::to_string(x->muted);
        else if (auto* x = dynamic_cast<RtcFirstLocalVideoFrame*>(r))
            line +=
                " " + std::to_string(x->width) + "x" + std::to_string(x->height) + " " + std::to_string(x->elapsedMs);
        else if (auto* x = dynamic_cast<RtcFirstRemoteVideoFrame*>(r))
            line += " " + std::to_string(x->uid) + " " + std::to_string(x->width) + "x" + std::to_string(x->height);
        else if (auto* x = dynamic_cast<RtcVideoDeviceStateChanged*>(r))
            line += " " + x->deviceId + " " + std::to_string(x->deviceType) + " " + std::to_string(x->deviceState);
        else if (auto* x = dynamic_cast<RtcLocalVideoStateChanged*>(r))
            line += " " + std::to_string(x->state) + " " + std::to_string(x->error);
        // The vector has no lock. It may be read only by a test that fires the events on its own
        // thread, as ConversionTable does; a test with a second thread has to use the counter
        // instead.
        lines.push_back(line);
        ++count;
    }
    std::vector<std::string> lines;
    // Atomic because SinksReplacedWhileEventsFlow reads it while the engine thread may still be
    // inside OnRtcMsg.
    std::atomic<int> count{0};
};

// GetInstance without an id makes the engine but does not initialise it.
// (First in this program: the engine is process-wide.)
TEST(AgoraEngine, GetInstanceWithoutIdDoesNotInitialise)
{
    const size_t mark = TraceMark();
    // Looks at the whole trace from its start, not from the mark. If the tests are shuffled and
    // another one has already initialised the engine, what is checked here can no longer be
    // observed, so the test is skipped instead of failing.
    if (!CallsSince(0, "initialize").empty())
        GTEST_SKIP() << "the engine was initialised before this test";
    CAgoraEngine* engine = CAgoraEngine::GetInstance();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(CAgoraEngine::GetInstance(), engine);
    ASSERT_NE(CAgoraEngine::GetEngine(), nullptr);
    // The raw engine pointer is available although nothing was initialised, so a non-null
    // GetEngine() is no proof of a ready engine.
    EXPECT_TRUE(CallsSince(mark, "initialize").empty()) << Describe(mark);
    // The first call that carries an id is the one that initialises, on the instance that already
    // exists. Exactly one initialize call with that id must follow.
    CAgoraEngine::GetInstance(L"app1");
    const auto init = CallsSince(mark, "initialize");
    ASSERT_EQ(init.size(), 1u) << Describe(mark);
    EXPECT_EQ(init[0].Field("appId"), "app1");
    EXPECT_FALSE(CAgoraEngine::GetSdkVersion().empty());
}

// Every engine event through both stages: the record and message the
// converter makes of it (the edge values of each mapping), or nothing.
TEST(AgoraEngineEvents, ConversionTable)
{
    using namespace agora::rtc;
    // Builds the chain that the program uses: the process-wide event handler calls the converter,
    // and the converter calls the sink. These two local shared_ptrs are what keeps the stages
    // alive, and the end of the test drops them one after the other.
    auto sink = std::make_shared<CCaptureSink>();
    auto converter = std::make_shared<AgoraRtcMsgCallBack>();
    converter->SetMsgCallBack(sink);
    CAGEngineEventHandler& h = CAGEngineEventHandler::GetInstance();
    h.SetMsgCallBack(converter);
    // The first uid is above 2147483647 and would print as a negative number if some stage stored
    // it as a signed 32-bit value. The volumes mark the ends of the level mapping: 255 gives level
    // 6, while 41 still gives level 0.
    const AudioVolumeInfo speakers[2] = {{3000000000u, 255, 1}, {0, 41, 0}};
    struct Case {
        const char* what;
        std::function<void()> fire;
        // The records in the order they must arrive. One event can give two records, and an empty
        // list means that the event is swallowed.
        std::vector<std::string> expected;
    };
    // The rows share one converter and depend on their order, since it remembers whether a join
    // has succeeded. A failure before "join" gives 1031 and 1028, the same state after it gives
    // 1031 alone, and after "leave" both come again, now with the remembered name class-1.
    // Reconnecting sets the retry flag and gives no failed join, even before a join. The second
    // number of 1031 is 2 for the token reasons 8 and 9, and 1 for reasons 3 and 4. Insert a new
    // row with that state in mind.
    const Case cases[] = {
        // Before any join, a failed connection is also a failed join.
        {"failed before join",
         [&] { h.onConnectionStateChanged(CONNECTION_STATE_FAILED, CONNECTION_CHANGED_INVALID_TOKEN); },
         {"1031 2 2 0 8", "1028  2 2 8"}},
        {"reconnecting before join",
         [&] { h.onConnectionStateChanged(CONNECTION_STATE_RECONNECTING, CONNECTION_CHANGED_TOKEN_EXPIRED); },
         {"1031 2 2 1 9"}},
        {"join", [&] { h.onJoinChannelSuccess("class-1", 4294967295u, 12); }, {"1026 class-1"}},
        {"rejoin", [&] { h.onRejoinChannelSuccess("class-1", 7, 12); }, {"1027 class-1"}},
        {"failed after join",
         [&] { h.onConnectionStateChanged(CONNECTION_STATE_FAILED, CONNECTION_CHANGED_BANNED_BY_SERVER); },
         {"1031 2 1 0 3"}},
        {"connected",
         [&] { h.onConnectionStateChanged(CONNECTION_STATE_CONNECTED, CONNECTION_CHANGED_JOIN_SUCCESS); },
         {"1032 2"}},
        {"connecting",
         [&] { h.onConnectionStateChanged(CONNECTION_STATE_CONNECTING, CONNECTION_CHANGED_CONNECTING); },
         {}},
        {"disconnected",
         [&] { h.onConnectionStateChanged(CONNECTION_STATE_DISCONNECTED, CONNECTION_CHANGED_LEAVE_CHANNEL); },
         {}},
        {"user joined", [&] { h.onUserJoined(3000000000u, 5); }, {"1036 3000000000"}},
        {"user offline", [&] { h.onUserOffline(4294967295u, USER_OFFLINE_DROPPED); }, {"1037 4294967295"}},
        {"volume", [&] { h.onAudioVolumeIndication(speakers, 2, 200); }, {"1038 total 200 3000000000:255:6 0:41:0"}},
        {"no speakers", [&] { h.onAudioVolumeIndication(nullptr, 0, 0); }, {"1038 total 0"}},
        {"quality 2/3", [&] { h.onNetworkQuality(9, 2, 3); }, {"1039 9:2:3:5"}},
        {"quality 0/3", [&] { h.onNetworkQuality(9, 0, 3); }, {"1039 9:0:3:1"}},
        {"quality 6/6", [&] { h.onNetworkQuality(9, 6, 6); }, {"1039 9:6:6:0"}},
        {"quality 8/8", [&] { h.onNetworkQuality(9, 8, 8); }, {"1039 9:8:8:1"}},
        {"quality 1/5", [&] { h.onNetworkQuality(9, 1, 5); }, {"1039 9:1:5:6"}},
        {"quality 4/4", [&] { h.onNetworkQuality(9, 4, 4); }, {"1039 9:4:4:3"}},
        {"quality 5/5", [&] { h.onNetworkQuality(9, 5, 5); }, {"1039 9:5:5:2"}},
        {"mute audio", [&] { h.onUserMuteAudio(5, true); }, {"1040 5 1"}},
        {"mute video", [&] { h.onUserMuteVideo(5, false); }, {"1041 5 0"}},
        {"first local", [&] { h.onFirstLocalVideoFrame(640, 480, 33); }, {"1042 640x480 33"}},
        {"first remote frame", [&] { h.onFirstRemoteVideoFrame(5, 320, 180, 1); }, {}},
        {"first remote decoded", [&] { h.onFirstRemoteVideoDecoded(5, 320, 180, 1); }, {"1043 5 320x180"}},
        {"device unplugged", [&] { h.onVideoDeviceStateChanged("vcam-0", 3, 8); }, {"1044 vcam-0 3 4"}},
        {"device state 16", [&] { h.onVideoDeviceStateChanged("vcam-0", 3, 16); }, {"1044 vcam-0 3 0"}},
        {"device not present", [&] { h.onVideoDeviceStateChanged("x", 0, 4); }, {"1044 x 0 3"}},
        {"device type 7", [&] { h.onVideoDeviceStateChanged("x", 7, 1); }, {"1044 x -1 1"}},
        {"local video",
         [&] { h.onLocalVideoStateChanged(LOCAL_VIDEO_STREAM_STATE_FAILED, LOCAL_VIDEO_STREAM_ERROR_DEVICE_BUSY); },
         {"1045 3 3"}},
        {"warning", [&] { h.onWarning(1, "w"); }, {}},
        {"statistics", [&] { h.onRtcStats(RtcStats()); }, {}},
        {"error", [&] { h.onError(17, nullptr); }, {}},
        {"audio quality", [&] { h.onAudioQuality(5, 1, 2, 3); }, {}},
        {"connection lost", [&] { h.onConnectionLost(); }, {}},
        // After a leave the next failure ends a join again.
        {"leave", [&] { h.onLeaveChannel(RtcStats()); }, {}},
        {"failed after leave",
         [&] { h.onConnectionStateChanged(CONNECTION_STATE_FAILED, CONNECTION_CHANGED_JOIN_FAILED); },
         {"1031 2 1 0 4", "1028 class-1 2 1 4"}},
    };
    for (const Case& c : cases) {
        // Each row is compared with its own lines only; the converter's join state is deliberately
        // carried over.
        sink->lines.clear();
        // The lines are read straight after this call, so both stages have to finish on the
        // calling thread before the engine's callback returns.
        c.fire();
        EXPECT_EQ(sink->lines, c.expected) << c.what;
    }
    // Sinks that are gone are skipped.
    sink.reset();
    // The converter is still alive but its sink has expired. There is no value to compare; the
    // event just has to be dropped without touching the freed sink.
    h.onUserJoined(1, 1);
    converter.reset();
    // Now the first link is gone too, so the handler itself has to notice that its target has
    // expired.
    h.onUserJoined(1, 1);
    // The handler is one object for the whole process, so the expired target is cleared for the
    // tests that follow.
    h.SetMsgCallBack(std::weak_ptr<IRtcMsgCallBack>());
}

// Sinks replaced and released while the engine thread keeps calling: each
// event reaches a live sink or none, never one that was freed.
TEST(AgoraEngineEvents, SinksReplacedWhileEventsFlow)
{
    CAGEngineEventHandler& h = CAGEngineEventHandler::GetInstance();
    std::atomic<bool> stop{false};
    std::atomic<int> fired{0};
    // Stands in for the SDK's callback thread. It uses this function's locals by reference, so it
    // must be joined before they go out of scope. Use no ASSERT between here and the join: its
    // early return would destroy a thread that is still joinable, which ends the program.
    std::thread engine([&] {
        while (!stop) {
            h.onUserJoined(9, 1);
            h.onNetworkQuality(9, 2, 2);
            // Counted after both events, so one step of the counter stands for one complete pass
            // of the loop.
            ++fired;
        }
    });
    size_t heard = 0;
    for (int round = 0; round < 300; ++round) {
        auto sink = std::make_shared<CCaptureSink>();
        auto converter = std::make_shared<AgoraRtcMsgCallBack>();
        converter->SetMsgCallBack(sink);
        h.SetMsgCallBack(converter);
        // Two passes are needed, not one. If the counter reads 10, the pass that makes it 11 may
        // have fired its events before the new target was set. The pass that makes it 12 began
        // after that, so its events met the new sink.
        const int until = fired + 2;
        while (fired < until)
            Sleep(0);
        // The target is cleared before the converter is released, while the thread keeps firing.
        // An event already on its way may still be running at this point, and that overlap is what
        // the test is after.
        h.SetMsgCallBack(std::weak_ptr<IRtcMsgCallBack>());
        converter.reset();
        // A late event may still raise the counter after this read, so the sum is a lower bound.
        // That is enough for the final check, which only shows that the sinks were really reached.
        heard += static_cast<size_t>(sink->count.load());
    }
    stop = true;
    engine.join();
    EXPECT_GT(heard, 0u);
}

// Each operation's parameter text, for both values of its switch: built with
// escaping, and accepted by the engine's strict parser.
TEST(AgoraEngine, ParameterTexts)
{
    // The id is passed so that the engine is initialised even when this test is run alone.
    CAgoraEngine* e = CAgoraEngine::GetInstance(L"app1");
    struct Case {
        const char* call;  // the engine call that carries it
        std::function<bool(bool)> run;
        // Also selects the trace field to compare: an empty key means the text is in "json", any
        // other key means it is in "value".
        std::function<std::string(bool)> key;  // setObject's key, or "" for setParameters
        std::function<std::string(bool)> text;
    };
    auto b = [](bool v) { return std::string(v ? "true" : "false"); };
    auto none = [](bool) { return std::string(); };
    // The uids 4294967295 and 2147483648 do not fit a signed 32-bit number, so a wrong conversion
    // would show as a minus sign. The two rows that mute all peers send a bare true or false as
    // the value, which is why they can use b itself as their text.
    const Case cases[] = {
        {"setParameters", [&](bool v) { return e->SetWebInterop(v); }, none,
         [&](bool v) {
             // Compared as a string and not as parsed JSON, so the order of the keys and the
             // absence of spaces count as well.
             return "{\"rtc.video.web_h264_interop_enable\":" + b(v) +
                 ",\"che.video.web_h264_interop_enable\":" + b(v) + "}";
         }},
        {"setParameters", [&](bool v) { return e->EnableLocalVideo(v); }, none,
         [&](bool v) {
             // All four keys follow the one switch, so capture, local render and sending are
             // turned on and off together.
             return "{\"rtc.video.capture\":" + b(v) + ",\"che.video.local.capture\":" + b(v) +
                 ",\"che.video.local.render\":" + b(v) + ",\"che.video.local.send\":" + b(v) + "}";
         }},
        {"setParameters", [&](bool v) { return e->MuteLocalAudio(v); }, none,
         [&](bool v) { return "{\"rtc.audio.mute_me\":" + b(v) + ",\"che.audio.mute_me\":" + b(v) + "}"; }},
        {"setParameters", [&](bool v) { return e->MuteLocalVideo(v); }, none,
         [&](bool v) { return "{\"rtc.video.mute_me\":" + b(v) + ",\"che.video.local.send\":" + b(!v) + "}"; }},
        {"setObject", [&](bool v) { return e->MuteRemoteVideo(4294967295u, v); },
         [](bool) { return std::string("rtc.video.mute_peer"); },
         [&](bool v) { return "{\"uid\":4294967295,\"mute\":" + b(v) + "}"; }},
        {"setObject", [&](bool v) { return e->MuteRemoteAudio(2147483648u, v); },
         [](bool) { return std::string("rtc.audio.mute_peer"); },
         [&](bool v) { return "{\"uid\":2147483648,\"mute\":" + b(v) + "}"; }},
        {"setObject", [&](bool v) { return e->MuteAllRemoteAudio(v); },
         [](bool) { return std::string("rtc.audio.mute_peers"); }, b},
        {"setObject", [&](bool v) { return e->MuteAllRemoteVideo(v); },
         [](bool) { return std::string("rtc.video.mute_peers"); }, b},
        {"setParameters", [&](bool v) { return e->EnableLoopbackRecording(v); }, none,
         [&](bool v) { return "{\"che.audio.loopback.recording\":" + b(v) + "}"; }},
        // A name with quotes and a backslash stays one value.
        {"setParameters", [&](bool v) { return e->EnableLoopbackRecording(v, L"Speakers \"A\" \\ 1"); }, none,
         [&](bool v) {
             return "{\"che.audio.loopback.deviceName\":\"Speakers \\\"A\\\" \\\\ "
                    "1\",\"che.audio.loopback.recording\":" +
                 b(v) + "}";
         }},
        {"setObject", [&](bool v) { return e->StartAudioFile(L"C:\\music\\a \"b\".wav", v, !v, 1); },
         [](bool) { return std::string("che.audio.start_file_as_playout"); },
         [&](bool v) {
             // The replace flag is passed as the opposite of loopback, so swapping the two
             // arguments on the way to the engine would fail for both values of the switch.
             return "{\"filePath\":\"C:\\\\music\\\\a \\\"b\\\".wav\",\"loopback\":" + b(v) + ",\"replace\":" + b(!v) +
                 ",\"cycle\":1}";
         }},
        {"setParameters", [&](bool v) { return e->EnableDualStream(v); }, none,
         [&](bool v) {
             // The two keys take different kinds of value: a JSON boolean for the first, the
             // number 1 or 0 for the second.
             return "{\"rtc.dual_stream_mode\":" + b(v) + ",\"che.video.enableLowBitRateStream\":" + (v ? "1" : "0") +
                 "}";
         }},
        {"setObject", [&](bool v) { return e->EnableVolumeIndication(v ? -5 : 500, 3); },
         [](bool) { return std::string("che.audio.volume_indication"); },
         [](bool v) {
             // A negative interval is raised to 0, so -5 is sent as 0, while 500 passes unchanged.
             // The smoothing value 3 is the caller's own.
             return std::string(v ? "{\"interval\":0,\"smooth\":3,\"vad\":1}"
                                  : "{\"interval\":500,\"smooth\":3,\"vad\":1}");
         }},
    };
    for (const Case& c : cases) {
        // True comes first and false last, which leaves every switch of this process-wide engine
        // off. The check of the two mute flags at the end relies on this order.
        for (bool v : {true, false}) {
            const size_t mark = TraceMark();
            EXPECT_TRUE(c.run(v)) << c.text(v);
            const auto calls = CallsSince(mark, c.call);
            // Exactly one call of that name is allowed, so an operation that sent its text twice
            // or split it would fail here.
            ASSERT_EQ(calls.size(), 1u) << Describe(mark);
            EXPECT_EQ(calls[0].Field(c.key(v).empty() ? "json" : "value"), c.text(v));
            if (!c.key(v).empty()) {
                EXPECT_EQ(calls[0].Field("key"), c.key(v));
            }
            // A text sent correctly could still be refused; the result 0 shows that the engine's
            // parser took it.
            EXPECT_EQ(calls[0].Field("result"), "0");
        }
    }
    // The last pass unmuted both, so this shows that the remembered flags follow the calls back to
    // false as well.
    EXPECT_TRUE(e->IsLocalVideoMuted() == false && e->IsLocalAudioMuted() == false);
}

// A path whose folder does not exist is replaced by one ending in AgoraSDK.log, while a usable
// path is kept. Either way the engine receives forward slashes only.
TEST(AgoraEngine, LogFileFallsBackToTheProgramFolder)
{
    CAgoraEngine* e = CAgoraEngine::GetInstance();
    size_t mark = TraceMark();
    EXPECT_TRUE(e->SetLogFile(L"Z:\\no\\such\\folder\\rtc.log"));
    auto calls = CallsSince(mark, "setString");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Field("key"), "rtc.log_file");
    const std::string path = calls[0].Field("value");
    EXPECT_EQ(path.find('\\'), std::string::npos) << path;
    // 13 is the length of "/AgoraSDK.log". Including the slash shows that this is the complete
    // file name and not the tail of a longer one.
    EXPECT_EQ(path.substr(path.size() - 13), "/AgoraSDK.log") << path;

    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);  // a file that exists
    mark = TraceMark();
    EXPECT_TRUE(e->SetLogFile(self));
    calls = CallsSince(mark, "setString");
    ASSERT_EQ(calls.size(), 1u);
    // The fallback name must not appear here, because the path given could be used as it was.
    EXPECT_EQ(calls[0].Field("value").find("AgoraSDK.log"), std::string::npos);
    EXPECT_EQ(calls[0].Field("value").find('\\'), std::string::npos);
}

// A leave reaches the engine once per join: twice in a row is one leave,
// and a second session in the same process is left too.
TEST(AgoraEngine, LeaveReachesTheEngineOncePerJoin)
{
    // The trace is what counts here: LeaveChannel returns true both times, so its result alone
    // cannot tell a real leave from a repeated one.
    CAgoraEngine* e = CAgoraEngine::GetInstance(L"app1");
    size_t mark = TraceMark();
    ASSERT_TRUE(e->JoinChannel(L"leave-test", 21, "token-21"));
    EXPECT_EQ(e->GetChannelName(), L"leave-test");
    EXPECT_TRUE(e->LeaveChannel());
    EXPECT_TRUE(e->LeaveChannel());
    EXPECT_EQ(CallsSince(mark, "leaveChannel").size(), 1u) << Describe(mark);
    // The layer leaves on its own thread; a new join waits for that.
    ASSERT_TRUE(rtctest::WaitForCallback(mark, "onLeaveChannel", kWaitMs)) << Describe(mark);
    // Only the engine's own leave is limited to one per join. The preview, video and audio are
    // shut down on each LeaveChannel call, so two calls give two of each.
    EXPECT_EQ(CallsSince(mark, "stopPreview").size(), 2u);
    EXPECT_EQ(CallsSince(mark, "disableVideo").size(), 2u);
    EXPECT_EQ(CallsSince(mark, "disableAudio").size(), 2u);
    // The uid 21 of the join is forgotten on leaving and reads as 0 again.
    EXPECT_EQ(e->GetUid(), 0u);
    auto joins = CallsSince(mark, "joinChannel");
    ASSERT_EQ(joins.size(), 1u);
    EXPECT_EQ(joins[0].Field("channel"), "leave-test");
    EXPECT_EQ(joins[0].Field("uid"), "21");

    // A fresh mark, so that the counts below belong to the second session. This part would fail if
    // the wrapper remembered "already left" and a new join did not reset it.
    mark = TraceMark();
    ASSERT_TRUE(e->JoinChannel(L"leave-test", 22, "token-22"));
    EXPECT_TRUE(e->LeaveChannel());
    EXPECT_EQ(CallsSince(mark, "leaveChannel").size(), 1u) << "the second session was not left";
    // Waited for again, so that no leave is still under way when a later test uses the same
    // engine.
    ASSERT_TRUE(rtctest::WaitForCallback(mark, "onLeaveChannel", kWaitMs)) << Describe(mark);
    // The raw file is searched instead of the parsed entries, so a token would be found in
    // whatever field it was written to. The file name contains the process id.
    const std::string trace = vanetest::ReadFileBytes(rtctest::TraceFolder() + L"\\rtc-" +
                                                      std::to_wstring(GetCurrentProcessId()) + L".jsonl");
    // The common beginning "token-2" covers both token-21 and token-22.
    EXPECT_EQ(trace.find("token-2"), std::string::npos) << "a token reached the trace";
}

// Pull: even modes low, odd high, a line per mode; other modes nothing.
// Push: encoder and low stream per mode; the share's low stream follows the
// capture rectangle.
TEST(AgoraVideoSettings, PullAndPushModes)
{
    CAgoraEngine* e = CAgoraEngine::GetInstance(L"app1");
    CAgoraRtcVideoPullSettings pull;
    GLogTest::StartCapture();
    // Counted further down: this line and the eight of the loop make the 9 expected log lines,
    // while modes 8 and -1 log nothing.
    pull.Apply(0, 5);  // without engine: the line only
    pull.SetEngine(CAgoraEngine::GetEngine());
    size_t mark = TraceMark();
    for (int mode = 0; mode < 8; ++mode)
        pull.Apply(mode, 3000000000u);
    pull.Apply(8, 1);
    pull.Apply(-1, 1);
    const std::vector<std::string> log = GLogTest::TakeCaptured();
    GLogTest::StopCapture();
    const auto types = CallsSince(mark, "setRemoteVideoStreamType");
    ASSERT_EQ(types.size(), 8u) << Describe(mark);
    for (int mode = 0; mode < 8; ++mode) {
        EXPECT_EQ(types[mode].Field("uid"), "3000000000");
        // Type 1 is the low stream and 0 the high one, so mode 4 expects "1" and mode 5 expects
        // "0".
        EXPECT_EQ(types[mode].Field("type"), mode % 2 == 0 ? "1" : "0") << mode;
    }
    int lines = 0;
    for (const std::string& line : log)
        lines += line.find("CAgoraRtcVideoPullSettings::_On") != std::string::npos ? 1 : 0;
    // Eight valid modes with the engine plus the one call made without it. A tenth line would mean
    // that an invalid mode had been logged.
    EXPECT_EQ(lines, 9);
    bool first = false;
    // Looks for one exact text anywhere in the log. The spelling of the method name is part of
    // what is matched, and the uid must be printed unsigned.
    for (const std::string& line : log)
        first = first ||
            line.find("CAgoraRtcVideoPullSettings::_OnTeaCamereNormal() -> rtcuid=3000000000") != std::string::npos;
    EXPECT_TRUE(first);

    struct Share {
        int w, h, lowW, lowH;
    };
    // The longer side becomes 320 and the other follows the ratio: 1080x1920 gives 180x320. For
    // 1366x768, 320 * 768 / 1366 is about 179.9, and the expected 176 is the next lower multiple
    // of four. If either side is 0 there is no ratio to follow and 320x180 is used.
    const Share shares[] = {
        {1920, 1080, 320, 180}, {1080, 1920, 180, 320}, {1000, 1000, 320, 320},
        {1366, 768, 320, 176},  {0, 0, 320, 180},       {0, 500, 320, 180},
    };
    for (const Share& s : shares) {
        int w = 0, h = 0;
        CAgoraRtcVideoPushSettings::ShareLowStreamSize(s.w, s.h, w, h);
        EXPECT_EQ(std::make_pair(w, h), std::make_pair(s.lowW, s.lowH)) << s.w << "x" << s.h;
    }

    CAgoraRtcVideoPushSettings push;
    mark = TraceMark();
    // Unlike the pull settings, which already log without an engine, this must leave no trace
    // entry at all.
    push.Apply(1);  // no engine yet: nothing
    EXPECT_TRUE(rtctest::TraceSince(mark).empty());
    push.SetEngine(CAgoraEngine::GetEngine());
    struct Mode {
        int mode;
        int encW, encH;  // 0: encoder unchanged
        int lowW, lowH;
    };
    // Chosen because it gives 320x176. A capture of 1920x1080 would give 320x180, the same as the
    // default for an empty size, and then mode 2 could not show that the rectangle was used.
    e->SetCaptureRect(0, 0, 1366, 768);
    const Mode modes[] = {
        {0, 320, 240, 320, 240},  {1, 960, 720, 240, 180}, {2, 0, 0, 320, 176},
        {3, 1120, 630, 320, 180}, {4, 640, 480, 160, 120},
    };
    for (const Mode& m : modes) {
        mark = TraceMark();
        push.Apply(m.mode);
        const auto enc = CallsSince(mark, "setVideoEncoderConfiguration");
        // Mode 2 leaves the encoder configuration alone and changes the low stream only.
        if (m.encW == 0) {
            EXPECT_TRUE(enc.empty()) << m.mode;
        } else {
            ASSERT_EQ(enc.size(), 1u) << m.mode << Describe(mark);
            EXPECT_EQ(enc[0].Field("width"), std::to_string(m.encW));
            EXPECT_EQ(enc[0].Field("height"), std::to_string(m.encH));
            EXPECT_EQ(enc[0].Field("frameRate"), "15");
            EXPECT_EQ(enc[0].Field("bitrate"), "0");
        }
        // Every valid mode sends the low stream's parameters exactly once, including the one that
        // skips the encoder.
        const auto low = CallsSince(mark, "setParameters");
        ASSERT_EQ(low.size(), 1u) << m.mode;
        EXPECT_EQ(low[0].Field("json"),
                  "{\"che.video.lowBitRateStreamParameter\":{\"width\":" + std::to_string(m.lowW) +
                      ",\"height\":" + std::to_string(m.lowH) + ",\"frameRate\":15,\"bitRate\":140}}");
        EXPECT_EQ(low[0].Field("result"), "0");
    }
    mark = TraceMark();
    push.Apply(5);
    push.Apply(-1);
    // Checks the whole trace and not one call name, so modes just outside the range on either side
    // must cause no engine call of any kind.
    EXPECT_TRUE(rtctest::TraceSince(mark).empty()) << Describe(mark);
    // The helper's maximum encoding size replaces mode 3's encoder size.
    CAgoraRtcVideoPushSettings::SetMaxEncodingSize(1280, 720);
    mark = TraceMark();
    push.Apply(3);
    const auto enc = CallsSince(mark, "setVideoEncoderConfiguration");
    ASSERT_EQ(enc.size(), 1u);
    EXPECT_EQ(enc[0].Field("width"), "1280");
    // The maximum is static and outlives this object. It goes back to the 1120x630 that mode 3's
    // row expects, so that later tests, or a repeat of this one, start from the same value.
    CAgoraRtcVideoPushSettings::SetMaxEncodingSize(1120, 630);
}

}  // namespace

namespace {

// Operations the programs do not call yet, lightly: what they send, what
// they remember, the INI helpers' defaults.
TEST(AgoraEngine, UncalledOperations)
{
    CAgoraEngine* e = CAgoraEngine::GetInstance(L"app1");
    struct Preset {
        int preset;
        const char* json;  // null: nothing sent
    };
    // 10 and 30 are accepted; 20 stands for a number between them that is not a preset, which must
    // return false and send nothing.
    const Preset presets[] = {
        {10,
         "{\"che.video.lowBitRateStreamParameter\":{\"width\":320,\"height\":180,\"frameRate\":20,\"bitRate\":140}}"},
        {30,
         "{\"che.video.lowBitRateStreamParameter\":{\"width\":640,\"height\":360,\"frameRate\":15,\"bitRate\":140}}"},
        {20, nullptr},
    };
    for (const Preset& p : presets) {
        const size_t mark = TraceMark();
        // The return value has to agree with what was sent: true exactly when the row has a text.
        EXPECT_EQ(e->SetLowBitrateStreamPreset(p.preset), p.json != nullptr);
        const auto calls = CallsSince(mark, "setParameters");
        ASSERT_EQ(calls.size(), p.json ? 1u : 0u) << p.preset;
        if (p.json) {
            EXPECT_EQ(calls[0].Field("json"), p.json);
        }
    }
    size_t mark = TraceMark();
    EXPECT_TRUE(e->EnableLocalRender(false));
    EXPECT_TRUE(e->SetLoopbackRecording(true));
    EXPECT_TRUE(e->IsLoopbackRecording());
    EXPECT_TRUE(e->SetLoopbackRecording(false));
    EXPECT_FALSE(e->IsLoopbackRecording());
    const auto texts = CallsSince(mark, "setParameters");
    // One text from the local render call and one from each of the two loopback calls. The two
    // IsLoopbackRecording calls add none, as they answer from the remembered flag.
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0].Field("json"), "{\"che.video.local.render\":false}");
    EXPECT_EQ(texts[1].Field("json"), "{\"che.audio.loopback.recording\":true}");

    const std::wstring version = CAgoraEngine::GetSdkVersionText();
    EXPECT_EQ(version.compare(0, 1, L"V"), 0) << version;
    EXPECT_NE(version.find(L", Build"), std::wstring::npos) << version;

    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring folder(self);
    // Cut after the last backslash; the + 1 keeps that backslash so that the file names can be
    // appended directly.
    folder = folder.substr(0, folder.find_last_of(L'\\') + 1);
    const std::wstring appIni = folder + L"AppID.ini", videoIni = folder + L"VideoConfig.ini";
    // Removes what an interrupted run may have left, since the next check needs the file to be
    // absent.
    DeleteFileW(appIni.c_str());
    EXPECT_TRUE(CAgoraEngine::GetAppIdFromIni().empty());
    // The full path matters: given a bare file name, the Windows profile functions use the Windows
    // folder and not the program's.
    ASSERT_TRUE(WritePrivateProfileStringW(L"AppID", L"AppID", L"app-from-ini", appIni.c_str()));
    EXPECT_EQ(CAgoraEngine::GetAppIdFromIni(), L"app-from-ini");
    DeleteFileW(appIni.c_str());

    // Deleted first so that the check on the file's attributes shows that the constructor created
    // it.
    DeleteFileW(videoIni.c_str());
    {
        CVideoConfig config;
        EXPECT_EQ(config.GetPath(), videoIni);
        EXPECT_NE(GetFileAttributesW(videoIni.c_str()), INVALID_FILE_ATTRIBUTES) << "made at construction";
        EXPECT_FALSE(config.GetSaveSetting());
        EXPECT_EQ(config.GetSolutionIndex(), 1) << "missing reads as 1";
        // Written past the class on purpose, because SetSaveSetting takes a bool and could not
        // store a 2.
        ASSERT_TRUE(WritePrivateProfileStringW(L"VideoConfig", L"SaveSetting", L"2", videoIni.c_str()));
        EXPECT_FALSE(config.GetSaveSetting()) << "only 1 is true";
        EXPECT_TRUE(config.SetSaveSetting(true));
        EXPECT_TRUE(config.GetSaveSetting());
        EXPECT_TRUE(config.SetSolutionIndex(4));
        EXPECT_EQ(config.GetSolutionIndex(), 4);
    }
    DeleteFileW(videoIni.c_str());

    // Left without Init for the first check: MuteDevice must return false when the manager has no
    // engine yet.
    CAgoraAudInputManager mics;
    CAgoraPlayoutManager speakers;
    EXPECT_FALSE(mics.MuteDevice(1)) << "before Init";
    ASSERT_TRUE(mics.Init(CAgoraEngine::GetEngine()));
    ASSERT_TRUE(speakers.Init(CAgoraEngine::GetEngine()));
    EXPECT_TRUE(mics.MuteDevice(1));
    EXPECT_TRUE(speakers.MuteDevice(0));
}

// Leaves every message to Windows, so the window has no behaviour that could influence a capture.
LRESULT CALLBACK PlainProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProcW(hwnd, msg, wp, lp); }

// A top-level window of the given outer size.
HWND TestWindow(int width, int height)
{
    // A window class can be registered under one name only once per module, so the static makes
    // this happen on the first call and later windows reuse the class.
    static const bool registered = [] {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = PlainProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"VaneRtcCaptureTarget";
        return RegisterClassW(&wc) != 0;
    }();
    (void)registered;
    // WS_POPUP without a border or caption makes the client area as large as the window, so
    // 800x600 is the size whichever of the two is measured. The caller owns the handle and
    // destroys it.
    return CreateWindowExW(0, L"VaneRtcCaptureTarget", L"target", WS_POPUP | WS_VISIBLE, 50, 50, width, height, nullptr,
                           nullptr, GetModuleHandleW(nullptr), nullptr);
}

// Gives each test a fake media host and an initialised handler of its own. The engine beneath is
// still the one of the process, so whatever a test switches on there has to be switched off again.
class RtcHandler : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The host is in place before the handler is created and initialised, so a lookup of it at
        // any stage finds this one.
        host = std::make_shared<CFakeMediaHost>();
        SetMediaHost(host);
        handler = std::make_shared<CAgoraRtcHandler>("app1");
        // If this fails, the test body is skipped but TearDown still runs. The handler already
        // exists by then, so the call there has a valid object.
        ASSERT_TRUE(handler->Initialize());
    }
    void TearDown() override
    {
        // Ends a capture that a failed test may have left running in the shared engine. If nothing
        // is being captured this calls nothing, so it suits every test.
        handler->CaptureScreen(false, false, nullptr, nullptr);
        SetMediaHost(nullptr);
    }
    std::shared_ptr<CFakeMediaHost> host;
    std::shared_ptr<CAgoraRtcHandler> handler;
};

// After Initialize the audio and video modules are on, but the user's own capture, render and
// sending are off and both mutes are set. The order is compared as well as the content.
TEST_F(RtcHandler, InitializeAppliesTheDefaultsInOrder)
{
    // The fixture's handler is already initialised, so a second one is needed to see the state
    // before Initialize and to trace the calls themselves.
    auto fresh = std::make_shared<CAgoraRtcHandler>("app1");
    EXPECT_FALSE(fresh->JoinChannel()) << "before Initialize";
    EXPECT_EQ(fresh->GetState(), 0);
    const size_t mark = TraceMark();
    ASSERT_TRUE(fresh->Initialize());
    std::vector<std::string> names;
    for (const rtctest::TraceEntry& entry : rtctest::TraceSince(mark)) {
        // The trace holds callbacks as well as calls. They may arrive at any moment from another
        // thread and would disturb the order that is compared.
        if (entry.kind != "call")
            continue;
        // Builds one comparable text per call: parameters with their JSON, and other calls with
        // their value if they have one, such as "enableVideo 1". For setString only the key is
        // taken, because the log file's path differs between machines.
        std::string name = entry.name;
        if (name == "setParameters")
            name += " " + entry.Field("json");
        else if (name == "setString")
            name += " " + entry.Field("key");
        else if (entry.fields.count("value"))
            name += " " + entry.Field("value");
        names.push_back(name);
    }
    const std::vector<std::string> expected = {
        "initialize",
        "setString rtc.log_file",
        "setChannelProfile 1",
        "setClientRole 1",
        "setParameters {\"rtc.video.web_h264_interop_enable\":true,\"che.video.web_h264_interop_enable\":true}",
        "enableVideo 1",
        "setParameters {\"rtc.video.capture\":false,\"che.video.local.capture\":false,\"che.video.local.render\":false,"
        "\"che.video.local.send\":false}",
        "enableAudio 1",
        "enableLocalAudio 0",
        "setParameters {\"rtc.audio.mute_me\":true,\"che.audio.mute_me\":true}",
        "setParameters {\"rtc.video.mute_me\":true,\"che.video.local.send\":false}",
    };
    // Must stop the test if there are too few names, because the next line forms names.begin() +
    // expected.size(). Calls after the expected ones are allowed and not compared.
    ASSERT_GE(names.size(), expected.size()) << Describe(mark);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + expected.size()), expected) << Describe(mark);
    EXPECT_EQ(fresh->GetClientRole(), 1);
}

// Values outside the known ones are mapped before they are stored or sent. Any role tried here
// other than 1 reads back as 2, and a video mode other than 1 or 2 reaches the engine as 0.
TEST_F(RtcHandler, RoleAndRemoteVideoModeAreNormalised)
{
    for (int role : {0, 3, 2}) {
        handler->SetClientRole(role);
        EXPECT_EQ(handler->GetClientRole(), 2) << role;
    }
    handler->SetClientRole(1);
    EXPECT_EQ(handler->GetClientRole(), 1);
    // Pairs of the mode given and the mode the engine must receive: 5 and -1 both become 0, and
    // the call still goes out and returns true.
    const int modes[][2] = {{1, 1}, {2, 2}, {5, 0}, {-1, 0}, {0, 0}};
    for (const auto& m : modes) {
        const size_t mark = TraceMark();
        RemoteVideoMode mode;
        mode.mode = m[0];
        mode.uid = 4000000000u;
        EXPECT_TRUE(handler->SetRemoteVideoMode(mode));
        const auto calls = CallsSince(mark, "setRemoteUserVideoMode");
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].Field("mode"), std::to_string(m[1])) << m[0];
        EXPECT_EQ(calls[0].Field("uid"), "4000000000");
    }
}

// The share target: the program's maximum, or the region's size when its
// area is smaller; a region of no size counts as 1280 x 720.
TEST_F(RtcHandler, CaptureScreenTargetSizes)
{
    HWND window = TestWindow(800, 600);
    ASSERT_TRUE(window);
    struct Case {
        const char* what;
        bool window;
        bool withRect;
        RECT rect;
        int maxW, maxH;
        const char* call;
        int x, y, w, h;  // the region the engine got
        int targetW, targetH;
    };
    // The maximum of 1280x720 has an area of 921600. The 1920x1080 screen is larger, so the
    // maximum is used; the 800x600 window has 480000 and keeps its own size. 720x1280 is exactly
    // equal, not smaller, so the target stays 1280x720. In "window part" the rectangle is left,
    // top, right, bottom, so {10, 20, 410, 320} becomes a region of 400x300 at 10,20. A maximum of
    // 0x0 falls back to 1280x720.
    const Case cases[] = {
        {"1920x1080 screen",
         false,
         true,
         {0, 0, 1920, 1080},
         1280,
         720,
         "startScreenCaptureByScreenRect",
         0,
         0,
         1920,
         1080,
         1280,
         720},
        {"800x600 window", true, false, {}, 1280, 720, "startScreenCaptureByWindow", 0, 0, 0, 0, 800, 600},
        {"window part",
         true,
         true,
         {10, 20, 410, 320},
         1280,
         720,
         "startScreenCaptureByWindow",
         10,
         20,
         400,
         300,
         400,
         300},
        {"zero region", false, true, {0, 0, 0, 0}, 1280, 720, "startScreenCaptureByScreenRect", 0, 0, 0, 0, 1280, 720},
        {"no maximum",
         false,
         true,
         {100, 100, 2100, 1300},
         0,
         0,
         "startScreenCaptureByScreenRect",
         100,
         100,
         2000,
         1200,
         1280,
         720},
        {"equal area keeps target",
         false,
         true,
         {0, 0, 720, 1280},
         1280,
         720,
         "startScreenCaptureByScreenRect",
         0,
         0,
         720,
         1280,
         1280,
         720},
    };
    for (const Case& c : cases) {
        // Set anew for every row, because the handler takes the maximum from the host when a
        // capture starts.
        host->maxWidth = c.maxW;
        host->maxHeight = c.maxH;
        size_t mark = TraceMark();
        // A null rectangle means the whole window. The engine then receives a region of zeros,
        // while the target size still comes from the window itself.
        EXPECT_TRUE(handler->CaptureScreen(true, c.window, c.withRect ? &c.rect : nullptr, c.window ? window : nullptr))
            << c.what;
        auto calls = CallsSince(mark, c.call);
        ASSERT_EQ(calls.size(), 1u) << c.what << Describe(mark);
        const rtctest::TraceEntry& call = calls[0];
        EXPECT_EQ(call.Field("x") + "," + call.Field("y") + "," + call.Field("w") + "," + call.Field("h"),
                  std::to_string(c.x) + "," + std::to_string(c.y) + "," + std::to_string(c.w) + "," +
                      std::to_string(c.h))
            << c.what;
        EXPECT_EQ(call.Field("width") + "x" + call.Field("height"),
                  std::to_string(c.targetW) + "x" + std::to_string(c.targetH))
            << c.what;
        EXPECT_EQ(call.Field("frameRate"), "15");
        EXPECT_EQ(call.Field("bitrate"), "0");
        EXPECT_EQ(call.Field("cursor"), "true");
        // The capture state belongs to the process-wide engine wrapper and not to this handler.
        EXPECT_TRUE(CAgoraEngine::GetInstance()->IsCapturing());
        // Starting again while capturing calls nothing.
        mark = TraceMark();
        // The arguments differ from those of the running capture on purpose: a second start
        // returns true but does not replace the source.
        EXPECT_TRUE(handler->CaptureScreen(true, false, nullptr, nullptr));
        EXPECT_TRUE(rtctest::TraceSince(mark).empty()) << Describe(mark);
        // Stopping: the capture ends and the camera profile comes back.
        EXPECT_TRUE(handler->CaptureScreen(false, false, nullptr, nullptr));
        // The mark from before the repeated start still serves, as that start added nothing to the
        // trace.
        EXPECT_EQ(CallsSince(mark, "stopScreenCapture").size(), 1u);
        calls = CallsSince(mark, "setVideoProfile");
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].Field("value"), "23");
        // Stopping while nothing is captured calls nothing.
        mark = TraceMark();
        // A window handle is passed along to show that a stop ignores it when there is nothing to
        // stop.
        EXPECT_TRUE(handler->CaptureScreen(false, true, nullptr, window));
        EXPECT_TRUE(rtctest::TraceSince(mark).empty()) << Describe(mark);
    }
    DestroyWindow(window);
}

// The factory keeps a strong reference to the newest handler only. Creating another one releases
// the previous handler without destroying it as long as a caller still holds it.
TEST(AgoraRtcHandlerFactory, CreatesWithTheLoginAndReplacesItsLastHandler)
{
    CAgoraRtcHandlerFactory factory;
    EXPECT_EQ(factory.GetType(), 1);
    EXPECT_EQ(factory.GetName(), "Agora RTC");
    std::shared_ptr<IRtcHandler> out;
    // An empty app id is refused with a code of its own, and the output pointer stays empty.
    EXPECT_EQ(factory.CreateHandler(RtcHandlerKey{1, L""}, out), kRtcCreateEmptyAppId);
    EXPECT_FALSE(out);
    RtcLoginInfo login;
    login.uid = 7;
    login.token = "t";
    login.channelName = "c";
    ASSERT_EQ(factory.CreateHandler(RtcHandlerKey{1, L"app1"}, login, out), kRtcCreateOk);
    // A second owner, needed because the next CreateHandler overwrites out.
    std::shared_ptr<IRtcHandler> first = out;
    ASSERT_EQ(factory.CreateHandler(RtcHandlerKey{1, L"app1"}, out), kRtcCreateOk);
    EXPECT_NE(out, first);
    EXPECT_EQ(factory.GetLastHandler(), out);
    // Both out and the factory now hold the second handler, so this pointer must be the last
    // owner. A higher count would mean that something still keeps the replaced handler alive.
    EXPECT_EQ(first.use_count(), 1) << "the first lives on with its other owner only";
}

// Device managers over the layer's virtual devices, including ids that are
// not ASCII: the id comes back as it went, for microphones as for cameras.
TEST(AgoraDevices, ListsSelectsAndTests)
{
    CAgoraEngine::GetInstance(L"app1");
    CAgoraAudInputManager mics;
    CAgoraCameraManager cameras;
    CAgoraPlayoutManager speakers;
    ASSERT_TRUE(mics.Init(CAgoraEngine::GetEngine()));
    ASSERT_TRUE(cameras.Init(CAgoraEngine::GetEngine()));
    ASSERT_TRUE(speakers.Init(CAgoraEngine::GetEngine()));
    // The same ids as in the device list set up at program start, here as wide strings. The round
    // trip through the engine's narrow strings must return them unchanged.
    const std::wstring micId = L"mic-\u00e9\u9ea6", camId = L"cam-\u6444";
    ASSERT_EQ(mics.GetDeviceCount(), 2);
    ASSERT_EQ(cameras.GetDeviceCount(), 2);
    // Marker values: a failed GetDevice has to leave both outputs as they were.
    std::wstring name = L"untouched", id = L"untouched";
    // With two devices the valid indexes are 0 and 1, so 2 is the first one past the end.
    EXPECT_FALSE(mics.GetDevice(2, name, id));
    EXPECT_FALSE(mics.GetDevice(-1, name, id));
    EXPECT_EQ(name + id, L"untoucheduntouched");
    ASSERT_TRUE(mics.GetDevice(1, name, id));
    EXPECT_EQ(id, micId);
    EXPECT_EQ(name, L"Micro \u00e9");
    EXPECT_TRUE(mics.HasDevice(micId));
    EXPECT_TRUE(mics.HasDevice(L"vmic-0"));
    EXPECT_FALSE(mics.HasDevice(L"VMIC-0")) << "ids compare exactly";
    EXPECT_TRUE(mics.SetDevice(micId));
    EXPECT_EQ(mics.GetCurrentDevice(), micId);
    EXPECT_TRUE(cameras.HasDevice(camId));
    EXPECT_TRUE(cameras.SetDevice(camId));
    EXPECT_EQ(cameras.GetCurrentDevice(), camId);
    EXPECT_FALSE(cameras.SetDevice(std::wstring(200, L'x'))) << "too long for the engine";
    EXPECT_TRUE(cameras.Refresh());
    EXPECT_EQ(cameras.GetDeviceCount(), 2);
    EXPECT_TRUE(speakers.SetVolume(120));
    EXPECT_EQ(speakers.GetVolume(), 120);

    // A test starts on the first switch-on only and stops on switch-off only.
    size_t mark = TraceMark();
    // Switching off a test that was not started must call nothing. The counts below start from the
    // mark above, so a stray stop here would make two stops.
    mics.TestDevice(5, false);
    EXPECT_EQ(mics.IsTesting(), 0);
    mics.TestDevice(5, true);
    mics.TestDevice(5, true);
    EXPECT_EQ(mics.IsTesting(), 1);
    // While the microphone test runs, the shared event handler holds the number passed to
    // TestDevice; switching off puts it back to 0.
    EXPECT_EQ(CAGEngineEventHandler::GetInstance().GetValue(), 5);
    mics.TestDevice(5, false);
    EXPECT_EQ(CAGEngineEventHandler::GetInstance().GetValue(), 0);
    EXPECT_EQ(CallsSince(mark, "startRecordingDeviceTest").size(), 1u) << Describe(mark);
    EXPECT_EQ(CallsSince(mark, "stopRecordingDeviceTest").size(), 1u);
    const auto indication = CallsSince(mark, "setObject");
    // Only the start asks for volume reports, here every 1000 ms with smoothing 10. Neither the
    // repeated start nor the stop sends another request.
    ASSERT_EQ(indication.size(), 1u);
    EXPECT_EQ(indication[0].Field("value"), "{\"interval\":1000,\"smooth\":10,\"vad\":1}");

    HWND view = TestWindow(160, 120);
    mark = TraceMark();
    cameras.TestDevice(view, true);
    cameras.TestDevice(view, true);
    cameras.TestDevice(view, false);
    EXPECT_EQ(CallsSince(mark, "startPreview").size(), 1u) << Describe(mark);
    EXPECT_EQ(CallsSince(mark, "stopPreview").size(), 1u);
    const auto canvas = CallsSince(mark, "setupLocalVideo");
    // The canvas is set once, by the first switch-on. The view field says that a window was given
    // and does not contain its handle.
    ASSERT_EQ(canvas.size(), 1u);
    EXPECT_EQ(canvas[0].Field("renderMode"), "1");
    EXPECT_EQ(canvas[0].Field("uid"), "0");
    EXPECT_EQ(canvas[0].Field("view"), "true");
    DestroyWindow(view);

    // The test sound goes to the temporary folder, not the program folder.
    mark = TraceMark();
    speakers.TestDevice(101, true);
    speakers.TestDevice(101, false);
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    // GetTempPathW returns a path that already ends in a backslash, so the file name follows
    // directly.
    EXPECT_EQ(speakers.GetTestFile(), std::wstring(temp) + L"test.wav");
    EXPECT_EQ(CallsSince(mark, "startPlaybackDeviceTest").size(), 1u) << Describe(mark);

    // After Close every answer is empty until the next Init.
    mics.Close();
    cameras.Close();
    // A closed manager answers with 0, false or an empty string instead of reaching for the engine
    // it had.
    EXPECT_EQ(mics.GetDeviceCount(), 0);
    EXPECT_FALSE(mics.HasDevice(L"vmic-0"));
    EXPECT_TRUE(mics.GetCurrentDevice().empty());
    EXPECT_FALSE(mics.SetDevice(L"vmic-0"));
    EXPECT_EQ(mics.GetVolume(), 0);
    EXPECT_FALSE(mics.Refresh());
    EXPECT_FALSE(cameras.GetDevice(0, name, id));
    EXPECT_EQ(cameras.GetDeviceCount(), 0);
    mark = TraceMark();
    // TestDevice returns nothing to check, so the testing flag and the empty trace together show
    // that it did nothing.
    mics.TestDevice(1, true);
    EXPECT_EQ(mics.IsTesting(), 0);
    EXPECT_TRUE(rtctest::TraceSince(mark).empty());
}

// The whole chain alone: manager, handler, engine, both event stages and the
// event window. A join is reported on the UI thread and sets the channel up;
// a refused join ends as a lost connection and a failed join; the token never
// reaches the log.
TEST(RtcAloneChain, JoinAndRefusedJoinReachTheReceiver)
{
    // The manager hangs on the host before the host is installed, so whoever looks up the host
    // also finds the manager.
    auto host = std::make_shared<CFakeMediaHost>();
    host->rtc = std::make_shared<CRtcHandlerMgr>();
    SetMediaHost(host);
    auto events = std::make_shared<CRtcEventLines>();
    CRtcHandlerMgr& mgr = *host->rtc;
    ASSERT_TRUE(mgr.Start());
    RtcLoginInfo login;
    login.channelName = "class-9";
    login.uid = 3000000001u;
    login.token = "secret-token-9";
    // Capturing starts before Initialize, the first call that receives the token, so the search at
    // the end covers everything logged from there on.
    GLogTest::StartCapture();
    ASSERT_EQ(mgr.Initialize(RtcHandlerKey{1, L"app1"}, login), 0);
    // Set before JoinChannel, because the joined event could otherwise arrive with nobody to
    // receive it.
    mgr.SetEventHandler(events);
    size_t mark = TraceMark();
    ASSERT_TRUE(mgr.JoinChannel());
    // JoinChannel returning true only means that the join was started. The result comes later
    // through the event window, so the state is checked after this wait.
    ASSERT_TRUE(vanetest::WaitUntil([&] { return events->lines.Has("joined"); }, kWaitMs)) << events->lines.All();
    EXPECT_EQ(mgr.GetRtcHandler()->GetState(), kRtcStateJoined);
    auto joins = CallsSince(mark, "joinChannel");
    ASSERT_EQ(joins.size(), 1u);
    EXPECT_EQ(joins[0].Field("uid"), "3000000001");
    EXPECT_EQ(joins[0].Field("channel"), "class-9");
    // After the join: low stream by default, dual stream, volume every 500 ms.
    ASSERT_TRUE(vanetest::WaitUntil([&] { return !CallsSince(mark, "setObject").empty(); }, kWaitMs));
    const auto types = CallsSince(mark, "setInt");
    ASSERT_EQ(types.size(), 1u) << Describe(mark);
    EXPECT_EQ(types[0].Field("key"), "rtc.video.set_remote_default_video_stream_type");
    EXPECT_EQ(types[0].Field("value"), "1");
    EXPECT_EQ(CallsSince(mark, "setObject")[0].Field("value"), "{\"interval\":500,\"smooth\":3,\"vad\":1}");
    // An injected network quality arrives mapped.
    vaneRtcInjectFault("{\"cmd\":\"quality\",\"tx\":2,\"rx\":3}");
    EXPECT_TRUE(vanetest::WaitUntil([&] { return events->lines.Has("quality 0 2 3 5"); }, kWaitMs))
        << events->lines.All();

    mark = TraceMark();
    ASSERT_TRUE(mgr.LeaveChannel());
    // The refusal is injected only after the leave has finished, so the next join starts from a
    // channel that is really left.
    ASSERT_TRUE(rtctest::WaitForCallback(mark, "onLeaveChannel", kWaitMs)) << Describe(mark);
    vaneRtcInjectFault("{\"cmd\":\"refuseJoin\",\"code\":8}");
    // Lines from the first join are still in the list. Searching from this position keeps an old
    // line from answering for the refused join.
    const size_t before = events->lines.Size();
    // Still returns true: the refusal is not known at the call and arrives as events.
    ASSERT_TRUE(mgr.JoinChannel());
    EXPECT_TRUE(vanetest::WaitUntil([&] { return events->lines.WaitFor("joinfailed", 0, before) >= 0; }, kWaitMs))
        << events->lines.All();
    const int lost = events->lines.WaitFor("lost 2 0", 0, before);
    const int failed = events->lines.WaitFor("joinfailed 2 0:2,2,8", 0, before);
    // The positions are compared because the order matters: the lost connection is reported first
    // and the failed join second, as in the "failed before join" row of ConversionTable.
    EXPECT_TRUE(lost >= 0 && failed > lost) << events->lines.All();
    EXPECT_EQ(mgr.GetRtcHandler()->GetState(), kRtcStateFailed);
    // Sets the refusal code and the network quality back for whatever runs later in this process.
    vaneRtcInjectFault("{\"cmd\":\"refuseJoin\",\"code\":0}");
    vaneRtcInjectFault("{\"cmd\":\"quality\",\"tx\":1,\"rx\":1}");
    mgr.LeaveChannel();

    const std::vector<std::string> log = GLogTest::TakeCaptured();
    GLogTest::StopCapture();
    // Shows that the capture really held the join's log output. Without it, an empty log would
    // also pass the search for the token.
    bool joinLine = false;
    for (const std::string& line : log) {
        EXPECT_EQ(line.find("secret-token"), std::string::npos) << line;
        joinLine = joinLine || line.find("JoinChannel(): ChannelName=class-9, uid=3000000001") != std::string::npos;
    }
    EXPECT_TRUE(joinLine);
    // The manager is stopped while its host is still installed; only then is the host taken away.
    mgr.Stop();
    SetMediaHost(nullptr);
}

}  // namespace
