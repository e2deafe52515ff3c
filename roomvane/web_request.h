// Roomvane's class web API client: the five form POSTs under "/SmallClass/"
// that enter, start, finish and leave a class, and the answer functions that
// read their JSON answers into the room model and report to the login logic.
//
// The requests travel through the web API core (webapi/web_request_core.h):
// every final result reaches its completion on the UI thread, in order, so the
// answer functions, the room model updates and the answer handlers all run on
// the UI thread. A failure, a discard or an answer that is not JSON reaches
// the handler of its request as (false, empty message), so a caller never
// waits in vain.
#pragma once

#include <memory>
#include <string>

#include "webapi/web_request_core.h"

class CDataCenter;

// Keeps the encoding sizes that answers give for the helpers in a range the
// helpers can encode.
const int kMinEncodingSide = 16;
const int kMaxEncodingSide = 4096;

class CWebRequest : public CWebRequestCore {
public:
    // ---- requests (any thread); all effects come through the callback
    void AccessClass(const char* token, int timetableId, int identity, const CDataCenter* dataCenter,
                     NSNET::WebResponseCallback callback);
    void GetClassUserList(const char* token, int timetableId, int identity, bool skipDuplicateCheck,
                          const CDataCenter* dataCenter, NSNET::WebResponseCallback callback);
    void StartClassRoom(const char* token, int timetableId, int identity, const CDataCenter* dataCenter,
                        NSNET::WebResponseCallback callback);
    void StopClassRoom(const char* token, int timetableId, int identity, const CDataCenter* dataCenter,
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
};
