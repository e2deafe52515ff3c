/*
 * Runs the update dialog: a worker thread downloads the updater, checks its MD5 and signature and
 * starts it, while the dialog shows the progress. Both sides share one job object. The thread
 * writes the figures under their lock and clears "running" as its last step; a timer copies the
 * figures to the controls and ends the dialog once "running" is false. Cancelling only sets a
 * flag, which the transfer's progress callback turns into an abort.
 */
#include "client/update_wnd.h"

#include <shellapi.h>

#include <algorithm>
#include <cwctype>
#include <string>
#include <vector>

#include "client/control_center.h"
#include "client/data_center.h"
#include "client/login_logic.h"
#include "client/trust_checks.h"
#include "common/config_ini.h"
#include "common/deploy_settings.h"
#include "common/md5.h"
#include "common/net/http_transfer.h"
#include "common/path_manager.h"
#include "common/system_utils.h"
#include "common/thread_utils.h"
#include "common/utf8.h"
#include "platform/glog/glog.h"
#include "platform/soui/app.h"
#include "shell/texts.h"

namespace {

using TAVIX::Text;

const wchar_t kUpdaterName[] = L"tavix_client_mainupdate.exe";

std::wstring Lower(std::wstring text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
    return text;
}

std::wstring FullPath(const std::wstring& path)
{
    if (path.empty())
        return std::wstring();
    // The first call returns the size with the terminator, the second the length without it: 5 and
    // then 4 for "C:\a". A length that is not below the size means that the path did not fit.
    const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (!size)
        return std::wstring();
    std::wstring full(size, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), size, &full[0], nullptr);
    if (!length || length >= size)
        return std::wstring();
    full.resize(length);
    return full;
}

bool IsHttps(const std::string& url)
{
    static const char kScheme[] = "https://";
    if (url.size() <= sizeof(kScheme) - 1)
        return false;
    for (size_t i = 0; i + 1 < sizeof(kScheme); ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != kScheme[i])
            return false;
    return true;
}

// The stored updater of an earlier run is deleted, but only when it is the
// download folder's own: the settings file is not protected, so any other
// path there is left alone.
void DeleteLastUpdater(const CConfigIni* config, const std::wstring& updater)
{
    const std::wstring last = config ? config->GetLastUpdateFile() : std::wstring();
    if (last.empty())
        return;
    const std::wstring full = FullPath(last);
    // Both paths are made absolute and lower case, so two spellings of the same file compare
    // equal.
    if (full.empty() || Lower(full) != Lower(FullPath(updater))) {
        GLog::InfoLogFmt("UpdateWndEx: lastUpdateFile is not the download folder's updater, left alone: %s",
                         WideToUtf8(last.c_str()).c_str());
        return;
    }
    if (FileExists(full.c_str()) && !DeleteFileW(full.c_str()))
        GLog::InfoLogFmt("UpdateWndEx: the last updater could not be deleted (%lu)", GetLastError());
}

}  // namespace

UpdateWndEx::UpdateWndEx() : SOUI::SHostDialog(L"LAYOUT:xml_progress"), m_job(std::make_shared<SJob>()) {}

UpdateWndEx::~UpdateWndEx()
{
    if (!m_thread.IsValid())
        return;
    // Only when the window went away by other means: stop the transfer and
    // wait for the thread; one that does not end in time keeps the job alive.
    m_job->cancel = true;
    JoinThread(m_thread.Get(), kJoinMs, "UpdateWndEx");
}

std::wstring UpdateWndEx::UpdaterPath()
{
    return std::wstring(CPathManager::GetInstance().GetDownloadPath()) + kUpdaterName;
}

