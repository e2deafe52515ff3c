// The classroom program's real-window handler: makes (or adopts) the native
// window of each "realwnd" element by its "wndclass" and destroys what it
// made when the element goes. Objects it made are released through the
// kit's reference counting after their native window is destroyed.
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
    // Not handled: the kit does its default.
    BOOL OnRealWndInit(SRealWnd* pRealWnd) override { return FALSE; }
    BOOL OnRealWndSize(SRealWnd* pRealWnd) override { return FALSE; }
    BOOL OnRealWndPosition(SRealWnd* pRealWnd, const CRect& rcWnd) override { return FALSE; }

private:
    volatile LONG m_refs = 1;
};

}  // namespace SOUI
