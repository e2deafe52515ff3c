// A small child program for the child-process starter's tests:
//   common_child_probe.exe handles H1 H2 ...   exit code: bit i set when the
//       i-th handle value names a signalled object here (an inherited event)
//   common_child_probe.exe wait                waits on its standard input
//   common_child_probe.exe set H               sets the event H names here;
//       exit code 1 when it could, else 0
//   common_child_probe.exe linger PATH         writes its process id to PATH,
//       then waits as "wait" does
#include <windows.h>

#include <cstdlib>
#include <cstring>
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
    if (argc >= 3 && wcscmp(argv[1], L"set") == 0) {
        HANDLE handle = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(_wcstoui64(argv[2], nullptr, 10)));
        return SetEvent(handle) ? 1 : 0;
    }
    if (argc >= 3 && wcscmp(argv[1], L"linger") == 0) {
        HANDLE file = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return 98;
        char text[16];
        _ultoa(GetCurrentProcessId(), text, 10);
        const int length = static_cast<int>(strlen(text));
        DWORD written = 0;
        WriteFile(file, text, static_cast<DWORD>(length), &written, nullptr);
        CloseHandle(file);
        Sleep(120000);
        return 3;
    }
    if (argc >= 2 && wcscmp(argv[1], L"wait") == 0) {
        // Bounded: a test that fails to end it does not leave it behind for long.
        Sleep(120000);
        return 3;
    }
    return 99;
}
