/*
 * Puts the plug-in tabs on screen and keeps buttons, pages and the refresh button in step. The
 * strip creates the bar on its first AddTab, and the bar makes one image button per tab, with the
 * tab id as its element id. A click therefore carries the tab id straight into Select, which
 * checks the button and, once BindTabContainer has run, switches the page and updates the refresh
 * button through the observer calls. The page container gets its window and plug-in manager in
 * OnCreate, so pages can be made only after that.
 */
#include "plugins/tab_bar.h"

#include <set>

#include "platform/glog/glog.h"
#include "platform/soui/controls.h"
#include "plugins/plugin_manager.h"

namespace TAVIX {

// ---- tab container

int SPluginTabContainerWnd::OnCreate(LPCREATESTRUCT)
{
    SetMsgHandled(FALSE);
    SetTabContainerWnd(this);
    SetPluginManager(CPluginManagerEx::GetProcessManager());
    return 0;
}

void SPluginTabContainerWnd::OnDestroy()
{
    SetMsgHandled(FALSE);
    StopPlugins();
}

int SPluginTabContainerWnd::Activate(bool show)
{
    SetVisible(show ? TRUE : FALSE, TRUE);
    return SPluginPageContainer::Activate(show);
}

int SPluginTabContainerWnd::SetCurSel(int id) { return SPluginPageContainer::SetCurSel(id) ? 1 : 0; }

void SPluginTabContainerWnd::HideCurrentHostWnd()
{
    // A page registered under two tab ids is met twice here, and the set lets it through once.
    // IsPageAlive has to come before GetShowType, because the pointer of an element that is gone
    // must not be followed.
    std::set<CPluginTabPage*> done;
    for (auto& item : m_items) {
        CPluginTabPage* page = item.second;
        if (done.insert(page).second && IsPageAlive(page) && page->GetShowType() == 3)
            HideHostWnd(page->GetHostHwnd());
    }
}

// ---- tab bar

namespace {
const int kButtonWidthDp = 150;
// The format of a button: the position, then seven tabs, three blanks and
// four tabs before the caption element, as the layouts have always had it.
const wchar_t kFirstButtonXml[] = L"<imgbtn id=\"%d\" pos=\"21dp, 4dp, @%ddp, -0dp\" cursor=\"hand\">"
                                  L"\t\t\t\t\t\t\t   \t\t\t\t"
                                  L"<text name=\"btn_name\" pos=\"%ddp,5dp,-0dp,-0dp\"/></imgbtn>";
// Places a button by its former sibling: 1dp past its right edge, with the same top and bottom.
// The first button spans 21dp to 171dp, so the second spans 172dp to 322dp.
const wchar_t kNextButtonXml[] = L"<imgbtn id=\"%d\" pos=\"[1dp, {0dp, @%ddp, [0dp\" cursor=\"hand\">"
                                 L"\t\t\t\t\t\t\t   \t\t\t\t"
                                 L"<text name=\"btn_name\" pos=\"%ddp,5dp,-0dp,-0dp\"/></imgbtn>";
}  // namespace

SPluginTabBtnContainerWnd::SPluginTabBtnContainerWnd()
{
    m_styles.emplace_back(L"skin_btncontainer0", L"btncontainer_font0");
    m_styleCount = int(m_styles.size());
}

void SPluginTabBtnContainerWnd::AddTabButton(int tabId, const std::wstring& caption)
{
    if (GetButtonWnd(tabId)) {
        SetButtonStyle(tabId, caption);
        return;
    }
    // 45dp of the 150dp button, which leaves 105dp for the caption.
    const int captionOffsetDp = int(kButtonWidthDp * 0.3);
    SOUI::SStringW xml;
    xml.Format(m_buttonCount == 0 ? kFirstButtonXml : kNextButtonXml, tabId, kButtonWidthDp, captionOffsetDp);
    SOUI::SWindow* button = CreateChildren(xml);
    if (!button) {
        GLog::ErrorLogFmt("SPluginTabBtnContainerWnd::AddTabButton: button not created, tabId=%d", tabId);
        return;
    }
    button->GetEventSet()->subscribeEvent(SOUI::EVT_CMD, &SPluginTabBtnContainerWnd::OnBtnClick, this);
    // The item must be registered before SetButtonStyle, which finds the button by tab id and
    // reads the style index from the item's data.
    AddButton(tabId, button, m_styleCursor);
    SetButtonStyle(tabId, caption);
    ++m_buttonCount;
    // Styles are handed out in turn; with a single entry the cursor goes from 0 to 1 and back to
    // 0.
    if (++m_styleCursor >= m_styleCount)
        m_styleCursor = 0;
}

void SPluginTabBtnContainerWnd::SetButtonStyle(int tabId, const std::wstring& caption)
{
    int style = 0;
    SOUI::SWindow* button = GetButtonWnd(tabId, &style);
    if (!button)
        return;
    if (style >= 0 && style < int(m_styles.size())) {
        button->SetAttribute(L"skin", m_styles[size_t(style)].first.c_str());
        button->SetAttribute(L"class", m_styles[size_t(style)].second.c_str());
    }
    if (SOUI::SWindow* name = button->FindChildByName(L"btn_name"))
        name->SetWindowText(caption.c_str());
}

bool SPluginTabBtnContainerWnd::OnBtnClick(SOUI::EventArgs* e)
{
    Select(e->idFrom);
    return false;
}

// ---- tip strip

int SPluginTabViewTipWnd::OnCreate(LPCREATESTRUCT)
{
    SetMsgHandled(FALSE);
    CreateChildren(L"<include src=\"LAYOUT:PAGE_LIVEVIEWTIP\" />");
    m_refreshBtn = FindChildByName(L"btn_refresh");
    if (m_refreshBtn)
        m_refreshBtn->GetEventSet()->subscribeEvent(SOUI::EVT_CMD, &SPluginTabViewTipWnd::OnRefreshClick, this);
    else
        GLog::ErrorLog("SPluginTabViewTipWnd::OnCreate: the layout has no btn_refresh");
    return 0;
}

void SPluginTabViewTipWnd::OnSize(UINT, SOUI::CSize)
{
    SetMsgHandled(FALSE);
    UpdateRect();
}

void SPluginTabViewTipWnd::UpdateRect() { m_clientRect = GetClientRect(); }

void SPluginTabViewTipWnd::AddTab(int tabId, const std::wstring& caption, bool showTip, bool select)
{
    if (!m_tabBar) {
        // The bar ends where the refresh button begins: with a client right of 800 and a button
        // left of 760 the right inset is 40; without a refresh button it is 0. It is worked out
        // once, from the rectangle stored by the last OnSize.
        const int refreshLeft = m_refreshBtn ? m_refreshBtn->GetWindowRect().left : m_clientRect.right;
        SOUI::SStringW xml;
        xml.Format(L"<btnContainerWnd pos=\"0dp,0dp,-%d,@50dp\" />", m_clientRect.right - refreshLeft);
        m_tabBar = dynamic_cast<SPluginTabBtnContainerWnd*>(CreateChildren(xml));
        if (!m_tabBar) {
            GLog::ErrorLogFmt("SPluginTabViewTipWnd::AddTab: tab bar not created, tabId=%d", tabId);
            return;
        }
        m_tabBar->SetVisible(FALSE, TRUE);
    }
    // Recorded before UpdateTip, which would otherwise take the id as unknown and hide the refresh
    // button.
    m_showTip[tabId] = showTip;
    if (select)
        UpdateTip(tabId);
    m_tabBar->AddTabButton(tabId, caption);
}

void SPluginTabViewTipWnd::UpdateTip(int tabId)
{
    if (!m_refreshBtn)
        return;
    auto it = m_showTip.find(tabId);
    bool show = false;
    if (it == m_showTip.end())
        m_showTip[tabId] = false;
    else
        show = it->second;
    m_refreshBtn->SetVisible(show ? TRUE : FALSE, TRUE);
}

void SPluginTabViewTipWnd::ShowTabBar(bool show)
{
    if (m_tabBar)
        m_tabBar->SetBarVisible(show);
}

void SPluginTabViewTipWnd::BindTabContainer(IPageContainer<CPluginTabPage>* pages)
{
    if (!m_tabBar)
        return;
    // A selection that starts at the pages reaches the bar through SetCurSel, which tells no
    // observers, so this strip hears only of selections made through the bar's Select.
    m_tabBar->Bind(pages);
    m_tabBar->AddServer(this);
}

bool SPluginTabViewTipWnd::OnRefreshClick(SOUI::EventArgs*)
{
    if (!m_refreshHandler || !m_refreshHandler())
        return true;
    auto* ani = FindChildByName2<SOUI::SAnimateImgWnd>(L"aniRefresh");
    if (ani && !ani->IsPlaying())
        ani->Start();
    return true;
}

}  // namespace TAVIX
