/*
 * Runs a pages window from its start to its request to be closed. WM_INITDIALOG sizes the window,
 * makes the empty tab container and posts UM_POPUP_LOADPAGES; that message reads the class details
 * and then makes the pages and their tabs. Closing leaves the class if there is one, hides the
 * window and posts the object's address to the owner. A process-wide list of live windows, kept by
 * the constructor and the destructor, lets FromClosedMessage check that address before anything is
 * read through it.
 */
#include "client/popup_pages_wnd.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <vector>

#include "browser/cef_wnd.h"
#include "client/control_center.h"
#include "client/login_logic.h"
#include "common/string_utils.h"
#include "platform/glog/glog.h"
#include "platform/soui/app.h"
#include "plugins/web_pages.h"
#include "shell/texts.h"

namespace {

using TAVIX::Text;

// The pages windows of this process, oldest first (UI thread only).
std::vector<CPopupPagesWnd*>& LiveWindows()
{
    static std::vector<CPopupPagesWnd*> windows;
    return windows;
}

// A minus sign measures from the right or bottom edge, so "-0" is that edge itself and the
// container fills its parent.
const wchar_t kTabContainerXml[] = L"<pluginTabContainer pos=\"0, 0, -0, -0\" />";
// How long closing waits after asking to leave the class before it hides.
const DWORD kLeaveDelayMs = 320;

// One tab while the pages are made.
struct STab {
    int id = 0;
    std::wstring name;
    bool showTip = false;
    bool select = false;
};

}  // namespace

CPopupPagesWnd::CPopupPagesWnd() : SOUI::SHostWnd(L"LAYOUT:XML_LIVE_POPUPWND") { LiveWindows().push_back(this); }

CPopupPagesWnd::~CPopupPagesWnd()
{
    std::vector<CPopupPagesWnd*>& windows = LiveWindows();
    // From here on IsLive refuses this address, so a close message still in the queue no longer
    // leads to a destroyed object.
    windows.erase(std::remove(windows.begin(), windows.end(), this), windows.end());
}

void CPopupPagesWnd::SetPageList(const CPluginPageInfoMgr& pages)
{
    // Clearing first makes a second call replace the list instead of adding to it.
    m_pages.Clear();
    for (const PluginPageRecord* record : pages.GetPageList())
        m_pages.AddPage(*record);
}

bool CPopupPagesWnd::IsLive(WPARAM candidate)
{
    // Compared by value: nothing is read through the candidate.
    for (const CPopupPagesWnd* window : LiveWindows())
        if (reinterpret_cast<WPARAM>(window) == candidate)
            return true;
    return false;
}

std::vector<CPopupPagesWnd*> CPopupPagesWnd::GetLiveWindows() { return LiveWindows(); }

CPopupPagesWnd* CPopupPagesWnd::FromClosedMessage(WPARAM wParam, HWND owner)
{
    // This check has to come before the cast is used: the members read below exist only in a live
    // window. m_closeRequested is set by CloseWindow alone, so a live window that has not asked to
    // close is refused too.
    if (!IsLive(wParam)) {
        GLog::ErrorLogFmt("CPopupPagesWnd::FromClosedMessage: no pages window of this process, wParam=%p",
                          reinterpret_cast<void*>(wParam));
        return nullptr;
    }
    auto* candidate = reinterpret_cast<CPopupPagesWnd*>(wParam);
    if (candidate->m_owner != owner || !candidate->m_closeRequested) {
        GLog::ErrorLogFmt("CPopupPagesWnd::FromClosedMessage: the window is not closing for this owner, wParam=%p",
                          reinterpret_cast<void*>(wParam));
        return nullptr;
    }
    return candidate;
}

// ---- start-up

BOOL CPopupPagesWnd::OnInitDialog(HWND, LPARAM)
{
    GLog::InfoLog("CPopupPagesWnd::OnInitDialog");
    RECT workArea = {};
    // This is the primary monitor's desktop without the taskbar, whichever monitor the owner is
    // on.
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &workArea, 0);
    // The size of the work area, centred on it: the owner has just been
    // minimised, and centring on a minimised window puts this one off the
    // screen.
    SetWindowPos(nullptr, workArea.left, workArea.top, workArea.right - workArea.left, workArea.bottom - workArea.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    InitLayout();
    SetForegroundWindow(m_hWnd);
    // Posted, not called, so that WM_INITDIALOG returns and the creator can show the window before
    // the pages are made.
    if (!PostMessage(UM_POPUP_LOADPAGES, 0, 0))
        GLog::ErrorLogFmt("CPopupPagesWnd::OnInitDialog: the pages were not asked for, error=%lu", GetLastError());
    return 0;
}

