// A small program for the harness tests: one top-level window, painted in a
// solid colour given on the command line, with a title that names this process.
//   paint_child.exe RRGGBB [EVENT]
// With EVENT (the name of an event the test made), the event is set after
// every paint, so a test waits for the paint itself instead of a time or the
// screen (which another window may cover).
#include <windows.h>

#include <cwchar>
#include <string>

namespace {

COLORREF g_colour = RGB(0, 0, 0);
HANDLE g_painted = nullptr;

LRESULT CALLBACK ChildWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        HBRUSH brush = CreateSolidBrush(g_colour);
        RECT rc;
        GetClientRect(hwnd, &rc);
        FillRect(dc, &rc, brush);
        DeleteObject(brush);
        EndPaint(hwnd, &ps);
        if (g_painted)
            SetEvent(g_painted);
        return 0;
    }
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR cmdLine, int)
{
    wchar_t* rest = nullptr;
    unsigned long rgb = wcstoul(cmdLine, &rest, 16);
    while (rest && *rest == L' ')
        ++rest;
    if (rest && *rest)
        g_painted = OpenEventW(EVENT_MODIFY_STATE, FALSE, rest);
    g_colour = RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);

    WNDCLASSW wc = {};
    wc.lpfnWndProc = ChildWndProc;
    wc.hInstance = instance;
    wc.lpszClassName = L"VanePaintChild";
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    RegisterClassW(&wc);

    std::wstring title = L"PaintChild " + std::to_wstring(GetCurrentProcessId());
    HWND hwnd = CreateWindowExW(0, wc.lpszClassName, title.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 200, 150,
                                nullptr, nullptr, instance, nullptr);
    if (!hwnd)
        return 1;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
