// Hubvane's entry point: the kind of run read from the argument list, and
// whole runs of Hubvane.exe under Wine from program folder copies ("--stop",
// a browser sub-process, a folder and an argument holding "type", restart,
// a second start, also while the running main window does not answer, the
// missing resource library, cache clearing and the full-window-drag setting).
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <string>
#include <thread>
#include <vector>

#include "client/hubvane_app.h"
#include "common/config_ini.h"
#include "tests/support/program_copy.h"
#include "tests/support/road_steps.h"
#include "client/tests/hub_process.h"
#include "tests/support/test_env.h"

namespace {

using namespace hubtest;

TEST(HubvaneArguments, KindOfRunComesFromWholeArguments)
{
    struct {
        const wchar_t* line;
        bool subProcess, restart, stop;
    } rows[] = {
        {L"\"C:\\a\\Hubvane.exe\" --type=renderer --x=1", true, false, false},
        {L"\"C:\\Prototype\\Hubvane.exe\"", false, false, false},
        {L"\"C:\\a\\Hubvane.exe\" razavoduze://open?type=1&restart=1", false, false, false},
        {L"\"C:\\a\\Hubvane.exe\" restart", false, true, false},
        {L"\"C:\\a\\Hubvane.exe\" restarted", false, false, false},
        {L"\"C:\\a\\Hubvane.exe\" x --stop", false, false, true},
        {L"\"C:\\a\\Hubvane.exe\" --STOP", false, false, false},
        {L"\"C:\\a\\Hubvane.exe\" x--stop", false, false, false},
        {L"\"C:\\--stop\\Hubvane.exe\"", false, false, false},
        {L"\"C:\\restart\\Hubvane.exe\"", false, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.line);
        EXPECT_EQ(row.subProcess, IsCefSubProcess(row.line));
        EXPECT_EQ(row.restart, IsRestart(row.line));
        EXPECT_EQ(row.stop, IsStopSwitch(row.line));
    }
    // A protocol argument is logged by its scheme and length only.
    const wchar_t* protocol = L"razavoduze://open?token=secret";
    const std::string logged = CommandLineForLog((L"\"C:\\a\\Hubvane.exe\" " + std::wstring(protocol)).c_str());
    EXPECT_EQ(std::string::npos, logged.find("secret"));
    EXPECT_NE(std::string::npos, logged.find("razavoduze://(" + std::to_string(wcslen(protocol)) + " characters)"))
        << logged;
}

bool ReadDragSetting(std::wstring& value)
{
    wchar_t text[32] = {};
    DWORD size = sizeof(text);
    const LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"DragFullWindows", RRF_RT_REG_SZ,
                                        nullptr, text, &size);
    value = status == ERROR_SUCCESS ? text : L"(none)";
    return true;
}

class HubvaneRun : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(NoHubvaneLeft());
        ASSERT_TRUE(m_copy.MakeFolder(L"hubvane")) << m_copy.Error();
    }
    void TearDown() override
    {
        // Whatever a failed row left running.
        for (const wchar_t* name : {L"Hubvane.exe", L"Roomvane.exe"}) {
            HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
            PROCESSENTRY32W entry = {};
            entry.dwSize = sizeof(entry);
            for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
                if (_wcsicmp(entry.szExeFile, name) != 0)
                    continue;
                if (HANDLE p = OpenProcess(PROCESS_TERMINATE, FALSE, entry.th32ProcessID)) {
                    TerminateProcess(p, 1);
                    CloseHandle(p);
                }
            }
            CloseHandle(snapshot);
        }
        NoHubvaneLeft();
    }
    vanetest::CProgramCopy m_copy;
};

