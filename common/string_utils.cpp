/*
 * Converts between texts and numbers, bytes, GUIDs, path lists and dotted versions. The version
 * functions share one splitter that keeps empty parts, but read the parts differently:
 * CompareVersion takes whatever digits it finds, while VersionStringToNumber rejects a text with
 * any malformed part. SplitString is separate and drops empty pieces. Bad input is answered with a
 * fixed value such as 0, -1, false or an empty string, and only a failed GUID creation is logged.
 */
#include "common/string_utils.h"

#include <windows.h>

#include <objbase.h>
#include <shlwapi.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "platform/glog/glog.h"

namespace {

// Added to every byte before EncodeHexText writes it (modulo 256).
constexpr unsigned kHexTextOffset = 0x5A;

const char kUpperHexDigits[] = "0123456789ABCDEF";

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The pieces between dots; empty pieces are kept ("1..2." gives 1, "", 2, "").
std::vector<std::wstring> SplitAtDots(const std::wstring& text)
{
    std::vector<std::wstring> parts;
    size_t start = 0;
    for (size_t dot; (dot = text.find(L'.', start)) != std::wstring::npos; start = dot + 1)
        parts.push_back(text.substr(start, dot - start));
    // The rest after the last dot is added even when empty, so an empty text still gives one part.
    parts.push_back(text.substr(start));
    return parts;
}

// A version part as a number: leading blanks skipped, digits up to the first
// other character; a part without digits gives 0, a huge one is clamped.
long VersionPartValue(const std::wstring& part) { return wcstol(part.c_str(), nullptr, 10); }

// One to nine decimal digits and nothing else.
bool ReadStrictPart(const std::wstring& part, int64_t& value)
{
    // Nine digits keep the weighted sum in VersionStringToNumber far inside 64 bits: 999999999 *
    // 1000000 is about 10^15.
    if (part.empty() || part.size() > 9)
        return false;
    value = 0;
    for (wchar_t c : part) {
        if (c < L'0' || c > L'9')
            return false;
        value = value * 10 + (c - L'0');
    }
    return true;
}

}  // namespace

std::wstring IntToHexString(int value)
{
    // The shift must work on an unsigned value: it brings in zeros, so the loop also ends for
    // negative numbers. Testing after the first digit makes 0 come out as "0".
    uint32_t bits = static_cast<uint32_t>(value);
    std::wstring text;
    do {
        text.insert(text.begin(), static_cast<wchar_t>(kUpperHexDigits[bits & 0xF]));
        bits >>= 4;
    } while (bits != 0);
    return text;
}

int HexStringToInt(const wchar_t* text)
{
    if (!text)
        return 0;
    std::wstring hex = text;
    // "1F" becomes "0x1F" and gives 31, while "010" stays as it is and gives decimal 10.
    // IntToHexString writes no leading zeros except for 0 itself, so its texts read back
    // correctly.
    if (hex.empty() || hex[0] != L'0')
        hex.insert(0, L"0x");
    LONGLONG value = 0;
    if (!StrToInt64ExW(hex.c_str(), STIF_SUPPORT_HEX, &value))
        return 0;
    // Going through 32 unsigned bits turns FFFFFFFF back into -1.
    return static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

std::string EncodeHexText(const std::string& bytes)
{
    std::string text;
    text.reserve(bytes.size() * 2);
    for (unsigned char byte : bytes) {
        // 0x41 becomes 0x9B and is written "9B"; 0xFF passes 255 and wraps to 0x59.
        const unsigned shifted = (byte + kHexTextOffset) & 0xFF;
        text += kUpperHexDigits[shifted >> 4];
        text += kUpperHexDigits[shifted & 0xF];
    }
    return text;
}

std::string DecodeHexText(const std::string& text)
{
    if (text.empty() || text.size() % 2 != 0)
        return std::string();
    std::string bytes;
    bytes.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = HexDigitValue(text[i]);
        const int low = HexDigitValue(text[i + 1]);
        // One bad digit discards the bytes already decoded, so a caller gets the whole text or
        // nothing.
        if (high < 0 || low < 0)
            return std::string();
        const unsigned shifted = static_cast<unsigned>(high * 16 + low);
        // Adding 256 first keeps the subtraction from going below zero: 0x59 + 0x100 - 0x5A gives
        // 0xFF again.
        bytes += static_cast<char>((shifted + 256 - kHexTextOffset) & 0xFF);
    }
    return bytes;
}

