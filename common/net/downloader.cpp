/*
 * Queues download requests and runs each on a pool worker as an HTTP transfer to a file.
 * AddDownloadEx packs a request into a DownloadTask; the overridden pool hooks then match tasks to
 * workers, run them and report the outcome to the task's notify object. Calling threads and
 * workers meet in m_currentUrl, guarded by m_lock, and in the abort flags, through which
 * AbortDownload reaches a running transfer. CLogicDownloader passes the same operations on to the
 * engine it owns.
 */
#include "common/net/downloader.h"

#include <cwctype>
#include <utility>

#include "common/string_utils.h"

namespace NSNET {

namespace {

// Two URLs compare equal under _wcsicmp exactly when their keys are equal:
// _wcsicmp compares towlower of each character. Each task's key is made once,
// so a queue scan compares plain strings (it runs under the queue's lock).
std::wstring DuplicateKey(const wchar_t* url)
{
    std::wstring key(url);
    for (wchar_t& c : key)
        c = static_cast<wchar_t>(towlower(c));
    return key;
}

}  // namespace

CDownLoader::CDownLoader() : CTransferPool<DownloadTask, CDownLoader>("CDownLoader") {}

int CDownLoader::AddDownloadEx(const wchar_t* url, const wchar_t* cookie, const wchar_t* savePath,
                               const char* extraHeader, IDownloadNotify* notify, WebResponseCallback callback,
                               void* userData, uint16_t taskType, int8_t retryLimit)
{
    // A refused request returns 0 just like a queued one, so the result does not show whether the
    // task was taken.
    if (!url || !*url || !_IsReady())
        return 0;
    auto* task = new DownloadTask();  // owned by the queue from _Enqueue on
    task->retryLimit = retryLimit;
    task->taskType = taskType;
    task->callback = std::move(callback);
    task->userData = userData;
    task->notify = notify;
    task->url = url;
    task->urlKey = DuplicateKey(url);
    task->cookie = cookie ? cookie : L"";
    task->savePath = savePath ? savePath : L"";
    task->extraHeader = extraHeader ? extraHeader : "";
    const std::wstring& key = task->urlKey;
    // Only URLs are compared, without regard to case: "a/File.zip" matches "a/file.ZIP" even if
    // the cookie, save path or type differs. The test borrows the key from the task, so it may run
    // only while the task exists.
    _Enqueue(task, [&key](const DownloadTask& other) { return other.urlKey == key; });
    return 0;
}

int CDownLoader::AddDownload(const wchar_t* url, const wchar_t* cookie, const wchar_t* savePath,
                             IDownloadNotify* notify, WebResponseCallback callback, void* userData, uint16_t taskType,
                             int8_t retryLimit)
{
    // The null header is stored as an empty string, which makes _RunTask choose RunDownload.
    return AddDownloadEx(url, cookie, savePath, nullptr, notify, std::move(callback), userData, taskType, retryLimit);
}

int CDownLoader::CancelWaiting()
{
    if (_IsReady())
        _CancelWaiting();
    return 0;
}

int CDownLoader::AbortDownload(const wchar_t* url)
{
    if (!url || !_IsReady())
        return 0;
    // Held across the comparison and the flag, so the worker cannot move on to another URL in
    // between and have the wrong transfer stopped.
    EnterCriticalSection(&m_lock);
    for (int i = 0; i < kWorkerCount; ++i) {
        // An empty entry is an idle worker. Only running transfers are looked at; a task still
        // waiting in the queue is untouched.
        if (!m_currentUrl[i].empty() && _wcsicmp(m_currentUrl[i].c_str(), url) == 0) {
            m_abort[i] = true;
            break;
        }
    }
    LeaveCriticalSection(&m_lock);
    return 0;
}

// Type 8 on workers 0 and 1; every other type on the rest.
bool CDownLoader::_FitsWorker(uint16_t taskType, int worker) const
{
    return taskType == kTaskTypeWebApi ? worker < 2 : worker >= 2;
}

int CDownLoader::_RunTask(int worker, DownloadTask& task)
{
    return task.extraHeader.empty() ? RunDownload(worker, task) : RunDownloadEx(worker, task);
}

void CDownLoader::_SetCurrentUrl(int worker, const std::wstring& url)
{
    EnterCriticalSection(&m_lock);
    m_currentUrl[worker] = url;
    LeaveCriticalSection(&m_lock);
}

int CDownLoader::RunDownload(int worker, const DownloadTask& task)
{
    // Cleared before the URL is published. In the reverse order, an abort arriving between the two
    // steps would be wiped out; in this order a flag left from an earlier transfer cannot stop
    // this one.
    m_abort[worker] = false;
    if (task.url.empty())
        return kTaskFailed;
    _SetCurrentUrl(worker, task.url);
    const TransferAbortFlags flags = _FlagsFor(worker);
    const int code = HttpDownloadToFile(WStringToUtf8(task.url), WStringToUtf8(task.cookie), task.savePath, nullptr,
                                        nullptr, &flags);
    // Cleared after failure codes as well as success, so a later abort for this URL does not hit a
    // worker that has finished with it.
    _SetCurrentUrl(worker, std::wstring());
    return code == 0 ? kTaskSucceeded : kTaskFailed;
}

int CDownLoader::RunDownloadEx(int worker, const DownloadTask& task)
{
    // The same order as in RunDownload: reset the flag, publish the URL, transfer, withdraw the
    // URL.
    m_abort[worker] = false;
    if (task.url.empty())
        return kTaskFailed;
    _SetCurrentUrl(worker, task.url);
    const TransferAbortFlags flags = _FlagsFor(worker);
    long status = 0;
    const int code = HttpDownloadToFileEx(WStringToUtf8(task.url), WStringToUtf8(task.cookie), task.savePath,
                                          task.extraHeader, status, nullptr, nullptr, &flags);
    _SetCurrentUrl(worker, std::wstring());
    // The transfer's own result comes first; the HTTP status counts only when it is 0.
    if (code != 0)
        return kTaskFailed;
    // A 304 answers a conditional request, and the condition travels in the extra header, so this
    // result exists only on this path.
    return status == 304 ? kTaskNotModified : kTaskSucceeded;
}

void CDownLoader::_SendNotify(DownloadTask& task, int state)
{
    // The callback is not called here but handed to the notify object; without one the outcome
    // goes unreported. The URL and path pointers belong to the task, so a receiver that needs them
    // after the task is gone must copy them.
    if (task.notify)
        task.notify->OnDownloadNotify(state, task.url.c_str(), task.savePath.c_str(), nullptr, 0, 0, task.callback,
                                      task.userData);
}

void CDownLoader::_Discard(DownloadTask& task)
{
    // Passes the same callback and user data as _SendNotify, but no state.
    if (task.notify)
        task.notify->OnDownloadDiscard(task.url.c_str(), task.savePath.c_str(), task.callback, task.userData);
}

}  // namespace NSNET

