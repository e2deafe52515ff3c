// Elements: the tree of kit windows inside a host window.
#pragma once

#include "platform/soui/events.h"
#include "platform/soui/layout_size.h"
#include "platform/soui/object.h"
#include "platform/soui/render.h"
#include "platform/soui/skin_pool.h"

#include <map>
#include <string>
#include <vector>

namespace SOUI {

class SWindow;
using SWND = DWORD;  // an element's handle; never reused within a process

// Element messages of the kit (besides the Win32 numbers it reuses).
enum {
    UM_SETSCALE = WM_USER + 1000,  // wParam: new scale in percent; lParam 0: lay out the element again
};

// What an element needs from the host window that holds it.
struct ISwndContainer {
    virtual ~ISwndContainer() = default;
    virtual HWND GetHostHwnd() = 0;
    virtual int GetScale() const = 0;
    virtual void OnInvalidateRect(const CRect& rc) = 0;
    // The host's own event handling (its event map); true when handled.
    virtual bool OnFireEvent(EventArgs* e) = 0;
    virtual void OnSetSwndCapture(SWindow* wnd) = 0;
    virtual void OnReleaseSwndCapture() = 0;
    virtual SWindow* GetSwndCapture() = 0;
    virtual void OnSetSwndFocus(SWindow* wnd) = 0;
    virtual SWindow* GetSwndFocus() = 0;
    virtual void OnSwndDestroyed(SWindow* wnd) = 0;
    virtual UINT_PTR SetSwndTimer(SWindow* wnd, UINT_PTR id, UINT elapseMs) = 0;
    virtual void KillSwndTimer(SWindow* wnd, UINT_PTR id) = 0;
    virtual void AddRefHost() = 0;
    virtual void ReleaseHost() = 0;
};

// One value of a "pos" attribute.
struct SPosItem {
    enum Ref { Near, Far, Center, PrevNear, PrevFar, NextNear, NextFar, Size };
    Ref ref = Near;
    SLayoutSize value;
};

// Handles of live elements, for work addressed to an element that may be gone.
class SWindowMgr {
public:
    static SWindow* GetWindow(SWND swnd);
    static SWND Register(SWindow* wnd);
    static void Unregister(SWND swnd);
};

class SWindow : public SObject {
    SOUI_CLASS_NAME(SWindow, L"window")
public:
    SWindow();
    ~SWindow() override;
    static int GetClassType() { return Window; }
    int GetObjectType() const override { return Window; }

    // ---- identity
    SWND GetSwnd() const { return m_swnd; }
    int GetID() const { return m_id; }
    void SetID(int id) { m_id = id; }
    const SStringW& GetName() const { return m_name; }
    void SetName(const SStringW& name) { m_name = name; }
    ULONG_PTR GetUserData() const { return m_userData; }
    ULONG_PTR SetUserData(ULONG_PTR data)
    {
        ULONG_PTR old = m_userData;
        m_userData = data;
        return old;
    }

    // ---- tree
    SWindow* GetParent() const { return m_parent; }
    SWindow* GetRoot();
    ISwndContainer* GetContainer() const { return m_container; }
    void SetContainer(ISwndContainer* container);  // for this element and its children
    int GetChildrenCount() const { return int(m_children.size()); }
    SWindow* GetChild(int index) const;
    void InsertChild(SWindow* child, int index = -1);
    // Builds elements from XML text (one or more elements) as the last
    // children; returns the first new element, or null on bad XML or when
    // no element could be created.
    SWindow* CreateChildren(LPCWSTR pszXml);
    SWindow* CreateChildren(pugi::xml_node node);
    // Destroys a direct child (its subtree gets WM_DESTROY first).
    BOOL DestroyChild(SWindow* child);
    // Destroys this element through its parent.
    BOOL DestroyWindow();
    SWindow* FindChildByName(LPCWSTR name, int nDeep = -1);
    SWindow* FindChildByID(int id, int nDeep = -1);
    // The named child when it is a T; a miss (absent or another class) is logged.
    template <class T>
    T* FindChildByName2(LPCWSTR name, int nDeep = -1)
    {
        SWindow* wnd = FindChildByName(name, nDeep);
        T* t = wnd ? dynamic_cast<T*>(wnd) : nullptr;
        if (!t)
            LogFindMiss(name, T::GetClassName(), wnd);
        return t;
    }

