// The audio/video layer without a broker: the exports by ordinal, a join alone,
// the parameter texts, the virtual devices (also with a non-ASCII id), faults,
// synthetic frames and real GDI capture into a window on the test display.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/rtcsdk/rtc_sdk.h"
#include "platform/rtcsdk/tests/rtc_recorder.h"
#include "tests/support/broker.h"
#include "tests/support/sdk_trace.h"
#include "tests/support/test_env.h"

using namespace agora::rtc;

namespace {

// Upper bound for waits on callbacks, pixels and trace lines. A passing wait ends as soon as its
// condition holds, so a large value only lengthens failing runs.
const unsigned kWaitMs = 15000;

// The engine's trace goes to a folder of this run's own, named before the
// engine's first call opens it.
const std::wstring g_traceDir = [] {
    // This lambda runs while the namespace's variables are initialised, before main starts a test,
    // so the variable is set before an engine exists. GetTempPathW ends its result with a
    // backslash, so the folder name is appended directly, and the process id keeps parallel runs
    // apart.
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring dir = std::wstring(temp) + L"vane-rtc-alone-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(dir.c_str(), nullptr);
    _wputenv((L"VANE_SDK_TRACE_DIR=" + dir).c_str());
    return dir;
}();

// The local frames noted in this process's trace for `view`, in order, each
// as "<source> <colour>".
std::vector<std::string> LocalFrames(HWND view)
{
    // The file is read anew on every call, so a caller that polls this function sees lines the
    // engine has added since the last look.
    const vanetest::CTrace trace(
        vanetest::ReadFileBytes(g_traceDir + L"\\rtc-" + std::to_wstring(GetCurrentProcessId()) + L".jsonl"));
    std::vector<std::string> frames;
    // Window handles carry 32 significant bits, so comparing them as a signed long works in a
    // 64-bit process too.
    for (const cJSON* frame : trace.Named("localVideoFrame"))
        if (static_cast<long>(vanetest::CTrace::Number(frame, "view")) == HandleToLong(view))
            frames.push_back(vanetest::CTrace::Text(frame, "source") + " " + vanetest::CTrace::Text(frame, "colour"));
    return frames;
}

// Whether `wanted` stand in `frames` in this order (others may lie between).
bool InOrder(const std::vector<std::string>& frames, const std::vector<std::string>& wanted)
{
    // Counts how many wanted entries have been matched so far. For wanted {A, B, A} and frames {A,
    // C, B, A} it goes 1, 1, 2, 3 and the result is true. Taking the earliest match is enough, and
    // an empty wanted list is true at once. Entries are compared as whole strings.
    size_t next = 0;
    for (const std::string& frame : frames)
        if (next < wanted.size() && frame == wanted[next])
            ++next;
    return next == wanted.size();
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "; ";
    return text;
}

// Gives each test an initialised engine of its own with a fresh recorder as its handler. The
// recorder has to outlive the engine, because callbacks reach it until release() has joined the
// engine's thread; TearDown releases the engine before the fixture's members are destroyed.
class RtcAlone : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes before the engine is created, so that it starts without a broker and a join needs
        // no network.
        vanetest::UseNoBroker();
        engine = createAgoraRtcEngine();
        ASSERT_NE(engine, nullptr);
        RtcEngineContext context;
        context.appId = "app1";
        context.eventHandler = &recorder;
        ASSERT_EQ(engine->initialize(context), 0);
    }
    // Runs after a test that stopped at an ASSERT, and also when SetUp itself failed, so engine
    // can be null here. A test that releases the engine itself must set the pointer to null, or it
    // would be released twice.
    void TearDown() override
    {
        if (engine)
            engine->release(false);
        // Code 0 lifts a refusal of joins, as FaultsReachTheHandler does before its own successful
        // join.
        vaneRtcInjectFault("{\"cmd\":\"refuseJoin\",\"code\":0}");
    }
    // Joins and waits for the outcome: a result of 0 from joinChannel means only that the request
    // was taken, and success comes later as a callback. It returns void because ASSERT macros need
    // that. A failed ASSERT leaves this helper but not the calling test, which goes on with its
    // next line.
    void Join(uid_t uid)
    {
        ASSERT_EQ(engine->joinChannel("token", "class-1",
                                      "{\"owner\":true,\"width\":640,\"height\":480,\"bitrate\":500}", uid),
                  0);
        ASSERT_GE(recorder.lines.WaitFor("joined class-1 " + std::to_string(uid), kWaitMs), 0) << recorder.lines.All();
    }

    CRtcRecorder recorder;
    IRtcEngine* engine = nullptr;
};

TEST(RtcExports, OrdinalsTwoAndThreeAreTheEngineAndTheVersion)
{
    HMODULE dll = GetModuleHandleW(L"agora_rtc_sdk.dll");
    ASSERT_NE(dll, nullptr);
    // MAKEINTRESOURCEA puts the ordinal into the low word of the name pointer, which is how
    // GetProcAddress tells it from a text. The address of a dllimport function is its real address
    // inside the DLL, so the two pointers can be compared directly.
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(dll, MAKEINTRESOURCEA(2))),
              reinterpret_cast<void*>(&createAgoraRtcEngine));
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(dll, MAKEINTRESOURCEA(3))),
              reinterpret_cast<void*>(&getAgoraRtcEngineVersion));
    int build = 0;
    const char* version = getAgoraRtcEngineVersion(&build);
    ASSERT_NE(version, nullptr);
    EXPECT_GT(strlen(version), 0u);
    EXPECT_GT(build, 0);
    // The build pointer is optional; with null the version text is still returned.
    EXPECT_NE(getAgoraRtcEngineVersion(nullptr), nullptr);
}

