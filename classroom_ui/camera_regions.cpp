/*
 * Shows camera windows owned by a separate helper process inside the classroom window. The region
 * base class creates a placeholder element, finds the helper's window by title and process id,
 * makes it a child of the host on request and moves it along with the region. The second and third
 * camera regions and the control strip add the rules for when each is visible, worked out from the
 * room model when a command arrives. The helper may start late or restart, so the stored window
 * handle is checked against the running process before embedding or stacking, and is searched for
 * again on relayout and on the commands that matter.
 */
#include "classroom_ui/camera_regions.h"

#include <cstdio>
#include <cwchar>
#include <string>

#include "roomvane/control_center.h"
#include "classroom_ui/tile_common.h"
#include "common/system_utils.h"
#include "media/helper_process_wrap.h"
#include "platform/glog/glog.h"

using tiles::IsTeacher;
using tiles::Room;

namespace {

// The styles a top-level helper window loses when it is embedded.
const LONG_PTR kTopLevelStyles = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

// Title buffer of the search, the terminating zero included.
const int kTitleChars = 259;

// How long embedding waits for the helper window's thread to answer.
const UINT kHelperAnswerMs = 500;

bool IsVisibilityCommand(unsigned id)
{
    return id == UICMD_UPDATE_LAYOUT || id == UICMD_SHARE_STATE_CHANGED || id == UICMD_UPDATE_SHOW_HIGHMETER ||
        id == UICMD_STU_SHARE_CHANGED;
}

// Compares with the window's own flag, not its parents', and skips the call when nothing changes,
// which avoids needless repaints.
void SetVisibleIfChanged(SOUI::SWindow* wnd, bool visible)
{
    if (wnd && (wnd->IsVisible(FALSE) != FALSE) != visible)
        wnd->SetVisible(visible ? TRUE : FALSE, TRUE);
}

}  // namespace

// ---- the helper window

void AHelperCameraRegion::OnRegionCreated()
{
    CreateHelperWnd();
    // Finding nothing here is fine: the helper may not be up yet, and later relayouts and commands
    // search again.
    FindHelperWindow();
}

void AHelperCameraRegion::CreateHelperWnd()
{
    if (m_helperElement) {
        DestroyChild(m_helperElement);
        m_helperElement = nullptr;
    }
    // Room for "0x", two hex digits per pointer byte and the terminating zero: 2 + 16 + 1 = 19
    // characters in a 64-bit build, 11 in a 32-bit one. The element's data attribute carries this
    // region's address as text, so the address is only good while the region lives.
    wchar_t address[2 + 2 * sizeof(void*) + 1] = {0};
    std::swprintf(address, sizeof(address) / sizeof(address[0]), L"0x%llX",
                  static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(this)));
    std::wstring xml = L"<realwnd pos=\"10dp,10dp,-10dp,-10dp\" data=\"";
    xml += address;
    xml += L"\" wndname=\"";
    xml += m_elementClass;
    xml += L"\" wndclass=\"";
    xml += m_elementClass;
    xml += L"\"/>";
    // The cast gives null both when no child was made and when the child is of another type.
    m_helperElement = dynamic_cast<SOUI::SRealWnd*>(CreateChildren(xml.c_str()));
    if (!m_helperElement) {
        GLog::ErrorLogFmt("%s::CreateHelperWnd: the helper element was not made", SOUI::S_CW2A(GetClassName()).c_str());
        return;
    }
    KeepHelperInPlace();
}

DWORD AHelperCameraRegion::GetHelperProcessId()
{
    // The wrap is held weakly, so the region does not keep the helper object alive. The controller
    // is asked again only once the cached one has expired. A result of 0 means no usable helper,
    // and callers treat it as no match.
    std::shared_ptr<CMainHelperProcessWrap> wrap = m_helperWrap.lock();
    if (!wrap) {
        SControlCenter* center = SControlCenter::GetInstance();
        if (center)
            wrap = m_recordingHelper ? center->GetHelperProcessWrap2() : center->GetHelperProcessWrap();
        m_helperWrap = wrap;
    }
    // a process id counts only while the helper runs: a reused id never
    // leads to another program's window
    if (!wrap || !wrap->IsProcessRunning())
        return 0;
    return wrap->GetProcessId();
}

