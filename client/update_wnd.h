// The update progress dialog: downloads the offered client installer (the
// updater) over https into the download folder, checks its MD5 against the
// offer, its signature and its publisher, and starts it hidden. Ends itself
// with 2 once its download thread has finished, whatever the outcome; a
// failed check shows one error box first.
//
// The dialog lives on the UI thread; the download thread reaches nothing of
// it but the job block they share, so a thread that outlives the dialog
// touches nothing freed.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/scoped_handle.h"
#include "platform/soui/controls.h"
#include "platform/soui/host_wnd.h"
#include "plugins/plugin_item_data.h"

class CConfigIni;

class UpdateWndEx : public SOUI::SHostDialog, public TAVIX::CPluginItemData {
public:
    enum : INT_PTR { kResultDone = 2 };
    enum : UINT_PTR { kRefreshTimer = 1001 };
    static const UINT kRefreshMs = 200;
    // How long the dialog object waits for a thread still running when it
    // goes away (its window destroyed by other means).
    static const DWORD kJoinMs = 10000;

    // What the download thread uses; the dialog and the thread each hold it.
    struct SJob {
        // From the offer, copied on the UI thread.
        int updateType = 0;
        std::string url;  // UTF-8
        std::wstring md5;
        std::wstring path;  // where the updater goes
        std::shared_ptr<CConfigIni> config;
        std::vector<std::string> trustedSigners;
        int64_t maxBytes = 0;

        std::atomic<bool> running{false};
        std::atomic<bool> cancel{false};
        std::atomic<bool> showError{false};  // the error box, shown by the UI thread
        // The download figures the thread writes and the dialog copies.
        TAVIX::CPluginItemData figures;
    };

    UpdateWndEx();
    ~UpdateWndEx() override;

    // The download folder's updater: where it is downloaded to, and the only
    // file the stored "lastUpdateFile" may make this dialog delete.
    static std::wstring UpdaterPath();

    BEGIN_MSG_MAP_EX(UpdateWndEx)
    MSG_WM_INITDIALOG(OnInitDialog)
    MSG_WM_TIMER(OnTimer)
    MSG_WM_CLOSE(OnClose)
    CHAIN_MSG_MAP(SOUI::SHostDialog)
    END_MSG_MAP()

    EVENT_MAP_BEGIN()
    EVENT_NAME_COMMAND(L"btn_cancel_up", OnCancel)
    EVENT_MAP_END()

protected:
    BOOL OnInitDialog(HWND focus, LPARAM lParam);
    void OnTimer(UINT_PTR id);
    // Alt+F4 and WM_CLOSE: a cancel while the thread runs; the dialog
    // ends only from its timer.
    void OnClose();
    void OnCancel();
    void UpdateProgress();

    static unsigned __stdcall _DownloadThread(void* context);
    static bool DownLoadFile(SJob& job);
    static bool InstallFile(SJob& job);
    static int OnDownloadProgress(int64_t total, int64_t now, const char* rateText, void* user);

private:
    std::shared_ptr<SJob> m_job;
    CScopedHandle m_thread;
    bool m_asking = false;  // the cancel question is open
    SOUI::SProgress* m_bar = nullptr;
    SOUI::SWindow* m_recvPercent = nullptr;
    SOUI::SWindow* m_desInfo = nullptr;
};
