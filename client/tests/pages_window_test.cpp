// Hubvane's pages window in-process, opened by the main window from the
// lesson page's openPages with the embedded browser (one process), in a
// copy of this program's folder with its own deploy.ini and TEMP folder:
// the class it leaves on closing (seen in the HTTPS fixture's request log),
// the tabs and their default page, the refresh question, minimising, the
// main window destroying it, two windows from one page script, and
// screenshots at two scales.
#include <gtest/gtest.h>

#include <windows.h>

#include <sstream>
#include <string>
#include <vector>

#include "browser/browser_events.h"
#include "browser/cef_wnd.h"
#include "browser/tests/browser_test_env.h"
#include "client/control_center.h"
#include "client/data_center.h"
#include "client/main_dlg.h"
#include "client/popup_pages_wnd.h"
#include "client/real_wnd_handler.h"
#include "client/window_classes.h"
#include "common/deploy_settings.h"
#include "common/path_manager.h"
#include "common/string_utils.h"
#include "platform/soui/controls.h"
#include "platform/soui/test_hooks.h"
#include "plugins/web_pages.h"
#include "tests/support/program_copy.h"
#include "tests/support/test_env.h"
#include "webapi/web_request_core.h"

namespace {

const unsigned kWaitMs = 60000;  // generous for a loaded two-core machine
const wchar_t kChildSwitch[] = L"CLIENT_PAGES_IN_COPY";

bool InCopy() { return GetEnvironmentVariableW(kChildSwitch, nullptr, 0) != 0; }

std::wstring Folder() { return CPathManager::GetInstance().GetAppPath(); }

std::string Base() { return vanetest::FixtureValue("BASE"); }

std::wstring Text(const wchar_t* id)
{
    return SOUI::SApplication::getSingleton().GetResProviderMgr().GetString(id).str();
}

// The application with Hubvane's real-window handler and window classes.
SOUI::SApplication& ClientApp()
{
    static SOUI::SApplication* app = [] {
        SOUI::SApplication* a = &browsertest::App();
        SOUI::SAutoRefPtr<SOUI::CSouiRealWndHandler> handler;
        handler.Attach(new SOUI::CSouiRealWndHandler);
        a->SetRealWndHandler(handler);
        EXPECT_TRUE(TAVIX::RegisterClientWindowClasses(*a));
        return a;
    }();
    return *app;
}

bool Wait(const std::function<bool()>& done) { return browsertest::Wait(done, kWaitMs); }

// A pages text with one web tab per name (served by the fixture) and the
// extra members given as JSON text ("" for none).
std::wstring PagesText(const std::string& extra, std::vector<std::string> names)
{
    std::string pages;
    int webId = 200;
    for (const std::string& name : names) {
        if (!pages.empty())
            pages += ",";
        pages += R"({"name":")" + name + R"(","showType":0,"isDefault":0,"webId":)" + std::to_string(webId++) +
            R"(,"url":")" + Base() + "/pop/tab/" + name + "\"}";
    }
    return Utf8ToWide(("{" + extra + (extra.empty() ? "" : ",") + "\"pages\":[" + pages + "]}").c_str());
}

// The requests the fixture logged: path and body, in order.
struct SRequest {
    std::string path;
    std::string body;
};

std::vector<SRequest> Requests()
{
    std::vector<SRequest> requests;
    std::istringstream in(vanetest::ReadFileBytes(vanetest::FixtureFile("requests.log")));
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::istringstream columns(line);
        for (std::string field; std::getline(columns, field, '\t');)
            fields.push_back(field);
        if (fields.size() < 5 || fields[0] != "REQ")
            continue;
        SRequest request;
        request.path = fields[3];
        const std::string hex = fields.size() > 5 ? fields[5] : "";
        for (size_t at = 0; at + 1 < hex.size(); at += 2)
            request.body += static_cast<char>(std::stoi(hex.substr(at, 2), nullptr, 16));
        requests.push_back(request);
    }
    return requests;
}

std::vector<std::string> LeaveBodies()
{
    std::vector<std::string> bodies;
    for (const SRequest& request : Requests())
        if (request.path == "/SmallClass/leaveClass")
            bodies.push_back(request.body);
    return bodies;
}

size_t CountRequests(const std::string& path)
{
    size_t count = 0;
    for (const SRequest& request : Requests())
        count += request.path == path ? 1 : 0;
    return count;
}

