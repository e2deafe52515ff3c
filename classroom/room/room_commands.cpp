/*
 * Routes numbered commands to their handlers and carries results to the classroom window.
 * OnCommand looks the id up in a table built at compile time and runs the entry at once on the
 * calling thread; an entry either calls a handler or passes the command to the window. Everything
 * for the window goes through one atomic pointer, which is null while no window is set. Posts
 * report whether they were accepted, and that answer decides who frees a heap record: the window
 * after a success, the poster after a failure.
 */
#include "classroom/room/room_commands.h"

#include <array>

#include "platform/glog/glog.h"

namespace {

// The ids the dispatch table covers.
const unsigned kFirstRoutedCommand = UICMD_UPDATE_TEACHER_VIDEO;
// Both bounds are inclusive, which is why the table size adds 1: bounds of 10 and 12 would need 3
// slots. A command added outside them needs the bound moved, otherwise its entry indexes past the
// constexpr table and does not compile.
const unsigned kLastRoutedCommand = UICMD_SHOW_CODING_PAGE;

}  // namespace

HWND CRoomUILogic::GetLiveDlg()
{
    // The pointer is loaded once into a local, so the null test and the call use the same value
    // even if another thread changes the link in between.
    ILiveWindow* window = m_window.load();
    return window ? window->GetHwnd() : nullptr;
}

int CRoomUILogic::GetWindowScale()
{
    ILiveWindow* window = m_window.load();
    // Without a window the scale is 100 percent, so sizes computed from it stay unscaled.
    return window ? window->GetScale() : 100;
}

// ---- dispatch

