// Browsers in the browser process: creation, windows, navigation, the
// renderer's reports, input, focus, painting, developer tools and closing.
#include "platform/cef/cef_core.h"

#include <windowsx.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "common/guarded.h"
#include "platform/cef/cef_renderer.h"
#include "platform/glog/glog.h"

namespace cefimpl {

namespace {

const wchar_t kBrowserWindowClass[] = L"CefLayerBrowser";
const wchar_t kDevToolsWindowClass[] = L"CefLayerDevTools";
// Upper bound for each side of a windowless view. _Paint clamps to it, so one pixel buffer holds
// at most 8192 * 8192 pixels of 4 bytes, which is 256 MiB.
const int kMaxViewSide = 8192;

// The attribute lets the compiler check the arguments against the format string at each call.
std::string _Format(const char* fmt, ...) __attribute__((format(gnu_printf, 1, 2)));
std::string _Format(const char* fmt, ...)
{
    // Longer results are cut: vsnprintf writes at most 511 characters and the terminating zero, so
    // a long entry loses its end but never overruns the buffer.
    char buffer[512];
    va_list args;
    va_start(args, fmt);
    vsnprintf(buffer, sizeof(buffer), fmt, args);
    va_end(args);
    return buffer;
}

// Windows store the browser's number, not a pointer, so a message that arrives after the browser
// has left the runtime's table finds null instead of a dead object. A window whose user data is
// not set yet reads as 0 and also gives null, which is why callers test the result.
CefRefPtr<CBrowserCore> _BrowserOfWindow(HWND hwnd)
{
    const int id = static_cast<int>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    return id > 0 ? CRuntime::Get().FindBrowser(id) : nullptr;
}

// A key message of the browser's own window as the framework's key event.
CefKeyEvent _KeyEventOf(UINT msg, WPARAM wp, LPARAM lp)
{
    // For key down and key up `wp` is the virtual key code, for the character messages it is the
    // character itself. Both travel in windows_key_code, so a reader must look at `type` first.
    CefKeyEvent event;
    event.windows_key_code = static_cast<int>(wp);
    event.native_key_code = static_cast<int>(lp);
    event.is_system_key = msg == WM_SYSKEYDOWN || msg == WM_SYSKEYUP || msg == WM_SYSCHAR;
    if (msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN)
        event.type = KEYEVENT_RAWKEYDOWN;
    else if (msg == WM_KEYUP || msg == WM_SYSKEYUP)
        event.type = KEYEVENT_KEYUP;
    else
        event.type = KEYEVENT_CHAR;
    // The high bit of GetKeyState means "held down"; the low bit is the toggle state and must not
    // count as a modifier.
    if (GetKeyState(VK_SHIFT) & 0x8000)
        event.modifiers |= EVENTFLAG_SHIFT_DOWN;
    if (GetKeyState(VK_CONTROL) & 0x8000)
        event.modifiers |= EVENTFLAG_CONTROL_DOWN;
    if (GetKeyState(VK_MENU) & 0x8000)
        event.modifiers |= EVENTFLAG_ALT_DOWN;
    return event;
}

// Window procedure of the browser window. The work runs in a lambda, so the outcome is handed out
// through `handled`; only WM_PAINT sets it, and the other messages go on to DefWindowProcW after
// the browser has seen them. System keys therefore keep their usual effect, such as Alt+F4.
LRESULT CALLBACK _BrowserWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    LRESULT result = 0;
    bool handled = false;
    RunGuarded("CefLayerBrowser::WndProc", [&] {
        switch (msg) {
        case WM_PAINT: {
            // BeginPaint and EndPaint run even when no browser is found. Without them the window's
            // update region would stay invalid and Windows would send WM_PAINT again and again.
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            RECT rect;
            GetClientRect(hwnd, &rect);
            if (CefRefPtr<CBrowserCore> browser = _BrowserOfWindow(hwnd))
                browser->PaintWindow(dc, rect);
            EndPaint(hwnd, &ps);
            handled = true;
            break;
        }
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_CHAR:
        case WM_SYSKEYDOWN:
        case WM_SYSKEYUP:
        case WM_SYSCHAR:
            if (CefRefPtr<CBrowserCore> browser = _BrowserOfWindow(hwnd))
                browser->OfferKey(_KeyEventOf(msg, wp, lp));
            break;
        // Windows does not give a child window the keyboard focus on a click, so it is taken here;
        // otherwise the key messages above would go elsewhere.
        case WM_LBUTTONDOWN:
            ::SetFocus(hwnd);
            break;
        // Sent while DestroyWindow is still running, with the user data intact, so the browser can
        // be looked up one last time.
        case WM_DESTROY:
            if (CefRefPtr<CBrowserCore> browser = _BrowserOfWindow(hwnd))
                browser->OnWindowDestroyed();
            break;
        default:
            break;
        }
    });
    return handled ? result : DefWindowProcW(hwnd, msg, wp, lp);
}

// The developer tools window has no content of its own. Its procedure only tells the owning
// browser when the window goes away, for example because the user closed it.
LRESULT CALLBACK _DevToolsWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_DESTROY) {
        RunGuarded("CefLayerDevTools::WndProc", [hwnd] {
            if (CefRefPtr<CBrowserCore> browser = _BrowserOfWindow(hwnd))
                browser->OnDevToolsDestroyed();
        });
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

// Registers both window classes once per process. A class that already exists counts as success,
// so a call that failed halfway can be repeated: the first class then reports that it exists and
// the second is tried again.
bool RegisterWindowClasses()
{
    static bool registered = false;
    if (registered)
        return true;
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    wc.lpfnWndProc = &_BrowserWndProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // Win32 accepts a system colour index plus one in place of a brush handle; such a value is not
    // a real object and needs no deletion.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kBrowserWindowClass;
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        GLog::ErrorLogFmt("CefInitialize: browser window class not registered, error=%lu", GetLastError());
        return false;
    }
    // The same structure is reused, so instance, cursor and background carry over; only the style,
    // the procedure and the name differ for the second class.
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = &_DevToolsWndProc;
    wc.lpszClassName = kDevToolsWindowClass;
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        GLog::ErrorLogFmt("CefInitialize: developer tools window class not registered, error=%lu", GetLastError());
        return false;
    }
    registered = true;
    return true;
}

// --- Frames -------------------------------------------------------------------

CefRefPtr<CefBrowser> CFrameImpl::GetBrowser() { return CRuntime::Get().FindBrowser(m_browserId).get(); }

// Iframes are loaded one level deep, so the parent of a sub-frame is the main frame. The main
// frame itself, or a frame whose browser is gone, gives null.
CefRefPtr<CefFrame> CFrameImpl::GetParent()
{
    if (m_isMain)
        return nullptr;
    CefRefPtr<CBrowserCore> browser = CRuntime::Get().FindBrowser(m_browserId);
    return browser ? browser->GetMainFrame() : nullptr;
}

// Runs in two passes when called off the UI thread: the first posts a copy of the address and
// returns, the second comes back here on the UI thread and does the work. A sub-frame has no
// navigation of its own, so its address replaces the whole page.
void CFrameImpl::LoadURL(const CefString& url)
{
    if (_MoveToUiThread("CefFrame::LoadURL", [url](CFrameImpl& frame) { frame.LoadURL(url); }))
        return;
    CefRefPtr<CBrowserCore> browser = CRuntime::Get().FindBrowser(m_browserId);
    if (!browser)
        return;
    if (!m_isMain)
        GLog::InfoLogFmt("CefFrame::LoadURL: a sub-frame loads into the main frame, browser=%d", m_browserId);
    browser->Navigate(url.ToString());
}

