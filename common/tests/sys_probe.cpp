// A small child program for the system utility tests:
//   common_sys_probe.exe version    prints "<kind>|<name>|<major.minor>|<win8 or later>|<product type>"
//   common_sys_probe.exe sleep MS   sleeps, so that tests find it by name
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "common/string_utils.h"
#include "common/system_utils.h"

int wmain(int argc, wchar_t** argv)
{
    if (argc >= 2 && wcscmp(argv[1], L"version") == 0) {
        std::wstring text;
        const int kind = GetWindowsVersion(&text);
        OSVERSIONINFOEXW info = {};
        info.dwOSVersionInfoSize = sizeof(info);
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info));
        printf("%d|%s|%s|%d|%d\n", kind, WStringToUtf8(GetWindowsVersionName()).c_str(), WStringToUtf8(text).c_str(),
               IsWin8OrLater() ? 1 : 0, info.wProductType);
        return 0;
    }
    if (argc >= 3 && wcscmp(argv[1], L"sleep") == 0) {
        Sleep(static_cast<DWORD>(_wtoi(argv[2])));
        return 0;
    }
    return 2;
}
