// Sensevane.dll in a host that finds it as a program built with Microsoft's
// compiler does: all nine functions by their MSVC-decorated names, both
// callbacks registered, results from the plug-in test's loopback HTTPS
// fixtures (plugin_prep.py). Every argument of both callbacks is checked, so a
// decorated name bound to the wrong function or a callback read from the
// wrong slot shows.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <set>

#include "common/md5.h"
#include "common/string_utils.h"
#include "tests/hosts/sensehost_msvc/msvc_sense_host.h"
#include "tests/support/test_env.h"

namespace {

using vanetest::FixtureFile;
using vanetest::FixtureValue;

CMsvcSenseHost* g_host = nullptr;

std::string Utf8(const std::wstring& text) { return WStringToUtf8(text); }

std::string FaceConfig(const std::string& provider, const std::string& mode)
{
    return R"({"data":{"CurrentConfing":)" + provider + R"(,"AliConfigdata":{"AccessKeyId":"kid",
        "AccessKeySecret":")" +
        FixtureValue("SECRET") + R"(","Url":"https://127.0.0.1:)" + FixtureValue("FACE_PORT") + "/face/" + mode +
        R"(","path":"/face/detect"}},"timestamp":1700000000000})";
}

std::string SpeechConfig(const std::string& mode)
{
    return R"({"data":{"CurrentConfing":"1","AliConfigdata":{"AppKey":")" + FixtureValue("APP_KEY") +
        R"(","AppToken":")" + FixtureValue("TOKEN") + R"(","Url":"https://127.0.0.1:)" + FixtureValue("SPEECH_PORT") +
        "/asr/" + mode + R"("}}})";
}

// The face count the fixture gives for a JPEG: the first 6 hex digits of its MD5.
int TagOfJpeg(const std::wstring& path)
{
    const std::string bytes = vanetest::ReadFileBytes(path);
    wchar_t text[CMD5::kTextChars] = {};
    CMD5().GetBufferMD5(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), text);
    return static_cast<int>(std::wcstol(std::wstring(text, 6).c_str(), nullptr, 16));
}

class MsvcHostEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        wchar_t exe[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, exe, MAX_PATH);
        std::wstring folder(exe);
        folder = folder.substr(0, folder.find_last_of(L"\\/") + 1);
        const std::wstring dll = FixtureFile("Sensevane.dll");
        ASSERT_TRUE(CopyFileW((folder + L"Sensevane.dll").c_str(), dll.c_str(), FALSE));
        // Face provider 2's deployment settings, beside the DLL copy.
        const std::string settings = "[Baidu]\r\nAppId=12345678\r\nApiKey=key-two\r\nSecretKey=baidu-secret\r\n"
                                     "BaseUrl=https://127.0.0.1:" +
            FixtureValue("FACE_PORT") + "\r\n[Sensevane]\r\nRequestTimeoutSec=10\r\n";
        FILE* file = _wfopen(FixtureFile("Sensevane.ini").c_str(), L"wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(settings.data(), 1, settings.size(), file);
        std::fclose(file);
        g_host = new CMsvcSenseHost();  // kept until the process ends: the DLL's workers call into it
        std::string error;
        ASSERT_TRUE(g_host->Load(dll, error)) << error;
        g_host->FaceInit();
        g_host->SpeechInit();
    }
};

testing::Environment* const g_environment = testing::AddGlobalTestEnvironment(new MsvcHostEnvironment());

TEST(MsvcHost, EveryDecoratedNameIsItsOwnFunction)
{
    const std::vector<const void*> functions = g_host->Functions();
    ASSERT_EQ(functions.size(), 9u);
    const std::set<const void*> distinct(functions.begin(), functions.end());
    EXPECT_EQ(distinct.size(), functions.size());
    for (const void* fn : functions) {
        HMODULE owner = nullptr;
        ASSERT_TRUE(
            GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                               static_cast<LPCWSTR>(fn), &owner));
        EXPECT_EQ(owner, g_host->Module());
    }
}

TEST(MsvcHost, FaceResultsReachTheHostsCallback)
{
    const struct {
        const char* name;
        std::string provider;
        std::string mode;
        std::vector<std::vector<int>> results;  // error, faces, left, top, height, width; faces -1: the JPEG's tag
    } cases[] = {
        {"provider 1 finds faces", "1", "ok", {{0, -1, 0, 0, 0, 0}}},
        {"provider 1 service error", "1", "error", {{1001, 0, 0, 0, 0, 0}}},
        {"provider 2 gives every face's box", "2", "ok", {{0, 2, 10, 20, 60, 50}, {0, 2, 110, 5, 45, 40}}},
    };
    std::vector<unsigned char> frame(16 * 16 + 2 * 8 * 8, 128);
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The callback goes to the configured provider's recognizer: configuration first.
        g_host->SetFaceConfigData(FaceConfig(c.provider, c.mode));
        g_host->SetFaceCallBack();
        const size_t before = g_host->FaceResults().size();
        const std::wstring jpeg = FixtureFile("msvc_face_" + std::to_string(n++) + ".jpg");
        g_host->AddFaceItemAndRun(Utf8(jpeg), frame.data(), 80, 16, 16);
        ASSERT_TRUE(g_host->WaitForFaceResults(before + c.results.size(), 20000));
        const std::vector<FaceResult> results = g_host->FaceResults();
        ASSERT_EQ(results.size(), before + c.results.size());
        for (size_t k = 0; k < c.results.size(); ++k) {
            const FaceResult& r = results[before + k];
            std::vector<int> want = c.results[k];
            if (want[1] == -1)
                want[1] = TagOfJpeg(jpeg);
            EXPECT_EQ((std::vector<int>{r.errorCode, r.faceCount, r.left, r.top, r.height, r.width}), want);
            EXPECT_NE(r.threadId, GetCurrentThreadId());
        }
    }
}

TEST(MsvcHost, SpeechResultsReachTheHostsCallback)
{
    const struct {
        const char* mode;
        bool recognised;
        std::string text;
    } cases[] = {
        {"hello", true, "hello"},
        {"chinese", true, "\xe4\xbd\xa0\xe5\xa5\xbd"},
        {"empty", false, ""},
    };
    g_host->SetSpeechCallBack();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        g_host->SetSpeechConfigData(SpeechConfig(c.mode));
        const size_t before = g_host->SpeechResults().size();
        g_host->Recognise(Utf8(FixtureFile("speech.wav")), Utf8(FixtureFile("msvc_16k.wav")));
        ASSERT_TRUE(g_host->WaitForSpeechResults(before + 1, 20000));
        const SpeechResult r = g_host->SpeechResults()[before];
        EXPECT_EQ(r.recognised, c.recognised);
        EXPECT_EQ(r.text, c.text);
        EXPECT_NE(r.threadId, GetCurrentThreadId());
    }
}

}  // namespace