BOOL CALLBACK AHelperCameraRegion::_MatchHelperWindow(HWND hwnd, LPARAM param)
{
    auto* region = reinterpret_cast<AHelperCameraRegion*>(param);
    wchar_t title[kTitleChars] = {0};
    ::GetWindowTextW(hwnd, title, kTitleChars);
    // Titles are compared first because that rules out most windows before the process lookup.
    // Returning TRUE in every case keeps the enumeration going to the end.
    if (!std::wcsstr(title, region->m_titleText.c_str()))
        return TRUE;
    DWORD owner = 0;
    ::GetWindowThreadProcessId(hwnd, &owner);
    const DWORD helper = region->GetHelperProcessId();
    if (helper != 0 && owner == helper)
        region->m_helperWnd = hwnd;  // the last match wins
    return TRUE;
}

HWND AHelperCameraRegion::FindHelperWindow()
{
    ::EnumWindows(&AHelperCameraRegion::_MatchHelperWindow, reinterpret_cast<LPARAM>(this));
    // Without a match this is still the handle from before the search, so a caller that wants a
    // fresh answer clears m_helperWnd first, as FindHelperIfMissing does.
    return m_helperWnd;
}

bool AHelperCameraRegion::_IsHelperWindowLive()
{
    // IsWindow alone is not enough, since Windows reuses handles: the owning process is compared
    // as well.
    if (!m_helperWnd || !::IsWindow(m_helperWnd))
        return false;
    DWORD owner = 0;
    ::GetWindowThreadProcessId(m_helperWnd, &owner);
    const DWORD helper = GetHelperProcessId();
    return helper != 0 && owner == helper;
}

BOOL AHelperCameraRegion::EmbedHelperWindow(HWND host, RECT rect)
{
    if (!_IsHelperWindowLive())
        return FALSE;
    // The helper's window is Linkvane's: SetParent and the style change wait
    // for its thread, so a helper that does not answer is not embedded now
    // (the kit asks again later); the moves below are only queued.
    if (!WindowAnswers(m_helperWnd, kHelperAnswerMs)) {
        GLog::ErrorLogFmt("%s::EmbedHelperWindow: the helper window does not answer, not embedded now",
                          SOUI::S_CW2A(GetClassName()).c_str());
        return FALSE;
    }
    ::SetParent(m_helperWnd, host);
    // SetParent leaves the WS_CHILD and WS_POPUP styles as they were, so they are swapped by hand.
    // SWP_FRAMECHANGED below makes the window drop its old caption and border, and the rectangle
    // now counts from the host's client area.
    LONG_PTR style = ::GetWindowLongPtrW(m_helperWnd, GWL_STYLE);
    style &= ~kTopLevelStyles;
    style |= WS_CHILD | WS_CLIPSIBLINGS;
    ::SetWindowLongPtrW(m_helperWnd, GWL_STYLE, style);
    ::SetWindowPos(m_helperWnd, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED | SWP_ASYNCWINDOWPOS);
    GLog::InfoLogFmt("%s::EmbedHelperWindow: helper window embedded", SOUI::S_CW2A(GetClassName()).c_str());
    return TRUE;
}

BOOL AHelperCameraRegion::OnRelayout(const SOUI::CRect& rcWnd)
{
    const BOOL changed = SOUI::SWindow::OnRelayout(rcWnd);
    if (changed) {
        m_regionRect = rcWnd;
        KeepHelperInPlace();
    }
    // Runs even when the rectangle did not change, so a helper that started late is picked up by
    // the next relayout.
    FindHelperIfMissing();
    return changed;
}

void AHelperCameraRegion::KeepHelperInPlace()
{
    // An empty region or one that starts at a negative position has no usable place yet, so the
    // helper stays where it is.
    if (m_regionRect.Width() < 1 || m_regionRect.Height() < 1 || m_regionRect.left < 0 || m_regionRect.top < 0)
        return;
    HWND hwnd = m_helperElement ? m_helperElement->GetRealHwnd(TRUE) : nullptr;
    if (!hwnd || !::IsWindow(hwnd))
        return;
    RECT target = m_regionRect;
    // A popup is positioned in screen coordinates, a child in those of the host's client area.
    // With a region of 100,50 to 420,290 and the client area starting at 300,200 on the screen, a
    // popup goes to 400,250 to 720,490, while a child keeps the region's own numbers.
    if (::GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_POPUP) {
        SOUI::ISwndContainer* container = GetContainer();
        POINT corner = {target.left, target.top};
        if (container)
            ::ClientToScreen(container->GetHostHwnd(), &corner);
        target = {corner.x, corner.y, corner.x + m_regionRect.Width(), corner.y + m_regionRect.Height()};
    }
    MoveHelper(target);
}

