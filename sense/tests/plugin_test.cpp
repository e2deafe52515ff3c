// Sensevane.dll in a host program: the DLL is loaded by name, both callbacks
// registered, and results come from loopback HTTPS fixtures. The DLL's
// services are process-wide, so one environment loads the DLL once (and runs
// the items queued before Init); every test sets the configuration it needs
// and starts from an idle face worker, so the tests run in any order
// (--gtest_shuffle). Nothing waits a fixed time: tests wait for results at the
// host's recorder, for files, for the face fixture's request log or for a
// line of the DLL's log, each with a deadline. Where a test shows that
// something does not happen, it waits for a later event that must come after
// it (the worker runs one item at a time).
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "common/md5.h"
#include "common/scoped_handle.h"
#include "common/string_utils.h"
#include "sense/core/jpeg_writer.h"
#include "tests/hosts/sensehost/sense_host.h"
#include "tests/support/test_env.h"

namespace {

using vanetest::FixtureFile;
using vanetest::FixtureValue;

CSenseHost* g_host = nullptr;
// What the items queued before Init gave (see PluginEnvironment).
FaceResult g_beforeInitFace;
SpeechResult g_beforeInitSpeech;
std::wstring g_beforeInitJpeg;

// The usual wait limit for a speech input, and the deadline of every wait.
const unsigned kInputWaitMs = 1500;
const unsigned kDeadlineMs = 30000;

std::string Utf8(const std::wstring& text) { return WStringToUtf8(text); }

std::string FaceUrl(const std::string& mode, const std::string& port = FixtureValue("FACE_PORT"))
{
    return "https://127.0.0.1:" + port + "/face/" + mode;
}

std::string FaceConfig(const std::string& provider, const std::string& url,
                       const std::string& secret = FixtureValue("SECRET"))
{
    return R"({"data":{"CurrentConfing":)" + provider + R"(,"AliConfigdata":{"AccessKeyId":"kid",
        "AccessKeySecret":")" +
        secret + R"(","Url":")" + url + R"(","path":"/face/detect"}},
        "timestamp":1700000000000})";
}

std::string SpeechConfig(const std::string& mode, const std::string& port = FixtureValue("SPEECH_PORT"))
{
    return R"({"data":{"CurrentConfing":"1","AliConfigdata":{"AppKey":")" + FixtureValue("APP_KEY") +
        R"(","AppToken":")" + FixtureValue("TOKEN") + R"(","Url":"https://127.0.0.1:)" + port + "/asr/" + mode +
        R"("}}})";
}

