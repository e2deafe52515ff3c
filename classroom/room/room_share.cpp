// Screen share, second camera (high meter) and student share: the room
// commands that switch what a participant's second stream shows, and the
// student share the teacher asks for.
#include <cstdint>
#include <memory>

#include "classroom/model/layout_info.h"
#include "classroom/model/room_model.h"
#include "classroom/room/room_commands.h"
#include "classroom/room/room_flow_context.h"
#include "classroom/room/room_logic.h"
#include "classroom/signalling/signalling.h"
#include "media/process_msg_helper.h"
#include "media/rtc_handler_mgr.h"
#include "platform/glog/glog.h"
#include "platform/soui/app.h"

namespace {

// These values travel in the student-share message and are stored in the share state, where the
// room logic also compares the target with 0. Both sides must agree on them.
const int kShareTargetScreen = 0;
const int kShareTargetCamera = 1;
// Pull modes of a student's camera: the normal tile and the enlarged view.
const int kPullStudentCamera = 6;
// ApplyStuShareVideo switches to this mode for a camera share, and StopStudentShareView goes back
// to the normal tile mode.
const int kPullStudentCameraLarge = 7;
const int kShareTypeRect = 1;

using roomflow::Identity;
using roomflow::IsTeacher;
using roomflow::kTeacherIdentity;
using roomflow::Room;
using roomflow::Signalling;

CRoomLogic* RoomLogic() { return roomflow::Logic(); }

// The engine handler, or empty when the engine is not available.
std::shared_ptr<IRtcHandler> Engine()
{
    CRoomLogic* logic = RoomLogic();
    std::shared_ptr<CRtcHandlerMgr> manager = logic ? logic->GetRtcHandlerMgr() : nullptr;
    return manager ? manager->GetRtcHandler() : nullptr;
}

std::shared_ptr<CMainProcessMsgMgrHelper> Camera2()
{
    std::shared_ptr<IRoomContext> context = roomflow::Context();
    return context ? context->GetCamera2HelperMsgMgr() : nullptr;
}

std::wstring ResString(const wchar_t* id)
{
    SOUI::SApplication* app = SOUI::SApplication::getSingletonPtr();
    // Without an application object the resource id itself is returned, so the caller still has
    // some text to show.
    return app ? app->GetResProviderMgr().GetString(id).str() : std::wstring(id);
}

void SendShareScreenToChannel(bool on)
{
    if (CRtmHandleMessageMgr* signalling = Signalling()) {
        signalling->SendShareScreen(on);
    }
}

void SendControlHignMeterToChannel(bool on)
{
    if (CRtmHandleMessageMgr* signalling = Signalling()) {
        signalling->SendControlHignMeter(on);
    }
}

void SendOpenCameraToHelper(bool on)
{
    if (std::shared_ptr<CMainProcessMsgMgrHelper> helper = Camera2()) {
        helper->SendOpenCamera(on, nullptr);
    }
}

void EnableLoopbackRecording(bool on)
{
    if (std::shared_ptr<IRtcHandler> engine = Engine()) {
        engine->EnableLoopbackRecording(on);
    }
}

// The own student model when it has that uid.
StudentPtr OwnStudentWithUid(CRoomModel* room, int uid)
{
    // Empty when there is no own student or the uid belongs to somebody else. The room is not
    // tested, so callers must have checked it.
    StudentPtr self = room->GetSelfStudent();
    return self && self->GetUid() == uid ? self : nullptr;
}

}  // namespace

// ---- the own screen share

