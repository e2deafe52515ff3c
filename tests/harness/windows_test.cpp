// Real windows on the test display: a window of our own is painted, and a
// window of another process embedded into ours with SetParent is painted too
// (the classroom window embeds the media helper's video windows that way).
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/harness/paint_child_client.h"
#include "tests/support/test_env.h"

namespace {

const COLORREF kParentColour = RGB(0x20, 0x40, 0xC0);
const COLORREF kChildColour = RGB(0x00, 0xC0, 0x40);

LRESULT CALLBACK SolidWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        HBRUSH brush = CreateSolidBrush(kParentColour);
        RECT rc;
        GetClientRect(hwnd, &rc);
        FillRect(dc, &rc, brush);
        DeleteObject(brush);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

HWND CreateSolidWindow(int x, int y, int width, int height)
{
    static bool registered = false;
    if (!registered) {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = SolidWndProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"VaneHarnessSolid";
        registered = RegisterClassW(&wc) != 0;
    }
    HWND hwnd = CreateWindowExW(0, L"VaneHarnessSolid", L"Harness", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, x, y,
                                width, height, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (hwnd) {
        SetForegroundWindow(hwnd);
        UpdateWindow(hwnd);
    }
    return hwnd;
}

bool WaitForPixel(HWND hwnd, int x, int y, COLORREF expected)
{
    return vanetest::WaitUntil([&] { return vanetest::ScreenColour(hwnd, x, y) == expected; }, vanetest::kScreenWaitMs);
}

}  // namespace

TEST(HarnessWindows, OwnWindowIsPaintedOnTheDisplay)
{
    HWND hwnd = CreateSolidWindow(100, 100, 240, 160);
    ASSERT_NE(hwnd, nullptr) << "no window: is an X display set for Wine?";
    EXPECT_TRUE(WaitForPixel(hwnd, 120, 80, kParentColour));
    DestroyWindow(hwnd);
}

TEST(HarnessWindows, WindowOfAnotherProcessIsPaintedWhenEmbedded)
{
    HWND parent = CreateSolidWindow(400, 300, 320, 240);
    ASSERT_NE(parent, nullptr);

    // Embed only once the other program has shown and painted its window,
    // as the classroom does with the helper's window.
    vanetest::CPaintChild program;
    ASSERT_TRUE(program.Start(L"" PAINT_CHILD_EXE, L"00C040")) << "the other program's window was never painted";
    HWND child = program.Window();
    LONG_PTR style = GetWindowLongPtrW(child, GWL_STYLE);
    style = (style & ~static_cast<LONG_PTR>(WS_POPUP | WS_CAPTION | WS_THICKFRAME)) | WS_CHILD | WS_CLIPSIBLINGS;
    SetWindowLongPtrW(child, GWL_STYLE, style);
    SetParent(child, parent);
    SetWindowPos(child, HWND_TOP, 40, 30, 160, 120, SWP_SHOWWINDOW | SWP_FRAMECHANGED);
    RedrawWindow(parent, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);

    EXPECT_EQ(GetParent(child), parent);
    // Wine may flush our window over the child's first paint: ask again while waiting.
    EXPECT_TRUE(vanetest::WaitForPixelRepainting(parent, 120, 90, kChildColour, {child}))
        << "embedded child not painted";
    EXPECT_TRUE(vanetest::WaitForPixelRepainting(parent, 10, 10, kParentColour, {parent}))
        << "parent around the child not painted";
    EXPECT_TRUE(vanetest::WaitForPixelRepainting(parent, 300, 220, kParentColour, {parent}));

    program.Stop();
    DestroyWindow(parent);
}
