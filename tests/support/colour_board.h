// A colour board for window tests: a top-most window of one colour in the
// screen's bottom-right corner, where a dialog in the middle does not cover
// it, for a capture or a picker to find by its colour.
#pragma once

#include <windows.h>

namespace vanetest {

// The board, shown and painted; null when it cannot be made. Its class
// (`className`, painted in `colour`) is registered on the first call.
inline HWND CreateColourBoard(const wchar_t* className, const wchar_t* title, COLORREF colour, int width, int height)
{
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW wc = {};
    if (!GetClassInfoW(instance, className, &wc)) {
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = instance;
        wc.hbrBackground = CreateSolidBrush(colour);
        wc.lpszClassName = className;
        if (!RegisterClassW(&wc))
            return nullptr;
    }
    HWND hwnd = CreateWindowExW(WS_EX_TOPMOST, className, title, WS_POPUP | WS_VISIBLE,
                                GetSystemMetrics(SM_CXSCREEN) - width - 4, GetSystemMetrics(SM_CYSCREEN) - height - 4,
                                width, height, nullptr, nullptr, instance, nullptr);
    if (hwnd)
        UpdateWindow(hwnd);
    return hwnd;
}

}  // namespace vanetest
