// The room logic's managers, records, entering road, all-joined report,
// room-state synchronisation and the connection losses.
#include "classroom/room/room_logic.h"

#include "classroom/model/room_model.h"
#include "classroom/room/room_commands.h"
#include "classroom/room/room_logic_internal.h"
#include "classroom/signalling/signalling.h"
#include "common/string_utils.h"
#include "media/process_msg_helper.h"
#include "media/rtc_handler_mgr.h"
#include "media/rtm_handler_mgr.h"
#include "platform/glog/glog.h"
#include "platform/soui/app.h"

using namespace roomlogic;

namespace {

// The error calls in this file share this one id, and only the text tells the cases apart. The
// "@string/" values are resource ids, which ResourceText turns into display text at the moment of
// showing.
const wchar_t kEnterFailedId[] = L"enter_classroom_failed";
const wchar_t kEnterFailedText[] = L"@string/error_msg_error_enterClassRoom_failed";
const wchar_t kNetErrorText[] = L"@string/live_error_msg_neterror_and_exit";
const wchar_t kRtmTokenText[] = L"@string/live_error_msg_rtm_invalid_token";
const wchar_t kRtcTokenText[] = L"@string/live_error_msg_rtc_invalid_token";
const wchar_t kOtherPlaceText[] = L"@string/live_error_msg_loginotherplace_and_exit";

}  // namespace

// The two event handlers live as long as this object, but each is attached to its manager only
// after that manager's Initialize succeeded. Until then the init methods call them directly to
// pass on a failure.
CRoomLogic::CRoomLogic()
    : m_rtmEvents(std::make_shared<CRtmRoomEventHandler>()), m_rtcEvents(std::make_shared<CRtcRoomEventHandler>())
{
    // The pool starts with the twenty indexes 0 to 19, all free.
    for (int index = 0; index < 20; ++index)
        m_freeVideoIndexes.insert(index);
}

CRoomLogic::~CRoomLogic()
{
    // These resets are plain, not atomic, so no other thread may still be calling the getters
    // here. A caller that took a copy of either manager earlier keeps it alive beyond this point.
    m_rtm.reset();
    m_rtc.reset();
}

// Hands out an owning copy, so a manager that another thread replaces or clears meanwhile stays
// alive for the caller. While the object is in use, m_rtc and m_rtm must be touched only through
// std::atomic_load and std::atomic_store; mixing in plain access would be a data race.
std::shared_ptr<CRtcHandlerMgr> CRoomLogic::GetRtcHandlerMgr() const { return std::atomic_load(&m_rtc); }

std::shared_ptr<CRtmHandlerMgr> CRoomLogic::GetRtmHandlerMgr() const { return std::atomic_load(&m_rtm); }

std::shared_ptr<IRtcHandler> CRoomLogic::GetRtcHandler() const
{
    // The local copy keeps the manager from disappearing between the null check and the call.
    std::shared_ptr<CRtcHandlerMgr> rtc = GetRtcHandlerMgr();
    return rtc ? rtc->GetRtcHandler() : nullptr;
}

// Each pointer is swapped atomically, but the pair is not: a reader between the two stores can see
// the new audio/video manager beside the previous messaging manager.
void CRoomLogic::_SetManagers(std::shared_ptr<CRtcHandlerMgr> rtc, std::shared_ptr<CRtmHandlerMgr> rtm)
{
    std::atomic_store(&m_rtc, std::move(rtc));
    std::atomic_store(&m_rtm, std::move(rtm));
}

// ---------------------------------------------------------------- seams

void CRoomLogic::SetTap(std::shared_ptr<IRoomLogicTap> tap)
{
    std::lock_guard<std::mutex> hold(m_tapLock);
    m_tap = std::move(tap);
}

// Returns a copy taken under the lock, so callers notify the tap after the lock is released. A tap
// may therefore call SetTap from its callback without blocking on this mutex.
std::shared_ptr<IRoomLogicTap> CRoomLogic::_Tap() const
{
    std::lock_guard<std::mutex> hold(m_tapLock);
    return m_tap;
}

// Empty while no context is registered; the join methods then treat the helper as unreachable.
std::shared_ptr<CMainProcessMsgMgrHelper> CRoomLogic::_Camera2Helper() const
{
    std::shared_ptr<IRoomContext> context = roomlogic::Context();
    return context ? context->GetCamera2HelperMsgMgr() : nullptr;
}

