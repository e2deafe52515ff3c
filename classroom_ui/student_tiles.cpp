/*
 * Lays out the students of the channel in two parallel rows, one with their video and one with
 * names, device states and buttons. Each row creates a fixed set of hidden tiles and from then on
 * only moves, shows and hides them. A tile remembers a slot, not a student, and looks up whoever
 * holds that slot in the room model each time it acts. Room commands enter at the row, which lays
 * out again or passes them to its tiles, while button clicks leave as commands to the room's UI
 * logic.
 */
#include "classroom_ui/student_tiles.h"

#include <algorithm>
#include <cwchar>
#include <set>
#include <vector>

#include "classroom/model/layout_info.h"
#include "classroom_ui/tile_common.h"
#include "classroom_ui/tile_states.h"
#include "platform/glog/glog.h"

using namespace tiles;

namespace {

// A size in pixels in the kit's size notation.
std::wstring PixelText(float value)
{
    // The %g format drops trailing zeros and keeps six significant digits: 160 becomes "160px" and
    // 213.3333 becomes "213.333px".
    wchar_t text[32];
    swprintf(text, sizeof(text) / sizeof(text[0]), L"%gpx", static_cast<double>(value));
    return text;
}

}  // namespace

// ---------------------------------------------------------------- video tile

void CStudentRealWnd::OnRegionCreated() { m_render = CreateVideoRender(this); }

int CStudentRealWnd::OnCommand(unsigned id, INT_PTR)
{
    switch (id) {
    case UICMD_UPDATE_LAYOUT:
    case UICMD_UPDATE_STUDENT:
        BindRemoteVideoRender();
        break;
    default:
        break;
    }
    return 0;
}

// The student's camera into the tile: the own camera for the own tile;
// another student's stream unless the teacher's shared view already shows
// that student's camera to this viewer.
void CStudentRealWnd::BindRemoteVideoRender()
{
    CRoomModel* room = Room();
    if (!m_render || !room)
        return;
    // With an empty slot, or a student whose stream id is still 0, the render window keeps its
    // earlier binding; LayoutTiles is what hides a tile nobody uses.
    StudentPtr student = room->FindStudentByVideoIndex(m_slot);
    if (!student || student->GetRtcUid() == 0)
        return;
    const uint32_t uid = static_cast<uint32_t>(student->GetRtcUid());
    // Nothing is remembered when the engine is not ready, so the binding has to be triggered again
    // by a later command.
    if (!GetReadyVideoEngine())
        return;
    // This compares the pointers, not the uids, so it depends on the room returning the same
    // object from both lookups.
    if (student == room->GetSelfStudent()) {
        BindVideoRender(m_render, uid, kVideoRenderFill, kVideoSourceLocalCamera);
        return;
    }
    const StuShareState& share = room->GetStuShareState();
    // A student who is not the current sharer cannot be in the shared view, so the stream goes
    // straight into the tile.
    if (!SameUid(student->GetUid(), share.GetUid())) {
        GLog::InfoLog("BindRemoteVideoRender() Do");
        if (CRoomLogic* logic = Logic())
            logic->SetVideoPullMode(6, student->GetRtcUid());
        BindVideoRender(m_render, uid, kVideoRenderFill, kVideoSourceRemote);
        return;
    }
    // Only a camera share (target 1) competes for this stream; a shared screen has a stream of its
    // own and leaves the tile alone. If student 7 shares the camera with the teacher only, the
    // teacher's tile is skipped, because CRemoteVideoRealWnd binds the same stream, while the tile
    // of student 7 on other students' clients is still bound.
    const bool sharedCamera = share.IsSharing() && share.GetTarget() == 1;
    if (IsTeacher()) {
        if (sharedCamera && share.IsToTeacher()) {
            GLog::InfoLog("BindRemoteVideoRender() 1 Not Do");
            return;
        }
        GLog::InfoLog("BindRemoteVideoRender() 1 Do");
    } else {
        if (sharedCamera && share.IsToAllStudent()) {
            GLog::InfoLog("BindRemoteVideoRender() 2 Not Do");
            return;
        }
        GLog::InfoLog("BindRemoteVideoRender() 2 Do");
    }
    BindVideoRender(m_render, uid, kVideoRenderFill, kVideoSourceRemote);
}