// A uid above 2^31 travels whole; the join is reported on the engine's thread
// with connecting, then connected.
TEST_F(RtcAlone, JoinAloneOnTheEngineThread)
{
    // 4294967295 is the largest uid. Anywhere it passed through a signed int it would turn up as
    // -1, and the line that Join waits for would not appear.
    Join(4294967295u);
    // No waiting is needed here: Join has already seen the joined line and callbacks arrive in
    // order, so both states must be recorded by now. The numbers are state and reason: 2 0 is
    // connecting, 3 1 is connected after a successful join. WaitFor's results serve as positions,
    // which the next check compares.
    const int connecting = recorder.lines.WaitFor("state 2 0", 0);
    const int connected = recorder.lines.WaitFor("state 3 1", 0);
    const int joined = recorder.lines.WaitFor("joined", 0);
    EXPECT_TRUE(connecting >= 0 && connecting < connected && connected < joined) << recorder.lines.All();
    EXPECT_NE(recorder.callbackThread.load(), GetCurrentThreadId());
    EXPECT_FALSE(recorder.otherThreadSeen.load());
    // The refusal comes straight from the call, even with another uid and an empty info text, and
    // leaves the first session running, as the successful leave after it shows.
    EXPECT_EQ(engine->joinChannel("token", "class-1", "", 7), ERR_REFUSED) << "second join while joined";
    ASSERT_EQ(engine->leaveChannel(), 0);
    EXPECT_GE(recorder.lines.WaitFor("left", kWaitMs), 0);
    // State 1 with reason 5 is disconnected because the channel was left.
    EXPECT_GE(recorder.lines.WaitFor("state 1 5", kWaitMs), 0);
    // After leaving, a new join is possible.
    Join(8);
}

TEST_F(RtcAlone, RefusesBadJoinArguments)
{
    // These calls come before any join, so each refusal is due to its arguments and not to a
    // session in progress. The names tried are an empty one, one with a slash (the level separator
    // of MQTT topics) and one of 65 characters. The last call has a good name but an info text
    // that is not JSON; an empty info text is accepted elsewhere.
    EXPECT_EQ(engine->joinChannel("t", "", "", 1), ERR_INVALID_ARGUMENT);
    EXPECT_EQ(engine->joinChannel("t", "a/b", "", 1), ERR_INVALID_ARGUMENT);
    EXPECT_EQ(engine->joinChannel("t", std::string(65, 'c').c_str(), "", 1), ERR_INVALID_ARGUMENT);
    EXPECT_EQ(engine->joinChannel("t", "class-1", "{not json", 1), ERR_INVALID_ARGUMENT);
    // An engine that was created but not initialised refuses a join, and a context without app id
    // and handler does not initialise it. It must be released all the same.
    IRtcEngine* other = createAgoraRtcEngine();
    EXPECT_EQ(other->joinChannel("t", "class-1", "", 1), ERR_NOT_INITIALIZED);
    RtcEngineContext empty;
    EXPECT_EQ(other->initialize(empty), ERR_INVALID_ARGUMENT);
    other->release(false);
}

// Every text the wrappers send is accepted; malformed ones are refused.
TEST_F(RtcAlone, ParameterTextsAreParsedStrictly)
{
    // The engine owns this object, so the test does not release it, and it must not be used after
    // the engine's release.
    IRtcEngineParameter* p = engine->getParameter();
    // setParameters takes one JSON object that may hold several keys, so a text here can switch
    // several things at once. The device name contains escaped quotes, which must not end the
    // string early.
    const char* good[] = {
        "{\"rtc.video.web_h264_interop_enable\":true,\"che.video.web_h264_interop_enable\":true}",
        "{\"rtc.video.capture\":false,\"che.video.local.capture\":false,\"che.video.local.render\":false,"
        "\"che.video.local.send\":false}",
        "{\"rtc.audio.mute_me\":true,\"che.audio.mute_me\":true}",
        "{\"rtc.video.mute_me\":true,\"che.video.local.send\":false}",
        "{\"che.audio.loopback.recording\":true}",
        "{\"che.audio.loopback.deviceName\":\"Speakers \\\"A\\\"\",\"che.audio.loopback.recording\":false}",
        "{\"rtc.dual_stream_mode\":true,\"che.video.enableLowBitRateStream\":1}",
        "{\"che.video.lowBitRateStreamParameter\":{\"width\":320,\"height\":180,\"frameRate\":15,\"bitRate\":140}}",
    };
    for (const char* text : good)
        EXPECT_EQ(p->setParameters(text), 0) << text;
    // setObject gets the key separately and the value as JSON text of its own. A string value
    // therefore carries its own quotes, as rtc.log_file does here, while setString below takes the
    // same kind of path without them.
    struct Keyed {
        const char* key;
        const char* value;
    } objects[] = {
        {"rtc.video.mute_peer", "{\"uid\":4294967295,\"mute\":true}"},
        {"rtc.audio.mute_peer", "{\"uid\":5,\"mute\":false}"},
        {"che.audio.start_file_as_playout",
         "{\"filePath\":\"C:/a b/x.wav\",\"loopback\":true,\"replace\":false,\"cycle\":1}"},
        {"che.audio.volume_indication", "{\"interval\":500,\"smooth\":3,\"vad\":1}"},
        {"rtc.audio.mute_peers", "true"},
        {"rtc.video.mute_peers", "false"},
        {"rtc.log_file", "\"C:/program/AgoraSDK.log\""},
    };
    for (const Keyed& k : objects)
        EXPECT_EQ(p->setObject(k.key, k.value), 0) << k.key;
    EXPECT_EQ(p->setInt("rtc.video.set_remote_default_video_stream_type", 1), 0);
    EXPECT_EQ(p->setString("rtc.log_file", "C:/x/AgoraSDK.log"), 0);

    // In order: empty text, an unclosed object, an array in place of an object, an object without
    // keys, a number where a boolean is due, an unknown key, a width of zero, and a trailing comma
    // that strict JSON forbids.
    const char* bad[] = {"",
                         "{",
                         "[]",
                         "{}",
                         "{\"rtc.audio.mute_me\":1}",
                         "{\"unknown.key\":true}",
                         "{\"che.video.lowBitRateStreamParameter\":{\"width\":0,\"height\":180}}",
                         "{\"rtc.video.web_h264_interop_enable\":true,}"};
    for (const char* text : bad)
        EXPECT_NE(p->setParameters(text), 0) << text;
    EXPECT_NE(p->setParameters(nullptr), 0);
    // A uid covers the whole unsigned 32-bit range: 4294967295 was accepted above, while -1 and
    // 4294967296, the values just outside, must be refused rather than wrapped.
    EXPECT_NE(p->setObject("rtc.video.mute_peer", "{\"uid\":-1,\"mute\":true}"), 0);
    EXPECT_NE(p->setObject("rtc.video.mute_peer", "{\"uid\":4294967296,\"mute\":true}"), 0);
    EXPECT_NE(p->setObject("che.audio.volume_indication", "{\"interval\":-5,\"smooth\":3,\"vad\":1}"), 0);
    EXPECT_NE(p->setInt("rtc.video.set_remote_default_video_stream_type", 2), 0);
    // The bare word yes is not JSON; the accepted values above are the literals true and false.
    EXPECT_NE(p->setObject("rtc.audio.mute_peers", "yes"), 0);
    // Engine calls with values out of range.
    EXPECT_NE(engine->setClientRole(0), 0);
    EXPECT_EQ(engine->setClientRole(2), 0);
    EXPECT_NE(engine->setLocalVideoOption(3), 0);
    EXPECT_NE(engine->setRemoteUserVideoMode(1, 3), 0);
    // The cast is needed to get a value past the compiler that the enum does not name.
    EXPECT_NE(engine->setRemoteVideoStreamType(1, static_cast<REMOTE_VIDEO_STREAM_TYPE>(2)), 0);
    // The defaults are a usable 640x480 configuration, so the zero width is the one thing left to
    // cause the refusal.
    VideoEncoderConfiguration config;
    config.width = 0;
    EXPECT_NE(engine->setVideoEncoderConfiguration(config), 0);
    VideoCanvas canvas;
    canvas.renderMode = 3;
    EXPECT_NE(engine->setupLocalVideo(canvas), 0);
}

