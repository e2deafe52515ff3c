/*
 * Hosts a tree of windowless elements in one native window: it creates the window from an XML
 * layout, paints the tree through a memory picture and hands mouse, keyboard and timer messages to
 * the elements. A message enters at HostWndProc, goes through OnWndMsg to the message map, then to
 * DefaultProcessing and at last to the system. Hover, press, focus, capture and timers are kept as
 * element handles and looked up again at each use, and OnSwndDestroyed clears them. Layered hosts
 * also cut the window to its painted pixels after a paint. SHostDialog adds a modal loop on top.
 */
#include "platform/soui/host_wnd.h"

#include "platform/soui/app.h"
#include "platform/soui/hook_points.h"
#include "common/guarded.h"
#include "common/ui_task_queue.h"
#include "platform/glog/glog.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace SOUI {

namespace hookpoints {
// Null until someone sets it; DoModal tests it before each call.
void (*onModalShown)(SHostDialog* dlg) = nullptr;
}

namespace {
// An empty value, which is also what a missing attribute yields, counts as false, as do "0" and
// "false" in any case. Other text, such as "1" or "yes", is true.
bool ParseBoolAttr(const char* v) { return *v && strcmp(v, "0") != 0 && _stricmp(v, "false") != 0; }
}  // namespace

SHostWnd::SHostWnd(LPCWSTR pszResName) : m_resName(pszResName)
{
    SApplication* app = SApplication::getSingletonPtr();
    // Scale is a percentage, so 100 leaves dp sizes unchanged when there is no application object
    // yet.
    m_scale = app ? app->GetDefaultScale() : 100;
    m_root.Attach(new SRootWindow);
    m_root->SetContainer(this);
}

SHostWnd::~SHostWnd()
{
    if (m_hWnd && ::IsWindow(m_hWnd)) {
        // the object goes first: detach so the window procedure stops using it
        SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, 0);
        ::DestroyWindow(m_hWnd);
    }
    // After the detach above, WM_DESTROY no longer reaches this object, so the tree has to be
    // taken down here. If the window went earlier, OnWndMsg has done it already and DestroyTree
    // skips the root.
    DestroyTree();
    if (m_paintedRgn)
        DeleteObject(m_paintedRgn);
}

bool SHostWnd::RegisterHostClass(HINSTANCE hInst, LPCWSTR className)
{
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    // A class that is already registered counts as success, so repeated calls do no harm.
    if (GetClassInfoExW(hInst, className, &wc))
        return true;
    wc.cbSize = sizeof(wc);
    // Without CS_DBLCLKS the system sends no double-click messages, and OnMouseMsg relies on
    // WM_LBUTTONDBLCLK to treat the second press as a press.
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = HostWndProc;
    wc.hInstance = hInst;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = className;
    if (!RegisterClassExW(&wc)) {
        GLog::ErrorLogFmt("SHostWnd::RegisterHostClass: RegisterClassEx failed, error=%lu", GetLastError());
        return false;
    }
    return true;
}

// Replaces the layout with a copy of the node, so the caller's document need not outlive the call.
// The resource name is emptied because LoadLayout would otherwise load that resource over the
// copy. An empty node leaves the host with neither and returns FALSE.
BOOL SHostWnd::SetLayoutXml(pugi::xml_node node)
{
    m_layoutDoc.reset();
    m_resName.Empty();
    if (!node)
        return FALSE;
    m_layoutDoc.append_copy(node);
    return TRUE;
}

// Fills m_layoutDoc from the named resource, or keeps what SetLayoutXml put there when the name is
// empty. On failure the document is empty, and Create goes on with a window that has no elements
// from a layout.
bool SHostWnd::LoadLayout()
{
    SApplication* app = SApplication::getSingletonPtr();
    if (!app)
        return false;
    if (!m_resName.IsEmpty() && !app->GetResProviderMgr().LoadXmlDocument(m_layoutDoc, m_resName)) {
        GLog::ErrorLogFmt("SHostWnd::LoadLayout: layout not loaded, name=%s; the window stays empty",
                          S_CW2A(m_resName).c_str());
        m_layoutDoc.reset();
        return false;
    }
    if (!m_layoutDoc.first_child())
        return false;
    ReadHostAttributes();
    return true;
}