std::shared_ptr<CMainProcessMsgMgrHelper> CRoomLogic::_RecordingHelper() const
{
    std::shared_ptr<IRoomContext> context = roomlogic::Context();
    return context ? context->GetRecordingHelperMsgMgr() : nullptr;
}

// Without an application object the id itself comes back, so a message would read
// "@string/live_error_msg_neterror_and_exit". The id must not be null, since that fallback builds
// a string from it.
std::wstring CRoomLogic::ResourceText(const wchar_t* id)
{
    SOUI::SApplication* app = SOUI::SApplication::getSingletonPtr();
    return app ? app->GetResProviderMgr().GetString(id).str() : std::wstring(id);
}

// Without a commands object the command is dropped and the tap hears nothing. Otherwise the tap is
// told first, so it records the command even if handling it raises further ones.
void CRoomLogic::_Raise(unsigned id, INT_PTR param)
{
    CRoomUILogic* commands = Commands();
    if (!commands)
        return;
    if (std::shared_ptr<IRoomLogicTap> tap = _Tap())
        tap->OnCommandRaised(id, param);
    commands->OnCommand(id, param);
}

void CRoomLogic::_ShowError(const wchar_t* errorId, const wchar_t* textId)
{
    CRoomUILogic* commands = Commands();
    if (!commands)
        return;
    const std::wstring text = ResourceText(textId);
    // Logs the text id, not the resolved text, so the entry does not depend on the resource
    // lookup.
    GLog::ErrorLogFmt("CRoomLogic::_ShowError: id=%s, text=%s", Utf8(errorId).c_str(), Utf8(textId).c_str());
    if (std::shared_ptr<IRoomLogicTap> tap = _Tap())
        tap->OnErrorShown(errorId, text, true);
    commands->ShowError(errorId, text);
}

// Unlike _ShowError, this writes no log entry, passes false to the tap as the last argument and
// ends in the commands' _ShowErrorMessage.
void CRoomLogic::_ShowErrorMessage(const wchar_t* errorId, const wchar_t* textId)
{
    CRoomUILogic* commands = Commands();
    if (!commands)
        return;
    const std::wstring text = ResourceText(textId);
    if (std::shared_ptr<IRoomLogicTap> tap = _Tap())
        tap->OnErrorShown(errorId, text, false);
    commands->_ShowErrorMessage(errorId, text);
}

void CRoomLogic::_HideMessage()
{
    CRoomUILogic* commands = Commands();
    if (!commands)
        return;
    // The tap sees this as UICMD_HIDE_MESSAGE, although the call goes straight to HideMessage and
    // not through OnCommand.
    if (std::shared_ptr<IRoomLogicTap> tap = _Tap())
        tap->OnCommandRaised(UICMD_HIDE_MESSAGE, 0);
    commands->HideMessage(std::wstring());
}

// ---------------------------------------------------------------- records

RtcLoginInfo CRoomLogic::GetRtcLoginInfo(int kind)
{
    // Stays default-constructed when the room model or the user's own model is missing. Callers
    // get no separate failure signal.
    RtcLoginInfo info;
    CRoomModel* room = Room();
    if (!room || (IsTeacher() ? !room->GetTeacher() : !room->GetSelfStudent()))
        return info;
    const VideoConf conf = room->GetVideoConf();
    info.rtcType = conf.present;
    info.channelName = conf.channelName;
    // The three logins share channel name and type and differ only in uid and token. For example,
    // kRtcLoginCamera2 pairs auid2 with channelKey2; a uid combined with another login's key would
    // mix two identities. An unknown kind leaves both at their defaults.
    switch (kind) {
    case kRtcLoginMain:
        info.uid = static_cast<uint32_t>(conf.auid);
        info.token = conf.channelKey;
        break;
    case kRtcLoginCamera2:
        info.uid = static_cast<uint32_t>(conf.auid2);
        info.token = conf.channelKey2;
        break;
    case kRtcLoginRecording:
        info.uid = static_cast<uint32_t>(conf.auid3);
        info.token = conf.channelKey3;
        break;
    default:
        break;
    }
    return info;
}