// The keys the wrappers do not send yet: every value in range is taken and
// traced, each value just outside its range is refused.
TEST_F(RtcAlone, FurtherKeysTakeTheirRangesOnly)
{
    IRtcEngineParameter* p = engine->getParameter();
    // The good values include the ends of each range and the bad ones lie just outside. The H.264
    // profile is a set and not a range, so 67, between 66 and 77, is refused. The log filter is a
    // bit mask: 0x080F holds bits 0 to 3 and 11, so 0x0010 (bit 4) and 0x1000 (bit 12) fall
    // outside.
    struct IntKey {
        const char* key;
        std::vector<int> good, bad;
    };
    const IntKey ints[] = {
        {"che.video.renderer.type", {0, 3}, {-1, 4}},
        {"che.video.h264_profile", {66, 77, 100}, {0, 65, 67, 101}},
        {"che.audio.playout.signal.volume", {0, 100, 400}, {-1, 401}},
        {"che.audio.record.signal.volume", {0, 400}, {-1, 401}},
        {"che.audio.set_file_as_playout_volume", {0, 400}, {-1, 401}},
        {"che.audio.set_file_as_playout_publish_volume", {0, 400}, {-1, 401}},
        {"rtc.log_filter", {0, 0x0001, 0x080F}, {-1, 0x0010, 0x1000}},
    };
    for (const IntKey& k : ints) {
        for (int v : k.good)
            EXPECT_EQ(p->setInt(k.key, v), 0) << k.key << " " << v;
        for (int v : k.bad)
            EXPECT_EQ(p->setInt(k.key, v), ERR_INVALID_ARGUMENT) << k.key << " " << v;
        EXPECT_EQ(p->setObject(k.key, "\"1\""), ERR_INVALID_ARGUMENT) << k.key << " takes a number only";
        // Cut down to 66, this value would be a valid profile and a valid volume, so the refusal
        // shows that fractions are not silently dropped.
        EXPECT_EQ(p->setObject(k.key, "66.5"), ERR_INVALID_ARGUMENT) << k.key << " takes whole numbers only";
    }
    struct ObjectKey {
        const char* key;
        const char* value;
        int result;
    };
    // The expected codes separate bad arguments from bad circumstances. A recording into a folder
    // that does not exist is well formed and gives ERR_FAILED; stopping what does not run gives
    // ERR_NOT_READY. The stop keys refuse false, whereas pause takes it as resume, so its bad
    // value is the number 1. No row leaves a file playing or a recording running, which the checks
    // after the loop rely on.
    const ObjectKey objects[] = {
        {"che.video.render_mode", "{\"uid\":0,\"mode\":1}", 0},
        {"che.video.render_mode", "{\"uid\":4294967295,\"mode\":2}", 0},
        {"che.video.render_mode", "{\"uid\":5,\"mode\":3}", ERR_INVALID_ARGUMENT},
        {"che.video.render_mode", "{\"uid\":5,\"mode\":0}", ERR_INVALID_ARGUMENT},
        {"che.video.render_mode", "{\"uid\":4294967296,\"mode\":1}", ERR_INVALID_ARGUMENT},
        {"che.video.render_mode", "{\"uid\":-1,\"mode\":1}", ERR_INVALID_ARGUMENT},
        {"che.video.render_mode", "{\"mode\":1}", ERR_INVALID_ARGUMENT},
        {"rtc.video.set_remote_video_stream", "{\"uid\":3000000000,\"stream\":1}", 0},
        {"che.video.setstream", "{\"uid\":3000000000,\"stream\":0}", 0},
        {"che.video.setstream", "{\"uid\":7,\"stream\":2}", ERR_INVALID_ARGUMENT},
        {"rtc.video.set_remote_video_stream", "{\"uid\":7,\"stream\":-1}", ERR_INVALID_ARGUMENT},
        {"rtc.video.set_remote_video_stream", "{\"uid\":7.5,\"stream\":0}", ERR_INVALID_ARGUMENT},
        {"che.audio.codec.hq", "{\"fullband\":true,\"stereo\":false,\"fullBitrate\":true}", 0},
        {"che.audio.codec.hq", "{\"fullband\":1,\"stereo\":false,\"fullBitrate\":true}", ERR_INVALID_ARGUMENT},
        {"che.audio.codec.hq", "{\"fullband\":true,\"stereo\":false}", ERR_INVALID_ARGUMENT},
        {"che.audio.start_recording", "{\"filePath\":\"\",\"quality\":2}", ERR_INVALID_ARGUMENT},
        {"che.audio.start_recording", "{\"filePath\":\"C:/x.wav\",\"quality\":3}", ERR_INVALID_ARGUMENT},
        {"che.audio.start_recording", "{\"filePath\":\"C:/x.wav\",\"quality\":-1}", ERR_INVALID_ARGUMENT},
        {"che.audio.start_recording", "{\"filePath\":\"Z:/no/such/folder/x.wav\",\"quality\":2}", ERR_FAILED},
        {"che.audio.stop_recording", "true", ERR_NOT_READY},
        {"che.audio.stop_recording", "false", ERR_INVALID_ARGUMENT},
        {"che.audio.pause_file_as_playout", "true", ERR_NOT_READY},
        {"che.audio.pause_file_as_playout", "1", ERR_INVALID_ARGUMENT},
        {"che.audio.stop_file_as_playout", "true", ERR_NOT_READY},
        {"che.audio.stop_file_as_playout", "false", ERR_INVALID_ARGUMENT},
    };
    for (const ObjectKey& o : objects)
        EXPECT_EQ(p->setObject(o.key, o.value), o.result) << o.key << " " << o.value;
    // An arbitrary mark: after the failing getInt calls it must be unchanged, so a caller's
    // variable is not written on an error.
    int value = 12345;
    EXPECT_EQ(p->getInt("che.audio.get_mixing_file_length_ms", &value), ERR_NOT_READY) << "no file plays";
    EXPECT_EQ(p->getInt("che.audio.get_mixing_file_played_ms", &value), ERR_NOT_READY);
    EXPECT_EQ(p->getInt("che.audio.get_mixing_file_length_ms", nullptr), ERR_INVALID_ARGUMENT);
    EXPECT_EQ(p->getInt("rtc.log_filter", &value), ERR_INVALID_ARGUMENT) << "not a value the engine reports";
    EXPECT_EQ(value, 12345);
    EXPECT_EQ(p->setInt("che.audio.get_mixing_file_length_ms", 5), ERR_INVALID_ARGUMENT) << "reported, not set";

    // Layouts: parts of the canvas 0..1, alpha 0..1, zOrder 0..100.
    VideoCompositingRegion regions[2];
    regions[0].uid = 4294967295u;
    regions[0].width = regions[0].height = 0.5;
    regions[1].uid = 7;
    regions[1].x = regions[1].y = 0.5;
    // The region starts at 0.5 and is 1.0 wide, so it reaches 1.5 and beyond the canvas, yet the
    // layout is accepted. Each value is held to its own range; position plus size is not.
    regions[1].width = regions[1].height = 1.0;
    regions[1].zOrder = 100;
    regions[1].renderMode = RENDER_MODE_FIT;
    VideoCompositingLayout layout;
    layout.canvasWidth = 1280;
    layout.canvasHeight = 720;
    layout.regions = regions;
    layout.regionCount = 2;
    EXPECT_EQ(engine->setVideoCompositingLayout(layout), 0);
    // One way to spoil a valid layout. The change gets the layout and one of its regions, so a
    // case can alter either.
    struct Bad {
        const char* what;
        std::function<void(VideoCompositingLayout&, VideoCompositingRegion&)> change;
    };
    const Bad bad[] = {
        {"x above 1", [](VideoCompositingLayout&, VideoCompositingRegion& r) { r.x = 1.01; }},
        {"negative y", [](VideoCompositingLayout&, VideoCompositingRegion& r) { r.y = -0.01; }},
        {"width above 1", [](VideoCompositingLayout&, VideoCompositingRegion& r) { r.width = 1.5; }},
        {"alpha below 0", [](VideoCompositingLayout&, VideoCompositingRegion& r) { r.alpha = -0.1; }},
        {"zOrder 101", [](VideoCompositingLayout&, VideoCompositingRegion& r) { r.zOrder = 101; }},
        {"render mode 3", [](VideoCompositingLayout&, VideoCompositingRegion& r) { r.renderMode = 3; }},
        {"no canvas", [](VideoCompositingLayout& l, VideoCompositingRegion&) { l.canvasWidth = 0; }},
        {"negative count", [](VideoCompositingLayout& l, VideoCompositingRegion&) { l.regionCount = -1; }},
        {"no list", [](VideoCompositingLayout& l, VideoCompositingRegion&) { l.regions = nullptr; }},
    };
    // Every case starts from fresh copies of the valid layout, so it has exactly one fault. The
    // list must point at the copy before the change runs: otherwise an altered region would not be
    // part of the layout, and the case without a list would have its null overwritten. The second
    // region is the altered one, so a check that stopped after the first would be noticed.
    for (const Bad& b : bad) {
        VideoCompositingRegion copy[2] = {regions[0], regions[1]};
        VideoCompositingLayout changed = layout;
        changed.regions = copy;
        b.change(changed, copy[1]);
        EXPECT_EQ(engine->setVideoCompositingLayout(changed), ERR_INVALID_ARGUMENT) << b.what;
    }
    EXPECT_EQ(engine->clearVideoCompositingLayout(), 0);

    // The call id: none before the first join, then one naming the session.
    char id[64] = {};
    // The buffer is large enough, so this result can only mean that there has been no session yet.
    EXPECT_EQ(engine->getCallId(id, sizeof(id)), ERR_NOT_READY);
    Join(3000000001u);
    ASSERT_EQ(engine->getCallId(id, sizeof(id)), 0);
    // The uid appears in the id as an unsigned decimal number; 3000000001 does not fit a signed
    // int.
    EXPECT_NE(std::string(id).find("3000000001"), std::string::npos) << id;
    // Four bytes cannot hold the ten digits of the uid and a terminator, so the call has to report
    // this rather than cut the text.
    char small[4] = {};
    EXPECT_EQ(engine->getCallId(small, sizeof(small)), ERR_INVALID_ARGUMENT);
    EXPECT_EQ(engine->getCallId(nullptr, 64), ERR_INVALID_ARGUMENT);
}

