// The classroom's numbered UI commands and their central receiver.
//
// The room logic, the signalling, the audio/video events and the windows
// talk to each other through commands: an id and one pointer-sized
// parameter that carries an integer (a uid, a page, a state) or the address
// of a heap record. `CRoomUILogic::OnCommand` either does the work itself
// (models, room logic, signalling, helper processes) or hands the command on
// to the classroom window, which runs it on the UI thread.
//
// A record passed by address has exactly one owner: the receiver named in
// the record's comment. A record whose post fails is freed by the poster.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "classroom/model/ui_commands.h"

class CStudentModel;

// ---- records that travel as a command's parameter

// Commands 23, 46 and 47; owned by `CRoomUILogic::OnShareScreen`.
struct _ShareScrrenData {
    int32_t action = 0;  // 1 start, 0 stop (one byte used)
    int32_t shareType = 0;  // 1 the rectangle, 2 the window
    HWND shareWindow = nullptr;
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// Command 52; owned by the classroom window.
struct ToastInfo {
    int32_t duration = 3000;  // ms
    std::wstring text;
};

// Commands 55 (kind 0, shown without waiting) and 57 (kind 1, shown while
// the sender waits); owned by the classroom window.
struct _ErrorShowData {
    std::wstring errorId;
    int32_t kind = 0;
    std::wstring message;
};

// Command 56 carries a heap `std::wstring`, owned by the classroom window.

// Frees the record a command carries (52, 55, 56, 57); nothing for a command
// that carries none, or for a null parameter. Used by whoever owns it.
void FreeCommandRecord(unsigned id, INT_PTR param);

// Anything that receives numbered commands: the room commands, the
// classroom window and its regions.
class ICommandHandler {
public:
    virtual ~ICommandHandler() = default;
    virtual int OnCommand(unsigned id, INT_PTR param) = 0;
};

// The classroom window as the room commands see it. `PostEvent` queues the
// command for the window's UI thread and returns false when it could not
// (the caller then frees a record it passed); `SendEvent` runs it on the UI
// thread before returning. Tests put a recording sink in its place.
class ILiveWindow {
public:
    virtual HWND GetHwnd() = 0;
    virtual int GetScale() = 0;  // percent
    virtual bool PostEvent(unsigned id, INT_PTR param) = 0;
    virtual void SendEvent(unsigned id, INT_PTR param) = 0;

protected:
    ~ILiveWindow() = default;
};

class CRoomUILogic : public ICommandHandler {
public:
    CRoomUILogic() = default;
    ~CRoomUILogic() override = default;
    CRoomUILogic(const CRoomUILogic&) = delete;
    CRoomUILogic& operator=(const CRoomUILogic&) = delete;

    // ---- the window link (the window sets itself when its UI starts and
    // null when it stops; read from every thread)
    void SetLiveDlg(ILiveWindow* window) { m_window.store(window); }
    HWND GetLiveDlg();
    int GetWindowScale();

    // ---- dispatch; always 0
    int OnCommand(unsigned id, INT_PTR param) override;

    // ---- notices to the window
    void ShowToast(const std::wstring& text);
    void PostToast(ToastInfo* record);
    void HideMessage(const std::wstring& text);
    void _ShowErrorMessage(const std::wstring& errorId, const std::wstring& message);
    void ShowError(const std::wstring& errorId, const std::wstring& message);

    // ---- screen share, second camera, student share
    void OnShareScreen(_ShareScrrenData* record);
    bool ShareLeftArea(bool on);
    void RequestShareScreen(bool on, _ShareScrrenData* record);
    void OnResetShareScreen();
    void OnShowCamera2();
    void OnReserCamera2();
    void ShowHighmeter(bool show);
    void OnUpdateShowHighMeter();
    void OnTeacherSecondStreamChanged();
    void OnChangeStudentShareScreen(int uid);
    void _OnChangeStudentShareCamera(int uid);
    void OnToggleStuShareToAll();
    void OnStopStuShare();
    void SendStuShare(bool refresh);
    void ApplyStuShareVideo();
    void StopStudentShareView(int uid);
    void StartStudentShare(int uid);
    void StopStudentShare(int uid);
    void OnStudentShareFailed(int uid);
    static bool IsShareAreaLargeEnough(const RECT& rect);

    // ---- local devices and participants' device states
    void OnSwitchLocalMicphone(int uid);
    void OnSwitchLocalCamera(int uid);
    void OpenLocalMicphone(bool on);
    void OpenLocalCamera(bool on);
    void OnChangeStudentMicphone(int uid);
    void OnChangeStudentCamera(int uid);
    void SetStudentMicphoneEnabled(const std::shared_ptr<CStudentModel>& student, bool on);
    void SetStudentMicphoneEnabledByUid(int uid, bool on);
    void SendControlMicphoneTo(int uid, bool on);
    void SendControlCameraTo(int uid, bool on);
    void OnOpenAllStudentsMicphone();
    void OnCloseAllStudentsMicphone();
    void OnCloseLocalDevices();
    void OnApplyDevices();
    void ApplySavedDevices();
    void OnReopenLocalDevices();
    void OnMicphoneStateChanged(int uid);
    void OnCameraStateChanged(int uid);
    void OnAudioVolumeChanged(int uid);
    void OnNetworkQualityChanged(int uid);

    // ---- class flow, class mode, participants
    void OnStartClass();
    void OnClassStarted();
    void OnFinishClass();
    void OnClassFinished();
    void OnLeaveClass();
    void OnTeacherEntered(int uid);
    void OnTeacherLeft(int uid);
    void OnStudentEntered(int uid);
    void OnStudentLeft(int uid);
    void PostStudentsChanged();
    void OnSwitchClassMode();
    void OnSetClassSubMode(int subMode);
    void NotifyClassModeChanged();
    void OnSwitchPluginPage(int page);

    // The pause of `ApplySavedDevices` before the devices are used (1000 ms;
    // tests shorten it).
    void SetApplyDevicesPauseMs(int ms) { m_applyDevicesPauseMs = ms; }

protected:
    // Dropped without a window; a record passed by address is freed by the
    // caller when this returns false.
    bool _PostUIEvent(unsigned id, INT_PTR param);
    void _SendUIEvent(unsigned id, INT_PTR param);

private:
    // One entry of the dispatch table: what a command id does.
    typedef void (*CommandRoute)(CRoomUILogic& self, INT_PTR param);
    // The route of an id, or null for ids without an entry.
    static CommandRoute _FindCommandRoute(unsigned id);

    std::atomic<ILiveWindow*> m_window{nullptr};
    int m_applyDevicesPauseMs = 1000;
};