void CFrameImpl::ExecuteJavaScript(const CefString& code, const CefString& scriptUrl, int startLine)
{
    if (_MoveToUiThread("CefFrame::ExecuteJavaScript", [code, scriptUrl, startLine](CFrameImpl& frame) {
            frame.ExecuteJavaScript(code, scriptUrl, startLine);
        }))
        return;
    // Looked up and checked on the UI thread, at the moment the script would run. A frame whose
    // page was replaced between the call and this turn has m_valid false, and its script is
    // dropped without reaching the new page.
    CefRefPtr<CBrowserCore> browser = CRuntime::Get().FindBrowser(m_browserId);
    if (browser && m_valid)
        browser->RunScript(m_id, code.ToWString(), scriptUrl.ToWString(), startLine);
}

// Sends towards the renderer only; another target or a null message is logged and dropped, since
// this object lives in the browser process.
void CFrameImpl::SendProcessMessage(CefProcessId targetProcess, CefRefPtr<CefProcessMessage> message)
{
    if (targetProcess != PID_RENDERER || !message) {
        GLog::ErrorLogFmt("CefFrame::SendProcessMessage: dropped in the browser process, target=%d", targetProcess);
        return;
    }
    // Copied on the calling thread before the change of thread, so the caller may alter or reuse
    // its message as soon as this returns.
    CefRefPtr<CefProcessMessage> copy = message->Copy();
    if (_MoveToUiThread("CefFrame::SendProcessMessage",
                        [copy](CFrameImpl& frame) { frame.SendProcessMessage(PID_RENDERER, copy); }))
        return;
    CefRefPtr<CBrowserCore> browser = CRuntime::Get().FindBrowser(m_browserId);
    if (!browser || !m_valid) {
        GLog::ErrorLogFmt("CefFrame::SendProcessMessage: frame gone, dropped, browser=%d", m_browserId);
        return;
    }
    browser->SendToRenderer(m_id, copy);
}

// Returns false on the UI thread, telling the caller to go on itself. Elsewhere it posts `call`
// and returns true, and the caller must stop there. When the posted call re-enters the method it
// is on the UI thread, so it is not posted a second time.
bool CFrameImpl::_MoveToUiThread(const char* who, std::function<void(CFrameImpl&)> call)
{
    if (CefCurrentlyOn(TID_UI))
        return false;
    // The reference keeps the frame alive until the posted task has run, even if the caller lets
    // go of it meanwhile.
    CefRefPtr<CFrameImpl> self = this;
    CRuntime::Get().PostUi(who, [self, call] { call(*self); });
    return true;
}

// --- Browser ------------------------------------------------------------------

CBrowserCore::CBrowserCore(int id, CefRefPtr<CefClient> client, const CefBrowserSettings& settings, bool popup)
    : m_id(id), m_client(client), m_settings(settings), m_popup(popup)
{
    // The main frame has the id 1 and stays the same object from page to page: _CommitMain only
    // gives it a new address, whereas sub-frames are made anew for each page.
    m_main = new CFrameImpl(id, 1, true);
}

// Makes the window, if there is to be one, and starts the renderer. False means that the window
// failed; the caller must then call Abandon.
bool CBrowserCore::Create(const CefWindowInfo& info)
{
    m_windowed = !info.windowless_rendering_enabled;
    if (m_windowed) {
        const bool child = (info.style & WS_CHILD) != 0;
        // For a child window the requested style is replaced by a fixed set, so it is always
        // visible. Another window keeps the caller's style. WS_CLIPCHILDREN is added in both cases
        // so that painting does not cover windows inside it.
        const DWORD style = child ? (WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN) : (info.style | WS_CLIPCHILDREN);
        m_window =
            CreateWindowExW(info.ex_style, kBrowserWindowClass, info.window_name.c_str(), style, info.x, info.y,
                            info.width, info.height, info.parent_window, nullptr, GetModuleHandleW(nullptr), nullptr);
        if (!m_window) {
            GLog::ErrorLogFmt("CefBrowserHost::CreateBrowserSync: window not made, browser=%d, error=%lu", m_id,
                              GetLastError());
            return false;
        }
        // Set only after CreateWindowExW has returned, so messages sent during creation find no
        // browser and get the default handling.
        SetWindowLongPtrW(m_window, GWLP_USERDATA, m_id);
    } else if (!CRuntime::Get().settings.windowless_rendering_enabled) {
        GLog::InfoLogFmt("CefBrowserHost::CreateBrowserSync: windowless browser while windowless rendering is "
                         "disabled in the settings, browser=%d",
                         m_id);
    }
    // Not fatal: _CommitMain calls _EnsureRenderer again before it sends a page, which gives the
    // renderer a second chance.
    if (!_EnsureRenderer())
        GLog::ErrorLogFmt("CefBrowserHost::CreateBrowserSync: no renderer yet, browser=%d", m_id);
    return true;
}

// Gives a running link, starting a new one when there is none or the old one has ended. It is
// called at creation and before each page is sent, so a browser recovers from an ended renderer
// with its next navigation.
bool CBrowserCore::_EnsureRenderer()
{
    if (m_link && m_link->IsRunning())
        return true;
    if (m_link)
        m_link->Stop();
    m_link.reset(new CRendererLink());
    CRuntime& runtime = CRuntime::Get();
    // The callbacks hold the number and not the browser, so the link does not keep its owner
    // alive. Both post to the UI thread and look the browser up there; if it is gone, the report
    // is dropped.
    const int id = m_id;
    return m_link->Start(
        runtime.app, m_id, runtime.singleProcess, runtime.program,
        [id](const std::string& frame) {
            CRuntime::Get().PostUi("CefBrowser::RendererFrame", [id, frame] {
                if (CefRefPtr<CBrowserCore> browser = CRuntime::Get().FindBrowser(id))
                    browser->_OnRendererFrame(frame);
            });
        },
        [id](int exitCode) {
            CRuntime::Get().PostUi("CefBrowser::RendererEnded", [id, exitCode] {
                if (CefRefPtr<CBrowserCore> browser = CRuntime::Get().FindBrowser(id))
                    browser->_OnRendererEnded(exitCode);
            });
        });
}

// Null when no frame of the current page has this id; a sub-frame is found only after _CommitFrame
// has added it.
CefRefPtr<CefFrame> CBrowserCore::GetFrame(int64 identifier) { return _FrameById(identifier).get(); }

CefRefPtr<CFrameImpl> CBrowserCore::_FrameById(int64 id)
{
    if (m_main->m_id == id)
        return m_main;
    for (const auto& frame : m_subFrames)
        if (frame->m_id == id)
            return frame;
    return nullptr;
}

void CBrowserCore::GetFrameIdentifiers(std::vector<int64>& identifiers)
{
    // assign discards what the caller's vector held. The main frame comes first, then the
    // sub-frames in the order they were committed: two iframes give three ids.
    identifiers.assign(1, m_main->m_id);
    for (const auto& frame : m_subFrames)
        identifiers.push_back(frame->m_id);
}

// A full navigation to the committed address, so the client is asked again and may refuse. Before
// the first page is committed the address is empty and nothing happens.
void CBrowserCore::Reload()
{
    const std::string url = WideToUtf8(m_main->m_url);
    if (!url.empty())
        Navigate(url);
}

// The fetch itself is not stopped; its result is made stale. If load 4 is running, m_nav becomes
// 5, and the results that carry 4 fail the comparison when they arrive. The page committed earlier
// stays.
void CBrowserCore::StopLoad()
{
    if (!m_loading)
        return;
    ++m_nav;  // later results of the running load are dropped
    _SetLoading(false);
}

void CBrowserCore::_SetLoading(bool loading)
{
    // Set before the client is told, so a client that asks for the loading state from inside the
    // callback sees the new value.
    m_loading = loading;
    CefRefPtr<CefLoadHandler> load = m_client ? m_client->GetLoadHandler() : nullptr;
    if (load)
        load->OnLoadingStateChange(this, loading, false, false);
}