// A mono 16-bit WAVE file of `ms` at 16 kHz (with a chunk before its format,
// which readers must skip).
std::string WriteWave(const std::string& name, unsigned ms)
{
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string path = std::string(temp) + name;
    // One millisecond is 16 samples of 2 bytes, so 2000 ms make 64000 bytes of silence.
    const unsigned data = ms * 32;
    // The four spaces hold the place of the RIFF size, which is known only at the end. The text
    // already ends with the identifier of the LIST chunk that the next append fills.
    std::string bytes = "RIFF    WAVELIST";
    // Writes the lowest byte first, as RIFF requires: 16000 is 0x3E80 and becomes 80 3E 00 00.
    auto le32 = [](unsigned v) {
        std::string out(4, '\0');
        for (int i = 0; i < 4; ++i)
            out[i] = static_cast<char>(v >> (8 * i));
        return out;
    };
    // The chunk states a size of 3 but takes up 4 bytes, because RIFF chunks are padded to an even
    // length and the padding is not counted. A reader that skips only the stated size lands one
    // byte early and misses the format chunk.
    bytes += le32(3) + std::string("abc") + std::string(1, '\0');  // odd size: one pad byte
    // Fields in order: chunk size 16, format 1 (PCM) with one channel, 16000 samples and 32000
    // bytes per second, then 2 bytes per sample frame and 16 bits per sample. The explicit length
    // 4 is needed because these literals contain zero bytes, at which a plain conversion would
    // stop.
    bytes += "fmt " + le32(16) + std::string("\x01\x00\x01\x00", 4) + le32(16000) + le32(32000) +
        std::string("\x02\x00\x10\x00", 4);
    bytes += "data" + le32(data) + std::string(data, '\0');
    // The RIFF size leaves out its own 8-byte start. Everything before the samples takes 56 bytes,
    // so the 2000 ms file has 64056 bytes and states 64048.
    const std::string size = le32(static_cast<unsigned>(bytes.size() - 8));
    bytes.replace(4, 4, size);
    // The file is opened without sharing, so it must be closed before the engine can read it.
    // CREATE_ALWAYS replaces one left by an earlier run.
    HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(f);
    return path;
}

