/*
 * Builds form bodies, queues them on the request engine and brings final results back to the UI
 * thread. AddRequest makes the body and AddFormRequest sends it; the engine then calls this
 * object's notification methods, which find the answer buffer in userData. For requests the
 * wrapped completion owns that buffer, for downloads the notification methods free it. A
 * process-wide set of leaveClass buffers, guarded by one mutex, lets a thread wait for those
 * transfers to end.
 */
#include "webapi/web_request_core.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

#include "common/deploy_settings.h"
#include "common/guarded.h"
#include "common/string_utils.h"
#include "common/ui_task_queue.h"
#include "platform/glog/glog.h"
#include "webapi/data_base.h"
#include "webapi/web_api_host.h"

namespace {

const char kSection[] = "classroom";
const char kBaseKey[] = "web_api_base";
const char kHeaderLine[] = "Content-Type: application/x-www-form-urlencoded;";
const uint16_t kPort = 80;  // kept with the task; the address decides
const int8_t kRetryLimit = 1;

// Used both to send the request and, in AddFormRequest, to recognise it for the in-flight set, so
// the two cannot drift apart.
const char kPathLeaveClass[] = "/SmallClass/leaveClass";

// Passes on whether the queue took the task; _PostResult logs a refusal, the download methods
// ignore it.
bool PostToUiThread(const char* who, std::function<void()> task)
{
    return CUiTaskQueue::GetInstance().Post(who, std::move(task));
}

// Used while no host is registered or the host has no runner of its own, so completions still run.
CWebResponseRunner& FallbackRunner()
{
    static CWebResponseRunner runner;
    return runner;
}

// The registered host's runner, or the plain one.
const CWebResponseRunner& Runner()
{
    std::shared_ptr<IWebApiHost> host = GetWebApiHost();
    CWebResponseRunner* runner = host ? host->GetWebResponseRunner() : nullptr;
    return runner ? *runner : FallbackRunner();
}

// The answer buffers of the leaveClass requests still on their way: one
// leaves the set when its request ends on the engine's worker (answer,
// failure, discard) or when the engine drops it unsent.
std::mutex g_leaveLock;
std::condition_variable g_leaveEnded;
std::set<const void*> g_leaveInFlight;

void LeaveStarted(const void* buffer)
{
    std::lock_guard<std::mutex> hold(g_leaveLock);
    g_leaveInFlight.insert(buffer);
}

void LeaveEnded(const void* buffer)
{
    {
        std::lock_guard<std::mutex> hold(g_leaveLock);
        // Calls that find nothing are normal: buffers of other requests were never inserted, and a
        // leaveClass buffer comes here twice, first from the notification and later from its
        // deleter.
        if (!g_leaveInFlight.erase(buffer))
            return;
    }
    // Sent after the lock is released, so a woken waiter does not block on it at once. It is sent
    // for each request that ends; the waiter checks for itself whether the set is empty.
    g_leaveEnded.notify_all();
}

}  // namespace

bool CWebRequestCore::WaitForLeaveClassEnd(unsigned timeoutMs)
{
    std::unique_lock<std::mutex> hold(g_leaveLock);
    // Returns true at once if the set is already empty. The predicate is tested under the lock
    // after each wake-up, so a spurious one does no harm, and its last value is the result on
    // time-out.
    return g_leaveEnded.wait_for(hold, std::chrono::milliseconds(timeoutMs), [] { return g_leaveInFlight.empty(); });
}

