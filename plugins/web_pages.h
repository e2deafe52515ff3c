// The tab pages that show web content in the embedded browser: an embedded
// page (show type 0), a pop-up browser window opened on every showing (show
// type 1), and an embedded page whose tool runs hidden beside it (show type
// 5). A program installs their factory once at start-up; the page container
// then makes these pages for the records of those show types.
//
// A page does not own its browser: the "cefWebPage" real window element
// holds it (the program's real-window handler keeps it as the element's
// data) and the kit's element tree owns the element. A page finds its browser
// through the element each time, so a page whose element has gone does
// nothing. UI thread only.
#pragma once

#include <windows.h>

#include <string>

#include "platform/soui/window.h"
#include "plugins/plugin_header.h"
#include "plugins/tab_pages.h"

namespace TAVIX {

class CefWnd;

// Show type 0.
class SCefPluginWrap : public virtual CPluginTabPage {
public:
    SCefPluginWrap(SOUI::SWindow* realWnd, const std::wstring& url, int isDefault);

    // Show: the element is shown, the browser focused and the url loaded
    // (again when the page was reused). Hide, only while the element itself
    // is visible: the page hears "ClientHideCurrentWebPage" first, then the
    // browser loses the focus and the element is hidden. Returns 1.
    int Activate(bool show) override;
    int GetShowType() override { return 0; }
    // Loads the default page before it is first shown.
    void StartPlugins() override;
    void Navigate() override { LoadUrl(false); }
    void Reload() override;
    void ExecuteJs(const wchar_t* script) override;
    HWND GetHostHwnd() override;

    // Gives the browser the url unless it was given one already (force: always).
    void LoadUrl(bool force);
    // The page stands for another entry of the same web id from now on: that
    // entry's url and default flag, loaded again on every showing.
    void Reuse(const std::wstring& url, int isDefault);

    CefWnd* GetBrowser() const;
    SOUI::SWindow* GetRealWnd() const;
    const std::wstring& GetUrl() const { return m_url; }
    int IsReloadOnShow() const { return m_reloadOnShow; }

private:
    SOUI::SWND m_realWnd;  // the element, looked up again on every use
    int m_isDefault;
    int m_reloadOnShow = 0;
    std::wstring m_url;
};

// Show type 5: as type 0, with the record's tool started when the page is
// made (no host window, never shown, so its monitor keeps it hidden) and
// stopped when the page is deleted.
class SCefAndPluginOnePageWrap : public SCefPluginWrap, public PluginCallBack {
public:
    SCefAndPluginOnePageWrap(SOUI::SWindow* realWnd, const std::wstring& url, int isDefault, PluginHeader* tool);
    ~SCefAndPluginOnePageWrap() override;
    int Activate(bool show) override;
    int GetShowType() override { return 5; }
    void StartPluginOnce();
    PluginHeader* GetPlugin() const { return m_tool; }

private:
    int m_started = 0;
    PluginHeader* m_tool;  // not owned
};

// Show type 1: a new pop-up browser window on every showing, owned by the
// container's host window; it closes for good when the user closes it.
class SCefPopupPluginWrap : public virtual CPluginTabPage {
public:
    SCefPopupPluginWrap(HWND owner, const std::wstring& url) : m_owner(owner), m_url(url) {}
    int Activate(bool show) override;
    int GetShowType() override { return 1; }

private:
    HWND m_owner;
    std::wstring m_url;
};

// Makes the pages above for the page container; installed by the programs.
class CBrowserPageFactory : public IWebPageFactory {
public:
    CPluginTabPage* CreateWebPage(SOUI::SWindow* containerWnd, const PluginPageRecord& record,
                                  CPluginTabPage* sameWebId, PluginHeader* tool) override;
    CPluginTabPage* CreatePopupPage(HWND owner, const std::wstring& url) override;
};
// Installs the one factory of the process.
void InstallBrowserPages();

// What a page hears when its tab is hidden.
extern const wchar_t kHideCurrentWebPageScript[];

}  // namespace TAVIX
