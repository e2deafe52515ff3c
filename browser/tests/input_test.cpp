// Keyboard and mouse messages of a page window turned into the framework's
// events: the key table with modifier states set through SetKeyboardState,
// and what the framework's browser receives for clicks, moves and wheels.
#include <algorithm>
#include <cstdio>

#include "browser/tests/browser_test_env.h"

using namespace browsertest;

namespace {

// Sets the keyboard state of this thread: the keys held down and the
// toggled locks; everything else up and off.
void SetKeys(std::initializer_list<int> down, bool numLock = false, bool capsLock = false)
{
    BYTE state[256] = {};
    for (int key : down)
        state[key] = 0x80;
    // The high bit means the key is held, the low bit that a lock is toggled on, so Num Lock can
    // be on without its key being down.
    if (numLock)
        state[VK_NUMLOCK] |= 1;
    if (capsLock)
        state[VK_CAPITAL] |= 1;
    SetKeyboardState(state);
}

// Bit 24 of a key message's lParam, the extended-key flag. It separates keys that share a virtual
// key code: the key-pad Enter has it and the main Enter does not, while for arrows the cursor
// block has it and the key pad does not.
const LPARAM kExtended = LPARAM(1) << 24;

}  // namespace

// Calls the translation directly, with no window or running browser, so each row depends only on
// the message and the keyboard state set for it.
TEST(BrowserInput, KeyEventsCarryTheirTypeKeyAndModifiers)
{
    struct Case {
        const char* what;
        UINT msg;
        WPARAM key;
        // The message's lParam: repeat count in the low word, scan code in bits 16 to 23, flags
        // above. 0x001E0001 is one press of scan code 0x1E.
        LPARAM data;
        // The sided Shift, Control and Alt rows list both the general and the sided code, because
        // SetKeyboardState stores the table as given and does not derive VK_SHIFT from VK_LSHIFT.
        // The Windows key rows hold nothing down, so their side has to come from the key code
        // itself.
        std::initializer_list<int> down;
        bool numLock;
        cef_key_event_type_t type;
        // The complete expected set: it is compared for equality, so an extra flag fails as surely
        // as a missing one.
        uint32 modifiers;
        // Follows the message, not the Alt key: the system key up row expects 1 with nothing held
        // down.
        int systemKey;
    } cases[] = {
        {"plain key", WM_KEYDOWN, 'A', 0x001E0001, {}, false, KEYEVENT_RAWKEYDOWN, 0, 0},
        {"key up", WM_KEYUP, 'A', LPARAM(0xC01E0001), {}, false, KEYEVENT_KEYUP, 0, 0},
        // 'a' is 97, the number of the key-pad 1 key: a character is no key-pad key
        {"character", WM_CHAR, 'a', 0x001E0001, {}, false, KEYEVENT_CHAR, 0, 0},
        {"character with shift",
         WM_CHAR,
         'm',
         0x00320001,
         {VK_SHIFT},
         true,
         KEYEVENT_CHAR,
         EVENTFLAG_SHIFT_DOWN | EVENTFLAG_NUM_LOCK_ON,
         0},
        {"dead character", WM_DEADCHAR, '^', 0, {}, false, KEYEVENT_CHAR, 0, 0},
        {"unicode character", WM_UNICHAR, 0x4e2d, 0, {}, false, KEYEVENT_CHAR, 0, 0},
        {"ctrl+shift",
         WM_KEYDOWN,
         'S',
         0,
         {VK_CONTROL, VK_SHIFT},
         false,
         KEYEVENT_RAWKEYDOWN,
         EVENTFLAG_CONTROL_DOWN | EVENTFLAG_SHIFT_DOWN,
         0},
        {"alt+F4", WM_SYSKEYDOWN, VK_F4, 0x203E0001, {VK_MENU}, false, KEYEVENT_RAWKEYDOWN, EVENTFLAG_ALT_DOWN, 1},
        {"system key up", WM_SYSKEYUP, VK_F4, LPARAM(0xE03E0001), {}, false, KEYEVENT_KEYUP, 0, 1},
        {"system character", WM_SYSCHAR, 'x', 0x20000001, {}, false, KEYEVENT_CHAR, 0, 1},
        {"main Enter", WM_KEYDOWN, VK_RETURN, 0x001C0001, {}, false, KEYEVENT_RAWKEYDOWN, 0, 0},
        {"keypad Enter",
         WM_KEYDOWN,
         VK_RETURN,
         0x001C0001 | kExtended,
         {},
         false,
         KEYEVENT_RAWKEYDOWN,
         EVENTFLAG_IS_KEY_PAD,
         0},
        {"cursor-block arrow", WM_KEYDOWN, VK_LEFT, 0x004B0001 | kExtended, {}, false, KEYEVENT_RAWKEYDOWN, 0, 0},
        {"keypad arrow", WM_KEYDOWN, VK_LEFT, 0x004B0001, {}, false, KEYEVENT_RAWKEYDOWN, EVENTFLAG_IS_KEY_PAD, 0},
        {"keypad digit",
         WM_KEYDOWN,
         VK_NUMPAD7,
         0x00470001,
         {},
         true,
         KEYEVENT_RAWKEYDOWN,
         EVENTFLAG_IS_KEY_PAD | EVENTFLAG_NUM_LOCK_ON,
         0},
        {"keypad divide",
         WM_KEYDOWN,
         VK_DIVIDE,
         0x00350001 | kExtended,
         {},
         false,
         KEYEVENT_RAWKEYDOWN,
         EVENTFLAG_IS_KEY_PAD,
         0},
        {"left shift",
         WM_KEYDOWN,
         VK_SHIFT,
         0x002A0001,
         {VK_SHIFT, VK_LSHIFT},
         false,
         KEYEVENT_RAWKEYDOWN,
         EVENTFLAG_SHIFT_DOWN | EVENTFLAG_IS_LEFT,
         0},
        {"right control",
         WM_KEYDOWN,
         VK_CONTROL,
         0x001D0001 | kExtended,
         {VK_CONTROL, VK_RCONTROL},
         false,
         KEYEVENT_RAWKEYDOWN,
         EVENTFLAG_CONTROL_DOWN | EVENTFLAG_IS_RIGHT,
         0},
        {"right alt",
         WM_SYSKEYDOWN,
         VK_MENU,
         0x20380001 | kExtended,
         {VK_MENU, VK_RMENU},
         false,
         KEYEVENT_RAWKEYDOWN,
         EVENTFLAG_ALT_DOWN | EVENTFLAG_IS_RIGHT,
         1},
        {"left Windows key", WM_KEYDOWN, VK_LWIN, 0x015B0001, {}, false, KEYEVENT_RAWKEYDOWN, EVENTFLAG_IS_LEFT, 0},
        {"right Windows key", WM_KEYDOWN, VK_RWIN, 0x015C0001, {}, false, KEYEVENT_RAWKEYDOWN, EVENTFLAG_IS_RIGHT, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetKeys(c.down, c.numLock);
        const CefKeyEvent event = TAVIX::Browser::MakeKeyEvent(c.msg, c.key, c.data);
        EXPECT_EQ(c.type, event.type);
        EXPECT_EQ(int(c.key), event.windows_key_code);
        // A key-up lParam has its top bit set, so 0xC01E0001 becomes -1071775743 as an int; both
        // sides have to be narrowed alike.
        EXPECT_EQ(int(c.data), event.native_key_code);
        EXPECT_EQ(c.modifiers, event.modifiers);
        EXPECT_EQ(c.systemKey, event.is_system_key);
        // The character travels in windows_key_code, so 'a' arrives there as 97 and this field
        // stays 0 even for WM_CHAR.
        EXPECT_EQ(0, event.character);
    }
    // The rows have no column for Caps Lock, so its flag is checked separately here.
    SetKeys({}, false, true);
    EXPECT_EQ(uint32(EVENTFLAG_CAPS_LOCK_ON), TAVIX::Browser::GetKeyModifiers('A', 0));
    // The keyboard state belongs to the thread and outlives the test, so it is cleared for the
    // tests that follow.
    SetKeys({});
}

TEST(BrowserInput, MouseModifiersFromTheMessageAndTheKeyboard)
{
    // A mouse message's wParam has no bit for Alt or Num Lock, so these two must come from the
    // keyboard. Shift and Control are left up here, which shows that their flags come from the MK_
    // bits.
    SetKeys({VK_MENU}, true);
    EXPECT_EQ(uint32(EVENTFLAG_SHIFT_DOWN | EVENTFLAG_CONTROL_DOWN | EVENTFLAG_ALT_DOWN | EVENTFLAG_LEFT_MOUSE_BUTTON |
                     EVENTFLAG_MIDDLE_MOUSE_BUTTON | EVENTFLAG_RIGHT_MOUSE_BUTTON | EVENTFLAG_NUM_LOCK_ON),
              TAVIX::Browser::GetMouseModifiers(MK_SHIFT | MK_CONTROL | MK_LBUTTON | MK_MBUTTON | MK_RBUTTON));
    SetKeys({});
    EXPECT_EQ(uint32(EVENTFLAG_RIGHT_MOUSE_BUTTON), TAVIX::Browser::GetMouseModifiers(MK_RBUTTON));
}

namespace {

// Returns a copy, so a log taken before a message is not changed by it. A page without a browser
// gives an empty log, which fails the count check in the test below.
std::vector<std::string> InputLog(TAVIX::CefWnd& page)
{
    cef::test::BrowserInfo info;
    return BrowserInfoOf(page, info) ? info.inputLog : std::vector<std::string>();
}

// Wheel messages carry screen coordinates, unlike the other mouse messages here, which carry
// client ones. Converting from client 30,40 lets the steps expect x=30 y=40 wherever the window
// stands.
LPARAM ScreenPoint(HWND hwnd, int x, int y)
{
    POINT pt = {x, y};
    ClientToScreen(hwnd, &pt);
    return MAKELPARAM(pt.x, pt.y);
}

}  // namespace

// What reaches the framework for the page window's mouse and key messages.
TEST_F(CPageTest, MouseAndKeyMessagesReachTheBrowserTranslated)
{
    SSeen seen;
    CRecordingCefWnd* page = NewPage(seen);
    ASSERT_NE(nullptr, page);
    ASSERT_TRUE(LoadAndWait(*page, PageA("/empty.html")));
    const HWND hwnd = page->m_hWnd;
    // The steps depend on their order. The page is 600 by 400, so x=700 lies outside it: between
    // button down and button up that move is logged with leave=0, and the same move after the
    // release with leave=1.
    struct Step {
        UINT msg;
        // For a wheel the high word is the signed delta, so WORD(-120) comes out as dy=-120. With
        // Shift the delta goes sideways instead, 120 giving dx=120 dy=0, and the logged modifiers
        // stay 0.
        WPARAM wParam;
        LPARAM lParam;
        std::initializer_list<int> keysDown;
        // Modifiers are the sum of the event flags: Shift 2, Control 4, Alt 8, left button 16,
        // middle 32, right 64. The middle click with all three keys is 2+4+8+32 = 46.
        const char* logged;
    } steps[] = {
        {WM_MOUSEMOVE, 0, MAKELPARAM(50, 60), {}, "move x=50 y=60 modifiers=0 leave=0"},
        {WM_MOUSEMOVE, 0, MAKELPARAM(-5, 60), {}, "move x=-5 y=60 modifiers=0 leave=1"},
        {WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 20), {}, "click x=10 y=20 modifiers=16 button=0 up=0 count=1"},
        // dragging out while the window holds the mouse is no leave
        {WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(700, 20), {}, "move x=700 y=20 modifiers=16 leave=0"},
        {WM_LBUTTONUP, 0, MAKELPARAM(700, 20), {}, "click x=700 y=20 modifiers=0 button=0 up=1 count=1"},
        {WM_MOUSEMOVE, 0, MAKELPARAM(700, 20), {}, "move x=700 y=20 modifiers=0 leave=1"},
        {WM_RBUTTONDBLCLK, MK_RBUTTON, MAKELPARAM(5, 6), {}, "click x=5 y=6 modifiers=64 button=2 up=0 count=2"},
        {WM_RBUTTONUP, 0, MAKELPARAM(5, 6), {}, "click x=5 y=6 modifiers=0 button=2 up=1 count=1"},
        {WM_MBUTTONDOWN,
         MK_MBUTTON | MK_SHIFT | MK_CONTROL,
         MAKELPARAM(7, 8),
         {VK_MENU},
         "click x=7 y=8 modifiers=46 button=1 up=0 count=1"},
        {WM_MBUTTONDBLCLK, MK_MBUTTON, MAKELPARAM(7, 8), {}, "click x=7 y=8 modifiers=32 button=1 up=0 count=2"},
        {WM_MOUSEWHEEL,
         MAKEWPARAM(0, WORD(-120)),
         ScreenPoint(hwnd, 30, 40),
         {},
         "wheel x=30 y=40 modifiers=0 dx=0 dy=-120"},
        {WM_MOUSEWHEEL,
         MAKEWPARAM(MK_SHIFT, 120),
         ScreenPoint(hwnd, 30, 40),
         {VK_SHIFT},
         "wheel x=30 y=40 modifiers=0 dx=120 dy=0"},
        {WM_KEYDOWN, 'A', 0x001E0001, {VK_CONTROL}, "key type=0 modifiers=4 code=65 native=1966081 system=0"},
        {WM_CHAR, 'a', 0x001E0001, {}, "key type=3 modifiers=0 code=97 native=1966081 system=0"},
        {WM_SYSKEYUP, VK_MENU, LPARAM(0xC0380001), {}, "key type=2 modifiers=0 code=18 native=-1070071807 system=1"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.logged);
        SetKeys(step.keysDown);
        const size_t before = InputLog(*page).size();
        // SendMessageW returns only after the window has handled the message, so the log is read
        // at once, without a wait.
        SendMessageW(hwnd, step.msg, step.wParam, step.lParam);
        const std::vector<std::string> log = InputLog(*page);
        // Exactly one entry per message: a dropped or doubled event stops the test here, before
        // back() is read from a log that may be empty.
        ASSERT_EQ(before + 1, log.size());
        EXPECT_EQ(step.logged, log.back());
        if (step.msg == WM_LBUTTONDOWN) {
            EXPECT_EQ(hwnd, GetCapture());
        }
        // the window's own capture goes with the button
        if (step.msg == WM_LBUTTONUP) {
            EXPECT_NE(hwnd, GetCapture());
        }
    }
    SetKeys({});

    // while the mouse is out of the page the page's cursor is not taken
    HCURSOR wait = LoadCursorW(nullptr, IDC_WAIT), arrow = LoadCursorW(nullptr, IDC_ARROW);
    // The mouse leaves first and the wait cursor is set after it, so a later change could only
    // come from the page. Settle gives such a change time to show up, as there is no event to wait
    // for when nothing should happen.
    SendMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(-1, -1));
    SetCursor(wait);
    Settle();
    EXPECT_TRUE(page->GetBrowser()->IsMouseOutside());
    EXPECT_EQ(wait, GetCursor());
    SendMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(1, 1));
    // Back inside, the page's arrow must replace the wait cursor; it may need more framework work
    // to arrive, hence the polling.
    EXPECT_TRUE(Wait([&] { return GetCursor() == arrow; }));
}