// Asks the client about one request and returns false if it must not be made. OnBeforeBrowse is
// asked for main-frame navigations only; iframes and scripts go straight to the resource handler.
// `handler` is passed back because _ExternalProtocol needs it, and stays null when the client has
// no request handler, in which case the request is allowed.
bool CBrowserCore::_AllowRequest(CefRefPtr<CefFrame> frame, const std::string& url, bool isNavigation,
                                 CefRefPtr<CefResourceRequestHandler>& handler)
{
    CefRefPtr<CefRequestHandler> requests = m_client ? m_client->GetRequestHandler() : nullptr;
    if (!requests)
        return true;
    CefRefPtr<CefRequest> request = new CRequestImpl(url, CRuntime::Get().nextRequestId++);
    if (isNavigation && requests->OnBeforeBrowse(this, frame, request, false, false)) {
        GLog::InfoLogFmt("CefBrowser: navigation cancelled by the client, browser=%d", m_id);
        return false;
    }
    bool disableDefault = false;
    handler =
        requests->GetResourceRequestHandler(this, frame, request, isNavigation, false, CefString(), disableDefault);
    // Only RV_CANCEL stops the request. No callback is passed, so any other answer lets it proceed
    // at once.
    if (handler && handler->OnBeforeResourceLoad(this, frame, request, nullptr) == RV_CANCEL) {
        GLog::InfoLogFmt("CefBrowser: request cancelled by the client, browser=%d", m_id);
        return false;
    }
    return true;
}

// Handles an address whose scheme the framework does not load itself. It has to pass two gates,
// the client's consent and then the allowlist in the settings; the outcome is written to the
// runtime's log in each case.
void CBrowserCore::_ExternalProtocol(CefRefPtr<CefFrame> frame, const std::string& url,
                                     CefRefPtr<CefResourceRequestHandler> handler)
{
    CRuntime& runtime = CRuntime::Get();
    const std::string scheme = SchemeOf(url);
    // Refusal is the default: with no resource handler nobody can set this to true.
    bool allow = false;
    if (handler)
        handler->OnProtocolExecution(this, frame, new CRequestImpl(url, runtime.nextRequestId++), allow);
    if (!allow) {
        GLog::InfoLogFmt("CefBrowser: external protocol not allowed by the client, scheme=%s", scheme.c_str());
        runtime.AddLog("external protocol refused: " + url);
        return;
    }
    // The allowlist holds schemes; an unlisted scheme is refused whatever the client says.
    const std::string allowlist = "," + runtime.settings.external_protocol_allowlist.ToString() + ",";
    // Blanks are removed and commas put around the list so that whole names are compared. The
    // setting "mailto, tel" becomes ",mailto,tel,": the scheme "tel" is searched as ",tel," and
    // found, while "te" is searched as ",te," and is not.
    std::string listed = allowlist;
    listed.erase(std::remove(listed.begin(), listed.end(), ' '), listed.end());
    // The empty scheme needs its own test: it would be searched as ",,", which is just what an
    // empty allowlist looks like once the commas are added.
    if (scheme.empty() || listed.find("," + scheme + ",") == std::string::npos) {
        GLog::ErrorLogFmt("CefBrowser: external protocol refused, scheme not on the allowlist, scheme=%s",
                          scheme.c_str());
        runtime.AddLog("external protocol refused: " + url);
        return;
    }
    GLog::InfoLogFmt("CefBrowser: external protocol recorded, not launched, scheme=%s", scheme.c_str());
    runtime.AddLog("external protocol: " + url);
}

// Logs the failure and tells the client, but leaves the loading state alone. Callers that end a
// running load call _SetLoading(false) themselves, while a blocked iframe or a refused navigation
// must not end the load that is under way.
void CBrowserCore::_LoadFailed(CefRefPtr<CefFrame> frame, cef_errorcode_t error, const std::string& text,
                               const std::string& url)
{
    GLog::ErrorLogFmt("CefBrowser: load failed, browser=%d, error=%d, text=%s", m_id, static_cast<int>(error),
                      text.c_str());
    CefRefPtr<CefLoadHandler> load = m_client ? m_client->GetLoadHandler() : nullptr;
    if (load)
        load->OnLoadError(this, frame, error, text, url);
}

// Entry point for main-frame loads, from LoadURL, Reload and the page's own scripts. It gets the
// client's consent, sorts out external schemes, takes a new load number and starts the fetch. The
// rest happens in later turns: _OnMainFetched, _LoadScripts, _CommitMain, and _OnDone when the
// renderer reports back.
void CBrowserCore::Navigate(const std::string& url)
{
    if (!CefCurrentlyOn(TID_UI)) {
        const int id = m_id;
        CRuntime::Get().PostUi("CefBrowser::Navigate", [id, url] {
            if (CefRefPtr<CBrowserCore> browser = CRuntime::Get().FindBrowser(id))
                browser->Navigate(url);
        });
        return;
    }
    if (m_closed) {
        GLog::InfoLogFmt("CefBrowser::Navigate: browser closed, browser=%d", m_id);
        return;
    }
    CefRefPtr<CefResourceRequestHandler> handler;
    // Checked before m_nav changes, so a refused address reports an error and leaves the current
    // page and any running load as they were.
    if (!_AllowRequest(m_main.get(), url, true, handler)) {
        _LoadFailed(m_main.get(), ERR_BLOCKED_BY_CLIENT, "blocked by the client", url);
        return;
    }
    const std::string scheme = SchemeOf(url);
    if (!IsLoadableScheme(scheme)) {
        _ExternalProtocol(m_main.get(), url, handler);
        return;
    }
    // Only a load that really starts replaces the one under way.
    const int nav = ++m_nav;
    _SetLoading(true);
    // `nav` was taken before the client heard of the loading state. If the client navigates again
    // inside that callback, this fetch still goes out, but its result carries the older number and
    // is dropped.
    _StartFetch(nav, url);
}

void CBrowserCore::_StartFetch(int nav, const std::string& url)
{
    const int id = m_id;
    // The result is tagged with the load's number and posted to the UI thread, where
    // _OnMainFetched compares it with m_nav.
    const bool queued = CRuntime::Get().Fetch(url, kMaxDocumentBytes, [id, nav](FetchResult result) {
        CRuntime::Get().PostUi("CefBrowser::MainFetched", [id, nav, result = std::move(result)] {
            if (CefRefPtr<CBrowserCore> browser = CRuntime::Get().FindBrowser(id))
                browser->_OnMainFetched(nav, result);
        });
    });
    if (!queued) {
        // Navigate has already announced the load as running, so a fetch that is not accepted must
        // report the error and end the loading state here.
        _LoadFailed(m_main.get(), ERR_FAILED, "the framework is stopping", url);
        _SetLoading(false);
    }
}

