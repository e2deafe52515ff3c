/*
 * Drives the RTC engine for the helper: it creates the manager, joins and leaves the channel, and
 * forwards capture, camera and view requests. JoinRtcRoom prepares the engine on first use and
 * starts the join; the outcome comes back through ClassRoomRtcEventHandler, which calls
 * OnJoinRtcRoomEnd and so leads to ApplyShareState. What to publish is read from the flags in the
 * room model, so the same state can be applied again after a reconnection. m_ready is set between
 * a successful _InitRtc and LeaveRtcRoom, and IsReady exposes it to the view binding.
 */
#include "helper/class_room_logic.h"

#include <map>
#include <string>
#include <vector>

#include "common/string_utils.h"
#include "helper/control_center.h"
#include "helper/sub_process_msg_helper.h"
#include "media/device_models.h"
#include "media/rtc_contract.h"
#include "media/rtc_handler_mgr.h"
#include "platform/glog/glog.h"

// Engine events, on the UI thread: join results and reconnections re-apply
// what is published, other participants are muted for the helper, and the
// local video events become replies.
class ClassRoomRtcEventHandler : public IRtcEventHandler {
public:
    void OnRtcError(int) override {}
    void OnRtcChannelJoined() override
    {
        GLog::InfoLog("-----Linkvane: OnJoinChannelSuccess()");
        if (SControlCenter* center = SControlCenter::GetInstance())
            center->GetRoomLogic().OnJoinRtcRoomEnd(true);
    }
    void OnRtcChannelReJoined() override
    {
        GLog::InfoLog("-----Linkvane: OnReJoinChannelSuccess()");
        if (SControlCenter* center = SControlCenter::GetInstance())
            center->GetRoomLogic().OnReJoined(true);
    }
    void OnRtcChannelJoinFailed(int, std::map<int, RtcStatus>) override
    {
        if (SControlCenter* center = SControlCenter::GetInstance())
            center->GetRoomLogic().OnJoinRtcRoomEnd(false);
    }
    void OnRtcConnectionLost(int, bool) override {}
    void OnRtcConnectionConnected() override
    {
        // Applies the same flags as a join or rejoin does. Repeating this is intended, since
        // ApplyShareState works from the model and not from the previous engine state.
        GLog::InfoLog("-----Linkvane: OnRtcConnectionConnected()");
        if (SControlCenter* center = SControlCenter::GetInstance())
            center->GetRoomLogic().ApplyShareState();
    }
    void OnRtcUserJoined(uint32_t uid) override
    {
        SControlCenter* center = SControlCenter::GetInstance();
        // Each step may yield null: the controller may be gone, the manager is dropped by
        // LeaveRtcRoom, and a manager may have no engine handler yet.
        std::shared_ptr<CRtcHandlerMgr> mgr = center ? center->GetRoomLogic().GetRtcHandlerMgr() : nullptr;
        if (std::shared_ptr<IRtcHandler> handler = mgr ? mgr->GetRtcHandler() : nullptr)
            handler->MuteRemoteVideo(uid, true);
    }
    void OnRtcUserOffline(uint32_t) override {}
    void OnRtcUserAudioVolume(int, std::vector<RtcAudioVolumeInfo>) override {}
    void OnRtcUserNetworkQuality(std::vector<std::shared_ptr<RtcNetworkQualityInfo>>) override {}
    void OnRtcUserMuteAudio(uint32_t, bool) override {}
    void OnRtcUserMuteVideo(uint32_t, bool) override {}
    void OnFirstLocalVideoFrame(int width, int height, int elapsedMs) override
    {
        GLog::InfoLogFmt("-----Linkvane: --- OnFirstLocalVideoFrame() : size=%d x %d, elapsed=%d", width, height,
                         elapsedMs);
        if (SControlCenter* center = SControlCenter::GetInstance())
            center->GetMsgHelper()->SendFirstLocalVideoFrame(center->GetRoomModel().GetLoginRecord().uid, width, height,
                                                             elapsedMs);
    }
    void OnFirstRemoteVideoFrame(uint32_t uid, int width, int height, int elapsedMs) override
    {
        GLog::InfoLogFmt("-----Linkvane: --- OnFirstRemoteVideoFrame() rtcuid=%u : size=%d x %d, elapsed=%d", uid,
                         width, height, elapsedMs);
    }
    void OnVideoDeviceStateChanged(std::string deviceId, int deviceType, int deviceState) override
    {
        GLog::InfoLogFmt(" --- OnVideoDeviceStateChanged() devId=%s,  devType=%d, devState=%d", deviceId.c_str(),
                         deviceType, deviceState);
        SControlCenter* center = SControlCenter::GetInstance();
        // Other device types are logged above but send no reply.
        if (!center || deviceType != 3)
            return;
        // Only the camera this helper uses.
        if (Utf8ToWide(deviceId.c_str()) != center->GetRoomModel().GetCamera()->GetCurrentDevice())
            return;
        center->GetMsgHelper()->SendVideoDeviceStateChanged(deviceId, deviceState, deviceType);
    }
    void OnLocalVideoStateChanged(int state, int error) override
    {
        GLog::InfoLogFmt(" --- OnLocalVideoStateChanged() streamState=%d, streamError=%d", state, error);
        if (SControlCenter* center = SControlCenter::GetInstance())
            center->GetMsgHelper()->SendLocalVideoStateChanged(state, error);
    }
};