// ---------------------------------------------------------------- control tile

void CStudentCtrlWnd::OnRegionCreated()
{
    m_btnMicphone = FindChildByName(L"btn_micphone");
    m_textUserName = FindChildByName(L"text_user_Name");
    m_btnCamera2 = FindChildByName(L"btn_camera2");
    m_btnCamera3 = FindChildByName(L"btn_camera3");
    m_imgNoVideo = FindChildByName2<SOUI::SImageWnd>(L"img_novideo");
    m_imgLoading = FindChildByName2<SOUI::SImageWnd>(L"img_loading");
    m_wndOcupy = FindChildByName(L"wnd_video_ocupy");
    if (m_btnMicphone)
        m_btnMicphone->GetEventSet()->subscribeEvent(SOUI::EVT_CMD, &CStudentCtrlWnd::OnBtnMicphone, this);
    if (m_btnCamera2)
        m_btnCamera2->GetEventSet()->subscribeEvent(SOUI::EVT_CMD, &CStudentCtrlWnd::OnBtnCamera2, this);
    if (m_btnCamera3)
        m_btnCamera3->GetEventSet()->subscribeEvent(SOUI::EVT_CMD, &CStudentCtrlWnd::OnBtnCamera3, this);
    // What follows applies to students only: the microphone button becomes a mere indicator,
    // disabled and moved to the lower right corner, where negative positions count from the right
    // and bottom edges.
    if (IsTeacher())
        return;
    if (m_btnCamera2)
        m_btnCamera2->SetVisible(FALSE);
    if (m_btnCamera3)
        m_btnCamera3->SetVisible(FALSE);
    if (m_btnMicphone) {
        m_btnMicphone->SetAttribute(L"pos", L"-28dp,-26dp");
        m_btnMicphone->EnableWindow(FALSE);
    }
}

// Looked up on each call and not kept, since a slot can pass to another student. Null means the
// room is missing or the slot is free.
StudentPtr CStudentCtrlWnd::_Student() const
{
    CRoomModel* room = Room();
    return room ? room->FindStudentByVideoIndex(m_slot) : nullptr;
}

// A param of 0 addresses every tile; any other value is a uid. With param 42 only the tile holding
// student 42 reacts, and an empty slot is compared as uid 0.
bool CStudentCtrlWnd::_IsForTile(INT_PTR param) const
{
    if (param == 0)
        return true;
    StudentPtr student = _Student();
    return SameUid(param, student ? student->GetUid() : 0);
}

int CStudentCtrlWnd::OnCommand(unsigned id, INT_PTR param)
{
    switch (id) {
    case UICMD_UPDATE_LAYOUT:
    case UICMD_UPDATE_STUDENT_VIDEO:
    case UICMD_STU_SHARE_CHANGED:
        if (_IsForTile(param))
            RefreshAll();
        break;
    case UICMD_STUDENT_CAMERA_STATE:
        if (_IsForTile(param))
            UpdateCameraState();
        break;
    case UICMD_STUDENT_MICPHONE_STATE:
        if (_IsForTile(param))
            UpdateMicState();
        break;
    // The param is ignored on purpose: when a share passes from one student to another, the old
    // sharer's tile has to change as well as the new one's.
    case UICMD_CLASS_MODE_CHANGED:
    case UICMD_STU_SHARE_VIDEO_CHANGED:
        UpdateCameraButtons();
        break;
    default:
        break;
    }
    return 0;
}

// Each step looks up the student itself and does nothing without one, so an emptied tile keeps its
// old name and pictures until its slot is used again.
void CStudentCtrlWnd::RefreshAll()
{
    UpdateCameraState();
    UpdateMicState();
    UpdateName();
    UpdateCameraButtons();
}

void CStudentCtrlWnd::UpdateName()
{
    StudentPtr student = _Student();
    if (student && m_textUserName)
        m_textUserName->SetWindowText(student->GetName().c_str());  // shown as text, never a format
}

void CStudentCtrlWnd::UpdateMicState()
{
    StudentPtr student = _Student();
    if (!student)
        return;
    // Any state other than open or closed leaves the current picture in place.
    if (student->GetMicphoneState() == kDeviceOpen)
        SetSkinName(m_btnMicphone, L"skin_live_user_mic_open");
    else if (student->GetMicphoneState() == kDeviceClosed)
        SetSkinName(m_btnMicphone, L"skin_live_user_mic_close");
}

