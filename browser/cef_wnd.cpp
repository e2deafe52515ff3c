/*
 * Joins a kit window to the browser it owns. Size, focus, mouse and key messages go down to
 * m_browser, while messages, download reports and titles from the browser come back up as kit
 * events fired at the window's root. An address given while a layout loads waits in m_url until
 * OnCreate has made the browser. OnCreate also registers the window as the browser's message
 * handler, and OnDestroy and the destructor undo this.
 */
#include "browser/cef_wnd.h"

#include "platform/glog/glog.h"

namespace TAVIX {

CefWnd::CefWnd() : SOUI::SHostWnd(nullptr), m_browser(new Browser)
{
    _RegisterEvents();
    m_browser->SetOffScreen(false);
    m_browser->SetHostWnd(this);
}

CefWnd::~CefWnd()
{
    // The browser is reference-counted and handed out by GetBrowser(), so it can outlive this
    // window. Both of its links back to the window are cut here, or it would be left with dangling
    // pointers.
    if (m_browser) {
        m_browser->ResetMessageHandler();
        m_browser->SetHostWnd(nullptr);
    }
}

void CefWnd::_RegisterEvents()
{
    // Runs from the constructor, so the events are registered before any owner can reach the
    // window to subscribe.
    SOUI::SEventSet* events = GetEventSet();
    events->addEvent(EventWebViewNotify::EventID, EventWebViewNotify::GetEventName());
    events->addEvent(EventUpdateNotify::EventID, EventUpdateNotify::GetEventName());
    events->addEvent(EventDownCancle::EventID, EventDownCancle::GetEventName());
    events->addEvent(EVT_TRAN_URL, L"on_tran_url");
    events->addEvent(EventTitleChange::EventID, EventTitleChange::GetEventName());
    events->addEvent(EVT_PLAYER_END, L"on_player_end");
    events->addEvent(EventWebLoadEnd::EventID, EventWebLoadEnd::GetEventName());
}

void CefWnd::_Fire(SOUI::EventArgs& event)
{
    // Without a root the event is dropped, and a caller that reads it afterwards, as
    // OnBrowserMessage does, finds the values it had before.
    if (SOUI::SWindow* root = GetRoot())
        root->FireEvent(event);
}

HRESULT CefWnd::SetAttribute(const SOUI::SStringW& name, const SOUI::SStringW& value, BOOL bLoading)
{
    if (_wcsicmp(name.c_str(), L"url") == 0)
        return OnAttrUrl(value, bLoading);
    return SOUI::SHostWnd::SetAttribute(name, value, bLoading);
}

HRESULT CefWnd::OnAttrUrl(const SOUI::SStringW& value, BOOL bLoading)
{
    m_url = value;
    // While a layout loads there is no browser window yet; OnCreate loads the stored address
    // later.
    if (bLoading)
        return 0;
    m_browser->LoadUrl(m_url.c_str());
    return 1;
}

void CefWnd::LoadUrl(const SOUI::SStringW& url)
{
    if (!url.IsEmpty())
        m_url = url;
    if (m_browser)
        m_browser->LoadUrl(m_url.c_str());
    m_loadState = 1;
}

void CefWnd::Reload()
{
    CefRefPtr<CefBrowser> browser = m_browser ? m_browser->GetCefBrowser() : nullptr;
    if (browser)
        browser->Reload();
    m_loadState = 1;
}

void CefWnd::ExecuteJavaScript(const SOUI::SStringW& script)
{
    if (!m_browser || script.IsEmpty())
        return;
    m_browser->ExecuteJavaScript(script.c_str(), m_url.c_str(), 0);
}

int CefWnd::OnCreate(LPCREATESTRUCT createStruct)
{
    SetAttribute(L"colorBkgnd", L"#ffffffff");
    // Answering -1 to WM_CREATE makes the window creation fail, so CreateCefWndForRealWnd gets no
    // window and releases the object.
    if (!m_browser->CreateBrowser()) {
        GLog::ErrorLog("CefWnd::OnCreate: the browser was not made, the window fails");
        return -1;
    }
    if (!m_url.IsEmpty())
        m_browser->LoadUrl(m_url.c_str());
    m_browser->SetMessageHandler(this);
    // Marks the message as not handled, so the message map passes it on to SHostWnd as well.
    // OnDestroy and OnSize do the same.
    SetMsgHandled(FALSE);
    return 0;
}

void CefWnd::OnDestroy()
{
    // Closed while the handler is still set, so anything the browser reports during this call can
    // still reach the window.
    m_browser->CloseBrowser();
    m_browser->ResetMessageHandler();
    SetMsgHandled(FALSE);
}

void CefWnd::OnSize(UINT type, SOUI::CSize size)
{
    m_browser->Resize(size.cx, size.cy);
    SetMsgHandled(FALSE);
}

void CefWnd::OnSetFocus(HWND other) { m_browser->SetFocus(true); }

void CefWnd::OnKillFocus(HWND other) { m_browser->SetFocus(false); }

LRESULT CefWnd::OnMouseMove(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Unlike in OnSize, the message stays marked as handled, so SHostWnd does not see it. The
    // wheel, click and key handlers work the same way.
    m_browser->SendMouseMoveEvent(msg, wParam, lParam);
    return 0;
}

LRESULT CefWnd::OnMouseWheel(UINT msg, WPARAM wParam, LPARAM lParam)
{
    m_browser->SendMouseWheelEvent(msg, wParam, lParam);
    return 0;
}

LRESULT CefWnd::OnMouseClick(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // With the capture held, the button-up arrives here even when the pointer has left the window
    // in the middle of a drag. Only the left button takes it.
    if (msg == WM_LBUTTONDOWN) {
        ::SetCapture(m_hWnd);
    } else if (msg == WM_LBUTTONUP) {
        // The capture taken above is the window's own: releasing only the
        // kit's (which nothing here took) would leave the mouse captured.
        SOUI::SWindow* root = GetRoot();
        const bool kitReleased = root && root->ReleaseCapture();
        // The GetCapture test leaves alone a capture that another window has taken in the
        // meantime.
        if (!kitReleased && ::GetCapture() == m_hWnd)
            ::ReleaseCapture();
    }
    m_browser->SendMouseClickEvent(msg, wParam, lParam);
    return 0;
}

LRESULT CefWnd::OnKeyMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    m_browser->SendKeyEvent(msg, wParam, lParam);
    return 0;
}