// The names of a window's tabs in the tab bar, in order.
std::vector<std::wstring> TabNames(CPopupPagesWnd* window)
{
    std::vector<std::wstring> names;
    TAVIX::SPluginTabViewTipWnd* tip = window->GetViewTipWnd();
    TAVIX::SPluginTabBtnContainerWnd* bar = tip ? tip->GetTabBar() : nullptr;
    for (int id = 1; bar && bar->GetButtonWnd(id); ++id) {
        SOUI::SWindow* name = bar->GetButtonWnd(id)->FindChildByName(L"btn_name");
        names.push_back(name ? name->GetWindowText().str() : L"?");
    }
    return names;
}

// The url of the page the window's tab container shows (empty when none).
std::wstring CurrentUrl(CPopupPagesWnd* window)
{
    TAVIX::SPluginTabContainerWnd* tabs = window->GetTabContainer();
    auto* web = tabs ? dynamic_cast<TAVIX::SCefPluginWrap*>(tabs->GetCurrent()) : nullptr;
    return web ? web->GetUrl() : std::wstring();
}

// Clicks an element at its centre through its host's window procedure.
void ClickElement(SOUI::SHostWnd& host, SOUI::SWindow* element)
{
    ASSERT_TRUE(element);
    const SOUI::CPoint at = element->GetWindowRect().CenterPoint();
    const LPARAM lp = MAKELPARAM(at.x, at.y);
    host.SendMessage(WM_MOUSEMOVE, 0, lp);
    host.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, lp);
    host.SendMessage(WM_LBUTTONUP, 0, lp);
}

// Counts the paints of one window while it is subclassed.
struct SPaintCounter {
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
    {
        if (msg == WM_PAINT)
            ++paints;
        return CallWindowProcW(former, hwnd, msg, wParam, lParam);
    }
    static int paints;
    static WNDPROC former;
};
int SPaintCounter::paints = 0;
WNDPROC SPaintCounter::former = nullptr;

class PagesWindowInCopy : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!InCopy())
            return;
        const std::string ini =
            "[classroom]\r\nweb_api_base=" + Base() + "\r\n[browser]\r\nbridge_origins=" + Base() + "\r\n";
        HANDLE file =
            CreateFileW((Folder() + L"deploy.ini").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        WriteFile(file, ini.data(), static_cast<DWORD>(ini.size()), &written, nullptr);
        CloseHandle(file);
        // The pointer away from the title bar, whose buttons take their
        // hover colour under it.
        SetCursorPos(GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2);
        ClientApp();
        CDeploySettings::GetInstance().UseFileForTesting(Folder() + L"deploy.ini");
    }

    void SetUp() override
    {
        if (!InCopy())
            GTEST_SKIP() << "runs in the program folder copy that ClientPagesWindow makes";
        ASSERT_FALSE(Base().empty()) << "run through the fixture step";
        m_center = SControlCenter::CreateInstance();
        m_main = new CMainDlg;
        ASSERT_TRUE(m_main->Create(nullptr));
        m_main->SendMessage(WM_INITDIALOG, 0, 0);
        m_main->ShowWindow(SW_SHOWNORMAL);
        ASSERT_TRUE(m_main->GetWebPage());
    }

    void TearDown() override
    {
        if (!InCopy())
            return;
        SOUI::testhooks::PendingAnswers().clear();
        if (m_main) {
            if (m_main->IsWindow())
                m_main->DestroyWindow();
            m_main->Release();
        }
        EXPECT_EQ(0u, CPopupPagesWnd::LiveCount()) << "the main window's end releases its pages windows";
        SControlCenter::DeleteInstance();
    }

    // The page's openPages, as the page window raises it; the window it
    // made, once its pages are made.
    CPopupPagesWnd* OpenPages(const std::wstring& text)
    {
        const size_t before = CPopupPagesWnd::LiveCount();
        TAVIX::CefWnd* page = m_main->GetWebPage();
        TAVIX::EventWebViewNotify event(page->GetRoot());
        event.name = L"openPages";
        event.arg = text.c_str();
        page->GetRoot()->FireEvent(event);
        if (CPopupPagesWnd::LiveCount() != before + 1)
            return nullptr;
        CPopupPagesWnd* window = CPopupPagesWnd::GetLiveWindows().back();
        return Wait([&] { return window->HasLoadedPages(); }) ? window : nullptr;
    }

    // Clicks "btn_close" and answers the question; whether it was the
    // question to leave, owned by the window.
    bool Close(CPopupPagesWnd* window, INT_PTR answer)
    {
        bool asked = false;
        SOUI::testhooks::AnswerNextDialog(answer, [&](SOUI::SHostDialog* box) {
            SOUI::SWindow* text = box->FindChildByName(L"msgtext");
            asked = text && text->GetWindowText().str() == Text(L"@string/msgbox_exitClass") &&
                GetWindow(box->m_hWnd, GW_OWNER) == window->m_hWnd;
        });
        EXPECT_TRUE(SOUI::testhooks::ClickByName(*window, L"btn_close"));
        SOUI::testhooks::PendingAnswers().clear();
        return asked;
    }

    SControlCenter* m_center = nullptr;
    CMainDlg* m_main = nullptr;
};

