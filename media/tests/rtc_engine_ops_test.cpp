// The engine wrapper's operations that the programs do not call yet, over our
// audio/video layer working alone: what reaches the engine (read back from
// the layer's trace), what the engine answers and what the wrapper remembers;
// then the release of the engine, refused while anyone holds it.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/string_utils.h"
#include "media/agora_engine.h"
#include "media/agora_rtc_handler.h"
#include "media/rtc_handler_mgr.h"
#include "media/tests/rtc_test_support.h"
#include "media/tests/rtc_trace.h"
#include "platform/glog/glog_test_hooks.h"
#include "platform/rtcsdk/rtc_sdk.h"
#include "tests/support/broker.h"
#include "tests/support/test_env.h"

namespace {

// Drives the engine wrapper against the real audio/video layer with no broker, and judges it by
// the layer's trace. The usual pattern is to take a TraceMark, make one call, then read the calls
// recorded since that mark and compare their fields. The wrapper is a single shared instance, so
// its flags, video size, regions and capture carry over from one test to the next, and tests put
// back what later ones rely on. The release tests count the engine's holders, so nothing may still
// hold it when they begin.
const unsigned kWaitMs = 15000;

// Runs while the program's globals are initialised, so that broker use is off and the trace is
// recording before a test creates the engine. A trace started later would miss the first calls,
// and CallIdAfterAJoin reads it from position 0.
const bool g_environment = [] {
    vanetest::UseNoBroker();
    return rtctest::StartTrace();
}();

using rtctest::CallsSince;
using rtctest::Describe;
using rtctest::TraceMark;

std::wstring TempFile(const wchar_t* name)
{
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    // GetTempPathW ends its result with a backslash, so the name can follow directly.
    return std::wstring(temp) + name;
}

// A mono 16-bit 16 kHz WAVE file of `ms`.
std::wstring WriteWave(const wchar_t* name, unsigned ms)
{
    const std::wstring path = TempFile(name);
    // 16000 samples a second of 2 bytes each make 32 bytes per millisecond; 3000 ms give 96000
    // bytes.
    const unsigned data = ms * 32;
    // WAVE numbers are little-endian: 16000, which is 0x3E80, becomes the bytes 80 3E 00 00.
    auto le32 = [](unsigned v) {
        std::string out(4, '\0');
        for (int i = 0; i < 4; ++i)
            out[i] = static_cast<char>(v >> (8 * i));
        return out;
    };
    // The RIFF size leaves out its own first 8 bytes, hence 36 plus the data. The short fields are
    // given with an explicit length of 4 because they contain NUL bytes, which would otherwise end
    // the string early. They say PCM with one channel, then 2 bytes per sample frame with 16 bits.
    const std::string bytes = "RIFF" + le32(36 + data) + "WAVEfmt " + le32(16) + std::string("\x01\x00\x01\x00", 4) +
        le32(16000) + le32(32000) + std::string("\x02\x00\x10\x00", 4) + "data" + le32(data) + std::string(data, '\0');
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    // The file was opened without sharing, so it has to be closed before the engine can open it.
    CloseHandle(f);
    return path;
}

// One wrapper call and what must reach the engine: the call's name there, the
// key (setObject, setInt, setString) and the value or text.
struct Sent {
    const char* what;
    std::function<bool()> run;
    // Stands for two things at once: what the wrapper returns, and whether the engine's own result
    // is 0.
    bool ok;
    const char* call;
    const char* key;  // "" for setParameters
    std::string value;  // the text or number the engine got
};

// Runs each case behind its own mark and demands exactly one matching call in the engine. The
// ASSERT protects the indexing below it; when it fails it leaves this helper only, and the calling
// test goes on.
void ExpectSent(const std::vector<Sent>& cases)
{
    for (const Sent& c : cases) {
        const size_t mark = TraceMark();
        EXPECT_EQ(c.run(), c.ok) << c.what << Describe(mark);
        const auto calls = CallsSince(mark, c.call);
        ASSERT_EQ(calls.size(), 1u) << c.what << Describe(mark);
        if (*c.key) {
            EXPECT_EQ(calls[0].Field("key"), c.key) << c.what;
        }
        // setParameters carries one JSON text in "json"; the other calls carry a key and a
        // "value".
        EXPECT_EQ(calls[0].Field(*c.key ? "value" : "json"), c.value) << c.what;
        // Ties the wrapper's answer to the engine's. A false answer must come from a call that was
        // sent and refused, not from a check in the wrapper.
        EXPECT_EQ(calls[0].Field("result") == "0", c.ok) << c.what << Describe(mark);
    }
}

TEST(AgoraEngineOps, VideoSwitchesReachTheEngineInRangeOnly)
{
    CAgoraEngine* e = CAgoraEngine::GetInstance(L"app1");
    // Values out of range are forwarded as they are: renderer 4, render mode 3 and stream 2 appear
    // in the trace with a result other than 0. The uids above 2^31 must appear unsigned in the
    // JSON.
    ExpectSent({
        {"renderer 0", [&] { return e->SetRendererType(0); }, true, "setInt", "che.video.renderer.type", "0"},
        {"renderer 3", [&] { return e->SetRendererType(3); }, true, "setInt", "che.video.renderer.type", "3"},
        {"renderer 4", [&] { return e->SetRendererType(4); }, false, "setInt", "che.video.renderer.type", "4"},
        {"own render mode", [&] { return e->SetRenderMode(0, 2); }, true, "setObject", "che.video.render_mode",
         "{\"uid\":0,\"mode\":2}"},
        {"render mode above 2^31", [&] { return e->SetRenderMode(3000000000u, 1); }, true, "setObject",
         "che.video.render_mode", "{\"uid\":3000000000,\"mode\":1}"},
        {"render mode 3", [&] { return e->SetRenderMode(5, 3); }, false, "setObject", "che.video.render_mode",
         "{\"uid\":5,\"mode\":3}"},
        {"low stream of 4294967295", [&] { return e->SetRemoteStream(4294967295u, 1); }, true, "setParameters", "",
         "{\"rtc.video.set_remote_video_stream\":{\"uid\":4294967295,\"stream\":1},"
         "\"che.video.setstream\":{\"uid\":4294967295,\"stream\":1}}"},
        {"stream 2", [&] { return e->SetRemoteStream(7, 2); }, false, "setParameters", "",
         "{\"rtc.video.set_remote_video_stream\":{\"uid\":7,\"stream\":2},"
         "\"che.video.setstream\":{\"uid\":7,\"stream\":2}}"},
        {"h264", [&] { return e->SetH264Profile(); }, true, "setParameters", "", "{\"che.video.h264_profile\":66}"},
    });
}

// Each volume takes 0..400; the wrapper sends a value outside as the nearest
// end, so the engine never sees one out of range.
TEST(AgoraEngineOps, SignalAndFileVolumesAreKeptWithin0To400)
{
    CAgoraEngine* e = CAgoraEngine::GetInstance(L"app1");
    struct Setter {
        const char* key;
        std::function<bool(int)> set;
    };
    const Setter setters[] = {
        {"che.audio.playout.signal.volume", [&](int v) { return e->SetPlayoutSignalVolume(v); }},
        {"che.audio.record.signal.volume", [&](int v) { return e->SetRecordSignalVolume(v); }},
        {"che.audio.set_file_as_playout_volume", [&](int v) { return e->SetAudioFilePlayoutVolume(v); }},
        {"che.audio.set_file_as_playout_publish_volume", [&](int v) { return e->SetAudioFilePublishVolume(v); }},
    };
    // Pairs of the value given and the value the engine must see. The smallest int is written as
    // -2147483647 - 1 because 2147483648 does not fit an int before the minus is applied.
    const int values[][2] = {{-5, 0}, {0, 0}, {100, 100}, {400, 400}, {401, 400}, {-2147483647 - 1, 0}, {99999, 400}};
    for (const Setter& s : setters) {
        for (const auto& v : values) {
            const size_t mark = TraceMark();
            // True even for a value far outside, since the engine judges only the limited one: 401
            // arrives as 400 and is accepted.
            EXPECT_TRUE(s.set(v[0])) << s.key << " " << v[0];
            const auto calls = CallsSince(mark, "setInt");
            ASSERT_EQ(calls.size(), 1u) << Describe(mark);
            EXPECT_EQ(calls[0].Field("key"), s.key);
            EXPECT_EQ(calls[0].Field("value"), std::to_string(v[1])) << s.key << " " << v[0];
        }
    }
}

// The playout file: its length from the file, a position that stands while
// paused and moves again after the resume; without a file every answer is
// none and pause, resume and stop are refused.
TEST(AgoraEngineOps, PlayoutFileLengthPositionPauseResumeStop)
{
    CAgoraEngine* e = CAgoraEngine::GetInstance(L"app1");
    // With no file playing, -1 is the answer for both length and position, which keeps it apart
    // from a real position of 0.
    EXPECT_EQ(e->GetAudioFileLength(), -1);
    EXPECT_EQ(e->GetAudioFilePosition(), -1);
    EXPECT_FALSE(e->PauseAudioFile()) << "no file plays";
    EXPECT_FALSE(e->IsAudioFilePaused());
    const std::wstring wave = WriteWave(L"rtc_ops_playout.wav", 3000);
    ASSERT_TRUE(e->StartAudioFile(wave, true, false, -1));  // until stopped
    size_t mark = TraceMark();
    EXPECT_EQ(e->GetAudioFileLength(), 3000);
    const int first = e->GetAudioFilePosition();
    EXPECT_TRUE(first >= 0 && first < 3000) << first;
    // Two getters, two getInt calls: the wrapper asks the engine each time and does not answer
    // from memory.
    const auto asked = CallsSince(mark, "getInt");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].Field("key"), "che.audio.get_mixing_file_length_ms");
    EXPECT_EQ(asked[0].Field("value"), "3000");
    EXPECT_EQ(asked[1].Field("key"), "che.audio.get_mixing_file_played_ms");

    // A new mark, so that the count of setParameters texts further down covers only pause, resume
    // and stop.
    mark = TraceMark();
    ASSERT_TRUE(e->PauseAudioFile());
    EXPECT_TRUE(e->IsAudioFilePaused());
    const int paused = e->GetAudioFilePosition();
    Sleep(300);  // a paused clock stands still however long it is looked at
    EXPECT_EQ(e->GetAudioFilePosition(), paused);
    ASSERT_TRUE(e->ResumeAudioFile());
    EXPECT_FALSE(e->IsAudioFilePaused());
    // Compares with "different", not "greater": the file plays until stopped, so the position may
    // already have gone back to the start and be below the paused one.
    EXPECT_TRUE(vanetest::WaitUntil([&] { return e->GetAudioFilePosition() != paused; }, kWaitMs));
    ASSERT_TRUE(e->StopAudioFile());
    const auto texts = CallsSince(mark, "setParameters");
    // Exactly three texts, in the order of the calls. The position polls in between are getInt
    // calls and do not count here.
    ASSERT_EQ(texts.size(), 3u) << Describe(mark);
    EXPECT_EQ(texts[0].Field("json"), "{\"che.audio.pause_file_as_playout\":true}");
    EXPECT_EQ(texts[1].Field("json"), "{\"che.audio.pause_file_as_playout\":false}");
    EXPECT_EQ(texts[2].Field("json"), "{\"che.audio.stop_file_as_playout\":true}");
    EXPECT_EQ(e->GetAudioFileLength(), -1);
    EXPECT_FALSE(e->ResumeAudioFile());
    EXPECT_FALSE(e->StopAudioFile());

    // Nothing here creates this file, yet the start is accepted, so it also has to be stopped.
    // Only the unknown length shows the difference.
    ASSERT_TRUE(e->StartAudioFile(TempFile(L"rtc_ops_missing.mp3"), false, false, 1));
    EXPECT_EQ(e->GetAudioFileLength(), -1) << "not a WAVE file: no length";
    EXPECT_TRUE(e->StopAudioFile());
    DeleteFileW(wave.c_str());
}

