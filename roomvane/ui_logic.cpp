/*
 * Gates commands behind an enabled flag, keeps a stack of windows and builds the logic object for
 * an identity. MessageBox joins the first two: it switches the flag off, so that OnMutexCommand
 * and OnNormalCommand return early until the box closes, and takes its parent window from the
 * stack. OnCommand does not look at the flag.
 */
#include "roomvane/ui_logic.h"

#include <algorithm>

#include "platform/glog/glog.h"
#include "platform/soui/app.h"

namespace {

const int kLayerCommandId = 7;

// Restores the enabled value it saved, however the scope is left.
class CEnabledRestore {
public:
    CEnabledRestore(CUILogic& logic, bool enabled) : m_logic(logic), m_enabled(enabled) {}
    ~CEnabledRestore() { m_logic.Enable(m_enabled ? 1 : 0); }
    CEnabledRestore(const CEnabledRestore&) = delete;
    CEnabledRestore& operator=(const CEnabledRestore&) = delete;

private:
    CUILogic& m_logic;
    bool m_enabled;
};

}  // namespace

void CUILogic::OnMutexCommand(int id, INT_PTR param1, INT_PTR param2)
{
    if (!m_enabled || !m_notBusy)
        return;
    // While this is 0, a nested call returns at the check above.
    m_notBusy = 0;
    GLog::InfoLogFmt("OnMutexCommand(id[%d])\n", id);
    m_notBusy = 1;
}

void CUILogic::OnNormalCommand(int id, INT_PTR param1, INT_PTR param2)
{
    if (!m_enabled)
        return;
    if (id == kLayerCommandId)
        NotifyOwnerLayer(param1, param2);
    GLog::InfoLogFmt("OnNormalCommand(id[%d])\n", id);
}

void CUILogic::OnCommand(int id, INT_PTR param1, INT_PTR param2) { GLog::InfoLogFmt("OnCommand(id[%d])\n", id); }

int CUILogic::NotifyOwnerLayer(INT_PTR param1, INT_PTR param2)
{
    if (m_owner)
        m_owner->OnLayerCommand(1, 0, 0);
    else
        GLog::ErrorLog("CUILogic::NotifyOwnerLayer: no owner window");
    return 1;
}

HWND CUILogic::GetTopWindow() const
{
    if (!m_topWindows.empty())
        return m_topWindows.back();
    return m_owner ? m_owner->GetHwnd() : nullptr;
}

int CUILogic::MessageBox(const wchar_t* text, const wchar_t* caption, unsigned type)
{
    // The old state is saved before Enable(0). A box opened from within another saves false and
    // restores false, so commands stay off until the outer one closes.
    CEnabledRestore restore(*this, IsEnabled());
    Enable(0);
    return static_cast<int>(SOUI::SMessageBox(GetTopWindow(), text, caption, type));
}

void CUILogic::PushTopWindow(HWND window)
{
    // Removing first keeps each window in the stack at most once, so RemoveTopWindow needs to
    // erase only one entry.
    RemoveTopWindow(window);
    m_topWindows.push_back(window);
}

void CUILogic::RemoveTopWindow(HWND window)
{
    auto it = std::find(m_topWindows.begin(), m_topWindows.end(), window);
    if (it != m_topWindows.end())
        m_topWindows.erase(it);
}

// The caller owns the returned object.
CUILogic* CreateUILogicForIdentity(int identity)
{
    if (identity == 0)
        return new CUILogic_Student();
    if (identity == 1)
        return new CUILogic_Teacher();
    GLog::ErrorLogFmt("CreateUILogicForIdentity: no role for this identity, identity=%d", identity);
    return nullptr;
}