    // ---- attributes
    HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE) override;
    BOOL InitFromXml(pugi::xml_node node) override;
    virtual void AfterAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {}
    // "class": applies the attributes of that named style of the UI
    // definition (an unknown name is logged and changes nothing).
    void ApplyStyle(const SStringW& className, BOOL bLoading);

    // ---- state
    void SetVisible(BOOL bVisible, BOOL bUpdate = FALSE);
    BOOL IsVisible(BOOL bCheckParent = FALSE) const;
    void EnableWindow(BOOL bEnable, BOOL bUpdate = FALSE);
    BOOL IsDisabled(BOOL bCheckParent = FALSE) const;
    BOOL IsEnabled(BOOL bCheckParent = FALSE) const { return !IsDisabled(bCheckParent); }
    virtual void SetCheck(BOOL bCheck);
    BOOL IsChecked() const { return m_checked; }
    virtual void SetWindowText(LPCWSTR text);
    SStringW GetWindowText() const { return m_text; }
    BOOL IsMsgTransparent() const { return m_msgTransparent; }
    BOOL IsFocusable() const { return m_focusable; }
    ISkinObj* GetSkin() const { return m_skin; }
    void SetSkin(ISkinObj* skin);
    COLORREF GetBkgndColor() const { return m_colorBkgnd; }
    // How the element draws its text: the colour it uses now (grey when
    // disabled), the font's size in dp, boldness and the DrawText format.
    COLORREF GetTextColorNow() const { return IsDisabled(TRUE) ? kDisabledTextColour : m_colorText; }
    int GetFontSizeDp() const { return m_fontSizeDp; }
    BOOL IsFontBold() const { return m_fontBold; }
    UINT GetTextAlign() const { return m_textAlign | DT_NOPREFIX; }
    int GetState() const;

    // ---- focus, capture, timers
    void SetFocus();
    void KillFocus();
    BOOL IsFocused() const;
    SWindow* SetCapture();
    // Releases the kit capture and the host's native mouse capture with it.
    BOOL ReleaseCapture();
    // The element holding the kit capture in this element's host (0: none).
    SWND GetCapture() const;
    BOOL SetTimer(UINT_PTR id, UINT elapseMs);
    void KillTimer(UINT_PTR id);

    // ---- geometry (host client coordinates)
    void GetWindowRect(LPRECT prc) const { *prc = m_rcWindow; }
    CRect GetWindowRect() const { return m_rcWindow; }
    virtual void GetClientRect(LPRECT prc) const;
    CRect GetClientRect() const
    {
        CRect rc;
        GetClientRect(&rc);
        return rc;
    }
    int GetScale() const;
    // Sets the element's rectangle; true when it changed. Sends WM_SIZE to
    // the element and lays out its children.
    virtual BOOL OnRelayout(const CRect& rcWnd);
    // Lays the children out inside the client rectangle.
    virtual void UpdateLayout();
    // Lays the element out again inside its parent (after "pos" changes).
    void RequestRelayout();
    // Natural size for "size" parts that are not given (text or skin size).
    virtual CSize GetDesiredSize(int nParentWid, int nParentHei);
    void Invalidate();
    void InvalidateRect(const CRect& rc);

