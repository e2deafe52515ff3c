// The classroom's own message box, styled by its layout: the select form
// (OK and cancel, the finish-class question, run modally) and the confirm
// form (one button, the notices, shown without a loop of its own and kept
// for the next notice). Its confirm button can end the class.
#pragma once

#include <windows.h>

#include <string>

#include "platform/soui/host_wnd.h"

class CLiveMessageBox : public SOUI::SHostDialog {
public:
    enum : INT_PTR { kResultOk = 1, kResultCancel = 2, kResultConfirm = 6 };

    CLiveMessageBox();
    // The select form.
    CLiveMessageBox(const std::wstring& message, const std::wstring& okText, const std::wstring& cancelText);

    // The confirm form (or, with confirmForm false, the select form without
    // its button texts); empties the OK and cancel texts, then updates.
    void SetConfirmContent(const std::wstring& message, const std::wstring& confirmText, bool confirmForm,
                           bool leaveOnConfirm);
    // Puts the texts that are not empty on their elements and shows the
    // buttons of the form.
    void UpdateContent();

    bool IsConfirmForm() const { return m_confirmForm; }
    bool LeavesOnConfirm() const { return m_leaveOnConfirm; }

    BEGIN_MSG_MAP_EX(CLiveMessageBox)
    MSG_WM_INITDIALOG(OnInitDialog)
    CHAIN_MSG_MAP(SOUI::SHostDialog)
    END_MSG_MAP()

    EVENT_MAP_BEGIN()
    EVENT_NAME_COMMAND(L"btn_ok", OnOk)
    EVENT_NAME_COMMAND(L"btn_canncel", OnCancel)
    EVENT_NAME_COMMAND(L"btn_confirm", OnConfirm)
    EVENT_MAP_END()

protected:
    BOOL OnInitDialog(HWND focus, LPARAM lParam);
    void OnOk();
    void OnCancel();
    void OnConfirm();
    // Hides the box, then ends it with the code.
    void HideAndEnd(INT_PTR code);
    void SetText(const wchar_t* name, const std::wstring& text);

    std::wstring m_message;
    std::wstring m_okText;
    std::wstring m_cancelText;
    bool m_confirmForm = false;
    std::wstring m_confirmText;
    bool m_leaveOnConfirm = false;
};
