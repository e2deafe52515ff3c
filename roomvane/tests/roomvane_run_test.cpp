// Whole runs of Roomvane.exe, each from a program folder of its own: how the
// command line decides what the process becomes (exit code, controller,
// helpers, window), and a full start with its two Linkvane helpers kept
// alive by the heart beats, its log free of tokens, and its orderly end.
#include <windows.h>

#include <tlhelp32.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/scoped_handle.h"
#include "tests/support/hubvane_command_line.h"
#include "tests/support/peer_process.h"
#include "tests/support/probe_client.h"
#include "tests/support/program_copy.h"
#include "tests/support/test_env.h"

namespace {

const unsigned kStartMs = 60000;  // a whole program start under a loaded Wine
const unsigned kEndMs = 30000;  // teardown: senders, helpers' stop, browser, controller
const DWORD kHelperTimeoutMs = 8000;  // a helper without heart beats ends after this

const char kLiveToken[] = "tok-SECRET-A";
const char kLoginToken[] = "LOGIN-SECRET-B";

// The arguments Hubvane writes after the quoted program path and one blank.
std::wstring HubvaneArguments(int identity, const std::string& liveInfo, const std::wstring& loginToken = L"")
{
    vanetest::SHubvaneLaunch launch;
    launch.identity = identity;
    launch.fileVersion = L"1.0.0.1";
    launch.osName = L"Windows 10";
    launch.regMacAddr = L"00-11-22-33-44-55";
    launch.loginToken = loginToken;
    return vanetest::HubvaneArguments(liveInfo, launch);
}

// A class whose values hold "type": the lesson page hands it over as it is.
std::string ClassJson()
{
    return std::string("{\"token\":\"") + kLiveToken +
        "\",\"class_size\":1,\"timetable_id\":42,\"class_type\":\"prototype\"}";
}

// A program folder with Roomvane and what it loads.
bool MakeRoomvaneFolder(vanetest::CProgramCopy& copy, bool withLinkvane)
{
    std::vector<std::wstring> files = {L"Resvane.dll", L"agora_rtc_sdk.dll", L"agora_rtm_sdk.dll"};
    if (withLinkvane)
        files.push_back(L"Linkvane.exe");
    return copy.Make(L"Roomvane.exe", files);
}

// Every log file of one program in the folder's log folder, one after the other.
std::string ReadLogs(const vanetest::CProgramCopy& copy, const std::wstring& program)
{
    const std::wstring folder = copy.Folder() + L"log\\";
    std::string all;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + program + L"_*.log").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return all;
    do
        all += vanetest::ReadFileBytes(folder + found.cFileName);
    while (FindNextFileW(search, &found));
    FindClose(search);
    return all;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The processes of `exeName` whose parent is `parent`.
std::vector<DWORD> ChildProcesses(DWORD parent, const wchar_t* exeName)
{
    std::vector<DWORD> found;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return found;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        if (entry.th32ParentProcessID == parent && lstrcmpiW(entry.szExeFile, exeName) == 0)
            found.push_back(entry.th32ProcessID);
    CloseHandle(snapshot);
    return found;
}

struct SHostSearch {
    DWORD pid;
    HWND found;
};

BOOL CALLBACK FindHostOf(HWND hwnd, LPARAM param)
{
    auto* search = reinterpret_cast<SHostSearch*>(param);
    DWORD owner = 0;
    wchar_t cls[64] = {};
    GetWindowThreadProcessId(hwnd, &owner);
    if (owner == search->pid && GetClassNameW(hwnd, cls, 64) && lstrcmpW(cls, L"SOUIHOST") == 0) {
        search->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

// A kit host window of the process, or null.
HWND HostWindowOf(DWORD pid)
{
    SHostSearch search = {pid, nullptr};
    EnumWindows(FindHostOf, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

}  // namespace

TEST(RoomvaneRun, CommandLineDecidesWhatTheProcessBecomes)
{
    const struct {
        const char* label;
        std::wstring arguments;
        bool withLinkvane;
        DWORD exitCode;
        bool controller;  // the controller read the command line
        bool helpers;  // a Linkvane ran
    } cases[] = {
        {"empty", L"", true, 0, false, false},
        {"Type=x", L"Type=x", true, 0, false, false},
        {"browser sub-process", L"--type=renderer", true, 0, false, false},
        {"mainstartup and --type=", L"mainstartup --type=renderer", true, 0, false, false},
        {"identity 2", HubvaneArguments(2, ClassJson()), true, static_cast<DWORD>(-1), true, false},
        {"no Linkvane.exe", HubvaneArguments(0, ClassJson()), false, static_cast<DWORD>(-1), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        vanetest::CProgramCopy copy;
        ASSERT_TRUE(MakeRoomvaneFolder(copy, c.withLinkvane)) << copy.Error();
        vanetest::RunResult run = vanetest::RunProgram(copy.ExePath(), c.arguments, kStartMs);
        ASSERT_TRUE(run.started);
        ASSERT_TRUE(run.finished) << "still running at the deadline";
        EXPECT_EQ(c.exitCode, run.exitCode);
        const std::string log = ReadLogs(copy, L"Roomvane");
        EXPECT_EQ(c.controller, Has(log, "SControlCenter::_ParseCmdLine")) << log;
        EXPECT_EQ(c.helpers, !ReadLogs(copy, L"Linkvane").empty());
        EXPECT_FALSE(Has(log, "main::enter")) << "no window was set up";
        // DPI awareness comes only after the start kind was decided.
        const bool started = c.arguments.find(L"mainstartup") != std::wstring::npos ||
            c.arguments.find(L"--type=") != std::wstring::npos;
        EXPECT_EQ(started, Has(log, "SetProcessDpiAwarenessWrapper")) << log;
    }
}

TEST(RoomvaneRun, FullStartKeepsItsHelpersAliveAndEndsInOrder)
{
    // The probe build (bin/probe), so the test can answer the classroom's
    // boxes as the user would.
    vanetest::CProgramCopy copy;
    ASSERT_TRUE(copy.MakeFolder(L"Roomvane")) << copy.Error();
    const std::wstring probeFolder = vanetest::ProgramFolder() + L"probe\\";
    for (const wchar_t* file :
         {L"Roomvane.exe", L"Resvane.dll", L"agora_rtc_sdk.dll", L"agora_rtm_sdk.dll", L"Linkvane.exe"})
        ASSERT_TRUE(CopyFileW((probeFolder + file).c_str(), (copy.Folder() + file).c_str(), FALSE))
            << "cannot copy a file of the probe build, error " << GetLastError();
    const std::wstring exePath = copy.Folder() + L"Roomvane.exe";
    // "type" in the class's values does not make the classroom a browser process.
    const std::wstring arguments =
        HubvaneArguments(0, ClassJson(), std::wstring(kLoginToken, kLoginToken + strlen(kLoginToken)));
    ASSERT_NE(std::wstring::npos, arguments.find(L"type"));
    DWORD pid = 0;
    CScopedHandle roomvane(vanetest::StartProgram(exePath, arguments, &pid));
    ASSERT_TRUE(roomvane.IsValid());
    const std::wstring logFolder = copy.Folder() + L"log\\";

    HWND window = nullptr;
    ASSERT_TRUE(vanetest::WaitUntil(
        [&] {
            window = HostWindowOf(pid);
            return window && Has(ReadLogs(copy, L"Roomvane"), "main::enter");
        },
        kStartMs))
        << vanetest::DescribeProcess(roomvane.Get(), pid, logFolder, L"Roomvane");

    // Both helpers run as Roomvane's children; they outlive their heart-beat
    // timeout, so beats arrive.
    std::vector<DWORD> helperIds;
    ASSERT_TRUE(vanetest::WaitUntil(
        [&] {
            helperIds = ChildProcesses(pid, L"Linkvane.exe");
            return helperIds.size() == 2;
        },
        kStartMs));
    std::vector<CScopedHandle> helpers;
    for (DWORD id : helperIds) {
        helpers.emplace_back(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
        ASSERT_TRUE(helpers.back().IsValid());
    }
    const DWORD since = GetTickCount();
    vanetest::WaitUntil([&] { return GetTickCount() - since > kHelperTimeoutMs + 1500; }, kHelperTimeoutMs + 3000);
    for (CScopedHandle& helper : helpers)
        EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(helper.Get(), 0)) << "a helper ended";

    // With no class server the class cannot be loaded: a fatal error, shown
    // in the classroom's box. Closing the window now does nothing; the box's
    // confirm button, pressed as the user would, ends the class. The window
    // ends the loop; the teardown stops everything and ends with 1.
    vanetest::CProbeClient probe;
    ASSERT_TRUE(probe.Find(pid));
    HWND box = probe.WaitForHost(L"", true);
    ASSERT_TRUE(box) << vanetest::DescribeProcess(roomvane.Get(), pid, logFolder, L"Roomvane");
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(vanetest::WaitUntil([&] { return Has(ReadLogs(copy, L"Roomvane"), "close request dropped"); }, kEndMs));
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(roomvane.Get(), 0));
    const vanetest::CProbeAnswer pressed = probe.Click(box, "btn_confirm");
    ASSERT_TRUE(pressed.Ok()) << pressed.Error();
    ASSERT_TRUE(vanetest::WaitForProcessEnd(roomvane.Get(), kEndMs))
        << vanetest::DescribeProcess(roomvane.Get(), pid, logFolder, L"Roomvane");
    DWORD code = 0;
    GetExitCodeProcess(roomvane.Get(), &code);
    EXPECT_EQ(1u, code);
    for (CScopedHandle& helper : helpers)
        EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(helper.Get(), kEndMs));

    const std::string log = ReadLogs(copy, L"Roomvane");
    EXPECT_TRUE(Has(log, "main::leave")) << log;
    EXPECT_TRUE(Has(log, "-----Roomvane -> Linkvane: SendheartBeat"));
    // Neither token nor the class text reaches the log; the keys stay.
    EXPECT_TRUE(Has(log, "liveInfo=,")) << log;
    EXPECT_TRUE(Has(log, "loginToken=,")) << log;
    EXPECT_FALSE(Has(log, kLiveToken));
    EXPECT_FALSE(Has(log, kLoginToken));
    EXPECT_FALSE(Has(log, "prototype"));
    const std::string encoded = vanetest::UrlEncodeLaunchValue(ClassJson());
    EXPECT_FALSE(Has(log, encoded.substr(0, 20)));
}

TEST(RoomvaneRun, CrashReporterIsTakenFromTheProgramFolderOnly)
{
    const std::wstring stub = vanetest::ProgramFolder() + L"crash_report_stub.dll";
    // Beside the program: loaded and initialised, even on a start that ends at once.
    vanetest::CProgramCopy beside;
    ASSERT_TRUE(MakeRoomvaneFolder(beside, false)) << beside.Error();
    ASSERT_TRUE(CopyFileW(stub.c_str(), (beside.Folder() + L"CrashReport.dll").c_str(), FALSE));
    vanetest::RunResult run = vanetest::RunProgram(beside.ExePath(), L"", kStartMs);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(0u, run.exitCode);
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((beside.Folder() + L"crash_reporter_initialized").c_str()));

    // Only in the current folder: never loaded.
    vanetest::CProgramCopy program;
    vanetest::CProgramCopy current;
    ASSERT_TRUE(MakeRoomvaneFolder(program, false)) << program.Error();
    ASSERT_TRUE(current.MakeFolder(L"current")) << current.Error();
    ASSERT_TRUE(CopyFileW(stub.c_str(), (current.Folder() + L"CrashReport.dll").c_str(), FALSE));
    run = vanetest::RunProgram(program.ExePath(), L"", kStartMs, current.Folder());
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(0u, run.exitCode);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((program.Folder() + L"crash_reporter_initialized").c_str()));
}
