/*
 * Keeps the classroom's shared picture, the buttons over it and the start button in step with the
 * room model. Commands from the room act only as a signal: the handlers read the share state and
 * the teacher afresh from the model and derive visibility and stream binding from it. Clicks go
 * the other way, as commands to the room's UI logic, and change nothing here directly; the display
 * follows when the room reports the change. The role of this client, teacher or student, decides
 * which rule applies in nearly every method.
 */
#include "classroom_ui/share_regions.h"

#include "classroom_ui/tile_common.h"
#include "platform/glog/glog.h"

using tiles::Commands;
using tiles::IsClassStarted;
using tiles::IsTeacher;
using tiles::Room;
using tiles::SameUid;

namespace {

// The teacher's second stream changed as the class's signalling reports it
// (117 is what the room logic raises; both are handled alike).
const unsigned kTeacherShareReported = 116;

// Shows or hides the element only when that changes something.
void SetVisibleIfChanged(SOUI::SWindow* wnd, bool visible)
{
    // The comparison uses the element's own flag, not that of its parents, so a region inside a
    // hidden parent is still switched correctly.
    if (wnd && (wnd->IsVisible(FALSE) != FALSE) != visible)
        wnd->SetVisible(visible ? TRUE : FALSE, TRUE);
}

}  // namespace

// ---- the teacher's buttons over a student's share

void CRemoteVideoCtrlWnd::OnRegionCreated()
{
    m_btnClose = FindChildByName2<SOUI::SWindow>(L"btn_stushareclose");
    m_btnToAll = FindChildByName2<SOUI::SWindow>(L"btn_stusharetoall");
    if (m_btnClose)
        m_btnClose->GetEventSet()->subscribeEvent(SOUI::EVT_CMD, &CRemoteVideoCtrlWnd::OnBtnStuShareClose, this);
    if (m_btnToAll)
        m_btnToAll->GetEventSet()->subscribeEvent(SOUI::EVT_CMD, &CRemoteVideoCtrlWnd::OnBtnStuShareToAll, this);
    // Hiding them once is enough: UpdateUIStu later shows or hides the region as a whole, so a
    // student can see the region but not its buttons.
    if (!IsTeacher()) {
        tiles::SetShown(m_btnClose, false);
        tiles::SetShown(m_btnToAll, false);
    }
}

// The return value tells whether the click counts as handled, not whether the command was raised:
// with the class running and a teacher present it is true even when there is no command logic.
bool CRemoteVideoCtrlWnd::_RaiseForTeacher(unsigned id)
{
    if (!IsClassStarted() || !IsTeacher())
        return false;  // not handled: the host's event map ignores it
    if (CRoomUILogic* commands = Commands())
        commands->OnCommand(id, 0);
    return true;
}

bool CRemoteVideoCtrlWnd::OnBtnStuShareClose(SOUI::EventArgs*) { return _RaiseForTeacher(UICMD_STOP_STU_SHARE); }

bool CRemoteVideoCtrlWnd::OnBtnStuShareToAll(SOUI::EventArgs*)
{
    return _RaiseForTeacher(UICMD_TOGGLE_STU_SHARE_TO_ALL);
}

int CRemoteVideoCtrlWnd::OnCommand(unsigned id, INT_PTR)
{
    if (id == kTeacherShareReported || id == UICMD_TEACHER_SECOND_STREAM_CHANGED || id == UICMD_STU_SHARE_VIDEO_CHANGED)
        UpdateUIStu();
    return 0;
}

// The teacher sees the region during any student share. A student sees it only for someone else's
// share that goes to the whole class: if student 7 shares to all, the region shows for student 8
// and stays hidden for student 7.
void CRemoteVideoCtrlWnd::UpdateUIStu()
{
    CRoomModel* room = Room();
    if (!room)
        return;
    const StuShareState share = room->GetStuShareState();
    GLog::InfoLogFmt(" ----- UpdateUIStu (uid=%d, bShare=%d)----- ", share.GetUid(), share.IsSharing() ? 1 : 0);
    // The check follows the model rather than the click, so it changes only once the room has
    // accepted the new state.
    if (m_btnToAll)
        m_btnToAll->SetCheck(share.IsToAllStudent() ? TRUE : FALSE);
    bool visible = false;
    if (IsTeacher()) {
        visible = room->GetTeacher() && share.IsSharing();
    } else {
        StudentPtr self = room->GetSelfStudent();
        visible = self && !SameUid(self->GetUid(), share.GetUid()) && share.IsSharing() && share.IsToAllStudent();
    }
    SetVisible(visible ? TRUE : FALSE, TRUE);
}

// ---- the shared video

void CRemoteVideoRealWnd::OnRegionCreated() { m_render = CreateVideoRender(this); }

// The id selects the stream to bind: the teacher's second stream or the sharing student's.
// Visibility is settled first in both cases.
int CRemoteVideoRealWnd::OnCommand(unsigned id, INT_PTR)
{
    if (id == kTeacherShareReported || id == UICMD_TEACHER_SECOND_STREAM_CHANGED) {
        UpdateVisibility();
        BindTeacherShare();
    } else if (id == UICMD_STU_SHARE_VIDEO_CHANGED) {
        UpdateVisibility();
        BindStudentShare();
    }
    return 0;
}