// Widens the path byte by byte, which suits plain ASCII paths.
std::string FileText(const std::string& path)
{
    std::wstring wide(path.begin(), path.end());
    return vanetest::ReadFileBytes(wide);
}

// The playout file's length and position follow the file and the clock; a
// pause holds the position, a stop ends the answers; the recording file is a
// WAVE file of the recorded time.
TEST_F(RtcAlone, PlayoutFileAndRecordingAnswerFromTheirFiles)
{
    IRtcEngineParameter* p = engine->getParameter();
    const std::string wave = WriteWave("rtc_test_playout.wav", 2000);
    const std::string start = "{\"filePath\":\"" + wave + "\",\"loopback\":true,\"replace\":false,\"cycle\":-1}";
    std::string json = start;
    // Doubles each backslash so that the Windows path is valid inside a JSON string. The step of 2
    // passes both the inserted character and the original; a step of 1 would find the original
    // again and never finish.
    for (size_t at = 0; (at = json.find('\\', at)) != std::string::npos; at += 2)
        json.insert(at, 1, '\\');
    ASSERT_EQ(p->setObject("che.audio.start_file_as_playout", json.c_str()), 0);
    int length = 0, position = -1;
    ASSERT_EQ(p->getInt("che.audio.get_mixing_file_length_ms", &length), 0);
    EXPECT_EQ(length, 2000);
    ASSERT_EQ(p->getInt("che.audio.get_mixing_file_played_ms", &position), 0);
    // The position counts within the current cycle, so it stays below the length even while the
    // file repeats.
    EXPECT_TRUE(position >= 0 && position < 2000) << position;
    ASSERT_EQ(p->setObject("che.audio.pause_file_as_playout", "true"), 0);
    int paused = -1, later = -1;
    ASSERT_EQ(p->getInt("che.audio.get_mixing_file_played_ms", &paused), 0);
    Sleep(300);  // a paused clock stands still however long it is looked at
    ASSERT_EQ(p->getInt("che.audio.get_mixing_file_played_ms", &later), 0);
    EXPECT_EQ(paused, later);
    ASSERT_EQ(p->setObject("che.audio.pause_file_as_playout", "false"), 0);
    // Asks for a different position and not a larger one, because the file repeats and the
    // position may have started again from zero.
    EXPECT_TRUE(vanetest::WaitUntil(
        [&] { return p->getInt("che.audio.get_mixing_file_played_ms", &later) == 0 && later != paused; }, kWaitMs));
    ASSERT_EQ(p->setObject("che.audio.stop_file_as_playout", "true"), 0);
    EXPECT_EQ(p->getInt("che.audio.get_mixing_file_length_ms", &length), ERR_NOT_READY);

    // A file that is no WAVE file plays without a length.
    ASSERT_EQ(p->setObject("che.audio.start_file_as_playout", "{\"filePath\":\"Z:/missing.mp3\",\"cycle\":1}"), 0);
    // ERR_FAILED and not ERR_NOT_READY: the file counts as playing although its length cannot be
    // read. That is also why the stop after it succeeds.
    EXPECT_EQ(p->getInt("che.audio.get_mixing_file_length_ms", &length), ERR_FAILED);
    ASSERT_EQ(p->setObject("che.audio.stop_file_as_playout", "true"), 0);
    // One cycle of a short file ends by itself.
    const std::string shortWave = WriteWave("rtc_test_short.wav", 100);
    // The start works without loopback and replace, so both may be left out.
    json = "{\"filePath\":\"" + shortWave + "\",\"cycle\":1}";
    for (size_t at = 0; (at = json.find('\\', at)) != std::string::npos; at += 2)
        json.insert(at, 1, '\\');
    ASSERT_EQ(p->setObject("che.audio.start_file_as_playout", json.c_str()), 0);
    EXPECT_TRUE(vanetest::WaitUntil(
        [&] { return p->getInt("che.audio.get_mixing_file_played_ms", &position) == ERR_NOT_READY; }, kWaitMs));

    // Recording.
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    std::string record = std::string(temp) + "rtc_test_record.wav";
    // Removes a file left by an earlier run, so that the RIFF mark found after the start proves
    // that this start made the file.
    DeleteFileA(record.c_str());
    json = "{\"filePath\":\"" + record + "\",\"quality\":2}";
    for (size_t at = 0; (at = json.find('\\', at)) != std::string::npos; at += 2)
        json.insert(at, 1, '\\');
    ASSERT_EQ(p->setObject("che.audio.start_recording", json.c_str()), 0);
    EXPECT_EQ(FileText(record).substr(0, 4), "RIFF") << "made at the start";
    EXPECT_EQ(p->setObject("che.audio.start_recording", json.c_str()), ERR_REFUSED) << "one recording at a time";
    Sleep(50);
    // Stops the recording through setParameters, which takes the key inside the JSON text and
    // reaches the same recording that setObject started.
    ASSERT_EQ(p->setParameters("{\"che.audio.stop_recording\":true}"), 0);
    const std::string bytes = FileText(record);
    // Guards the fixed offsets read below. A plain WAVE header is 44 bytes long: RIFF size at 4,
    // sample rate at 24, data size at 40, samples from 44.
    ASSERT_GE(bytes.size(), 44u);
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    // Reads four bytes, lowest first. The step through unsigned char matters: a char of 0x80 or
    // more could be negative and would set all the higher bits. The bytes 80 3E 00 00 give 0x80 +
    // 0x3E00 = 16000.
    auto le32 = [&](size_t at) {
        return static_cast<unsigned>(static_cast<unsigned char>(bytes[at])) |
            static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
            static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
            static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 3])) << 24;
    };
    EXPECT_EQ(le32(24), 16000u);
    EXPECT_EQ(le32(40), bytes.size() - 44) << "the data chunk holds what follows the header";
    // 50 ms at 32 bytes per millisecond are 1600 bytes. This is a lower bound because Sleep and
    // the calls around it may take longer.
    EXPECT_GE(le32(40), 50u * 32u) << "at least the 50 ms waited";
    EXPECT_EQ(le32(4), bytes.size() - 8);
    EXPECT_EQ(p->setParameters("{\"che.audio.stop_recording\":true}"), ERR_NOT_READY);
    DeleteFileA(record.c_str());
    DeleteFileA(wave.c_str());
    DeleteFileA(shortWave.c_str());
}

