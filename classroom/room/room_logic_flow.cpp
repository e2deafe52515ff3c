// The room logic's participants (entering and leaving, video tiles, unknown
// users), the class stages on both sides, leaving and the local recording.
#include "classroom/model/layout_info.h"
#include "classroom/model/room_model.h"
#include "classroom/room/room_commands.h"
#include "classroom/room/room_logic.h"
#include "classroom/room/room_logic_internal.h"
#include "media/process_msg_helper.h"
#include "media/rtc_handler_mgr.h"
#include "media/rtm_handler_mgr.h"
#include "platform/glog/glog.h"

using namespace roomlogic;

namespace {

// How long leaving the channel waits for the last queued messages.
const unsigned kLeaveFlushMs = 2000;

}  // namespace

// ---------------------------------------------------------------- participants

void CRoomLogic::OnTeacherEnter(const std::shared_ptr<CTeacherModel>& teacher)
{
    if (!teacher)
        return;
    GLog::InfoLogFmt("Teacher Enter: %d, %s", teacher->GetUid(), Utf8(teacher->GetName()).c_str());
    _Raise(UICMD_TEACHER_ENTERED, teacher->GetUid());
}

// A second-stream leave seen by a student ends only what that stream showed, and the teacher stays
// in class. Any other call, including each one on the teacher's own side, counts as a full leave.
void CRoomLogic::OnTeacherLeft(const std::shared_ptr<CTeacherModel>& teacher, bool secondStream)
{
    if (!teacher)
        return;
    GLog::InfoLogFmt("Teacher Left: %d, %s", teacher->GetUid(), Utf8(teacher->GetName()).c_str());
    if (!IsTeacher() && secondStream) {
        // Both flags go down together because one second stream serves the high meter and the
        // screen share. CRoomUILogic::OnTeacherSecondStreamChanged mutes that stream only when
        // neither flag is set.
        teacher->SetShowHighmeter(false);
        teacher->SetShareScreen(false);
        _Raise(UICMD_UPDATE_SHOW_HIGHMETER, teacher->GetUid());
        _Raise(UICMD_TEACHER_SECOND_STREAM_CHANGED, teacher->GetUid());
        return;
    }
    teacher->SetInClass(false);
    _Raise(UICMD_TEACHER_LEFT, teacher->GetUid());
}

// Returns false only for an empty pointer. OnRtcUserResponse also comes through here, so a user
// identified late gets the same tile and event as one known from the start.
bool CRoomLogic::OnStudentEnter(const std::shared_ptr<CStudentModel>& student)
{
    if (!student)
        return false;
    GLog::InfoLogFmt("Student Enter: %d, %s", student->GetUid(), Utf8(student->GetName()).c_str());
    if (IsTeacher()) {
        // Only the teacher's side resets the states; on a student's side the model keeps what it
        // already holds.
        student->ResetStates();
        student->SetVideoIndex(GetVideoIndex(student->GetUid()));
    } else if (student != OwnStudent()) {
        // The own student gets no index here and so uses up none of the free ones. For the others
        // the index may be -1 when none is free, and it is stored as it is.
        student->SetVideoIndex(GetVideoIndex(student->GetUid()));
    }
    _Raise(UICMD_STUDENT_ENTERED, student->GetUid());
    return true;
}

// Ends what the student's screen share showed on the teacher's program.
static bool EndStudentShareShown(CRoomModel* room, const std::shared_ptr<CStudentModel>& student)
{
    // The match is on the uid alone. Stopping a share lowers its flags but leaves the uid in the
    // state, so a student whose share has already ended still matches and the flags are simply
    // cleared again.
    if (!room || !IsTeacher() || room->GetStuShareState().GetUid() != student->GetUid())
        return false;
    room->GetStuShareState().SetSharing(false);
    student->SetShareScreen(false);
    return true;
}

void CRoomLogic::OnStudentLeft(const std::shared_ptr<CStudentModel>& student)
{
    if (!student)
        return;
    GLog::InfoLogFmt("Student Left: %d, %s", student->GetUid(), Utf8(student->GetName()).c_str());
    // The share ends before the student is reported as left, so the share events come ahead of
    // UICMD_STUDENT_LEFT. Nothing here gives the tile index back: the uid keeps its entry in
    // m_videoIndexes, and GetVideoIndex finds it again while it is there.
    if (EndStudentShareShown(Room(), student)) {
        _Raise(UICMD_UPDATE_STU_SHARE_VIDEO, 0);
        _Raise(UICMD_STU_SHARE_VIDEO_CHANGED, student->GetUid());
    }
    _Raise(UICMD_STUDENT_LEFT, student->GetUid());
}

