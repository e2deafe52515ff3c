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
    if (numLock)
        state[VK_NUMLOCK] |= 1;
    if (capsLock)
        state[VK_CAPITAL] |= 1;
    SetKeyboardState(state);
}

const LPARAM kExtended = LPARAM(1) << 24;

}  // namespace

TEST(BrowserInput, KeyEventsCarryTheirTypeKeyAndModifiers)
{
    struct Case {
        const char* what;
        UINT msg;
        WPARAM key;
        LPARAM data;
        std::initializer_list<int> down;
        bool numLock;
        cef_key_event_type_t type;
        uint32 modifiers;
        int systemKey;
    } cases[] = {
        {"plain key", WM_KEYDOWN, 'A', 0x001E0001, {}, false, KEYEVENT_RAWKEYDOWN, 0, 0},
        {"key up", WM_KEYUP, 'A', 0xC01E0001, {}, false, KEYEVENT_KEYUP, 0, 0},
        {"character", WM_CHAR, 'a', 0x001E0001, {}, false, KEYEVENT_CHAR, 0, 0},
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
        {"system key up", WM_SYSKEYUP, VK_F4, 0xE03E0001, {}, false, KEYEVENT_KEYUP, 0, 1},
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
        EXPECT_EQ(int(c.data), event.native_key_code);
        EXPECT_EQ(c.modifiers, event.modifiers);
        EXPECT_EQ(c.systemKey, event.is_system_key);
        EXPECT_EQ(0, event.character);
    }
    SetKeys({}, false, true);
    EXPECT_EQ(uint32(EVENTFLAG_CAPS_LOCK_ON), TAVIX::Browser::GetKeyModifiers('A', 0));
    SetKeys({});
}

TEST(BrowserInput, MouseModifiersFromTheMessageAndTheKeyboard)
{
    SetKeys({VK_MENU}, true);
    EXPECT_EQ(uint32(EVENTFLAG_SHIFT_DOWN | EVENTFLAG_CONTROL_DOWN | EVENTFLAG_ALT_DOWN | EVENTFLAG_LEFT_MOUSE_BUTTON |
                     EVENTFLAG_MIDDLE_MOUSE_BUTTON | EVENTFLAG_RIGHT_MOUSE_BUTTON | EVENTFLAG_NUM_LOCK_ON),
              TAVIX::Browser::GetMouseModifiers(MK_SHIFT | MK_CONTROL | MK_LBUTTON | MK_MBUTTON | MK_RBUTTON));
    SetKeys({});
    EXPECT_EQ(uint32(EVENTFLAG_RIGHT_MOUSE_BUTTON), TAVIX::Browser::GetMouseModifiers(MK_RBUTTON));
}
