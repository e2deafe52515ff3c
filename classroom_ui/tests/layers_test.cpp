// The live window's layers in-process, with spy regions in the real layer
// layouts: forwarding order and restacking of the real-window layer, the
// control layer's start-class rules, the top layer's visibility, the
// small-class layouts, and every layout of the live window built without a
// logged miss.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "classroom_ui/tests/live_fixture.h"
#include "platform/glog/glog_test_hooks.h"

namespace {

using livetest::CLiveTest;
using livetest::CTestLiveDlg;
using livetest::NamesThatGot;
using livetest::SpyCalls;

const std::vector<std::wstring> kRealOrder = {
    L"top_realwnd",     L"teacher_realwnd", L"right_realwnd",      L"web_realwnd",    L"remotevideo_realwnd",
    L"camera2_realwnd", L"camera3_realwnd", L"occupation_realwnd", L"plugin_realwnd",
};

class LayersTest : public CLiveTest {
protected:
    // The class room of a student (or teacher) set up; the real layer's
    // regions as the layer found them.
    CTestLiveDlg* Enter(int identity = 0, int status = 0, int classSize = 1)
    {
        CRoomModel* room = MakeController(identity, classSize);
        room->SetClassRoomStatus(status);
        CTestLiveDlg* dlg = MakeWindow();
        EnterClassRoom(dlg);
        return dlg;
    }

    // Gives a region a native window (a render window element of its own).
    static HWND GiveWindow(CRealWndLayer* layer, CRealWndLayer::Region region)
    {
        SOUI::SWindow* wnd = layer->GetRegion(region).wnd;
        if (!wnd)
            return nullptr;
        auto* real = dynamic_cast<SOUI::SRealWnd*>(wnd->CreateChildren(
            L"<realwnd name=\"videoRender\" pos=\"0dp,0dp,-0dp,-0dp\" wndclass=\"VideoRenderWnd\"/>"));
        return real ? real->GetRealHwnd(FALSE) : nullptr;
    }

    // Where each window stands among its siblings, from the top (0).
    static int ZIndex(HWND hwnd)
    {
        int i = 0;
        for (HWND h = GetWindow(hwnd, GW_HWNDFIRST); h; h = GetWindow(h, GW_HWNDNEXT), ++i)
            if (h == hwnd)
                return i;
        return -1;
    }
};

}  // namespace

