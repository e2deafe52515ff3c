/*
 * Turns an address into a CWebAddress, or refuses it with a reason, using libcurl's own URL
 * parser. ParseWebAddress first tests the raw text for its scheme and for backslashes, then hands
 * it to a CUrlHandle and takes the parts from there. Scheme, host and port are brought to one
 * spelling before the origin is joined from them, so origins can be compared as strings. The
 * caller's `out` changes only on success.
 */
#include "platform/curlbase/web_address.h"

#include <curl/curl.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

std::string AsciiLower(std::string text)
{
    // tolower is undefined for negative values other than EOF, which a plain char above 0x7F can
    // be; hence the cast to unsigned char.
    for (char& c : text)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

// Returns false in every case, so a caller can set the reason and leave in one statement.
bool Refuse(std::string* why, const char* reason)
{
    if (why)
        *why = reason;
    return false;
}

// The part of `url` libcurl takes for the scheme's separator and the
// authority: everything after "scheme:" up to the first "/", "?" or "#" that
// follows the leading slashes. Browsers read a backslash there as a slash,
// libcurl reads it as part of a name: an address with one means two things.
bool HasBackslashBeforePath(const std::string& url)
{
    const size_t colon = url.find(':');
    if (colon == std::string::npos)
        return url.find('\\') != std::string::npos;
    size_t at = colon + 1;
    while (at < url.size() && (url[at] == '/' || url[at] == '\\')) {
        if (url[at] == '\\')
            return true;
        ++at;
    }
    const size_t end = url.find_first_of("/?#", at);
    return url.substr(at, end == std::string::npos ? std::string::npos : end - at).find('\\') != std::string::npos;
}

// Owns one libcurl URL handle; copying is off because two owners would free it twice. Get returns
// null when curl_url could not allocate.
class CUrlHandle {
public:
    CUrlHandle() : m_handle(curl_url()) {}
    ~CUrlHandle() { curl_url_cleanup(m_handle); }
    CUrlHandle(const CUrlHandle&) = delete;
    CUrlHandle& operator=(const CUrlHandle&) = delete;
    CURLU* Get() const { return m_handle; }
    // The part, or false when the address has none.
    bool Part(CURLUPart part, std::string& value, unsigned flags = 0) const
    {
        char* text = nullptr;
        const CURLUcode rc = curl_url_get(m_handle, part, &text, flags);
        if (rc != CURLUE_OK || !text) {
            curl_free(text);
            return false;
        }
        // libcurl allocates the text for the caller, so it is copied and then freed with
        // curl_free.
        value = text;
        curl_free(text);
        return true;
    }

private:
    CURLU* m_handle;
};

}  // namespace

bool ParseWebAddress(const std::string& url, CWebAddress& out, std::string* why)
{
    const size_t colon = url.find(':');
    // Without a colon the scheme is empty and refused. "localhost:8080" is refused as well, since
    // its scheme reads "localhost".
    const std::string scheme = AsciiLower(url.substr(0, colon == std::string::npos ? 0 : colon));
    if (scheme != "http" && scheme != "https")
        return Refuse(why, "not an http or https address");
    if (HasBackslashBeforePath(url))
        return Refuse(why, "a backslash in the address's authority");
    CUrlHandle handle;
    if (!handle.Get())
        return Refuse(why, "out of memory");
    if (curl_url_set(handle.Get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return Refuse(why, "an address libcurl cannot read");
    std::string value;
    if (handle.Part(CURLUPART_USER, value) || handle.Part(CURLUPART_PASSWORD, value) ||
        handle.Part(CURLUPART_OPTIONS, value))
        return Refuse(why, "user information in the address");
    CWebAddress address;
    if (!handle.Part(CURLUPART_SCHEME, address.scheme) || !handle.Part(CURLUPART_HOST, address.host) ||
        !handle.Part(CURLUPART_URL, address.url))
        return Refuse(why, "an address without a host");
    address.scheme = AsciiLower(address.scheme);
    if (address.scheme != "http" && address.scheme != "https")
        return Refuse(why, "not an http or https address");
    // "name." and "name" are one host to the resolver.
    address.host = AsciiLower(address.host);
    // A host of just "." is left whole here and refused by the next test.
    if (address.host.size() > 1 && address.host.back() == '.')
        address.host.pop_back();
    if (address.host.empty() || address.host == ".")
        return Refuse(why, "an address without a host");
    std::string port;
    // The flag makes libcurl answer 443 or 80 when the address names no port.
    if (!handle.Part(CURLUPART_PORT, port, CURLU_DEFAULT_PORT))
        return Refuse(why, "an address without a port");
    char* end = nullptr;
    address.port = strtol(port.c_str(), &end, 10);
    if (!end || *end || address.port <= 0 || address.port > 65535)
        return Refuse(why, "a port out of range");
    const long defaultPort = address.scheme == "https" ? 443 : 80;
    address.origin = address.scheme + "://" + address.host;
    if (address.port != defaultPort)
        address.origin += ":" + std::to_string(address.port);
    out = address;
    return true;
}