void AHelperCameraRegion::MoveHelper(const RECT& rect)
{
    // Empty rectangles, and those lying wholly left of or above the origin, are ignored. The move
    // itself is asynchronous, so a busy helper cannot hold up the UI thread.
    if (rect.right - rect.left <= 0 || rect.bottom - rect.top <= 0 || rect.right <= 0 || rect.bottom <= 0)
        return;
    if (m_helperWnd && ::IsWindow(m_helperWnd))
        ::SetWindowPos(m_helperWnd, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                       SWP_NOZORDER | SWP_NOACTIVATE | SWP_ASYNCWINDOWPOS);
}

void AHelperCameraRegion::FindHelperIfMissing()
{
    if (_IsHelperWindowLive())
        return;
    m_helperWnd = nullptr;  // gone, or no more the running helper's
    if (FindHelperWindow())
        KeepHelperInPlace();
}

void AHelperCameraRegion::ShowRegion(bool visible)
{
    // Read before the change, because the helper is put back in place only when the region goes
    // from hidden to shown.
    const bool was = IsVisible(FALSE) != FALSE;
    SetVisibleIfChanged(this, visible);
    if (visible && !was)
        KeepHelperInPlace();
}

// Meant to be chained: each call's result is the next call's `previous`. A region that does not
// take part hands `previous` on unchanged, so the chain does not break. With a null `previous` the
// window keeps its position and becomes the one the next is placed under.
HWND AHelperCameraRegion::StackBelow(HWND previous)
{
    // only a window embedded in this region's host takes part
    SOUI::ISwndContainer* container = GetContainer();
    if (!_IsHelperWindowLive() || !container || ::GetParent(m_helperWnd) != container->GetHostHwnd())
        return previous;
    if (previous)
        ::SetWindowPos(m_helperWnd, previous, 0, 0, 0, 0,
                       SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE | SWP_ASYNCWINDOWPOS);
    return m_helperWnd;
}

// ---- second camera

int CCamera2RealWnd::OnCommand(unsigned id, INT_PTR)
{
    if (IsVisibilityCommand(id)) {
        FindHelperIfMissing();
        UpdateVisibility();
    }
    return 0;
}

void CCamera2RealWnd::UpdateVisibility()
{
    CRoomModel* room = Room();
    if (!IsTeacher() || !room) {
        SetVisible(FALSE, TRUE);
        return;
    }
    TeacherPtr teacher = room->GetTeacher();
    const bool shown = teacher && (teacher->IsShowHighmeter() || teacher->IsShareScreen());
    // Sub mode 1 hides this region even while the teacher shares the screen; the control strip
    // below uses the opposite test, so the two are not shown for the same state.
    ShowRegion(shown && room->GetClassSubMode() != 1);
}

// ---- third camera

int CCamera3RealWnd::OnCommand(unsigned id, INT_PTR)
{
    if (id == UICMD_LOCAL_RECORDING) {
        // The search comes first so that a helper window found now is already known when the
        // region is shown and laid out.
        FindHelperIfMissing();
        UpdateVisibility();
        UpdateLayout();
    }
    return 0;
}

void CCamera3RealWnd::UpdateVisibility()
{
    CRoomModel* room = Room();
    if (!IsTeacher() || !room) {
        SetVisible(FALSE, TRUE);
        return;
    }
    ShowRegion(room->IsLocalRecording());
}

// ---- second-camera controls

int CCamera2CtrlWnd::OnCommand(unsigned id, INT_PTR)
{
    if (IsVisibilityCommand(id))
        UpdateVisibility();
    return 0;
}

void CCamera2CtrlWnd::UpdateVisibility()
{
    CRoomModel* room = Room();
    // Without a room the strip stays as it is, whereas the camera regions hide.
    if (!room)
        return;
    bool sharing = false;
    if (TeacherPtr teacher = room->GetTeacher())
        sharing = teacher->IsShareScreen();
    // The own student, when there is one, overrides the teacher's state: a student who is not
    // sharing does not see the strip even while the teacher shares.
    if (StudentPtr self = room->GetSelfStudent())
        sharing = self->IsShareScreen();
    SetVisibleIfChanged(this, sharing && room->GetClassSubMode() == 1);
}
