// Hubvane's client web API: the configuration request "/Init/getConfig" with
// its answer (the home page address and the offer of a client update), and
// the class requests it shares with Roomvane (leaveClass), all through the
// web API core (webapi/web_request_core.h). Every final result reaches its
// completion on the UI thread, in order.
#pragma once

#include <string>

#include "webapi/web_request_core.h"

class CDataCenter;

// Compares dotted versions as CompareVersion does (0 equal, 1 the first is
// newer, 2 the second is), but reads missing parts as 0 when the part counts
// differ ("2.0" against "1.0.0.5" is "2.0.0.0" against it).
int CompareVersionPadded(const std::wstring& first, const std::wstring& second);

class CWebRequest : public CWebRequestCore {
public:
    // Queues getConfig with the data's MAC address and version (the identity
    // is not sent); `completion` gets the final result on the UI thread.
    void GetConfig(const CDataCenter* dataCenter, int identity, NSNET::WebResponseCallback completion);

    // The getConfig answer (UI thread): on success (state 3, JSON, "code" 0)
    // stores the home page address and, when the answer has one, the update
    // record, then runs the update check and the home page through the UI
    // logic, in that order. Anything else changes nothing and sends nothing.
    void OnGetConfigResponse(int state, const std::string& baseUrl, const std::string& path, const std::string& answer,
                             int userValue);

    typedef void (CWebRequest::*AnswerFn)(int state, const std::string& baseUrl, const std::string& path,
                                          const std::string& answer, int userValue);
    // A completion that runs `fn` on this object while it lives.
    NSNET::WebResponseCallback Answer(AnswerFn fn);
};
