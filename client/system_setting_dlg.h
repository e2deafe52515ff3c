// The system settings dialog of the main window's settings menu: three
// switches of the settings file that take effect at the next start (software
// rendering in the browser, no Media Foundation video capture, clearing the
// browser cache). "btn_ok" and "btn_cancel" both store the boxes, save the
// file and end with 1; "btn_close" stores nothing and ends with 2. After 1,
// IsChanged tells whether a stored value differs from what it was.
//
// UI thread only.
#pragma once

#include <windows.h>

#include "platform/soui/controls.h"
#include "platform/soui/host_wnd.h"

class CSystemSettingDlg : public SOUI::SHostDialog {
public:
    enum : INT_PTR { kResultApplied = 1, kResultClosed = 2 };

    CSystemSettingDlg();

    bool IsChanged() const { return m_changed; }

    BEGIN_MSG_MAP_EX(CSystemSettingDlg)
    MSG_WM_INITDIALOG(OnInitDialog)
    CHAIN_MSG_MAP(SOUI::SHostDialog)
    END_MSG_MAP()

    EVENT_MAP_BEGIN()
    EVENT_NAME_COMMAND(L"btn_ok", OnOK)
    EVENT_NAME_COMMAND(L"btn_cancel", OnOK)
    EVENT_NAME_COMMAND(L"btn_close", OnClose)
    EVENT_MAP_END()

protected:
    BOOL OnInitDialog(HWND focus, LPARAM lParam);
    void OnOK();
    void OnClose() { EndDialog(kResultClosed); }

private:
    bool m_changed = false;
    // Null when the layout has no such box.
    SOUI::SCheckBox* m_webgl = nullptr;
    SOUI::SCheckBox* m_disableMF = nullptr;
    SOUI::SCheckBox* m_clearCache = nullptr;
};
