// A tool tab end to end under the test display: a host laid out as the
// owners lay out their tab area, the tab strip and container, pages of a
// default-browser tab and a tool tab (the VS Code stand-in), the tab bar
// bound and shown; then the tool killed from outside, and hosts destroyed
// while their tool runs or is still starting.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/system_utils.h"
#include "plugins/plugin_manager.h"
#include "plugins/tests/tab_test_support.h"
#include "plugins/tests/tool_fixture.h"

using namespace TAVIX;
using tabtest::App;

namespace {

const COLORREF kCodeColour = RGB(0x1E, 0x7A, 0xD2);

// The wrap window with a record of its message 1025: wParam and thread.
class CRecordingWrapWnd : public SPluginWrapWnd {
    SOUI_CLASS_NAME(CRecordingWrapWnd, L"pluginWrapWnd")
public:
    struct Seen {
        WPARAM wParam;
        DWORD threadId;
    };
    static std::vector<Seen>& Messages()
    {
        static std::vector<Seen> seen;
        return seen;
    }
    BOOL ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override
    {
        if (msg == UM_PLUGIN_MSG)
            Messages().push_back(Seen{wp, GetCurrentThreadId()});
        return SPluginWrapWnd::ProcessSwndMessage(msg, wp, lp, result);
    }
};

HINSTANCE WINAPI NoBrowser(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT) { return reinterpret_cast<HINSTANCE>(42); }

DWORD PidOfWindow(HWND hwnd)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    return pid;
}

using vanetest::ProgramFolder;

PluginPageRecord Record(int index, int showType, int pCode, int isDefault)
{
    PluginPageRecord r;
    r.index = index;
    r.showType = showType;
    r.pCode = pCode;
    r.isDefault = isDefault;
    r.url = L"https://lessons.test/page";
    return r;
}

class TabToolTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        App().GetObjFactoryMgr().RegisterFactory(new SOUI::TplSObjectFactory<CRecordingWrapWnd>, true);
        Manager();
    }
    // The process's manager, as the programs hold it.
    static CPluginManagerEx& Manager()
    {
        static CPluginManagerEx manager;
        return manager;
    }
    void SetUp() override
    {
        tooltest::ResetIni();
        tooltest::ClearLog(L"code.exe");
        CRecordingWrapWnd::Messages().clear();
        m_formerBrowser = CDefaultBrowser::SetShellOpenForTest(&NoBrowser);
    }
    void TearDown() override
    {
        if (m_host && m_host->IsWindow())
            m_host->DestroyWindow();
        m_host = nullptr;
        PluginHeader* code = PluginHeader::FindRegistered(1);
        code->Stop();
        code->Close(true);
        code->Reset();
        EXPECT_TRUE(tooltest::EndAllCopies());
        CDefaultBrowser::SetShellOpenForTest(m_formerBrowser);
    }

    tabtest::CTabHost& ShowHost()
    {
        m_host.Attach(new tabtest::CTabHost);
        m_host->Create(nullptr, WS_POPUP, 0, kHostX, kHostY, 0, 0);
        m_host->ShowWindow(SW_SHOWNOACTIVATE);
        UpdateWindow(m_host->m_hWnd);
        return *m_host;
    }

    // The tabs as the owners build them: 1 default browser (default), 2 the
    // VS Code tool, 3 default browser.
    SPluginTabContainerWnd* BuildTabs(tabtest::CTabHost& host)
    {
        SPluginTabContainerWnd* pages = host.CreateTabContainer();
        if (!pages || !pages->GetPluginManager())
            return nullptr;
        const PluginPageRecord records[] = {Record(1, 2, 0, 1), Record(2, 3, 1, 0), Record(3, 2, 0, 0)};
        for (const PluginPageRecord& r : records) {
            if (!pages->CreatePage(r, false))
                return nullptr;
        }
        SPluginTabViewTipWnd* tip = host.Tip();
        tip->AddTab(1, L"Lesson", false, true);
        tip->AddTab(2, L"Code", false, false);
        tip->AddTab(3, L"Notes", false, false);
        tip->BindTabContainer(pages);
        tip->ShowTabBar(true);
        pages->Activate(true);
        return pages;
    }

    // Waits until the screen shows the colour at a point of the host's client
    // area, asking the tool to paint again meanwhile (cross-process paints
    // can be lost under a loaded Wine).
    bool WaitForColour(HWND tool, POINT pt, COLORREF colour)
    {
        int polls = 0;
        return vanetest::WaitUntil(
            [&] {
                if (SOUI::testhooks::ScreenPixel(m_host->m_hWnd, pt.x, pt.y) == colour)
                    return true;
                if (++polls % 20 == 0 && IsWindow(tool))
                    RedrawWindow(tool, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
                return false;
            },
            tabtest::kWaitMs);
    }

    static const int kHostX = 120;
    static const int kHostY = 90;
    SOUI::SAutoRefPtr<tabtest::CTabHost> m_host;
    CDefaultBrowser::ShellOpenFunc m_formerBrowser = nullptr;
};

