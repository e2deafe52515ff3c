// The room logic's device side: which microphone, camera and high meter the
// class uses, opening and closing the own microphone and camera with the
// state published to the others, and the video push and pull modes.
#include "classroom/model/classroom_host.h"
#include "classroom/model/room_model.h"
#include "classroom/room/room_commands.h"
#include "classroom/room/room_logic.h"
#include "classroom/room/room_logic_internal.h"
#include "media/process_msg_helper.h"
#include "media/rtc_handler_mgr.h"
#include "platform/glog/glog.h"

using namespace roomlogic;

namespace {

const char kTrueLine[] = "TRUE----  ----  -----  -----  -----  ------ -------";
const char kFalseLine[] = "FALSE----  ----  -----  -----  -----  ------ -------";

// Keeps a model's id when it is chosen, not empty and still listed;
// otherwise takes the engine's current device. True when it changed.
template <class Manager>
bool KeepOrTakeCurrent(CDeviceModel& model, Manager* manager, const char* what)
{
    // All three tests must hold for the model to keep its id, and the empty test comes first so
    // that HasDevice is not asked about an empty id. A chosen camera that has been unplugged, for
    // example, fails HasDevice and is replaced by the engine's current one.
    const std::wstring id = model.GetCurrentDevice();
    if (model.IsSelected() && !id.empty() && manager->HasDevice(id))
        return false;
    // The engine's answer is stored without a test for empty; UseMicphone and UseCamera both cope
    // with an empty id by not calling SetDevice.
    const std::wstring current = manager->GetCurrentDevice();
    GLog::InfoLogFmt("Select %s= %s", what, Utf8(current).c_str());
    model.SetDeviceId(current);
    return true;
}

}  // namespace

// Settles the ids in the three models only; no device is switched here. UseMicphone, UseCamera and
// UseHighmeter hand the ids on afterwards. Every path returns true, so the result does not tell a
// caller whether a device was found.
bool CRoomLogic::SelectDevices()
{
    std::shared_ptr<IRtcHandler> handler = GetRtcHandler();
    CRoomModel* room = Room();
    IAudInputManager* micphones = handler ? handler->GetAudInputManager() : nullptr;
    ICameraManager* cameras = handler ? handler->GetCameraManager() : nullptr;
    if (!micphones || !cameras || !room)
        return true;
    // Both lists are refreshed before the first HasDevice or GetDevice call, since a choice
    // checked against an old list could name a device that is gone.
    cameras->Refresh();
    micphones->Refresh();
    std::shared_ptr<CMicphoneModel> micphone = room->GetMicphoneModel();
    std::shared_ptr<CCameraModel> camera = room->GetCameraModel();
    std::shared_ptr<CCameraModel> highmeter = room->GetHighmeterModel();
    if (micphone)
        KeepOrTakeCurrent(*micphone, micphones, "micphone");
    // The camera must be settled before the high meter, because the search below excludes the
    // camera's id.
    if (camera)
        KeepOrTakeCurrent(*camera, cameras, "camera");
    if (!highmeter)
        return true;
    const std::wstring kept = highmeter->GetCurrentDevice();
    if (highmeter->IsSelected() && !kept.empty() && cameras->HasDevice(kept))
        return true;
    const std::wstring cameraId = camera ? camera->GetCurrentDevice() : std::wstring();
    const int count = cameras->GetDeviceCount();
    // Takes the first listed camera that is not the class camera. With cameras A and B and A in
    // use, index 0 is skipped and B is chosen; with A alone the loop ends without a choice and the
    // high meter model keeps its old id.
    for (int index = 0; index < count; ++index) {
        std::wstring name, id;
        if (!cameras->GetDevice(index, name, id) || id == cameraId)
            continue;
        GLog::InfoLogFmt("Select highmeter= %s", Utf8(id).c_str());
        highmeter->SetDeviceId(id);
        break;
    }
    return true;
}

// With onlyIfChanged set, a model whose changed flag is clear is left alone. JoinMainRtc passes
// false, so the engine gets the device before joining whatever the flag says.
void CRoomLogic::UseMicphone(bool onlyIfChanged)
{
    std::shared_ptr<IRtcHandler> handler = GetRtcHandler();
    IAudInputManager* micphones = handler ? handler->GetAudInputManager() : nullptr;
    CRoomModel* room = Room();
    std::shared_ptr<CMicphoneModel> model = room ? room->GetMicphoneModel() : nullptr;
    // Leaving here does not touch the changed flag, so a later call with onlyIfChanged still sees
    // the pending change.
    if (!micphones || !model)
        return;
    if (onlyIfChanged && !model->IsChanged())
        return;
    const std::wstring id = model->GetCurrentDevice();
    if (!id.empty()) {
        GLog::InfoLogFmt("Use Micphone= %s", Utf8(id).c_str());
        micphones->SetDevice(id);
    }
    // The flag is cleared for an empty id too, although the engine then stays on the device it
    // had.
    model->SetChanged(false);
}

