// Elements that hold a native window, and the handler that makes them.
#pragma once

#include "platform/soui/window.h"

namespace SOUI {

class SRealWnd;

// Made by the program and installed with SApplication::SetRealWndHandler.
struct IRealWndHandler : IObjRef {
    // The native window for the element, or null (the kit asks again later).
    virtual HWND OnRealWndCreate(SRealWnd* pRealWnd) = 0;
    // The element is going; the handler destroys the window it made.
    virtual void OnRealWndDestroy(SRealWnd* pRealWnd) = 0;
    // After a window was made; FALSE lets the kit do nothing more.
    virtual BOOL OnRealWndInit(SRealWnd* pRealWnd) = 0;
    // After the element's size changed; FALSE lets the kit move the window.
    virtual BOOL OnRealWndSize(SRealWnd* pRealWnd) = 0;
    // Before the kit moves the window to rcWnd (host coordinates); TRUE when
    // the handler placed it itself.
    virtual BOOL OnRealWndPosition(SRealWnd* pRealWnd, const CRect& rcWnd) = 0;
};

struct SRealWndParam {
    SStringW m_strClassName;  // "wndclass"
    SStringW m_strWindowName;  // "wndname"
    DWORD m_dwStyle = WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
    DWORD m_dwExStyle = 0;
};

class SRealWnd : public SWindow {
    SOUI_CLASS_NAME(SRealWnd, L"realwnd")
public:
    SRealWnd();
    ~SRealWnd() override;

    const SRealWndParam& GetRealWndParam() const { return m_param; }
    // The native window; while none is held and bAutoCreate, asks the
    // handler again. A window that is already destroyed counts as none.
    HWND GetRealHwnd(BOOL bAutoCreate = TRUE);
    // A slot for the handler's own object.
    void SetData(LPVOID pData) { m_data = pData; }
    LPVOID GetData() const { return m_data; }

    HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE) override;
    BOOL OnRelayout(const CRect& rcWnd) override;
    void OnInitFinished(pugi::xml_node node) override;
    LRESULT DefSwndProc(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    void OnTeardown() override;
    void OnPaint(IRenderTarget* rt) override {}

protected:
    void ShowRealWindow();
    void PlaceRealWindow();

    SRealWndParam m_param;
    HWND m_hRealWnd = nullptr;
    LPVOID m_data = nullptr;
    bool m_asked = false;
};

}  // namespace SOUI