// Deployment settings beside the DLL copy; read again by every item.
void WriteSettings(const std::string& baiduKey, unsigned inputWaitMs = kInputWaitMs)
{
    const std::string text = "[Baidu]\r\nAppId=12345678\r\nApiKey=" + baiduKey +
        "\r\nSecretKey=baidu-secret\r\nBaseUrl=https://127.0.0.1:" + FixtureValue("FACE_PORT") +
        "\r\n[Sensevane]\r\nRequestTimeoutSec=10\r\nInputWaitMs=" + std::to_string(inputWaitMs) + "\r\n";
    FILE* file = _wfopen(FixtureFile("Sensevane.ini").c_str(), L"wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

std::vector<unsigned char> Frame(int w, int h, unsigned char y)
{
    std::vector<unsigned char> frame(static_cast<size_t>(w) * h + 2 * static_cast<size_t>(w / 2) * (h / 2), 128);
    std::fill(frame.begin(), frame.begin() + static_cast<size_t>(w) * h, y);
    return frame;
}

// The face count the fixture gives for a JPEG: the first 6 hex digits of its MD5.
int TagOfBytes(const unsigned char* bytes, size_t size)
{
    wchar_t text[CMD5::kTextChars] = {};
    CMD5().GetBufferMD5(bytes, size, text);
    return static_cast<int>(std::wcstol(std::wstring(text, 6).c_str(), nullptr, 16));
}

// The tag of a JPEG file the worker is done with: the DLL reads a JPEG back
// without sharing, so a handle of ours open at that moment fails its read.
int TagOfJpeg(const std::wstring& path)
{
    const std::string bytes = vanetest::ReadFileBytes(path);
    return TagOfBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// The tag of the JPEG the DLL writes for a frame (the same encoder), known
// without opening the file.
int TagOfFrame(const std::vector<unsigned char>& frame, int quality, int w, int h)
{
    std::vector<uint8_t> jpeg;
    EXPECT_TRUE(sense::EncodeI420Jpeg(frame.data(), quality, w, h, jpeg));
    return TagOfBytes(jpeg.data(), jpeg.size());
}

bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Lines of the face fixture's request log ("received|answered <path> <MD5>")
// that start with `prefix`.
size_t FixtureLogCount(const std::string& prefix)
{
    const std::string log = vanetest::ReadFileBytes(FixtureFile("face_requests.log"));
    size_t count = 0;
    for (size_t at = 0; at < log.size();) {
        const size_t end = log.find('\n', at);
        if (log.compare(at, prefix.size(), prefix) == 0)
            ++count;
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return count;
}

// Waits until the fixture logged one more line starting with `prefix` than
// `before`.
bool WaitForFixtureLog(const std::string& prefix, size_t before)
{
    return vanetest::WaitUntil([&] { return FixtureLogCount(prefix) > before; }, kDeadlineMs);
}

// What this process logged, the DLL's lines included: its program log, read
// by the exact name (with the files of earlier days that carry the same
// process id before it).
std::string ProcessLog()
{
    wchar_t exe[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring folder(exe);
    folder = folder.substr(0, folder.find_last_of(L"\\/") + 1) + L"log\\";
    return vanetest::ReadProgramLog(folder, L"sense_plugin_test", GetCurrentProcessId());
}

size_t LogCount(const std::string& text)
{
    const std::string log = ProcessLog();
    size_t count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size()))
        ++count;
    return count;
}

bool WaitForLog(const std::string& text, size_t before)
{
    return vanetest::WaitUntil([&] { return LogCount(text) > before; }, kDeadlineMs);
}

std::vector<FaceResult> FaceResultsSince(size_t before)
{
    const std::vector<FaceResult> all = g_host->FaceResults();
    return std::vector<FaceResult>(all.begin() + static_cast<std::ptrdiff_t>(before < all.size() ? before : all.size()),
                                   all.end());
}

// Queues a provider-1 frame of its own and waits for its result; true when
// it came with the frame's tag and the file holds that JPEG. Frames differ by
// `seed`. An item still running from before may report first; the file is
// opened only once this item's result came, as the worker may read it back
// until then.
bool RunFaceItem(const std::string& name, unsigned char seed)
{
    auto frame = Frame(8, 8, seed);
    const int tag = TagOfFrame(frame, 80, 8, 8);
    const std::wstring path = FixtureFile(name);
    const size_t before = g_host->FaceResults().size();
    g_host->AddFaceItemAndRun(Utf8(path), frame.data(), 80, 8, 8);
    if (!vanetest::WaitUntil(
            [&] {
                for (const FaceResult& r : FaceResultsSince(before))
                    if (r.errorCode == 0 && r.faceCount == tag)
                        return true;
                return false;
            },
            kDeadlineMs))
        return false;
    return TagOfJpeg(path) == tag;
}

class PluginEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        wchar_t exe[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, exe, MAX_PATH);
        std::wstring folder(exe);
        folder = folder.substr(0, folder.find_last_of(L"\\/") + 1);
        const std::wstring dll = FixtureFile("Sensevane.dll");
        ASSERT_TRUE(CopyFileW((folder + L"Sensevane.dll").c_str(), dll.c_str(), FALSE));
        WriteSettings("key-two");
        g_host = new CSenseHost();  // kept until the process ends: the DLL's workers call into it
        std::string error;
        ASSERT_TRUE(g_host->Load(dll, error)) << error;

        // Items queued before Init: no worker exists yet, so nothing runs;
        // Init starts the workers and the queued items run then. Before the
        // fix the trigger marked the worker busy with no thread, so the
        // service never ran.
        g_host->SetFaceConfigData(FaceConfig("\"1\"", FaceUrl("ok")));
        g_host->SetFaceCallBack();
        g_host->SetSpeechConfigData(SpeechConfig("hello"));
        g_host->SetSpeechCallBack();
        auto frame = Frame(16, 16, 50);
        g_beforeInitJpeg = FixtureFile("before_init.jpg");
        g_host->AddFaceItemAndRun(Utf8(g_beforeInitJpeg), frame.data(), 80, 16, 16);
        g_host->Recognise(Utf8(FixtureFile("speech.wav")), Utf8(FixtureFile("speech_16k.wav")));
        ASSERT_TRUE(g_host->FaceResults().empty());
        ASSERT_TRUE(g_host->SpeechResults().empty());
        g_host->FaceInit();
        g_host->FaceInit();  // a second Init starts no second worker
        g_host->SpeechInit();
        ASSERT_TRUE(g_host->WaitForFaceResults(1, kDeadlineMs));
        ASSERT_TRUE(g_host->WaitForSpeechResults(1, kDeadlineMs));
        g_beforeInitFace = g_host->FaceResults()[0];
        g_beforeInitSpeech = g_host->SpeechResults()[0];
    }

    // After every test: nothing this process logged holds a secret.
    void TearDown() override
    {
        const std::string log = ProcessLog();
        ASSERT_FALSE(log.empty());
        EXPECT_NE(log.find("CFaceRecognitionByAli::Recognize"), std::string::npos);
        for (const std::string& secret : {FixtureValue("SECRET"), FixtureValue("TOKEN"), std::string("baidu-secret"),
                                          std::string("24.key-two"), std::string("Dataplus")})
            EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }
};

testing::Environment* const g_environment = testing::AddGlobalTestEnvironment(new PluginEnvironment());

// Every test starts with the default settings, provider 1 answering "ok",
// both callbacks set and an idle face worker: Reset drops what an earlier
// test left queued, and a frame of its own shows the worker has finished
// whatever ran.
class Plugin : public testing::Test {
protected:
    void SetUp() override
    {
        WriteSettings("key-two");
        g_host->SetFaceConfigData(FaceConfig("1", FaceUrl("ok")));
        g_host->SetFaceCallBack();
        g_host->SetSpeechConfigData(SpeechConfig("hello"));
        g_host->SetSpeechCallBack();
        g_host->FaceReset();
        ASSERT_TRUE(RunFaceItem("idle.jpg", static_cast<unsigned char>(++m_rounds)));
    }

    static unsigned m_rounds;
};

unsigned Plugin::m_rounds = 0;

TEST_F(Plugin, ItemsQueuedBeforeInitRunOnceInitIsCalled)
{
    EXPECT_EQ(g_beforeInitFace.errorCode, 0);
    EXPECT_EQ(g_beforeInitFace.faceCount, TagOfJpeg(g_beforeInitJpeg));
    EXPECT_NE(g_beforeInitFace.threadId, GetCurrentThreadId());
    EXPECT_TRUE(g_beforeInitSpeech.recognised);
    EXPECT_EQ(g_beforeInitSpeech.text, "hello");
    EXPECT_NE(g_beforeInitSpeech.threadId, GetCurrentThreadId());
    EXPECT_NE(g_beforeInitSpeech.threadId, g_beforeInitFace.threadId);
}

// ---- face provider 1 ----

TEST_F(Plugin, NewestFaceItemRunsFirstOnOneWorkerThread)
{
    const size_t before = g_host->FaceResults().size();
    g_host->SetFaceConfigData(FaceConfig("1", FaceUrl("slow")));
    std::vector<std::vector<unsigned char>> frames;
    std::vector<std::wstring> paths;
    for (int i = 0; i < 4; ++i) {
        frames.push_back(Frame(32, 16, static_cast<unsigned char>(20 + 40 * i)));
        paths.push_back(FixtureFile("lifo_" + std::to_string(i) + ".jpg"));
    }
    const size_t slow = FixtureLogCount("received /face/slow");
    g_host->AddFaceItemAndRun(Utf8(paths[0]), frames[0].data(), 80, 32, 16);
    // The first item is at the fixture: the others queue behind it.
    ASSERT_TRUE(WaitForFixtureLog("received /face/slow", slow));
    for (int i = 1; i < 4; ++i)
        g_host->AddFaceItemAndRun(Utf8(paths[i]), frames[i].data(), 80, 32, 16);
    ASSERT_TRUE(g_host->WaitForFaceResults(before + 4, kDeadlineMs));
    const auto results = FaceResultsSince(before);
    ASSERT_EQ(results.size(), 4u);
    const int order[] = {0, 3, 2, 1};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(results[k].errorCode, 0);
        EXPECT_EQ(results[k].faceCount, TagOfJpeg(paths[order[k]]));
        EXPECT_EQ(results[k].threadId, g_beforeInitFace.threadId);
    }
}

