/*
 * Fetches addresses for the framework side by side on one thread, and holds the text helpers that
 * go with it: resolving addresses, scanning HTML, naming downloads and converting between UTF-8,
 * CESU-8 and UTF-16. CFetcher::Fetch queues a transfer under a lock and wakes the thread; _Run
 * takes the queue, drives the transfers through one libcurl multi handle and calls each one's
 * callback on that same thread. Start must have succeeded before Fetch accepts work, and Stop
 * drops what is queued or running without calling back. The text helpers keep no state.
 */
#include "platform/cef/cef_fetch.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

#include "common/guarded.h"
#include "common/thread_utils.h"
#include "platform/curlbase/curl_base.h"
#include "platform/curlbase/web_address.h"
#include "platform/glog/glog.h"

namespace cefimpl {

namespace {

// How long Stop waits for the fetcher's thread before it leaves the multi handle behind.
const DWORD kJoinMs = 5000;

// Works byte by byte, so the result has the same length. _Attribute and ScanHtml rely on that:
// they search the lowered copy and cut from the original at the same offsets. The unsigned char
// cast matters because tolower is undefined for negative values.
std::string _Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(tolower(c)); });
    return text;
}

// Text of nothing but white space gives an empty string, because both ends meet.
std::string _Trim(const std::string& text)
{
    size_t begin = 0, end = text.size();
    while (begin < end && isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

int _HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Turns "a%20b" into "a b". A percent sign without two hex digits after it is copied as it stands,
// and a plus sign is not turned into a space.
std::string _PercentDecode(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = _HexValue(text[i + 1]), lo = _HexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// Collects 6 bits per character and emits a byte whenever 8 are there. For "TWFu", T (19) and W
// (22) give 19 * 64 + 22 = 1238 in 12 bits; shifted right by 4 that is 77, "M", with 4 bits left
// over. Padding and white space are skipped, missing padding is accepted and spare bits at the end
// are dropped. Output is appended, so on failure out may hold a part.
bool _Base64Decode(const std::string& text, std::string& out)
{
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    unsigned value = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '=' || isspace(static_cast<unsigned char>(c)))
            continue;
        const size_t pos = alphabet.find(c);
        if (pos == std::string::npos)
            return false;
        value = (value << 6) | static_cast<unsigned>(pos);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((value >> bits) & 0xff);
        }
    }
    return true;
}

// Answers a data: address without the network. "data:text/html;base64,PGI+" has the meta part
// "text/html;base64", so the type is "text/html" and the body "<b>". Prepare calls it after
// SchemeOf found "data", so the first 5 characters are the scheme and its colon, and the comma
// can't come before them.
FetchResult _FetchData(const std::string& url)
{
    FetchResult result;
    result.finalUrl = url;
    const size_t comma = url.find(',');
    if (comma == std::string::npos) {
        result.error = ERR_INVALID_URL;
        result.errorText = "malformed data address";
        return result;
    }
    const std::string meta = _Lower(url.substr(5, comma - 5));
    // Percent escapes are undone before base64, since the base64 text may itself be escaped.
    const std::string payload = _PercentDecode(url.substr(comma + 1));
    const bool base64 = meta.size() >= 7 && meta.compare(meta.size() - 7, 7, ";base64") == 0;
    if (base64) {
        if (!_Base64Decode(payload, result.body)) {
            result.error = ERR_INVALID_URL;
            result.errorText = "bad base64 in data address";
            return result;
        }
    } else {
        result.body = payload;
    }
    result.contentType = meta.empty() ? "text/plain" : meta.substr(0, meta.find(';'));
    result.ok = true;
    result.status = 200;
    return result;
}

// What libcurl's callbacks get as user data. The result belongs to the CFetchTransfer that also
// holds this struct.
struct CFetchState {
    FetchResult* result;
    size_t maxBytes;
    bool headersDone = false;
};

