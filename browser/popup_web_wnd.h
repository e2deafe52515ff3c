// A top-level window that shows one web page over the work area, with the
// page's title and a close button (layout "LAYOUT:XML_POPUPBROWSER": the
// container "webcontainer", the static text "browtitle", the button
// "btn_close"). The page's bridge calls are swallowed.
//
// The creator sets the address and the owner, creates the window as a pop-up
// (Create(owner, WS_POPUP, 0, 0, 0, 0, 0)), sends it WM_INITDIALOG and shows it.
// Closing hides it and then, by the form chosen before creation:
// - posts UM_POPUP_CLOSED (wParam = the object) to the owner, which destroys
//   the window and releases the object; the owner takes the object only
//   through FromClosedMessage, so a message from anywhere else frees nothing;
// - self-closing: destroys its own window (the page's browser closes with it)
//   and releases itself after its final message; nothing is posted.
#pragma once

#include "platform/soui/controls.h"
#include "platform/soui/host_wnd.h"

namespace TAVIX {

class CefWnd;

class PopupWebWnd : public SOUI::SHostWnd {
public:
    PopupWebWnd();
    ~PopupWebWnd() override;

    void SetUrl(const SOUI::SStringW& url) { m_url = url; }
    void SetOwnerHwnd(HWND owner) { m_owner = owner; }
    // Before creation: the window closes for good by itself (see above).
    void SetSelfClosing(bool selfClosing) { m_selfClosing = selfClosing; }
    CefWnd* GetPage() const { return m_page; }

    // For the owner's UM_POPUP_CLOSED handler: the pop-up the message names,
    // when it is a live pop-up of this process, owned by `owner`, that has
    // asked to be closed; null (logged) for anything else.
    static PopupWebWnd* FromClosedMessage(WPARAM wParam, HWND owner);

    BEGIN_MSG_MAP_EX(PopupWebWnd)
    MSG_WM_INITDIALOG(OnInitDialog)
    MESSAGE_HANDLER_EX(WM_MOUSEWHEEL, OnMouseWheel)
    CHAIN_MSG_MAP(SOUI::SHostWnd)
    END_MSG_MAP()

    EVENT_MAP_BEGIN()
    EVENT_NAME_COMMAND(L"btn_close", OnClose)
    EVENT_MAP_END()

protected:
    BOOL OnInitDialog(HWND focus, LPARAM param);
    LRESULT OnMouseWheel(UINT msg, WPARAM wParam, LPARAM lParam) { return 0; }
    void OnClose();
    void OnFinalMessage(HWND hwnd) override;

private:
    bool _OnPageTitle(SOUI::EventArgs* event);

    CefWnd* m_page = nullptr;
    SOUI::SAutoRefPtr<SOUI::SStatic> m_title;
    SOUI::SStringW m_url;
    HWND m_owner = nullptr;
    bool m_selfClosing = false;
    bool m_closeRequested = false;
};

}  // namespace TAVIX
