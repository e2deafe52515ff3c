/*
 * Ties a native window to an element of the layout, with an application-supplied handler doing the
 * creating and destroying. GetRealHwnd creates the window on demand, once a handler and a host
 * window exist, then places and shows it. Later layout and visibility changes are passed on to it,
 * with the handler able to take over placement. Teardown hands the window back to the handler and
 * forgets the handle.
 */
#include "platform/soui/realwnd.h"

#include "platform/soui/app.h"
#include "platform/glog/glog.h"

namespace SOUI {

SRealWnd::SRealWnd() = default;

SRealWnd::~SRealWnd() = default;

HRESULT SRealWnd::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading)
{
    // Class and window name are only stored in m_param; setting them later doesn't alter a window
    // that already exists.
    if (name == L"wndclass") {
        m_param.m_strClassName = value;
        return S_OK;
    }
    if (name == L"wndname") {
        m_param.m_strWindowName = value;
        return S_OK;
    }
    return SWindow::SetAttribute(name, value, bLoading);
}

// The first attempt to create the window. If the handler or host is not there yet, a later
// GetRealHwnd(TRUE) can still do it.
void SRealWnd::OnInitFinished(pugi::xml_node) { GetRealHwnd(TRUE); }

HWND SRealWnd::GetRealHwnd(BOOL bAutoCreate)
{
    // The native window can be destroyed from outside, so a dead handle is dropped before it is
    // returned or reused.
    if (m_hRealWnd && !::IsWindow(m_hRealWnd))
        m_hRealWnd = nullptr;
    // After teardown m_destroyed blocks a new creation, which would leave a window without an
    // element to manage it.
    if (m_hRealWnd || !bAutoCreate || m_destroyed)
        return m_hRealWnd;
    SApplication* app = SApplication::getSingletonPtr();
    IRealWndHandler* handler = app ? app->GetRealWndHandler() : nullptr;
    if (!handler || !m_container || !m_container->GetHostHwnd())
        return nullptr;
    // Keeps the handler alive through its own callbacks, in case one of them replaces the
    // application's handler.
    SAutoRefPtr<IRealWndHandler> keep(handler);
    HWND hwnd = handler->OnRealWndCreate(this);
    if (!hwnd)
        return nullptr;  // asked again on the next call
    // Stored before OnRealWndInit, so a handler that calls GetRealHwnd from there gets this window
    // and doesn't start another creation.
    m_hRealWnd = hwnd;
    handler->OnRealWndInit(this);
    PlaceRealWindow();
    ShowRealWindow();
    return m_hRealWnd;
}

// Only child windows follow the element; pop-ups are placed by their owners.
void SRealWnd::PlaceRealWindow()
{
    if (!m_hRealWnd || !::IsWindow(m_hRealWnd))
        return;
    SApplication* app = SApplication::getSingletonPtr();
    IRealWndHandler* handler = app ? app->GetRealWndHandler() : nullptr;
    // A handler that returns true has placed the window itself, and the default placement is
    // skipped.
    if (handler && handler->OnRealWndPosition(this, m_rcWindow))
        return;
    if (!(GetWindowLongPtrW(m_hRealWnd, GWL_STYLE) & WS_CHILD))
        return;
    ::SetWindowPos(m_hRealWnd, nullptr, m_rcWindow.left, m_rcWindow.top, m_rcWindow.Width(), m_rcWindow.Height(),
                   SWP_NOZORDER | SWP_NOACTIVATE);
    // a window of another process repaints on its own time; ask it now
    ::RedrawWindow(m_hRealWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
}

void SRealWnd::ShowRealWindow()
{
    if (!m_hRealWnd || !::IsWindow(m_hRealWnd))
        return;
    // Shown without activation, so a visibility change in the layout doesn't take the focus.
    if (IsVisible(TRUE) && !m_destroyed) {
        ::SetWindowPos(m_hRealWnd, nullptr, 0, 0, 0, 0,
                       SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    } else {
        ::ShowWindow(m_hRealWnd, SW_HIDE);
    }
}

BOOL SRealWnd::OnRelayout(const CRect& rcWnd)
{
    BOOL changed = SWindow::OnRelayout(rcWnd);
    // Passing FALSE means a layout pass only moves an existing window and doesn't create one.
    if (changed && GetRealHwnd(FALSE)) {
        SApplication* app = SApplication::getSingletonPtr();
        IRealWndHandler* handler = app ? app->GetRealWndHandler() : nullptr;
        if (!handler || !handler->OnRealWndSize(this))
            PlaceRealWindow();
    }
    return changed;
}

LRESULT SRealWnd::DefSwndProc(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    // The message's own parameter is not used; ShowRealWindow asks the element for its visibility.
    if (uMsg == WM_SHOWWINDOW) {
        ShowRealWindow();
        bHandled = TRUE;
        return 0;
    }
    return SWindow::DefSwndProc(uMsg, wParam, lParam, bHandled);
}

void SRealWnd::OnTeardown()
{
    SApplication* app = SApplication::getSingletonPtr();
    IRealWndHandler* handler = app ? app->GetRealWndHandler() : nullptr;
    if (handler) {
        SAutoRefPtr<IRealWndHandler> keep(handler);
        // Called while m_hRealWnd is still set, so the handler can find the window it has to
        // destroy. The handle is cleared only afterwards.
        handler->OnRealWndDestroy(this);
    }
    m_hRealWnd = nullptr;
}

}  // namespace SOUI
