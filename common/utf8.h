// UTF-16 <-> UTF-8 conversions, the only text helpers below the common
// services (the platform stand-ins use them). Stateless and thread-safe.
#pragma once

#include <string>

// UTF-16 to UTF-8; "" for a null text or when the system reports no length.
// Invalid sequences are replaced as the system's conversion does by default.
std::string WideToUtf8(const wchar_t* text);
std::string WStringToUtf8(const std::wstring& text);
// UTF-8 to UTF-16; "" for a null text or when the system reports no length.
std::wstring Utf8ToWide(const char* text);
