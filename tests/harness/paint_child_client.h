// The test side of paint_child.exe: start it, wait until it has painted its
// window, and read an embedded window back from the screen.
//
// Why the waits look the way they do: a process start can take many seconds
// on a loaded machine (the Wine desktop and services start with it), and under
// Wine a window of another process embedded into ours can lose its one paint
// (our own window's surface is flushed over it when its paint comes first), so
// the screen would never show it. The child therefore says when it painted
// (a named event), and a test that waits for the screen asks for the paint
// again while it waits.
#pragma once

#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/peer_process.h"
#include "tests/support/test_env.h"

namespace vanetest {

// Deadlines that a loaded two-core machine meets: a wait ends as soon as its
// event comes, so generous bounds cost nothing when all is well.
const unsigned kChildStartMs = 120000;
const unsigned kScreenWaitMs = 60000;

// The colour the screen shows at a point of a window's client area.
inline COLORREF ScreenColour(HWND hwnd, int x, int y)
{
    POINT pt = {x, y};
    ClientToScreen(hwnd, &pt);
    HDC screen = GetDC(nullptr);
    COLORREF c = GetPixel(screen, pt.x, pt.y);
    ReleaseDC(nullptr, screen);
    return c;
}

// Waits until the screen shows `want` at (x, y) of `hwnd`'s client area; every
// second meanwhile the windows in `repaint` are asked to paint again.
inline bool WaitForPixelRepainting(HWND hwnd, int x, int y, COLORREF want, const std::vector<HWND>& repaint,
                                   unsigned timeoutMs = kScreenWaitMs)
{
    auto nextAsk = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    return WaitUntil(
        [&] {
            if (ScreenColour(hwnd, x, y) == want)
                return true;
            if (std::chrono::steady_clock::now() >= nextAsk) {
                for (HWND w : repaint)
                    RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
                nextAsk = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            }
            return false;
        },
        timeoutMs);
}

// One running paint_child.exe; ended (closed, or terminated) when it goes.
class CPaintChild {
public:
    CPaintChild() = default;
    CPaintChild(const CPaintChild&) = delete;
    CPaintChild& operator=(const CPaintChild&) = delete;
    ~CPaintChild() { Stop(); }

    // Starts the program (beside this test program) painting `rrggbb` and
    // waits until its top-level window is visible and has painted. False
    // when it did not start or never painted within the bound.
    bool Start(const wchar_t* exeName, const wchar_t* rrggbb, unsigned timeoutMs = kChildStartMs)
    {
        static LONG serial = 0;
        std::wstring eventName = L"VanePaintChildPainted-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(InterlockedIncrement(&serial));
        m_painted = CreateEventW(nullptr, TRUE, FALSE, eventName.c_str());
        if (!m_painted)
            return false;
        m_pi.hProcess = StartProgram(SiblingPath(exeName), std::wstring(rrggbb) + L" " + eventName, &m_pi.dwProcessId);
        if (!m_pi.hProcess)
            return false;
        // Pumps our own messages meanwhile: the child's start may send to our windows.
        return WaitUntil(
            [&] {
                if (!m_window)
                    m_window = FindWindowOf(m_pi.dwProcessId);
                return m_window && IsWindowVisible(m_window) && WaitForSingleObject(m_painted, 0) == WAIT_OBJECT_0;
            },
            timeoutMs);
    }

    HWND Window() const { return m_window; }
    HANDLE Process() const { return m_pi.hProcess; }

    // Hands the window back (when it was embedded), closes it and waits for
    // the program to end; terminates it when it does not.
    void Stop()
    {
        if (!m_pi.hProcess)
            return;
        if (m_window && IsWindow(m_window)) {
            ShowWindow(m_window, SW_HIDE);
            SetParent(m_window, nullptr);
            PostMessageW(m_window, WM_CLOSE, 0, 0);
        }
        if (!WaitUntil([&] { return WaitForSingleObject(m_pi.hProcess, 0) == WAIT_OBJECT_0; }, 10000))
            TerminateProcess(m_pi.hProcess, 0);
        WaitForSingleObject(m_pi.hProcess, 10000);
        CloseHandle(m_pi.hProcess);
        m_pi = {};
        m_window = nullptr;
        if (m_painted)
            CloseHandle(m_painted);
        m_painted = nullptr;
    }

    static std::wstring SiblingPath(const wchar_t* name)
    {
        wchar_t path[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, path, MAX_PATH);
        std::wstring dir(path);
        dir.resize(dir.find_last_of(L"\\/") + 1);
        return dir + name;
    }

private:
    struct FindByPid {
        DWORD pid;
        HWND found;
    };
    static BOOL CALLBACK FindTopLevel(HWND hwnd, LPARAM param)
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
    static HWND FindWindowOf(DWORD pid)
    {
        FindByPid find = {pid, nullptr};
        EnumWindows(FindTopLevel, reinterpret_cast<LPARAM>(&find));
        return find.found;
    }

    PROCESS_INFORMATION m_pi = {};
    HANDLE m_painted = nullptr;
    HWND m_window = nullptr;
};

}  // namespace vanetest
