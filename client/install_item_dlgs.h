// The item dialogs of the software installer: one modal dialog per item,
// with one worker (install_item_worker.h) that downloads the item and runs
// its install step. The dialog shows the worker's state and progress and
// ends with 1 (installed), 7 (failed) or 2 (cancelled or closed).
//
// UI thread only.
#pragma once

#include <windows.h>

#include <memory>

#include "client/install_item.h"
#include "client/install_item_worker.h"
#include "common/scoped_handle.h"
#include "platform/soui/controls.h"
#include "platform/soui/host_wnd.h"

// What the three dialogs share: the item, the callback for the page's status
// 1, and the worker with its thread.
class CInstallPluginBase {
public:
    CInstallPluginBase(const CSoftwareItemInfo& item, IInstallPluginCallback* callback);
    // Stops the worker; a worker that is still running keeps its own share of
    // the state it uses and only posts to a window that is gone.
    virtual ~CInstallPluginBase();
    CInstallPluginBase(const CInstallPluginBase&) = delete;
    CInstallPluginBase& operator=(const CInstallPluginBase&) = delete;

    std::wstring GetFilePath() const;
    std::wstring GetBatPath() const;
    // Makes the worker for the dialog's window and starts its thread.
    virtual bool Start();
    // Stops the worker and waits for its thread at most 1000 ms.
    virtual void Stop();
    virtual HWND GetHwnd() = 0;

    // The worker, once started (for tests).
    const std::shared_ptr<CInstallWorker>& GetWorker() const { return m_worker; }

protected:
    virtual std::shared_ptr<CInstallWorker> MakeWorker(HWND target, const SInstallWorkerSetup& setup) = 0;

    // The controls every item dialog has; null when the layout lacks them.
    void FindControls(SOUI::SHostWnd& host, const wchar_t* downloading, const wchar_t* installing,
                      const wchar_t* completed);
    // Makes one of the three state texts (0 downloading, 1 installing, 2
    // completed) visible and hides the other two.
    void ShowStateText(int which);
    void ShowProgress(int percent);
    // The page's status 1, while the dialog is open.
    void ReportInstallStarted();

    CSoftwareItemInfo m_item;
    IInstallPluginCallback* m_callback;
    SOUI::SProgress* m_progress = nullptr;
    SOUI::SWindow* m_percent = nullptr;
    SOUI::SWindow* m_stateTexts[3] = {};

private:
    std::shared_ptr<CInstallWorker> m_worker;
    CScopedHandle m_thread;
};

// The message map and button events the three dialogs share; each names its
// own state handler.
#define INSTALL_ITEM_DLG_MAPS(theClass)                                                                                \
    BEGIN_MSG_MAP_EX(theClass)                                                                                         \
    MSG_WM_INITDIALOG(OnInitDialog)                                                                                    \
    MSG_WM_CLOSE(OnCancel)                                                                                             \
    MESSAGE_HANDLER_EX(UM_INSTALL_STATE, OnInstallState)                                                               \
    MESSAGE_HANDLER_EX(UM_INSTALL_PROGRESS, OnInstallProgress)                                                         \
    MESSAGE_HANDLER_EX(UM_INSTALL_STARTED, OnInstallStarted)                                                           \
    MESSAGE_HANDLER_EX(UM_INSTALL_SCRIPTLOG, OnScriptLog)                                                              \
    CHAIN_MSG_MAP(SOUI::SHostDialog)                                                                                   \
    END_MSG_MAP()                                                                                                      \
    EVENT_MAP_BEGIN()                                                                                                  \
    EVENT_NAME_COMMAND(L"btn_close", OnCancel)                                                                         \
    EVENT_NAME_COMMAND(L"btn_cancel", OnCancel)                                                                        \
    EVENT_NAME_COMMAND(L"btn_ok", OnOk)                                                                                \
    EVENT_MAP_END()

// The handlers the three dialogs share (defined together in the source file);
// each dialog has its own OnInstallSucceeded.
#define INSTALL_ITEM_DLG_HANDLERS()                                                                                    \
    std::shared_ptr<CInstallWorker> MakeWorker(HWND target, const SInstallWorkerSetup& setup) override;                \
    void OnCancel();                                                                                                   \
    LRESULT OnInstallState(UINT msg, WPARAM wParam, LPARAM lParam);                                                    \
    LRESULT OnInstallProgress(UINT msg, WPARAM wParam, LPARAM lParam);                                                 \
    LRESULT OnInstallStarted(UINT msg, WPARAM wParam, LPARAM lParam);

// "exe": downloads the file and runs it hidden with its parameters once its
// signature verifies.
class CAppInstallDlg : public SOUI::SHostDialog, public CInstallPluginBase {
public:
    CAppInstallDlg(const CSoftwareItemInfo& item, IInstallPluginCallback* callback);
    HWND GetHwnd() override { return m_hWnd; }

    INSTALL_ITEM_DLG_MAPS(CAppInstallDlg)

protected:
    INSTALL_ITEM_DLG_HANDLERS()
    BOOL OnInitDialog(HWND focus, LPARAM lParam);
    void OnOk() {}
    void OnInstallSucceeded();
    LRESULT OnScriptLog(UINT, WPARAM, LPARAM) { return 0; }
};

// "bat" and "exe_bat": runs the script and shows its output; success needs
// "btn_ok".
class CmdScriptDlg : public SOUI::SHostDialog, public CInstallPluginBase {
public:
    CmdScriptDlg(const CSoftwareItemInfo& item, IInstallPluginCallback* callback);
    HWND GetHwnd() override { return m_hWnd; }

    INSTALL_ITEM_DLG_MAPS(CmdScriptDlg)

protected:
    INSTALL_ITEM_DLG_HANDLERS()
    BOOL OnInitDialog(HWND focus, LPARAM lParam);
    void OnOk();
    void OnInstallSucceeded();
    LRESULT OnScriptLog(UINT msg, WPARAM wParam, LPARAM lParam);

    SOUI::SRichEdit* m_log = nullptr;
    SOUI::SWindow* m_ok = nullptr;
};

// "zip", "7z" and "file": extracts the archive into the item's destination.
class CDownloadFileDlg : public SOUI::SHostDialog, public CInstallPluginBase {
public:
    CDownloadFileDlg(const CSoftwareItemInfo& item, IInstallPluginCallback* callback);
    HWND GetHwnd() override { return m_hWnd; }

    INSTALL_ITEM_DLG_MAPS(CDownloadFileDlg)

protected:
    INSTALL_ITEM_DLG_HANDLERS()
    BOOL OnInitDialog(HWND focus, LPARAM lParam);
    void OnOk() {}
    void OnInstallSucceeded();
    LRESULT OnScriptLog(UINT, WPARAM, LPARAM) { return 0; }
};
