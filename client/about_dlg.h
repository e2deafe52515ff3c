// The about box of the main window's settings menu: the client's title,
// description and version, and the update offer when the client web API
// made one. Ends with 1 when the user asks for the update, 2 otherwise.
//
// UI thread only.
#pragma once

#include <windows.h>

#include "platform/soui/host_wnd.h"

class CAboutDlg : public SOUI::SHostDialog {
public:
    enum : INT_PTR { kResultUpdate = 1, kResultClosed = 2 };

    CAboutDlg();

    BEGIN_MSG_MAP_EX(CAboutDlg)
    MSG_WM_INITDIALOG(OnInitDialog)
    CHAIN_MSG_MAP(SOUI::SHostDialog)
    END_MSG_MAP()

    EVENT_MAP_BEGIN()
    EVENT_NAME_COMMAND(L"btn_doUpdate", OnDoUpdate)
    EVENT_NAME_COMMAND(L"btn_doConfirm", OnClose)
    EVENT_NAME_COMMAND(L"btn_close", OnClose)
    EVENT_MAP_END()

protected:
    BOOL OnInitDialog(HWND focus, LPARAM lParam);
    // The update button and its note when an update is offered, the
    // confirm button and the up-to-date note otherwise.
    void ShowUpdateButtons();
    void OnDoUpdate() { EndDialog(kResultUpdate); }
    void OnClose() { EndDialog(kResultClosed); }
};
