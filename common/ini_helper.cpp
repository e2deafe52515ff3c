#include "common/ini_helper.h"

#include <windows.h>

#include <vector>

namespace {

// Marks a missing key: a value read from a file never holds a line break.
const wchar_t kMissing[] = L"\n";

}  // namespace

int CIniHelper::ReadInt(const wchar_t* file, const wchar_t* key, const wchar_t* section)
{
    return static_cast<int>(GetPrivateProfileIntW(section, key, 0, file));
}

bool CIniHelper::ReadString(const wchar_t* file, const wchar_t* key, std::wstring& value, const wchar_t* section)
{
    // A value that fills the buffer may have been cut: read again with a larger one.
    for (DWORD size = 512;; size *= 8) {
        std::vector<wchar_t> buffer(size);
        const DWORD length = GetPrivateProfileStringW(section, key, kMissing, buffer.data(), size, file);
        if (length + 1 >= size && size < (1u << 24))
            continue;
        value.assign(buffer.data(), length);
        break;
    }
    if (value == kMissing) {
        value.clear();
        return false;
    }
    return true;
}

int CIniHelper::WriteString(const wchar_t* file, const wchar_t* key, const wchar_t* value, const wchar_t* section)
{
    return WritePrivateProfileStringW(section, key, value, file);
}