void CRoomUILogic::OnShareScreen(_ShareScrrenData* record)
{
    // The unique_ptr frees the record on every way out, so a sender must not touch it after
    // handing it over. A null record is treated as a default request, which is also what
    // ShareLeftArea(false) sends to stop.
    std::unique_ptr<_ShareScrrenData> owned(record);  // this handler owns the record
    GLog::InfoLog(">>> OnShareScreen");
    const _ShareScrrenData request = owned ? *owned : _ShareScrrenData();
    const int identity = Identity();
    CRoomModel* room = Room();
    bool action = false;
    if (identity == kTeacherIdentity) {
        TeacherPtr teacher = room ? room->GetTeacher() : nullptr;
        if (teacher) {
            // Only the low byte decides: 0x01 starts a share, while 0x100 counts as a stop.
            action = (request.action & 0xff) != 0;
            // A running share is fully stopped first, which also clears the flag. The new value
            // must therefore be set after the reset, or the reset would wipe it.
            if (teacher->IsShareScreen()) {
                OnResetShareScreen();
            }
            teacher->SetShareScreen(action);
            // Screen and high meter use the same second stream, so starting one ends the other.
            // OnShowCamera2 does the same in the opposite direction.
            if (action && teacher->IsShowHighmeter()) {
                OnReserCamera2();
            }
        }
    } else {
        StudentPtr self = room ? room->GetSelfStudent() : nullptr;
        // The model flag has to be set before the command is issued: StartStudentShare raises it
        // before ShareLeftArea(true), and StopStudentShare lowers it before ShareLeftArea(false).
        if (self) {
            // A student shares when the teacher asked for it, whatever the request says.
            action = self->IsShareScreen();
            if (action && self->IsShowHighmeter()) {
                OnReserCamera2();
            }
        }
    }
    // A start is announced once the helper reports that sharing runs.
    if (!action && identity == kTeacherIdentity) {
        SendShareScreenToChannel(false);
    }
    if (std::shared_ptr<CMainProcessMsgMgrHelper> helper = Camera2()) {
        helper->SendShareScreen(action, request.shareType, request.shareWindow, request.left, request.top,
                                request.right, request.bottom);
    }
    // Capture of the computer's own sound follows the share, on at a start and off at a stop.
    EnableLoopbackRecording(action);
    _PostUIEvent(UICMD_SHARE_STATE_CHANGED, 0);
}

// Shares or stops sharing the layout's share area by issuing the same command as any other share
// request. True means the command was issued; false comes only from a start with no layout or with
// an area off the screen.
bool CRoomUILogic::ShareLeftArea(bool on)
{
    if (!on) {
        OnCommand(UICMD_SHARE_SCREEN, reinterpret_cast<INT_PTR>(new _ShareScrrenData()));  // freed in OnShareScreen
        return true;
    }
    std::shared_ptr<IRoomContext> context = roomflow::Context();
    LiveLayoutInfo* layout = context ? context->GetLayoutMetrics() : nullptr;
    if (!layout) {
        GLog::ErrorLog("CRoomUILogic::ShareLeftArea: no layout metrics, nothing to share");
        return false;
    }
    const RECT area = layout->GetShareScreenRect();
    // Coordinates left of or above the primary monitor are negative on Windows, so an area
    // starting there is refused. Right and bottom are not tested.
    if (area.left < 0 || area.top < 0) {
        GLog::ErrorLogFmt("CRoomUILogic::ShareLeftArea: share area off the screen, left=%ld top=%ld", area.left,
                          area.top);
        return false;
    }
    _ShareScrrenData* record = new _ShareScrrenData();  // freed in OnShareScreen
    record->action = 1;
    record->shareType = kShareTypeRect;
    record->shareWindow = nullptr;
    record->left = area.left;
    record->top = area.top;
    record->right = area.right;
    record->bottom = area.bottom;
    OnCommand(UICMD_SHARE_SCREEN, reinterpret_cast<INT_PTR>(record));
    return true;
}

// Takes over the record in every case. It is either passed on to OnShareScreen or deleted here,
// and a start without a record turns into a stop.
void CRoomUILogic::RequestShareScreen(bool on, _ShareScrrenData* record)
{
    if (on && record) {
        OnCommand(UICMD_SHARE_SCREEN, reinterpret_cast<INT_PTR>(record));
        return;
    }
    delete record;
    OnCommand(UICMD_SHARE_SCREEN, reinterpret_cast<INT_PTR>(new _ShareScrrenData()));  // freed in OnShareScreen
}

void CRoomUILogic::OnResetShareScreen()
{
    GLog::InfoLog(">>> OnResetShareScreen");
    CRoomModel* room = Room();
    if (!room) {
        return;
    }
    // The side is read once, so the model part and the channel message at the end act on the same
    // answer.
    const bool teacherSide = IsTeacher();
    if (teacherSide) {
        if (TeacherPtr teacher = room->GetTeacher()) {
            teacher->SetShareScreen(false);
            const int subMode = room->GetClassSubMode();
            // Sub modes 1 and 2 fall back to 0 when the screen share ends; sub mode 3 is handled
            // in OnReserCamera2.
            if (subMode == 1 || subMode == 2) {
                OnCommand(UICMD_SET_SUBMODE_0, 0);
            }
        }
    } else if (StudentPtr self = room->GetSelfStudent()) {
        self->SetShareScreen(false);
    }
    if (std::shared_ptr<CMainProcessMsgMgrHelper> helper = Camera2()) {
        helper->SendShareScreen(false, 0, nullptr, 0, 0, 0, 0);
    }
    EnableLoopbackRecording(false);
    _PostUIEvent(UICMD_SHARE_STATE_CHANGED, 0);
    if (teacherSide) {
        SendShareScreenToChannel(false);
    }
}

