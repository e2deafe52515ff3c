/*
 * Connects one web view to its host: calls from the host go down to the framework's browser, and
 * callbacks from the framework come back up as messages or handler calls. The off-screen flag and
 * the host must be set before CreateBrowser, which reads both to pick the kind of browser and its
 * size. From then on the off-screen flag decides, in nearly every path, whether the kit control or
 * the native window is addressed. Closing clears the host pointers first, so callbacks that arrive
 * late find no host and do nothing there. Bridge calls, download names and external protocols pass
 * a check here before anything acts on them.
 */
#include "browser/browser_client.h"

#include <shlobj.h>

#include <cstring>

#include "browser/browser_events.h"
#include "browser/browser_policy.h"
#include "browser/cef_wnd.h"
#include "common/string_utils.h"
#include "platform/glog/glog.h"
#include "platform/soui/app.h"

namespace TAVIX {

namespace {

const int kF12 = 123;

// The match is exact and case-sensitive. A new page function has to be added here too, or its
// message is dropped before its origin is even looked at.
bool IsBridgeName(const std::wstring& name)
{
    return name == L"openPages" || name == L"openLive" || name == L"openHomePage" || name == L"installplugin";
}

// The Documents folder (made when missing), "" when the system has none.
std::wstring DocumentsFolder()
{
    // SHGetFolderPathW takes no buffer length and expects room for MAX_PATH characters, so this
    // size must not shrink.
    wchar_t path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path)))
        return std::wstring();
    return path;
}

}  // namespace

// Works in passes whose order matters: separators go first because dropping them can bring dots
// together. "./." becomes ".." in the first pass and is then removed by the second. "..\..\a.txt"
// becomes "....a.txt" and ends as "a.txt".
std::wstring CleanDownloadName(const std::wstring& suggested)
{
    std::wstring name;
    for (wchar_t c : suggested) {
        if (c == L'/' || c == L'\\' || c == L':' || c < 0x20)
            continue;
        name += c;
    }
    // Searches again from the start after each erase, so a longer run goes pair by pair: four dots
    // take two rounds, and three dots leave one.
    for (size_t dots = name.find(L".."); dots != std::wstring::npos; dots = name.find(L".."))
        name.erase(dots, 2);
    // a name that ends in a dot or blank is another name to Windows
    while (!name.empty() && (name.back() == L'.' || name.back() == L' '))
        name.pop_back();
    while (!name.empty() && name.front() == L' ')
        name.erase(0, 1);
    // The trimming can use up the whole name, as with " . ", so the fallback is applied last.
    return name.empty() ? std::wstring(L"download") : name;
}

Browser::Browser() = default;

Browser::~Browser() = default;

// Reads the off-screen flag and the host once, to choose the window kind. Changing them afterwards
// does not convert a browser that exists.
bool Browser::CreateBrowser()
{
    CefWindowInfo info;
    CefBrowserSettings settings;
    if (m_offScreen) {
        info.SetAsWindowless(nullptr);
        settings.windowless_frame_rate = 60;
    } else {
        // A child window is placed relative to its parent's client area, so only the width and
        // height of the rectangle are used and the origin is 0,0.
        RECT rc = _HostClientRect();
        info.SetAsChild(_HostHwnd(), RECT{0, 0, rc.right - rc.left, rc.bottom - rc.top});
    }
    CefRefPtr<CefRequestContext> context = CefRequestContext::GetGlobalContext();
    if (context) {
        CefRefPtr<CefValue> value = CefValue::Create();
        value->SetInt(1);
        CefString error;
        // Set on the shared global context before the browser is made from it, so the preference
        // is in place when the first page loads. The result is not checked: a refused preference
        // does not stop creation.
        context->SetPreference("profile.default_content_setting_values.plugins", value, error);
    }
    // Synchronous creation must run on the framework's UI thread. Passing this object as the
    // client is what routes the callbacks below to it.
    m_browser = CefBrowserHost::CreateBrowserSync(info, this, CefString(), settings, nullptr, context);
    if (!m_browser)
        GLog::ErrorLogFmt("Browser::CreateBrowser: no browser made, offScreen=%d", m_offScreen ? 1 : 0);
    return m_browser != nullptr;
}

void Browser::LoadUrl(const wchar_t* url)
{
    if (!url || !m_browser)
        return;
    CefRefPtr<CefFrame> frame = m_browser->GetMainFrame();
    if (frame)
        frame->LoadURL(url);
}

