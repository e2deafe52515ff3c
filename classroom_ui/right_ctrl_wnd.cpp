/*
 * Drives the teacher's class mode and sub-mode buttons. Each click handler checks the room model,
 * starts or stops the stream involved and raises numbered commands at the room commands. The
 * button states are not set from the click but redrawn from the model by UpdateClassMode, which
 * the handlers for sub-modes 1 to 3 also trigger themselves through OnCommand. Sharing the screen
 * runs a modal picker, during which the classroom may close, so that handler checks the live
 * window again before it goes on.
 */
#include "classroom_ui/right_ctrl_wnd.h"

#include <memory>

#include "roomvane/control_center.h"
#include "roomvane/login_logic.h"
#include "classroom/model/room_model.h"
#include "classroom/room/room_commands.h"
#include "classroom/room/room_texts.h"
#include "classroom_ui/capture_select_dlg.h"
#include "platform/glog/glog.h"

namespace {

// Share types of a share request.
const int32_t kShareRect = 1;
const int32_t kShareWindow = 2;

CRoomModel* Room()
{
    SControlCenter* center = SControlCenter::GetInstance();
    return center ? center->GetRoomModel() : nullptr;
}

// Null while the control center or its room commands are missing; callers must check.
CRoomUILogic* Commands()
{
    SControlCenter* center = SControlCenter::GetInstance();
    return center ? center->GetRoomUILogic() : nullptr;
}

bool IsTeacher()
{
    SControlCenter* center = SControlCenter::GetInstance();
    CLoginLogic* login = center ? center->GetLoginLogic() : nullptr;
    return login && login->GetIdentity() == 1;
}

// Raises a command at the room commands, with a line saying which.
void Raise(unsigned id, INT_PTR param = 0)
{
    CRoomUILogic* commands = Commands();
    if (!commands) {
        GLog::ErrorLogFmt("CRightCtrlWnd: no room commands, %u not raised", id);
        // For this command param is a heap object that the receiver frees. With no receiver it has
        // to be deleted here, or it would leak. The other commands raised below pass 0.
        if (id == UICMD_SHARE_SCREEN)
            delete reinterpret_cast<_ShareScrrenData*>(param);  // nobody else takes it
        return;
    }
    GLog::InfoLogFmt("CRightCtrlWnd: raising %u", id);
    commands->OnCommand(id, param);
}

void SetText(SOUI::SWindow* wnd, const wchar_t* id)
{
    if (wnd)
        wnd->SetWindowText(roomflow::ResourceText(id).c_str());
}

void Enable(SOUI::SWindow* wnd, bool enable)
{
    if (wnd)
        wnd->EnableWindow(enable ? TRUE : FALSE, TRUE);
}

void Check(SOUI::SWindow* wnd, bool check)
{
    if (wnd)
        wnd->SetCheck(check ? TRUE : FALSE);
}

}  // namespace

void CRightCtrlWnd::OnRegionCreated()
{
    m_textCurClassMode = FindChildByName(L"text_cur_class_mode");
    m_textCurSwitchClassMode = FindChildByName(L"text_cur_switch_class_mode");
    m_btnSwitchClassMode = FindChildByName(L"btn_switch_class_mode");
    m_btnFreeSubMode = FindChildByName(L"btn_free_class_submode");
    m_btnShareLeftSubMode = FindChildByName(L"btn_shareleft_class_submode");
    m_btnShareScreenSubMode = FindChildByName(L"btn_sharescreen_class_submode");
    m_btnShowCamera2SubMode = FindChildByName(L"btn_showcamera2_class_submode");
    m_chatroomContainer = FindChildByName(L"chatroom_container");
    m_wndButtons = FindChildByName(L"wnd_buttons");
    _Subscribe(m_btnSwitchClassMode, &CRightCtrlWnd::OnSwitchClassMode);
    _Subscribe(m_btnFreeSubMode, &CRightCtrlWnd::OnFreeSubMode);
    _Subscribe(m_btnShareLeftSubMode, &CRightCtrlWnd::OnShareLeftSubMode);
    _Subscribe(m_btnShareScreenSubMode, &CRightCtrlWnd::OnShareScreenSubMode);
    _Subscribe(m_btnShowCamera2SubMode, &CRightCtrlWnd::OnShowCamera2SubMode);
    // The identity is read once, at creation, and nothing below shows the group again, so the
    // login must be known before the region is created.
    if (!IsTeacher() && m_wndButtons)
        m_wndButtons->SetVisible(FALSE, TRUE);
}

void CRightCtrlWnd::_Subscribe(SOUI::SWindow* button, bool (CRightCtrlWnd::*handler)(SOUI::EventArgs*))
{
    if (button)
        button->GetEventSet()->subscribeEvent(SOUI::EVT_CMD, handler, this);
}