bool CRoomUILogic::IsShareAreaLargeEnough(const RECT& rect)
{
    // Widening to 64 bits before subtracting keeps extreme coordinates from overflowing. The sign
    // tests are needed because two negative sides multiply to a positive area: -500 by -400 would
    // give 200000. The limit itself is too small: 480 by 360 is exactly 172800 and fails, 481 by
    // 360 passes.
    const int64_t width = int64_t(rect.right) - rect.left;
    const int64_t height = int64_t(rect.bottom) - rect.top;
    return width > 0 && height > 0 && width * height > 172800;
}

// ---- the second camera (high meter)

void CRoomUILogic::OnShowCamera2()
{
    GLog::InfoLog(">>> OnShowCamera2");
    CRoomModel* room = Room();
    // The toggle is ignored on a student's side and while the devices dialog is open.
    if (!room || room->IsDevicesDialogOpen() || !IsTeacher()) {
        return;
    }
    TeacherPtr teacher = room->GetTeacher();
    if (!teacher) {
        return;
    }
    // The new state is the opposite of the model flag, so each command toggles. OnResetShareScreen
    // below leaves this flag alone and may run after it is set.
    const bool show = !teacher->IsShowHighmeter();
    teacher->SetShowHighmeter(show);
    if (show && teacher->IsShareScreen()) {
        OnResetShareScreen();
    }
    // A start is announced once the helper reports the high meter running.
    if (!show) {
        SendControlHignMeterToChannel(false);
    }
    SendOpenCameraToHelper(show);
    _PostUIEvent(UICMD_UPDATE_SHOW_HIGHMETER, 0);
}

// Ends the high meter whether or not it was running, so callers need not ask first. Unlike
// OnResetShareScreen, it sends the channel message from a student's side too.
void CRoomUILogic::OnReserCamera2()
{
    GLog::InfoLog(">>> OnReserCamera2");
    CRoomModel* room = Room();
    if (!room) {
        return;
    }
    if (IsTeacher()) {
        if (TeacherPtr teacher = room->GetTeacher()) {
            teacher->SetShowHighmeter(false);
            if (room->GetClassSubMode() == 3) {
                OnCommand(UICMD_SET_SUBMODE_0, 0);
            }
        }
    } else if (StudentPtr self = room->GetSelfStudent()) {
        self->SetShowHighmeter(false);
    }
    SendOpenCameraToHelper(false);
    _PostUIEvent(UICMD_UPDATE_SHOW_HIGHMETER, 0);
    SendControlHignMeterToChannel(false);
}

void CRoomUILogic::ShowHighmeter(bool show)
{
    // Passes the state on to the helper and the channel only; the model flag and the views are
    // left to the caller.
    SendOpenCameraToHelper(show);
    SendControlHignMeterToChannel(show);
}

void CRoomUILogic::OnUpdateShowHighMeter()
{
    GLog::InfoLog(">>> OnUpdateShowHighMeter");
    _PostUIEvent(UICMD_UPDATE_SHOW_HIGHMETER, 0);
}

void CRoomUILogic::OnTeacherSecondStreamChanged()
{
    CRoomModel* room = Room();
    TeacherPtr teacher = room ? room->GetTeacher() : nullptr;
    if (!teacher) {
        return;
    }
    // One remote stream serves both uses, so it is muted only when neither is on. With the high
    // meter shown and no screen share, the second uid is unmuted.
    const bool on = teacher->IsShowHighmeter() || teacher->IsShareScreen();
    if (std::shared_ptr<IRtcHandler> engine = Engine()) {
        engine->MuteRemoteVideo(static_cast<uint32_t>(teacher->GetRtcUid2()), !on);
    }
    _PostUIEvent(UICMD_TEACHER_SECOND_STREAM_CHANGED, 0);
}

// ---- the student share, teacher side

