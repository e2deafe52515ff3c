// What the browser framework tests share: an application whose renderer half
// binds native functions into every page (as the program's bridge does), a
// client that records every callback, and the framework started once per
// test program.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/cef/cef.h"
#include "platform/cef/cef_test.h"
#include "tests/support/test_env.h"

namespace cef_test_support {

// Native functions bound into every frame's context:
//   nativeCall(...)  sends a process message "nativeCall" with the arguments
//                    (strings, ints, doubles, bools; others as null) from the
//                    calling frame; returns the argument count.
//   nativeThrow()    throws an Error "native refused".
// The renderer also answers the process message "runInPage" (its string is
// run in the receiving frame).
class CBindingHandler : public CefV8Handler {
public:
    // One handler serves both functions and tells them apart by name. Returning true means the
    // call was handled, and a non-empty exception then becomes a script error in the caller; false
    // means the name is not known here.
    bool Execute(const CefString& name, CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments,
                 CefRefPtr<CefV8Value>& retval, CefString& exception) override
    {
        if (name == "nativeThrow") {
            exception = "native refused";
            return true;
        }
        if (name != "nativeCall")
            return false;
        CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(name);
        CefRefPtr<CefListValue> args = message->GetArgumentList();
        // Sized before filling, so that each argument keeps its position and the browser side sees
        // the same count, nulls included.
        args->SetSize(arguments.size());
        for (size_t i = 0; i < arguments.size(); ++i) {
            const CefRefPtr<CefV8Value>& value = arguments[i];
            // Ints are tested before doubles: 5 travels as an int, and 2.5 fails that test and
            // travels as a double. Objects, undefined and everything else end in the null branch.
            if (value->IsString())
                args->SetString(i, value->GetStringValue());
            else if (value->IsInt())
                args->SetInt(i, value->GetIntValue());
            else if (value->IsDouble())
                args->SetDouble(i, value->GetDoubleValue());
            else if (value->IsBool())
                args->SetBool(i, value->GetBoolValue());
            else
                args->SetNull(i);
        }
        // The handler is shared by all frames and stores none of them. The current context is that
        // of the calling script, so the message leaves from the frame that made the call.
        CefV8Context::GetCurrentContext()->GetFrame()->SendProcessMessage(PID_BROWSER, message);
        retval = CefV8Value::CreateInt(static_cast<int32_t>(arguments.size()));
        return true;
    }

private:
    // Supplies the reference count that CefRefPtr works on; such objects are created with new and
    // deleted when the last reference goes.
    IMPLEMENT_REFCOUNTING(CBindingHandler);
};

class CTestApp : public CefApp, public CefRenderProcessHandler {
public:
    // The same object is both the application and its renderer half; which half is used depends on
    // the process it runs in.
    CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }
    void OnBeforeCommandLineProcessing(const CefString& processType, CefRefPtr<CefCommandLine> commandLine) override
    {
        // The type is empty only for the browser process. Sub-processes are left alone, so the
        // switches are added once, at the start of the framework.
        if (!processType.empty())
            return;
        commandLine->AppendSwitch("enable-webgl");
        // The dump test expects this switch second, so the order of the two calls matters.
        commandLine->AppendSwitchWithValue("--force-device-scale-factor", "1.000000");
    }
    void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                          CefRefPtr<CefV8Context> context) override
    {
        // Each new context has a fresh global object, so the functions are bound again for every
        // frame and after every navigation.
        CefRefPtr<CefV8Value> global = context->GetGlobal();
        for (const char* name : {"nativeCall", "nativeThrow"})
            global->SetValue(name, CefV8Value::CreateFunction(name, m_handler), V8_PROPERTY_ATTRIBUTE_NONE);
    }
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefProcessId source,
                                  CefRefPtr<CefProcessMessage> message) override
    {
        // False reports any other message as not handled.
        if (message->GetName() != "runInPage")
            return false;
        // The frame's own URL is given as the script's source, so errors in it are reported
        // against the page.
        frame->ExecuteJavaScript(message->GetArgumentList()->GetString(0), frame->GetURL(), 0);
        return true;
    }

private:
    // Shared by every function in every context of this process, which works because the handler
    // keeps no state between calls.
    CefRefPtr<CefV8Handler> m_handler = new CBindingHandler();
    IMPLEMENT_REFCOUNTING(CTestApp);
};

struct LoadEnd {
    bool isMain;
    std::wstring url;
    int status;
};

// A copy of one process message as it stood on arrival. The frame's URL is stored as text, so a
// later navigation or a closed frame does not change the record.
struct Message {
    std::wstring name;
    std::vector<std::string> args;  // each as type:value
    bool fromMain;
    std::wstring frameUrl;
};

