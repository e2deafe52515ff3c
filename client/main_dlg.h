// Hubvane's main window: one kit host ("LAYOUT:XML_MAINWND") with the lesson
// page in "webcontainer", a refresh and a settings button, the settings menu
// and the update mark. The page's bridge calls open the live classroom
// (openLive), the class's pages (openPages) and the home page again
// (openHomePage); Roomvane reports its end with 1030.
//
// Messages carrying addresses (1026, 1029, 1033, 1034, 1036) are acted on
// only when they come from this window's own code: the page-event handler
// notes the argument it sends just before its synchronous send, and the
// handler takes it exactly once; 1029 only names a pop-up window this window
// made, still holds and that asked to be closed. Anything else (a message
// from another thread or process, posted or sent) is logged and dropped.
//
// UI thread only.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/ui_logic.h"
#include "platform/soui/host_wnd.h"
#include "platform/soui/menu.h"
#include "platform/soui/realwnd.h"

class CPluginPageInfoMgr;
namespace TAVIX {
class CefWnd;
}

// Messages of the main window (1030 to 1032 are in ui_logic.h).
const UINT UM_MAIN_MESSAGE_BOX = WM_USER + 2;  // 1026: wParam text, lParam caption (own sends only)
const UINT UM_MAIN_NOOP = WM_USER + 3;  // 1027: answered with 0
const UINT UM_MAIN_PAGE_LOAD_END = WM_USER + 4;  // 1028: the page window's load end (its browser posts it)
const UINT UM_MAIN_CLOSE_POPUP = WM_USER + 5;  // 1029: wParam the pop-up window that asked to close
const UINT UM_MAIN_WEB_HOMEPAGE = WM_USER + 9;  // 1033: the page asked for the home page
const UINT UM_MAIN_WEB_OPENPAGES = WM_USER + 10;  // 1034: lParam the pages text
const UINT UM_MAIN_WEB_OPENLIVE = WM_USER + 12;  // 1036: lParam the live information
const UINT UM_MAIN_INSTALLER = WM_USER + 15;  // 1039: the software installer dialog (modal)

class CMainDlg : public SOUI::SHostWnd {
public:
    CMainDlg();
    ~CMainDlg() override;

    // What the window holds and did (for the program and its tests).
    bool IsInitialised() const { return m_initialised; }
    TAVIX::CefWnd* GetWebPage() const { return m_webPage; }
    SOUI::SMenuEx& GetSettingsMenu() { return m_settingsMenu; }
    // The placeholder page the web container shows before the home page.
    static const wchar_t* PlaceholderUrl();

    // Shows a box from this window's own code (message 1026).
    void ShowMessageBox(const std::wstring& text, const std::wstring& caption);

    // The pop-up windows this window made and keeps until they ask to close.
    void AddPopupWindow(SOUI::SHostWnd* popup);
    bool HoldsPopupWindow(const SOUI::SHostWnd* popup) const;

    // The live window of Roomvane ("SOUIHOST"/"QMZ_live"): false when there
    // is none or it is hidden; else the optional box, the optional raise.
    bool ActivateLiveWindow(bool message, bool raise);
    // Quits unless `check` and the live window is open (then false).
    bool QuitApp(bool check);

    BEGIN_MSG_MAP_EX(CMainDlg)
    MSG_WM_INITDIALOG(OnInitDialog)
    MSG_WM_CLOSE(OnClose)
    MSG_WM_SIZE(OnSize)
    MSG_WM_DESTROY(OnDestroy)
    MESSAGE_HANDLER_EX(WM_COMMAND, OnCommand)
    MESSAGE_HANDLER_EX(UM_MAIN_MESSAGE_BOX, OnMessageBoxMessage)
    MESSAGE_HANDLER_EX(UM_MAIN_NOOP, OnNoop)
    MESSAGE_HANDLER_EX(UM_MAIN_PAGE_LOAD_END, OnPageLoadEnd)
    MESSAGE_HANDLER_EX(UM_MAIN_CLOSE_POPUP, OnClosePopupWindow)
    MESSAGE_HANDLER_EX(UM_MAIN_LIVE_QUIT, OnLiveQuit)
    MESSAGE_HANDLER_EX(UM_MAIN_CHECK_UPDATE, OnCheckAppUpdate)
    MESSAGE_HANDLER_EX(UM_MAIN_SHOW_HOMEPAGE, OnShowHomePage)
    MESSAGE_HANDLER_EX(UM_MAIN_WEB_HOMEPAGE, OnWebCallHomePage)
    MESSAGE_HANDLER_EX(UM_MAIN_WEB_OPENPAGES, OnWebCallOpenPages)
    MESSAGE_HANDLER_EX(UM_MAIN_WEB_OPENLIVE, OnWebCallOpenLive)
    MESSAGE_HANDLER_EX(UM_MAIN_INSTALLER, OnShowInstallPluginDlg)
    CHAIN_MSG_MAP(SOUI::SHostWnd)
    END_MSG_MAP()