// The student stays in the room; only the second stream is gone. Example for uid 12: with a
// running share at target 0, the share ends and both events are raised. At target 1 the share
// state stays untouched and only the last event is raised.
void CRoomLogic::OnStudentSecondStreamLeft(const std::shared_ptr<CStudentModel>& student)
{
    if (!student)
        return;
    GLog::InfoLogFmt("CRoomLogic::OnStudentSecondStreamLeft: uid=%d, share=%d", student->GetUid(),
                     student->IsShareScreen() ? 1 : 0);
    CRoomModel* room = Room();
    // The second stream carries the student's screen (target 0); a shared
    // camera travels on the main stream and stays.
    const bool wasShown = room && room->GetStuShareState().GetUid() == student->GetUid() &&
        room->GetStuShareState().IsSharing() && room->GetStuShareState().GetTarget() == 0;
    student->SetShareScreen(false);
    if (wasShown) {
        room->GetStuShareState().SetSharing(false);
        _Raise(UICMD_UPDATE_STU_SHARE_VIDEO, 0);
    }
    _Raise(UICMD_STU_SHARE_VIDEO_CHANGED, student->GetUid());
}

// Gives a uid a stable tile index. With 3 and 4 free, in that order, a first call for uid 12 takes
// 3 and leaves 4, and a second call finds the entry and returns 3 again. The lock covers search
// and assignment together, so two threads asking for the same uid cannot take two indexes.
int CRoomLogic::GetVideoIndex(int uid)
{
    TAVIX::CAutoLock hold(m_videoIndexLock);
    for (const auto& entry : m_videoIndexes)
        if (entry.second == uid)
            return entry.first;
    if (m_freeVideoIndexes.empty()) {
        GLog::ErrorLogFmt("CRoomLogic::GetVideoIndex: no free video index, uid=%d", uid);
        // Nothing is recorded for the uid in this case, so a later call tries again and succeeds
        // once an index is free.
        return -1;
    }
    // The value is copied out first because erasing the element invalidates the iterator to it.
    const int index = *m_freeVideoIndexes.begin();
    m_freeVideoIndexes.erase(m_freeVideoIndexes.begin());
    m_videoIndexes[index] = uid;
    return index;
}

// True means only that the query went out, not that the user exists. The answer arrives in
// OnRtcUserResponse.
bool CRoomLogic::QueryRtcUserInfo(uint32_t rtcUid)
{
    GLog::InfoLogFmt("--Rtcuser (rtcuid=%d): Query Info", static_cast<int>(rtcUid));
    std::shared_ptr<IRoomContext> context = roomlogic::Context();
    NSNET::WebResponseCallback callback;
    // The callback captures the number and not the logic object. It looks the logic up when the
    // answer comes, so an answer that arrives after the logic is gone is dropped.
    callback.onRequest = [rtcUid](int state, const std::string&, const std::string&, const std::string& answer, int) {
        if (CRoomLogic* logic = Logic())
            logic->OnRtcUserResponse(rtcUid, state, answer);
    };
    if (!Room() || !context || !context->QueryClassUserList(std::move(callback))) {
        GLog::ErrorLogFmt("--Rtcuser (rtcuid=%d): no room model, web client or login logic", static_cast<int>(rtcUid));
        return false;
    }
    return true;
}

void CRoomLogic::OnRtcUserResponse(uint32_t rtcUid, int state, const std::string& answer)
{
    const int uid = static_cast<int>(rtcUid);
    GLog::InfoLogFmt("--Rtcuser (rtcuid=%d): receive response", uid);
    std::shared_ptr<IRoomContext> context = roomlogic::Context();
    CRoomModel* room = Room();
    if (!context || !room)
        return;
    std::string message;
    if (!context->ReadClassUserList(state, answer, message)) {
        GLog::ErrorLogFmt("--Rtcuser (rtcuid=%d): %s", uid, message.c_str());
        return;
    }
    // The refresh has to come before the search below, so that a user who became known only
    // through this answer can be found. While the class information is incomplete, the search runs
    // on the users already there.
    if (room->IsClassInfoComplete()) {
        GLog::InfoLogFmt("--Rtcuser (rtcuid=%d): refresh live", uid);
        room->RefreshUsers();
    } else {
        GLog::InfoLogFmt("--Rtcuser (rtcuid=%d): query not completed", uid);
    }
    // The search key is the audio/video uid, which can differ from the student's own uid; the log
    // line below therefore shows both.
    std::shared_ptr<CStudentModel> student = room->FindStudentByRtcUid(uid);
    if (!student) {
        GLog::InfoLogFmt("--Rtcuser (rtcuid=%d): not found", uid);
        return;
    }
    GLog::InfoLogFmt("--Rtcuser (rtcuid=%d): found (uid=%d)  isCameraOpned=%d", uid, student->GetUid(),
                     student->IsCameraOpen() ? 1 : 0);
    OnStudentEnter(student);
}