// The values of one update, copied out of the download item, so that a list of these shows the
// progress step by step.
struct DownloadUpdate {
    int64 received;
    int64 total;
    int percent;
    bool complete;
    bool canceled;
    std::wstring fullPath;
};

// Records what the framework tells a client; every answer it gives is a knob.
class CRecordingClient : public CefClient,
                         public CefLifeSpanHandler,
                         public CefLoadHandler,
                         public CefDisplayHandler,
                         public CefRequestHandler,
                         public CefResourceRequestHandler,
                         public CefDownloadHandler,
                         public CefKeyboardHandler,
                         public CefRenderHandler,
                         public CefFocusHandler {
public:
    // The client returns itself for each kind of handler, so all callbacks of a browser end up in
    // the records of one object.
    CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
    CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
    CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
    CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }
    CefRefPtr<CefDownloadHandler> GetDownloadHandler() override { return this; }
    CefRefPtr<CefKeyboardHandler> GetKeyboardHandler() override { return this; }
    CefRefPtr<CefRenderHandler> GetRenderHandler() override { return this; }
    CefRefPtr<CefFocusHandler> GetFocusHandler() override { return this; }

    void OnAfterCreated(CefRefPtr<CefBrowser> browser) override
    {
        EXPECT_TRUE(CefCurrentlyOn(TID_UI));
        m_browser = browser;
    }
    // Gives up the reference taken in OnAfterCreated. CEF wants all browser references released by
    // the time a browser is destroyed.
    void OnBeforeClose(CefRefPtr<CefBrowser> browser) override { m_browser = nullptr; }
    bool OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& targetUrl,
                       const CefString& targetFrameName, cef_window_open_disposition_t disposition, bool userGesture,
                       const CefPopupFeatures& features, CefWindowInfo& windowInfo, CefRefPtr<CefClient>& client,
                       CefBrowserSettings& settings, CefRefPtr<CefDictionaryValue>& extraInfo,
                       bool* noJavascriptAccess) override
    {
        // Recorded before the comparison, so the size already counts this request. With
        // m_popupsCancelled at 1, the first request gives 1 <= 1 and is cancelled, the second
        // gives 2 <= 1 and is allowed. At 0 none is cancelled.
        m_popups.push_back({targetUrl.ToWString(), disposition});
        return m_popups.size() <= m_popupsCancelled;
    }
    void OnLoadingStateChange(CefRefPtr<CefBrowser> browser, bool isLoading, bool canGoBack, bool canGoForward) override
    {
        // Both edges are recorded: true when loading starts, false when it stops.
        m_loadingStates.push_back(isLoading);
    }
    void OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int status) override
    {
        EXPECT_TRUE(CefCurrentlyOn(TID_UI));
        // Called for child frames as well as the main one, so a page with one child frame adds two
        // entries. Tests must count frames, not pages, when they call WaitForLoads.
        m_loadEnds.push_back({frame->IsMain(), frame->GetURL().ToWString(), status});
    }
    void OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, ErrorCode error, const CefString& text,
                     const CefString& url) override
    {
        m_loadErrors.push_back(error);
    }
    void OnTitleChange(CefRefPtr<CefBrowser> browser, const CefString& title) override
    {
        EXPECT_TRUE(CefCurrentlyOn(TID_UI));
        m_titles.push_back(title.ToWString());
    }
    bool OnConsoleMessage(CefRefPtr<CefBrowser> browser, cef_log_severity_t level, const CefString& message,
                          const CefString& source, int line) override
    {
        m_console.push_back(message.ToString());
        // False lets the framework go on with its own handling of the message.
        return false;
    }
    CefRefPtr<CefResourceRequestHandler> GetResourceRequestHandler(CefRefPtr<CefBrowser> browser,
                                                                   CefRefPtr<CefFrame> frame,
                                                                   CefRefPtr<CefRequest> request, bool isNavigation,
                                                                   bool isDownload, const CefString& initiator,
                                                                   bool& disableDefault) override
    {
        m_requests.push_back(request->GetURL().ToWString());
        // Returning the client makes the framework ask OnBeforeResourceLoad about this request;
        // with null that question would not reach the client.
        return this;
    }
    cef_return_value_t OnBeforeResourceLoad(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                            CefRefPtr<CefRequest> request,
                                            CefRefPtr<CefRequestCallback> callback) override
    {
        // The word may stand anywhere in the URL, including the query, so a test page can have a
        // request cancelled just by its address.
        return request->GetURL().ToWString().find(L"blocked") == std::wstring::npos ? RV_CONTINUE : RV_CANCEL;
    }
    void OnProtocolExecution(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request,
                             bool& allowOsExecution) override
    {
        m_protocols.push_back(request->GetURL().ToWString());
        allowOsExecution = true;
    }
    void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser, cef_termination_status_t status) override
    {
        // Kept in order of arrival, which lets a test tell a first kill from a later crash.
        m_terminations.push_back(status);
    }
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefProcessId source,
                                  CefRefPtr<CefProcessMessage> message) override
    {
        EXPECT_TRUE(CefCurrentlyOn(TID_UI));
        EXPECT_EQ(PID_RENDERER, source);
        // Name, main-frame flag and URL are filled here; the arguments follow in the loop in their
        // original order.
        Message record{message->GetName().ToWString(), {}, frame->IsMain(), frame->GetURL().ToWString()};
        CefRefPtr<CefListValue> args = message->GetArgumentList();
        for (size_t i = 0; i < args->GetSize(); ++i) {
            // The prefix keeps the type visible in plain text: the string 5 becomes "s:5" and the
            // int 5 becomes "i:5". Types without a case of their own are recorded as "null".
            switch (args->GetType(i)) {
            case VTYPE_STRING:
                record.args.push_back("s:" + args->GetString(i).ToString());
                break;
            case VTYPE_INT:
                record.args.push_back("i:" + std::to_string(args->GetInt(i)));
                break;
            case VTYPE_DOUBLE:
                record.args.push_back("d:" + std::to_string(args->GetDouble(i)));
                break;
            case VTYPE_BOOL:
                record.args.push_back(args->GetBool(i) ? "b:true" : "b:false");
                break;
            default:
                record.args.push_back("null");
            }
        }
        m_messages.push_back(record);
        return true;
    }
    void OnBeforeDownload(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> item, const CefString& suggested,
                          CefRefPtr<CefBeforeDownloadCallback> callback) override
    {
        EXPECT_TRUE(item->IsValid());
        m_suggestedNames.push_back(suggested.ToWString());
        // Kept beyond the callback so that a test can look at the item after the framework has
        // finished with it.
        m_keptItem = item;
        // When the knob is off, the callback is neither run nor stored, so this client never tells
        // the download to go on.
        if (m_continueDownloads)
            callback->Continue(m_downloadPath, m_showDialog);
    }
    void OnDownloadUpdated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> item,
                           CefRefPtr<CefDownloadItemCallback> callback) override
    {
        EXPECT_TRUE(item->IsValid());
        m_downloads.push_back({item->GetReceivedBytes(), item->GetTotalBytes(), item->GetPercentComplete(),
                               item->IsComplete(), item->IsCanceled(), item->GetFullPath().ToWString()});
        m_keptItem = item;
        // Holds the callback of the latest update, through which a test can act on the download
        // from outside this method.
        m_downloadCallback = callback;
    }
    bool OnKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event, CefEventHandle osEvent) override
    {
        m_keys.push_back(event.windows_key_code);
        // False leaves the key event unhandled, so it takes its normal course after being
        // recorded.
        return false;
    }
    // Read from the knobs at each call, so a changed size takes effect when the framework next
    // asks for the view.
    void GetViewRect(CefRefPtr<CefBrowser> browser, CefRect& rect) override { rect = CefRect(0, 0, m_viewW, m_viewH); }
    void OnPaint(CefRefPtr<CefBrowser> browser, cef_paint_element_type_t type, const RectList& dirty,
                 const void* buffer, int width, int height) override
    {
        // The buffer is valid only during this call, so one pixel is copied instead of a pointer.
        // CEF paints in BGRA byte order, which read as a little-endian 32-bit number is
        // 0xAARRGGBB.
        m_paints.push_back({type, width, height, static_cast<const uint32_t*>(buffer)[0]});
    }
    bool OnSetFocus(CefRefPtr<CefBrowser> browser, cef_focus_source_t source) override
    {
        // Counts every focus request whatever its source. Returning true refuses the focus, so
        // only events sent by the test itself change it.
        ++m_navigationFocus;
        return true;
    }

    // Knobs.
    size_t m_popupsCancelled = 0;  // the first N pop-up requests are cancelled
    bool m_continueDownloads = true;
    std::wstring m_downloadPath;
    bool m_showDialog = false;
    int m_viewW = 64;
    int m_viewH = 32;

    // Records.
    CefRefPtr<CefBrowser> m_browser;
    std::vector<std::pair<std::wstring, cef_window_open_disposition_t>> m_popups;
    std::vector<LoadEnd> m_loadEnds;
    std::vector<bool> m_loadingStates;
    std::vector<int> m_loadErrors;
    std::vector<std::wstring> m_titles;
    std::vector<std::string> m_console;
    std::vector<std::wstring> m_requests;
    std::vector<std::wstring> m_protocols;
    std::vector<cef_termination_status_t> m_terminations;
    std::vector<Message> m_messages;
    std::vector<std::wstring> m_suggestedNames;
    std::vector<DownloadUpdate> m_downloads;
    // Overwritten by both download callbacks, so with several downloads it holds the item reported
    // last.
    CefRefPtr<CefDownloadItem> m_keptItem;
    CefRefPtr<CefDownloadItemCallback> m_downloadCallback;
    std::vector<int> m_keys;
    struct Paint {
        cef_paint_element_type_t type;
        int width;
        int height;
        uint32_t firstPixel;
    };
    std::vector<Paint> m_paints;
    int m_navigationFocus = 0;

