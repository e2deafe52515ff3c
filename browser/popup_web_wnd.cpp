/*
 * Hosts a web page in a child real window that OnInitDialog creates, and copies the page's title
 * events into the caption. Constructor and destructor keep a set of live objects in step, and
 * OnClose raises a flag; FromClosedMessage checks both before it accepts a pointer that arrived in
 * a message. The address is read once, in OnInitDialog, so SetUrl has no effect after that.
 */
#include "browser/popup_web_wnd.h"

#include <set>

#include "browser/browser_events.h"
#include "browser/cef_wnd.h"
#include "platform/glog/glog.h"
#include "platform/soui/realwnd.h"

namespace TAVIX {

namespace {

// The pop-ups of this process (UI thread only).
std::set<PopupWebWnd*>& LivePopups()
{
    static std::set<PopupWebWnd*> popups;
    return popups;
}

const wchar_t kPageXml[] = L"<realwnd pos=\"0,0,-0,-0\" name=\"poptavixwindow\" wndclass=\"popupbrowserex\"/>";

}  // namespace

PopupWebWnd::PopupWebWnd() : SOUI::SHostWnd(L"LAYOUT:XML_POPUPBROWSER") { LivePopups().insert(this); }

PopupWebWnd::~PopupWebWnd() { LivePopups().erase(this); }

PopupWebWnd* PopupWebWnd::FromClosedMessage(WPARAM wParam, HWND owner)
{
    auto* candidate = reinterpret_cast<PopupWebWnd*>(wParam);
    auto& popups = LivePopups();
    // The pointer is only compared with the set's entries here; nothing is read through it until
    // it is known to be a live object.
    if (popups.find(candidate) == popups.end()) {
        GLog::ErrorLogFmt("PopupWebWnd::FromClosedMessage: no pop-up of this process, wParam=%p",
                          reinterpret_cast<void*>(wParam));
        return nullptr;
    }
    if (candidate->m_owner != owner || !candidate->m_closeRequested) {
        GLog::ErrorLogFmt("PopupWebWnd::FromClosedMessage: the pop-up is not closing for this owner, wParam=%p",
                          reinterpret_cast<void*>(wParam));
        return nullptr;
    }
    return candidate;
}

BOOL PopupWebWnd::OnInitDialog(HWND focus, LPARAM param)
{
    SOUI::SWindow* container = FindChildByName(L"webcontainer");
    SOUI::SWindow* element = container ? container->CreateChildren(kPageXml) : nullptr;
    auto* realWnd = dynamic_cast<SOUI::SRealWnd*>(element);
    // GetData is cast unchecked, so the real-window handler must have stored a CefWnd for this
    // element.
    m_page = realWnd ? static_cast<CefWnd*>(realWnd->GetData()) : nullptr;
    if (!m_page)
        GLog::ErrorLog("PopupWebWnd::OnInitDialog: no page window in webcontainer");

    // A work area of 0,40,1920,1080 gives a 1920 by 1040 window at 0,40.
    RECT workArea = {};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &workArea, 0);
    // the size of the work area, placed on it: centred on the primary work
    // area whatever the owner's position
    SetWindowPos(nullptr, workArea.left, workArea.top, workArea.right - workArea.left, workArea.bottom - workArea.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);

    m_title = FindChildByName2<SOUI::SStatic>(L"browtitle");
    if (m_page) {
        SOUI::SEventSet* events = m_page->GetEventSet();
        events->subscribeEvent(EventTitleChange::EventID, [this](SOUI::EventArgs* e) { return _OnPageTitle(e); });
        // pages in a pop-up cannot drive the client through the bridge
        events->subscribeEvent(EventWebViewNotify::EventID, [](SOUI::EventArgs*) { return true; });
        // Loading comes after both subscriptions, so the first page's events already meet these
        // handlers.
        if (!m_url.IsEmpty())
            m_page->LoadUrl(m_url);
    }
    SetForegroundWindow(m_hWnd);
    return 0;
}

bool PopupWebWnd::_OnPageTitle(SOUI::EventArgs* event)
{
    auto* title = static_cast<EventTitleChange*>(event);
    if (m_title)
        m_title->SetWindowText(title->title.c_str());
    return false;
}

void PopupWebWnd::OnClose()
{
    ShowWindow(SW_HIDE);
    // Set before the post, because FromClosedMessage refuses a pop-up without it.
    m_closeRequested = true;
    if (m_selfClosing) {
        // OnFinalMessage may drop the last reference during this call, so no member is touched
        // afterwards.
        DestroyWindow();
        return;
    }
    if (!::PostMessageW(m_owner, UM_POPUP_CLOSED, reinterpret_cast<WPARAM>(this), 0))
        GLog::ErrorLogFmt("PopupWebWnd::OnClose: the close request was not posted, error=%lu", GetLastError());
}

void PopupWebWnd::OnFinalMessage(HWND hwnd)
{
    if (m_selfClosing)
        Release();
}

}  // namespace TAVIX
