/*
 * Builds a pop-up menu from XML and runs it modally. LoadMenu creates a hidden host window and one
 * child element for each entry; TrackPopupMenu stacks and places them, shows the window and pumps
 * messages until tracking stops. The ways out meet in EndMenu: a clicked entry passes its id,
 * while Escape, deactivation or a press elsewhere pass 0. EndMenu stores the result, clears the
 * tracking flag and wakes the loop, which then hides the window and reports the id. The host
 * points back to its menu, and that pointer is cleared before the menu destroys the host.
 */
#include "platform/soui/menu.h"

#include "platform/soui/app.h"
#include "platform/glog/glog.h"

namespace SOUI {

namespace {
// Empty, "0" and "false" in any case count as false; other text, even "no", counts as true.
bool IsTrue(const SStringW& v) { return !v.IsEmpty() && v != L"0" && v.CompareNoCase(L"false") != 0; }
// A missing attribute reads as an empty string in pugixml, so it yields def. Otherwise the number
// of the parsed size is cut to an int, and the callers treat it as dp.
int DpAttr(pugi::xml_node n, const char* name, int def)
{
    const char* v = n.attribute(name).value();
    if (!*v)
        return def;
    SLayoutSize s;
    s.parse(S_CA2W(v));
    return int(s.fSize);
}
int Px(int dp, int scale) { return SLayoutSize(float(dp), SLayoutSize::dp).toPixelSize(scale); }
}  // namespace

// The menu's pop-up host: kept (hidden) from LoadMenu on, so the entries and
// what callers change in them live as long as the menu.
class SMenuExWnd : public SHostWnd {
public:
    explicit SMenuExWnd(SMenuEx* menu) : m_menu(menu) { m_colorBkgnd = RGB(255, 255, 255); }
    // Raw back pointer without ownership. SMenuEx sets it to null before destroying the host, so
    // messages arriving during destruction don't reach a dying menu.
    SMenuEx* m_menu;
    // Kept in dp and converted in Arrange, so each opening uses the scale the host has at that
    // time.
    int m_widthDp = 120, m_itemHeightDp = 30, m_sepHeightDp = 7;

    // Stacks the visible entries and sizes the window to them.
    CSize Arrange()
    {
        int y = 0, scale = GetScale();
        for (int i = 0; i < m_root->GetChildrenCount(); ++i) {
            SWindow* e = m_root->GetChild(i);
            if (!e->IsVisible())
                continue;
            // Separators and items differ only in height here. With pixel heights 30, 7 and 30 the
            // entries start at 0, 30 and 37, y ends at 67 and the window becomes 69 high.
            int h = Px(dynamic_cast<SMenuExSep*>(e) ? m_sepHeightDp : m_itemHeightDp, scale);
            SStringW pos;
            pos.Format(L"0,%d,-0,@%d", y, h);
            e->SetAttribute(L"pos", pos, TRUE);
            y += h;
        }
        return CSize(Px(m_widthDp, scale) + 2, y + 2);  // with the border
    }

protected:
    LRESULT DefaultProcessing(UINT msg, WPARAM wp, LPARAM lp, BOOL& handled) override
    {
        // These messages matter only while the loop in TrackPopupMenu runs. Hiding the menu
        // afterwards also deactivates it, and that must not count as another dismissal.
        if (m_menu && m_menu->IsTracking()) {
            // Loss of activation ends the menu but still goes on to the base class, since handled
            // is not set.
            if ((msg == WM_ACTIVATE && LOWORD(wp) == WA_INACTIVE) || msg == WM_CANCELMODE) {
                m_menu->EndMenu(0);
            } else if (msg == WM_KEYDOWN && wp == VK_ESCAPE) {
                m_menu->EndMenu(0);
                handled = TRUE;
                return 0;
            }
        }
        if (msg == WM_CLOSE) {  // the window stays until the menu goes
            if (m_menu)
                m_menu->EndMenu(0);
            handled = TRUE;
            return 0;
        }
        return SHostWnd::DefaultProcessing(msg, wp, lp, handled);
    }
};

// ---- entries

HRESULT SMenuExItem::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading)
{
    using Value = const SStringW&;
    // an entry's skin is its icon
    auto icon = [](SMenuExItem& w, Value v, BOOL) {
        SApplication* app = SApplication::getSingletonPtr();
        // An unknown skin name leaves the entry without an icon and is logged; an empty value
        // removes the icon silently.
        w.m_icon = app ? app->GetSkinPool().GetSkin(v) : nullptr;
        if (!w.m_icon && !v.IsEmpty())
            GLog::InfoLogFmt("SMenuExItem: unknown icon skin=%s", S_CW2A(v).c_str());
    };
    // Built once, on the first call, and shared by the items, so the handlers capture nothing and
    // get the item as a parameter.
    static const SAttrTable<SMenuExItem> table = {
        {L"icon", {icon, false, false}},
        {L"skin", {icon, false, false}},
        // the element's own enable entry repaints
        {L"disable",
         {[](SMenuExItem& w, Value v, BOOL bLoading) {
              // The inverse of enable: disable="1" becomes enable="0". The qualified call goes
              // straight to the base class and skips this table.
              w.SWindow::SetAttribute(L"enable", IsTrue(v) ? L"0" : L"1", bLoading);
          },
          false, false}},
        {L"colorHover",
         {[](SMenuExItem& w, Value v, BOOL) {
              COLORREF c;
              // Text that can't be parsed leaves the former hover colour in place.
              if (ParseColor(v, c))
                  w.m_colorHover = c;
          },
          false, false}},
    };
    if (SetAttributeFromTable(*this, table, name, value, bLoading))
        return S_OK;
    return SWindow::SetAttribute(name, value, bLoading);
}

