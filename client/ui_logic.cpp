/*
 * Passes requests to the main window through one helper that checks the stored handle first.
 */
#include "client/ui_logic.h"

#include "platform/glog/glog.h"

void CUILogic::OnMainDlgDestroyed(HWND mainDlg)
{
    // A late call for an older window must not clear a newer registration.
    if (mainDlg && mainDlg == m_mainDlg)
        m_mainDlg = nullptr;
}

void CUILogic::ShowHomePage() { _Send(UM_MAIN_SHOW_HOMEPAGE, "CUILogic::ShowHomePage"); }

void CUILogic::CheckAppUpdate() { _Send(UM_MAIN_CHECK_UPDATE, "CUILogic::CheckAppUpdate"); }

void CUILogic::_Send(UINT message, const char* who)
{
    if (!m_mainDlg || !IsWindow(m_mainDlg)) {
        GLog::InfoLogFmt("%s: no main window, nothing sent", who);
        return;
    }
    SendMessageW(m_mainDlg, message, 0, 0);
}