TEST_F(HubvaneRun, StopSwitchEndsBothProgramsByName)
{
    const std::wstring hub = m_copy.Folder() + L"hub\\";
    ASSERT_TRUE(MakeHubFolder(hub, true));
    // Sleepers under both names, each in a folder of its own: a stand-in
    // records its start in a file of its folder, and two starting in one
    // folder at once could make one of them fail to write it and end.
    const std::wstring sleepers = m_copy.Folder() + L"sleepers\\";
    CreateDirectoryW(sleepers.c_str(), nullptr);
    for (const wchar_t* name : {L"Hubvane.exe", L"Roomvane.exe"}) {
        const std::wstring folder = sleepers + name + L"\\";
        CreateDirectoryW(folder.c_str(), nullptr);
        ASSERT_TRUE(CopyFileW((vanetest::ProgramFolder() + L"client_roomvane_standin.exe").c_str(),
                              (folder + name).c_str(), FALSE));
        HANDLE mode =
            CreateFileW((folder + L"standin_mode.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, mode);
        DWORD written = 0;
        WriteFile(mode, "none", 4, &written, nullptr);
        CloseHandle(mode);
    }
    auto startSleepers = [&] {
        for (const wchar_t* name : {L"Hubvane.exe", L"Roomvane.exe"}) {
            SRun sleeper = Start(sleepers + name + L"\\" + name, L"");
            CloseHandle(sleeper.process);
        }
        return vanetest::WaitUntil(
            [] { return CountProcesses(L"Hubvane.exe") == 1 && CountProcesses(L"Roomvane.exe") == 1; }, kWaitMs);
    };
    ASSERT_TRUE(startSleepers());

    // Not the switch: a normal start, refused by the running "Hubvane.exe".
    for (const wchar_t* arguments : {L"--STOP", L"x--stop"}) {
        SCOPED_TRACE(testing::Message() << arguments);
        SRun run = Start(hub + L"Hubvane.exe", arguments);
        EXPECT_EQ(0u, WaitExit(run)) << Log(hub, run.pid);
        EXPECT_EQ(1, CountProcesses(L"Roomvane.exe"));
    }
    for (const wchar_t* arguments : {L"--stop", L"a --stop b"}) {
        SCOPED_TRACE(testing::Message() << arguments);
        SRun run = Start(hub + L"Hubvane.exe", arguments);
        EXPECT_EQ(0u, WaitExit(run));
        EXPECT_TRUE(vanetest::WaitUntil(
            [] { return CountProcesses(L"Hubvane.exe") == 0 && CountProcesses(L"Roomvane.exe") == 0; }, kWaitMs));
        ASSERT_TRUE(startSleepers());
    }
}

TEST_F(HubvaneRun, KindsOfStart)
{
    const std::wstring hub = m_copy.Folder() + L"hub\\";
    ASSERT_TRUE(MakeHubFolder(hub, true));

    // A browser sub-process: no window, no controller, and no look at the
    // single-instance mutex: with the mutex taken and a hidden window of the
    // main window's class and title, a sub-process that took part in the
    // check would restore (show) that window.
    {
        HANDLE taken = CreateMutexW(nullptr, FALSE, kSingleInstanceMutexName);
        ASSERT_TRUE(taken);
        roadsteps::CHubStandIn firstWindow;
        ASSERT_TRUE(firstWindow.Hwnd());
        SRun run = Start(hub + L"Hubvane.exe", L"--type=renderer");
        EXPECT_EQ(0u, WaitExit(run));
        EXPECT_EQ(std::string::npos, Log(hub, run.pid).find("CLoginLogic::Init"));
        EXPECT_FALSE(WaitWindow(run.pid, L"SOUIHOST", L"QMZ_CLASS_MAIN", 0));
        EXPECT_FALSE(IsWindowVisible(firstWindow.Hwnd()));
        CloseHandle(taken);
        ASSERT_TRUE(NoHubvaneLeft());
    }

    // "type" in the folder name and in a protocol argument: a full run.
    const std::wstring prototype = m_copy.Folder() + L"Prototype\\";
    ASSERT_TRUE(MakeHubFolder(prototype, true));
    SRun first = Start(prototype + L"Hubvane.exe", L"razavoduze://open?type=1");
    const HWND main = WaitMainWindow(first.pid);
    ASSERT_TRUE(main) << Log(prototype, first.pid);
    EXPECT_NE(std::string::npos, Log(prototype, first.pid).find("CLoginLogic::Init"));
    EXPECT_EQ(std::string::npos, Log(prototype, first.pid).find("open?type"));

    // A second start ends at once and restores the first window.
    ShowWindow(main, SW_MINIMIZE);
    ASSERT_TRUE(vanetest::WaitUntil([&] { return IsIconic(main) != FALSE; }, kWaitMs));
    SRun second = Start(prototype + L"Hubvane.exe", L"");
    EXPECT_EQ(0u, WaitExit(second));
    EXPECT_TRUE(vanetest::WaitUntil([&] { return IsIconic(main) == FALSE; }, kWaitMs));
    EXPECT_EQ(0u, CloseRun(first, main));
    ASSERT_TRUE(NoHubvaneLeft());

    // Restart: a pause, the log line, no mutex; a third start is refused by
    // the process name.
    SRun restart = Start(hub + L"Hubvane.exe", L"restart");
    ASSERT_TRUE(WaitLog(hub, restart.pid, "Tavix Restart!"));
    EXPECT_GE(GetTickCount64() - restart.startedAt, 900u);
    const HWND restarted = WaitMainWindow(restart.pid);
    ASSERT_TRUE(restarted) << Log(hub, restart.pid);
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, kSingleInstanceMutexName);
    EXPECT_EQ(nullptr, mutex);
    if (mutex)
        CloseHandle(mutex);
    SRun third = Start(hub + L"Hubvane.exe", L"");
    EXPECT_EQ(0u, WaitExit(third));
    EXPECT_FALSE(WaitWindow(third.pid, L"SOUIHOST", L"QMZ_CLASS_MAIN", 0));
    EXPECT_EQ(0u, CloseRun(restart, restarted));
    ASSERT_TRUE(NoHubvaneLeft());
}

// A minimized window of the main window's class and title on a thread of its
// own that answers no message until released.
class CBusyMainWindow {
public:
    CBusyMainWindow()
        : m_made(CreateEventW(nullptr, TRUE, FALSE, nullptr)), m_release(CreateEventW(nullptr, TRUE, FALSE, nullptr))
    {
        m_thread = std::thread([this] {
            m_threadId = GetCurrentThreadId();
            WNDCLASSW wc = {};
            wc.lpfnWndProc = DefWindowProcW;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = L"SOUIHOST";
            RegisterClassW(&wc);
            m_hwnd = CreateWindowExW(0, wc.lpszClassName, L"QMZ_CLASS_MAIN", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200,
                                     nullptr, nullptr, wc.hInstance, nullptr);
            if (m_hwnd)
                ShowWindow(m_hwnd, SW_MINIMIZE);
            SetEvent(m_made);
            WaitForSingleObject(m_release, INFINITE);
            MSG msg;
            while (m_hwnd && GetMessageW(&msg, nullptr, 0, 0) > 0)
                DispatchMessageW(&msg);
            if (m_hwnd)
                DestroyWindow(m_hwnd);
        });
        WaitForSingleObject(m_made, INFINITE);
    }
    ~CBusyMainWindow()
    {
        Release();
        PostThreadMessageW(m_threadId, WM_QUIT, 0, 0);
        m_thread.join();
        CloseHandle(m_made);
        CloseHandle(m_release);
    }
    CBusyMainWindow(const CBusyMainWindow&) = delete;
    CBusyMainWindow& operator=(const CBusyMainWindow&) = delete;

    HWND Hwnd() const { return m_hwnd; }
    // From now on the window's thread answers its messages.
    void Release() { SetEvent(m_release); }

private:
    HANDLE m_made;
    HANDLE m_release;
    HWND m_hwnd = nullptr;
    DWORD m_threadId = 0;
    std::thread m_thread;
};

// A start refused while the running main window does not answer ends at
// once; the window is restored when it answers again.
TEST_F(HubvaneRun, RefusedStartDoesNotWaitForABusyMainWindow)
{
    const std::wstring hub = m_copy.Folder() + L"hub\\";
    ASSERT_TRUE(MakeHubFolder(hub, true));
    HANDLE taken = CreateMutexW(nullptr, FALSE, kSingleInstanceMutexName);
    ASSERT_TRUE(taken);
    {
        CBusyMainWindow busy;
        ASSERT_TRUE(busy.Hwnd());
        ASSERT_TRUE(IsIconic(busy.Hwnd()));
        SRun run = Start(hub + L"Hubvane.exe", L"");
        EXPECT_EQ(0u, WaitExit(run)) << Log(hub, run.pid);
        busy.Release();
        EXPECT_TRUE(vanetest::WaitUntil([&] { return IsIconic(busy.Hwnd()) == FALSE; }, kWaitMs));
    }
    CloseHandle(taken);
}

TEST_F(HubvaneRun, MissingResourcesShowABoxAndEndWithOne)
{
    const std::wstring hub = m_copy.Folder() + L"bare\\";
    ASSERT_TRUE(MakeHubFolder(hub, false));
    SRun run = Start(hub + L"Hubvane.exe", L"");
    const HWND box = WaitWindow(run.pid, L"#32770", L"Hubvane");
    ASSERT_TRUE(box) << Log(hub, run.pid);
    EXPECT_FALSE(WaitWindow(run.pid, L"SOUIHOST", L"QMZ_CLASS_MAIN", 0));
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(1u, WaitExit(run));
    EXPECT_NE(std::string::npos, Log(hub, run.pid).find("Resvane.dll did not load"));
}

TEST_F(HubvaneRun, ClearsTheCacheAndLeavesTheDragSettingAlone)
{
    const std::wstring hub = m_copy.Folder() + L"hub\\";
    ASSERT_TRUE(MakeHubFolder(hub, true));
    std::shared_ptr<CConfigIni> config = CConfigIni::GetInstance();
    config->Load((hub + L"config.dat").c_str());
    config->SetClearCacheNextStart(true);
    ASSERT_TRUE(config->Save());
    CreateDirectoryW((hub + L"cache").c_str(), nullptr);
    HANDLE marker =
        CreateFileW((hub + L"cache\\marker.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, marker);
    CloseHandle(marker);
    std::wstring dragBefore;
    ReadDragSetting(dragBefore);

    SRun run = Start(hub + L"Hubvane.exe", L"");
    const HWND main = WaitMainWindow(run.pid);
    ASSERT_TRUE(main) << Log(hub, run.pid);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((hub + L"cache\\marker.txt").c_str()));
    // Ended hard once its page's renderer has started: ended while it starts
    // the renderer, a renderer not yet in its job can be left behind, still
    // holding this test's output.
    ASSERT_TRUE(WaitLog(hub, run.pid, "CRendererLink::Start: renderer started")) << Log(hub, run.pid);
    // The stored setting must still be the user's.
    TerminateProcess(run.process, 1);
    WaitExit(run);
    ASSERT_TRUE(NoHubvaneLeft());
    std::wstring dragAfter;
    ReadDragSetting(dragAfter);
    EXPECT_EQ(dragBefore, dragAfter);

    config->SetClearCacheNextStart(true);
    ASSERT_TRUE(config->Load((hub + L"config.dat").c_str()));
    EXPECT_FALSE(config->GetClearCacheNextStart());
}

}  // namespace