void Browser::ExecuteJavaScript(const wchar_t* code, const wchar_t* scriptUrl, int startLine)
{
    if (!code || !m_browser)
        return;
    CefRefPtr<CefFrame> frame = m_browser->GetMainFrame();
    if (frame)
        frame->ExecuteJavaScript(code, scriptUrl ? scriptUrl : L"", startLine);
}

void Browser::CloseBrowser()
{
    // The framework may still hold this client and call it (a paint, a title,
    // a load end, a focus change) after the host has gone: let go of both.
    m_host = nullptr;
    m_osrHost = nullptr;
    // Passing true forces the close, so a page's unload handler cannot hold it up. The message
    // handler is left set here; detaching it is the separate call ResetMessageHandler.
    if (m_browser) {
        CefRefPtr<CefBrowserHost> host = m_browser->GetHost();
        if (host)
            host->CloseBrowser(true);
    }
    m_browser = nullptr;
}

void Browser::Resize(int width, int height)
{
    if (!m_browser)
        return;
    CefRefPtr<CefBrowserHost> host = m_browser->GetHost();
    if (!host)
        return;
    if (m_offScreen) {
        if (!m_osrHost)
            return;
        if (m_paintBitmap && int(m_paintBitmap->Width()) == width && int(m_paintBitmap->Height()) == height)
            return;
        // The new size is not passed along: the framework answers this by asking GetViewRect and
        // then painting at that size, so the host control must already have its new rectangle.
        host->WasResized();
        return;
    }
    if (!m_host)
        return;
    HWND window = host->GetWindowHandle();
    if (window)
        MoveWindow(window, 0, 0, width, height, TRUE);
}

void Browser::SetFocus(bool focus)
{
    if (!m_browser)
        return;
    CefRefPtr<CefBrowserHost> host = m_browser->GetHost();
    if (host)
        host->SendFocusEvent(focus);
}

// A windowed host receives bridge calls itself, while an off-screen one has them sent to the
// separate message handler. Both cases require a host, so after CloseBrowser the calls have no
// target.
MessageHandler* Browser::_BridgeTarget() const
{
    if (m_offScreen)
        return m_osrHost ? m_messageHandler : nullptr;
    return m_host ? static_cast<MessageHandler*>(m_host) : nullptr;
}

bool Browser::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                       CefProcessId sourceProcess, CefRefPtr<CefProcessMessage> message)
{
    if (!message)
        return false;
    // The name is checked before the origin, so unrelated messages return unhandled without a log
    // entry.
    const std::wstring name = message->GetName().ToWString();
    if (!IsBridgeName(name))
        return false;
    // The page functions are bound in every frame of every page; only the
    // lesson provider's own page may use them. The renderer cannot be trusted
    // to check this, so it is decided here.
    const bool mainFrame = frame && frame->IsMain();
    const std::string url = frame ? frame->GetURL().ToString() : std::string();
    if (!mainFrame || !IsBridgeOriginAllowed(url)) {
        // Only the origin is logged, which keeps the path and query of the page's address out of
        // the log.
        const std::string origin = OriginOfUrl(url);
        GLog::ErrorLogFmt("Browser::OnProcessMessageReceived: bridge call refused, name=%s frame=%s origin=%s",
                          WideToUtf8(name.c_str()).c_str(), mainFrame ? "main" : "sub",
                          origin.empty() ? "(none)" : origin.c_str());
        return false;
    }
    MessageHandler* target = _BridgeTarget();
    if (!target)
        return false;
    return target->OnBrowserMessage(browser, sourceProcess, message);
}

bool Browser::OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& targetUrl,
                            const CefString& targetFrameName, cef_window_open_disposition_t targetDisposition,
                            bool userGesture, const CefPopupFeatures& popupFeatures, CefWindowInfo& windowInfo,
                            CefRefPtr<CefClient>& client, CefBrowserSettings& settings,
                            CefRefPtr<CefDictionaryValue>& extraInfo, bool* noJavascriptAccess)
{
    // Returning true cancels the new window, and the address goes to the main frame even when a
    // sub frame asked. Other dispositions keep the framework's default handling.
    switch (targetDisposition) {
    case WOD_NEW_FOREGROUND_TAB:
    case WOD_NEW_BACKGROUND_TAB:
    case WOD_NEW_POPUP:
    case WOD_NEW_WINDOW: {
        CefRefPtr<CefFrame> main = browser ? browser->GetMainFrame() : nullptr;
        if (main)
            main->LoadURL(targetUrl);
        return true;
    }
    default:
        return false;
    }
}

// Runs while CreateBrowserSync is still working, so callbacks during creation can already use
// m_browser.
void Browser::OnAfterCreated(CefRefPtr<CefBrowser> browser) { m_browser = browser; }