void SHostWnd::ReadHostAttributes()
{
    pugi::xml_node top = m_layoutDoc.first_child();
    m_title = S_CA2W(top.attribute("title").value());
    SLayoutSize w, h;
    // The "size" pair is read first so that "width" and "height" can each override their half.
    // With scale 150, size="400dp,300" gives 600 by 300 pixels, and an added width="200" makes it
    // 200 by 300. A text without a comma, or with nothing before it, is ignored.
    const char* size = top.attribute("size").value();
    if (*size) {
        SStringW s = S_CA2W(size);
        int comma = s.Find(L',');
        if (comma > 0) {
            w.parse(s.Left(comma));
            h.parse(s.Mid(comma + 1));
        }
    }
    if (*top.attribute("width").value())
        w.parse(S_CA2W(top.attribute("width").value()));
    if (*top.attribute("height").value())
        h.parse(S_CA2W(top.attribute("height").value()));
    m_layoutSize = CSize(w.toPixelSize(m_scale), h.toPixelSize(m_scale));
    m_layered =
        ParseBoolAttr(top.attribute("layeredWindow").value()) || ParseBoolAttr(top.attribute("translucent").value());
    m_msgTransparentHost = ParseBoolAttr(top.attribute("msgTransparent").value());
    // A colour that does not parse leaves the member as it was.
    COLORREF c;
    if (ParseColor(S_CA2W(top.attribute("colorKey").value()), c))
        m_colorKey = c;
    if (ParseColor(S_CA2W(top.attribute("colorBkgnd").value()), c))
        m_colorBkgnd = c;
}

// Must run on the UI thread. A second call returns the existing window. The element tree is
// already built when CreateWindowExW returns, because WM_CREATE is handled during that call.
HWND SHostWnd::Create(HWND hWndParent, DWORD dwStyle, DWORD dwExStyle, int x, int y, int nWidth, int nHeight)
{
    VANE_CHECK_UI_THREAD("SHostWnd::Create");
    SApplication* app = SApplication::getSingletonPtr();
    if (!app) {
        GLog::ErrorLog("SHostWnd::Create: no application object");
        return nullptr;
    }
    if (m_hWnd)
        return m_hWnd;
    // Loading comes first because the extended styles, the title and the default size below are
    // read from the layout. The result is not needed, as an empty layout still gives a window.
    LoadLayout();
    if (dwStyle == 0)
        dwStyle = WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX;
    dwStyle |= WS_CLIPCHILDREN;
    if (m_layered || m_msgTransparentHost)
        dwExStyle |= WS_EX_LAYERED;
    if (m_msgTransparentHost)
        dwExStyle |= WS_EX_TRANSPARENT;
    // The layout's size is used only when both arguments are 0; a single 0 is passed on as it is.
    if (nWidth == 0 && nHeight == 0) {
        nWidth = m_layoutSize.cx;
        nHeight = m_layoutSize.cy;
    }
    // The last argument, this, comes back in WM_NCCREATE, where HostWndProc ties the object to the
    // window and sets m_hWnd.
    HWND hwnd = CreateWindowExW(dwExStyle, app->GetHostClassName(), m_title, dwStyle, x, y, nWidth, nHeight, hWndParent,
                                nullptr, app->GetInstance(), this);
    if (!hwnd) {
        GLog::ErrorLogFmt("SHostWnd::Create: CreateWindowEx failed, layout=%s error=%lu", S_CW2A(m_resName).c_str(),
                          GetLastError());
        return nullptr;
    }
    // A layered window does not appear until its attributes are set. With LWA_COLORKEY alone the
    // 255 has no effect, and pixels of m_colorKey become transparent.
    if (dwExStyle & WS_EX_LAYERED)
        SetLayeredWindowAttributes(hwnd, m_colorKey, 255, LWA_COLORKEY);
    return hwnd;
}

BOOL SHostWnd::CenterWindow(HWND hWndCenter)
{
    if (!m_hWnd)
        return FALSE;
    CRect rcArea;
    // Without a given window the owner is used; if that is missing or hidden, the work area of the
    // primary monitor is. For an area from 0 to 1920 and a window 400 wide, x becomes 760.
    if (!hWndCenter)
        hWndCenter = GetWindow(m_hWnd, GW_OWNER);
    if (hWndCenter && ::IsWindowVisible(hWndCenter))
        ::GetWindowRect(hWndCenter, &rcArea);
    else
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &rcArea, 0);
    CRect rc;
    ::GetWindowRect(m_hWnd, &rc);
    int x = rcArea.left + (rcArea.Width() - rc.Width()) / 2;
    int y = rcArea.top + (rcArea.Height() - rc.Height()) / 2;
    return ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The host takes the title and the background itself and passes other names to the root element. A
// background that does not parse resets the colour to CR_INVALID, which makes PaintTo use the
// system's button colour unless the host is layered.
HRESULT SHostWnd::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading)
{
    if (name == L"title") {
        m_title = value;
        if (m_hWnd)
            ::SetWindowTextW(m_hWnd, value);
        return S_OK;
    }
    if (name == L"colorBkgnd") {
        COLORREF c;
        m_colorBkgnd = ParseColor(value, c) ? c : CR_INVALID;
        if (m_hWnd)
            ::InvalidateRect(m_hWnd, nullptr, FALSE);
        return S_OK;
    }
    return m_root->SetAttribute(name, value, bLoading);
}

