/*
 * Fills in the version line when the prompt starts, taking the number from the data centre's
 * stored update information.
 */
#include "client/new_update_dlg.h"

#include <string>

#include "client/control_center.h"
#include "client/data_center.h"
#include "platform/soui/app.h"

CNewUpdateDlg::CNewUpdateDlg() : SOUI::SHostDialog(L"LAYOUT:XML_NEWUPDATE") {}

BOOL CNewUpdateDlg::OnInitDialog(HWND, LPARAM)
{
    SOUI::SWindow* text = FindChildByName(L"textVersion");
    SOUI::SApplication* app = SOUI::SApplication::getSingletonPtr();
    if (!text || !app)
        return 0;
    SControlCenter* center = SControlCenter::GetInstance();
    CDataCenter* data = center ? center->GetDataCenter() : nullptr;
    // The version replaces the first "%s"; the text is never used as a format.
    std::wstring line = app->GetResProviderMgr().GetString(L"@string/newupdate_verdes_format").str();
    const size_t at = line.find(L"%s");
    // With version 2.1.0, "Version %s" becomes "Version 2.1.0"; without a data centre the
    // placeholder is cut out, and a text without it is shown as it stands.
    if (at != std::wstring::npos)
        line.replace(at, 2, data ? data->GetUpdateInfo().version : std::wstring());
    text->SetWindowText(line.c_str());
    return 0;
}
