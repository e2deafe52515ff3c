// Sensevane.dll in a host program: the DLL is loaded by name, both callbacks
// registered, and results come from loopback HTTPS fixtures. The tests share
// one loaded DLL (its services are process-wide) and run in this order.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "common/md5.h"
#include "common/string_utils.h"
#include "platform/sensehost/sense_host.h"
#include "tests/support/test_env.h"

namespace {

using vanetest::FixtureFile;
using vanetest::FixtureValue;

CSenseHost* g_host = nullptr;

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
void WriteSettings(const std::string& baiduKey, unsigned inputWaitMs = 1500)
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
int TagOfJpeg(const std::wstring& path)
{
    const std::string bytes = vanetest::ReadFileBytes(path);
    wchar_t text[CMD5::kTextChars] = {};
    CMD5().GetBufferMD5(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), text);
    return static_cast<int>(std::wcstol(std::wstring(text, 6).c_str(), nullptr, 16));
}

bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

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
    }
};

testing::Environment* const g_environment = testing::AddGlobalTestEnvironment(new PluginEnvironment());

// ---- before Init (must run first) ----

TEST(Plugin, ItemsQueuedBeforeInitRunOnceInitIsCalled)
{
    // Before the fix the trigger marked the worker busy with no thread, so
    // the service never ran.
    g_host->SetFaceConfigData(FaceConfig("\"1\"", FaceUrl("ok")));
    g_host->SetFaceCallBack();
    auto frame = Frame(16, 16, 50);
    const std::wstring jpeg = FixtureFile("before_init.jpg");
    g_host->AddFaceItemAndRun(Utf8(jpeg), frame.data(), 80, 16, 16);
    Sleep(200);
    EXPECT_TRUE(g_host->FaceResults().empty());
    g_host->FaceInit();
    g_host->FaceInit();  // a second Init starts no second worker
    ASSERT_TRUE(g_host->WaitForFaceResults(1, 10000));
    const FaceResult r = g_host->FaceResults()[0];
    EXPECT_EQ(r.errorCode, 0);
    EXPECT_EQ(r.faceCount, TagOfJpeg(jpeg));
    EXPECT_NE(r.threadId, GetCurrentThreadId());
}

// ---- face provider 1 ----

TEST(Plugin, NewestFaceItemRunsFirstOnOneWorkerThread)
{
    const size_t before = g_host->FaceResults().size();
    g_host->SetFaceConfigData(FaceConfig("1", FaceUrl("slow")));
    std::vector<std::vector<unsigned char>> frames;
    std::vector<std::wstring> paths;
    for (int i = 0; i < 4; ++i) {
        frames.push_back(Frame(32, 16, static_cast<unsigned char>(20 + 40 * i)));
        paths.push_back(FixtureFile("lifo_" + std::to_string(i) + ".jpg"));
    }
    g_host->AddFaceItemAndRun(Utf8(paths[0]), frames[0].data(), 80, 32, 16);
    ASSERT_TRUE(vanetest::WaitUntil([&] { return FileExists(paths[0]); }, 5000));
    for (int i = 1; i < 4; ++i)
        g_host->AddFaceItemAndRun(Utf8(paths[i]), frames[i].data(), 80, 32, 16);
    ASSERT_TRUE(g_host->WaitForFaceResults(before + 4, 20000));
    const auto results = g_host->FaceResults();
    const int order[] = {0, 3, 2, 1};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(results[before + k].errorCode, 0);
        EXPECT_EQ(results[before + k].faceCount, TagOfJpeg(paths[order[k]]));
        EXPECT_EQ(results[before + k].threadId, results[0].threadId);
    }
}