HWND Browser::_HostHwnd() const { return m_host ? m_host->m_hWnd : nullptr; }

// A windowed host's rectangle starts at 0,0, but a control's may start anywhere in its window,
// such as {100, 50, 900, 650}. Callers subtract left and top to get view coordinates, or take
// differences to get the size, here 800 by 600.
RECT Browser::_HostClientRect() const
{
    RECT rc = {0, 0, 0, 0};
    if (m_offScreen) {
        if (m_osrHost)
            m_osrHost->GetClientRect(&rc);
    } else if (m_host && m_host->m_hWnd) {
        ::GetClientRect(m_host->m_hWnd, &rc);
    }
    return rc;
}

// Used by mouse moves to keep a drag alive beyond the view's edge. Off-screen, the kit tracks
// capture by element, so the control's own id is compared instead of a window handle.
bool Browser::_HostHasCapture() const
{
    if (m_offScreen)
        return m_osrHost && m_osrHost->GetCapture() == m_osrHost->GetSwnd();
    if (!m_host)
        return false;
    // the host takes the native capture while the left button is down
    return (m_host->GetRoot() && m_host->GetRoot()->GetCapture() != 0) ||
        (m_host->m_hWnd && ::GetCapture() == m_host->m_hWnd);
}

void Browser::GetViewRect(CefRefPtr<CefBrowser> browser, CefRect& rect)
{
    RECT rc = _HostClientRect();
    // The view's origin is 0,0 wherever the control sits in its window; the mouse events subtract
    // the same offset, so both use one coordinate system.
    rect = CefRect(0, 0, rc.right - rc.left, rc.bottom - rc.top);
}

void Browser::OnPaint(CefRefPtr<CefBrowser> browser, cef_paint_element_type_t type, const RectList& dirtyRects,
                      const void* buffer, int width, int height)
{
    // Frames of other element types, such as a drop-down list, have their own size and would
    // replace the page's picture in the single bitmap.
    if (!m_offScreen || type != PET_VIEW || !m_osrHost || !buffer || width <= 0 || height <= 0)
        return;
    if (!m_paintBitmap) {
        SOUI::SApplication* app = SOUI::SApplication::getSingletonPtr();
        SOUI::IRenderFactory* factory = app ? app->GetRenderFactory() : nullptr;
        if (!factory || FAILED(factory->CreateBitmap(&m_paintBitmap)) || !m_paintBitmap) {
            GLog::ErrorLog("Browser::OnPaint: no bitmap from the render factory");
            return;
        }
        m_paintBitmap->Init(width, height, nullptr);
    } else if (int(m_paintBitmap->Width()) != width || int(m_paintBitmap->Height()) != height) {
        // The bitmap must match the frame before the copy below, which writes a full frame of the
        // new size.
        m_paintBitmap->Init(width, height, nullptr);
    }
    void* pixels = m_paintBitmap->LockPixelBits();
    if (!pixels)
        return;
    // Copies the whole frame at four bytes per pixel, ignoring the dirty rectangles: 800 by 600 is
    // 1,920,000 bytes. Widening before multiplying keeps a large frame from overflowing int.
    memcpy(pixels, buffer, size_t(width) * size_t(height) * 4);
    m_paintBitmap->UnlockPixelBits(pixels);
    m_osrHost->Invalidate();
}

void Browser::OnCursorChange(CefRefPtr<CefBrowser> browser, CefCursorHandle cursor, cef_cursor_type_t type,
                             const CefCursorInfo& customCursorInfo)
{
    // The flag starts true and is updated by SendMouseMoveEvent, so the page cannot change the
    // cursor until a move has landed in the view.
    if (!m_mouseOutside)
        ::SetCursor(cursor);
}

bool Browser::OnSetFocus(CefRefPtr<CefBrowser> browser, cef_focus_source_t source)
{
    if (m_offScreen) {
        if (m_osrHost)
            m_osrHost->SetFocus();
    } else if (HWND hwnd = _HostHwnd()) {
        ::SetFocus(hwnd);
    }
    // True tells the framework not to take the focus itself; it has been given to the host
    // instead.
    return true;
}

