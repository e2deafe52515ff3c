/*
 * Makes the window that video is painted into and hands its handle to the engine. A region calls
 * `CreateVideoRender` first and passes the result to `BindVideoRender`, which looks the engine up
 * afresh on each call through `GetReadyVideoEngine`, so no engine pointer is held between calls.
 */
#include "classroom_ui/video_render_wnd.h"

#include "roomvane/control_center.h"
#include "classroom/room/room_logic.h"
#include "media/rtc_contract.h"
#include "media/rtc_handler_mgr.h"
#include "platform/glog/glog.h"
#include "platform/soui/realwnd.h"

CVideoRenderWnd::CVideoRenderWnd() : SOUI::SHostWnd(L"LAYOUT:XML_VIDEO_REDNER") {}

// The "-0dp" edges are measured from the parent's right and bottom, so the element follows the
// region's size.
const wchar_t kVideoRenderElementXml[] = L"<realwnd name=\"videoRender\" pos=\"0dp,0dp,-0dp,-0dp\" focusable=\"0\" "
                                         L"wndclass=\"VideoRenderWnd\" wndname=\"videoRender\"/>";

CVideoRenderWnd* CreateVideoRender(SOUI::SWindow* region)
{
    if (!region)
        return nullptr;
    // The cast gives null both when no child was created and when the child is of another type, so
    // one check covers both.
    auto* element = dynamic_cast<SOUI::SRealWnd*>(region->CreateChildren(kVideoRenderElementXml));
    if (!element) {
        GLog::ErrorLogFmt("CreateVideoRender: no render element in %s", S_CW2A(region->GetName()).c_str());
        return nullptr;
    }
    // the real-window handler keeps the render window it made as the element's data
    auto* render = static_cast<CVideoRenderWnd*>(element->GetData());
    if (!render)
        GLog::ErrorLogFmt("CreateVideoRender: no render window for %s", S_CW2A(region->GetName()).c_str());
    return render;
}

std::shared_ptr<IRtcHandler> GetReadyVideoEngine()
{
    SControlCenter* center = SControlCenter::GetInstance();
    CRoomLogic* logic = center ? center->GetRoomLogic() : nullptr;
    std::shared_ptr<CRtcHandlerMgr> manager = logic ? logic->GetRtcHandlerMgr() : nullptr;
    std::shared_ptr<IRtcHandler> handler = manager ? manager->GetRtcHandler() : nullptr;
    // A handler can only have come from a manager, so testing it first makes the `manager`
    // dereference valid.
    if (!handler || !manager->IsReady())
        return nullptr;
    return handler;
}

bool BindVideoRender(CVideoRenderWnd* render, uint32_t uid, EVideoRenderMode mode, EVideoSource source, bool unbind)
{
    SControlCenter* center = SControlCenter::GetInstance();
    // Unbinding passes the same checks, so it too needs the render window, although its handle is
    // not used then.
    if (!render || !center || !center->GetRoomModel() || uid == 0)
        return false;
    VideoCanvas canvas;
    canvas.view = unbind ? nullptr : render->m_hWnd;
    canvas.renderMode = mode;
    canvas.uid = uid;
    std::shared_ptr<IRtcHandler> engine = GetReadyVideoEngine();
    if (!engine)
        return false;
    // Any source other than the local camera is bound as remote.
    if (source == kVideoSourceLocalCamera)
        engine->BindLocalVideoRender(canvas);
    else
        engine->BindRemoteVideoRender(canvas);
    return true;
}