// Turns the fetched document into a page: it scans the HTML, prepares a frame for each iframe, and
// hands the main document to _LoadScripts. Nothing the client can see of the old page is replaced
// until _CommitMain.
void CBrowserCore::_OnMainFetched(int nav, const FetchResult& result)
{
    // With load 7 started while 6 was being fetched, the result of 6 arrives with nav 6 against
    // m_nav 7 and ends here.
    if (m_closed || nav != m_nav)
        return;
    if (!result.ok) {
        _LoadFailed(m_main.get(), result.error, result.errorText, result.finalUrl);
        _SetLoading(false);
        return;
    }
    // An attachment becomes a download and not a page. The loading state ends first, and the page
    // shown before stays committed.
    if (result.attachment) {
        _SetLoading(false);
        StartDownload(this, result);
        return;
    }
    CDocument main;
    main.frame = m_main;
    // The address after redirects, since relative iframe and script addresses are resolved against
    // it.
    main.url = result.finalUrl;
    // An HTTP error status is not treated as a failure here: the body is shown as a page and the
    // status goes to the client with OnLoadEnd.
    main.status = result.status;
    main.page = ScanHtml(result.body);
    main.fetched = true;
    // One level of iframes: each is a frame of its own with its own request,
    // loaded after the page itself is in the renderer.
    std::vector<CDocument> frames;
    for (const std::string& src : main.page.iframes) {
        CDocument doc;
        // The frame exists from here on so that the client can be asked about its request, but it
        // joins m_subFrames only in _CommitFrame. Ids are used up even by iframes that are then
        // skipped.
        doc.frame = new CFrameImpl(m_id, m_nextFrameId++, false);
        doc.url = ResolveUrl(main.url, src);
        doc.frame->m_url = Utf8ToWide(doc.url);
        CefRefPtr<CefResourceRequestHandler> handler;
        // A skipped iframe does not hold up the page; the loop simply goes on with the next one.
        if (doc.url.empty() || !IsLoadableScheme(SchemeOf(doc.url))) {
            GLog::InfoLogFmt("CefBrowser: iframe not loaded, browser=%d, scheme=%s", m_id, SchemeOf(doc.url).c_str());
            continue;
        }
        if (!_AllowRequest(doc.frame.get(), doc.url, false, handler)) {
            _LoadFailed(doc.frame.get(), ERR_BLOCKED_BY_CLIENT, "blocked by the client", doc.url);
            continue;
        }
        frames.push_back(doc);
    }
    // The iframe list is copied into the continuation, because this function has returned by the
    // time external scripts have arrived.
    _LoadScripts(nav, main, [frames](CBrowserCore& browser, int nav, const CDocument& doc) {
        browser._CommitMain(nav, doc, frames);
    });
}

// Fetches the external scripts of a document and calls `then` once, when the last one has been
// answered. The main page and the iframes share it and differ only in the continuation. If the
// load goes stale meanwhile, `then` is not called at all.
void CBrowserCore::_LoadScripts(int nav, const CDocument& doc, ScriptsLoaded then)
{
    // Shared by the callbacks of all the scripts, so it lives until the last of them has gone. It
    // is changed on the UI thread only, so the counter needs no lock.
    auto load = std::make_shared<CScriptLoad>();
    load->nav = nav;
    load->doc = doc;
    load->then = std::move(then);
    const bool secure = SchemeOf(doc.url) == "https";
    std::vector<size_t> wanted;
    for (size_t i = 0; i < load->doc.page.scripts.size(); ++i) {
        PageScript& script = load->doc.page.scripts[i];
        if (!script.external)
            continue;
        // The rules of the page: the schemes the framework loads, no plain
        // http under an https page, the client's say on every request.
        script.url = ResolveUrl(doc.url, script.src);
        const std::string scheme = SchemeOf(script.url);
        CefRefPtr<CefResourceRequestHandler> handler;
        // A script that fails these rules keeps `loaded` false. _DocumentFrame then leaves it out,
        // and the page runs without it.
        if (script.url.empty() || (scheme != "http" && scheme != "https" && scheme != "data") ||
            (secure && scheme == "http")) {
            GLog::ErrorLogFmt("CefBrowser: script not loaded, browser=%d, scheme=%s", m_id, scheme.c_str());
            continue;
        }
        if (!_AllowRequest(doc.frame.get(), script.url, false, handler)) {
            GLog::InfoLogFmt("CefBrowser: script blocked by the client, browser=%d", m_id);
            continue;
        }
        wanted.push_back(i);
    }
    // With nothing to fetch no callback would ever come, so the continuation is called directly,
    // in this same turn.
    if (wanted.empty()) {
        load->then(*this, nav, load->doc);
        return;
    }
    // Counts the answers still to come and is set before the first fetch. Three wanted scripts
    // take it from 3 to 0, and the answer that reaches 0 commits the page.
    load->left = wanted.size();
    const int id = m_id;
    for (size_t index : wanted) {
        const bool queued = CRuntime::Get().Fetch(
            load->doc.page.scripts[index].url, kMaxScriptBytes, [id, load, index](FetchResult result) {
                CRuntime::Get().PostUi("CefBrowser::ScriptFetched", [id, load, index, result = std::move(result)] {
                    if (CefRefPtr<CBrowserCore> browser = CRuntime::Get().FindBrowser(id))
                        browser->_OnScriptFetched(load, index, result);
                });
            });
        if (!queued)
            return;  // stopping: the page is not committed
    }
}

// Answers may come in any order. Each is stored at its own index, so the scripts still reach the
// renderer in the order in which the document names them.
void CBrowserCore::_OnScriptFetched(std::shared_ptr<CScriptLoad> load, size_t index, const FetchResult& result)
{
    if (m_closed || load->nav != m_nav)
        return;
    PageScript& script = load->doc.page.scripts[index];
    // Stricter than for pages: the body of an error answer such as a 404 is text for a reader and
    // must not be run as code, so only 200 to 299 is accepted.
    if (result.ok && !result.attachment && result.status >= 200 && result.status < 300) {
        script.code = result.body;
        script.loaded = true;
    } else {
        GLog::ErrorLogFmt("CefBrowser: script not loaded, browser=%d, status=%d, error=%d", m_id, result.status,
                          static_cast<int>(result.error));
    }
    // Failed scripts are counted too; otherwise a single missing script would keep the page from
    // ever being committed.
    if (--load->left == 0)
        load->then(*this, load->nav, load->doc);
}

// Describes one document for the renderer. The same form serves the main page in a "load" message
// and an iframe in a "frame" message.
Json::Value CBrowserCore::_DocumentFrame(const CDocument& doc) const
{
    Json::Value item;
    item["id"] = static_cast<Json::Int64>(doc.frame->m_id);
    item["main"] = doc.frame->m_isMain;
    item["url"] = doc.url;
    item["title"] = doc.page.title;
    item["hasTitle"] = doc.page.hasTitle;
    // Typed as an array from the start, so a page without scripts sends an empty list and not a
    // null.
    Json::Value scripts(Json::arrayValue);
    for (const PageScript& script : doc.page.scripts) {
        if (script.external && !script.loaded)
            continue;
        Json::Value entry;
        entry["code"] = script.code;
        // An inline script has no address of its own and is given that of its document.
        entry["url"] = script.external ? script.url : doc.url;
        scripts.append(entry);
    }
    item["scripts"] = scripts;
    return item;
}