std::string CreateGuidString()
{
    GUID guid;
    const HRESULT hr = CoCreateGuid(&guid);
    if (FAILED(hr)) {
        char line[80];
        snprintf(line, sizeof(line), "CreateGuidString: CoCreateGuid failed, hr=0x%08lX",
                 static_cast<unsigned long>(hr));
        GLog::ErrorLog(line);
        return std::string();
    }
    char text[40];
    snprintf(text, sizeof(text), "%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
             static_cast<unsigned long>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
             guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return text;
}

int SplitString(const std::wstring& text, const std::wstring& separator, std::vector<std::wstring>& pieces)
{
    if (separator.empty()) {
        if (!text.empty())
            pieces.push_back(text);
        return static_cast<int>(pieces.size());
    }
    size_t start = 0;
    for (;;) {
        const size_t found = text.find(separator, start);
        const size_t end = (found == std::wstring::npos) ? text.size() : found;
        // Skips empty pieces, so "a;;b;" adds "a" and "b". Pieces already in the list stay and are
        // counted in the result.
        if (end > start)
            pieces.push_back(text.substr(start, end - start));
        if (found == std::wstring::npos)
            break;
        start = found + separator.size();
    }
    return static_cast<int>(pieces.size());
}

void AddPathBackslash(std::wstring& path)
{
    if (!path.empty() && path.back() != L'\\' && path.back() != L'/')
        path += L'\\';
}

int CompareVersion(const std::wstring& first, const std::wstring& second)
{
    const std::vector<std::wstring> a = SplitAtDots(first);
    const std::vector<std::wstring> b = SplitAtDots(second);
    if (a.size() != b.size())
        return -1;
    for (size_t i = 0; i < a.size(); ++i) {
        const long left = VersionPartValue(a[i]);
        const long right = VersionPartValue(b[i]);
        // The first differing part decides, as a number: "1.10" is newer than "1.9".
        if (left != right)
            return left > right ? 1 : 2;
    }
    return 0;
}

int VersionStringToNumber(const wchar_t* text)
{
    if (!text)
        return -1;
    const std::vector<std::wstring> parts = SplitAtDots(text);
    if (parts.size() != 4)
        return -1;
    int64_t number = 0;
    const int64_t weights[4] = {1000000, 10000, 100, 1};
    for (size_t i = 0; i < 4; ++i) {
        int64_t part = 0;
        if (!ReadStrictPart(parts[i], part))
            return -1;
        number += part * weights[i];
    }
    return number > INT_MAX ? -1 : static_cast<int>(number);
}

std::wstring VersionNumberToString(int number)
{
    return std::to_wstring(number / 1000000) + L"." + std::to_wstring(number % 1000000 / 10000) + L"." +
        std::to_wstring(number % 10000 / 100) + L"." + std::to_wstring(number % 100);
}

bool StringToInt(const wchar_t* text, int& value)
{
    if (!text)
        return false;
    wchar_t* end = nullptr;
    // wcstol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // reject a good number.
    errno = 0;
    const long number = wcstol(text, &end, 10);
    if (end == text || errno == ERANGE || number < INT_MIN || number > INT_MAX)
        return false;
    value = static_cast<int>(number);
    return true;
}

// The text must not be null; unlike StringToInt, this function cannot report that no number was
// found.
int LeadingDecimalInt(const char* text)
{
    const long long value = std::strtoll(text, nullptr, 10);  // clamps to the long long range itself
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}