std::string UrlEncode(const std::string& text)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Worst case: each byte becomes a three-character escape.
    out.reserve(text.size() * 3);
    // The bytes must be unsigned: a negative char would give a negative index into kHex below.
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            (c != '\0' && std::strchr("-_.~!=()", c))) {
            out += static_cast<char>(c);
        } else if (c == ' ' || (c >= '\t' && c <= '\r')) {
            out += '+';
        } else {
            out += '%';
            // High half first: byte 0xC3 gives 12 and 3, hence "%C3".
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

namespace {

// Returns 0 to 15, or -1 for a character that is no hex digit, since 0 is a valid value.
int HexDigit(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

}  // namespace

std::string UrlDecode(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Both digits must lie inside the text. In "%4" the test 0 + 2 < 2 fails, and the percent
        // sign is copied by the last branch.
        if (c == '%' && i + 2 < text.size()) {
            const int high = HexDigit(static_cast<unsigned char>(text[i + 1]));
            const int low = HexDigit(static_cast<unsigned char>(text[i + 2]));
            if (high >= 0 && low >= 0) {
                // "%4a" gives 4 * 16 + 10 = 74, the letter "J".
                out.push_back(static_cast<char>(high * 16 + low));
                // Skips the two digits; the loop's own step passes the percent sign.
                i += 2;
                continue;
            }
            // Only the percent sign is consumed here; the next characters are decoded in their own
            // right, so "%+1" becomes "% 1".
            out.push_back('%');  // not an escape: copied as it stands
        } else if (c == '+') {
            out.push_back(' ');
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

// ---- CWebResponseRunner

void CWebResponseRunner::RunUploadResponse(const NSNET::WebResponseCallback& callback, int state,
                                           const std::string& baseUrl, const std::string& path,
                                           const std::string& answer, int userValue) const
{
    // Calling an empty std::function throws, so this test comes before the call and before the log
    // lines.
    if (!callback.onRequest)
        return;
    if (!path.empty())
        GLog::InfoLogFmt("CWebResponseRunner::RunUploadResponse: path=%s", path.c_str());
    GLog::InfoLog("do response: start");
    RunGuarded("CWebResponseRunner::RunUploadResponse",
               [&] { callback.onRequest(state, baseUrl, path, answer, userValue); });
    GLog::InfoLog("do response: end");
}

void CWebResponseRunner::RunDownloadResponse(const NSNET::WebResponseCallback& callback, int state,
                                             const std::wstring& url, const std::string& answer) const
{
    if (callback.onDownload)
        RunGuarded("CWebResponseRunner::RunDownloadResponse", [&] { callback.onDownload(state, url, answer); });
}

// ---- CWebRequestCore: notifications

CWebRequestCore::CWebRequestCore() : m_alive(std::make_shared<int>(0)) {}

// Drops the only strong reference to m_alive, so completions made by Answer skip their function
// from now on.
CWebRequestCore::~CWebRequestCore() = default;

int CWebRequestCore::OnDownloadNotify(int state, const wchar_t* url, const wchar_t* savePath, void* data,
                                      int64_t dataLength, int percent, NSNET::WebResponseCallback callback,
                                      void* userData)
{
    std::string* buffer = static_cast<std::string*>(userData);
    // Progress states leave here with the buffer untouched; the states named in the test are final
    // and free it.
    if (state != NSNET::kTaskSucceeded && state != NSNET::kTaskFailed && state != NSNET::kTaskReservedFinal &&
        state != NSNET::kTaskNotModified)
        return 0;
    // Copied before the delete below, because the posted task runs after the buffer is gone.
    std::string text = buffer ? *buffer : std::string();
    delete buffer;  // made by the caller of AddDownload; freed at the final notification
    std::wstring where = url ? url : L"";
    NSNET::WebResponseCallback cb = std::move(callback);
    PostToUiThread("CWebRequest::OnDownloadNotify",
                   [cb, state, where, text] { Runner().RunDownloadResponse(cb, state, where, text); });
    return 0;
}

void CWebRequestCore::OnDownloadDiscard(const wchar_t* url, const wchar_t* savePath,
                                        NSNET::WebResponseCallback callback, void* userData)
{
    // The engine shut down before the download ended: its answer buffer goes
    // as at the final notification, and its user hears of it as a failure.
    delete static_cast<std::string*>(userData);
    GLog::ErrorLog("CWebRequest::OnDownloadDiscard: download discarded");
    if (!callback.onDownload)
        return;
    std::wstring where = url ? url : L"";
    NSNET::WebResponseCallback cb = std::move(callback);
    PostToUiThread("CWebRequest::OnDownloadDiscard",
                   [cb, where] { Runner().RunDownloadResponse(cb, kWebAnswerFailed, where, std::string()); });
}

int CWebRequestCore::OnUploadNotify(int state, const char* baseUrl, const char* path, unsigned char* data,
                                    int64_t dataLength, int percent, NSNET::WebResponseCallback callback,
                                    void* userData, int userValue)
{
    std::string* buffer = static_cast<std::string*>(userData);
    if (!buffer) {
        // Without a buffer there is no answer to give: success is reported with an empty text,
        // other states are not passed on.
        if (state == NSNET::kTaskSucceeded && callback.onRequest)
            _PostResult("CWebRequest::OnUploadNotify", std::move(callback), state, baseUrl ? baseUrl : "",
                        path ? path : "", std::string(), userValue);
        return 0;
    }
    if (state == NSNET::kTaskRunning && data) {
        // The answer as a text: up to its first zero byte.
        size_t length = static_cast<size_t>(std::max<int64_t>(dataLength, 0));
        const char* text = reinterpret_cast<const char*>(data);
        // Replaces what an earlier call stored rather than appending. With a length of 5 and the
        // bytes "ok", zero, "xx" the answer is "ok"; a negative length was raised to 0 and gives
        // an empty text.
        buffer->assign(text, strnlen(text, length));
        return 0;
    }
    if (state != NSNET::kTaskSucceeded && state != NSNET::kTaskFailed && state != NSNET::kTaskReservedFinal)
        return 0;
    std::string answer = std::move(*buffer);  // the buffer itself goes with the task's completion
    // Must not be left to the buffer's deleter: the posted completion keeps the buffer alive until
    // the UI thread has run it, so a UI thread sitting in WaitForLeaveClassEnd would be waiting
    // for itself.
    LeaveEnded(buffer);
    _PostResult("CWebRequest::OnUploadNotify", std::move(callback), state, baseUrl ? baseUrl : "", path ? path : "",
                std::move(answer), userValue);
    return 0;
}

void CWebRequestCore::OnUploadDiscard(const char* baseUrl, const char* path, NSNET::WebResponseCallback callback,
                                      void* userData)
{
    // The answer buffer goes with the completion. The engine shut down before the request ended: its user hears of it
    // as a failure instead of waiting for an answer that never comes.
    GLog::ErrorLogFmt("CWebRequest::OnUploadDiscard: request discarded, path=%s", path ? path : "");
    // The address serves only as a key here; for requests other than leaveClass the call changes
    // nothing.
    LeaveEnded(userData);
    _PostResult("CWebRequest::OnUploadDiscard", std::move(callback), kWebAnswerFailed, baseUrl ? baseUrl : "",
                path ? path : "", std::string(), 0);
}

void CWebRequestCore::_PostResult(const char* who, NSNET::WebResponseCallback callback, int state, std::string baseUrl,
                                  std::string path, std::string answer, int userValue)
{
    if (!callback.onRequest)
        return;
    // The captures are copies because the task outlives this call and the strings the engine
    // passed in.
    bool posted = PostToUiThread(who, [callback, state, baseUrl, path, answer, userValue] {
        // The runner is looked up when the task runs, so the host registered at that moment
        // decides, not the one at posting time.
        Runner().RunUploadResponse(callback, state, baseUrl, path, answer, userValue);
    });
    if (!posted)
        GLog::ErrorLogFmt("%s: result dropped, the UI thread takes no tasks, path=%s", who, path.c_str());
}

// ---- CWebRequestCore: requests

std::string CWebRequestCore::GetCommonQuery(const CDataBase* data, int identity)
{
    if (!data)
        return std::string();
    return "platform=windows&macid=" + UrlEncode(WideToUtf8(data->GetRegMacAddr())) +
        "&version=" + UrlEncode(WideToUtf8(data->GetFileVersion()));
}

std::string CWebRequestCore::BuildBody(const CDataBase* data, const char* token, int timetableId)
{
    // A null token is sent as an empty field: with timetable id 7 the form ends in
    // "&token=&timetable_id=7".
    return GetCommonQuery(data) + "&token=" + UrlEncode(token ? token : "") +
        "&timetable_id=" + std::to_string(timetableId);
}

std::string CWebRequestCore::GetBaseAddress() { return CDeploySettings::GetInstance().GetText(kSection, kBaseKey); }

void CWebRequestCore::AddRequest(const char* who, const char* path, const char* token, int timetableId, bool withCookie,
                                 bool skipDuplicateCheck, const CDataBase* data, NSNET::WebResponseCallback callback)
{
    AddFormRequest(who, path, BuildBody(data, token, timetableId), withCookie, skipDuplicateCheck, std::move(callback));
}

void CWebRequestCore::AddFormRequest(const char* who, const char* path, const std::string& body, bool withCookie,
                                     bool skipDuplicateCheck, NSNET::WebResponseCallback callback)
{
    // Held to the end of the function, as the raw engine pointer taken from it is used in the last
    // statement.
    std::shared_ptr<IWebApiHost> host = GetWebApiHost();
    NSNET::IUploader* uploader = host ? host->GetUploader() : nullptr;
    std::string cookie;
    if (withCookie && host)
        cookie = host->GetRequestCookie();
    std::string base = GetBaseAddress();
    // A request that cannot be sent still reports a failure by the same route as an engine result.
    // This comes before LeaveStarted, so an unsent leaveClass never enters the in-flight set.
    if (!uploader || base.empty()) {
        GLog::ErrorLogFmt("%s: no request engine or base address, request not sent, path=%s", who, path);
        _PostResult(who, std::move(callback), kWebAnswerFailed, base, path, std::string(), 0);
        return;
    }
    // The answer buffer belongs to the completion that travels with the task,
    // so it goes with the task whatever becomes of it: finished, discarded,
    // cancelled, or dropped by the engine as a duplicate.
    std::shared_ptr<std::string> answer;
    if (strcmp(path, kPathLeaveClass) == 0) {
        // The exit waits for this request's end (WaitForLeaveClassEnd).
        std::string* buffer = new std::string;  // freed with the completion that travels with the task
        // Has to precede the hand-over to the engine: if the worker finished first, its LeaveEnded
        // would find nothing and the late entry would hold up waiters.
        LeaveStarted(buffer);
        answer.reset(buffer, [](std::string* p) {
            // Erased before the delete: once the memory is free, a new leaveClass buffer could get
            // the same address, and this call would remove that request's entry.
            LeaveEnded(p);
            delete p;
        });
    } else {
        answer = std::make_shared<std::string>();
    }
    // Each copy of this callback shares ownership of the buffer through its capture, so the buffer
    // lives until the last copy is gone, including the one posted to the UI thread. With no
    // onRequest given, the other member carries it instead.
    NSNET::WebResponseCallback owned;
    if (callback.onRequest)
        owned.onRequest = [answer, inner = std::move(callback.onRequest)](int state, const std::string& baseUrl,
                                                                          const std::string& requestPath,
                                                                          const std::string& text, int userValue) {
            inner(state, baseUrl, requestPath, text, userValue);
        };
    else
        owned.onDownload = [answer](int, const std::wstring&, const std::string&) {};  // never called for requests
    // The engine gets this object as the receiver of its notifications, so the object must outlive
    // the tasks it has queued. The local reference in answer keeps the buffer valid throughout the
    // call, even if the engine drops the task at once.
    uploader->AddRequest(base.c_str(), this, kPort, path, cookie.c_str(), kHeaderLine, body.c_str(),
                         static_cast<int>(body.size()), std::move(owned), answer.get(), NSNET::kTaskTypeWebApi,
                         kRetryLimit, 0, skipDuplicateCheck ? 1 : 0, 1);
}

void CWebRequestCore::LeaveClass(const char* token, int timetableId, int identity, const CDataBase* data,
                                 NSNET::WebResponseCallback callback)
{
    // Sent with the cookie and with the engine's duplicate check left on; identity takes no part
    // in the request.
    AddRequest("CWebRequest::LeaveClass", kPathLeaveClass, token, timetableId, true, false, data, std::move(callback));
}

// ---- CWebRequestCore: answers

NSNET::WebResponseCallback CWebRequestCore::Answer(AnswerFunction fn)
{
    NSNET::WebResponseCallback callback;
    // A weak reference, since a strong one in the completion would keep m_alive from ever
    // expiring.
    std::weak_ptr<int> alive = m_alive;
    callback.onRequest = [fn = std::move(fn), alive](int state, const std::string& baseUrl, const std::string& path,
                                                     const std::string& answer, int userValue) {
        // Tested when the completion runs, not when the request is made, because the object may be
        // destroyed in between. fn is then not called, so it may safely refer to the object's
        // members when that object is destroyed on the UI thread.
        if (alive.expired()) {
            GLog::ErrorLogFmt("CWebRequest::Answer: the web request is gone, answer dropped, path=%s", path.c_str());
            return;
        }
        if (fn)
            fn(state, baseUrl, path, answer, userValue);
    };
    return callback;
}