TEST(Plugin, FaceProviderOneAnswersAndFailures)
{
    const struct {
        const char* name;
        std::string url;
        std::string secret;
        int errorCode;
    } cases[] = {
        {"service error passed through", FaceUrl("error"), FixtureValue("SECRET"), 1001},
        {"errno as a text", FaceUrl("text"), FixtureValue("SECRET"), -1},
        {"answer not JSON", FaceUrl("html"), FixtureValue("SECRET"), -1},
        {"wrong secret: the server's own signature check fails", FaceUrl("ok"), "other", 4001},
        {"connection refused", "https://127.0.0.1:1/face/ok", FixtureValue("SECRET"), -1},
        {"certificate of no trusted CA", FaceUrl("ok", FixtureValue("UNTRUSTED_PORT")), FixtureValue("SECRET"), -1},
        {"plain http is refused", "http://127.0.0.1:" + FixtureValue("FACE_PORT") + "/face/ok", FixtureValue("SECRET"),
         -1},
    };
    auto frame = Frame(8, 8, 90);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = g_host->FaceResults().size();
        g_host->SetFaceConfigData(FaceConfig("1", c.url, c.secret));
        g_host->AddFaceItemAndRun(Utf8(FixtureFile("errors.jpg")), frame.data(), 80, 8, 8);
        ASSERT_TRUE(g_host->WaitForFaceResults(before + 1, 15000));
        const FaceResult r = g_host->FaceResults()[before];
        EXPECT_EQ(r.errorCode, c.errorCode);
        EXPECT_EQ(r.faceCount, 0);
    }
}

TEST(Plugin, InvalidFramesAreIgnored)
{
    const size_t before = g_host->FaceResults().size();
    g_host->SetFaceConfigData(FaceConfig("1", FaceUrl("ok")));
    auto frame = Frame(8, 8, 1);
    const std::wstring path = FixtureFile("invalid.jpg");
    g_host->AddFaceItemAndRun(Utf8(path), nullptr, 80, 8, 8);
    g_host->AddFaceItemAndRun(Utf8(path), frame.data(), 80, 0, 8);
    g_host->AddFaceItemAndRun(Utf8(path), frame.data(), 80, 8, -1);
    g_host->AddFaceItemAndRun(Utf8(path), frame.data(), 80, 70000, 8);
    Sleep(500);
    EXPECT_FALSE(FileExists(path));
    EXPECT_EQ(g_host->FaceResults().size(), before);
    // A JPEG path that cannot be created ends the item without a callback.
    g_host->AddFaceItemAndRun(Utf8(FixtureFile("no_such_dir\\x.jpg")), frame.data(), 80, 8, 8);
    Sleep(500);
    EXPECT_EQ(g_host->FaceResults().size(), before);
}

TEST(Plugin, ResetDropsQueuedItemsButNotTheRunningOne)
{
    const size_t before = g_host->FaceResults().size();
    g_host->SetFaceConfigData(FaceConfig("1", FaceUrl("slow")));
    auto frame = Frame(8, 8, 33);
    const std::wstring first = FixtureFile("reset_first.jpg");
    g_host->AddFaceItemAndRun(Utf8(first), frame.data(), 80, 8, 8);
    ASSERT_TRUE(vanetest::WaitUntil([&] { return FileExists(first); }, 5000));
    for (int i = 0; i < 3; ++i)
        g_host->AddFaceItemAndRun(Utf8(FixtureFile("reset_dropped.jpg")), frame.data(), 80, 8, 8);
    g_host->FaceReset();
    ASSERT_TRUE(g_host->WaitForFaceResults(before + 1, 10000));
    Sleep(2000);
    EXPECT_EQ(g_host->FaceResults().size(), before + 1);
    EXPECT_FALSE(FileExists(FixtureFile("reset_dropped.jpg")));
}

TEST(Plugin, AFullQueueDropsTheOldestFrames)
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
    g_host->AddFaceItemAndRun(Utf8(paths[0]), frames[0].data(), 80, 16, 8);
    ASSERT_TRUE(vanetest::WaitUntil([&] { return FileExists(paths[0]); }, 5000));
    g_host->SetFaceConfigData(FaceConfig("1", FaceUrl("ok")));
    for (int i = 1; i < 13; ++i)
        g_host->AddFaceItemAndRun(Utf8(paths[i]), frames[i].data(), 80, 16, 8);
    ASSERT_TRUE(g_host->WaitForFaceResults(before + 9, 15000));
    Sleep(500);
    const auto results = g_host->FaceResults();
    ASSERT_EQ(results.size(), before + 9);
    for (int k = 1; k < 9; ++k)
        EXPECT_EQ(results[before + k].faceCount, TagOfJpeg(paths[13 - k])) << k;
    for (int i = 1; i <= 4; ++i)
        EXPECT_FALSE(FileExists(paths[i])) << i;
}