private:
    IMPLEMENT_REFCOUNTING(CRecordingClient);
};

// The bytes outside ASCII are written as escapes, so they do not depend on the encoding of this
// source file. The dump test checks that they come through unchanged.
const char kUserAgent[] = "VaneTest/1.0 (browser layer; \xe6\xb5\x8b\xe8\xaf\x95)";
// Generous: a loaded two-core machine under Wine.
const unsigned kWaitMs = 30000;

// The port is looked up in the fixture's values under portKey at each call. Another key gives the
// same host with another port, which for the browser is another origin.
inline std::string Url(const char* path, const char* portKey = "PORT", const char* scheme = "http")
{
    return std::string(scheme) + "://127.0.0.1:" + vanetest::FixtureValue(portKey) + path;
}

inline std::wstring WUrl(const char* path, const char* portKey = "PORT", const char* scheme = "http")
{
    const std::string url = Url(path, portKey, scheme);
    // Widens byte by byte without decoding, so it is right only for ASCII URLs; text with other
    // characters needs a real UTF-8 conversion.
    return std::wstring(url.begin(), url.end());
}

// Starts the framework with the test application; single-process or not.
inline bool StartFramework(bool singleProcess, const char* allowlist = "", int debuggingPort = 0)
{
    // Set before CefInitialize so that the framework starts in the wanted mode.
    cef::test::SetSingleProcess(singleProcess);
    CefSettings settings;
    settings.no_sandbox = true;
    // MakeBrowser creates windowless browsers only, and CEF requires this to be enabled when it is
    // initialized.
    settings.windowless_rendering_enabled = true;
    settings.log_severity = LOGSEVERITY_DISABLE;
    settings.user_agent = kUserAgent;
    // The dump test expects exactly this locale and the user agent above, so a change here has to
    // be made there too.
    settings.locale = "zh-CN";
    settings.external_protocol_allowlist = allowlist;
    settings.remote_debugging_port = debuggingPort;
    // The application object given here serves this process; sub-processes create their own
    // CTestApp in main. The result is false when the framework could not start.
    return CefInitialize(CefMainArgs(GetModuleHandleW(nullptr)), settings, new CTestApp(), nullptr);
}

