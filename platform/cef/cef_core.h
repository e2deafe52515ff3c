// The browser process's side of the framework: the running state, browsers
// with their frames and hosts, navigation, downloads. Everything here runs on
// the UI thread unless a comment says otherwise; workers hand results over
// with CRuntime::PostUi.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <json/json.h>

#include "common/scoped_handle.h"
#include "platform/cef/cef.h"
#include "platform/cef/cef_fetch.h"
#include "platform/cef/cef_link.h"

namespace cefimpl {

class CBrowserCore;
class CDownloadJob;

// A browser-side frame: the main frame (one per browser, for its life) or an
// iframe of the current page.
class CFrameImpl : public CefFrame {
public:
    CFrameImpl(int browserId, int64 id, bool isMain) : m_browserId(browserId), m_id(id), m_isMain(isMain) {}
    bool IsValid() override { return m_valid; }
    void LoadURL(const CefString& url) override;
    void ExecuteJavaScript(const CefString& code, const CefString& scriptUrl, int startLine) override;
    bool IsMain() override { return m_isMain; }
    bool IsFocused() override { return m_isMain; }
    CefString GetName() override { return CefString(); }
    int64 GetIdentifier() override { return m_id; }
    CefRefPtr<CefFrame> GetParent() override;
    CefString GetURL() override { return m_url; }
    CefRefPtr<CefBrowser> GetBrowser() override;
    CefRefPtr<CefV8Context> GetV8Context() override { return nullptr; }
    void SendProcessMessage(CefProcessId targetProcess, CefRefPtr<CefProcessMessage> message) override;

    const int m_browserId;
    const int64 m_id;
    const bool m_isMain;
    std::wstring m_url;
    bool m_valid = true;

private:
    // Off the UI thread: queues `call` for the UI thread and answers true.
    bool _MoveToUiThread(const char* who, std::function<void(CFrameImpl&)> call);
    IMPLEMENT_REFCOUNTING(CFrameImpl);
};

// A request the framework makes (read-only to handlers).
class CRequestImpl : public CefRequest {
public:
    CRequestImpl(const std::string& url, uint64_t id) : m_url(url), m_id(id) {}
    bool IsReadOnly() override { return true; }
    CefString GetURL() override { return m_url; }
    CefString GetMethod() override { return "GET"; }
    uint64_t GetIdentifier() override { return m_id; }

private:
    std::string m_url;
    uint64_t m_id;
    IMPLEMENT_REFCOUNTING(CRequestImpl);
};

// One document of the page being loaded.
struct CDocument {
    CefRefPtr<CFrameImpl> frame;
    std::string url;
    int status = 0;
    ScannedPage page;
    bool fetched = false;
};

class CBrowserCore : public CefBrowser, public CefBrowserHost {
public:
    CBrowserCore(int id, CefRefPtr<CefClient> client, const CefBrowserSettings& settings, bool popup);

    // CefBrowser
    CefRefPtr<CefBrowserHost> GetHost() override { return this; }
    CefRefPtr<CefFrame> GetMainFrame() override { return m_main.get(); }
    CefRefPtr<CefFrame> GetFocusedFrame() override { return m_main.get(); }
    CefRefPtr<CefFrame> GetFrame(int64 identifier) override;
    size_t GetFrameCount() override { return 1 + m_subFrames.size(); }
    void GetFrameIdentifiers(std::vector<int64>& identifiers) override;
    void Reload() override;
    void ReloadIgnoreCache() override { Reload(); }
    void StopLoad() override;
    bool IsLoading() override { return m_loading; }
    bool CanGoBack() override { return false; }
    bool CanGoForward() override { return false; }
    int GetIdentifier() override { return m_id; }
    bool IsSame(CefRefPtr<CefBrowser> that) override { return that && that->GetIdentifier() == m_id; }
    bool IsPopup() override { return m_popup; }
    bool HasDocument() override { return m_committedNav > 0; }

