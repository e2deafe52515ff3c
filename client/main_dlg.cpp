/*
 * Runs the client's main window: it hosts the web page that drives the client and turns the page's
 * events into starting Roomvane, opening tool pages or reloading the home page. A page event
 * becomes a window message sent synchronously, whose handler stores the text in the data centre
 * and then calls the matching Common method. Both Common methods go through
 * CheckClassPluginsInstalled first, because it fills the page list that the later steps read.
 * Window start-up must finish before size changes are acted on, and quitting goes through QuitApp,
 * which refuses while a live window is visible.
 */
#include "client/main_dlg.h"

#include <cjson/cJSON.h>

#include <algorithm>

#include "browser/browser_events.h"
#include "browser/cef_wnd.h"
#include "browser/popup_web_wnd.h"
#include "client/about_dlg.h"
#include "client/control_center.h"
#include "client/data_center.h"
#include "client/install_plugin_dlg.h"
#include "client/login_logic.h"
#include "client/new_update_dlg.h"
#include "client/popup_pages_wnd.h"
#include "client/system_setting_dlg.h"
#include "client/update_wnd.h"
#include "common/path_manager.h"
#include "common/string_utils.h"
#include "common/system_utils.h"
#include "platform/glog/glog.h"
#include "platform/soui/app.h"
#include "plugins/plugin_header.h"
#include "plugins/plugin_manager.h"
#include "plugins/plugin_page_info.h"
#include "shell/texts.h"
#include "shell/web_address.h"

static_assert(UM_MAIN_PAGE_LOAD_END == UM_CEF_LOAD_END, "the main window takes its page's load end as it comes");

namespace {

using TAVIX::IsWebAddress;
using TAVIX::SchemeOf;
using TAVIX::Text;
using TAVIX::TextWithNumber;

// Together with the window class, this title is how ActivateLiveWindow recognises Roomvane. If it
// stopped matching, CommonEnterRoom would take a running classroom for one without a window and
// end it.
const wchar_t kLiveWindowTitle[] = L"QMZ_live";
const wchar_t kPlaceholderUrl[] = L"about:blank";
// The lesson page in the web container: a placeholder until the home page
// is known.
const wchar_t kWebPageXml[] =
    L"<realwnd pos=\"1dp,1dp,-1dp,-1dp\" name=\"tavixwindow\" wndclass=\"cefWebPage\" url=\"about:blank\"/>";
// The settings menu's items.
enum : UINT { kMenuAbout = 1, kMenuSettings = 2, kMenuInstaller = 3 };

SControlCenter* Center() { return SControlCenter::GetInstance(); }

// Null when there is no control centre, so callers test the result each time instead of keeping
// the pointer.
CLoginLogic* Login()
{
    SControlCenter* center = Center();
    return center ? center->GetLoginLogic() : nullptr;
}

CDataCenter* Data()
{
    SControlCenter* center = Center();
    return center ? center->GetDataCenter() : nullptr;
}

}  // namespace

CMainDlg::CMainDlg() : SOUI::SHostWnd(L"LAYOUT:XML_MAINWND") {}

CMainDlg::~CMainDlg() = default;

const wchar_t* CMainDlg::PlaceholderUrl() { return kPlaceholderUrl; }

// ---- start-up

BOOL CMainDlg::OnInitDialog(HWND, LPARAM)
{
    GLog::InfoLog("CMainDlg::OnInitDialog");
    const LONG_PTR style = GetWindowLongPtrW(m_hWnd, GWL_STYLE);
    // Clears only the caption bits; the other style bits read above are written back unchanged.
    SetWindowLongPtrW(m_hWnd, GWL_STYLE, style & ~static_cast<LONG_PTR>(WS_CAPTION));
    SControlCenter* center = Center();
    if (center && center->GetUILogic())
        center->GetUILogic()->SetMainDlg(m_hWnd);
    if (CLoginLogic* login = Login()) {
        // The background run stores first; the window's own run follows.
        login->WaitMachineInfo();
        login->CollectMachineInfo();
        login->RequestAppConfig();
    }
    if (IsVistaSP2OrGreater())
        SetWindowAppUserModelId(m_hWnd, L"tavixApp");
    InitWebContainer();

    RECT workArea = {};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &workArea, 0);
    // SWP_NOMOVE makes the two zero coordinates meaningless: this call only sets the size to that
    // of the work area, and CenterWindow then sets the position.
    SetWindowPos(nullptr, 0, 0, workArea.right - workArea.left, workArea.bottom - workArea.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    CenterWindow();
    if (!m_settingsMenu.LoadMenu(L"SMENU:menu_main_usersetting"))
        GLog::ErrorLog("CMainDlg::OnInitDialog: the settings menu did not load");
    // Set after the sizing above, so OnSize leaves the root's padding alone for size messages that
    // arrive during start-up.
    m_initialised = true;
    UpdateNewVersionFlag();
    PreventSleep();
    return 0;
}