// A windowless browser of `client`, loading `url`.
inline CefRefPtr<CefBrowser> MakeBrowser(CefRefPtr<CRecordingClient> client, const std::string& url)
{
    CefWindowInfo info;
    // Null means there is no parent window, so pages are painted through OnPaint into a view of
    // the size the client reports.
    info.SetAsWindowless(nullptr);
    CefBrowserSettings settings;
    settings.windowless_frame_rate = 60;
    // Returns once the browser exists, not once the page has loaded, so callers wait for a load or
    // a title afterwards. The global request context is shared by all browsers made here.
    return CefBrowserHost::CreateBrowserSync(info, client.get(), url, settings, nullptr,
                                             CefRequestContext::GetGlobalContext());
}

inline bool WaitForLoads(CRecordingClient& client, size_t count)
{
    // Counts all loads since the client was created, not since this call. After one page with a
    // single frame, waiting for the next such page takes a count of 2; asking for 1 again would
    // return at once.
    return vanetest::WaitUntil([&] { return client.m_loadEnds.size() >= count; }, kWaitMs);
}

// Searches every title seen so far, not just the current one. To wait for a title that has
// appeared before, clear m_titles first.
inline bool HasTitle(const CRecordingClient& client, const std::wstring& title)
{
    for (const std::wstring& seen : client.m_titles)
        if (seen == title)
            return true;
    return false;
}

// Compares whole lines, so a message that merely contains the text does not match.
inline bool HasConsole(const CRecordingClient& client, const std::string& line)
{
    for (const std::string& seen : client.m_console)
        if (seen == line)
            return true;
    return false;
}

}  // namespace cef_test_support
