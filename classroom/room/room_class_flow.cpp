// Room commands for the class flow (start, finish, leave), the teacher and
// the students entering and leaving (a newcomer is brought up to date with
// the class state), the class mode and sub-mode, and the plug-in page.
#include "classroom/room/room_commands.h"

#include "classroom/room/room_flow_context.h"
#include "common/string_utils.h"
#include "platform/glog/glog.h"
#include "platform/soui/app.h"

using namespace roomflow;

namespace {

// A toast whose resource text names a participant.
void _ToastWithName(CRoomUILogic& commands, const wchar_t* textId, const std::wstring& name)
{
    commands.ShowToast(FormatOneString(ResourceText(textId), name));
}

}  // namespace

void CRoomUILogic::OnStartClass()
{
    GLog::InfoLog(">>> OnStartClass");
    if (CRoomLogic* logic = Logic())
        logic->StartClass();
}

// The teacher's side just tells its window. A student's side runs the room logic first, so the
// window hears of the start after the logic has handled it.
void CRoomUILogic::OnClassStarted()
{
    GLog::InfoLog(">>> OnClassStarted");
    if (IsTeacher()) {
        _PostUIEvent(UICMD_CLASS_STARTED, 0);
        return;
    }
    if (CRoomLogic* logic = Logic())
        logic->OnClassStarted();
    _PostUIEvent(UICMD_CLASS_STARTED, 0);
    _PostUIEvent(UICMD_UPDATE_LAYOUT, 0);
}

void CRoomUILogic::OnFinishClass()
{
    GLog::InfoLog(">>> OnFinishClass");
    if (CRoomLogic* logic = Logic())
        logic->FinishClass();
}

void CRoomUILogic::OnClassFinished()
{
    GLog::InfoLog(">>> OnClassFinished");
    if (IsTeacher()) {
        _PostUIEvent(UICMD_CLASS_FINISHED, 0);
        return;
    }
    // Both allowances go first, so the switches below close the devices.
    CRoomModel* room = Room();
    StudentPtr self = room ? room->GetSelfStudent() : nullptr;
    if (self)
        self->SetCameraEnabled(false);
    // The switch runs inside this call and sets the camera from the allowance just cleared, so the
    // allowance has to change before it. The 0 stands where a uid goes and is only logged.
    OnCommand(UICMD_SWITCH_LOCAL_CAMERA, 0);
    if (self)
        self->SetMicphoneEnabled(false);
    OnCommand(UICMD_SWITCH_LOCAL_MICPHONE, 0);
    if (CRoomLogic* logic = Logic())
        logic->OnClassFinished();
    _PostUIEvent(UICMD_UPDATE_LAYOUT, 0);
    _PostUIEvent(UICMD_CLASS_FINISHED, 0);
}

void CRoomUILogic::OnLeaveClass()
{
    GLog::InfoLog(">>> OnLeaveClass");
    if (CRoomLogic* logic = Logic())
        logic->LeaveClass();
}

// Takes the teacher from the room model and uses uid for the log alone. On the teacher's own side
// the local devices are set; on a student's side what is shown of the teacher is refreshed.
void CRoomUILogic::OnTeacherEntered(int uid)
{
    CRoomModel* room = Room();
    TeacherPtr teacher = room ? room->GetTeacher() : nullptr;
    if (!teacher) {
        GLog::InfoLogFmt("CRoomUILogic::OnTeacherEntered: no teacher model, uid=%d", uid);
        return;
    }
    if (IsTeacher()) {
        if (CRoomLogic* logic = Logic()) {
            // The stored allowances are applied directly, because the switch commands would toggle
            // against what the engine last reported. This also bypasses OpenLocalCamera, which
            // refreshes the teacher video itself, so that command follows separately.
            logic->DoOpenLocalCamera(teacher->IsCameraEnabled());
            logic->DoOpenLocalMicphone(teacher->IsMicphoneEnabled());
        }
        OnCommand(UICMD_UPDATE_TEACHER_VIDEO, 0);
        OnCommand(UICMD_STU_SHARE_CHANGED, 0);
        return;
    }
    // OnCameraStateChanged and OnMicphoneStateChanged compare the uid they get with this one, so
    // the two state commands below take their teacher branch.
    INT_PTR teacherUid = teacher->GetUid();
    OnCommand(UICMD_TEACHER_INFO, teacherUid);
    OnCommand(UICMD_UPDATE_TEACHER_VIDEO, teacherUid);
    OnCommand(UICMD_TEACHER_CAMERA_STATE, teacherUid);
    OnCommand(UICMD_TEACHER_MICPHONE_STATE, teacherUid);
    OnCommand(UICMD_STU_SHARE_CHANGED, 0);
}

