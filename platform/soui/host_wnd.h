// Host windows: native windows of class "SOUIHOST" holding an element tree
// built from a layout, and modal dialogs.
#pragma once

#include "platform/soui/window.h"

#include <map>

namespace SOUI {

// The host's root element.
class SRootWindow : public SWindow {
    SOUI_CLASS_NAME(SRootWindow, L"root")
};

class SHostWnd : public TObjRefImpl<IObjRef>, public ISwndContainer {
public:
    // pszResName: "LAYOUT:XML_X" (or null for an empty root).
    explicit SHostWnd(LPCWSTR pszResName = nullptr);
    ~SHostWnd() override;
    SHostWnd(const SHostWnd&) = delete;
    SHostWnd& operator=(const SHostWnd&) = delete;

    // x, y, cx, cy of 0 take the layout's size and centre nothing; style 0
    // gives a pop-up window. The layout's root can ask for a layered window
    // (transparent where nothing is painted) and a message-transparent one.
    HWND Create(HWND hWndParent, DWORD dwStyle = 0, DWORD dwExStyle = 0, int x = 0, int y = 0, int nWidth = 0,
                int nHeight = 0);
    HWND Create(HWND hWndParent, int x, int y, int nWidth, int nHeight)
    {
        return Create(hWndParent, 0, 0, x, y, nWidth, nHeight);
    }

    HWND m_hWnd = nullptr;
    HWND GetHwnd() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }
    BOOL IsWindow() const { return m_hWnd && ::IsWindow(m_hWnd); }
    SWindow* GetRoot() { return m_root; }
    SWindow* FindChildByName(LPCWSTR name, int nDeep = -1) { return m_root->FindChildByName(name, nDeep); }
    template <class T>
    T* FindChildByName2(LPCWSTR name, int nDeep = -1)
    {
        return m_root->FindChildByName2<T>(name, nDeep);
    }
    SEventSet* GetEventSet() { return m_root->GetEventSet(); }
    // Host attributes ("title", "size", "colorBkgnd", ...) go to the host,
    // everything else to the root element.
    HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE);
    const SStringW& GetLayoutTitle() const { return m_title; }
    // Uses a copy of the node as the layout instead of a named resource
    // (before Create).
    BOOL SetLayoutXml(pugi::xml_node node);
    BOOL IsLayered() const { return m_layered; }
    COLORREF GetColorKey() const { return m_colorKey; }

    // Native window helpers.
    BOOL DestroyWindow() { return m_hWnd ? ::DestroyWindow(m_hWnd) : FALSE; }
    BOOL ShowWindow(int nCmdShow) { return ::ShowWindow(m_hWnd, nCmdShow); }
    BOOL SetWindowPos(HWND after, int x, int y, int cx, int cy, UINT flags)
    {
        return ::SetWindowPos(m_hWnd, after, x, y, cx, cy, flags);
    }
    BOOL MoveWindow(int x, int y, int cx, int cy, BOOL repaint = TRUE)
    {
        return ::MoveWindow(m_hWnd, x, y, cx, cy, repaint);
    }
    BOOL CenterWindow(HWND hWndCenter = nullptr);
    UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs) { return ::SetTimer(m_hWnd, id, elapseMs, nullptr); }
    BOOL KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
    BOOL GetClientRect(LPRECT rc) const { return ::GetClientRect(m_hWnd, rc); }
    BOOL GetWindowRect(LPRECT rc) const { return ::GetWindowRect(m_hWnd, rc); }
    LRESULT SendMessage(UINT msg, WPARAM wp = 0, LPARAM lp = 0) { return ::SendMessageW(m_hWnd, msg, wp, lp); }
    BOOL PostMessage(UINT msg, WPARAM wp = 0, LPARAM lp = 0) { return ::PostMessageW(m_hWnd, msg, wp, lp); }
    BOOL SetWindowText(LPCWSTR text) { return ::SetWindowTextW(m_hWnd, text); }
    BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }

    // Message map: derived classes declare BEGIN_MSG_MAP_EX ... CHAIN_MSG_MAP(SHostWnd)
    // ... END_MSG_MAP. The host's own processing (paint, mouse, layout) is here.
    virtual BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                      DWORD dwMsgMapID = 0)
    {
        return FALSE;
    }
    // Event map by element name (EVENT_MAP_BEGIN ... EVENT_MAP_END); true when handled.
    virtual BOOL HandleEventMap(EventArgs* pEvt) { return FALSE; }
    void SetMsgHandled(BOOL bHandled) { m_msgHandled = bHandled; }
    BOOL IsMsgHandled() const { return m_msgHandled; }
    BOOL& MsgHandledRef() { return m_msgHandled; }
    virtual BOOL OnSetCursor(HWND hwnd, UINT hitTest, UINT message);
    // After WM_NCDESTROY. A host made with new gives up its own reference
    // here with Release (never delete: a handler of the host may still be
    // on the stack; the kit holds a reference until it returns).
    virtual void OnFinalMessage(HWND hWnd) {}

    // ISwndContainer
    HWND GetHostHwnd() override { return m_hWnd; }
    int GetScale() const override { return m_scale; }
    void SetScale(int scale);
    void OnInvalidateRect(const CRect& rc) override;
    bool OnFireEvent(EventArgs* e) override;
    void OnSetSwndCapture(SWindow* wnd) override;
    void OnReleaseSwndCapture() override;
    SWindow* GetSwndCapture() override;
    void OnSetSwndFocus(SWindow* wnd) override;
    SWindow* GetSwndFocus() override;
    void OnSwndDestroyed(SWindow* wnd) override;
    UINT_PTR SetSwndTimer(SWindow* wnd, UINT_PTR id, UINT elapseMs) override;
    void KillSwndTimer(SWindow* wnd, UINT_PTR id) override;
    void AddRefHost() override { AddRef(); }
    void ReleaseHost() override { Release(); }

    // Paints the whole tree into a new bitmap of the client size (used by the
    // window's own paint and by tests).
    void PaintTo(IRenderTarget* rt, const CRect& rcClip);
    // Lays out the root in the client rectangle.
    void UpdateRootLayout();

    static LRESULT CALLBACK HostWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    static bool RegisterHostClass(HINSTANCE hInst, LPCWSTR className);

