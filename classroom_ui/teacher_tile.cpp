/*
 * Keeps the teacher's tile in step with the room model. UI commands tell the two regions that
 * something changed, and each handler then reads the teacher's current state from the room again,
 * so no copy of it is kept here. The video region binds a stream to its render window, while the
 * control region turns device states into pictures and button skins. Clicks travel the other way:
 * they raise a command for the room logic and leave the skins alone, which change when a later
 * state command arrives.
 */
#include "classroom_ui/teacher_tile.h"

#include "classroom_ui/tile_common.h"
#include "classroom_ui/tile_states.h"
#include "platform/glog/glog.h"

using namespace tiles;

// ---------------------------------------------------------------- video

void CTeacherRealWnd::OnRegionCreated() { m_render = CreateVideoRender(this); }

int CTeacherRealWnd::OnCommand(unsigned id, INT_PTR)
{
    switch (id) {
    case UICMD_UPDATE_TEACHER_VIDEO:
    case UICMD_STU_SHARE_CHANGED:
        InitVideo();
        break;
    default:
        break;
    }
    return 0;
}

void CTeacherRealWnd::InitVideo()
{
    CRoomModel* room = Room();
    if (!m_render || !room)
        return;
    TeacherPtr teacher = room->GetTeacher();
    // A uid of 0 counts as nothing to bind yet. The call ends without a retry, so binding waits
    // for the next of the two commands above, and an earlier binding is left as it was.
    if (!teacher || teacher->GetRtcUid() == 0)
        return;
    const uint32_t uid = static_cast<uint32_t>(teacher->GetRtcUid());
    // Asks who runs this program, not who the tile shows; the uid is the teacher's in both
    // branches.
    if (IsTeacher()) {
        GLog::InfoLog("TeacherRealWnd::InitVideo::BindLocalVideoRender");
        BindVideoRender(m_render, uid, kVideoRenderFill, kVideoSourceLocalCamera);
    } else {
        GLog::InfoLog("TeacherRealWnd::InitVideo::BindRemoteVideoRender");
        BindVideoRender(m_render, uid, kVideoRenderFill, kVideoSourceRemote);
    }
}

// ---------------------------------------------------------------- controls

void CTeacherCtrlWnd::OnRegionCreated()
{
    m_btnMicphone = FindChildByName(L"btn_micphone");
    m_btnCamera = FindChildByName(L"btn_camera");
    m_imgNoVideo = FindChildByName2<SOUI::SImageWnd>(L"img_novideo");
    m_imgLoading = FindChildByName2<SOUI::SImageWnd>(L"img_loading");
    m_wndOcupy = FindChildByName(L"wnd_video_ocupy");
    if (m_btnMicphone)
        m_btnMicphone->GetEventSet()->subscribeEvent(SOUI::EVT_CMD, &CTeacherCtrlWnd::OnBtnMicphone, this);
    if (m_btnCamera)
        m_btnCamera->GetEventSet()->subscribeEvent(SOUI::EVT_CMD, &CTeacherCtrlWnd::OnBtnCamera, this);
    // The role is read once, here: outside the teacher's program the buttons stay hidden for the
    // life of the region.
    const bool teacher = IsTeacher();
    for (SOUI::SWindow* button : {m_btnMicphone, m_btnCamera}) {
        if (!button)
            continue;
        if (teacher)
            button->EnableWindow(TRUE);
        else
            button->SetVisible(FALSE);
    }
}

int CTeacherCtrlWnd::OnCommand(unsigned id, INT_PTR)
{
    switch (id) {
    case UICMD_UPDATE_LAYOUT:
    case UICMD_UPDATE_TEACHER_VIDEO:
    case UICMD_STU_SHARE_CHANGED:
        UpdateCameraState();
        UpdateMicState();
        break;
    case UICMD_TEACHER_CAMERA_STATE:
        UpdateCameraState();
        break;
    case UICMD_TEACHER_MICPHONE_STATE:
        UpdateMicState();
        break;
    default:
        break;
    }
    return 0;
}

void CTeacherCtrlWnd::UpdateMicState()
{
    CRoomModel* room = Room();
    TeacherPtr teacher = room ? room->GetTeacher() : nullptr;
    if (!teacher || !m_btnMicphone)
        return;
    const int state = teacher->GetMicphoneState();
    // An open microphone of a teacher who is not in the channel matches neither branch, so the
    // button keeps its last skin. Closed needs no channel.
    if (state == kDeviceOpen && teacher->IsInChannel())
        SetSkinName(m_btnMicphone, L"skin_live_user_mic_open2");
    else if (state == kDeviceClosed)
        SetSkinName(m_btnMicphone, L"skin_live_user_mic_close2");
}

void CTeacherCtrlWnd::UpdateCameraState()
{
    CRoomModel* room = Room();
    TeacherPtr teacher = room ? room->GetTeacher() : nullptr;
    // A teacher implies a room, so this check also covers the use of `room` below.
    if (!teacher)
        return;
    const bool byTeacher = IsTeacher();
    SCameraStateInput in;
    in.online = teacher->IsInChannel();
    in.camera = teacher->GetCameraState();
    in.opening = teacher->IsCameraEnabled();
    in.started = room->IsClassStarted();
    in.local = byTeacher;
    STilePictures pictures;
    const char* marker = nullptr;
    // Without a matching table row the three pictures stay as they are.
    if (LookUpCameraState(byTeacher ? kTeacherTileByTeacher : kTeacherTileByStudent, in, pictures, marker)) {
        GLog::InfoLogFmt("TeacherCtrlWnd::UpdateCameraState: %s", marker);
        SetShown(m_imgNoVideo, pictures.noVideo);
        SetShown(m_imgLoading, pictures.loading);
        SetShown(m_wndOcupy, pictures.placeholder);
    }
    if (!byTeacher || !m_btnCamera)
        return;
    if (in.camera == kDeviceOpen && in.online)
        SetSkinName(m_btnCamera, L"skin_live_user_cam_open2");
    else if (in.camera == kDeviceClosed)
        SetSkinName(m_btnCamera, L"skin_live_user_cam_close2");
}

bool CTeacherCtrlWnd::_RaiseForTeacher(unsigned id)
{
    // After this point a click counts as handled even if no command could be raised.
    if (!IsClassStarted())
        return false;  // not handled: the host's event map ignores it
    CRoomModel* room = Room();
    TeacherPtr teacher = room ? room->GetTeacher() : nullptr;
    CRoomUILogic* commands = Commands();
    if (IsTeacher() && teacher && commands)
        commands->OnCommand(id, UidParam(teacher->GetUid()));
    return true;
}

bool CTeacherCtrlWnd::OnBtnMicphone(SOUI::EventArgs*) { return _RaiseForTeacher(UICMD_SWITCH_LOCAL_MICPHONE); }

bool CTeacherCtrlWnd::OnBtnCamera(SOUI::EventArgs*) { return _RaiseForTeacher(UICMD_SWITCH_LOCAL_CAMERA); }