BOOL UpdateWndEx::OnInitDialog(HWND, LPARAM)
{
    m_bar = FindChildByName2<SOUI::SProgress>(L"dwnprogress");
    m_recvPercent = FindChildByName(L"recvpercent");
    m_desInfo = FindChildByName(L"desInfo");
    if (m_bar)
        m_bar->SetRange(0, 100);

    // The job is filled before the thread starts, since the thread reads these fields without a
    // lock.
    SJob& job = *m_job;
    SControlCenter* center = SControlCenter::GetInstance();
    if (CDataCenter* data = center ? center->GetDataCenter() : nullptr) {
        const AppUpdateInfo& offer = data->GetUpdateInfo();
        job.updateType = offer.updateType;
        job.url = WideToUtf8(offer.url.c_str());
        job.md5 = offer.MD5;
    }
    if (CLoginLogic* login = center ? center->GetLoginLogic() : nullptr)
        job.config = login->GetConfig();
    job.path = UpdaterPath();
    job.trustedSigners = CDeploySettings::GetInstance().GetTextList("update", "trusted_signers");
    // The cast comes before the shift from megabytes to bytes, so 4096 gives 4294967296 instead of
    // overflowing 32 bits.
    job.maxBytes = static_cast<int64_t>(CDeploySettings::GetInstance().GetInt("install", "max_download_mb")) << 20;
    {
        SOUI::SAutoLock lock(job.figures.m_lock);
        job.figures.SetDownloadProgress(0, 0, 0, nullptr);
    }
    UpdateProgress();

    // Set before the start: set afterwards, it could overwrite the false of a thread that had
    // already ended, and the dialog would never close.
    job.running = true;
    m_thread = StartThread(&UpdateWndEx::_DownloadThread, new std::shared_ptr<SJob>(m_job), "UpdateWndEx");
    if (!m_thread.IsValid())
        job.running = false;  // the timer ends the dialog
    SetTimer(kRefreshTimer, kRefreshMs);
    return 0;
}

unsigned __stdcall UpdateWndEx::_DownloadThread(void* context)
{
    // The thread owns the heap-allocated pointer it was handed and frees it on return; its own
    // copy keeps the job alive even when the dialog is gone.
    std::unique_ptr<std::shared_ptr<SJob>> owned(static_cast<std::shared_ptr<SJob>*>(context));
    std::shared_ptr<SJob> job = *owned;
    // This must come before the transfer, because the file it may delete has the same path as the
    // new download.
    DeleteLastUpdater(job->config.get(), job->path);
    if (DownLoadFile(*job))
        InstallFile(*job);
    // Cleared last, after InstallFile has set showError, because the timer reads showError as soon
    // as it sees this.
    job->running = false;
    return 0;
}

bool UpdateWndEx::DownLoadFile(SJob& job)
{
    GLog::InfoLog("UpdateWndEx::DownLoadFile begin\n");
    int result = 1;  // an address that is not https counts as a failed transfer
    if (IsHttps(job.url)) {
        HttpDownloadOptions options;
        options.httpsOnly = true;
        options.maxBytes = job.maxBytes;
        TransferAbortFlags flags;
        flags.abort = &job.cancel;
        options.flags = &flags;
        result = HttpDownloadToFile(job.url, std::string(), job.path, &job, &UpdateWndEx::OnDownloadProgress, options);
    }
    if (!FileExists(job.path.c_str())) {
        GLog::InfoLog(result == CURLE_ABORTED_BY_CALLBACK ? "UpdateWndEx::DownLoadFile user canceled\n"
                                                          : "UpdateWndEx::DownLoadFile download failed\n");
        return false;
    }
    if (result == CURLE_ABORTED_BY_CALLBACK) {
        GLog::InfoLog("UpdateWndEx::DownLoadFile user canceled\n");
        return false;
    }
    GLog::InfoLog("UpdateWndEx::DownLoadFile end\n");
    // A file can exist after a failed transfer too, so only a zero result lets InstallFile run.
    return result == 0;
}

int UpdateWndEx::OnDownloadProgress(int64_t total, int64_t now, const char* rateText, void* user)
{
    SJob& job = *static_cast<SJob*>(user);
    // Without an announced size there is no share to compute, and the figures stay as they are.
    if (total > 0) {
        // A server that sends more than it announced still shows 100.
        const double share = static_cast<double>(now) / static_cast<double>(total) * 100.0;
        // The fraction is cut off, not rounded: 999 of 1000 bytes shows 99, so 100 appears only
        // when all announced bytes are in.
        const int percent = share <= 0.0 ? 0 : share >= 100.0 ? 100 : static_cast<int>(share);
        const std::wstring speed = Utf8ToWide(rateText ? rateText : "");
        SOUI::SAutoLock lock(job.figures.m_lock);
        job.figures.SetDownloadProgress(percent, now, total, speed.c_str());
    }
    // A nonzero return makes the transfer stop with CURLE_ABORTED_BY_CALLBACK, which DownLoadFile
    // reads as the user's cancel.
    return job.cancel ? 1 : 0;
}

