// The core of a program's class web API client: form POSTs to the lesson
// provider's web API through the request engine, and their answers handed to
// the UI thread.
//
// Requests go to the request engine as web-API tasks, which run one at a
// time in the order added on the engine's first worker. Every final result
// (answer, failure, or the engine's discard at shutdown) is handed to the UI
// thread in that order, and the completion runs there. A failure or a discard
// reaches the completion as kWebAnswerFailed with an empty answer, so a caller
// never waits in vain.
//
// The engine, the response runner and the request cookie come from the
// registered web API host (webapi/web_api_host.h). The base address (scheme
// and host) is the deployment setting [classroom] web_api_base. Bodies carry
// the class token: never logged.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "common/net/transfer_engine.h"

class CDataBase;

// The answer of a request whose user never gets one: the engine's final
// failure state, also used for a request discarded at shutdown.
const int kWebAnswerFailed = NSNET::kTaskFailed;

// Form escaping of UTF-8 text: ASCII letters, digits and "-_.~!=()" stay;
// space, tab, LF, VT, FF and CR become "+"; every other byte "%XX" (upper
// case).
std::string UrlEncode(const std::string& text);

// Decodes "%XX" escapes (hex digits in either case; an escape that is cut
// short or not hex is copied as it stands) and "+" as a blank.
std::string UrlDecode(const std::string& text);

class RequestBase : public NSNET::IDownloadNotify, public NSNET::IUploadNotify {
public:
    virtual ~RequestBase() = default;
};

// Runs a finished request's completion.
class CWebResponseRunner {
public:
    // Logs the path, "do response: start", runs the completion, "do
    // response: end"; nothing for an empty completion.
    void RunUploadResponse(const NSNET::WebResponseCallback& callback, int state, const std::string& baseUrl,
                           const std::string& path, const std::string& answer, int userValue) const;
    void RunDownloadResponse(const NSNET::WebResponseCallback& callback, int state, const std::wstring& url,
                             const std::string& answer) const;
};

class CWebRequestCore : public RequestBase {
public:
    CWebRequestCore();
    ~CWebRequestCore() override;
    CWebRequestCore(const CWebRequestCore&) = delete;
    CWebRequestCore& operator=(const CWebRequestCore&) = delete;

    // ---- the engine's notifications (worker thread)
    // A download's userData is its answer buffer (a std::string made with
    // new by the caller of AddDownload), freed at the final notification or
    // at the discard.
    int OnDownloadNotify(int state, const wchar_t* url, const wchar_t* savePath, void* data, int64_t dataLength,
                         int percent, NSNET::WebResponseCallback callback, void* userData) override;
    void OnDownloadDiscard(const wchar_t* url, const wchar_t* savePath, NSNET::WebResponseCallback callback,
                           void* userData) override;
    int OnUploadNotify(int state, const char* baseUrl, const char* path, unsigned char* data, int64_t dataLength,
                       int percent, NSNET::WebResponseCallback callback, void* userData, int userValue) override;
    void OnUploadDiscard(const char* baseUrl, const char* path, NSNET::WebResponseCallback callback,
                         void* userData) override;

    // "platform=windows&macid=..&version=.." from the data's MAC address and
    // client version, escaped; "" without data. The identity is not sent.
    static std::string GetCommonQuery(const CDataBase* data, int identity = 0);
    // The whole form: common query, the escaped token, the timetable id.
    static std::string BuildBody(const CDataBase* data, const char* token, int timetableId);
    // The configured base address.
    static std::string GetBaseAddress();

    // leaveClass (any thread); fire-and-forget, with the request cookie.
    void LeaveClass(const char* token, int timetableId, int identity, const CDataBase* data,
                    NSNET::WebResponseCallback callback);
    // Any thread: waits until no leaveClass request of the process is on its
    // way any more (its transfer ended on the engine's worker, or the engine
    // dropped it), at most timeoutMs; false on time-out. It does not wait for
    // the completion, which runs later on the UI thread.
    static bool WaitForLeaveClassEnd(unsigned timeoutMs);

    // (state, base URL, path, answer, second user value), on the UI thread.
    typedef std::function<void(int, const std::string&, const std::string&, const std::string&, int)> AnswerFunction;
    // A completion that runs `fn` while this object lives.
    NSNET::WebResponseCallback Answer(AnswerFunction fn);

protected:
    // Sends the form of (token, timetable id) to `path` under the base
    // address; its final result reaches `callback` on the UI thread. `who`
    // names the request in log lines (a literal).
    void AddRequest(const char* who, const char* path, const char* token, int timetableId, bool withCookie,
                    bool skipDuplicateCheck, const CDataBase* data, NSNET::WebResponseCallback callback);
    // Sends the ready form `body` to `path` under the base address, with the
    // same delivery of its final result.
    void AddFormRequest(const char* who, const char* path, const std::string& body, bool withCookie,
                        bool skipDuplicateCheck, NSNET::WebResponseCallback callback);

private:
    // Hands a final result to the UI thread, where the runner runs it.
    static void _PostResult(const char* who, NSNET::WebResponseCallback callback, int state, std::string baseUrl,
                            std::string path, std::string answer, int userValue);

    // Expires with the object; completions check it before they run.
    std::shared_ptr<int> m_alive;
};