TEST_F(TabToolTest, ToolTabShowsTheToolInPlaceFollowsTheTabsAndComesBackAfterAKill)
{
    tabtest::CTabHost& host = ShowHost();
    SPluginTabContainerWnd* pages = BuildTabs(host);
    ASSERT_NE(nullptr, pages);
    auto* wrap = dynamic_cast<CRecordingWrapWnd*>(pages->GetItem(2));
    ASSERT_NE(nullptr, wrap);
    PluginHeader* code = wrap->GetPlugin();
    ASSERT_EQ(PluginHeader::FindRegistered(1), code);
    EXPECT_EQ(1, pages->GetCurrent()->GetId());
    SPluginTabBtnContainerWnd* bar = host.Tip()->GetTabBar();

    // the tool starts with its page, hidden; its window is found on a tool thread
    ASSERT_TRUE(vanetest::WaitUntil([&] { return wrap->GetRealWnd() != nullptr; }, tabtest::kWaitMs));
    EXPECT_FALSE(wrap->GetLoadingLayer()->IsVisible(FALSE));
    HWND tool = wrap->GetHostHwnd();
    ASSERT_TRUE(IsWindow(tool));
    EXPECT_FALSE(IsWindowVisible(tool));  // made while the tab was hidden
    EXPECT_EQ(0, wrap->IsOwnedWndAttached());
    const auto starts = tooltest::LinesStartingWith(L"code.exe", "start ");
    ASSERT_EQ(1u, starts.size());
    EXPECT_EQ(tooltest::PidOfStartLine(starts[0]), PidOfWindow(tool));
    EXPECT_EQ(host.m_hWnd, GetAncestor(tool, GA_PARENT));

    // selected: the tool paints inside the host at the tab's place
    tabtest::ClickTab(host, bar->GetButtonWnd(2));
    EXPECT_EQ(2, pages->GetCurrent()->GetId());
    const SOUI::CRect area = host.PageArea()->GetWindowRect();
    const POINT centre = {(area.left + area.right) / 2, (area.top + area.bottom) / 2};
    EXPECT_TRUE(WaitForColour(tool, centre, kCodeColour));
    const SOUI::CRect barRc = bar->GetWindowRect();
    EXPECT_NE(kCodeColour, SOUI::testhooks::ScreenPixel(host.m_hWnd, barRc.left + 4, barRc.top + 4));
    RECT toolRc;
    GetWindowRect(tool, &toolRc);
    EXPECT_EQ(kHostX + area.left, toolRc.left);
    EXPECT_EQ(kHostY + area.top, toolRc.top);
    EXPECT_EQ(area.Width(), toolRc.right - toolRc.left);
    // the bar shows the tool tab pushed once the mouse has left it
    SendMessageW(host.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(centre.x, centre.y));
    const SOUI::CRect code2 = bar->GetButtonWnd(2)->GetWindowRect();
    EXPECT_TRUE(vanetest::WaitUntil(
        [&] {
            return SOUI::testhooks::ScreenPixel(host.m_hWnd, code2.left + 4, code2.top + 4) == RGB(0x2D, 0x8C, 0xF0) &&
                SOUI::testhooks::ScreenPixel(host.m_hWnd, barRc.left + 25, barRc.top + 8) == RGB(0xE8, 0xEA, 0xEC);
        },
        tabtest::kWaitMs));
    const std::wstring shot = ProgramFolder() + L"tab_tool_shown.png";
    EXPECT_TRUE(SOUI::testhooks::CaptureWindowToPng(host.m_hWnd, shot.c_str()));
    printf("screenshot: %s\n", tooltest::ToUtf8(shot).c_str());

    // another tab hides the tool, the tool tab shows it again
    tabtest::ClickTab(host, bar->GetButtonWnd(3));
    EXPECT_TRUE(vanetest::WaitUntil([&] { return !IsWindowVisible(tool); }, tabtest::kWaitMs));
    tabtest::ClickTab(host, bar->GetButtonWnd(2));
    EXPECT_TRUE(vanetest::WaitUntil([&] { return IsWindowVisible(tool) != FALSE; }, tabtest::kWaitMs));

    // killed from outside while shown: loading layer, a new process, a new
    // window in the same place; the handler runs on this (the UI) thread
    CRecordingWrapWnd::Messages().clear();
    const DWORD firstPid = PidOfWindow(tool);
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, firstPid);
    ASSERT_NE(nullptr, process);
    TerminateProcess(process, 9);
    WaitForSingleObject(process, 10000);
    CloseHandle(process);
    EXPECT_TRUE(
        vanetest::WaitUntil([&] { return wrap->GetLoadingLayer()->IsVisible(FALSE) != FALSE; }, tabtest::kWaitMs));
    ASSERT_TRUE(vanetest::WaitUntil(
        [&] {
            HWND now = wrap->GetHostHwnd();
            return now && now != tool && IsWindow(now) && !wrap->GetLoadingLayer()->IsVisible(FALSE);
        },
        tabtest::kWaitMs));
    HWND relaunched = wrap->GetHostHwnd();
    const auto restarts = tooltest::LinesStartingWith(L"code.exe", "start ");
    ASSERT_EQ(2u, restarts.size());
    const DWORD secondPid = tooltest::PidOfStartLine(restarts[1]);
    EXPECT_NE(firstPid, secondPid);
    EXPECT_EQ(secondPid, PidOfWindow(relaunched));
    EXPECT_EQ(restarts[0].substr(restarts[0].find(" cmdline=")), restarts[1].substr(restarts[1].find(" cmdline=")));
    const auto& seen = CRecordingWrapWnd::Messages();
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(1u, seen.front().wParam);  // starting before started
    EXPECT_EQ(0u, seen.back().wParam);
    for (const auto& s : seen)
        EXPECT_EQ(GetCurrentThreadId(), s.threadId);
    EXPECT_EQ(PluginHeader::kRunning, code->GetRunState());  // replacing the real window kept it running
    EXPECT_EQ(host.m_hWnd, GetAncestor(relaunched, GA_PARENT));
    EXPECT_TRUE(WaitForColour(relaunched, centre, kCodeColour));
    const std::wstring shot2 = ProgramFolder() + L"tab_tool_relaunched.png";
    EXPECT_TRUE(SOUI::testhooks::CaptureWindowToPng(host.m_hWnd, shot2.c_str()));
    printf("screenshot: %s\n", tooltest::ToUtf8(shot2).c_str());

    // killed while its tab is hidden: not relaunched while the tab stays
    // hidden (three monitor passes), brought back when the tab is selected
    tabtest::ClickTab(host, bar->GetButtonWnd(3));
    ASSERT_TRUE(vanetest::WaitUntil([&] { return !IsWindowVisible(relaunched); }, tabtest::kWaitMs));
    HANDLE hidden = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, secondPid);
    ASSERT_NE(nullptr, hidden);
    TerminateProcess(hidden, 9);
    WaitForSingleObject(hidden, 10000);
    CloseHandle(hidden);
    vanetest::WaitUntil([] { return false; }, 3 * 1000 + 500);
    EXPECT_EQ(2u, tooltest::LinesStartingWith(L"code.exe", "start ").size()) << "relaunched while hidden";
    tabtest::ClickTab(host, bar->GetButtonWnd(2));
    ASSERT_TRUE(vanetest::WaitUntil(
        [&] {
            HWND now = wrap->GetHostHwnd();
            return now && now != relaunched && IsWindow(now) && !wrap->GetLoadingLayer()->IsVisible(FALSE);
        },
        tabtest::kWaitMs));
    relaunched = wrap->GetHostHwnd();
    const auto thirdStarts = tooltest::LinesStartingWith(L"code.exe", "start ");
    ASSERT_EQ(3u, thirdStarts.size());
    const DWORD thirdPid = tooltest::PidOfStartLine(thirdStarts[2]);
    EXPECT_EQ(thirdPid, PidOfWindow(relaunched));
    EXPECT_TRUE(WaitForColour(relaunched, centre, kCodeColour));

    // destroying the host stops the tool; the stand-in it started is given
    // back hidden, and the manager's closing of the class tools then ends it
    HANDLE last = OpenProcess(SYNCHRONIZE, FALSE, thirdPid);
    ASSERT_NE(nullptr, last);
    host.DestroyWindow();
    EXPECT_EQ(PluginHeader::kStopped, code->GetRunState());
    EXPECT_TRUE(IsWindow(relaunched));
    EXPECT_TRUE(
        vanetest::WaitUntil([&] { return !IsWindowVisible(relaunched); }, tabtest::kWaitMs));  // hidden asynchronously
    EXPECT_EQ(GetDesktopWindow(), GetAncestor(relaunched, GA_PARENT));
    Manager().AddClassPlugin(1);
    EXPECT_EQ(1, Manager().CloseAllPlugins());
    EXPECT_TRUE(vanetest::WaitUntil([&] { return WaitForSingleObject(last, 0) == WAIT_OBJECT_0; }, tabtest::kWaitMs));
    CloseHandle(last);
}