// Header callback of libcurl, called once per header line; the line has no terminating null, hence
// the explicit length. The callback returns the full size for lines it ignores too, because
// anything else would end the transfer.
size_t _OnHeader(char* data, size_t size, size_t count, void* user)
{
    CFetchState* state = static_cast<CFetchState*>(user);
    const std::string line(data, size * count);
    if (line.compare(0, 5, "HTTP/") == 0) {
        // A new answer (after a redirect): forget the previous one's headers.
        state->result->contentType.clear();
        state->result->contentDisposition.clear();
        state->result->contentLength = -1;
        state->result->attachment = false;
        return size * count;
    }
    const size_t colon = line.find(':');
    if (colon == std::string::npos)
        return size * count;
    const std::string name = _Lower(_Trim(line.substr(0, colon)));
    const std::string value = _Trim(line.substr(colon + 1));
    if (name == "content-type")
        state->result->contentType = value;
    else if (name == "content-length")
        state->result->contentLength = _atoi64(value.c_str());
    else if (name == "content-disposition") {
        // The attachment flag has to be set before the body arrives: _OnBody reads it to refuse
        // the body.
        state->result->contentDisposition = value;
        state->result->attachment = _Lower(value).compare(0, 10, "attachment") == 0;
    }
    return size * count;
}

// Returning 0 for a non-empty piece makes libcurl stop with CURLE_WRITE_ERROR. That happens for
// attachments and for bodies over the limit, and Finish tells the two apart by the attachment
// flag. A body of exactly maxBytes still passes.
size_t _OnBody(char* data, size_t size, size_t count, void* user)
{
    CFetchState* state = static_cast<CFetchState*>(user);
    if (state->result->attachment)
        return 0;  // a download: the body is fetched again when the client continues it
    if (state->result->body.size() + size * count > state->maxBytes)
        return 0;
    state->result->body.append(data, size * count);
    return size * count;
}

// Maps a failed transfer to the framework's error codes. A refused certificate is checked first,
// so it is reported as such whatever code the transfer ended with.
cef_errorcode_t _ErrorOf(CURLcode code, const CCurlEasy& curl)
{
    if (curl.CertificateRefused())
        return ERR_CERT_AUTHORITY_INVALID;
    switch (code) {
    // An unusable scheme in the address asked for is already reported by Prepare, so at this point
    // the code is taken to come from a redirect.
    case CURLE_UNSUPPORTED_PROTOCOL:
        return ERR_UNSAFE_REDIRECT;
    case CURLE_COULDNT_CONNECT:
        return ERR_CONNECTION_REFUSED;
    case CURLE_COULDNT_RESOLVE_HOST:
        return ERR_NAME_NOT_RESOLVED;
    case CURLE_OPERATION_TIMEDOUT:
        return ERR_TIMED_OUT;
    case CURLE_URL_MALFORMAT:
        return ERR_INVALID_URL;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
        return ERR_CERT_AUTHORITY_INVALID;
    default:
        return ERR_FAILED;
    }
}

// Decodes the few entities that show up in titles.
std::string _DecodeEntities(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        const size_t semi = text.find(';', i);
        // An entity's semicolon must be close by; otherwise this is a plain ampersand, as in "salt
        // & pepper; more text", and is copied.
        if (semi == std::string::npos || semi - i > 10) {
            out += text[i];
            continue;
        }
        const std::string name = text.substr(i + 1, semi - i - 1);
        std::wstring decoded;
        if (name == "amp")
            decoded = L"&";
        else if (name == "lt")
            decoded = L"<";
        else if (name == "gt")
            decoded = L">";
        else if (name == "quot")
            decoded = L"\"";
        else if (name == "apos" || name == "#39")
            decoded = L"'";
        else if (name == "nbsp")
            decoded = L"\u00a0";
        else if (name.size() > 1 && name[0] == '#') {
            // Both forms are read: "&#x41;" and "&#65;" give "A". Zero and values above 0x10ffff
            // leave decoded empty, so the text stays as written.
            const unsigned long code = (name[1] == 'x' || name[1] == 'X') ? strtoul(name.c_str() + 2, nullptr, 16)
                                                                          : strtoul(name.c_str() + 1, nullptr, 10);
            if (code > 0 && code < 0x10000)
                decoded = std::wstring(1, static_cast<wchar_t>(code));
            else if (code >= 0x10000 && code <= 0x10ffff) {
                // Beyond 0xffff a character needs two UTF-16 units. For 0x1f600, v is 0xf600, the
                // upper part 0x3d gives 0xd83d and the lower part 0x200 gives 0xde00.
                const unsigned long v = code - 0x10000;
                decoded = std::wstring(1, static_cast<wchar_t>(0xd800 + (v >> 10)));
                decoded += static_cast<wchar_t>(0xdc00 + (v & 0x3ff));
            }
        }
        if (decoded.empty()) {
            out += text[i];
            continue;
        }
        out += WideToUtf8(decoded);
        // Skips past the entity, so its result is not decoded again: "&amp;lt;" becomes "&lt;",
        // not "<".
        i = semi;
    }
    return out;
}