void CPopupPagesWnd::InitLayout()
{
    // With an empty list no element is looked up and m_tabContainer stays null, which makes
    // CreatePages, Reload and StopPlugins do nothing later.
    if (m_pages.GetPageList().empty())
        return;
    m_webContainer = FindChildByName(L"webcontainer");
    m_exitButton = FindChildByName(L"btn_exit");
    if (m_exitButton) {
        m_exitButton->SetVisible(FALSE, TRUE);
        m_exitButton->SetAttribute(L"offset", L"0,0");
    }
    CreateTabContainer();
}

void CPopupPagesWnd::CreateTabContainer()
{
    m_viewTipWnd = FindChildByName2<TAVIX::SPluginTabViewTipWnd>(L"viewTipWnd");
    if (m_viewTipWnd)
        m_viewTipWnd->SetRefreshCallback([this] { return ConfirmRefresh(); });
    if (m_webContainer) {
        // The cast gives null both when no child was made and when the child is of another class;
        // the window then stays open without pages.
        m_tabContainer = dynamic_cast<TAVIX::SPluginTabContainerWnd*>(m_webContainer->CreateChildren(kTabContainerXml));
        if (m_tabContainer)
            m_tabContainer->SetVisible(TRUE, TRUE);
        else
            GLog::ErrorLog("CPopupPagesWnd::CreateTabContainer: the tab container was not made");
    } else {
        GLog::ErrorLog("CPopupPagesWnd::CreateTabContainer: no webcontainer, the window gets no pages");
    }
    if (m_viewTipWnd)
        m_viewTipWnd->ShowTabBar(true);
}

// ---- the pages

LRESULT CPopupPagesWnd::OnLoadPages(UINT, WPARAM, LPARAM)
{
    ParseClassInfo();
    CreatePages();
    // Set even when CreatePages returned early, so it says that the message was handled and not
    // that there are tabs.
    m_pagesLoaded = true;
    return 0;
}

void CPopupPagesWnd::ParseClassInfo()
{
    // The window's own copy of the pages text: a later openPages replaces
    // the data centre's before this message arrives.
    cJSON* root = cJSON_Parse(WideToUtf8(m_argument.c_str()).c_str());
    // Covers text that does not parse (root is null, which cJSON_IsObject and cJSON_Delete both
    // accept) as well as valid JSON of another kind, such as an array. m_isClass stays false, so
    // closing leaves no class.
    if (!cJSON_IsObject(root)) {
        cJSON_Delete(root);
        GLog::InfoLog("CPopupPagesWnd::ParseClassInfo: the pages text is not a JSON object, not a class");
        return;
    }
    m_isClass = CPluginPageInfoMgr::ReadNumber(cJSON_GetObjectItem(root, "isclass")) == 1;
    if (m_isClass) {
        const cJSON* info = cJSON_GetObjectItem(root, "classinfo");
        const cJSON* token = cJSON_GetObjectItem(info, "token");
        // The token is copied into m_token because valuestring belongs to the tree that
        // cJSON_Delete frees below. A missing classinfo gives a null token and so an empty string.
        m_token = cJSON_IsString(token) && token->valuestring ? token->valuestring : "";
        m_timetableId = CPluginPageInfoMgr::ReadNumber(cJSON_GetObjectItem(info, "timetable_id"));
    }
    cJSON_Delete(root);
    GLog::InfoLogFmt("CPopupPagesWnd::ParseClassInfo: isclass=%d timetable_id=%d", m_isClass ? 1 : 0, m_timetableId);
}