namespace {

// The teacher's student-share button for one target (0 screen, 1 camera).
void ChangeStudentShare(CRoomUILogic& commands, int uid, int target)
{
    // One button press has four outcomes. Idle: uid 12 starts with the chosen target. Same uid and
    // target: the share stops. Same uid, other target: it switches between screen and camera.
    // Another uid, say 15: the view of 12 is released and 15 takes over. Each outcome ends in
    // SendStuShare, which reads the state changed here.
    CRoomModel* room = Room();
    if (!room) {
        return;
    }
    StuShareState& share = room->GetStuShareState();
    if (!share.IsSharing()) {
        // The teacher's own second stream makes room.
        commands.OnResetShareScreen();
        commands.OnReserCamera2();
        // A new share starts for the teacher alone; OnToggleStuShareToAll opens it to the students
        // afterwards.
        share.SetTarget(target).SetUid(uid).SetToTeacher(true).SetToAllStudent(false).SetSharing(true);
    } else if (share.GetUid() == uid) {
        if (share.GetTarget() == target) {
            // Uid and target stay in the state on purpose: SendStuShare still needs them to
            // announce the stop and to release the right stream.
            share.SetToTeacher(false).SetToAllStudent(false).SetSharing(false);
        } else {
            // Must run before the target changes, because StopStudentShareView picks the stream by
            // the target still in the state.
            commands.StopStudentShareView(share.GetUid());
            share.SetTarget(target);
            commands.OnCommand(UICMD_STU_SHARE_CHANGED, uid);
        }
    } else {
        // The old view is released while uid and target still describe it; after the next line
        // they belong to the new student.
        commands.StopStudentShareView(share.GetUid());
        share.SetTarget(target).SetUid(uid).SetToTeacher(true).SetToAllStudent(false).SetSharing(true);
    }
    commands.SendStuShare(true);
}

}  // namespace

void CRoomUILogic::OnChangeStudentShareScreen(int uid)
{
    GLog::InfoLogFmt(">>> OnChangeStudentShareScreen (uid=%d)", uid);
    if (IsTeacher()) {
        ChangeStudentShare(*this, uid, kShareTargetScreen);
    }
}

void CRoomUILogic::_OnChangeStudentShareCamera(int uid)
{
    GLog::InfoLogFmt(">>> _OnChangeStudentShareCamera (uid=%d)", uid);
    if (IsTeacher()) {
        ChangeStudentShare(*this, uid, kShareTargetCamera);
    }
}

void CRoomUILogic::OnToggleStuShareToAll()
{
    CRoomModel* room = Room();
    if (!room || !room->GetStuShareState().IsSharing()) {
        return;
    }
    StuShareState& share = room->GetStuShareState();
    // Only the to-all flag flips; the teacher's own view stays on either way.
    share.SetToTeacher(true).SetToAllStudent(!share.IsToAllStudent()).SetSharing(true);
    SendStuShare(true);
}

void CRoomUILogic::OnStopStuShare()
{
    CRoomModel* room = Room();
    if (!room) {
        return;
    }
    StuShareState& share = room->GetStuShareState();
    // The uid survives the stop, so the two calls below can still name the student whose share
    // ended.
    share.SetToTeacher(false).SetToAllStudent(false).SetSharing(false);
    OnCommand(UICMD_STU_SHARE_CHANGED, share.GetUid());
    SendStuShare(true);
}

void CRoomUILogic::SendStuShare(bool refresh)
{
    CRoomModel* room = Room();
    if (!room) {
        return;
    }
    // A copy, not a reference: the calls below issue commands, and this way one send works with
    // one set of values throughout.
    const StuShareState share = room->GetStuShareState();
    if (CRtmHandleMessageMgr* signalling = Signalling()) {
        signalling->SendControlStuShareScreen(static_cast<uint32_t>(share.GetUid()), share.IsSharing(),
                                              share.IsToTeacher(), share.IsToAllStudent(), share.GetTarget());
    }
    // Applying comes before releasing. For a camera share ApplyStuShareVideo sets the enlarged
    // mode even when the share is off, and StopStudentShareView then puts the normal one back.
    ApplyStuShareVideo();
    if (!share.IsSharing()) {
        StopStudentShareView(share.GetUid());
    }
    OnCommand(UICMD_STU_SHARE_CHANGED, share.GetUid());
    if (refresh) {
        _PostUIEvent(UICMD_STU_SHARE_VIDEO_CHANGED, 0);
    }
}

void CRoomUILogic::ApplyStuShareVideo()
{
    CRoomModel* room = Room();
    if (!room) {
        return;
    }
    const StuShareState share = room->GetStuShareState();
    StudentPtr student = room->FindStudentByUid(share.GetUid());
    std::shared_ptr<IRtcHandler> engine = Engine();
    if (!student || !engine) {
        return;
    }
    if (share.GetTarget() == kShareTargetScreen) {
        // The second stream carries nothing but the shared screen here, so it is muted as soon as
        // the share is off.
        engine->MuteRemoteVideo(static_cast<uint32_t>(student->GetRtcUid2()), !share.IsSharing());
    } else if (share.GetTarget() == kShareTargetCamera) {
        if (CRoomLogic* logic = RoomLogic()) {
            logic->SetVideoPullMode(kPullStudentCameraLarge, student->GetRtcUid());
        }
        // The camera stream also feeds the normal tile, so its mute follows the camera being open
        // and not the share state; ending a share does not darken the tile.
        engine->MuteRemoteVideo(static_cast<uint32_t>(student->GetRtcUid()), !student->IsCameraOpen());
    }
}