// Closing leaves the class exactly when the pages text says they are a
// class's, with its token (form-escaped) and timetable id; the main window
// then destroys and deletes the window and comes back.
TEST_F(PagesWindowInCopy, ClosingLeavesTheClassOfClassPagesOnly)
{
    const struct {
        const char* extra;  // members of the pages text; null: a text that is not JSON
        const char* expected;  // the end of the leaveClass form; null: no request
    } rows[] = {
        {R"("isclass":"1","classinfo":{"token":"t","timetable_id":"12"})", "&token=t&timetable_id=12"},
        {R"("isclass":1,"classinfo":{"token":"t/+ &\u00fc","timetable_id":7})",
         "&token=t%2F%2B+%26%C3%BC&timetable_id=7"},
        {R"("isclass":"1","classinfo":{"token":"u"})", "&token=u&timetable_id=0"},
        {R"("isclass":0,"classinfo":{"token":"t","timetable_id":"12"})", nullptr},
        {R"("isclass":2,"classinfo":{"token":"t","timetable_id":"12"})", nullptr},
        {R"("classinfo":{"token":"t","timetable_id":"12"})", nullptr},
        {nullptr, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.extra ? row.extra : "not JSON");
        const size_t leavesBefore = LeaveBodies().size();
        CPopupPagesWnd* window = OpenPages(row.extra ? PagesText(row.extra, {"r1"}) : L"{not json");
        ASSERT_TRUE(window);
        EXPECT_EQ(L"sdfa", window->GetTitle());
        EXPECT_EQ(m_main->m_hWnd, GetWindow(window->m_hWnd, GW_OWNER));
        EXPECT_TRUE(IsIconic(m_main->m_hWnd)) << "openPages minimises the main window";
        EXPECT_TRUE(m_main->HoldsPopupWindow(window));

        // A close request for it that it did not post frees nothing.
        m_main->SendMessage(UM_MAIN_CLOSE_POPUP, reinterpret_cast<WPARAM>(window), 0);
        EXPECT_TRUE(window->IsWindow());
        EXPECT_TRUE(m_main->HoldsPopupWindow(window));

        // Cancel keeps everything as it is.
        ASSERT_TRUE(Close(window, IDCANCEL));
        EXPECT_TRUE(window->IsWindowVisible());
        EXPECT_TRUE(m_main->HoldsPopupWindow(window));

        const size_t live = CPopupPagesWnd::LiveCount();
        ASSERT_TRUE(Close(window, IDOK));
        EXPECT_FALSE(window->IsWindowVisible()) << "hidden before the main window destroys it";
        // The main window takes the close request from its queue and
        // deletes the window.
        ASSERT_TRUE(Wait([&] { return CPopupPagesWnd::LiveCount() == live - 1; }));
        EXPECT_FALSE(m_main->HoldsPopupWindow(window));
        EXPECT_FALSE(IsIconic(m_main->m_hWnd));
        // Every leaveClass asked for has reached the fixture by now.
        ASSERT_TRUE(CWebRequestCore::WaitForLeaveClassEnd(kWaitMs));
        const std::vector<std::string> leaves = LeaveBodies();
        if (!row.expected) {
            EXPECT_EQ(leavesBefore, leaves.size());
            continue;
        }
        ASSERT_EQ(leavesBefore + 1, leaves.size());
        const std::string& body = leaves.back();
        const std::string tail = row.expected;
        EXPECT_TRUE(body.size() > tail.size() && body.compare(body.size() - tail.size(), tail.size(), tail) == 0)
            << body;
    }
}

