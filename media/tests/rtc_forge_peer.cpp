// Posts every event number of the audio/video event window with made-up
// parameters (values that look like addresses), as a hostile process could:
//   rtc_forge_peer
// Prints "posted N" when done, or "no window".
#include <windows.h>

#include <cstdint>
#include <cstdio>

#include "media/rtc_handler_mgr.h"

int main()
{
    HWND target = FindWindowA(CRtcMsgWrap::kClassName, nullptr);
    if (!target) {
        std::puts("no window");
        std::fflush(stdout);
        return 1;
    }
    const WPARAM made[] = {static_cast<WPARAM>(0xDEADBEEF), 1, static_cast<WPARAM>(-1), 0x10000,
                           static_cast<WPARAM>(reinterpret_cast<uintptr_t>(&made))};
    int posted = 0;
    for (UINT msg = 1025; msg <= 1045; ++msg) {
        if (!CRtcMsgWrap::IsEventMessage(msg))
            continue;
        for (WPARAM wp : made)
            posted += PostMessageA(target, msg, wp, static_cast<LPARAM>(wp ^ 0x5A5A)) ? 1 : 0;
    }
    std::printf("posted %d\n", posted);
    std::fflush(stdout);
    return 0;
}
