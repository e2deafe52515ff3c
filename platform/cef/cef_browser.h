// Browsers, their frames and hosts, the request context, requests and the
// download objects handed to the download handler.
#pragma once

#include "platform/cef/cef_types.h"
#include "platform/cef/cef_values.h"

class CefBrowserHost;
class CefClient;
class CefFrame;
class CefRequestContext;
class CefV8Context;

// One browser: a main frame, sub-frames of the current page, and its host.
// In the renderer the same interface stands for the browser it renders.
class CefBrowser : public virtual CefBaseRefCounted {
public:
    // Browser process only; null in the renderer.
    virtual CefRefPtr<CefBrowserHost> GetHost() = 0;
    virtual CefRefPtr<CefFrame> GetMainFrame() = 0;
    virtual CefRefPtr<CefFrame> GetFocusedFrame() = 0;
    virtual CefRefPtr<CefFrame> GetFrame(int64 identifier) = 0;
    virtual size_t GetFrameCount() = 0;
    virtual void GetFrameIdentifiers(std::vector<int64>& identifiers) = 0;
    virtual void Reload() = 0;
    virtual void ReloadIgnoreCache() = 0;
    virtual void StopLoad() = 0;
    virtual bool IsLoading() = 0;
    virtual bool CanGoBack() = 0;
    virtual bool CanGoForward() = 0;
    virtual int GetIdentifier() = 0;
    virtual bool IsSame(CefRefPtr<CefBrowser> that) = 0;
    virtual bool IsPopup() = 0;
    virtual bool HasDocument() = 0;
};

// A frame of a browser's page (the main frame, or an iframe).
class CefFrame : public virtual CefBaseRefCounted {
public:
    virtual bool IsValid() = 0;
    // Navigates this frame's browser (a sub-frame navigates its own document).
    virtual void LoadURL(const CefString& url) = 0;
    // Runs `code` in this frame's page; errors go to the console, never back.
    virtual void ExecuteJavaScript(const CefString& code, const CefString& scriptUrl, int startLine) = 0;
    virtual bool IsMain() = 0;
    virtual bool IsFocused() = 0;
    virtual CefString GetName() = 0;
    virtual int64 GetIdentifier() = 0;
    virtual CefRefPtr<CefFrame> GetParent() = 0;
    virtual CefString GetURL() = 0;
    virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
    // Renderer only: the frame's script context (null in the browser process).
    virtual CefRefPtr<CefV8Context> GetV8Context() = 0;
    // To the other side: PID_BROWSER from the renderer, PID_RENDERER from the
    // browser process. The message is copied when sent.
    virtual void SendProcessMessage(CefProcessId targetProcess, CefRefPtr<CefProcessMessage> message) = 0;
};

// Browser-process control of one browser: closing, focus, size, input, tools.
class CefBrowserHost : public virtual CefBaseRefCounted {
public:
    // Makes a browser at once (UI thread only): OnAfterCreated has run when it
    // returns, and `url`, when not empty, is loading. Null (logged) when the
    // framework is not running or the window could not be made.
    static CefRefPtr<CefBrowser> CreateBrowserSync(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                                                   const CefString& url, const CefBrowserSettings& settings,
                                                   CefRefPtr<CefDictionaryValue> extraInfo,
                                                   CefRefPtr<CefRequestContext> requestContext);
    // As CreateBrowserSync, for callers that do not need the browser now.
    static bool CreateBrowser(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client, const CefString& url,
                              const CefBrowserSettings& settings, CefRefPtr<CefDictionaryValue> extraInfo,
                              CefRefPtr<CefRequestContext> requestContext);

    virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
    virtual void CloseBrowser(bool forceClose) = 0;
    virtual bool TryCloseBrowser() = 0;
    virtual void SetFocus(bool focus) = 0;
    virtual CefWindowHandle GetWindowHandle() = 0;
    virtual CefWindowHandle GetOpenerWindowHandle() = 0;
    virtual bool HasView() = 0;
    virtual CefRefPtr<CefClient> GetClient() = 0;
    virtual CefRefPtr<CefRequestContext> GetRequestContext() = 0;
    virtual void ShowDevTools(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                              const CefBrowserSettings& settings, const CefPoint& inspectElementAt) = 0;
    virtual void CloseDevTools() = 0;
    virtual bool HasDevTools() = 0;
    virtual bool IsWindowRenderingDisabled() = 0;
    virtual void WasResized() = 0;
    virtual void WasHidden(bool hidden) = 0;
    virtual void Invalidate(cef_paint_element_type_t type) = 0;
    virtual void SendKeyEvent(const CefKeyEvent& event) = 0;
    virtual void SendMouseClickEvent(const CefMouseEvent& event, cef_mouse_button_type_t type, bool mouseUp,
                                     int clickCount) = 0;
    virtual void SendMouseMoveEvent(const CefMouseEvent& event, bool mouseLeave) = 0;
    virtual void SendMouseWheelEvent(const CefMouseEvent& event, int deltaX, int deltaY) = 0;
    virtual void SendFocusEvent(bool setFocus) = 0;
    virtual void SendCaptureLostEvent() = 0;
    virtual void NotifyMoveOrResizeStarted() = 0;
    virtual int GetWindowlessFrameRate() = 0;
    virtual void SetWindowlessFrameRate(int frameRate) = 0;
};

// Shared state of browsers: one global context with a preference map.
class CefRequestContext : public virtual CefBaseRefCounted {
public:
    static CefRefPtr<CefRequestContext> GetGlobalContext();

    virtual bool IsGlobal() = 0;
    virtual bool HasPreference(const CefString& name) = 0;
    // A copy of the value, null when the name was never set.
    virtual CefRefPtr<CefValue> GetPreference(const CefString& name) = 0;
    virtual bool CanSetPreference(const CefString& name) = 0;
    // UI thread only (false with `error` elsewhere). A null value removes it.
    virtual bool SetPreference(const CefString& name, CefRefPtr<CefValue> value, CefString& error) = 0;
};

// A request the framework is about to make.
class CefRequest : public virtual CefBaseRefCounted {
public:
    virtual bool IsReadOnly() = 0;
    virtual CefString GetURL() = 0;
    virtual CefString GetMethod() = 0;
    virtual uint64_t GetIdentifier() = 0;
};

// Answer to a request handler that continues asynchronously.
class CefRequestCallback : public virtual CefBaseRefCounted {
public:
    virtual void Continue(bool allow) = 0;
    virtual void Cancel() = 0;
};

// A snapshot of one download, valid only while the callback that received it
// runs; afterwards IsValid is false and every getter gives its default.
class CefDownloadItem : public virtual CefBaseRefCounted {
public:
    virtual bool IsValid() = 0;
    virtual bool IsInProgress() = 0;
    virtual bool IsComplete() = 0;
    virtual bool IsCanceled() = 0;
    // Bytes per second.
    virtual int64 GetCurrentSpeed() = 0;
    // 0 to 100, or -1 when the total size is unknown.
    virtual int GetPercentComplete() = 0;
    // -1 when unknown.
    virtual int64 GetTotalBytes() = 0;
    virtual int64 GetReceivedBytes() = 0;
    virtual CefString GetFullPath() = 0;
    virtual uint32 GetId() = 0;
    virtual CefString GetURL() = 0;
    virtual CefString GetOriginalUrl() = 0;
    virtual CefString GetSuggestedFileName() = 0;
    virtual CefString GetContentDisposition() = 0;
    virtual CefString GetMimeType() = 0;
};

// Given to OnBeforeDownload: the download starts only when Continue is called.
class CefBeforeDownloadCallback : public virtual CefBaseRefCounted {
public:
    // `downloadPath` empty: the suggested name in the user's documents folder.
    // `showDialog`: the user confirms or changes the path first.
    virtual void Continue(const CefString& downloadPath, bool showDialog) = 0;
};

// Given to OnDownloadUpdated; usable after the callback while the download runs.
class CefDownloadItemCallback : public virtual CefBaseRefCounted {
public:
    virtual void Cancel() = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
};

// Passed through to the context-menu handler; no menus are shown here.
class CefContextMenuParams : public virtual CefBaseRefCounted {
public:
    virtual int GetXCoord() = 0;
    virtual int GetYCoord() = 0;
};

class CefMenuModel : public virtual CefBaseRefCounted {
public:
    virtual size_t GetCount() = 0;
    virtual bool Clear() = 0;
};

class CefDOMNode : public virtual CefBaseRefCounted {};