    // CefBrowserHost
    CefRefPtr<CefBrowser> GetBrowser() override { return this; }
    void CloseBrowser(bool forceClose) override;
    bool TryCloseBrowser() override;
    void SetFocus(bool focus) override;
    CefWindowHandle GetWindowHandle() override { return m_window; }
    CefWindowHandle GetOpenerWindowHandle() override { return nullptr; }
    bool HasView() override { return false; }
    CefRefPtr<CefClient> GetClient() override { return m_client; }
    CefRefPtr<CefRequestContext> GetRequestContext() override { return CefRequestContext::GetGlobalContext(); }
    void ShowDevTools(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client, const CefBrowserSettings& settings,
                      const CefPoint& inspectElementAt) override;
    void CloseDevTools() override;
    bool HasDevTools() override;
    bool IsWindowRenderingDisabled() override { return !m_windowed; }
    void WasResized() override;
    void WasHidden(bool hidden) override {}
    void Invalidate(cef_paint_element_type_t type) override;
    void SendKeyEvent(const CefKeyEvent& event) override;
    void SendMouseClickEvent(const CefMouseEvent& event, cef_mouse_button_type_t type, bool mouseUp,
                             int clickCount) override;
    void SendMouseMoveEvent(const CefMouseEvent& event, bool mouseLeave) override;
    void SendMouseWheelEvent(const CefMouseEvent& event, int deltaX, int deltaY) override;
    void SendFocusEvent(bool setFocus) override;
    void SendCaptureLostEvent() override {}
    void NotifyMoveOrResizeStarted() override {}
    int GetWindowlessFrameRate() override { return m_settings.windowless_frame_rate; }
    void SetWindowlessFrameRate(int frameRate) override { m_settings.windowless_frame_rate = frameRate; }

    // Creation (UI thread): the window or the windowless view, the renderer.
    bool Create(const CefWindowInfo& info);
    // Starts loading `url` in the main frame (from any thread).
    void Navigate(const std::string& url);
    // Runs `code` in frame `frameId` (from any thread).
    void RunScript(int64 frameId, const std::wstring& code, const std::wstring& scriptUrl, int line);
    void SendToRenderer(int64 frameId, CefRefPtr<CefProcessMessage> message);
    // A key event from the window or SendKeyEvent, offered to the client.
    void OfferKey(const CefKeyEvent& event);
    // Asks for the index-th link of the page with target="_blank" as a click
    // would (test hook); false when the page has no such link.
    bool FollowBlankLink(size_t index);
    // Ends the renderer as a crash would (test hook).
    bool KillRenderer();
    // Closes without telling the client (shutdown with browsers still open).
    void Abandon();
    void PaintWindow(HDC dc, const RECT& rect);
    void OnWindowDestroyed() { m_window = nullptr; }
    void OnDevToolsDestroyed() { m_devTools = nullptr; }
    bool IsClosed() const { return m_closed; }
    HWND DevToolsWindow() const { return m_devTools; }
    DWORD RendererProcessId() const { return m_link ? m_link->ProcessId() : 0; }
    void Describe(Json::Value& out) const;

    // What tests read (cef_test.h).
    std::vector<std::string> m_inputLog;
    std::vector<std::string> m_focusLog;
    int m_devToolsShown = 0;
    int m_paints = 0;
    int m_loadsFinished = 0;
    bool m_windowed = false;
    std::wstring m_title;

private:
    // What runs once a document's external scripts were fetched (UI thread).
    typedef std::function<void(CBrowserCore& browser, int nav, const CDocument& doc)> ScriptsLoaded;
    struct CScriptLoad {
        int nav = 0;
        CDocument doc;
        size_t left = 0;
        ScriptsLoaded then;
    };

