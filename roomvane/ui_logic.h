// The role UI logic: a small per-role policy object of the classroom window.
// It knows the window that owns it, shows message boxes over the window that
// is on top while its command policy is switched off, and carries the policy
// (enabled flag, busy guard) with three command entry points. The teacher and
// student variants behave the same; they exist so a role can be told apart by
// type. UI thread only.
#pragma once

#include <windows.h>

#include <vector>

// The classroom window as the role UI logic sees it.
class IUILogicOwner {
public:
    virtual HWND GetHwnd() = 0;
    virtual void OnLayerCommand(int id, INT_PTR param1, INT_PTR param2) = 0;

protected:
    ~IUILogicOwner() = default;
};

class CUILogic {
public:
    CUILogic() = default;
    virtual ~CUILogic() = default;
    CUILogic(const CUILogic&) = delete;
    CUILogic& operator=(const CUILogic&) = delete;

    virtual void Enable(int enabled) { m_enabled = enabled; }
    // Runs while enabled and not already running one.
    virtual void OnMutexCommand(int id, INT_PTR param1, INT_PTR param2);
    // Runs while enabled; id 7 first notifies the owner's layers.
    virtual void OnNormalCommand(int id, INT_PTR param1, INT_PTR param2);
    virtual void OnCommand(int id, INT_PTR param1, INT_PTR param2);
    // The owner's layer command 1; always 1.
    virtual int NotifyOwnerLayer(INT_PTR param1, INT_PTR param2);

    void SetOwnerWindow(IUILogicOwner* owner) { m_owner = owner; }
    bool IsEnabled() const { return m_enabled != 0; }
    // The last stacked window, else the owner's window (null without owner).
    HWND GetTopWindow() const;
    // The kit's message box over the top window, with the command policy off
    // for its duration; the box's answer.
    int MessageBox(const wchar_t* text, const wchar_t* caption, unsigned type);
    // Stacks a window on top (moving it there when already stacked).
    void PushTopWindow(HWND window);
    void RemoveTopWindow(HWND window);

private:
    int m_enabled = 1;
    int m_notBusy = 1;
    IUILogicOwner* m_owner = nullptr;
    std::vector<HWND> m_topWindows;
};

class CUILogic_Student : public virtual CUILogic {
public:
    ~CUILogic_Student() override = default;
};

class CUILogic_Teacher : public virtual CUILogic {
public:
    ~CUILogic_Teacher() override = default;
};

// The role's logic for a login identity: 0 a student's, 1 the teacher's; any
// other identity gets none (null, logged), and the program must not start a
// classroom window without one.
CUILogic* CreateUILogicForIdentity(int identity);