// Errors and warnings that the control topic (here the test hook) injects
// reach the handler on the engine's thread, with their code and text.
TEST_F(RtcAlone, InjectedErrorAndWarningReachTheHandler)
{
    vaneRtcInjectFault("{\"cmd\":\"error\",\"code\":17,\"text\":\"no camera \\\"A\\\"\"}");
    vaneRtcInjectFault("{\"cmd\":\"warning\",\"code\":104,\"text\":\"lookup channel timed out\"}");
    // The quotes escaped in the JSON arrive as plain characters. Both waits come before the thread
    // check, since the recorder knows the callback thread only after a callback has run.
    EXPECT_GE(recorder.lines.WaitFor("error 17 no camera \"A\"", kWaitMs), 0) << recorder.lines.All();
    EXPECT_GE(recorder.lines.WaitFor("warning 104 lookup channel timed out", kWaitMs), 0) << recorder.lines.All();
    EXPECT_NE(recorder.callbackThread.load(), GetCurrentThreadId());
}

struct DeviceList {
    int count = 0;
    std::string firstId, firstName;
};

// Reads a collection and releases it, so callers can pass an enumeration result straight in and
// must not use it afterwards. A null list gives count 0 and empty texts. The checks use EXPECT
// because ASSERT cannot be used in a function that returns a value.
DeviceList Read(IDeviceCollection* list)
{
    DeviceList out;
    if (!list)
        return out;
    out.count = list->getCount();
    char name[kMaxDeviceIdLength] = {}, id[kMaxDeviceIdLength] = {};
    // On an empty list index 0 is refused, and the id and name stay empty.
    if (list->getDevice(0, name, id) == 0) {
        out.firstId = id;
        out.firstName = name;
    }
    EXPECT_NE(list->getDevice(out.count, name, id), 0) << "index == count";
    list->release();
    return out;
}