// Builds the page window from kWebPageXml inside the "webcontainer" element. A failure at any step
// passes a null on to m_webPage, which LoadHomePage and OnBtnRefresh test, so the main window
// still works without a page.
void CMainDlg::InitWebContainer()
{
    m_webContainer = FindChildByName(L"webcontainer");
    SOUI::SWindow* element = m_webContainer ? m_webContainer->CreateChildren(kWebPageXml) : nullptr;
    m_webElement = dynamic_cast<SOUI::SRealWnd*>(element);
    // This cast is unchecked: it relies on the wndclass named in kWebPageXml creating a
    // TAVIX::CefWnd. Change the two together.
    m_webPage = m_webElement ? static_cast<TAVIX::CefWnd*>(m_webElement->GetData()) : nullptr;
    if (!m_webPage) {
        GLog::ErrorLog("CMainDlg::InitWebContainer: no page window in webcontainer");
        return;
    }
    m_webPage->SetHostHwnd(m_hWnd);
    m_webPage->SetPageMode(1);
    // Subscribed before LoadHomePage, so the first page's events already find their handler. The
    // lambda captures this window by pointer, so the page must not raise events after the window
    // object is gone.
    m_webPage->GetEventSet()->subscribeEvent(TAVIX::EventWebViewNotify::EventID,
                                             [this](SOUI::EventArgs* event) { return OnWebViewNotify(event); });
    m_webElement->SetVisible(TRUE, TRUE);
    LoadHomePage();
}

// An empty home address loads the placeholder, a web address is loaded, and any other address
// leaves the current page in place.
void CMainDlg::LoadHomePage()
{
    if (!m_webPage)
        return;
    CDataCenter* data = Data();
    const std::wstring url = data ? data->GetHomeUrl() : std::wstring();
    if (url.empty()) {
        m_webPage->LoadUrl(kPlaceholderUrl);
        return;
    }
    // Only web pages: anything else stays out of the page window.
    if (!IsWebAddress(url)) {
        // Logs the scheme alone, so the rejected address itself stays out of the log.
        GLog::ErrorLogFmt("CMainDlg::LoadHomePage: not a web address (scheme %s), the page stays",
                          SchemeOf(url).c_str());
        return;
    }
    m_webPage->LoadUrl(url.c_str());
}

// ---- page events

bool CMainDlg::OnWebViewNotify(SOUI::EventArgs* event)
{
    if (!event || event->GetID() != TAVIX::EventWebViewNotify::EventID)
        return false;
    auto* notify = static_cast<TAVIX::EventWebViewNotify*>(event);
    // Stays 0 for a name not listed below; such an event is still marked handled, but no message
    // is sent.
    UINT message = 0;
    if (notify->name == L"openPages")
        message = UM_MAIN_WEB_OPENPAGES;
    else if (notify->name == L"openLive")
        message = UM_MAIN_WEB_OPENLIVE;
    else if (notify->name == L"openHomePage")
        message = UM_MAIN_WEB_HOMEPAGE;
    if (message) {
        // The copy lives on this stack frame, which is enough because SendMessage returns only
        // after the handler has run. Posting the message instead would leave the handler with a
        // dangling address.
        const std::wstring argument = notify->arg.str();
        m_sentArgument = &argument;
        SendMessage(message, 0, reinterpret_cast<LPARAM>(&argument));
        // Needed when no handler took the argument: the string is about to go out of scope and its
        // address must not be accepted later.
        m_sentArgument = nullptr;
    }
    event->handled = 1;
    return true;
}