// Students are turned away before the id is looked at, so UpdateClassMode does not run for them.
// The sub-mode handlers call this directly with UICMD_CLASS_MODE_CHANGED to redraw the buttons.
int CRightCtrlWnd::OnCommand(unsigned id, INT_PTR)
{
    if (!IsTeacher())
        return 0;
    switch (id) {
    case UICMD_UPDATE_LAYOUT:
    case UICMD_SHARE_STATE_CHANGED:
    case UICMD_UPDATE_SHOW_HIGHMETER:
    case UICMD_STU_SHARE_CHANGED:
    case UICMD_CLASS_MODE_CHANGED:
        UpdateClassMode();
        break;
    default:
        break;
    }
    return 0;
}

// A mode other than 0 or 1 leaves the texts and buttons as they are; the chat container is still
// updated.
void CRightCtrlWnd::UpdateClassMode()
{
    CRoomModel* room = Room();
    if (!room)
        return;
    const int mode = room->GetClassMode();
    if (mode == 0) {
        const int subMode = room->GetClassSubMode();
        SetText(m_textCurClassMode, L"@string/class_mode_giving_class");
        SetText(m_textCurSwitchClassMode, L"@string/switch_to_class_mode_doing_exercise");
        Enable(m_btnFreeSubMode, true);
        Enable(m_btnShareScreenSubMode, true);
        Enable(m_btnShowCamera2SubMode, true);
        // Sharing the left area cannot be entered straight from sub-mode 2 or 3; the teacher goes
        // back to sub-mode 0 first. In sub-mode 2, for example, this button is disabled while the
        // screen button is the checked one.
        Enable(m_btnShareLeftSubMode, subMode != 2 && subMode != 3);
        Check(m_btnFreeSubMode, subMode == 0);
        Check(m_btnShareLeftSubMode, subMode == 1);
        Check(m_btnShareScreenSubMode, subMode == 2);
        Check(m_btnShowCamera2SubMode, subMode == 3);
    } else if (mode == 1) {
        SetText(m_textCurClassMode, L"@string/class_mode_doing_exercise");
        SetText(m_textCurSwitchClassMode, L"@string/switch_to_class_mode_giving_class");
        // Sub-modes belong to mode 0, so all four buttons are disabled here. Their check marks
        // stay until mode 0 redraws them.
        for (SOUI::SWindow* button :
             {m_btnFreeSubMode, m_btnShareLeftSubMode, m_btnShareScreenSubMode, m_btnShowCamera2SubMode})
            Enable(button, false);
    }
    // The container shows only while the class has no chat-room address.
    if (m_chatroomContainer)
        m_chatroomContainer->SetVisible(room->HasChatRoomUrl() ? FALSE : TRUE, TRUE);
}

// Resets both the second camera and the screen share without asking which one runs, so callers
// need not work out what the old sub-mode had started.
void CRightCtrlWnd::_ResetSecondStream()
{
    if (CRoomUILogic* commands = Commands()) {
        commands->OnReserCamera2();
        commands->OnResetShareScreen();
    }
}

bool CRightCtrlWnd::OnSwitchClassMode(SOUI::EventArgs*)
{
    CRoomModel* room = Room();
    if (!room)
        return true;
    // Both checks read the state that is being left, so the switch is raised last. A student's
    // share is stopped first when leaving mode 1, and a sub-mode other than 0 has its streams
    // reset.
    if (room->GetClassSubMode() != 0)
        _ResetSecondStream();
    if (room->GetClassMode() == 1 && room->GetStuShareState().IsSharing())
        Raise(UICMD_STOP_STU_SHARE);
    Raise(UICMD_SWITCH_CLASS_MODE);
    return true;
}

bool CRightCtrlWnd::OnFreeSubMode(SOUI::EventArgs*)
{
    CRoomModel* room = Room();
    // In sub-mode 0 there is nothing to reset, and a repeated click raises no command.
    if (!room || room->GetClassSubMode() == 0)
        return true;
    _ResetSecondStream();
    Raise(UICMD_SET_SUBMODE_0);
    return true;
}

bool CRightCtrlWnd::OnShareLeftSubMode(SOUI::EventArgs*)
{
    CRoomModel* room = Room();
    if (!room)
        return true;
    if (room->IsDevicesDialogOpen())
        return false;
    TeacherPtr teacher = room->GetTeacher();
    // Both conditions are needed, because a shared screen alone may also belong to sub-mode 2.
    // Only a left-area share that is already running makes the click a plain refresh.
    const bool sharingLeft = teacher && teacher->IsShareScreen() && room->GetClassSubMode() == 1;
    if (!sharingLeft) {
        CRoomUILogic* commands = Commands();
        // The sub-mode is raised only after the share has started, so a failure leaves the model
        // in its old sub-mode.
        if (commands && commands->ShareLeftArea(true)) {
            Raise(UICMD_SET_SUBMODE_1);
        } else if (commands) {
            commands->_ShowErrorMessage(L"student_sharescreen_failed",
                                        roomflow::ResourceText(L"@string/error_msg_student_sharescreen_left_failed"));
        }
    }
    // Refreshing after every outcome brings the check marks back in line with the model, also when
    // sharing failed.
    OnCommand(UICMD_CLASS_MODE_CHANGED, 0);
    return true;
}

