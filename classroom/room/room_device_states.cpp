// Room commands for the local devices and the participants' device states:
// switching the own camera and microphone, the teacher's allowances for the
// students' devices, re-applying the devices after the devices dialog, and
// keeping the engine in step when a participant reports its devices.
#include "classroom/room/room_commands.h"

#include "classroom/room/room_flow_context.h"
#include "common/config_ini.h"
#include "common/string_utils.h"
#include "platform/glog/glog.h"

using namespace roomflow;

namespace {

// The full-width colon of the device-state log lines (UTF-8).
#define ROOMFLOW_WIDE_COLON "\xEF\xBC\x9A"

const char* _TrueFalse(bool value) { return value ? "true" : "false"; }

// True when the student whose share record is R shows its camera to the
// teacher: then the enlarged view owns that student's pull mode.
bool _IsSharedCameraToTeacher(CRoomModel* room, int uid)
{
    StuShareState& share = room->GetStuShareState();
    return share.GetUid() == uid && share.IsSharing() && share.GetTarget() == 1 && share.IsToTeacher();
}

// Commands 63 and 64: the teacher toggles the own device from what the
// engine last reported (not from the allowance); a student's device follows
// what the teacher allows. Nothing while the devices dialog is open.
void _SwitchLocalDevice(CRoomUILogic& commands, int uid, bool camera)
{
    const char* name = camera ? "OnSwitchLocalCamera" : "OnSwitchLocalMicphone";
    CRoomModel* room = Room();
    if (room && room->IsDevicesDialogOpen()) {
        GLog::InfoLogFmt("CRoomUILogic::%s: devices dialog open, ignored, uid=%d", name, uid);
        return;
    }
    GLog::InfoLogFmt(">>> %s (uid=%d)", name, uid);
    if (!room)
        return;
    bool on = false;
    if (IsTeacher()) {
        TeacherPtr teacher = room->GetTeacher();
        if (!teacher)
            return;
        on = (camera ? teacher->GetCameraState() : teacher->GetMicphoneState()) != kDeviceOpen;
        if (camera)
            teacher->SetCameraEnabled(on);
        else
            teacher->SetMicphoneEnabled(on);
    } else {
        StudentPtr self = room->GetSelfStudent();
        if (!self)
            return;
        on = camera ? self->IsCameraEnabled() : self->IsMicphoneEnabled();
    }
    if (camera)
        commands.OpenLocalCamera(on);
    else
        commands.OpenLocalMicphone(on);
}

}  // namespace

void CRoomUILogic::OnSwitchLocalMicphone(int uid) { _SwitchLocalDevice(*this, uid, false); }

void CRoomUILogic::OnSwitchLocalCamera(int uid) { _SwitchLocalDevice(*this, uid, true); }

void CRoomUILogic::OpenLocalMicphone(bool on)
{
    if (CRoomLogic* logic = Logic())
        logic->DoOpenLocalMicphone(on);
}

void CRoomUILogic::OpenLocalCamera(bool on)
{
    if (CRoomLogic* logic = Logic())
        logic->DoOpenLocalCamera(on);
    OnCommand(UICMD_UPDATE_TEACHER_VIDEO, 0);
}

void CRoomUILogic::OnChangeStudentMicphone(int uid)
{
    GLog::InfoLogFmt(">>> OnChangeStudentMicphone (uid=%d)", uid);
    CRoomModel* room = Room();
    StudentPtr student = room ? room->FindStudentByUid(uid) : nullptr;
    if (!student) {
        GLog::InfoLogFmt("CRoomUILogic::OnChangeStudentMicphone: unknown student, uid=%d", uid);
        return;
    }
    // Toggle against what the student last reported: an open microphone is
    // forbidden, a closed one allowed.
    SetStudentMicphoneEnabled(student, student->GetMicphoneState() != kDeviceOpen);
}

void CRoomUILogic::OnChangeStudentCamera(int uid)
{
    GLog::InfoLogFmt(">>> OnChangeStudentCamera (uid=%d)", uid);
    CRoomModel* room = Room();
    StudentPtr student = room ? room->FindStudentByUid(uid) : nullptr;
    if (!student) {
        GLog::InfoLogFmt("CRoomUILogic::OnChangeStudentCamera: unknown student, uid=%d", uid);
        return;
    }
    bool on = student->GetCameraState() != kDeviceOpen;
    student->SetCameraEnabled(on);
    SendControlCameraTo(uid, on);
}

void CRoomUILogic::SetStudentMicphoneEnabled(const std::shared_ptr<CStudentModel>& student, bool on)
{
    if (!student)
        return;
    student->SetMicphoneEnabled(on);
    SendControlMicphoneTo(student->GetUid(), on);
}

void CRoomUILogic::SetStudentMicphoneEnabledByUid(int uid, bool on)
{
    CRoomModel* room = Room();
    if (room)
        SetStudentMicphoneEnabled(room->FindStudentByUid(uid), on);
}

