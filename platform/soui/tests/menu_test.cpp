// Pop-up menus on the test display: loading, item children, choosing an
// item, and the ways a menu closes without a choice.
#include "platform/soui/menu.h"

#include "platform/soui/tests/kit_fixture.h"

#include <gtest/gtest.h>

using namespace SOUI;
using kittest::App;

namespace {

// Drives pop-up menus through their own message loop and checks what they show, return and send to
// the owner window. TrackPopupMenu blocks until the menu closes, so each test first queues a task
// with PostUiTask; the task runs while the menu is open, looks at it and then posts the input that
// ends it. A task that didn't bring about a close would leave the test waiting inside
// TrackPopupMenu. COwner collects the WM_COMMAND messages, which are posted and so need a Pump
// before they are counted.
const COLORREF kHover = RGB(0xFF, 0x80, 0x00);
// Both colours must be exactly those the menu's resources paint, since pixels are compared without
// tolerance.
const COLORREF kFlag = RGB(0xC0, 0x20, 0x20);

// An owner window that records the commands it receives.
class COwner : public SHostWnd {
public:
    COwner() : SHostWnd(L"LAYOUT:XML_KITMAIN") {}
    std::vector<WPARAM> commands;
    LRESULT OnCommand(UINT, WPARAM wp, LPARAM)
    {
        commands.push_back(wp);
        return 0;
    }

    // The handler stands before the chain, so WM_COMMAND is recorded here, while other messages go
    // on to SHostWnd, which the window needs to work as a host.
    BEGIN_MSG_MAP_EX(COwner)
    MESSAGE_HANDLER_EX(WM_COMMAND, OnCommand)
    CHAIN_MSG_MAP(SHostWnd)
    END_MSG_MAP()
};

// Shown with activation (SW_SHOW), as a program shows its main window.
SAutoRefPtr<COwner> MakeOwner(kittest::CHostOwner& hosts)
{
    auto p = hosts.Own(new COwner);
    // The zero width and height leave the size to the layout.
    p->Create(nullptr, WS_POPUP, 0, 10, 10, 0, 0);
    p->ShowWindow(SW_SHOW);
    UpdateWindow(p->m_hWnd);
    return p;
}

// The centre of an entry in the menu window's client coordinates.
CPoint Centre(SMenuEx& menu, UINT id) { return menu.GetMenuItem(id)->GetWindowRect().CenterPoint(); }

// Posts the messages instead of sending them, so they wait in the queue until a message loop takes
// them, in this order. The point is in client coordinates of the window.
void PostClick(HWND hwnd, CPoint pt)
{
    PostMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(pt.x, pt.y));
    PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(pt.x, pt.y));
    PostMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(pt.x, pt.y));
}

}  // namespace

using KitMenu = kittest::CKitTest;

TEST_F(KitMenu, LoadsEntriesWithTheirChildren)
{
    App();
    SMenuEx menu;
    // Before anything is loaded, a lookup gives null and tracking returns 0 at once, without
    // waiting for input.
    EXPECT_EQ(nullptr, menu.GetMenuItem(1));
    EXPECT_EQ(0u, menu.TrackPopupMenu(0, 100, 100, nullptr));  // nothing loaded
    EXPECT_FALSE(menu.LoadMenu(L"SMENU:no_such_menu"));
    pugi::xml_document empty;
    empty.load_string("<menu><nonsense/></menu>");
    // A menu element without one usable entry counts as a failed load.
    EXPECT_FALSE(menu.LoadMenu(empty.first_child()));

    ASSERT_TRUE(menu.LoadMenu(L"SMENU:menu_kit"));
    // The count includes the separator: four items with the ids 1 to 4 and one line make 5, so the
    // valid positions are 0 to 4.
    EXPECT_EQ(5, menu.GetItemCount());
    SWindow* about = menu.GetMenuItem(1);
    ASSERT_NE(nullptr, about);
    EXPECT_EQ(SStringW(L"About"), about->GetWindowText());
    EXPECT_EQ(SStringW(L"kit_hello"), menu.GetMenuItem(2)->GetWindowText());  // string ids resolve
    // With TRUE the number is a position counted from 0, not an id. Position 0 holds id 1 and
    // position 2 the separator, which shifts the items after it, so id 4 also stands at position
    // 4.
    EXPECT_EQ(about, menu.GetMenuItem(0, TRUE));
    EXPECT_NE(nullptr, dynamic_cast<SMenuExSep*>(menu.GetMenuItem(2, TRUE)));
    EXPECT_EQ(menu.GetMenuItem(4), menu.GetMenuItem(4, TRUE));
    EXPECT_TRUE(menu.GetMenuItem(3)->IsDisabled());
    EXPECT_FALSE(menu.GetMenuItem(2)->IsDisabled());
    EXPECT_EQ(nullptr, menu.GetMenuItem(99));
    EXPECT_EQ(nullptr, menu.GetMenuItem(5, TRUE));
    SWindow* flag = about->FindChildByName(L"updateFlag");
    ASSERT_NE(nullptr, flag);
    EXPECT_TRUE(flag->IsVisible(TRUE));
    EXPECT_FALSE(IsWindowVisible(menu.GetHwnd()));  // hidden until opened

    // loading again replaces the entries; the window goes with the menu
    HWND first = menu.GetHwnd();
    pugi::xml_document doc;
    doc.load_string("<menu><item id=\"7\" text=\"Only\"/></menu>");
    // The entries belong to the window that is replaced here, so about and flag must not be used
    // after this call.
    ASSERT_TRUE(menu.LoadMenu(doc.first_child()));
    EXPECT_FALSE(IsWindow(first));
    EXPECT_EQ(1, menu.GetItemCount());
    EXPECT_EQ(nullptr, menu.GetMenuItem(1));
    HWND second = menu.GetHwnd();
    {
        // Lives in its own block so that its destructor runs before the handle is checked again.
        SMenuEx scoped;
        ASSERT_TRUE(scoped.LoadMenu(doc.first_child()));
        second = scoped.GetHwnd();
        EXPECT_TRUE(IsWindow(second));
    }
    EXPECT_FALSE(IsWindow(second));
}