// Accepts an argument only while OnWebViewNotify is sending it. lParam is compared as an address
// and never read through; the text comes from m_sentArgument. A message with any other lParam, or
// one arriving when nothing is being sent, is logged and dropped.
bool CMainDlg::_TakeSentArgument(LPARAM lParam, const char* who, std::wstring& argument)
{
    if (!m_sentArgument || lParam != reinterpret_cast<LPARAM>(m_sentArgument)) {
        GLog::ErrorLogFmt("%s: not sent by this window, dropped (lParam=%p)", who, reinterpret_cast<void*>(lParam));
        return false;
    }
    argument = *m_sentArgument;
    // Cleared before the handler goes on, since the handler may open a message box that dispatches
    // further messages; a repeat with the same lParam is then refused.
    m_sentArgument = nullptr;  // taken once
    return true;
}

// The text itself is not needed; taking it proves that the message came from this window's own
// page event.
LRESULT CMainDlg::OnWebCallHomePage(UINT, WPARAM, LPARAM lParam)
{
    std::wstring ignored;
    if (!_TakeSentArgument(lParam, "CMainDlg::OnWebCallHomePage", ignored))
        return 0;
    GLog::InfoLog("CMainDlg::OnShowHomePage");
    LoadHomePage();
    return 0;
}

LRESULT CMainDlg::OnShowHomePage(UINT, WPARAM, LPARAM)
{
    GLog::InfoLog("CMainDlg::OnShowHomePage");
    LoadHomePage();
    return 0;
}

LRESULT CMainDlg::OnWebCallOpenLive(UINT, WPARAM, LPARAM lParam)
{
    std::wstring liveInfo;
    if (!_TakeSentArgument(lParam, "CMainDlg::OnWebCallOpenLive", liveInfo))
        return 0;
    // The text carries the class token: never logged.
    GLog::InfoLog("CMainDlg::OnWebCallOpenLive");
    // Stored before CommonEnterRoom, because Roomvane's command line carries the live information.
    if (CDataCenter* data = Data())
        data->SetLiveInfo(liveInfo);
    CommonEnterRoom();
    return 0;
}

LRESULT CMainDlg::OnWebCallOpenPages(UINT, WPARAM, LPARAM lParam)
{
    std::wstring pagesText;
    if (!_TakeSentArgument(lParam, "CMainDlg::OnWebCallOpenPages", pagesText))
        return 0;
    GLog::InfoLog("CMainDlg::OnWebCallOpenPages");
    // Must come first: CheckClassPluginsInstalled parses the text from the data centre, and
    // ShowPagesWindow hands the same text to the pop-up.
    if (CDataCenter* data = Data())
        data->SetPagesText(pagesText);
    CommonOpenPages();
    return 0;
}

// ---- the class's tools and the live classroom

bool CMainDlg::ParsePages(const std::wstring& pagesText, CPluginPageInfoMgr& pages)
{
    // cJSON works on UTF-8, hence the conversion. The tree belongs to this method, and `list`
    // points into it, so the pages have to be read before cJSON_Delete.
    cJSON* root = cJSON_Parse(WideToUtf8(pagesText.c_str()).c_str());
    if (!root)
        return false;
    const cJSON* list = cJSON_GetObjectItem(root, "pages");
    const bool parsed = list && pages.ParsePageList(list);
    cJSON_Delete(root);
    return parsed;
}

// Refills the shared page list from the stored text, then looks for a tool that is known but not
// installed. The first one found shows a box and gives false, so the user sees one box even if
// several are missing. Text that can't be parsed, or a tool id the plug-in manager doesn't know,
// doesn't block the class.
bool CMainDlg::CheckClassPluginsInstalled()
{
    SControlCenter* center = Center();
    CDataCenter* data = Data();
    if (!center || !data)
        return true;
    CPluginPageInfoMgr& pages = data->GetPageInfoMgr();
    // Emptied before parsing, so a text that is not valid JSON can't leave the previous class's
    // tools in the list.
    pages.Clear();
    if (!ParsePages(data->GetPagesText(), pages))
        return true;
    CPluginManagerEx* plugins = center->GetPluginManager();
    for (int id : pages.GetPluginIds()) {  // ascending
        PluginHeader* tool = plugins ? plugins->FindPlugin(id) : nullptr;
        if (tool && !tool->IsInstalled()) {
            GLog::InfoLogFmt("CMainDlg::CheckClassPluginsInstalled: tool %d is not installed", id);
            SOUI::SMessageBox(nullptr, Text(L"@string/plginstall_notinstalled").c_str(),
                              Text(L"@string/tip_common_header").c_str(), MB_OK);
            return false;
        }
    }
    return true;
}

