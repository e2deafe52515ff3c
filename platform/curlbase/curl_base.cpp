/*
 * Wraps one libcurl easy handle with fixed rules for protocols, redirects, time-outs and
 * certificates. ApplySecureDefaults checks the address and registers the static callbacks with
 * this object as their data; CollectAnswer adds the one for the body. While Perform runs,
 * _OnBeforeRequest can refuse a server, _OnProgress can stop the transfer and _OnAnswer can cut
 * off a long body. They leave their reason in member flags, which ResultOf uses to turn libcurl's
 * general abort code into a specific one.
 */
#include "platform/curlbase/curl_base.h"

#include <cstring>
#include <mutex>

#include "platform/curlbase/tls_check.h"
#include "platform/glog/glog.h"

namespace {

bool HasScheme(const char* url, const char* scheme)
{
    const size_t length = strlen(scheme);
    return url && _strnicmp(url, scheme, length) == 0;
}

bool Raised(const std::atomic<bool>* flag) { return flag && flag->load(); }

}  // namespace

bool CurlGlobalInit()
{
    static std::once_flag once;
    static CURLcode result = CURLE_FAILED_INIT;
    // Threads that arrive during the first call wait for it to finish. The result is kept, so a
    // failure is logged once and returned to later callers without another try.
    std::call_once(once, [] {
        result = curl_global_init(CURL_GLOBAL_DEFAULT);
        if (result != CURLE_OK)
            GLog::ErrorLogFmt("CurlGlobalInit: curl_global_init failed, code=%d", static_cast<int>(result));
    });
    return result == CURLE_OK;
}

std::string CurlUrlEscape(const std::string& text)
{
    // libcurl's escape needs no handle and no global initialisation.
    char* escaped = curl_easy_escape(nullptr, text.c_str(), static_cast<int>(text.size()));
    // The result is allocated by libcurl and freed here; a blank and a slash in "a b/c" come out
    // as "a%20b%2Fc". If libcurl returns null, the text is empty.
    std::string out = escaped ? escaped : "";
    curl_free(escaped);
    return out;
}

// The pointer who is kept, not copied, so it must live as long as the object; a string literal
// does.
CCurlEasy::CCurlEasy(const char* who) : m_who(who)
{
    if (CurlGlobalInit())
        m_curl = curl_easy_init();
    if (!m_curl)
        GLog::ErrorLogFmt("%s: no libcurl handle", m_who);
}

CCurlEasy::~CCurlEasy()
{
    if (m_curl)
        curl_easy_cleanup(m_curl);
    // Freed after the handle, because libcurl refers to the header list without copying it.
    curl_slist_free_all(m_headers);
}

CURLcode CCurlEasy::ApplySecureDefaults(const std::string& url, const CurlSecureOptions& options)
{
    const bool https = HasScheme(url.c_str(), "https://");
    if (!https && (options.httpsOnly || !HasScheme(url.c_str(), "http://"))) {
        GLog::ErrorLogFmt("%s: address refused, only %s is used", m_who,
                          options.httpsOnly ? "https" : "http and https");
        return CURLE_UNSUPPORTED_PROTOCOL;
    }
    if (TlsHostOfUrl(url.c_str()).empty()) {
        GLog::ErrorLogFmt("%s: address refused, it names no host", m_who);
        return CURLE_URL_MALFORMAT;
    }
    // The flag pointers are copied, not the flags, so the atomics must outlive the transfer.
    m_abortFlags = options.abortFlags;
    CURL* curl = m_curl;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Keeps libcurl from using signals for time-outs, which would be unsafe in a process with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, options.httpsOnly ? "https" : "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, options.followRedirects ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kCurlMaxRedirects);
    // An https address may only lead to https addresses (the check before
    // each request also catches http -> https -> http).
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, options.connectTimeoutSec);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, options.overallTimeoutSec);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, options.lowSpeedTimeSec);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // Revocation is checked where the certificate names a reachable list; a
    // certificate without one (a private or offline CA) is not refused for that.
    curl_easy_setopt(curl, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
    // The progress callback always runs, so a raised stop flag ends even a
    // stalled transfer within about a second.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &CCurlEasy::_OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, &CCurlEasy::_OnBeforeRequest);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, this);
    return CURLE_OK;
}