// The argument is ignored: the main program and both helpers get the same key. The key's own kind
// field comes from the configuration, not from the parameter.
RtcHandlerKey CRoomLogic::GetRtcHandlerKey(int /*kind*/)
{
    RtcHandlerKey key;
    CRoomModel* room = Room();
    if (!room || (IsTeacher() ? !room->GetTeacher() : !room->GetSelfStudent()))
        return key;
    const VideoConf conf = room->GetVideoConf();
    key.kind = conf.present;
    key.appId = conf.appId;
    return key;
}

// Builds one record per messaging configuration, in the model's order. Without a room model the
// list is empty, which _InitRtmHandlerMgr refuses.
std::vector<SignalInfo> CRoomLogic::BuildSignalInfos()
{
    std::vector<SignalInfo> infos;
    CRoomModel* room = Room();
    if (!room)
        return infos;
    std::shared_ptr<IRoomContext> context = roomlogic::Context();
    const std::wstring courseId = context ? context->GetCourseId() : std::wstring();
    for (const MsgConf& conf : room->GetMsgConfs()) {
        SignalInfo info;
        info.type = conf.type;
        info.appId = conf.appId;
        info.channelId = conf.channelName;
        info.uid = conf.auid;
        info.token = conf.token;
        info.courseId = courseId;
        info.heartbeatIntervalMs = 0;
        info.url = conf.url;
        info.role = room->GetRole();
        infos.push_back(info);
    }
    return infos;
}

// ---------------------------------------------------------------- managers

bool CRoomLogic::CheckRtcRtm()
{
    // Messaging comes first, and if it fails to start, the audio/video manager is neither created
    // nor started. Managers that already exist are kept, but Start is called on them again each
    // time. Initialising with room data comes later, in JoinSignalRoom and InitRtc.
    if (!GetRtmHandlerMgr())
        std::atomic_store(&m_rtm, std::make_shared<CRtmHandlerMgr>());
    std::shared_ptr<CRtmHandlerMgr> rtm = GetRtmHandlerMgr();
    if (!rtm) {
        GLog::ErrorLog("Check CRtmHandlerMgr Failed");
        return false;
    }
    if (!rtm->Start()) {
        GLog::ErrorLog("CRoomLogic::CheckRtcRtm: the messaging manager did not start");
        return false;
    }
    if (!GetRtcHandlerMgr())
        std::atomic_store(&m_rtc, std::make_shared<CRtcHandlerMgr>());
    std::shared_ptr<CRtcHandlerMgr> rtc = GetRtcHandlerMgr();
    if (!rtc) {
        GLog::ErrorLog("Check CRtcHandlerMgr Failed");
        return false;
    }
    return rtc->Start();
}

// Stops both managers but keeps the pointers, so a later CheckRtcRtm starts the same objects
// again. The uninit methods also drop them.
void CRoomLogic::StopRtcRtm()
{
    if (std::shared_ptr<CRtmHandlerMgr> rtm = GetRtmHandlerMgr())
        rtm->Stop();
    if (std::shared_ptr<CRtcHandlerMgr> rtc = GetRtcHandlerMgr())
        rtc->Stop();
}

bool CRoomLogic::_InitRtmHandlerMgr(int uid, std::vector<SignalInfo> infos)
{
    if (!GetRtmHandlerMgr())
        std::atomic_store(&m_rtm, std::make_shared<CRtmHandlerMgr>());
    std::shared_ptr<CRtmHandlerMgr> rtm = GetRtmHandlerMgr();
    if (!rtm) {
        GLog::ErrorLog("Check CRtmHandlerMgr Failed");
        return false;
    }
    // An empty list or a zero uid is refused before the manager is touched. These refusals are
    // only logged and returned, while a failing Initialize is also passed to the event handler.
    if (infos.empty()) {
        GLog::ErrorLog("no signal info");
        return false;
    }
    if (uid == 0) {
        GLog::ErrorLog("invalid uid");
        return false;
    }
    const int result = rtm->Initialize(uid, std::move(infos));
    if (result != 0) {
        GLog::ErrorLogFmt("CRoomLogic::_InitRtmHandlerMgr: Initialize failed, result=%d", result);
        // The handler is not attached until Initialize succeeds, so the failure is delivered to it
        // by hand.
        if (m_rtmEvents)
            m_rtmEvents->OnSignalFailed(result);
        return false;
    }
    // The order matters: the signalling manager is initialised only once the messaging manager is
    // initialised and has its event handler.
    rtm->SetEventHandler(m_rtmEvents);
    if (CRtmHandleMessageMgr* signalling = Signalling())
        signalling->Initialize();
    return true;
}

