// The student's road through the classroom, whole: Roomvane's probe build
// started as Hubvane starts it, against the class web API fixture and a real
// broker (the fixture step), with its two real Linkvane helpers; what the
// student sees is read through the probe, screenshots, the fixture's
// request log, the SDK layers' traces and Roomvane's own log.
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/rtcsdk/rtc_sdk.h"
#include "tests/support/road_steps.h"
#include "tests/support/room_node_client.h"

using namespace roadsteps;
using vanetest::CProbeAnswer;
using vanetest::CTrace;
using vanetest::ElementFlag;
using vanetest::ElementRect;
using vanetest::FindElement;

namespace {

const char kAccess[] = "/SmallClass/accessClass";
const char kUserList[] = "/SmallClass/getClassUserList";
const char kLeave[] = "/SmallClass/leaveClass";
const DWORD kHelperTimeoutMs = 8000;  // a helper without heart beats ends after this
const unsigned kStudentAuid = 6001;

class StudentRoad : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(e2e::UseFixture()) << "no broker or class web API from the fixture step"; }

    // A screenshot kept beside the fixture's files, for a person to look at.
    static void Keep(HWND hwnd, const char* name) { CScreenShot::OfWindow(hwnd).SavePng(vanetest::FixtureFile(name)); }
};

// "channel:uid " for each audio/video join in a trace.
std::string JoinedUids(const CTrace& trace)
{
    std::string uids;
    for (cJSON* call : trace.Named("joinChannel"))
        uids += CTrace::Text(call, "channel") + ":" +
            std::to_string(static_cast<long long>(CTrace::Number(call, "uid"))) + " ";
    return uids;
}

CTrace TraceOf(const char* layer, DWORD pid)
{
    return CTrace(vanetest::ReadFileBytes(vanetest::FixtureFile(vanetest::TraceFileName(layer, pid))));
}

bool Visible(const cJSON* tree, const char* name)
{
    const cJSON* element = FindElement(tree, name);
    return element && ElementFlag(element, "visible");
}

// The shown tiles of a row's container, as dumped.
std::vector<const cJSON*> ShownTiles(const cJSON* tree, const char* region)
{
    std::vector<const cJSON*> shown;
    const cJSON* container = FindElement(FindElement(tree, region), "stusVideoContainer");
    const cJSON* tile = nullptr;
    cJSON_ArrayForEach(tile, cJSON_GetObjectItemCaseSensitive(container, "children"))
    {
        if (ElementFlag(tile, "visible"))
            shown.push_back(tile);
    }
    return shown;
}

// How many GETs of `path` the class web API fixture served.
int LoggedGets(const std::string& path)
{
    int count = 0;
    for (const classapi::SLogged& request : classapi::ReadRequestLog())
        count += request.method == "GET" && request.path == path ? 1 : 0;
    return count;
}

bool SameRect(const RECT& a, const RECT& b) { return EqualRect(&a, &b) != FALSE; }

std::string RectText(const RECT& r)
{
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
        std::to_string(r.bottom) + ")";
}

}  // namespace