CRoomUILogic::CommandRoute CRoomUILogic::_FindCommandRoute(unsigned id)
{
    typedef std::array<CommandRoute, kLastRoutedCommand - kFirstRoutedCommand + 1> RouteTable;
    // The lambdas capture nothing, so they convert to plain function pointers and the table can be
    // a compile-time constant. That is why each one receives the instance as an argument.
    static constexpr RouteTable kRoutes = [] {
        // Value-initialized, so an id in range without an entry below keeps a null route, and
        // OnCommand ignores it.
        RouteTable t{};
        auto at = [&t](unsigned id) -> CommandRoute& { return t[id - kFirstRoutedCommand]; };
        // Straight to the window.
        at(UICMD_UPDATE_TEACHER_VIDEO) = [](CRoomUILogic& s, INT_PTR) {
            // The caller's parameter is replaced by 0 here, so the teacher uid passed by
            // OnTeacherEntered does not reach the window. The student entry below does pass its
            // uid on.
            s._PostUIEvent(UICMD_UPDATE_TEACHER_VIDEO, 0);
        };
        at(UICMD_UPDATE_STUDENT_VIDEO) = [](CRoomUILogic& s, INT_PTR p) {
            s._PostUIEvent(UICMD_UPDATE_STUDENT_VIDEO, p);
        };
        at(UICMD_UPDATE_STUDENT) = [](CRoomUILogic&, INT_PTR) {};
        // Sent rather than posted: the caller waits until the window has handled the command.
        at(UICMD_SEND_TO_WINDOW_A) = [](CRoomUILogic& s, INT_PTR p) { s._SendUIEvent(UICMD_SEND_TO_WINDOW_A, p); };
        at(UICMD_SEND_TO_WINDOW_B) = [](CRoomUILogic& s, INT_PTR p) { s._SendUIEvent(UICMD_SEND_TO_WINDOW_B, p); };
        at(UICMD_STU_SHARE_CHANGED) = [](CRoomUILogic& s, INT_PTR) { s._PostUIEvent(UICMD_STU_SHARE_CHANGED, 0); };
        // The id changes on the way: the window receives UICMD_START_UPDATE_CLASSROOM, not the id
        // that came in.
        at(UICMD_ALL_RTC_JOINED) = [](CRoomUILogic& s, INT_PTR) { s._PostUIEvent(UICMD_START_UPDATE_CLASSROOM, 0); };
        // The parameter is the address of a heap record, and PostToast takes it over, so the
        // sender must not use or free it afterwards.
        at(UICMD_SHOW_TOAST) = [](CRoomUILogic& s, INT_PTR p) { s.PostToast(reinterpret_cast<ToastInfo*>(p)); };
        at(UICMD_LOCAL_RECORDING) = [](CRoomUILogic& s, INT_PTR) { s._PostUIEvent(UICMD_LOCAL_RECORDING, 0); };
        at(UICMD_POST_TO_WINDOW) = [](CRoomUILogic& s, INT_PTR p) { s._PostUIEvent(UICMD_POST_TO_WINDOW, p); };
        at(UICMD_CLASS_MODE_CHANGED) = [](CRoomUILogic& s, INT_PTR) { s._PostUIEvent(UICMD_CLASS_MODE_CHANGED, 0); };
        at(UICMD_STU_SHARE_VIDEO_CHANGED) = [](CRoomUILogic& s, INT_PTR) {
            s._PostUIEvent(UICMD_STU_SHARE_VIDEO_CHANGED, 0);
        };
        // Screen share, second camera, student share.
        const CommandRoute share = [](CRoomUILogic& s, INT_PTR p) {
            // OnShareScreen becomes the owner of the record, whichever of the three ids below
            // brought it.
            s.OnShareScreen(reinterpret_cast<_ShareScrrenData*>(p));
        };
        at(UICMD_SHARE_SCREEN) = share;
        at(UICMD_SHARE_SCREEN_2) = share;
        at(UICMD_SHARE_SCREEN_3) = share;
        at(UICMD_SHOW_CAMERA2) = [](CRoomUILogic& s, INT_PTR) { s.OnShowCamera2(); };
        at(UICMD_UPDATE_SHOW_HIGHMETER) = [](CRoomUILogic& s, INT_PTR) { s.OnUpdateShowHighMeter(); };
        at(UICMD_CHANGE_STUDENT_SHARE_SCREEN) = [](CRoomUILogic& s, INT_PTR p) {
            s.OnChangeStudentShareScreen(static_cast<int>(p));
        };
        at(UICMD_CHANGE_STUDENT_SHARE_CAMERA) = [](CRoomUILogic& s, INT_PTR p) {
            s._OnChangeStudentShareCamera(static_cast<int>(p));
        };
        const CommandRoute secondStream = [](CRoomUILogic& s, INT_PTR) { s.OnTeacherSecondStreamChanged(); };
        at(UICMD_HIGHMETER_CONTROL) = secondStream;
        at(UICMD_SHARE_SCREEN_CONTROL) = secondStream;
        at(UICMD_UPDATE_STU_SHARE_VIDEO) = [](CRoomUILogic& s, INT_PTR) { s.ApplyStuShareVideo(); };
        at(UICMD_STOP_STU_SHARE) = [](CRoomUILogic& s, INT_PTR) { s.OnStopStuShare(); };
        at(UICMD_TOGGLE_STU_SHARE_TO_ALL) = [](CRoomUILogic& s, INT_PTR) { s.OnToggleStuShareToAll(); };
        // Class flow, class mode, participants.
        at(UICMD_START_CLASS) = [](CRoomUILogic& s, INT_PTR) { s.OnStartClass(); };
        // The handler posts this same id to the window. That does not loop, because _PostUIEvent
        // goes to the window and not back through OnCommand.
        at(UICMD_CLASS_STARTED) = [](CRoomUILogic& s, INT_PTR) { s.OnClassStarted(); };
        at(UICMD_FINISH_CLASS) = [](CRoomUILogic& s, INT_PTR) { s.OnFinishClass(); };
        at(UICMD_CLASS_FINISHED) = [](CRoomUILogic& s, INT_PTR) { s.OnClassFinished(); };
        at(UICMD_LEAVE_CLASS) = [](CRoomUILogic& s, INT_PTR) { s.OnLeaveClass(); };
        at(UICMD_TEACHER_ENTERED) = [](CRoomUILogic& s, INT_PTR p) { s.OnTeacherEntered(static_cast<int>(p)); };
        at(UICMD_TEACHER_LEFT) = [](CRoomUILogic& s, INT_PTR p) { s.OnTeacherLeft(static_cast<int>(p)); };
        at(UICMD_STUDENT_ENTERED) = [](CRoomUILogic& s, INT_PTR p) { s.OnStudentEntered(static_cast<int>(p)); };
        at(UICMD_STUDENT_LEFT) = [](CRoomUILogic& s, INT_PTR p) { s.OnStudentLeft(static_cast<int>(p)); };
        at(UICMD_SWITCH_CLASS_MODE) = [](CRoomUILogic& s, INT_PTR) { s.OnSwitchClassMode(); };
        // The sub-mode is part of the id, so the parameter of these four commands is ignored.
        at(UICMD_SET_SUBMODE_0) = [](CRoomUILogic& s, INT_PTR) { s.OnSetClassSubMode(0); };
        at(UICMD_SET_SUBMODE_1) = [](CRoomUILogic& s, INT_PTR) { s.OnSetClassSubMode(1); };
        at(UICMD_SET_SUBMODE_2) = [](CRoomUILogic& s, INT_PTR) { s.OnSetClassSubMode(2); };
        at(UICMD_SET_SUBMODE_3) = [](CRoomUILogic& s, INT_PTR) { s.OnSetClassSubMode(3); };
        at(UICMD_SHOW_COURSEWARE) = [](CRoomUILogic& s, INT_PTR) { s.OnSwitchPluginPage(1); };
        at(UICMD_SHOW_CODING_PAGE) = [](CRoomUILogic& s, INT_PTR) { s.OnSwitchPluginPage(2); };
        // Local devices and participants' device states.
        at(UICMD_SWITCH_LOCAL_MICPHONE) = [](CRoomUILogic& s, INT_PTR p) {
            s.OnSwitchLocalMicphone(static_cast<int>(p));
        };
        at(UICMD_SWITCH_LOCAL_CAMERA) = [](CRoomUILogic& s, INT_PTR p) { s.OnSwitchLocalCamera(static_cast<int>(p)); };
        at(UICMD_CHANGE_STUDENT_MICPHONE) = [](CRoomUILogic& s, INT_PTR p) {
            s.OnChangeStudentMicphone(static_cast<int>(p));
        };
        at(UICMD_CHANGE_STUDENT_CAMERA) = [](CRoomUILogic& s, INT_PTR p) {
            s.OnChangeStudentCamera(static_cast<int>(p));
        };
        at(UICMD_OPEN_ALL_STUDENTS_MICPHONE) = [](CRoomUILogic& s, INT_PTR) { s.OnOpenAllStudentsMicphone(); };
        at(UICMD_CLOSE_ALL_STUDENTS_MICPHONE) = [](CRoomUILogic& s, INT_PTR) { s.OnCloseAllStudentsMicphone(); };
        at(UICMD_CLOSE_LOCAL_DEVICES) = [](CRoomUILogic& s, INT_PTR) { s.OnCloseLocalDevices(); };
        at(UICMD_APPLY_DEVICES) = [](CRoomUILogic& s, INT_PTR) { s.OnApplyDevices(); };
        at(UICMD_REOPEN_LOCAL_DEVICES) = [](CRoomUILogic& s, INT_PTR) { s.OnReopenLocalDevices(); };
        // Teacher and student ids share a handler, which compares the uid with the teacher's to
        // tell them apart. The uid therefore decides, not the id.
        const CommandRoute cameraState = [](CRoomUILogic& s, INT_PTR p) {
            s.OnCameraStateChanged(static_cast<int>(p));
        };
        const CommandRoute micphoneState = [](CRoomUILogic& s, INT_PTR p) {
            s.OnMicphoneStateChanged(static_cast<int>(p));
        };
        // The volume and quality handlers choose the outgoing id again from the uid: a teacher
        // volume command carrying a student's uid reaches the window as a student volume command.
        const CommandRoute volume = [](CRoomUILogic& s, INT_PTR p) { s.OnAudioVolumeChanged(static_cast<int>(p)); };
        const CommandRoute quality = [](CRoomUILogic& s, INT_PTR p) { s.OnNetworkQualityChanged(static_cast<int>(p)); };
        at(UICMD_TEACHER_CAMERA_STATE) = cameraState;
        at(UICMD_STUDENT_CAMERA_STATE) = cameraState;
        at(UICMD_TEACHER_MICPHONE_STATE) = micphoneState;
        at(UICMD_STUDENT_MICPHONE_STATE) = micphoneState;
        at(UICMD_TEACHER_AUDIO_VOLUME) = volume;
        at(UICMD_STUDENT_AUDIO_VOLUME) = volume;
        at(UICMD_TEACHER_NETWORK_QUALITY) = quality;
        at(UICMD_STUDENT_NETWORK_QUALITY) = quality;
        return t;
    }();
    // Checked before the subtraction, because both values are unsigned: an id one below the first
    // would wrap to a huge index, and the array's operator[] need not check it.
    if (id < kFirstRoutedCommand || id > kLastRoutedCommand) {
        return nullptr;
    }
    return kRoutes[id - kFirstRoutedCommand];
}