void CRoomUILogic::OnTeacherLeft(int uid)
{
    if (IsTeacher()) {
        OnCommand(UICMD_STU_SHARE_CHANGED, 0);
        return;
    }
    GLog::InfoLogFmt("CRoomUILogic::OnTeacherLeft: uid=%d", uid);
    CRoomModel* room = Room();
    if (room) {
        room->SetClassMode(0);
        room->SetClassSubMode(0);
        // Reaches this window only. NotifyClassModeChanged would also send the mode out as a
        // signal.
        OnCommand(UICMD_CLASS_MODE_CHANGED, 0);
        StudentPtr self = room->GetSelfStudent();
        if (self) {
            // Whatever the teacher had asked for ends with the teacher.
            StuShareState& share = room->GetStuShareState();
            // The share is read before its flag is cleared: the old flag decides whether anything
            // has to be stopped, and the stop calls below start with the record no longer marked
            // as sharing.
            int target = share.GetTarget();
            bool sharing = share.IsSharing();
            int shareUid = share.GetUid();
            share.SetSharing(false);
            if (sharing) {
                // A share of our own ends at its source, while another student's share only needs
                // its view here stopped. With our uid 5, shareUid 5 and target 1, just the model
                // flag is cleared; with target 0 the shared area is stopped as well.
                if (shareUid == self->GetUid()) {
                    self->SetShareScreen(false);
                    if (target == 0)
                        ShareLeftArea(false);
                } else {
                    StopStudentShareView(shareUid);
                }
            }
            OnCommand(UICMD_UPDATE_STUDENT, self->GetUid());
            // The allowance drops first, since the switch opens or closes a student's microphone
            // from it.
            self->SetMicphoneEnabled(false);
            OnSwitchLocalMicphone(0);
        }
    }
    _PostUIEvent(UICMD_UPDATE_LAYOUT, 0);
}

namespace {

// What the teacher's second stream shows, told to a newcomer: the high
// meter and the screen share exclude each other.
void _SendTeacherSecondStream(CRtmHandleMessageMgr* signals, const TeacherPtr& teacher)
{
    // The source that is not shown is switched off before the state of the shown one goes out, so
    // the newcomer is not told of two at once. The high meter wins if both flags are set. A meter
    // that is shown but not running sends false for both.
    if (teacher->IsShowHighmeter()) {
        signals->SendShareScreen(false);
        signals->SendControlHignMeter(teacher->IsHighmeterRunning());
    } else if (teacher->IsShareScreen()) {
        signals->SendControlHignMeter(false);
        signals->SendShareScreen(teacher->IsShareScreenRunning());
    } else {
        signals->SendControlHignMeter(false);
        signals->SendShareScreen(false);
    }
}

}  // namespace

// On the teacher's side the newcomer is sent the class state; on another student's side it is sent
// that student's device states. Every path ends by announcing the student share to the window,
// even without a room model.
void CRoomUILogic::OnStudentEntered(int uid)
{
    CRoomModel* room = Room();
    if (!room) {
        GLog::InfoLogFmt("CRoomUILogic::OnStudentEntered: no room model, uid=%d", uid);
        OnCommand(UICMD_STU_SHARE_CHANGED, 0);
        return;
    }
    CRtmHandleMessageMgr* signals = Signals();
    StudentPtr student = room->FindStudentByUid(uid);
    if (IsTeacher()) {
        TeacherPtr teacher = room->GetTeacher();
        if (teacher && student) {
            _ToastWithName(*this, L"@string/live_toast_student_enterclassroom", student->GetName());
            // Bring the newcomer up to date with the class state.
            if (room->IsClassStarted()) {
                if (signals) {
                    signals->SendControlCourse(true);
                    signals->SendNotifyClassMode();
                    _SendTeacherSecondStream(signals, teacher);
                }
                // A share already under way was announced before the newcomer came in, so it is
                // sent again.
                if (room->GetStuShareState().IsSharing())
                    SendStuShare(false);
                PostStudentsChanged();
                if (signals) {
                    uint32_t studentUid = static_cast<uint32_t>(uid);
                    uint32_t teacherUid = static_cast<uint32_t>(teacher->GetUid());
                    // The last argument, false, addresses the one uid given;
                    // _SetAllStudentsMicphone passes uid 0 with true to reach everybody. These two
                    // calls carry what the newcomer is allowed, while the next two report whether
                    // the teacher's devices are open.
                    signals->SendControlMicphone(studentUid, student->IsMicphoneEnabled(), false);
                    signals->SendControlCamera(studentUid, student->IsCameraEnabled(), false);
                    signals->SendCameraState(teacherUid, teacher->IsCameraOpen());
                    signals->SendMicphoneState(teacherUid, teacher->IsMicphoneOpen());
                }
            }
            // Requested even when the class has not started, unlike the messages above.
            if (signals)
                signals->SendReportInfoRequest();
            OnCommand(UICMD_UPDATE_STUDENT_VIDEO, uid);
        } else {
            GLog::InfoLogFmt("CRoomUILogic::OnStudentEntered: unknown student or no teacher model, uid=%d", uid);
        }
        OnCommand(UICMD_STU_SHARE_CHANGED, 0);
        return;
    }
    // Another student entered: tell it our own device states.
    if (student && !IsOwnStudent(room, student)) {
        StudentPtr self = room->GetSelfStudent();
        if (signals && self) {
            uint32_t ownUid = static_cast<uint32_t>(self->GetUid());
            signals->SendCameraState(ownUid, self->IsCameraOpen());
            signals->SendMicphoneState(ownUid, self->IsMicphoneOpen());
        }
        OnCommand(UICMD_UPDATE_STUDENT, uid);
        OnCommand(UICMD_UPDATE_STUDENT_VIDEO, uid);
        // The two state commands run OnCameraStateChanged and OnMicphoneStateChanged within the
        // call. With an engine present, those mute or unmute the newcomer's remote streams to
        // match its model before they post to the window.
        OnCommand(UICMD_STUDENT_CAMERA_STATE, uid);
        OnCommand(UICMD_STUDENT_MICPHONE_STATE, uid);
    }
    OnCommand(UICMD_STU_SHARE_CHANGED, 0);
}

