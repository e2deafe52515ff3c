// Keyboard and mouse messages of a browser's host, turned into the
// framework's key and mouse events.
#include "browser/browser_client.h"

#include <windowsx.h>

namespace TAVIX {

namespace {

// Bit 24 of a key message's lParam marks the extended keys, which tells key-pad Enter from the
// main one and the arrow block from the key-pad.
const LPARAM kExtendedKeyBit = LPARAM(1) << 24;

// The low bit of the key state is the toggle, which stays on after the key is released; the high
// bit is the pressed state.
bool IsToggled(int virtualKey) { return (::GetKeyState(virtualKey) & 1) != 0; }

}  // namespace

// The pressed bit is the sign bit of the returned SHORT, hence the test for a negative value. The
// state matches the message being handled, not the keyboard at this instant.
bool Browser::IsKeyDown(int virtualKey) { return ::GetKeyState(virtualKey) < 0; }

// Shift, Control, Alt and the locks come from the key state; the key-pad and left or right flags
// depend on wParam as a virtual key, which is why MakeKeyEvent strips them for characters.
uint32 Browser::GetKeyModifiers(WPARAM wParam, LPARAM lParam)
{
    uint32 modifiers = 0;
    if (IsKeyDown(VK_SHIFT))
        modifiers |= EVENTFLAG_SHIFT_DOWN;
    if (IsKeyDown(VK_CONTROL))
        modifiers |= EVENTFLAG_CONTROL_DOWN;
    if (IsKeyDown(VK_MENU))
        modifiers |= EVENTFLAG_ALT_DOWN;
    if (IsToggled(VK_NUMLOCK))
        modifiers |= EVENTFLAG_NUM_LOCK_ON;
    if (IsToggled(VK_CAPITAL))
        modifiers |= EVENTFLAG_CAPS_LOCK_ON;
    const bool extended = (lParam & kExtendedKeyBit) != 0;
    switch (wParam) {
    case VK_RETURN:
        if (extended)
            modifiers |= EVENTFLAG_IS_KEY_PAD;
        break;
    case VK_CLEAR:
    case VK_NUMPAD0:
    case VK_NUMPAD1:
    case VK_NUMPAD2:
    case VK_NUMPAD3:
    case VK_NUMPAD4:
    case VK_NUMPAD5:
    case VK_NUMPAD6:
    case VK_NUMPAD7:
    case VK_NUMPAD8:
    case VK_NUMPAD9:
    case VK_MULTIPLY:
    case VK_ADD:
    case VK_SUBTRACT:
    case VK_DECIMAL:
    case VK_DIVIDE:
    case VK_NUMLOCK:
        modifiers |= EVENTFLAG_IS_KEY_PAD;
        break;
    // The reverse of Enter: the separate navigation keys are the extended ones, so an arrow
    // without the bit comes from the key-pad with Num Lock off.
    case VK_PRIOR:
    case VK_NEXT:
    case VK_END:
    case VK_HOME:
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
    case VK_INSERT:
    case VK_DELETE:
        if (!extended)
            modifiers |= EVENTFLAG_IS_KEY_PAD;
        break;
    // The message carries the general Shift code, so the side is read from the key state. With
    // both sides down, left wins; the same holds for Control and Alt below.
    case VK_SHIFT:
        if (IsKeyDown(VK_LSHIFT))
            modifiers |= EVENTFLAG_IS_LEFT;
        else if (IsKeyDown(VK_RSHIFT))
            modifiers |= EVENTFLAG_IS_RIGHT;
        break;
    case VK_CONTROL:
        if (IsKeyDown(VK_LCONTROL))
            modifiers |= EVENTFLAG_IS_LEFT;
        else if (IsKeyDown(VK_RCONTROL))
            modifiers |= EVENTFLAG_IS_RIGHT;
        break;
    case VK_MENU:
        if (IsKeyDown(VK_LMENU))
            modifiers |= EVENTFLAG_IS_LEFT;
        else if (IsKeyDown(VK_RMENU))
            modifiers |= EVENTFLAG_IS_RIGHT;
        break;
    case VK_LWIN:
        modifiers |= EVENTFLAG_IS_LEFT;
        break;
    case VK_RWIN:
        modifiers |= EVENTFLAG_IS_RIGHT;
        break;
    default:
        break;
    }
    return modifiers;
}

uint32 Browser::GetMouseModifiers(WPARAM wParam)
{
    uint32 modifiers = 0;
    if (wParam & MK_SHIFT)
        modifiers |= EVENTFLAG_SHIFT_DOWN;
    if (wParam & MK_CONTROL)
        modifiers |= EVENTFLAG_CONTROL_DOWN;
    // Mouse messages carry no Alt bit in wParam, so Alt is read from the keyboard, as are the
    // locks.
    if (IsKeyDown(VK_MENU))
        modifiers |= EVENTFLAG_ALT_DOWN;
    if (wParam & MK_LBUTTON)
        modifiers |= EVENTFLAG_LEFT_MOUSE_BUTTON;
    if (wParam & MK_MBUTTON)
        modifiers |= EVENTFLAG_MIDDLE_MOUSE_BUTTON;
    if (wParam & MK_RBUTTON)
        modifiers |= EVENTFLAG_RIGHT_MOUSE_BUTTON;
    if (IsToggled(VK_NUMLOCK))
        modifiers |= EVENTFLAG_NUM_LOCK_ON;
    if (IsToggled(VK_CAPITAL))
        modifiers |= EVENTFLAG_CAPS_LOCK_ON;
    return modifiers;
}

// Maps a window message to the framework's event. A message that is neither a key press nor a
// release becomes a character event, so callers should pass only key and character messages.
CefKeyEvent Browser::MakeKeyEvent(UINT msg, WPARAM wParam, LPARAM lParam)
{
    CefKeyEvent event;
    event.windows_key_code = int(wParam);
    event.native_key_code = int(lParam);
    event.is_system_key = (msg == WM_SYSKEYDOWN || msg == WM_SYSKEYUP || msg == WM_SYSCHAR) ? 1 : 0;
    if (msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN)
        event.type = KEYEVENT_RAWKEYDOWN;
    else if (msg == WM_KEYUP || msg == WM_SYSKEYUP)
        event.type = KEYEVENT_KEYUP;
    else
        event.type = KEYEVENT_CHAR;
    event.modifiers = GetKeyModifiers(wParam, lParam);
    // A character message carries a character, not a virtual key: 'a' (97)
    // is no key-pad 1, so only the keyboard's state flags apply to it.
    if (event.type == KEYEVENT_CHAR)
        event.modifiers &= ~uint32(EVENTFLAG_IS_KEY_PAD | EVENTFLAG_IS_LEFT | EVENTFLAG_IS_RIGHT);
    return event;
}

void Browser::SendKeyEvent(UINT msg, WPARAM wParam, LPARAM lParam)
{
    CefRefPtr<CefBrowserHost> host = m_browser ? m_browser->GetHost() : nullptr;
    if (host)
        host->SendKeyEvent(MakeKeyEvent(msg, wParam, lParam));
}

void Browser::SendMouseClickEvent(UINT msg, WPARAM wParam, LPARAM lParam)
{
    CefRefPtr<CefBrowserHost> host = m_browser ? m_browser->GetHost() : nullptr;
    if (!host)
        return;
    cef_mouse_button_type_t button = MBT_LEFT;
    bool mouseUp = false;
    int clickCount = 1;
    switch (msg) {
    case WM_LBUTTONDOWN:
        break;
    case WM_LBUTTONUP:
        mouseUp = true;
        break;
    case WM_LBUTTONDBLCLK:
        // Windows sends the double-click message in place of the second button-down, so the count
        // of 2 goes with a press.
        clickCount = 2;
        break;
    case WM_RBUTTONDOWN:
        button = MBT_RIGHT;
        break;
    case WM_RBUTTONUP:
        button = MBT_RIGHT;
        mouseUp = true;
        break;
    case WM_RBUTTONDBLCLK:
        button = MBT_RIGHT;
        clickCount = 2;
        break;
    case WM_MBUTTONDOWN:
        button = MBT_MIDDLE;
        break;
    case WM_MBUTTONUP:
        button = MBT_MIDDLE;
        mouseUp = true;
        break;
    case WM_MBUTTONDBLCLK:
        button = MBT_MIDDLE;
        clickCount = 2;
        break;
    // Any other message, such as one from the extra mouse buttons, is dropped instead of being
    // sent as a left click.
    default:
        return;
    }
    const RECT rc = _HostClientRect();
    CefMouseEvent event;
    // From window to view coordinates: with the control at {100, 50}, a click at 350,200 becomes
    // 250,150.
    event.x = GET_X_LPARAM(lParam) - rc.left;
    event.y = GET_Y_LPARAM(lParam) - rc.top;
    event.modifiers = GetMouseModifiers(wParam);
    host->SendMouseClickEvent(event, button, mouseUp, clickCount);
}

void Browser::SendMouseMoveEvent(UINT msg, WPARAM wParam, LPARAM lParam)
{
    CefRefPtr<CefBrowserHost> host = m_browser ? m_browser->GetHost() : nullptr;
    if (!host)
        return;
    const RECT rc = _HostClientRect();
    // The signed macros matter during a drag past the left or top edge: a low word of 65531 must
    // read as -5.
    const POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    // A captured mouse counts as inside, so a text selection or scrollbar drag goes on beyond the
    // edge. With an 800-wide view, x = 820 is outside only when the host has no capture.
    // OnCursorChange reads this flag as well.
    m_mouseOutside = !::PtInRect(&rc, pt) && !_HostHasCapture();
    CefMouseEvent event;
    event.x = pt.x - rc.left;
    event.y = pt.y - rc.top;
    event.modifiers = GetMouseModifiers(wParam);
    host->SendMouseMoveEvent(event, m_mouseOutside);
}

void Browser::SendMouseWheelEvent(UINT msg, WPARAM wParam, LPARAM lParam)
{
    CefRefPtr<CefBrowserHost> host = m_browser ? m_browser->GetHost() : nullptr;
    if (!host)
        return;
    const int delta = GET_WHEEL_DELTA_WPARAM(wParam);
    const RECT rc = _HostClientRect();
    // For an off-screen browser the point is used as it comes, so its host must pass it in window
    // coordinates already.
    POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    // a window gets the wheel's point in screen coordinates
    if (!m_offScreen && _HostHwnd())
        ::ScreenToClient(_HostHwnd(), &pt);
    CefMouseEvent event;
    event.x = pt.x - rc.left;
    event.y = pt.y - rc.top;
    // No modifier flags are sent with the wheel; Shift is expressed by the choice of axis instead.
    event.modifiers = 0;
    // Shift turns the wheel sideways: a delta of 120 is sent as 120,0 with Shift held and as 0,120
    // without.
    if (IsKeyDown(VK_SHIFT))
        host->SendMouseWheelEvent(event, delta, 0);
    else
        host->SendMouseWheelEvent(event, 0, delta);
}

}  // namespace TAVIX