bool CefWnd::OnBrowserMessage(CefRefPtr<CefBrowser> browser, CefProcessId sourceProcess,
                              CefRefPtr<CefProcessMessage> message)
{
    if (!message)
        return false;
    // Carries the message name and its first argument, the slot CCEFV8HandlerEx::Execute fills.
    // The event is fired synchronously from the stack, so the subscribers' answer in "handled" can
    // be returned to the browser directly.
    EventWebViewNotify event(GetRoot());
    event.name = message->GetName().ToWString().c_str();
    CefRefPtr<CefListValue> args = message->GetArgumentList();
    // The whole text, a zero character in it included.
    event.arg = args ? SOUI::SStringW(args->GetString(0).ToWString()) : SOUI::SStringW();
    event.hostHwnd = m_hWnd;
    _Fire(event);
    return event.handled != 0;
}

void CefWnd::OnDownloadUpdate(const wchar_t* path, int64_t totalMB, int64_t percent, float speedBps, int64_t receivedMB,
                              bool complete)
{
    EventUpdateNotify event(GetRoot());
    event.path = path ? path : L"";
    event.totalMB = totalMB;
    event.percent = percent;
    // 1048576 is 1024 x 1024, so 1572864 bytes per second are reported as 1.5.
    event.speed = speedBps / 1048576.0f;
    event.receivedMB = receivedMB;
    event.complete = complete;
    event.threadId = GetCurrentThreadId();
    event.hostHwnd = m_hWnd;
    event.wnd = this;
    _Fire(event);
}

void CefWnd::OnDownloadCancelled()
{
    EventDownCancle event(GetRoot());
    event.cancelled = true;
    event.wnd = this;
    _Fire(event);
}

// The download item the browser kept is a snapshot that is no longer valid
// here; the cancel event comes with the progress report that says the
// download ended cancelled (OnDownloadCancelled).
LRESULT CefWnd::OnDownloadCancel(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (!m_browser || !m_browser->GetCefBrowser())
        return 0;
    CefRefPtr<CefDownloadItemCallback> callback = m_browser->GetDownloadCallback();
    if (callback)
        callback->Cancel();
    return 0;
}

LRESULT CefWnd::OnTitleChange(UINT msg, WPARAM wParam, LPARAM lParam)
{
    const wchar_t* title = reinterpret_cast<const wchar_t*>(lParam);
    // lParam is a bare address taken from a window message. It is compared with the pointer the
    // browser is sending at this moment before a single character is read through it. Null passes
    // the test and gives an empty title.
    if (title && (!m_browser || title != m_browser->GetTitleBeingSent())) {
        GLog::ErrorLog("CefWnd::OnTitleChange: a title message not sent by the browser, dropped");
        return 0;
    }
    EventTitleChange event(GetRoot());
    event.title = title ? title : L"";
    event.wnd = this;
    _Fire(event);
    return 0;
}

}  // namespace TAVIX