// Works like UseMicphone, with its own changed flag on the camera model.
void CRoomLogic::UseCamera(bool onlyIfChanged)
{
    std::shared_ptr<IRtcHandler> handler = GetRtcHandler();
    ICameraManager* cameras = handler ? handler->GetCameraManager() : nullptr;
    CRoomModel* room = Room();
    std::shared_ptr<CCameraModel> model = room ? room->GetCameraModel() : nullptr;
    if (!cameras || !model)
        return;
    if (onlyIfChanged && !model->IsChanged())
        return;
    const std::wstring id = model->GetCurrentDevice();
    if (!id.empty()) {
        GLog::InfoLogFmt("Use Camera= %s", Utf8(id).c_str());
        cameras->SetDevice(id);
    }
    model->SetChanged(false);
}

// The high meter is not opened by this program's engine: the id goes to the second-camera helper,
// which must already exist. Without the helper or the model the call does nothing, and there is no
// changed flag to remember it.
void CRoomLogic::UseHighmeter(bool /*notUsed*/)
{
    CRoomModel* room = Room();
    std::shared_ptr<CCameraModel> model = room ? room->GetHighmeterModel() : nullptr;
    std::shared_ptr<CMainProcessMsgMgrHelper> helper = _Camera2Helper();
    if (model && helper)
        helper->SendSetCamera(model->GetCurrentDevice());
}

// Volume is separate from device choice: UseMicphone does not set it, so a caller that switches
// the microphone and wants the model's volume must call this as well.
void CRoomLogic::SetMicphoneVolume()
{
    std::shared_ptr<IRtcHandler> handler = GetRtcHandler();
    IAudInputManager* micphones = handler ? handler->GetAudInputManager() : nullptr;
    CRoomModel* room = Room();
    std::shared_ptr<CMicphoneModel> model = room ? room->GetMicphoneModel() : nullptr;
    if (!micphones || !model)
        return;
    GLog::InfoLogFmt("Set micphone volume= %d", model->GetVolume());
    micphones->SetVolume(model->GetVolume());
}

// Changes the engine first, then the model, then tells the others, and raises the UI command last,
// so whoever handles the command reads the new state from the model.
void CRoomLogic::DoOpenLocalMicphone(bool open)
{
    GLog::InfoLogFmt("DoOpenLocalMicphone() : %s", open ? kTrueLine : kFalseLine);
    std::shared_ptr<IRtcHandler> handler = GetRtcHandler();
    CRoomModel* room = Room();
    if (!handler || !room)
        return;
    // Before the class starts nobody hears anybody: the engine keeps the
    // own audio muted whatever the model says.
    const bool started = room->IsClassStarted();
    // Opening before the start gives mute = true while the model still records kDeviceOpen; the
    // same call in a running class gives mute = false.
    const bool mute = started ? !open : true;
    if (IsTeacher()) {
        std::shared_ptr<CTeacherModel> teacher = room->GetTeacher();
        if (!teacher)
            return;
        handler->MuteLocalAudio(mute);
        teacher->SetMicphoneState(open ? kDeviceOpen : kDeviceClosed);
        // The teacher's state is signalled only in a running class, while the local command below
        // is raised in both cases.
        const uint32_t uid = static_cast<uint32_t>(teacher->GetUid());
        if (started)
            _Signal("MicphoneState uid=" + std::to_string(uid) + " open=" + std::to_string(open ? 1 : 0),
                    [&](CRtmHandleMessageMgr& m) { m.SendMicphoneState(uid, open); });
        _Raise(UICMD_TEACHER_MICPHONE_STATE, teacher->GetUid());
        return;
    }
    std::shared_ptr<CStudentModel> student = room->GetSelfStudent();
    if (!student)
        return;
    handler->MuteLocalAudio(mute);
    student->SetMicphoneState(open ? kDeviceOpen : kDeviceClosed);
    const uint32_t uid = static_cast<uint32_t>(student->GetUid());
    // The lambda holds uid and open by reference, so it is valid only until this function returns
    // and must not be stored.
    _Signal("MicphoneState uid=" + std::to_string(uid) + " open=" + std::to_string(open ? 1 : 0),
            [&](CRtmHandleMessageMgr& m) { m.SendMicphoneState(uid, open); });
    _Raise(UICMD_STUDENT_MICPHONE_STATE, student->GetUid());
}