// The first page is the default page whatever its record says; the exit
// button stays hidden; the refresh question's Cancel does nothing, its OK
// reloads the current page and plays the animation; minimising changes
// nothing and restoring shows the window again.
TEST_F(PagesWindowInCopy, TabsRefreshAndMinimise)
{
    // The exit button shows in the layout itself.
    SOUI::SHostWnd layout(L"LAYOUT:XML_LIVE_POPUPWND");
    ASSERT_TRUE(layout.Create(nullptr, WS_POPUP, 0, 0, 0, 0, 0));
    SOUI::SWindow* shownExit = layout.FindChildByName(L"btn_exit");
    ASSERT_TRUE(shownExit);
    EXPECT_TRUE(shownExit->IsVisible(FALSE));
    layout.DestroyWindow();

    CPopupPagesWnd* window = OpenPages(PagesText(R"("isclass":0)", {"r1", "r2"}));
    ASSERT_TRUE(window);
    SOUI::SWindow* exit = window->FindChildByName(L"btn_exit");
    ASSERT_TRUE(exit);
    EXPECT_FALSE(exit->IsVisible(FALSE));

    // The first record (isDefault 0) is the window's default page.
    ASSERT_EQ(2u, window->GetPageList().GetPageList().size());
    EXPECT_EQ(1, window->GetPageList().GetPageList().front()->isDefault);
    EXPECT_EQ(0, window->GetPageList().GetPageList().back()->isDefault);
    EXPECT_EQ((std::vector<std::wstring>{L"r1", L"r2"}), TabNames(window));
    TAVIX::SPluginTabBtnContainerWnd* bar = window->GetViewTipWnd()->GetTabBar();
    EXPECT_TRUE(bar->GetButtonWnd(1)->IsChecked());
    EXPECT_FALSE(bar->GetButtonWnd(2)->IsChecked());
    ASSERT_TRUE(window->GetTabContainer()->GetCurrent());
    EXPECT_EQ(1, window->GetTabContainer()->GetCurrent()->GetId());
    ASSERT_TRUE(Wait([] { return CountRequests("/pop/tab/r1") >= 1; }));
    // The data centre's list is not the window's.
    m_center->GetDataCenter()->GetPageInfoMgr().Clear();
    EXPECT_EQ(2u, window->GetPageList().GetPageList().size());

    // Refresh: Cancel reloads nothing and plays nothing.
    auto* animation = window->FindChildByName2<SOUI::SAnimateImgWnd>(L"aniRefresh");
    ASSERT_TRUE(animation);
    std::wstring question;
    auto answer = [&](INT_PTR code) {
        question.clear();
        SOUI::testhooks::AnswerNextDialog(code, [&](SOUI::SHostDialog* box) {
            if (SOUI::SWindow* text = box->FindChildByName(L"msgtext"))
                question = text->GetWindowText().str();
            EXPECT_EQ(window->m_hWnd, GetWindow(box->m_hWnd, GW_OWNER));
        });
    };
    ASSERT_TRUE(Wait([] { return CountRequests("/pop/tab/r1") >= 1; }));
    const size_t loads = CountRequests("/pop/tab/r1");
    answer(IDCANCEL);
    ASSERT_TRUE(SOUI::testhooks::ClickByName(*window, L"btn_refresh"));
    EXPECT_EQ(Text(L"@string/liveTip_msgBox_refresh"), question);
    EXPECT_FALSE(animation->IsPlaying());
    // OK: one more load of the current page, and the animation plays.
    answer(IDOK);
    ASSERT_TRUE(SOUI::testhooks::ClickByName(*window, L"btn_refresh"));
    EXPECT_EQ(Text(L"@string/liveTip_msgBox_refresh"), question);
    EXPECT_TRUE(animation->IsPlaying());
    ASSERT_TRUE(Wait([&] { return CountRequests("/pop/tab/r1") >= loads + 1; }));
    browsertest::Settle(1000);  // a reload the Cancel had asked for would show by now
    EXPECT_EQ(loads + 1, CountRequests("/pop/tab/r1"));
    EXPECT_EQ(0u, CountRequests("/pop/tab/r2")) << "only the current page reloads";

    // Minimise ("btn_min") and restore: the same tabs, the same page, no
    // close request; restored, the window is on screen again.
    ASSERT_TRUE(SOUI::testhooks::ClickByName(*window, L"btn_min"));
    EXPECT_TRUE(IsIconic(window->m_hWnd));
    EXPECT_TRUE(m_main->HoldsPopupWindow(window));
    EXPECT_EQ((std::vector<std::wstring>{L"r1", L"r2"}), TabNames(window));
    window->ShowWindow(SW_RESTORE);
    EXPECT_FALSE(IsIconic(window->m_hWnd));
    EXPECT_EQ(1, window->GetTabContainer()->GetCurrent()->GetId());
    EXPECT_EQ(Utf8ToWide((Base() + "/pop/tab/r1").c_str()), CurrentUrl(window));
    SOUI::SWindow* close = window->FindChildByName(L"btn_close");
    const SOUI::CPoint closeAt = close->GetWindowRect().CenterPoint();
    EXPECT_TRUE(Wait(
        [&] { return SOUI::testhooks::ScreenPixel(window->m_hWnd, closeAt.x, closeAt.y) == RGB(0xFF, 0xFF, 0xFF); }));
    EXPECT_TRUE(m_main->HoldsPopupWindow(window));

    // The size messages themselves: a minimised size paints nothing, a
    // restored one repaints the page's own window (a child) at once.
    auto* web = dynamic_cast<TAVIX::SCefPluginWrap*>(window->GetTabContainer()->GetCurrent());
    ASSERT_TRUE(web && web->GetBrowser());
    const HWND child = web->GetBrowser()->m_hWnd;
    ASSERT_TRUE(IsChild(window->m_hWnd, child));
    UpdateWindow(window->m_hWnd);
    SPaintCounter::paints = 0;
    SPaintCounter::former = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(child, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SPaintCounter::Proc)));
    RECT client = {};
    window->GetClientRect(&client);
    const LPARAM size = MAKELPARAM(client.right, client.bottom);
    window->SendMessage(WM_SIZE, SIZE_MINIMIZED, size);
    const int afterMinimised = SPaintCounter::paints;
    window->SendMessage(WM_SIZE, SIZE_RESTORED, size);
    const int afterRestored = SPaintCounter::paints;
    SetWindowLongPtrW(child, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SPaintCounter::former));
    EXPECT_EQ(0, afterMinimised);
    EXPECT_GE(afterRestored, 1);
}

