// The tools under Wine with copies of the stand-in tool program and a plain
// Win32 host window: start and find, embedding, stopping, and the threads.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/glog/glog_test_hooks.h"
#include "plugins/plugin_manager.h"
#include "plugins/plugin_tools.h"
#include "plugins/tests/tool_fixture.h"
#include "tests/support/peer_process.h"
#include "tests/support/test_env.h"

using namespace tooltest;

namespace {

const DWORD kFrameBits = WS_CAPTION | WS_THICKFRAME | WS_DLGFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
const int kHostX = 200;
const int kHostY = 150;

PluginHeader& Tool(int id) { return *PluginHeader::FindRegistered(id); }

// A tool whose executable is nowhere.
class CMissingTool : public virtual PluginHeader {
public:
    CMissingTool() : PluginHeader(0, 1) { SetIdentity(L"missing.exe", L"Missing Tool"); }
    std::wstring GetInstallDir() override { return CopyOf(L"other.exe").folder; }
};

// The VS Code stand-in driven without embedding (mode 0).
class CModeZeroTool : public virtual PluginHeader {
public:
    CModeZeroTool() : PluginHeader(0, 0)
    {
        SetIdentity(L"code.exe", L"Visual Studio Code");
        SetMonitor(1, 1000, false);
    }
    std::wstring GetInstallDir() override { return CopyOf(L"code.exe").folder; }
};

// A tool whose window comes from a program that the started one starts in
// turn: "wps.exe" is started and starts "wpscenter.exe", whose window it is.
class CChildWindowTool : public virtual PluginHeader {
public:
    CChildWindowTool() : PluginHeader(0, 1)
    {
        SetIdentity(L"wpscenter.exe", L"Child Tool Window");
        SetMonitor(1, 1000, false);
    }
    std::wstring GetInstallDir() override { return CopyOf(L"wps.exe").folder; }
    bool LaunchProcess(int notify) override { return StartOwnedProcess(GetInstallPath() + L"wps.exe", L"", false); }
};

struct StartLine {
    DWORD pid = 0;
    std::string cmdline;
    std::string cwd;
    int show = -1;
};

StartLine ParseStartLine(const std::string& line)
{
    StartLine parsed;
    parsed.pid = PidOfStartLine(line);
    const size_t cmd = line.find(" cmdline=");
    const size_t show = line.rfind(" show=");
    const size_t cwd = line.rfind(" cwd=", show);
    if (cmd == std::string::npos || show == std::string::npos || cwd == std::string::npos || cwd < cmd)
        return parsed;
    parsed.cmdline = line.substr(cmd + 9, cwd - cmd - 9);
    parsed.cwd = line.substr(cwd + 5, show - cwd - 5);
    parsed.show = std::atoi(line.c_str() + show + 6);
    return parsed;
}

DWORD PidOfWindow(HWND hwnd)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    return pid;
}

RECT RectInParent(HWND hwnd, HWND parent)
{
    RECT rc = {};
    GetWindowRect(hwnd, &rc);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rc), 2);
    return rc;
}

std::string RectText(const RECT& rc)
{
    return std::to_string(rc.left) + "," + std::to_string(rc.top) + "," + std::to_string(rc.right) + "," +
        std::to_string(rc.bottom);
}

COLORREF ToolColour(const std::wstring& exeName)
{
    if (exeName == L"code.exe")
        return RGB(0x1E, 0x7A, 0xD2);
    if (exeName == L"wps.exe")
        return RGB(0xC8, 0x32, 0x32);
    return RGB(0x50, 0x50, 0x50);
}

// The windows of one process whose title names VS Code, the last one kept.
struct CodeWindows {
    DWORD pid;
    HWND last;
    int matches;
};

BOOL CALLBACK CountCodeWindows(HWND hwnd, LPARAM param)
{
    auto* s = reinterpret_cast<CodeWindows*>(param);
    wchar_t title[260] = {};
    GetWindowTextW(hwnd, title, 259);
    if (PidOfWindow(hwnd) == s->pid && wcsstr(title, L"Visual Studio Code")) {
        s->last = hwnd;
        ++s->matches;
    }
    return TRUE;
}

bool WaitFound(PluginHeader& tool, CRecordingCallBack& callback, const char* what = "found", int count = 1)
{
    return vanetest::WaitUntil(
        [&] { return tool.GetRunState() == PluginHeader::kRunning && callback.Count(what) >= count; }, kWaitMs);
}

// A user's window given back as the user had it: a top-level window again,
// visible, with its caption and frame, at the place it was found.
void ExpectGivenBackVisible(HWND wnd, const RECT& place)
{
    EXPECT_EQ(GetAncestor(wnd, GA_PARENT), GetDesktopWindow()) << "given back";
    EXPECT_TRUE(vanetest::WaitUntil([&] { return IsWindowVisible(wnd) && !IsIconic(wnd); }, kWaitMs))
        << "visible, not minimised";
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(wnd, GWL_STYLE));
    EXPECT_EQ(style & kFrameBits, kFrameBits) << "caption and frame, style " << std::hex << style;
    EXPECT_EQ(style & (WS_POPUP | WS_CHILD), 0u) << "its own style, not one of another window";
    RECT now = {};
    EXPECT_TRUE(vanetest::WaitUntil([&] { return GetWindowRect(wnd, &now) && EqualRect(&now, &place); }, kWaitMs))
        << RectText(now) << " instead of " << RectText(place);
}

// Tests that start tools into a plain host window.
class ToolHostTest : public ::testing::Test {
protected:
    // The start info that names a new host window at the tools' place. The
    // window goes first when the test ends, before the tools are stopped.
    PluginHostInfo HostInfo(int width = 640, int height = 480)
    {
        m_host = std::make_unique<CHostWindow>(kHostX, kHostY, width, height);
        PluginHostInfo info;
        info.host = m_host->Get();
        return info;
    }
    void TearDown() override { m_host.reset(); }

private:
    std::unique_ptr<CHostWindow> m_host;
};

