// The classroom's page regions with the real controller, the embedded browser
// (renderer on a thread) and loopback pages: the chat-room and lesson pages
// load their address once and refuse anything but http and https, the
// scaled placeholder keeps the design's proportions, and the plug-in and
// occupation regions show the class's tabs and placeholders by role, mode
// and pages.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "browser/cef_realwnd.h"
#include "browser/cef_startup.h"
#include "browser/cef_wnd.h"
#include "browser/msg_loop_cef.h"
#include "roomvane/control_center.h"
#include "classroom/model/data_center.h"
#include "classroom/model/room_model.h"
#include "classroom/tests/support/room_test_support.h"
#include "classroom_ui/live_message_box.h"
#include "classroom_ui/page_regions.h"
#include "classroom_ui/plugin_regions.h"
#include "common/deploy_settings.h"
#include "common/utf8.h"
#include "platform/cef/cef_test.h"
#include "platform/glog/glog_test_hooks.h"
#include "platform/soui/app.h"
#include "platform/soui/host_wnd.h"
#include "platform/soui/realwnd.h"
#include "platform/soui/test_hooks.h"
#include "plugins/plugin_wrap_wnd.h"
#include "plugins/tab_bar.h"
#include "plugins/web_pages.h"
#include "tests/support/kit_app.h"
#include "tests/support/test_env.h"
#include "browser/tests/browser_test_env.h"

