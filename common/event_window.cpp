#include "common/event_window.h"

#include "common/guarded.h"
#include "platform/glog/glog.h"

namespace {

// The module that holds the window procedure (a program or a DLL).
HINSTANCE ThisModule()
{
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ThisModule), &module);
    return module;
}

}  // namespace

AHiddenEventWindow::AHiddenEventWindow(const Options& options) : m_options(options) {}

AHiddenEventWindow::~AHiddenEventWindow()
{
    HWND hwnd = nullptr;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        hwnd = m_hwnd;
        m_hwnd = nullptr;
    }
    if (hwnd)
        DestroyMadeWindow(hwnd);
}

HWND AHiddenEventWindow::GetHwnd() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_hwnd;
}

void AHiddenEventWindow::SetWakePosterForTest(WakePoster poster)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_poster = poster;
}

bool AHiddenEventWindow::_RegisterClass(HINSTANCE instance)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = _WndProc;
    wc.hInstance = instance;
    wc.lpszClassName = m_options.className;
    if (m_options.kind == Kind::kHiddenTopLevel) {
        wc.style = CS_HREDRAW | CS_VREDRAW;
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    }
    return RegisterClassA(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

HWND AHiddenEventWindow::MakeWindow()
{
    HINSTANCE instance = ThisModule();
    if (!_RegisterClass(instance)) {
        GLog::ErrorLogFmt("%s: window class not registered, error=%lu", m_options.who, GetLastError());
        return nullptr;
    }
    const bool topLevel = m_options.kind == Kind::kHiddenTopLevel;
    // The creation parameter links the window to this object (WM_NCCREATE).
    HWND hwnd = topLevel
        ? CreateWindowExA(0, m_options.className, "", WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 200, 200, nullptr,
                          nullptr, instance, this)
        : CreateWindowExA(0, m_options.className, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, this);
    if (!hwnd) {
        GLog::ErrorLogFmt("%s: window not created, error=%lu", m_options.who, GetLastError());
        return nullptr;
    }
    if (topLevel) {
        ShowWindow(hwnd, SW_HIDE);
        UpdateWindow(hwnd);
    }
    return hwnd;
}

bool AHiddenEventWindow::DestroyMadeWindow(HWND hwnd)
{
    if (!hwnd)
        return false;
    // Unlinked first: whatever still reaches the window reaches nothing.
    if (reinterpret_cast<AHiddenEventWindow*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA)) == this)
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
    if (GetWindowThreadProcessId(hwnd, nullptr) != GetCurrentThreadId()) {
        GLog::ErrorLogFmt("%s: the window belongs to another thread; left there unlinked", m_options.who);
        return false;
    }
    if (!DestroyWindow(hwnd)) {
        GLog::ErrorLogFmt("%s: window not destroyed, error=%lu", m_options.who, GetLastError());
        return false;
    }
    return true;
}

bool AHiddenEventWindow::PostWakeLocked(UINT msg)
{
    if (!m_hwnd) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    // The message only says "look at the queue"; it carries no address.
    return (m_poster ? m_poster : &PostMessageA)(m_hwnd, msg, 0, 0) != FALSE;
}

LRESULT CALLBACK AHiddenEventWindow::_WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_NCCREATE) {
        const CREATESTRUCTA* create = reinterpret_cast<const CREATESTRUCTA*>(lp);
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        return DefWindowProcA(hwnd, msg, wp, lp);
    }
    AHiddenEventWindow* self = reinterpret_cast<AHiddenEventWindow*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (!self)
        return DefWindowProcA(hwnd, msg, wp, lp);
    if (self->IsWakeMessage(msg)) {
        // wp and lp are never looked at: whoever posted, only our own queue
        // is drained, and nothing is freed on the message's word.
        RunGuarded(self->m_options.who, [self, msg] { self->OnWake(msg); });
        return 0;
    }
    if (msg == WM_CLOSE && self->m_options.ignoreClose)
        return 0;  // only the owner ends the window (a close from elsewhere would stop its work)
    return DefWindowProcA(hwnd, msg, wp, lp);
}
