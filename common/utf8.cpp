/*
 * Converts in two passes through the Windows API: the first call asks for the length, the second
 * fills a buffer of that size.
 */
#include "common/utf8.h"

#include <windows.h>

#include <vector>

std::string WideToUtf8(const wchar_t* text)
{
    if (!text)
        return std::string();
    // Length -1 makes the size include the terminating null, so the string built from the buffer
    // ends there.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return std::string();
    std::vector<char> buffer(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer.data(), size, nullptr, nullptr);
    return std::string(buffer.data());
}

// Passing c_str() means an embedded null ends the conversion.
std::string WStringToUtf8(const std::wstring& text) { return WideToUtf8(text.c_str()); }

std::wstring Utf8ToWide(const char* text)
{
    if (!text)
        return std::wstring();
    const int size = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (size <= 0)
        return std::wstring();
    std::vector<wchar_t> buffer(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, buffer.data(), size);
    return std::wstring(buffer.data());
}
