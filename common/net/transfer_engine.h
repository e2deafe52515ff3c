// What callers and the two transfer engines share: the engine and notification
// interfaces, the task records and the task states.
//
// Downloads (NSNET::CDownLoader) write a URL's content to a file; requests
// (NSNET::CUpLoader) run GET or POST with the answer kept in memory. Both run
// their tasks on three worker threads and report through the notify interface
// given with each task, on the worker thread that ran it.
//
// Notifications per attempt, in order: 1 when a worker takes the task; for
// requests 2 with the answer body when the request succeeded; then the final
// result 3 (success), 9 (download not modified, HTTP 304) or 4 (failed, retries
// used up). A failed attempt that will be retried sends only its 1. When the
// engine shuts down, every task still waiting, taken or running is reported
// once through the discard slot; finished and cancelled tasks are not.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace NSNET {

// Task states, which double as notification results.
enum TaskState : int {
    kTaskWaiting = 0,
    kTaskTaken = 1,
    kTaskRunning = 2,  // also the request engine's answer notification
    kTaskSucceeded = 3,
    kTaskFailed = 4,
    kTaskReservedFinal = 5,  // never produced by the engines; receivers treat it as final
    kTaskFinished = 6,  // the next scan of the queue removes the task
    kTaskNotModified = 9,  // download answered with HTTP 304
};

// The task type that marks the class web API's requests; it decides which
// workers may run a task.
const uint16_t kTaskTypeWebApi = 8;

// The caller's completion, carried with a task and handed back unchanged in
// every notification; the engines never call it. Either member may be empty.
struct WebResponseCallback {
    // (state, base URL, path, answer, second user value)
    std::function<void(int, const std::string&, const std::string&, const std::string&, int)> onRequest;
    // (state, URL, answer)
    std::function<void(int, const std::wstring&, const std::string&)> onDownload;
};

class IDownloadNotify {
public:
    // data is always null, dataLength and percent 0 for downloads.
    virtual int OnDownloadNotify(int state, const wchar_t* url, const wchar_t* savePath, void* data, int64_t dataLength,
                                 int percent, WebResponseCallback callback, void* userData) = 0;
    // The engine shut down before the task reached its final notification.
    virtual void OnDownloadDiscard(const wchar_t* url, const wchar_t* savePath, WebResponseCallback callback,
                                   void* userData) = 0;

protected:
    ~IDownloadNotify() = default;
};

class IUploadNotify {
public:
    // With state 2, data is the whole answer in a buffer one byte longer than
    // dataLength, with a zero byte after the body; the receiver may change it
    // during the call. With other states data is null and dataLength 0.
    virtual int OnUploadNotify(int state, const char* baseUrl, const char* path, unsigned char* data,
                               int64_t dataLength, int percent, WebResponseCallback callback, void* userData,
                               int userValue) = 0;
    virtual void OnUploadDiscard(const char* baseUrl, const char* path, WebResponseCallback callback,
                                 void* userData) = 0;

protected:
    ~IUploadNotify() = default;
};

class IDownloader {
public:
    // Queues a download of url into savePath (null: none), with one extra
    // request header line (null: none). A null or empty URL, or one that is
    // already queued (compared ignoring case, in any state), queues nothing.
    // A null cookie counts as empty. retryLimit: <0 unlimited, 0 none, n more
    // attempts. Always 0.
    virtual int AddDownloadEx(const wchar_t* url, const wchar_t* cookie, const wchar_t* savePath,
                              const char* extraHeader, IDownloadNotify* notify, WebResponseCallback callback,
                              void* userData, uint16_t taskType, int8_t retryLimit) = 0;
    virtual int AddDownload(const wchar_t* url, const wchar_t* cookie, const wchar_t* savePath, IDownloadNotify* notify,
                            WebResponseCallback callback, void* userData, uint16_t taskType, int8_t retryLimit) = 0;
    // Marks every waiting task finished without any notification.
    virtual int CancelWaiting() = 0;
    // Ends the running download of this URL early (compared ignoring case).
    virtual int AbortDownload(const wchar_t* url) = 0;

protected:
    ~IDownloader() = default;
};

class IUploader {
public:
    // Queues one request to baseUrl + path (the port is kept with the task but
    // the address alone decides it). The body is copied; a POST sends it up to
    // its first zero byte. A null or empty base URL queues nothing; so does a
    // base URL and path already queued (ignoring case, in any state) unless
    // skipDuplicateCheck is set. Null path, cookie or header line count as empty.
    virtual int AddRequest(const char* baseUrl, IUploadNotify* notify, uint16_t port, const char* path,
                           const char* cookie, const char* headerLine, const void* body, int bodyLength,
                           WebResponseCallback callback, void* userData, uint16_t taskType, int8_t retryLimit,
                           int userValue, uint8_t skipDuplicateCheck, uint8_t isPost) = 0;
    // Marks every waiting request finished without any notification.
    virtual int CancelWaiting() = 0;

protected:
    ~IUploader() = default;
};

// Fields common to both task records. state is guarded by the engine's lock;
// the other fields are written only before the task enters the queue.
struct TaskBase {
    int8_t retryLimit = 0;
    uint8_t retriesDone = 0;
    uint16_t taskType = 0;
    int state = kTaskWaiting;
    WebResponseCallback callback;
    void* userData = nullptr;
};

struct DownloadTask : TaskBase {
    IDownloadNotify* notify = nullptr;
    std::wstring url;
    std::wstring urlKey;  // url with towlower applied to each character: the duplicate check's key
    std::wstring cookie;  // sent as UTF-8
    std::wstring savePath;  // empty when the caller gave none
    std::string extraHeader;  // one whole header line; empty for plain downloads
};

struct UploadTask : TaskBase {
    IUploadNotify* notify = nullptr;
    std::string baseUrl;
    std::string cookie;
    uint16_t port = 0;
    std::string path;
    std::string duplicateKey;  // base URL and path with tolower applied to each character, joined by a zero byte
    std::string headerLine;
    int bodyLength = 0;
    std::vector<unsigned char> body;  // the given bytes plus one zero byte; empty when none
    int userValue = 0;
    uint8_t isPost = 0;
};

}  // namespace NSNET