TEST_F(KitMenu, ChosenItemReachesTheOwnerAsCommand)
{
    App();
    auto owner = MakeOwner(m_hosts);
    SMenuEx menu;
    ASSERT_TRUE(menu.LoadMenu(L"SMENU:menu_kit"));

    for (BOOL flagShown : {TRUE, FALSE}) {
        SCOPED_TRACE(flagShown);
        owner->commands.clear();
        // Set while the menu is closed; both states must show up correctly when the same menu is
        // opened again.
        menu.GetMenuItem(1)->FindChildByName(L"updateFlag")->SetVisible(flagShown);
        bool checked = false;
        // Queued before TrackPopupMenu is called, because nothing after that call runs until the
        // menu has closed. Capturing by reference works since the locals outlive the call.
        App().PostUiTask([&] {
            HWND hwnd = menu.GetHwnd();
            EXPECT_TRUE(menu.IsTracking());
            EXPECT_TRUE(IsWindowVisible(hwnd));
            EXPECT_TRUE(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
            RECT rc;
            GetWindowRect(hwnd, &rc);
            EXPECT_EQ(200, rc.left);
            EXPECT_EQ(150, rc.top);
            // the flag inside item 1 is on screen only when shown
            CRect rcFlag = menu.GetMenuItem(1)->FindChildByName(L"updateFlag")->GetWindowRect();
            CPoint f = rcFlag.CenterPoint();
            if (flagShown)
                EXPECT_TRUE(kittest::WaitForPixel(hwnd, f.x, f.y, kFlag));
            else {
                // There is no event to wait for when something must stay absent, so the menu gets
                // 200 ms to paint and the pixel is then read once.
                kittest::Pump(200);
                EXPECT_NE(kFlag, testhooks::ScreenPixel(hwnd, f.x, f.y));
            }
            // the item under the mouse is highlighted
            CRect rc2 = menu.GetMenuItem(2)->GetWindowRect();
            PostMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(rc2.right - 4, rc2.top + 3));
            EXPECT_TRUE(kittest::WaitForPixel(hwnd, rc2.right - 4, rc2.top + 3, kHover));
            // a click on the disabled item or the separator chooses nothing
            PostClick(hwnd, Centre(menu, 3));
            // The separator is fetched by position, as it has no id that Centre could look up.
            PostClick(hwnd, menu.GetMenuItem(2, TRUE)->GetWindowRect().CenterPoint());
            kittest::Pump(100);
            EXPECT_TRUE(menu.IsTracking());
            // Set just before the click that closes the menu, so the check after TrackPopupMenu
            // shows that the task really ran this far.
            checked = true;
            PostClick(hwnd, Centre(menu, 2));
        });
        EXPECT_EQ(2u, menu.TrackPopupMenu(0, 200, 150, owner->m_hWnd));
        EXPECT_TRUE(checked);
        EXPECT_FALSE(menu.IsTracking());
        EXPECT_FALSE(IsWindowVisible(menu.GetHwnd()));
        kittest::Pump(50);
        ASSERT_EQ(1u, owner->commands.size());  // posted, as a native menu does
        // The low word holds the chosen id and the high word is 0, as in a native menu's command.
        EXPECT_EQ(MAKEWPARAM(2, 0), owner->commands[0]);
    }

    // with TPM_RETURNCMD the id is only returned; the menu opens again
    // without the earlier highlight, and a real mouse click chooses
    owner->commands.clear();
    App().PostUiTask([&] {
        CRect rc2 = menu.GetMenuItem(2)->GetWindowRect();
        kittest::Pump(100);
        // The same point that showed the highlight in the earlier rounds, so a highlight left over
        // from them would be seen here.
        EXPECT_NE(kHover, testhooks::ScreenPixel(menu.GetHwnd(), rc2.right - 4, rc2.top + 3));
        POINT pt = Centre(menu, 4);
        // SetCursorPos takes screen coordinates, while Centre gives client ones.
        ClientToScreen(menu.GetHwnd(), &pt);
        SetCursorPos(pt.x, pt.y);
        INPUT in[2] = {};
        in[0].type = in[1].type = INPUT_MOUSE;
        in[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
        in[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
        // Lets the menu handle the cursor's move before the button goes down.
        kittest::Pump(50);
        SendInput(2, in, sizeof(INPUT));
    });
    EXPECT_EQ(4u, menu.TrackPopupMenu(TPM_RETURNCMD, 200, 150, owner->m_hWnd));
    // Gives a wrongly posted command time to arrive; without it the empty list would prove
    // nothing.
    kittest::Pump(50);
    EXPECT_TRUE(owner->commands.empty());
    owner->DestroyWindow();
}

TEST_F(KitMenu, ClosesWithoutChoiceOnEscapeClickElsewhereOrFocusLoss)
{
    App();
    auto owner = MakeOwner(m_hosts);
    SMenuEx menu;
    ASSERT_TRUE(menu.LoadMenu(L"SMENU:menu_kit"));
    RECT wa;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &wa, 0);
    // Each case gets both window handles, since several send their input to the owner: an open
    // menu must also react to keys and clicks meant for another window. The focus loss is sent,
    // not posted, so it is handled while the task is still running.
    struct Case {
        const char* name;
        std::function<void(HWND menuWnd, HWND ownerWnd)> close;
    } cases[] = {
        {"escape", [](HWND m, HWND) { PostMessageW(m, WM_KEYDOWN, VK_ESCAPE, 0); }},
        {"escape to another window", [](HWND, HWND o) { PostMessageW(o, WM_KEYDOWN, VK_ESCAPE, 0); }},
        {"click on the owner", [](HWND, HWND o) { PostMessageW(o, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5)); }},
        {"right click on the owner",
         [](HWND, HWND o) { PostMessageW(o, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(5, 5)); }},
        {"focus loss", [](HWND m, HWND o) { SendMessageW(m, WM_ACTIVATE, WA_INACTIVE, LPARAM(o)); }},
        {"close", [](HWND m, HWND) { PostMessageW(m, WM_CLOSE, 0, 0); }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        owner->commands.clear();
        App().PostUiTask([&] {
            HWND m = menu.GetHwnd();
            // opened at the bottom-right corner of the work area: the menu
            // stays on screen
            RECT rc;
            GetWindowRect(m, &rc);
            EXPECT_GE(rc.left, wa.left);
            EXPECT_GE(rc.top, wa.top);
            EXPECT_LE(rc.right, wa.right);
            EXPECT_LE(rc.bottom, wa.bottom);
            c.close(m, owner->m_hWnd);
        });
        // Asks for a spot 2 pixels from the right and bottom edges of the work area, where the
        // menu can't fit, so it has to be moved to pass the bounds checks in the task.
        EXPECT_EQ(0u, menu.TrackPopupMenu(0, wa.right - 2, wa.bottom - 2, owner->m_hWnd));
        EXPECT_FALSE(IsWindowVisible(menu.GetHwnd()));
        kittest::Pump(50);
        EXPECT_TRUE(owner->commands.empty());
    }
    // the menu still opens and works after all that
    App().PostUiTask([&] { PostClick(menu.GetHwnd(), Centre(menu, 1)); });
    EXPECT_EQ(1u, menu.TrackPopupMenu(TPM_RETURNCMD, 50, 50, owner->m_hWnd));
    owner->DestroyWindow();
}

TEST_F(KitMenu, EndsWhenTheOwnerIsDestroyed)
{
    App();
    auto owner = MakeOwner(m_hosts);
    SMenuEx menu;
    ASSERT_TRUE(menu.LoadMenu(L"SMENU:menu_kit"));
    // Destroys the window while the menu is tracking. The COwner object itself stays alive, held
    // by the local pointer and by m_hosts, and tracking must end with 0 as if nothing had been
    // chosen.
    App().PostUiTask([&] { owner->DestroyWindow(); });
    EXPECT_EQ(0u, menu.TrackPopupMenu(0, 100, 100, owner->m_hWnd));
    EXPECT_FALSE(menu.IsTracking());
}