// The point where the new page replaces the old one. State is switched first, then the client is
// told the address and the start, and only then is the page sent, so the client hears of the start
// before any report from the page's scripts.
void CBrowserCore::_CommitMain(int nav, const CDocument& main, const std::vector<CDocument>& frames)
{
    // Tested again because turns of the loop passed while the scripts were fetched, and another
    // load or a close may have come in between.
    if (m_closed || nav != m_nav)
        return;
    // The client may still hold the old sub-frames. Marking them invalid makes their later script
    // and message calls do nothing.
    for (const auto& frame : m_subFrames)
        frame->m_valid = false;
    m_subFrames.clear();
    m_main->m_url = Utf8ToWide(main.url);
    m_committedNav = nav;
    // Forgetting that a title was reported makes _OnTitle tell the client again, even if the new
    // page has the same title as the old one.
    m_titleReported = false;
    m_title.clear();
    // Index 0 is the main document; _OnDone and FollowBlankLink rely on that. Iframes are appended
    // by _CommitFrame.
    m_docs.assign(1, main);

    Json::Value load;
    load["t"] = "load";
    load["nav"] = nav;
    load["ua"] = CRuntime::Get().userAgent;
    load["lang"] = CRuntime::Get().language;
    Json::Value docs(Json::arrayValue);
    docs.append(_DocumentFrame(main));
    load["frames"] = docs;

    CefRefPtr<CefDisplayHandler> display = m_client ? m_client->GetDisplayHandler() : nullptr;
    if (display)
        display->OnAddressChange(this, m_main.get(), m_main->m_url);
    CefRefPtr<CefLoadHandler> loadHandler = m_client ? m_client->GetLoadHandler() : nullptr;
    if (loadHandler)
        loadHandler->OnLoadStart(this, m_main.get(), TT_EXPLICIT);
    // The two callbacks above run client code, which may have closed this browser.
    if (m_closed)
        return;
    // The order matters: _EnsureRenderer may replace m_link, and only after it has succeeded is
    // there a link to send on.
    if (!_EnsureRenderer() || !m_link->Send(ToFrame(load))) {
        _LoadFailed(m_main.get(), ERR_FAILED, "renderer unavailable", main.url);
        _SetLoading(false);
        return;
    }
    if (m_window)
        InvalidateRect(m_window, nullptr, TRUE);
    // The iframes load now, each on its own: a slow one holds nobody.
    const int id = m_id;
    for (const CDocument& frame : frames) {
        // A copy for each request, since the callback outlives this loop and fills in its own
        // document.
        CDocument doc = frame;
        CRuntime::Get().Fetch(doc.url, kMaxDocumentBytes, [id, nav, doc](FetchResult result) {
            CRuntime::Get().PostUi("CefBrowser::FrameFetched", [id, nav, doc, result = std::move(result)] {
                if (CefRefPtr<CBrowserCore> browser = CRuntime::Get().FindBrowser(id))
                    browser->_OnFrameFetched(nav, doc, result);
            });
        });
    }
}

// Second half of an iframe's load, a shorter form of _OnMainFetched. Failures concern this frame
// only and leave the loading state of the browser untouched.
void CBrowserCore::_OnFrameFetched(int nav, CDocument doc, const FetchResult& result)
{
    // The iframe must belong to the page that is shown and no newer load may have begun. A load
    // that has started but is not committed already moves m_nav on, and that is enough to drop the
    // frame.
    if (m_closed || nav != m_nav || nav != m_committedNav)
        return;
    // An iframe answered with an attachment is dropped quietly: it starts no download and reports
    // no error.
    if (!result.ok || result.attachment) {
        if (!result.ok)
            _LoadFailed(doc.frame.get(), result.error, result.errorText, doc.url);
        return;
    }
    doc.url = result.finalUrl;
    doc.frame->m_url = Utf8ToWide(doc.url);
    doc.status = result.status;
    doc.page = ScanHtml(result.body);
    doc.page.iframes.clear();  // one level only
    doc.fetched = true;
    _LoadScripts(nav, doc,
                 [](CBrowserCore& browser, int nav, const CDocument& loaded) { browser._CommitFrame(nav, loaded); });
}

// Adds a finished iframe to the page. From here on _FrameById finds it, so reports and messages
// that name its id reach it.
void CBrowserCore::_CommitFrame(int nav, const CDocument& doc)
{
    if (m_closed || nav != m_nav || nav != m_committedNav)
        return;
    // Both lists grow together: m_docs[i] belongs to m_subFrames[i - 1], in order of arrival and
    // not of position in the page.
    m_subFrames.push_back(doc.frame);
    m_docs.push_back(doc);
    CefRefPtr<CefLoadHandler> loadHandler = m_client ? m_client->GetLoadHandler() : nullptr;
    if (loadHandler)
        loadHandler->OnLoadStart(this, doc.frame.get(), TT_EXPLICIT);
    if (m_closed || !m_link)
        return;
    Json::Value out;
    out["t"] = "frame";
    out["nav"] = nav;
    out["frame"] = _DocumentFrame(doc);
    if (!m_link->Send(ToFrame(out)))
        _LoadFailed(doc.frame.get(), ERR_FAILED, "renderer unavailable", doc.url);
}

// Takes one report from the renderer, already on the UI thread, and passes it to the method for
// its kind. Text that cannot be parsed, reports of old pages and unknown kinds are dropped.
void CBrowserCore::_OnRendererFrame(const std::string& text)
{
    if (m_closed)
        return;
    Json::Value frame;
    if (!ParseFrame(text, frame, "CefBrowser"))
        return;
    const std::string kind = frame["t"].asString();
    // Reports about a page that has since been replaced are dropped.
    if (frame["nav"].asInt() != m_committedNav) {
        // The comparison is with m_committedNav and not m_nav, so the page on display keeps
        // working while a newer one is being fetched: with page 4 shown and load 5 running,
        // reports of 4 are still taken.
        GLog::InfoLogFmt("CefBrowser: report of an old page dropped, browser=%d, kind=%s", m_id, kind.c_str());
        return;
    }
    if (kind == "done")
        _OnDone(frame);
    else if (kind == "framedone")
        _OnFrameDone(frame);
    else if (kind == "title")
        _OnTitle(Utf8ToWide(frame["title"].asString()));
    else if (kind == "popup")
        _OnPopup(frame);
    else if (kind == "console")
        _OnConsole(frame);
    else if (kind == "msg")
        _OnProcessMessage(frame);
    else if (kind == "msgrefused")
        GLog::ErrorLogFmt("CefBrowser: process message larger than the link's bound, refused by the renderer, "
                          "browser=%d, name=%s, bytes=%llu",
                          m_id, frame["name"].asString().c_str(),
                          static_cast<unsigned long long>(frame["bytes"].asUInt64()));
    else if (kind == "navigate") {
        // A page script changed its location. Only the main frame may do so, and it goes through
        // Navigate, so the client is asked as for any other navigation.
        CefRefPtr<CFrameImpl> source = _FrameById(frame["frame"].asInt64());
        if (source && source->m_isMain)
            Navigate(frame["url"].asString());
        else
            GLog::InfoLogFmt("CefBrowser: sub-frame navigation ignored, browser=%d", m_id);
    } else {
        GLog::ErrorLogFmt("CefBrowser: unknown report dropped, browser=%d, kind=%s", m_id, kind.c_str());
    }
}

// Called for title reports and again at the end of the load. The client hears a title only if it
// is the first since the commit or differs from the last: a title "A" reported while loading and
// again by "done" gives one OnTitleChange.
void CBrowserCore::_OnTitle(const std::wstring& title)
{
    m_title = title;
    if (m_titleReported && title == m_reportedTitle)
        return;
    m_titleReported = true;
    m_reportedTitle = title;
    if (m_window)
        InvalidateRect(m_window, nullptr, TRUE);
    CefRefPtr<CefDisplayHandler> display = m_client ? m_client->GetDisplayHandler() : nullptr;
    if (display)
        display->OnTitleChange(this, title);
    // A browser with a window repaints through WM_PAINT; a windowless one has to be painted
    // explicitly.
    if (!m_windowed && !m_closed)
        _Paint(PET_VIEW);
}

// The main page has run its scripts. The client is told the title, the end of the load and then
// the idle state, and the page takes the focus. Since each callback may close the browser,
// m_closed is tested again between them.
void CBrowserCore::_OnDone(const Json::Value& frame)
{
    const std::wstring title = Utf8ToWide(frame["title"].asString());
    // A page without a title shows its address, as browsers do.
    _OnTitle(title.empty() ? m_main->m_url : title);
    if (m_closed)
        return;
    CefRefPtr<CefLoadHandler> load = m_client ? m_client->GetLoadHandler() : nullptr;
    // The main frame ends once its own scripts ran; its iframes end each on their own.
    if (load && !m_closed && !m_docs.empty())
        load->OnLoadEnd(this, m_main.get(), m_docs[0].status);
    ++m_loadsFinished;
    // A newer navigation (a script set location.href) is loading already.
    if (m_closed || m_nav != m_committedNav)
        return;
    _SetLoading(false);
    CefRefPtr<CefFocusHandler> focus = m_client ? m_client->GetFocusHandler() : nullptr;
    // The client may refuse the focus by returning true, for instance to keep the user's cursor in
    // a field of its own window.
    const bool cancelled = focus && focus->OnSetFocus(this, FOCUS_SOURCE_NAVIGATION);
    if (!cancelled && m_window && !m_closed)
        ::SetFocus(m_window);
    if (!m_windowed && !m_closed)
        _Paint(PET_VIEW);
}

