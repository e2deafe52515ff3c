// The room's listeners for the audio/video and messaging managers. Both are
// called on the UI thread by the managers' event windows; every step that
// needs a model it cannot find does nothing.
#include "classroom/model/room_model.h"
#include "classroom/room/room_commands.h"
#include "classroom/room/room_logic.h"
#include "classroom/room/room_logic_internal.h"
#include "classroom/signalling/signalling.h"
#include "media/rtc_handler_mgr.h"
#include "platform/glog/glog.h"

using namespace roomlogic;

namespace {

// Shared by the error handlers of both managers, so a failure of either one appears under the same
// id and text.
const wchar_t kEnterFailedId[] = L"enter_classroom_failed";
const wchar_t kEnterFailedText[] = L"@string/error_msg_error_enterClassRoom_failed";

// The own model's main audio/video participant.
std::shared_ptr<CRtcUserModel> OwnRtcUser()
{
    // The teacher model is tried first; the result is empty when neither own model exists, and
    // callers must test for that.
    if (std::shared_ptr<CTeacherModel> teacher = OwnTeacher())
        return teacher->GetRtcUser();
    if (std::shared_ptr<CStudentModel> student = OwnStudent())
        return student->GetRtcUser();
    return nullptr;
}

bool IsTeacherRtcUid(CRoomModel* room, uint32_t uid)
{
    // The model keeps the uid as a signed int, so it is cast before comparing; a stored -1 would
    // match 4294967295. Without a teacher the answer is false.
    std::shared_ptr<CTeacherModel> teacher = room->GetTeacher();
    return teacher && static_cast<uint32_t>(teacher->GetRtcUid()) == uid;
}

// A uid one of the helper processes uses: a known second stream (teacher or
// student) or the teacher's recording stream.
bool IsHelperRtcUid(CRoomModel* room, uint32_t uid)
{
    std::shared_ptr<CTeacherModel> teacher = room->GetTeacher();
    // A second uid of 0 means there is none. Without the tests for 0 here and below, an incoming
    // uid of 0 would match a stream that was not assigned.
    if (teacher && teacher->GetRtcUid2() != 0 && static_cast<uint32_t>(teacher->GetRtcUid2()) == uid)
        return true;
    const VideoConf conf = room->GetVideoConf();
    if (conf.auid3 != 0 && static_cast<uint32_t>(conf.auid3) == uid)
        return true;
    return uid != 0 && room->FindStudentByRtcUid2(static_cast<int>(uid)) != nullptr;
}

}  // namespace

// ---------------------------------------------------------------- audio/video

void CRtcRoomEventHandler::OnRtcError(int code)
{
    // Only logs and shows the error; joined flags and models stay as they are, unlike in
    // OnRtcChannelJoinFailed.
    GLog::ErrorLogFmt("CRtcRoomEventHandler::OnRtcError: code=%d", code);
    if (CRoomLogic* logic = Logic())
        logic->_ShowError(kEnterFailedId, kEnterFailedText);
}

void CRtcRoomEventHandler::OnRtcChannelJoined()
{
    GLog::InfoLog("RTC join:  Success");
    if (std::shared_ptr<CRtcUserModel> self = OwnRtcUser())
        self->SetInChannel(true);
    GLog::InfoLog("Camera Rtc Joined");
    // The flag must be set before OnJoinRtcRoomEnd, which decides from the joined flags whether
    // every required channel is in; set afterwards, this channel would be missing from that check.
    if (CRoomModel* room = Room())
        room->AddRtcJoinedFlag(kRtcJoinedMain);
    if (CRoomLogic* logic = Logic())
        logic->OnJoinRtcRoomEnd(true, 0);
}

// Sets the same flag as a first join but continues in OnRtcRejoined, so a reconnection is not
// handled as the end of entering the room.
void CRtcRoomEventHandler::OnRtcChannelReJoined()
{
    GLog::InfoLog("RTC rejoin:  Success");
    GLog::InfoLog("Camera Rtc Rejoined");
    if (CRoomModel* room = Room())
        room->AddRtcJoinedFlag(kRtcJoinedMain);
    if (CRoomLogic* logic = Logic())
        logic->OnRtcRejoined(true);
}

void CRtcRoomEventHandler::OnRtcChannelJoinFailed(int summary, std::map<int, RtcStatus> /*statuses*/)
{
    GLog::ErrorLog("RTC join:  Failed");
    GLog::ErrorLog("Camera Rtc Joined failed");
    // Removing the flag first keeps an earlier successful join from counting when the logic
    // handles the failure. The status map is not used; only the summary is passed on as the code.
    if (CRoomModel* room = Room())
        room->RemoveRtcJoinedFlag(kRtcJoinedMain);
    if (CRoomLogic* logic = Logic())
        logic->OnJoinRtcRoomEnd(false, summary);
}

