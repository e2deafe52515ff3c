#include "classroom_ui/live_layers.h"

#include <cwchar>
#include <string>

#include "roomvane/control_center.h"
#include "classroom/model/layout_info.h"
#include "classroom/model/room_model.h"
#include "classroom_ui/camera_regions.h"
#include "classroom_ui/region.h"
#include "classroom_ui/share_regions.h"
#include "platform/glog/glog.h"
#include "platform/soui/realwnd.h"

namespace liveregions {

SRegionSlot FindRegion(SOUI::SWindow* root, const wchar_t* name, const wchar_t* kitClass, const char* who)
{
    SRegionSlot slot;
    SOUI::SWindow* wnd = root ? root->FindChildByName(name) : nullptr;
    if (!wnd) {
        GLog::InfoLogFmt("%s: no region %s", who, SOUI::S_CW2A(name).c_str());
        return slot;
    }
    if (wcscmp(wnd->GetObjectClass(), kitClass) != 0) {
        GLog::ErrorLogFmt("%s: region %s is a %s, not a %s", who, SOUI::S_CW2A(name).c_str(),
                          SOUI::S_CW2A(wnd->GetObjectClass()).c_str(), SOUI::S_CW2A(kitClass).c_str());
        return slot;
    }
    slot.handler = AsCommandHandler(wnd);
    if (!slot.handler) {
        GLog::ErrorLogFmt("%s: region %s takes no commands", who, SOUI::S_CW2A(name).c_str());
        return slot;
    }
    slot.wnd = wnd;
    return slot;
}

}  // namespace liveregions

