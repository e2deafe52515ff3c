// The classroom window: one kit host over the work area that shows the
// loading view until the class room is ready, then the class room in three
// stacked layers. The classroom logic reaches it only through its command
// transport (`ILiveWindow`).
#pragma once

#include <windows.h>

#include "classroom/room/room_commands.h"
#include "classroom/ui_logic.h"
#include "platform/soui/host_wnd.h"

class CLiveDlg : public SOUI::SHostWnd, public ILiveWindow, public IUILogicOwner {
public:
    CLiveDlg();
    ~CLiveDlg() override;

    // ILiveWindow, IUILogicOwner
    HWND GetHwnd() override { return m_hWnd; }
    int GetScale() override { return SOUI::SHostWnd::GetScale(); }
    bool PostEvent(unsigned id, INT_PTR param) override;
    void SendEvent(unsigned id, INT_PTR param) override;
    void OnLayerCommand(int id, INT_PTR param1, INT_PTR param2) override {}
};
