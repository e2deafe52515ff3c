// A second program for the UI task queue's test: finds the queue window of the
// process given on the command line and posts and sends it wake-up messages
// (and a close) whose parameters are garbage or addresses from that process.
//   ui_task_poker.exe PID ADDRESS
// Exit code: 0 when the window was found and every message went out, 1 when
// no window of that process was found, 2 on bad arguments.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <vector>

#include "common/ui_task_queue.h"
#include "tests/support/test_env.h"

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3)
        return 2;
    const DWORD pid = wcstoul(argv[1], nullptr, 10);
    const LPARAM address = LPARAM(wcstoull(argv[2], nullptr, 16));
    // Wine's window search now and then misses a window while other programs
    // make and destroy theirs: look again for a while before giving up.
    HWND target = nullptr;
    vanetest::WaitUntil(
        [&] {
            const std::vector<HWND> found = vanetest::MessageWindowsOf(CUiTaskQueue::WindowClassName(), pid);
            target = found.empty() ? nullptr : found.front();
            return target != nullptr;
        },
        10000);
    if (!target) {
        fwprintf(stderr, L"ui_task_poker: no queue window of process %lu among the message-only windows\n", pid);
        return 1;
    }
    const UINT wake = CUiTaskQueue::WakeMessage();
    const LPARAM garbage[] = {address, address + 8, LPARAM(0xDEADBEEF), -1, 1};
    bool ok = true;
    for (LPARAM value : garbage) {
        ok &= PostMessageW(target, wake, WPARAM(value), value) != FALSE;
        DWORD_PTR result = 0;
        ok &= SendMessageTimeoutW(target, wake, WPARAM(value), value, SMTO_NORMAL, 30000, &result) != 0;
    }
    ok &= PostMessageW(target, WM_CLOSE, 0, 0) != FALSE;
    DWORD_PTR result = 0;
    ok &= SendMessageTimeoutW(target, WM_CLOSE, WPARAM(address), address, SMTO_NORMAL, 30000, &result) != 0;
    return ok ? 0 : 3;
}
