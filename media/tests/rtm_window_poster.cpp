// Posts the messaging event window's message numbers with made-up parameters,
// as any other process on the desktop could:
//   rtm_window_poster <window handle in hex> <address in hex>
// checks that the window is of the event window's class, posts it every
// record message (1025 to 1036) with the address and with other made-up values
// as wParam and lParam, and writes "posted N" (or "no window").
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    // The test names its own window: other test programs may have event
    // windows of the same class at the same time.
    HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(std::strtoull(argv[1], nullptr, 16)));
    const uintptr_t address = static_cast<uintptr_t>(std::strtoull(argv[2], nullptr, 16));
    char className[128] = {};
    GetClassNameA(window, className, sizeof(className));
    if (!IsWindow(window) || std::strcmp(className, "TAVIX_RTM_89E5F9C2-65BF-44B0-AFEF-7F326F7563DC") != 0) {
        std::printf("no window\n");
        return 1;
    }
    const uintptr_t values[] = {address, 0, 1, 0xDEADBEEF, static_cast<uintptr_t>(-1)};
    int posted = 0;
    for (UINT msg = 1025; msg <= 1036; ++msg)
        for (uintptr_t wp : values)
            posted += PostMessageA(window, msg, static_cast<WPARAM>(wp), static_cast<LPARAM>(address)) ? 1 : 0;
    std::printf("posted %d\n", posted);
    std::fflush(stdout);
    return 0;
}
