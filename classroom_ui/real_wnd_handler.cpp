#include "classroom_ui/real_wnd_handler.h"

#include "browser/cef_realwnd.h"
#include "classroom_ui/camera_regions.h"
#include "classroom_ui/live_layers.h"
#include "classroom_ui/video_render_wnd.h"
#include "platform/glog/glog.h"
#include "plugins/plugin_wrap_wnd.h"

namespace SOUI {

namespace {

HWND HostOf(SRealWnd* element)
{
    ISwndContainer* container = element->GetContainer();
    return container ? container->GetHostHwnd() : nullptr;
}

// A host window object of class T for the element: the one in its user data
// moved under the element's host (not stored: its owner keeps it), or a new
// one made at 0,0 with size 0, sent WM_INITDIALOG at once and stored as the
// element's data (released when the element goes).
template <class T>
HWND CreateHostForElement(SRealWnd* element, DWORD style, const char* who)
{
    HWND parent = HostOf(element);
    if (!parent) {
        GLog::ErrorLogFmt("CSouiRealWndHandler: %s without a host window", who);
        return nullptr;
    }
    if (ULONG_PTR data = element->GetUserData()) {
        T* given = reinterpret_cast<T*>(data);
        ::SetParent(given->m_hWnd, parent);
        return given->m_hWnd;
    }
    T* made = new T;  // released in ReleaseHostOfElement
    HWND hwnd = made->Create(parent, style, 0, 0, 0, 0, 0);
    if (!hwnd) {
        GLog::ErrorLogFmt("CSouiRealWndHandler: %s window not made", who);
        made->Release();
        return nullptr;
    }
    ::SendMessageW(hwnd, WM_INITDIALOG, 0, 0);
    element->SetData(made);
    return hwnd;
}

// Destroys the native window of the object stored by CreateHostForElement,
// then gives up the handler's reference (a message of the window still on
// the stack keeps its own).
template <class T>
void ReleaseHostOfElement(SRealWnd* element)
{
    T* made = static_cast<T*>(element->GetData());
    if (!made)
        return;
    element->SetData(nullptr);
    if (made->IsWindow())
        made->DestroyWindow();
    made->Release();
}

// The camera region of class T that inserted the helper element: its user
// data, accepted only when it names one of the element's own ancestors.
template <class T>
T* CameraRegionOfElement(SRealWnd* element)
{
    const ULONG_PTR data = element->GetUserData();
    if (!data)
        return nullptr;
    for (SWindow* up = element->GetParent(); up; up = up->GetParent()) {
        if (reinterpret_cast<ULONG_PTR>(up) == data)
            return dynamic_cast<T*>(up);
    }
    GLog::ErrorLogFmt("CSouiRealWndHandler: %s whose data is not its region", S_CW2A(element->GetName()).c_str());
    return nullptr;
}

// The helper window the region embeds into the element's host; null while
// the region knows none (the kit asks again later).
template <class T>
HWND EmbedCameraHelper(SRealWnd* element)
{
    T* region = CameraRegionOfElement<T>(element);
    if (!region)
        return nullptr;
    if (!region->EmbedHelperWindow(HostOf(element), RECT{0, 0, 1, 1}))
        return nullptr;
    return region->GetHelperWnd();
}

template <class T>
void ReleaseCameraHelper(SRealWnd* element)
{
    if (T* region = CameraRegionOfElement<T>(element))
        region->ReleaseHelperWindow();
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
    if (cls == L"cefWebPage")
        return TAVIX::CreateCefWndForRealWnd(pRealWnd, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS);
    if (cls == L"popupbrowserex")
        return TAVIX::CreateCefWndForRealWnd(pRealWnd, WS_CHILD | WS_VISIBLE);
    if (cls == L"pluginPage")
        return TAVIX::CreatePluginPageWnd(pRealWnd);
    if (cls == L"ctrlWndLayer")
        return CreateHostForElement<CCtrlWndLayer>(pRealWnd, WS_POPUP | WS_VISIBLE, "ctrlWndLayer");
    if (cls == L"topWndLayer")
        return CreateHostForElement<CTopWndLayer>(pRealWnd, WS_POPUP | WS_VISIBLE, "topWndLayer");
    if (cls == L"VideoRenderWnd")
        return CreateHostForElement<CVideoRenderWnd>(pRealWnd, WS_CHILD | WS_VISIBLE, "VideoRenderWnd");
    if (cls == L"camera2HelperWnd")
        return EmbedCameraHelper<CCamera2RealWnd>(pRealWnd);
    if (cls == L"camera3HelperWnd")
        return EmbedCameraHelper<CCamera3RealWnd>(pRealWnd);
    GLog::InfoLogFmt("CSouiRealWndHandler::OnRealWndCreate: unknown wndclass %s, name=%s", S_CW2A(cls).c_str(),
                     S_CW2A(pRealWnd->GetName()).c_str());
    return nullptr;
}

void CSouiRealWndHandler::OnRealWndDestroy(SRealWnd* pRealWnd)
{
    if (!pRealWnd)
        return;
    const SStringW& cls = pRealWnd->GetRealWndParam().m_strClassName;
    if (cls == L"cefWebPage" || cls == L"popupbrowserex")
        TAVIX::DestroyCefWndForRealWnd(pRealWnd);
    else if (cls == L"pluginPage")
        TAVIX::DestroyPluginPageWnd(pRealWnd);
    else if (cls == L"ctrlWndLayer")
        ReleaseHostOfElement<CCtrlWndLayer>(pRealWnd);
    else if (cls == L"topWndLayer")
        ReleaseHostOfElement<CTopWndLayer>(pRealWnd);
    else if (cls == L"VideoRenderWnd")
        ReleaseHostOfElement<CVideoRenderWnd>(pRealWnd);
    else if (cls == L"camera2HelperWnd")
        ReleaseCameraHelper<CCamera2RealWnd>(pRealWnd);
    else if (cls == L"camera3HelperWnd")
        ReleaseCameraHelper<CCamera3RealWnd>(pRealWnd);
}

}  // namespace SOUI
