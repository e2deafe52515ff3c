// The tab machinery with fake items, the owned window with plain Win32
// windows, and the page container with fake web pages and the launcher
// seams of the default browser and the shell.
#include <windows.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/deploy_settings.h"
#include "common/system_utils.h"
#include "platform/soui/app.h"
#include "plugins/plugin_manager.h"
#include "plugins/tab_pages.h"

using namespace TAVIX;

namespace {

// ---- fakes of the framework

class CFakeItem : public virtual ITabWrapItem {
public:
    int Activate(bool show) override
    {
        calls += show ? '+' : '-';
        return answer;
    }
    int answer = 1;
    std::string calls;
};

class CRecordingServer : public IObCtrlServer {
public:
    void OnObCtrlSelected(int id) override { heard.push_back(id); }
    std::vector<int> heard;
};

using CFakeContainer = CTabWrapContainer<CFakeItem>;

struct SelectCase {
    const char* name;
    int answer;  // what item 2's Activate answers
    std::vector<int> steps;  // ids to Select; kDeactivate deactivates the current item from outside
    int result;  // of the last Select
    int currentId;  // 0: none
    std::string item2Calls;
    int item2Active;
    std::vector<int> heard;
};
const int kDeactivate = -100;

TEST(TabFramework, SelectAndSetCurSelTable)
{
    const SelectCase cases[] = {
        {"first select shows the item", 1, {2}, 1, 2, "+", 1, {2}},
        {"unknown id hides the current one and leaves none", 1, {2, 9}, 0, 0, "+-", 0, {2, 9}},
        {"current id again activates nothing, observers hear it", 1, {2, 2}, 1, 2, "+", 1, {2, 2}},
        {"current id again shows a deactivated item", 1, {2, kDeactivate, 2}, 1, 2, "+-+", 1, {2, 2}},
        {"an item that cannot show stays current but inactive", 0, {2}, 1, 2, "+", 0, {2}},
        {"another id hides the former item", 1, {2, 3}, 1, 3, "+-", 0, {2, 3}},
    };
    for (const SelectCase& c : cases) {
        SCOPED_TRACE(c.name);
        CFakeContainer container;
        CFakeItem items[3];
        for (int i = 0; i < 3; ++i)
            container.AddItem(i + 1, &items[i]);
        items[1].answer = c.answer;
        CRecordingServer server;
        container.AddServer(&server);
        container.AddServer(&server);  // held once
        container.AddServer(nullptr);
        int result = -1;
        for (int step : c.steps) {
            if (step == kDeactivate)
                container.GetCurrent()->SetActive(false);
            else
                result = container.Select(step);
        }
        EXPECT_EQ(c.result, result);
        EXPECT_EQ(c.currentId, container.GetCurrent() ? container.GetCurrent()->GetId() : 0);
        EXPECT_EQ(c.item2Calls, items[1].calls);
        EXPECT_EQ(c.item2Active, items[1].IsActive());
        EXPECT_EQ(c.heard, server.heard);
        EXPECT_EQ("", items[0].calls);
    }
}

TEST(TabFramework, ItemDisplacedFromItsIdKeepsItsStateAndLeavesTheMap)
{
    CFakeContainer container;
    CFakeItem a, b;
    container.AddItem(4, &a);
    container.SetCurSel(4);
    container.AddItem(4, &b);
    EXPECT_EQ(-1, a.GetId());
    EXPECT_EQ(1, a.IsActive());  // not deactivated
    EXPECT_EQ("+", a.calls);
    EXPECT_EQ(4, b.GetId());
    // the former current item has id -1 now, so selecting 4 hides it and shows b
    EXPECT_EQ(1, container.Select(4));
    EXPECT_EQ(&b, container.GetCurrent());
    EXPECT_EQ("+-", a.calls);
    EXPECT_EQ(1, b.IsActive());

    // one item under two ids answers both; its id is the latest
    container.AddItem(7, &b);
    EXPECT_EQ(&b, container.GetItem(4));
    EXPECT_EQ(&b, container.GetItem(7));
    EXPECT_EQ(7, b.GetId());
}

TEST(TabFramework, BoundContainersFollowEachOtherWithoutEcho)
{
    IBtnContainer<CFakeItem, CFakeItem> buttons;
    IPageContainer<CFakeItem> pages;
    CFakeItem btn[3], page[3];
    for (int i = 0; i < 3; ++i) {
        buttons.AddItem(i + 1, &btn[i]);
        pages.AddItem(i + 1, &page[i]);
    }
    EXPECT_EQ(0, buttons.Bind(nullptr));
    ASSERT_EQ(1, buttons.Bind(&pages));
    CRecordingServer tip, pageWatcher;
    buttons.AddServer(&tip);
    pages.AddServer(&pageWatcher);

    EXPECT_EQ(1, buttons.Select(3));
    EXPECT_EQ("+", btn[2].calls);
    EXPECT_EQ("+", page[2].calls);  // once: no echo back and forth
    EXPECT_EQ(std::vector<int>{3}, tip.heard);
    EXPECT_TRUE(pageWatcher.heard.empty());  // the page side only follows

    EXPECT_EQ(1, pages.Select(1));
    EXPECT_EQ("+-", btn[2].calls);
    EXPECT_EQ("+", btn[0].calls);
    EXPECT_EQ("+-", page[2].calls);
    EXPECT_EQ(std::vector<int>{1}, pageWatcher.heard);
    EXPECT_EQ(std::vector<int>{3}, tip.heard);

    // SetCurSel alone changes one side only; after Unbind nothing follows
    EXPECT_EQ(1, buttons.SetCurSel(2));
    EXPECT_EQ(&page[0], pages.GetCurrent());
    EXPECT_EQ(1, buttons.Unbind(&pages));
    buttons.Select(3);
    EXPECT_EQ(&page[0], pages.GetCurrent());
}

// ---- owned window

class CHostedPage : public CPluginTabPage {
public:
    CHostedPage(HWND host, int followOwner) : m_host(host) { m_followOwner = followOwner; }
    int GetShowType() override { return 9; }
    HWND GetHostHwnd() override { return m_host; }

private:
    HWND m_host;
};

HWND MakeWindow(HWND owner = nullptr)
{
    return CreateWindowExW(0, L"STATIC", L"tab test", WS_POPUP, 0, 0, 20, 20, owner, nullptr, nullptr, nullptr);
}

HWND OwnerOf(HWND hwnd) { return GetWindow(hwnd, GW_OWNER); }

TEST(TabFramework, OwnedWindowFollowsOnlyAPageThatFollowsItsOwner)
{
    HWND host = MakeWindow();
    HWND formerOwner = MakeWindow();
    HWND owned = MakeWindow(formerOwner);
    HWND second = MakeWindow();
    ASSERT_TRUE(host && formerOwner && owned && second);

    CHostedPage follower(host, 1);
    follower.SetOwnedWnd(owned);  // detached: only stored
    EXPECT_EQ(formerOwner, OwnerOf(owned));
    follower.SetActive(true);
    EXPECT_EQ(host, OwnerOf(owned));
    follower.SetActive(true);  // a second attach must keep the first owner to give back
    follower.SetActive(false);
    EXPECT_EQ(formerOwner, OwnerOf(owned));

    // while attached, a new owned window takes the place of the former one at once
    follower.SetActive(true);
    follower.SetOwnedWnd(second);
    EXPECT_EQ(formerOwner, OwnerOf(owned));
    EXPECT_EQ(host, OwnerOf(second));
    follower.StopPlugins();
    EXPECT_EQ(0, follower.IsOwnedWndAttached());

    // A window that had no owner gets none back: left owned by the page's host
    // it would be destroyed with that host.
    EXPECT_EQ(nullptr, OwnerOf(second));
    DestroyWindow(host);
    EXPECT_TRUE(IsWindow(second));

    // a page that does not follow its owner never touches the owned window
    HWND otherHost = MakeWindow();
    CHostedPage still(otherHost, 0);
    still.SetOwnedWnd(owned);
    still.SetActive(true);
    still.SetActive(false);
    still.SetActive(true);
    EXPECT_EQ(formerOwner, OwnerOf(owned));

    for (HWND w : {otherHost, owned, formerOwner, second})
        DestroyWindow(w);
}

TEST(TabFramework, EnableHost)
{
    CHostedPage noHost(nullptr, 1);
    EXPECT_EQ(0, noHost.EnableHost(false));
    HWND host = MakeWindow();
    CHostedPage page(host, 0);
    EXPECT_NE(0, page.EnableHost(true));  // already enabled: that state
    page.EnableHost(false);
    EXPECT_FALSE(IsWindowEnabled(host));
    EXPECT_EQ(0, page.EnableHost(false));
    page.EnableHost(true);
    EXPECT_TRUE(IsWindowEnabled(host));
    DestroyWindow(host);
}

// ---- page container

// Pages the fake web page factory makes; every deletion is counted.
struct PageCounts {
    int stopped = 0;
    int deleted = 0;
};
PageCounts g_counts;

class CFakeWebPage : public CPluginTabPage {
public:
    CFakeWebPage(int showType, const std::wstring& url, PluginHeader* tool) : showType(showType), url(url), tool(tool)
    {
    }
    ~CFakeWebPage() override { ++g_counts.deleted; }
    int GetShowType() override { return showType; }
    void StopPlugins() override
    {
        ++g_counts.stopped;
        CPluginTabPage::StopPlugins();
    }
    int Activate(bool show) override
    {
        shows += show ? '+' : '-';
        return 1;
    }
    int showType;
    std::wstring url;
    PluginHeader* tool;
    int reloadOnShow = 0;
    std::string shows;
};

class CFakeFactory : public IWebPageFactory {
public:
    CPluginTabPage* CreateWebPage(SOUI::SWindow*, const PluginPageRecord& record, CPluginTabPage* sameWebId,
                                  PluginHeader* tool) override
    {
        if (auto* same = dynamic_cast<CFakeWebPage*>(sameWebId)) {
            same->url = record.url;
            same->reloadOnShow = 1;
            return same;
        }
        return new CFakeWebPage(record.showType, record.url, tool);
    }
    CPluginTabPage* CreatePopupPage(HWND, const std::wstring& url) override
    {
        return new CFakeWebPage(1, url, nullptr);
    }
};

class CFakeManager : public IPluginManager {
public:
    int StartPlugin(int, const PluginHostInfo&, PluginCallBack*) override { return 0; }
    int StopPlugin(int) override { return 0; }
    int CloseAllPlugins() override { return 0; }
    PluginHeader* FindPlugin(int id) override { return id == 1 ? PluginHeader::FindRegistered(1) : nullptr; }
};

PluginPageRecord Record(int index, int showType, const wchar_t* url, int webId = 0, int isDefault = 0, int pCode = 0,
                        const wchar_t* appName = L"")
{
    PluginPageRecord r;
    r.index = index;
    r.showType = showType;
    r.url = url;
    r.webId = webId;
    r.isDefault = isDefault;
    r.pCode = pCode;
    r.appName = appName;
    return r;
}

class PageContainerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { static SOUI::SApplication app(nullptr, GetModuleHandleW(nullptr), L"SOUIHOST"); }
    void SetUp() override
    {
        g_counts = PageCounts();
        m_formerFactory = SetWebPageFactory(&m_factory);
        m_window.Attach(new SOUI::SWindow);
        m_pages.SetTabContainerWnd(m_window);
        m_pages.SetPluginManager(&m_manager);
    }
    void TearDown() override { SetWebPageFactory(m_formerFactory); }