bool CCurlEasy::AddHeader(const std::string& line)
{
    // On failure curl_slist_append returns null and leaves the old list alone. The separate
    // variable keeps m_headers valid, so the earlier headers are neither lost nor leaked.
    curl_slist* longer = curl_slist_append(m_headers, line.c_str());
    if (!longer)
        return false;
    m_headers = longer;
    curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, m_headers);
    return true;
}

void CCurlEasy::CollectAnswer(std::string& body, size_t maxBytes)
{
    // The body is appended to, not cleared, so text already in it counts towards maxBytes.
    m_answer = &body;
    m_answerMaxBytes = maxBytes;
    curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, &CCurlEasy::_OnAnswer);
    curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, this);
}

void CCurlEasy::SetProgress(CurlProgressFunc progress, void* user)
{
    // libcurl needs no call here: ApplySecureDefaults registers _OnProgress, which looks up this
    // function each time it runs.
    m_progress = progress;
    m_progressUser = user;
}

CURLcode CCurlEasy::Perform()
{
    // Clears what an earlier run left behind, so that a second Perform on the same handle is not
    // judged by the first one's refusals.
    m_httpsSeen = false;
    m_certificateRefused = m_downgradeRefused = m_answerTooLong = false;
    return ResultOf(curl_easy_perform(m_curl));
}

CURLcode CCurlEasy::ResultOf(CURLcode code) const
{
    if (code == CURLE_OK)
        return code;
    // A refusal in _OnBeforeRequest reaches libcurl as an abort by callback, the same code a
    // raised stop flag gives. The flags tell these apart.
    if (m_certificateRefused)
        return CURLE_PEER_FAILED_VERIFICATION;
    return m_downgradeRefused ? CURLE_UNSUPPORTED_PROTOCOL : code;
}

long CCurlEasy::ResponseCode() const
{
    long status = 0;
    curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

// Runs before each request goes out, on a new or a reused connection, the
// first and every redirected one; the URL then is the one being fetched.
int CCurlEasy::_OnBeforeRequest(void* data, char*, char*, int, int)
{
    auto* self = static_cast<CCurlEasy*>(data);
    char* url = nullptr;
    curl_easy_getinfo(self->m_curl, CURLINFO_EFFECTIVE_URL, &url);
    if (!HasScheme(url, "https://")) {
        // Plain http is accepted until the transfer has once reached https. In http, https, http
        // the third step is refused here; the redirect protocols cannot catch it, as they were set
        // from the first address and allow both.
        if (!self->m_httpsSeen)
            return CURL_PREREQFUNC_OK;
        self->m_downgradeRefused = true;
        GLog::ErrorLogFmt("%s: redirect from https to http refused", self->m_who);
        return CURL_PREREQFUNC_ABORT;
    }
    self->m_httpsSeen = true;
    // Taken from the current URL, so after a redirect the certificate has to name the new host.
    const std::string host = TlsHostOfUrl(url);
    unsigned long error = 0;
    if (TlsServerCertificateTrusted(self->m_curl, host, error))
        return CURL_PREREQFUNC_OK;
    self->m_certificateRefused = true;
    GLog::ErrorLogFmt("%s: server certificate refused, host=%s, error=0x%08lx", self->m_who, host.c_str(), error);
    return CURL_PREREQFUNC_ABORT;
}

int CCurlEasy::_OnProgress(void* data, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow)
{
    auto* self = static_cast<CCurlEasy*>(data);
    // Checked before the caller's function, so a raised flag ends the transfer whatever that
    // function would return.
    if (Raised(self->m_abortFlags.stop) || Raised(self->m_abortFlags.abort))
        return 1;
    return self->m_progress ? self->m_progress(self->m_progressUser, dlTotal, dlNow, ulTotal, ulNow) : 0;
}

size_t CCurlEasy::_OnAnswer(char* data, size_t size, size_t count, void* user)
{
    auto* self = static_cast<CCurlEasy*>(user);
    const size_t bytes = size * count;
    // Tested before appending: with a limit of 10 and 8 bytes held, 2 more fit and 3 are refused
    // whole. Returning 0 for a non-empty chunk makes libcurl end with CURLE_WRITE_ERROR, and the
    // bytes already collected stay in the body.
    if (self->m_answer->size() + bytes > self->m_answerMaxBytes) {
        self->m_answerTooLong = true;
        return 0;
    }
    self->m_answer->append(data, bytes);
    return bytes;
}
