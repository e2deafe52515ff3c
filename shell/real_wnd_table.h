// A real-window handler over a program's table: each row names a "wndclass"
// of the layouts' "realwnd" elements (compared exactly), how the element's
// native window is made and how it goes. A class without a row gets no
// window (logged); a row without a destroy step leaves the window to its
// owner.
#pragma once

#include <windows.h>

#include <cstddef>

#include "platform/soui/realwnd.h"

namespace SOUI {

struct SRealWndRow {
    const wchar_t* wndclass;
    HWND (*create)(SRealWnd* element);
    void (*destroy)(SRealWnd* element);
};

class CRealWndTable : public IRealWndHandler {
public:
    // `rows` stays valid for the handler's life (a program's static table).
    CRealWndTable(const SRealWndRow* rows, size_t count) : m_rows(rows), m_count(count) {}
    virtual ~CRealWndTable() = default;
    CRealWndTable(const CRealWndTable&) = delete;
    CRealWndTable& operator=(const CRealWndTable&) = delete;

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
    const SRealWndRow* _RowOf(SRealWnd* element) const;

    const SRealWndRow* m_rows;
    size_t m_count;
    volatile LONG m_refs = 1;
};

}  // namespace SOUI