using NSNET::CDownLoader;

int CLogicDownloader::AddDownloadEx(const wchar_t* url, const wchar_t* cookie, const wchar_t* savePath,
                                    const char* extraHeader, NSNET::IDownloadNotify* notify,
                                    NSNET::WebResponseCallback callback, void* userData, uint16_t taskType,
                                    int8_t retryLimit)
{
    // The lambda refers to this call's arguments, so it must not outlive the call. The callback is
    // moved out only if the lambda runs, and the engine's own return value is dropped in favour of
    // _WithEngine's.
    return _WithEngine([&](CDownLoader& engine) {
        engine.AddDownloadEx(url, cookie, savePath, extraHeader, notify, std::move(callback), userData, taskType,
                             retryLimit);
    });
}

int CLogicDownloader::AddDownload(const wchar_t* url, const wchar_t* cookie, const wchar_t* savePath,
                                  NSNET::IDownloadNotify* notify, NSNET::WebResponseCallback callback, void* userData,
                                  uint16_t taskType, int8_t retryLimit)
{
    return _WithEngine([&](CDownLoader& engine) {
        engine.AddDownload(url, cookie, savePath, notify, std::move(callback), userData, taskType, retryLimit);
    });
}

int CLogicDownloader::CancelWaiting()
{
    return _WithEngine([](CDownLoader& engine) { engine.CancelWaiting(); });
}

int CLogicDownloader::AbortDownload(const wchar_t* url)
{
    // Captures just the pointer, so the text must stay valid until the call returns.
    return _WithEngine([url](CDownLoader& engine) { engine.AbortDownload(url); });
}