namespace {

// A start as the framework's sub-process ends before main.
const int g_subProcess = browsertest::EndIfSubProcess();

const unsigned kPageWaitMs = 60000;

// The program's rows for the browser pages and the tool pages; the program's
// own handler takes their place in Roomvane.
class CTestRealWndHandler : public SOUI::TObjRefImpl<SOUI::IRealWndHandler> {
public:
    HWND OnRealWndCreate(SOUI::SRealWnd* wnd) override
    {
        const SOUI::SStringW cls = wnd->GetRealWndParam().m_strClassName;
        if (cls == L"cefWebPage")
            return TAVIX::CreateCefWndForRealWnd(wnd, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS);
        if (cls == L"pluginPage")
            return TAVIX::CreatePluginPageWnd(wnd);
        return nullptr;
    }
    void OnRealWndDestroy(SOUI::SRealWnd* wnd) override
    {
        const SOUI::SStringW cls = wnd->GetRealWndParam().m_strClassName;
        if (cls == L"cefWebPage")
            TAVIX::DestroyCefWndForRealWnd(wnd);
        else if (cls == L"pluginPage")
            TAVIX::DestroyPluginPageWnd(wnd);
    }
    BOOL OnRealWndInit(SOUI::SRealWnd*) override { return FALSE; }
    BOOL OnRealWndSize(SOUI::SRealWnd*) override { return FALSE; }
    BOOL OnRealWndPosition(SOUI::SRealWnd*, const SOUI::CRect&) override { return FALSE; }
};

void StartFramework()
{
    static const bool started = [] {
        SOUI::SApplication* app = vanetest::MakeKitApp(vanetest::LoadResourceLibrary());
        TAVIX::RegisterPluginTabClasses(*app);
        // in the program's registration order
        app->RegisterWindowClass<CRightRealWnd>();
        app->RegisterWindowClass<CWebRealWnd>();
        app->RegisterWindowClass<COccupationRealWnd>();
        app->RegisterWindowClass<COccupationCtrlWnd>();
        app->RegisterWindowClass<CScaleImageWnd>();
        app->RegisterWindowClass<CLivePluginRealWnd>();
        app->RegisterWindowClass<CLivePluginCtrlWnd>();
        auto* handler = new CTestRealWndHandler;  // kept for the process
        handler->AddRef();
        app->SetRealWndHandler(handler);
        if (!vanetest::FixtureDir().empty())
            CDeploySettings::GetInstance().UseFileForTesting(vanetest::FixtureFile("deploy.ini"));
        SetBrowserUserAgent(L"VaneTest/1.0 (classroom pages)");
        InitCef(L"cache_pages_test");
        TAVIX::InstallBrowserPages();
        return true;
    }();
    (void)started;
}

bool Wait(const std::function<bool()>& done, unsigned timeoutMs = kPageWaitMs)
{
    return vanetest::WaitUntil(
        [&] {
            DoCefMessageLoopWork();
            return done();
        },
        timeoutMs);
}

std::string PageA(const char* path) { return vanetest::FixtureValue("PAGE_A") + path; }

int CountRequests(const std::string& text)
{
    const std::string log = vanetest::ReadFileBytes(vanetest::FixtureFile("requests.log"));
    int count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        ++count;
    return count;
}

// The main frame's address of the page's browser ("" before it has one).
std::wstring BrowserUrl(TAVIX::CefWnd* page)
{
    cef::test::BrowserInfo info;
    if (!page || !page->GetBrowser() || !page->GetBrowser()->GetCefBrowser() ||
        !cef::test::GetBrowserInfo(page->GetBrowser()->GetCefBrowser()->GetIdentifier(), info))
        return std::wstring();
    return info.url;
}

// Every region of this area in one host, placed as the layers place them.
class CPagesHost : public SOUI::SHostWnd {
public:
    CPagesHost()
    {
        static const char kLayout[] = "<SOUI title=\"PagesHost\" size=\"1200,640\" colorBkgnd=\"#FFFFFF\"><root>"
                                      "<webRealWnd name=\"web_realwnd\" pos=\"0,0,400,-0\"/>"
                                      "<livePluginRealWnd name=\"plugin_realwnd\" pos=\"400,0,800,-0\"/>"
                                      "<occupationRealWnd name=\"occupation_realwnd\" pos=\"400,0,800,-0\"/>"
                                      "<rightRealWnd name=\"right_realwnd\" pos=\"800,0,-0,400\"/>"
                                      "<livePluginCtrlWnd name=\"plugin_ctrlwnd\" pos=\"800,400,-0,@40\"/>"
                                      "<occupationCtrlWnd name=\"occupation_ctrlwnd\" pos=\"800,440,-0,-0\"/>"
                                      "</root></SOUI>";
        pugi::xml_document doc;
        doc.load_string(kLayout);
        SetLayoutXml(doc.first_child());
    }
    template <class T>
    T* Region(const wchar_t* name)
    {
        return FindChildByName2<T>(name);
    }
    // Hands the command to every region, as the layers do.
    void Command(unsigned id)
    {
        for (const wchar_t* name : {L"web_realwnd", L"plugin_realwnd", L"occupation_realwnd", L"right_realwnd",
                                    L"plugin_ctrlwnd", L"occupation_ctrlwnd"}) {
            if (ICommandHandler* handler = AsCommandHandler(FindChildByName(name)))
                handler->OnCommand(id, 0);
        }
    }
};

class PagesTest : public roomtest::CRoomTest {
protected:
    static void SetUpTestSuite()
    {
        StartFramework();
        CRoomTest::SetUpTestSuite();
    }
    void SetUp() override { ASSERT_TRUE(cef::test::IsRunning()) << "the browser framework did not start"; }
    void TearDown() override
    {
        CloseHost();
        CRoomTest::TearDown();
    }

    // The controller of the sample class without its page addresses (which
    // point at a port nothing serves); a test gives the ones it needs.
    bool Controller(int identity)
    {
        if (!CreateController(identity))
            return false;
        Room()->SetChatRoomUrl("");
        SetLessonUrl("");
        return true;
    }
    CRoomModel* Room() { return SControlCenter::GetInstance()->GetRoomModel(); }
    CPluginPageInfoMgr* Pages() { return SControlCenter::GetInstance()->GetDataCenter()->GetPluginPageInfoMgr(); }

    CPagesHost& OpenHost()
    {
        m_host.Attach(new CPagesHost);
        m_host->Create(nullptr, WS_POPUP, 0, 20, 20, 0, 0);
        m_host->ShowWindow(SW_SHOWNOACTIVATE);
        return *m_host;
    }
    void CloseHost()
    {
        if (m_host && m_host->IsWindow())
            m_host->DestroyWindow();
        m_host = nullptr;
    }
    // The controller of another user, with the sample class.
    void Rebuild(int identity)
    {
        CloseHost();
        CRoomTest::TearDown();
        ASSERT_TRUE(Controller(identity));
    }
    void SetLessonUrl(const std::string& url)
    {
        LessonInfo lesson = Room()->GetLessonInfo();
        lesson.webUrl = url;
        Room()->SetLessonInfo(lesson);
    }