void CBrowserCore::_OnFrameDone(const Json::Value& frame)
{
    const int64 id = frame["frame"].asInt64();
    CefRefPtr<CefLoadHandler> load = m_client ? m_client->GetLoadHandler() : nullptr;
    // Starts at 1 because entry 0 is the main page, whose end _OnDone reports. An id that is not
    // found is ignored.
    for (size_t i = 1; i < m_docs.size(); ++i) {
        if (m_docs[i].frame->m_id != id)
            continue;
        if (load)
            load->OnLoadEnd(this, m_docs[i].frame.get(), m_docs[i].status);
        return;
    }
}

void CBrowserCore::_OnPopup(const Json::Value& frame)
{
    // window.open with features asks for a pop-up, without for a new tab.
    const cef_window_open_disposition_t disposition =
        frame["features"].asBool() ? WOD_NEW_POPUP : WOD_NEW_FOREGROUND_TAB;
    // A script opened this window, so it is reported to the client as not coming from a user
    // gesture.
    _RequestPopup(_FrameById(frame["frame"].asInt64()), frame["url"].asString(), frame["name"].asString(), disposition,
                  false);
}

// Acts as if the user had clicked the main page's link number `index` that opens a new window.
// True means that there is such a link, not that the client agreed to the window.
bool CBrowserCore::FollowBlankLink(size_t index)
{
    if (m_closed || m_docs.empty() || index >= m_docs[0].page.blankLinks.size())
        return false;
    const std::string url = ResolveUrl(m_docs[0].url, m_docs[0].page.blankLinks[index]);
    _RequestPopup(m_main, url, "_blank", WOD_NEW_FOREGROUND_TAB, true);
    return true;
}

// Asks the client about a new window and, unless it objects, counts and logs the request. `source`
// may be null when the frame that asked is no longer known.
void CBrowserCore::_RequestPopup(CefRefPtr<CFrameImpl> source, const std::string& url, const std::string& name,
                                 cef_window_open_disposition_t disposition, bool userGesture)
{
    CefRefPtr<CefLifeSpanHandler> life = m_client ? m_client->GetLifeSpanHandler() : nullptr;
    CefPopupFeatures popupFeatures;
    CefWindowInfo windowInfo;
    windowInfo.SetAsPopup(nullptr, CefString());
    // Client and settings are handed over as local copies: the handler may change them for the new
    // window without altering this browser.
    CefRefPtr<CefClient> client = m_client;
    CefBrowserSettings settings = m_settings;
    CefRefPtr<CefDictionaryValue> extra;
    bool noJavascriptAccess = false;
    // Without a life-span handler nobody can object, and the window counts as allowed.
    const bool cancelled = life &&
        life->OnBeforePopup(this, source.get(), url, name, disposition, userGesture, popupFeatures, windowInfo, client,
                            settings, extra, &noJavascriptAccess);
    if (cancelled)
        return;
    CRuntime& runtime = CRuntime::Get();
    ++runtime.popupsCreated;
    runtime.AddLog("new window: " + url);
    GLog::InfoLogFmt("CefBrowser: new window recorded, not opened, browser=%d", m_id);
}

// Console output goes to the runtime's log even when the client has no display handler.
void CBrowserCore::_OnConsole(const Json::Value& frame)
{
    const std::string level = frame["level"].asString();
    const std::string text = frame["text"].asString();
    CRuntime::Get().AddLog("console: " + text);
    CefRefPtr<CefDisplayHandler> display = m_client ? m_client->GetDisplayHandler() : nullptr;
    // Levels other than "error" and "warning" are passed on as information.
    const cef_log_severity_t severity = level == "error" ? LOGSEVERITY_ERROR
        : level == "warning"                             ? LOGSEVERITY_WARNING
                                                         : LOGSEVERITY_INFO;
    if (display)
        display->OnConsoleMessage(this, severity, text, WideToUtf8(m_main->m_url), 0);
}

// Rebuilds a message sent by the renderer and gives it to the client, together with the frame it
// came from.
void CBrowserCore::_OnProcessMessage(const Json::Value& frame)
{
    CefRefPtr<CFrameImpl> source = _FrameById(frame["frame"].asInt64());
    if (!source) {
        GLog::InfoLogFmt("CefBrowser: process message from a frame that is gone, browser=%d", m_id);
        return;
    }
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(frame["name"].asString());
    CefRefPtr<CefListValue> args = ArgsFromJson(frame["args"]);
    // The arguments are moved over one by one because the new message comes with a list of its
    // own, which can be filled but not exchanged here.
    for (size_t i = 0; i < args->GetSize(); ++i)
        message->GetArgumentList()->SetValue(i, args->GetValue(i));
    const bool handled = m_client && m_client->OnProcessMessageReceived(this, source.get(), PID_RENDERER, message);
    if (!handled)
        GLog::InfoLogFmt("CefBrowser: process message not handled, browser=%d, name=%s", m_id,
                         frame["name"].asString().c_str());
}

// The renderer has gone without being asked to by CloseBrowser. The exit code is translated into
// the client's status: killed, crashed, or abnormal for the rest.
void CBrowserCore::_OnRendererEnded(int exitCode)
{
    // CloseBrowser and Abandon stop the link themselves, so an end that arrives after them is
    // expected and is not reported as a termination.
    if (m_closed)
        return;
    const cef_termination_status_t status = exitCode == kRendererExitKilled ? TS_PROCESS_WAS_KILLED
        : exitCode == kRendererExitCrashed                                  ? TS_PROCESS_CRASHED
                                                                            : TS_ABNORMAL_TERMINATION;
    CRuntime::Get().AddLog(_Format("renderer ended: browser=%d status=%d", m_id, static_cast<int>(status)));
    if (m_loading)
        _SetLoading(false);
    // Zero means that no page is in the renderer. Scripts and messages are refused until the next
    // _CommitMain, and late reports of the lost page no longer match.
    m_committedNav = 0;
    CefRefPtr<CefRequestHandler> requests = m_client ? m_client->GetRequestHandler() : nullptr;
    if (requests)
        requests->OnRenderProcessTerminated(this, status);
}

// Hands a script to the renderer and returns without a result. Off the UI thread it posts itself
// by browser number, as Navigate does.
void CBrowserCore::RunScript(int64 frameId, const std::wstring& code, const std::wstring& scriptUrl, int line)
{
    if (!CefCurrentlyOn(TID_UI)) {
        const int id = m_id;
        CRuntime::Get().PostUi("CefBrowser::RunScript", [id, frameId, code, scriptUrl, line] {
            if (CefRefPtr<CBrowserCore> browser = CRuntime::Get().FindBrowser(id))
                browser->RunScript(frameId, code, scriptUrl, line);
        });
        return;
    }
    // Before the first commit and after the renderer has ended there is nothing to run in, so the
    // script is dropped, not kept for the next page.
    if (m_closed || !m_link || m_committedNav == 0) {
        GLog::InfoLogFmt("CefBrowser::ExecuteJavaScript: no page to run in, browser=%d", m_id);
        return;
    }
    Json::Value exec;
    exec["t"] = "exec";
    exec["frame"] = static_cast<Json::Int64>(frameId);
    exec["code"] = WideToUtf8(code);
    exec["url"] = WideToUtf8(scriptUrl);
    exec["line"] = line;
    m_link->Send(ToFrame(exec));
}