// Undoes the setup from the top down: signalling is shut down while the messaging manager still
// exists, then that manager is stopped and dropped. JoinSignalRoom then returns false until a new
// manager is created.
void CRoomLogic::_UninitRtmHandlerMgr()
{
    if (CRtmHandleMessageMgr* signalling = Signalling())
        signalling->Uninitialize();
    if (std::shared_ptr<CRtmHandlerMgr> rtm = GetRtmHandlerMgr())
        rtm->Stop();
    std::atomic_store(&m_rtm, std::shared_ptr<CRtmHandlerMgr>());
}

bool CRoomLogic::_InitRtcHandlerMgr()
{
    if (!GetRtcHandlerMgr())
        std::atomic_store(&m_rtc, std::make_shared<CRtcHandlerMgr>());
    std::shared_ptr<CRtcHandlerMgr> rtc = GetRtcHandlerMgr();
    if (!rtc) {
        GLog::ErrorLog("Check CRtcHandlerMgr Failed");
        return false;
    }
    // The main login is used here; the helpers receive their own login records through their
    // links.
    const int result = rtc->Initialize(GetRtcHandlerKey(kRtcLoginMain), GetRtcLoginInfo(kRtcLoginMain));
    if (result != 0) {
        GLog::ErrorLogFmt("CRoomLogic::_InitRtcHandlerMgr: Initialize failed, result=%d", result);
        if (m_rtcEvents)
            m_rtcEvents->OnRtcError(result);
        return false;
    }
    rtc->SetEventHandler(m_rtcEvents);
    return true;
}

// Needs a manager made earlier by CheckRtcRtm and does not create one itself. The ready flag
// limits initialisation to the first successful call, while the devices are selected on every
// call, and that selection decides the result.
bool CRoomLogic::InitRtc()
{
    std::shared_ptr<CRtcHandlerMgr> rtc = GetRtcHandlerMgr();
    if (!rtc) {
        GLog::ErrorLog("CRoomLogic::InitRtc: no audio/video manager");
        return false;
    }
    if (!rtc->IsReady()) {
        if (!_InitRtcHandlerMgr()) {
            rtc->SetReady(false);
            return false;
        }
        rtc->SetReady(true);
    }
    return SelectDevices();
}

void CRoomLogic::UninitRtc()
{
    std::shared_ptr<CRtcHandlerMgr> rtc = GetRtcHandlerMgr();
    if (!rtc)
        return;
    rtc->Stop();
    // The flag is cleared before the pointer is dropped, so anyone still holding a copy sees the
    // manager as not ready. InitRtc fails after this until CheckRtcRtm has created a new manager.
    rtc->SetReady(false);
    std::atomic_store(&m_rtc, std::shared_ptr<CRtcHandlerMgr>());
}

// ---------------------------------------------------------------- entering

bool CRoomLogic::JoinSignalRoom()
{
    // True means only that the login was asked for; the outcome is handled in OnJoinSignalRoomEnd.
    // A manager that is already ready skips initialisation and just logs in again, keeping its
    // earlier signal records.
    std::shared_ptr<CRtmHandlerMgr> rtm = GetRtmHandlerMgr();
    if (!rtm) {
        GLog::ErrorLog("CRoomLogic::JoinSignalRoom: no messaging manager");
        return false;
    }
    if (!rtm->IsReady()) {
        CRoomModel* room = Room();
        // A missing room model gives uid 0 and an empty list, both of which the init method
        // refuses.
        if (!_InitRtmHandlerMgr(room ? room->GetUid() : 0, BuildSignalInfos())) {
            rtm->SetReady(false);
            return false;
        }
        rtm->SetReady(true);
    }
    rtm->Login();
    return true;
}