protected:
    LRESULT OnWndMsg(UINT msg, WPARAM wp, LPARAM lp);
    bool LoadLayout();
    void ReadHostAttributes();
    void OnPaintMsg();
    // Mouse messages go to the element holding the kit capture, else to the
    // one under the point; key messages to the focused element. Each is
    // first sent as an element message (the point in host client
    // coordinates), then, when the element left it, handled by the kit's
    // virtual calls (OnLButtonDown, OnMouseWheel, OnKeyDown, ...). False when
    // neither handled it (the window's default processing runs then).
    bool OnMouseMsg(UINT msg, WPARAM wp, LPARAM lp);
    // True when the focused element or the kit handled the key message.
    bool OnKeyMsg(UINT msg, WPARAM wp, LPARAM lp);
    void OnHostTimer(UINT_PTR id);
    void DestroyTree();
    // A colour-key layered host takes input only where it paints: its window
    // region is made of its painted pixels and the whole rectangles of the
    // elements that paint (renewed after paints and resizes), so a click on a
    // key pixel between elements reaches the window beneath, under Wine as well.
    bool UsesColorKeyRegion() const;
    void RenewColorKeyRegion();
    void AddPaintingElements(SWindow* w, const CRect& clip, HRGN rgn) const;
    void DropColorKeyRegion();
    // The kit's processing of what the message map left unhandled.
    virtual LRESULT DefaultProcessing(UINT msg, WPARAM wp, LPARAM lp, BOOL& handled);
    // Events that neither subscribers nor the event map handled.
    virtual BOOL OnDefaultEvent(EventArgs* pEvt) { return FALSE; }

    SStringW m_resName;
    SAutoRefPtr<SWindow> m_root;
    pugi::xml_document m_layoutDoc;
    SStringW m_title;
    CSize m_layoutSize;
    int m_scale = 100;
    BOOL m_layered = FALSE;
    BOOL m_msgTransparentHost = FALSE;
    COLORREF m_colorKey = RGB(255, 0, 255);
    COLORREF m_colorBkgnd = CR_INVALID;
    BOOL m_msgHandled = TRUE;
    SWND m_hover = 0, m_capture = 0, m_focus = 0, m_pressed = 0;
    bool m_trackingLeave = false;
    SAutoRefPtr<IRenderTarget> m_memRT;
    HRGN m_paintedRgn = nullptr;  // our copy of the window region (the system owns the one it was given)
    struct TimerKey {
        SWND swnd;
        UINT_PTR id;
    };
    std::map<UINT_PTR, TimerKey> m_swndTimers;
    UINT_PTR m_nextTimerId = 0x7F000000;
    int m_dispatchDepth = 0;
};