// ---------------------------------------------------------------- class flow

bool CRoomLogic::StartClass()
{
    CRoomModel* room = Room();
    if (!room)
        return false;
    // Only status 0 leads to a start request. Status 1 skips the request and goes straight to the
    // follow-up work, so a teacher who comes back to a running class gets recording, devices and
    // announcements again.
    const int status = room->GetClassRoomStatus();
    if (status == 1) {
        GLog::InfoLog("CRoomLogic::StartClass: the class already runs on the server, status=1");
        OnStartClassEnd(true);
        return true;
    }
    if (status != 0) {
        // -1: the class information has not come yet; 2: the class is over.
        GLog::ErrorLogFmt("CRoomLogic::StartClass: refused, class room status=%d", status);
        return false;
    }
    std::shared_ptr<IRoomContext> context = roomlogic::Context();
    // True from here on means the request was handed over. The local start work is in
    // OnStartClassEnd, which this path does not call itself.
    if (!context || !context->StartClass()) {
        GLog::ErrorLog("CRoomLogic::StartClass: no login logic");
        return false;
    }
    return true;
}

// Does the teacher's side of a started class: model flag, recording, local devices, then the
// messages to the channel. sendCourse governs only the course message; the device states and the
// share state go out either way.
void CRoomLogic::OnStartClassEnd(bool sendCourse)
{
    GLog::InfoLog(">>>> OnStartClassEnd");
    CRoomModel* room = Room();
    if (!room)
        return;
    room->SetClassStarted(true);
    StartLocalRecording();
    // Without an engine handler only the device steps are skipped; the messages and the final
    // event still follow.
    if (std::shared_ptr<IRtcHandler> handler = GetRtcHandler()) {
        handler->MuteAllRemoteAudio(false);
        _Raise(UICMD_UPDATE_TEACHER_VIDEO, 0);
        DoOpenLocalCamera(true);
        DoOpenLocalMicphone(true);
    }
    // _Signal checks for signalling itself; this outer test saves walking the students when
    // nothing could be sent.
    if (Signalling()) {
        if (sendCourse)
            _Signal("ControlCourse start=1", [](CRtmHandleMessageMgr& m) { m.SendControlCourse(true); });
        // Repeats each present student's microphone and camera permission one by one. With two
        // students in the channel and sendCourse set, that makes one course message and four
        // device messages, followed by the teacher's share state.
        for (const std::shared_ptr<CStudentModel>& student : room->GetStudentsInChannel()) {
            const uint32_t uid = static_cast<uint32_t>(student->GetUid());
            const bool micphone = student->IsMicphoneEnabled(), camera = student->IsCameraEnabled();
            // Capturing by reference works because _Signal runs the lambda before it returns.
            _Signal("ControlMicphone uid=" + std::to_string(uid) + " enable=" + std::to_string(micphone ? 1 : 0),
                    [&](CRtmHandleMessageMgr& m) { m.SendControlMicphone(uid, micphone, false); });
            _Signal("ControlCamera uid=" + std::to_string(uid) + " enable=" + std::to_string(camera ? 1 : 0),
                    [&](CRtmHandleMessageMgr& m) { m.SendControlCamera(uid, camera, false); });
        }
        if (std::shared_ptr<CTeacherModel> teacher = OwnTeacher())
            _SendShareState(teacher);
    }
    _Raise(UICMD_CLASS_STARTED, 0);
}