void CStudentCtrlWnd::UpdateCameraState()
{
    CRoomModel* room = Room();
    StudentPtr student = _Student();
    if (!room || !student)
        return;
    const bool byTeacher = IsTeacher();
    const StuShareState& share = room->GetStuShareState();
    SCameraStateInput in;
    in.online = student->IsInChannel();
    in.camera = student->GetCameraState();
    in.opening = student->IsCameraEnabled();
    in.started = room->IsClassStarted();
    in.local = student == room->GetSelfStudent();
    in.sharer = SameUid(student->GetUid(), share.GetUid());
    // Whether the shared view shows a camera depends on who is looking: a camera share sent to the
    // teacher alone gives true on the teacher's client and false on a student's. It says nothing
    // about whose camera it is; `sharer` carries that.
    in.sharedCameraShown =
        share.IsSharing() && share.GetTarget() == 1 && (byTeacher ? share.IsToTeacher() : share.IsToAllStudent());
    STilePictures pictures;
    const char* marker = nullptr;
    // Teacher and student clients use separate tables. If the lookup finds no answer, the three
    // pictures stay as they were.
    if (!LookUpCameraState(byTeacher ? kStudentTileByTeacher : kStudentTileByStudent, in, pictures, marker))
        return;
    GLog::InfoLogFmt("StudentCtrlWnd::UpdateCameraState: %s", marker);
    SetShown(m_imgNoVideo, pictures.noVideo);
    SetShown(m_imgLoading, pictures.loading);
    SetShown(m_wndOcupy, pictures.placeholder);
}

void CStudentCtrlWnd::UpdateCameraButtons()
{
    if (!_Student())
        return;
    _UpdateShareButton(m_btnCamera2, 0, L"skin_live_user_camera2_open", L"skin_live_user_camera2_close");
    _UpdateShareButton(m_btnCamera3, 1, L"skin_live_user_camera3_open", L"skin_live_user_camera3_close");
}

// In the exercise mode (1) the button shows whether this student shares
// `target` (0 screen, 1 camera) and the teacher may press it; in any other
// mode it is closed and disabled. Students never see it.
void CStudentCtrlWnd::_UpdateShareButton(SOUI::SWindow* button, int target, const wchar_t* openSkin,
                                         const wchar_t* closeSkin)
{
    CRoomModel* room = Room();
    StudentPtr student = _Student();
    if (!button || !room || !student)
        return;
    const bool teacher = IsTeacher();
    if (room->GetClassMode() == 1) {
        const StuShareState& share = room->GetStuShareState();
        // A share has one target and one owner, so at most one button in the row shows as open. If
        // student 7 shares the camera (target 1), that tile's third-camera button opens, its
        // second-camera button stays closed, and both are closed on the tile of student 8.
        const bool open =
            share.IsSharing() && share.GetTarget() == target && SameUid(share.GetUid(), student->GetUid());
        SetSkinName(button, open ? openSkin : closeSkin);
        if (teacher)
            button->EnableWindow(TRUE, TRUE);
        else
            button->SetVisible(FALSE, TRUE);
        return;
    }
    // Outside the exercise mode the share state is not consulted, so the button looks closed
    // whatever the model still holds.
    SetSkinName(button, closeSkin);
    if (teacher)
        button->EnableWindow(FALSE, TRUE);
    else
        button->SetVisible(FALSE, TRUE);
}

// False is returned only before the class has started. After that a click counts as handled even
// when the role, an empty slot or the class mode keeps the command from being raised.
bool CStudentCtrlWnd::_RaiseForStudent(unsigned id, bool onlyInExerciseMode)
{
    if (!IsClassStarted())
        return false;  // not handled: the host's event map ignores it
    CRoomModel* room = Room();
    StudentPtr student = _Student();
    CRoomUILogic* commands = Commands();
    if (!IsTeacher() || !student || !commands)
        return true;
    // The room needs no null check here: _Student found a student, which it can only do through a
    // room.
    if (onlyInExerciseMode && room->GetClassMode() != 1)
        return true;
    // The uid is sent rather than the slot, and the tile does not change its own look; that
    // happens when the room's commands come back.
    commands->OnCommand(id, UidParam(student->GetUid()));
    return true;
}