// A host window run as a modal dialog, or shown without a loop of its own.
class SHostDialog : public SHostWnd {
public:
    explicit SHostDialog(LPCWSTR pszResName = nullptr) : SHostWnd(pszResName) {}
    // Creates the window (when needed), disables the owner, shows the dialog
    // and runs a nested message loop (with idle work) until EndDialog. The
    // window is destroyed before returning; the result is EndDialog's code,
    // or IDCANCEL when the window went away by other means.
    INT_PTR DoModal(HWND hParent = nullptr);
    // Modal: ends the loop with the code. Not modal: only hides the window.
    void EndDialog(INT_PTR nResult);
    BOOL IsModal() const { return m_modal; }
    BOOL IsEndingModal() const { return m_endModal; }

protected:
    LRESULT DefaultProcessing(UINT msg, WPARAM wp, LPARAM lp, BOOL& handled) override;
    BOOL OnDefaultEvent(EventArgs* pEvt) override;

    BOOL m_modal = FALSE;
    BOOL m_endModal = FALSE;
    INT_PTR m_result = IDCANCEL;
    class SMessageLoop* m_modalLoop = nullptr;
};

}  // namespace SOUI

#define BEGIN_MSG_MAP_EX(theClass)                                                                                     \
public:                                                                                                                \
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,                    \
                              DWORD dwMsgMapID = 0) override                                                           \
    {                                                                                                                  \
        SOUI::SMsgHandledScope msgHandledScope_(MsgHandledRef());                                                      \
        (void)hWnd;                                                                                                    \
        (void)wParam;                                                                                                  \
        (void)lParam;                                                                                                  \
        (void)dwMsgMapID;

#define CHAIN_MSG_MAP(theChainClass)                                                                                   \
    if (theChainClass::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID))                          \
        return TRUE;

// Hosts have no native child controls of their own to reflect to.
#define REFLECT_NOTIFICATIONS_EX()

#define END_MSG_MAP()                                                                                                  \
    return FALSE;                                                                                                      \
    }

#define EVENT_MAP_BEGIN()                                                                                              \
public:                                                                                                                \
    BOOL HandleEventMap(SOUI::EventArgs* pEvt) override                                                                \
    {                                                                                                                  \
        if (!pEvt)                                                                                                     \
            return FALSE;

#define EVENT_NAME_COMMAND(name, func)                                                                                 \
    if (pEvt->GetID() == SOUI::EVT_CMD && pEvt->nameFrom == (name)) {                                                  \
        func();                                                                                                        \
        return TRUE;                                                                                                   \
    }

#define EVENT_NAME_HANDLER(name, id, func)                                                                             \
    if (pEvt->GetID() == (id) && pEvt->nameFrom == (name)) {                                                           \
        func(pEvt);                                                                                                    \
        return TRUE;                                                                                                   \
    }

#define EVENT_ID_COMMAND(cid, func)                                                                                    \
    if (pEvt->GetID() == SOUI::EVT_CMD && pEvt->idFrom == (cid)) {                                                     \
        func();                                                                                                        \
        return TRUE;                                                                                                   \
    }

#define CHAIN_EVENT_MAP(theChainClass)                                                                                 \
    if (theChainClass::HandleEventMap(pEvt))                                                                           \
        return TRUE;

#define EVENT_MAP_END()                                                                                                \
    return FALSE;                                                                                                      \
    }