    // ---- messages and events
    // Element messages: the element's map first, then the kit's default.
    LRESULT SSendMessage(UINT msg, WPARAM wp = 0, LPARAM lp = 0, BOOL* pbMsgHandled = nullptr);
    virtual BOOL ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) { return FALSE; }
    virtual LRESULT DefSwndProc(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    void SetMsgHandled(BOOL bHandled) { m_msgHandled = bHandled; }
    BOOL IsMsgHandled() const { return m_msgHandled; }
    BOOL& MsgHandledRef() { return m_msgHandled; }
    SEventSet* GetEventSet() { return &m_evtSet; }
    // Subscribers first; when none handled it, the host's event map.
    // The element and its host stay alive until the event is done.
    void FireEvent(EventArgs& evt);
    bool FireCommand();

    // ---- painting and input
    virtual void OnPaint(IRenderTarget* rt);
    // Paints the element and its visible children (clipped to rcClip).
    void RedrawRegion(IRenderTarget* rt, const CRect& rcClip);
    // The deepest visible element under the point that takes mouse input
    // (elements marked msgTransparent are passed over, their children not).
    SWindow* SwndFromPoint(CPoint pt);
    virtual void OnMouseHover() {}
    virtual void OnMouseLeave() {}
    virtual void OnLButtonDown(UINT flags, CPoint pt);
    virtual void OnLButtonUp(UINT flags, CPoint pt);
    virtual void OnMouseMove(UINT flags, CPoint pt) {}
    virtual BOOL OnMouseWheel(UINT flags, short delta, CPoint pt) { return FALSE; }
    virtual void OnKeyDown(UINT vk, UINT repeat, UINT flags) {}
    // Called by the kit for a click completed on an enabled element.
    virtual void OnClick();
    // The kit's own teardown of an element, after its WM_DESTROY (named apart
    // from the OnDestroy handlers of message maps).
    virtual void OnTeardown() {}
    virtual BOOL OnSetCursor(CPoint pt);

    // Called on the element and its subtree before the element is released.
    void DestroyTree();
    bool IsDestroyed() const { return m_destroyed; }

protected:
    void LogFindMiss(LPCWSTR name, LPCWSTR wanted, SWindow* found);
    void ComputeChildRect(size_t index, std::vector<CRect>& rects, std::vector<int>& state);
    int ResolvePos(const SPosItem& item, bool horizontal, const CRect& parent, const CRect* prev,
                   const CRect* next) const;
    bool ParsePos(const SStringW& value);
    bool ParseSize(const SStringW& value);
    // The element's attributes: name to setter, and whether a change made
    // after loading lays the element out again or repaints it. A new
    // attribute is an entry in the table (window.cpp), not a branch.
    template <class T>
    struct SAttrEntryOf {
        void (*set)(T& wnd, const SStringW& value, BOOL bLoading);
        bool relayout;
        bool redraw;
    };
    template <class T>
    using SAttrTable = std::map<std::wstring, SAttrEntryOf<T>>;
    using SAttrEntry = SAttrEntryOf<SWindow>;
    static const SAttrEntry* FindAttrEntry(const SStringW& name);
    // A control's own attributes, a table in the same form: runs the entry of
    // the name and lays out or repaints as it says; false when the name is not
    // in the table (the control hands it to its base class then).
    template <class T>
    bool SetAttributeFromTable(T& self, const SAttrTable<T>& table, const SStringW& name, const SStringW& value,
                               BOOL bLoading)
    {
        auto it = table.find(name.str());
        if (it == table.end())
            return false;
        it->second.set(self, value, bLoading);
        if (!bLoading) {
            if (it->second.relayout)
                RequestRelayout();
            else if (it->second.redraw)
                Invalidate();
        }
        return true;
    }
    void SendToTree(UINT msg, WPARAM wp, LPARAM lp);
    HFONT GetFont();

    SWND m_swnd = 0;
    SWindow* m_parent = nullptr;
    std::vector<SAutoRefPtr<SWindow>> m_children;
    ISwndContainer* m_container = nullptr;
    SStringW m_name;
    int m_id = 0;
    ULONG_PTR m_userData = 0;
    SStringW m_text;
    std::vector<SPosItem> m_pos;
    SLayoutSize m_width{-1.0f, SLayoutSize::px};  // negative: natural size
    SLayoutSize m_height{-1.0f, SLayoutSize::px};
    float m_offsetX = 0.0f, m_offsetY = 0.0f;
    CRect m_rcWindow;
    CRect m_padding;
    BOOL m_visible = TRUE;
    BOOL m_disabled = FALSE;
    BOOL m_checked = FALSE;
    BOOL m_focusable = FALSE;
    BOOL m_msgTransparent = FALSE;
    BOOL m_hover = FALSE;
    BOOL m_pushed = FALSE;
    BOOL m_msgHandled = TRUE;
    bool m_destroyed = false;
    SAutoRefPtr<ISkinObj> m_skin;
    COLORREF m_colorBkgnd = CR_INVALID;
    COLORREF m_colorText = RGB(0, 0, 0);
    COLORREF m_colorBorder = CR_INVALID;
    UINT m_textAlign = DT_LEFT | DT_VCENTER | DT_SINGLELINE;
    int m_fontSizeDp = 12;
    BOOL m_fontBold = FALSE;
    HFONT m_font = nullptr;
    int m_fontScale = 0;
    SEventSet m_evtSet;

    friend class SHostWnd;
};