// A late find-thread callback into a destroyed wrap window: the element
// stops its tool when it goes, so nothing reaches it afterwards.
TEST_F(TabToolTest, HostDestroyedWhileTheToolIsStillStartingStopsTheTool)
{
    tooltest::SetIni(L"code.exe", L"delayMs", L"1500");
    tabtest::CTabHost& host = ShowHost();
    SPluginTabContainerWnd* pages = host.CreateTabContainer();
    ASSERT_NE(nullptr, pages);
    ASSERT_NE(nullptr, pages->CreatePage(Record(2, 3, 1, 0), true));
    PluginHeader* code = PluginHeader::FindRegistered(1);
    EXPECT_EQ(PluginHeader::kStarting, code->GetRunState());
    ASSERT_TRUE(vanetest::WaitUntil([&] { return !tooltest::LinesStartingWith(L"code.exe", "start ").empty(); },
                                    tabtest::kWaitMs));
    const int created = tabtest::Handler().creates;
    host.DestroyWindow();
    EXPECT_EQ(PluginHeader::kStopped, code->GetRunState());
    // the stand-in shows its window later; nothing is made for it then
    ASSERT_TRUE(vanetest::WaitUntil([&] { return !tooltest::LinesStartingWith(L"code.exe", "window ").empty(); },
                                    tabtest::kWaitMs));
    EXPECT_EQ(PluginHeader::kStopped, code->GetRunState());
    EXPECT_EQ(created, tabtest::Handler().creates);
    EXPECT_TRUE(CRecordingWrapWnd::Messages().empty());
}