void CRoomUILogic::SendControlMicphoneTo(int uid, bool on)
{
    if (CRtmHandleMessageMgr* signals = Signals())
        signals->SendControlMicphone(static_cast<uint32_t>(uid), on, false);
}

void CRoomUILogic::SendControlCameraTo(int uid, bool on)
{
    if (CRtmHandleMessageMgr* signals = Signals())
        signals->SendControlCamera(static_cast<uint32_t>(uid), on, false);
}

namespace {

void _SetAllStudentsMicphone(CRoomUILogic& commands, bool on)
{
    if (CRoomModel* room = Room())
        for (const StudentPtr& student : room->GetStudentsInChannel())
            student->SetMicphoneEnabled(on);
    // One message to everybody instead of one per student.
    if (CRtmHandleMessageMgr* signals = Signals())
        signals->SendControlMicphone(0, on, true);
    commands.ShowToast(
        ResourceText(on ? L"@string/live_toast_all_micphone_openned" : L"@string/live_toast_all_micphone_closed"));
}

}  // namespace

void CRoomUILogic::OnOpenAllStudentsMicphone()
{
    GLog::InfoLog(">>> OnOpenAllStudentsMicphone");
    _SetAllStudentsMicphone(*this, true);
}

void CRoomUILogic::OnCloseAllStudentsMicphone()
{
    GLog::InfoLog(">>> OnCloseAllStudentsMicphone");
    _SetAllStudentsMicphone(*this, false);
}

// The devices dialog was confirmed: close what is open before the new
// choice is applied. The teacher model's flags stay, so the reopening after
// the choice restores exactly what was on.
void CRoomUILogic::OnCloseLocalDevices()
{
    GLog::InfoLog("CRoomUILogic::OnCloseLocalDevices: the devices are released for the saved choice");
    CRoomModel* room = Room();
    TeacherPtr teacher = room ? room->GetTeacher() : nullptr;
    if (!teacher) {
        GLog::InfoLog("CRoomUILogic::OnCloseLocalDevices: no teacher model, nothing closed");
        return;
    }
    if (teacher->IsCameraEnabled())
        OpenLocalCamera(false);
    if (teacher->IsMicphoneEnabled())
        OpenLocalMicphone(false);
    if (teacher->IsShowHighmeter()) {
        ShowHighmeter(false);
        OnCommand(UICMD_UPDATE_SHOW_HIGHMETER, 0);
    }
}

void CRoomUILogic::OnApplyDevices() { ApplySavedDevices(); }

void CRoomUILogic::ApplySavedDevices()
{
    std::shared_ptr<IRoomContext> context = roomflow::Context();
    CRoomModel* room = Room();
    std::shared_ptr<CConfigIni> config = context ? context->GetDeviceConfig() : nullptr;
    if (!room || !config) {
        GLog::InfoLog("CRoomUILogic::ApplySavedDevices: no room model or settings, nothing applied");
        return;
    }
    std::shared_ptr<CCameraModel> camera = room->GetCameraModel();
    std::shared_ptr<CCameraModel> highmeter = room->GetHighmeterModel();
    std::shared_ptr<CMicphoneModel> micphone = room->GetMicphoneModel();
    if (!camera || !highmeter || !micphone) {
        GLog::InfoLog("CRoomUILogic::ApplySavedDevices: a device model is missing, nothing applied");
        return;
    }
    camera->SetDeviceId(Utf8ToWide(config->GetCameraDev().c_str()));
    highmeter->SetDeviceId(Utf8ToWide(config->GetCamera2Dev().c_str()));
    micphone->SetDeviceId(Utf8ToWide(config->GetMicphoneDev().c_str()));
    // The engine needs a moment after the dialog released the devices.
    Sleep(static_cast<DWORD>(m_applyDevicesPauseMs > 0 ? m_applyDevicesPauseMs : 0));
    if (CRoomLogic* logic = Logic()) {
        logic->UseCamera(true);
        logic->UseMicphone(true);
        logic->UseHighmeter(true);
    }
}

void CRoomUILogic::OnReopenLocalDevices()
{
    GLog::InfoLog("CRoomUILogic::OnReopenLocalDevices: the devices open again after the saved choice");
    CRoomModel* room = Room();
    TeacherPtr teacher = room ? room->GetTeacher() : nullptr;
    if (!teacher) {
        GLog::InfoLog("CRoomUILogic::OnReopenLocalDevices: no teacher model, nothing reopened");
        return;
    }
    if (teacher->IsShowHighmeter())
        ShowHighmeter(true);
    if (teacher->IsMicphoneEnabled())
        OpenLocalMicphone(true);
    if (teacher->IsCameraEnabled()) {
        _SendUIEvent(UICMD_UPDATE_TEACHER_VIDEO, 0);
        OpenLocalCamera(true);
    }
    OnCommand(UICMD_UPDATE_SHOW_HIGHMETER, 0);
}

