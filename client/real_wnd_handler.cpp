#include "client/real_wnd_handler.h"

#include "browser/cef_realwnd.h"
#include "platform/glog/glog.h"
#include "platform/soui/host_wnd.h"
#include "plugins/plugin_wrap_wnd.h"

namespace SOUI {

namespace {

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

const SRealWndRow kHubRealWnds[] = {
    {L"cefWebPage", [](SRealWnd* e) { return TAVIX::CreateCefWndForRealWnd(e, WS_CHILD | WS_VISIBLE); },
     TAVIX::DestroyCefWndForRealWnd},
    {L"popupbrowserex", [](SRealWnd* e) { return TAVIX::CreateCefWndForRealWnd(e, WS_CHILD | WS_VISIBLE); },
     TAVIX::DestroyCefWndForRealWnd},
    {L"tavixwndplay", [](SRealWnd* e) { return TAVIX::CreateCefWndForRealWnd(e, WS_POPUP | WS_VISIBLE); },
     TAVIX::DestroyCefWndForRealWnd},
    {L"CRealWndDlg_VIDEOPREVIEW", CreateVideoPreview, ReleaseVideoPreview},
    {L"pluginPage", TAVIX::CreatePluginPageWnd, TAVIX::DestroyPluginPageWnd},
};

}  // namespace

CSouiRealWndHandler::CSouiRealWndHandler() : CRealWndTable(kHubRealWnds, sizeof(kHubRealWnds) / sizeof(kHubRealWnds[0]))
{
}

}  // namespace SOUI