TEST_F(Plugin, FaceProviderOneAnswersAndFailures)
{
    const struct {
        const char* name;
        std::string url;
        std::string secret;
        int errorCode;
        bool held;  // the JPEG is held open by another reader while the item runs
    } cases[] = {
        {"service error passed through", FaceUrl("error"), FixtureValue("SECRET"), 1001, false},
        {"errno as a text", FaceUrl("text"), FixtureValue("SECRET"), -1, false},
        {"answer not JSON", FaceUrl("html"), FixtureValue("SECRET"), -1, false},
        {"wrong secret: the server's own signature check fails", FaceUrl("ok"), "other", 4001, false},
        {"connection refused", "https://127.0.0.1:1/face/ok", FixtureValue("SECRET"), -1, false},
        {"certificate of no trusted CA", FaceUrl("ok", FixtureValue("UNTRUSTED_PORT")), FixtureValue("SECRET"), -1,
         false},
        {"plain http is refused", "http://127.0.0.1:" + FixtureValue("FACE_PORT") + "/face/ok", FixtureValue("SECRET"),
         -1, false},
        // The frame is still written (the reader shares writing), but the
        // read back without sharing fails.
        {"JPEG open elsewhere when read back", FaceUrl("ok"), FixtureValue("SECRET"), -1, true},
    };
    auto frame = Frame(8, 8, 90);
    const std::wstring path = FixtureFile("errors.jpg");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = g_host->FaceResults().size();
        g_host->SetFaceConfigData(FaceConfig("1", c.url, c.secret));
        CScopedHandle reader;
        if (c.held) {
            reader.Reset(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_ALWAYS, 0, nullptr));
            ASSERT_TRUE(reader.IsValid());
        }
        g_host->AddFaceItemAndRun(Utf8(path), frame.data(), 80, 8, 8);
        ASSERT_TRUE(g_host->WaitForFaceResults(before + 1, kDeadlineMs));
        const FaceResult r = g_host->FaceResults()[before];
        EXPECT_EQ(r.errorCode, c.errorCode);
        EXPECT_EQ(r.faceCount, 0);
        if (c.held)
            EXPECT_EQ(TagOfJpeg(path), TagOfFrame(frame, 80, 8, 8));
    }
}