// Any run of white space becomes one space, and the trim first means none is left at either end.
std::string _CollapseSpaces(const std::string& text)
{
    std::string out;
    bool space = false;
    for (char c : _Trim(text)) {
        if (isspace(static_cast<unsigned char>(c))) {
            space = true;
            continue;
        }
        if (space)
            out += ' ';
        space = false;
        out += c;
    }
    return out;
}

// The value of attribute `name` in a tag's text ("<iframe src='a' ...>").
bool _Attribute(const std::string& tag, const std::string& name, std::string& value)
{
    // The name is looked for in the lowered copy, so callers must pass it in lower case; the value
    // is cut from the original and keeps its case.
    const std::string lower = _Lower(tag);
    size_t pos = 0;
    while ((pos = lower.find(name, pos)) != std::string::npos) {
        // White space must come before the name and an equals sign after it. Thus a search for
        // "src" passes over "data-src=" and "srcset=".
        const bool startOk = pos > 0 && isspace(static_cast<unsigned char>(lower[pos - 1]));
        size_t p = pos + name.size();
        while (p < lower.size() && isspace(static_cast<unsigned char>(lower[p])))
            ++p;
        if (!startOk || p >= lower.size() || lower[p] != '=') {
            pos += name.size();
            continue;
        }
        ++p;
        while (p < tag.size() && isspace(static_cast<unsigned char>(tag[p])))
            ++p;
        if (p < tag.size() && (tag[p] == '"' || tag[p] == '\'')) {
            // A value without its closing quote runs to the end of the tag. Entities are decoded,
            // so "?a=1&amp;b=2" yields the address "?a=1&b=2".
            const size_t end = tag.find(tag[p], p + 1);
            value = _DecodeEntities(tag.substr(p + 1, (end == std::string::npos ? tag.size() : end) - p - 1));
        } else {
            size_t end = p;
            while (end < tag.size() && !isspace(static_cast<unsigned char>(tag[end])) && tag[end] != '>')
                ++end;
            value = _DecodeEntities(tag.substr(p, end - p));
        }
        return true;
    }
    return false;
}

// A missing or empty type counts as JavaScript. Other types, such as JSON data blocks or modules,
// are left out of the page's scripts.
bool _IsScriptType(const std::string& tag)
{
    std::string type;
    if (!_Attribute(tag, "type", type))
        return true;
    type = _Lower(_Trim(type));
    return type.empty() || type == "text/javascript" || type == "application/javascript";
}

}  // namespace

// Gives the scheme in lower case, or an empty string when there is none. A slash before the colon
// rules a scheme out, so a relative path such as "/a:b" is not mistaken for an absolute address.
std::string SchemeOf(const std::string& url)
{
    const size_t colon = url.find(':');
    if (colon == std::string::npos || colon == 0)
        return std::string();
    for (size_t i = 0; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(url[i]);
        if (!(isalnum(c) || c == '+' || c == '-' || c == '.'))
            return std::string();
    }
    return _Lower(url.substr(0, colon));
}

// Expects the lower-case form SchemeOf returns.
bool IsLoadableScheme(const std::string& scheme)
{
    return scheme == "http" || scheme == "https" || scheme == "data" || scheme == "about";
}

