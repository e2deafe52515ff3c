// The classroom window's three layers: the real-window layer (an element of
// the window that holds the regions with native windows), the control layer
// (a layered pop-up moved over it, holding the controls of those regions)
// and the top layer (a colour-key pop-up over the whole window with the
// plug-in page buttons). Each passes the room's commands on to its regions.
//
// A layer finds its regions by element name and kit class name (an element
// of another class counts as missing) and reaches them through their command
// handler; the regions belong to the element tree.
#pragma once

#include <windows.h>

#include "classroom/room/room_commands.h"
#include "platform/soui/host_wnd.h"
#include "platform/soui/window.h"

namespace liveregions {

// One region slot: the element and its command handler, both null when the
// layout lacks the region.
struct SRegionSlot {
    SOUI::SWindow* wnd = nullptr;
    ICommandHandler* handler = nullptr;
    explicit operator bool() const { return handler != nullptr; }
};

// The element `name` under `root` when its kit class is `kitClass` and it
// takes commands; an empty slot (logged) otherwise.
SRegionSlot FindRegion(SOUI::SWindow* root, const wchar_t* name, const wchar_t* kitClass, const char* who);

}  // namespace liveregions

class CRealWndLayer : public SOUI::SWindow, public virtual ICommandHandler {
    SOUI_CLASS_NAME(CRealWndLayer, L"realWndLayer")
public:
    int OnCommand(unsigned id, INT_PTR param) override;
    // Orders the native windows of the regions from the top down.
    void RestackRealWindows();

    // The regions in forwarding order.
    enum Region {
        kTopRow,
        kTeacher,
        kRightPanel,
        kWebPage,
        kRemoteVideo,
        kCamera2,
        kCamera3,
        kOccupation,
        kPlugins,
        kRegionCount
    };
    const liveregions::SRegionSlot& GetRegion(Region region) const { return m_regions[region]; }
    // The layout included ("LAYOUT:XML_LAYER_REAL" or "_LC").
    const wchar_t* GetLayoutName() const { return m_layout; }

protected:
    int OnCreate(LPCREATESTRUCT cs);

    SOUI_MSG_MAP_BEGIN()
    MSG_WM_CREATE(OnCreate)
    SOUI_MSG_MAP_END()

    liveregions::SRegionSlot m_regions[kRegionCount];
    const wchar_t* m_layout = nullptr;
};

class CCtrlWndLayer : public SOUI::SHostWnd, public virtual ICommandHandler {
public:
    CCtrlWndLayer();
    int OnCommand(unsigned id, INT_PTR param) override;

    enum Region {
        kTopRow,
        kTeacher,
        kRightPanel,
        kCentreStatus,
        kRemoteVideo,
        kCamera2,
        kOccupation,
        kStartClass,
        kPlugins,
        kRegionCount
    };
    const liveregions::SRegionSlot& GetRegion(Region region) const { return m_regions[region]; }
    const SOUI::SStringW& GetLayoutName() const { return m_resName; }

    BEGIN_MSG_MAP_EX(CCtrlWndLayer)
    MSG_WM_INITDIALOG(OnInitDialog)
    MSG_WM_DESTROY(OnDestroy)
    CHAIN_MSG_MAP(SOUI::SHostWnd)
    END_MSG_MAP()

protected:
    BOOL OnInitDialog(HWND focus, LPARAM lParam);
    void OnDestroy() {}

    liveregions::SRegionSlot m_regions[kRegionCount];
};

class CTopWndLayer : public SOUI::SHostWnd, public virtual ICommandHandler {
public:
    CTopWndLayer();
    int OnCommand(unsigned id, INT_PTR param) override;
    const liveregions::SRegionSlot& GetPluginButtons() const { return m_pluginButtons; }

    BEGIN_MSG_MAP_EX(CTopWndLayer)
    MSG_WM_INITDIALOG(OnInitDialog)
    MSG_WM_DESTROY(OnDestroy)
    CHAIN_MSG_MAP(SOUI::SHostWnd)
    END_MSG_MAP()

protected:
    BOOL OnInitDialog(HWND focus, LPARAM lParam);
    void OnDestroy() {}

    liveregions::SRegionSlot m_pluginButtons;
};