// The codec and the recording remember what the engine accepted in the
// flags word; each of the five flag pairs changes its own bit only.
TEST(AgoraEngineOps, CodecRecordingAndTheFlagsWord)
{
    CAgoraEngine* e = CAgoraEngine::GetInstance(L"app1");
    ExpectSent({
        {"hq on", [&] { return e->SetHQCodec(true, false, true); }, true, "setObject", "che.audio.codec.hq",
         "{\"fullband\":true,\"stereo\":false,\"fullBitrate\":true}"},
    });
    EXPECT_TRUE(e->IsFullBand());
    EXPECT_FALSE(e->IsStereo());
    EXPECT_TRUE(e->IsFullBitrate());
    // The opposite of the first combination, so each of the three flags is seen both set and
    // cleared.
    ASSERT_TRUE(e->SetHQCodec(false, true, false));
    EXPECT_FALSE(e->IsFullBand());
    EXPECT_TRUE(e->IsStereo());
    EXPECT_FALSE(e->IsFullBitrate());

    struct Pair {
        const char* what;
        std::function<void(bool)> set;
        std::function<bool()> get;
    };
    const Pair pairs[] = {
        {"full band", [&](bool on) { e->SetFullBand(on); }, [&] { return e->IsFullBand(); }},
        {"stereo", [&](bool on) { e->SetStereo(on); }, [&] { return e->IsStereo(); }},
        {"full bitrate", [&](bool on) { e->SetFullBitrate(on); }, [&] { return e->IsFullBitrate(); }},
        {"recording", [&](bool on) { e->SetAudioRecording(on); }, [&] { return e->IsAudioRecording(); }},
        {"file paused", [&](bool on) { e->SetAudioFilePaused(on); }, [&] { return e->IsAudioFilePaused(); }},
    };
    // The codec calls above left stereo set; the walk below needs all five flags off to begin
    // with.
    for (const Pair& p : pairs)
        p.set(false);
    const size_t mark = TraceMark();
    // Switches the flags on one by one and reads all five after each step. After i = 1, full band
    // and stereo must be on and the other three off; a setter touching a neighbour's bit fails at
    // once.
    for (size_t i = 0; i < 5; ++i) {
        pairs[i].set(true);
        for (size_t j = 0; j < 5; ++j)
            EXPECT_EQ(pairs[j].get(), j <= i) << pairs[i].what << " on, " << pairs[j].what;
    }
    // Clears them in the same order, so after i = 1 the first two are off and the last three still
    // on. It ends with every flag off, which the recording part below needs.
    for (size_t i = 0; i < 5; ++i) {
        pairs[i].set(false);
        for (size_t j = 0; j < 5; ++j)
            EXPECT_EQ(pairs[j].get(), j > i) << pairs[i].what << " off, " << pairs[j].what;
    }
    // These setters change only the wrapper's memory. SetAudioRecording(true), for example, starts
    // no recording.
    EXPECT_TRUE(rtctest::TraceSince(mark).empty()) << "remembered only" << Describe(mark);

    // Recording: the file is there from the start and is a WAVE file at the end.
    const std::wstring record = TempFile(L"rtc_ops_record.wav");
    // Removes what an earlier run may have left; otherwise the check that the file exists would
    // prove nothing.
    DeleteFileW(record.c_str());
    size_t at = TraceMark();
    ASSERT_TRUE(e->StartAudioRecording(record));
    EXPECT_TRUE(e->IsAudioRecording());
    const auto started = CallsSince(at, "setObject");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].Field("key"), "che.audio.start_recording");
    std::string path = WStringToUtf8(record);
    std::string escaped;
    // The path travels inside JSON, where each backslash is written twice: C:\a becomes C:\\a.
    for (char c : path)
        escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    EXPECT_EQ(started[0].Field("value"), "{\"filePath\":\"" + escaped + "\",\"quality\":2}");
    EXPECT_NE(GetFileAttributesW(record.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(e->StartAudioRecording(record)) << "one at a time";
    ASSERT_TRUE(e->StopAudioRecording());
    EXPECT_FALSE(e->IsAudioRecording());
    // In a RIFF file the bytes 8 to 11 hold the form name, after "RIFF" and the 4-byte size.
    EXPECT_EQ(vanetest::ReadFileBytes(record).substr(8, 4), "WAVE");
    EXPECT_FALSE(e->StopAudioRecording()) << "none runs";
    // A start that fails must leave the recording flag clear, or the wrapper would report a
    // recording that does not exist.
    EXPECT_FALSE(e->StartAudioRecording(L"Z:\\no\\such\\folder\\r.wav"));
    EXPECT_FALSE(e->IsAudioRecording());
    DeleteFileW(record.c_str());
}

TEST(AgoraEngineOps, LogFilterWithItsFileAndTheNormalisers)
{
    CAgoraEngine* e = CAgoraEngine::GetInstance(L"app1");
    size_t mark = TraceMark();
    EXPECT_TRUE(e->SetLogFilter(0x080F, L"C:\\logs\\rtc \u00e9.log"));
    auto ints = CallsSince(mark, "setInt");
    ASSERT_EQ(ints.size(), 1u);
    EXPECT_EQ(ints[0].Field("key"), "rtc.log_filter");
    // The trace shows decimal: 0x080F is 2048 + 15 = 2063.
    EXPECT_EQ(ints[0].Field("value"), "2063");
    auto strings = CallsSince(mark, "setString");
    ASSERT_EQ(strings.size(), 1u);
    EXPECT_EQ(strings[0].Field("key"), "rtc.log_file");
    EXPECT_EQ(strings[0].Field("value"), "C:/logs/rtc \xC3\xA9.log");
    mark = TraceMark();
    EXPECT_TRUE(e->SetLogFilter(0x0004));
    EXPECT_TRUE(CallsSince(mark, "setString").empty()) << "no file, no file change";
    mark = TraceMark();
    // The filter is sent first and the file only after the engine accepted it, so a refused filter
    // leaves the old log file in place.
    EXPECT_FALSE(e->SetLogFilter(0x1000, L"C:\\x.log"));
    EXPECT_TRUE(CallsSince(mark, "setString").empty()) << "a refused filter changes nothing more";
    EXPECT_EQ(CallsSince(mark, "setInt")[0].Field("result"), std::to_string(agora::rtc::ERR_INVALID_ARGUMENT));

    // Covers both overloads, wide and narrow. Only backslashes change: characters outside ASCII
    // stay, and the leading pair of a share path becomes two slashes.
    EXPECT_EQ(CAgoraEngine::NormaliseLogPath(std::wstring(L"C:\\a\\\u6587\\b.log")), L"C:/a/\u6587/b.log");
    EXPECT_EQ(CAgoraEngine::NormaliseLogPath(std::wstring(L"")), L"");
    EXPECT_EQ(CAgoraEngine::NormaliseLogPath(std::string("\\\\server\\share\\x.log")), "//server/share/x.log");
}

// The layout: the region table as parts of the video size, capped at 1, in
// uid order, alpha 1; a region the engine cannot take is refused there.
TEST(AgoraEngineOps, VideoLayoutFromTheRegionTable)
{
    CAgoraEngine* e = CAgoraEngine::GetInstance(L"app1");
    int w = 0, h = 0;
    e->GetVideoSize(w, h);
    // Holds only while no earlier test has changed the size, which is why this test sets 640x480
    // again at its end.
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(640, 480)) << "the size at first";
    EXPECT_FALSE(e->SetVideoSize(0, 720));
    EXPECT_FALSE(e->SetVideoSize(1280, -720));
    ASSERT_TRUE(e->SetVideoSize(1280, 720));
    // Added before uid 7 on purpose, to show that the layout is ordered by uid and not by
    // insertion. Its corner is 640/1280 = 0.5 and 360/720 = 0.5.
    e->SetVideoRegion(3000000000u, RECT{640, 360, 1920, 1080});  // beyond the picture: capped
    e->SetVideoRegion(7, RECT{0, 0, 640, 360});
    e->SetVideoRegion(8, RECT{0, 0, 10, 10});
    EXPECT_TRUE(e->RemoveVideoRegion(8));
    EXPECT_FALSE(e->RemoveVideoRegion(8));
    size_t mark = TraceMark();
    ASSERT_TRUE(e->SetVideoLayout());
    auto calls = CallsSince(mark, "setVideoCompositingLayout");
    ASSERT_EQ(calls.size(), 1u) << Describe(mark);
    EXPECT_EQ(calls[0].Field("canvasWidth") + "x" + calls[0].Field("canvasHeight"), "1280x720");
    EXPECT_EQ(calls[0].Field("regions"),
              "[{\"uid\":7,\"x\":0,\"y\":0,\"width\":0.5,\"height\":0.5,\"zOrder\":0,\"alpha\":1,\"renderMode\":1},"
              "{\"uid\":3000000000,\"x\":0.5,\"y\":0.5,\"width\":1,\"height\":1,\"zOrder\":0,\"alpha\":1,"
              "\"renderMode\":1}]");
    // The left edge lies at -64/1280 = -0.05. The wrapper still sends the layout, and the refusal
    // is the engine's.
    e->SetVideoRegion(9, RECT{-64, 0, 0, 72});
    mark = TraceMark();
    EXPECT_FALSE(e->SetVideoLayout()) << "a region left of the picture";
    calls = CallsSince(mark, "setVideoCompositingLayout");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Field("result"), std::to_string(agora::rtc::ERR_INVALID_ARGUMENT));
    // The region table belongs to the shared wrapper. It has to be emptied for the next check, and
    // so that no region stays for later tests.
    e->RemoveVideoRegion(9);
    e->RemoveVideoRegion(7);
    e->RemoveVideoRegion(3000000000u);
    EXPECT_TRUE(e->SetVideoLayout()) << "an empty table is an empty layout";
    ASSERT_TRUE(e->SetVideoSize(640, 480));
}