TEST_F(StudentRoad, EntersTheClassAndLeavesAsTheUserWould)
{
    CHubStandIn hub;
    ASSERT_TRUE(hub.Hwnd());
    CRoomvaneRun run;
    SRoomvaneStart start;
    // The class answer waits until the test has seen the loading view.
    start.liveInfo = vanetest::SampleLiveInfo("hold:tok-A");
    ASSERT_TRUE(run.Start(start)) << run.Error();
    // Hubvane's line: the quoted path, one blank, the keys in order.
    EXPECT_EQ(0u, run.CommandLine().find(L"\"" + run.Folder() + L"Roomvane.exe\" fileVersion="));
    EXPECT_NE(std::wstring::npos, run.CommandLine().find(L",identity=0,liveInfo=%7B%22token%22"));
    EXPECT_EQ(L',', run.CommandLine().back());

    // ---- the live window, first with the loading view
    HWND live = run.WaitForLiveWindow();
    ASSERT_TRUE(live) << run.Describe();
    RECT work = {}, placed = {};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    GetWindowRect(live, &placed);
    EXPECT_TRUE(SameRect(work, placed)) << RectText(placed) << " for the work area " << RectText(work);
    EXPECT_EQ(0, GetWindowLongPtrW(live, GWL_STYLE) & WS_CAPTION);
    vanetest::CProbeClient* probe = run.Probe();
    ASSERT_TRUE(probe) << run.Describe();
    const int apiPort = e2e::FixtureInt("API_PORT");
    ASSERT_TRUE(
        vanetest::WaitUntil([&] { return vanetest::HttpGet(apiPort, "/_stats/api").find("inflight=1") == 0; }, kStepMs))
        << "accessClass never arrived: " << run.Describe();
    CProbeAnswer dump = WaitForDump(*probe, live);
    ASSERT_TRUE(dump.Ok()) << dump.Error();
    EXPECT_TRUE(Visible(Tree(dump), "wnd_classloading"));
    EXPECT_FALSE(Visible(Tree(dump), "wnd_selfclient"));
    const RECT spinner = ElementRect(FindElement(Tree(dump), "img_classloading"));
    EXPECT_TRUE(WaitForColour(spinner, RGB(0x0C, 0xA6, 0x78))) << "no loading picture at " << RectText(spinner);
    Keep(live, "road_loading.png");
    EXPECT_EQ("released", vanetest::HttpGet(apiPort, "/_release/api"));

    // ---- helpers and the way in
    ASSERT_TRUE(run.WaitForHelpers(2)) << run.Describe();
    const std::vector<DWORD> helpers = run.Helpers();
    std::vector<HANDLE> helperHandles;
    for (DWORD pid : helpers)
        helperHandles.push_back(OpenProcess(SYNCHRONIZE, FALSE, pid));
    const DWORD helpersSeen = GetTickCount();
    ASSERT_TRUE(run.WaitForLog(">>> StartUpdateClassRoom", kStartMs)) << run.Describe();
    EXPECT_EQ(1, e2e::CountApi(kAccess, "hold:tok-A"));
    EXPECT_GE(e2e::CountApi(kUserList, "hold:tok-A"), 1);

    // ---- the class room
    dump = WaitForDump(*probe, live);
    ASSERT_TRUE(dump.Ok()) << dump.Error();
    const cJSON* tree = Tree(dump);
    EXPECT_TRUE(Visible(tree, "wnd_selfclient"));
    EXPECT_FALSE(Visible(tree, "wnd_classloading"));
    for (const char* hidden : {"btn_exit", "img_record", "ani_record"})
        EXPECT_FALSE(Visible(tree, hidden)) << hidden;
    // the control layer over the real-window layer, the top layer over the root
    const std::vector<HWND> layers = run.LayeredPopupsOwnedBy(live);
    ASSERT_EQ(2u, layers.size()) << run.Describe();
    RECT layerRect[2] = {};
    GetWindowRect(layers[0], &layerRect[0]);
    GetWindowRect(layers[1], &layerRect[1]);
    const RECT realLayer = ElementRect(FindElement(tree, "realWndlayer"));
    const int ctrl = SameRect(layerRect[0], realLayer) ? 0 : 1;
    EXPECT_TRUE(SameRect(layerRect[ctrl], realLayer)) << RectText(layerRect[ctrl]) << " " << RectText(realLayer);
    EXPECT_TRUE(SameRect(layerRect[1 - ctrl], placed)) << RectText(layerRect[1 - ctrl]);
    const HWND ctrlLayer = layers[ctrl], topLayer = layers[1 - ctrl];
    CProbeAnswer top = WaitForDump(*probe, topLayer);
    ASSERT_TRUE(top.Ok()) << top.Error();
    EXPECT_FALSE(ElementFlag(Tree(top), "visible")) << "the top layer shows before the class started";

    // The tool the class names is not installed here: the box comes once the
    // layers exist. The student answers it after the checks below, which
    // run while its modal loop runs: the pages load meanwhile.
    HWND box = run.WaitForBox(live);
    ASSERT_TRUE(box) << run.Describe();
    EXPECT_TRUE(run.LogHas("is not installed"));

    // The own tile in its slot's place on both rows (the only student in
    // the channel: one tile in the middle of the row), with the student's
    // name, showing the own camera's picture.
    CProbeAnswer ctrlDump = WaitForDump(*probe, ctrlLayer);
    ASSERT_TRUE(ctrlDump.Ok()) << ctrlDump.Error();
    const std::vector<const cJSON*> videoTiles = ShownTiles(tree, "top_realwnd");
    const std::vector<const cJSON*> ctrlTiles = ShownTiles(Tree(ctrlDump), "top_ctrlwnd");
    ASSERT_EQ(1u, videoTiles.size());
    ASSERT_EQ(1u, ctrlTiles.size());
    const RECT tile = ElementRect(videoTiles[0]);
    EXPECT_TRUE(SameRect(tile, ElementRect(ctrlTiles[0])))
        << RectText(tile) << " against " << RectText(ElementRect(ctrlTiles[0]));
    const RECT row = ElementRect(FindElement(tree, "top_realwnd"));
    EXPECT_LE(std::abs(Centre(tile).x - Centre(row).x), 1) << RectText(tile) << " in the row " << RectText(row);
    EXPECT_EQ("Ann", vanetest::ElementText(FindElement(ctrlTiles[0], "text_user_Name")));
    const RECT ownVideo = ElementRect(FindElement(videoTiles[0], "videoRender"));
    EXPECT_TRUE(WaitForColour(ownVideo, static_cast<COLORREF>(agora::rtc::SyntheticVideoColour(kStudentAuid))))
        << "no own video at " << RectText(ownVideo);
    // The teacher is not in yet: the tile's offline pictures.
    EXPECT_TRUE(Visible(Tree(ctrlDump), "teacher_ctrlwnd"));
    EXPECT_TRUE(Visible(FindElement(Tree(ctrlDump), "teacher_ctrlwnd"), "img_novideo"));
    EXPECT_TRUE(run.LogHas("TeacherCtrlWnd::UpdateCameraState: ---4---"));
    // Class mode 0: the occupation picture over the centre, no plug-in pages.
    EXPECT_TRUE(Visible(Tree(ctrlDump), "occupation_ctrlwnd"));
    EXPECT_FALSE(Visible(tree, "plugin_realwnd"));
    // The chat and lesson pages were loaded from the fixture; the chat page,
    // beside the centre, shows its title through the control layer.
    EXPECT_TRUE(vanetest::WaitUntil([] { return LoggedGets("/chat") >= 1 && LoggedGets("/lesson") >= 1; }, kStepMs));
    const RECT chat = ElementRect(FindElement(tree, "chatroom_container"));
    const HWND chatPage = PageWindowAt(live, Centre(chat));
    ASSERT_TRUE(chatPage) << "no page window in the chat area " << RectText(chat);
    EXPECT_TRUE(vanetest::WaitUntil([&] { return PageShowsTitle(chatPage, L"Vane chat page"); }, kStepMs));
    Keep(live, "road_classroom.png");
    EXPECT_EQ(box, run.ShownBox(live)) << "the box went before the page showed";

    EXPECT_TRUE(run.AnswerBox(live, IDOK));

    // Both helpers outlived their watchdog: the heart beats arrive.
    vanetest::WaitUntil([&] { return GetTickCount() - helpersSeen > kHelperTimeoutMs + 1500; }, kStepMs);
    for (HANDLE helper : helperHandles)
        EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(helper, 0)) << "a helper ended";

    // ---- leaving: the question, OK, Hubvane's window told once, the end
    ASSERT_TRUE(ClickElement(*probe, live, "btn_close"));
    ASSERT_TRUE(run.WaitForBox(live)) << "no exit question";
    EXPECT_TRUE(run.AnswerBox(live, IDOK));
    DWORD code = 0;
    ASSERT_TRUE(run.WaitForExit(&code)) << run.Describe();
    EXPECT_EQ(1u, code);
    EXPECT_TRUE(vanetest::WaitUntil([&] { return hub.Count() >= 1; }, kStepMs));
    EXPECT_EQ(1, hub.Count());
    EXPECT_EQ(0u, hub.LastParam());
    for (HANDLE helper : helperHandles) {
        EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(helper, kEndMs)) << "a helper outlived it";
        CloseHandle(helper);
    }
    EXPECT_EQ(1, e2e::CountApi(kLeave, "hold:tok-A"));

    // ---- what the SDK layers saw: the student's messaging login and logoff,
    // its own and its second camera's audio/video joins, no recording join
    const CTrace rtm = TraceOf("rtm", run.Pid());
    ASSERT_FALSE(rtm.Named("login").empty());
    EXPECT_EQ("2001", CTrace::Text(rtm.Named("login")[0], "userId"));
    bool loggedOff = false;
    for (cJSON* call : rtm.Named("sendMessage"))
        loggedOff |= e2e::ReadMessage(CTrace::Text(call, "text")).type == "NotifyUserLogoff";
    EXPECT_TRUE(loggedOff);
    EXPECT_EQ("c42:6001 ", JoinedUids(TraceOf("rtc", run.Pid())));
    std::string helperJoins;
    for (DWORD pid : helpers)
        helperJoins += "[" + JoinedUids(TraceOf("rtc", pid)) + "]";
    EXPECT_TRUE(helperJoins == "[c42:6002 ][]" || helperJoins == "[][c42:6002 ]") << helperJoins;
}