void Browser::OnTitleChange(CefRefPtr<CefBrowser> browser, const CefString& title)
{
    const std::wstring text = title.ToWString();
    const LPARAM lp = reinterpret_cast<LPARAM>(text.c_str());
    // The host may run code that causes another title change during the send. Keeping the outer
    // pointer and restoring it afterwards makes nested sends work, and leaves null once the
    // outermost one returns.
    const wchar_t* outer = m_titleBeingSent;
    m_titleBeingSent = text.c_str();
    if (m_offScreen) {
        if (m_osrHost)
            m_osrHost->SSendMessage(UM_CEF_TITLE_CHANGE, 0, lp);
    } else if (HWND hwnd = _HostHwnd()) {
        ::SendMessageW(hwnd, UM_CEF_TITLE_CHANGE, 0, lp);
    }
    m_titleBeingSent = outer;
}

void Browser::OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int httpStatusCode)
{
    if (m_offScreen) {
        if (m_osrHost)
            m_osrHost->SSendMessage(UM_CEF_LOAD_END, 0, LPARAM(httpStatusCode));
    } else if (HWND hwnd = _HostHwnd()) {
        ::PostMessageW(hwnd, UM_CEF_LOAD_END, 0, LPARAM(httpStatusCode));
    }
}

void Browser::OnBeforeDownload(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> downloadItem,
                               const CefString& suggestedName, CefRefPtr<CefBeforeDownloadCallback> callback)
{
    if (!callback)
        return;
    // Without a Documents folder the path stays empty and the framework chooses what to propose;
    // the Save dialog is shown in both cases.
    std::wstring path = DocumentsFolder();
    if (!path.empty())
        path += L"\\" + CleanDownloadName(suggestedName.ToWString());
    callback->Continue(path, true);
}

void Browser::OnDownloadUpdated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> downloadItem,
                                CefRefPtr<CefDownloadItemCallback> callback)
{
    if (!downloadItem)
        return;
    const int64 speed = downloadItem->GetCurrentSpeed();
    const int percent = downloadItem->GetPercentComplete();
    const int64 total = downloadItem->GetTotalBytes();
    const int64 received = downloadItem->GetReceivedBytes();
    const bool complete = downloadItem->IsComplete();
    const bool cancelled = downloadItem->IsCanceled();
    const uint32 id = downloadItem->GetId();
    const std::wstring path = downloadItem->GetFullPath().ToWString();
    // Stored before the handler is called, so the handler can fetch this item and its callback
    // through the getters. With several downloads running, the pair belongs to the one reported
    // last.
    m_downloadItem = downloadItem;
    m_downloadCallback = callback;
    if (!m_messageHandler)
        return;
    // Whole megabytes, rounded down: 5,767,168 bytes is reported as 5, and less than 1,048,576 as
    // 0.
    m_messageHandler->OnDownloadUpdate(path.c_str(), total / 1048576, int64_t(percent), float(speed),
                                       received / 1048576, complete);
    // The item is a snapshot, valid only during this call: whether the
    // download ended cancelled is known here and nowhere later.
    if (cancelled && !(m_cancelReported && m_lastCancelledId == id) && m_messageHandler) {
        // The flag is needed beside the id because the stored id starts at 0, which alone would
        // look like a download already reported. Both are set before the call, so a nested update
        // does not report it twice.
        m_cancelReported = true;
        m_lastCancelledId = id;
        m_messageHandler->OnDownloadCancelled();
    }
}

void Browser::OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser, cef_termination_status_t status)
{
    GLog::InfoLogFmt("Browser::OnRenderProcessTerminated, status:%d", int(status));
}

bool Browser::OnKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event, CefEventHandle osEvent)
{
    if (event.windows_key_code != kF12 || !CefCurrentlyOn(TID_UI) || !m_browser)
        return false;
    CefRefPtr<CefBrowserHost> host = m_browser->GetHost();
    // With the tools already open the key is left unhandled, so no second window is asked for.
    if (!host || host->HasDevTools())
        return false;
    CefWindowInfo info;
    info.SetAsPopup(nullptr, L"Tavix");
    host->ShowDevTools(info, nullptr, CefBrowserSettings(), CefPoint(0, 0));
    return true;
}

void Browser::OnProtocolExecution(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                  CefRefPtr<CefRequest> request, bool& allowOsExecution)
{
    const std::string url = request ? request->GetURL().ToString() : std::string();
    // A missing request gives an empty address, which goes through the same policy check. Only the
    // scheme of a refused address is logged.
    allowOsExecution = IsExternalSchemeAllowed(url);
    if (!allowOsExecution) {
        const std::string scheme = SchemeOfUrl(url);
        GLog::ErrorLogFmt("Browser::OnProtocolExecution: external protocol refused, scheme=%s",
                          scheme.empty() ? "(none)" : scheme.c_str());
    }
}

}  // namespace TAVIX
