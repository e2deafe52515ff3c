// A small child program for the child-process starter's tests:
//   common_child_probe.exe handles H1 H2 ...   exit code: bit i set when the
//       i-th handle value names a signalled object here (an inherited event)
//   common_child_probe.exe wait                waits on its standard input
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv)
{
    if (argc >= 2 && wcscmp(argv[1], L"handles") == 0) {
        int bits = 0;
        for (int i = 2; i < argc && i - 2 < 16; ++i) {
            HANDLE handle = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(_wcstoui64(argv[i], nullptr, 10)));
            if (WaitForSingleObject(handle, 0) == WAIT_OBJECT_0)
                bits |= 1 << (i - 2);
        }
        return bits;
    }
    if (argc >= 2 && wcscmp(argv[1], L"wait") == 0) {
        // Bounded: a test that fails to end it does not leave it behind for long.
        Sleep(120000);
        return 3;
    }
    return 99;
}