// The model already holds the new state; this brings the engine and the
// window in step.
void CRoomUILogic::OnMicphoneStateChanged(int uid)
{
    CRoomModel* room = Room();
    if (!room)
        return;
    TeacherPtr teacher = room->GetTeacher();
    std::shared_ptr<IRtcHandler> engine = Engine();
    if (teacher && teacher->GetUid() == uid) {
        bool open = teacher->IsMicphoneOpen();
        GLog::InfoLogFmt("MicphoneState Changed (teacher" ROOMFLOW_WIDE_COLON "%s): uid=%d, rtcuid=%d, %s",
                         WStringToUtf8(teacher->GetName()).c_str(), uid, teacher->GetRtcUid(), _TrueFalse(open));
        if (!IsTeacher() && engine)
            engine->MuteRemoteAudio(static_cast<uint32_t>(teacher->GetRtcUid()), !open);
        _PostUIEvent(UICMD_TEACHER_MICPHONE_STATE, uid);
        return;
    }
    StudentPtr student = room->FindStudentByUid(uid);
    if (!student)
        return;
    bool open = student->IsMicphoneOpen();
    GLog::InfoLogFmt("MicphoneState Changed (student" ROOMFLOW_WIDE_COLON "%s): uid=%d, rtcuid=%d, %s",
                     WStringToUtf8(student->GetName()).c_str(), uid, student->GetRtcUid(), _TrueFalse(open));
    uint32_t rtcUid = static_cast<uint32_t>(student->GetRtcUid());
    if (IsTeacher()) {
        // The teacher only ever unmutes here: a closed microphone leaves the
        // student's remote audio as it is.
        if (engine && open)
            engine->MuteRemoteAudio(rtcUid, false);
    } else if (engine && !IsOwnStudent(room, student)) {
        engine->MuteRemoteAudio(rtcUid, !open);
    }
    _PostUIEvent(UICMD_STUDENT_MICPHONE_STATE, uid);
}

void CRoomUILogic::OnCameraStateChanged(int uid)
{
    CRoomModel* room = Room();
    CRoomLogic* logic = Logic();
    if (!room || !logic)
        return;
    TeacherPtr teacher = room->GetTeacher();
    std::shared_ptr<IRtcHandler> engine = Engine();
    if (teacher && teacher->GetUid() == uid) {
        bool open = teacher->IsCameraOpen();
        GLog::InfoLogFmt("CameraState  Changed (teacher" ROOMFLOW_WIDE_COLON "%s): uid=%d, rtcuid=%d, %s",
                         WStringToUtf8(teacher->GetName()).c_str(), uid, teacher->GetRtcUid(), _TrueFalse(open));
        if (!IsTeacher() && engine) {
            logic->SetVideoPullMode(0, teacher->GetRtcUid());
            engine->MuteRemoteVideo(static_cast<uint32_t>(teacher->GetRtcUid()), !open);
        }
        _PostUIEvent(UICMD_TEACHER_CAMERA_STATE, uid);
        return;
    }
    StudentPtr student = room->FindStudentByUid(uid);
    if (!student)
        return;
    bool open = student->IsCameraOpen();
    GLog::InfoLogFmt("CameraState  Changed (student" ROOMFLOW_WIDE_COLON "%s): uid=%d, rtcuid=%d, %s",
                     WStringToUtf8(student->GetName()).c_str(), uid, student->GetRtcUid(), _TrueFalse(open));
    // On the teacher's Roomvane students' videos stay as they are until the
    // class has started.
    if (engine && (!IsTeacher() || room->IsClassStarted())) {
        if (open && !_IsSharedCameraToTeacher(room, uid))
            logic->SetVideoPullMode(6, student->GetRtcUid());
        engine->MuteRemoteVideo(static_cast<uint32_t>(student->GetRtcUid()), !open);
    }
    _PostUIEvent(UICMD_STUDENT_CAMERA_STATE, uid);
}

void CRoomUILogic::OnAudioVolumeChanged(int uid)
{
    CRoomModel* room = Room();
    TeacherPtr teacher = room ? room->GetTeacher() : nullptr;
    bool isTeacher = teacher && teacher->GetUid() == uid;
    _PostUIEvent(isTeacher ? UICMD_TEACHER_AUDIO_VOLUME : UICMD_STUDENT_AUDIO_VOLUME, uid);
}

void CRoomUILogic::OnNetworkQualityChanged(int uid)
{
    CRoomModel* room = Room();
    TeacherPtr teacher = room ? room->GetTeacher() : nullptr;
    bool isTeacher = teacher && teacher->GetUid() == uid;
    _PostUIEvent(isTeacher ? UICMD_TEACHER_NETWORK_QUALITY : UICMD_STUDENT_NETWORK_QUALITY, uid);
}
