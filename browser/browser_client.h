// The browser client behind every embedded web page: it makes the browser,
// loads addresses, runs scripts, forwards the host's size, focus and input,
// and turns the framework's callbacks into notifications for its host (title,
// load end, download progress, bridge calls, painted frames).
//
// A browser is windowed (its window is a child of the host window, CefWnd)
// or off-screen (its frames are drawn by a kit control of the host program).
// Everything runs on the UI thread.
//
// Policies: a page's request for a new window loads in the same view;
// downloads go through the Save dialog, proposed in the Documents folder
// under a cleaned name; F12 opens the developer tools; external protocols
// reach the system only for the schemes the deployment allows; bridge calls
// are passed on only from the main frame of a page whose origin the
// deployment allows (browser/browser_policy.h).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/cef/cef.h"
#include "platform/soui/render.h"
#include "platform/soui/window.h"

namespace TAVIX {

class CefWnd;

// What a browser tells its host.
class MessageHandler {
public:
    virtual ~MessageHandler() = default;
    // A bridge call from the page; true when the host handled it.
    virtual bool OnBrowserMessage(CefRefPtr<CefBrowser> browser, CefProcessId sourceProcess,
                                  CefRefPtr<CefProcessMessage> message) = 0;
    // Download progress: sizes in MB, speed in bytes per second.
    virtual void OnDownloadUpdate(const wchar_t* path, int64_t totalMB, int64_t percent, float speedBps,
                                  int64_t receivedMB, bool complete) = 0;
    // The download of that progress ended cancelled (told once per download).
    virtual void OnDownloadCancelled() {}
};

// A download's suggested name made safe to append to a folder: without path
// separators, drive colons, control characters and "..", never empty.
std::wstring CleanDownloadName(const std::wstring& suggested);

class Browser : public CefClient,
                public CefLifeSpanHandler,
                public CefRenderHandler,
                public CefFocusHandler,
                public CefDisplayHandler,
                public CefContextMenuHandler,
                public CefDownloadHandler,
                public CefRequestHandler,
                public CefLoadHandler,
                public CefKeyboardHandler,
                public CefJSDialogHandler,
                public CefResourceRequestHandler {
public:
    Browser();
    ~Browser() override;

    void SetOffScreen(bool offScreen) { m_offScreen = offScreen; }
    void SetHostWnd(CefWnd* host) { m_host = host; }
    // The off-screen host control (Hubvane's OsrCefWnd), as the kit element it is.
    void SetOsrHostWnd(SOUI::SWindow* host) { m_osrHost = host; }
    void SetMessageHandler(MessageHandler* handler) { m_messageHandler = handler; }
    void ResetMessageHandler() { m_messageHandler = nullptr; }

    // True when a browser is held afterwards.
    bool CreateBrowser();
    void LoadUrl(const wchar_t* url);
    void ExecuteJavaScript(const wchar_t* code, const wchar_t* scriptUrl, int startLine);
    // Closes the browser and lets go of its host (windowed or off-screen).
    void CloseBrowser();
    void Resize(int width, int height);
    void SetFocus(bool focus);

    CefRefPtr<CefBrowser> GetCefBrowser() const { return m_browser; }
    CefRefPtr<CefDownloadItem> GetDownloadItem() const { return m_downloadItem; }
    CefRefPtr<CefDownloadItemCallback> GetDownloadCallback() const { return m_downloadCallback; }
    bool IsMouseOutside() const { return m_mouseOutside; }
    SOUI::IBitmap* GetPaintBitmap() const { return m_paintBitmap; }
    // The title text while UM_CEF_TITLE_CHANGE is being sent to the host,
    // null otherwise: a host reads the message's text only when it is this
    // one, so a message from anywhere else cannot make it read memory.
    const wchar_t* GetTitleBeingSent() const { return m_titleBeingSent; }

    // Input from the host's message map (browser/browser_input.cpp).
    void SendKeyEvent(UINT msg, WPARAM wParam, LPARAM lParam);
    void SendMouseClickEvent(UINT msg, WPARAM wParam, LPARAM lParam);
    void SendMouseMoveEvent(UINT msg, WPARAM wParam, LPARAM lParam);
    void SendMouseWheelEvent(UINT msg, WPARAM wParam, LPARAM lParam);
    static CefKeyEvent MakeKeyEvent(UINT msg, WPARAM wParam, LPARAM lParam);
    static uint32 GetKeyModifiers(WPARAM wParam, LPARAM lParam);
    static uint32 GetMouseModifiers(WPARAM wParam);
    static bool IsKeyDown(int virtualKey);

    // CefClient
    CefRefPtr<CefContextMenuHandler> GetContextMenuHandler() override { return this; }
    CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
    CefRefPtr<CefDownloadHandler> GetDownloadHandler() override { return this; }
    CefRefPtr<CefFocusHandler> GetFocusHandler() override { return this; }
    CefRefPtr<CefKeyboardHandler> GetKeyboardHandler() override { return this; }
    CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
    CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
    CefRefPtr<CefRenderHandler> GetRenderHandler() override { return this; }
    CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefProcessId sourceProcess,
                                  CefRefPtr<CefProcessMessage> message) override;

