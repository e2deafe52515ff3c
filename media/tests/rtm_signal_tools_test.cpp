// What the messaging adapter's module offers besides the adapter: the INI
// base with its section map and section names, the SDK log writer, the
// second service wrapper (alone, no broker), the version text and the path
// and number helpers.
#include "media/agora_signal_tools.h"

#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/rtmsdk/tests/rtm_recorder.h"
#include "tests/support/broker.h"
#include "tests/support/peer_process.h"

using namespace agora::rtm;

namespace {

// The leftover of an earlier run is deleted, so a test starts without the file. GetTempPathW ends
// its result with a backslash, so the name can be appended directly.
std::wstring TempFile(const wchar_t* name)
{
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    const std::wstring path = std::wstring(folder) + name;
    DeleteFileW(path.c_str());
    return path;
}

// Returns the raw bytes, so the checks see "\r\n" as written. A file that can't be opened gives
// "(missing)", which keeps it apart from an empty file.
std::string ReadAll(const std::wstring& path)
{
    // Sharing for writing is needed because the log test reads the file while CSignalSdkLog still
    // has it open.
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "(missing)";
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    // At the end of the file ReadFile succeeds with zero bytes, so the count has to end the loop
    // too.
    while (ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got > 0)
        text.append(buffer, got);
    CloseHandle(file);
    return text;
}

TEST(SignalTools, IniBaseReadsSectionsKeysAndNames)
{
    const std::wstring path = TempFile(L"vane_ini_base.ini");
    CIniBase ini(path);
    ASSERT_TRUE(ini.IsReady());
    // An empty text rather than "(missing)" shows that the constructor created the file.
    EXPECT_EQ(ReadAll(path), "") << "made empty";
    EXPECT_EQ(ini.GetSectionNames(), std::vector<std::string>{});
    EXPECT_TRUE(ini.ReadSection("BaseInfo").empty());

    EXPECT_TRUE(ini.WriteString("BaseInfo", "AppID", "app-7"));
    EXPECT_TRUE(ini.WriteString("BaseInfo", "Url", "a=b"));
    // A key with an empty value is still enough to make its section appear in the names below.
    EXPECT_TRUE(ini.WriteString("Other", "k", ""));
    EXPECT_EQ(ini.ReadString("BaseInfo", "AppID"), "app-7");
    EXPECT_EQ(ini.ReadString("BaseInfo", "Missing"), "");
    EXPECT_EQ(ini.ReadString("Nowhere", "AppID"), "");
    const std::map<std::string, std::string> section = ini.ReadSection("BaseInfo");
    const std::map<std::string, std::string> expected = {{"AppID", "app-7"}, {"Url", "a=b"}};
    EXPECT_EQ(section, expected) << "split at the first '='";
    EXPECT_EQ(ini.GetSectionNames(), (std::vector<std::string>{"BaseInfo", "Other"}));

    // A value longer than the 1024-character buffer comes back cut, not overrun.
    EXPECT_TRUE(ini.WriteString("Long", "v", std::string(3000, 'x')));
    // The exact length of the cut is left open: 1001 to 1023 characters pass. Comparing with a run
    // of 'x' of the same length then shows that nothing foreign got into the value.
    const std::string cut = ini.ReadString("Long", "v");
    EXPECT_GT(cut.size(), 1000u);
    EXPECT_LT(cut.size(), 1024u);
    EXPECT_EQ(cut, std::string(cut.size(), 'x'));
    DeleteFileW(path.c_str());
}

TEST(SignalTools, SdkLogWritesItsLinesAndStartsOverEveryHundredth)
{
    const std::wstring path = TempFile(L"vane_signal_sdk.log");
    {
        CSignalSdkLog log(path);
        ASSERT_TRUE(log.IsOpen());
        // Four rows are accepted and three refused: a level above the range, one below it, and a
        // null text with a valid level.
        const struct {
            int level;
            const char* text;
            bool ok;
            const char* prefix;
        } cases[] = {{0, "err", true, "[SDK_ERROR] "},   {1, "api", true, "[SDK_API] "},
                     {2, "cb", true, "[SDK_CALLBACK] "}, {3, "log", true, "[SDK_LOG] "},
                     {4, "bad", false, nullptr},         {-1, "bad", false, nullptr},
                     {0, nullptr, false, nullptr}};
        for (const auto& c : cases)
            EXPECT_EQ(log.Write(c.level, c.text), c.ok) << c.level;
        const std::string text = ReadAll(path);
        EXPECT_EQ(text.compare(0, 15, "\r\n Local Date: "), 0) << text;
        EXPECT_NE(text.find(" Local Time: "), std::string::npos) << text;
        // The date header ends in " \r\n"; adding 3 to the position of its space lands on the
        // first record.
        std::istringstream lines(text.substr(text.find(" \r\n") + 3));
        std::string line;
        for (const auto& c : cases) {
            // Refused rows left no line in the file, so they must not consume one here. Their null
            // prefix must not reach strlen either.
            if (!c.ok)
                continue;
            ASSERT_TRUE(std::getline(lines, line)) << text;
            // "[LEVEL] hh:mm:ss:mmm ; text\r"
            EXPECT_EQ(line.compare(0, strlen(c.prefix), c.prefix), 0) << line;
            const std::string rest = line.substr(strlen(c.prefix));
            // 12 characters of time, 3 of " ; ", the text, and the "\r" that getline leaves: for
            // "err" that is 12 + 3 + 3 + 1 = 19.
            ASSERT_EQ(rest.size(), 12u + 3u + strlen(c.text) + 1u) << line;
            EXPECT_TRUE(rest[2] == ':' && rest[5] == ':' && rest[8] == ':') << line;
            EXPECT_EQ(rest.substr(12), std::string(" ; ") + c.text + "\r") << line;
        }
        // Writes 5..99 append; the 100th starts the file over with itself.
        for (int i = 5; i < 100; ++i)
            ASSERT_TRUE(log.Write(3, ("n" + std::to_string(i)).c_str()));
        // The four accepted rows plus 5 to 99 make 99 writes, so the refused calls do not count
        // towards the hundred.
        EXPECT_NE(ReadAll(path).find("; n99\r\n"), std::string::npos);
        ASSERT_TRUE(log.Write(1, "hundredth"));
        const std::string after = ReadAll(path);
        EXPECT_EQ(after.compare(0, 10, "[SDK_API] "), 0) << after;
        // The first line end is also the last two bytes, so neither older records nor a new date
        // header are in the file.
        EXPECT_EQ(after.find("\r\n", 0), after.size() - 2) << "one line only: " << after;
    }
    // Opened again: appended to, with a new date line.
    {
        CSignalSdkLog log(path);
        ASSERT_TRUE(log.Write(0, "again"));
    }
    const std::string again = ReadAll(path);
    // The "hundredth" record still comes first, so opening the file again kept its content.
    EXPECT_EQ(again.compare(0, 10, "[SDK_API] "), 0) << again;
    EXPECT_NE(again.find("\r\n Local Date: "), std::string::npos) << again;
    EXPECT_NE(again.find("; again\r\n"), std::string::npos) << again;
    // The file is not shared for deletion while open: the log let go of it.
    EXPECT_TRUE(DeleteFileW(path.c_str())) << "error " << GetLastError();
}

TEST(SignalTools, VersionPathsAndNumbers)
{
    EXPECT_EQ(GetSignalSdkVersion(), getRtmSdkVersion());
    EXPECT_FALSE(GetSignalSdkVersion().empty());

    wchar_t self[MAX_PATH];
    // A null module means the running executable, which gives a reference path obtained without
    // the helpers.
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring full(self);
    const size_t slash = full.find_last_of(L'\\');
    EXPECT_EQ(GetProgramFullPath(), full);
    // The folder keeps its trailing backslash, so folder plus file name gives the full path again;
    // the DLL check below relies on that.
    EXPECT_EQ(GetProgramFolder(), full.substr(0, slash + 1));
    EXPECT_EQ(GetProgramFileName(), full.substr(slash + 1));
    EXPECT_EQ(GetModuleFileNameOnly(L"agora_rtm_sdk.dll"), L"agora_rtm_sdk.dll");
    EXPECT_EQ(GetModuleFolder(L"agora_rtm_sdk.dll") + L"agora_rtm_sdk.dll", GetModuleFullPath(L"agora_rtm_sdk.dll"));
    EXPECT_EQ(GetModuleFullPath(L"no_such_module.dll"), L"");
    EXPECT_EQ(GetModuleFolder(L"no_such_module.dll"), L"");

    // Leading blanks are skipped, parsing stops at the first non-digit, text without a number
    // gives 0, and values outside int are clamped to its limits. The lowest int is written as a
    // subtraction because 2147483648 does not fit in an int.
    const struct {
        const char* text;
        int value;
    } numbers[] = {
        {"42", 42}, {"  -7x", -7}, {"abc", 0}, {"", 0}, {"4294967295", 2147483647}, {"-99999999999", -2147483647 - 1}};
    for (const auto& n : numbers)
        EXPECT_EQ(TextToNumber(n.text), n.value) << n.text;
    EXPECT_EQ(NumberToText(0), "0");
    // This direction takes values wider than int: 4294967295 is kept here, while TextToNumber
    // clamps the same text to 2147483647.
    EXPECT_EQ(NumberToText(4294967295LL), "4294967295");
    EXPECT_EQ(NumberToText(-12), "-12");
}

// The second wrapper alone in this process: a refused start leaves the process
// running, and every operation reaches the service.
TEST(SignalTools, SecondServiceWrapperAlone)
{
    vanetest::UseNoBroker();
    CRtmRecorder recorder;
    CRtmServiceWrap& wrap = CRtmServiceWrap::GetInstance();
    EXPECT_EQ(wrap.Login("t", "1001"), -1) << "before Init";
    EXPECT_EQ(wrap.SendPeerMessage("1002", "x", false), -1);
    EXPECT_FALSE(wrap.Init("", &recorder)) << "refused application id";
    EXPECT_FALSE(wrap.Init("a/b", &recorder));
    // The two refused starts above must not use up the single start the process gets.
    ASSERT_TRUE(wrap.Init("app1", &recorder));
    EXPECT_FALSE(wrap.Init("app1", &recorder)) << "one per process";
    EXPECT_EQ(wrap.SendChannelMessage("x", false), -1) << "no channel yet";
    // Once Init has succeeded, the service's own error code comes back instead of the wrapper's
    // -1.
    EXPECT_EQ(wrap.SendPeerMessage("1002", "x", false), CALL_ERR_NOT_READY) << "not logged in";
    ASSERT_EQ(wrap.Login("tok", "1001"), 0);
    // The 0 from Login only says the request was accepted. The outcome arrives later through the
    // recorder, and the join must wait for it.
    ASSERT_GE(recorder.lines.WaitFor("login_ok", 10000), 0) << recorder.lines.All();
    EXPECT_EQ(wrap.GetUserId(), "1001");
    ASSERT_EQ(wrap.JoinChannel("class-1", &recorder), 0);
    ASSERT_GE(recorder.lines.WaitFor("joined", 10000), 0) << recorder.lines.All();
    EXPECT_EQ(wrap.GetChannelId(), "class-1");
    EXPECT_EQ(wrap.SendChannelMessage("hello \xC4\xE3", true), 0);
    EXPECT_GE(recorder.lines.WaitFor("sent 0", 10000), 0) << recorder.lines.All();
    EXPECT_EQ(wrap.SendPeerMessage("1002", "hi", false), 0);
    EXPECT_EQ(wrap.SendPeerMessage("a/b", "hi", false), CALL_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(wrap.LeaveChannel(), 0);
    EXPECT_GE(recorder.lines.WaitFor("leave 0", 10000), 0) << recorder.lines.All();
    // The channel was left before this, so the refusal comes from the id and not from a channel
    // still held.
    EXPECT_EQ(wrap.JoinChannel("a/b", &recorder), -1) << "unusable channel id";
    EXPECT_EQ(wrap.Logout(), 0);
    EXPECT_GE(recorder.lines.WaitFor("logout 0", 10000), 0) << recorder.lines.All();
    // The recorder is a local handed over by address, while the wrapper is one instance for the
    // process, so the release has to come before the test returns.
    wrap.Release();
    EXPECT_EQ(wrap.Logout(), -1) << "after Release";
}

}  // namespace