// Success is the step that leads from messaging to audio/video: the message is hidden and
// JoinRtcRoom starts.
void CRoomLogic::OnJoinSignalRoomEnd(bool ok, int errorClass)
{
    if (ok) {
        _HideMessage();
        JoinRtcRoom();
        return;
    }
    GLog::ErrorLogFmt("CRoomLogic::OnJoinSignalRoomEnd: failed, class=%d", errorClass);
    // Classes 1 and 5 count as a network loss only after entering was completed once. Class 1
    // during the first entering shows the general entering text, later the network text; class 2
    // shows the token text in both cases.
    if (m_allJoinedReported.load() && (errorClass == 5 || errorClass == 1))
        _ShowError(kEnterFailedId, kNetErrorText);
    else if (errorClass == 2)
        _ShowError(kEnterFailedId, kRtmTokenText);
    else
        _ShowError(kEnterFailedId, kEnterFailedText);
}

bool CRoomLogic::JoinRtcRoom()
{
    if (!InitRtc()) {
        _ShowError(kEnterFailedId, kEnterFailedText);
        return false;
    }
    // The channels this program waits for are known before any is asked, so
    // a quick answer cannot complete entering with too small a mask.
    uint32_t required = kRtcJoinedMain | kRtcJoinedCamera2;
    // The recording channel is waited for only under the conditions in which
    // JoinRecordingHelperRtc can ask for it, a token and a helper link. Requiring its flag without
    // them would keep _IsAllRtcJoined false for good. Keep the two sets of conditions in step.
    if (IsTeacher() && !GetRtcLoginInfo(kRtcLoginRecording).token.empty() && _RecordingHelper())
        required |= kRtcJoinedRecording;
    m_requiredJoinedFlags.store(required);
    GLog::InfoLogFmt("CRoomLogic::JoinRtcRoom: waiting for joined flags=%u", required);
    JoinMainRtc();
    JoinCamera2HelperRtc();
    if (IsTeacher())
        JoinRecordingHelperRtc();
    return true;
}

// Size, camera and login record are sent before the join request, which must stay last because it
// relies on them.
bool CRoomLogic::JoinCamera2HelperRtc()
{
    std::shared_ptr<CMainProcessMsgMgrHelper> helper = _Camera2Helper();
    CRoomModel* room = Room();
    if (!helper || !room) {
        GLog::ErrorLog("CRoomLogic::JoinCamera2HelperRtc: no second-camera helper link or room model");
        return false;
    }
    const EncodingSize size = room->GetCamera2EncodingSize();
    helper->SendShareScreenMaxEncodingSize(size.width, size.height);
    std::shared_ptr<CCameraModel> highmeter = room->GetHighmeterModel();
    // Without a highmeter model the helper gets an empty device name.
    helper->SendSetCamera(highmeter ? highmeter->GetCurrentDevice() : std::wstring());
    helper->SendRtcLoginInfo(GetRtcHandlerKey(kRtcLoginCamera2), GetRtcLoginInfo(kRtcLoginCamera2));
    helper->SendJoinRtc();
    return true;
}

bool CRoomLogic::JoinRecordingHelperRtc()
{
    const RtcLoginInfo login = GetRtcLoginInfo(kRtcLoginRecording);
    // Checked before the helper link, because a missing token is an ordinary case logged as
    // information, whereas a missing link is logged as an error.
    if (login.token.empty()) {
        GLog::InfoLog("CRoomLogic::JoinRecordingHelperRtc: no recording token, the recording helper stays out");
        return false;
    }
    std::shared_ptr<CMainProcessMsgMgrHelper> helper = _RecordingHelper();
    CRoomModel* room = Room();
    if (!helper || !room) {
        GLog::ErrorLog("CRoomLogic::JoinRecordingHelperRtc: no recording helper link or room model");
        return false;
    }
    const EncodingSize size = room->GetRecordingEncodingSize();
    helper->SendShareScreenMaxEncodingSize(size.width, size.height);
    helper->SendSetCamera(std::wstring());
    helper->SendRtcLoginInfo(GetRtcHandlerKey(kRtcLoginRecording), login);
    helper->SendJoinRtc();
    return true;
}

bool CRoomLogic::_IsAllRtcJoined() const
{
    CRoomModel* room = Room();
    if (!room)
        return false;
    const uint32_t required = m_requiredJoinedFlags.load();
    // All required bits must be set, and extra ones do no harm. If required were 3, flags of 1
    // would give 1 and fail, while flags of 7 would give 3 and pass.
    return (room->GetRtcJoinedFlags() & required) == required;
}

