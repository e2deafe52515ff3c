// The plug-in area of the classroom and its placeholders:
// - `CLivePluginRealWnd`: the tab container with the class's plug-in pages
//   (the lesson web page as courseware and the coding page) and their tab
//   strip, shown to the teacher and, in exercise mode, to the students;
// - `CLivePluginCtrlWnd`: the two buttons that switch between those pages;
// - `COccupationRealWnd`, `COccupationCtrlWnd`: placeholders shown when the
//   class has no plug-in page, or to students while the teacher lectures or
//   is absent.
// UI thread only.
#pragma once

#include <windows.h>

#include "classroom_ui/region.h"
#include "platform/soui/window.h"
#include "plugins/tab_bar.h"

class CPluginPageInfoMgr;

class CLivePluginCtrlWnd : public ALiveRegion {
    SOUI_CLASS_NAME(CLivePluginCtrlWnd, L"livePluginCtrlWnd")
public:
    CLivePluginCtrlWnd() : ALiveRegion(L"LAYOUT:XML_PLUGIN_CTRL") {}

    // 0, 25, 26, 34, 107, 124: Update.
    int OnCommand(unsigned id, INT_PTR param) override;
    void Update();

protected:
    void OnRegionCreated() override;

private:
    void _UpdateChecks();
    bool _OnCourseware(SOUI::EventArgs* e);
    bool _OnCodingPage(SOUI::EventArgs* e);

    SOUI::SWindow* m_courseware = nullptr;  // "btn_courseware"
    SOUI::SWindow* m_codingPage = nullptr;  // "btn_codingpage"
};

class CLivePluginRealWnd : public ALiveRegion {
    SOUI_CLASS_NAME(CLivePluginRealWnd, L"livePluginRealWnd")
public:
    CLivePluginRealWnd() : ALiveRegion(L"LAYOUT:XML_PLUGIN_REAL") {}
    ~CLivePluginRealWnd() override;

    // The class's page list (not owned); the real-window layer hands it over
    // too.
    void SetPageInfoMgr(CPluginPageInfoMgr* pages) { m_pages = pages; }
    // 0, 25, 26, 34, 107, 118, 124: Update.
    int OnCommand(unsigned id, INT_PTR param) override;
    // Creates the tabs once, selects the current page's tab and decides the
    // region's visibility.
    void Update();
    // Creates one tab per page of the list, the first time a tab container
    // and a non-empty list exist; whether tabs exist.
    bool CreatePluginTabs();
    // The plug-in region keeps no native window in the stacking chain.
    HWND StackBelow(HWND previous) { return previous; }

    TAVIX::SPluginTabContainerWnd* GetTabContainer() const { return m_tabContainer; }
    TAVIX::SPluginTabViewTipWnd* GetTabBar() const { return m_tabBar; }
    bool AreTabsCreated() const { return m_tabsCreated; }

protected:
    void OnRegionCreated() override;
    void OnDestroy();
    void CreateTabContainer();
    // Selects the tab, only when the container holds it.
    void _SelectTab(int tabId);

    SOUI_MSG_MAP_BEGIN()
    MSG_WM_DESTROY(OnDestroy)
    if (ALiveRegion::ProcessSwndMessage(uMsg, wParam, lParam, lResult))
        return TRUE;
    SOUI_MSG_MAP_END()

private:
    SOUI::SAutoRefPtr<SOUI::SWindow> m_content;  // "wnd_container"
    CPluginPageInfoMgr* m_pages = nullptr;  // the data centre's, not owned
    TAVIX::SPluginTabViewTipWnd* m_tabBar = nullptr;  // "viewTipWnd"
    // A child of the content window, held so that it is still there when
    // this region hears WM_DESTROY (the kit destroys and releases the
    // children first).
    SOUI::SAutoRefPtr<TAVIX::SPluginTabContainerWnd> m_tabContainer;
    bool m_tabsCreated = false;
};

class COccupationRealWnd : public ALiveRegion {
    SOUI_CLASS_NAME(COccupationRealWnd, L"occupationRealWnd")
public:
    COccupationRealWnd() : ALiveRegion(L"LAYOUT:XML_OCCUPATION_REAL") {}
    // 0, 34: visible exactly when the class has no plug-in page.
    int OnCommand(unsigned id, INT_PTR param) override;
};

class COccupationCtrlWnd : public ALiveRegion {
    SOUI_CLASS_NAME(COccupationCtrlWnd, L"occupationCtrlWnd")
public:
    COccupationCtrlWnd() : ALiveRegion(L"LAYOUT:XML_OCCUPATION_CTRL") {}
    // 0, 25, 26, 34, 107: Update.
    int OnCommand(unsigned id, INT_PTR param) override;
    void Update();
};