TEST_F(Plugin, InvalidFramesAndUnwritablePathsGiveNoCallback)
{
    // While a slow item runs, a valid item V is queued first and the refused
    // items after it: the newest run first, so anything they did would come
    // before V's result.
    const size_t before = g_host->FaceResults().size();
    g_host->SetFaceConfigData(FaceConfig("1", FaceUrl("slow")));
    auto slowFrame = Frame(8, 8, 3);
    const size_t slow = FixtureLogCount("received /face/slow");
    g_host->AddFaceItemAndRun(Utf8(FixtureFile("invalid_slow.jpg")), slowFrame.data(), 80, 8, 8);
    ASSERT_TRUE(WaitForFixtureLog("received /face/slow", slow));
    g_host->SetFaceConfigData(FaceConfig("1", FaceUrl("ok")));
    auto valid = Frame(8, 8, 4);
    const std::wstring validPath = FixtureFile("invalid_valid.jpg");
    g_host->AddFaceItemAndRun(Utf8(validPath), valid.data(), 80, 8, 8);

    auto frame = Frame(8, 8, 1);
    const std::wstring path = FixtureFile("invalid.jpg");
    g_host->AddFaceItemAndRun(Utf8(path), nullptr, 80, 8, 8);
    g_host->AddFaceItemAndRun(Utf8(path), frame.data(), 80, 0, 8);
    g_host->AddFaceItemAndRun(Utf8(path), frame.data(), 80, 8, -1);
    g_host->AddFaceItemAndRun(Utf8(path), frame.data(), 80, 70000, 8);
    // A JPEG path that cannot be created ends the item without a callback.
    g_host->AddFaceItemAndRun(Utf8(FixtureFile("no_such_dir\\x.jpg")), frame.data(), 80, 8, 8);

    ASSERT_TRUE(g_host->WaitForFaceResults(before + 2, kDeadlineMs));
    const auto results = FaceResultsSince(before);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1].faceCount, TagOfJpeg(validPath));
    EXPECT_FALSE(FileExists(path));
}