// Runs for each join result, so a success usually finds channels still outstanding and returns;
// the one that completes the mask goes on.
void CRoomLogic::OnJoinRtcRoomEnd(bool ok, int code)
{
    if (ok) {
        GLog::InfoLog(">>> OnJoinRtcRoomEnd");
        if (!_IsAllRtcJoined())
            return;
        GLog::InfoLog(">>> OnJoinRtcRoomEnd All OK");
        bool expected = false;
        // The exchange succeeds for one caller only, so two results arriving together cannot raise
        // the command twice. A later success with the mask still complete raises nothing but
        // synchronises the state again.
        if (m_allJoinedReported.compare_exchange_strong(expected, true))
            _Raise(UICMD_ALL_RTC_JOINED, 0);
        SyncRoomState();
        return;
    }
    GLog::ErrorLogFmt("CRoomLogic::OnJoinRtcRoomEnd: failed, code=%d", code);
    // Code 1 follows the same rule as in OnJoinSignalRoomEnd: a network text only after entering
    // was completed once, otherwise the general one.
    if (m_allJoinedReported.load() && code == 1)
        _ShowError(kEnterFailedId, kNetErrorText);
    else if (code == 2)
        _ShowError(kEnterFailedId, kRtcTokenText);
    else
        _ShowError(kEnterFailedId, kEnterFailedText);
}

// The teacher must not be null. The source that is not shown is switched off before the other is
// announced, so receivers are not told that both are on. If both are marked as shown, the
// highmeter wins.
void CRoomLogic::_SendShareState(const std::shared_ptr<CTeacherModel>& teacher)
{
    if (teacher->IsShowHighmeter()) {
        // A source can be shown without running, in which case both messages carry 0. The lambda
        // captures this local by reference, so _Signal must finish with it before the block ends.
        const bool running = teacher->IsHighmeterRunning();
        _Signal("ShareScreen on=0", [](CRtmHandleMessageMgr& m) { m.SendShareScreen(false); });
        _Signal("ControlHignMeter on=" + std::to_string(running ? 1 : 0),
                [&](CRtmHandleMessageMgr& m) { m.SendControlHignMeter(running); });
    } else if (teacher->IsShareScreen()) {
        const bool running = teacher->IsShareScreenRunning();
        _Signal("ControlHignMeter on=0", [](CRtmHandleMessageMgr& m) { m.SendControlHignMeter(false); });
        _Signal("ShareScreen on=" + std::to_string(running ? 1 : 0),
                [&](CRtmHandleMessageMgr& m) { m.SendShareScreen(running); });
    } else {
        // Both offs are sent even though nothing is shown, which also corrects a receiver that
        // still holds an older state.
        _Signal("ControlHignMeter on=0", [](CRtmHandleMessageMgr& m) { m.SendControlHignMeter(false); });
        _Signal("ShareScreen on=0", [](CRtmHandleMessageMgr& m) { m.SendShareScreen(false); });
    }
}

