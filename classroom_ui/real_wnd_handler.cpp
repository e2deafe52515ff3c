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

// The classroom's real windows: pages, the plug-in page, the live window's
// layers, the video render windows and the helper cameras' windows.
const SRealWndRow kLiveRealWnds[] = {
    {L"cefWebPage",
     [](SRealWnd* e) { return TAVIX::CreateCefWndForRealWnd(e, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS); },
     TAVIX::DestroyCefWndForRealWnd},
    {L"popupbrowserex", [](SRealWnd* e) { return TAVIX::CreateCefWndForRealWnd(e, WS_CHILD | WS_VISIBLE); },
     TAVIX::DestroyCefWndForRealWnd},
    {L"pluginPage", TAVIX::CreatePluginPageWnd, TAVIX::DestroyPluginPageWnd},
    {L"ctrlWndLayer",
     [](SRealWnd* e) { return CreateHostForElement<CCtrlWndLayer>(e, WS_POPUP | WS_VISIBLE, "ctrlWndLayer"); },
     ReleaseHostOfElement<CCtrlWndLayer>},
    {L"topWndLayer",
     [](SRealWnd* e) { return CreateHostForElement<CTopWndLayer>(e, WS_POPUP | WS_VISIBLE, "topWndLayer"); },
     ReleaseHostOfElement<CTopWndLayer>},
    {L"VideoRenderWnd",
     [](SRealWnd* e) { return CreateHostForElement<CVideoRenderWnd>(e, WS_CHILD | WS_VISIBLE, "VideoRenderWnd"); },
     ReleaseHostOfElement<CVideoRenderWnd>},
    {L"camera2HelperWnd", EmbedCameraHelper<CCamera2RealWnd>, ReleaseCameraHelper<CCamera2RealWnd>},
    {L"camera3HelperWnd", EmbedCameraHelper<CCamera3RealWnd>, ReleaseCameraHelper<CCamera3RealWnd>},
};

}  // namespace

CSouiRealWndHandler::CSouiRealWndHandler()
    : CRealWndTable(kLiveRealWnds, sizeof(kLiveRealWnds) / sizeof(kLiveRealWnds[0]))
{
}

}  // namespace SOUI