// Keeps the handled flag of an outer message while a map runs.
class SMsgHandledScope {
public:
    explicit SMsgHandledScope(BOOL& flag) : m_flag(flag), m_saved(flag) {}
    ~SMsgHandledScope() { m_flag = m_saved; }

private:
    BOOL& m_flag;
    BOOL m_saved;
};

}  // namespace SOUI

// ---- message maps of elements and hosts (WTL style)
// Element maps use SOUI_MSG_MAP_BEGIN/END; host maps BEGIN_MSG_MAP_EX/END_MSG_MAP.
// Inside both, uMsg/wParam/lParam/lResult name the message being handled.

#define SOUI_MSG_MAP_BEGIN()                                                                                           \
public:                                                                                                                \
    BOOL ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override                        \
    {                                                                                                                  \
        SOUI::SMsgHandledScope msgHandledScope_(MsgHandledRef());                                                      \
        (void)wParam;                                                                                                  \
        (void)lParam;

#define SOUI_MSG_MAP_END()                                                                                             \
    return FALSE;                                                                                                      \
    }

#define SOUI_MSG_DISPATCH_(cond, call)                                                                                 \
    if (cond) {                                                                                                        \
        SetMsgHandled(TRUE);                                                                                           \
        call;                                                                                                          \
        if (IsMsgHandled())                                                                                            \
            return TRUE;                                                                                               \
    }

#define MSG_WM_CREATE(func) SOUI_MSG_DISPATCH_(uMsg == WM_CREATE, lResult = (LRESULT)func((LPCREATESTRUCT)lParam))
#define MSG_WM_DESTROY(func) SOUI_MSG_DISPATCH_(uMsg == WM_DESTROY, (func(), lResult = 0))
#define MSG_WM_SIZE(func)                                                                                              \
    SOUI_MSG_DISPATCH_(uMsg == WM_SIZE,                                                                                \
                       (func((UINT)wParam, SOUI::CSize(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam))), lResult = 0))
#define MSG_WM_MOVE(func)                                                                                              \
    SOUI_MSG_DISPATCH_(uMsg == WM_MOVE, (func(SOUI::CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam))), lResult = 0))