int CRoomUILogic::OnCommand(unsigned id, INT_PTR param)
{
    // An id without a route is dropped without a log line, and the result is 0 either way, so a
    // caller cannot tell whether anything ran.
    CommandRoute route = _FindCommandRoute(id);
    if (route) {
        route(*this, param);
    }
    return 0;
}

// ---- notices

void CRoomUILogic::ShowToast(const std::wstring& text)
{
    ToastInfo* record = new ToastInfo;  // freed by the window, or by PostToast when the post fails
    record->duration = 3000;
    record->text = text;
    // Ownership passes on here, so the record must not be touched after this call.
    PostToast(record);
}

void CRoomUILogic::PostToast(ToastInfo* record)
{
    if (!record) {
        GLog::ErrorLog("CRoomUILogic::PostToast: no record");
        return;
    }
    // After a successful post the window may already have handled and freed the record on its UI
    // thread, so it is used again only when the post failed.
    if (!_PostUIEvent(UICMD_SHOW_TOAST, reinterpret_cast<INT_PTR>(record))) {
        delete record;
    }
}

void CRoomUILogic::HideMessage(const std::wstring& text)
{
    std::wstring* record = new std::wstring(text);  // freed by the window, or here when the post fails
    if (!_PostUIEvent(UICMD_HIDE_MESSAGE, reinterpret_cast<INT_PTR>(record))) {
        delete record;
    }
}