// Takes the stream from the target currently in the share state, so it must be called before that
// target is overwritten. An unknown uid or an engine manager that is not ready ends it without any
// effect.
void CRoomUILogic::StopStudentShareView(int uid)
{
    CRoomModel* room = Room();
    StudentPtr student = room ? room->FindStudentByUid(uid) : nullptr;
    if (!student) {
        return;
    }
    const bool camera = room->GetStuShareState().GetTarget() == kShareTargetCamera;
    const int stream = camera ? student->GetRtcUid() : student->GetRtcUid2();
    CRoomLogic* logic = RoomLogic();
    std::shared_ptr<CRtcHandlerMgr> manager = logic ? logic->GetRtcHandlerMgr() : nullptr;
    if (!manager || !manager->IsReady()) {
        return;
    }
    if (camera) {
        // A camera share gives back only the pull mode. Its stream stays bound and unmuted because
        // the student's tile still uses it.
        logic->SetVideoPullMode(kPullStudentCamera, student->GetRtcUid());
    } else if (std::shared_ptr<IRtcHandler> engine = manager->GetRtcHandler()) {
        VideoCanvas release;  // no view: the stream's view is released
        release.view = nullptr;
        release.renderMode = 1;
        release.uid = static_cast<uint32_t>(stream);
        engine->BindRemoteVideoRender(release);
        engine->MuteRemoteVideo(static_cast<uint32_t>(stream), true);
    }
    OnCommand(UICMD_STU_SHARE_CHANGED, stream);
}

// ---- a received student-share order applied here

void CRoomUILogic::StartStudentShare(int uid)
{
    CRoomModel* room = Room();
    if (!room) {
        return;
    }
    StudentPtr student = room->FindStudentByUid(uid);
    StudentPtr self = OwnStudentWithUid(room, uid);
    // The student named in the order starts sharing here; every other receiver only prepares to
    // show that student's stream.
    if (student && self && !IsTeacher()) {
        if (self->IsShareScreen()) {
            _PostUIEvent(UICMD_SHARE_STATE_CHANGED, 0);
        } else {
            // Has to be set before ShareLeftArea, because on a student's side OnShareScreen takes
            // start or stop from this flag and not from the request.
            self->SetShareScreen(true);
            if (!ShareLeftArea(true)) {
                // Nothing is shared: the flag goes back so that a later order starts the share.
                self->SetShareScreen(false);
                if (CRtmHandleMessageMgr* signalling = Signalling()) {
                    signalling->SendControlStuShareScreenResult(static_cast<uint32_t>(uid), true);
                }
            }
        }
    } else if (student) {
        student->SetShareScreen(true);
        ApplyStuShareVideo();
        OnCommand(UICMD_STU_SHARE_VIDEO_CHANGED, 0);
    }
    OnCommand(UICMD_STU_SHARE_CHANGED, uid);
}

void CRoomUILogic::StopStudentShare(int uid)
{
    CRoomModel* room = Room();
    StudentPtr student = room ? room->FindStudentByUid(uid) : nullptr;
    if (!student) {
        return;
    }
    StudentPtr self = OwnStudentWithUid(room, uid);
    if (self && !IsTeacher()) {
        // The own share is a screen share whatever the target was: it ends with the order.
        const bool wasSharing = self->IsShareScreen();
        self->SetShareScreen(false);
        if (wasSharing || room->GetStuShareState().GetTarget() == kShareTargetScreen) {
            ShareLeftArea(false);
        }
        // The own student has no remote view to release, so the steps below are for the other
        // participants.
        return;
    }
    student->SetShareScreen(false);
    // Same order as in SendStuShare: apply first, then release, so that a camera share ends in the
    // normal tile mode.
    ApplyStuShareVideo();
    StopStudentShareView(uid);
    OnCommand(UICMD_STU_SHARE_VIDEO_CHANGED, 0);
}

void CRoomUILogic::OnStudentShareFailed(int uid)
{
    if (!IsTeacher()) {
        return;
    }
    // On the teacher's side this takes the branch for another participant, which lowers the
    // student's flag and releases the view. With an unknown uid it does nothing, and the message
    // still appears.
    StopStudentShare(uid);
    _ShowErrorMessage(L"student_sharescreen_failed", ResString(L"@string/error_msg_student_sharescreen_failed"));
}
