// The teacher's share, start-class and camera regions in-process, with the
// real controller and the sample class, the program's real-window handler
// and the audio/video layer working alone (what reaches the engine is read
// from its call trace): who sees a share and which stream is bound, the
// start-class button's rules through the real control layer, the camera
// regions' visibility and the real layer's restacking without helpers.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "classroom/model/ui_commands.h"
#include "classroom/tests/log_watch.h"
#include "classroom_ui/camera_regions.h"
#include "classroom_ui/live_layers.h"
#include "classroom_ui/real_wnd_handler.h"
#include "classroom_ui/share_regions.h"
#include "classroom_ui/tests/tiles_rig.h"

using namespace tilestest;

namespace {

const bool kTraceOn = rtctest::StartTrace();

const int kAnn = 2001;
const int kBo = 2002;

class TeacherRegions : public CTilesTest {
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
        // the program's own handler: render windows and the camera rows
        auto* handler = new SOUI::CSouiRealWndHandler;
        app.SetRealWndHandler(handler);
        handler->Release();
    }

    void TearDown() override
    {
        m_log.Stop();
        CTilesTest::TearDown();
    }

    CLogWatch m_log;
};

const char kShareLayout[] = "<SOUI size=\"800,600\"><root>"
                            "<remoteVideoRealWnd name=\"remotevideo_realwnd\" pos=\"0,0,-0,-0\" visible=\"0\"/>"
                            "<remoteVideoCtrlWnd name=\"remotevideo_ctrlwnd\" pos=\"0,0,-0,-0\" visible=\"0\"/>"
                            "</root></SOUI>";

void Send(SOUI::SHostWnd& host, const wchar_t* name, unsigned id)
{
    ICommandHandler* region = AsCommandHandler(host.FindChildByName(name));
    ASSERT_NE(nullptr, region) << SOUI::S_CW2A(name).c_str();
    region->OnCommand(id, 0);
}

bool Shown(SOUI::SHostWnd& host, const wchar_t* name)
{
    SOUI::SWindow* wnd = host.FindChildByName(name);
    return wnd && wnd->IsVisible(TRUE);
}

}  // namespace

// ---------------------------------------------------------------- remote video