TEST_F(StudentRoad, TheTeacherStartsSwitchesAndFinishesTheClass)
{
    CHubStandIn hub;
    ASSERT_TRUE(hub.Hwnd());
    CRoomvaneRun run;
    ASSERT_TRUE(run.Start()) << run.Error();
    HWND live = run.WaitForLiveWindow();
    ASSERT_TRUE(live) << run.Describe();
    vanetest::CProbeClient* probe = run.Probe();
    ASSERT_TRUE(probe) << run.Describe();
    ASSERT_TRUE(run.WaitForLog(">>> StartUpdateClassRoom", kStartMs)) << run.Describe();
    ASSERT_TRUE(run.WaitForBox(live)) << "no \"not installed\" box: " << run.Describe();
    ASSERT_TRUE(run.AnswerBox(live, IDOK));
    const std::vector<HWND> layers = run.LayeredPopupsOwnedBy(live);
    ASSERT_EQ(2u, layers.size()) << run.Describe();
    RECT placed = {}, first = {};
    GetWindowRect(live, &placed);
    GetWindowRect(layers[0], &first);
    const HWND topLayer = SameRect(first, placed) ? layers[0] : layers[1];
    const HWND ctrlLayer = topLayer == layers[0] ? layers[1] : layers[0];

    // The teacher enters, starts the class and switches it to mode 1.
    e2e::CRoomNode teacher("teacher", 1, "tok-T", 1001);
    ASSERT_TRUE(teacher.Enter()) << teacher.All();
    teacher.Send("raise 58");
    ASSERT_GE(teacher.Wait("post 59"), 0) << teacher.All();
    teacher.Send("raise 108");
    ASSERT_GE(teacher.Wait("post 107"), 0) << teacher.All();

    // The student's windows follow: the top layer shows, the plug-in pages
    // replace the occupation picture, the teacher's video shows in its tile.
    EXPECT_TRUE(vanetest::WaitUntil(
        [&] {
            CProbeAnswer top = WaitForDump(*probe, topLayer);
            return top.Ok() && ElementFlag(Tree(top), "visible");
        },
        kStepMs))
        << "the top layer stayed hidden after the start";
    CProbeAnswer ctrlDump;
    EXPECT_TRUE(vanetest::WaitUntil(
        [&] {
            ctrlDump = WaitForDump(*probe, ctrlLayer);
            return ctrlDump.Ok() && !Visible(Tree(ctrlDump), "occupation_ctrlwnd") &&
                !Visible(FindElement(Tree(ctrlDump), "teacher_ctrlwnd"), "img_novideo");
        },
        kStepMs))
        << ctrlDump.Text().substr(0, 2000);
    CProbeAnswer dump = WaitForDump(*probe, live);
    ASSERT_TRUE(dump.Ok()) << dump.Error();
    const cJSON* tree = Tree(dump);
    EXPECT_TRUE(Visible(tree, "plugin_realwnd"));
    // its two tabs: the lesson page and the coding page
    std::vector<std::string> tabs;
    for (const cJSON* caption : FindAll(FindElement(tree, "plugin_realwnd"), "btn_name"))
        tabs.push_back(vanetest::ElementText(caption));
    EXPECT_EQ(2u, tabs.size()) << dump.Text().substr(0, 3000);
    const RECT teacherVideo = ElementRect(FindElement(FindElement(tree, "teacher_realwnd"), "videoRender"));
    EXPECT_TRUE(WaitForColour(teacherVideo, static_cast<COLORREF>(agora::rtc::SyntheticVideoColour(5001))))
        << "no teacher video at " << RectText(teacherVideo);
    Keep(live, "road_started.png");

    // A real click on the lesson page's area, through the control layer's
    // key-coloured pixels, reaches the page window below, which shows the
    // lesson page (as the first plug-in tab) and takes the focus.
    const RECT lesson = ElementRect(FindElement(tree, "plugin_realwnd"));
    const POINT at = Centre(lesson);
    RECT ctrlRect = {};
    GetWindowRect(ctrlLayer, &ctrlRect);
    EXPECT_TRUE(PtInRect(&ctrlRect, at)) << "the control layer does not cover the lesson area";
    HWND page = nullptr;
    EXPECT_TRUE(vanetest::WaitUntil(
        [&] {
            page = WindowFromPoint(at);
            return page && page == PageWindowAt(live, at) && PageShowsTitle(page, L"Vane lesson page");
        },
        kStepMs))
        << "at the lesson area's centre: " << DescribeWindow(page) << "; the topmost page there "
        << DescribeWindow(PageWindowAt(live, at));
    if (HasFailure())
        Keep(live, "road_lesson_click.png");
    EXPECT_NE(page, FocusOfThreadOf(page));
    EXPECT_TRUE(RealClick(at, page, [&] { return FocusOfThreadOf(page) == page; }))
        << "at the lesson area's centre: " << DescribeWindow(WindowFromPoint(at));

    // The teacher finishes the class: the student leaves without a question.
    teacher.Send("raise 60");
    DWORD code = 0;
    ASSERT_TRUE(run.WaitForExit(&code, kStepMs + kEndMs)) << run.Describe();
    EXPECT_EQ(1u, code);
    EXPECT_FALSE(run.LogHas("CLiveDlg::OnClose"));
    EXPECT_TRUE(vanetest::WaitUntil([&] { return hub.Count() >= 1; }, kStepMs));
    EXPECT_EQ(1, hub.Count());
    EXPECT_EQ(1, teacher.Quit(kEndMs)) << teacher.All();
}