// The second capture start takes the size and bitrate of the last capture
// the engine accepted, and the region when one is given.
TEST(AgoraEngineOps, SecondCaptureVariantKeepsTheLastSize)
{
    CAgoraEngine* e = CAgoraEngine::GetInstance(L"app1");
    const RECT first = {0, 0, 800, 600};
    ASSERT_TRUE(e->StartScreenCapture(nullptr, 5, &first, true, true, 300, 960, 540));
    // Stops the capture with zeros for bitrate and size. These must not replace the remembered 300
    // and 960x540, which the next start is expected to use.
    ASSERT_TRUE(e->StartScreenCapture(nullptr, 0, nullptr, false, false, 0, 0, 0));
    const RECT region = {100, 50, 500, 350};
    size_t mark = TraceMark();
    ASSERT_TRUE(e->StartScreenCapture(nullptr, 12, &region, true));
    auto calls = CallsSince(mark, "startScreenCaptureByScreenRect");
    ASSERT_EQ(calls.size(), 1u) << Describe(mark);
    // The RECT holds edges, while the engine takes a corner and a size: 500 - 100 = 400 and 350 -
    // 50 = 300.
    EXPECT_EQ(calls[0].Field("x") + "," + calls[0].Field("y") + "," + calls[0].Field("w") + "," + calls[0].Field("h"),
              "100,50,400,300");
    EXPECT_EQ(calls[0].Field("width") + "x" + calls[0].Field("height"), "960x540");
    EXPECT_EQ(calls[0].Field("bitrate"), "300");
    EXPECT_EQ(calls[0].Field("frameRate"), "12");
    EXPECT_TRUE(e->IsCapturing());
    mark = TraceMark();
    ASSERT_TRUE(e->StartScreenCapture(nullptr, 12, nullptr, false));
    EXPECT_EQ(CallsSince(mark, "stopScreenCapture").size(), 1u);
    EXPECT_FALSE(e->IsCapturing());
    // Without a region: the whole screen, at the same size.
    mark = TraceMark();
    ASSERT_TRUE(e->StartScreenCapture(nullptr, 5, nullptr, true));
    calls = CallsSince(mark, "startScreenCaptureByScreenRect");
    ASSERT_EQ(calls.size(), 1u);
    // A width and height of 0 stand for the whole screen; the output size is still the remembered
    // 960x540.
    EXPECT_EQ(calls[0].Field("w") + "x" + calls[0].Field("h"), "0x0");
    EXPECT_EQ(calls[0].Field("width") + "x" + calls[0].Field("height"), "960x540");
    ASSERT_TRUE(e->StartScreenCapture(nullptr, 5, nullptr, false));
}