// An address with a scheme of its own, or one without a base, is returned trimmed and otherwise
// unchanged. Otherwise libcurl resolves it: with a base path of "/x/y.html", "z.js" becomes
// "/x/z.js". An empty result means it could not be resolved.
std::string ResolveUrl(const std::string& base, const std::string& url)
{
    const std::string trimmed = _Trim(url);
    if (!SchemeOf(trimmed).empty() || base.empty())
        return trimmed;
    CURLU* handle = curl_url();
    if (!handle)
        return std::string();
    std::string resolved;
    char* text = nullptr;
    // The base has to be set first, because the second call resolves a relative address against
    // what the handle already holds.
    if (curl_url_set(handle, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
        curl_url_set(handle, CURLUPART_URL, trimmed.c_str(), 0) == CURLUE_OK &&
        curl_url_get(handle, CURLUPART_URL, &text, 0) == CURLUE_OK && text) {
        resolved = text;
    }
    curl_free(text);
    curl_url_cleanup(handle);
    return resolved;
}

// One transfer: its handle, its answer and the state the callbacks write.
class CFetchTransfer {
public:
    // m_state points at m_result, and libcurl is later given the address of m_state. The object
    // must therefore stay at one place in memory; CFetcher keeps it behind a unique_ptr.
    CFetchTransfer(const std::string& url, const std::string& userAgent, size_t maxBytes, CFetcher::Done done)
        : m_url(url), m_userAgent(userAgent), m_curl("CefFetch"), m_state{&m_result, maxBytes}, m_done(std::move(done))
    {
    }

    // Sets the transfer up; false when it has finished already (data:,
    // about:, a refused address): Finish is then not needed.
    bool Prepare()
    {
        const std::string scheme = SchemeOf(m_url);
        if (scheme == "data") {
            m_result = _FetchData(m_url);
            return false;
        }
        m_result.finalUrl = m_url;
        if (scheme == "about") {
            m_result.ok = true;
            m_result.status = 200;
            m_result.contentType = "text/html";
            return false;
        }
        // One reading of the address decides what is fetched and, through the
        // address the frame gets, which origin the page has.
        CWebAddress address;
        std::string why;
        // A refused address is not handed to libcurl, and finalUrl is cleared so that the result
        // does not name it as the page's address.
        if (!ParseWebAddress(m_url, address, &why)) {
            GLog::ErrorLogFmt("CefFetch: address refused, %s", why.c_str());
            m_result.error = ERR_INVALID_URL;
            m_result.errorText = "address refused: " + why;
            m_result.finalUrl.clear();
            return false;
        }
        // The parsed form is used both for the result and for the transfer, not the text the
        // caller passed.
        m_result.finalUrl = address.url;
        if (!m_curl) {
            m_result.error = ERR_FAILED;
            m_result.errorText = "no transfer handle";
            return false;
        }
        CurlSecureOptions options;
        options.connectTimeoutSec = 15;
        options.overallTimeoutSec = 60;
        options.lowSpeedTimeSec = 30;
        const CURLcode code = m_curl.ApplySecureDefaults(address.url, options);
        if (code != CURLE_OK) {
            m_result.error = code == CURLE_UNSUPPORTED_PROTOCOL ? ERR_UNKNOWN_URL_SCHEME : ERR_INVALID_URL;
            m_result.errorText = curl_easy_strerror(code);
            return false;
        }
        curl_easy_setopt(m_curl.Get(), CURLOPT_USERAGENT, m_userAgent.c_str());
        curl_easy_setopt(m_curl.Get(), CURLOPT_HEADERFUNCTION, &_OnHeader);
        curl_easy_setopt(m_curl.Get(), CURLOPT_HEADERDATA, &m_state);
        curl_easy_setopt(m_curl.Get(), CURLOPT_WRITEFUNCTION, &_OnBody);
        curl_easy_setopt(m_curl.Get(), CURLOPT_WRITEDATA, &m_state);
        return true;
    }

    CURL* Handle() const { return m_curl.Get(); }

    // The multi handle reported the transfer's end with `multiCode`.
    void Finish(CURLcode multiCode)
    {
        // The wrapper has a say in the final code, so the rest of the method works with its answer
        // and not with multiCode.
        const CURLcode code = m_curl.ResultOf(multiCode);
        char* effective = nullptr;
        // After redirects this is the last address, not the one asked for.
        if (curl_easy_getinfo(m_curl.Get(), CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
            m_result.finalUrl = effective;
        m_result.status = static_cast<int>(m_curl.ResponseCode());
        // The page's address is the one the transfer ended at, read the same way.
        CWebAddress final;
        std::string why;
        if (!ParseWebAddress(m_result.finalUrl, final, &why)) {
            GLog::ErrorLogFmt("CefFetch: the transfer ended at a refused address, %s", why.c_str());
            // The body and the attachment flag are cleared too, so content from a refused address
            // is neither shown as a page nor offered as a download.
            m_result.ok = false;
            m_result.attachment = false;
            m_result.body.clear();
            m_result.error = ERR_UNSAFE_REDIRECT;
            m_result.errorText = "redirected to a refused address: " + why;
            return;
        }
        m_result.finalUrl = final.url;
        // An attachment ends with a write error by design, because _OnBody refused its body, and
        // counts as success. The HTTP status is not looked at: ok says that the transfer came
        // through, so callers must check status themselves.
        if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && m_result.attachment)) {
            m_result.ok = true;
            return;
        }
        m_result.error = code == CURLE_WRITE_ERROR ? ERR_FILE_TOO_BIG : _ErrorOf(code, m_curl);
        m_result.errorText = curl_easy_strerror(code);
        GLog::ErrorLogFmt("CefFetch: fetch failed, url=%s, curl=%d, error=%d", m_result.finalUrl.c_str(),
                          static_cast<int>(code), static_cast<int>(m_result.error));
    }

    // Hands the result on (on the fetcher's thread).
    void Report()
    {
        // The result is moved out, so this can run once per transfer. The callback holds up all
        // other transfers while it runs and should hand longer work elsewhere. No lock is held, so
        // it may call Fetch.
        if (m_done)
            RunGuarded("CefFetch::Done", [this] { m_done(std::move(m_result)); });
    }

private:
    std::string m_url;
    std::string m_userAgent;
    CCurlEasy m_curl;
    FetchResult m_result;
    CFetchState m_state;
    CFetcher::Done m_done;
};

CFetcher::CFetcher() = default;

CFetcher::~CFetcher() { Stop(); }

// Must not be called while the fetcher runs, as it would replace the live handle and thread. The
// multi handle is made before the thread because _Run reads it at its start.
bool CFetcher::Start()
{
    if (!CurlGlobalInit())
        return false;
    m_multi = curl_multi_init();
    if (!m_multi) {
        GLog::ErrorLog("CefFetch: no multi handle");
        return false;
    }
    // Cleared before the thread starts; after an earlier Stop, _Run would otherwise leave its loop
    // at once.
    m_stop = false;
    m_thread = StartThread(&CFetcher::_Body, this, "CefFetchThread");
    if (!m_thread.IsValid()) {
        curl_multi_cleanup(static_cast<CURLM*>(m_multi));
        m_multi = nullptr;
        return false;
    }
    return true;
}

// Ends the thread, then frees the multi handle. A second call finds m_multi null and returns, so
// the destructor may follow an explicit Stop. Callbacks of queued and running fetches are dropped
// without being called.
void CFetcher::Stop()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_multi)
            return;
        m_stop = true;
        m_pending.clear();
        curl_multi_wakeup(static_cast<CURLM*>(m_multi));
    }
    // The lock is released before the wait: the thread takes it to fetch the queue and could not
    // end if it were held here.
    if (m_thread.IsValid() && !JoinThread(m_thread.Get(), kJoinMs, "CefFetchThread")) {
        // The thread may still use the multi handle: it is left to the process's end.
        m_thread.Reset();
        std::lock_guard<std::mutex> guard(m_lock);
        m_multi = nullptr;
        return;
    }
    m_thread.Reset();
    std::lock_guard<std::mutex> guard(m_lock);
    curl_multi_cleanup(static_cast<CURLM*>(m_multi));
    m_multi = nullptr;
}

