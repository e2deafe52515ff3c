/*
 * Wraps std::wstring with printf-style formatting, searching and slicing, converts between UTF-8
 * and wide text, and turns size texts such as "12dp" into pixels. Formatting goes through FormatV
 * and Left goes through Mid, so a change there reaches the others. Text arguments are tested for
 * null, and a search without a match returns -1.
 */
#include "platform/soui/core.h"
#include "platform/soui/layout_size.h"

#include <cmath>
#include <cwchar>
#include <cwctype>
#include <vector>

namespace SOUI {

int SStringW::FormatV(const wchar_t* fmt, va_list args)
{
    if (!fmt) {
        m_s.clear();
        return 0;
    }
    std::vector<wchar_t> buf(256);
    for (;;) {
        // Each try uses up its va_list, hence a fresh copy per round. A result of -1 or one equal
        // to the buffer size means the text and its terminator did not fit, so the buffer grows
        // fourfold: 256, 1024 and so on up to 2^24 characters. If that size fails too, the string
        // ends empty and 0 is returned.
        va_list copy;
        va_copy(copy, args);
        int n = _vsnwprintf(buf.data(), buf.size(), fmt, copy);
        va_end(copy);
        if (n >= 0 && size_t(n) < buf.size()) {
            m_s.assign(buf.data(), size_t(n));
            return n;
        }
        if (buf.size() >= (1u << 24)) {
            m_s.clear();
            return 0;
        }
        buf.resize(buf.size() * 4);
    }
}

int SStringW::Format(const wchar_t* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int n = FormatV(fmt, args);
    va_end(args);
    return n;
}

void SStringW::AppendFormat(const wchar_t* fmt, ...)
{
    SStringW part;
    va_list args;
    va_start(args, fmt);
    part.FormatV(fmt, args);
    va_end(args);
    m_s += part.m_s;
}

int SStringW::CompareNoCase(const wchar_t* s) const { return _wcsicmp(m_s.c_str(), s ? s : L""); }

int SStringW::Find(const wchar_t* s, int start) const
{
    if (!s || start < 0)
        return -1;
    size_t pos = m_s.find(s, size_t(start));
    return pos == std::wstring::npos ? -1 : int(pos);
}

int SStringW::Find(wchar_t c, int start) const
{
    if (start < 0)
        return -1;
    size_t pos = m_s.find(c, size_t(start));
    return pos == std::wstring::npos ? -1 : int(pos);
}

SStringW SStringW::Left(int n) const { return Mid(0, n); }

// A negative start counts as 0, a negative n means "to the end", and a start at or past the end
// gives an empty string.
SStringW SStringW::Mid(int start, int n) const
{
    if (start < 0)
        start = 0;
    if (size_t(start) >= m_s.size())
        return SStringW();
    return SStringW(m_s.substr(size_t(start), n < 0 ? std::wstring::npos : size_t(n)));
}

SStringW SStringW::Right(int n) const
{
    if (n <= 0)
        return SStringW();
    if (size_t(n) >= m_s.size())
        return *this;
    return SStringW(m_s.substr(m_s.size() - size_t(n)));
}

SStringW& SStringW::Trim()
{
    size_t b = m_s.find_first_not_of(L" \t\r\n");
    if (b == std::wstring::npos) {
        m_s.clear();
        return *this;
    }
    size_t e = m_s.find_last_not_of(L" \t\r\n");
    m_s = m_s.substr(b, e - b + 1);
    return *this;
}

SStringW& SStringW::MakeLower()
{
    for (auto& c : m_s)
        c = wchar_t(std::towlower(c));
    return *this;
}

int SStringW::Replace(const wchar_t* from, const wchar_t* to)
{
    if (!from || !*from)
        return 0;
    std::wstring f(from), t(to ? to : L"");
    int count = 0;
    // The search resumes after the inserted text, so replacing "a" with "aa" in "aba" gives
    // "aabaa" and 2, and does not loop for ever.
    for (size_t pos = m_s.find(f); pos != std::wstring::npos; pos = m_s.find(f, pos + t.size())) {
        m_s.replace(pos, f.size(), t);
        ++count;
    }
    return count;
}

bool SStringW::StartsWith(const wchar_t* prefix) const
{
    size_t n = prefix ? wcslen(prefix) : 0;
    return m_s.compare(0, n, prefix ? prefix : L"") == 0;
}

SStringW S_CA2W(const char* utf8, int len)
{
    if (!utf8)
        return SStringW();
    if (len < 0)
        len = int(strlen(utf8));
    if (len == 0)
        return SStringW();
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8, len, nullptr, 0);
    std::wstring out(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8, len, &out[0], n);
    return SStringW(std::move(out));
}

std::string S_CW2A(const wchar_t* wide)
{
    if (!wide || !*wide)
        return std::string();
    // With length -1 the count includes the terminating zero, which the resize below cuts off
    // again.
    int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, &out[0], n, nullptr, nullptr);
    out.resize(size_t(n - 1));
    return out;
}

int SLayoutSize::toPixelSize(int scale) const
{
    // Only dp values scale: 10dp at scale 125 is 12.5, which rounds to 13, while 10px stays 10.
    double v = unit == dp ? double(fSize) * scale / 100.0 : double(fSize);
    return int(std::lround(v));
}

bool SLayoutSize::parse(const wchar_t* text)
{
    fSize = 0.0f;
    unit = px;
    if (!text)
        return false;
    while (*text == L' ')
        ++text;
    wchar_t* end = nullptr;
    double v = wcstod(text, &end);
    if (end == text)
        return false;
    while (*end == L' ')
        ++end;
    // A bare number counts as px; an unknown unit fails and leaves the size at 0 px.
    if (_wcsicmp(end, L"dp") == 0 || _wcsicmp(end, L"dip") == 0)
        unit = dp;
    else if (*end && _wcsicmp(end, L"px") != 0)
        return false;
    fSize = float(v);
    return true;
}

}  // namespace SOUI
