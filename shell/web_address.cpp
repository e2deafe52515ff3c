/*
 * Tests an address by its prefix and cuts out its scheme for the log; the wide overloads convert
 * to UTF-8 and use the narrow ones.
 */
#include "shell/web_address.h"

#include <cctype>
#include <cstring>

#include "common/utf8.h"

namespace TAVIX {

namespace {

// `prefix` must be in lower case, since only the text's characters are lowered.
bool StartsWithNoCase(const std::string& text, const char* prefix)
{
    const size_t length = strlen(prefix);
    if (text.size() < length)
        return false;
    for (size_t i = 0; i < length; ++i)
        if (tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    return true;
}

}  // namespace

bool IsWebAddress(const std::string& url)
{
    return (StartsWithNoCase(url, "http://") && url.size() > 7) ||
        (StartsWithNoCase(url, "https://") && url.size() > 8);
}

bool IsWebAddress(const std::wstring& url) { return IsWebAddress(WideToUtf8(url.c_str())); }

std::string SchemeOf(const std::string& url)
{
    const size_t colon = url.find(':');
    // The colon's index is the scheme's length: 0 means an empty scheme, and 17 or more is too
    // long.
    if (colon == std::string::npos || colon == 0 || colon > 16)
        return "(none)";
    const std::string scheme = url.substr(0, colon);
    for (char c : scheme)
        if (!isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return "(none)";
    return scheme;
}

std::string SchemeOf(const std::wstring& url) { return SchemeOf(WideToUtf8(url.c_str())); }

}  // namespace TAVIX