// Can be called from any thread. False means that done will not be called; true means it will be,
// on the fetcher's thread, unless Stop comes first. The lock also keeps Stop from freeing the
// multi handle between the check and the wakeup.
bool CFetcher::Fetch(const std::string& url, const std::string& userAgent, size_t maxBytes, Done done)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_multi || m_stop) {
        GLog::ErrorLog("CefFetch: the fetcher is not running, fetch dropped");
        return false;
    }
    m_pending.push_back(std::unique_ptr<CFetchTransfer>(new CFetchTransfer(url, userAgent, maxBytes, std::move(done))));
    curl_multi_wakeup(static_cast<CURLM*>(m_multi));
    return true;
}

unsigned __stdcall CFetcher::_Body(void* self)
{
    CFetcher* fetcher = static_cast<CFetcher*>(self);
    RunGuarded("CefFetchThread", [fetcher] { fetcher->_Run(); });
    return 0;
}

void CFetcher::_Run()
{
    // A copy of its own, since Stop sets m_multi to null when the join times out while this thread
    // may still be using the handle.
    CURLM* multi = static_cast<CURLM*>(m_multi);
    // Owns the transfers libcurl is working on, keyed by easy handle so that a finished message
    // leads back to its transfer. Just this thread touches it.
    std::map<CURL*, std::unique_ptr<CFetchTransfer>> running;
    while (!m_stop) {
        std::vector<std::unique_ptr<CFetchTransfer>> added;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // The swap keeps the lock short; addresses are prepared and callbacks run without it,
            // so callers of Fetch don't wait for them.
            added.swap(m_pending);
        }
        for (auto& transfer : added) {
            // Answers that need no network, and refused addresses, are reported here. Their
            // callbacks thus run on this thread too, not inside Fetch.
            if (!transfer->Prepare()) {
                transfer->Report();
                continue;
            }
            if (curl_multi_add_handle(multi, transfer->Handle()) != CURLM_OK) {
                transfer->Finish(CURLE_FAILED_INIT);
                transfer->Report();
                continue;
            }
            CURL* handle = transfer->Handle();
            running[handle] = std::move(transfer);
        }
        int active = 0;
        curl_multi_perform(multi, &active);
        CURLMsg* message = nullptr;
        int left = 0;
        // Checked before each message, so that no further callback runs once Stop was asked for.
        while (!m_stop && (message = curl_multi_info_read(multi, &left)) != nullptr) {
            if (message->msg != CURLMSG_DONE)
                continue;
            auto it = running.find(message->easy_handle);
            if (it == running.end())
                continue;
            std::unique_ptr<CFetchTransfer> transfer = std::move(it->second);
            running.erase(it);
            // The code is copied before the handle is removed, because removing it makes the
            // message invalid.
            const CURLcode code = message->data.result;
            curl_multi_remove_handle(multi, transfer->Handle());
            transfer->Finish(code);
            transfer->Report();
        }
        // Stop may have been called while callbacks ran; there is nothing left to wait for then.
        if (m_stop)
            break;
        // New fetches and Stop wake the wait at once.
        curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    // Stopped: every transfer still running ends here, unreported.
    for (auto& entry : running)
        curl_multi_remove_handle(multi, entry.first);
    // Destroys the easy handles. Each was taken out of the multi handle first, as libcurl
    // requires.
    running.clear();
}

