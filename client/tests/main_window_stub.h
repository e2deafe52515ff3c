// A plain window that stands in for Hubvane's main window: it records the
// messages the UI logic sends (1031, 1032) with the thread that handled them.
#pragma once

#include <windows.h>

#include <vector>

#include "client/ui_logic.h"

namespace clienttest {

struct SReceived {
    UINT message;
    DWORD threadId;
};

inline std::vector<SReceived>& Received()
{
    static std::vector<SReceived> received;
    return received;
}

inline LRESULT CALLBACK StubMainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == UM_MAIN_CHECK_UPDATE || message == UM_MAIN_SHOW_HOMEPAGE) {
        Received().push_back({message, GetCurrentThreadId()});
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// The window, made on the calling thread; destroyed with the object.
class CStubMainWindow {
public:
    CStubMainWindow()
    {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = StubMainProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"ClientTestMainWindow";
        RegisterClassW(&wc);  // a second registration fails harmlessly
        m_window = CreateWindowExW(0, wc.lpszClassName, L"test main", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                   nullptr, wc.hInstance, nullptr);
    }
    ~CStubMainWindow()
    {
        if (m_window)
            DestroyWindow(m_window);
    }
    CStubMainWindow(const CStubMainWindow&) = delete;
    CStubMainWindow& operator=(const CStubMainWindow&) = delete;

    HWND Get() const { return m_window; }

private:
    HWND m_window = nullptr;
};

// The message ids received so far, in order.
inline std::vector<UINT> ReceivedMessages()
{
    std::vector<UINT> ids;
    for (const SReceived& r : Received())
        ids.push_back(r.message);
    return ids;
}

}  // namespace clienttest