// Carries a process message to the given frame under the same conditions as RunScript: without a
// committed page it is logged and dropped.
void CBrowserCore::SendToRenderer(int64 frameId, CefRefPtr<CefProcessMessage> message)
{
    if (!CefCurrentlyOn(TID_UI)) {
        const int id = m_id;
        CRuntime::Get().PostUi("CefBrowser::SendProcessMessage", [id, frameId, message] {
            if (CefRefPtr<CBrowserCore> browser = CRuntime::Get().FindBrowser(id))
                browser->SendToRenderer(frameId, message);
        });
        return;
    }
    if (m_closed || !m_link || m_committedNav == 0) {
        GLog::InfoLogFmt("CefFrame::SendProcessMessage: no page, dropped, browser=%d", m_id);
        return;
    }
    Json::Value out;
    out["t"] = "msg";
    out["frame"] = static_cast<Json::Int64>(frameId);
    out["name"] = message->GetName().ToString();
    out["args"] = ArgsToJson(message->GetArgumentList());
    m_link->Send(ToFrame(out));
}

// --- Input and focus --------------------------------------------------------

void CBrowserCore::SendKeyEvent(const CefKeyEvent& event)
{
    // Recorded at once, while the client's handler sees the event later; the log therefore shows
    // the order of the calls.
    m_inputLog.push_back(_Format("key type=%d modifiers=%u code=%d native=%d system=%d", static_cast<int>(event.type),
                                 event.modifiers, event.windows_key_code, event.native_key_code, event.is_system_key));
    const int id = m_id;
    // Offered to the client on a later turn of the loop, as a renderer's answer would be.
    CRuntime::Get().PostUi("CefBrowser::KeyEvent", [id, event] {
        if (CefRefPtr<CBrowserCore> browser = CRuntime::Get().FindBrowser(id))
            browser->OfferKey(event);
    });
}

// Both sources of keys meet here: messages of the browser's window and events from SendKeyEvent.
void CBrowserCore::OfferKey(const CefKeyEvent& event)
{
    if (m_closed)
        return;
    CefRefPtr<CefKeyboardHandler> keyboard = m_client ? m_client->GetKeyboardHandler() : nullptr;
    if (!keyboard)
        return;
    bool shortcut = false;
    // A true answer means that the client has dealt with the key, so OnKeyEvent is not called for
    // it.
    if (keyboard->OnPreKeyEvent(this, event, nullptr, &shortcut))
        return;
    keyboard->OnKeyEvent(this, event, nullptr);
}

void CBrowserCore::SendMouseClickEvent(const CefMouseEvent& event, cef_mouse_button_type_t type, bool mouseUp,
                                       int clickCount)
{
    // A click is only recorded; nothing is sent to the renderer or the client.
    m_inputLog.push_back(_Format("click x=%d y=%d modifiers=%u button=%d up=%d count=%d", event.x, event.y,
                                 event.modifiers, static_cast<int>(type), mouseUp ? 1 : 0, clickCount));
}

void CBrowserCore::SendMouseMoveEvent(const CefMouseEvent& event, bool mouseLeave)
{
    m_inputLog.push_back(
        _Format("move x=%d y=%d modifiers=%u leave=%d", event.x, event.y, event.modifiers, mouseLeave ? 1 : 0));
    const int id = m_id;
    // The page answers a move with its cursor.
    CRuntime::Get().PostUi("CefBrowser::CursorChange", [id] {
        CefRefPtr<CBrowserCore> browser = CRuntime::Get().FindBrowser(id);
        // The client may have closed the browser before this turn came, and closing clears
        // m_client.
        if (!browser || browser->m_closed || !browser->m_client)
            return;
        CefRefPtr<CefRenderHandler> render = browser->m_client->GetRenderHandler();
        if (render)
            render->OnCursorChange(browser.get(), LoadCursorW(nullptr, IDC_ARROW), CT_POINTER, CefCursorInfo());
    });
}

void CBrowserCore::SendMouseWheelEvent(const CefMouseEvent& event, int deltaX, int deltaY)
{
    m_inputLog.push_back(
        _Format("wheel x=%d y=%d modifiers=%u dx=%d dy=%d", event.x, event.y, event.modifiers, deltaX, deltaY));
}

void CBrowserCore::SendFocusEvent(bool setFocus) { m_focusLog.push_back(_Format("focus %d", setFocus ? 1 : 0)); }

void CBrowserCore::SetFocus(bool focus)
{
    m_focusLog.push_back(_Format("setfocus %d", focus ? 1 : 0));
    // A windowless browser has no window to focus, so for it the call leaves only the log entry.
    if (focus && m_window)
        ::SetFocus(m_window);
}

// --- Painting -----------------------------------------------------------------

void CBrowserCore::PaintWindow(HDC dc, const RECT& rect)
{
    FillRect(dc, &rect, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    // The title stands on the first line and the address below it, 20 pixels further down; before
    // a title is known the first line is blank.
    const std::wstring lines[2] = {m_title, m_main->m_url};
    int y = rect.top + 4;
    for (const std::wstring& line : lines) {
        TextOutW(dc, rect.left + 4, y, line.c_str(), static_cast<int>(line.size()));
        y += 20;
    }
}

// Timer callback for delayed paints. Timers made without a window bring no pointer with them, so
// the owner is found by comparing timer ids across the browsers.
void CBrowserCore::_PaintTimer(HWND, UINT, UINT_PTR timerId, DWORD)
{
    // Win32 timers repeat until they are killed, and one delayed paint is wanted.
    KillTimer(nullptr, timerId);
    RunGuarded("CefBrowser::PaintTimer", [timerId] {
        for (auto& entry : CRuntime::Get().browsers) {
            CBrowserCore& browser = *entry.second;
            if (browser.m_paintTimer != timerId)
                continue;
            // Cleared before painting: the timer may fire slightly early, and _Paint can then set
            // a new one only if this is 0.
            browser.m_paintTimer = 0;
            if (!browser.m_closed)
                browser._Paint(PET_VIEW);
        }
    });
}

// Paints a windowless browser into a buffer and gives it to the client's render handler. Browsers
// with a window are drawn by PaintWindow and return at once.
void CBrowserCore::_Paint(cef_paint_element_type_t type)
{
    if (m_windowed || m_closed)
        return;
    // The view paints at most windowless_frame_rate times a second; a paint
    // asked for sooner comes when its turn is due.
    const int rate = std::min(std::max(m_settings.windowless_frame_rate, 1), 60);
    // A rate of 30 gives 33 ms. Settings outside 1 to 60 are pulled in first, so 0 becomes 1 (1000
    // ms, and no division by zero) and 100 becomes 60 (16 ms).
    const auto interval = std::chrono::milliseconds(1000 / rate);
    const auto now = std::chrono::steady_clock::now();
    // Only the view is held back; other element types are painted straight away and do not move
    // m_lastPaint.
    if (type == PET_VIEW && now - m_lastPaint < interval) {
        // One timer serves all requests made while waiting, so ten calls within an interval end in
        // one paint.
        if (m_paintTimer == 0) {
            // At 30 frames a second, a request 10 ms after the last paint waits about 23 ms. The
            // wait is cut to whole milliseconds and raised to at least 1.
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(interval - (now - m_lastPaint));
            m_paintTimer = SetTimer(nullptr, 0, static_cast<UINT>(std::max<int64_t>(wait.count(), 1)), &_PaintTimer);
        }
        // If SetTimer failed there is no later turn to wait for, so the paint goes ahead now.
        if (m_paintTimer != 0)
            return;
    }
    if (type == PET_VIEW)
        m_lastPaint = now;
    CefRefPtr<CefRenderHandler> render = m_client ? m_client->GetRenderHandler() : nullptr;
    if (!render)
        return;
    CefRect view;
    render->GetViewRect(this, view);
    // The size comes from the client and may be zero or huge. At least 1 by 1 guarantees that
    // pixels[0] below exists.
    const int width = std::min(std::max(view.width, 1), kMaxViewSide);
    const int height = std::min(std::max(view.height, 1), kMaxViewSide);
    // A colour of its own for each address, so a test can tell pages apart.
    uint32_t hash = 2166136261u;
    for (wchar_t c : m_main->m_url)
        hash = (hash ^ static_cast<uint32_t>(c)) * 16777619u;
    // The top byte is fixed at 0xff and the hash fills the lower three, so the address changes the
    // colour but not the top byte.
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height),
                                 0xff000000u | (hash & 0x00ffffffu));
    pixels[0] = ++m_frameCounter;  // the frame counter, for tests
    ++m_paints;
    // The whole view is reported as changed. The buffer is a local one, so a client that needs the
    // pixels later must copy them during the call.
    render->OnPaint(this, type, RectList(1, CefRect(0, 0, width, height)), pixels.data(), width, height);
}

