// Reading and writing INI files through the system's profile functions.
#pragma once

#include <string>

class CIniHelper {
public:
    // The key's integer value; 0 when the key is missing.
    int ReadInt(const wchar_t* file, const wchar_t* key, const wchar_t* section);
    // False when the key is missing; values of any length are read whole.
    bool ReadString(const wchar_t* file, const wchar_t* key, std::wstring& value, const wchar_t* section);
    // The system's result (non-zero on success).
    int WriteString(const wchar_t* file, const wchar_t* key, const wchar_t* value, const wchar_t* section);
};
