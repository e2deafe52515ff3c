// Hubvane's real-window handler: makes the native window of each "realwnd"
// element of its layouts by the element's "wndclass" (compared exactly):
//   "cefWebPage", "popupbrowserex"  a web page window, child of the host
//   "tavixwndplay"                  a web page window, a pop-up the host owns
//   "CRealWndDlg_VIDEOPREVIEW"      a plain host window of "LAYOUT:PAGE_LIVEVIDEO"
//   "pluginPage"                    the window of the tool in the element's
//                                   user data (a PluginHeader), none without
// and destroys what it made when the element goes. Any other class gets no
// window. The objects it makes are kept as the element's data and released
// through the kit's reference counting after their window is destroyed.
#pragma once

#include <windows.h>

#include "platform/soui/realwnd.h"

namespace SOUI {

class CSouiRealWndHandler : public IRealWndHandler {
public:
    CSouiRealWndHandler() = default;
    virtual ~CSouiRealWndHandler() = default;
    CSouiRealWndHandler(const CSouiRealWndHandler&) = delete;
    CSouiRealWndHandler& operator=(const CSouiRealWndHandler&) = delete;

    // IObjRef: the count starts at 1; the last Release deletes the handler.
    long AddRef() override;
    long Release() override;
    void OnFinalRelease() override;

    HWND OnRealWndCreate(SRealWnd* pRealWnd) override;
    void OnRealWndDestroy(SRealWnd* pRealWnd) override;
    // Not handled: the kit initialises, sizes and places the window itself.
    BOOL OnRealWndInit(SRealWnd* pRealWnd) override { return FALSE; }
    BOOL OnRealWndSize(SRealWnd* pRealWnd) override { return FALSE; }
    BOOL OnRealWndPosition(SRealWnd* pRealWnd, const CRect& rcWnd) override { return FALSE; }

private:
    volatile LONG m_refs = 1;
};

}  // namespace SOUI