// A tool already running is found on the first poll and, not being ours, is
// given back at the end and keeps running.
TEST_F(TabToolTest, ToolAlreadyRunningIsFoundAtOnceAndGivenBackAlive)
{
    DWORD pid = 0;
    HANDLE own = tooltest::StartCopy(L"code.exe", &pid);
    ASSERT_NE(nullptr, own);
    ASSERT_TRUE(vanetest::WaitUntil([&] { return !tooltest::LinesStartingWith(L"code.exe", "window ").empty(); },
                                    tabtest::kWaitMs));
    tabtest::CTabHost& host = ShowHost();
    SPluginTabContainerWnd* pages = host.CreateTabContainer();
    auto* wrap = dynamic_cast<SPluginWrapWnd*>(pages->CreatePage(Record(2, 3, 1, 0), true));
    ASSERT_NE(nullptr, wrap);
    ASSERT_TRUE(vanetest::WaitUntil([&] { return wrap->GetRealWnd() != nullptr; }, tabtest::kWaitMs));
    HWND tool = wrap->GetHostHwnd();
    EXPECT_EQ(pid, PidOfWindow(tool));
    EXPECT_EQ(1u, tooltest::LinesStartingWith(L"code.exe", "start ").size());  // nothing started
    host.DestroyWindow();
    EXPECT_NE(host.m_hWnd, GetAncestor(tool, GA_PARENT));
    EXPECT_TRUE(IsWindow(tool));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(own, 0));
    CloseHandle(own);
}

}  // namespace