// A light scan from tag to tag, not a parser: it collects the first title, the scripts, the iframe
// sources and the links with target "_blank", each list in page order. Addresses come out as
// written, so callers have to resolve them against the page.
ScannedPage ScanHtml(const std::string& html)
{
    ScannedPage page;
    const std::string lower = _Lower(html);
    size_t pos = 0;
    while ((pos = lower.find('<', pos)) != std::string::npos) {
        // Tags inside a comment don't count. A comment without an end hides the rest of the page.
        if (lower.compare(pos, 4, "<!--") == 0) {
            const size_t end = lower.find("-->", pos + 4);
            pos = end == std::string::npos ? lower.size() : end + 3;
            continue;
        }
        const size_t tagEnd = lower.find('>', pos);
        if (tagEnd == std::string::npos)
            break;
        const std::string tag = html.substr(pos, tagEnd - pos);
        const std::string lowerTag = lower.substr(pos, tagEnd - pos);
        auto isTag = [&lowerTag](const char* name) {
            const size_t n = strlen(name);
            // The character after the name must end it, so "a" matches "<a href" but not "<abbr".
            // Closing tags don't match either, because their name starts after a slash.
            return lowerTag.compare(1, n, name) == 0 &&
                (lowerTag.size() == n + 1 || isspace(static_cast<unsigned char>(lowerTag[n + 1])) ||
                 lowerTag[n + 1] == '/');
        };
        if (isTag("title")) {
            const size_t close = lower.find("</title", tagEnd);
            const size_t end = close == std::string::npos ? lower.size() : close;
            if (!page.hasTitle) {
                page.title = _CollapseSpaces(_DecodeEntities(html.substr(tagEnd + 1, end - tagEnd - 1)));
                page.hasTitle = true;
            }
            // Continues at the closing tag, so a "<" within the title is not read as a tag. Later
            // titles are skipped the same way but don't replace the first.
            pos = end;
            continue;
        }
        if (isTag("script")) {
            const size_t close = lower.find("</script", tagEnd);
            const size_t end = close == std::string::npos ? lower.size() : close;
            PageScript script;
            if (_IsScriptType(tag)) {
                // A script with a source address runs that file, not its own text.
                script.external = _Attribute(tag, "src", script.src);
                if (!script.external)
                    script.code = html.substr(tagEnd + 1, end - tagEnd - 1);
                page.scripts.push_back(script);
            }
            // The text is skipped for scripts of other types as well; markup inside a script's
            // strings would otherwise add false links and iframes.
            pos = end;
            continue;
        }
        std::string value;
        if (isTag("iframe") && _Attribute(tag, "src", value))
            page.iframes.push_back(value);
        if (isTag("a")) {
            std::string target, href;
            if (_Attribute(tag, "target", target) && _Lower(_Trim(target)) == "_blank" && _Attribute(tag, "href", href))
                page.blankLinks.push_back(href);
        }
        pos = tagEnd + 1;
    }
    return page;
}