void SHostWnd::SetScale(int scale)
{
    if (scale < 1 || scale == m_scale)
        return;
    m_scale = scale;
    // The elements must learn the new scale before the layout runs, or they would be measured with
    // the old one.
    m_root->SendToTree(UM_SETSCALE, WPARAM(scale), 1);
    UpdateRootLayout();
}

void SHostWnd::UpdateRootLayout()
{
    if (!m_hWnd)
        return;
    CRect rc;
    ::GetClientRect(m_hWnd, &rc);
    m_root->OnRelayout(rc);
}

// Runs on WM_DESTROY and again from the destructor, so the root is tested for being destroyed
// already. The timers are stopped while m_hWnd is still known.
void SHostWnd::DestroyTree()
{
    if (m_root && !m_root->IsDestroyed())
        m_root->DestroyTree();
    for (auto& kv : m_swndTimers)
        if (m_hWnd)
            ::KillTimer(m_hWnd, kv.first);
    m_swndTimers.clear();
}

// ---- window procedure

LRESULT CALLBACK SHostWnd::HostWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    // WM_NCCREATE carries the pointer given to CreateWindowExW. Messages that arrive before it
    // find no host and go to the system's default procedure.
    if (msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
        auto* host = static_cast<SHostWnd*>(cs->lpCreateParams);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, LONG_PTR(host));
        if (host)
            host->m_hWnd = hwnd;
    }
    auto* host = reinterpret_cast<SHostWnd*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!host)
        return DefWindowProcW(hwnd, msg, wp, lp);
    // the host stays alive until its handler returns, whatever the handler does
    host->AddRef();
    ++host->m_dispatchDepth;
    LRESULT r = 0;
    RunGuarded("SHostWnd::HostWndProc", [&] { r = host->OnWndMsg(msg, wp, lp); });
    --host->m_dispatchDepth;
    if (msg == WM_NCDESTROY) {
        // WM_NCDESTROY is the window's last message. The link and the handle are cleared before
        // OnFinalMessage, and the main window's end also ends the message loop. The result is in a
        // local variable because the object may be gone after that call.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        host->m_hWnd = nullptr;
        SApplication* app = SApplication::getSingletonPtr();
        if (app && app->GetMainWnd() == hwnd)
            PostQuitMessage(0);
        host->Release();
        RunGuarded("SHostWnd::OnFinalMessage", [&] { host->OnFinalMessage(hwnd); });  // may delete the object
        return r;
    }
    host->Release();
    return r;
}

LRESULT SHostWnd::OnWndMsg(UINT msg, WPARAM wp, LPARAM lp)
{
    // The tree is built and laid out before the message map sees WM_CREATE, so a handler there can
    // already find its elements. The elements come from the "root" child, or from the top node
    // itself when there is none.
    if (msg == WM_CREATE) {
        pugi::xml_node top = m_layoutDoc.first_child();
        pugi::xml_node rootNode = top.child("root") ? top.child("root") : top;
        if (top)
            m_root->InitFromXml(rootNode);
        UpdateRootLayout();
    } else if (msg == WM_TIMER && m_swndTimers.count(UINT_PTR(wp))) {
        OnHostTimer(UINT_PTR(wp));
        return 0;
    }
    LRESULT result = 0;
    // A message handled by the map does not reach DefaultProcessing. On WM_DESTROY the tree goes
    // down only after the handlers have run, so they can still read the elements.
    if (ProcessWindowMessage(m_hWnd, msg, wp, lp, result, 0)) {
        if (msg == WM_DESTROY)
            DestroyTree();
        return result;
    }
    BOOL handled = FALSE;
    result = DefaultProcessing(msg, wp, lp, handled);
    if (msg == WM_DESTROY)
        DestroyTree();
    if (handled)
        return result;
    return DefWindowProcW(m_hWnd, msg, wp, lp);
}