// A student's side only refreshes the share state. On the teacher's side the student may already
// be gone from the model; then the toast is left out, but the list is still refreshed.
void CRoomUILogic::OnStudentLeft(int uid)
{
    CRoomModel* room = Room();
    if (IsTeacher() && room) {
        if (StudentPtr student = room->FindStudentByUid(uid))
            _ToastWithName(*this, L"@string/live_toast_student_leaveclassroom", student->GetName());
        PostStudentsChanged();
        StuShareState& share = room->GetStuShareState();
        // During exercises the share of a student who left ends with it.
        if (room->GetClassMode() == 1 && share.IsSharing() && share.GetUid() == uid)
            OnCommand(UICMD_STOP_STU_SHARE, 0);
    }
    OnCommand(UICMD_STU_SHARE_CHANGED, 0);
}

void CRoomUILogic::PostStudentsChanged() { _PostUIEvent(UICMD_STUDENTS_CHANGED, 0); }

void CRoomUILogic::OnSwitchClassMode()
{
    CRoomModel* room = Room();
    if (!room)
        return;
    // Any mode other than 0 goes back to 0, so repeated calls give 1, 0, 1. The sub-mode is reset
    // along with it, so one chosen in mode 0 does not carry over.
    int mode = room->GetClassMode() == 0 ? 1 : 0;
    GLog::InfoLogFmt("CRoomUILogic::OnSwitchClassMode: mode=%d", mode);
    room->SetClassMode(mode);
    room->SetClassSubMode(0);
    NotifyClassModeChanged();
}

void CRoomUILogic::OnSetClassSubMode(int subMode)
{
    CRoomModel* room = Room();
    if (!room)
        return;
    // Sub-modes belong to the teacher giving the class; in exercises the
    // unchanged mode is announced again.
    if (room->GetClassMode() == 0 && subMode != room->GetClassSubMode()) {
        GLog::InfoLogFmt("CRoomUILogic::OnSetClassSubMode: subMode=%d", subMode);
        room->SetClassSubMode(subMode);
    }
    // Runs even if nothing changed: asking for sub-mode 2 while 2 is set posts and signals once
    // more.
    NotifyClassModeChanged();
}

// Neither the post nor the signal is given the mode, so callers store it in the room model before
// they call this.
void CRoomUILogic::NotifyClassModeChanged()
{
    _PostUIEvent(UICMD_CLASS_MODE_CHANGED, 0);
    if (CRtmHandleMessageMgr* signals = Signals())
        signals->SendNotifyClassMode();
}

// Asking for the page already set does nothing, so the window gets one post per change. The
// dispatch table passes 1 for courseware and 2 for the coding page. Unlike a mode change, this
// sends no signal.
void CRoomUILogic::OnSwitchPluginPage(int page)
{
    CRoomModel* room = Room();
    if (!room || page == room->GetPluginPage())
        return;
    GLog::InfoLogFmt("CRoomUILogic::OnSwitchPluginPage: page=%d", page);
    room->SetPluginPage(page);
    _PostUIEvent(UICMD_PLUGIN_PAGE_CHANGED, page);
}
