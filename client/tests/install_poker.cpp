// A second program for the installer dialog's test: sends and posts the
// dialog's address-carrying messages with addresses of another process's
// choosing.
//   client_install_poker.exe HWND SCRIPT LIST   (all hexadecimal)
// 1038 (run a script) posted and sent with lParam SCRIPT, 1040 (install a
// list) sent and posted with lParam LIST. Exit code 0 when every message went
// out, 2 on bad arguments, 3 when a message failed.
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 4)
        return 2;
    const HWND window = reinterpret_cast<HWND>(static_cast<UINT_PTR>(wcstoull(argv[1], nullptr, 16)));
    const LPARAM script = static_cast<LPARAM>(wcstoull(argv[2], nullptr, 16));
    const LPARAM list = static_cast<LPARAM>(wcstoull(argv[3], nullptr, 16));
    if (!IsWindow(window))
        return 2;
    DWORD_PTR answer = 0;
    bool ok = PostMessageW(window, WM_USER + 14, 0, script) != 0;
    ok = SendMessageTimeoutW(window, WM_USER + 14, 0, script, SMTO_BLOCK, 60000, &answer) != 0 && ok;
    ok = SendMessageTimeoutW(window, WM_USER + 16, 0, list, SMTO_BLOCK, 60000, &answer) != 0 && ok;
    ok = PostMessageW(window, WM_USER + 16, 0, list) != 0 && ok;
    return ok ? 0 : 3;
}