// Paints from back to front: background, hover colour, icon, text. A different order would cover
// the icon or the text.
void SMenuExItem::OnPaint(IRenderTarget* rt)
{
    if (m_colorBkgnd != CR_INVALID)
        rt->FillSolidRect(&m_rcWindow, m_colorBkgnd);
    // A disabled entry shows no highlight even with the mouse over it.
    if (m_hover && !IsDisabled(TRUE))
        rt->FillSolidRect(&m_rcWindow, m_colorHover);
    // The icon column is reserved even when there is no icon, so the texts of all items start at
    // the same x.
    CRect rcIcon(m_rcWindow.left, m_rcWindow.top, m_rcWindow.left + m_iconWidth, m_rcWindow.bottom);
    if (m_icon) {
        CSize sz = m_icon->GetSkinSize();
        // A missing or oversized dimension becomes two thirds of the column. In a column 30 wide,
        // a 48 wide icon is drawn 20 wide, starting 5 from the left.
        if (sz.cx <= 0 || sz.cx > rcIcon.Width())
            sz.cx = rcIcon.Width() * 2 / 3;
        if (sz.cy <= 0 || sz.cy > rcIcon.Height())
            sz.cy = rcIcon.Height() * 2 / 3;
        CRect rc(CPoint(rcIcon.left + (rcIcon.Width() - sz.cx) / 2, rcIcon.top + (rcIcon.Height() - sz.cy) / 2), sz);
        m_icon->DrawByState(rt, &rc, 0);
    }
    if (!m_text.IsEmpty()) {
        HFONT old = rt->SelectFont(GetFont());
        rt->SetTextColor(IsDisabled(TRUE) ? kDisabledTextColour : m_colorText);
        // The right margin follows the scale: 8 pixels at 100, 12 at 150.
        CRect rc(rcIcon.right, m_rcWindow.top, m_rcWindow.right - 8 * GetScale() / 100, m_rcWindow.bottom);
        rt->DrawText(m_text, m_text.GetLength(), &rc, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        rt->SelectFont(old);
    }
}

// Turns the click into the menu's result. An entry whose id is 0 closes the menu with the same
// result as a dismissal, so selectable entries need a nonzero id.
void SMenuExItem::OnClick()
{
    if (auto* wnd = dynamic_cast<SMenuExWnd*>(GetContainer())) {
        if (wnd->m_menu)
            wnd->m_menu->EndMenu(UINT(GetID()));
    }
}

void SMenuExSep::OnPaint(IRenderTarget* rt)
{
    // One pixel high in the middle of the entry: at height 7 the line lies at top + 3, with 3
    // pixels free on either side.
    int y = m_rcWindow.top + m_rcWindow.Height() / 2;
    CRect line(m_rcWindow.left + 4, y, m_rcWindow.right - 4, y + 1);
    rt->FillSolidRect(&line, RGB(0xD0, 0xD0, 0xD0));
}

// ---- the menu

SMenuEx::SMenuEx() = default;

SMenuEx::~SMenuEx()
{
    // Ends a running loop first, while the window still exists to receive the wake-up message.
    EndMenu(0);
    if (m_wnd) {
        m_wnd->m_menu = nullptr;
        m_wnd->DestroyWindow();
        m_wnd->Release();
    }
}

BOOL SMenuEx::LoadMenu(LPCWSTR pszResName)
{
    SApplication* app = SApplication::getSingletonPtr();
    pugi::xml_document doc;
    if (!app || !pszResName || !app->GetResProviderMgr().LoadXmlDocument(doc, pszResName)) {
        GLog::ErrorLogFmt("SMenuEx::LoadMenu: menu not loaded, name=%s", pszResName ? S_CW2A(pszResName).c_str() : "");
        return FALSE;
    }
    return LoadMenu(doc.first_child());
}

BOOL SMenuEx::LoadMenu(pugi::xml_node node)
{
    // The loop in TrackPopupMenu still works with the current window and its entries, so they
    // can't be replaced while the menu is open.
    if (m_tracking) {
        GLog::ErrorLog("SMenuEx::LoadMenu: the menu is open");
        return FALSE;
    }
    // The old window goes before the new node is checked. A call that fails below therefore leaves
    // the menu empty, not with its former entries.
    if (m_wnd) {
        m_wnd->m_menu = nullptr;
        m_wnd->DestroyWindow();
        m_wnd->Release();
        m_wnd = nullptr;
    }
    if (!node || !SApplication::getSingletonPtr())
        return FALSE;
    auto* wnd = new SMenuExWnd(this);
    // Created without WS_VISIBLE and at 1 by 1; TrackPopupMenu gives it its real size and shows
    // it.
    if (!wnd->Create(nullptr, WS_POPUP | WS_BORDER, WS_EX_TOOLWINDOW | WS_EX_TOPMOST, 0, 0, 1, 1)) {
        wnd->m_menu = nullptr;
        wnd->Release();
        return FALSE;
    }
    m_wnd = wnd;
    wnd->m_widthDp = DpAttr(node, "width", wnd->m_widthDp);
    wnd->m_itemHeightDp = DpAttr(node, "itemHeight", wnd->m_itemHeightDp);
    wnd->m_sepHeightDp = DpAttr(node, "sepHeight", wnd->m_sepHeightDp);
    if (*node.attribute("colorBkgnd").value())
        wnd->SetAttribute(L"colorBkgnd", S_CA2W(node.attribute("colorBkgnd").value()), TRUE);
    SStringW text = S_CA2W(node.attribute("colorText").value());
    // ParseColor leaves its output alone on failure, so CR_INVALID afterwards means that no usable
    // colour was given.
    COLORREF hover = CR_INVALID;
    ParseColor(S_CA2W(node.attribute("colorHover").value()), hover);
    SWindow* root = wnd->GetRoot();
    int iconWidth = Px(wnd->m_itemHeightDp, wnd->GetScale());
    for (pugi::xml_node n : node.children()) {
        if (n.type() != pugi::node_element)
            continue;
        bool sep = strcmp(n.name(), "sep") == 0;
        if (!sep && strcmp(n.name(), "item") != 0) {
            GLog::InfoLogFmt("SMenuEx::LoadMenu: unknown entry=%s", n.name());
            continue;
        }
        SWindow* e = sep ? static_cast<SWindow*>(new SMenuExSep) : new SMenuExItem;
        root->InsertChild(e);
        e->Release();  // the root's reference keeps it
        // The menu-wide colours go in before InitFromXml, so an entry's own attributes can
        // override them.
        if (auto* item = dynamic_cast<SMenuExItem*>(e)) {
            item->m_iconWidth = iconWidth;
            if (hover != CR_INVALID)
                item->m_colorHover = hover;
            if (!text.IsEmpty())
                item->SetAttribute(L"colorText", text, TRUE);
        }
        e->InitFromXml(n);
    }
    if (root->GetChildrenCount() == 0)
        GLog::InfoLog("SMenuEx::LoadMenu: the menu has no entries");
    return root->GetChildrenCount() > 0;
}

// Counts separators and hidden entries too, matching the positions GetMenuItem accepts.
int SMenuEx::GetItemCount() const { return m_wnd ? m_wnd->GetRoot()->GetChildrenCount() : 0; }

// By position, separators count and a position past the end gives null. By id, separators are
// passed over and the first item with that id wins. The result belongs to the host window and goes
// away with the next LoadMenu.
SWindow* SMenuEx::GetMenuItem(UINT uItem, BOOL fByPosition)
{
    if (!m_wnd)
        return nullptr;
    SWindow* root = m_wnd->GetRoot();
    if (fByPosition)
        return uItem < UINT(root->GetChildrenCount()) ? root->GetChild(int(uItem)) : nullptr;
    for (int i = 0; i < root->GetChildrenCount(); ++i) {
        SWindow* e = root->GetChild(i);
        if (dynamic_cast<SMenuExItem*>(e) && UINT(e->GetID()) == uItem)
            return e;
    }
    return nullptr;
}

HWND SMenuEx::GetHwnd() const { return m_wnd ? m_wnd->m_hWnd : nullptr; }

// Only the first call while tracking counts; later ones return early, so a deactivation that
// follows a click can't overwrite the chosen id with 0.
void SMenuEx::EndMenu(UINT id)
{
    if (!m_tracking)
        return;
    m_result = id;
    m_tracking = FALSE;
    // GetMessageW blocks until a message is posted. When EndMenu is called from a sent message,
    // the loop would otherwise not notice the cleared flag until some other input came.
    if (HWND h = GetHwnd())
        ::PostMessageW(h, WM_NULL, 0, 0);  // wakes the loop
}

// Blocks until the menu ends and returns the chosen id, or 0 for a dismissal. It also returns 0 at
// once if the menu is already open, not loaded or has no entries.
UINT SMenuEx::TrackPopupMenu(UINT flags, int x, int y, HWND hOwner)
{
    if (m_tracking || !m_wnd || !m_wnd->m_hWnd || GetItemCount() == 0)
        return 0;
    // Holds a reference for the whole loop, because dispatched messages can run code that lets go
    // of the menu's own reference.
    SAutoRefPtr<SMenuExWnd> wnd(m_wnd);
    HWND hwnd = wnd->m_hWnd;
    // Measured at each opening, since callers may have shown or hidden entries since the last one.
    CSize size = wnd->Arrange();
    // keep the menu on the monitor of the point: flip it to the other side
    // of the point when it would run off
    MONITORINFO mi = {};
    mi.cbSize = sizeof(mi);
    if (GetMonitorInfoW(MonitorFromPoint(POINT{x, y}, MONITOR_DEFAULTTONEAREST), &mi)) {
        const RECT& wa = mi.rcWork;
        // With a work area ending at 1920, a menu 122 wide opened at x 1900 would reach 2022, so
        // it moves to 1778. If the other side has no room either, it is pushed against the edge.
        if (x + size.cx > wa.right)
            x = x - size.cx >= wa.left ? x - size.cx : wa.right - size.cx;
        if (y + size.cy > wa.bottom)
            y = y - size.cy >= wa.top ? y - size.cy : wa.bottom - size.cy;
        // Checked last, so a menu larger than the work area keeps its top left corner in view.
        if (x < wa.left)
            x = wa.left;
        if (y < wa.top)
            y = wa.top;
    }
    m_result = 0;
    // Set before the window is shown, so a deactivation or cancel that arrives during the showing
    // already ends the menu.
    m_tracking = TRUE;
    ::SetWindowPos(hwnd, HWND_TOPMOST, x, y, size.cx, size.cy, SWP_SHOWWINDOW);
    wnd->UpdateRootLayout();
    ::InvalidateRect(hwnd, nullptr, FALSE);
    ::SetForegroundWindow(hwnd);

    MSG msg;
    while (m_tracking) {
        if (hOwner && !::IsWindow(hOwner)) {
            EndMenu(0);
            break;
        }
        if (!wnd->m_hWnd) {
            EndMenu(0);
            break;
        }
        // The null window filter takes messages for every window of this thread, so the rest of
        // the interface keeps working while the menu is open.
        BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {  // the application is quitting: the outer loop must see it too
            EndMenu(0);
            PostQuitMessage(int(msg.wParam));
            break;
        }
        if (got < 0) {
            EndMenu(0);
            break;
        }
        bool ours = msg.hwnd == hwnd || ::IsChild(hwnd, msg.hwnd);
        switch (msg.message) {
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_NCLBUTTONDOWN:
        case WM_NCRBUTTONDOWN:
        case WM_NCMBUTTONDOWN:
            if (!ours) {
                EndMenu(0);
                continue;
            }  // a click elsewhere only closes the menu
            break;
        case WM_KEYDOWN:
            // Caught before dispatch, so Escape closes the menu even when another window of the
            // thread has the keyboard focus.
            if (msg.wParam == VK_ESCAPE) {
                EndMenu(0);
                continue;
            }
            break;
        default:
            break;
        }
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }

    UINT id = m_result;
    if (wnd->m_hWnd) {
        ::SendMessageW(hwnd, WM_MOUSELEAVE, 0, 0);  // no item stays highlighted
        ::ShowWindow(hwnd, SW_HIDE);
    }
    // The owner may have been destroyed by a message dispatched in the loop, so it is tested
    // again.
    if (hOwner && ::IsWindow(hOwner)) {
        ::SetActiveWindow(hOwner);
        // With TPM_RETURNCMD the caller learns the choice from the return value alone; otherwise
        // the owner also gets a WM_COMMAND, posted so that it is handled after this function
        // returns.
        if (id && !(flags & TPM_RETURNCMD))
            ::PostMessageW(hOwner, WM_COMMAND, MAKEWPARAM(id, 0), 0);
    }
    return id;
}

}  // namespace SOUI