TEST_F(RtcAlone, DefaultDevicesACameraAndADocumentCamera)
{
    // The caller owns both managers, so they are released at the end of the test, before TearDown
    // frees the engine.
    IVideoDeviceManager* video = engine->getVideoDeviceManager();
    IAudioDeviceManager* audio = engine->getAudioDeviceManager();
    EXPECT_EQ(Read(video->enumerateVideoDevices()).count, 2);
    EXPECT_EQ(Read(audio->enumerateRecordingDevices()).count, 1);
    EXPECT_EQ(Read(audio->enumeratePlaybackDevices()).count, 1);
    EXPECT_EQ(video->setDevice("vcam-doc"), 0);
    char id[kMaxDeviceIdLength] = {};
    EXPECT_EQ(video->getDevice(id), 0);
    EXPECT_STREQ(id, "vcam-doc");
    EXPECT_NE(video->setDevice("VCAM-DOC"), 0) << "ids compare exactly";
    EXPECT_NE(video->setDevice(nullptr), 0);
    EXPECT_EQ(audio->setRecordingDeviceVolume(255), 0);
    int volume = 0;
    EXPECT_EQ(audio->getRecordingDeviceVolume(&volume), 0);
    EXPECT_EQ(volume, 255);
    // The volume ends at 255, which was accepted and read back just before.
    EXPECT_NE(audio->setRecordingDeviceVolume(256), 0);
    // The playback test only checks the file: a WAVE file passes, others not.
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string good = std::string(temp) + "rtc_test_ok.wav", junk = std::string(temp) + "rtc_test_junk.wav";
    // Only the RIFF and WAVE marks and the size 36 (44 - 8) are set; the rest is zero and there is
    // no format chunk. That this passes shows that the playback test looks no deeper into the
    // file.
    const unsigned char header[44] = {'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E'};
    for (int i = 0; i < 2; ++i) {
        HANDLE f = CreateFileA(i ? junk.c_str() : good.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        // The first pass writes the 44 header bytes, the second the 22 characters of the text
        // without its terminator.
        WriteFile(f, i ? "not a wave file at all" : reinterpret_cast<const char*>(header), i ? 22 : 44, &written,
                  nullptr);
        CloseHandle(f);
    }
    EXPECT_EQ(audio->startPlaybackDeviceTest(good.c_str()), 0);
    EXPECT_NE(audio->startPlaybackDeviceTest(junk.c_str()), 0);
    EXPECT_NE(audio->startPlaybackDeviceTest((std::string(temp) + "missing.wav").c_str()), 0);
    DeleteFileA(good.c_str());
    DeleteFileA(junk.c_str());
    video->release();
    audio->release();
}

// Ids with characters beyond ASCII come and go as the same UTF-8 bytes.
TEST(RtcDevices, NonAsciiIdsFromTheConfiguration)
{
    _wputenv(L"VANE_RTC_DEVICES={\"cameras\":[{\"id\":\"cam-\u00e9\u6444\u50cf\u5934\",\"name\":\"Kam\u00e9ra "
             L"\u6444\u50cf\u5934\"}],"
             L"\"microphones\":[{\"id\":\"mic-\u00fc\",\"name\":\"Mikrofon \u00fc\"}]}");
    IRtcEngine* engine = createAgoraRtcEngine();
    // An empty value removes the variable, so engines of later tests get the default devices. The
    // cameras found below show that the list was already taken in while the engine was being
    // created.
    _wputenv(L"VANE_RTC_DEVICES=");
    IVideoDeviceManager* video = engine->getVideoDeviceManager();
    IAudioDeviceManager* audio = engine->getAudioDeviceManager();
    const DeviceList cameras = Read(video->enumerateVideoDevices());
    EXPECT_EQ(cameras.count, 1);
    // The expected bytes are written out, so the check does not depend on the compiler's character
    // set: U+00E9 is C3 A9 in UTF-8 and U+6444 is E6 91 84.
    EXPECT_EQ(cameras.firstId, "cam-\xC3\xA9\xE6\x91\x84\xE5\x83\x8F\xE5\xA4\xB4");
    EXPECT_EQ(cameras.firstName, "Kam\xC3\xA9ra \xE6\x91\x84\xE5\x83\x8F\xE5\xA4\xB4");
    EXPECT_EQ(video->setDevice(cameras.firstId.c_str()), 0);
    const DeviceList mics = Read(audio->enumerateRecordingDevices());
    EXPECT_EQ(mics.firstId, "mic-\xC3\xBC");
    EXPECT_EQ(audio->setRecordingDevice("mic-\xC3\xBC"), 0);
    EXPECT_NE(audio->setRecordingDevice("mic-\xFC"), 0) << "the same id in code page 1252 is another id";
    EXPECT_EQ(Read(audio->enumeratePlaybackDevices()).count, 1) << "a list the configuration leaves out stays default";
    video->release();
    audio->release();
    engine->release(false);
}

TEST_F(RtcAlone, FaultsReachTheHandler)
{
    IRtcEngineParameter* p = engine->getParameter();
    // A refused join: failed with the reason, never joined.
    vaneRtcInjectFault("{\"cmd\":\"refuseJoin\",\"code\":8}");
    // The call itself succeeds; the refusal arrives as state 5 (failed) with reason 8 (invalid
    // token), the code given in the fault.
    ASSERT_EQ(engine->joinChannel("t", "class-1", "", 5), 0);
    EXPECT_GE(recorder.lines.WaitFor("state 5 8", kWaitMs), 0) << recorder.lines.All();
    EXPECT_FALSE(recorder.lines.Has("joined"));
    vaneRtcInjectFault("{\"cmd\":\"refuseJoin\",\"code\":0}");
    // Video must be on for the camera faults further down to have a local stream to fail.
    engine->enableVideo();
    Join(5);

    // Speaking volume and network quality.
    ASSERT_EQ(p->setObject("che.audio.volume_indication", "{\"interval\":100,\"smooth\":3,\"vad\":1}"), 0);
    vaneRtcInjectFault("{\"cmd\":\"speak\",\"volume\":200}");
    EXPECT_GE(recorder.lines.WaitFor("volume 0 200", kWaitMs), 0) << recorder.lines.All();
    ASSERT_EQ(p->setParameters("{\"rtc.audio.mute_me\":true}"), 0);
    // Taken after muting, so that a zero volume reported before the speaking began cannot satisfy
    // the wait.
    size_t mark = recorder.lines.Size();
    EXPECT_GE(recorder.lines.WaitFor("volume 0 0", kWaitMs, mark), 0) << "a muted microphone speaks at 0";
    vaneRtcInjectFault("{\"cmd\":\"quality\",\"tx\":3,\"rx\":5}");
    EXPECT_GE(recorder.lines.WaitFor("quality 0 3 5", kWaitMs), 0) << recorder.lines.All();

    // Camera faults.
    vaneRtcInjectFault("{\"cmd\":\"busy\"}");
    // Local video state 3 is failed; error 3 is a busy device, and error 4 after the unplugging
    // below is a capture failure.
    EXPECT_GE(recorder.lines.WaitFor("local_video 3 3", kWaitMs), 0) << recorder.lines.All();
    vaneRtcInjectFault("{\"cmd\":\"unplug\",\"device\":\"vcam-0\"}");
    // Device type 3 is video capture; state 8 is unplugged, and state 1 after the replugging is
    // active.
    EXPECT_GE(recorder.lines.WaitFor("device vcam-0 3 8", kWaitMs), 0) << recorder.lines.All();
    EXPECT_GE(recorder.lines.WaitFor("local_video 3 4", kWaitMs), 0) << recorder.lines.All();
    IVideoDeviceManager* video = engine->getVideoDeviceManager();
    EXPECT_EQ(Read(video->enumerateVideoDevices()).count, 1) << "an unplugged camera is not listed";
    video->release();
    vaneRtcInjectFault("{\"cmd\":\"replug\",\"device\":\"vcam-0\"}");
    EXPECT_GE(recorder.lines.WaitFor("device vcam-0 3 1", kWaitMs), 0) << recorder.lines.All();

    // A drop comes back by itself; an expired token ends the session.
    mark = recorder.lines.Size();
    vaneRtcInjectFault("{\"cmd\":\"drop\"}");
    // State 4 with reason 2 is reconnecting after an interruption. Both waits start from the same
    // mark, so their positions can be compared to show that the rejoin came after the loss.
    const int lost = recorder.lines.WaitFor("state 4 2", kWaitMs, mark);
    const int back = recorder.lines.WaitFor("rejoined class-1 5", kWaitMs, mark);
    EXPECT_TRUE(lost >= 0 && back > lost) << recorder.lines.All();
    vaneRtcInjectFault("{\"cmd\":\"expireToken\"}");
    // State 5 with reason 9 is a failed connection because of an expired token.
    EXPECT_GE(recorder.lines.WaitFor("state 5 9", kWaitMs, mark), 0) << recorder.lines.All();
}

// Fills the window with the colour kept in its user data, so one class serves windows of different
// colours. BeginPaint also marks the area as painted; without it Windows would keep sending
// WM_PAINT.
LRESULT CALLBACK SolidProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        HBRUSH brush = CreateSolidBrush(static_cast<COLORREF>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)));
        FillRect(dc, &ps.rcPaint, brush);
        DeleteObject(brush);
        EndPaint(hwnd, &ps);
        return 0;
    }
    // Reports the background as erased, so that no other colour shows before the fill.
    if (msg == WM_ERASEBKGND)
        return 1;
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

