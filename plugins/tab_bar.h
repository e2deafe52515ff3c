// The kit elements that put the plug-in tabs on screen: the tab container
// that holds the pages ("pluginTabContainer"), the tab bar with one image
// button per tab ("btnContainerWnd"), and the strip above the pages that
// holds the bar and a refresh button for web tabs ("tabViewTipWnd").
//
// An owner places a "tabViewTipWnd", creates a "pluginTabContainer", makes
// one page per page-list record (CreatePage), adds one tab per page to the
// strip (AddTab), binds the bar to the container (BindTabContainer), shows
// the bar and activates the container. UI thread only.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/soui/window.h"
#include "plugins/tab_pages.h"

namespace TAVIX {

class SPluginTabContainerWnd : public SOUI::SWindow, public virtual SPluginPageContainer {
    SOUI_CLASS_NAME(SPluginTabContainerWnd, L"pluginTabContainer")
public:
    SPluginTabContainerWnd() = default;

    // Shows or hides the element, then the container's Activate.
    int Activate(bool show) override;
    int SetCurSel(int id) override;
    // Hides every visible tool window of the tool pages, not only the
    // current page's; RestoreHiddenWnds shows them again.
    void HideCurrentHostWnd() override;
    int IsDeletedByContainer() override { return 0; }

protected:
    int OnCreate(LPCREATESTRUCT cs);
    // The pages are stopped while their elements are still in the tree.
    void OnDestroy();

    SOUI_MSG_MAP_BEGIN()
    MSG_WM_CREATE(OnCreate)
    MSG_WM_DESTROY(OnDestroy)
    SOUI_MSG_MAP_END()
};

class SPluginTabBtnContainerWnd : public SOUI::SWindow, public SPluginButtonWrapContainer {
    SOUI_CLASS_NAME(SPluginTabBtnContainerWnd, L"btnContainerWnd")
public:
    SPluginTabBtnContainerWnd();

    // A button for the tab id, to the right of the former one; an id that
    // has one only gets the caption and its style again.
    void AddTabButton(int tabId, const std::wstring& caption);
    // The button's skin and named style from its style entry, and the caption.
    void SetButtonStyle(int tabId, const std::wstring& caption);
    void SetBarVisible(bool visible) { SetVisible(visible ? TRUE : FALSE, FALSE); }
    int GetButtonCount() const { return m_buttonCount; }

protected:
    bool OnBtnClick(SOUI::EventArgs* e);

private:
    std::vector<std::pair<std::wstring, std::wstring>> m_styles;  // skin, named style
    int m_styleCursor = 0;
    int m_styleCount = 0;
    int m_buttonCount = 0;
};

class SPluginTabViewTipWnd : public SOUI::SWindow, public IObCtrlServer {
    SOUI_CLASS_NAME(SPluginTabViewTipWnd, L"tabViewTipWnd")
public:
    SPluginTabViewTipWnd() = default;

    // Answers whether the owner reloaded (the refresh animation then plays).
    void SetRefreshCallback(std::function<bool()> handler) { m_refreshHandler = std::move(handler); }
    // Makes the tab bar on first use (hidden), records whether the refresh
    // button shows for the tab, updates it when select is set, and adds the
    // tab's button.
    void AddTab(int tabId, const std::wstring& caption, bool showTip, bool select);
    void UpdateTip(int tabId);
    void OnObCtrlSelected(int tabId) override { UpdateTip(tabId); }
    void ShowTabBar(bool show);
    // The bar and the page container observe each other and this strip the
    // bar; nothing before the first AddTab.
    void BindTabContainer(IPageContainer<CPluginTabPage>* pages);
    SPluginTabBtnContainerWnd* GetTabBar() const { return m_tabBar; }

protected:
    int OnCreate(LPCREATESTRUCT cs);
    void OnSize(UINT type, SOUI::CSize size);
    void UpdateRect();
    bool OnRefreshClick(SOUI::EventArgs* e);

    SOUI_MSG_MAP_BEGIN()
    MSG_WM_CREATE(OnCreate)
    MSG_WM_SIZE(OnSize)
    SOUI_MSG_MAP_END()

private:
    SOUI::CRect m_clientRect;
    SOUI::SWindow* m_refreshBtn = nullptr;  // a child of the layout
    SPluginTabBtnContainerWnd* m_tabBar = nullptr;  // a child
    std::map<int, bool> m_showTip;
    std::function<bool()> m_refreshHandler;
};

}  // namespace TAVIX
