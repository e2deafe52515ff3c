/*
 * Carries out the classroom's commands by combining the room model, the room logic and the
 * replies. Camera and share requests follow one pattern: rebind the local view, record the wanted
 * state in the model, set the push mode, switch publishing, then answer. The recorded flags
 * outlive the command, and RebindLocalView and ApplyShareState use them after a join. Without an
 * engine, both requests return before changing the model or sending a reply.
 */
#include "helper/class_room_ui_logic.h"

#include <climits>

#include "helper/class_room_logic.h"
#include "helper/control_center.h"
#include "helper/sub_process_msg_helper.h"
#include "media/agora_video_settings.h"
#include "media/device_models.h"
#include "platform/glog/glog.h"

namespace {

// Render modes of the local view: the camera fills it, a share fits into it.
const int kRenderFill = 1;
const int kRenderFit = 2;
// Video push modes: the camera stream and the share stream.
const int kPushCamera = 3;
const int kPushShare = 2;

}  // namespace

int CClassRoomUILogic::OnCommand(int id, INT_PTR)
{
    if (id == kCmdRebindView) {
        RebindLocalView();
    } else if (id == kCmdClose) {
        // Posted rather than sent, so the caller does not wait for the window to close; before a
        // window is set, nothing happens.
        if (HWND window = m_mainWindow.load())
            PostMessageW(window, WM_CLOSE, 0, 0);
    }
    return 0;
}

void CClassRoomUILogic::SetRtcLoginInfo(const HelperAppRecord& app, const HelperLoginRecord& login)
{
    SControlCenter::GetInstance()->GetRoomModel().SetRtcLoginInfo(app, login);
}

void CClassRoomUILogic::JoinRtc()
{
    SControlCenter* center = SControlCenter::GetInstance();
    // Joining needs the records stored by SetRtcLoginInfo, so that command has to come first.
    if (!center->GetRoomModel().HasRtcLoginInfo()) {
        GLog::InfoLog("-----Linkvane: JoinRtc: no login information yet, ignored");
        return;
    }
    center->GetRoomLogic().JoinRtcRoom();
}

void CClassRoomUILogic::LeaveRtc() { SControlCenter::GetInstance()->GetRoomLogic().LeaveRtcRoom(); }

void CClassRoomUILogic::RequestOpenCamera(bool open, HWND)
{
    CClassRoomLogic& logic = SControlCenter::GetInstance()->GetRoomLogic();
    // A running capture is ended before the camera takes over the published video. Closing the
    // camera leaves the capture alone.
    if (open && logic.HasEngine())
        logic.StopCapture();
    _OpenCamera(open);
}

void CClassRoomUILogic::_OpenCamera(bool open)
{
    SControlCenter* center = SControlCenter::GetInstance();
    CClassRoomLogic& logic = center->GetRoomLogic();
    if (!logic.HasEngine())
        return;
    if (open) {
        // The old binding is removed first, since a share may have bound the same window with the
        // fit mode.
        UnbindLocalView();
        BindLocalView(kRenderFill);
    }
    logic.SetVideoPushMode(kPushCamera);
    center->GetRoomModel().SetShowHighmeter(open);
    logic.ClearLocalVideoOption();
    logic.PublishLocalVideo(open);
    // Only opening is answered; closing also happens from ApplyShareState, without a command to
    // reply to.
    if (open)
        center->GetMsgHelper()->SendShowHighmeterResult();
}

