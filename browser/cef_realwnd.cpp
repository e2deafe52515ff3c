/*
 * Ties a page window to a layout element through the element's data slot, which holds the page
 * between the two calls. Creation fills the slot only once the window exists, and destruction
 * empties it before ending the window and giving up the reference.
 */
#include "browser/cef_realwnd.h"

#include "browser/cef_wnd.h"
#include "platform/glog/glog.h"

namespace TAVIX {

HWND CreateCefWndForRealWnd(SOUI::SRealWnd* element, DWORD style)
{
    SOUI::ISwndContainer* container = element ? element->GetContainer() : nullptr;
    HWND parent = container ? container->GetHostHwnd() : nullptr;
    if (!parent) {
        GLog::ErrorLog("CreateCefWndForRealWnd: the element has no host window");
        return nullptr;
    }
    CefWnd* page = new CefWnd;
    page->SetAttribute(L"url", element->GetAttribute(L"url"), TRUE);
    HWND hwnd = page->Create(parent, style, 0, 0, 0, 0, 0);
    if (!hwnd) {
        GLog::ErrorLogFmt("CreateCefWndForRealWnd: the page window was not made, name=%s",
                          SOUI::S_CW2A(element->GetName()).c_str());
        // The slot is still unset on this path, so the reference that came with new must be given
        // up here.
        page->Release();
        return nullptr;
    }
    element->SetData(page);
    return hwnd;
}

void DestroyCefWndForRealWnd(SOUI::SRealWnd* element)
{
    CefWnd* page = element ? static_cast<CefWnd*>(element->GetData()) : nullptr;
    if (!page)
        return;
    // Emptied first, so code that runs during DestroyWindow no longer finds the page here, and a
    // repeated call returns early.
    element->SetData(nullptr);
    page->DestroyWindow();
    page->Release();
}

}  // namespace TAVIX
