// The classroom window: one kit host over the work area that shows the
// loading view until the class room is ready, then the class room in three
// stacked layers. The classroom logic reaches it only through its command
// transport (`ILiveWindow`).
//
// Command transport: no address crosses a window message. Commands wait in
// the window's own locked queue; a post queues the pair and wakes the window
// with a bare 1025, a send from another thread queues it under a ticket and
// sends 1026 with that ticket. A message from anywhere else can therefore
// neither run nor free anything of its choosing.
//
// Records (52 `ToastInfo`, 55 and 57 `_ErrorShowData`, 56 `std::wstring`):
// once `PostEvent` accepted one, the window frees it exactly once, also when
// it cannot show it or goes with it still queued; `PostEvent` answering false
// leaves it with the poster. A record handed to `SendEvent` is the window's
// in every case.
#pragma once

#include <windows.h>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "classroom/room/room_commands.h"
#include "roomvane/ui_logic.h"
#include "classroom_ui/live_devices_dlg.h"
#include "platform/soui/controls.h"
#include "platform/soui/host_wnd.h"
#include "platform/soui/realwnd.h"

class CLiveMessageBox;
class CRealWndLayer;
class CCtrlWndLayer;
class CTopWndLayer;

class CLiveDlg : public SOUI::SHostWnd, public ILiveWindow, public IUILogicOwner {
public:
    // One command on its way to the UI thread.
    struct UICmdParams {
        unsigned id = 0;
        INT_PTR param = 0;
    };
    enum : UINT {
        UM_LIVE_POST_EVENT = WM_USER + 1,  // a bare wake-up
        UM_LIVE_SEND_EVENT = WM_USER + 2,  // wParam: the ticket of a send
        UM_LIVE_SEND_EVENT_2 = WM_USER + 3,  // handled as 1026
        UM_MAIN_LIVE_QUIT = WM_USER + 6,  // to Hubvane's main window, wParam: exit code
    };
    enum : UINT_PTR {
        kStartClassTimer = 1002,
        kToastTimer = 1003,
    };

    CLiveDlg();
    ~CLiveDlg() override;

    // ILiveWindow, IUILogicOwner
    HWND GetHwnd() override { return m_hWnd; }
    int GetScale() override { return SOUI::SHostWnd::GetScale(); }
    bool PostEvent(unsigned id, INT_PTR param) override;
    void SendEvent(unsigned id, INT_PTR param) override;
    void OnLayerCommand(int id, INT_PTR param1, INT_PTR param2) override {}

    // UI thread: runs one command; takes the record of 52, 55, 56 and 57.
    virtual int OnEvent(unsigned id, INT_PTR param);

    bool CanClose() const { return !m_closing && !m_closeBlocked; }
    bool IsExiting() const { return m_exiting; }
    bool IsLayoutReady() const { return m_layoutReady; }
    // What the window holds (null until the class room is set up).
    CRealWndLayer* GetRealWndLayer() const { return m_realLayer; }
    CCtrlWndLayer* GetCtrlLayer() const { return m_ctrlLayer; }
    CTopWndLayer* GetTopLayer() const { return m_topLayer; }
    CLiveMessageBox* GetNoticeBox() const { return m_noticeBox; }
    CLiveMessageBox* GetFatalBox() const { return m_fatalBox; }
    // Commands queued and not yet run.
    size_t QueuedCommandCount() const;

    BEGIN_MSG_MAP_EX(CLiveDlg)
    MSG_WM_CREATE(OnCreate)
    MSG_WM_INITDIALOG(OnInitDialog)
    MSG_WM_SIZE(OnSize)
    MSG_WM_MOVE(OnMove)
    MSG_WM_TIMER(OnTimer)
    MESSAGE_HANDLER_EX(UM_LIVE_POST_EVENT, OnPostedEvents)
    MESSAGE_HANDLER_EX(UM_LIVE_SEND_EVENT, OnSentEvent)
    MESSAGE_HANDLER_EX(UM_LIVE_SEND_EVENT_2, OnSentEvent)
    MSG_WM_CLOSE(OnClose)
    MSG_WM_DESTROY(OnDestroy)
    CHAIN_MSG_MAP(SOUI::SHostWnd)
    END_MSG_MAP()

