// Real windows on the test display: a window of our own is painted, and a
// window of another process embedded into ours with SetParent is painted too
// (the classroom window embeds the media helper's video windows that way).
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/support/test_env.h"

namespace {

const COLORREF kParentColour = RGB(0x20, 0x40, 0xC0);
const COLORREF kChildColour = RGB(0x00, 0xC0, 0x40);
const unsigned kTimeoutMs = 60000;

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

// The colour the screen shows at a point of a window's client area.
COLORREF ScreenPixel(HWND hwnd, int x, int y)
{
    POINT pt = {x, y};
    ClientToScreen(hwnd, &pt);
    HDC screen = GetDC(nullptr);
    COLORREF c = GetPixel(screen, pt.x, pt.y);
    ReleaseDC(nullptr, screen);
    return c;
}

bool WaitForPixel(HWND hwnd, int x, int y, COLORREF expected)
{
    return vanetest::WaitUntil([&] { return ScreenPixel(hwnd, x, y) == expected; }, kTimeoutMs);
}

struct FindByPid {
    DWORD pid;
    HWND found;
};

BOOL CALLBACK FindTopLevelOfProcess(HWND hwnd, LPARAM param)
{
    auto* find = reinterpret_cast<FindByPid*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    wchar_t title[64] = {};
    GetWindowTextW(hwnd, title, 64);
    if (pid == find->pid && wcsncmp(title, L"PaintChild", 10) == 0) {
        find->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

std::wstring SiblingProgram(const wchar_t* name)
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dir(path);
    dir.resize(dir.find_last_of(L"\\/") + 1);
    return dir + name;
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

    std::wstring cmd = L"\"" + SiblingProgram(L"" PAINT_CHILD_EXE) + L"\" 00C040";
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    ASSERT_TRUE(CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        << "CreateProcess failed, error " << GetLastError();

    FindByPid find = {pi.dwProcessId, nullptr};
    EXPECT_TRUE(vanetest::WaitUntil(
        [&] {
            EnumWindows(FindTopLevelOfProcess, reinterpret_cast<LPARAM>(&find));
            return find.found != nullptr;
        },
        kTimeoutMs));

    if (find.found) {
        HWND child = find.found;
        // Embed only once the other program has shown and painted its window,
        // as the classroom does with the helper's window.
        EXPECT_TRUE(vanetest::WaitUntil(
            [&] {
                RECT rc;
                GetClientRect(child, &rc);
                return IsWindowVisible(child) && ScreenPixel(child, rc.right / 2, rc.bottom / 2) == kChildColour;
            },
            kTimeoutMs))
            << "the other program's window was never painted";
        LONG_PTR style = GetWindowLongPtrW(child, GWL_STYLE);
        style = (style & ~static_cast<LONG_PTR>(WS_POPUP | WS_CAPTION | WS_THICKFRAME)) | WS_CHILD | WS_CLIPSIBLINGS;
        SetWindowLongPtrW(child, GWL_STYLE, style);
        SetParent(child, parent);
        SetWindowPos(child, HWND_TOP, 40, 30, 160, 120, SWP_SHOWWINDOW | SWP_FRAMECHANGED);
        RedrawWindow(parent, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);

        EXPECT_EQ(GetParent(child), parent);
        EXPECT_TRUE(WaitForPixel(parent, 120, 90, kChildColour)) << "embedded child not painted";
        EXPECT_TRUE(WaitForPixel(parent, 10, 10, kParentColour)) << "parent around the child not painted";
        EXPECT_TRUE(WaitForPixel(parent, 300, 220, kParentColour));
    }

    TerminateProcess(pi.hProcess, 0);
    WaitForSingleObject(pi.hProcess, 5000);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    DestroyWindow(parent);
}
