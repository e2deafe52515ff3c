#include "plugins/tab_framework.h"

#include "platform/soui/window.h"

namespace TAVIX {

int CPluginTabPage::Activate(bool show)
{
    HWND host = GetHostHwnd();
    if (m_followOwner == 1) {
        if (show)
            AttachOwnedWnd();
        else
            DetachOwnedWnd();
    }
    if (show && host && ::IsWindow(host))
        ::SetFocus(host);
    return 1;
}

void CPluginTabPage::StopPlugins()
{
    if (m_attached)
        DetachOwnedWnd();
}

int CPluginTabPage::EnableHost(bool enable)
{
    HWND host = GetHostHwnd();
    if (!host)
        return 0;
    const BOOL enabled = ::IsWindowEnabled(host);
    if ((enabled != FALSE) == enable)
        return enabled;
    return ::EnableWindow(host, enable ? TRUE : FALSE);
}

void CPluginTabPage::SetOwnedWnd(HWND hwnd)
{
    const int wasAttached = m_attached;
    if (wasAttached)
        DetachOwnedWnd();
    m_ownedWnd = hwnd;
    if (wasAttached)
        AttachOwnedWnd();
}

void CPluginTabPage::AttachOwnedWnd()
{
    // Attaching twice must not take the host for the owner to give back.
    if (m_attached)
        DetachOwnedWnd();
    HWND host = GetHostHwnd();
    if (host && ::IsWindow(host) && m_ownedWnd && ::IsWindow(m_ownedWnd)) {
        m_savedOwner = reinterpret_cast<HWND>(::GetWindowLongPtrW(m_ownedWnd, GWLP_HWNDPARENT));
        ::SetWindowLongPtrW(m_ownedWnd, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(host));
        m_ownerChanged = true;
    }
    m_attached = 1;
}

// A window that had no owner (or whose owner is gone) gets none back: left
// owned by the page's host, the system would destroy it with that host.
void CPluginTabPage::DetachOwnedWnd()
{
    if (m_ownerChanged && m_ownedWnd && ::IsWindow(m_ownedWnd)) {
        HWND owner = (m_savedOwner && ::IsWindow(m_savedOwner)) ? m_savedOwner : nullptr;
        ::SetWindowLongPtrW(m_ownedWnd, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner));
    }
    m_ownerChanged = false;
    m_savedOwner = nullptr;
    m_attached = 0;
}

int CPluginButtonInfo::Activate(bool show)
{
    if (m_button)
        m_button->SetCheck(show ? TRUE : FALSE);
    return 1;
}

}  // namespace TAVIX
