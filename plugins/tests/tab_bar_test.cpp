// The tab strip, the tab bar and the tab container as kit elements in a real
// host on the test display, with the resource library's layouts and styles.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugins/tests/tab_test_support.h"

using namespace TAVIX;
using tabtest::App;
using tabtest::Dp;

namespace {

// A page that counts its showings; tool pages answer a plain window.
class CCountingPage : public CPluginTabPage {
public:
    CCountingPage(int showType, HWND host = nullptr) : m_showType(showType), m_host(host) {}
    int GetShowType() override { return m_showType; }
    HWND GetHostHwnd() override { return m_host; }
    // Logs '+' for a showing and '-' for a hiding, so "+-" is a page shown and then hidden. The
    // answer 1 tells the container that the change worked.
    int Activate(bool show) override
    {
        shows += show ? '+' : '-';
        return 1;
    }
    std::string shows;

private:
    int m_showType;
    HWND m_host;
};

class TabBarTest : public ::testing::Test {
protected:
    void SetUp() override { App(); }
    // Called by hand after each scale of the first test and then again by gtest, so it must stand
    // a second call: the reset pointer skips the window part. Going back to 100 keeps a scale of
    // 200 out of the next test.
    void TearDown() override
    {
        if (m_host && m_host->IsWindow())
            m_host->DestroyWindow();
        m_host = nullptr;
        App().SetDefaultScale(100);
    }
    // The default scale is set before the host exists so that the host is created with it. Attach
    // takes over the new object's first reference without adding one, and UpdateWindow paints at
    // once, before the tests read places and pixels. The returned reference is good until
    // TearDown.
    tabtest::CTabHost& ShowHost(int scale = 100)
    {
        App().SetDefaultScale(scale);
        m_host.Attach(new tabtest::CTabHost);
        m_host->Create(nullptr, WS_POPUP, 0, 0, 0, 0, 0);
        m_host->ShowWindow(SW_SHOWNOACTIVATE);
        UpdateWindow(m_host->m_hWnd);
        return *m_host;
    }
    SOUI::SAutoRefPtr<tabtest::CTabHost> m_host;
};

std::wstring Caption(SOUI::SWindow* button)
{
    SOUI::SWindow* name = button ? button->FindChildByName(L"btn_name") : nullptr;
    return name ? name->GetWindowText().str() : L"<none>";
}

TEST_F(TabBarTest, ButtonsSitSideBySideAtEveryScale)
{
    for (int scale : {100, 200}) {
        SCOPED_TRACE(scale);
        tabtest::CTabHost& host = ShowHost(scale);
        SPluginTabViewTipWnd* tip = host.Tip();
        ASSERT_NE(nullptr, tip);
        tip->AddTab(1, L"Lesson", true, false);
        tip->AddTab(2, L"Code", false, false);
        tip->AddTab(3, L"Docs", false, false);
        SPluginTabBtnContainerWnd* bar = tip->GetTabBar();
        ASSERT_NE(nullptr, bar);
        // FALSE looks at the element's own flag, while the TRUE form after ShowTabBar needs its
        // parents to be visible too.
        EXPECT_FALSE(bar->IsVisible(FALSE));  // hidden until ShowTabBar
        tip->ShowTabBar(true);
        EXPECT_TRUE(bar->IsVisible(TRUE));

        // the bar ends where the refresh button begins
        SOUI::SWindow* refresh = host.FindChildByName(L"btn_refresh");
        ASSERT_NE(nullptr, refresh);
        EXPECT_EQ(refresh->GetWindowRect().left, bar->GetWindowRect().right);
        EXPECT_EQ(Dp(50, scale), bar->GetWindowRect().Height());

        // Places at scale 100: each button is 150 wide with 1 between neighbours, so the second
        // spans 172 to 322 and the third begins at 323. Dp turns them into pixels for the scale
        // under test.
        const int lefts[] = {21, 172, 323};
        for (int id = 1; id <= 3; ++id) {
            SOUI::SWindow* button = bar->GetButtonWnd(id);
            ASSERT_NE(nullptr, button);
            const SOUI::CRect rc = button->GetWindowRect();
            EXPECT_EQ(Dp(lefts[id - 1], scale), rc.left) << id;
            EXPECT_EQ(Dp(150, scale), rc.Width()) << id;
            EXPECT_EQ(Dp(4, scale), rc.top) << id;
            EXPECT_EQ(bar->GetWindowRect().bottom, rc.bottom) << id;
            SOUI::SWindow* name = button->FindChildByName(L"btn_name");
            ASSERT_NE(nullptr, name);
            EXPECT_EQ(rc.left + Dp(45, scale), name->GetWindowRect().left) << id;
            EXPECT_EQ(rc.top + Dp(5, scale), name->GetWindowRect().top) << id;
        }
        // the tree dump shows the same places on the screen
        RECT hostRc;
        GetWindowRect(host.m_hWnd, &hostRc);
        const std::string json = SOUI::testhooks::DumpTree(host);
        char want[96];
        // The dump holds screen coordinates, so the host's left edge is added to the third tab's
        // place. The text ends with the comma, which keeps a longer number with the same first
        // digits from matching.
        snprintf(want, sizeof(want), "\"class\":\"imgbtn\",\"rect\":[%ld,", hostRc.left + Dp(323, scale));
        EXPECT_NE(std::string::npos, json.find(want)) << want;
        TearDown();
    }
}

TEST_F(TabBarTest, SameIdTwiceRenamesAndRestylesOneButton)
{
    tabtest::CTabHost& host = ShowHost();
    SPluginTabViewTipWnd* tip = host.Tip();
    tip->AddTab(1, L"Lesson", false, false);
    tip->AddTab(2, L"Code", false, false);
    // The third argument is the tip flag and the fourth selects the tab. This second call for id 2
    // replaces caption and flag in place, and as none of the calls selects a tab, UpdateTip is
    // called by hand to make the refresh button follow.
    tip->AddTab(2, L"Code again", true, false);
    SPluginTabBtnContainerWnd* bar = tip->GetTabBar();
    EXPECT_EQ(2, bar->GetButtonCount());
    EXPECT_EQ(L"Code again", Caption(bar->GetButtonWnd(2)));
    tip->UpdateTip(2);  // the second call's tip flag
    EXPECT_TRUE(host.FindChildByName(L"btn_refresh")->IsVisible(FALSE));

    // every button carries the bar's skin and the named style of its class
    SOUI::SWindow* button = bar->GetButtonWnd(1);
    // Starts at -1 so that the 0 below can only come from the call.
    int style = -1;
    bar->GetButtonWnd(1, &style);
    EXPECT_EQ(0, style);
    ASSERT_NE(nullptr, button->GetSkin());
    EXPECT_EQ(SOUI::SStringW(L"skin_btncontainer0"), button->GetSkin()->GetName());
    EXPECT_EQ(SOUI::SStringW(L"btncontainer_font0"), button->GetAttribute(L"class"));
    // The class attribute is just a text; looking the name up shows that the style exists and has
    // content.
    const auto* named = App().GetResProviderMgr().GetStyle(L"btncontainer_font0");
    ASSERT_NE(nullptr, named);
    EXPECT_FALSE(named->empty());
}

TEST_F(TabBarTest, ClicksSelectPagesAndTheRefreshButtonFollowsTheTab)
{
    tabtest::CTabHost& host = ShowHost();
    SPluginTabViewTipWnd* tip = host.Tip();
    SPluginTabContainerWnd* pages = host.CreateTabContainer();
    ASSERT_NE(nullptr, pages);
    CCountingPage* web = new CCountingPage(0);
    CCountingPage* tool = new CCountingPage(2);
    pages->AddPage(1, web, false, true);
    pages->AddPage(2, tool, false, false);
    // Drops what adding the pages may have logged, so that the strings below hold the results of
    // the clicks alone.
    web->shows.clear();
    tool->shows.clear();

    SOUI::SWindow* refresh = host.FindChildByName(L"btn_refresh");
    EXPECT_FALSE(refresh->IsVisible(FALSE));
    tip->AddTab(1, L"Lesson", true, true);  // selected web tab: refresh shown at once
    EXPECT_TRUE(refresh->IsVisible(FALSE));
    tip->AddTab(2, L"Code", false, false);
    // Tab 1 was selected before the binding, so that selection did not show page 1. The first
    // click therefore hides nothing on the web page, and its log later reads "+" and not "-+".
    tip->BindTabContainer(pages);
    tip->ShowTabBar(true);
    SPluginTabBtnContainerWnd* bar = tip->GetTabBar();
    UpdateWindow(host.m_hWnd);

    tabtest::ClickTab(host, bar->GetButtonWnd(2));
    EXPECT_EQ("+", tool->shows);
    EXPECT_FALSE(refresh->IsVisible(FALSE));
    EXPECT_TRUE(bar->GetButtonWnd(2)->IsChecked());
    // the kit draws a checked button in its pushed state (once the mouse has left it)
    SendMessageW(host.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(5, 300));
    const SOUI::CRect rc2 = bar->GetButtonWnd(2)->GetWindowRect();
    const SOUI::CRect rc1 = bar->GetButtonWnd(1)->GetWindowRect();
    // Painting may lag behind the click, so the colour is polled up to the time limit instead of
    // being read once.
    EXPECT_TRUE(vanetest::WaitUntil(
        [&] { return SOUI::testhooks::ScreenPixel(host.m_hWnd, rc2.left + 4, rc2.top + 4) == RGB(0x2D, 0x8C, 0xF0); },
        tabtest::kWaitMs));
    EXPECT_EQ(RGB(0xE8, 0xEA, 0xEC), SOUI::testhooks::ScreenPixel(host.m_hWnd, rc1.left + 4, rc1.top + 4));

    tabtest::ClickTab(host, bar->GetButtonWnd(1));
    EXPECT_EQ("+-", tool->shows);
    EXPECT_EQ("+", web->shows);
    EXPECT_TRUE(refresh->IsVisible(FALSE));
    // the selected tab again: nothing shown or hidden, the tip updated again
    refresh->SetVisible(FALSE, TRUE);
    // The refresh button was hidden by hand just before, so finding it visible after this click
    // proves that the tip is updated even when the selected tab does not change.
    tabtest::ClickTab(host, bar->GetButtonWnd(1));
    EXPECT_EQ("+", web->shows);
    EXPECT_EQ("+-", tool->shows);
    EXPECT_TRUE(refresh->IsVisible(FALSE));

    // the page side selects the buttons too (the strip hears only the bar)
    pages->Select(2);
    EXPECT_TRUE(bar->GetButtonWnd(2)->IsChecked());
    EXPECT_FALSE(bar->GetButtonWnd(1)->IsChecked());
    pages->StopPlugins();
}

TEST_F(TabBarTest, RefreshAnimatesOnlyWhenTheHandlerSaysSo)
{
    tabtest::CTabHost& host = ShowHost();
    SPluginTabViewTipWnd* tip = host.Tip();
    tip->AddTab(1, L"Lesson", true, true);
    auto* ani = host.FindChildByName2<SOUI::SAnimateImgWnd>(L"aniRefresh");
    ASSERT_NE(nullptr, ani);
    SOUI::SWindow* refresh = host.FindChildByName(L"btn_refresh");
    const SOUI::CRect rc = refresh->GetWindowRect();
    const POINT corner = {rc.left + 2, rc.top + 2};  // on the button, beside the animation

    tabtest::ClickAt(host.m_hWnd, corner);  // no handler: nothing
    EXPECT_FALSE(ani->IsPlaying());
    int calls = 0;
    bool answer = false;
    // Both locals are captured by reference, so setting answer later changes what the installed
    // handler returns. The handler is called on each click, even while the animation plays; a true
    // answer is what starts it.
    tip->SetRefreshCallback([&] {
        ++calls;
        return answer;
    });
    tabtest::ClickAt(host.m_hWnd, corner);
    EXPECT_EQ(1, calls);
    EXPECT_FALSE(ani->IsPlaying());
    answer = true;
    tabtest::ClickAt(host.m_hWnd, corner);
    EXPECT_EQ(2, calls);
    EXPECT_TRUE(ani->IsPlaying());
    tabtest::ClickAt(host.m_hWnd, corner);  // already playing: not started again
    EXPECT_EQ(3, calls);
    EXPECT_TRUE(ani->IsPlaying());
}

TEST_F(TabBarTest, HideCurrentHostWndHidesOnlyVisibleToolWindowsOfToolPages)
{
    tabtest::CTabHost& host = ShowHost();
    SPluginTabContainerWnd* pages = host.CreateTabContainer();
    ASSERT_NE(nullptr, pages);
    auto window = [](bool visible) {
        return CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"tool", WS_POPUP | (visible ? WS_VISIBLE : 0), 0, 0, 30,
                               30, nullptr, nullptr, nullptr, nullptr);
    };
    HWND shown = window(true), hidden = window(false), webWnd = window(true);
    pages->AddPage(1, new CCountingPage(3, shown), false, false);
    pages->AddPage(2, new CCountingPage(3, hidden), false, false);
    pages->AddPage(3, new CCountingPage(0, webWnd), true, false);  // current, but not a tool page
    // Page 3 is the current one, yet the window of page 1 is hidden: the call reaches tool pages
    // that are not current. Only a window hidden by this call is noted, so RestoreHiddenWnds
    // leaves the one that was invisible before as it was.
    pages->HideCurrentHostWnd();
    EXPECT_FALSE(IsWindowVisible(shown));
    EXPECT_TRUE(IsWindowVisible(webWnd));
    EXPECT_EQ(std::vector<HWND>{shown}, pages->GetHiddenWnds());
    pages->RestoreHiddenWnds();
    EXPECT_TRUE(IsWindowVisible(shown));
    EXPECT_FALSE(IsWindowVisible(hidden));
    EXPECT_TRUE(pages->GetHiddenWnds().empty());
    pages->StopPlugins();
    for (HWND w : {shown, hidden, webWnd})
        DestroyWindow(w);
}

