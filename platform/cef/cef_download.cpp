// Downloads: a response marked as an attachment is offered to the client's
// download handler; once continued it is fetched again on a thread of its own
// into a temporary file beside the target, renamed over the target when
// complete. The handler hears about it through snapshots that are valid only
// during its callback.
#include <shlobj.h>
#include <windows.h>

#include <chrono>

#include "common/guarded.h"
#include "common/thread_utils.h"
#include "platform/cef/cef_core.h"
#include "platform/curlbase/curl_base.h"
#include "platform/glog/glog.h"

namespace cefimpl {

namespace {

// StopDownloads waits up to this long for each transfer thread in turn, so several slow threads
// add up.
const DWORD kDownloadJoinMs = 5000;
// The shortest gap between two progress reports of one job. The closing report from _Finish does
// not wait for it.
const auto kUpdateInterval = std::chrono::milliseconds(100);

// What the client is told about one download. CDownloadJob keeps the live copy and each snapshot
// takes a copy of its own. A totalBytes of -1 means the length is unknown.
struct CDownloadState {
    uint32 id = 0;
    std::string url;
    std::wstring suggestedName;
    std::string contentDisposition;
    std::string mimeType;
    std::wstring fullPath;
    int64 totalBytes = -1;
    int64 receivedBytes = 0;
    int64 speed = 0;
    bool complete = false;
    bool canceled = false;
    bool inProgress = false;
};

// One snapshot; its getters give defaults once Invalidate has run.
class CDownloadItemImpl : public CefDownloadItem {
public:
    // The state is copied, so later changes to the job do not show in a snapshot the handler is
    // still reading.
    explicit CDownloadItemImpl(const CDownloadState& state) : m_state(state) {}
    void Invalidate() { m_valid = false; }

    bool IsValid() override { return m_valid; }
    bool IsInProgress() override { return m_valid && m_state.inProgress; }
    bool IsComplete() override { return m_valid && m_state.complete; }
    bool IsCanceled() override { return m_valid && m_state.canceled; }
    int64 GetCurrentSpeed() override { return m_valid ? m_state.speed : 0; }
    // With a known length, 512 of 2048 bytes gives 512 * 100 / 2048 = 25. With no usable length
    // the answer is -1 until the download completes, then 100, which also covers a complete empty
    // file.
    int GetPercentComplete() override
    {
        if (!m_valid)
            return 0;
        if (m_state.totalBytes <= 0)
            return m_state.complete ? 100 : -1;
        return static_cast<int>(m_state.receivedBytes * 100 / m_state.totalBytes);
    }
    int64 GetTotalBytes() override { return m_valid ? m_state.totalBytes : 0; }
    int64 GetReceivedBytes() override { return m_valid ? m_state.receivedBytes : 0; }
    CefString GetFullPath() override { return m_valid ? CefString(m_state.fullPath) : CefString(); }
    uint32 GetId() override { return m_valid ? m_state.id : 0; }
    CefString GetURL() override { return m_valid ? CefString(m_state.url) : CefString(); }
    CefString GetOriginalUrl() override { return GetURL(); }
    CefString GetSuggestedFileName() override { return m_valid ? CefString(m_state.suggestedName) : CefString(); }
    CefString GetContentDisposition() override { return m_valid ? CefString(m_state.contentDisposition) : CefString(); }
    CefString GetMimeType() override { return m_valid ? CefString(m_state.mimeType) : CefString(); }

private:
    CDownloadState m_state;
    bool m_valid = true;
    IMPLEMENT_REFCOUNTING(CDownloadItemImpl);
};

// Gives an empty string when the folder can't be had; Continue then uses the bare suggested name,
// which Windows resolves against the current directory.
std::wstring _DocumentsFolder()
{
    wchar_t path[MAX_PATH] = {0};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr, 0, path)))
        return std::wstring();
    return path;
}

// Picks what the Save dialog answers: the runtime's setting first, then the environment variable,
// then "accept". A variable that is set but empty counts as unset. Continue takes any answer other
// than "accept" and "cancel" as the target path.
std::wstring _SaveDialogPolicy()
{
    const std::wstring& set = CRuntime::Get().saveDialogPolicy;
    if (!set.empty())
        return set;
    const char* env = getenv("VANE_CEF_SAVE_DIALOG");
    return env && *env ? Utf8ToWide(env) : L"accept";
}

}  // namespace