// Reads the ids that CheckClassPluginsInstalled left in the page list, so it has to run after that
// check.
void CMainDlg::AddClassPlugins()
{
    SControlCenter* center = Center();
    CDataCenter* data = Data();
    CPluginManagerEx* plugins = center ? center->GetPluginManager() : nullptr;
    if (!data || !plugins)
        return;
    for (int id : data->GetPageInfoMgr().GetPluginIds())
        plugins->AddClassPlugin(id);
}

// Brings a running classroom to the front if its window is visible; otherwise ends the windowless
// process and starts a new one. `running` also stays true after a successful activation, which is
// what keeps a second Roomvane from starting.
void CMainDlg::CommonEnterRoom()
{
    GLog::InfoLog("CommonOpenLive >>>>>");
    if (CheckClassPluginsInstalled()) {
        bool running = FindRoomvaneProcess(false);
        if (running && !ActivateLiveWindow(false, true)) {
            GLog::ErrorLog("CMainDlg::CommonEnterRoom error: live exists, but window null, try to kill it!");
            // Up to three rounds, each giving the process 50 ms to go. If it is gone after the
            // second round, `running` turns false and the loop ends after 100 ms of waiting; the
            // longest total wait is 150 ms.
            for (int attempt = 0; attempt < 3 && running; ++attempt) {
                FindRoomvaneProcess(true);
                Sleep(50);
                running = FindRoomvaneProcess(false);
            }
            if (running)
                GLog::ErrorLog("CMainDlg::CommonEnterRoom: the running classroom did not end, nothing started");
        }
        if (!running) {
            CLoginLogic* login = Login();
            // Remains 0 if there is no login logic, and the failure box then shows 0 as the error
            // number.
            DWORD error = 0;
            if (login && login->EnterClassRoom(error)) {
                AddClassPlugins();
            } else {
                SOUI::SMessageBox(
                    nullptr, TextWithNumber(L"@string/err_common_callLiveFailed", static_cast<long>(error)).c_str(),
                    Text(L"@string/tip_common_header").c_str(), MB_OK);
            }
        }
    }
    GLog::InfoLog("CommonOpenLive <<<<<");
}

void CMainDlg::CommonOpenPages()
{
    GLog::InfoLog("CommonOpenPages >>>>>");
    if (CheckClassPluginsInstalled()) {
        // The main window makes way for the pages; OnClosePopupWindow restores it when the pop-up
        // is closed.
        ShowWindow(SW_MINIMIZE);
        ShowPagesWindow();
        AddClassPlugins();
    }
    GLog::InfoLog("CommonOpenPages <<<<<");
}

void CMainDlg::ShowPagesWindow()
{
    CDataCenter* data = Data();
    if (!data)
        return;
    auto* popup = new CPopupPagesWnd;  // released by OnClosePopupWindow or OnDestroy
    popup->SetTitle(L"sdfa");
    popup->SetPageList(data->GetPageInfoMgr());
    popup->SetOwnerHwnd(m_hWnd);
    popup->SetArgument(data->GetPagesText());
    if (!popup->Create(m_hWnd, WS_POPUP, 0, CW_USEDEFAULT, 0, 0, 0)) {
        GLog::ErrorLogFmt("CMainDlg::ShowPagesWindow: the window was not made, error=%lu", GetLastError());
        // The pop-up is not in m_popups yet, so nobody else would release it.
        popup->Release();
        return;
    }
    // Sent, not posted, so the pop-up's initialisation is done before it is shown.
    popup->SendMessage(WM_INITDIALOG, 0, 0);
    popup->ShowWindow(SW_SHOW);
    AddPopupWindow(popup);
}

// True means that a visible live window exists, whether or not Windows lets it come to the
// foreground. The optional box comes first, so the live window is raised only after the user has
// closed it.
bool CMainDlg::ActivateLiveWindow(bool message, bool raise)
{
    const HWND live = FindWindowW(L"SOUIHOST", kLiveWindowTitle);
    if (!live || !::IsWindowVisible(live))
        return false;
    if (message)
        SOUI::SMessageBox(m_hWnd, Text(L"@string/main_tip_openliveexist").c_str(),
                          Text(L"@string/tip_common_header").c_str(), MB_OK);
    if (raise) {
        // Posted: the live window is Roomvane's, and a Roomvane busy leaving
        // its class or hung must not hold this window.
        ::ShowWindowAsync(live, SW_RESTORE);
        SetForegroundWindow(live);
    }
    return true;
}