// ---- face provider 2 and provider switches ----

TEST(Plugin, ProviderTwoReportsEveryFaceHeightBeforeWidth)
{
    for (const char* provider : {"\"2\"", "2"}) {
        SCOPED_TRACE(provider);
        WriteSettings("key-two");
        const size_t before = g_host->FaceResults().size();
        g_host->SetFaceConfigData(FaceConfig(provider, FaceUrl("ok")));
        g_host->SetFaceCallBack();
        auto frame = Frame(16, 16, 70);
        g_host->AddFaceItemAndRun(Utf8(FixtureFile("baidu.jpg")), frame.data(), 80, 16, 16);
        ASSERT_TRUE(g_host->WaitForFaceResults(before + 2, 10000));
        const auto r = g_host->FaceResults();
        const int expected[2][6] = {{0, 2, 10, 20, 60, 50}, {0, 2, 110, 5, 45, 40}};
        for (int k = 0; k < 2; ++k) {
            const FaceResult& f = r[before + k];
            EXPECT_EQ((std::vector<int>{f.errorCode, f.faceCount, f.left, f.top, f.height, f.width}),
                      std::vector<int>(expected[k], expected[k] + 6));
        }
    }
    // "pic not has face": no callback.
    WriteSettings("key-none");
    const size_t before = g_host->FaceResults().size();
    auto frame = Frame(16, 16, 71);
    g_host->AddFaceItemAndRun(Utf8(FixtureFile("baidu_none.jpg")), frame.data(), 80, 16, 16);
    ASSERT_TRUE(vanetest::WaitUntil([&] { return FileExists(FixtureFile("baidu_none.jpg")); }, 5000));
    Sleep(1000);
    EXPECT_EQ(g_host->FaceResults().size(), before);
    WriteSettings("key-two");
}

TEST(Plugin, SwitchingProvidersLosesTheCallbackAndSurvivesARunningItem)
{
    auto frame = Frame(8, 8, 12);
    // A slow provider-1 item runs while the host switches providers and
    // callbacks many times: the running recognizer must stay alive.
    g_host->SetFaceConfigData(FaceConfig("1", FaceUrl("slow")));
    g_host->SetFaceCallBack();
    size_t before = g_host->FaceResults().size();
    const std::wstring path = FixtureFile("switch.jpg");
    g_host->AddFaceItemAndRun(Utf8(path), frame.data(), 80, 8, 8);
    ASSERT_TRUE(vanetest::WaitUntil([&] { return FileExists(path); }, 5000));
    for (int i = 0; i < 200; ++i) {
        g_host->SetFaceConfigData(FaceConfig(i % 2 ? "1" : "2", FaceUrl("ok")));
        g_host->SetFaceCallBack();
    }
    ASSERT_TRUE(g_host->WaitForFaceResults(before + 1, 10000));
    EXPECT_EQ(g_host->FaceResults()[before].errorCode, 0);

    // 1 -> 2 -> 1 without setting the callback again: the new recognizers
    // have none, so nothing is reported.
    g_host->SetFaceConfigData(FaceConfig("1", FaceUrl("ok")));
    g_host->SetFaceCallBack();
    g_host->SetFaceConfigData(FaceConfig("2", FaceUrl("ok")));
    before = g_host->FaceResults().size();
    g_host->AddFaceItemAndRun(Utf8(FixtureFile("lost_2.jpg")), frame.data(), 80, 8, 8);
    ASSERT_TRUE(vanetest::WaitUntil([&] { return FileExists(FixtureFile("lost_2.jpg")); }, 5000));
    Sleep(500);  // the worker picks its recognizer just after writing the file
    g_host->SetFaceConfigData(FaceConfig("1", FaceUrl("ok")));
    g_host->AddFaceItemAndRun(Utf8(FixtureFile("lost_1.jpg")), frame.data(), 80, 8, 8);
    ASSERT_TRUE(vanetest::WaitUntil([&] { return FileExists(FixtureFile("lost_1.jpg")); }, 5000));
    Sleep(1000);
    EXPECT_EQ(g_host->FaceResults().size(), before);
    // Setting it again brings results back.
    g_host->SetFaceCallBack();
    g_host->AddFaceItemAndRun(Utf8(FixtureFile("regained.jpg")), frame.data(), 80, 8, 8);
    EXPECT_TRUE(g_host->WaitForFaceResults(before + 1, 10000));
}