bool CStudentCtrlWnd::OnBtnMicphone(SOUI::EventArgs*) { return _RaiseForStudent(UICMD_CHANGE_STUDENT_MICPHONE, false); }

bool CStudentCtrlWnd::OnBtnCamera2(SOUI::EventArgs*)
{
    return _RaiseForStudent(UICMD_CHANGE_STUDENT_SHARE_SCREEN, true);
}

bool CStudentCtrlWnd::OnBtnCamera3(SOUI::EventArgs*)
{
    return _RaiseForStudent(UICMD_CHANGE_STUDENT_SHARE_CAMERA, true);
}

// ---------------------------------------------------------------- rows

template <class TTile>
TTile* TStudentRow<TTile>::GetTile(int slot) const
{
    // An unknown slot gives null. LayoutTiles relies on this for the slot -1 of a student who
    // received none.
    auto found = m_tiles.find(slot);
    return found == m_tiles.end() ? nullptr : found->second;
}

template <class TTile>
void TStudentRow<TTile>::OnRegionCreated()
{
    // If the layout has no such container the row stays without tiles, and the later layout and
    // passing calls have nothing to act on.
    m_container = FindChildByName(L"stusVideoContainer");
    if (!m_container)
        return;
    for (int slot = 0; slot < kStudentTileCount; ++slot)
        AddStudentTile(slot);
}

template <class TTile>
void TStudentRow<TTile>::AddStudentTile(int slot)
{
    // The position is just a starting size, which LayoutTiles overwrites. The cast gives null when
    // the created element is not of this row's tile type; that slot then has no tile, and a
    // student holding it is not placed.
    std::wstring xml = L"<";
    xml += m_tileElement;
    xml += L" pos=\"0dp, 0dp, @160dp, @120dp\"/>";
    auto* tile = dynamic_cast<TTile*>(m_container->CreateChildren(xml.c_str()));
    if (!tile) {
        GLog::ErrorLogFmt("StudentRow::AddStudentTile: no tile made, slot=%d", slot);
        return;
    }
    // The slot is set before the tile enters the map, so a command passed on by the row never
    // finds a tile without one.
    tile->SetSlot(slot);
    m_tiles[slot] = tile;
    tile->SetVisible(FALSE);
}

// Hidden tiles receive the command too. The row does not look at the param; each tile decides for
// itself whether it is addressed.
template <class TTile>
void TStudentRow<TTile>::PassToTiles(unsigned id, INT_PTR param)
{
    for (auto& entry : m_tiles)
        entry.second->OnCommand(id, param);
}

