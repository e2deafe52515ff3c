/*
 * Converts text between UTF-8 and code page 936 by way of UTF-16, returning an empty string for
 * empty input or a failed conversion.
 */
#include "media/rtm_text.h"

#include <windows.h>

#include <cstring>

namespace {

const UINT kCodePage936 = 936;

std::wstring ToWide(UINT codePage, const char* text, int length)
{
    if (length <= 0)
        return std::wstring();
    // The first call only measures. With an explicit length no terminator is counted, so the
    // string is sized exactly.
    const int count = MultiByteToWideChar(codePage, 0, text, length, nullptr, 0);
    if (count <= 0)
        return std::wstring();
    std::wstring wide(static_cast<size_t>(count), L'\0');
    MultiByteToWideChar(codePage, 0, text, length, &wide[0], count);
    return wide;
}

std::string FromWide(UINT codePage, const std::wstring& wide)
{
    if (wide.empty())
        return std::string();
    const int length = static_cast<int>(wide.size());
    // The last two arguments must be null for CP_UTF8. For code page 936, characters it lacks
    // become the default character.
    const int count = WideCharToMultiByte(codePage, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    if (count <= 0)
        return std::string();
    std::string narrow(static_cast<size_t>(count), '\0');
    WideCharToMultiByte(codePage, 0, wide.data(), length, &narrow[0], count, nullptr, nullptr);
    return narrow;
}

}  // namespace

std::string Utf8ToCodePage936(const char* text)
{
    if (!text)
        return std::string();
    return FromWide(kCodePage936, ToWide(CP_UTF8, text, static_cast<int>(strlen(text))));
}

std::string CodePage936ToUtf8(const std::string& text)
{
    return FromWide(CP_UTF8, ToWide(kCodePage936, text.data(), static_cast<int>(text.size())));
}