LRESULT CMainDlg::OnLiveQuit(UINT, WPARAM wParam, LPARAM)
{
    GLog::InfoLogFmt("CMainDlg::OnLiveQuit[%d]\n", static_cast<int>(wParam));
    ShowWindow(SW_RESTORE);
    SetForegroundWindow(m_hWnd);
    if (CLoginLogic* login = Login())
        login->SetLiveExitCode(static_cast<int>(wParam));
    return 0;
}

// ---- pop-up windows and boxes

void CMainDlg::AddPopupWindow(SOUI::SHostWnd* popup)
{
    // The list must not hold a pop-up twice: OnDestroy would destroy and release it once per
    // entry.
    if (popup && !HoldsPopupWindow(popup))
        m_popups.push_back(popup);
}

bool CMainDlg::HoldsPopupWindow(const SOUI::SHostWnd* popup) const
{
    return std::find(m_popups.begin(), m_popups.end(), popup) != m_popups.end();
}

LRESULT CMainDlg::OnClosePopupWindow(UINT, WPARAM wParam, LPARAM)
{
    // Only a pop-up of this process that this window made, still holds and
    // that asked to be closed; the lookup reads nothing through wParam.
    bool held = false;
    for (SOUI::SHostWnd* popup : m_popups)
        held |= reinterpret_cast<WPARAM>(popup) == wParam;
    SOUI::SHostWnd* popup = nullptr;
    // Two kinds of pop-up share the list and the message, so the kind has to be settled before the
    // matching class turns wParam into a pointer.
    if (held && CPopupPagesWnd::IsLive(wParam))
        popup = CPopupPagesWnd::FromClosedMessage(wParam, m_hWnd);
    else if (held)
        popup = TAVIX::PopupWebWnd::FromClosedMessage(wParam, m_hWnd);
    if (!popup) {
        GLog::ErrorLogFmt("CMainDlg::OnClosePopupWindow: not a closing pop-up of this window, dropped (wParam=%p)",
                          reinterpret_cast<void*>(wParam));
        return 0;
    }
    // Removed before it is destroyed, so messages handled during the destruction no longer find it
    // in the list. Release then gives up the reference that the list stood for.
    m_popups.erase(std::find(m_popups.begin(), m_popups.end(), popup));
    popup->DestroyWindow();
    popup->Release();
    ShowWindow(SW_RESTORE);
    SetForegroundWindow(m_hWnd);
    return 0;
}

// Passes the addresses of the caller's strings through a synchronous message and remembers both,
// so OnMessageBoxMessage can tell this call from a foreign message with the same number.
void CMainDlg::ShowMessageBox(const std::wstring& text, const std::wstring& caption)
{
    m_sentBoxText = &text;
    m_sentBoxCaption = &caption;
    SendMessage(UM_MAIN_MESSAGE_BOX, reinterpret_cast<WPARAM>(&text), reinterpret_cast<LPARAM>(&caption));
    m_sentBoxText = nullptr;
    m_sentBoxCaption = nullptr;
}

LRESULT CMainDlg::OnMessageBoxMessage(UINT, WPARAM wParam, LPARAM lParam)
{
    if (!m_sentBoxText || wParam != reinterpret_cast<WPARAM>(m_sentBoxText) ||
        lParam != reinterpret_cast<LPARAM>(m_sentBoxCaption)) {
        GLog::ErrorLogFmt("CMainDlg::OnMessageBoxMessage: not sent by this window, dropped (wParam=%p)",
                          reinterpret_cast<void*>(wParam));
        return 0;
    }
    // Copied, and the marks cleared, before the box opens: it dispatches messages while it is up,
    // and a repeat of this one must be dropped.
    const std::wstring text = *m_sentBoxText;
    const std::wstring caption = *m_sentBoxCaption;
    m_sentBoxText = nullptr;
    m_sentBoxCaption = nullptr;
    SOUI::SMessageBox(nullptr, text.c_str(), caption.c_str(), MB_OK);
    return 0;
}

// ---- update mark, menu and buttons

void CMainDlg::UpdateNewVersionFlag()
{
    CLoginLogic* login = Login();
    const BOOL offered = login && login->HasNewVersion() ? TRUE : FALSE;
    if (SOUI::SWindow* flag = FindChildByName(L"updateFlag"))
        flag->SetVisible(offered, TRUE);
}