template <class TTile>
void TStudentRow<TTile>::LayoutTiles()
{
    CRoomModel* room = Room();
    StudentList students = room ? room->GetStudentsInChannel() : StudentList();
    // Slots are handed out before anything is placed, so both rows, whichever
    // lays out first, place the same students in the same order; a student
    // that gets no slot has no tile and takes no place.
    std::vector<StudentPtr> placed;
    for (const StudentPtr& student : students) {
        // The value -1 means no slot yet. The number is stored in the student, so the other row
        // finds it there and does not ask again; without the room logic it stays -1.
        if (student->GetVideoIndex() == -1) {
            CRoomLogic* logic = Logic();
            student->SetVideoIndex(logic ? logic->GetVideoIndex(student->GetUid()) : -1);
        }
        if (GetTile(student->GetVideoIndex()))
            placed.push_back(student);
        else
            GLog::InfoLogFmt("StudentRow::LayoutTiles: no tile for uid=%u, slot=%d",
                             static_cast<uint32_t>(student->GetUid()), student->GetVideoIndex());
    }
    std::set<int> shown;
    const size_t n = placed.size();
    if (n > 0) {
        SControlCenter* center = SControlCenter::GetInstance();
        LiveLayoutInfo* metrics = center ? center->GetLayoutMetrics() : nullptr;
        const int width = GetWindowRect().Width();
        // Without layout metrics the height is 0, and with it the tile width, so the tiles shrink
        // to nothing.
        const int height = metrics ? metrics->GetRowHeight(GetScale()) : 0;
        // Keeps the 4:3 shape: a height of 120 gives a width of 160, and 180 gives 240.
        const int tileWidth = static_cast<int>(height / 120.0 * 160.0);
        // Tiles take their natural width while they fit and share the row equally otherwise. With
        // width 1000, height 120 and 4 students, step is min(250, 160) = 160 and margin (1000 -
        // 640) / 2 = 180, which centres the group. With width 600, step is 150 and margin 0: the
        // tiles get narrower but keep their height.
        const float step = std::min(static_cast<float>(width) / n, static_cast<float>(tileWidth));
        const float margin = (width - n * step) / 2;
        // The order follows the slots, the place follows the rank: slots 0, 2 and 5 land side by
        // side as k = 0, 1 and 2, leaving no gap for slots without a student.
        std::stable_sort(placed.begin(), placed.end(), [](const StudentPtr& a, const StudentPtr& b) {
            return a->GetVideoIndex() < b->GetVideoIndex();
        });
        for (size_t k = 0; k < n; ++k) {
            const StudentPtr& student = placed[k];
            TTile* tile = GetTile(student->GetVideoIndex());
            // The right edge uses the same formula as the next tile's left edge, so neighbours
            // meet exactly and rounding does not add up along the row.
            const std::wstring pos = PixelText(margin + k * step) + L", 0dp, " + PixelText(margin + (k + 1) * step) +
                L", " + PixelText(static_cast<float>(height));
            tile->SetAttribute(L"pos", pos.c_str());
            tile->SetAttribute(L"visible", L"1");
            // The tile may have shown someone else before, so it is told to refresh, with the uid
            // of its new student as the address.
            tile->OnCommand(UICMD_UPDATE_STUDENT_VIDEO, UidParam(student->GetUid()));
            shown.insert(student->GetVideoIndex());
        }
    }
    // This also covers an empty channel: `shown` is then empty and the whole row is hidden.
    for (auto& entry : m_tiles)
        if (!shown.count(entry.first))
            entry.second->SetAttribute(L"visible", L"0");
    Invalidate();
}

// The member functions of the template are defined in this source file, so other files can link
// only to the instances named here. A row of another tile type needs its own line.
template class TStudentRow<CStudentRealWnd>;
template class TStudentRow<CStudentCtrlWnd>;

int CTopRealWnd::OnCommand(unsigned id, INT_PTR param)
{
    switch (id) {
    case UICMD_UPDATE_LAYOUT:
        LayoutTiles();
        break;
    case UICMD_STU_SHARE_CHANGED:
        LayoutTiles();
        // Video tiles bind on this id and not on the one LayoutTiles sends. The extra pass makes
        // them decide again whether the sharer's camera belongs in the tile or in the shared view.
        PassToTiles(UICMD_UPDATE_STUDENT, 0);
        break;
    case UICMD_UPDATE_STUDENT_VIDEO:
    case UICMD_STUDENT_CAMERA_STATE:
    case UICMD_STUDENT_MICPHONE_STATE:
    case UICMD_STUDENT_AUDIO_VOLUME:
    case UICMD_STUDENT_NETWORK_QUALITY:
    case UICMD_POST_TO_WINDOW:
        PassToTiles(id, param);
        break;
    default:
        break;
    }
    return 0;
}

int CTopCtrlWnd::OnCommand(unsigned id, INT_PTR param)
{
    switch (id) {
    case UICMD_UPDATE_LAYOUT:
    // No extra pass is needed here: the command LayoutTiles sends already makes each placed
    // control tile refresh completely.
    case UICMD_STU_SHARE_CHANGED:
        LayoutTiles();
        break;
    case UICMD_UPDATE_STUDENT_VIDEO:
    case UICMD_STUDENT_CAMERA_STATE:
    case UICMD_STUDENT_MICPHONE_STATE:
    case UICMD_STUDENT_AUDIO_VOLUME:
    case UICMD_STUDENT_NETWORK_QUALITY:
    case UICMD_POST_TO_WINDOW:
    // This id and the next go only to the control row, since the share buttons that depend on them
    // exist only there.
    case UICMD_CLASS_MODE_CHANGED:
    case UICMD_STU_SHARE_VIDEO_CHANGED:
        PassToTiles(id, param);
        break;
    default:
        break;
    }
    return 0;
}
