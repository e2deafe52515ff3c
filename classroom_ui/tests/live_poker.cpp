// A second program for the live window's test: finds the window titled
// "QMZ_live" of the process given on the command line and posts and sends it
// the window's command messages (1025, 1026, 1027) whose parameters are
// garbage, small ticket-like numbers or the address of a record of that
// process.
//   live_poker.exe PID ADDRESS
// Exit code: 0 when the window was found and every message went out, 1 when
// no such window was found, 2 on bad arguments, 3 when a message failed.
#include <windows.h>

#include <cstdio>
#include <cwchar>

#include "tests/support/test_env.h"

namespace {

struct SSearch {
    DWORD pid;
    HWND found;
};

BOOL CALLBACK FindLiveWindow(HWND hwnd, LPARAM lp)
{
    auto* search = reinterpret_cast<SSearch*>(lp);
    wchar_t cls[64] = {}, title[64] = {};
    GetClassNameW(hwnd, cls, 64);
    GetWindowTextW(hwnd, title, 64);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid == search->pid && wcscmp(cls, L"SOUIHOST") == 0 && wcscmp(title, L"QMZ_live") == 0) {
        search->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3)
        return 2;
    SSearch search{wcstoul(argv[1], nullptr, 10), nullptr};
    const LPARAM address = LPARAM(wcstoull(argv[2], nullptr, 16));
    vanetest::WaitUntil(
        [&] {
            EnumWindows(FindLiveWindow, reinterpret_cast<LPARAM>(&search));
            return search.found != nullptr;
        },
        10000);
    if (!search.found) {
        fwprintf(stderr, L"live_poker: no live window of process %lu\n", search.pid);
        return 1;
    }
    const LPARAM values[] = {address, address + 8, LPARAM(0xDEADBEEF), -1, 0, 1, 2, 3};
    bool ok = true;
    for (UINT msg = WM_USER + 1; msg <= WM_USER + 3; ++msg)
        for (LPARAM value : values) {
            ok &= PostMessageW(search.found, msg, WPARAM(value), value) != FALSE;
            DWORD_PTR result = 0;
            ok &= SendMessageTimeoutW(search.found, msg, WPARAM(value), value, SMTO_NORMAL, 30000, &result) != 0;
        }
    return ok ? 0 : 3;
}