LRESULT CMainDlg::OnCheckAppUpdate(UINT, WPARAM, LPARAM)
{
    GLog::InfoLog("CMainDlg::OnCheckAppUpdate");
    ShowNewUpdateDlg();
    return 0;
}

// With a positive status, type 1 asks the user first, while type 2 opens the update window without
// asking and then closes the client. Other values only refresh the update mark.
void CMainDlg::ShowNewUpdateDlg()
{
    CDataCenter* data = Data();
    if (data && data->GetUpdateInfo().updateStatus > 0) {
        const int type = data->GetUpdateInfo().updateType;
        if (type == 1) {
            CNewUpdateDlg offer;
            if (offer.DoModal(m_hWnd) == CNewUpdateDlg::kResultUpdateNow)
                ShowUpdateWnd();
        } else if (type == 2) {
            ShowUpdateWnd();
            // Posted, so closing starts after this method has returned instead of destroying the
            // window in the middle of it.
            PostMessage(WM_CLOSE);
        }
    }
    UpdateNewVersionFlag();
}

void CMainDlg::ShowUpdateWnd()
{
    UpdateWndEx dlg;
    dlg.DoModal(m_hWnd);
}

LRESULT CMainDlg::OnShowInstallPluginDlg(UINT, WPARAM, LPARAM)
{
    GLog::InfoLog("CMainDlg::OnShowInstallPluginDlg");
    CInstallPluginDlg installer;
    const INT_PTR result = installer.DoModal(m_hWnd);  // not used further
    GLog::InfoLogFmt("CMainDlg::OnShowInstallPluginDlg: the installer ended, result=%d", static_cast<int>(result));
    return 0;
}

void CMainDlg::OnBtnClose() { QuitApp(true); }

void CMainDlg::OnBtnMin() { SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0); }

void CMainDlg::OnBtnRefresh()
{
    auto* animation = FindChildByName2<SOUI::SAnimateImgWnd>(L"aniRefresh");
    // A playing animation doubles as the mark of a reload in progress: further clicks are ignored
    // until OnPageLoadEnd stops it.
    if (animation && animation->IsPlaying())
        return;
    if (animation) {
        animation->SetVisible(TRUE, TRUE);
        animation->Start();
    }
    if (m_webPage)
        m_webPage->Reload();
}

LRESULT CMainDlg::OnPageLoadEnd(UINT, WPARAM, LPARAM)
{
    auto* animation = FindChildByName2<SOUI::SAnimateImgWnd>(L"aniRefresh");
    if (animation && animation->IsPlaying()) {
        animation->Stop();
        animation->SetVisible(FALSE, TRUE);
    }
    return 0;
}

void CMainDlg::OnBtnSettings()
{
    SOUI::SWindow* button = FindChildByName(L"btn_main_settings");
    if (!button)
        return;
    SOUI::CRect rc = button->GetWindowRect();
    POINT leftBottom = {rc.left, rc.bottom};
    ::ClientToScreen(m_hWnd, &leftBottom);
    CLoginLogic* login = Login();
    // The mark inside the menu is separate from the one in the main window, so it is brought up to
    // date each time the menu opens.
    if (SOUI::SWindow* item = m_settingsMenu.GetMenuItem(kMenuAbout)) {
        if (SOUI::SWindow* flag = item->FindChildByName(L"updateFlag"))
            flag->SetVisible(login && login->HasNewVersion() ? TRUE : FALSE, TRUE);
    }
    const int scale = GetScale();
    // Offsets are given for a scale of 100 and multiplied before the division to keep the
    // fraction: at 150 the menu moves 58 * 150 / 100 = 87 pixels left and 3 down.
    m_settingsMenu.TrackPopupMenu(0, leftBottom.x - 58 * scale / 100, leftBottom.y + 2 * scale / 100, m_hWnd);
    UpdateNewVersionFlag();
}

LRESULT CMainDlg::OnCommand(UINT, WPARAM wParam, LPARAM)
{
    // Menu commands have a zero high word; accelerators and control notifications that don't are
    // left to the other handlers.
    if (HIWORD(wParam) != 0) {
        SetMsgHandled(FALSE);
        return 0;
    }
    switch (LOWORD(wParam)) {
    case kMenuAbout: {
        CAboutDlg about;
        if (about.DoModal(m_hWnd) == CAboutDlg::kResultUpdate)
            ShowUpdateWnd();
        break;
    }
    case kMenuSettings: {
        CSystemSettingDlg settings;
        // The restart question appears only if settings were applied and really changed;
        // cancelling it keeps the client running.
        if (settings.DoModal(m_hWnd) == CSystemSettingDlg::kResultApplied && settings.IsChanged() &&
            SOUI::SMessageBox(m_hWnd, Text(L"@string/systemSetting_tip_restart").c_str(),
                              Text(L"@string/tip_common_header").c_str(), MB_OKCANCEL) == IDOK)
            _Restart();
        break;
    }
    case kMenuInstaller:
        PostMessage(UM_MAIN_INSTALLER);
        break;
    default:
        SetMsgHandled(FALSE);
        break;
    }
    return 0;
}