    void _StartFetch(int nav, const std::string& url);
    void _OnMainFetched(int nav, const FetchResult& result);
    // Fetches the document's <script src> files side by side, then `then`
    // with the document (scripts that failed are left out).
    void _LoadScripts(int nav, const CDocument& doc, ScriptsLoaded then);
    void _OnScriptFetched(std::shared_ptr<CScriptLoad> load, size_t index, const FetchResult& result);
    Json::Value _DocumentFrame(const CDocument& doc) const;
    // The page goes to the renderer, then its iframes load, each committed on its own.
    void _CommitMain(int nav, const CDocument& main, const std::vector<CDocument>& frames);
    void _OnFrameFetched(int nav, CDocument doc, const FetchResult& result);
    void _CommitFrame(int nav, const CDocument& doc);
    void _OnRendererFrame(const std::string& text);
    void _OnRendererEnded(int exitCode);
    void _OnDone(const Json::Value& frame);
    void _OnFrameDone(const Json::Value& frame);
    void _OnTitle(const std::wstring& title);
    void _OnPopup(const Json::Value& frame);
    void _RequestPopup(CefRefPtr<CFrameImpl> source, const std::string& url, const std::string& name,
                       cef_window_open_disposition_t disposition, bool userGesture);
    static void CALLBACK _PaintTimer(HWND, UINT, UINT_PTR timerId, DWORD);
    void _OnConsole(const Json::Value& frame);
    void _OnProcessMessage(const Json::Value& frame);
    bool _EnsureRenderer();
    bool _AllowRequest(CefRefPtr<CefFrame> frame, const std::string& url, bool isNavigation,
                       CefRefPtr<CefResourceRequestHandler>& handler);
    void _ExternalProtocol(CefRefPtr<CefFrame> frame, const std::string& url,
                           CefRefPtr<CefResourceRequestHandler> handler);
    void _LoadFailed(CefRefPtr<CefFrame> frame, cef_errorcode_t error, const std::string& text, const std::string& url);
    void _SetLoading(bool loading);
    void _Paint(cef_paint_element_type_t type);
    void _StartDownload(const FetchResult& result);
    CefRefPtr<CFrameImpl> _FrameById(int64 id);

    const int m_id;
    CefRefPtr<CefClient> m_client;
    CefBrowserSettings m_settings;
    const bool m_popup;
    HWND m_window = nullptr;
    HWND m_devTools = nullptr;
    bool m_closed = false;
    bool m_loading = false;
    CefRefPtr<CFrameImpl> m_main;
    std::vector<CefRefPtr<CFrameImpl>> m_subFrames;
    int64 m_nextFrameId = 2;
    int m_nav = 0;  // the latest navigation asked for
    int m_committedNav = 0;  // the navigation whose documents the renderer has
    std::wstring m_reportedTitle;
    bool m_titleReported = false;
    uint32_t m_frameCounter = 0;
    std::chrono::steady_clock::time_point m_lastPaint;
    UINT_PTR m_paintTimer = 0;
    std::vector<CDocument> m_docs;  // the committed page's documents, the main one first
    std::unique_ptr<CRendererLink> m_link;

    IMPLEMENT_REFCOUNTING(CBrowserCore);
};

// The framework's state in the browser process.
class CRuntime {
public:
    static CRuntime& Get();

    // Read by workers (PostUi), written by the UI thread at start and shutdown.
    std::atomic<bool> running{false};
    std::atomic<DWORD> uiThread{0};
    std::atomic<unsigned> generation{0};  // changes at each start and shutdown; stale tasks check it
    CefSettings settings;
    CefRefPtr<CefApp> app;
    CefRefPtr<CefCommandLine> commandLine;
    std::vector<CefCommandLine::Switch> addedSwitches;
    bool singleProcess = false;
    bool singleProcessForced = false;
    bool ownsQueue = false;
    std::wstring program;
    std::string userAgent;
    std::string language;
    std::map<int, CefRefPtr<CBrowserCore>> browsers;
    int nextBrowserId = 1;
    int popupsCreated = 0;
    uint64_t nextRequestId = 1;
    uint32 nextDownloadId = 1;
    std::vector<std::shared_ptr<CDownloadJob>> downloads;
    std::wstring saveDialogPolicy;  // empty: the environment's, else "accept"

    CefRefPtr<CBrowserCore> FindBrowser(int id) const;
    // Runs `task` on the UI thread if the framework still runs the same start
    // by then. From any thread; false when it could not be queued.
    bool PostUi(const char* who, std::function<void()> task);
    // Fetches `url` (at most maxBytes of body) side by side with every other
    // fetch; `done` runs on the fetcher's thread. False when it is stopping.
    bool Fetch(const std::string& url, size_t maxBytes, CFetcher::Done done);

    void AddLog(const std::string& line);
    std::vector<std::string> Log();
    void ClearLog();

    // The fetcher: started with the framework; stopping it ends every fetch
    // at once.
    bool StartIo();
    void StopIo();

private:
    std::mutex m_logLock;
    std::vector<std::string> m_log;
    CFetcher m_fetcher;
};

// Downloads (cef_download.cpp).
void StartDownload(CefRefPtr<CBrowserCore> browser, const FetchResult& result);
void StopDownloads();

// The UI-thread check of framework entry points; logs when it fails.
bool OnUiThread(const char* where);

}  // namespace cefimpl
