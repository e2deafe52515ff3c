// The modal picker of what the teacher shares: a tab of screens and a tab of
// application windows, each a tile view of thumbnails with titles, filled
// from the process-wide capture-source list. The slow enumeration runs on a
// worker thread once per opening; the UI thread owns the lists and views.
//
// The worker never touches the dialog object: it gets the thumbnail size and
// the dialog's handles before it starts, and its result reaches the dialog
// through a task on the dialog's root element (dropped when that element is
// gone) guarded by a token of its own opening, cleared in WM_DESTROY. A dialog
// closed and opened again never hears from an old worker.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>

#include "media/capture_source_list.h"
#include "platform/soui/controls.h"
#include "platform/soui/host_wnd.h"

// What the user chose. kind 0: a screen, its area in `rect`; kind 1: an
// application window, its handle in `window` (a 32-bit value holds every
// window handle, on 64-bit systems too).
struct CaptureSelectedInfo {
    int kind = 0;
    LONG window = 0;
    RECT rect = {0, 0, 0, 0};

    HWND GetWindow() const { return static_cast<HWND>(LongToHandle(window)); }
};

// The tiles of one list: a picture ("itemimage") and a title ("itemtext")
// per record. The list belongs to the dialog; the adapter only looks at it.
class CAdapterCaptureList : public SOUI::SAdapterBase {
public:
    explicit CAdapterCaptureList(const std::shared_ptr<CCaptureList>& list) : m_list(list) {}

    int getCount() override;
    // A record without a thumbnail leaves the tile's picture as it is.
    void getView(int position, SOUI::SWindow* pItem, pugi::xml_node xmlTemplate) override;

    // Copies a captured picture into a kit bitmap, opaque (the capture leaves
    // the alpha byte 0, and the kit draws pictures with their alpha).
    static bool CopyThumbnail(const UTIL::CBitmapData& source, SOUI::IBitmap* target);

private:
    std::weak_ptr<CCaptureList> m_list;
};

class CCaptureSelectDlg : public SOUI::SHostDialog {
public:
    enum : UINT { UM_CAPTURE_REFRESH = WM_USER + 1 };  // the lists are ready, or the tab changed
    enum : int { kTabScreens = 0, kTabApps = 1 };
    enum : INT_PTR { kResultOk = 1, kResultCancel = 2 };
    // The thumbnail's size in dp (pixels at the dialog's scale).
    static const int kThumbWidthDp = 180;
    static const int kThumbHeightDp = 160;

    CCaptureSelectDlg();
    ~CCaptureSelectDlg() override;

    // Empty unless OK was pressed with a tile of the current tab selected.
    std::shared_ptr<CaptureSelectedInfo> GetSelection() const { return m_selection; }

    // For tests: the tab shown, whether the enumeration is still awaited,
    // the views and lists, and the workers still running in the process.
    int GetCurrentTab() const { return m_currentTab; }
    bool IsBusy() const { return m_busy; }
    SOUI::STileView* GetScreensView() const { return m_screensView; }
    SOUI::STileView* GetWindowsView() const { return m_windowsView; }
    std::shared_ptr<CCaptureList> GetScreensList() const { return m_screensList; }
    std::shared_ptr<CCaptureList> GetWindowsList() const { return m_windowsList; }
    static int RunningWorkerCount();
    // How many times the lists were refilled in this process.
    static int RefreshCount();

    BEGIN_MSG_MAP_EX(CCaptureSelectDlg)
    MSG_WM_INITDIALOG(OnInitDialog)
    MSG_WM_DESTROY(OnDestroy)
    MESSAGE_HANDLER_EX(UM_CAPTURE_REFRESH, OnRefreshLists)
    CHAIN_MSG_MAP(SOUI::SHostDialog)
    END_MSG_MAP()

    EVENT_MAP_BEGIN()
    EVENT_NAME_COMMAND(L"btn_close", OnClose)
    EVENT_NAME_COMMAND(L"btn_close_", OnClose)
    EVENT_NAME_COMMAND(L"btn_selectOk", OnOk)
    EVENT_NAME_COMMAND(L"btn_screen", OnBtnScreen)
    EVENT_NAME_COMMAND(L"btn_app", OnBtnApp)
    EVENT_MAP_END()

protected:
    BOOL OnInitDialog(HWND focus, LPARAM lParam);
    void OnDestroy();
    LRESULT OnRefreshLists(UINT msg, WPARAM wParam, LPARAM lParam);

    void OnClose();
    void OnOk();
    void OnBtnScreen();
    void OnBtnApp();
    bool OnSelChanged(SOUI::EventArgs* e);

    void ShowScreenTab(bool show);
    void ShowAppTab(bool show);
    bool HasSelection();
    void UpdateOkButton();
    void TakeSelection();

private:
    // Looks a tile view up once and prepares it: selection event, scale,
    // no scroll bar.
    SOUI::STileView* _PrepareView(const wchar_t* name);
    void _ShowTab(SOUI::STileView* view, SOUI::SAutoRefPtr<CAdapterCaptureList>& adapter,
                  const std::shared_ptr<CCaptureList>& list, bool show);
    // Checks `own` and unchecks `other`, makes `tab` current and asks for a
    // refill; nothing when `own` is missing or already checked.
    void _SwitchTab(const wchar_t* own, const wchar_t* other, int tab);
    // The current tab's record at its view's selection, or null.
    std::shared_ptr<CaptureWndInfo> _SelectedRecord();
    void _StartWorker();
    static unsigned __stdcall _CaptureWorker(void* context);

    std::shared_ptr<CaptureSelectedInfo> m_selection;
    int m_currentTab = kTabApps;
    SOUI::STileView* m_screensView = nullptr;  // children of the dialog, owned by its tree
    SOUI::STileView* m_windowsView = nullptr;
    SOUI::SAutoRefPtr<CAdapterCaptureList> m_screensAdapter;
    SOUI::SAutoRefPtr<CAdapterCaptureList> m_windowsAdapter;
    std::shared_ptr<CCaptureList> m_screensList;
    std::shared_ptr<CCaptureList> m_windowsList;
    bool m_busy = false;
    // This opening's token: true from WM_INITDIALOG until WM_DESTROY.
    std::shared_ptr<std::atomic<bool>> m_alive;
};