// Makes a bare file name out of untrusted text. With separators, colons and control characters
// gone, "..\..\a.txt" is "....a.txt", and removing the pairs of dots leaves "a.txt". If nothing
// remains, the name is "download".
std::wstring SanitizeFileName(const std::wstring& name)
{
    std::wstring out;
    for (wchar_t c : name) {
        if (c == L'/' || c == L'\\' || c == L':' || c < 0x20)
            continue;
        out += c;
    }
    size_t dots;
    while ((dots = out.find(L"..")) != std::wstring::npos)
        out.erase(dots, 2);
    // Trailing dots and spaces are dropped by Windows itself; leading ones hide files.
    while (!out.empty() && (out.back() == L'.' || out.back() == L' '))
        out.pop_back();
    while (!out.empty() && (out.front() == L'.' || out.front() == L' '))
        out.erase(0, 1);
    return out.empty() ? L"download" : out;
}

// Tries the encoded "filename*=" first, then plain "filename=", then the last part of the address.
// For example, "attachment; filename*=UTF-8''a%20b.txt" gives "a b.txt", and without a header an
// address path "/files/a%20b.zip?x=1" gives "a b.zip".
std::wstring SuggestedFileName(const std::string& contentDisposition, const std::string& url)
{
    std::string name;
    const std::string lower = _Lower(contentDisposition);
    size_t star = lower.find("filename*=");
    if (star != std::string::npos) {
        std::string value = contentDisposition.substr(star + 10);
        value = value.substr(0, value.find(';'));
        const size_t quote = value.find("''");
        if (quote != std::string::npos)
            name = _PercentDecode(_Trim(value.substr(quote + 2)));
    }
    if (name.empty()) {
        std::string value;
        // The leading space lets _Attribute accept a name that directly follows the semicolon, as
        // in "attachment;filename=x.txt". An unquoted value may carry the next semicolon along,
        // which is why it is cut again below.
        if (_Attribute(" " +
                           contentDisposition.substr(contentDisposition.find(';') == std::string::npos
                                                         ? contentDisposition.size()
                                                         : contentDisposition.find(';') + 1),
                       "filename", value))
            name = _Trim(value.substr(0, value.find(';')));
    }
    if (name.empty()) {
        std::string path = url.substr(0, url.find_first_of("?#"));
        const size_t slash = path.find_last_of('/');
        name = _PercentDecode(slash == std::string::npos ? path : path.substr(slash + 1));
    }
    // Cleaning must come after the percent decoding, since an escape such as "%2F" becomes a
    // separator only then.
    return SanitizeFileName(Utf8ToWide(name));
}

