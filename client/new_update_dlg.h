// The new-version prompt of an offered update: the offered version, update
// now (1) or later (2).
//
// UI thread only.
#pragma once

#include <windows.h>

#include "platform/soui/host_wnd.h"

class CNewUpdateDlg : public SOUI::SHostDialog {
public:
    enum : INT_PTR { kResultUpdateNow = 1, kResultLater = 2 };

    CNewUpdateDlg();

    BEGIN_MSG_MAP_EX(CNewUpdateDlg)
    MSG_WM_INITDIALOG(OnInitDialog)
    CHAIN_MSG_MAP(SOUI::SHostDialog)
    END_MSG_MAP()

    EVENT_MAP_BEGIN()
    EVENT_NAME_COMMAND(L"btn_updateNow", OnUpdateNow)
    EVENT_NAME_COMMAND(L"btn_updateLater", OnLater)
    EVENT_NAME_COMMAND(L"btn_close", OnLater)
    EVENT_MAP_END()

protected:
    BOOL OnInitDialog(HWND focus, LPARAM lParam);
    void OnUpdateNow() { EndDialog(kResultUpdateNow); }
    void OnLater() { EndDialog(kResultLater); }
};