void CBrowserCore::WasResized()
{
    // The new size is not passed in: _Paint asks the client for the view rectangle each time.
    if (!m_closed && !m_windowed)
        _Paint(PET_VIEW);
}

void CBrowserCore::Invalidate(cef_paint_element_type_t type)
{
    if (!m_closed && !m_windowed)
        _Paint(type);
}

// --- Developer tools ----------------------------------------------------------

void CBrowserCore::ShowDevTools(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                                const CefBrowserSettings& settings, const CefPoint& inspectElementAt)
{
    // Must be called on the UI thread; elsewhere, or after closing, nothing happens.
    if (!OnUiThread("CefBrowserHost::ShowDevTools") || m_closed)
        return;
    // One developer tools window per browser: a second request brings the existing one to the
    // front.
    if (HasDevTools()) {
        SetForegroundWindow(m_devTools);
        return;
    }
    m_devTools = CreateWindowExW(0, kDevToolsWindowClass, windowInfo.window_name.c_str(),
                                 WS_OVERLAPPEDWINDOW | WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, 640, 480,
                                 windowInfo.parent_window, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!m_devTools) {
        GLog::ErrorLogFmt("CefBrowserHost::ShowDevTools: window not made, browser=%d, error=%lu", m_id, GetLastError());
        return;
    }
    SetWindowLongPtrW(m_devTools, GWLP_USERDATA, m_id);
    ++m_devToolsShown;
    CRuntime::Get().AddLog(_Format("devtools: browser=%d", m_id));
}

// IsWindow guards against a handle whose window has already been destroyed. Calling this without
// developer tools is harmless, which is why closing does it unconditionally.
void CBrowserCore::CloseDevTools()
{
    if (m_devTools && IsWindow(m_devTools))
        DestroyWindow(m_devTools);
    m_devTools = nullptr;
}

bool CBrowserCore::HasDevTools() { return m_devTools != nullptr && IsWindow(m_devTools); }

// --- Closing ------------------------------------------------------------------

void CBrowserCore::CloseBrowser(bool forceClose)
{
    // A second close does nothing, so the client gets DoClose and OnBeforeClose from one close
    // only.
    if (!OnUiThread("CefBrowserHost::CloseBrowser") || m_closed)
        return;
    // DoClose is asked also on a forced close; true keeps the window for its
    // parent to destroy.
    CefRefPtr<CefBrowser> self = this;
    CefRefPtr<CefLifeSpanHandler> life = m_client ? m_client->GetLifeSpanHandler() : nullptr;
    // Asked while the browser is still whole, before m_closed is set, so the client can use it
    // normally inside DoClose.
    const bool keepWindow = life && life->DoClose(this);
    // Set before any window is destroyed: handlers that run during the teardown see a closed
    // browser and stay quiet. Raising m_nav makes the results of running fetches stale as well.
    m_closed = true;
    ++m_nav;
    CloseDevTools();
    if (m_window && !keepWindow) {
        // DestroyWindow sends WM_DESTROY before it returns. The member is cleared first, so code
        // reached from there no longer finds the window in m_window.
        HWND window = m_window;
        m_window = nullptr;
        DestroyWindow(window);
    }
    // The last call to the client about this browser, made before the renderer is stopped and the
    // client released.
    if (life)
        life->OnBeforeClose(this);
    if (m_link)
        m_link->Stop();
    for (const auto& frame : m_subFrames)
        frame->m_valid = false;
    m_main->m_valid = false;
    m_client = nullptr;  // the client usually holds this browser: the cycle ends here
}

bool CBrowserCore::TryCloseBrowser()
{
    // Closing is done by the time this returns, so the answer is always true.
    CloseBrowser(false);
    return true;
}

// Ends the browser without asking or telling the client, unlike CloseBrowser. CreateBrowserSync
// uses it when the window could not be made, since the client never heard of that browser.
void CBrowserCore::Abandon()
{
    m_closed = true;
    ++m_nav;
    CloseDevTools();
    if (m_window && IsWindow(m_window))
        DestroyWindow(m_window);
    m_window = nullptr;
    if (m_link)
        m_link->Stop();
    m_client = nullptr;
}

// False also when there is no renderer link.
bool CBrowserCore::KillRenderer() { return m_link && m_link->Kill(); }

}  // namespace cefimpl

using cefimpl::CBrowserCore;
using cefimpl::CRuntime;

// Registers the browser, builds it, tells the client and then starts the first load. The load only
// begins here; its result arrives in later turns of the UI thread.
CefRefPtr<CefBrowser> CefBrowserHost::CreateBrowserSync(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                                                        const CefString& url, const CefBrowserSettings& settings,
                                                        CefRefPtr<CefDictionaryValue> extraInfo,
                                                        CefRefPtr<CefRequestContext> requestContext)
{
    if (!cefimpl::OnUiThread("CefBrowserHost::CreateBrowserSync"))
        return nullptr;
    CRuntime& runtime = CRuntime::Get();
    const int id = runtime.nextBrowserId++;
    CefRefPtr<CBrowserCore> browser = new CBrowserCore(id, client, settings, false);
    // Entered in the table before Create, because the renderer's callbacks and the window
    // procedure find the browser through its number.
    runtime.browsers[id] = browser;
    if (!browser->Create(windowInfo)) {
        browser->Abandon();
        return nullptr;
    }
    GLog::InfoLogFmt("CefBrowserHost::CreateBrowserSync: browser made, browser=%d, windowed=%d", id,
                     browser->m_windowed ? 1 : 0);
    CefRefPtr<CefLifeSpanHandler> life = client ? client->GetLifeSpanHandler() : nullptr;
    // Comes before Navigate, so the client knows the browser by the time the first request
    // callbacks ask about it.
    if (life)
        RunGuarded("CefLifeSpanHandler::OnAfterCreated", [&] { life->OnAfterCreated(browser.get()); });
    if (!url.empty())
        browser->Navigate(url.ToString());
    return browser.get();
}

bool CefBrowserHost::CreateBrowser(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client, const CefString& url,
                                   const CefBrowserSettings& settings, CefRefPtr<CefDictionaryValue> extraInfo,
                                   CefRefPtr<CefRequestContext> requestContext)
{
    // Does the whole work before returning, so the UI thread rule applies here too, and true means
    // that the browser exists.
    return CreateBrowserSync(windowInfo, client, url, settings, extraInfo, requestContext) != nullptr;
}