TEST_F(TabBarTest, WrapWindowWithoutAToolShowsTheLoadErrorAndTouchesNothing)
{
    tabtest::CTabHost& host = ShowHost();
    auto* wrap =
        dynamic_cast<SPluginWrapWnd*>(host.PageArea()->CreateChildren(L"<pluginWrapWnd pos=\"0, 0, -0, -0\" />"));
    ASSERT_NE(nullptr, wrap);
    EXPECT_EQ(nullptr, wrap->GetPlugin());
    ASSERT_NE(nullptr, wrap->GetErrorText());
    EXPECT_EQ(SOUI::SStringW(L"load error\uFF01"), wrap->GetErrorText()->GetWindowText());
    EXPECT_TRUE(wrap->GetLoadingLayer()->IsVisible(TRUE));
    EXPECT_EQ(wrap->GetWindowRect(), wrap->GetLoadingLayer()->GetWindowRect());  // it fills the control
    // Both answers are 1 even without a tool, so a container can switch to and from this page as
    // usual.
    EXPECT_EQ(1, wrap->Activate(false));
    EXPECT_EQ(1, wrap->Activate(true));
    // These two calls give nothing to compare; getting past them with no tool window is the check.
    wrap->FitPluginWnd();
    wrap->StopPlugins();
    EXPECT_EQ(3, wrap->GetShowType());
    EXPECT_EQ(0, wrap->IsDeletedByContainer());
    EXPECT_EQ(nullptr, wrap->GetHostHwnd());
}

}  // namespace