TEST_F(Plugin, ResetDropsQueuedItemsButNotTheRunningOne)
{
    const size_t before = g_host->FaceResults().size();
    g_host->SetFaceConfigData(FaceConfig("1", FaceUrl("slow")));
    auto frame = Frame(8, 8, 33);
    const std::wstring first = FixtureFile("reset_first.jpg");
    const size_t slow = FixtureLogCount("received /face/slow");
    g_host->AddFaceItemAndRun(Utf8(first), frame.data(), 80, 8, 8);
    ASSERT_TRUE(WaitForFixtureLog("received /face/slow", slow));
    auto dropped = Frame(8, 8, 34);
    for (int i = 0; i < 3; ++i)
        g_host->AddFaceItemAndRun(Utf8(FixtureFile("reset_dropped.jpg")), dropped.data(), 80, 8, 8);
    g_host->FaceReset();
    // An item queued after the reset runs next, after the running one.
    g_host->SetFaceConfigData(FaceConfig("1", FaceUrl("ok")));
    auto after = Frame(8, 8, 35);
    const std::wstring afterPath = FixtureFile("reset_after.jpg");
    g_host->AddFaceItemAndRun(Utf8(afterPath), after.data(), 80, 8, 8);
    ASSERT_TRUE(g_host->WaitForFaceResults(before + 2, kDeadlineMs));
    const auto results = FaceResultsSince(before);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].faceCount, TagOfJpeg(first));
    EXPECT_EQ(results[1].faceCount, TagOfJpeg(afterPath));
    // The dropped items are older than the last one and would run after it;
    // none was written. (The next test's idle check runs behind them.)
    EXPECT_FALSE(FileExists(FixtureFile("reset_dropped.jpg")));
}

TEST_F(Plugin, AFullQueueDropsTheOldestFrames)
{
    // Eight frames wait at most; twelve queued behind a slow run leave the
    // newest eight, newest first.
    const size_t before = g_host->FaceResults().size();
    g_host->SetFaceConfigData(FaceConfig("1", FaceUrl("slow")));
    std::vector<std::vector<unsigned char>> frames;
    std::vector<std::wstring> paths;
    for (int i = 0; i < 13; ++i) {
        frames.push_back(Frame(16, 8, static_cast<unsigned char>(10 + 15 * i)));
        paths.push_back(FixtureFile("cap_" + std::to_string(i) + ".jpg"));
    }
    const size_t slow = FixtureLogCount("received /face/slow");
    g_host->AddFaceItemAndRun(Utf8(paths[0]), frames[0].data(), 80, 16, 8);
    ASSERT_TRUE(WaitForFixtureLog("received /face/slow", slow));
    g_host->SetFaceConfigData(FaceConfig("1", FaceUrl("ok")));
    for (int i = 1; i < 13; ++i)
        g_host->AddFaceItemAndRun(Utf8(paths[i]), frames[i].data(), 80, 16, 8);
    ASSERT_TRUE(g_host->WaitForFaceResults(before + 9, kDeadlineMs));
    const auto results = FaceResultsSince(before);
    ASSERT_EQ(results.size(), 9u);
    for (int k = 1; k < 9; ++k)
        EXPECT_EQ(results[k].faceCount, TagOfJpeg(paths[13 - k])) << k;
    // The dropped frames are the oldest and were never written.
    for (int i = 1; i <= 4; ++i)
        EXPECT_FALSE(FileExists(paths[i])) << i;
}

// ---- face provider 2 and provider switches ----