namespace {

using liveregions::FindRegion;
using liveregions::SRegionSlot;

struct SRegionName {
    const wchar_t* name;
    const wchar_t* kitClass;
};

// The real-window layer's regions, in forwarding order.
const SRegionName kRealRegions[CRealWndLayer::kRegionCount] = {
    {L"top_realwnd", L"topRealWnd"},
    {L"teacher_realwnd", L"teacherRealWnd"},
    {L"right_realwnd", L"rightRealWnd"},
    {L"web_realwnd", L"webRealWnd"},
    {L"remotevideo_realwnd", L"remoteVideoRealWnd"},
    {L"camera2_realwnd", L"camera2RealWnd"},
    {L"camera3_realwnd", L"camera3RealWnd"},
    {L"occupation_realwnd", L"occupationRealWnd"},
    {L"plugin_realwnd", L"livePluginRealWnd"},
};

// The control layer's regions, in forwarding order (start class last).
const SRegionName kCtrlRegions[CCtrlWndLayer::kRegionCount] = {
    {L"top_ctrlwnd", L"topCtrlWnd"},
    {L"teacher_ctrlwnd", L"teacherCtrlWnd"},
    {L"right_ctrlwnd", L"rightCtrlWnd"},
    {L"centerstaus_ctrlwnd", L"centerStausCtrlWnd"},
    {L"remotevideo_ctrlwnd", L"remoteVideoCtrlWnd"},
    {L"camera2_ctrlwnd", L"camera2CtrlWnd"},
    {L"occupation_ctrlwnd", L"occupationCtrlWnd"},
    {L"startclass_ctrlwnd", L"startClassCtrlWnd"},
    {L"plugin_ctrlwnd", L"livePluginCtrlWnd"},
};

CRoomModel* RoomModel()
{
    SControlCenter* center = SControlCenter::GetInstance();
    return center ? center->GetRoomModel() : nullptr;
}

// The first native window held by a "realwnd" element in the region's tree.
HWND FindRegionWindow(SOUI::SWindow* wnd)
{
    if (!wnd)
        return nullptr;
    if (auto* real = dynamic_cast<SOUI::SRealWnd*>(wnd)) {
        HWND hwnd = real->GetRealHwnd(FALSE);
        if (hwnd)
            return hwnd;
    }
    for (int i = 0; i < wnd->GetChildrenCount(); ++i)
        if (HWND hwnd = FindRegionWindow(wnd->GetChild(i)))
            return hwnd;
    return nullptr;
}

// Places the region's native window directly below `previous` (at the top
// of its siblings when previous is null and atTopWithoutPrevious) and
// returns it; `previous` when the region has no live window or stays put.
HWND StackRegionBelow(const SRegionSlot& region, HWND previous, bool atTopWithoutPrevious)
{
    HWND hwnd = region ? FindRegionWindow(region.wnd) : nullptr;
    if (!hwnd || !IsWindow(hwnd))
        return previous;
    if (!previous && !atTopWithoutPrevious)
        return hwnd;
    SetWindowPos(hwnd, previous ? previous : HWND_TOP, 0, 0, 0, 0, SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
    return hwnd;
}

}  // namespace

// ---- CRealWndLayer

int CRealWndLayer::OnCreate(LPCREATESTRUCT)
{
    m_layout = g_bLcLayout ? L"LAYOUT:XML_LAYER_REAL_LC" : L"LAYOUT:XML_LAYER_REAL";
    std::wstring xml = std::wstring(L"<include src=\"") + m_layout + L"\"/>";
    if (!CreateChildren(xml.c_str()))
        GLog::ErrorLogFmt("CRealWndLayer::OnCreate: layout %s built no element", SOUI::S_CW2A(m_layout).c_str());
    for (int i = 0; i < kRegionCount; ++i)
        m_regions[i] = FindRegion(this, kRealRegions[i].name, kRealRegions[i].kitClass, "CRealWndLayer::OnCreate");
    SetMsgHandled(FALSE);  // the kit's own creation goes on
    return 0;
}

int CRealWndLayer::OnCommand(unsigned id, INT_PTR param)
{
    for (const SRegionSlot& region : m_regions)
        if (region)
            region.handler->OnCommand(id, param);
    if (id == UICMD_SHARE_STATE_CHANGED || id == UICMD_UPDATE_SHOW_HIGHMETER || id == UICMD_STU_SHARE_CHANGED)
        RestackRealWindows();
    return 0;
}

void CRealWndLayer::RestackRealWindows()
{
    // the camera regions stack their embedded helper windows, the remote
    // video its render window; any other region its first native window
    HWND previous = nullptr;
    for (Region camera : {kCamera3, kCamera2}) {
        const SRegionSlot& slot = m_regions[camera];
        if (auto* region = dynamic_cast<AHelperCameraRegion*>(slot.wnd))
            previous = region->StackBelow(previous);
        else
            previous = StackRegionBelow(slot, previous, false);
    }
    if (auto* remote = dynamic_cast<CRemoteVideoRealWnd*>(m_regions[kRemoteVideo].wnd))
        previous = remote->StackBelow(previous);
    else
        previous = StackRegionBelow(m_regions[kRemoteVideo], previous, true);
    previous = StackRegionBelow(m_regions[kWebPage], previous, false);
    // the plug-in region keeps its pages where they are
}

// ---- CCtrlWndLayer

CCtrlWndLayer::CCtrlWndLayer() : SOUI::SHostWnd(g_bLcLayout ? L"LAYOUT:XML_LAYER_CTRL_LC" : L"LAYOUT:XML_LAYER_CTRL") {}

BOOL CCtrlWndLayer::OnInitDialog(HWND, LPARAM)
{
    for (int i = 0; i < kRegionCount; ++i)
        m_regions[i] =
            FindRegion(GetRoot(), kCtrlRegions[i].name, kCtrlRegions[i].kitClass, "CCtrlWndLayer::OnInitDialog");
    CRoomModel* room = RoomModel();
    if (room && room->GetClassRoomStatus() == 1 && m_regions[kStartClass])
        m_regions[kStartClass].wnd->SetVisible(FALSE, TRUE);
    return TRUE;
}

int CCtrlWndLayer::OnCommand(unsigned id, INT_PTR param)
{
    for (int i = 0; i < kRegionCount; ++i)
        if (i != kStartClass && m_regions[i])
            m_regions[i].handler->OnCommand(id, param);
    CRoomModel* room = RoomModel();
    if (room && room->GetClassRoomStatus() == 0 && m_regions[kStartClass])
        m_regions[kStartClass].handler->OnCommand(id, param);
    return 0;
}

// ---- CTopWndLayer

CTopWndLayer::CTopWndLayer() : SOUI::SHostWnd(L"LAYOUT:XML_LAYER_TOP") {}

BOOL CTopWndLayer::OnInitDialog(HWND, LPARAM)
{
    m_pluginButtons = FindRegion(GetRoot(), L"plugin_ctrlwnd", L"livePluginCtrlWnd", "CTopWndLayer::OnInitDialog");
    return TRUE;
}

int CTopWndLayer::OnCommand(unsigned id, INT_PTR param)
{
    if (m_pluginButtons)
        m_pluginButtons.handler->OnCommand(id, param);
    CRoomModel* room = RoomModel();
    if (id == UICMD_UPDATE_LAYOUT) {
        GetRoot()->SetVisible(room && room->IsClassStarted() ? TRUE : FALSE, TRUE);
    } else if (id == UICMD_CLASS_STARTED) {
        if (room && room->IsClassStarted())
            GetRoot()->SetVisible(TRUE, TRUE);
    }
    return 0;
}