void CRoomUILogic::_ShowErrorMessage(const std::wstring& errorId, const std::wstring& message)
{
    _ErrorShowData* record = new _ErrorShowData;  // freed by the window, or here when the post fails
    record->errorId = errorId;
    // Kind 0 goes with the posted UICMD_SHOW_ERROR, so this returns without waiting for the user,
    // unlike ShowError.
    record->kind = 0;
    record->message = message;
    if (!_PostUIEvent(UICMD_SHOW_ERROR, reinterpret_cast<INT_PTR>(record))) {
        delete record;
    }
}

void CRoomUILogic::ShowError(const std::wstring& errorId, const std::wstring& message)
{
    // The window is checked before the record is created, because SendEvent returns nothing that
    // could show the record was not taken.
    ILiveWindow* window = m_window.load();
    if (!window) {
        GLog::ErrorLog("CRoomUILogic::ShowError: not shown, no window");
        return;
    }
    _ErrorShowData* record = new _ErrorShowData;  // freed by the window while it handles the send
    record->errorId = errorId;
    record->kind = 1;
    record->message = message;
    // Calls the window directly: _SendUIEvent loads the pointer again and would drop the command
    // silently if it had become null, leaving the record without an owner.
    window->SendEvent(UICMD_SHOW_FATAL_ERROR, reinterpret_cast<INT_PTR>(record));
}

// The records and their commands as the records say (room_commands.h).
void FreeCommandRecord(unsigned id, INT_PTR param)
{
    if (!param)
        return;
    // An INT_PTR has lost its type, so each id must be paired with the type its sender allocated;
    // deleting through another type is undefined behavior. A new command that carries a record
    // needs a case here.
    switch (id) {
    case UICMD_SHOW_TOAST:
        delete reinterpret_cast<ToastInfo*>(param);
        break;
    case UICMD_SHOW_ERROR:
    case UICMD_SHOW_FATAL_ERROR:
        delete reinterpret_cast<_ErrorShowData*>(param);
        break;
    case UICMD_HIDE_MESSAGE:
        delete reinterpret_cast<std::wstring*>(param);
        break;
    // Other commands carry integers such as a uid or a page, which must not be treated as
    // addresses.
    default:
        break;
    }
}

// ---- the window link

bool CRoomUILogic::_PostUIEvent(unsigned id, INT_PTR param)
{
    ILiveWindow* window = m_window.load();
    if (!window) {
        // No window is an ordinary state and is not logged, whereas a refused post is. Both return
        // false, so the caller frees its record in either case.
        return false;
    }
    if (!window->PostEvent(id, param)) {
        GLog::ErrorLogFmt("CRoomUILogic::_PostUIEvent: the window refused the command, id=%u", id);
        return false;
    }
    return true;
}

// Gives no result when the window is missing, so it suits integer parameters; a heap record would
// be left without an owner.
void CRoomUILogic::_SendUIEvent(unsigned id, INT_PTR param)
{
    ILiveWindow* window = m_window.load();
    if (window) {
        window->SendEvent(id, param);
    }
}