// Unlike the microphone, the camera does not depend on the class having started: mute and capture
// follow the open argument directly, and the state is signalled each time.
void CRoomLogic::DoOpenLocalCamera(bool open)
{
    GLog::InfoLogFmt("DoOpenLocalCamera() : %s", open ? kTrueLine : kFalseLine);
    CRoomModel* room = Room();
    if (!room)
        return;
    int uid = 0;
    unsigned command = 0;
    if (IsTeacher()) {
        std::shared_ptr<CTeacherModel> teacher = room->GetTeacher();
        std::shared_ptr<IRtcHandler> handler = GetRtcHandler();
        if (!teacher || !handler)
            return;
        handler->MuteLocalVideo(!open);
        handler->EnableLocalVideo(open);
        teacher->SetCameraState(open ? kDeviceOpen : kDeviceClosed);
        uid = teacher->GetUid();
        command = UICMD_TEACHER_CAMERA_STATE;
    } else {
        std::shared_ptr<CStudentModel> student = room->GetSelfStudent();
        if (!student)
            return;
        // Only opening is refused in this layout; closing passes through. A refusal leaves engine
        // and model as they were, sends no message and raises no command.
        if (open && g_bLcLayout) {
            GLog::InfoLog("CRoomLogic::DoOpenLocalCamera: small-class layout, the student camera stays closed");
            return;
        }
        std::shared_ptr<IRtcHandler> handler = GetRtcHandler();
        if (!handler)
            return;
        handler->MuteLocalVideo(!open);
        handler->EnableLocalVideo(open);
        student->SetCameraState(open ? kDeviceOpen : kDeviceClosed);
        uid = student->GetUid();
        command = UICMD_STUDENT_CAMERA_STATE;
    }
    // Both branches have filled uid and command by now, since every failing path has returned. The
    // message carries the uid unsigned, the command carries it signed.
    const uint32_t wireUid = static_cast<uint32_t>(uid);
    _Signal("CameraState uid=" + std::to_string(wireUid) + " open=" + std::to_string(open ? 1 : 0),
            [&](CRtmHandleMessageMgr& m) { m.SendCameraState(wireUid, open); });
    _Raise(command, uid);
}

// A true result only means that the join was begun; the outcome arrives later through
// OnRtcChannelJoined or OnRtcChannelJoinFailed.
bool CRoomLogic::JoinMainRtc()
{
    std::shared_ptr<CRtcHandlerMgr> rtc = GetRtcHandlerMgr();
    if (!rtc || !rtc->IsReady()) {
        GLog::ErrorLog("CRoomLogic::JoinMainRtc: the audio/video manager is not ready");
        return false;
    }
    UseCamera(false);
    UseMicphone(false);
    if (std::shared_ptr<IRtcHandler> handler = rtc->GetRtcHandler()) {
        // The defaults are set before JoinChannel so that they already hold for participants met
        // on joining; remote streams then stay muted until unmuted one by one.
        handler->SetDefaultMuteRemoteAudio(true);
        handler->SetDefaultMuteRemoteVideo(true);
        if (IsTeacher()) {
            handler->EnableLocalAudio(true);
            SetVideoPushMode(0);
        } else {
            // In the g_bLcLayout layout a student joins without local audio capture.
            handler->EnableLocalAudio(!g_bLcLayout);
            SetVideoPushMode(4);
        }
    }
    return rtc->JoinChannel();
}

// Without an engine or its settings object the mode is dropped, not kept for later, so the call
// belongs after the engine has been created.
void CRoomLogic::SetVideoPushMode(int mode)
{
    std::shared_ptr<IRtcHandler> handler = GetRtcHandler();
    IRtcVideoPushSettings* settings = handler ? handler->GetVideoPushSettings() : nullptr;
    if (!settings)
        return;
    settings->Apply(mode);
    GLog::InfoLogFmt("Changed VideoPushMode = %d", mode);
}

// The pull mode applies to one remote participant, so it takes that participant's audio/video uid,
// not the uid of the class model.
void CRoomLogic::SetVideoPullMode(int mode, int rtcUid)
{
    std::shared_ptr<IRtcHandler> handler = GetRtcHandler();
    IRtcVideoPullSettings* settings = handler ? handler->GetVideoPullSettings() : nullptr;
    if (!settings)
        return;
    settings->Apply(mode, static_cast<uint32_t>(rtcUid));
    GLog::InfoLogFmt("Changed VideoPullMode = %d, uid=%d", mode, rtcUid);
}

// Switches the own student's capture while keeping the stream muted, so the picture is not sent to
// the others. The model's camera state is not changed and nothing is signalled.
void CRoomLogic::EnableStudentLocalVideo(bool enable)
{
    std::shared_ptr<IRtcHandler> handler = GetRtcHandler();
    std::shared_ptr<CStudentModel> student = OwnStudent();
    CRoomModel* room = Room();
    if (!handler || !student || !room)
        return;
    std::shared_ptr<CCameraModel> camera = room->GetCameraModel();
    handler->SetLocalVideoOption(camera && camera->GetVideoOption());
    // Muting comes before enabling, so that no frame goes out between the two calls.
    handler->MuteLocalVideo(true);
    handler->EnableLocalVideo(enable);
    _Raise(UICMD_STUDENT_CAMERA_STATE, student->GetUid());
}
