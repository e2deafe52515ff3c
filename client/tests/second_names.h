// Second names of a folder for the installer's tests: the same folder under
// Wine's drive Z: (which maps the machine's root) and a drive letter made
// from a folder as subst does.
#pragma once

#include <windows.h>

#include <string>

namespace secondnames {

// A drive letter that this system does not map, or 0. Taken from H to P:
// other tests take a missing drive from Q on, and a folder's drive is seen
// by every program of the prefix while it lasts.
inline wchar_t FreeDriveLetter()
{
    for (wchar_t letter = L'P'; letter >= L'H'; --letter) {
        const wchar_t root[] = {letter, L':', L'\\', 0};
        if (GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR)
            return letter;
    }
    return 0;
}

// A folder of drive C: under Wine's drive Z:, which maps the machine's root:
// drive C: is the prefix's folder "drive_c". "" outside Wine or off drive C:.
inline std::wstring UnderDriveZ(const std::wstring& path)
{
    const bool underWine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    wchar_t prefix[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableW(L"WINEPREFIX", prefix, MAX_PATH);
    if (!underWine || length == 0 || length >= MAX_PATH || prefix[0] != L'/' || path.size() < 3 ||
        _wcsnicmp(path.c_str(), L"C:\\", 3) != 0)
        return std::wstring();
    std::wstring second = L"Z:" + std::wstring(prefix);
    for (wchar_t& c : second) {
        if (c == L'/')
            c = L'\\';
    }
    if (second.back() != L'\\')
        second += L'\\';
    return second + L"drive_c" + path.substr(2);
}

// A drive letter made from a folder for the test's life, as subst does;
// empty when the system makes none.
class CFolderDrive {
public:
    explicit CFolderDrive(const std::wstring& folder)
    {
        const wchar_t letter = FreeDriveLetter();
        if (!letter)
            return;
        const std::wstring device = std::wstring(1, letter) + L":";
        std::wstring target = folder;
        if (target.size() > 3 && target.back() == L'\\')
            target.pop_back();
        if (!DefineDosDeviceW(0, device.c_str(), target.c_str()))
            return;
        m_device = device;
        if (GetFileAttributesW((device + L"\\").c_str()) == INVALID_FILE_ATTRIBUTES)
            return;  // defined, but the files are not reached through it
        m_root = device + L"\\";
    }
    ~CFolderDrive()
    {
        if (!m_device.empty())
            DefineDosDeviceW(DDD_REMOVE_DEFINITION, m_device.c_str(), nullptr);
    }
    CFolderDrive(const CFolderDrive&) = delete;
    CFolderDrive& operator=(const CFolderDrive&) = delete;

    // "X:\", or empty.
    const std::wstring& Root() const { return m_root; }

private:
    std::wstring m_device;
    std::wstring m_root;
};

}  // namespace secondnames