void CRoomLogic::OnClassStarted()
{
    GLog::InfoLog("CRoomLogic::OnClassStarted");
    std::shared_ptr<IRtcHandler> handler = GetRtcHandler();
    CRoomModel* room = Room();
    if (!handler || !room)
        return;
    // The general unmute comes first and the settings for each user follow, so that a closed
    // microphone ends up muted. In the other order the general call could undo them.
    handler->MuteAllRemoteAudio(false);
    std::shared_ptr<CStudentModel> self = room->GetSelfStudent();
    for (const std::shared_ptr<CStudentModel>& student : room->GetStudents()) {
        std::shared_ptr<CRtcUserModel> rtcUser = student->GetRtcUser();
        if (!rtcUser || !rtcUser->IsInChannel())
            continue;
        // The own streams are controlled by the local mute calls, everybody else's by the remote
        // ones. The model says open and the engine wants muted, hence the negations: camera open
        // and microphone closed gives video mute false and audio mute true.
        if (student == self) {
            handler->MuteLocalVideo(!student->IsCameraOpen());
            handler->MuteLocalAudio(!student->IsMicphoneOpen());
        } else {
            const uint32_t rtcUid = static_cast<uint32_t>(student->GetRtcUid());
            handler->MuteRemoteVideo(rtcUid, !student->IsCameraOpen());
            handler->MuteRemoteAudio(rtcUid, !student->IsMicphoneOpen());
        }
    }
    std::shared_ptr<CTeacherModel> teacher = room->GetTeacher();
    if (!teacher)
        return;
    const bool present = teacher->GetRtcUser() && teacher->GetRtcUser()->IsInChannel();
    GLog::InfoLogFmt("Teacher: %d, camera=%s, micphone=%s, present=%s", teacher->GetUid(),
                     teacher->IsCameraOpen() ? "on" : "off", teacher->IsMicphoneOpen() ? "on" : "off",
                     present ? "on" : "off");
    if (present) {
        const uint32_t rtcUid = static_cast<uint32_t>(teacher->GetRtcUid());
        handler->MuteRemoteVideo(rtcUid, !teacher->IsCameraOpen());
        handler->MuteRemoteAudio(rtcUid, !teacher->IsMicphoneOpen());
    }
}

bool CRoomLogic::FinishClass()
{
    GLog::InfoLog(">>>> FinishClass");
    std::shared_ptr<IRoomContext> context = roomlogic::Context();
    // As with the start, true only means that the request was handed over; OnFinishClassEnd does
    // the local work once the result is known.
    if (!context || !context->FinishClass()) {
        GLog::ErrorLog("CRoomLogic::FinishClass: no login logic");
        return false;
    }
    return true;
}

void CRoomLogic::OnFinishClassEnd(bool ok)
{
    // A failed finish changes nothing here: recording, devices and the started flag stay as they
    // are and the class goes on.
    if (!ok)
        return;
    GLog::InfoLog(">>>> OnFinishClassEnd");
    StopLocalRecording();
    if (CRoomModel* room = Room())
        room->SetClassStarted(false);
    if (std::shared_ptr<IRtcHandler> handler = GetRtcHandler()) {
        DoOpenLocalCamera(false);
        DoOpenLocalMicphone(false);
        handler->MuteAllRemoteAudio(true);
    }
    // Uid 0 together with the to-all flag addresses everybody in one message, where
    // OnStartClassEnd sends one per student. It goes out before the course message.
    _Signal("ControlMicphone uid=0 enable=0 toall=1",
            [](CRtmHandleMessageMgr& m) { m.SendControlMicphone(0, false, true); });
    _Signal("ControlCourse start=0", [](CRtmHandleMessageMgr& m) { m.SendControlCourse(false); });
    _Raise(UICMD_CLASS_FINISHED, 0);
}

void CRoomLogic::OnClassFinished()
{
    std::shared_ptr<IRtcHandler> handler = GetRtcHandler();
    if (!handler) {
        GLog::ErrorLog("CRoomLogic::OnClassFinished: no audio/video handler");
        return;
    }
    handler->MuteAllRemoteAudio(true);
    DoOpenLocalCamera(false);
    DoOpenLocalMicphone(false);
    // Must be queued before LeaveSignalRoom below, which flushes waiting messages and then shuts
    // the signalling down.
    _Signal("NotifyUserLogoff", [](CRtmHandleMessageMgr& m) { m.NotifyUserLogoff(); });
    CRoomModel* room = Room();
    // OnClassStarted reads this flag to decide whether the teacher's streams can be set, so it
    // must not stay up once the channel is left.
    if (std::shared_ptr<CTeacherModel> teacher = room ? room->GetTeacher() : nullptr)
        if (std::shared_ptr<CRtcUserModel> rtcUser = teacher->GetRtcUser())
            rtcUser->SetInChannel(false);
    LeaveRtcRoom();
    LeaveSignalRoom();
}

