// A web page rendered off screen and drawn by a kit control ("OSRCEF"): the
// control owns an off-screen browser, draws the browser's latest frame in its
// own rectangle, passes the kit's mouse, key, focus and size messages to the
// browser, and raises the same kit events as the page window (CefWnd): bridge
// calls, title changes and download progress, with no window handle and
// this control as the sender. Layouts place it with an "url" attribute.
// UI thread only.
#pragma once

#include "browser/browser_client.h"
#include "browser/browser_events.h"
#include "platform/soui/window.h"

namespace TAVIX {

class OsrCefWnd : public SOUI::SWindow, public MessageHandler {
    SOUI_CLASS_NAME(OsrCefWnd, L"OSRCEF")
public:
    OsrCefWnd();
    ~OsrCefWnd() override;

    // "url" (any case): stored while the layout loads (0), loaded at once at
    // run time (1); everything else goes to the kit.
    HRESULT SetAttribute(const SOUI::SStringW& name, const SOUI::SStringW& value, BOOL bLoading = FALSE) override;
    // A non-empty text replaces the address; the address is then loaded.
    void LoadUrl(const SOUI::SStringW& url);
    // Runs the script in the main frame with the control's address as script
    // address and line 0; nothing for an empty script.
    void ExecuteJavaScript(const SOUI::SStringW& script);
    SOUI::SStringW GetUrl() const { return m_url; }
    CefRefPtr<Browser> GetBrowser() const { return m_browser; }

    // MessageHandler
    bool OnBrowserMessage(CefRefPtr<CefBrowser> browser, CefProcessId sourceProcess,
                          CefRefPtr<CefProcessMessage> message) override;
    void OnDownloadUpdate(const wchar_t* path, int64_t totalMB, int64_t percent, float speedBps, int64_t receivedMB,
                          bool complete) override;
    void OnDownloadCancelled() override;

    // Only the browser sets the cursor over the page.
    BOOL OnSetCursor(SOUI::CPoint pt) override { return TRUE; }
    // The browser's latest frame in the client rectangle; nothing before the first.
    void OnPaint(SOUI::IRenderTarget* rt) override;

protected:
    int OnCreate(LPCREATESTRUCT createStruct);
    void OnDestroy();
    LRESULT OnSizeMsg(UINT msg, WPARAM wParam, LPARAM lParam);
    void OnSetFocusMsg(HWND other);
    void OnKillFocusMsg(HWND other);
    LRESULT OnMouseMoveMsg(UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT OnMouseWheelMsg(UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT OnLoadEnd(UINT msg, WPARAM wParam, LPARAM lParam) { return 0; }
    LRESULT OnDownloadCancel(UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT OnTitleChange(UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT OnMouseClick(UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT OnKeyMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT OnImeStartComposition(UINT msg, WPARAM wParam, LPARAM lParam) { return 0; }

    SOUI_MSG_MAP_BEGIN()
    MSG_WM_CREATE(OnCreate)
    MSG_WM_DESTROY(OnDestroy)
    MESSAGE_HANDLER_EX(WM_SIZE, OnSizeMsg)
    MSG_WM_SETFOCUS(OnSetFocusMsg)
    MSG_WM_KILLFOCUS(OnKillFocusMsg)
    MESSAGE_HANDLER_EX(WM_MOUSEMOVE, OnMouseMoveMsg)
    MESSAGE_HANDLER_EX(WM_MOUSEWHEEL, OnMouseWheelMsg)
    MESSAGE_HANDLER_EX(UM_CEF_LOAD_END, OnLoadEnd)
    MESSAGE_HANDLER_EX(UM_CEF_DOWN_CANCEL, OnDownloadCancel)
    MESSAGE_HANDLER_EX(UM_CEF_TITLE_CHANGE, OnTitleChange)
    MESSAGE_RANGE_HANDLER_EX(WM_LBUTTONDOWN, WM_MBUTTONDBLCLK, OnMouseClick)
    MESSAGE_RANGE_HANDLER_EX(WM_KEYDOWN, WM_UNICHAR, OnKeyMessage)
    MESSAGE_HANDLER_EX(WM_IME_STARTCOMPOSITION, OnImeStartComposition)
    SOUI_MSG_MAP_END()

private:
    SOUI::SStringW m_url;
    CefRefPtr<Browser> m_browser;
};

}  // namespace TAVIX
