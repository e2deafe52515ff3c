// Pop-up menus drawn by the kit: items from an XML document, opened at a
// screen point with a modal loop of their own.
#pragma once

#include "platform/soui/host_wnd.h"

namespace SOUI {

class SMenuEx;

// One menu entry ("item"): "id", "text", "icon" or "skin" (a skin drawn in
// the icon column), "disable"; its child elements are laid out inside it.
class SMenuExItem : public SWindow {
    SOUI_CLASS_NAME(SMenuExItem, L"menuitem")
public:
    HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE) override;
    void OnPaint(IRenderTarget* rt) override;
    void OnClick() override;
    SAutoRefPtr<ISkinObj> m_icon;
    COLORREF m_colorHover = RGB(0xCC, 0xE8, 0xFF);
    int m_iconWidth = 0;  // pixels
};

// A separator line ("sep"); takes no input.
class SMenuExSep : public SWindow {
    SOUI_CLASS_NAME(SMenuExSep, L"menusep")
public:
    SMenuExSep() { m_msgTransparent = TRUE; }
    void OnPaint(IRenderTarget* rt) override;
};

// The menu. The root element of its XML may give "width", "itemHeight",
// "sepHeight" (dp), "colorBkgnd", "colorText" and "colorHover"; its children
// are <item .../> and <sep/>.
class SMenuEx {
public:
    SMenuEx();
    ~SMenuEx();
    SMenuEx(const SMenuEx&) = delete;
    SMenuEx& operator=(const SMenuEx&) = delete;

    // From a resource ("SMENU:name") or a copy of a node; replaces any
    // earlier menu. False when the document is missing or has no entries.
    BOOL LoadMenu(LPCWSTR pszResName);
    BOOL LoadMenu(pugi::xml_node node);
    // The item of that id, or the entry at that position (separators count);
    // null when there is none. Changes to it (child visibility, text, state)
    // show the next time the menu opens.
    SWindow* GetMenuItem(UINT uItem, BOOL fByPosition = FALSE);
    int GetItemCount() const;

    // Shows the menu with its top-left at (x, y) in screen coordinates (kept
    // on the monitor) and waits until an item is chosen, Escape is pressed,
    // the user clicks elsewhere or the menu loses activation. The chosen id
    // is posted to hOwner as WM_COMMAND (notification code 0) unless flags
    // hold TPM_RETURNCMD; the id is returned either way, 0 when nothing was
    // chosen (or the menu is empty or already open).
    UINT TrackPopupMenu(UINT flags, int x, int y, HWND hOwner);
    // Closes an open menu with that result.
    void EndMenu(UINT id = 0);
    // The menu's window (hidden while the menu is closed); null before LoadMenu.
    HWND GetHwnd() const;
    BOOL IsTracking() const { return m_tracking; }

private:
    friend class SMenuExItem;
    class SMenuExWnd* m_wnd = nullptr;
    BOOL m_tracking = FALSE;
    UINT m_result = 0;
};

}  // namespace SOUI