bool UpdateWndEx::InstallFile(SJob& job)
{
    GLog::InfoLog("UpdateWndEx::InstallFile begin\n");
    CMD5 md5;
    // Compared in lower case, because the offer may write its digest in capitals.
    if (Lower(md5.GetFileMD5(job.path.c_str())) != Lower(job.md5)) {
        GLog::InfoLog("UpdateWndEx::InstallFile failed md5 not match\n");
        if (FileExists(job.path.c_str()))
            DeleteFileW(job.path.c_str());
        job.showError = true;
        return false;
    }
    // Opened without write or delete sharing and kept open until the updater
    // has started, so the file checked is the file started.
    CScopedHandle file(CreateFileW(job.path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    CTrustChecks trust;
    SSignerInfo signer;
    // The order matters: the signer is filled in only when the signature verifies, and only then
    // is its chain compared with the configured thumbprints.
    if (!file.IsValid() || !trust.VerifySignature(file.Get(), job.path, &signer) ||
        !ChainHasTrustedSigner(signer.chainSha256, job.trustedSigners)) {
        GLog::InfoLog("UpdateWndEx::InstallFile failed signature check\n");
        // Our own handle does not share deletion, so it must be closed before DeleteFileW can
        // succeed.
        file.Reset();
        DeleteFileW(job.path.c_str());
        job.showError = true;
        return false;
    }
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof(info);
    // NOASYNC makes the call finish the launch before it returns, which matters because the handle
    // is released and this thread ends soon after. NO_UI keeps the system's error box away; the
    // timer shows ours.
    info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.lpVerb = L"open";
    info.lpFile = job.path.c_str();
    info.lpParameters = L"";
    info.lpDirectory = L"";
    info.nShow = SW_HIDE;
    if (!ShellExecuteExW(&info)) {
        GLog::InfoLog("UpdateWndEx::InstallFile failed file can't open\n");
        job.showError = true;
        return false;
    }
    file.Reset();
    if (job.config) {
        // Remembered so that DeleteLastUpdater can remove the file on the next update run.
        job.config->SetLastUpdateFile(job.path.c_str());
        if (!job.config->Save())
            GLog::ErrorLog("UpdateWndEx::InstallFile the settings could not be saved");
    }
    return true;
}

void UpdateWndEx::OnTimer(UINT_PTR id)
{
    // Marks the message as not handled, so that other timers still reach the base class.
    SetMsgHandled(FALSE);
    if (id != kRefreshTimer)
        return;
    // Not while the cancel question is open: its answer comes first.
    if (!m_job->running && !m_asking) {
        // Stopped before the message box, whose own message loop would otherwise deliver this
        // timer again and enter this branch twice.
        KillTimer(kRefreshTimer);
        // With the handle given up, the destructor finds no thread to cancel or wait for.
        m_thread.Reset();
        if (m_job->showError)
            SOUI::SMessageBox(nullptr, Text(L"@string/update_error_failed").c_str(),
                              Text(L"@string/tip_common_header").c_str(), MB_OK);
        EndDialog(kResultDone);
    }
    UpdateProgress();
}

void UpdateWndEx::OnClose()
{
    // Once the thread has ended or a cancel is under way, closing is left to the timer.
    if (m_job->running && !m_job->cancel && !m_asking)
        OnCancel();
}

void UpdateWndEx::OnCancel()
{
    if (m_asking)
        return;
    // Types 1 and 2 each have their own question; any other type cancels without asking.
    const wchar_t* question = m_job->updateType == 1 ? L"@string/msgbox_cancelUpdate_tip"
        : m_job->updateType == 2                     ? L"@string/msgbox_cancelUpdate_force"
                                                     : nullptr;
    if (question) {
        // The message box runs a message loop, so timer and close messages still arrive; this flag
        // stops them from ending the dialog or asking again beneath it.
        m_asking = true;
        const INT_PTR answer =
            SOUI::SMessageBox(m_hWnd, Text(question).c_str(), Text(L"@string/tip_common_header").c_str(), MB_OKCANCEL);
        m_asking = false;
        if (answer != IDOK)
            return;
    }
    if (m_desInfo)
        m_desInfo->SetWindowText(Text(L"@string/update_tip_cancel").c_str());
    // The dialog stays open until the callback has aborted the transfer, the thread has cleared
    // "running" and the next timer tick sees it.
    m_job->cancel = true;
}

void UpdateWndEx::UpdateProgress()
{
    SOUI::SAutoLock own(m_lock);
    {
        // The job's lock is held just for the copy, so the download callback does not wait while
        // the controls are updated.
        SOUI::SAutoLock lock(m_job->figures.m_lock);
        m_percent = m_job->figures.m_percent;
        m_sizesText = m_job->figures.m_sizesText;
        m_percentText = m_job->figures.m_percentText;
    }
    if (m_bar)
        m_bar->SetValue(m_percent);
    if (m_desInfo)
        m_desInfo->SetWindowText(m_sizesText);
    if (m_recvPercent)
        m_recvPercent->SetWindowText((Text(L"@string/updating_pre") + m_percentText.c_str()).c_str());
}