TEST_F(Plugin, ProviderTwoReportsEveryFaceHeightBeforeWidth)
{
    for (const char* provider : {"\"2\"", "2"}) {
        SCOPED_TRACE(provider);
        const size_t before = g_host->FaceResults().size();
        g_host->SetFaceConfigData(FaceConfig(provider, FaceUrl("ok")));
        g_host->SetFaceCallBack();
        auto frame = Frame(16, 16, 70);
        g_host->AddFaceItemAndRun(Utf8(FixtureFile("baidu.jpg")), frame.data(), 80, 16, 16);
        ASSERT_TRUE(g_host->WaitForFaceResults(before + 2, kDeadlineMs));
        const auto r = g_host->FaceResults();
        const int expected[2][6] = {{0, 2, 10, 20, 60, 50}, {0, 2, 110, 5, 45, 40}};
        for (int k = 0; k < 2; ++k) {
            const FaceResult& f = r[before + k];
            EXPECT_EQ((std::vector<int>{f.errorCode, f.faceCount, f.left, f.top, f.height, f.width}),
                      std::vector<int>(expected[k], expected[k] + 6));
        }
    }
    // "pic not has face": no callback. Once the fixture answered, a later
    // provider-1 item's result must be the only one.
    WriteSettings("key-none");
    const size_t before = g_host->FaceResults().size();
    auto frame = Frame(16, 16, 71);
    const size_t answered = FixtureLogCount("answered /rest/2.0/face/v3/detect");
    g_host->AddFaceItemAndRun(Utf8(FixtureFile("baidu_none.jpg")), frame.data(), 80, 16, 16);
    ASSERT_TRUE(WaitForFixtureLog("answered /rest/2.0/face/v3/detect", answered));
    g_host->SetFaceConfigData(FaceConfig("1", FaceUrl("ok")));
    g_host->SetFaceCallBack();
    ASSERT_TRUE(RunFaceItem("baidu_later.jpg", 72));
    const auto results = FaceResultsSince(before);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].faceCount, TagOfJpeg(FixtureFile("baidu_later.jpg")));
}

TEST_F(Plugin, SwitchingProvidersLosesTheCallbackAndSurvivesARunningItem)
{
    auto frame = Frame(8, 8, 12);
    // A slow provider-1 item runs while the host switches providers and
    // callbacks many times: the running recognizer must stay alive.
    g_host->SetFaceConfigData(FaceConfig("1", FaceUrl("slow")));
    g_host->SetFaceCallBack();
    size_t before = g_host->FaceResults().size();
    const size_t slow = FixtureLogCount("received /face/slow");
    g_host->AddFaceItemAndRun(Utf8(FixtureFile("switch.jpg")), frame.data(), 80, 8, 8);
    ASSERT_TRUE(WaitForFixtureLog("received /face/slow", slow));
    for (int i = 0; i < 200; ++i) {
        g_host->SetFaceConfigData(FaceConfig(i % 2 ? "1" : "2", FaceUrl("ok")));
        g_host->SetFaceCallBack();
    }
    ASSERT_TRUE(g_host->WaitForFaceResults(before + 1, kDeadlineMs));
    EXPECT_EQ(g_host->FaceResults()[before].errorCode, 0);

    // 1 -> 2 -> 1 without setting the callback again: the new recognizers
    // have none, so nothing is reported. Each item's configuration is taken
    // when it runs, so the next switch waits until the fixture answered it.
    g_host->SetFaceConfigData(FaceConfig("1", FaceUrl("ok")));
    g_host->SetFaceCallBack();
    g_host->SetFaceConfigData(FaceConfig("2", FaceUrl("ok")));
    before = g_host->FaceResults().size();
    const size_t detect = FixtureLogCount("answered /rest/2.0/face/v3/detect");
    g_host->AddFaceItemAndRun(Utf8(FixtureFile("lost_2.jpg")), frame.data(), 80, 8, 8);
    ASSERT_TRUE(WaitForFixtureLog("answered /rest/2.0/face/v3/detect", detect));
    g_host->SetFaceConfigData(FaceConfig("1", FaceUrl("ok")));
    auto frame1 = Frame(8, 8, 13);
    const size_t ok = FixtureLogCount("answered /face/ok");
    g_host->AddFaceItemAndRun(Utf8(FixtureFile("lost_1.jpg")), frame1.data(), 80, 8, 8);
    ASSERT_TRUE(WaitForFixtureLog("answered /face/ok", ok));
    // The callback is set on the recognizer that item still uses: first let
    // it finish. An item without provider runs after it and logs.
    g_host->SetFaceConfigData(R"({"data":{}})");
    const std::string written = "CFaceRecognition::Run: no face provider configured, JPEG written only";
    const size_t logged = LogCount(written);
    g_host->AddFaceItemAndRun(Utf8(FixtureFile("lost_marker.jpg")), frame1.data(), 80, 8, 8);
    ASSERT_TRUE(WaitForLog(written, logged));
    // Setting it again brings results back; this result is the first since.
    g_host->SetFaceConfigData(FaceConfig("1", FaceUrl("ok")));
    g_host->SetFaceCallBack();
    ASSERT_TRUE(RunFaceItem("regained.jpg", 14));
    const auto results = FaceResultsSince(before);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].faceCount, TagOfJpeg(FixtureFile("regained.jpg")));
}