// 118 on both remote-video regions: who sees a student's share, and which
// stream the real region binds (Ann's camera is 6001, her screen 6002).
TEST_F(TeacherRegions, StudentShareShowsAndBindsOnlyWhereItMayBeSeen)
{
    struct Case {
        const char* what;
        int identity;
        int ownUid;
        bool sharing;
        int target;
        bool toTeacher;
        bool toAll;
        bool video;  // the real region visible
        bool buttons;  // the control region visible
        std::vector<std::string> binds;
    };
    const Case cases[] = {
        {"teacher, Ann's screen to the teacher", 1, 0, true, 0, true, false, true, true, {"6002/2/true"}},
        {"teacher, Ann's camera to the teacher", 1, 0, true, 1, true, false, true, true, {"6001/2/true"}},
        {"teacher, Ann shares but not to the teacher", 1, 0, true, 0, false, true, false, true, {"6002/2/false"}},
        {"teacher, Ann's screen share ends: unbound", 1, 0, false, 0, false, false, false, false, {"6002/2/false"}},
        {"teacher, Ann's camera share ends: left to her tile", 1, 0, false, 1, false, false, false, false, {}},
        {"Ann herself, to all", 0, kAnn, true, 0, true, true, false, false, {}},
        {"Bo, Ann's screen to the teacher only: unbound", 0, kBo, true, 0, true, false, false, false, {"6002/2/false"}},
        {"Bo, Ann's screen to all", 0, kBo, true, 0, true, true, true, true, {"6002/2/true"}},
        {"Bo, Ann's camera to all", 0, kBo, true, 1, true, true, true, true, {"6001/2/true"}},
        {"Bo, Ann's camera to the teacher only: left to her tile", 0, kBo, true, 1, true, false, false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Enter(c.identity, c.ownUid ? c.ownUid : kAnn);
        StartEngine();
        m_room->GetStuShareState()
            .SetUid(kAnn)
            .SetSharing(c.sharing)
            .SetTarget(c.target)
            .SetToTeacher(c.toTeacher)
            .SetToAllStudent(c.toAll);
        auto host = MakeHost(kShareLayout);
        m_log.Start();
        const size_t mark = rtctest::TraceMark();
        Send(*host, L"remotevideo_realwnd", UICMD_STU_SHARE_VIDEO_CHANGED);
        Send(*host, L"remotevideo_ctrlwnd", UICMD_STU_SHARE_VIDEO_CHANGED);
        EXPECT_EQ(c.video, Shown(*host, L"remotevideo_realwnd"));
        EXPECT_EQ(c.buttons, Shown(*host, L"remotevideo_ctrlwnd"));
        EXPECT_EQ(c.binds, Binds(mark, "setupRemoteVideo"));
        SOUI::SWindow* toAll = host->FindChildByName(L"btn_stusharetoall");
        ASSERT_NE(nullptr, toAll);
        EXPECT_EQ(c.toAll, toAll->IsChecked() != FALSE);
        // the buttons are the teacher's
        EXPECT_EQ(c.identity == 1, toAll->IsVisible(FALSE) != FALSE);
        EXPECT_EQ(
            1u,
            m_log.CountExact(" ----- UpdateUIStu (uid=2001, bShare=" + std::to_string(c.sharing ? 1 : 0) + ")----- "));
        TearDown();
    }
}

// The teacher's second camera or screen (116 and 117 alike): a student's
// region shows the teacher's second uid (5002), mode 1 for the camera and 2
// for a screen, and unbinds it when neither is on; the teacher's own client
// binds nothing here.
TEST_F(TeacherRegions, TeacherSecondStreamReachesTheStudentsWithItsRenderMode)
{
    struct Case {
        int identity;
        bool camera2;
        bool screen;
        unsigned id;
        bool video;
        std::vector<std::string> binds;
    };
    const Case cases[] = {
        {0, true, false, UICMD_TEACHER_SECOND_STREAM_CHANGED, true, {"5002/1/true"}},
        {0, false, true, 116, true, {"5002/2/true"}},
        {0, true, true, UICMD_TEACHER_SECOND_STREAM_CHANGED, true, {"5002/1/true"}},
        {0, false, false, 116, false, {"5002/2/false"}},
        {1, true, false, UICMD_TEACHER_SECOND_STREAM_CHANGED, false, {}},
        {1, false, true, 116, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "identity " << c.identity << ", camera2 " << c.camera2 << ", screen "
                                        << c.screen << ", id " << c.id);
        Enter(c.identity);
        StartEngine();
        m_room->GetTeacher()->SetShowHighmeter(c.camera2);
        m_room->GetTeacher()->SetShareScreen(c.screen);
        auto host = MakeHost(kShareLayout);
        const size_t mark = rtctest::TraceMark();
        Send(*host, L"remotevideo_realwnd", c.id);
        EXPECT_EQ(c.video, Shown(*host, L"remotevideo_realwnd"));
        EXPECT_EQ(c.binds, Binds(mark, "setupRemoteVideo"));
        // ids up to 115 are not the region's
        Send(*host, L"remotevideo_realwnd", UICMD_UPDATE_STU_SHARE_VIDEO);
        EXPECT_EQ(c.binds, Binds(mark, "setupRemoteVideo"));
        TearDown();
    }
}

// The teacher's buttons over a student's share raise 119 and 120 once the
// class runs; before that the click is not handled.
TEST_F(TeacherRegions, ShareButtonsStopOrWidenTheShareOnlyOnceTheClassRuns)
{
    for (bool started : {false, true}) {
        SCOPED_TRACE(started ? "started" : "not started");
        Enter(1, kAnn, started);
        m_room->GetStuShareState().SetUid(kAnn).SetSharing(true).SetTarget(0).SetToTeacher(true).SetToAllStudent(false);
        auto host = MakeHost<kittest::CRecordingHost>(kShareLayout);
        Send(*host, L"remotevideo_ctrlwnd", UICMD_STU_SHARE_VIDEO_CHANGED);
        ASSERT_TRUE(Shown(*host, L"remotevideo_ctrlwnd"));
        ASSERT_TRUE(SOUI::testhooks::ClickByName(*host, L"btn_stusharetoall"));
        EXPECT_EQ(!started, host->Saw(L"btn_stusharetoall", SOUI::EVT_CMD));
        EXPECT_EQ(started, m_room->GetStuShareState().IsToAllStudent()) << "120 shows the share to all";
        ASSERT_TRUE(SOUI::testhooks::ClickByName(*host, L"btn_stushareclose"));
        EXPECT_EQ(!started, host->Saw(L"btn_stushareclose", SOUI::EVT_CMD));
        EXPECT_EQ(!started, m_room->GetStuShareState().IsSharing()) << "119 stops the share";
        TearDown();
    }
}

// ---------------------------------------------------------------- start class

// The start-class button: the teacher's alone, shown by 0 while the class
// has not started, hidden by 59 once it has; its click raises 58 unless the
// devices dialog is open (then it is not handled).
TEST_F(TeacherRegions, StartClassButtonIsTheTeachersUntilTheClassStarts)
{
    const char* kStartLine = ">>> OnStartClass";
    const char kLayout[] = "<SOUI size=\"400,300\"><root>"
                           "<startClassCtrlWnd name=\"startclass_ctrlwnd\" pos=\"0,0,@160,@60\"/>"
                           "</root></SOUI>";
    struct Case {
        int identity;
        bool started;
        bool devicesOpen;
        bool visible;  // after 0
        bool raised;
    };
    const Case cases[] = {
        {1, false, false, true, true},
        {1, false, true, true, false},
        {1, true, false, false, false},
        {0, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "identity " << c.identity << ", started " << c.started << ", devices open "
                                        << c.devicesOpen);
        Enter(c.identity, kAnn, c.started);
        // a refused start: nothing leaves the process
        m_room->SetClassRoomStatus(-1);
        m_room->SetDevicesDialogOpen(c.devicesOpen);
        auto host = MakeHost<kittest::CRecordingHost>(kLayout);
        Send(*host, L"startclass_ctrlwnd", UICMD_UPDATE_LAYOUT);
        EXPECT_EQ(c.visible, Shown(*host, L"startclass_ctrlwnd"));
        m_log.Start();
        const bool clicked = SOUI::testhooks::ClickByName(*host, L"btn_classstart");
        EXPECT_EQ(c.visible, clicked);
        if (clicked)
            EXPECT_EQ(!c.raised, host->Saw(L"btn_classstart", SOUI::EVT_CMD)) << "handled as expected";
        EXPECT_EQ(c.raised ? 1u : 0u, m_log.CountExact(kStartLine));
        if (c.visible) {
            // 59 before the start changes nothing; after it, hides for good
            Send(*host, L"startclass_ctrlwnd", UICMD_CLASS_STARTED);
            EXPECT_TRUE(Shown(*host, L"startclass_ctrlwnd"));
            m_room->SetClassStarted(true);
            Send(*host, L"startclass_ctrlwnd", UICMD_CLASS_STARTED);
            EXPECT_FALSE(Shown(*host, L"startclass_ctrlwnd"));
        }
        TearDown();
    }
}

// Through the real control layer: the start-class region is hidden for a
// class that already runs on the server (status 1) and hears commands only
// while the status is 0.
TEST_F(TeacherRegions, ControlLayerGivesTheStartClassRegionOnlyAClassNotYetRunning)
{
    struct Case {
        int status;
        bool visible;  // after 0 with the class not started
    };
    for (const Case& c : {Case{0, true}, Case{1, false}, Case{-1, false}}) {
        SCOPED_TRACE(testing::Message() << "status " << c.status);
        Enter(1, kAnn, false);
        m_room->SetClassRoomStatus(c.status);
        SOUI::SAutoRefPtr<CCtrlWndLayer> layer = m_hosts.Own(new CCtrlWndLayer);
        layer->Create(nullptr, WS_POPUP, 0, 0, 0, 0, 0);
        layer->SendMessage(WM_INITDIALOG, 0, 0);
        ASSERT_TRUE(layer->GetRegion(CCtrlWndLayer::kStartClass));
        SOUI::SWindow* region = layer->GetRegion(CCtrlWndLayer::kStartClass).wnd;
        // hidden first, so that only a command can show it
        region->SetVisible(FALSE, TRUE);
        layer->OnCommand(UICMD_UPDATE_LAYOUT, 0);
        EXPECT_EQ(c.visible, region->IsVisible(FALSE) != FALSE);
        TearDown();
    }
}

// ---------------------------------------------------------------- cameras

// The camera regions' visibility: the second camera's for the teacher who
// shows it or shares the screen outside sub-mode 1, its control region in
// sub-mode 1 while the screen is shared (the teacher's, or on a student's
// client the own student's); the third camera's for the teacher who records.
TEST_F(TeacherRegions, CameraRegionsFollowTheTeachersSecondStreamAndSubMode)
{
    const char kLayout[] = "<SOUI size=\"800,600\"><root>"
                           "<camera2RealWnd name=\"camera2_realwnd\" pos=\"0,0,-0,-0\" visible=\"0\"/>"
                           "<camera2CtrlWnd name=\"camera2_ctrlwnd\" pos=\"0,0,-0,-0\" visible=\"0\"/>"
                           "<camera3RealWnd name=\"camera3_realwnd\" pos=\"0,0,-0,-0\" visible=\"0\"/>"
                           "</root></SOUI>";
    struct Case {
        int identity;
        bool camera2;
        bool screen;  // the teacher's, or the own student's on a student's client
        int subMode;
        bool real;
        bool ctrl;
    };
    const Case cases[] = {
        {1, false, false, 0, false, false}, {1, true, false, 0, true, false}, {1, false, true, 0, true, false},
        {1, true, false, 1, false, false},  {1, true, true, 1, false, true},  {1, false, true, 2, true, false},
        {1, true, false, 3, true, false},   {0, true, true, 0, false, false}, {0, false, true, 1, false, true},
        {0, true, false, 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "identity " << c.identity << ", camera2 " << c.camera2 << ", screen "
                                        << c.screen << ", sub-mode " << c.subMode);
        Enter(c.identity);
        m_room->GetTeacher()->SetShowHighmeter(c.camera2);
        m_room->GetTeacher()->SetShareScreen(c.identity == 1 && c.screen);
        if (c.identity != 1)
            m_room->GetSelfStudent()->SetShareScreen(c.screen);
        m_room->SetClassSubMode(c.subMode);
        auto host = MakeHost(kLayout);
        for (unsigned id :
             {UICMD_UPDATE_LAYOUT, UICMD_SHARE_STATE_CHANGED, UICMD_UPDATE_SHOW_HIGHMETER, UICMD_STU_SHARE_CHANGED}) {
            SCOPED_TRACE(id);
            host->FindChildByName(L"camera2_realwnd")->SetVisible(!c.real, TRUE);
            host->FindChildByName(L"camera2_ctrlwnd")->SetVisible(!c.ctrl, TRUE);
            Send(*host, L"camera2_realwnd", id);
            Send(*host, L"camera2_ctrlwnd", id);
            EXPECT_EQ(c.real, Shown(*host, L"camera2_realwnd"));
            EXPECT_EQ(c.ctrl, Shown(*host, L"camera2_ctrlwnd"));
        }
        // the third camera's region hears 67 alone
        for (bool recording : {true, false}) {
            m_room->SetLocalRecording(recording);
            const bool before = Shown(*host, L"camera3_realwnd");
            Send(*host, L"camera3_realwnd", UICMD_UPDATE_LAYOUT);
            EXPECT_EQ(before, Shown(*host, L"camera3_realwnd"));
            Send(*host, L"camera3_realwnd", UICMD_LOCAL_RECORDING);
            EXPECT_EQ(c.identity == 1 && recording, Shown(*host, L"camera3_realwnd")) << "recording " << recording;
        }
        TearDown();
    }
}

// Without helpers the camera regions hold no window: restacking starts with
// the remote video's render window at the top of its siblings. A camera
// helper element whose data does not name its own region gets no window.
TEST_F(TeacherRegions, RestackingWithoutHelperWindowsPutsTheRemoteVideoOnTop)
{
    Enter(1);
    const char kLayout[] = "<SOUI size=\"800,600\"><root>"
                           "<realWndLayer name=\"realWndlayer\" pos=\"0,0,-0,-0\"/>"
                           "</root></SOUI>";
    App().RegisterWindowClass<CRealWndLayer>();
    auto host = MakeHost(kLayout);
    auto* layer = host->FindChildByName2<CRealWndLayer>(L"realWndlayer");
    ASSERT_NE(nullptr, layer);
    auto* remote = dynamic_cast<CRemoteVideoRealWnd*>(layer->GetRegion(CRealWndLayer::kRemoteVideo).wnd);
    auto* camera2 = dynamic_cast<CCamera2RealWnd*>(layer->GetRegion(CRealWndLayer::kCamera2).wnd);
    auto* camera3 = dynamic_cast<CCamera3RealWnd*>(layer->GetRegion(CRealWndLayer::kCamera3).wnd);
    ASSERT_TRUE(remote && camera2 && camera3);
    ASSERT_TRUE(remote->GetRenderWnd());
    HWND render = remote->GetRenderWnd()->m_hWnd;
    SetWindowPos(render, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
    ASSERT_NE(GetWindow(render, GW_HWNDFIRST), render) << "the host's video tiles lie above";
    EXPECT_EQ(nullptr, camera2->GetHelperWnd());
    EXPECT_EQ(nullptr, camera3->StackBelow(nullptr));
    layer->OnCommand(UICMD_UPDATE_SHOW_HIGHMETER, 0);
    EXPECT_EQ(render, GetWindow(render, GW_HWNDFIRST));

    // an element that claims another region as its data
    wchar_t xml[200];
    swprintf(xml, 200, L"<realwnd name=\"stray\" data=\"0x%llX\" wndclass=\"camera2HelperWnd\"/>",
             static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(camera2)));
    auto* stray = dynamic_cast<SOUI::SRealWnd*>(camera3->CreateChildren(xml));
    ASSERT_NE(nullptr, stray);
    EXPECT_EQ(nullptr, stray->GetRealHwnd(TRUE));
}