// One download from offer to end. It waits unstarted until Continue, runs _Transfer on its own
// thread, and ends through a task _Finish posts to the UI thread. The thread holds a plain pointer
// to the job, so the owner in CRuntime::downloads must keep it until the thread was joined. Once
// finished is set, no later progress or end task reports anything.
class CDownloadJob : public std::enable_shared_from_this<CDownloadJob> {
public:
    CDownloadState state;  // UI thread, except the transfer figures below
    int browserId = 0;
    std::string userAgent;
    // Set by the client's Cancel. The transfer polls it together with stop, which StopDownloads
    // sets; either one ends the transfer.
    std::atomic<bool> cancel{false};
    std::atomic<bool> stop{false};
    // Written by the transfer thread and copied into state by Report on the UI thread, hence
    // atomic.
    std::atomic<int64> received{0};
    std::atomic<int64> total{-1};
    // A job that is neither started nor finished is still waiting for the client's answer;
    // Continue and Cancel both decide by these two flags.
    bool started = false;
    bool finished = false;
    CScopedHandle thread;

    void Continue(const std::wstring& path, bool showDialog);
    void Cancel();
    // On the UI thread: a fresh snapshot to the client.
    void Report();

private:
    static unsigned __stdcall _Body(void* self);
    void _Transfer();
    void _Finish(bool ok);
    static int _OnProgress(void* user, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t, curl_off_t);
    static size_t _OnData(char* data, size_t size, size_t count, void* user);

    CScopedHandle m_file;  // the temporary file while the transfer runs
    // Both times are set and read on the transfer thread, so they need no lock.
    std::chrono::steady_clock::time_point m_started;
    std::chrono::steady_clock::time_point m_lastUpdate;
};

namespace {

// Handed to the client with the offer, which may answer during the callback or later. It holds the
// job weakly, so a callback the client keeps does not keep the job alive.
class CBeforeDownloadCallbackImpl : public CefBeforeDownloadCallback {
public:
    explicit CBeforeDownloadCallbackImpl(std::weak_ptr<CDownloadJob> job) : m_job(job) {}
    void Continue(const CefString& downloadPath, bool showDialog) override
    {
        if (!OnUiThread("CefBeforeDownloadCallback::Continue"))
            return;
        std::shared_ptr<CDownloadJob> job = m_job.lock();
        // The first Continue wins. A second one would start another thread writing the same job,
        // and one after a cancel would revive a job already reported as ended.
        if (!job || job->started || job->finished) {
            GLog::InfoLog("CefBeforeDownloadCallback::Continue: download gone or already continued");
            return;
        }
        job->Continue(downloadPath.ToWString(), showDialog);
    }

private:
    std::weak_ptr<CDownloadJob> m_job;
    IMPLEMENT_REFCOUNTING(CBeforeDownloadCallbackImpl);
};

// Handed out with each update. Cancel does not check the thread here, because CDownloadJob::Cancel
// copes with other threads itself.
class CDownloadItemCallbackImpl : public CefDownloadItemCallback {
public:
    explicit CDownloadItemCallbackImpl(std::weak_ptr<CDownloadJob> job) : m_job(job) {}
    void Cancel() override
    {
        if (std::shared_ptr<CDownloadJob> job = m_job.lock())
            job->Cancel();
    }
    void Pause() override { GLog::InfoLog("CefDownloadItemCallback::Pause: not supported, ignored"); }
    void Resume() override {}

private:
    std::weak_ptr<CDownloadJob> m_job;
    IMPLEMENT_REFCOUNTING(CDownloadItemCallbackImpl);
};

}  // namespace

// Looks browser, client and handler up afresh each time, since the browser may have gone while the
// transfer ran; the report is then dropped.
void CDownloadJob::Report()
{
    CefRefPtr<CBrowserCore> browser = CRuntime::Get().FindBrowser(browserId);
    CefRefPtr<CefClient> client = browser ? browser->GetClient() : nullptr;
    CefRefPtr<CefDownloadHandler> handler = client ? client->GetDownloadHandler() : nullptr;
    if (!handler)
        return;
    state.receivedBytes = received;
    // A total still at -1 must not overwrite the length that state already has.
    if (total >= 0)
        state.totalBytes = total;
    CefRefPtr<CDownloadItemImpl> item = new CDownloadItemImpl(state);
    handler->OnDownloadUpdated(browser.get(), item.get(), new CDownloadItemCallbackImpl(shared_from_this()));
    // The handler may keep a reference to the item; from here on its getters give defaults instead
    // of old figures.
    item->Invalidate();
}

// Settles the target path, then starts the transfer thread. A cancel in the dialog or a thread
// that can't be started ends the job at once as canceled, with a report, because no _Finish will
// follow.
void CDownloadJob::Continue(const std::wstring& path, bool showDialog)
{
    std::wstring target = path;
    if (target.empty()) {
        const std::wstring folder = _DocumentsFolder();
        target = folder.empty() ? state.suggestedName : folder + L"\\" + state.suggestedName;
    }
    if (showDialog) {
        // The Save dialog's stand-in: the user accepts, cancels or picks another path.
        const std::wstring policy = _SaveDialogPolicy();
        CRuntime::Get().AddLog("download: save dialog " + WideToUtf8(policy));
        if (policy == L"cancel") {
            finished = true;
            state.canceled = true;
            Report();
            return;
        }
        if (policy != L"accept")
            target = policy;
    }
    // The transfer thread reads fullPath, so it has to be set before StartThread and left alone
    // afterwards.
    state.fullPath = target;
    state.inProgress = true;
    started = true;
    thread = StartThread(&CDownloadJob::_Body, this, "CefDownload");
    if (!thread.IsValid()) {
        finished = true;
        state.inProgress = false;
        state.canceled = true;
        Report();
    }
}