// One page script calls openPages twice: two windows, each with its own
// list (the first a class's); closing the first leaves the class and the
// second window's tabs keep working, and a later openPages changes nothing
// in it.
TEST_F(PagesWindowInCopy, TwoWindowsFromOnePageScript)
{
    m_center->GetDataCenter()->SetHomeUrl(Utf8ToWide((Base() + "/pop/two").c_str()));
    m_main->PostMessage(UM_MAIN_SHOW_HOMEPAGE, 0, 0);
    ASSERT_TRUE(Wait([] { return CPopupPagesWnd::LiveCount() == 2; }));
    std::vector<CPopupPagesWnd*> windows = CPopupPagesWnd::GetLiveWindows();
    ASSERT_EQ(2u, windows.size());
    CPopupPagesWnd* first = windows[0];
    CPopupPagesWnd* second = windows[1];
    ASSERT_TRUE(Wait([&] { return first->HasLoadedPages() && second->HasLoadedPages(); }));
    EXPECT_EQ((std::vector<std::wstring>{L"A1", L"A2"}), TabNames(first));
    EXPECT_EQ((std::vector<std::wstring>{L"B1", L"B2", L"B3"}), TabNames(second));
    EXPECT_TRUE(first->IsClass());
    EXPECT_EQ(12, first->GetTimetableId());
    EXPECT_FALSE(second->IsClass());

    const size_t leaves = LeaveBodies().size();
    ASSERT_TRUE(Close(first, IDOK));
    ASSERT_TRUE(Wait([] { return CPopupPagesWnd::LiveCount() == 1; }));
    ASSERT_TRUE(CWebRequestCore::WaitForLeaveClassEnd(kWaitMs));
    ASSERT_EQ(leaves + 1, LeaveBodies().size());
    const std::string body = LeaveBodies().back();
    EXPECT_NE(std::string::npos, body.find("&token=t&timetable_id=12")) << body;

    // A later openPages opens a window of its own; the second keeps its list.
    CPopupPagesWnd* third = OpenPages(PagesText("", {"c1"}));
    ASSERT_TRUE(third);
    EXPECT_EQ((std::vector<std::wstring>{L"c1"}), TabNames(third));
    EXPECT_EQ((std::vector<std::wstring>{L"B1", L"B2", L"B3"}), TabNames(second));
    ASSERT_EQ(3u, second->GetPageList().GetPageList().size());
    EXPECT_EQ(L"B3", second->GetPageList().GetPageList().back()->name);

    // The second window's tabs still switch pages and load them.
    TAVIX::SPluginTabBtnContainerWnd* bar = second->GetViewTipWnd()->GetTabBar();
    ASSERT_TRUE(bar);
    ClickElement(*second, bar->GetButtonWnd(3));
    ASSERT_TRUE(second->GetTabContainer()->GetCurrent());
    EXPECT_EQ(3, second->GetTabContainer()->GetCurrent()->GetId());
    EXPECT_TRUE(bar->GetButtonWnd(3)->IsChecked());
    EXPECT_FALSE(bar->GetButtonWnd(1)->IsChecked());
    EXPECT_EQ(Utf8ToWide((Base() + "/pop/tab/b3").c_str()), CurrentUrl(second));
    EXPECT_TRUE(Wait([] { return CountRequests("/pop/tab/b3") >= 1; }));
    ASSERT_TRUE(Close(second, IDOK));
    ASSERT_TRUE(Close(third, IDOK));
    EXPECT_TRUE(Wait([] { return CPopupPagesWnd::LiveCount() == 0; }));
}