// ---- size, sleep and quitting

void CMainDlg::OnSize(UINT type, SOUI::CSize)
{
    SetMsgHandled(FALSE);  // the host lays out too
    if (!m_initialised)
        return;
    // Other size types, such as minimising, keep the padding that was set last.
    if (type == SIZE_MAXIMIZED)
        GetRoot()->SetAttribute(L"padding", L"5,5,5,5");
    else if (type == SIZE_RESTORED)
        GetRoot()->SetAttribute(L"padding", L"0,0,0,0");
}

void CMainDlg::PreventSleep()
{
    // Without this guard a second call would read back the FALSE set below and lose the user's
    // real screen saver setting.
    if (m_sleepPrevented)
        return;
    SystemParametersInfoW(SPI_GETSCREENSAVEACTIVE, 0, &m_screenSaverActive, 0);
    // In memory only: never written to the user's profile.
    SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, FALSE, nullptr, SPIF_SENDCHANGE);
    // ES_CONTINUOUS keeps the request in force until the same thread clears it, so AllowSleep has
    // to run on this thread too.
    SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED);
    m_sleepPrevented = true;
}

// Puts back the screen saver setting saved by PreventSleep. DoQuit calls it and so does OnDestroy;
// the flag turns the second call into a no-op.
void CMainDlg::AllowSleep()
{
    if (!m_sleepPrevented)
        return;
    SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, m_screenSaverActive, nullptr, SPIF_SENDCHANGE);
    SetThreadExecutionState(ES_CONTINUOUS);
    m_sleepPrevented = false;
}

void CMainDlg::OnClose() { QuitApp(true); }

// With `check`, a visible live window stops the quit: the user gets a box, the classroom is
// raised, and false tells the caller that nothing was ended.
bool CMainDlg::QuitApp(bool check)
{
    if (check && ActivateLiveWindow(true, true))
        return false;
    DoQuit();
    return true;
}

void CMainDlg::DoQuit()
{
    GLog::InfoLog("CMainDlg::DoQuit");
    if (CLoginLogic* login = Login())
        login->SaveConfig();
    // Also ends a Roomvane without a visible window, which the check in QuitApp lets through.
    FindRoomvaneProcess(true);
    AllowSleep();
    // Comes last, because it runs OnDestroy, which drops the pop-ups and the page pointers.
    DestroyWindow();
}

void CMainDlg::_Restart()
{
    // A refused quit must not start a second client beside this one. After a successful quit the
    // window is gone, so the rest uses local values only.
    if (!QuitApp(true))
        return;
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A length of MAX_PATH means the path was cut off, so nothing is started. The quotes keep a
    // path with blanks in one piece: C:\A B\x.exe becomes "C:\A B\x.exe" restart.
    const bool started = length > 0 && length < MAX_PATH &&
        RunCommandLine(L"\"" + std::wstring(path, length) + L"\" restart", nullptr, true, true, nullptr);
    GLog::InfoLog(started ? "CMainDlg::_Restart success" : "CMainDlg::_Restart failed");
}

void CMainDlg::OnDestroy()
{
    // Lets the host window do its own clean-up for this message as well.
    SetMsgHandled(FALSE);
    AllowSleep();
    SControlCenter* center = Center();
    if (center && center->GetUILogic())
        center->GetUILogic()->OnMainDlgDestroyed(m_hWnd);
    // Pop-ups still open never went through OnClosePopupWindow, so their references are released
    // here.
    for (SOUI::SHostWnd* popup : m_popups) {
        popup->DestroyWindow();
        popup->Release();
    }
    m_popups.clear();
    // The page elements belong to the window being destroyed; with null here, a late LoadHomePage
    // or refresh does not touch the page.
    m_webPage = nullptr;
    m_webElement = nullptr;
    m_webContainer = nullptr;
}
