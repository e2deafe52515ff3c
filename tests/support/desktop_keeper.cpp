// Keeps the Wine prefix's desktop open for a whole test run (tools/winenv.sh):
//   desktop_keeper.exe
// Wine closes a desktop about a second after its last program ends, and the
// next program that touches a window starts a new desktop process (explorer)
// and waits for it. That process inherits the starting program's standard
// handles and outlives it, so a test program whose output CTest reads through
// a pipe looked hung after it ended: the pipe stayed open as long as the
// desktop lived. While this program runs, the desktop is never closed, and
// the desktop process it starts holds only this program's output (a file).
// Prints "ready" once the desktop window exists; runs until the prefix ends.
#include <windows.h>

#include <cstdio>

int wmain()
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    const HWND desktop = GetDesktopWindow();
    if (!desktop || !IsWindow(desktop)) {
        printf("no desktop window, error=%lu\n", GetLastError());
        return 1;
    }
    printf("ready pid=%lu desktop=0x%llx\n", GetCurrentProcessId(),
           static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(desktop)));
    fflush(stdout);
    // Messages sent to every thread (broadcasts) must not wait on us.
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        DispatchMessageW(&msg);
    return 0;
}
