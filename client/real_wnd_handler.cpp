#include "client/real_wnd_handler.h"

#include "browser/cef_realwnd.h"
#include "platform/glog/glog.h"
#include "platform/soui/host_wnd.h"
#include "plugins/plugin_wrap_wnd.h"

namespace SOUI {

namespace {

const wchar_t kVideoPreview[] = L"CRealWndDlg_VIDEOPREVIEW";

bool IsPageClass(const SStringW& cls)
{
    return cls == L"cefWebPage" || cls == L"tavixwndplay" || cls == L"popupbrowserex";
}

// The video-preview window: a plain host of its layout under the element's
// host, kept as the element's data (released in ReleaseVideoPreview).
HWND CreateVideoPreview(SRealWnd* element)
{
    ISwndContainer* container = element->GetContainer();
    HWND parent = container ? container->GetHostHwnd() : nullptr;
    if (!parent) {
        GLog::ErrorLog("CSouiRealWndHandler: video preview without a host window");
        return nullptr;
    }
    auto* preview = new SHostWnd(L"LAYOUT:PAGE_LIVEVIDEO");
    HWND hwnd = preview->Create(parent, WS_VISIBLE, 0, 0, 0, 0, 0);
    if (!hwnd) {
        GLog::ErrorLog("CSouiRealWndHandler: video preview window not made");
        preview->Release();
        return nullptr;
    }
    element->SetData(preview);
    return hwnd;
}

// Destroys the preview's window, then gives up the handler's reference (a
// message of the window still on the stack keeps its own).
void ReleaseVideoPreview(SRealWnd* element)
{
    auto* preview = static_cast<SHostWnd*>(element->GetData());
    if (!preview)
        return;
    element->SetData(nullptr);
    if (preview->IsWindow())
        preview->DestroyWindow();
    preview->Release();
}

}  // namespace

long CSouiRealWndHandler::AddRef() { return InterlockedIncrement(&m_refs); }

long CSouiRealWndHandler::Release()
{
    long n = InterlockedDecrement(&m_refs);
    if (n == 0)
        OnFinalRelease();
    return n;
}

void CSouiRealWndHandler::OnFinalRelease() { delete this; }

HWND CSouiRealWndHandler::OnRealWndCreate(SRealWnd* pRealWnd)
{
    if (!pRealWnd)
        return nullptr;
    const SStringW& cls = pRealWnd->GetRealWndParam().m_strClassName;
    if (cls == L"cefWebPage" || cls == L"popupbrowserex")
        return TAVIX::CreateCefWndForRealWnd(pRealWnd, WS_CHILD | WS_VISIBLE);
    if (cls == L"tavixwndplay")
        return TAVIX::CreateCefWndForRealWnd(pRealWnd, WS_POPUP | WS_VISIBLE);
    if (cls == kVideoPreview)
        return CreateVideoPreview(pRealWnd);
    if (cls == L"pluginPage")
        return TAVIX::CreatePluginPageWnd(pRealWnd);
    GLog::InfoLogFmt("CSouiRealWndHandler::OnRealWndCreate: unknown wndclass %s, name=%s", S_CW2A(cls).c_str(),
                     S_CW2A(pRealWnd->GetName()).c_str());
    return nullptr;
}

void CSouiRealWndHandler::OnRealWndDestroy(SRealWnd* pRealWnd)
{
    if (!pRealWnd)
        return;
    const SStringW& cls = pRealWnd->GetRealWndParam().m_strClassName;
    if (IsPageClass(cls))
        TAVIX::DestroyCefWndForRealWnd(pRealWnd);
    else if (cls == kVideoPreview)
        ReleaseVideoPreview(pRealWnd);
    else if (cls == L"pluginPage")
        TAVIX::DestroyPluginPageWnd(pRealWnd);
}

}  // namespace SOUI