    CFakeFactory m_factory;
    IWebPageFactory* m_formerFactory = nullptr;
    CFakeManager m_manager;
    SOUI::SAutoRefPtr<SOUI::SWindow> m_window;
    SPluginPageContainer m_pages;
};

TEST_F(PageContainerTest, SameWebIdSharesOnePageDisplacedPagesAreStillDeletedOnce)
{
    auto* first = dynamic_cast<CFakeWebPage*>(m_pages.CreatePage(Record(1, 0, L"https://a.test/1", 5), false));
    auto* second = dynamic_cast<CFakeWebPage*>(m_pages.CreatePage(Record(2, 0, L"https://a.test/2", 5), false));
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(first, second);
    EXPECT_EQ(L"https://a.test/2", first->url);
    EXPECT_EQ(1, first->reloadOnShow);
    EXPECT_EQ(first, m_pages.GetItem(1));
    EXPECT_EQ(first, m_pages.GetItem(2));
    EXPECT_EQ("--", first->shows);  // hidden at once, twice: it was added twice

    // web id 0: a new page each time, never found by web id
    CPluginTabPage* a = m_pages.CreatePage(Record(3, 0, L"https://a.test/3"), false);
    CPluginTabPage* b = m_pages.CreatePage(Record(4, 0, L"https://a.test/3"), false);
    EXPECT_NE(a, b);
    EXPECT_EQ(nullptr, m_pages.FindPageByWebId(0));
    // a page displaced from its tab id by a later page under the same id (the
    // fault: a page only the item map knew of leaked, its tool running on)
    CPluginTabPage* displaced = m_pages.CreatePage(Record(6, 0, L"https://a.test/6"), false);
    CPluginTabPage* later = m_pages.CreatePage(Record(6, 4, L"", 0, 0, 0, L"notepad.exe"), false);
    EXPECT_EQ(-1, displaced->GetId());
    EXPECT_EQ(later, m_pages.GetItem(6));

    m_pages.StopPlugins();
    EXPECT_EQ(4, g_counts.stopped);  // the four fake pages: the shared one once, the displaced one too
    EXPECT_EQ(4, g_counts.deleted);
    EXPECT_EQ(nullptr, m_pages.GetItem(1));
    EXPECT_EQ(nullptr, m_pages.FindPageByWebId(5));
    m_pages.StopPlugins();  // finds nothing more
    EXPECT_EQ(4, g_counts.deleted);
}