    SOUI::SAutoRefPtr<CPagesHost> m_host;
};

PluginPageRecord PageRecord(int index, const std::string& url, const wchar_t* name)
{
    PluginPageRecord record;
    record.index = index;
    record.webId = index;
    record.showType = 0;
    record.url = Utf8ToWide(url.c_str());
    record.name = name;
    return record;
}

// ---- the layouts

// Every child the regions look up is in their layouts, with its skin, its
// position and its text, for both roles.
TEST_F(PagesTest, TheLayoutsHoldEveryChildTheRegionsLookUp)
{
    for (int identity : {0, 1}) {
        SCOPED_TRACE(identity);
        Rebuild(identity);
        GLogTest::StartCapture();
        CPagesHost& host = OpenHost();
        host.Command(0);
        const std::vector<std::string> lines = GLogTest::TakeCaptured();
        GLogTest::StopCapture();
        for (const std::string& line : lines) {
            for (const char* miss : {"FindChildByName2", "unknown", "bad ", "include failed", "resource missing",
                                     "built no element", "not made", "no page"})
                EXPECT_EQ(std::string::npos, line.find(miss)) << line;
        }
        auto* chat = host.Region<CRightRealWnd>(L"right_realwnd");
        ASSERT_NE(nullptr, chat);
        ASSERT_NE(nullptr, chat->GetChatContainer());
        ASSERT_NE(nullptr, host.Region<CLivePluginRealWnd>(L"plugin_realwnd")->GetTabBar());
        auto* buttons = host.Region<CLivePluginCtrlWnd>(L"plugin_ctrlwnd");
        EXPECT_EQ(SOUI::SStringW(L"Courseware"), buttons->FindChildByName(L"btn_courseware")->GetWindowText());
        EXPECT_EQ(SOUI::SStringW(L"Coding page"), buttons->FindChildByName(L"btn_codingpage")->GetWindowText());
        for (const wchar_t* name : {L"img_empty", L"text_empty", L"text_occupation_real"})
            EXPECT_NE(nullptr, host.FindChildByName(name)) << SOUI::S_CW2A(name).c_str();
        // the container fills a teacher's region, and keeps a 1 px frame for a student
        EXPECT_EQ(chat->GetWindowRect().left + (identity == 1 ? 0 : 1), chat->GetChatContainer()->GetWindowRect().left);
    }
}

// ---- the scaled placeholder

TEST_F(PagesTest, ThePlaceholderPictureCoversTheElementInTheDesignsProportions)
{
    ASSERT_TRUE(Controller(0));
    CPagesHost& host = OpenHost();
    auto* scale = host.FindChildByName2<CScaleImageWnd>(L"wnd_scale_image");
    ASSERT_NE(nullptr, scale);
    SOUI::SWindow* image = scale->FindChildByName(L"img_empty");
    SOUI::SWindow* text = scale->FindChildByName(L"text_empty");
    ASSERT_NE(nullptr, image);
    ASSERT_NE(nullptr, text);

    struct Case {
        int w, h;
        int imageWidth, imageHeight, captionOffset;
    };
    const Case cases[] = {
        {1920, 874, 1920, 1048, 335}, {800, 874, 1600, 874, 280},
        {1000, 600, 1098, 600, 192},  {0, 600, 1098, 600, 192},  // nothing changed
        {1000, 0, 1098, 600, 192},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        const SOUI::CRect rc(10, 20, 10 + c.w, 20 + c.h);
        scale->OnRelayout(rc);
        EXPECT_EQ(c.imageWidth, image->GetWindowRect().Width());
        EXPECT_EQ(c.imageHeight, image->GetWindowRect().Height());
        EXPECT_EQ(c.captionOffset, text->GetWindowRect().top - (rc.top + rc.bottom) / 2);
    }
}

// ---- the chat-room page

TEST_F(PagesTest, TheChatPageLoadsTheFirstAddressOnceAndNoLaterOne)
{
    ASSERT_TRUE(Controller(0));
    CPagesHost& host = OpenHost();
    auto* chat = host.Region<CRightRealWnd>(L"right_realwnd");
    ASSERT_NE(nullptr, chat);
    TAVIX::CefWnd* page = chat->GetPage();
    ASSERT_NE(nullptr, page);
    EXPECT_EQ(host.m_hWnd, page->GetOwnerHostHwnd());
    EXPECT_EQ(0, page->GetPageMode());

    host.Command(0);  // no address yet: hidden, nothing loaded
    EXPECT_FALSE(chat->GetPageElement()->IsVisible(TRUE));
    EXPECT_FALSE(IsWindowVisible(page->m_hWnd));
    EXPECT_EQ(0, page->GetLoadState());

    const std::string first = PageA("/plain1.html?chat=first&key=chat-secret");
    Room()->SetChatRoomUrl(first);
    GLogTest::StartCapture();
    host.Command(34);  // the late address comes with the next command
    EXPECT_TRUE(chat->GetPageElement()->IsVisible(TRUE));
    EXPECT_TRUE(IsWindowVisible(page->m_hWnd));
    EXPECT_TRUE(Wait([&] { return BrowserUrl(page) == Utf8ToWide(first.c_str()); }));
    EXPECT_TRUE(Wait([] { return CountRequests("?chat=first") == 1; }));

    Room()->SetChatRoomUrl(PageA("/plain2.html?chat=second"));  // a second address is never loaded
    host.Command(0);
    host.Command(34);
    host.Command(0);
    EXPECT_EQ(Utf8ToWide(first.c_str()), page->GetUrl().c_str());
    for (const std::string& line : GLogTest::TakeCaptured())
        EXPECT_EQ(std::string::npos, line.find("chat-secret")) << line;  // never the query
    GLogTest::StopCapture();
    EXPECT_EQ(Utf8ToWide(first.c_str()), BrowserUrl(page));
    EXPECT_EQ(0, CountRequests("?chat=second"));
    EXPECT_EQ(1, CountRequests("?chat=first"));
}

// A class page address of another scheme reaches no page: the page stays
// hidden and unloaded, the lesson region hides, and the log names the scheme
// without the address.
TEST_F(PagesTest, AddressesOtherThanHttpAndHttpsAreNeitherLoadedNorLogged)
{
    const char* const addresses[] = {"javascript:document.title='pwned-js'", "file:///C:/windows/pwned-file.ini",
                                     "data:text/html,<title>pwned-data</title>", "JavaScript:alert('pwned-js2')"};
    for (const char* address : addresses) {
        SCOPED_TRACE(address);
        Rebuild(0);
        Room()->SetChatRoomUrl(address);
        SetLessonUrl(address);
        CPagesHost& host = OpenHost();
        auto* chat = host.Region<CRightRealWnd>(L"right_realwnd");
        auto* web = host.Region<CWebRealWnd>(L"web_realwnd");
        ASSERT_NE(nullptr, chat);
        ASSERT_NE(nullptr, web);
        GLogTest::StartCapture();
        host.Command(0);
        host.Command(34);
        const std::vector<std::string> lines = GLogTest::TakeCaptured();
        GLogTest::StopCapture();
        for (ABrowserRegion* region : {static_cast<ABrowserRegion*>(chat), static_cast<ABrowserRegion*>(web)}) {
            ASSERT_NE(nullptr, region->GetPage());
            EXPECT_EQ(0, region->GetPage()->GetLoadState());
            EXPECT_TRUE(region->GetPage()->GetUrl().IsEmpty());
            EXPECT_FALSE(region->GetPageElement()->IsVisible(TRUE));
            EXPECT_FALSE(IsWindowVisible(region->GetPage()->m_hWnd));
        }
        EXPECT_FALSE(web->IsVisible(FALSE));
        int refusals = 0;
        for (const std::string& line : lines) {
            EXPECT_EQ(std::string::npos, line.find("pwned")) << line;
            refusals += line.find("refused") != std::string::npos ? 1 : 0;
        }
        EXPECT_GE(refusals, 2);
    }
}

// ---- the lesson page

TEST_F(PagesTest, TheLessonRegionShowsOnlyWithALessonAddressAndLoadsItOnce)
{
    ASSERT_TRUE(Controller(0));
    CPagesHost& host = OpenHost();
    auto* web = host.Region<CWebRealWnd>(L"web_realwnd");
    ASSERT_NE(nullptr, web);
    TAVIX::CefWnd* page = web->GetPage();
    ASSERT_NE(nullptr, page);

    host.Command(0);
    EXPECT_FALSE(web->IsVisible(FALSE));
    EXPECT_FALSE(IsWindowVisible(page->m_hWnd));
    EXPECT_EQ(0, page->GetLoadState());

    const std::string lesson = PageA("/titles.html?lesson=once");
    SetLessonUrl(lesson);
    EnableWindow(page->m_hWnd, FALSE);
    host.Command(34);
    EXPECT_TRUE(web->IsVisible(FALSE));
    EXPECT_TRUE(IsWindowVisible(page->m_hWnd));
    EXPECT_TRUE(IsWindowEnabled(page->m_hWnd));
    EXPECT_TRUE(Wait([&] { return BrowserUrl(page) == Utf8ToWide(lesson.c_str()); }));
    host.Command(0);
    host.Command(34);
    EXPECT_TRUE(Wait([] { return CountRequests("?lesson=once") >= 1; }));
    EXPECT_EQ(1, CountRequests("?lesson=once"));

    // In the stacking chain the page goes directly below the window before
    // it, and stays where it is when it comes first.
    HWND before = host.Region<CRightRealWnd>(L"right_realwnd")->GetPage()->m_hWnd;
    EXPECT_EQ(page->m_hWnd, web->StackBelow(before));
    EXPECT_EQ(page->m_hWnd, GetWindow(before, GW_HWNDNEXT));
    EXPECT_EQ(page->m_hWnd, web->StackBelow(nullptr));
    EXPECT_EQ(page->m_hWnd, GetWindow(before, GW_HWNDNEXT));

    // the address goes away: the region hides again
    SetLessonUrl("");
    host.Command(0);
    EXPECT_FALSE(web->IsVisible(FALSE));
}

// ---- the plug-in and occupation regions

TEST_F(PagesTest, ACodingPageOnlyClassShowsItsTabWithoutSwitchButtons)
{
    ASSERT_TRUE(Controller(1));
    Pages()->AddPage(PageRecord(0, PageA("/empty.html?tab=coding-only"), L"Code"));
    Room()->AddClassPageFlag(2);
    CPagesHost& host = OpenHost();
    auto* plugins = host.Region<CLivePluginRealWnd>(L"plugin_realwnd");
    auto* buttons = host.Region<CLivePluginCtrlWnd>(L"plugin_ctrlwnd");
    ASSERT_NE(nullptr, plugins);
    ASSERT_NE(nullptr, buttons);
    ASSERT_NE(nullptr, plugins->GetTabContainer());

    host.Command(0);
    EXPECT_EQ(1, Room()->GetPluginPage());
    TAVIX::CPluginTabPage* current = plugins->GetTabContainer()->GetCurrent();
    ASSERT_NE(nullptr, current);
    EXPECT_EQ(0, current->GetId());
    EXPECT_TRUE(current->IsActive());
    auto* web = dynamic_cast<TAVIX::SCefPluginWrap*>(current);
    ASSERT_NE(nullptr, web);
    EXPECT_EQ(host.m_hWnd, web->GetBrowser()->GetOwnerHostHwnd());
    EXPECT_TRUE(Wait([] { return CountRequests("?tab=coding-only") == 1; }));
    EXPECT_TRUE(plugins->IsVisible(FALSE));  // the teacher sees the pages
    EXPECT_TRUE(buttons->IsVisible(FALSE));
    EXPECT_FALSE(buttons->FindChildByName(L"btn_courseware")->IsVisible(FALSE));
    EXPECT_FALSE(buttons->FindChildByName(L"btn_codingpage")->IsVisible(FALSE));

    // The coding page as current page asks for tab 1, which this class does
    // not have: the coding page stays on show instead of no page at all.
    Room()->SetPluginPage(2);
    host.Command(124);
    EXPECT_EQ(current, plugins->GetTabContainer()->GetCurrent());
    EXPECT_TRUE(current->IsActive());
    EXPECT_TRUE(web->GetRealWnd()->IsVisible(TRUE));
}

TEST_F(PagesTest, TabsAreMadeOnceHoweverManyCommandsArrive)
{
    ASSERT_TRUE(Controller(1));
    Pages()->AddPage(PageRecord(0, PageA("/plain1.html?tab=lesson"), L"Lesson"));
    Pages()->AddPage(PageRecord(1, PageA("/plain2.html?tab=code"), L"Code"));
    Room()->AddClassPageFlag(1);
    Room()->AddClassPageFlag(2);
    CPagesHost& host = OpenHost();
    auto* plugins = host.Region<CLivePluginRealWnd>(L"plugin_realwnd");
    auto* buttons = host.Region<CLivePluginCtrlWnd>(L"plugin_ctrlwnd");
    ASSERT_NE(nullptr, plugins);
    ASSERT_NE(nullptr, buttons);
    const size_t browsersBefore = cef::test::GetBrowsers().size();

    for (int round = 0; round < 3; ++round)
        for (unsigned id : {0u, 25u, 26u, 34u, 107u, 118u, 124u})
            host.Command(id);
    ASSERT_NE(nullptr, plugins->GetTabBar());
    ASSERT_NE(nullptr, plugins->GetTabBar()->GetTabBar());
    EXPECT_EQ(2, plugins->GetTabBar()->GetTabBar()->GetButtonCount());
    EXPECT_EQ(2u, plugins->GetTabContainer()->GetItems().size());
    EXPECT_EQ(browsersBefore + 2, cef::test::GetBrowsers().size());
    EXPECT_EQ(0, plugins->GetTabContainer()->GetCurrent()->GetId());
    EXPECT_TRUE(buttons->FindChildByName(L"btn_courseware")->IsVisible(FALSE));
    EXPECT_TRUE(buttons->FindChildByName(L"btn_codingpage")->IsVisible(FALSE));
    EXPECT_TRUE(buttons->FindChildByName(L"btn_courseware")->IsChecked());

    // the coding page button: the room switches the page, the window hears
    // 124 and passes it on; tab 1 shows and the buttons follow
    m_window.Clear();
    ASSERT_TRUE(SOUI::testhooks::ClickByName(host, L"btn_codingpage"));
    ASSERT_TRUE(m_window.WaitFor(UICMD_PLUGIN_PAGE_CHANGED));
    EXPECT_EQ(2, Room()->GetPluginPage());
    host.Command(UICMD_PLUGIN_PAGE_CHANGED);
    EXPECT_EQ(1, plugins->GetTabContainer()->GetCurrent()->GetId());
    EXPECT_TRUE(buttons->FindChildByName(L"btn_codingpage")->IsChecked());
    EXPECT_FALSE(buttons->FindChildByName(L"btn_courseware")->IsChecked());
    EXPECT_EQ(2, plugins->GetTabBar()->GetTabBar()->GetButtonCount());
}

// Which regions show, by role, class mode, the class's pages, the teacher's
// presence and a student's share.
TEST_F(PagesTest, PluginAndOccupationRegionsShowByRoleModeAndPages)
{
    struct Case {
        const char* what;
        int identity;
        int mode;
        uint32_t pageFlags;
        bool teacherInChannel;
        int sharer;  // 0: nobody shares; else that student shares to all
        bool pluginReal, pluginCtrl, occupationReal, occupationCtrl;
    };
    const Case cases[] = {
        {"student lecture", 0, 0, 3, true, 0, false, false, false, true},
        {"student exercise", 0, 1, 3, true, 0, true, true, false, false},
        {"student exercise, teacher away", 0, 1, 3, false, 0, true, true, false, true},
        {"student exercise, another shares to all", 0, 1, 3, true, 2002, false, true, false, false},
        {"student exercise, own share", 0, 1, 3, true, 2001, true, true, false, false},
        {"student exercise, no pages", 0, 1, 0, true, 0, true, false, true, false},
        {"teacher, no pages", 1, 0, 0, true, 0, true, false, true, false},
        {"teacher with pages", 1, 0, 1, true, 0, true, true, false, false},
        {"teacher while a student shares", 1, 1, 3, true, 2002, false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rebuild(c.identity);
        Room()->SetClassMode(c.mode);
        if (c.pageFlags)
            Room()->AddClassPageFlag(c.pageFlags);
        Room()->GetRtcUser(5001)->SetInChannel(c.teacherInChannel);
        ASSERT_EQ(c.teacherInChannel, Room()->GetTeacher()->IsInChannel());
        if (c.sharer)
            Room()->GetStuShareState().SetUid(c.sharer).SetSharing(true).SetToAllStudent(true);
        CPagesHost& host = OpenHost();
        host.Command(0);
        EXPECT_EQ(c.pluginReal, host.Region<CLivePluginRealWnd>(L"plugin_realwnd")->IsVisible(FALSE) != FALSE);
        EXPECT_EQ(c.pluginCtrl, host.Region<CLivePluginCtrlWnd>(L"plugin_ctrlwnd")->IsVisible(FALSE) != FALSE);
        EXPECT_EQ(c.occupationReal, host.Region<COccupationRealWnd>(L"occupation_realwnd")->IsVisible(FALSE) != FALSE);
        EXPECT_EQ(c.occupationCtrl, host.Region<COccupationCtrlWnd>(L"occupation_ctrlwnd")->IsVisible(FALSE) != FALSE);
    }
}

}  // namespace

// ---- a modal box of the classroom

// What the timers of the modal test watch (timer procedures take no context).
struct SModalWatch {
    TAVIX::CefWnd* page = nullptr;
    CLiveMessageBox* box = nullptr;
    bool titled = false;
};
SModalWatch g_modalWatch;

// Ends the box once the page's scripts have set its last title.
void CALLBACK WatchModalPage(HWND, UINT, UINT_PTR, DWORD)
{
    cef::test::BrowserInfo info;
    TAVIX::CefWnd* page = g_modalWatch.page;
    if (g_modalWatch.titled || !page->GetBrowser() || !page->GetBrowser()->GetCefBrowser() ||
        !cef::test::GetBrowserInfo(page->GetBrowser()->GetCefBrowser()->GetIdentifier(), info) ||
        info.title != L"third")
        return;
    g_modalWatch.titled = true;
    g_modalWatch.box->EndDialog(CLiveMessageBox::kResultOk);
}

// The program's loop factory, counting the loops it makes.
class CCountingLoopFactory : public TAVIX::SMsgLoopFactory {
public:
    HRESULT CreateMsgLoop(SOUI::SMessageLoop** loop) override
    {
        ++made;
        return TAVIX::SMsgLoopFactory::CreateMsgLoop(loop);
    }
    int made = 0;
};

void CALLBACK EndModalBox(HWND, UINT, UINT_PTR timer, DWORD)
{
    KillTimer(nullptr, timer);
    g_modalWatch.box->EndDialog(CLiveMessageBox::kResultCancel);
}

// The classroom's boxes run their own loop, which the program's loop factory
// makes (the browser's loop): the browser keeps working in it, so a page asked for while a box is
// open loads, runs its scripts and reports its title before the box ends.
TEST_F(PagesTest, APageKeepsLoadingWhileAModalBoxIsOpen)
{
    ASSERT_TRUE(Controller(0));
    SOUI::SAutoRefPtr<CCountingLoopFactory> factory;
    factory.Attach(new CCountingLoopFactory);
    SOUI::SApplication& app = SOUI::SApplication::getSingleton();
    app.SetMsgLoopFactory(factory);
    CPagesHost& host = OpenHost();
    auto* web = host.Region<CWebRealWnd>(L"web_realwnd");
    ASSERT_NE(nullptr, web);
    ASSERT_NE(nullptr, web->GetPage());
    SetLessonUrl(PageA("/titles.html?modal=1"));
    // the lesson address reaches the region from inside the box's loop
    app.PostSwndTask(host.GetRoot()->GetSwnd(), [&host](SOUI::SWindow*) { host.Command(34); });

    SOUI::SAutoRefPtr<CLiveMessageBox> box;
    box.Attach(new CLiveMessageBox(L"Waiting for the page", L"OK", L"Cancel"));
    g_modalWatch = SModalWatch{web->GetPage(), box, false};
    const UINT_PTR watch = SetTimer(nullptr, 0, 50, WatchModalPage);
    const UINT_PTR guard = SetTimer(nullptr, 0, kPageWaitMs, EndModalBox);
    const INT_PTR result = box->DoModal(host.m_hWnd);
    KillTimer(nullptr, watch);
    KillTimer(nullptr, guard);
    app.SetMsgLoopFactory(nullptr);
    EXPECT_TRUE(g_modalWatch.titled) << "the page did not load while the box was open";
    EXPECT_EQ(CLiveMessageBox::kResultOk, result);
    EXPECT_EQ(1, factory->made) << "the box's loop is not the factory's";
    EXPECT_EQ(1, CountRequests("?modal=1"));
}