// ---------------------------------------------------------------- leaving

bool CRoomLogic::LeaveClass()
{
    CRoomModel* room = Room();
    // Makes a repeated call harmless: once the flag is down, the context is not asked to leave a
    // second time and the result is still true.
    if (!room || !room->IsInClassRoom()) {
        GLog::InfoLog(">>>> LeaveClass (not in class room)");
        return true;
    }
    GLog::InfoLog(">>>> LeaveClass");
    // The flag falls before the context is called, so a nested LeaveClass during that call returns
    // at the test above.
    room->SetInClassRoom(false);
    if (std::shared_ptr<IRoomContext> context = roomlogic::Context())
        context->LeaveClassRoom();
    return true;
}

void CRoomLogic::LeaveMainRtc()
{
    std::shared_ptr<CRtcHandlerMgr> rtc = GetRtcHandlerMgr();
    if (rtc && rtc->IsReady())
        rtc->LeaveChannel();
}

void CRoomLogic::LeaveRtcRoom()
{
    // Only the teacher's side addresses the recording helper, while the second-camera helper is
    // told on both sides. The helpers are told before the main channel is left.
    if (IsTeacher())
        if (std::shared_ptr<CMainProcessMsgMgrHelper> recording = _RecordingHelper())
            recording->SendLeaveRtc();
    if (std::shared_ptr<CMainProcessMsgMgrHelper> camera2 = _Camera2Helper())
        camera2->SendLeaveRtc();
    // The channel is left while the manager is still ready; UninitRtc comes after it, since
    // LeaveMainRtc does nothing without a ready manager.
    LeaveMainRtc();
    UninitRtc();
}

bool CRoomLogic::LeaveSignalRoom()
{
    // False means there was no ready signalling to leave; the callers in the room logic ignore the
    // result.
    std::shared_ptr<CRtmHandlerMgr> rtm = GetRtmHandlerMgr();
    if (!rtm || !rtm->IsReady())
        return false;
    // What the class said last (the end of the class, the logoff) leaves
    // before the channel does; bounded, so a lost connection cannot hold
    // the leaving up.
    if (CRtmHandleMessageMgr* signalling = Signalling())
        signalling->Flush(kLeaveFlushMs);
    rtm->Uninitialize();
    _UninitRtmHandlerMgr();
    return true;
}

void CRoomLogic::LeaveRoom()
{
    // Signalling goes first here, while OnClassFinished leaves audio and video first. Each step
    // checks for its own manager, so neither relies on the other having run.
    LeaveSignalRoom();
    LeaveRtcRoom();
}

// ---------------------------------------------------------------- local recording

static void ShareRecordRect(const std::shared_ptr<CMainProcessMsgMgrHelper>& helper, bool action)
{
    std::shared_ptr<IRoomContext> context = roomlogic::Context();
    LiveLayoutInfo* layout = context ? context->GetLayoutMetrics() : nullptr;
    // Without layout metrics the helper gets an empty rectangle. The helper pointer itself is not
    // tested here, so callers must pass a valid one.
    const RECT rect = layout ? layout->GetRecordRect() : RECT{0, 0, 0, 0};
    helper->SendShareScreen(action, 1, nullptr, rect.left, rect.top, rect.right, rect.bottom);
}

void CRoomLogic::StartLocalRecording()
{
    // An empty recording token means that recording is not set up. StopLocalRecording makes the
    // same test, so without a token neither touches the room flag nor raises the event.
    if (GetRtcLoginInfo(kRtcLoginRecording).token.empty())
        return;
    GLog::InfoLog(">>>> StartLocalRecording");
    if (std::shared_ptr<CMainProcessMsgMgrHelper> helper = _RecordingHelper())
        ShareRecordRect(helper, true);
    if (CRoomModel* room = Room())
        room->SetLocalRecording(true);
    _Raise(UICMD_LOCAL_RECORDING, 0);
}

void CRoomLogic::StopLocalRecording()
{
    if (GetRtcLoginInfo(kRtcLoginRecording).token.empty())
        return;
    if (std::shared_ptr<CMainProcessMsgMgrHelper> helper = _RecordingHelper())
        ShareRecordRect(helper, false);
    if (CRoomModel* room = Room())
        room->SetLocalRecording(false);
    GLog::InfoLog(">>>> StopLocalRecording");
    _Raise(UICMD_LOCAL_RECORDING, 0);
}