// The call id: none before the first join, then the engine's text, wide.
TEST(AgoraEngineOps, CallIdAfterAJoin)
{
    CAgoraEngine* e = CAgoraEngine::GetInstance(L"app1");
    // The id can be empty only if nothing in this process has joined yet. Reading the trace from 0
    // keeps the test valid when the tests run in another order.
    if (CallsSince(0, "joinChannel").empty()) {
        EXPECT_EQ(e->GetCallId(), L"");
    }
    size_t mark = TraceMark();
    ASSERT_TRUE(e->JoinChannel(L"ops-class", 4294967295u, "token"));
    // The join completes through a callback, so the id is read only after its success was
    // reported.
    ASSERT_TRUE(rtctest::WaitForCallback(mark, "onJoinChannelSuccess", kWaitMs)) << Describe(mark);
    const std::wstring id = e->GetCallId();
    EXPECT_NE(id.find(L"4294967295"), std::wstring::npos) << WStringToUtf8(id);
    const auto asked = CallsSince(mark, "getCallId");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(Utf8ToWide(asked[0].Field("callId").c_str()), id);
    mark = TraceMark();
    e->LeaveChannel();
    // Waits until the leave has finished, so that the next test does not begin with this session
    // still ending.
    ASSERT_TRUE(rtctest::WaitForCallback(mark, "onLeaveChannel", kWaitMs)) << Describe(mark);
    EXPECT_EQ(e->GetCallId(), id) << "the last session's id stays";
}

