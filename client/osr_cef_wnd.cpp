/*
 * Ties the life of an off-screen browser to that of a kit control. The constructor prepares the
 * browser object, WM_CREATE starts it, loads the stored address and attaches this control as
 * message handler, and WM_DESTROY closes it again. Input, focus and size messages go down to the
 * browser; what comes back is the frame that OnPaint draws and the calls that are turned into kit
 * events. Those events live on the stack while FireEvent runs, so a subscriber must copy what it
 * wants to keep.
 */
#include "client/osr_cef_wnd.h"

#include "platform/glog/glog.h"

namespace TAVIX {

OsrCefWnd::OsrCefWnd() : m_browser(new Browser)
{
    SOUI::SEventSet* events = GetEventSet();
    // An event has to be registered in the control's event set before subscribeEvent can attach a
    // handler to its ID.
    events->addEvent(EventWebViewNotify::EventID, EventWebViewNotify::GetEventName());
    events->addEvent(EventTitleChange::EventID, EventTitleChange::GetEventName());
    events->addEvent(EventUpdateNotify::EventID, EventUpdateNotify::GetEventName());
    // Off-screen mode and the host are set here because OnCreate calls CreateBrowser later and
    // relies on both.
    m_browser->SetOffScreen(true);
    m_browser->SetOsrHostWnd(this);
}

OsrCefWnd::~OsrCefWnd()
{
    // the framework may hold the browser longer than this control lives
    if (m_browser) {
        m_browser->ResetMessageHandler();
        m_browser->SetOsrHostWnd(nullptr);
    }
}

HRESULT OsrCefWnd::SetAttribute(const SOUI::SStringW& name, const SOUI::SStringW& value, BOOL bLoading)
{
    if (_wcsicmp(name.c_str(), L"url") != 0)
        return SOUI::SWindow::SetAttribute(name, value, bLoading);
    m_url = value;
    // While the layout loads, the address is just kept; OnCreate loads it once the browser has
    // been created.
    if (bLoading)
        return 0;
    m_browser->LoadUrl(m_url.c_str());
    AfterAttribute(name, value, bLoading);
    return 1;
}

void OsrCefWnd::LoadUrl(const SOUI::SStringW& url)
{
    // An empty text leaves m_url alone, so LoadUrl with an empty string loads the stored address
    // again.
    if (!url.IsEmpty())
        m_url = url;
    if (m_browser)
        m_browser->LoadUrl(m_url.c_str());
}

void OsrCefWnd::ExecuteJavaScript(const SOUI::SStringW& script)
{
    if (!m_browser || script.IsEmpty())
        return;
    // m_url is the address last set through this control; links followed inside the page do not
    // change it.
    m_browser->ExecuteJavaScript(script.c_str(), m_url.c_str(), 0);
}

int OsrCefWnd::OnCreate(LPCREATESTRUCT)
{
    if (!m_browser->CreateBrowser()) {
        GLog::ErrorLogFmt("OsrCefWnd::OnCreate: the browser was not made, name=%s", SOUI::S_CW2A(GetName()).c_str());
        // -1 reports the creation as failed; the address is then not loaded and no message handler
        // is attached.
        return -1;
    }
    if (!m_url.IsEmpty())
        m_browser->LoadUrl(m_url.c_str());
    m_browser->SetMessageHandler(this);
    return 0;
}

void OsrCefWnd::OnDestroy()
{
    // CloseBrowser also lets go of this control as the browser's host
    m_browser->CloseBrowser();
    m_browser->ResetMessageHandler();
    // Marks WM_DESTROY as not handled, so that the kit still does its own clean-up after the
    // browser is closed.
    SetMsgHandled(FALSE);
}

LRESULT OsrCefWnd::OnSizeMsg(UINT msg, WPARAM wParam, LPARAM lParam)
{
    BOOL kitHandled = FALSE;
    // The kit's default handling runs first and its result is dropped. The browser then gets the
    // new size from the two halves of lParam: 0x02580320 means 800 wide and 600 high.
    SOUI::SWindow::DefSwndProc(msg, wParam, lParam, kitHandled);
    m_browser->Resize(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
    return 0;
}

void OsrCefWnd::OnPaint(SOUI::IRenderTarget* rt)
{
    SOUI::IBitmap* frame = m_browser ? m_browser->GetPaintBitmap() : nullptr;
    if (!frame)
        return;
    SOUI::CRect rc = GetClientRect();
    // The frame is drawn from its top-left corner at full opacity and is not stretched, so the
    // browser's size has to follow the control's through OnSizeMsg.
    rt->DrawBitmap(&rc, frame, 0, 0, 255);
}

void OsrCefWnd::OnSetFocusMsg(HWND) { m_browser->SetFocus(true); }

void OsrCefWnd::OnKillFocusMsg(HWND) { m_browser->SetFocus(false); }

LRESULT OsrCefWnd::OnMouseMoveMsg(UINT msg, WPARAM wParam, LPARAM lParam)
{
    m_browser->SendMouseMoveEvent(msg, wParam, lParam);
    return 0;
}

LRESULT OsrCefWnd::OnMouseWheelMsg(UINT msg, WPARAM wParam, LPARAM lParam)
{
    m_browser->SendMouseWheelEvent(msg, wParam, lParam);
    return 0;
}

LRESULT OsrCefWnd::OnMouseClick(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Capture keeps the mouse messages coming when a left-button drag leaves the control, so the
    // page still gets the button release. The other buttons are passed on without capture.
    if (msg == WM_LBUTTONDOWN)
        SetCapture();
    else if (msg == WM_LBUTTONUP)
        ReleaseCapture();
    m_browser->SendMouseClickEvent(msg, wParam, lParam);
    return 0;
}

LRESULT OsrCefWnd::OnKeyMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    m_browser->SendKeyEvent(msg, wParam, lParam);
    return 0;
}

// The download item the browser kept is a snapshot that is no longer valid
// here; the cancel event comes with the progress report that says the
// download ended cancelled (OnDownloadCancelled).
LRESULT OsrCefWnd::OnDownloadCancel(UINT, WPARAM, LPARAM)
{
    if (!m_browser || !m_browser->GetCefBrowser())
        return 0;
    CefRefPtr<CefDownloadItemCallback> callback = m_browser->GetDownloadCallback();
    if (callback)
        callback->Cancel();
    return 0;
}

LRESULT OsrCefWnd::OnTitleChange(UINT, WPARAM, LPARAM lParam)
{
    // only the text the browser is sending now is read: any other address
    // could come from anywhere
    const wchar_t* title = reinterpret_cast<const wchar_t*>(lParam);
    if (title && (!m_browser || title != m_browser->GetTitleBeingSent())) {
        GLog::ErrorLog("OsrCefWnd::OnTitleChange: a title message not sent by the browser, dropped");
        return 0;
    }
    // A null title passes the check above and is reported as an empty one.
    EventTitleChange event(this);
    event.title = title ? title : L"";
    FireEvent(event);
    return 0;
}

bool OsrCefWnd::OnBrowserMessage(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message)
{
    if (!message)
        return false;
    EventWebViewNotify event(this);
    event.name = message->GetName().ToWString().c_str();
    CefRefPtr<CefListValue> args = message->GetArgumentList();
    // The whole text, a zero character in it included.
    event.arg = args ? SOUI::SStringW(args->GetString(0).ToWString()) : SOUI::SStringW();
    event.hostHwnd = nullptr;
    FireEvent(event);
    // FireEvent has run the subscribers by now, so handled holds their answer, and it tells the
    // browser whether the message was taken.
    return event.handled != 0;
}

void OsrCefWnd::OnDownloadUpdate(const wchar_t* path, int64_t totalMB, int64_t percent, float speedBps,
                                 int64_t receivedMB, bool complete)
{
    EventUpdateNotify event(this);
    event.path = path ? path : L"";
    event.totalMB = totalMB;
    event.percent = percent;
    // Bytes per second become megabytes per second: 2621440 gives 2.5. The other figures are
    // passed on as they came.
    event.speed = speedBps / 1048576.0f;
    event.receivedMB = receivedMB;
    event.complete = complete;
    event.threadId = GetCurrentThreadId();
    event.hostHwnd = nullptr;
    FireEvent(event);
}

void OsrCefWnd::OnDownloadCancelled()
{
    // not among this control's registered events: only the host's event map hears it
    EventDownCancle event(this);
    event.cancelled = true;
    FireEvent(event);
}

}  // namespace TAVIX