TEST_F(PagesWindowInCopy, ScreenshotsAtTwoScales)
{
    wchar_t outFolder[MAX_PATH] = {};
    GetEnvironmentVariableW(L"CLIENT_SHOT_DIR", outFolder, MAX_PATH);
    SOUI::SApplication& app = SOUI::SApplication::getSingleton();
    const int defaultScale = app.GetDefaultScale();
    for (int scale : {100, 150}) {
        SCOPED_TRACE(scale);
        app.SetDefaultScale(scale);
        CPopupPagesWnd* window = OpenPages(PagesText(R"("isclass":0)", {"r1", "r2"}));
        ASSERT_TRUE(window);
        EXPECT_EQ(scale, window->GetScale());
        SOUI::SWindow* close = window->FindChildByName(L"btn_close");
        SOUI::SWindow* pages = window->FindChildByName(L"webcontainer");
        ASSERT_TRUE(close && pages);
        EXPECT_EQ(32 * scale / 100, close->GetWindowRect().Width());
        EXPECT_EQ(50 * scale / 100, pages->GetWindowRect().top);
        // The window covers the work area.
        RECT workArea = {}, rect = {};
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &workArea, 0);
        window->GetWindowRect(&rect);
        EXPECT_EQ(workArea.left, rect.left);
        EXPECT_EQ(workArea.top, rect.top);
        EXPECT_EQ(workArea.right - workArea.left, rect.right - rect.left);
        EXPECT_EQ(workArea.bottom - workArea.top, rect.bottom - rect.top);
        const SOUI::CPoint closeAt = close->GetWindowRect().CenterPoint();
        EXPECT_TRUE(Wait([&] {
            return SOUI::testhooks::ScreenPixel(window->m_hWnd, closeAt.x, closeAt.y) == RGB(0xFF, 0xFF, 0xFF);
        }));
        if (*outFolder) {
            CreateDirectoryW(outFolder, nullptr);
            const std::wstring path = std::wstring(outFolder) + L"\\hubvane_pages_" + std::to_wstring(scale) + L".png";
            EXPECT_TRUE(SOUI::testhooks::CaptureWindowToPng(window->m_hWnd, path.c_str()));
        }
        const size_t live = CPopupPagesWnd::LiveCount();
        ASSERT_TRUE(Close(window, IDOK));
        ASSERT_TRUE(Wait([&] { return CPopupPagesWnd::LiveCount() == live - 1; }));
    }
    app.SetDefaultScale(defaultScale);
}

TEST(ClientPagesWindow, InProgramCopy)
{
    if (InCopy())
        GTEST_SKIP() << "the copy runs only the window tests";
    vanetest::CProgramCopy copy;
    ASSERT_TRUE(copy.Make(L"client_pages_window_test.exe", {L"Resvane.dll"})) << copy.Error();
    const std::wstring temp = copy.Folder() + L"temp";
    ASSERT_TRUE(CreateDirectoryW(temp.c_str(), nullptr));
    // The screenshots stay in the build's output folder.
    const DWORD code = vanetest::RunCasesInCopy(copy, L"PagesWindowInCopy.*",
                                                {{kChildSwitch, L"1"},
                                                 {L"TEMP", temp},
                                                 {L"TMP", temp},
                                                 {L"CLIENT_SHOT_DIR", vanetest::ProgramFolder() + L"screens"}},
                                                240000);
    EXPECT_EQ(0u, code) << "the window tests in the copy failed (their output is above)";
}

}  // namespace
