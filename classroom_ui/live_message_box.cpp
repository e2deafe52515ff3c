#include "classroom_ui/live_message_box.h"

#include "roomvane/control_center.h"
#include "classroom/room/room_commands.h"
#include "platform/glog/glog.h"

CLiveMessageBox::CLiveMessageBox() : SOUI::SHostDialog(L"LAYOUT:XML_LIVEMESSAGEBOX") {}

CLiveMessageBox::CLiveMessageBox(const std::wstring& message, const std::wstring& okText,
                                 const std::wstring& cancelText)
    : SOUI::SHostDialog(L"LAYOUT:XML_LIVEMESSAGEBOX"), m_message(message), m_okText(okText), m_cancelText(cancelText)
{
}

void CLiveMessageBox::SetConfirmContent(const std::wstring& message, const std::wstring& confirmText, bool confirmForm,
                                        bool leaveOnConfirm)
{
    m_message = message;
    m_confirmText = confirmText;
    m_confirmForm = confirmForm;
    m_leaveOnConfirm = leaveOnConfirm;
    m_okText.clear();
    m_cancelText.clear();
    UpdateContent();
}

void CLiveMessageBox::SetText(const wchar_t* name, const std::wstring& text)
{
    if (text.empty())
        return;  // the layout's (or an earlier) text stays
    if (SOUI::SWindow* wnd = FindChildByName(name))
        wnd->SetWindowText(text.c_str());
}

void CLiveMessageBox::UpdateContent()
{
    if (!GetRoot())
        return;
    SetText(L"text_msg", m_message);
    SetText(L"text_ok", m_okText);
    SetText(L"text_canncel", m_cancelText);
    SetText(L"text_confirm", m_confirmText);
    if (SOUI::SWindow* confirm = FindChildByName(L"wnd_confirm"))
        confirm->SetVisible(m_confirmForm ? TRUE : FALSE, TRUE);
    if (SOUI::SWindow* select = FindChildByName(L"wnd_select"))
        select->SetVisible(m_confirmForm ? FALSE : TRUE, TRUE);
}

BOOL CLiveMessageBox::OnInitDialog(HWND, LPARAM)
{
    UpdateContent();
    CenterWindow();
    SetMsgHandled(FALSE);  // the dialog's own processing goes on
    return TRUE;
}

void CLiveMessageBox::HideAndEnd(INT_PTR code)
{
    ShowWindow(SW_HIDE);
    EndDialog(code);
}

void CLiveMessageBox::OnOk() { HideAndEnd(kResultOk); }

void CLiveMessageBox::OnCancel() { HideAndEnd(kResultCancel); }

void CLiveMessageBox::OnConfirm()
{
    HideAndEnd(kResultConfirm);
    if (!m_leaveOnConfirm)
        return;
    SControlCenter* center = SControlCenter::GetInstance();
    CRoomUILogic* commands = center ? center->GetRoomUILogic() : nullptr;
    if (!commands) {
        GLog::ErrorLog("CLiveMessageBox::OnConfirm: no room commands, the class is not left");
        return;
    }
    GLog::InfoLog("CLiveMessageBox::OnConfirm: the class ends");
    commands->OnCommand(UICMD_CLASS_FINISHED, 0);
}