// For students, a student's share takes precedence over the teacher's second stream. While student
// 5 shares with the teacher alone, student 8 sees nothing here, even if the teacher is also
// sharing a screen.
void CRemoteVideoRealWnd::UpdateVisibility()
{
    CRoomModel* room = Room();
    if (!room)
        return;
    const StuShareState share = room->GetStuShareState();
    TeacherPtr teacher = room->GetTeacher();
    bool visible = false;
    if (IsTeacher()) {
        visible = teacher && share.IsSharing() && share.IsToTeacher();
    } else if (share.IsSharing()) {
        StudentPtr self = room->GetSelfStudent();
        visible = self && !SameUid(self->GetUid(), share.GetUid()) && share.IsToAllStudent();
    } else {
        visible = teacher && (teacher->IsShowHighmeter() || teacher->IsShareScreen());
    }
    if (visible) {
        if (!IsVisible(FALSE))
            SetVisible(TRUE, TRUE);
    } else {
        SetVisible(FALSE, TRUE);
    }
}

// Leaves the binding untouched when the sharer is no longer in the room, and on the sharer's own
// client.
void CRemoteVideoRealWnd::BindStudentShare()
{
    CRoomModel* room = Room();
    if (!room)
        return;
    const StuShareState share = room->GetStuShareState();
    StudentPtr sharer = room->FindStudentByUid(share.GetUid());
    if (!sharer)
        return;
    bool show = false;
    if (IsTeacher()) {
        show = share.IsSharing() && share.IsToTeacher();
    } else {
        StudentPtr self = room->GetSelfStudent();
        if (!self || SameUid(self->GetUid(), sharer->GetUid()))
            return;
        show = share.IsSharing() && share.IsToAllStudent();
    }
    // Target 1 is the camera, which travels on the student's first stream; a screen share uses the
    // second. When a screen share (target 0) ends, `show` is false and the call below unbinds that
    // second stream.
    const int uid = share.GetTarget() == 1 ? sharer->GetRtcUid() : sharer->GetRtcUid2();
    // a camera share is bound again by its student tile: never unbound here
    if (!show && share.GetTarget() != 0)
        return;
    BindVideoRender(m_render, static_cast<uint32_t>(uid), kVideoRenderFit, kVideoSourceRemote, !show);
}

void CRemoteVideoRealWnd::BindTeacherShare()
{
    if (IsTeacher())
        return;
    CRoomModel* room = Room();
    TeacherPtr teacher = room ? room->GetTeacher() : nullptr;
    if (!teacher)
        return;
    // The second camera and the screen share use the same stream id, so one binding serves both;
    // the camera only changes the render mode.
    const bool camera2 = teacher->IsShowHighmeter();
    const bool show = camera2 || teacher->IsShareScreen();
    const int uid = teacher->GetRtcUid2();
    // An id of 0 means there is no second stream to bind or unbind, so the render window keeps
    // what it has.
    if (uid == 0)
        return;
    BindVideoRender(m_render, static_cast<uint32_t>(uid), camera2 ? kVideoRenderFill : kVideoRenderFit,
                    kVideoSourceRemote, !show);
}

HWND CRemoteVideoRealWnd::StackBelow(HWND previous)
{
    HWND own = m_render ? m_render->m_hWnd : nullptr;
    if (!own || !::IsWindow(own))
        return previous;
    ::SetWindowPos(own, previous ? previous : HWND_TOP, 0, 0, 0, 0, SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
    // The result is meant as the next call's `previous`, which lets several windows be stacked in
    // a row; a region without a window hands the old value on and the chain stays whole.
    return own;
}

// ---- start class

void CStartClassCtrlWnd::OnRegionCreated()
{
    m_btnStart = FindChildByName2<SOUI::SWindow>(L"btn_classstart");
    if (m_btnStart)
        m_btnStart->GetEventSet()->subscribeEvent(SOUI::EVT_CMD, &CStartClassCtrlWnd::OnBtnClassStart, this);
    // OnCommand returns at once for students, so nothing in this class shows the region to them
    // again.
    if (!IsTeacher())
        SetVisible(FALSE, TRUE);
}

bool CStartClassCtrlWnd::OnBtnClassStart(SOUI::EventArgs*)
{
    CRoomModel* room = Room();
    if (room && room->IsDevicesDialogOpen())
        return false;  // not handled while the devices dialog is open
    // The click only asks for the start. The region disappears later, when the room reports the
    // class as started.
    if (CRoomUILogic* commands = Commands())
        commands->OnCommand(UICMD_START_CLASS, 0);
    return true;
}

int CStartClassCtrlWnd::OnCommand(unsigned id, INT_PTR)
{
    if (!IsTeacher())
        return 0;
    CRoomModel* room = Room();
    // A missing room counts as not started, so the button is shown. The started command hides it
    // only if the model agrees.
    if (id == UICMD_UPDATE_LAYOUT)
        SetVisibleIfChanged(this, !(room && room->IsClassStarted()));
    else if (id == UICMD_CLASS_STARTED && room && room->IsClassStarted())
        SetVisible(FALSE, TRUE);
    return 0;
}