// One event handler serves the whole life of this object; _InitRtc hands it to each new manager.
CClassRoomLogic::CClassRoomLogic() : m_eventHandler(std::make_shared<ClassRoomRtcEventHandler>()) {}
CClassRoomLogic::~CClassRoomLogic() = default;

// Null both without a manager and when the manager has no engine handler, so callers need a single
// test. The returned shared pointer keeps the handler alive while the caller uses it.
std::shared_ptr<IRtcHandler> CClassRoomLogic::_Engine() const { return m_rtcMgr ? m_rtcMgr->GetRtcHandler() : nullptr; }

bool CClassRoomLogic::IsReady() const { return m_rtcMgr && m_ready; }

bool CClassRoomLogic::InitRtcManager()
{
    if (!m_rtcMgr)
        m_rtcMgr = std::make_shared<CRtcHandlerMgr>();
    if (!m_rtcMgr) {
        GLog::ErrorLog("Check CRtcHandlerMgr Failed");
        return false;
    }
    return m_rtcMgr->Start();
}

bool CClassRoomLogic::UninitRtcManager()
{
    if (m_rtcMgr)
        m_rtcMgr->Stop();
    return true;
}

bool CClassRoomLogic::_InitRtc()
{
    GLog::InfoLog("-----Linkvane: _InitRtc()");
    // LeaveRtcRoom releases the manager, so a join after a leave has to create one here.
    if (!m_rtcMgr)
        m_rtcMgr = std::make_shared<CRtcHandlerMgr>();
    SControlCenter* center = SControlCenter::GetInstance();
    HelperAppRecord app = center->GetRoomModel().GetAppRecord();
    HelperLoginRecord login = center->GetRoomModel().GetLoginRecord();
    RtcHandlerKey key;
    // The key takes its kind from the application record, while info.rtcType comes from the login
    // record; the two are separate values.
    key.kind = app.rtcType;
    key.appId = app.appId;
    RtcLoginInfo info;
    info.rtcType = login.rtcType;
    info.channelName = login.channel;
    info.uid = login.uid;
    info.token = login.token;
    int code = m_rtcMgr->Initialize(key, info);
    if (code != 0) {
        GLog::ErrorLogFmt("Create RTC Failed, code=%d", code);
        m_eventHandler->OnRtcError(code);
        return false;
    }
    m_rtcMgr->SetEventHandler(m_eventHandler);
    GLog::InfoLog("-----Linkvane: _InitRtc(): true");
    return true;
}

// The engine is set up only while m_ready is false; a repeated join goes straight to camera
// selection and JoinChannel. The login record is handed over in _InitRtc, so a changed identity is
// passed on here only after LeaveRtcRoom has cleared m_ready.
bool CClassRoomLogic::JoinRtcRoom()
{
    GLog::InfoLog("-----Linkvane: JoinRtcRoom()");
    if (!m_rtcMgr)
        return false;
    if (!m_ready) {
        if (!_InitRtc()) {
            m_ready = false;
            // The manager carries its own ready mark, which is kept in step with m_ready here,
            // below and in LeaveRtcRoom.
            m_rtcMgr->SetReady(false);
            return false;
        }
        m_ready = true;
        m_rtcMgr->SetReady(true);
    }
    // False applies the stored camera even when it is not marked as changed, because a newly
    // created engine has not been given it yet.
    SelectCamera(false);
    if (std::shared_ptr<IRtcHandler> engine = _Engine()) {
        // The helper sends no sound and plays no remote stream: it only
        // publishes its camera or share.
        engine->EnableAudio(false);
        engine->SetDefaultMuteRemoteAudio(true);
        engine->SetDefaultMuteRemoteVideo(true);
    }
    // The return value covers only the call itself; the classroom is told of the result from
    // OnJoinRtcRoomEnd.
    return m_rtcMgr->JoinChannel();
}

void CClassRoomLogic::OnJoinRtcRoomEnd(bool joined)
{
    SControlCenter* center = SControlCenter::GetInstance();
    // Runs for both outcomes, and before publishing starts, so the local view is bound again when
    // the model shows a camera or share.
    center->GetUILogic().OnCommand(CClassRoomUILogic::kCmdRebindView, 0);
    if (joined) {
        GLog::InfoLog("-----Linkvane: OnJoinRtcRoomEnd(): bJoined = true");
        center->GetMsgHelper()->SendRtcJoined();
        ApplyShareState();
    } else {
        GLog::InfoLog("-----Linkvane: OnJoinRtcRoomEnd(): bJoined = false");
        center->GetMsgHelper()->SendRtcJoinFailed();
    }
}

