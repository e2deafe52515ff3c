/*
 * Fills the about dialog when it is initialised, then shows either the update controls or the
 * plain confirm controls, depending on what the login logic reports. If the control center or its
 * parts are absent, the dialog still opens, with an empty version and the confirm controls.
 */
#include "client/about_dlg.h"

#include <string>

#include "client/control_center.h"
#include "client/data_center.h"
#include "client/login_logic.h"
#include "platform/glog/glog.h"
#include "platform/soui/app.h"
#include "shell/texts.h"

namespace {

using TAVIX::Text;

// The resource text with its first "%s" replaced by `value`; the text is
// never used as a format.
std::wstring TextWith(const wchar_t* id, const std::wstring& value)
{
    // Works by position: with the text "v%s" and the value "1.2", `at` is 1 and the two characters
    // there give way to "1.2". A text without "%s" is returned unchanged and the value is dropped.
    std::wstring text = Text(id);
    const size_t at = text.find(L"%s");
    if (at != std::wstring::npos)
        text.replace(at, 2, value);
    return text;
}

// A name the layout does not have is skipped silently.
void SetText(SOUI::SHostWnd& host, const wchar_t* name, const std::wstring& text)
{
    if (SOUI::SWindow* window = host.FindChildByName(name))
        window->SetWindowText(text.c_str());
}

void SetVisible(SOUI::SHostWnd& host, const wchar_t* name, bool visible)
{
    if (SOUI::SWindow* window = host.FindChildByName(name))
        window->SetVisible(visible ? TRUE : FALSE, TRUE);
}

}  // namespace

CAboutDlg::CAboutDlg() : SOUI::SHostDialog(L"LAYOUT:XML_ABOUT") {}

BOOL CAboutDlg::OnInitDialog(HWND, LPARAM)
{
    SControlCenter* center = SControlCenter::GetInstance();
    CDataCenter* data = center ? center->GetDataCenter() : nullptr;
    const std::wstring version = TextWith(L"@string/about_ver_format", data ? data->GetFileVersion() : L"");
    const std::wstring description = Text(L"@string/about_des");
    SetText(*this, L"textVersion", description + L" " + version);
    SetText(*this, L"textTitle", Text(L"@string/about_title"));
    ShowUpdateButtons();
    return 0;
}

// Both pairs are set from one flag, so they are always opposite, whatever visibility the layout
// gave them.
void CAboutDlg::ShowUpdateButtons()
{
    SControlCenter* center = SControlCenter::GetInstance();
    CLoginLogic* login = center ? center->GetLoginLogic() : nullptr;
    const bool offered = login && login->HasNewVersion();
    SetVisible(*this, L"btn_doUpdate", offered);
    SetVisible(*this, L"updateTip_yes", offered);
    SetVisible(*this, L"btn_doConfirm", !offered);
    SetVisible(*this, L"updateTip_no", !offered);
}