LRESULT SHostWnd::DefaultProcessing(UINT msg, WPARAM wp, LPARAM lp, BOOL& handled)
{
    // Cases that return leave handled at TRUE; those that break reach the end, which sets it to
    // FALSE and lets OnWndMsg call the system's procedure.
    handled = TRUE;
    switch (msg) {
    case WM_SIZE:
        DropColorKeyRegion();  // the next paint makes the region of the new size
        UpdateRootLayout();
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
        return 0;
    case WM_PAINT:
        OnPaintMsg();
        return 0;
    case WM_ERASEBKGND:
        // Reports the background as erased: PaintTo fills it in the memory picture, and a separate
        // erase on screen would flicker.
        return 1;
    case WM_NCHITTEST:
        if (m_msgTransparentHost)
            return HTTRANSPARENT;
        break;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK:
    case WM_MOUSELEAVE:
    case WM_MOUSEWHEEL:
        if (OnMouseMsg(msg, wp, lp))
            return 0;
        break;  // the system's own processing (a right button's context menu message)
    case WM_CAPTURECHANGED:
        // lp names the window that gains the capture and is null when it is merely released.
        // Unless that is this host, the element held down is un-pushed, since its button release
        // may never arrive here.
        if (HWND(lp) != m_hWnd) {
            m_capture = 0;
            if (SWindow* p = SWindowMgr::GetWindow(m_pressed)) {
                p->m_pushed = FALSE;
                p->Invalidate();
            }
            m_pressed = 0;
        }
        return 0;
    case WM_SETCURSOR:
        if (LOWORD(lp) == HTCLIENT && OnSetCursor(HWND(wp), LOWORD(lp), HIWORD(lp)))
            return TRUE;
        break;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_DEADCHAR:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_SYSCHAR:
    case WM_SYSDEADCHAR:
    case WM_UNICHAR:
        if (OnKeyMsg(msg, wp, lp))
            return 0;
        break;
    default:
        break;
    }
    handled = FALSE;
    return 0;
}

BOOL SHostWnd::OnSetCursor(HWND, UINT, UINT)
{
    POINT pt;
    GetCursorPos(&pt);
    ScreenToClient(m_hWnd, &pt);
    SWindow* w = m_root->SwndFromPoint(pt);
    // The search climbs from the element under the cursor to its parents until one sets a cursor.
    // If none does, the system's processing shows the arrow of the window class.
    for (; w; w = w->GetParent())
        if (w->OnSetCursor(pt))
            return TRUE;
    return FALSE;
}

void SHostWnd::PaintTo(IRenderTarget* rt, const CRect& rcClip)
{
    // A layered host fills with the key colour, so whatever no element paints over stays
    // transparent.
    COLORREF bk = m_layered ? m_colorKey : (m_colorBkgnd != CR_INVALID ? m_colorBkgnd : GetSysColor(COLOR_BTNFACE));
    rt->FillSolidRect(&rcClip, bk);
    m_root->RedrawRegion(rt, rcClip);
}

void SHostWnd::OnPaintMsg()
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hWnd, &ps);
    CRect rcClient;
    ::GetClientRect(m_hWnd, &rcClient);
    SApplication* app = SApplication::getSingletonPtr();
    // The picture covers the whole client area and is kept between paints, as RenewColorKeyRegion
    // reads all of it and not only the part just painted. After a size change it is made anew, and
    // WM_SIZE has invalidated the whole area to fill it.
    if (!m_memRT || m_memRT->GetSize() != rcClient.Size()) {
        m_memRT = nullptr;
        app->GetRenderFactory()->CreateRenderTarget(&m_memRT, rcClient.Width(), rcClient.Height());
    }
    if (m_memRT) {
        CRect clip(ps.rcPaint);
        PaintTo(m_memRT, clip);
        BitBlt(dc, clip.left, clip.top, clip.Width(), clip.Height(), m_memRT->GetDC(), clip.left, clip.top, SRCCOPY);
    }
    EndPaint(m_hWnd, &ps);
    RenewColorKeyRegion();
}

bool SHostWnd::UsesColorKeyRegion() const
{
    // a message-transparent host passes every click on already
    return m_hWnd && m_layered && !m_msgTransparentHost;
}

namespace {

// The pixels of a 32-bit picture that are not `key`, as a region of row runs.
HRGN RegionOfPaintedPixels(HDC dc, int width, int height, COLORREF key)
{
    HBITMAP bmp = static_cast<HBITMAP>(GetCurrentObject(dc, OBJ_BITMAP));
    std::vector<DWORD> px(size_t(width) * size_t(height));
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = width;
    // A negative height asks for rows from the top down, so row y of the data is row y of the
    // window.
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    if (!bmp || GetDIBits(dc, bmp, 0, UINT(height), px.data(), &bi, DIB_RGB_COLORS) != height)
        return nullptr;
    // A COLORREF holds blue in its high byte and the bitmap's pixels hold red there, so the two
    // are swapped: RGB(255, 0, 128) is 0x8000FF as a COLORREF and 0xFF0080 here. The mask in the
    // loops drops the unused fourth byte.
    const DWORD keyPx = (DWORD(GetRValue(key)) << 16) | (DWORD(GetGValue(key)) << 8) | GetBValue(key);
    std::vector<RECT> runs;
    for (int y = 0; y < height; ++y) {
        // Each row gives one rectangle per unbroken run, with right and bottom exclusive. In row
        // 4, two key pixels, three painted, one key and one painted give {2, 4, 5, 5} and {6, 4,
        // 7, 5}.
        const DWORD* row = &px[size_t(y) * size_t(width)];
        for (int x = 0; x < width;) {
            while (x < width && (row[x] & 0xFFFFFF) == keyPx)
                ++x;
            int start = x;
            while (x < width && (row[x] & 0xFFFFFF) != keyPx)
                ++x;
            if (x > start)
                runs.push_back(RECT{start, y, x, y + 1});
        }
    }
    std::vector<BYTE> data(sizeof(RGNDATAHEADER) + runs.size() * sizeof(RECT));
    auto* rd = reinterpret_cast<RGNDATA*>(data.data());
    rd->rdh.dwSize = sizeof(RGNDATAHEADER);
    rd->rdh.iType = RDH_RECTANGLES;
    rd->rdh.nCount = DWORD(runs.size());
    rd->rdh.nRgnSize = DWORD(runs.size() * sizeof(RECT));
    rd->rdh.rcBound = RECT{0, 0, width, height};
    if (!runs.empty())
        memcpy(rd->Buffer, runs.data(), runs.size() * sizeof(RECT));
    return ExtCreateRegion(nullptr, DWORD(data.size()), rd);
}

}  // namespace

