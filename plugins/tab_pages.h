// The tab pages of the plug-in area and their containers. A page shows one
// entry of the page list in the way its show type says; the page container
// builds the right page for an entry, keeps the pages by tab id, switches
// between them and forwards page operations to the current page; the button
// container keeps one button item per tab button. UI thread only.
//
// The pages that host a browser (show types 0, 1 and 5) are made by the web
// page factory that the browser layer installs; without one those entries
// make no page (logged).
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/soui/window.h"
#include "plugins/plugin_page_info.h"
#include "plugins/tab_framework.h"

class IPluginManager;
class PluginHeader;

namespace TAVIX {

// Page list urls reach a browser only when they are http or https; any other
// url becomes "" (logged with `who`).
std::wstring CheckedPageUrl(const std::wstring& url, const char* who);

// Makes the browser-backed pages. Installed once by the program (or a test).
class IWebPageFactory {
public:
    virtual ~IWebPageFactory() = default;
    // Show types 0 and 5: the page of the record in a child of `containerWnd`.
    // `sameWebId` is the page registered under the record's web id (null when
    // none): when it is a web page the factory reuses it (reload on show, the
    // record's url and default flag) and returns it. `tool` is the tool of a
    // show-type-5 record (null for 0, or when the manager has none). Null
    // when no page could be made.
    virtual CPluginTabPage* CreateWebPage(SOUI::SWindow* containerWnd, const PluginPageRecord& record,
                                          CPluginTabPage* sameWebId, PluginHeader* tool) = 0;
    // Show type 1: a page that opens `url` in a new pop-up owned by `owner`
    // each time it is shown.
    virtual CPluginTabPage* CreatePopupPage(HWND owner, const std::wstring& url) = 0;
};
// Returns the former factory; null removes it.
IWebPageFactory* SetWebPageFactory(IWebPageFactory* factory);
IWebPageFactory* GetWebPageFactory();

// Show type 2: the url in the user's default browser, on the first showing
// that succeeds.
class SBrowserPluginWrap : public virtual CPluginTabPage {
public:
    explicit SBrowserPluginWrap(const std::wstring& url) : m_url(url) {}
    int Activate(bool show) override;
    int GetShowType() override { return 2; }
    int IsOpened() const { return m_opened; }

private:
    int m_opened = 0;
    std::wstring m_url;
};

// Show type 4: the record's application opened by the shell on the first
// showing that succeeds. Only a bare program file name on the deployment's
// allowlist (deploy.ini [plugins] shell_apps, empty by default) is opened;
// an http or https url goes to the default browser; anything else is
// refused when the page is made (logged) and never opened.
class SThirdAppPluginWrap : public virtual CPluginTabPage {
public:
    explicit SThirdAppPluginWrap(const std::wstring& application);
    int Activate(bool show) override;
    int GetShowType() override { return 4; }
    int IsLaunched() const { return m_launched; }

    // The shell call; tests replace it so that nothing starts. Returns the
    // former one; null restores ShellExecuteW.
    using ShellOpenFunc = HINSTANCE(WINAPI*)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);
    static ShellOpenFunc SetShellOpenForTest(ShellOpenFunc open);
    // A bare program file name: no drive, folder, "..", share, device or
    // scheme, no character a file name cannot hold.
    static bool IsBareProgramName(const std::wstring& name);
    // A bare program name on the allowlist setting (compared without case).
    static bool IsAllowedApplication(const std::wstring& name);

private:
    enum Kind { kRefused, kProgram, kWebUrl };
    int m_launched = 0;
    std::wstring m_application;
    Kind m_kind = kRefused;
};

// The page side of the tabs: it makes the pages of page-list records inside
// its container window and owns every page whose IsDeletedByContainer is 1.
class SPluginPageContainer : public virtual CPluginTabPage, public virtual IPageContainer<CPluginTabPage> {
public:
    SPluginPageContainer() = default;
    ~SPluginPageContainer() override;
    SPluginPageContainer(const SPluginPageContainer&) = delete;
    SPluginPageContainer& operator=(const SPluginPageContainer&) = delete;

    void SetTabContainerWnd(SOUI::SWindow* wnd) { m_containerWnd = wnd; }
    void SetPluginManager(IPluginManager* manager) { m_pluginManager = manager; }
    SOUI::SWindow* GetTabContainerWnd() const { return m_containerWnd; }
    IPluginManager* GetPluginManager() const { return m_pluginManager; }

    // Builds the page of the record and adds it under the record's index;
    // null (nothing added) without container window or manager, for an
    // unknown show type, a tool id without tool, or a page that could not
    // be made. `rect` is not used.
    CPluginTabPage* CreatePage(const PluginPageRecord& record, bool activate, const RECT* rect = nullptr);
    void AddPage(int tabId, CPluginTabPage* page, bool activate, bool isDefault);
    CPluginTabPage* FindPageByWebId(int webId) const;

    void HideHostWnd(HWND hwnd);
    virtual void HideCurrentHostWnd();
    virtual void RestoreHiddenWnds();

    // Shows the default page (and tells the observers) when there is one and
    // show is set; otherwise the current page's SetActive, or 1.
    int Activate(bool show) override;
    int GetShowType() override;
    void StartPlugins() override;
    void Navigate() override;
    void Reload() override;
    // Stops every page once, in tab id order, and deletes those it owns (also
    // pages another page displaced from their tab id); the maps are emptied.
    void StopPlugins() override;
    void ExecuteJs(const wchar_t* script) override;
    HWND GetHostHwnd() override { return nullptr; }
    int EnableHost(bool enable) override;
    void SetOwnedWnd(HWND hwnd) override;

    int HasDefault() const { return m_hasDefault; }
    int GetDefaultIndex() const { return m_defaultIndex; }
    const std::vector<HWND>& GetHiddenWnds() const { return m_hiddenWnds; }

protected:
    CPluginTabPage* CreateWebPage(const PluginPageRecord& record, PluginHeader* tool);
    CPluginTabPage* CreatePluginWrapWnd(const PluginPageRecord& record);
    // Whether a page is still there: a page that is a kit element may have
    // gone with the element tree before the container stops its pages.
    bool IsPageAlive(CPluginTabPage* page) const;

    int m_hasDefault = 0;
    std::vector<HWND> m_hiddenWnds;
    int m_defaultIndex = -1;
    IPluginManager* m_pluginManager = nullptr;  // not owned
    SOUI::SWindow* m_containerWnd = nullptr;  // not owned
    std::map<int, CPluginTabPage*> m_pagesByWebId;
    // Every page ever added and not yet stopped, with its element handle
    // when it is a kit element (0 otherwise).
    std::map<CPluginTabPage*, SOUI::SWND> m_addedPages;
};

// The button side of the tabs; owns its button items.
class SPluginButtonWrapContainer : public IBtnContainer<CPluginButtonInfo, CPluginTabPage> {
public:
    SPluginButtonWrapContainer() = default;
    ~SPluginButtonWrapContainer() override;
    SPluginButtonWrapContainer(const SPluginButtonWrapContainer&) = delete;
    SPluginButtonWrapContainer& operator=(const SPluginButtonWrapContainer&) = delete;

    // A null button is ignored.
    void AddButton(int tabId, SOUI::SWindow* button, int data);
    // The button of the tab id or null; `data` receives its data when found.
    SOUI::SWindow* GetButtonWnd(int tabId, int* data = nullptr) const;

private:
    std::vector<std::unique_ptr<CPluginButtonInfo>> m_owned;
};

}  // namespace TAVIX