// The length is passed explicitly, so embedded nulls survive and no terminator is counted. Empty
// input returns early because the Windows call fails on a length of 0.
std::wstring Utf8ToWide(const std::string& utf8)
{
    if (utf8.empty())
        return std::wstring();
    const int count = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (count <= 0)
        return std::wstring();
    std::wstring wide(static_cast<size_t>(count), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], count);
    return wide;
}

// A surrogate pair becomes one sequence of 4 bytes here, unlike in WideToCesu8.
std::string WideToUtf8(const std::wstring& wide)
{
    if (wide.empty())
        return std::string();
    const int count =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    if (count <= 0)
        return std::string();
    std::string utf8(static_cast<size_t>(count), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &utf8[0], count, nullptr, nullptr);
    return utf8;
}

// Encodes each UTF-16 unit by itself, so a surrogate pair takes 6 bytes: 0xd83d 0xde00 becomes ed
// a0 bd ed b8 80. Lone surrogates survive the trip to Cesu8ToWide and back, which proper UTF-8
// would not allow.
std::string WideToCesu8(const std::wstring& wide)
{
    std::string out;
    out.reserve(wide.size());
    for (wchar_t w : wide) {
        const unsigned c = static_cast<unsigned>(w) & 0xffff;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xc0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3f));
        } else {
            out += static_cast<char>(0xe0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    return out;
}

// Reverses WideToCesu8: each half of a pair is read as its own 3-byte sequence, and the two units
// stand side by side again. Standard 4-byte sequences are accepted as well and split into a pair.
std::wstring Cesu8ToWide(const char* data, size_t size)
{
    std::wstring out;
    out.reserve(size);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(data);
    size_t i = 0;
    while (i < size) {
        const unsigned char c = p[i];
        // The default for a byte that starts no sequence, or one cut off by the end of the data:
        // it yields one replacement character and the scan moves on by a single byte.
        unsigned code = 0xfffd;
        size_t len = 1;
        if (c < 0x80) {
            code = c;
        } else if ((c & 0xe0) == 0xc0 && i + 1 < size) {
            code = ((c & 0x1f) << 6) | (p[i + 1] & 0x3f);
            len = 2;
        } else if ((c & 0xf0) == 0xe0 && i + 2 < size) {
            code = ((c & 0x0f) << 12) | ((p[i + 1] & 0x3f) << 6) | (p[i + 2] & 0x3f);
            len = 3;
        } else if ((c & 0xf8) == 0xf0 && i + 3 < size) {
            code = ((c & 0x07) << 18) | ((p[i + 1] & 0x3f) << 12) | ((p[i + 2] & 0x3f) << 6) | (p[i + 3] & 0x3f);
            len = 4;
        }
        if (code >= 0x10000 && code <= 0x10ffff) {
            const unsigned v = code - 0x10000;
            out += static_cast<wchar_t>(0xd800 + (v >> 10));
            out += static_cast<wchar_t>(0xdc00 + (v & 0x3ff));
        } else {
            // A 4-byte sequence can encode values above 0x10ffff, which UTF-16 can't express;
            // those become the replacement character too.
            out += static_cast<wchar_t>(code > 0xffff ? 0xfffd : code);
        }
        i += len;
    }
    return out;
}

}  // namespace cefimpl