TEST(Plugin, WithoutProviderFramesAreStillWritten)
{
    const size_t before = g_host->FaceResults().size();
    g_host->SetFaceConfigData(R"({"data":{}})");
    g_host->SetFaceCallBack();
    auto frame = Frame(5, 3, 200);  // odd size
    const std::wstring path = FixtureFile("no_provider.jpg");
    g_host->AddFaceItemAndRun(Utf8(path), frame.data(), 80, 5, 3);
    ASSERT_TRUE(vanetest::WaitUntil([&] { return FileExists(path); }, 5000));
    Sleep(300);
    EXPECT_EQ(g_host->FaceResults().size(), before);
    const std::string jpeg = vanetest::ReadFileBytes(path);
    ASSERT_GE(jpeg.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(jpeg[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(jpeg[1]), 0xD8);
}

TEST(Plugin, TriggersFromTwoThreadsNeverStallTheWorker)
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
    EXPECT_TRUE(vanetest::WaitUntil([&] { return FileExists(last); }, 10000));
}

// ---- speech ----

TEST(Plugin, SpeechItemsQueuedBeforeInitRun)
{
    WriteSettings("key-two");
    g_host->SetSpeechConfigData(SpeechConfig("hello"));
    g_host->SetSpeechCallBack();
    g_host->Recognise(Utf8(FixtureFile("speech.wav")), Utf8(FixtureFile("speech_16k.wav")));
    Sleep(200);
    EXPECT_TRUE(g_host->SpeechResults().empty());
    g_host->SpeechInit();
    ASSERT_TRUE(g_host->WaitForSpeechResults(1, 15000));
    const SpeechResult r = g_host->SpeechResults()[0];
    EXPECT_TRUE(r.recognised);
    EXPECT_EQ(r.text, "hello");
    EXPECT_NE(r.threadId, GetCurrentThreadId());
    ASSERT_FALSE(g_host->FaceResults().empty());
    EXPECT_NE(r.threadId, g_host->FaceResults()[0].threadId);
}

TEST(Plugin, SpeechAnswersAndFailures)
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
        ASSERT_TRUE(g_host->WaitForSpeechResults(before + 1, 15000));
        const SpeechResult r = g_host->SpeechResults()[before];
        EXPECT_EQ(r.recognised, c.recognised);
        EXPECT_EQ(r.text, c.text);
    }
}

TEST(Plugin, SpeechBodyIsTheWholeOutputFile)
{
    const size_t before = g_host->SpeechResults().size();
    g_host->SetSpeechConfigData(SpeechConfig("md5"));
    const std::wstring out = FixtureFile("md5_16k.wav");
    g_host->Recognise(Utf8(FixtureFile("speech.wav")), Utf8(out));
    ASSERT_TRUE(g_host->WaitForSpeechResults(before + 1, 15000));
    wchar_t text[CMD5::kTextChars] = {};
    const std::string bytes = vanetest::ReadFileBytes(out);
    CMD5().GetBufferMD5(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), text);
    EXPECT_EQ(g_host->SpeechResults()[before].text, Utf8(text));
}