void CRoomLogic::SyncRoomState()
{
    // The whole method runs after entering and again after reconnections, so each step must bear
    // repeating.
    _HideMessage();
    CRoomModel* room = Room();
    if (IsTeacher()) {
        SetVideoPushMode(0);
        std::shared_ptr<CTeacherModel> teacher = OwnTeacher();
        if (!teacher || !room) {
            GLog::ErrorLog("CRoomLogic::SyncRoomState: no own teacher model");
            return;
        }
        // In a running class the current state is announced and the devices are left alone. Before
        // class nothing is announced about them here; the local camera is opened and the
        // microphone closed, also after a reconnection.
        if (room->IsClassStarted()) {
            _Signal("ControlCourse start=1", [](CRtmHandleMessageMgr& m) { m.SendControlCourse(true); });
            _SendShareState(teacher);
            _Signal("NotifyClassMode", [](CRtmHandleMessageMgr& m) { m.SendNotifyClassMode(); });
            const uint32_t uid = static_cast<uint32_t>(teacher->GetUid());
            const bool camera = teacher->IsCameraOpen(), micphone = teacher->IsMicphoneOpen();
            _Signal("CameraState uid=" + std::to_string(uid) + " open=" + std::to_string(camera ? 1 : 0),
                    [&](CRtmHandleMessageMgr& m) { m.SendCameraState(uid, camera); });
            _Signal("MicphoneState uid=" + std::to_string(uid) + " open=" + std::to_string(micphone ? 1 : 0),
                    [&](CRtmHandleMessageMgr& m) { m.SendMicphoneState(uid, micphone); });
        } else {
            DoOpenLocalCamera(true);
            DoOpenLocalMicphone(false);
        }
        _Raise(UICMD_UPDATE_TEACHER_VIDEO, 0);
        _Raise(UICMD_STU_SHARE_CHANGED, 0);
        _Signal("NotifyUserLogin", [](CRtmHandleMessageMgr& m) { m.NotifyUserLogin(); });
        _Signal("ReportInfoRequest", [](CRtmHandleMessageMgr& m) { m.SendReportInfoRequest(); });
        return;
    }
    SetVideoPushMode(4);
    // A missing own student skips only this block; the teacher's display below is still refreshed.
    if (std::shared_ptr<CStudentModel> self = OwnStudent()) {
        DoOpenLocalCamera(true);
        DoOpenLocalMicphone(false);
        _Raise(UICMD_UPDATE_STUDENT_VIDEO, self->GetUid());
        _Raise(UICMD_UPDATE_STUDENT, self->GetUid());
        _Raise(UICMD_STU_SHARE_CHANGED, 0);
        _Signal("NotifyUserLogin", [](CRtmHandleMessageMgr& m) { m.NotifyUserLogin(); });
    }
    // The student's program refreshes its view of the teacher locally, and these commands carry
    // the teacher's uid. On the teacher's program the matching video update carries 0.
    if (std::shared_ptr<CTeacherModel> teacher = room ? room->GetTeacher() : nullptr) {
        const INT_PTR uid = teacher->GetUid();
        _Raise(UICMD_TEACHER_INFO, uid);
        _Raise(UICMD_UPDATE_TEACHER_VIDEO, uid);
        _Raise(UICMD_TEACHER_CAMERA_STATE, uid);
        _Raise(UICMD_TEACHER_MICPHONE_STATE, uid);
    }
}

// ---------------------------------------------------------------- reconnection and losses

void CRoomLogic::OnSignalConnectionConnected()
{
    // Before the main channel is joined there is nothing to restore, and the first synchronisation
    // comes from OnJoinRtcRoomEnd. Only the main channel counts here, not the helpers.
    CRoomModel* room = Room();
    if (room && room->IsMainRtcJoined())
        SyncRoomState();
}

void CRoomLogic::OnRtcConnectionConnected()
{
    CRoomModel* room = Room();
    if (room && room->IsMainRtcJoined())
        SyncRoomState();
}

void CRoomLogic::OnRtcRejoined(bool rejoined)
{
    CRoomModel* room = Room();
    // A report with rejoined false is ignored, as is one that arrives before the main channel is
    // joined.
    if (rejoined && room && room->IsMainRtcJoined())
        SyncRoomState();
}

void CRoomLogic::OnSignalConnectionLost(bool retrying, int errorClass)
{
    GLog::ErrorLogFmt("CRoomLogic::OnSignalConnectionLost: class=%d, retrying=%d", errorClass, retrying ? 1 : 0);
    // While a retry is running the loss is only logged; a successful reconnection then restores
    // the state through SyncRoomState.
    if (retrying)
        return;
    // Class 6 is the one loss that also leaves the room, and it does so before the message
    // appears. The other classes only show their text.
    if (errorClass == 6) {
        LeaveRoom();
        _ShowError(kEnterFailedId, kOtherPlaceText);
    } else if (errorClass == 2) {
        _ShowError(kEnterFailedId, kRtmTokenText);
    } else {
        _ShowError(kEnterFailedId, kNetErrorText);
    }
}

void CRoomLogic::OnRtcConnectionLost(bool retrying, int code)
{
    GLog::ErrorLogFmt("CRoomLogic::OnRtcConnectionLost: code=%d, retrying=%d", code, retrying ? 1 : 0);
    if (retrying)
        return;
    // Code 2 shows the audio/video token text and every other code the network text. Unlike the
    // signalling side, no code leaves the room here.
    if (code == 2)
        _ShowError(kEnterFailedId, kRtcTokenText);
    else
        _ShowError(kEnterFailedId, kNetErrorText);
}