#define MSG_WM_SETFOCUS(func) SOUI_MSG_DISPATCH_(uMsg == WM_SETFOCUS, (func((HWND)wParam), lResult = 0))
#define MSG_WM_KILLFOCUS(func) SOUI_MSG_DISPATCH_(uMsg == WM_KILLFOCUS, (func((HWND)wParam), lResult = 0))
#define MSG_WM_INITDIALOG(func) SOUI_MSG_DISPATCH_(uMsg == WM_INITDIALOG, lResult = (LRESULT)func((HWND)wParam, lParam))
#define MSG_WM_MOUSEMOVE(func)                                                                                         \
    SOUI_MSG_DISPATCH_(uMsg == WM_MOUSEMOVE,                                                                           \
                       (func((UINT)wParam, SOUI::CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam))), lResult = 0))
#define MSG_WM_LBUTTONDOWN(func)                                                                                       \
    SOUI_MSG_DISPATCH_(uMsg == WM_LBUTTONDOWN,                                                                         \
                       (func((UINT)wParam, SOUI::CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam))), lResult = 0))
#define MSG_WM_LBUTTONUP(func)                                                                                         \
    SOUI_MSG_DISPATCH_(uMsg == WM_LBUTTONUP,                                                                           \
                       (func((UINT)wParam, SOUI::CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam))), lResult = 0))
#define MSG_WM_MOUSEWHEEL(func)                                                                                        \
    SOUI_MSG_DISPATCH_(uMsg == WM_MOUSEWHEEL,                                                                          \
                       lResult = (LRESULT)func((UINT)LOWORD(wParam), (short)HIWORD(wParam),                            \
                                               SOUI::CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam))))
#define MSG_WM_TIMER(func) SOUI_MSG_DISPATCH_(uMsg == WM_TIMER, (func((UINT_PTR)wParam), lResult = 0))
#define MSG_WM_CLOSE(func) SOUI_MSG_DISPATCH_(uMsg == WM_CLOSE, (func(), lResult = 0))
#define MSG_WM_SHOWWINDOW(func)                                                                                        \
    SOUI_MSG_DISPATCH_(uMsg == WM_SHOWWINDOW, (func((BOOL)wParam, (int)lParam), lResult = 0))
#define MSG_WM_SYSCOMMAND(func)                                                                                        \
    SOUI_MSG_DISPATCH_(uMsg == WM_SYSCOMMAND,                                                                          \
                       (func((UINT)wParam, SOUI::CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam))), lResult = 0))
#define MSG_WM_KEYDOWN(func)                                                                                           \
    SOUI_MSG_DISPATCH_(uMsg == WM_KEYDOWN,                                                                             \
                       (func((UINT)wParam, (UINT)LOWORD(lParam), (UINT)HIWORD(lParam)), lResult = 0))
#define MSG_WM_ACTIVATE(func)                                                                                          \
    SOUI_MSG_DISPATCH_(uMsg == WM_ACTIVATE,                                                                            \
                       (func((UINT)LOWORD(wParam), (BOOL)HIWORD(wParam), (HWND)lParam), lResult = 0))
#define MSG_WM_GETMINMAXINFO(func)                                                                                     \
    SOUI_MSG_DISPATCH_(uMsg == WM_GETMINMAXINFO, (func((LPMINMAXINFO)lParam), lResult = 0))
#define MSG_WM_COPYDATA(func)                                                                                          \
    SOUI_MSG_DISPATCH_(uMsg == WM_COPYDATA, lResult = (LRESULT)func((HWND)wParam, (PCOPYDATASTRUCT)lParam))
#define MESSAGE_HANDLER_EX(msg, func) SOUI_MSG_DISPATCH_(uMsg == (UINT)(msg), lResult = func(uMsg, wParam, lParam))
#define MESSAGE_RANGE_HANDLER_EX(msgFirst, msgLast, func)                                                              \
    SOUI_MSG_DISPATCH_(uMsg >= (UINT)(msgFirst) && uMsg <= (UINT)(msgLast), lResult = func(uMsg, wParam, lParam))

#ifndef GET_X_LPARAM
#define GET_X_LPARAM(lp) ((int)(short)LOWORD(lp))
#define GET_Y_LPARAM(lp) ((int)(short)HIWORD(lp))
#endif