void CRtcRoomEventHandler::OnRtcConnectionLost(int stateCode, bool retrying)
{
    // The two arguments change places here: the listener gets the code first, the logic takes the
    // retrying flag first. An int and a bool convert silently, so a swap would still compile.
    if (CRoomLogic* logic = Logic())
        logic->OnRtcConnectionLost(retrying, stateCode);
}

void CRtcRoomEventHandler::OnRtcConnectionConnected()
{
    if (CRoomLogic* logic = Logic())
        logic->OnRtcConnectionConnected();
}

// Sorts a newcomer by audio/video uid: teacher, own student, other known student, helper stream,
// unknown. The first match ends the search, so each uid leads to at most one action in the logic.
void CRtcRoomEventHandler::OnRtcUserJoined(uint32_t uid)
{
    CRoomModel* room = Room();
    CRoomLogic* logic = Logic();
    if (!room || !logic)
        return;
    // The participant is marked as in the channel before the logic is told, so the enter handlers
    // already find the flag set.
    if (RtcUserPtr user = room->GetRtcUser(uid))
        user->SetInChannel(true);
    if (IsTeacherRtcUid(room, uid)) {
        logic->OnTeacherEnter(room->GetTeacher());
        return;
    }
    std::shared_ptr<CStudentModel> self = OwnStudent();
    // The own student is compared directly, so this case does not depend on the lookup in the
    // room's students below.
    if (self && static_cast<uint32_t>(self->GetRtcUid()) == uid) {
        logic->OnStudentEnter(self);
        return;
    }
    if (std::shared_ptr<CStudentModel> student = room->FindStudentByRtcUid(static_cast<int>(uid))) {
        logic->OnStudentEnter(student);
        return;
    }
    // A helper's stream of somebody we know needs no user list.
    if (IsHelperRtcUid(room, uid)) {
        GLog::InfoLogFmt("CRtcRoomEventHandler::OnRtcUserJoined: helper stream, rtcuid=%u", uid);
        return;
    }
    GLog::InfoLogFmt("------ unknown Rtcuser entered -> (rtcuid=%d)", static_cast<int>(uid));
    // The answer comes later through OnRtcUserResponse; until then nobody is entered for this uid.
    logic->QueryRtcUserInfo(uid);
}

// Mirrors OnRtcUserJoined, but a second stream has its own handling here, because the end of a
// helper's stream must not remove the person it belongs to.
void CRtcRoomEventHandler::OnRtcUserOffline(uint32_t uid)
{
    CRoomModel* room = Room();
    CRoomLogic* logic = Logic();
    if (!room || !logic)
        return;
    if (RtcUserPtr user = room->GetRtcUser(uid))
        user->SetInChannel(false);
    // Muting happens for every uid that leaves, before it is known whose it is, so streams that
    // match no branch below are muted too.
    if (std::shared_ptr<IRtcHandler> handler = logic->GetRtcHandler()) {
        handler->MuteRemoteAudio(uid, true);
        handler->MuteRemoteVideo(uid, true);
    }
    std::shared_ptr<CTeacherModel> teacher = room->GetTeacher();
    if (teacher && static_cast<uint32_t>(teacher->GetRtcUid()) == uid) {
        logic->OnTeacherLeft(teacher, false);
        return;
    }
    // The second argument tells the logic which stream ended: false above for the teacher's main
    // stream, true here for the second one.
    if (teacher && teacher->GetRtcUid2() != 0 && static_cast<uint32_t>(teacher->GetRtcUid2()) == uid) {
        logic->OnTeacherLeft(teacher, true);
        return;
    }
    if (std::shared_ptr<CStudentModel> student = room->FindStudentByRtcUid(static_cast<int>(uid))) {
        logic->OnStudentLeft(student);
        return;
    }
    // The student's helper going away ends what its stream showed; the
    // student itself stays in the class.
    if (uid != 0)
        if (std::shared_ptr<CStudentModel> student = room->FindStudentByRtcUid2(static_cast<int>(uid)))
            logic->OnStudentSecondStreamLeft(student);
}