TEST_F(Plugin, WithoutProviderFramesAreStillWritten)
{
    const size_t before = g_host->FaceResults().size();
    g_host->SetFaceConfigData(R"({"data":{}})");
    g_host->SetFaceCallBack();
    auto frame = Frame(5, 3, 200);  // odd size
    const std::wstring path = FixtureFile("no_provider.jpg");
    const std::string written = "CFaceRecognition::Run: no face provider configured, JPEG written only";
    const size_t logged = LogCount(written);
    g_host->AddFaceItemAndRun(Utf8(path), frame.data(), 80, 5, 3);
    ASSERT_TRUE(WaitForLog(written, logged));
    EXPECT_EQ(g_host->FaceResults().size(), before);
    const std::string jpeg = vanetest::ReadFileBytes(path);
    ASSERT_GE(jpeg.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(jpeg[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(jpeg[1]), 0xD8);
}

TEST_F(Plugin, TriggersFromTwoThreadsNeverStallTheWorker)
{
    // Before the fix a trigger between the worker's "idle" check and its
    // ResetEvent was lost and every later one dropped: the last item below
    // would never be written.
    g_host->SetFaceConfigData(R"({"data":{}})");
    auto frame = Frame(2, 2, 5);
    std::atomic<bool> go{false};
    auto feed = [&](int who) {
        while (!go)
            std::this_thread::yield();
        for (int i = 0; i < 400; ++i)
            g_host->AddFaceItemAndRun(Utf8(FixtureFile("stress_" + std::to_string(who) + ".jpg")), frame.data(), 80, 2,
                                      2);
    };
    std::thread a(feed, 0), b(feed, 1);
    go = true;
    a.join();
    b.join();
    const std::wstring last = FixtureFile("stress_last.jpg");
    g_host->AddFaceItemAndRun(Utf8(last), frame.data(), 80, 2, 2);
    EXPECT_TRUE(vanetest::WaitUntil([&] { return FileExists(last); }, kDeadlineMs));
}

// ---- speech ----

TEST_F(Plugin, SpeechAnswersAndFailures)
{
    const struct {
        const char* name;
        std::string config;
        std::string input;
        bool recognised;
        std::string text;
    } cases[] = {
        {"UTF-8 text", SpeechConfig("chinese"), "speech.wav", true, "\xe4\xbd\xa0\xe5\xa5\xbd"},
        {"empty result", SpeechConfig("empty"), "speech.wav", false, ""},
        {"answer not JSON", SpeechConfig("html"), "speech.wav", false, ""},
        {"status 500 without result", SpeechConfig("fail"), "speech.wav", false, ""},
        {"connection refused", SpeechConfig("hello", "1"), "speech.wav", false, ""},
        {"stereo MS ADPCM input", SpeechConfig("hello"), "stereo_adpcm.wav", true, "hello"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = g_host->SpeechResults().size();
        g_host->SetSpeechConfigData(c.config);
        g_host->Recognise(Utf8(FixtureFile(c.input)), Utf8(FixtureFile("out_16k.wav")));
        ASSERT_TRUE(g_host->WaitForSpeechResults(before + 1, kDeadlineMs));
        const SpeechResult r = g_host->SpeechResults()[before];
        EXPECT_EQ(r.recognised, c.recognised);
        EXPECT_EQ(r.text, c.text);
    }
}

TEST_F(Plugin, SpeechBodyIsTheWholeOutputFile)
{
    const size_t before = g_host->SpeechResults().size();
    g_host->SetSpeechConfigData(SpeechConfig("md5"));
    const std::wstring out = FixtureFile("md5_16k.wav");
    g_host->Recognise(Utf8(FixtureFile("speech.wav")), Utf8(out));
    ASSERT_TRUE(g_host->WaitForSpeechResults(before + 1, kDeadlineMs));
    wchar_t text[CMD5::kTextChars] = {};
    const std::string bytes = vanetest::ReadFileBytes(out);
    CMD5().GetBufferMD5(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), text);
    EXPECT_EQ(g_host->SpeechResults()[before].text, Utf8(text));
}

TEST_F(Plugin, UnreadableInputNeverRecognisesAnOlderOutputFile)
{
    // Before the fix a file that could not be read left the output path as
    // it was, and the older file there was recognised for the new item.
    const std::wstring out = FixtureFile("stale_16k.wav");
    ASSERT_TRUE(CopyFileW(FixtureFile("speech.wav").c_str(), out.c_str(), FALSE));
    for (const char* input : {"garbage.wav", "missing.wav"}) {
        SCOPED_TRACE(input);
        const size_t before = g_host->SpeechResults().size();
        const DWORD start = GetTickCount();
        g_host->Recognise(Utf8(FixtureFile(input)), Utf8(out));
        ASSERT_TRUE(g_host->WaitForSpeechResults(before + 1, kDeadlineMs));
        const SpeechResult r = g_host->SpeechResults()[before];
        EXPECT_FALSE(r.recognised);
        EXPECT_EQ(r.text, "");
        // The missing file is waited for up to the configured limit, not forever.
        if (std::string(input) == "missing.wav") {
            EXPECT_GE(GetTickCount() - start, kInputWaitMs - 100);
        }
    }
}

TEST_F(Plugin, InputHeldOpenOrWrittenLateIsWaitedFor)
{
    // A long limit: the file is released only after the worker logged that
    // it waits for it, however slow the machine.
    WriteSettings("key-two", 120000);
    const std::string waiting = "WaitForInputFile: not readable yet";
    // Held without sharing by this thread until the worker waits for it.
    const std::wstring held = FixtureFile("held.wav");
    ASSERT_TRUE(CopyFileW(FixtureFile("speech.wav").c_str(), held.c_str(), FALSE));
    HANDLE lock = CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    size_t before = g_host->SpeechResults().size();
    size_t logged = LogCount(waiting);
    g_host->Recognise(Utf8(held), Utf8(FixtureFile("held_16k.wav")));
    const bool waited = WaitForLog(waiting, logged);
    EXPECT_EQ(g_host->SpeechResults().size(), before);
    CloseHandle(lock);
    ASSERT_TRUE(waited);
    ASSERT_TRUE(g_host->WaitForSpeechResults(before + 1, kDeadlineMs));
    EXPECT_TRUE(g_host->SpeechResults()[before].recognised);
    // Appears after the worker began to wait for it.
    const std::wstring late = FixtureFile("late.wav");
    before = g_host->SpeechResults().size();
    logged = LogCount(waiting);
    g_host->Recognise(Utf8(late), Utf8(FixtureFile("late_16k.wav")));
    ASSERT_TRUE(WaitForLog(waiting, logged));
    ASSERT_TRUE(CopyFileW(FixtureFile("speech.wav").c_str(), late.c_str(), FALSE));
    ASSERT_TRUE(g_host->WaitForSpeechResults(before + 1, kDeadlineMs));
    EXPECT_TRUE(g_host->SpeechResults()[before].recognised);
}

// ---- unload ----

TEST_F(Plugin, FreeLibraryReturnsWhileARequestIsPending)
{
    // The workers hold their own references, so the tests after this one
    // still find the library mapped.
    g_host->SetFaceConfigData(FaceConfig("1", FaceUrl("slow")));
    const size_t before = g_host->FaceResults().size();
    auto frame = Frame(8, 8, 99);
    const size_t slow = FixtureLogCount("received /face/slow");
    g_host->AddFaceItemAndRun(Utf8(FixtureFile("unload.jpg")), frame.data(), 80, 8, 8);
    ASSERT_TRUE(WaitForFixtureLog("received /face/slow", slow));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(g_host->Unload());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    // The worker keeps the library mapped and still delivers its result.
    EXPECT_TRUE(g_host->WaitForFaceResults(before + 1, kDeadlineMs));
}

}  // namespace
