/*
 * Answers the kit's requests for native windows by looking up the element's class name in the
 * program's table and calling that row's function. Creation and destruction use the same lookup,
 * so both reach the same row as long as the class name stays the same.
 */
#include "shell/real_wnd_table.h"

#include "platform/glog/glog.h"

namespace SOUI {

long CRealWndTable::AddRef() { return InterlockedIncrement(&m_refs); }

long CRealWndTable::Release()
{
    // The result is kept in a local because the object may already be deleted when it is returned.
    long n = InterlockedDecrement(&m_refs);
    if (n == 0)
        OnFinalRelease();
    return n;
}

void CRealWndTable::OnFinalRelease() { delete this; }

const SRealWndRow* CRealWndTable::_RowOf(SRealWnd* element) const
{
    const SStringW& cls = element->GetRealWndParam().m_strClassName;
    // The first match wins, so a second row with the same class is never reached.
    for (size_t i = 0; i < m_count; ++i)
        if (cls == m_rows[i].wndclass)
            return &m_rows[i];
    return nullptr;
}

HWND CRealWndTable::OnRealWndCreate(SRealWnd* pRealWnd)
{
    if (!pRealWnd)
        return nullptr;
    // A row without a create function gives no window and, unlike an unknown class, no log line.
    if (const SRealWndRow* row = _RowOf(pRealWnd))
        return row->create ? row->create(pRealWnd) : nullptr;
    GLog::InfoLogFmt("CSouiRealWndHandler::OnRealWndCreate: unknown wndclass %s, name=%s",
                     S_CW2A(pRealWnd->GetRealWndParam().m_strClassName).c_str(), S_CW2A(pRealWnd->GetName()).c_str());
    return nullptr;
}

void CRealWndTable::OnRealWndDestroy(SRealWnd* pRealWnd)
{
    if (!pRealWnd)
        return;
    const SRealWndRow* row = _RowOf(pRealWnd);
    if (row && row->destroy)
        row->destroy(pRealWnd);
}

}  // namespace SOUI
