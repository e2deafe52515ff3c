// The shared test support on real files and real child programs: a log
// watch counts only what came after its start and matches only whole lines;
// a program copy lives in a fresh folder of its own with its settings file
// and goes with everything in it; a run collects the child's output and exit
// code and ends a child that outlives its deadline.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/hubvane_command_line.h"
#include "tests/support/log_watch.h"
#include "tests/support/peer_process.h"
#include "tests/support/program_copy.h"
#include "tests/support/test_env.h"

namespace {

const unsigned kWaitMs = 30000;

std::wstring SelfName()
{
    const std::wstring self = vanetest::ProgramFolder();
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::wstring(path).substr(self.size());
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Appends `text` to the file and closes it, as a log writer's line would land.
void Append(const std::wstring& path, const std::string& text)
{
    HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

}  // namespace

// Run only as a child of the tests below (VANE_SUPPORT_CHILD says what to do).
TEST(SupportChild, DoesWhatItIsTold)
{
    const char* what = std::getenv("VANE_SUPPORT_CHILD");
    if (!what)
        GTEST_SKIP() << "only as a child";
    if (std::string(what) == "print") {
        std::printf("child line one\nchild line two\n");
        std::fflush(stdout);
        std::exit(7);
    }
    if (std::string(what) == "hang")
        Sleep(INFINITE);
}

TEST(SupportLogWatch, CountsOnlyFreshWholeLines)
{
    vanetest::CProgramCopy folder;
    ASSERT_TRUE(folder.MakeFolder(L"logwatch")) << folder.Error();
    const std::wstring path = folder.Folder() + L"some.log";
    Append(path, "old: ready\n");
    vanetest::CLogWatch watch(path);
    watch.SkipWhatIsThere();
    EXPECT_EQ(watch.Count("ready"), 0u) << "a line from before the watch";
    EXPECT_EQ(watch.WaitForLine(std::regex("ready"), 0), "");

    // A line still being written does not match until its end arrives.
    Append(path, "new: rea");
    EXPECT_EQ(watch.WaitForLine(std::regex("rea"), 200), "");
    Append(path, "dy 42\r\n");
    EXPECT_EQ(watch.WaitForLine(std::regex("ready [0-9]+$"), kWaitMs), "new: ready 42");
    EXPECT_EQ(watch.Count("ready"), 1u);
    EXPECT_TRUE(watch.WaitForText("ready", kWaitMs));
    EXPECT_FALSE(watch.WaitForText("ready", 200, 1)) << "only one fresh line";
    EXPECT_EQ(watch.All(), "old: ready\nnew: ready 42\r\n");
}

// Process ids come back: a log of another day may carry the id of the
// process a test watches. The watch reads the process's program log by its
// exact name and takes only what the process wrote after it began watching,
// whichever day's file holds the older lines.
TEST(SupportLogWatch, AnOlderDaysLogOfTheSameIdIsNotTakenForFreshLines)
{
    vanetest::CProgramCopy folder;
    ASSERT_TRUE(folder.MakeFolder(L"logdays")) << folder.Error();
    const std::wstring logs = folder.Folder();
    Append(logs + L"Linkvane_20261217_640.log", "yesterday: main() 2.5\n");
    Append(logs + L"Linkvane_test_20261218_640.log", "a test program: main() 2.5\n");
    vanetest::CLogWatch watch(logs, L"Linkvane", 640);
    watch.SkipWhatIsThere();
    EXPECT_EQ(watch.Count("main() 2.5"), 0u);
    Append(logs + L"Linkvane_20261218_640.log", "today: main() 2.5\n");
    EXPECT_EQ(watch.WaitForLine(std::regex("main\\(\\) 2\\.5"), kWaitMs), "today: main() 2.5");
    EXPECT_EQ(watch.Count("main() 2.5"), 1u);
}

TEST(SupportProgramCopy, FreshFolderPerCopyWithItsSettingsGoneWithIt)
{
    std::wstring first, second;
    {
        vanetest::CProgramCopy a, b;
        ASSERT_TRUE(a.Make(SelfName(), {}, L"copy.exe")) << a.Error();
        ASSERT_TRUE(b.Make(SelfName())) << b.Error();
        first = a.Folder();
        second = b.Folder();
        EXPECT_NE(first, second);
        EXPECT_EQ(a.ExePath(), first + L"copy.exe");
        EXPECT_TRUE(Exists(a.ExePath()));
        EXPECT_TRUE(Exists(second + SelfName()));
        ASSERT_TRUE(a.WriteFile(L"deploy.ini", "[Web]\r\nBase=x\r\n"));
        EXPECT_EQ(vanetest::ReadFileBytes(first + L"deploy.ini"), "[Web]\r\nBase=x\r\n");
        // What the program leaves there (a log folder) goes with the copy too.
        ASSERT_TRUE(CreateDirectoryW((first + L"log").c_str(), nullptr));
        Append(first + L"log\\copy.log", "line\n");

        vanetest::CProgramCopy missing;
        EXPECT_FALSE(missing.Make(L"no_such_program.exe"));
        EXPECT_NE(missing.Error().find("no_such_program.exe"), std::string::npos) << missing.Error();
    }
    EXPECT_FALSE(Exists(first));
    EXPECT_FALSE(Exists(second));
}

TEST(SupportRun, CollectsOutputAndEndsAChildPastItsDeadline)
{
    vanetest::CProgramCopy copy;
    ASSERT_TRUE(copy.Make(SelfName())) << copy.Error();
    const std::wstring filter = L"--gtest_filter=SupportChild.*";

    SetEnvironmentVariableW(L"VANE_SUPPORT_CHILD", L"print");
    const vanetest::RunResult printed = vanetest::RunProgram(copy.ExePath(), filter, kWaitMs);
    EXPECT_TRUE(printed.started);
    EXPECT_TRUE(printed.finished);
    EXPECT_EQ(printed.exitCode, 7u);
    // As written: the child's stdout is in text mode, so its lines end in CR LF.
    EXPECT_NE(printed.output.find("child line one\r\nchild line two\r\n"), std::string::npos) << printed.output;

    SetEnvironmentVariableW(L"VANE_SUPPORT_CHILD", L"hang");
    const vanetest::RunResult hung = vanetest::RunProgram(copy.ExePath(), filter, 1500);
    SetEnvironmentVariableW(L"VANE_SUPPORT_CHILD", nullptr);
    EXPECT_TRUE(hung.started);
    EXPECT_FALSE(hung.finished);
    EXPECT_EQ(hung.exitCode, 99u) << "ended by the run";

    const vanetest::RunResult none = vanetest::RunProgram(copy.Folder() + L"missing.exe", L"", kWaitMs);
    EXPECT_FALSE(none.started);
}

TEST(SupportHubvaneLine, KeysInOrderEveryPairEndedAndOnlyTheClassEncoded)
{
    // A class of token t, one seat and timetable 5, with empty login texts.
    EXPECT_EQ(
        vanetest::HubvaneCommandLine(L"C:\\Vane\\Roomvane.exe", R"({"token":"t","class_size":1,"timetable_id":5})"),
        L"\"C:\\Vane\\Roomvane.exe\" fileVersion=5.2.0.12,identity=0,"
        L"liveInfo=%7B%22token%22%3A%22t%22%2C%22class_size%22%3A1%2C%22timetable_id%22%3A5%7D,"
        L"logFilePrefix=,loginToken=,lsStartTime=,osBit=64,osName=Windows 10,regMacAddr=00:1A:2B:3C:4D:5E,"
        L"startType=mainstartup,userKey=,");
    // No class: the key is there with an empty value; the other values as given, unencoded.
    vanetest::SHubvaneLaunch launch;
    launch.identity = 1;
    launch.userKey = L"k 1";
    const std::wstring line = vanetest::HubvaneCommandLine(L"Roomvane.exe", "", launch);
    EXPECT_EQ(0u, line.find(L"\"Roomvane.exe\" fileVersion=")) << line;
    EXPECT_NE(std::wstring::npos, line.find(L",identity=1,liveInfo=,logFilePrefix=,")) << line;
    const std::wstring tail = L",startType=mainstartup,userKey=k 1,";
    EXPECT_EQ(tail, line.substr(line.size() - tail.size())) << line;

    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"azAZ09-_.~!=()", "azAZ09-_.~!=()"},
        {"a b", "a+b"},
        {"/*'+,:&%", "%2F%2A%27%2B%2C%3A%26%25"},
        {"\xC3\xA9\t", "%C3%A9%09"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.out, vanetest::UrlEncodeLaunchValue(c.in)) << c.in;
}