bool LogHas(const std::vector<std::string>& lines, const std::string& text)
{
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// Release after every holder let go: the engine ends (its release is in the
// trace) and the next GetInstance makes a new engine, initialised again.
TEST(AgoraEngineRelease, AfterTheHoldersLetGo)
{
    auto host = std::make_shared<CFakeMediaHost>();
    host->rtc = std::make_shared<CRtcHandlerMgr>();
    SetMediaHost(host);
    RtcLoginInfo login;
    login.channelName = "release-1";
    login.uid = 41;
    login.token = "t";
    ASSERT_EQ(host->rtc->Initialize(RtcHandlerKey{1, L"app1"}, login), 0);
    CAgoraRtcHandler standalone("app1");
    ASSERT_TRUE(standalone.Initialize());
    // Each handler counts 6: itself, its three device managers and its two stream settings. The
    // total of 12 also shows that the plain pointers from GetInstance used by the other tests are
    // not counted.
    const int held = CAgoraEngine::GetEngineHolderCount();
    EXPECT_EQ(held, 2 * 6) << "two handlers, each with three device managers and two stream settings";

    // Gives back all six references of this handler at once, 12 down to 6, while the handler
    // object itself lives on.
    standalone.ReleaseEngine();
    EXPECT_EQ(CAgoraEngine::GetEngineHolderCount(), held / 2);
    EXPECT_FALSE(standalone.JoinChannel()) << "a handler that let go calls nothing";
    host->rtc.reset();  // the manager and its handler go
    SetMediaHost(nullptr);
    // Release is refused while the count is above 0, so going on would only produce misleading
    // failures.
    ASSERT_EQ(CAgoraEngine::GetEngineHolderCount(), 0);

    size_t mark = TraceMark();
    ASSERT_TRUE(CAgoraEngine::Release());
    EXPECT_EQ(CallsSince(mark, "release").size(), 1u) << Describe(mark);
    EXPECT_TRUE(CAgoraEngine::Release()) << "nothing left to release";

    mark = TraceMark();
    // Fetched again because the engine behind earlier pointers has ended. The different app id
    // does not matter to the check, which is that a second initialize reaches the layer.
    CAgoraEngine* again = CAgoraEngine::GetInstance(L"app2");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(CallsSince(mark, "initialize").size(), 1u) << "a new engine, initialised";
    EXPECT_TRUE(again->SetRendererType(1));
    // The handler takes the new engine when it initialises again.
    ASSERT_TRUE(standalone.Initialize());
    EXPECT_TRUE(standalone.MuteLocalAudio(false));
}

// Release while a handler holds the engine: refused with a log line, and
// the engine goes on working for the handler; once it let go, the release
// goes through.
TEST(AgoraEngineRelease, RefusedWhileAHandlerHoldsIt)
{
    auto handler = std::make_shared<CAgoraRtcHandler>("app1");
    ASSERT_TRUE(handler->Initialize());
    // Captures the log only around the refused Release, and takes the lines before capturing
    // stops.
    GLogTest::StartCapture();
    size_t mark = TraceMark();
    EXPECT_FALSE(CAgoraEngine::Release());
    const std::vector<std::string> log = GLogTest::TakeCaptured();
    GLogTest::StopCapture();
    EXPECT_TRUE(LogHas(log, "CAgoraEngine::Release: refused, the engine is still held")) << log.size();
    EXPECT_TRUE(CallsSince(mark, "release").empty()) << Describe(mark);
    EXPECT_TRUE(handler->MuteLocalAudio(true)) << "the engine still serves the handler";
    EXPECT_EQ(handler->GetAudInputManager()->GetDeviceCount(), 1);

    // Events still reach the handler's converter while it holds the engine.
    mark = TraceMark();
    // JoinChannel takes no arguments, so the user, token and channel name have to be set first.
    handler->SetUserToken(42, "t");
    handler->SetChannelName("release-2");
    ASSERT_TRUE(handler->JoinChannel());
    ASSERT_TRUE(rtctest::WaitForCallback(mark, "onJoinChannelSuccess", kWaitMs)) << Describe(mark);
    ASSERT_TRUE(handler->LeaveChannel());
    ASSERT_TRUE(rtctest::WaitForCallback(mark, "onLeaveChannel", kWaitMs)) << Describe(mark);

    // Destroying the handler must give back its device managers and stream settings too; one
    // reference left over would make the Release below fail.
    handler.reset();
    EXPECT_EQ(CAgoraEngine::GetEngineHolderCount(), 0);
    mark = TraceMark();
    EXPECT_TRUE(CAgoraEngine::Release());
    EXPECT_EQ(CallsSince(mark, "release").size(), 1u) << Describe(mark);
}

}  // namespace