    // CefLifeSpanHandler
    bool OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& targetUrl,
                       const CefString& targetFrameName, cef_window_open_disposition_t targetDisposition,
                       bool userGesture, const CefPopupFeatures& popupFeatures, CefWindowInfo& windowInfo,
                       CefRefPtr<CefClient>& client, CefBrowserSettings& settings,
                       CefRefPtr<CefDictionaryValue>& extraInfo, bool* noJavascriptAccess) override;
    void OnAfterCreated(CefRefPtr<CefBrowser> browser) override;
    bool DoClose(CefRefPtr<CefBrowser> browser) override { return false; }
    void OnBeforeClose(CefRefPtr<CefBrowser> browser) override {}

    // CefRenderHandler
    void GetViewRect(CefRefPtr<CefBrowser> browser, CefRect& rect) override;
    void OnPaint(CefRefPtr<CefBrowser> browser, cef_paint_element_type_t type, const RectList& dirtyRects,
                 const void* buffer, int width, int height) override;
    void OnCursorChange(CefRefPtr<CefBrowser> browser, CefCursorHandle cursor, cef_cursor_type_t type,
                        const CefCursorInfo& customCursorInfo) override;

    // CefFocusHandler
    bool OnSetFocus(CefRefPtr<CefBrowser> browser, cef_focus_source_t source) override;

    // CefDisplayHandler
    void OnTitleChange(CefRefPtr<CefBrowser> browser, const CefString& title) override;

    // CefContextMenuHandler: the model stays as it is.
    void OnBeforeContextMenu(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                             CefRefPtr<CefContextMenuParams> params, CefRefPtr<CefMenuModel> model) override
    {
    }

    // CefDownloadHandler
    void OnBeforeDownload(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> downloadItem,
                          const CefString& suggestedName, CefRefPtr<CefBeforeDownloadCallback> callback) override;
    void OnDownloadUpdated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> downloadItem,
                           CefRefPtr<CefDownloadItemCallback> callback) override;

    // CefRequestHandler
    CefRefPtr<CefResourceRequestHandler> GetResourceRequestHandler(CefRefPtr<CefBrowser> browser,
                                                                   CefRefPtr<CefFrame> frame,
                                                                   CefRefPtr<CefRequest> request, bool isNavigation,
                                                                   bool isDownload, const CefString& requestInitiator,
                                                                   bool& disableDefaultHandling) override
    {
        return this;
    }
    void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser, cef_termination_status_t status) override;

    // CefLoadHandler
    void OnLoadingStateChange(CefRefPtr<CefBrowser> browser, bool isLoading, bool canGoBack, bool canGoForward) override
    {
    }
    void OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int httpStatusCode) override;

    // CefKeyboardHandler
    bool OnKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event, CefEventHandle osEvent) override;

    // CefResourceRequestHandler
    cef_return_value_t OnBeforeResourceLoad(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                            CefRefPtr<CefRequest> request,
                                            CefRefPtr<CefRequestCallback> callback) override
    {
        return RV_CONTINUE;
    }
    void OnProtocolExecution(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request,
                             bool& allowOsExecution) override;

private:
    // The host's client rectangle (off-screen: the control's, in the
    // coordinates of its window); empty without a host.
    RECT _HostClientRect() const;
    HWND _HostHwnd() const;
    // Whether the host holds the mouse capture.
    bool _HostHasCapture() const;
    MessageHandler* _BridgeTarget() const;

    CefRefPtr<CefBrowser> m_browser;
    CefWnd* m_host = nullptr;
    SOUI::SWindow* m_osrHost = nullptr;
    bool m_mouseOutside = true;
    MessageHandler* m_messageHandler = nullptr;
    bool m_offScreen = false;
    CefRefPtr<CefDownloadItem> m_downloadItem;
    CefRefPtr<CefDownloadItemCallback> m_downloadCallback;
    SOUI::SAutoRefPtr<SOUI::IBitmap> m_paintBitmap;
    // Downloads already reported as cancelled (by id), so the host hears it once.
    uint32 m_lastCancelledId = 0;
    bool m_cancelReported = false;
    const wchar_t* m_titleBeingSent = nullptr;

    IMPLEMENT_REFCOUNTING(Browser);
};

}  // namespace TAVIX