void CClassRoomLogic::OnReJoined(bool ok)
{
    if (ok)
        ApplyShareState();
}

// Brings the engine in line with the model. With either flag set, the local video is published;
// with neither, the request goes through the camera's closing path, which also resets the push
// mode and the local-video option. Called after a join, a rejoin and a restored connection.
void CClassRoomLogic::ApplyShareState()
{
    SControlCenter* center = SControlCenter::GetInstance();
    CClassRoomModel& model = center->GetRoomModel();
    if (model.IsShowHighmeter() || model.IsShareScreen()) {
        PublishLocalVideo(true);
    } else {
        center->GetUILogic().RequestOpenCamera(false, nullptr);
        GLog::InfoLog("-----Linkvane: RequestOpenCamera(false)");
    }
    GLog::InfoLogFmt("-----Linkvane: showHighmeter=%d, sharescreen=%d", model.IsShowHighmeter() ? 1 : 0,
                     model.IsShareScreen() ? 1 : 0);
}

// Leaves the channel before stopping the manager, then drops it, so the next JoinRtcRoom starts
// from a new one. A second call returns at the guard. The share and camera flags in the model are
// not touched here.
void CClassRoomLogic::LeaveRtcRoom()
{
    if (!m_rtcMgr || !m_ready)
        return;
    m_rtcMgr->LeaveChannel();
    m_rtcMgr->Stop();
    m_ready = false;
    m_rtcMgr->SetReady(false);
    m_rtcMgr.reset();
}

void CClassRoomLogic::SelectCamera(bool requested)
{
    std::shared_ptr<IRtcHandler> engine = _Engine();
    ICameraManager* cameras = engine ? engine->GetCameraManager() : nullptr;
    if (!cameras)
        return;
    std::shared_ptr<CDeviceModel> camera = SControlCenter::GetInstance()->GetRoomModel().GetCamera();
    // A request from SetCamera is skipped when the device is unchanged; the join passes false and
    // gets past this test. Returning earlier for lack of a camera manager leaves the changed mark
    // set, so the choice is still pending.
    if (requested && !camera->IsChanged())
        return;
    // With no device chosen the engine keeps its own selection, yet the changed mark is still
    // cleared below.
    if (!camera->GetCurrentDevice().empty()) {
        cameras->Refresh();
        cameras->SetDevice(camera->GetCurrentDevice());
    }
    camera->SetChanged(false);
}

void CClassRoomLogic::SetVideoPushMode(int mode)
{
    std::shared_ptr<IRtcHandler> engine = _Engine();
    IRtcVideoPushSettings* push = engine ? engine->GetVideoPushSettings() : nullptr;
    if (!push)
        return;
    push->Apply(mode);
    GLog::InfoLogFmt("-----Linkvane: Helper Changed VideoPushMode = %d", mode);
}

bool CClassRoomLogic::HasEngine() const { return _Engine() != nullptr; }

void CClassRoomLogic::PublishLocalVideo(bool publish)
{
    if (std::shared_ptr<IRtcHandler> engine = _Engine()) {
        // The two calls take opposite values: publishing means mute false and enable true, and
        // stopping means mute true and enable false.
        engine->MuteLocalVideo(!publish);
        engine->EnableLocalVideo(publish);
    }
}

void CClassRoomLogic::ClearLocalVideoOption()
{
    // The camera goes out with the engine's second local-video option.
    if (std::shared_ptr<IRtcHandler> engine = _Engine())
        engine->SetLocalVideoOption(false);
}

bool CClassRoomLogic::StartWindowCapture(HWND window)
{
    std::shared_ptr<IRtcHandler> engine = _Engine();
    // The window takes the place of a rectangle, so the region is null; without an engine the
    // result is false.
    return engine && engine->CaptureScreen(true, true, nullptr, window);
}

bool CClassRoomLogic::StartRegionCapture(int x, int y, int width, int height)
{
    std::shared_ptr<IRtcHandler> engine = _Engine();
    if (!engine)
        return false;
    // Turns the size back into edges: x = -1920 and width = 1920 give right = 0. ShareScreen
    // derives the size from the same edges, so these sums return its original right and bottom and
    // stay within int. The rectangle lives on the stack, so its pointer is valid only during the
    // call.
    RECT region = {x, y, x + width, y + height};
    return engine->CaptureScreen(true, false, &region, nullptr);
}

void CClassRoomLogic::StopCapture()
{
    if (std::shared_ptr<IRtcHandler> engine = _Engine())
        engine->CaptureScreen(false, false, nullptr, nullptr);
}

// Also serves to unbind: UnbindLocalView passes a null window with uid 0. The canvas is filled in
// completely before it reaches the engine.
void CClassRoomLogic::BindLocalVideo(HWND window, int renderMode, uint32_t uid)
{
    std::shared_ptr<IRtcHandler> engine = _Engine();
    if (!engine)
        return;
    VideoCanvas canvas;
    canvas.view = window;
    canvas.renderMode = renderMode;
    canvas.uid = uid;
    engine->BindLocalVideoRender(canvas);
}