// For a running transfer this just raises the flag: the thread notices it, removes its temporary
// file and _Finish reports the end. A job still waiting has no thread to do so, so on the UI
// thread it is ended and reported here. Off the UI thread such a job keeps the flag, and a later
// Continue can't end in a complete file.
void CDownloadJob::Cancel()
{
    cancel = true;
    if (!started && !finished && CefCurrentlyOn(TID_UI)) {
        finished = true;
        state.canceled = true;
        Report();
    }
}

unsigned __stdcall CDownloadJob::_Body(void* self)
{
    CDownloadJob* job = static_cast<CDownloadJob*>(self);
    RunGuarded("CefDownload::Body", [job] { job->_Transfer(); });
    return 0;
}

// Write callback of libcurl, on the transfer thread. Returning fewer bytes than were offered makes
// libcurl end the transfer with a write error, so a full disk leads to a canceled download and not
// to a cut file.
size_t CDownloadJob::_OnData(char* data, size_t size, size_t count, void* user)
{
    CDownloadJob* job = static_cast<CDownloadJob*>(user);
    DWORD written = 0;
    const DWORD bytes = static_cast<DWORD>(size * count);
    if (!WriteFile(job->m_file.Get(), data, bytes, &written, nullptr) || written != bytes)
        return 0;
    // Counted after the write, so the figure covers bytes that have reached the file.
    job->received += bytes;
    return size * count;
}

// Progress callback on the transfer thread. It keeps the total current on each call but posts a
// report at most once per kUpdateInterval. The return value 0 lets the transfer go on.
int CDownloadJob::_OnProgress(void* user, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t, curl_off_t)
{
    CDownloadJob* job = static_cast<CDownloadJob*>(user);
    // libcurl passes 0 while the length is unknown; the total then stays as it was.
    if (dlTotal > 0)
        job->total = dlTotal;
    const auto now = std::chrono::steady_clock::now();
    if (now - job->m_lastUpdate < kUpdateInterval)
        return 0;
    job->m_lastUpdate = now;
    const double seconds = std::chrono::duration<double>(now - job->m_started).count();
    // The average since the start, not the momentary rate: 3,000,000 bytes after 2 seconds gives
    // 1,500,000 bytes per second.
    const int64 speed = seconds > 0 ? static_cast<int64>(static_cast<double>(job->received) / seconds) : 0;
    std::weak_ptr<CDownloadJob> weak = job->shared_from_this();
    CRuntime::Get().PostUi("CefDownload::Progress", [weak, speed] {
        std::shared_ptr<CDownloadJob> alive = weak.lock();
        // The task may run after the job ended; without this check the client would get an update
        // after the final one.
        if (!alive || alive->finished)
            return;
        alive->state.speed = speed;
        alive->Report();
    });
    return 0;
}