// 26 reaches the nine regions in order and then restacks: third camera,
// second camera, remote video, web page, each directly below the one before;
// 59 reaches them too and moves nothing.
TEST_F(LayersTest, RealLayerForwardsInOrderThenRestacksOnLayoutChanges)
{
    CTestLiveDlg* dlg = Enter();
    CRealWndLayer* layer = dlg->GetRealWndLayer();
    ASSERT_NE(nullptr, layer);
    const HWND web = GiveWindow(layer, CRealWndLayer::kWebPage);
    const HWND remote = GiveWindow(layer, CRealWndLayer::kRemoteVideo);
    const HWND cam2 = GiveWindow(layer, CRealWndLayer::kCamera2);
    const HWND cam3 = GiveWindow(layer, CRealWndLayer::kCamera3);
    ASSERT_TRUE(web && remote && cam2 && cam3);
    // the reverse of the wanted order
    for (HWND h : {cam3, cam2, remote, web})
        SetWindowPos(h, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

    static_cast<ICommandHandler*>(layer)->OnCommand(UICMD_CLASS_STARTED, 0);
    EXPECT_EQ(kRealOrder, NamesThatGot(UICMD_CLASS_STARTED));
    EXPECT_LT(ZIndex(web), ZIndex(cam3)) << "59 moves nothing";

    static_cast<ICommandHandler*>(layer)->OnCommand(UICMD_UPDATE_SHOW_HIGHMETER, 0);
    EXPECT_EQ(kRealOrder, NamesThatGot(UICMD_UPDATE_SHOW_HIGHMETER));
    EXPECT_EQ(ZIndex(cam3) + 1, ZIndex(cam2));
    EXPECT_EQ(ZIndex(cam2) + 1, ZIndex(remote));
    EXPECT_EQ(ZIndex(remote) + 1, ZIndex(web));
}

// Without either camera window the remote video goes to the top of its
// siblings and the web page directly below it.
TEST_F(LayersTest, WithoutCamerasRemoteVideoGoesOnTop)
{
    CTestLiveDlg* dlg = Enter();
    CRealWndLayer* layer = dlg->GetRealWndLayer();
    const HWND web = GiveWindow(layer, CRealWndLayer::kWebPage);
    const HWND remote = GiveWindow(layer, CRealWndLayer::kRemoteVideo);
    ASSERT_TRUE(web && remote);
    SetWindowPos(web, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    layer->RestackRealWindows();
    EXPECT_EQ(0, ZIndex(remote));
    EXPECT_EQ(1, ZIndex(web));
}

// The start-class region by class-room status: 1 hidden and never told; 0
// visible and told last; -1 (not known yet) visible and not told.
TEST_F(LayersTest, StartClassRegionFollowsTheClassRoomStatus)
{
    struct {
        int status;
        bool visible;
        bool told;
    } cases[] = {{1, false, false}, {0, true, true}, {-1, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "status " << c.status);
        CTestLiveDlg* dlg = Enter(1, c.status);
        CCtrlWndLayer* ctrl = dlg->GetCtrlLayer();
        ASSERT_NE(nullptr, ctrl);
        SOUI::SWindow* start = ctrl->FindChildByName(L"startclass_ctrlwnd");
        ASSERT_NE(nullptr, start);
        EXPECT_EQ(c.visible, start->IsVisible() != FALSE);
        SpyCalls().clear();
        static_cast<ICommandHandler*>(ctrl)->OnCommand(UICMD_CLASS_STARTED, 0);
        std::vector<std::wstring> got = NamesThatGot(UICMD_CLASS_STARTED);
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(c.told, got.back() == L"startclass_ctrlwnd");
        EXPECT_EQ(c.told ? 1 : 0, int(std::count(got.begin(), got.end(), L"startclass_ctrlwnd")));
        TearDown();
        SetUp();
    }
}

// The top layer shows its content exactly while the class runs: hidden on 0
// before the start, shown on 0 and 59 after it, hidden on 0 once the flag is
// cleared.
TEST_F(LayersTest, TopLayerShowsItsContentWhileTheClassRuns)
{
    CTestLiveDlg* dlg = Enter();
    CTopWndLayer* top = dlg->GetTopLayer();
    ASSERT_NE(nullptr, top);
    ICommandHandler* handler = top;
    CRoomModel* room = SControlCenter::GetInstance()->GetRoomModel();
    EXPECT_FALSE(top->GetRoot()->IsVisible()) << "after 50's own 0";
    handler->OnCommand(UICMD_CLASS_STARTED, 0);
    EXPECT_FALSE(top->GetRoot()->IsVisible()) << "59 before the flag is set";
    room->SetClassStarted(true);
    handler->OnCommand(UICMD_CLASS_STARTED, 0);
    EXPECT_TRUE(top->GetRoot()->IsVisible());
    top->GetRoot()->SetVisible(FALSE);
    handler->OnCommand(UICMD_UPDATE_LAYOUT, 0);
    EXPECT_TRUE(top->GetRoot()->IsVisible());
    room->SetClassStarted(false);
    handler->OnCommand(UICMD_UPDATE_LAYOUT, 0);
    EXPECT_FALSE(top->GetRoot()->IsVisible());
    // the plug-in buttons got every command first
    EXPECT_EQ(2u, NamesThatGot(UICMD_CLASS_STARTED).size());
    EXPECT_EQ(2u, NamesThatGot(UICMD_UPDATE_LAYOUT).size());
}

// "class_size" 2 builds the small-class layouts (no student row); any other
// size the normal ones.
TEST_F(LayersTest, SmallClassUsesTheLcLayouts)
{
    struct {
        int classSize;
        bool lc;
    } cases[] = {{2, true}, {1, false}, {3, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "class_size " << c.classSize);
        CTestLiveDlg* dlg = Enter(0, 0, c.classSize);
        ASSERT_NE(nullptr, dlg->GetRealWndLayer());
        ASSERT_NE(nullptr, dlg->GetCtrlLayer());
        EXPECT_EQ(std::wstring(c.lc ? L"LAYOUT:XML_LAYER_REAL_LC" : L"LAYOUT:XML_LAYER_REAL"),
                  dlg->GetRealWndLayer()->GetLayoutName());
        EXPECT_EQ(std::wstring(c.lc ? L"LAYOUT:XML_LAYER_CTRL_LC" : L"LAYOUT:XML_LAYER_CTRL"),
                  dlg->GetCtrlLayer()->GetLayoutName().str());
        EXPECT_EQ(!c.lc, bool(dlg->GetRealWndLayer()->GetRegion(CRealWndLayer::kTopRow)));
        EXPECT_EQ(!c.lc, bool(dlg->GetCtrlLayer()->GetRegion(CCtrlWndLayer::kTopRow)));
        TearDown();
        SetUp();
    }
}

// Every layout of the live window builds with its skins, strings, pictures
// and elements found: the window, its layers (both sizes), the centre
// regions and the message box; and every element the code looks up is
// there.
TEST_F(LayersTest, EveryLayoutBuildsWithoutALoggedMiss)
{
    const char* kMisses[] = {"missing", "unknown", "include failed", "FindChildByName2: no"};
    for (int classSize : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "class_size " << classSize);
        GLogTest::StartCapture();
        CTestLiveDlg* dlg = Enter(1, 0, classSize);
        SOUI::SAutoRefPtr<CLiveMessageBox> box;
        box.Attach(new CLiveMessageBox(L"m", L"o", L"c"));
        ASSERT_NE(nullptr, box->Create(dlg->m_hWnd, WS_POPUP, 0, 0, 0, 0, 0));
        for (const wchar_t* name : {L"text_msg", L"text_ok", L"text_canncel", L"text_confirm", L"wnd_select",
                                    L"wnd_confirm", L"btn_ok", L"btn_canncel", L"btn_confirm"})
            EXPECT_NE(nullptr, box->FindChildByName(name)) << SOUI::S_CW2A(name);
        box->DestroyWindow();
        for (const wchar_t* name :
             {L"btn_close", L"btn_min", L"btn_settings", L"btn_exit", L"img_record", L"ani_record",
              L"text_class_status_toast", L"text_toast", L"wnd_classloading", L"img_classloading", L"wnd_selfclient",
              L"realWndlayer", L"liveCtrlLayer", L"liveTopLayer", L"center_realwnd"})
            EXPECT_NE(nullptr, dlg->FindChildByName(name)) << SOUI::S_CW2A(name);
        EXPECT_NE(nullptr, dlg->GetCtrlLayer()->FindChildByName(L"center_ctrlwnd"));
        EXPECT_NE(nullptr, dlg->GetCtrlLayer()->FindChildByName(L"text_center_status"));
        EXPECT_NE(nullptr, dlg->GetTopLayer()->FindChildByName(L"plugin_ctrlwnd"));
        EXPECT_EQ(L"QMZ_live", std::wstring(dlg->GetLayoutTitle().c_str()));
        for (const std::string& line : GLogTest::TakeCaptured())
            for (const char* miss : kMisses)
                EXPECT_EQ(std::string::npos, line.find(miss)) << line;
        GLogTest::StopCapture();
        TearDown();
        SetUp();
    }
}