TEST_F(PageContainerTest, DefaultPageRefusedUrlsAndPagesThatAreNotMade)
{
    EXPECT_EQ(nullptr, m_pages.CreatePage(Record(1, 3, L"", 0, 0, 99), true));  // no tool of that id
    EXPECT_EQ(nullptr, m_pages.CreatePage(Record(1, 7, L"https://a.test/"), true));  // unknown show type
    EXPECT_EQ(nullptr, m_pages.GetItem(1));
    SPluginPageContainer unset;
    EXPECT_EQ(nullptr, unset.CreatePage(Record(1, 2, L"https://a.test/"), true));
    EXPECT_EQ(0, m_pages.GetShowType());  // empty: the same as a web page
    EXPECT_EQ(1, m_pages.Activate(true));  // no default, no current page

    // only http and https urls reach a browser page
    const struct {
        const wchar_t* url;
        const wchar_t* given;
    } urls[] = {{L"https://a.test/x", L"https://a.test/x"},
                {L"http://a.test/x", L"http://a.test/x"},
                {L"javascript:alert(1)", L""},
                {L"file:///C:/Windows/win.ini", L""},
                {L"\\\\server\\share\\page.html", L""}};
    int index = 10;
    for (const auto& u : urls) {
        auto* page = dynamic_cast<CFakeWebPage*>(m_pages.CreatePage(Record(index++, 0, u.url), false));
        ASSERT_NE(nullptr, page);
        EXPECT_EQ(std::wstring(u.given), page->url);
        auto* popup = dynamic_cast<CFakeWebPage*>(m_pages.CreatePage(Record(index++, 1, u.url), false));
        ASSERT_NE(nullptr, popup);
        EXPECT_EQ(std::wstring(u.given), popup->url);
    }

    // a show-type-5 page gets the tool of its pCode
    auto* withTool =
        dynamic_cast<CFakeWebPage*>(m_pages.CreatePage(Record(30, 5, L"https://a.test/5", 0, 0, 1), false));
    ASSERT_NE(nullptr, withTool);
    EXPECT_EQ(PluginHeader::FindRegistered(1), withTool->tool);

    auto* def = dynamic_cast<CFakeWebPage*>(m_pages.CreatePage(Record(40, 0, L"https://a.test/d", 0, 1), false));
    ASSERT_NE(nullptr, def);
    EXPECT_EQ(1, m_pages.HasDefault());
    EXPECT_EQ(40, m_pages.GetDefaultIndex());
    CRecordingServer tabs;
    m_pages.AddServer(&tabs);
    EXPECT_EQ(1, m_pages.Activate(true));
    EXPECT_EQ(def, m_pages.GetCurrent());
    EXPECT_EQ(std::vector<int>{40}, tabs.heard);  // the tab buttons check the default tab
    EXPECT_EQ(0, m_pages.GetShowType());
    m_pages.StopPlugins();
    EXPECT_EQ(1, m_pages.HasDefault());  // kept
    EXPECT_EQ(40, m_pages.GetDefaultIndex());
}