class ToolRunTest : public ToolHostTest {
protected:
    void SetUp() override
    {
        ResetIni();
        for (const ToolCopy& copy : Copies())
            ClearLog(copy.exeName);
        for (const ToolCopy& copy : UserCopies())
            ClearLog(copy);
        m_threadsBefore = ThreadCountOfThisProcess();
    }
    void TearDown() override
    {
        ToolHostTest::TearDown();
        for (int id = 1; id <= 5; ++id) {
            Tool(id).Stop();
            Tool(id).Close(true);
            Tool(id).Reset();
        }
        EXPECT_TRUE(EndAllCopies());
    }
    // Our threads are joined once a tool has stopped.
    void ExpectThreadsBack()
    {
        EXPECT_TRUE(vanetest::WaitUntil([&] { return ThreadCountOfThisProcess() <= m_threadsBefore; }, kWaitMs))
            << "threads before " << m_threadsBefore << ", now " << ThreadCountOfThisProcess();
    }

    int m_threadsBefore = 0;
};

}  // namespace

TEST_F(ToolRunTest, EachToolStartsIsFoundOnAToolThreadAndGetsItsCommandLine)
{
    const PluginHostInfo info = HostInfo();
    ASSERT_NE(info.host, nullptr);
    struct Row {
        int id;
        const wchar_t* exe;
        int show;
    };
    const Row rows[] = {
        {1, L"code.exe", SW_HIDE},       {2, L"wps.exe", SW_SHOW},
        {3, L"codeblocks.exe", SW_HIDE}, {4, L"Blueberry-Airplay.exe", SW_HIDE},
        {5, L"ScratchJr.exe", SW_HIDE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(ToUtf8(row.exe));
        PluginHeader& tool = Tool(row.id);
        const std::wstring exePath = CopyOf(row.exe).folder + row.exe;
        // The window comes a little after the process, so "starting" is seen.
        SetIni(row.exe, L"delayMs", L"500");
        m_threadsBefore = ThreadCountOfThisProcess();
        CRecordingCallBack callback;
        ASSERT_EQ(tool.Start(info, &callback), 1);
        EXPECT_EQ(tool.GetRunState(), PluginHeader::kStarting);
        EXPECT_EQ(tool.Start(info, &callback), 0) << "a second Start while starting";
        ASSERT_TRUE(WaitFound(tool, callback));
        EXPECT_EQ(tool.Start(info, &callback), 0) << "a second Start while running";
        const auto calls = callback.Calls();
        ASSERT_FALSE(calls.empty());
        EXPECT_NE(calls[0].threadId, GetCurrentThreadId()) << "the found callback runs on a tool thread";
        EXPECT_EQ(callback.Count("starting"), 0);

        const auto starts = LinesStartingWith(row.exe, "start ");
        ASSERT_EQ(starts.size(), 1u);
        const StartLine start = ParseStartLine(starts[0]);
        EXPECT_EQ(start.pid, PidOfWindow(tool.GetPluginWnd()));
        EXPECT_EQ(start.show, row.show);
        EXPECT_EQ(_stricmp(start.cwd.c_str(), ToUtf8(TrimSlash(tool.GetInstallPath())).c_str()), 0)
            << start.cwd << " vs " << ToUtf8(tool.GetInstallPath());
        if (row.id == 1) {
            EXPECT_EQ(start.cmdline, "\"" + ToUtf8(exePath) + "\" --disable-gpu ");
        } else if (row.id == 3) {
            EXPECT_EQ(start.cmdline, "hide ");
        } else {
            // Nothing beyond the program (the system may name the program).
            EXPECT_TRUE(start.cmdline.empty() || start.cmdline == ToUtf8(exePath) ||
                        start.cmdline == "\"" + ToUtf8(exePath) + "\"")
                << start.cmdline;
        }

        // VS Code is given back and WPS Office ended (1); the others are given
        // back hidden for a WM_CLOSE that only Close sends (0).
        EXPECT_EQ(tool.Stop(), row.id <= 2 ? 1 : 0);
        EXPECT_EQ(tool.GetRunState(), PluginHeader::kStopped);
        EXPECT_EQ(callback.Count("exited"), 1);
        EXPECT_EQ(tool.Close(true), 1);
        EXPECT_FALSE(IsRunning(start.pid)) << "the launched stand-in ended with its job";
        ExpectThreadsBack();
    }
}

TEST_F(ToolRunTest, ToolNotInstalledStartsNothingAndStaysStarting)
{
    CMissingTool tool;
    CRecordingCallBack callback;
    EXPECT_FALSE(tool.IsInstalled());
    EXPECT_EQ(tool.Start(PluginHostInfo(), &callback), 0);
    EXPECT_EQ(tool.GetRunState(), PluginHeader::kStarting);
    EXPECT_EQ(tool.Start(PluginHostInfo(), &callback), 0);
    EXPECT_EQ(ThreadCountOfThisProcess(), m_threadsBefore) << "no find thread";
    EXPECT_EQ(CountProcesses(L"missing.exe"), 0);
    EXPECT_EQ(tool.Stop(), 1);
    EXPECT_EQ(tool.GetRunState(), PluginHeader::kStopped);
}

TEST_F(ToolRunTest, LastMatchingWindowWinsAndAnotherExeIsNeverTaken)
{
    PluginHeader& tool = Tool(1);
    SetIni(L"other.exe", L"title", L"Welcome - Visual Studio Code");
    HANDLE other = StartCopy(L"other.exe");
    ASSERT_TRUE(vanetest::WaitUntil([] { return !LinesStartingWith(L"other.exe", "window ").empty(); }, kWaitMs));
    EXPECT_EQ(tool.FindPluginWnd(), nullptr) << "the title alone is not enough";

    SetIni(L"code.exe", L"windows", L"2");
    DWORD pid = 0;
    HANDLE code = StartCopy(L"code.exe", &pid);
    ASSERT_TRUE(vanetest::WaitUntil([] { return LinesStartingWith(L"code.exe", "window ").size() == 2; }, kWaitMs));
    // The stacking order moves while the new windows settle (the window
    // manager activates them in its own time), so the tool's pick is compared
    // with a look just before and just after it, until all three agree.
    CodeWindows before = {pid, nullptr, 0};
    CodeWindows after = {pid, nullptr, 0};
    HWND found = nullptr;
    EXPECT_TRUE(vanetest::WaitUntil(
        [&] {
            before = {pid, nullptr, 0};
            after = {pid, nullptr, 0};
            EnumWindows(CountCodeWindows, reinterpret_cast<LPARAM>(&before));
            found = tool.FindPluginWnd();
            EnumWindows(CountCodeWindows, reinterpret_cast<LPARAM>(&after));
            return before.last == after.last && found == after.last;
        },
        kWaitMs))
        << "the tool picked " << found << ", the last code window was " << before.last << " then " << after.last;
    EXPECT_EQ(after.matches, 2);
    EXPECT_EQ(PidOfWindow(tool.GetPluginWnd()), pid);
    TerminateProcess(code, 0);
    TerminateProcess(other, 0);
    WaitForSingleObject(code, kWaitMs);
    WaitForSingleObject(other, kWaitMs);
    CloseHandle(code);
    CloseHandle(other);
}

TEST_F(ToolRunTest, EmbeddingTable)
{
    const PluginHostInfo info = HostInfo();
    ASSERT_NE(info.host, nullptr);
    CModeZeroTool modeZero;
    struct Row {
        PluginHeader* tool;
        const wchar_t* exe;
        bool popup;
    };
    const Row rows[] = {
        {&Tool(1), L"code.exe", false}, {&Tool(1), L"code.exe", true},   {&Tool(2), L"wps.exe", false},
        {&Tool(2), L"wps.exe", true},   {&modeZero, L"code.exe", false}, {&modeZero, L"code.exe", true},
    };
    for (const Row& row : rows) {
        PluginHeader& tool = *row.tool;
        const int mode = tool.GetEmbedMode();
        SCOPED_TRACE(ToUtf8(row.exe) + " mode " + std::to_string(mode) + (row.popup ? " popup" : " overlapped"));
        ClearLog(row.exe);
        SetIni(row.exe, L"style", row.popup ? L"popup" : L"overlapped");
        CRecordingCallBack callback;
        ASSERT_EQ(tool.Start(info, &callback), 1);
        ASSERT_TRUE(WaitFound(tool, callback));
        HWND wnd = tool.GetPluginWnd();
        const PluginWndState snapshot = tool.GetWndState();
        const DWORD styleBefore = static_cast<DWORD>(GetWindowLongPtrW(wnd, GWL_STYLE));
        EXPECT_EQ((styleBefore & WS_POPUP) != 0, row.popup);

        const RECT first = {0, 0, 1, 1};
        EXPECT_EQ(tool.Attach(info.host, first, false), 1);
        const DWORD styleEmbedded = static_cast<DWORD>(GetWindowLongPtrW(wnd, GWL_STYLE));
        if (mode == 0) {
            EXPECT_EQ(GetAncestor(wnd, GA_PARENT), GetDesktopWindow());
            EXPECT_EQ(styleEmbedded, styleBefore);
        } else {
            EXPECT_EQ(GetAncestor(wnd, GA_PARENT), info.host);
            const DWORD removed = mode == 1 ? kFrameBits : 0;
            EXPECT_EQ(styleEmbedded & ~WS_VISIBLE, styleBefore & ~removed & ~WS_VISIBLE);
            // A window that keeps its frame keeps its minimum size, too. The
            // move is queued to the tool's thread: waited for.
            EXPECT_TRUE(vanetest::WaitUntil(
                [&] {
                    const RECT placed = RectInParent(wnd, info.host);
                    return placed.left == first.left && placed.top == first.top;
                },
                kWaitMs))
                << RectText(RectInParent(wnd, info.host));
        }

        const RECT place = {40, 30, 360, 270};
        EXPECT_EQ(tool.SetPluginRect(place), 1);
        const RECT zeroWidth = {100, 100, 100, 200};
        EXPECT_EQ(tool.SetPluginRect(zeroWidth), 0);
        EXPECT_EQ(RectText(tool.GetToolRect()), RectText(place)) << "a zero-width rectangle keeps the former one";
        if (mode != 0) {
            EXPECT_TRUE(
                vanetest::WaitUntil([&] { return RectText(RectInParent(wnd, info.host)) == RectText(place); }, kWaitMs))
                << RectText(RectInParent(wnd, info.host));
            tool.Show(true);
            // The tool paints inside the host at the tab's place.
            const int cx = kHostX + (place.left + place.right) / 2;
            const int cy = kHostY + (place.top + place.bottom) / 2;
            // Under load Wine can copy the host's drawing over the tool's one
            // paint, so the tool is asked to paint again while we wait.
            auto nextAsk = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            EXPECT_TRUE(vanetest::WaitUntil(
                [&] {
                    if (ScreenPixel(cx, cy) == ToolColour(row.exe))
                        return true;
                    if (std::chrono::steady_clock::now() >= nextAsk) {
                        RedrawWindow(wnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
                        nextAsk = std::chrono::steady_clock::now() + std::chrono::seconds(1);
                    }
                    return false;
                },
                kWaitMs))
                << "pixel " << std::hex << ScreenPixel(cx, cy);
            // The monitor keeps it there without moving it again.
            const size_t moves = LinesStartingWith(row.exe, "moved ").size();
            EXPECT_FALSE(vanetest::WaitUntil([&] { return LinesStartingWith(row.exe, "moved ").size() > moves; },
                                             3 * tool.GetMonitorInterval() + 200))
                << "the monitor moved a tool that was in place";
        }

        EXPECT_EQ(tool.Detach(), 1);
        EXPECT_EQ(GetAncestor(wnd, GA_PARENT), GetDesktopWindow());
        if (mode != 0) {
            const DWORD styleAfter = static_cast<DWORD>(GetWindowLongPtrW(wnd, GWL_STYLE));
            if (mode == 1) {
                EXPECT_EQ(styleAfter & kFrameBits, kFrameBits) << "caption and frame added back";
            }
            EXPECT_EQ((styleAfter & WS_POPUP) != 0, row.popup) << "the saved style is back";
            if (snapshot.visible) {
                // The move back is queued to the tool, like the monitor's; and
                // the monitor, still running, must leave the window there.
                // Waited for until the tool itself noted the move back.
                const RECT& back = snapshot.rect;
                const std::string backLine = "moved " + std::to_string(back.left) + "," + std::to_string(back.top) +
                    "," + std::to_string(back.right - back.left) + "," + std::to_string(back.bottom - back.top);
                RECT now = {};
                EXPECT_TRUE(vanetest::WaitUntil(
                    [&] {
                        const std::vector<std::string> moved = LinesStartingWith(row.exe, "moved ");
                        return GetWindowRect(wnd, &now) && EqualRect(&now, &back) && !moved.empty() &&
                            moved.back().find(backLine) != std::string::npos;
                    },
                    kWaitMs))
                    << RectText(now) << " instead of " << RectText(back);
                const size_t moves = LinesStartingWith(row.exe, "moved ").size();
                EXPECT_FALSE(vanetest::WaitUntil([&] { return LinesStartingWith(row.exe, "moved ").size() > moves; },
                                                 3 * tool.GetMonitorInterval() + 200))
                    << "the monitor moved a window that was given back";
            } else {
                EXPECT_TRUE(
                    vanetest::WaitUntil([&] { return !LinesStartingWith(row.exe, "minimize").empty(); }, kWaitMs))
                    << "a hidden snapshot is given back minimised";
            }
        }
        tool.Stop();
        tool.Close(true);
        ASSERT_TRUE(vanetest::WaitUntil([&] { return CountProcesses(row.exe) == 0; }, kWaitMs));
    }
}

// Stop of a tool the object did not start detaches it (visible, at its old
// place, with its caption) and a later kill leaves it running. Faults
// guarded: a launched flag left from an earlier session of the same object
// that made Stop treat the user's tool as ours, and a user's window given
// back hidden because its tab was hidden.
TEST_F(ToolRunTest, ToolFoundRunningIsGivenBackAndSurvivesTheKill)
{
    const PluginHostInfo info = HostInfo();
    ASSERT_NE(info.host, nullptr);
    PluginHeader& tool = Tool(3);
    {
        CRecordingCallBack callback;
        ASSERT_EQ(tool.Start(info, &callback), 1);
        ASSERT_TRUE(WaitFound(tool, callback));
        tool.Stop();
        tool.Close(true);
        ASSERT_TRUE(vanetest::WaitUntil([] { return CountProcesses(L"codeblocks.exe") == 0; }, kWaitMs));
    }
    ClearLog(L"codeblocks.exe");
    DWORD pid = 0;
    HANDLE user = StartCopy(L"codeblocks.exe", &pid);
    ASSERT_TRUE(vanetest::WaitUntil([] { return !LinesStartingWith(L"codeblocks.exe", "window ").empty(); }, kWaitMs));
    CRecordingCallBack callback;
    EXPECT_EQ(tool.Start(info, &callback), 0) << "nothing launched for a running tool";
    ASSERT_TRUE(WaitFound(tool, callback)) << "found on the first poll";
    HWND wnd = tool.GetPluginWnd();
    EXPECT_EQ(PidOfWindow(wnd), pid);
    // Found visible, so it must go back visible. Its monitor hides it at once
    // while its tab is not shown: a wait for it to be visible here lost that
    // race whenever this thread was slower than the monitor's first pass.
    ASSERT_TRUE(tool.GetWndState().visible) << "the user's window was visible when found";
    RECT before;
    GetWindowRect(wnd, &before);
    ASSERT_EQ(tool.Attach(info.host, RECT{0, 0, 1, 1}, false), 1);
    tool.SetPluginRect(RECT{10, 10, 300, 200});
    tool.Show(true);
    ASSERT_TRUE(vanetest::WaitUntil([&] { return IsWindowVisible(wnd) != 0; }, kWaitMs));
    // Its tab is hidden when the host goes: the user's window must come back
    // visible all the same.
    tool.Show(false);
    ASSERT_TRUE(vanetest::WaitUntil([&] { return !IsWindowVisible(wnd); }, kWaitMs));

    tool.Stop();
    EXPECT_EQ(GetAncestor(wnd, GA_PARENT), GetDesktopWindow());
    // Shown and moved by requests queued to the tool's thread.
    EXPECT_TRUE(vanetest::WaitUntil([&] { return IsWindowVisible(wnd) != 0; }, kWaitMs));
    RECT after = {};
    EXPECT_TRUE(vanetest::WaitUntil(
        [&] {
            GetWindowRect(wnd, &after);
            return RectText(after) == RectText(before);
        },
        kWaitMs))
        << RectText(after) << " instead of " << RectText(before);
    EXPECT_EQ(GetWindowLongPtrW(wnd, GWL_STYLE) & WS_CAPTION, static_cast<LONG_PTR>(WS_CAPTION));
    tool.Close(true);
    EXPECT_FALSE(vanetest::WaitForProcessEnd(user, 1000)) << "the user's tool still runs";
    TerminateProcess(user, 0);
    CloseHandle(user);
}

// While our copy starts (its window not shown yet), the user starts the same
// tool from another folder; the find thread takes the user's window, which
// shows first. Stop gives it back as the user had it and returns 1, and the
// kill that follows ends our copy only. Fault guarded: the launch flag made
// Stop quit the user's window (hidden, without its frame) for every tool that
// does not always end itself.
TEST_F(ToolRunTest, UserToolTakenWhileOursStartsIsGivenBackForEveryTool)
{
    const PluginHostInfo info = HostInfo();
    ASSERT_NE(info.host, nullptr);
    for (int id = 1; id <= 5; ++id) {
        PluginHeader& tool = Tool(id);
        const std::wstring exe = tool.GetExeName();
        SCOPED_TRACE(ToUtf8(exe));
        // Ours would show only long after the test.
        SetIni(exe, L"delayMs", L"60000");
        CRecordingCallBack callback;
        ASSERT_EQ(tool.Start(info, &callback), 1);
        ASSERT_TRUE(vanetest::WaitUntil([&] { return !LinesStartingWith(exe, "start ").empty(); }, kWaitMs));
        const DWORD ourPid = PidOfStartLine(LinesStartingWith(exe, "start ")[0]);
        DWORD userPid = 0;
        HANDLE user = StartCopy(UserCopyOf(exe), &userPid);
        ASSERT_NE(user, nullptr);
        ASSERT_TRUE(WaitFound(tool, callback));
        HWND wnd = tool.GetPluginWnd();
        ASSERT_EQ(PidOfWindow(wnd), userPid) << "the user's window was taken";
        const RECT found = tool.GetWndState().rect;

        ASSERT_EQ(tool.Attach(info.host, RECT{0, 0, 1, 1}, false), 1);
        tool.SetPluginRect(RECT{20, 20, 320, 220});
        tool.Show(true);
        ASSERT_TRUE(vanetest::WaitUntil(
            [&] { return IsWindowVisible(wnd) && GetAncestor(wnd, GA_PARENT) == info.host; }, kWaitMs));

        EXPECT_EQ(tool.Stop(), 1);
        EXPECT_EQ(tool.GetRunState(), PluginHeader::kStopped);
        ExpectGivenBackVisible(wnd, found);
        {
            CPluginManagerEx manager;
            manager.AddClassPlugin(id);
            EXPECT_EQ(manager.CloseAllPlugins(), 1);
        }
        EXPECT_FALSE(IsRunning(ourPid)) << "our copy ended with its job";
        EXPECT_TRUE(IsRunning(userPid)) << "the user's tool is never ended";
        EXPECT_TRUE(IsWindowVisible(wnd) && !IsIconic(wnd)) << "and stays visible";
        EXPECT_EQ(GetWindowLongPtrW(wnd, GWL_STYLE) & kFrameBits, static_cast<LONG_PTR>(kFrameBits));
        TerminateProcess(user, 0);
        vanetest::WaitForProcessEnd(user, kWaitMs);
        CloseHandle(user);
        SetIni(exe, L"delayMs", L"");
    }
}

// Our tool goes while its tab is shown, and the monitor holds a user's window
// afterwards: either the user's copy shows before the one the monitor starts
// again, or the user's tool already runs and the monitor takes its window
// without starting anything. Stop gives the user's window back as the user had
// it (not with the style of our window, which was a pop-up), and the kill ends
// only what we started.
TEST_F(ToolRunTest, UserWindowTakenByTheMonitorAfterOurToolWentIsGivenBack)
{
    const PluginHostInfo info = HostInfo();
    ASSERT_NE(info.host, nullptr);
    struct Row {
        int id;
        bool userFirst;  // the user's tool runs before ours goes
    };
    const Row rows[] = {{1, false}, {1, true}, {3, false}, {3, true}};
    for (const Row& row : rows) {
        PluginHeader& tool = Tool(row.id);
        const std::wstring exe = tool.GetExeName();
        const ToolCopy& userCopy = UserCopyOf(exe);
        SCOPED_TRACE(ToUtf8(exe) + (row.userFirst ? " user's tool running" : " user's shows before our relaunch"));
        ClearLog(exe);
        ClearLog(userCopy);
        SetIni(exe, L"style", L"popup");
        CRecordingCallBack callback;
        ASSERT_EQ(tool.Start(info, &callback), 1);
        ASSERT_TRUE(WaitFound(tool, callback));
        const DWORD firstPid = PidOfWindow(tool.GetPluginWnd());
        ASSERT_EQ(tool.Attach(info.host, RECT{0, 0, 1, 1}, false), 1);
        tool.SetPluginRect(RECT{20, 20, 320, 220});
        tool.Show(true);
        // A copy started again would show only long after the test.
        SetIni(exe, L"delayMs", L"60000");

        DWORD userPid = 0;
        HANDLE user = nullptr;
        if (row.userFirst) {
            user = StartCopy(userCopy, &userPid);
            ASSERT_TRUE(vanetest::WaitUntil([&] { return !LinesStartingWith(userCopy, "window ").empty(); }, kWaitMs));
        }
        HANDLE first = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, firstPid);
        ASSERT_NE(first, nullptr);
        TerminateProcess(first, 9);
        WaitForSingleObject(first, kWaitMs);
        CloseHandle(first);
        if (!row.userFirst) {
            ASSERT_TRUE(vanetest::WaitUntil(
                [&] { return callback.Count("starting") == 1 && LinesStartingWith(exe, "start ").size() == 2; },
                kWaitMs))
                << "started again";
            user = StartCopy(userCopy, &userPid);
            ASSERT_TRUE(WaitFound(tool, callback, "started"));
        }
        ASSERT_NE(user, nullptr);
        ASSERT_TRUE(vanetest::WaitUntil([&] { return PidOfWindow(tool.GetPluginWnd()) == userPid; }, kWaitMs))
            << "the monitor holds the user's window";
        HWND wnd = tool.GetPluginWnd();
        const RECT found = tool.GetWndState().rect;
        if (row.userFirst) {
            EXPECT_EQ(callback.Count("starting"), 0) << "nothing started while the user's tool runs";
            EXPECT_EQ(LinesStartingWith(exe, "start ").size(), 1u);
        } else {
            // The page embeds what it was told was started.
            ASSERT_EQ(tool.Attach(info.host, RECT{0, 0, 1, 1}, false), 1);
        }
        ASSERT_TRUE(vanetest::WaitUntil([&] { return IsWindowVisible(wnd) != 0; }, kWaitMs));

        EXPECT_EQ(tool.Stop(), 1);
        ExpectGivenBackVisible(wnd, found);
        {
            CPluginManagerEx manager;
            manager.AddClassPlugin(row.id);
            EXPECT_EQ(manager.CloseAllPlugins(), 1);
        }
        EXPECT_TRUE(vanetest::WaitUntil([&] { return CountProcesses(exe.c_str()) == 1; }, kWaitMs))
            << "what we started has ended";
        EXPECT_TRUE(IsRunning(userPid)) << "the user's tool is never ended";
        EXPECT_TRUE(IsWindowVisible(wnd) && !IsIconic(wnd));
        TerminateProcess(user, 0);
        vanetest::WaitForProcessEnd(user, kWaitMs);
        CloseHandle(user);
        SetIni(exe, L"delayMs", L"");
        SetIni(exe, L"style", L"");
    }
}

// A window of a process that our tool started itself is ours too (it is in
// our job, under another process id): Stop quits it (given back hidden), as
// it would our tool's own window, and the kill ends it.
TEST_F(ToolRunTest, WindowOfAProcessOurToolStartedIsOurs)
{
    const PluginHostInfo info = HostInfo();
    ASSERT_NE(info.host, nullptr);
    SetIni(L"wps.exe", L"noWindow", L"1");
    SetIni(L"wps.exe", L"child", L"wpscenter.exe");
    SetIni(L"wpscenter.exe", L"noWindow", L"");
    SetIni(L"wpscenter.exe", L"title", L"Child Tool Window");
    CChildWindowTool tool;
    CRecordingCallBack callback;
    ASSERT_EQ(tool.Start(info, &callback), 1);
    ASSERT_TRUE(WaitFound(tool, callback));
    HWND wnd = tool.GetPluginWnd();
    const auto children = LinesStartingWith(L"wps.exe", "child pid=");
    ASSERT_EQ(children.size(), 1u);
    const DWORD childPid = PidOfStartLine(children[0]);
    ASSERT_EQ(PidOfWindow(wnd), childPid);
    ASSERT_EQ(tool.Attach(info.host, RECT{0, 0, 1, 1}, false), 1);
    tool.SetPluginRect(RECT{20, 20, 320, 220});
    tool.Show(true);
    ASSERT_TRUE(vanetest::WaitUntil([&] { return IsWindowVisible(wnd) != 0; }, kWaitMs));

    EXPECT_EQ(tool.Stop(), 1);
    EXPECT_EQ(GetAncestor(wnd, GA_PARENT), GetDesktopWindow());
    EXPECT_TRUE(vanetest::WaitUntil([&] { return !IsWindowVisible(wnd); }, kWaitMs)) << "quit as ours: hidden";
    EXPECT_TRUE(IsRunning(childPid));
    EXPECT_EQ(tool.Close(true), 1);
    EXPECT_TRUE(vanetest::WaitUntil([&] { return !IsRunning(childPid); }, kWaitMs)) << "ended with our job";
}

// The kill ends what the object started, never a program of the same name.
TEST_F(ToolRunTest, KillEndsOnlyTheLaunchedToolAndStopGivesItBackHidden)
{
    const PluginHostInfo info = HostInfo();
    ASSERT_NE(info.host, nullptr);
    PluginHeader& tool = Tool(1);
    CRecordingCallBack callback;
    ASSERT_EQ(tool.Start(info, &callback), 1);
    ASSERT_TRUE(WaitFound(tool, callback));
    HWND wnd = tool.GetPluginWnd();
    const DWORD launchedPid = PidOfWindow(wnd);
    ASSERT_EQ(tool.Attach(info.host, RECT{0, 0, 1, 1}, false), 1);
    tool.SetPluginRect(RECT{20, 20, 320, 220});
    tool.Show(true);
    ASSERT_TRUE(vanetest::WaitUntil([&] { return IsWindowVisible(wnd) != 0; }, kWaitMs));

    DWORD userPid = 0;
    HANDLE user = StartCopy(L"code.exe", &userPid);
    ASSERT_TRUE(vanetest::WaitUntil([] { return LinesStartingWith(L"code.exe", "window ").size() == 2; }, kWaitMs));

    tool.Stop();
    EXPECT_EQ(tool.GetRunState(), PluginHeader::kStopped);
    EXPECT_EQ(GetAncestor(wnd, GA_PARENT), GetDesktopWindow()) << "given back";
    EXPECT_TRUE(vanetest::WaitUntil([&] { return !IsWindowVisible(wnd); }, kWaitMs)) << "and hidden";
    EXPECT_TRUE(IsRunning(launchedPid));

    EXPECT_EQ(tool.Close(true), 1);
    EXPECT_FALSE(IsRunning(launchedPid));
    EXPECT_TRUE(IsRunning(userPid)) << "a code.exe we did not start is never ended";
    EXPECT_EQ(tool.Close(true), 1) << "a second kill finds nothing left";
    EXPECT_TRUE(IsRunning(userPid));
    TerminateProcess(user, 0);
    CloseHandle(user);
}

// WPS Office always ends at Stop, with the "wpscenter.exe" it started (its
// job), while a "wpscenter.exe" the user started survives.
TEST_F(ToolRunTest, WpsEndsWithItsChildOnly)
{
    const PluginHostInfo info = HostInfo();
    ASSERT_NE(info.host, nullptr);
    PluginHeader& tool = Tool(2);
    DWORD userCenterPid = 0;
    HANDLE userCenter = StartCopy(L"wpscenter.exe", &userCenterPid);
    ASSERT_TRUE(vanetest::WaitUntil([] { return !LinesStartingWith(L"wpscenter.exe", "start ").empty(); }, kWaitMs));
    SetIni(L"wps.exe", L"child", L"wpscenter.exe");
    CRecordingCallBack callback;
    ASSERT_EQ(tool.Start(info, &callback), 1);
    ASSERT_TRUE(WaitFound(tool, callback));
    const auto children = LinesStartingWith(L"wps.exe", "child pid=");
    ASSERT_EQ(children.size(), 1u);
    const DWORD childPid = PidOfStartLine(children[0]);
    const DWORD wpsPid = PidOfWindow(tool.GetPluginWnd());
    EXPECT_EQ(CountProcesses(L"wpscenter.exe"), 2);
    EXPECT_FALSE(tool.IsProcessRunning()) << "one wps.exe with wpscenter.exe counts as not running";

    EXPECT_EQ(tool.Stop(), 1);
    EXPECT_FALSE(IsRunning(wpsPid));
    EXPECT_TRUE(vanetest::WaitUntil([&] { return !IsRunning(childPid); }, kWaitMs))
        << "the child started by WPS ends with its job";
    EXPECT_TRUE(IsRunning(userCenterPid));
    TerminateProcess(userCenter, 0);
    CloseHandle(userCenter);
}

// Fault guarded: a late find-thread callback into a page that has gone.
TEST_F(ToolRunTest, NoCallbackAfterStopEvenWhenTheWindowComesLater)
{
    PluginHeader& tool = Tool(1);
    SetIni(L"code.exe", L"delayMs", L"1500");
    CRecordingCallBack callback;
    ASSERT_EQ(tool.Start(PluginHostInfo(), &callback), 1);
    ASSERT_TRUE(vanetest::WaitUntil([] { return !LinesStartingWith(L"code.exe", "start ").empty(); }, kWaitMs));
    EXPECT_EQ(tool.Stop(), 1);
    callback.MarkDead();
    ExpectThreadsBack();
    ASSERT_TRUE(vanetest::WaitUntil([] { return !LinesStartingWith(L"code.exe", "window ").empty(); }, kWaitMs));
    EXPECT_FALSE(vanetest::WaitUntil([&] { return callback.CallsWhileDead() > 0; }, 1000));
    EXPECT_EQ(callback.Count("found"), 0);
}

// Faults guarded: a relaunching monitor that waited for itself, and monitors
// that piled up (or vanished) over relaunches.
TEST_F(ToolRunTest, TwentyKillsAndRelaunchesLeaveOneMonitor)
{
    const PluginHostInfo info = HostInfo();
    ASSERT_NE(info.host, nullptr);
    PluginHeader& tool = Tool(1);
    CRecordingCallBack callback;
    ASSERT_EQ(tool.Start(info, &callback), 1);
    ASSERT_TRUE(WaitFound(tool, callback));
    tool.Show(true);
    // The test's own threads plus exactly one monitor.
    const int expected = m_threadsBefore + 1;
    ASSERT_TRUE(vanetest::WaitUntil([&] { return ThreadCountOfThisProcess() == expected; }, kWaitMs));
    for (int cycle = 1; cycle <= 20; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        const DWORD pid = PidOfWindow(tool.GetPluginWnd());
        HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
        ASSERT_NE(process, nullptr);
        TerminateProcess(process, 9);
        WaitForSingleObject(process, kWaitMs);
        CloseHandle(process);
        ASSERT_TRUE(vanetest::WaitUntil(
            [&] {
                return callback.Count("started") == cycle && tool.GetRunState() == PluginHeader::kRunning &&
                    PidOfWindow(tool.GetPluginWnd()) != pid;
            },
            kWaitMs));
        EXPECT_EQ(callback.Count("starting"), cycle);
        ASSERT_TRUE(vanetest::WaitUntil([&] { return ThreadCountOfThisProcess() == expected; }, kWaitMs))
            << "threads " << ThreadCountOfThisProcess() << ", expected " << expected;
    }
    for (const auto& call : callback.Calls())
        EXPECT_NE(call.threadId, GetCurrentThreadId()) << call.what;
    EXPECT_EQ(LinesStartingWith(L"code.exe", "start ").size(), 21u);
    tool.Stop();
    ExpectThreadsBack();
}

TEST_F(ToolRunTest, ToolKilledWhileHiddenComesBackOnlyWhenShown)
{
    const PluginHostInfo info = HostInfo();
    ASSERT_NE(info.host, nullptr);
    PluginHeader& tool = Tool(1);
    CRecordingCallBack callback;
    ASSERT_EQ(tool.Start(info, &callback), 1);
    ASSERT_TRUE(WaitFound(tool, callback));
    tool.Show(false);
    const DWORD pid = PidOfWindow(tool.GetPluginWnd());
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    ASSERT_NE(process, nullptr);
    TerminateProcess(process, 9);
    WaitForSingleObject(process, kWaitMs);
    CloseHandle(process);
    EXPECT_FALSE(vanetest::WaitUntil([] { return LinesStartingWith(L"code.exe", "start ").size() > 1; },
                                     3 * tool.GetMonitorInterval() + 500))
        << "a tool whose tab is hidden is not relaunched";
    EXPECT_EQ(callback.Count("starting"), 0);
    tool.Show(true);
    EXPECT_TRUE(WaitFound(tool, callback, "started"));
    EXPECT_EQ(callback.Count("starting"), 1);
    EXPECT_EQ(LinesStartingWith(L"code.exe", "start ").size(), 2u);
}

// A hung tool holds no tool thread: every monitor pass still ends (its calls
// to the tool are asynchronous) and Stop's join ends within a second. The
// give-back that follows waits for the tool on this thread, as any call does.
TEST_F(ToolRunTest, HungToolHoldsNoThread)
{
    const PluginHostInfo info = HostInfo();
    ASSERT_NE(info.host, nullptr);
    PluginHeader& tool = Tool(1);
    SetIni(L"code.exe", L"hangAfterMs", L"1500");
    SetIni(L"code.exe", L"hangMs", L"8000");
    m_threadsBefore = ThreadCountOfThisProcess();
    CRecordingCallBack callback;
    ASSERT_EQ(tool.Start(info, &callback), 1);
    ASSERT_TRUE(WaitFound(tool, callback));
    ASSERT_EQ(tool.Attach(info.host, RECT{0, 0, 1, 1}, false), 1);
    tool.SetPluginRect(RECT{20, 20, 320, 220});
    tool.Show(true);
    HWND wnd = tool.GetPluginWnd();
    ASSERT_TRUE(vanetest::WaitUntil([&] { return IsWindowVisible(wnd) != 0; }, kWaitMs));
    ASSERT_TRUE(vanetest::WaitUntil([] { return !LinesStartingWith(L"code.exe", "hang ms=").empty(); }, kWaitMs));
    // The page is hidden now: each pass asks the hung window to hide.
    callback.SetPageVisible(false);
    const int queries = callback.VisibilityQueries();
    EXPECT_TRUE(
        vanetest::WaitUntil([&] { return callback.VisibilityQueries() >= queries + 3; }, 5 * tool.GetMonitorInterval()))
        << "monitor passes go on while the tool hangs";
    ASSERT_TRUE(LinesStartingWith(L"code.exe", "hang over").empty()) << "the hang ended too early for the test";

    std::atomic<long long> joinedMs{-1};
    std::atomic<bool> stopping{false};
    const int threadsWithPoller = m_threadsBefore + 1;
    std::thread poller([&] {
        while (!stopping)
            Sleep(1);
        const auto start = std::chrono::steady_clock::now();
        while (ThreadCountOfThisProcess() > threadsWithPoller) {
            if (std::chrono::steady_clock::now() - start > std::chrono::seconds(30))
                return;
            Sleep(5);
        }
        joinedMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    });
    stopping = true;
    tool.Stop();
    poller.join();
    EXPECT_GE(joinedMs.load(), 0) << "the tool's threads never ended";
    EXPECT_LE(joinedMs.load(), 1000) << "joined after " << joinedMs.load() << " ms";
    EXPECT_EQ(tool.GetRunState(), PluginHeader::kStopped);
}

TEST_F(ToolRunTest, ManagerClosesOnlyTheClassToolsItStarted)
{
    const PluginHostInfo info = HostInfo();
    ASSERT_NE(info.host, nullptr);
    CPluginManagerEx manager;
    CRecordingCallBack callback;
    ASSERT_EQ(manager.StartPlugin(1, info, &callback), 1);
    PluginHeader& tool = *manager.FindPlugin(1);
    ASSERT_TRUE(WaitFound(tool, callback));
    const DWORD launchedPid = PidOfWindow(tool.GetPluginWnd());
    EXPECT_EQ(manager.CloseAllPlugins(), 0) << "an empty class list";
    EXPECT_TRUE(IsRunning(launchedPid));

    manager.AddClassPlugin(1);
    DWORD userPid = 0;
    HANDLE user = StartCopy(L"code.exe", &userPid);
    ASSERT_TRUE(vanetest::WaitUntil([] { return LinesStartingWith(L"code.exe", "window ").size() == 2; }, kWaitMs));
    EXPECT_EQ(manager.StopPlugin(1), 1);
    EXPECT_EQ(manager.CloseAllPlugins(), 1);
    EXPECT_FALSE(IsRunning(launchedPid));
    EXPECT_TRUE(IsRunning(userPid));
    EXPECT_EQ(manager.CloseAllPlugins(), 1) << "a second call finds nothing to end";
    EXPECT_TRUE(IsRunning(userPid));
    TerminateProcess(user, 0);
    CloseHandle(user);
}

TEST_F(ToolRunTest, AirplayMovesBackWithTheMonitorsFlagsAndLogsIt)
{
    const PluginHostInfo info = HostInfo();
    ASSERT_NE(info.host, nullptr);
    PluginHeader& tool = Tool(4);
    CRecordingCallBack callback;
    ASSERT_EQ(tool.Start(info, &callback), 1);
    ASSERT_TRUE(WaitFound(tool, callback));
    HWND wnd = tool.GetPluginWnd();
    ASSERT_EQ(tool.Attach(info.host, RECT{0, 0, 1, 1}, false), 1);
    const RECT place = {10, 10, 300, 200};
    tool.SetPluginRect(place);
    tool.Show(true);
    ASSERT_TRUE(vanetest::WaitUntil([&] { return IsWindowVisible(wnd) != 0; }, kWaitMs));
    GLogTest::StartCapture();
    SetWindowPos(wnd, nullptr, 50, 60, 200, 100, SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_TRUE(
        vanetest::WaitUntil([&] { return RectText(RectInParent(wnd, info.host)) == RectText(place); }, kWaitMs));
    bool logged = false;
    for (const std::string& line : GLogTest::TakeCaptured())
        logged = logged || line.find("CAirplayPluginHelper::CheckPluginWndPosChange") != std::string::npos;
    GLogTest::StopCapture();
    EXPECT_TRUE(logged);
}

// The program side of the next test: starts a tool, lets its monitor run and
// returns from main.
class ExitHelper : public ToolHostTest {};

TEST_F(ExitHelper, ReturnsFromMainWhileAToolRuns)
{
    if (!IsExitHelper())
        GTEST_SKIP() << "runs only as the helper of ProgramExitsCleanlyWhileAToolRuns";
    const PluginHostInfo info = HostInfo(320, 240);
    ASSERT_NE(info.host, nullptr);
    CRecordingCallBack* callback = new CRecordingCallBack;  // lives until the process ends
    PluginHeader& tool = Tool(1);
    tool.Start(info, callback);
    ASSERT_TRUE(WaitFound(tool, *callback));
    tool.Show(true);
    ASSERT_TRUE(vanetest::WaitUntil([&] { return callback->VisibilityQueries() > 0; }, kWaitMs));
}

// Fault guarded: the static tools destroyed at exit while their threads
// still run.
TEST_F(ToolRunTest, ProgramExitsCleanlyWhileAToolRuns)
{
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    SetEnvironmentVariableA(kExitHelperVariable, "1");
    HANDLE process = vanetest::StartProgram(self, L"--gtest_filter=ExitHelper.*");
    SetEnvironmentVariableA(kExitHelperVariable, nullptr);
    ASSERT_NE(process, nullptr) << GetLastError();
    EXPECT_EQ(WaitForSingleObject(process, kWaitMs * 2), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD code = 1;
    GetExitCodeProcess(process, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(process);
    EXPECT_EQ(LinesStartingWith(L"code.exe", "start ").size(), 1u) << "the helper ran its tool";
}

// The WPS Office running rule over real processes, several without windows.
TEST_F(ToolRunTest, WpsRunningRuleOverRealProcesses)
{
    SetIni(L"wps.exe", L"noWindow", L"1");
    struct Row {
        int wps;
        int center;
        bool running;
    };
    const Row rows[] = {{0, 0, false}, {1, 0, true}, {1, 1, false}, {2, 1, true}, {2, 0, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.wps) + "," + std::to_string(row.center));
        std::vector<HANDLE> processes;
        for (int i = 0; i < row.wps; ++i)
            processes.push_back(StartCopy(L"wps.exe"));
        for (int i = 0; i < row.center; ++i)
            processes.push_back(StartCopy(L"wpscenter.exe"));
        ASSERT_TRUE(vanetest::WaitUntil(
            [&] { return CountProcesses(L"wps.exe") == row.wps && CountProcesses(L"wpscenter.exe") == row.center; },
            kWaitMs));
        EXPECT_EQ(Tool(2).IsProcessRunning(), row.running);
        for (HANDLE process : processes) {
            TerminateProcess(process, 0);
            WaitForSingleObject(process, kWaitMs);
            CloseHandle(process);
        }
        ASSERT_TRUE(vanetest::WaitUntil(
            [] { return CountProcesses(L"wps.exe") == 0 && CountProcesses(L"wpscenter.exe") == 0; }, kWaitMs));
    }
}

// Close without kill of a Code::Blocks the object did not start: hidden,
// given back, and asked to close with WM_CLOSE.
TEST_F(ToolRunTest, CodeBlocksCloseWithoutKillHidesGivesBackAndAsksToClose)
{
    const PluginHostInfo info = HostInfo();
    ASSERT_NE(info.host, nullptr);
    PluginHeader& tool = Tool(3);
    DWORD pid = 0;
    HANDLE user = StartCopy(L"codeblocks.exe", &pid);
    ASSERT_TRUE(vanetest::WaitUntil([] { return !LinesStartingWith(L"codeblocks.exe", "window ").empty(); }, kWaitMs));
    CRecordingCallBack callback;
    EXPECT_EQ(tool.Start(info, &callback), 0);
    ASSERT_TRUE(WaitFound(tool, callback));
    HWND wnd = tool.GetPluginWnd();
    ASSERT_EQ(tool.Attach(info.host, RECT{0, 0, 1, 1}, false), 1);
    EXPECT_EQ(GetAncestor(wnd, GA_PARENT), info.host);
    EXPECT_EQ(tool.Quit(false), 0);
    EXPECT_EQ(GetAncestor(wnd, GA_PARENT), GetDesktopWindow());
    EXPECT_TRUE(vanetest::WaitUntil([&] { return !IsWindowVisible(wnd); }, kWaitMs)) << "hidden by a queued request";
    EXPECT_EQ(tool.Close(false), 1);
    EXPECT_TRUE(vanetest::WaitForProcessEnd(user, kWaitMs)) << "closed on WM_CLOSE";
    EXPECT_FALSE(LinesStartingWith(L"codeblocks.exe", "close").empty());
    CloseHandle(user);
    tool.Stop();
}
