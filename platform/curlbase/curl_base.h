// The one way this program sets up libcurl. Every caller (the transfer
// engines, the services' poster, the face client, and the browser layer, web
// APIs and plug-in downloads) makes its easy handle as a CCurlEasy and calls
// ApplySecureDefaults on it; nobody else calls curl_global_init or sets
// libcurl's protocol, redirect, time-out or certificate options.
//
//     CCurlEasy curl("CMyClient");
//     CurlSecureOptions options;
//     options.overallTimeoutSec = 30;
//     std::string answer;
//     if (!curl || curl.ApplySecureDefaults(url, options) != CURLE_OK)
//         return false;
//     curl.AddHeader("Content-Type: application/json");
//     curl.CollectAnswer(answer, kMaxAnswerBytes);
//     curl_easy_setopt(curl.Get(), CURLOPT_POSTFIELDS, ...);  // the request itself
//     const CURLcode code = curl.Perform();
//
// The secure defaults: only http and https (https only when asked), an https
// address never leads to plain http however many redirects follow, at most
// kCurlMaxRedirects redirects, a connect time-out, a low-speed limit, an
// overall bound the caller chooses, the caller's stop flags watched while the
// transfer runs, and the server certificate checked before any request byte
// goes out on an https connection: it must chain to the system's trusted
// roots for server authentication and name the host of the URL being fetched
// at that moment (each redirect is checked against its own host). Schannel is
// asked to validate as well; our own check also holds where the TLS layer
// leaves validation to the caller (Wine's Schannel accepts any certificate).
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstddef>
#include <string>

const long kCurlMaxRedirects = 10;

// Runs libcurl's global initialisation once per process (thread-safe); true
// when it worked. CCurlEasy calls it; the engines call it before their workers
// start.
bool CurlGlobalInit();

// `text` percent-encoded for a URL (every byte but letters, digits and "-._~").
std::string CurlUrlEscape(const std::string& text);

// Flags a transfer watches while it runs; either may be null. When one is
// raised the transfer ends with CURLE_ABORTED_BY_CALLBACK within about a
// second, even when the server sends nothing.
struct TransferAbortFlags {
    const std::atomic<bool>* stop = nullptr;
    const std::atomic<bool>* abort = nullptr;
};

struct CurlSecureOptions {
    bool httpsOnly = false;  // plain http refused, also as a redirect target
    bool followRedirects = true;  // at most kCurlMaxRedirects
    long connectTimeoutSec = 30;
    long overallTimeoutSec = 0;  // 0: no overall bound (the stop flags and low-speed limit still hold)
    long lowSpeedTimeSec = 60;  // less than 1 byte/s for this long ends the transfer
    TransferAbortFlags abortFlags;
};

// A caller's progress function (libcurl's transfer-information figures); a
// non-zero result stops the transfer (CURLE_ABORTED_BY_CALLBACK).
typedef int (*CurlProgressFunc)(void* user, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow);

// Owner of one easy handle, its request header list and the state of the
// checks ApplySecureDefaults installs; neither copied nor moved (libcurl keeps
// pointers into it).
class CCurlEasy {
public:
    // `who` names the caller in log lines ("HttpTransfer", "aip::Face").
    explicit CCurlEasy(const char* who);
    ~CCurlEasy();
    CCurlEasy(const CCurlEasy&) = delete;
    CCurlEasy& operator=(const CCurlEasy&) = delete;

    // False when libcurl could not make a handle; nothing else may be called then.
    explicit operator bool() const { return m_curl != nullptr; }
    CURL* Get() const { return m_curl; }

    // Sets the URL and the secure defaults. CURLE_OK, or (logged, nothing set)
    // CURLE_UNSUPPORTED_PROTOCOL for a scheme the options do not allow and
    // CURLE_URL_MALFORMAT for an address without a host.
    CURLcode ApplySecureDefaults(const std::string& url, const CurlSecureOptions& options);
    // Adds one request header line ("Name: value"); false when out of memory.
    bool AddHeader(const std::string& line);
    // The answer's body goes to `body` (kept by the caller until Perform
    // returns); a body longer than maxBytes ends the transfer with
    // CURLE_WRITE_ERROR.
    void CollectAnswer(std::string& body, size_t maxBytes);
    // Called while the transfer runs, after the stop flags were checked.
    void SetProgress(CurlProgressFunc progress, void* user);

    // curl_easy_perform. A server our certificate check refused gives
    // CURLE_PEER_FAILED_VERIFICATION, a step from https to http
    // CURLE_UNSUPPORTED_PROTOCOL, as libcurl gives for its own refusals.
    CURLcode Perform();
    // For a handle that a multi handle ran once (a fresh CCurlEasy): the code
    // the multi handle reported, translated as Perform translates it.
    CURLcode ResultOf(CURLcode code) const;
    // After Perform: our certificate check refused a server.
    bool CertificateRefused() const { return m_certificateRefused; }
    // After Perform: the answer was longer than CollectAnswer allowed.
    bool AnswerTooLong() const { return m_answerTooLong; }
    // After Perform: the HTTP status of the last answer (0 when none came).
    long ResponseCode() const;

private:
    static int _OnBeforeRequest(void* self, char*, char*, int, int);
    static int _OnProgress(void* self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow);
    static size_t _OnAnswer(char* data, size_t size, size_t count, void* self);

    const char* m_who;
    CURL* m_curl = nullptr;
    curl_slist* m_headers = nullptr;
    TransferAbortFlags m_abortFlags;
    CurlProgressFunc m_progress = nullptr;
    void* m_progressUser = nullptr;
    std::string* m_answer = nullptr;
    size_t m_answerMaxBytes = 0;
    bool m_httpsSeen = false;  // once a request went to https, http is refused
    bool m_certificateRefused = false;
    bool m_downgradeRefused = false;
    bool m_answerTooLong = false;
};