// Adds to `rgn` the whole rectangle (inside its parents) of every shown
// element that paints its own area: a background, a skin, a border or a text.
// Runs of single pixels alone lose most of the pixels of a text drawn on the
// key colour under Wine; the element's rectangle shows the text whole.
void SHostWnd::AddPaintingElements(SWindow* w, const CRect& clip, HRGN rgn) const
{
    if (!w->m_visible)
        return;
    // The visible part is passed down as the children's clip, so a child never adds area outside
    // its parents. A hidden element, or one wholly outside the clip, ends the walk for its whole
    // subtree.
    CRect visible;
    if (!visible.IntersectRect(w->m_rcWindow, clip))
        return;
    const bool paints = (w->m_colorBkgnd != CR_INVALID && w->m_colorBkgnd != m_colorKey) || w->m_skin ||
        w->m_colorBorder != CR_INVALID || !w->m_text.IsEmpty();
    if (paints) {
        HRGN box = CreateRectRgnIndirect(&visible);
        CombineRgn(rgn, rgn, box, RGN_OR);
        DeleteObject(box);
    }
    for (auto& c : w->m_children)
        AddPaintingElements(c, visible, rgn);
}

void SHostWnd::RenewColorKeyRegion()
{
    if (!UsesColorKeyRegion() || !m_memRT)
        return;
    CSize size = m_memRT->GetSize();
    HRGN rgn = RegionOfPaintedPixels(m_memRT->GetDC(), size.cx, size.cy, m_colorKey);
    if (rgn && m_root)
        AddPaintingElements(m_root, CRect(0, 0, size.cx, size.cy), rgn);
    if (!rgn) {
        GLog::ErrorLogFmt("SHostWnd::RenewColorKeyRegion: region not made, layout=%s", S_CW2A(m_resName).c_str());
        return;
    }
    // Most work is saved when the shape did not change: the window keeps its region. m_paintedRgn
    // is a separate copy in client coordinates, because the system takes over the handle given to
    // SetWindowRgn.
    if (m_paintedRgn && EqualRgn(rgn, m_paintedRgn)) {
        DeleteObject(rgn);
        return;
    }
    if (!m_paintedRgn)
        m_paintedRgn = CreateRectRgn(0, 0, 0, 0);
    CombineRgn(m_paintedRgn, rgn, nullptr, RGN_COPY);
    // a window region counts from the window's corner, the pixels from the client's
    POINT client = {0, 0};
    ::ClientToScreen(m_hWnd, &client);
    RECT rcWnd;
    ::GetWindowRect(m_hWnd, &rcWnd);
    // With the window at (100, 100) and its client area starting at (108, 131), the region moves
    // by 8 and 31.
    OffsetRgn(rgn, client.x - rcWnd.left, client.y - rcWnd.top);
    // no redraw: the pixels are already on screen; the system now owns rgn
    if (!SetWindowRgn(m_hWnd, rgn, FALSE)) {
        GLog::ErrorLogFmt("SHostWnd::RenewColorKeyRegion: SetWindowRgn failed, error=%lu", GetLastError());
        DeleteObject(rgn);
    }
}

// Makes the whole window visible again until the next paint. The null m_paintedRgn matters: it
// forces RenewColorKeyRegion to set a region even if the shape is the same as before.
void SHostWnd::DropColorKeyRegion()
{
    if (!m_paintedRgn)
        return;
    DeleteObject(m_paintedRgn);
    m_paintedRgn = nullptr;
    if (m_hWnd)
        SetWindowRgn(m_hWnd, nullptr, FALSE);
}