void CPopupPagesWnd::CreatePages()
{
    if (!m_tabContainer || m_pages.GetPageList().empty())
        return;
    SOUI::CRect rect = m_webContainer ? m_webContainer->GetWindowRect() : SOUI::CRect();
    // Turns the container's rectangle from window to screen coordinates, treating it as two
    // points. With the client area at (100, 50), a rectangle 0,40,800,640 becomes 100,90,900,690.
    MapWindowPoints(m_hWnd, nullptr, reinterpret_cast<POINT*>(&rect), 2);
    std::vector<STab> tabs;
    for (PluginPageRecord* record : m_pages.GetPageList()) {
        // Tests the tabs made so far, not the position in the list. If the first record gives no
        // page, the second is marked as default too, so the first tab that exists is selected.
        // Later records keep their own isDefault.
        if (tabs.empty())
            record->isDefault = 1;  // the first page of the list is always a default page
        TAVIX::CPluginTabPage* page = m_tabContainer->CreatePage(*record, false, &rect);
        if (!page) {
            GLog::ErrorLogFmt("CPopupPagesWnd::CreatePages: no page, index=%d showType=%d", record->index,
                              record->showType);
            continue;
        }
        if (auto* web = dynamic_cast<TAVIX::SCefPluginWrap*>(page)) {
            if (TAVIX::CefWnd* browser = web->GetBrowser()) {
                // Bridge calls from these pages do nothing.
                browser->GetEventSet()->subscribeEvent(TAVIX::EventWebViewNotify::EventID, [](SOUI::EventArgs* event) {
                    event->handled = 1;
                    return true;
                });
                browser->SetHostHwnd(m_hWnd);
            }
        }
        STab tab;
        tab.id = record->index;
        tab.name = record->name;
        tab.showTip = record->showType == 0 || record->showType == 5;
        tab.select = record->isDefault != 0;
        tabs.push_back(tab);
    }
    if (m_viewTipWnd) {
        // Tabs are added from the collected list, so a record whose page could not be made gets no
        // tab.
        for (const STab& tab : tabs)
            m_viewTipWnd->AddTab(tab.id, tab.name, tab.showTip, tab.select);
        m_viewTipWnd->BindTabContainer(static_cast<TAVIX::SPluginTabContainerWnd*>(m_tabContainer));
        m_viewTipWnd->ShowTabBar(true);
    }
    m_tabContainer->SetActive(true);
    GLog::InfoLogFmt("CPopupPagesWnd::CreatePages: tabs=%d", static_cast<int>(tabs.size()));
}

// ---- buttons

void CPopupPagesWnd::OnExitClass()
{
    const INT_PTR answer = SOUI::SMessageBox(m_hWnd, Text(L"@string/msgbox_exitClass").c_str(),
                                             Text(L"@string/tip_common_header").c_str(), MB_OKCANCEL);
    if (answer == IDOK)
        CloseWindow();
}

// Takes the same route as the system menu's minimise command and leaves the work to the default
// handling.
void CPopupPagesWnd::OnBtnMin() { SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0); }

void CPopupPagesWnd::CloseWindow()
{
    if (m_isClass) {
        SControlCenter* center = SControlCenter::GetInstance();
        CLoginLogic* login = center ? center->GetLoginLogic() : nullptr;
        if (login)
            login->LeaveClass(m_token.c_str(), m_timetableId);
        else
            GLog::ErrorLog("CPopupPagesWnd::CloseWindow: no login logic, the class is not left");
    }
    // The wait applies with or without a class, and the UI thread handles no messages during it.
    Sleep(kLeaveDelayMs);
    ShowWindow(SW_HIDE);
    // Must be set before the post, since FromClosedMessage refuses a window without it.
    m_closeRequested = true;
    // Posting lets this method finish before the owner releases the object. The address is that of
    // a CPopupPagesWnd pointer, the type IsLive compares; a pointer to the second base class could
    // have a different value.
    if (!::PostMessageW(m_owner, UM_POPUP_CLOSED, reinterpret_cast<WPARAM>(this), 0))
        GLog::ErrorLogFmt("CPopupPagesWnd::CloseWindow: the close request was not posted, error=%lu", GetLastError());
}

bool CPopupPagesWnd::ConfirmRefresh()
{
    const INT_PTR answer = SOUI::SMessageBox(m_hWnd, Text(L"@string/liveTip_msgBox_refresh").c_str(),
                                             Text(L"@string/tip_common_header").c_str(), MB_OKCANCEL);
    if (answer != IDOK)
        return false;
    // A virtual call, so a derived window can put its own way of reloading behind the same
    // question.
    ReloadCurrentPage();
    return true;
}

void CPopupPagesWnd::ReloadCurrentPage()
{
    if (m_tabContainer)
        m_tabContainer->Reload();
}

// ---- window messages

void CPopupPagesWnd::OnSize(UINT type, SOUI::CSize)
{
    SetMsgHandled(FALSE);
    // SIZE_RESTORED also comes with an ordinary resize, not just after minimising. RDW_UPDATENOW
    // repaints the window and its children before the call returns.
    if (type == SIZE_RESTORED)
        RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

void CPopupPagesWnd::OnDestroy()
{
    // The base class still gets WM_DESTROY, but after this handler, so the plug-ins are stopped
    // before the kit's own handling runs.
    SetMsgHandled(FALSE);
    if (m_tabContainer)
        m_tabContainer->StopPlugins();
}