// ---- show types 2 and 4 through the launchers

std::vector<std::wstring> g_browserOpens;
std::vector<std::wstring> g_shellOpens;
INT_PTR g_launchAnswer = 42;

HINSTANCE WINAPI FakeBrowserOpen(HWND, LPCWSTR, LPCWSTR file, LPCWSTR, LPCWSTR, INT)
{
    g_browserOpens.push_back(file);
    return reinterpret_cast<HINSTANCE>(g_launchAnswer);
}

HINSTANCE WINAPI FakeShellOpen(HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR params, LPCWSTR dir, INT show)
{
    EXPECT_STREQ(L"open", verb);
    EXPECT_EQ(nullptr, params);
    EXPECT_EQ(nullptr, dir);
    EXPECT_EQ(SW_SHOWNORMAL, show);
    g_shellOpens.push_back(file);
    return reinterpret_cast<HINSTANCE>(g_launchAnswer);
}

class LauncherTest : public PageContainerTest {
protected:
    void SetUp() override
    {
        PageContainerTest::SetUp();
        g_browserOpens.clear();
        g_shellOpens.clear();
        g_launchAnswer = 42;
        m_formerBrowser = CDefaultBrowser::SetShellOpenForTest(&FakeBrowserOpen);
        m_formerShell = SThirdAppPluginWrap::SetShellOpenForTest(&FakeShellOpen);
        wchar_t dir[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, dir);
        m_ini = std::wstring(dir) + L"vane_tab_deploy.ini";
        std::ofstream(m_ini.c_str()) << "[plugins]\nshell_apps = notepad.exe; Calc.exe\n";
        CDeploySettings::GetInstance().UseFileForTesting(m_ini);
    }
    void TearDown() override
    {
        CDeploySettings::GetInstance().UseFileForTesting(L"");
        DeleteFileW(m_ini.c_str());
        CDefaultBrowser::SetShellOpenForTest(m_formerBrowser);
        SThirdAppPluginWrap::SetShellOpenForTest(m_formerShell);
        PageContainerTest::TearDown();
    }
    std::wstring m_ini;
    CDefaultBrowser::ShellOpenFunc m_formerBrowser = nullptr;
    SThirdAppPluginWrap::ShellOpenFunc m_formerShell = nullptr;
};

