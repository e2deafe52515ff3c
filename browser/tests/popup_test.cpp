// The pop-up web window: the page's title in its title bar, the work area
// covered, the page's bridge calls swallowed, and both ways of closing.
#include "browser/popup_web_wnd.h"
#include "browser/tests/browser_test_env.h"
#include "platform/soui/test_hooks.h"

using namespace browsertest;

namespace {

// An owner that records the close requests of its pop-ups.
class COwner : public SOUI::SHostWnd {
public:
    std::vector<WPARAM> closed;

    BEGIN_MSG_MAP_EX(COwner)
    MESSAGE_HANDLER_EX(UM_POPUP_CLOSED, OnPopupClosed)
    CHAIN_MSG_MAP(SOUI::SHostWnd)
    END_MSG_MAP()

protected:
    LRESULT OnPopupClosed(UINT msg, WPARAM wParam, LPARAM lParam)
    {
        closed.push_back(wParam);
        return 0;
    }
};

class CPopupTest : public testing::Test {
protected:
    void SetUp() override
    {
        App();
        ASSERT_TRUE(cef::test::IsRunning());
        m_owner.Attach(new COwner);
        m_owner->Create(nullptr, WS_POPUP, 0, 30, 30, 200, 100);
        m_owner->ShowWindow(SW_SHOWNOACTIVATE);
    }
    void TearDown() override
    {
        if (m_owner && m_owner->IsWindow())
            m_owner->DestroyWindow();
        m_owner = nullptr;
    }

    // Opens a pop-up the way its creators do.
    TAVIX::PopupWebWnd* Open(const std::wstring& url, bool selfClosing)
    {
        auto* popup = new TAVIX::PopupWebWnd;
        popup->SetUrl(url.c_str());
        popup->SetOwnerHwnd(m_owner->m_hWnd);
        popup->SetSelfClosing(selfClosing);
        if (!popup->Create(m_owner->m_hWnd, WS_POPUP, 0, 0, 0, 0, 0)) {
            popup->Release();
            return nullptr;
        }
        popup->SendMessage(WM_INITDIALOG);
        popup->ShowWindow(SW_SHOWNOACTIVATE);
        return popup;
    }

    SOUI::SAutoRefPtr<COwner> m_owner;
};

int BrowserIdOf(TAVIX::PopupWebWnd& popup)
{
    TAVIX::CefWnd* page = popup.GetPage();
    CefRefPtr<CefBrowser> browser = page && page->GetBrowser() ? page->GetBrowser()->GetCefBrowser() : nullptr;
    return browser ? browser->GetIdentifier() : 0;
}

bool BrowserClosed(int id)
{
    cef::test::BrowserInfo info;
    return cef::test::GetBrowserInfo(id, info) && info.closed;
}

}  // namespace

TEST_F(CPopupTest, TitleFollowsThePageOverTheWorkAreaAndBridgeCallsAreSwallowed)
{
    TAVIX::PopupWebWnd* popup = Open(PageA("/titles.html"), false);
    ASSERT_NE(nullptr, popup);
    ASSERT_NE(nullptr, popup->GetPage());
    auto* title = popup->FindChildByName2<SOUI::SStatic>(L"browtitle");
    ASSERT_NE(nullptr, title);
    // at each title event the title bar already shows it
    std::vector<std::wstring> shown;
    std::vector<int> handledBefore;
    SOUI::SEventSet* events = popup->GetPage()->GetEventSet();
    events->subscribeEvent(TAVIX::EventTitleChange::EventID, [&](SOUI::EventArgs* e) {
        EXPECT_EQ(static_cast<TAVIX::EventTitleChange*>(e)->title, title->GetWindowText());
        shown.push_back(title->GetWindowText().c_str());
        return false;
    });
    events->subscribeEvent(TAVIX::EventWebViewNotify::EventID, [&](SOUI::EventArgs* e) {
        handledBefore.push_back(e->handled);
        return false;
    });
    ASSERT_TRUE(Wait([&] { return !shown.empty() && shown.back() == L"third"; }));

    RECT workArea = {}, window = {};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &workArea, 0);
    GetWindowRect(popup->m_hWnd, &window);
    EXPECT_TRUE(EqualRect(&workArea, &window));

    // the provider's own page, whose calls a page window would pass on
    popup->GetPage()->LoadUrl(PageA("/bridge.html").c_str());
    ASSERT_TRUE(Wait([&] { return handledBefore.size() == 2; }));
    EXPECT_EQ(std::vector<int>({1, 1}), handledBefore);
    EXPECT_EQ(0, int(popup->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0)));

    // close: hidden, and the owner is asked to destroy it
    const int browserId = BrowserIdOf(*popup);
    ASSERT_TRUE(SOUI::testhooks::ClickByName(*popup, L"btn_close"));
    EXPECT_FALSE(popup->IsWindowVisible());
    ASSERT_TRUE(Wait([&] { return !m_owner->closed.empty(); }));
    ASSERT_EQ(1u, m_owner->closed.size());
    EXPECT_EQ(WPARAM(popup), m_owner->closed[0]);
    // the owner takes only a live pop-up of its own that asked to close
    EXPECT_EQ(nullptr, TAVIX::PopupWebWnd::FromClosedMessage(WPARAM(0x1234), m_owner->m_hWnd));
    EXPECT_EQ(nullptr, TAVIX::PopupWebWnd::FromClosedMessage(m_owner->closed[0], GetDesktopWindow()));
    TAVIX::PopupWebWnd* closing = TAVIX::PopupWebWnd::FromClosedMessage(m_owner->closed[0], m_owner->m_hWnd);
    ASSERT_EQ(popup, closing);
    closing->DestroyWindow();
    closing->Release();
    EXPECT_TRUE(Wait([&] { return BrowserClosed(browserId); }));
    EXPECT_EQ(nullptr, TAVIX::PopupWebWnd::FromClosedMessage(m_owner->closed[0], m_owner->m_hWnd));
}

// A pop-up opened by a tab page closes for good by itself: its browser does
// not go on running behind a hidden window, and its owner gets no request.
TEST_F(CPopupTest, SelfClosingFormDestroysItselfAndItsBrowser)
{
    TAVIX::PopupWebWnd* popup = Open(PageA("/empty.html"), true);
    ASSERT_NE(nullptr, popup);
    ASSERT_TRUE(Wait([&] {
        cef::test::BrowserInfo info;
        return cef::test::GetBrowserInfo(BrowserIdOf(*popup), info) && info.title == L"empty";
    }));
    const int browserId = BrowserIdOf(*popup);
    const HWND hwnd = popup->m_hWnd;
    ASSERT_TRUE(SOUI::testhooks::ClickByName(*popup, L"btn_close"));
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_TRUE(Wait([&] { return BrowserClosed(browserId); }));
    Settle();
    EXPECT_TRUE(m_owner->closed.empty());
}
