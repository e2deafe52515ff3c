// A second program for the main window's test: sends and posts the main
// window's address-carrying messages with parameters of another process's
// choosing.
//   client_main_poker.exe HWND VALUE   (both hexadecimal)
// 1036 (openLive) sent and posted with lParam VALUE, 1029 (close a pop-up)
// sent and posted with wParam VALUE, 1026 (a box) sent and posted with both
// VALUE. Exit code 0 when every message went
// out, 2 on bad arguments, 3 when a message failed.
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3)
        return 2;
    const HWND window = reinterpret_cast<HWND>(static_cast<UINT_PTR>(wcstoull(argv[1], nullptr, 16)));
    const UINT_PTR value = static_cast<UINT_PTR>(wcstoull(argv[2], nullptr, 16));
    if (!IsWindow(window))
        return 2;
    DWORD_PTR answer = 0;
    bool ok = SendMessageTimeoutW(window, WM_USER + 12, 0, static_cast<LPARAM>(value), SMTO_BLOCK, 60000, &answer) != 0;
    ok = PostMessageW(window, WM_USER + 12, 0, static_cast<LPARAM>(value)) && ok;
    ok = SendMessageTimeoutW(window, WM_USER + 5, static_cast<WPARAM>(value), 0, SMTO_BLOCK, 60000, &answer) != 0 && ok;
    ok = PostMessageW(window, WM_USER + 5, static_cast<WPARAM>(value), 0) && ok;
    ok = SendMessageTimeoutW(window, WM_USER + 2, static_cast<WPARAM>(value), static_cast<LPARAM>(value), SMTO_BLOCK,
                             60000, &answer) != 0 &&
        ok;
    ok = PostMessageW(window, WM_USER + 2, static_cast<WPARAM>(value), static_cast<LPARAM>(value)) && ok;
    return ok ? 0 : 3;
}
