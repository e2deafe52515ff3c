// The browser-backed tab pages in a real host with the embedded browser and
// loopback pages: pages shared by web id, the script a hidden page hears,
// pop-ups opened by a tab and closed for good, and a web page whose tool
// runs hidden beside it.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "browser/cef_realwnd.h"
#include "browser/cef_startup.h"
#include "browser/cef_wnd.h"
#include "common/deploy_settings.h"
#include "common/string_utils.h"
#include "common/system_utils.h"
#include "platform/cef/cef_test.h"
#include "plugins/plugin_manager.h"
#include "plugins/tests/tab_test_support.h"
#include "plugins/tests/tool_fixture.h"
#include "plugins/web_pages.h"
#include "browser/tests/browser_test_env.h"

using namespace TAVIX;

namespace {

// A start as the framework's sub-process ends before main.
const int g_subProcess = browsertest::EndIfSubProcess();

const unsigned kPageWaitMs = 60000;

// The programs' rows for the browser pages.
HWND CreatePage(SOUI::SRealWnd* wnd)
{
    // The window class named in the page's parameters picks the styles. A class that matches
    // neither name gets no browser window and the caller receives nullptr.
    const SOUI::SStringW cls = wnd->GetRealWndParam().m_strClassName;
    if (cls == L"cefWebPage")
        return CreateCefWndForRealWnd(wnd, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS);
    if (cls == L"popupbrowserex")
        return CreateCefWndForRealWnd(wnd, WS_CHILD | WS_VISIBLE);
    return nullptr;
}

// Runs its steps once per process, because the static's initializer is executed on the first call
// only and later calls find it done. The two window handlers are set before InitCef and before a
// test creates a page, since every page's browser window is made through CreatePage and removed
// through DestroyCefWndForRealWnd.
void StartFramework()
{
    static const bool started = [] {
        tabtest::App();
        tabtest::Handler().otherCreate = &CreatePage;
        tabtest::Handler().otherDestroy = &DestroyCefWndForRealWnd;
        if (!vanetest::FixtureDir().empty())
            CDeploySettings::GetInstance().UseFileForTesting(vanetest::FixtureFile("deploy.ini"));
        SetBrowserUserAgent(L"VaneTest/1.0 (tab tests)");
        InitCef(L"cache_tab_test");
        InstallBrowserPages();
        return true;
    }();
    (void)started;
}

// Gives the embedded browser a turn before each check of the condition. Loads, scripts and
// closings therefore move on while a test waits, which a plain WaitUntil on the condition would
// not provide for. The result is that of WaitUntil, so callers have to check it.
bool Wait(const std::function<bool()>& done, unsigned timeoutMs = kPageWaitMs)
{
    return vanetest::WaitUntil(
        [&] {
            DoCefMessageLoopWork();
            return done();
        },
        timeoutMs);
}

// The path is appended to the fixture's PAGE_A value as it stands, so it has to bring its own
// leading slash.
std::wstring PageA(const char* path) { return Utf8ToWide((vanetest::FixtureValue("PAGE_A") + path).c_str()); }

// Reads the whole request log again on each call and counts the places where the text occurs, so a
// wait can watch the number grow. The log is not emptied between steps: a test either expects the
// total for a page that nothing else has requested, or compares with a count taken before.
int CountRequests(const std::string& text)
{
    const std::string log = vanetest::ReadFileBytes(vanetest::FixtureFile("requests.log"));
    int count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        ++count;
    return count;
}

// Takes the place of the shell's open call and starts no program. ShellExecute reports success
// with a value above 32, so 42 reads as a successful start.
HINSTANCE WINAPI NoBrowser(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT) { return reinterpret_cast<HINSTANCE>(42); }

PluginPageRecord Record(int index, int showType, const std::wstring& url, int webId = 0, int pCode = 0)
{
    PluginPageRecord r;
    r.index = index;
    r.showType = showType;
    r.url = url;
    r.webId = webId;
    r.pCode = pCode;
    return r;
}

// Carries the wanted owner into the EnumWindows callback and the matches back out, through the one
// LPARAM that the callback gets.
struct PopupSearch {
    HWND owner;
    std::vector<HWND> found;
};

// A window counts when its owner and its class both match, so other windows owned by the host are
// left out. TRUE keeps the enumeration going to the last window.
BOOL CALLBACK CollectPopup(HWND hwnd, LPARAM lp)
{
    auto* s = reinterpret_cast<PopupSearch*>(lp);
    wchar_t cls[32] = {};
    GetClassNameW(hwnd, cls, 32);
    if (GetWindow(hwnd, GW_OWNER) == s->owner && wcscmp(cls, L"SOUIHOST") == 0)
        s->found.push_back(hwnd);
    return TRUE;
}

// The pop-up hosts owned by `owner`.
std::vector<HWND> PopupsOf(HWND owner)
{
    PopupSearch search{owner, {}};
    EnumWindows(&CollectPopup, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Entries of closed browsers can still be in the list with their closed flag set, so the length of
// the list would be too high.
int OpenBrowsers()
{
    int open = 0;
    for (const cef::test::BrowserInfo& info : cef::test::GetBrowsers())
        open += info.closed ? 0 : 1;
    return open;
}

// The framework and the plugin manager are shared by the tests of the suite, while each test gets
// its own host window and tab container. Tests call StopPlugins themselves at their end; TearDown
// then destroys the host.
class TabWebTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        StartFramework();
        Manager();
    }
    static CPluginManagerEx& Manager()
    {
        // Built on the first call, which SetUpTestSuite makes after StartFramework, and kept until
        // the process ends.
        static CPluginManagerEx manager;
        return manager;
    }
    void SetUp() override
    {
        // A fatal failure here ends SetUp and skips the test body, but TearDown still runs. That
        // is why TearDown checks m_host before using it.
        ASSERT_TRUE(cef::test::IsRunning()) << "the browser framework did not start";
        m_formerBrowser = CDefaultBrowser::SetShellOpenForTest(&NoBrowser);
        // Attach takes over the reference the new object starts with, so setting m_host to null in
        // TearDown gives it up.
        m_host.Attach(new tabtest::CTabHost);
        m_host->Create(nullptr, WS_POPUP, 0, 40, 40, 0, 0);
        m_host->ShowWindow(SW_SHOWNOACTIVATE);
        m_pages = m_host->CreateTabContainer();
        ASSERT_NE(nullptr, m_pages);
    }
    void TearDown() override
    {
        if (m_host && m_host->IsWindow())
            m_host->DestroyWindow();
        m_host = nullptr;
        CDefaultBrowser::SetShellOpenForTest(m_formerBrowser);
    }

    SOUI::SAutoRefPtr<tabtest::CTabHost> m_host;
    SPluginTabContainerWnd* m_pages = nullptr;
    CDefaultBrowser::ShellOpenFunc m_formerBrowser = nullptr;
};

// Entries 1 and 2 carry web id 7 and must give the same page object. Selecting away from that page
// has to send the hide script once, and selecting between two other tabs must send none.
TEST_F(TabWebTest, PagesOfOneWebIdShareABrowserAndAHiddenPageHearsItOncePerHiding)
{
    auto* first = dynamic_cast<SCefPluginWrap*>(m_pages->CreatePage(Record(1, 0, PageA("/plain1.html"), 7), false));
    auto* second = dynamic_cast<SCefPluginWrap*>(m_pages->CreatePage(Record(2, 0, PageA("/roundtrip.html"), 7), false));
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(first, second);
    ASSERT_NE(nullptr, m_pages->CreatePage(Record(3, 2, L"https://lessons.test/"), false));
    auto* own1 = m_pages->CreatePage(Record(4, 0, PageA("/plain1.html")), false);
    auto* own2 = m_pages->CreatePage(Record(5, 0, PageA("/plain1.html")), false);
    EXPECT_NE(own1, own2);  // web id 0: a page of its own each time
    CefWnd* browser = first->GetBrowser();
    ASSERT_NE(nullptr, browser);
    EXPECT_EQ(0, browser->GetLoadState());  // hidden at once and not loaded before it is shown
    EXPECT_FALSE(first->GetRealWnd()->IsVisible(FALSE));

    int hides = 0;
    // Only an openLive call whose argument holds the hide script's name is counted; other
    // notifications pass without effect on the test.
    browser->GetEventSet()->subscribeEvent(EventWebViewNotify::EventID, [&](SOUI::EventArgs* e) {
        auto* call = static_cast<EventWebViewNotify*>(e);
        if (call->name == L"openLive" && wcsstr(call->arg.c_str(), L"ClientHideCurrentWebPage"))
            ++hides;
        return true;
    });

    // shown under either tab id, it loads the second entry's page every time
    auto loadsFinished = [&] {
        // Gives -1 until the browser exists, its details can be read and its title is that of the
        // round-trip page. A value of 1 or more therefore means that this very page has loaded,
        // not just some page in the browser.
        cef::test::BrowserInfo info;
        if (!browser->GetBrowser() ||
            !cef::test::GetBrowserInfo(browser->GetBrowser()->GetCefBrowser()->GetIdentifier(), info))
            return -1;
        return info.title == L"roundtrip" ? info.loadsFinished : -1;
    };
    m_pages->Select(1);
    ASSERT_TRUE(Wait([] { return CountRequests("/roundtrip.html") == 1; }));
    ASSERT_TRUE(Wait([&] { return loadsFinished() >= 1; }));  // the page's script is there
    // The second showing has to raise the count above this value; otherwise the first load would
    // already satisfy the later wait.
    const int loads = loadsFinished();
    m_pages->Select(3);
    EXPECT_TRUE(Wait([&] { return hides == 1; }));
    EXPECT_FALSE(first->GetRealWnd()->IsVisible(FALSE));
    // A script sent here would make the count 3 after the next hiding, and the wait for exactly 2
    // would fail.
    m_pages->Select(4);  // the web page is hidden already: no script
    m_pages->Select(2);
    ASSERT_TRUE(Wait([] { return CountRequests("/roundtrip.html") == 2; }));
    ASSERT_TRUE(Wait([&] { return loadsFinished() > loads; }));
    m_pages->Select(3);
    EXPECT_TRUE(Wait([&] { return hides == 2; }));
    EXPECT_EQ(2, hides);

    // StartPlugins loads the default page before it is first shown, and only that one
    const int plainBefore = CountRequests("/plain1.html");
    PluginPageRecord def = Record(6, 0, PageA("/plain2.html"));
    def.isDefault = 1;
    auto* defPage = dynamic_cast<SCefPluginWrap*>(m_pages->CreatePage(def, false));
    ASSERT_NE(nullptr, defPage);
    EXPECT_EQ(0, defPage->GetBrowser()->GetLoadState());
    m_pages->StartPlugins();
    EXPECT_TRUE(Wait([] { return CountRequests("/plain2.html") == 1; }));
    EXPECT_FALSE(defPage->GetRealWnd()->IsVisible(FALSE));
    EXPECT_EQ(plainBefore, CountRequests("/plain1.html"));  // the pages 4 and 5 were never shown
    m_pages->StopPlugins();
}

// Four selections give two pop-ups: the first Select(1) opens one, Select(2) leaves the tab, the
// next Select(1) opens another, and repeating it adds none.
TEST_F(TabWebTest, EachSelectionOfAPopupTabOpensAPopupThatClosesForGood)
{
    // Browser counts are compared with this starting value, so browsers that are already open do
    // not disturb the test.
    const int browsersBefore = OpenBrowsers();
    ASSERT_NE(nullptr, m_pages->CreatePage(Record(1, 1, PageA("/plain1.html")), false));
    ASSERT_NE(nullptr, m_pages->CreatePage(Record(2, 2, L"https://lessons.test/"), false));
    m_pages->Select(1);
    m_pages->Select(2);
    m_pages->Select(1);
    m_pages->Select(1);  // the current pop-up tab again: nothing
    std::vector<HWND> popups = PopupsOf(m_host->m_hWnd);
    ASSERT_EQ(2u, popups.size());
    EXPECT_TRUE(Wait([&] { return OpenBrowsers() == browsersBefore + 2; }));
    for (HWND popup : popups) {
        // PopupsOf returned only windows of the SOUI host class, whose user data is read here as
        // the host object, so that its close button can be clicked by name.
        auto* host = reinterpret_cast<SOUI::SHostWnd*>(GetWindowLongPtrW(popup, GWLP_USERDATA));
        ASSERT_NE(nullptr, host);
        EXPECT_TRUE(SOUI::testhooks::ClickByName(*host, L"btn_close"));
    }
    // Closing takes time, so the test waits until both the pop-up windows and their two browsers
    // are gone.
    EXPECT_TRUE(Wait([&] { return PopupsOf(m_host->m_hWnd).empty() && OpenBrowsers() == browsersBefore; }));
    // The handles were collected before closing. A pop-up that was merely hidden or had lost its
    // owner would still be a window here.
    for (HWND popup : popups)
        EXPECT_FALSE(IsWindow(popup));
    m_pages->StopPlugins();
}

// The last argument of Record, 1, names the tool that runs beside the page, the same id that
// FindRegistered(1) looks up. Settings and log are cleared first, so exactly one start line must
// be there at the end.
TEST_F(TabWebTest, AToolBesideAWebPageRunsHiddenFromCreationUntilThePageGoes)
{
    tooltest::ResetIni();
    tooltest::ClearLog(L"code.exe");
    PluginHeader* code = PluginHeader::FindRegistered(1);
    auto* page =
        dynamic_cast<SCefAndPluginOnePageWrap*>(m_pages->CreatePage(Record(1, 5, PageA("/plain1.html"), 0, 1), false));
    ASSERT_NE(nullptr, page);
    EXPECT_EQ(code, page->GetPlugin());
    ASSERT_TRUE(Wait([&] { return code->GetRunState() == PluginHeader::kRunning; }, tabtest::kWaitMs));
    HWND tool = code->GetPluginWnd();
    ASSERT_TRUE(IsWindow(tool));
    m_pages->Select(1);  // the page shows; its tool is never shown
    EXPECT_FALSE(IsWindowVisible(tool));
    // For a top-level window the parent ancestor is the desktop window; an embedded tool would
    // give its host instead.
    EXPECT_EQ(GetDesktopWindow(), GetAncestor(tool, GA_PARENT));  // not embedded
    EXPECT_EQ(1u, tooltest::LinesStartingWith(L"code.exe", "start ").size());
    m_pages->StopPlugins();  // deletes the page, which stops its tool
    EXPECT_EQ(PluginHeader::kStopped, code->GetRunState());
    // The registered tool object outlives this test, so it is closed and reset for the next user.
    code->Close(true);
    code->Reset();
    EXPECT_TRUE(tooltest::EndAllCopies());
}

}  // namespace