void CClassRoomUILogic::ShareScreen(bool start, int shareType, HWND window, int left, int top, int right, int bottom)
{
    SControlCenter* center = SControlCenter::GetInstance();
    CClassRoomLogic& logic = center->GetRoomLogic();
    if (!logic.HasEngine())
        return;
    CClassRoomModel& model = center->GetRoomModel();
    model.SetShareScreen(start);
    model.SetShareType(shareType);
    // Stays false for a stop, an empty or oversized rectangle and a failed capture, so all of
    // these end in the branch that turns publishing off.
    bool result = false;
    if (!start) {
        logic.StopCapture();
    } else {
        UnbindLocalView();
        BindLocalView(kRenderFit);
        // Type 2 captures the given window and ignores the coordinates; any other type uses the
        // rectangle.
        if (shareType == 2) {
            result = logic.StartWindowCapture(window);
        } else if (right <= left || bottom <= top) {
            // A rectangle without area cannot be captured.
            GLog::ErrorLogFmt("CClassRoomUILogic::ShareScreen: empty rectangle (%d, %d, %d, %d), not shared", left, top,
                              right, bottom);
        } else {
            // Widths in 64 bits: far-apart coordinates must not wrap.
            long long width = static_cast<long long>(right) - left;
            long long height = static_cast<long long>(bottom) - top;
            // Edges of -2000000000 and 2000000000 give 4000000000, above INT_MAX (2147483647), so
            // no capture starts and the casts below never truncate.
            if (width <= INT_MAX && height <= INT_MAX)
                result = logic.StartRegionCapture(left, top, static_cast<int>(width), static_cast<int>(height));
        }
    }
    if (result) {
        logic.SetVideoPushMode(kPushShare);
        logic.PublishLocalVideo(true);
    } else {
        logic.PublishLocalVideo(false);
    }
    // A stop gets no reply, although the log line below is written for it too, as "NG".
    if (start)
        center->GetMsgHelper()->SendShareScreenResult(result);
    GLog::InfoLogFmt("SendShareScreenResult: sharedResult=%s", result ? "OK" : "NG");
}

void CClassRoomUILogic::SetCamera(const std::wstring& deviceId)
{
    SControlCenter* center = SControlCenter::GetInstance();
    // Stored before the selection, because SelectCamera(true) reads the device and its changed
    // mark from the model. Without an engine the choice waits there for the next join.
    center->GetRoomModel().GetCamera()->SetDeviceId(deviceId);
    center->GetRoomLogic().SelectCamera(true);
}

void CClassRoomUILogic::SetMaxEncodingSize(int width, int height)
{
    SControlCenter::GetInstance()->GetDataCenter().SetMaxShareSize(width, height);
    // Also the encoder size of the camera stream.
    CAgoraRtcVideoPushSettings::SetMaxEncodingSize(width, height);
    GLog::InfoLogFmt("_HandleMaxEncodingSize:%d x %d", width, height);
}

void CClassRoomUILogic::Close() { OnCommand(kCmdClose, 0); }

void CClassRoomUILogic::SetHeartBeat()
{
    SControlCenter::GetInstance()->GetHeartBeat().SetHeartBeat();
    if (m_heartBeatLog.Allow())
        GLog::InfoLog("-----Linkvane: SetHeartBeat()");
}

void CClassRoomUILogic::UnbindLocalView()
{
    CClassRoomLogic& logic = SControlCenter::GetInstance()->GetRoomLogic();
    // Nothing can be bound before the engine is ready, so there is nothing to undo then.
    if (logic.IsReady())
        logic.BindLocalVideo(nullptr, kRenderFill, 0);
}

void CClassRoomUILogic::BindLocalView(int renderMode)
{
    SControlCenter* center = SControlCenter::GetInstance();
    HWND window = m_mainWindow.load();
    // The window is read once into a local, so the test and the binding use the same handle. The
    // view is bound under the helper's own uid.
    if (window && center->GetRoomLogic().IsReady())
        center->GetRoomLogic().BindLocalVideo(window, renderMode, center->GetRoomModel().GetLoginRecord().uid);
}

void CClassRoomUILogic::RebindLocalView()
{
    CClassRoomModel& model = SControlCenter::GetInstance()->GetRoomModel();
    // The camera flag is tested first and decides the render mode when both are set; with neither
    // set the binding stays as it is.
    if (model.IsShowHighmeter()) {
        UnbindLocalView();
        BindLocalView(kRenderFill);
    } else if (model.IsShareScreen()) {
        UnbindLocalView();
        BindLocalView(kRenderFit);
    }
}
