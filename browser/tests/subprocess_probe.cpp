// A program that starts the way the programs' entry points do: the browser
// start-up first, then its own work. Exit codes: 0 as a finished browser
// sub-process with no window of its own; 4 when such a start left a window;
// 3 after its own work (a file named by VANE_PROBE_MARKER) as a browser process.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "browser/cef_startup.h"

namespace {

BOOL CALLBACK CountOwnWindow(HWND hwnd, LPARAM param)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid == GetCurrentProcessId())
        ++*reinterpret_cast<int*>(param);
    return TRUE;
}

}  // namespace

int main()
{
    if (!InitCef(L"cache_probe")) {
        int windows = 0;
        EnumWindows(CountOwnWindow, LPARAM(&windows));
        return windows == 0 ? 0 : 4;
    }
    if (const char* marker = std::getenv("VANE_PROBE_MARKER")) {
        if (FILE* f = fopen(marker, "wb"))
            fclose(f);
    }
    ShutdownCef();
    return 3;
}
