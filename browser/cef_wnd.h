// The native window that shows one web page: a kit host window owning one
// windowed browser, whose own window is a child of it. Layouts place it as a
// real window ("cefWebPage", "popupbrowserex"); the program's real-window
// handler makes it (browser/cef_realwnd.h) and keeps it as the element's data.
//
// Owners subscribe to its events through GetEventSet(): bridge calls
// (EventWebViewNotify), title changes, download progress and cancel. The
// events are fired through the window's root; the firing CefWnd travels in
// the event. UI thread only.
#pragma once

#include "browser/browser_client.h"
#include "browser/browser_events.h"
#include "platform/soui/host_wnd.h"

namespace TAVIX {

class CefWnd : public SOUI::SHostWnd, public MessageHandler {
public:
    CefWnd();
    ~CefWnd() override;

    // "url" (any case) goes to OnAttrUrl; every other attribute to the kit.
    HRESULT SetAttribute(const SOUI::SStringW& name, const SOUI::SStringW& value, BOOL bLoading = FALSE);
    // Stores the address; at run time (not while a layout loads) loads it at
    // once and answers 1, else 0.
    HRESULT OnAttrUrl(const SOUI::SStringW& value, BOOL bLoading);

    // A non-empty text replaces the address; the address is then loaded.
    void LoadUrl(const SOUI::SStringW& url);
    void Reload();
    // Runs the script in the main frame with the window's address as script
    // address and line 0; nothing for an empty script.
    void ExecuteJavaScript(const SOUI::SStringW& script);

    SOUI::SStringW GetUrl() const { return m_url; }
    // 0: nothing requested yet; 1: a load or reload was requested.
    int GetLoadState() const { return m_loadState; }
    // Kept for owners; the window itself does not use them.
    void SetHostHwnd(HWND hwnd) { m_hostHwnd = hwnd; }
    HWND GetOwnerHostHwnd() const { return m_hostHwnd; }
    void SetPageMode(int mode) { m_pageMode = mode; }
    int GetPageMode() const { return m_pageMode; }
    CefRefPtr<Browser> GetBrowser() const { return m_browser; }

    // MessageHandler
    bool OnBrowserMessage(CefRefPtr<CefBrowser> browser, CefProcessId sourceProcess,
                          CefRefPtr<CefProcessMessage> message) override;
    void OnDownloadUpdate(const wchar_t* path, int64_t totalMB, int64_t percent, float speedBps, int64_t receivedMB,
                          bool complete) override;
    void OnDownloadCancelled() override;

    // Also called by owners when they show or hide the page.
    void OnSetFocus(HWND other);
    void OnKillFocus(HWND other);

    BOOL OnSetCursor(HWND hwnd, UINT hitTest, UINT message) override { return TRUE; }

    BEGIN_MSG_MAP_EX(CefWnd)
    MSG_WM_CREATE(OnCreate)
    MSG_WM_DESTROY(OnDestroy)
    MSG_WM_SIZE(OnSize)
    MSG_WM_SETFOCUS(OnSetFocus)
    MSG_WM_KILLFOCUS(OnKillFocus)
    MESSAGE_HANDLER_EX(UM_CEF_NOOP, OnNoop)
    MESSAGE_HANDLER_EX(WM_MOUSEMOVE, OnMouseMove)
    MESSAGE_HANDLER_EX(WM_MOUSEWHEEL, OnMouseWheel)
    MESSAGE_RANGE_HANDLER_EX(WM_LBUTTONDOWN, WM_MBUTTONDBLCLK, OnMouseClick)
    MESSAGE_RANGE_HANDLER_EX(WM_KEYDOWN, WM_UNICHAR, OnKeyMessage)
    MESSAGE_HANDLER_EX(WM_IME_STARTCOMPOSITION, OnImeStartComposition)
    MESSAGE_HANDLER_EX(UM_CEF_DOWN_CANCEL, OnDownloadCancel)
    MESSAGE_HANDLER_EX(UM_CEF_TITLE_CHANGE, OnTitleChange)
    CHAIN_MSG_MAP(SOUI::SHostWnd)
    REFLECT_NOTIFICATIONS_EX()
    END_MSG_MAP()

protected:
    int OnCreate(LPCREATESTRUCT createStruct);
    void OnDestroy();
    void OnSize(UINT type, SOUI::CSize size);
    LRESULT OnNoop(UINT msg, WPARAM wParam, LPARAM lParam) { return 1; }
    LRESULT OnMouseMove(UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT OnMouseWheel(UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT OnMouseClick(UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT OnKeyMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT OnImeStartComposition(UINT msg, WPARAM wParam, LPARAM lParam) { return 0; }
    LRESULT OnDownloadCancel(UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT OnTitleChange(UINT msg, WPARAM wParam, LPARAM lParam);

private:
    void _RegisterEvents();
    void _Fire(SOUI::EventArgs& event);

    SOUI::SStringW m_url;
    CefRefPtr<Browser> m_browser;
    HWND m_hostHwnd = nullptr;
    int m_pageMode = 0;
    int m_loadState = 0;
};

}  // namespace TAVIX