bool SHostWnd::OnKeyMsg(UINT msg, WPARAM wp, LPARAM lp)
{
    // The counted pointer keeps the element alive even if its own handler destroys it, as
    // OnKeyDown may be called on it afterwards.
    SAutoRefPtr<SWindow> focus = SWindowMgr::GetWindow(m_focus);
    if (!focus)
        return false;
    BOOL handled = FALSE;
    focus->SSendMessage(msg, wp, lp, &handled);
    if (handled)
        return true;
    if (msg != WM_KEYDOWN)
        return false;  // the system's own processing (Alt+F4, menus) goes on
    focus->OnKeyDown(UINT(wp), LOWORD(lp), HIWORD(lp));
    return true;
}

bool SHostWnd::OnMouseMsg(UINT msg, WPARAM wp, LPARAM lp)
{
    CPoint pt(GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
    // Wheel messages carry screen coordinates, unlike the other mouse messages, which are already
    // in client coordinates.
    if (msg == WM_MOUSEWHEEL)
        ScreenToClient(m_hWnd, &pt);
    // An element that holds the capture gets the mouse wherever the pointer is; otherwise the one
    // under the pointer does.
    SAutoRefPtr<SWindow> target = SWindowMgr::GetWindow(m_capture);
    if (!target && msg != WM_MOUSELEAVE)
        target = m_root->SwndFromPoint(pt);
    // The element's own map sees the message first, with the point in host
    // client coordinates; what it leaves unhandled gets the kit's handling.
    const LPARAM ptParam = MAKELPARAM(pt.x, pt.y);
    auto sendToElement = [&](SWindow* to) {
        BOOL handled = FALSE;
        if (to)
            to->SSendMessage(msg, wp, ptParam, &handled);
        return handled != FALSE;
    };
    switch (msg) {
    case WM_MOUSEMOVE: {
        // Leave tracking is used up by one WM_MOUSELEAVE, so it is requested again on the first
        // move after that.
        if (!m_trackingLeave) {
            TRACKMOUSEEVENT tme = {sizeof(tme), TME_LEAVE, m_hWnd, 0};
            m_trackingLeave = TrackMouseEvent(&tme) != FALSE;
        }
        SWindow* hover = SWindowMgr::GetWindow(m_hover);
        if (hover != target) {
            if (hover) {
                hover->m_hover = FALSE;
                hover->OnMouseLeave();
                hover->Invalidate();
            }
            // A disabled element is still remembered as hovered, so this branch does not repeat on
            // each move, but it gets no hover state.
            m_hover = target ? target->GetSwnd() : 0;
            if (target && !target->IsDisabled(TRUE)) {
                target->m_hover = TRUE;
                target->OnMouseHover();
                target->Invalidate();
            }
        }
        if (target && !sendToElement(target))
            target->OnMouseMove(UINT(wp), pt);
        break;
    }
    case WM_MOUSELEAVE:
        m_trackingLeave = false;
        if (SWindow* hover = SWindowMgr::GetWindow(m_hover)) {
            hover->m_hover = FALSE;
            hover->OnMouseLeave();
            hover->Invalidate();
        }
        m_hover = 0;
        break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if (target && !target->IsDisabled(TRUE) && !sendToElement(target)) {
            // Reached only if the element's own map left the press unhandled. The native capture
            // makes sure the release arrives even when the pointer has left the window.
            m_pressed = target->GetSwnd();
            if (::GetCapture() != m_hWnd)
                ::SetCapture(m_hWnd);
            target->OnLButtonDown(UINT(wp), pt);
        }
        break;
    case WM_LBUTTONUP: {
        SAutoRefPtr<SWindow> pressed = SWindowMgr::GetWindow(m_pressed);
        // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED at once: with m_pressed
        // still set, that handler would reset m_pushed before OnLButtonUp runs. An element's own
        // capture keeps the native one.
        m_pressed = 0;
        if (!m_capture && ::GetCapture() == m_hWnd)
            ::ReleaseCapture();
        // the release belongs to the element the button went down on
        SAutoRefPtr<SWindow> to = SWindowMgr::GetWindow(m_capture);
        if (!to)
            to = pressed ? pressed : target;
        if (to && !to->IsDisabled(TRUE) && sendToElement(to))
            break;
        if (pressed)
            pressed->OnLButtonUp(UINT(wp), pt);
        break;
    }
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK:
        // the kit has no handling of its own for these
        return target && !target->IsDisabled(TRUE) && sendToElement(target);
    case WM_MOUSEWHEEL:
        if (sendToElement(target))
            break;
        // The wheel climbs from the element to its parents until one accepts it, so a list can
        // scroll while the pointer is over an item.
        for (SWindow* w = target; w; w = w->GetParent()) {
            if (w->OnMouseWheel(GET_KEYSTATE_WPARAM(wp), GET_WHEEL_DELTA_WPARAM(wp), pt))
                break;
        }
        break;
    default:
        break;
    }
    return true;
}

void SHostWnd::OnHostTimer(UINT_PTR nativeId)
{
    // Copied out of the map, because the element's handler may set or kill timers while it runs.
    // OnWndMsg has checked that the id exists, so the lookup adds no entry.
    TimerKey key = m_swndTimers[nativeId];
    SWindow* wnd = SWindowMgr::GetWindow(key.swnd);
    if (!wnd) {
        ::KillTimer(m_hWnd, nativeId);
        m_swndTimers.erase(nativeId);
        return;
    }
    wnd->SSendMessage(WM_TIMER, key.id, 0);
}

// ---- container services

void SHostWnd::OnInvalidateRect(const CRect& rc)
{
    if (!m_hWnd)
        return;
    if (m_paintedRgn) {
        // a change outside the painted pixels would never get its paint
        // through the region: drop the region until the next paint renews it
        HRGN outside = CreateRectRgnIndirect(&rc);
        // Subtracting the painted region from the rectangle leaves nothing when the change lies
        // wholly inside it, and then a normal invalidate is enough.
        bool partlyOutside = CombineRgn(outside, outside, m_paintedRgn, RGN_DIFF) != NULLREGION;
        DeleteObject(outside);
        if (partlyOutside) {
            DropColorKeyRegion();
            ::InvalidateRect(m_hWnd, nullptr, FALSE);
            return;
        }
    }
    ::InvalidateRect(m_hWnd, &rc, FALSE);
}

bool SHostWnd::OnFireEvent(EventArgs* e)
{
    // The event map goes first, so a dialog that handles its OK button there keeps OnDefaultEvent
    // from closing it.
    if (HandleEventMap(e))
        return true;
    return OnDefaultEvent(e) != FALSE;
}

void SHostWnd::OnSetSwndCapture(SWindow* wnd)
{
    m_capture = wnd ? wnd->GetSwnd() : 0;
    if (m_hWnd && ::GetCapture() != m_hWnd)
        ::SetCapture(m_hWnd);
}

void SHostWnd::OnReleaseSwndCapture()
{
    m_capture = 0;
    if (m_hWnd && ::GetCapture() == m_hWnd)
        ::ReleaseCapture();
}

SWindow* SHostWnd::GetSwndCapture() { return SWindowMgr::GetWindow(m_capture); }

void SHostWnd::OnSetSwndFocus(SWindow* wnd)
{
    SWindow* old = SWindowMgr::GetWindow(m_focus);
    // The new focus is stored before either message goes out, so a handler that asks GetSwndFocus
    // sees the new element. Setting the same element again sends nothing.
    m_focus = wnd ? wnd->GetSwnd() : 0;
    if (old && old != wnd) {
        old->SSendMessage(WM_KILLFOCUS);
        old->Invalidate();
    }
    if (wnd && old != wnd) {
        wnd->SSendMessage(WM_SETFOCUS);
        wnd->Invalidate();
    }
}

SWindow* SHostWnd::GetSwndFocus() { return SWindowMgr::GetWindow(m_focus); }

void SHostWnd::OnSwndDestroyed(SWindow* wnd)
{
    SWND h = wnd->GetSwnd();
    if (m_hover == h)
        m_hover = 0;
    // Must come before the capture is released below: that sends WM_CAPTURECHANGED, which would
    // otherwise look up the element now being destroyed.
    if (m_pressed == h)
        m_pressed = 0;
    if (m_focus == h)
        m_focus = 0;
    if (m_capture == h)
        OnReleaseSwndCapture();
    for (auto it = m_swndTimers.begin(); it != m_swndTimers.end();) {
        if (it->second.swnd == h) {
            if (m_hWnd)
                ::KillTimer(m_hWnd, it->first);
            it = m_swndTimers.erase(it);
        } else {
            ++it;
        }
    }
}

UINT_PTR SHostWnd::SetSwndTimer(SWindow* wnd, UINT_PTR id, UINT elapseMs)
{
    if (!m_hWnd || !wnd)
        return 0;
    // Elements choose their own ids, so two may both use 1; each pair of element and id gets its
    // own native id. Setting a pair again reuses its native id, which restarts the timer with the
    // new interval. KillSwndTimer expects the element's id, not the value returned here.
    UINT_PTR nativeId = 0;
    for (auto& kv : m_swndTimers)
        if (kv.second.swnd == wnd->GetSwnd() && kv.second.id == id)
            nativeId = kv.first;
    if (!nativeId)
        nativeId = m_nextTimerId++;
    m_swndTimers[nativeId] = TimerKey{wnd->GetSwnd(), id};
    return ::SetTimer(m_hWnd, nativeId, elapseMs, nullptr);
}

void SHostWnd::KillSwndTimer(SWindow* wnd, UINT_PTR id)
{
    for (auto it = m_swndTimers.begin(); it != m_swndTimers.end(); ++it) {
        if (it->second.swnd == wnd->GetSwnd() && it->second.id == id) {
            if (m_hWnd)
                ::KillTimer(m_hWnd, it->first);
            m_swndTimers.erase(it);
            return;
        }
    }
}

// ---- dialogs

INT_PTR SHostDialog::DoModal(HWND hParent)
{
    if (m_modal) {
        GLog::ErrorLog("SHostDialog::DoModal: already modal");
        return IDCANCEL;
    }
    if (!m_hWnd && !Create(hParent))
        return IDCANCEL;
    HWND owner = hParent;
    // Only an owner that was enabled is disabled here and enabled later, so one already blocked by
    // another dialog stays blocked.
    bool ownerWasEnabled = owner && ::IsWindowEnabled(owner);
    if (ownerWasEnabled)
        ::EnableWindow(owner, FALSE);
    // These are set before WM_INITDIALOG so that EndDialog works from its handler. Such a call
    // sets m_endModal, and then the window is not shown and the loop does not run.
    m_modal = TRUE;
    m_endModal = FALSE;
    m_result = IDCANCEL;
    SAutoRefPtr<SHostDialog> keep(this);
    // As Windows does for a dialog: once its elements exist and before it
    // shows, so a dialog's set-up in its WM_INITDIALOG handler is on screen.
    ::SendMessageW(m_hWnd, WM_INITDIALOG, 0, 0);
    if (m_hWnd && !m_endModal)
        ::ShowWindow(m_hWnd, SW_SHOWNORMAL);
    if (hookpoints::onModalShown)
        hookpoints::onModalShown(this);

    SApplication& app = SApplication::getSingleton();
    SMessageLoop* loop = app.CreateMsgLoop();
    m_modalLoop = loop;
    bool quit = false;
    int quitCode = 0;
    if (!m_endModal && m_hWnd) {
        loop->Run();
        if (loop->QuitMessageSeen()) {
            quit = true;
            quitCode = loop->QuitMessageCode();
        }
    }
    // Cleared before the loop is released, so a later EndDialog cannot reach it.
    m_modalLoop = nullptr;
    app.ReleaseMsgLoop(loop);

    // The owner is enabled before the dialog is destroyed; while disabled it could not be
    // activated, and the system would pick another window.
    if (ownerWasEnabled)
        ::EnableWindow(owner, TRUE);
    if (owner && ::IsWindow(owner))
        ::SetActiveWindow(owner);
    if (m_hWnd)
        ::DestroyWindow(m_hWnd);
    m_modal = FALSE;
    if (quit)
        PostQuitMessage(quitCode);  // the outer loop must end too
    return m_result;
}

void SHostDialog::EndDialog(INT_PTR nResult)
{
    // Without a modal loop the window is only hidden and the result is dropped.
    if (!m_modal) {
        if (m_hWnd)
            ::ShowWindow(m_hWnd, SW_HIDE);
        return;
    }
    m_result = nResult;
    m_endModal = TRUE;
    // The loop may be waiting for input, so the empty message posted below wakes it to notice the
    // quit. DoModal, not this method, destroys the window.
    if (m_modalLoop)
        m_modalLoop->Quit(0);
    if (m_hWnd)
        ::PostMessageW(m_hWnd, WM_NULL, 0, 0);
}

LRESULT SHostDialog::DefaultProcessing(UINT msg, WPARAM wp, LPARAM lp, BOOL& handled)
{
    // Ends the loop instead of letting the system destroy the window; for a modeless dialog
    // WM_CLOSE goes on to the base class.
    if (msg == WM_CLOSE && m_modal) {
        handled = TRUE;
        EndDialog(IDCANCEL);
        return 0;
    }
    if (msg == WM_NCDESTROY && m_modal && !m_endModal) {
        // destroyed by other means: the loop ends with IDCANCEL
        m_endModal = TRUE;
        if (m_modalLoop)
            m_modalLoop->Quit(0);
    }
    return SHostWnd::DefaultProcessing(msg, wp, lp, handled);
}

BOOL SHostDialog::OnDefaultEvent(EventArgs* pEvt)
{
    // Closes the dialog for commands from elements with one of the listed names; other events are
    // left unhandled.
    if (pEvt->GetID() != EVT_CMD)
        return FALSE;
    static const wchar_t* okNames[] = {L"BTN_OK", L"btn_ok", L"IDOK"};
    static const wchar_t* cancelNames[] = {L"BTN_CANCLE", L"BTN_CLOSE", L"btn_cancel", L"btn_close", L"IDCANCEL"};
    for (auto n : okNames)
        if (pEvt->nameFrom == n) {
            EndDialog(IDOK);
            return TRUE;
        }
    for (auto n : cancelNames)
        if (pEvt->nameFrom == n) {
            EndDialog(IDCANCEL);
            return TRUE;
        }
    return FALSE;
}

}  // namespace SOUI
