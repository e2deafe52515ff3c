// Posts the messaging event window's message numbers with made-up parameters,
// as any other process on the desktop could:
//   rtm_window_poster <address in hex>
// finds the window by its class, posts every record message (1025 to 1036)
// with the address and with other made-up values as wParam and lParam, and
// writes "posted N" (or "no window").
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    const uintptr_t address = argc > 1 ? static_cast<uintptr_t>(std::strtoull(argv[1], nullptr, 16)) : 0;
    HWND window = FindWindowA("TAVIX_RTM_89E5F9C2-65BF-44B0-AFEF-7F326F7563DC", nullptr);
    if (!window) {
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