void CRtcRoomEventHandler::OnRtcUserAudioVolume(int /*totalVolume*/, std::vector<RtcAudioVolumeInfo> items)
{
    CRoomModel* room = Room();
    CRoomLogic* logic = Logic();
    if (!room || !logic)
        return;
    // One report can hold several speakers. Each matched one gets its level stored and a command
    // of its own; a uid that matches no known person is skipped without ending the loop.
    for (const RtcAudioVolumeInfo& item : items) {
        std::shared_ptr<CTeacherModel> teacher = room->GetTeacher();
        if (teacher && (item.uid == 0 || static_cast<uint32_t>(teacher->GetRtcUid()) == item.uid)) {
            teacher->SetVolume(item.level);
            logic->_Raise(UICMD_TEACHER_AUDIO_VOLUME, teacher->GetUid());
            continue;
        }
        std::shared_ptr<CStudentModel> student = room->FindStudentByRtcUid(static_cast<int>(item.uid));
        if (!student)
            continue;
        student->SetVolume(item.level);
        logic->_Raise(UICMD_STUDENT_AUDIO_VOLUME, student->GetUid());
    }
}

// Runs like the volume report, with one command for each matched person. The items are shared
// pointers here, so an empty one has to be skipped before its uid is read.
void CRtcRoomEventHandler::OnRtcUserNetworkQuality(std::vector<std::shared_ptr<RtcNetworkQualityInfo>> items)
{
    CRoomModel* room = Room();
    CRoomLogic* logic = Logic();
    if (!room || !logic)
        return;
    for (const std::shared_ptr<RtcNetworkQualityInfo>& item : items) {
        if (!item)
            continue;
        std::shared_ptr<CTeacherModel> teacher = room->GetTeacher();
        if (teacher && (item->uid == 0 || static_cast<uint32_t>(teacher->GetRtcUid()) == item->uid)) {
            teacher->SetNetworkQuality(item->quality);
            logic->_Raise(UICMD_TEACHER_NETWORK_QUALITY, teacher->GetUid());
            continue;
        }
        std::shared_ptr<CStudentModel> student = room->FindStudentByRtcUid(static_cast<int>(item->uid));
        if (!student)
            continue;
        student->SetNetworkQuality(item->quality);
        logic->_Raise(UICMD_STUDENT_NETWORK_QUALITY, student->GetUid());
    }
}

// Takes over a state that the engine reports, so it only updates the model and raises the command.
// Nothing is signalled, in contrast to DoOpenLocalMicphone.
void CRtcRoomEventHandler::OnRtcUserMuteAudio(uint32_t uid, bool muted)
{
    CRoomModel* room = Room();
    CRoomLogic* logic = Logic();
    if (!room || !logic)
        return;
    const int state = muted ? kDeviceClosed : kDeviceOpen;
    std::shared_ptr<CTeacherModel> teacher = room->GetTeacher();
    if (teacher && static_cast<uint32_t>(teacher->GetRtcUid()) == uid) {
        teacher->SetMicphoneState(state);
        logic->_Raise(UICMD_TEACHER_MICPHONE_STATE, teacher->GetUid());
        return;
    }
    if (std::shared_ptr<CStudentModel> student = room->FindStudentByRtcUid(static_cast<int>(uid))) {
        student->SetMicphoneState(state);
        logic->_Raise(UICMD_STUDENT_MICPHONE_STATE, student->GetUid());
    }
}

// The camera counterpart of OnRtcUserMuteAudio: muted = true is stored as kDeviceClosed, false as
// kDeviceOpen. A uid of neither the teacher nor a known student, such as a helper's stream,
// changes nothing.
void CRtcRoomEventHandler::OnRtcUserMuteVideo(uint32_t uid, bool muted)
{
    CRoomModel* room = Room();
    CRoomLogic* logic = Logic();
    if (!room || !logic)
        return;
    const int state = muted ? kDeviceClosed : kDeviceOpen;
    std::shared_ptr<CTeacherModel> teacher = room->GetTeacher();
    if (teacher && static_cast<uint32_t>(teacher->GetRtcUid()) == uid) {
        teacher->SetCameraState(state);
        logic->_Raise(UICMD_TEACHER_CAMERA_STATE, teacher->GetUid());
        return;
    }
    if (std::shared_ptr<CStudentModel> student = room->FindStudentByRtcUid(static_cast<int>(uid))) {
        student->SetCameraState(state);
        logic->_Raise(UICMD_STUDENT_CAMERA_STATE, student->GetUid());
    }
}