// Runs on the job's thread: writes to "<target>.download", moves it over the target on success and
// deletes it otherwise. Each way out goes through _Finish, so the client hears of the end.
void CDownloadJob::_Transfer()
{
    const std::wstring temp = state.fullPath + L".download";
    // CREATE_ALWAYS empties a file left by an earlier attempt. Share mode 0 keeps others from
    // opening it, and is also why the handle must be closed before the move or the delete.
    m_file.Reset(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!m_file.IsValid()) {
        GLog::ErrorLogFmt("CefDownload: file not made, id=%u, error=%lu", state.id, GetLastError());
        _Finish(false);
        return;
    }
    m_started = m_lastUpdate = std::chrono::steady_clock::now();
    CCurlEasy curl("CefDownload");
    CurlSecureOptions options;
    options.connectTimeoutSec = 15;
    options.lowSpeedTimeSec = 60;
    options.abortFlags.stop = &stop;
    options.abortFlags.abort = &cancel;
    CURLcode code = curl ? curl.ApplySecureDefaults(state.url, options) : CURLE_FAILED_INIT;
    if (code == CURLE_OK) {
        curl_easy_setopt(curl.Get(), CURLOPT_USERAGENT, userAgent.c_str());
        curl_easy_setopt(curl.Get(), CURLOPT_WRITEFUNCTION, &CDownloadJob::_OnData);
        curl_easy_setopt(curl.Get(), CURLOPT_WRITEDATA, this);
        curl.SetProgress(&CDownloadJob::_OnProgress, this);
        code = curl.Perform();
    }
    const long status = curl ? curl.ResponseCode() : 0;
    m_file.Reset();  // closed before the file is put in place
    // The status counts as well, since an error page can arrive without a transfer error: a 404
    // with CURLE_OK must not replace the target. A cancel that comes in after the last byte but
    // before this check still discards the file.
    bool ok = code == CURLE_OK && status >= 200 && status < 300 && !cancel;
    if (ok && !MoveFileExW(temp.c_str(), state.fullPath.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) {
        GLog::ErrorLogFmt("CefDownload: file not put in place, id=%u, error=%lu", state.id, GetLastError());
        ok = false;
    }
    if (!ok) {
        DeleteFileW(temp.c_str());
        if (!cancel)
            GLog::ErrorLogFmt("CefDownload: transfer failed, id=%u, curl=%d, status=%ld", state.id,
                              static_cast<int>(code), status);
    }
    _Finish(ok);
}

// Called on the transfer thread; the state changes happen in the posted task, because state
// belongs to the UI thread. If no file could be made, m_started is still unset, but received is 0
// and so is the speed.
void CDownloadJob::_Finish(bool ok)
{
    std::weak_ptr<CDownloadJob> weak = shared_from_this();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_started).count();
    const int64 speed = seconds > 0 ? static_cast<int64>(static_cast<double>(received) / seconds) : 0;
    CRuntime::Get().PostUi("CefDownload::Finished", [weak, ok, speed] {
        std::shared_ptr<CDownloadJob> job = weak.lock();
        // StopDownloads sets finished before it joins, so an end task that runs after it neither
        // logs nor reports.
        if (!job || job->finished)
            return;
        job->finished = true;
        job->state.inProgress = false;
        job->state.speed = speed;
        job->state.complete = ok;
        job->state.canceled = !ok;
        // With no length given, the bytes received become the total, so the last snapshot shows
        // equal figures.
        if (ok && job->total < 0)
            job->total = job->received.load();
        CRuntime::Get().AddLog(ok ? "download: complete " + WideToUtf8(job->state.fullPath)
                                  : "download: canceled " + WideToUtf8(job->state.suggestedName));
        job->Report();
    });
}

// Offers an attachment response to the client. Without a handler it is dropped before a job or an
// id is made. The job starts out with the length, type and name from the first response, and its
// own transfer fetches the final address again.
void StartDownload(CefRefPtr<CBrowserCore> browser, const FetchResult& result)
{
    CRuntime& runtime = CRuntime::Get();
    CefRefPtr<CefClient> client = browser->GetClient();
    CefRefPtr<CefDownloadHandler> handler = client ? client->GetDownloadHandler() : nullptr;
    const std::wstring suggested = SuggestedFileName(result.contentDisposition, result.finalUrl);
    if (!handler) {
        GLog::InfoLogFmt("CefDownload: no download handler, download dropped, browser=%d", browser->GetIdentifier());
        return;
    }
    std::shared_ptr<CDownloadJob> job = std::make_shared<CDownloadJob>();
    job->state.id = runtime.nextDownloadId++;
    job->state.url = result.finalUrl;
    job->state.suggestedName = suggested;
    job->state.contentDisposition = result.contentDisposition;
    job->state.mimeType = result.contentType;
    job->state.totalBytes = result.contentLength;
    job->total = result.contentLength;
    job->browserId = browser->GetIdentifier();
    job->userAgent = runtime.userAgent;
    // The list owns the job and the callback holds it just weakly, so the job must be in the list
    // before the offer. The handler may call Continue while OnBeforeDownload still runs.
    runtime.downloads.push_back(job);
    runtime.AddLog("download: offered " + WideToUtf8(suggested));
    CefRefPtr<CDownloadItemImpl> item = new CDownloadItemImpl(job->state);
    handler->OnBeforeDownload(browser.get(), item.get(), suggested, new CBeforeDownloadCallbackImpl(job));
    item->Invalidate();
}

// Ends the downloads without telling the client. All stop flags are raised before the first join,
// so the threads wind down at the same time and not one after another.
void StopDownloads()
{
    CRuntime& runtime = CRuntime::Get();
    for (const auto& job : runtime.downloads) {
        job->stop = true;
        job->finished = true;
    }
    for (auto it = runtime.downloads.begin(); it != runtime.downloads.end();) {
        const auto& job = *it;
        // Jobs that were offered but not started have no thread and are just dropped from the
        // list.
        if (job->thread.IsValid() && !JoinThread(job->thread.Get(), kDownloadJoinMs, "CefDownload")) {
            // The thread still uses the job: it stays allocated for the rest of the process.
            new std::shared_ptr<CDownloadJob>(job);
        }
        it = runtime.downloads.erase(it);
    }
}

}  // namespace cefimpl