TEST_F(StudentRoad, AClassThatIsOverEndsOnlyThroughItsBox)
{
    CHubStandIn hub;
    CRoomvaneRun run;
    SRoomvaneStart start;
    start.liveInfo = vanetest::SampleLiveInfo("status2:tok-A");
    ASSERT_TRUE(run.Start(start)) << run.Error();
    HWND live = run.WaitForLiveWindow();
    ASSERT_TRUE(live) << run.Describe();
    vanetest::CProbeClient* probe = run.Probe();
    ASSERT_TRUE(probe) << run.Describe();
    HWND box = run.WaitForBox(live, kStartMs);
    ASSERT_TRUE(box) << run.Describe();
    // "btn_close" does nothing now
    ASSERT_TRUE(ClickElement(*probe, live, "btn_close"));
    EXPECT_TRUE(run.WaitForLog("close request dropped")) << run.Describe();
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(run.Process(), 0));
    EXPECT_EQ(0, hub.Count());
    // the box's confirm button ends the class
    ASSERT_TRUE(ClickElement(*probe, box, "btn_confirm"));
    DWORD code = 0;
    ASSERT_TRUE(run.WaitForExit(&code)) << run.Describe();
    EXPECT_EQ(1u, code);
    EXPECT_TRUE(vanetest::WaitUntil([&] { return hub.Count() >= 1; }, kStepMs));
    EXPECT_EQ(1, hub.Count());
}