// The caller owns the result until it hands it to Raise. Kind 0 copies the edges of the rectangle,
// not its size: 100, 50, 900, 650 gives right 900 and bottom 650. Any other kind shares the
// selected window.
_ShareScrrenData* CRightCtrlWnd::MakeShareRequest(const CaptureSelectedInfo* selection)
{
    if (!selection)
        return nullptr;
    auto* request = new _ShareScrrenData();  // freed by CRoomUILogic::OnShareScreen
    request->action = 1;
    if (selection->kind == 0) {
        request->shareType = kShareRect;
        request->left = selection->rect.left;
        request->top = selection->rect.top;
        request->right = selection->rect.right;
        request->bottom = selection->rect.bottom;
    } else {
        request->shareType = kShareWindow;
        request->shareWindow = selection->GetWindow();
    }
    return request;
}

// A null handle counts as gone, so nothing is shared when there was no live window before the
// picker opened. A different handle means another live window has taken its place, and IsWindow
// catches one that was destroyed while still registered.
bool CRightCtrlWnd::_LiveWindowGone(HWND liveWindow)
{
    CRoomUILogic* commands = Commands();
    HWND now = commands ? commands->GetLiveDlg() : nullptr;
    return !liveWindow || now != liveWindow || !::IsWindow(liveWindow);
}

bool CRightCtrlWnd::OnShareScreenSubMode(SOUI::EventArgs*)
{
    CRoomModel* room = Room();
    if (!room)
        return true;
    if (room->IsDevicesDialogOpen() || m_captureDialogOpen)
        return false;
    CRoomUILogic* commands = Commands();
    HWND liveWindow = commands ? commands->GetLiveDlg() : nullptr;
    // DoModal keeps dispatching messages, so the button could be clicked again while the picker is
    // up; the flag turns such a click away.
    m_captureDialogOpen = true;
    SOUI::SAutoRefPtr<CCaptureSelectDlg> dialog;
    // Attach takes over the reference that new created without adding another, so setting the
    // pointer to null below gives up the picker's last reference held here. The selection is
    // fetched before that.
    dialog.Attach(new CCaptureSelectDlg);
    const INT_PTR result = dialog->DoModal(liveWindow);
    std::shared_ptr<CaptureSelectedInfo> selection = dialog->GetSelection();
    dialog = nullptr;
    m_captureDialogOpen = false;
    // The class can end inside the dialog's loop: the live window is then
    // gone and nothing more may be asked of the room.
    if (_LiveWindowGone(liveWindow)) {
        GLog::InfoLogFmt("CRightCtrlWnd::OnShareScreenSubMode: the classroom closed while the picker ran, result=%d",
                         static_cast<int>(result));
        return true;
    }
    if (result == CCaptureSelectDlg::kResultOk && selection) {
        _ShareScrrenData* request = MakeShareRequest(selection.get());
        // Logged before raising, because Raise gives the request away and it must not be read
        // afterwards.
        GLog::InfoLogFmt("CRightCtrlWnd::OnShareScreenSubMode: sharing, type=%d window=0x%lx rect=%d,%d,%d,%d",
                         request->shareType, static_cast<unsigned long>(selection->window), request->left, request->top,
                         request->right, request->bottom);
        Raise(UICMD_SHARE_SCREEN, reinterpret_cast<INT_PTR>(request));
        Raise(UICMD_SET_SUBMODE_2);
    } else {
        GLog::InfoLogFmt("CRightCtrlWnd::OnShareScreenSubMode: nothing to share, result=%d", static_cast<int>(result));
    }
    OnCommand(UICMD_CLASS_MODE_CHANGED, 0);
    return true;
}

bool CRightCtrlWnd::OnShowCamera2SubMode(SOUI::EventArgs*)
{
    CRoomModel* room = Room();
    if (!room)
        return true;
    if (room->IsDevicesDialogOpen())
        return false;
    TeacherPtr teacher = room->GetTeacher();
    // When the second camera is already on, or no teacher is known, nothing is raised and the
    // click only refreshes the buttons.
    if (teacher && !teacher->IsShowHighmeter()) {
        Raise(UICMD_SHOW_CAMERA2);
        Raise(UICMD_SET_SUBMODE_3);
    }
    OnCommand(UICMD_CLASS_MODE_CHANGED, 0);
    return true;
}
