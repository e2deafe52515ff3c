/*
 * Shows three stored settings as check boxes and writes back the ones the user changed.
 * OnInitDialog finds the boxes and sets them from the configuration held by the login logic; OnOK
 * compares each box with the stored value through Apply, then saves. Both fetch the configuration
 * anew through Login and cope with its absence.
 */
#include "client/system_setting_dlg.h"

#include <memory>

#include "client/control_center.h"
#include "client/login_logic.h"
#include "common/config_ini.h"
#include "platform/glog/glog.h"

namespace {

CLoginLogic* Login()
{
    SControlCenter* center = SControlCenter::GetInstance();
    return center ? center->GetLoginLogic() : nullptr;
}

// Stores the box's state when it differs from the stored value; true when
// it did.
bool Apply(SOUI::SCheckBox* box, bool stored, CConfigIni& config, void (CConfigIni::*set)(bool))
{
    // A box the layout lacks counts as unchanged, so its stored value stays.
    if (!box)
        return false;
    const bool checked = box->IsChecked() != FALSE;
    if (checked == stored)
        return false;
    (config.*set)(checked);
    return true;
}

}  // namespace

CSystemSettingDlg::CSystemSettingDlg() : SOUI::SHostDialog(L"LAYOUT:XML_SYSTEMSETTING") {}

BOOL CSystemSettingDlg::OnInitDialog(HWND, LPARAM)
{
    m_webgl = FindChildByName2<SOUI::SCheckBox>(L"chk_webgl");
    m_disableMF = FindChildByName2<SOUI::SCheckBox>(L"chk_disablMF");
    m_clearCache = FindChildByName2<SOUI::SCheckBox>(L"chk_clearCache");
    CLoginLogic* login = Login();
    std::shared_ptr<CConfigIni> config = login ? login->GetConfig() : nullptr;
    // Without a configuration the boxes keep the state the layout gave them.
    if (config) {
        if (m_webgl)
            m_webgl->SetCheck(config->GetWebglCompatible() ? TRUE : FALSE);
        if (m_disableMF)
            m_disableMF->SetCheck(config->GetDisableMediaFoundationVideoCapture() ? TRUE : FALSE);
        if (m_clearCache)
            m_clearCache->SetCheck(config->GetClearCacheNextStart() ? TRUE : FALSE);
    }
    return 0;
}

void CSystemSettingDlg::OnOK()
{
    CLoginLogic* login = Login();
    std::shared_ptr<CConfigIni> config = login ? login->GetConfig() : nullptr;
    if (config) {
        // In this order, each on its own.
        if (Apply(m_webgl, config->GetWebglCompatible(), *config, &CConfigIni::SetWebglCompatible))
            m_changed = true;
        if (Apply(m_disableMF, config->GetDisableMediaFoundationVideoCapture(), *config,
                  &CConfigIni::SetDisableMediaFoundationVideoCapture))
            m_changed = true;
        if (Apply(m_clearCache, config->GetClearCacheNextStart(), *config, &CConfigIni::SetClearCacheNextStart))
            m_changed = true;
        // A non-null config implies a non-null login, so no further check is needed. Saving runs
        // even when no box differed.
        if (!login->SaveConfig())
            GLog::ErrorLog("CSystemSettingDlg::OnOK: the settings could not be saved");
    }
    // Reached without a configuration or after a failed save too, so this result alone does not
    // prove that anything was stored.
    EndDialog(kResultApplied);
}
