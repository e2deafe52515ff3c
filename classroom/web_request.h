// The class web API client: the five form POSTs under "/SmallClass/" that
// enter, start, finish and leave a class, and the answer functions that read
// their JSON answers into the room model and report to the login logic.
//
// Requests go to the request engine as web-API tasks, which run one at a
// time in the order added on the engine's first worker. Every final result
// (answer, failure, or the engine's discard at shutdown) is handed to the UI
// thread in that order, and the completion runs there: the answer functions,
// the room model updates and the answer handlers all run on the UI thread.
// A failure, a discard or an answer that is not JSON reaches the handler of
// its request as (false, empty message), so a caller never waits in vain.
//
// The base address (scheme and host) is the deployment setting
// [classroom] web_api_base. Bodies carry the class token: never logged.
#pragma once

#include <memory>
#include <string>

#include "common/net/transfer_engine.h"

class CDataCenter;

// The answer of a request whose user never gets one: the engine's final
// failure state, also used for a request discarded at shutdown.
const int kWebAnswerFailed = NSNET::kTaskFailed;

// Form escaping of UTF-8 text: ASCII letters, digits and "-_.~!=()" stay;
// space, tab, LF, VT, FF and CR become "+"; every other byte "%XX" (upper
// case).
std::string UrlEncode(const std::string& text);

// Keeps the encoding sizes that answers give for the helpers in a range the
// helpers can encode.
const int kMinEncodingSide = 16;
const int kMaxEncodingSide = 4096;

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

class CWebRequest : public RequestBase {
public:
    CWebRequest();
    ~CWebRequest() override;
    CWebRequest(const CWebRequest&) = delete;
    CWebRequest& operator=(const CWebRequest&) = delete;

    // ---- the engine's notifications (worker thread)
    int OnDownloadNotify(int state, const wchar_t* url, const wchar_t* savePath, void* data, int64_t dataLength,
                         int percent, NSNET::WebResponseCallback callback, void* userData) override;
    void OnDownloadDiscard(const wchar_t* url, const wchar_t* savePath, NSNET::WebResponseCallback callback,
                           void* userData) override;
    int OnUploadNotify(int state, const char* baseUrl, const char* path, unsigned char* data, int64_t dataLength,
                       int percent, NSNET::WebResponseCallback callback, void* userData, int userValue) override;
    void OnUploadDiscard(const char* baseUrl, const char* path, NSNET::WebResponseCallback callback,
                         void* userData) override;

    // "platform=windows&macid=..&version=.." from the data centre's MAC
    // address and client version, escaped; "" without a data centre. The
    // identity is not sent.
    static std::string GetCommonQuery(const CDataCenter* dataCenter, int identity = 0);
    // The whole form: common query, the escaped token, the timetable id.
    static std::string BuildBody(const CDataCenter* dataCenter, const char* token, int timetableId);
    // The configured base address.
    static std::string GetBaseAddress();

    // ---- requests (any thread); all effects come through the callback
    void AccessClass(const char* token, int timetableId, int identity, const CDataCenter* dataCenter,
                     NSNET::WebResponseCallback callback);
    void GetClassUserList(const char* token, int timetableId, int identity, bool skipDuplicateCheck,
                          const CDataCenter* dataCenter, NSNET::WebResponseCallback callback);
    void StartClassRoom(const char* token, int timetableId, int identity, const CDataCenter* dataCenter,
                        NSNET::WebResponseCallback callback);
    void StopClassRoom(const char* token, int timetableId, int identity, const CDataCenter* dataCenter,
                       NSNET::WebResponseCallback callback);
    void LeaveClass(const char* token, int timetableId, int identity, const CDataCenter* dataCenter,
                    NSNET::WebResponseCallback callback);

    // ---- answer functions (UI thread), the completions of the requests
    typedef void (CWebRequest::*AnswerFn)(int state, const std::string& baseUrl, const std::string& path,
                                          const std::string& answer, int userValue);
    // A completion that runs `fn` on this object while it lives.
    NSNET::WebResponseCallback Answer(AnswerFn fn);

    // accessClass: the class information into the room model; reports to
    // the login logic's class-information handler.
    void GetClassroomInfo(int state, const std::string& baseUrl, const std::string& path, const std::string& answer,
                          int userValue);
    // getClassUserList into the room model; false (with the server's message
    // when it sent one) when the answer brought no users.
    bool GetLessonStudentInfo(int state, const std::string& baseUrl, const std::string& path, const std::string& answer,
                              int userValue, std::string& message);
    void OnClassUserListResponse(int state, const std::string& baseUrl, const std::string& path,
                                 const std::string& answer, int userValue);
    void Response_StartClass(int state, const std::string& baseUrl, const std::string& path, const std::string& answer,
                             int userValue);
    void Response_FinishClass(int state, const std::string& baseUrl, const std::string& path, const std::string& answer,
                              int userValue);
    void OnLeaveClassAnswer(int state, const std::string& baseUrl, const std::string& path, const std::string& answer,
                            int userValue);

private:
    static std::string _UrlEscape(const std::string& text) { return UrlEncode(text); }
    void _AddRequest(const char* who, const char* path, const char* token, int timetableId, bool withCookie,
                     bool skipDuplicateCheck, const CDataCenter* dataCenter, NSNET::WebResponseCallback callback);
    // Hands a final result to the UI thread, where the runner runs it.
    static void _PostResult(const char* who, NSNET::WebResponseCallback callback, int state, std::string baseUrl,
                            std::string path, std::string answer, int userValue);

    // Expires with the object; completions check it before they run.
    std::shared_ptr<int> m_alive;
};