TEST(Plugin, UnreadableInputNeverRecognisesAnOlderOutputFile)
{
    // Before the fix a file that could not be read left the output path as
    // it was, and the older file there was recognised for the new item.
    const std::wstring out = FixtureFile("stale_16k.wav");
    ASSERT_TRUE(CopyFileW(FixtureFile("speech.wav").c_str(), out.c_str(), FALSE));
    g_host->SetSpeechConfigData(SpeechConfig("hello"));
    for (const char* input : {"garbage.wav", "missing.wav"}) {
        SCOPED_TRACE(input);
        const size_t before = g_host->SpeechResults().size();
        const DWORD start = GetTickCount();
        g_host->Recognise(Utf8(FixtureFile(input)), Utf8(out));
        ASSERT_TRUE(g_host->WaitForSpeechResults(before + 1, 15000));
        const SpeechResult r = g_host->SpeechResults()[before];
        EXPECT_FALSE(r.recognised);
        EXPECT_EQ(r.text, "");
        // The missing file is waited for up to the configured 1500 ms, not forever.
        if (std::string(input) == "missing.wav") {
            EXPECT_GE(GetTickCount() - start, 1400u);
        }
    }
}

TEST(Plugin, InputHeldOpenOrWrittenLateIsWaitedFor)
{
    g_host->SetSpeechConfigData(SpeechConfig("hello"));
    // Held without sharing by another thread for 400 ms.
    const std::wstring held = FixtureFile("held.wav");
    ASSERT_TRUE(CopyFileW(FixtureFile("speech.wav").c_str(), held.c_str(), FALSE));
    HANDLE lock = CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    size_t before = g_host->SpeechResults().size();
    const DWORD start = GetTickCount();
    g_host->Recognise(Utf8(held), Utf8(FixtureFile("held_16k.wav")));
    Sleep(400);
    EXPECT_EQ(g_host->SpeechResults().size(), before);
    CloseHandle(lock);
    ASSERT_TRUE(g_host->WaitForSpeechResults(before + 1, 15000));
    EXPECT_TRUE(g_host->SpeechResults()[before].recognised);
    EXPECT_GE(GetTickCount() - start, 400u);
    // Appears 500 ms after the item was queued.
    const std::wstring late = FixtureFile("late.wav");
    before = g_host->SpeechResults().size();
    g_host->Recognise(Utf8(late), Utf8(FixtureFile("late_16k.wav")));
    Sleep(500);
    ASSERT_TRUE(CopyFileW(FixtureFile("speech.wav").c_str(), late.c_str(), FALSE));
    ASSERT_TRUE(g_host->WaitForSpeechResults(before + 1, 15000));
    EXPECT_TRUE(g_host->SpeechResults()[before].recognised);
}

// ---- secrets and unload (last) ----

TEST(Plugin, SecretsNeverReachTheLog)
{
    wchar_t exe[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring folder(exe);
    folder = folder.substr(0, folder.find_last_of(L"\\/") + 1) + L"log\\";
    WIN32_FIND_DATAW found;
    const std::wstring pattern = folder + L"sense_plugin_test_*_" + std::to_wstring(GetCurrentProcessId()) + L".log";
    HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    FindClose(search);
    // The log stays open for writing: share it.
    std::string log;
    HANDLE file = CreateFileW((folder + found.cFileName).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    char chunk[65536];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof(chunk), &got, nullptr) && got > 0)
        log.append(chunk, got);
    CloseHandle(file);
    EXPECT_NE(log.find("CFaceRecognitionByAli::Recognize"), std::string::npos);
    for (const std::string& secret : {FixtureValue("SECRET"), FixtureValue("TOKEN"), std::string("baidu-secret"),
                                      std::string("24.key-two"), std::string("Dataplus")})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

TEST(Plugin, FreeLibraryReturnsWhileARequestIsPending)
{
    g_host->SetFaceConfigData(FaceConfig("1", FaceUrl("slow")));
    g_host->SetFaceCallBack();
    const size_t before = g_host->FaceResults().size();
    auto frame = Frame(8, 8, 99);
    const std::wstring path = FixtureFile("unload.jpg");
    g_host->AddFaceItemAndRun(Utf8(path), frame.data(), 80, 8, 8);
    ASSERT_TRUE(vanetest::WaitUntil([&] { return FileExists(path); }, 5000));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(g_host->Unload());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    // The worker keeps the library mapped and still delivers its result.
    EXPECT_TRUE(g_host->WaitForFaceResults(before + 1, 10000));
}

}  // namespace