    EVENT_MAP_BEGIN()
    EVENT_NAME_COMMAND(L"btn_close", OnCloseButton)
    EVENT_NAME_COMMAND(L"btn_min", OnMinButton)
    EVENT_NAME_COMMAND(L"btn_settings", OpenDevicesDlg)
    EVENT_NAME_COMMAND(L"btn_exit", OnExitButton)
    EVENT_MAP_END()

protected:
    // ---- start-up
    int OnCreate(LPCREATESTRUCT cs);
    BOOL OnInitDialog(HWND focus, LPARAM lParam);
    // Checks the room's managers, hooks this window into the room commands
    // and starts the class-room query.
    virtual void StartUi();
    // Log-off message, leaves both channels, unhooks the window, stops the
    // managers.
    virtual void StopUi();
    void StartUpdateClassRoom();
    // Rebuilds the class's page list; false when a class tool is known but
    // not installed (the box then comes once the class room is set up).
    bool CheckClassPluginsInstalled();
    void BuildClassPluginPages();
    void AddClassPlugins();

    // ---- layout
    void SyncLayerPositions();
    void UpdateLayoutMetrics();
    void UpdateScreenRects();
    void OnSize(UINT type, SOUI::CSize size);
    void OnMove(SOUI::CPoint pt);
    void OnTimer(UINT_PTR id);

    // ---- what the window shows
    void ForwardEvent(unsigned id, INT_PTR param);
    void UpdateClassStatusToast();
    void UpdateRecordingMarks();
    void ShowToast(const ToastInfo& toast);
    void ShowNotice(const _ErrorShowData& record);
    void HideNotice();
    void ShowFatalError(const _ErrorShowData& record);
    // The box made once and kept: made without parent, centred on this window.
    CLiveMessageBox* MakeBox(CLiveMessageBox*& box);
    void ShowBox(CLiveMessageBox* box, const std::wstring& message, bool leaveOnConfirm);

    // ---- closing
    void OnClose();
    void OnDestroy();
    void ExitRoom();
    void OnCloseButton();
    void OnMinButton();
    // Runs the devices dialog modally; a saved choice is applied (89, 90,
    // 91) unless the window began its exit meanwhile. A second request while
    // the dialog runs ends it with 2.
    void OpenDevicesDlg();
    void OnExitButton();
    bool ConfirmFinishClass();

    // ---- transport
    LRESULT OnPostedEvents(UINT msg, WPARAM wp, LPARAM lp);
    LRESULT OnSentEvent(UINT msg, WPARAM wp, LPARAM lp);
    // Takes every queued command away (the window goes) and frees their
    // records.
    void DropQueuedCommands();

    // The window's state, in the order the classroom needs it.
    LONG_PTR m_savedExStyle = 0;
    bool m_layoutReady = false;
    bool m_roomSetUp = false;
    CLiveMessageBox* m_noticeBox = nullptr;  // own reference
    CLiveMessageBox* m_fatalBox = nullptr;  // own reference
    std::mutex m_noticeLock;  // held while a notice is shown
    SOUI::SWindow* m_clientView = nullptr;
    SOUI::SAutoRefPtr<CLiveDevicesDlg> m_devicesDlg;  // while it runs
    SOUI::SWindow* m_loadingView = nullptr;
    CRealWndLayer* m_realLayer = nullptr;  // an element of this window
    CCtrlWndLayer* m_ctrlLayer = nullptr;  // data of m_ctrlLayerWnd, owned by the handler
    CTopWndLayer* m_topLayer = nullptr;  // data of m_topLayerWnd, owned by the handler
    SOUI::SRealWnd* m_ctrlLayerWnd = nullptr;
    SOUI::SRealWnd* m_topLayerWnd = nullptr;
    SOUI::SImageWnd* m_recordMark = nullptr;
    SOUI::SGifPlayer* m_recordAnimation = nullptr;
    SOUI::SWindow* m_statusText = nullptr;
    SOUI::SWindow* m_finishButton = nullptr;
    SOUI::SWindow* m_toast = nullptr;
    bool m_closing = false;
    bool m_closeBlocked = false;
    bool m_exiting = false;

    // The command queue (under m_cmdLock).
    mutable std::mutex m_cmdLock;
    HWND m_cmdHwnd = nullptr;  // the window that takes commands; null once it goes
    DWORD m_uiThread = 0;
    std::deque<std::unique_ptr<UICmdParams>> m_posted;
    std::map<WPARAM, std::unique_ptr<UICmdParams>> m_sent;  // by ticket
    WPARAM m_lastTicket = 0;
};
