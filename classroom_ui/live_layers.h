// The classroom window's three layers: the real-window layer (an element of
// the window that holds the regions with native windows), the control layer
// (a layered pop-up moved over it, holding the controls of those regions)
// and the top layer (a colour-key pop-up over the whole window with the
// plug-in page buttons). Each passes the room's commands on to its regions.
#pragma once

#include <windows.h>

#include "classroom/room/room_commands.h"
#include "platform/soui/host_wnd.h"
#include "platform/soui/window.h"

class CRealWndLayer : public SOUI::SWindow, public virtual ICommandHandler {
    SOUI_CLASS_NAME(CRealWndLayer, L"realWndLayer")
public:
    int OnCommand(unsigned id, INT_PTR param) override;
    // Orders the native windows of the regions from the top down.
    void RestackRealWindows();
};

class CCtrlWndLayer : public SOUI::SHostWnd, public virtual ICommandHandler {
public:
    CCtrlWndLayer();
    int OnCommand(unsigned id, INT_PTR param) override;
};

class CTopWndLayer : public SOUI::SHostWnd, public virtual ICommandHandler {
public:
    CTopWndLayer();
    int OnCommand(unsigned id, INT_PTR param) override;
};