HWND SolidWindow(int x, int y, COLORREF colour)
{
    // A class name can be registered only once per process, so the success is remembered across
    // calls.
    static bool registered = false;
    if (!registered) {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = SolidProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"VaneRtcTestSolid";
        registered = RegisterClassW(&wc) != 0;
    }
    // A popup without a frame, so its client area is the full 200x150. It is topmost because
    // CentrePixel reads the screen and would otherwise see whatever covers it.
    HWND hwnd = CreateWindowExW(WS_EX_TOPMOST, L"VaneRtcTestSolid", L"rtc test", WS_POPUP | WS_VISIBLE, x, y, 200, 150,
                                nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    // The colour is set after the window was created visible, so the window is invalidated and
    // painted again. UpdateWindow sends WM_PAINT directly, which works without a message loop.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, static_cast<LONG_PTR>(colour));
    InvalidateRect(hwnd, nullptr, TRUE);
    UpdateWindow(hwnd);
    return hwnd;
}

// Reads from the screen and not from the window's own context, so it sees what is really
// displayed. For the view at (40, 40) the point is (140, 115).
COLORREF CentrePixel(HWND hwnd)
{
    RECT rc;
    GetClientRect(hwnd, &rc);
    POINT pt = {rc.right / 2, rc.bottom / 2};
    ClientToScreen(hwnd, &pt);
    HDC screen = GetDC(nullptr);
    const COLORREF c = GetPixel(screen, pt.x, pt.y);
    ReleaseDC(nullptr, screen);
    return c;
}

// The camera paints the uid's colour into the bound window; a window capture
// shows the captured window's own pixels there. The trace notes each change
// of what the view is given, with the colour read from a shared window.
TEST_F(RtcAlone, FramesAndCaptureArePaintedIntoTheLocalView)
{
    // Neither colour can be mistaken for the camera's: each channel of SyntheticVideoColour lies
    // between 64 and 191, while the grey has 16 and the source a red of 0. The windows stand at x
    // 40 and 400 and are 200 wide, so they do not overlap.
    const COLORREF grey = RGB(0x10, 0x10, 0x10), source = RGB(0x00, 0xC8, 0x32);
    HWND view = SolidWindow(40, 40, grey);
    HWND shared = SolidWindow(400, 40, source);
    ASSERT_TRUE(view && shared);
    VideoCanvas canvas;
    canvas.view = view;
    canvas.uid = 0;
    ASSERT_EQ(engine->setupLocalVideo(canvas), 0);
    ASSERT_EQ(engine->enableVideo(), 0);
    Join(77);
    EXPECT_GE(recorder.lines.WaitFor("first_local 640x480", kWaitMs), 0) << recorder.lines.All();
    // For uid 77 the product wraps to 0x96AF9A3D. The low seven bits of its three lower bytes,
    // each plus 64, give red 7D, green 5A and blue 6F.
    const COLORREF expected = static_cast<COLORREF>(SyntheticVideoColour(77));
    EXPECT_TRUE(vanetest::WaitUntil([&] { return CentrePixel(view) == expected; }, kWaitMs))
        << std::hex << CentrePixel(view) << " expected " << expected;

    ScreenCaptureParameters params;
    params.width = 1280;
    params.height = 720;
    params.frameRate = 15;
    const size_t mark = recorder.lines.Size();
    // Rectangle is qualified because the Windows headers declare a GDI function of that name. The
    // default, empty region is passed for both kinds of capture.
    ASSERT_EQ(engine->startScreenCaptureByWindow(shared, agora::rtc::Rectangle(), params), 0);
    // The size reported is the one asked for in the parameters, not the window's own 200x150.
    EXPECT_GE(recorder.lines.WaitFor("first_local 1280x720", kWaitMs, mark), 0) << recorder.lines.All();
    EXPECT_TRUE(vanetest::WaitUntil([&] { return CentrePixel(view) == source; }, kWaitMs))
        << std::hex << CentrePixel(view);
    // A null window is refused and leaves the running capture alone, so there is still one to stop
    // on the next line.
    EXPECT_NE(engine->startScreenCaptureByWindow(nullptr, agora::rtc::Rectangle(), params), 0);
    EXPECT_EQ(engine->stopScreenCapture(), 0);

    // The same window's place on the screen, captured as a screen rectangle
    // after the camera showed again.
    ASSERT_TRUE(vanetest::WaitUntil([&] { return CentrePixel(view) == expected; }, kWaitMs));
    RECT place;
    GetWindowRect(shared, &place);
    agora::rtc::Rectangle screen;
    screen.x = place.left;
    screen.y = place.top;
    // The right and bottom edges of a RECT lie just outside it, so the differences are the exact
    // size, 200 by 150.
    screen.width = place.right - place.left;
    screen.height = place.bottom - place.top;
    ASSERT_EQ(engine->startScreenCaptureByScreenRect(screen, agora::rtc::Rectangle(), params), 0);
    EXPECT_TRUE(vanetest::WaitUntil([&] { return CentrePixel(view) == source; }, kWaitMs))
        << std::hex << CentrePixel(view);
    EXPECT_EQ(engine->stopScreenCapture(), 0);
    char camera[16];
    // A COLORREF keeps red in its lowest byte, so the channels are taken out one by one to print
    // them in the trace's order, here "camera #7D5A6F". That is 14 characters and a terminator in
    // a buffer of 16.
    snprintf(camera, sizeof(camera), "camera #%02X%02X%02X", GetRValue(expected), GetGValue(expected),
             GetBValue(expected));
    // The camera stands twice because it has to show again between the two captures. The last
    // entry ends after the space: InOrder compares whole strings, so it matches a screen frame
    // noted without a colour.
    const std::vector<std::string> wanted = {camera, "window #00C832", camera, "screen "};
    EXPECT_TRUE(vanetest::WaitUntil([&] { return InOrder(LocalFrames(view), wanted); }, kWaitMs))
        << Joined(LocalFrames(view));
    // The engine goes first because it paints into the view: its thread has ended when release
    // returns, and the windows can be destroyed. The null keeps TearDown from releasing it again.
    engine->release(false);
    engine = nullptr;
    DestroyWindow(view);
    DestroyWindow(shared);
}

}  // namespace
