// The class's pages in a window of their own ("LAYOUT:XML_LIVE_POPUPWND"):
// every page of the list as a plug-in tab in "webcontainer", the tab bar and
// the refresh button in "viewTipWnd", a minimise ("btn_min") and a close
// button ("btn_close"). The main window makes it when the lesson page calls
// openPages.
//
// The window keeps its own copy of the page list and of the pages text, so a
// later openPages or openLive, which refills the data centre's list, changes
// nothing in an open window. When the pages text says the pages belong to a
// class, closing also leaves the class.
//
// The creator sets the title, the page list, the owner and the pages text,
// creates the window as a pop-up owned by the owner, sends it WM_INITDIALOG
// and shows it. Closing (after the user confirms) hides the window and posts
// UM_POPUP_CLOSED (wParam = the object) to the owner, which destroys the
// window and releases the object; the owner takes the object only through
// FromClosedMessage, so a message from anywhere else frees nothing.
//
// UI thread only.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "browser/browser_events.h"
#include "platform/soui/host_wnd.h"
#include "plugins/plugin_page_info.h"
#include "plugins/tab_bar.h"
#include "plugins/tab_pages.h"

// Posted by the window to itself at the end of WM_INITDIALOG: make the pages.
const UINT UM_POPUP_LOADPAGES = WM_USER + 11;  // 1035

class CPopupPagesWnd : public SOUI::SHostWnd, public TAVIX::SPluginPageContainer {
public:
    CPopupPagesWnd();
    ~CPopupPagesWnd() override;

    // Before creation.
    void SetTitle(const std::wstring& title) { m_title = title; }
    // Copies the records: the window's list is its own.
    void SetPageList(const CPluginPageInfoMgr& pages);
    void SetOwnerHwnd(HWND owner) { m_owner = owner; }
    void SetArgument(const std::wstring& argument) { m_argument = argument; }

    const std::wstring& GetTitle() const { return m_title; }
    const CPluginPageInfoMgr& GetPageList() const { return m_pages; }
    // Whether the pages were made (message 1035).
    bool HasLoadedPages() const { return m_pagesLoaded; }
    bool IsClass() const { return m_isClass; }
    int GetTimetableId() const { return m_timetableId; }
    TAVIX::SPluginTabContainerWnd* GetTabContainer() const { return m_tabContainer; }
    TAVIX::SPluginTabViewTipWnd* GetViewTipWnd() const { return m_viewTipWnd; }

    // Whether `candidate` is a pages window of this process (alive).
    static bool IsLive(WPARAM candidate);
    // For the owner's UM_POPUP_CLOSED handler: the window the message names,
    // when it is a live pages window of this process, owned by `owner`, that
    // has asked to be closed; null (logged) for anything else.
    static CPopupPagesWnd* FromClosedMessage(WPARAM wParam, HWND owner);
    // The pages windows of this process that are alive, oldest first.
    static std::vector<CPopupPagesWnd*> GetLiveWindows();
    static size_t LiveCount() { return GetLiveWindows().size(); }

    // Reloads the current page of the tab container.
    virtual void ReloadCurrentPage();

    BEGIN_MSG_MAP_EX(CPopupPagesWnd)
    MSG_WM_INITDIALOG(OnInitDialog)
    MSG_WM_DESTROY(OnDestroy)
    MSG_WM_SIZE(OnSize)
    MESSAGE_HANDLER_EX(UM_POPUP_LOADPAGES, OnLoadPages)
    CHAIN_MSG_MAP(SOUI::SHostWnd)
    END_MSG_MAP()

    EVENT_MAP_BEGIN()
    EVENT_NAME_COMMAND(L"btn_close", OnExitClass)
    EVENT_NAME_COMMAND(L"btn_min", OnBtnMin)
    EVENT_MAP_END()

protected:
    BOOL OnInitDialog(HWND focus, LPARAM param);
    void OnDestroy();
    void OnSize(UINT type, SOUI::CSize size);
    LRESULT OnLoadPages(UINT msg, WPARAM wParam, LPARAM lParam);
    void OnExitClass();
    void OnBtnMin();

    void InitLayout();
    void CreateTabContainer();
    // Reads isclass, token and timetable_id from the window's pages text.
    void ParseClassInfo();
    void CreatePages();
    void CloseWindow();
    // The refresh button's question: true when the page was reloaded.
    bool ConfirmRefresh();

private:
    std::wstring m_title;
    HWND m_owner = nullptr;
    CPluginPageInfoMgr m_pages;  // the window's own copy
    std::wstring m_argument;  // the pages text
    SOUI::SWindow* m_webContainer = nullptr;  // an element of the layout
    TAVIX::SPluginTabViewTipWnd* m_viewTipWnd = nullptr;  // an element of the layout
    // A child of the web container, held so that it is still there when the
    // window hears WM_DESTROY.
    SOUI::SAutoRefPtr<TAVIX::SPluginTabContainerWnd> m_tabContainer;
    SOUI::SWindow* m_exitButton = nullptr;  // an element of the layout
    bool m_isClass = false;
    std::string m_token;  // UTF-8; a secret, never logged
    int m_timetableId = -1;
    bool m_closeRequested = false;
    bool m_pagesLoaded = false;
};
