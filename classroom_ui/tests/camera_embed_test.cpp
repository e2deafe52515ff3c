// The helper camera regions with real helpers: the controller's two helper
// links started as the program starts them (real Linkvane.exe over real
// pipes, kept alive by heart beats), and decoy processes (the stand-in tool
// program) whose windows are titled "Linkvane" too. The regions live in the
// real-window layer's real layout, in a shown host.
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "classroom/model/ui_commands.h"
#include "classroom_ui/camera_regions.h"
#include "classroom_ui/live_layers.h"
#include "classroom_ui/real_wnd_handler.h"
#include "roomvane/roomvane_app.h"
#include "classroom_ui/share_regions.h"
#include "classroom_ui/tests/tiles_rig.h"
#include "media/helper_process_wrap.h"
#include "media/process_msg_helper.h"
#include "platform/rtcsdk/rtc_sdk.h"
#include "tests/harness/paint_child_client.h"
#include "tests/support/broker.h"
#include "tests/support/peer_process.h"

using namespace tilestest;

namespace {

const unsigned kHelperWaitMs = 30000;

struct SWindowSearch {
    DWORD pid;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectLinkvaneWindows(HWND hwnd, LPARAM param)
{
    auto* search = reinterpret_cast<SWindowSearch*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(hwnd, &owner);
    wchar_t title[64] = {0};
    GetWindowTextW(hwnd, title, 64);
    if (owner == search->pid && std::wstring(title) == L"Linkvane")
        search->found.push_back(hwnd);
    return TRUE;
}

// The top-level windows of `pid` titled "Linkvane".
std::vector<HWND> LinkvaneWindowsOf(DWORD pid)
{
    SWindowSearch search{pid, {}};
    EnumWindows(CollectLinkvaneWindows, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

bool IsTopLevel(HWND hwnd) { return GetAncestor(hwnd, GA_PARENT) == GetDesktopWindow(); }

// A stand-in tool process whose one window is titled "Linkvane".
class CDecoy {
public:
    ~CDecoy() { End(); }
    bool Start(const std::wstring& exeName)
    {
        const std::wstring folder = vanetest::ProgramFolder() + L"camera_decoy\\";
        CreateDirectoryW(folder.c_str(), nullptr);
        if (!CopyFileW((vanetest::ProgramFolder() + L"faketool.exe").c_str(), (folder + exeName).c_str(), FALSE))
            return false;
        const std::wstring ini = folder + L"faketool.ini";
        WritePrivateProfileStringW(exeName.c_str(), L"title", L"Linkvane", ini.c_str());
        WritePrivateProfileStringW(exeName.c_str(), L"lifetimeMs", L"240000", ini.c_str());
        m_process = vanetest::StartProgram(folder + exeName, L"", &m_pid, folder);
        if (!m_process)
            return false;
        return vanetest::WaitUntil([this] { return !LinkvaneWindowsOf(m_pid).empty(); }, kHelperWaitMs);
    }
    HWND Window() const
    {
        std::vector<HWND> found = LinkvaneWindowsOf(m_pid);
        return found.empty() ? nullptr : found.front();
    }
    void End()
    {
        if (!m_process)
            return;
        TerminateProcess(m_process, 0);
        WaitForSingleObject(m_process, 10000);
        CloseHandle(m_process);
        m_process = nullptr;
    }

private:
    HANDLE m_process = nullptr;
    DWORD m_pid = 0;
};

class CameraEmbed : public CTilesTest {
protected:
    static void SetUpTestSuite()
    {
        CTilesTest::SetUpTestSuite();
        SOUI::SApplication& app = App();
        app.RegisterWindowClass<CCamera2CtrlWnd>();
        app.RegisterWindowClass<CCamera2RealWnd>();
        app.RegisterWindowClass<CCamera3RealWnd>();
        app.RegisterWindowClass<CRemoteVideoCtrlWnd>();
        app.RegisterWindowClass<CRemoteVideoRealWnd>();
        app.RegisterWindowClass<CStartClassCtrlWnd>();
        app.RegisterWindowClass<CRealWndLayer>();
        auto* handler = new SOUI::CSouiRealWndHandler;
        app.SetRealWndHandler(handler);
        handler->Release();
    }

    void TearDown() override
    {
        m_hosts.DestroyAll();
        if (SControlCenter* center = SControlCenter::GetInstance())
            StopHelperProcesses(*center);
        m_stopBeats = true;
        if (m_beats.joinable())
            m_beats.join();
        CTilesTest::TearDown();
    }

    // Both helpers started as the program starts them, with heart beats.
    void StartHelpers()
    {
        SControlCenter* center = SControlCenter::GetInstance();
        ASSERT_TRUE(StartHelperProcesses(*center));
        std::shared_ptr<CMainProcessMsgMgrHelper> camera2 = center->GetCamera2HelperMsgMgr();
        std::shared_ptr<CMainProcessMsgMgrHelper> recording = center->GetRecordingHelperMsgMgr();
        m_beats = std::thread([this, camera2, recording] {
            while (!m_stopBeats) {
                camera2->SendHeartBeat();
                recording->SendHeartBeat();
                for (int i = 0; i < 20 && !m_stopBeats; ++i)
                    Sleep(100);
            }
        });
        for (const auto& wrap : {center->GetHelperProcessWrap(), center->GetHelperProcessWrap2()}) {
            const DWORD pid = wrap->GetProcessId();
            ASSERT_TRUE(vanetest::WaitUntil([pid] { return !LinkvaneWindowsOf(pid).empty(); }, kHelperWaitMs))
                << "no helper window of " << pid;
        }
    }

    // The real-window layer's real layout in a shown host.
    CRealWndLayer* MakeLayer()
    {
        m_host = MakeHost("<SOUI size=\"1000,700\"><root>"
                          "<realWndLayer name=\"realWndlayer\" pos=\"0,0,-0,-0\"/>"
                          "</root></SOUI>",
                          true, 40, 40);
        return m_host->FindChildByName2<CRealWndLayer>(L"realWndlayer");
    }

    // The region's rectangle on the screen.
    RECT ScreenRect(SOUI::SWindow* region)
    {
        RECT rc = region->GetWindowRect();
        MapWindowPoints(m_host->m_hWnd, nullptr, reinterpret_cast<POINT*>(&rc), 2);
        return rc;
    }

    void ExpectEmbedded(HWND helper, SOUI::SWindow* region)
    {
        ASSERT_TRUE(IsWindow(helper));
        EXPECT_EQ(m_host->m_hWnd, GetParent(helper));
        const LONG_PTR style = GetWindowLongPtrW(helper, GWL_STYLE);
        EXPECT_TRUE(style & WS_CHILD);
        EXPECT_FALSE(style & WS_CAPTION);
        EXPECT_FALSE(style & WS_POPUP);
        RECT seen = {};
        GetWindowRect(helper, &seen);
        const RECT want = ScreenRect(region);
        EXPECT_TRUE(EqualRect(&seen, &want))
            << "helper at " << seen.left << "," << seen.top << "-" << seen.right << "," << seen.bottom << ", region at "
            << want.left << "," << want.top << "-" << want.right << "," << want.bottom;
        EXPECT_TRUE(IsWindowVisible(helper)) << "shown with its region";
    }

    SOUI::SAutoRefPtr<SOUI::SHostWnd> m_host;
    std::thread m_beats;
    std::atomic<bool> m_stopBeats{false};
};

}  // namespace

// Regions made before the helpers start find their windows on the next
// command and embed only them; a decoy titled "Linkvane" stays top-level.
// With both embedded, 26 stacks the third camera above the second, the
// remote video below them; StackBelow (null) moves nothing. A helper that
// dies leaves its region empty, and a new "Linkvane" window of another
// process is not adopted.
TEST_F(CameraEmbed, RegionsEmbedOnlyTheRunningHelpersWindows)
{
    Enter(1);
    m_room->GetTeacher()->SetShowHighmeter(true);
    CDecoy decoy;
    ASSERT_TRUE(decoy.Start(L"decoy.exe"));
    CRealWndLayer* layer = MakeLayer();
    ASSERT_NE(nullptr, layer);
    auto* camera2 = dynamic_cast<CCamera2RealWnd*>(layer->GetRegion(CRealWndLayer::kCamera2).wnd);
    auto* camera3 = dynamic_cast<CCamera3RealWnd*>(layer->GetRegion(CRealWndLayer::kCamera3).wnd);
    auto* remote = dynamic_cast<CRemoteVideoRealWnd*>(layer->GetRegion(CRealWndLayer::kRemoteVideo).wnd);
    ASSERT_TRUE(camera2 && camera3 && remote && remote->GetRenderWnd());
    layer->OnCommand(UICMD_UPDATE_LAYOUT, 0);
    EXPECT_EQ(nullptr, camera2->GetHelperWnd()) << "no helper yet: the decoy is not taken";

    ASSERT_NO_FATAL_FAILURE(StartHelpers());
    SControlCenter* center = SControlCenter::GetInstance();
    const DWORD pid2 = center->GetHelperProcessWrap()->GetProcessId();
    const DWORD pid3 = center->GetHelperProcessWrap2()->GetProcessId();
    layer->OnCommand(UICMD_UPDATE_SHOW_HIGHMETER, 0);
    ASSERT_TRUE(camera2->IsVisible(TRUE));
    const HWND helper2 = camera2->GetHelperWnd();
    ASSERT_EQ(LinkvaneWindowsOf(pid2).size(), 0u) << "embedded: no more top-level";
    DWORD owner = 0;
    GetWindowThreadProcessId(helper2, &owner);
    EXPECT_EQ(pid2, owner);
    ExpectEmbedded(helper2, camera2);
    EXPECT_TRUE(IsTopLevel(decoy.Window()));
    EXPECT_FALSE(GetWindowLongPtrW(decoy.Window(), GWL_STYLE) & WS_CHILD);

    m_room->SetLocalRecording(true);
    layer->OnCommand(UICMD_LOCAL_RECORDING, 0);
    const HWND helper3 = camera3->GetHelperWnd();
    GetWindowThreadProcessId(helper3, &owner);
    EXPECT_EQ(pid3, owner);
    ExpectEmbedded(helper3, camera3);

    // the order after 26: third camera, second camera, remote video
    const HWND render = remote->GetRenderWnd()->m_hWnd;
    for (HWND h : {render, helper2, helper3})
        SetWindowPos(h, HWND_TOP, 0, 0, 0, 0, SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
    layer->OnCommand(UICMD_UPDATE_SHOW_HIGHMETER, 0);
    EXPECT_EQ(helper2, GetWindow(helper3, GW_HWNDNEXT));
    EXPECT_EQ(render, GetWindow(helper2, GW_HWNDNEXT));
    // StackBelow (null) returns the helper window where it is
    const HWND above = GetWindow(helper2, GW_HWNDPREV);
    EXPECT_EQ(helper2, camera2->StackBelow(nullptr));
    EXPECT_EQ(above, GetWindow(helper2, GW_HWNDPREV));

    // the second-camera helper dies; another "Linkvane" window appears
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid2);
    ASSERT_NE(nullptr, process);
    TerminateProcess(process, 1);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process, kHelperWaitMs));
    CloseHandle(process);
    ASSERT_TRUE(vanetest::WaitUntil([&] { return !center->GetHelperProcessWrap()->IsProcessRunning(); }, 10000));
    CDecoy late;
    ASSERT_TRUE(late.Start(L"latedecoy.exe"));
    for (unsigned id : {UICMD_UPDATE_LAYOUT, UICMD_UPDATE_SHOW_HIGHMETER})
        layer->OnCommand(id, 0);
    EXPECT_EQ(0u, camera2->GetHelperProcessId());
    EXPECT_EQ(nullptr, camera2->GetHelperWnd());
    EXPECT_EQ(nullptr, camera2->GetHelperElement()->GetRealHwnd(TRUE));
    EXPECT_TRUE(IsTopLevel(late.Window()));
    EXPECT_TRUE(IsTopLevel(decoy.Window()));
    // the recording helper's region keeps its own
    EXPECT_EQ(helper3, camera3->GetHelperWnd());
    EXPECT_EQ(m_host->m_hWnd, GetParent(helper3));
}

// Once the second-camera helper has joined and opened its camera, the screen
// shows the helper's synthetic camera picture (its uid's colour) inside the
// second-camera region of our window.
TEST_F(CameraEmbed, EmbeddedHelperShowsItsCameraInsideTheRegion)
{
    vanetest::BrokerFixture broker;
    ASSERT_NO_FATAL_FAILURE(vanetest::SetUpBroker(broker));
    Enter(1);
    m_room->GetTeacher()->SetShowHighmeter(true);
    CRealWndLayer* layer = MakeLayer();
    ASSERT_NE(nullptr, layer);
    auto* camera2 = dynamic_cast<CCamera2RealWnd*>(layer->GetRegion(CRealWndLayer::kCamera2).wnd);
    ASSERT_NE(nullptr, camera2);
    ASSERT_NO_FATAL_FAILURE(StartHelpers());
    layer->OnCommand(UICMD_UPDATE_SHOW_HIGHMETER, 0);
    const HWND helper = camera2->GetHelperWnd();
    ASSERT_NO_FATAL_FAILURE(ExpectEmbedded(helper, camera2));

    std::shared_ptr<CMainProcessMsgMgrHelper> link = SControlCenter::GetInstance()->GetCamera2HelperMsgMgr();
    const uint32_t uid = 2002;
    link->SendShareScreenMaxEncodingSize(320, 180);
    link->SendSetCamera(L"vcam-0");
    link->SendRtcLoginInfo(1, L"app1", "class-embed", uid, "tok-2002");
    link->SendJoinRtc();
    link->SendOpenCamera(true, m_host->m_hWnd);
    const RECT region = camera2->GetWindowRect();
    const int x = (region.left + region.right) / 2;
    const int y = (region.top + region.bottom) / 2;
    const COLORREF want = static_cast<COLORREF>(agora::rtc::SyntheticVideoColour(uid));
    EXPECT_TRUE(vanetest::WaitForPixelRepainting(m_host->m_hWnd, x, y, want, {helper}))
        << "screen shows " << std::hex << vanetest::ScreenColour(m_host->m_hWnd, x, y) << ", want " << want;
    // outside the region the host's own picture stays
    EXPECT_NE(want, vanetest::ScreenColour(m_host->m_hWnd, region.left - 3, region.top - 3));
}