    EVENT_MAP_BEGIN()
    EVENT_NAME_COMMAND(L"btn_close", OnBtnClose)
    EVENT_NAME_COMMAND(L"btn_min", OnBtnMin)
    EVENT_NAME_COMMAND(L"btn_main_refresh", OnBtnRefresh)
    EVENT_NAME_COMMAND(L"btn_main_settings", OnBtnSettings)
    EVENT_MAP_END()

protected:
    BOOL OnInitDialog(HWND focus, LPARAM lParam);
    void OnClose();
    void OnSize(UINT type, SOUI::CSize size);
    void OnDestroy();
    LRESULT OnCommand(UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT OnMessageBoxMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT OnNoop(UINT, WPARAM, LPARAM) { return 0; }
    // The refresh animation shows and plays only while the page reloads.
    LRESULT OnPageLoadEnd(UINT, WPARAM, LPARAM);
    LRESULT OnClosePopupWindow(UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT OnLiveQuit(UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT OnCheckAppUpdate(UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT OnShowHomePage(UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT OnWebCallHomePage(UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT OnWebCallOpenPages(UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT OnWebCallOpenLive(UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT OnShowInstallPluginDlg(UINT msg, WPARAM wParam, LPARAM lParam);

    void OnBtnClose();
    void OnBtnMin();
    void OnBtnRefresh();
    void OnBtnSettings();

    void InitWebContainer();
    void LoadHomePage();
    bool OnWebViewNotify(SOUI::EventArgs* event);
    void UpdateNewVersionFlag();
    // The update progress window, owned by this window.
    void ShowUpdateWnd();
    // The stored offer: the prompt for an offered update, the update window
    // and then closing for a forced one.
    void ShowNewUpdateDlg();

    // openLive / openPages after the page handed its text over.
    void CommonEnterRoom();
    void CommonOpenPages();
    // A pages window over the data centre's page list and pages text.
    void ShowPagesWindow();
    bool CheckClassPluginsInstalled();
    void AddClassPlugins();

public:
    // Parses the "pages" array of a pages text (JSON) into the page list;
    // false when the text is not JSON or its "pages" cannot be read.
    static bool ParsePages(const std::wstring& pagesText, CPluginPageInfoMgr& pages);

protected:
    void DoQuit();
    void _Restart();
    void PreventSleep();
    void AllowSleep();

private:
    // The argument of a page-event send in progress, taken once by its
    // handler; null otherwise.
    bool _TakeSentArgument(LPARAM lParam, const char* who, std::wstring& argument);

    bool m_initialised = false;
    SOUI::SMenuEx m_settingsMenu;
    SOUI::SWindow* m_webContainer = nullptr;
    SOUI::SRealWnd* m_webElement = nullptr;
    TAVIX::CefWnd* m_webPage = nullptr;
    std::vector<SOUI::SHostWnd*> m_popups;
    // An argument on its way through one of this window's own sends.
    const std::wstring* m_sentArgument = nullptr;
    const std::wstring* m_sentBoxText = nullptr;
    const std::wstring* m_sentBoxCaption = nullptr;
    // The screen-saver setting before PreventSleep, restored by AllowSleep.
    BOOL m_screenSaverActive = FALSE;
    bool m_sleepPrevented = false;
};
