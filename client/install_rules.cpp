/*
 * Decides whether a name taken from outside can be used as a single file or folder name, and
 * splits relative paths into such names. The path check applies the name check to each part, so
 * one bad part refuses the whole path.
 */
#include "client/install_rules.h"

#include <cwchar>

namespace {

wchar_t AsciiUpper(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

// The part before the first dot, in upper case: "nul.txt" is the device NUL.
bool IsDeviceName(const std::wstring& name)
{
    std::wstring stem;
    for (wchar_t c : name) {
        if (c == L'.')
            break;
        stem += AsciiUpper(c);
    }
    // Windows also drops blanks before the extension ("NUL .txt").
    while (!stem.empty() && stem.back() == L' ')
        stem.pop_back();
    static const wchar_t* const kDevices[] = {L"CON", L"PRN", L"AUX", L"NUL"};
    for (const wchar_t* device : kDevices) {
        if (stem == device)
            return true;
    }
    // The length test limits this to one digit: COM1 is refused, while COM0 and COM10 pass.
    if (stem.size() == 4 && (stem.compare(0, 3, L"COM") == 0 || stem.compare(0, 3, L"LPT") == 0))
        return stem[3] >= L'1' && stem[3] <= L'9';
    return false;
}

}  // namespace

bool IsPlainName(const std::wstring& name)
{
    if (name.empty() || name == L"." || name == L"..")
        return false;
    for (wchar_t c : name) {
        if (c < 0x20 || c == 0x7F || wcschr(L"\\/:<>\"|?*", c))
            return false;
    }
    if (name.back() == L'.' || name.back() == L' ')
        return false;
    return !IsDeviceName(name);
}

bool SplitPlainPath(const std::wstring& path, bool allowTrailingSeparator, std::vector<std::wstring>& names)
{
    names.clear();
    std::wstring rest = path;
    // Removes one separator only: "a\" gives "a", but "a\\" still ends in an empty name and is
    // refused.
    if (allowTrailingSeparator && !rest.empty() && (rest.back() == L'\\' || rest.back() == L'/'))
        rest.pop_back();
    size_t start = 0;
    for (;;) {
        const size_t end = rest.find_first_of(L"\\/", start);
        const std::wstring name = rest.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        // An empty path fails here on its first, empty name, as does a leading separator; "C:\x"
        // fails on the colon. The names collected so far are cleared, so a caller never sees part
        // of a path.
        if (!IsPlainName(name)) {
            names.clear();
            return false;
        }
        names.push_back(name);
        if (end == std::wstring::npos)
            return true;
        start = end + 1;
    }
}