void CRtcRoomEventHandler::OnFirstLocalVideoFrame(int width, int height, int elapsedMs)
{
    CRoomLogic* logic = Logic();
    // Needs the own teacher model; without one the frame is neither logged nor recorded.
    std::shared_ptr<CTeacherModel> teacher = OwnTeacher();
    if (!logic || !teacher)
        return;
    GLog::InfoLogFmt(" --- OnFirstLocalVideoFrame() : size=%d x %d, elapsed=%d", width, height, elapsedMs);
    std::shared_ptr<CRtcUserModel> user = teacher->GetRtcUser();
    if (!user)
        return;
    user->SetFirstLocalVideoFrame(true);
    // The command carries the uid of the audio/video participant, not that of the teacher model.
    // OnFirstRemoteVideoFrame does the same, so a receiver can treat both alike.
    logic->_Raise(UICMD_FIRST_VIDEO_FRAME, user->GetUid());
}

void CRtcRoomEventHandler::OnFirstRemoteVideoFrame(uint32_t uid, int width, int height, int elapsedMs)
{
    CRoomModel* room = Room();
    CRoomLogic* logic = Logic();
    // Remote first frames are followed only in the teacher's program; elsewhere the event ends
    // here.
    if (!room || !logic || !IsTeacher())
        return;
    GLog::InfoLogFmt(" --- OnFirstRemoteVideoFrame() rtcuid=%d : size=%d x %d, elapsed=%d", static_cast<int>(uid),
                     width, height, elapsedMs);
    RtcUserPtr user = room->GetRtcUser(uid);
    if (!user)
        return;
    // The flag is set before the command is raised, so its handler can already rely on it.
    user->SetFirstRemoteVideoFrame(true);
    logic->_Raise(UICMD_FIRST_VIDEO_FRAME, user->GetUid());
}

void CRtcRoomEventHandler::OnVideoDeviceStateChanged(std::string deviceId, int deviceType, int deviceState)
{
    // Only logged: a camera that is plugged in or removed does not alter the chosen device here.
    // The lists are read again when SelectDevices runs.
    GLog::InfoLogFmt(" --- OnVideoDeviceStateChanged() devId=%s,  devType=%d, devState=%d", deviceId.c_str(),
                     deviceType, deviceState);
}

void CRtcRoomEventHandler::OnLocalVideoStateChanged(int state, int error)
{
    GLog::InfoLogFmt(" --- OnLocalVideoStateChanged() streamState=%d, streamError=%d", state, error);
}

// ---------------------------------------------------------------- messaging

void CRtmRoomEventHandler::OnSignalJoined()
{
    // Signalling has no joined flag of its own here; the result goes straight to
    // OnJoinSignalRoomEnd, with 0 as the error class on success.
    GLog::InfoLog("RTM join:  Success");
    if (CRoomLogic* logic = Logic())
        logic->OnJoinSignalRoomEnd(true, 0);
}

void CRtmRoomEventHandler::OnSignalJoinFailed(int errorClass, SignalErrorMap /*failures*/)
{
    GLog::ErrorLog("RTM join:  Failed");
    // The error class alone decides what the logic can tell about the failure, as the map of
    // single failures is dropped here.
    if (CRoomLogic* logic = Logic())
        logic->OnJoinSignalRoomEnd(false, errorClass);
}

void CRtmRoomEventHandler::OnSignalConnectionLost(int scode, bool isRetrying)
{
    // As with the audio/video loss, the retrying flag moves to the front, and scode becomes the
    // logic's error class.
    if (CRoomLogic* logic = Logic())
        logic->OnSignalConnectionLost(isRetrying, scode);
}

void CRtmRoomEventHandler::OnSignalConnectionConnected()
{
    if (CRoomLogic* logic = Logic())
        logic->OnSignalConnectionConnected();
}

void CRtmRoomEventHandler::OnSignalRetrying()
{
    // Shows a notice only; the outcome of the retry is reported by the other connection events.
    if (CRoomLogic* logic = Logic())
        logic->_ShowErrorMessage(L"enter_classroom_restrying", L"@string/error_msg_enterClassRoom_retrying");
}

void CRtmRoomEventHandler::OnSignalMessage(const std::string& msg, const std::string& senderAccount)
{
    // Messages go directly to the signalling manager and bypass the room logic. One that arrives
    // while that manager does not exist is dropped, not queued.
    if (CRtmHandleMessageMgr* signalling = Signalling())
        signalling->OnMessage(msg, senderAccount);
}

void CRtmRoomEventHandler::OnSignalFailed(int code)
{
    GLog::ErrorLogFmt("CRtmRoomEventHandler::OnSignalFailed: code=%d", code);
    // Shows the same error as OnRtcError, so only the logged line tells which manager failed.
    if (CRoomLogic* logic = Logic())
        logic->_ShowError(kEnterFailedId, kEnterFailedText);
}