TEST_F(LauncherTest, BrowserAndShellPagesActOnceOnSuccessAndRetryAfterAFailure)
{
    m_pages.CreatePage(Record(1, 2, L"https://a.test/b"), false);
    m_pages.CreatePage(Record(2, 4, L"", 0, 0, 0, L"notepad.exe"), false);
    m_pages.CreatePage(Record(3, 9, L""), false);
    EXPECT_TRUE(g_browserOpens.empty());  // nothing before the first showing
    g_launchAnswer = 2;  // file not found
    m_pages.Select(1);
    m_pages.Select(2);
    m_pages.Select(3);
    g_launchAnswer = 42;
    for (int i = 0; i < 2; ++i) {
        m_pages.Select(1);
        m_pages.Select(2);
    }
    EXPECT_EQ((std::vector<std::wstring>{L"https://a.test/b", L"https://a.test/b"}), g_browserOpens);
    EXPECT_EQ((std::vector<std::wstring>{L"notepad.exe", L"notepad.exe"}), g_shellOpens);
    m_pages.StopPlugins();
}

TEST_F(LauncherTest, OnlyAllowedProgramNamesAndWebUrlsReachALauncher)
{
    const struct {
        const wchar_t* appName;
        const wchar_t* shell;  // what the shell is given, or null
        const wchar_t* browser;  // what the default browser is given, or null
    } cases[] = {
        {L"notepad.exe", L"notepad.exe", nullptr},
        {L"CALC.EXE", L"CALC.EXE", nullptr},
        {L"https://a.test/app", nullptr, L"https://a.test/app"},
        {L"cmd.exe", nullptr, nullptr},  // not on the list
        {L"C:\\Windows\\notepad.exe", nullptr, nullptr},
        {L"..\\notepad.exe", nullptr, nullptr},
        {L"sub\\notepad.exe", nullptr, nullptr},
        {L"\\\\server\\share\\notepad.exe", nullptr, nullptr},
        {L"\\\\?\\C:\\notepad.exe", nullptr, nullptr},
        {L"file:notepad.exe", nullptr, nullptr},
        {L"ms-settings:notepad.exe", nullptr, nullptr},
        {L"notepad.exe.", nullptr, nullptr},
        {L"notepad.exe ", nullptr, nullptr},
        {L"\"notepad.exe\"", nullptr, nullptr},
        {L"", nullptr, nullptr},
        {L"ftp://a.test/app", nullptr, nullptr},
    };
    int index = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "appName=" << std::string(c.appName, c.appName + wcslen(c.appName)));
        g_browserOpens.clear();
        g_shellOpens.clear();
        auto* page =
            dynamic_cast<SThirdAppPluginWrap*>(m_pages.CreatePage(Record(index, 4, L"", 0, 0, 0, c.appName), false));
        ASSERT_NE(nullptr, page);
        m_pages.Select(index++);
        EXPECT_EQ(c.shell ? std::vector<std::wstring>{c.shell} : std::vector<std::wstring>{}, g_shellOpens);
        EXPECT_EQ(c.browser ? std::vector<std::wstring>{c.browser} : std::vector<std::wstring>{}, g_browserOpens);
        EXPECT_EQ((c.shell || c.browser) ? 1 : 0, page->IsLaunched());
    }
    // the default browser page refuses what is not http or https
    g_browserOpens.clear();
    m_pages.CreatePage(Record(99, 2, L"file:///C:/Windows/win.ini"), false);
    m_pages.Select(99);
    EXPECT_TRUE(g_browserOpens.empty());
    m_pages.StopPlugins();
}

TEST_F(LauncherTest, WithoutAnAllowlistNoProgramIsOpened)
{
    CDeploySettings::GetInstance().UseFileForTesting(m_ini + L".absent");
    m_pages.CreatePage(Record(1, 4, L"", 0, 0, 0, L"notepad.exe"), true);
    EXPECT_TRUE(g_shellOpens.empty());
    m_pages.StopPlugins();
}

}  // namespace
