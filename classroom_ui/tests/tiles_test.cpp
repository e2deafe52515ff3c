// The video tiles with the real controller and the sample class, the
// audio/video layer working alone (what reaches the engine is read from its
// call trace) and the tile classes built from the resource library's
// layouts: the student rows' placement, the state pictures, the buttons and
// the video binding of the teacher tile and the student tiles.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "classroom/model/ui_commands.h"
#include "classroom/tests/log_watch.h"
#include "classroom_ui/tests/tiles_rig.h"
#include "classroom_ui/tile_common.h"

using namespace tilestest;

namespace {

// The initialiser runs with the program's other statics, before gtest starts a test, so the trace
// is already recording when a fixture sets up the engine. Binds() reads that trace. The constant
// itself has no other use here.
const bool kTraceOn = rtctest::StartTrace();

// These are room uids, the numbers that models and commands use. The engine is given other ones:
// in the binding tests below the teacher shows up as 5001, Ann as 6001 and Bo as 6101.
const int kTeacher = 1001;
const int kAnn = 2001;
const int kBo = 2002;

// Callers use the result without a null check, so `name` must be an element of the host's layout
// that takes commands.
ICommandHandler* Region(SOUI::SHostWnd& host, const wchar_t* name)
{
    return AsCommandHandler(host.FindChildByName(name));
}

// Builds a host 100 px wider than its rows, with the video row at the top and the control row at y
// 200. Both rows start at x 20 rather than 0. VisibleTiles subtracts the row's left edge, so the
// expected edges in the tests start from 0 all the same.
std::string RowsLayout(int width)
{
    const std::string w = std::to_string(width);
    return "<SOUI size=\"" + std::to_string(width + 100) +
        ",400\"><root>"
        "<topRealWnd name=\"top_realwnd\" pos=\"20,0,@" +
        w +
        ",@120\"/>"
        "<topCtrlWnd name=\"top_ctrlwnd\" pos=\"20,200,@" +
        w +
        ",@120\"/>"
        "</root></SOUI>";
}

// Both rows lay out; the tiles each row shows, which must be the same.
std::vector<STileSeen> LayOutBothRows(SOUI::SHostWnd& host, unsigned id = UICMD_UPDATE_LAYOUT)
{
    // Both rows get the command before the one dump is taken, because each row places its own
    // tiles when told to. A dump between the two calls would compare a fresh video row with a
    // stale control row.
    Region(host, L"top_realwnd")->OnCommand(id, 0);
    Region(host, L"top_ctrlwnd")->OnCommand(id, 0);
    CTreeDump dump(host);
    std::vector<STileSeen> video = VisibleTiles(dump, "top_realwnd", "studentRealWnd");
    std::vector<STileSeen> controls = VisibleTiles(dump, "top_ctrlwnd", "studentCtrlWnd");
    EXPECT_EQ(video, controls) << "a control tile does not lie over its video tile";
    // The search is depth first and the video row stands first in RowsLayout, so this finds the
    // container of the video row. All 20 tiles must be there whatever the number of students,
    // since unused tiles are hidden and not removed.
    EXPECT_EQ(20u, CTreeDump::ChildrenOfClass(dump.Find("stusVideoContainer"), "studentRealWnd").size());
    return video;
}

// The expected row when slots 0 to count - 1 are filled without a gap. Evenly(20, 0, 60) gives
// slot 0 at 0-60, slot 1 at 60-120 and so on up to slot 19 at 1140-1200.
std::vector<STileSeen> Evenly(int count, int margin, int step)
{
    std::vector<STileSeen> tiles;
    for (int k = 0; k < count; ++k)
        tiles.push_back(STileSeen{k, margin + k * step, margin + (k + 1) * step});
    return tiles;
}

}  // namespace

// ---------------------------------------------------------------- the rows

class StudentRows : public CTilesTest {};

// The tiles are 160 px wide as long as they fit, and the group is centred: three take 480 of 1200
// px, which leaves (1200 - 480) / 2 = 360 on the left. Ten would need 1600 of 1000 px, so they
// shrink to 1000 / 10 = 100 and the margin becomes 0.
TEST_F(StudentRows, PlaceTheStudentsInTheChannelSideBySideOnBothRows)
{
    struct Case {
        const char* what;
        int width;
        int online;  // students in the channel, the sample's two first
        std::vector<STileSeen> expected;
    };
    const Case cases[] = {
        {"three in 1200 px: step 160, margin 360", 1200, 3, {{0, 360, 520}, {1, 520, 680}, {2, 680, 840}}},
        {"ten in 1000 px: step 100, margin 0", 1000, 10, Evenly(10, 0, 100)},
        {"one in 1200 px", 1200, 1, {{0, 520, 680}}},
        {"none", 1200, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Enter(1);
        // Adds the uids 2004 to 2011, which with Ann and Bo makes ten students. The audio/video
        // ids are 10 apart because AddStudent also uses the next number, as auid2. They start
        // offline, and the loop below decides who is in the channel.
        for (int i = 2; i < 10; ++i)
            AddStudent(kBo + i, 7000 + 10 * i, L"S", false);
        int index = 0;
        // Puts the first c.online students of the model's list in the channel and takes the others
        // out. With c.online 3 these are Ann, Bo and the first added student, who are expected in
        // slots 0, 1 and 2.
        for (const StudentPtr& student : m_room->GetStudents())
            SetOnline(student, index++ < c.online);
        auto host = MakeHost(RowsLayout(c.width).c_str());
        EXPECT_EQ(c.expected, LayOutBothRows(*host));
        // Called by hand so that the next case starts without this one's host and with the
        // audio/video layer stopped. gtest calls it once more after the test body, also when an
        // ASSERT leaves the loop early, so it has to stand being run twice.
        TearDown();
    }
}

// The step from some students to none is tested apart from the "none" case above, where no tile
// was ever shown. Here two tiles are visible first and have to be taken away again.
TEST_F(StudentRows, HideEveryTileWhenTheLastStudentLeaves)
{
    Enter(1);
    SetOnline(Student(kAnn), true);
    SetOnline(Student(kBo), true);
    auto host = MakeHost(RowsLayout(1200).c_str());
    // Without this check the empty result at the end would also come from rows that never showed a
    // tile.
    ASSERT_EQ(2u, LayOutBothRows(*host).size());
    SetOnline(Student(kAnn), false);
    SetOnline(Student(kBo), false);
    // A share change has to lay the rows out just as UICMD_UPDATE_LAYOUT does, so this call also
    // covers the second command that leads to a layout.
    EXPECT_TRUE(LayOutBothRows(*host, UICMD_STU_SHARE_CHANGED).empty());
}

TEST_F(StudentRows, GiveAStudentWithoutASlotTheFirstFreeOneAndShowItThere)
{
    Enter(1);
    // Ann holds slot 0 and Bo slot 1 (Bo is away); the room logic never gives a slot back
    Student(kAnn)->SetVideoIndex(m_logic->GetVideoIndex(kAnn));
    // Bo keeps slot 1 although he is away. That is what makes slot 2 the first free one for Carl
    // and leaves a gap in the slot numbers, but not in the row: two visible tiles take 320 px, so
    // they start at (1200 - 320) / 2 = 440.
    Student(kBo)->SetVideoIndex(m_logic->GetVideoIndex(kBo));
    SetOnline(Student(kAnn), true);
    StudentPtr carl = AddStudent(2003, 6201, L"Carl", true);
    // -1 stands for a student without a slot. Carl must still have none here, as the point is that
    // the layout gives him one.
    ASSERT_EQ(-1, carl->GetVideoIndex());
    auto host = MakeHost(RowsLayout(1200).c_str());
    // Both rows place Carl after Ann, whichever lays out first (placing a
    // student without a slot first, as the slot sort would, put Carl left of
    // Ann on the row that laid out first and right of her on the other).
    EXPECT_EQ((std::vector<STileSeen>{{0, 440, 600}, {2, 600, 760}}), LayOutBothRows(*host));
    EXPECT_EQ(2, carl->GetVideoIndex()) << "the slot is kept in the student's model";
    CTreeDump dump(*host);
    std::vector<const cJSON*> controls = RowTiles(dump, "top_ctrlwnd", "studentCtrlWnd");
    ASSERT_EQ(20u, controls.size());
    // A slot is the tile's place among the container's children, so Carl's control tile is number
    // 2 even though it is the second visible one.
    EXPECT_EQ("Carl", CTreeDump::Text(CTreeDump::FindIn(controls[2], "text_user_Name"), "text"));
}

// A row has 20 tiles, so the 21st student in the channel gets no slot. That student must not be
// counted in the width either: 1200 / 20 gives the expected step of 60, while 1200 / 21 would give
// 57 and leave a hole in the row.
TEST_F(StudentRows, LeaveTheTwentyFirstStudentWithoutATile)
{
    Enter(1);
    SetOnline(Student(kAnn), true);
    SetOnline(Student(kBo), true);
    // Adds the uids 2003 to 2021, which are 19 students and with Ann and Bo make 21.
    for (int i = 3; i <= 21; ++i)
        AddStudent(2000 + i, 7000 + 10 * i, L"S", true);
    auto host = MakeHost(RowsLayout(1200).c_str());
    // the twenty with a slot fill the row: the one without takes no place
    EXPECT_EQ(Evenly(20, 0, 60), LayOutBothRows(*host));
    EXPECT_EQ(-1, Student(2021)->GetVideoIndex());
    // and again: the slots stay where they are, the one without a slot still has no tile
    EXPECT_EQ(Evenly(20, 0, 60), LayOutBothRows(*host));
    // Slots were handed out in the order of the list, so uid 2001 has slot 0 and uid 2020 has slot
    // 19. The check runs after the second layout, so a slot that moved would show up here.
    for (int uid = kAnn; uid <= 2020; ++uid)
        EXPECT_EQ(uid - kAnn, Student(uid)->GetVideoIndex()) << uid;
}
// Uids at and above 2^31 are negative as ints and sign-extended as command
// parameters on 64 bits: the tiles still find their student by them.
TEST_F(StudentRows, KeepTheTilesOfUidsAboveTwoToTheThirtyFirst)
{
    Enter(1);
    // As an int this is -2147483643. The audio/video id in the next line is negative too, so
    // neither number may be taken for "no id" by a test for less than zero.
    const int big = static_cast<int>(0x80000005u);
    StudentPtr dee = AddStudent(big, static_cast<int>(0x90000001u), L"Dee", true);
    auto host = MakeHost(RowsLayout(1200).c_str());
    ASSERT_EQ((std::vector<STileSeen>{{0, 520, 680}}), LayOutBothRows(*host));
    dee->SetMicphoneState(kDeviceOpen);
    // On 64 bits the cast yields 0xFFFFFFFF80000005. The tile finds its student only if the
    // parameter is brought back to an int before it is compared; compared with 0x80000005 at full
    // width it would match nobody, and the button would not get the open skin checked below.
    Region(*host, L"top_ctrlwnd")->OnCommand(UICMD_STUDENT_MICPHONE_STATE, static_cast<INT_PTR>(big));
    CTreeDump dump(*host);
    const cJSON* tile = RowTiles(dump, "top_ctrlwnd", "studentCtrlWnd").at(0);
    EXPECT_EQ("Dee", CTreeDump::Text(CTreeDump::FindIn(tile, "text_user_Name"), "text"));
    EXPECT_EQ("skin_live_user_mic_open", CTreeDump::Text(CTreeDump::FindIn(tile, "btn_micphone"), "skin"));
}

// A name is shown as it stands, never read as a format.
TEST_F(StudentRows, ShowANameHoldingFormatSequencesAsText)
{
    Enter(1);
    AddStudent(2003, 6201, L"%s%n%d", true);
    auto host = MakeHost(RowsLayout(1200).c_str());
    // Neither Ann nor Bo has been given a slot in this test, so the added student takes slot 0 and
    // the tile read with at(0) below is the right one.
    ASSERT_EQ(1u, LayOutBothRows(*host).size());
    CTreeDump dump(*host);
    EXPECT_EQ("%s%n%d",
              CTreeDump::Text(
                  CTreeDump::FindIn(RowTiles(dump, "top_ctrlwnd", "studentCtrlWnd").at(0), "text_user_Name"), "text"));
}

// ---------------------------------------------------------------- state pictures

namespace {

// Which of a tile's three state pictures are visible, 1 for shown and 0 for hidden. Keeping them
// together lets a table row state the whole result and a failure print all three.
struct SPictures {
    int noVideo, loading, placeholder;
    bool operator==(const SPictures& o) const
    {
        return noVideo == o.noVideo && loading == o.loading && placeholder == o.placeholder;
    }
};

std::ostream& operator<<(std::ostream& os, const SPictures& p)
{
    return os << "(" << p.noVideo << ", " << p.loading << ", " << p.placeholder << ")";
}

const SPictures kUnchanged = {0, 1, 0};  // what the test sets before; no table row gives it

// Reads the pictures from the live elements and not from a dump. The lookups are used unchecked,
// so the region must come from a layout that holds all three;
// LayoutsHoldEveryElementTheTilesLookUp tests that.
SPictures PicturesOf(SOUI::SWindow* region)
{
    return SPictures{region->FindChildByName(L"img_novideo")->IsVisible() ? 1 : 0,
                     region->FindChildByName(L"img_loading")->IsVisible() ? 1 : 0,
                     region->FindChildByName(L"wnd_video_ocupy")->IsVisible() ? 1 : 0};
}

// Sets the pictures past the tile's own code. A test calls it right before the command, so
// whatever differs afterwards was done by that command.
void SetPictures(SOUI::SWindow* region, const SPictures& p)
{
    region->FindChildByName(L"img_novideo")->SetVisible(p.noVideo);
    region->FindChildByName(L"img_loading")->SetVisible(p.loading);
    region->FindChildByName(L"wnd_video_ocupy")->SetVisible(p.placeholder);
}

// Here the student tile stands alone, without a row that would tell it whose tile it is. Tests
// that use it have to give the student a video index and then call SetSlot with the same number.
const char kTileLayout[] = "<SOUI size=\"700,300\"><root>"
                           "<teacherCtrlWnd name=\"teacher_ctrlwnd\" pos=\"0,0,@320,@240\"/>"
                           "<studentCtrlWnd name=\"student_tile\" pos=\"400,0,@160,@120\"/>"
                           "</root></SOUI>";

}  // namespace

class TileStates : public CTilesTest {
protected:
    // The watch stops first, so lines logged while the hosts and the controller go away are not
    // collected. The tables call this after each case and start the watch anew in the next one, as
    // the exact counts they check are per case.
    void TearDown() override
    {
        m_log.Stop();
        CTilesTest::TearDown();
    }
    CLogWatch m_log;
};

// Camera 1 is reported open, 2 closed, and 0 is neither and must change nothing. The rows for 2
// differ by viewer: the teacher, whose camera should be on, sees the loading picture over the
// placeholder, while a student sees "no video" in the same situation. A teacher out of the channel
// has no video whatever the camera reports.
TEST_F(TileStates, TeacherTileFollowsTheTeachersCameraAsTheTableSays)
{
    struct Case {
        int viewer;  // identity of this program
        bool online;
        int camera;
        bool enabled;  // the camera should be on
        const char* marker;  // null: nothing changes, nothing logged
        SPictures pictures;
        const char* cameraSkin;  // the teacher's camera button ("" unchanged)
    };
    const Case cases[] = {
        {1, true, 1, false, "---1---", {0, 0, 0}, "skin_live_user_cam_open2"},
        {1, true, 2, true, "---2---", {0, 1, 1}, "skin_live_user_cam_close2"},
        {1, true, 2, false, "---3---", {1, 0, 1}, "skin_live_user_cam_close2"},
        {1, true, 0, true, nullptr, kUnchanged, ""},
        {1, false, 1, true, "---4---", {1, 0, 1}, ""},
        {1, false, 2, false, "---4---", {1, 0, 1}, "skin_live_user_cam_close2"},
        {0, true, 1, true, "---1---", {0, 0, 0}, ""},
        {0, true, 2, true, "---3---", {1, 0, 1}, ""},
        {0, false, 1, true, "---4---", {1, 0, 1}, ""},
        {0, true, 0, true, nullptr, kUnchanged, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "viewer " << c.viewer << ", online " << c.online << ", camera " << c.camera
                                        << ", enabled " << c.enabled);
        Enter(c.viewer);
        TeacherPtr teacher = m_room->GetTeacher();
        ASSERT_TRUE(teacher);
        teacher->GetRtcUser()->SetInChannel(c.online);
        teacher->SetCameraState(c.camera);
        teacher->SetCameraEnabled(c.enabled);
        auto host = MakeHost(kTileLayout);
        SOUI::SWindow* region = host->FindChildByName(L"teacher_ctrlwnd");
        // The pictures and the skin are overwritten after the host is built, because building it
        // may already have set them. With the skin emptied, the "" in a row means that the command
        // left the button alone.
        SetPictures(region, kUnchanged);
        SOUI::SWindow* camera = region->FindChildByName(L"btn_camera");
        camera->SetAttribute(L"skin", L"");
        // Started after the build, so an update made while the tile was being created is not
        // counted with the one under test.
        m_log.Start();
        AsCommandHandler(region)->OnCommand(UICMD_TEACHER_CAMERA_STATE, tiles::UidParam(kTeacher));
        EXPECT_EQ(c.pictures, PicturesOf(region));
        const std::string line = std::string("TeacherCtrlWnd::UpdateCameraState: ") + (c.marker ? c.marker : "");
        EXPECT_EQ(c.marker ? 1u : 0u, m_log.CountExact(line));
        // The exact count proves that the expected marker was logged once. This count of the
        // common prefix proves that no second marker came with it, and for a null marker that
        // nothing was logged at all.
        EXPECT_EQ(c.marker ? 1u : 0u, m_log.Count("TeacherCtrlWnd::UpdateCameraState: "));
        EXPECT_EQ(std::string(c.cameraSkin),
                  camera->GetSkin() ? std::string(SOUI::S_CW2A(camera->GetSkin()->GetName())) : std::string());
        // anybody but the teacher sees neither button
        EXPECT_EQ(c.viewer == 1, camera->IsVisible() == TRUE);
        TearDown();
    }
}

// The two kinds of tile differ in one point: an open microphone of a teacher out of the channel
// leaves the button as it was, while a student's button shows open in the channel or not. A closed
// microphone shows as closed in both, and 0 changes nothing.
TEST_F(TileStates, MicrophoneButtonsFollowTheReportedMicrophone)
{
    struct Case {
        bool teacherTile;
        bool online;
        int micphone;
        const char* skin;  // "" unchanged
    };
    const Case cases[] = {
        {true, true, 1, "skin_live_user_mic_open2"},
        {true, false, 1, ""},
        {true, true, 2, "skin_live_user_mic_close2"},
        {true, false, 2, "skin_live_user_mic_close2"},
        {true, true, 0, ""},
        {false, true, 1, "skin_live_user_mic_open"},
        {false, false, 1, "skin_live_user_mic_open"},
        {false, true, 2, "skin_live_user_mic_close"},
        {false, true, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.teacherTile ? "teacher" : "student") << " tile, online " << c.online
                                        << ", micphone " << c.micphone);
        Enter(1);
        auto host = MakeHost(kTileLayout);
        SOUI::SWindow* region = nullptr;
        if (c.teacherTile) {
            TeacherPtr teacher = m_room->GetTeacher();
            teacher->GetRtcUser()->SetInChannel(c.online);
            teacher->SetMicphoneState(c.micphone);
            region = host->FindChildByName(L"teacher_ctrlwnd");
            region->FindChildByName(L"btn_micphone")->SetAttribute(L"skin", L"");
            AsCommandHandler(region)->OnCommand(UICMD_TEACHER_MICPHONE_STATE, tiles::UidParam(kTeacher));
        } else {
            StudentPtr ann = Student(kAnn);
            SetOnline(ann, c.online);
            ann->SetMicphoneState(c.micphone);
            // A student tile knows its student by slot, so the model's video index has to be set
            // before SetSlot is given the same number. In the other order the tile would get the
            // index from before the slot was assigned.
            ann->SetVideoIndex(m_logic->GetVideoIndex(kAnn));
            auto* tile = host->FindChildByName2<CStudentCtrlWnd>(L"student_tile");
            tile->SetSlot(ann->GetVideoIndex());
            region = tile;
            region->FindChildByName(L"btn_micphone")->SetAttribute(L"skin", L"");
            tile->OnCommand(UICMD_STUDENT_MICPHONE_STATE, tiles::UidParam(kAnn));
        }
        SOUI::ISkinObj* skin = region->FindChildByName(L"btn_micphone")->GetSkin();
        EXPECT_EQ(std::string(c.skin), skin ? std::string(SOUI::S_CW2A(skin->GetName())) : std::string());
        TearDown();
    }
}

// Markers 1 and 2 are for an open camera, in a running class and before it; 3 is for a closed one
// that should be on in a running class, 4 for other closed ones, 5 for a student out of the
// channel. 1-1 and 1-2 appear when the tile's student shares. If the viewer already gets the
// shared camera elsewhere, the tile shows "no video", except on the student's own tile.
TEST_F(TileStates, StudentTileFollowsTheStudentsCameraAndShareAsTheTableSays)
{
    enum { kNone = 0, kTileStudent = 1 };
    struct Case {
        int viewer;  // identity of this program (0: the student Ann)
        int tileUid;  // the student of the tile
        bool online;
        int camera;
        bool enabled;
        bool started;
        int sharer;  // kNone or kTileStudent
        bool sharing;
        // Which picture is shared: 0 the screen, 1 the camera. Only a shared camera can take the
        // video out of the tile, so the teacher's row with target 0 and toTeacher set still
        // expects {0, 0, 0}.
        int target;
        bool toTeacher, toAll;
        const char* marker;
        SPictures pictures;
    };
    const Case cases[] = {
        // seen by the teacher
        {1, kAnn, false, 1, true, true, kNone, false, 0, false, false, "---5---", {1, 0, 1}},
        {1, kAnn, true, 1, true, true, kNone, false, 0, false, false, "---1---", {0, 0, 0}},
        {1, kAnn, true, 1, true, true, kTileStudent, true, 1, true, false, "---1---", {1, 0, 1}},
        {1, kAnn, true, 1, true, true, kTileStudent, true, 0, true, false, "---1-1---", {0, 0, 0}},
        {1, kAnn, true, 1, true, true, kTileStudent, true, 1, false, true, "---1-1---", {0, 0, 0}},
        {1, kAnn, true, 1, true, false, kNone, false, 0, false, false, "---2---", {0, 0, 0}},
        {1, kAnn, true, 2, true, true, kNone, false, 0, false, false, "---3---", {0, 1, 1}},
        {1, kAnn, true, 2, true, false, kNone, false, 0, false, false, "---4---", {1, 0, 1}},
        {1, kAnn, true, 2, false, true, kNone, false, 0, false, false, "---4---", {1, 0, 1}},
        {1, kAnn, true, 0, true, true, kNone, false, 0, false, false, nullptr, kUnchanged},
        // seen by the student Ann
        {0, kBo, false, 1, true, true, kNone, false, 0, false, false, "---5---", {1, 0, 1}},
        {0, kAnn, true, 1, true, true, kTileStudent, true, 1, true, true, "---1---", {0, 0, 0}},
        {0, kBo, true, 1, true, true, kNone, false, 0, false, false, "---1---", {0, 0, 0}},
        {0, kBo, true, 1, true, true, kTileStudent, true, 1, false, true, "---1-1---", {1, 0, 1}},
        {0, kBo, true, 1, true, true, kTileStudent, true, 1, true, false, "---1-2---", {0, 0, 0}},
        {0, kBo, true, 1, true, false, kTileStudent, true, 1, false, true, "---2---", {0, 0, 0}},
        {0, kBo, true, 2, true, true, kNone, false, 0, false, false, "---3---", {1, 0, 1}},
        {0, kBo, true, 2, true, false, kNone, false, 0, false, false, "---4---", {1, 0, 1}},
        {0, kBo, true, 0, true, true, kNone, false, 0, false, false, nullptr, kUnchanged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "viewer " << c.viewer << ", tile " << c.tileUid << ", online " << c.online
                                        << ", camera " << c.camera << ", started " << c.started << ", sharer "
                                        << c.sharer << ", expected " << (c.marker ? c.marker : "none"));
        Enter(c.viewer, kAnn, c.started);
        StudentPtr student = Student(c.tileUid);
        ASSERT_TRUE(student);
        SetOnline(student, c.online);
        student->SetCameraState(c.camera);
        student->SetCameraEnabled(c.enabled);
        student->SetVideoIndex(m_logic->GetVideoIndex(c.tileUid));
        // The sharer is the student of the tile or nobody, uid 0. The other fields are set in both
        // cases, so that a row without a sharer is not left with values from the sample class.
        m_room->GetStuShareState()
            .SetUid(c.sharer == kTileStudent ? c.tileUid : 0)
            .SetSharing(c.sharing)
            .SetTarget(c.target)
            .SetToTeacher(c.toTeacher)
            .SetToAllStudent(c.toAll);
        auto host = MakeHost(kTileLayout);
        auto* tile = host->FindChildByName2<CStudentCtrlWnd>(L"student_tile");
        ASSERT_TRUE(tile);
        tile->SetSlot(student->GetVideoIndex());
        SetPictures(tile, kUnchanged);
        m_log.Start();
        tile->OnCommand(UICMD_STUDENT_CAMERA_STATE, tiles::UidParam(c.tileUid));
        EXPECT_EQ(c.pictures, PicturesOf(tile));
        const std::string line = std::string("StudentCtrlWnd::UpdateCameraState: ") + (c.marker ? c.marker : "");
        EXPECT_EQ(c.marker ? 1u : 0u, m_log.CountExact(line));
        EXPECT_EQ(c.marker ? 1u : 0u, m_log.Count("StudentCtrlWnd::UpdateCameraState: "));
        // another student's uid changes nothing
        SetPictures(tile, kUnchanged);
        tile->OnCommand(UICMD_STUDENT_CAMERA_STATE, tiles::UidParam(c.tileUid == kAnn ? kBo : kAnn));
        EXPECT_EQ(kUnchanged, PicturesOf(tile));
        TearDown();
    }
}

// btn_camera2 stands for target 0 and btn_camera3 for target 1, and at most one of them is open.
// Outside mode 1 both look closed and are disabled even while a share is on. A student gets the
// same skins, but on hidden buttons.
TEST_F(TileStates, ShareButtonsShowTheStudentsShareInTheExerciseModeOnly)
{
    struct Case {
        int viewer;
        int mode;
        int target;  // of the tile student's share; -1 none
        const char* camera2Skin;
        const char* camera3Skin;
        int enabled;  // both buttons; -1 hidden
    };
    const Case cases[] = {
        {1, 1, 0, "skin_live_user_camera2_open", "skin_live_user_camera3_close", 1},
        {1, 1, 1, "skin_live_user_camera2_close", "skin_live_user_camera3_open", 1},
        {1, 1, -1, "skin_live_user_camera2_close", "skin_live_user_camera3_close", 1},
        {1, 0, 0, "skin_live_user_camera2_close", "skin_live_user_camera3_close", 0},
        {0, 1, 0, "skin_live_user_camera2_open", "skin_live_user_camera3_close", -1},
        {0, 0, 1, "skin_live_user_camera2_close", "skin_live_user_camera3_close", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "viewer " << c.viewer << ", mode " << c.mode << ", target " << c.target);
        Enter(c.viewer);
        m_room->SetClassMode(c.mode);
        StudentPtr bo = Student(kBo);
        bo->SetVideoIndex(m_logic->GetVideoIndex(kBo));
        // The row with -1 becomes sharing off with target 0, the same target as an open
        // btn_camera2. It therefore shows that the tile must look at the sharing flag and not just
        // at the target.
        m_room->GetStuShareState().SetUid(kBo).SetSharing(c.target >= 0).SetTarget(c.target < 0 ? 0 : c.target);
        auto host = MakeHost(kTileLayout);
        auto* tile = host->FindChildByName2<CStudentCtrlWnd>(L"student_tile");
        tile->SetSlot(bo->GetVideoIndex());
        tile->OnCommand(UICMD_CLASS_MODE_CHANGED, 0);
        SOUI::SWindow* camera2 = tile->FindChildByName(L"btn_camera2");
        SOUI::SWindow* camera3 = tile->FindChildByName(L"btn_camera3");
        EXPECT_STREQ(c.camera2Skin, SOUI::S_CW2A(camera2->GetSkin()->GetName()).c_str());
        EXPECT_STREQ(c.camera3Skin, SOUI::S_CW2A(camera3->GetSkin()->GetName()).c_str());
        for (SOUI::SWindow* button : {camera2, camera3}) {
            EXPECT_EQ(c.enabled >= 0, button->IsVisible() == TRUE);
            // For a student the buttons are hidden, and the table makes no statement about whether
            // they are enabled.
            if (c.enabled >= 0)
                EXPECT_EQ(c.enabled == 1, button->IsEnabled() == TRUE);
        }
        TearDown();
    }
}

// ---------------------------------------------------------------- buttons

class TileButtons : public CTilesTest {
protected:
    void TearDown() override
    {
        m_log.Stop();
        CTilesTest::TearDown();
    }
    CLogWatch m_log;
};

// Before the class starts a click lands but the tile does not take it; once it runs, the tile
// takes it and a room command follows. The exception is mode 0: the share buttons still take the
// click but raise no command. For a student no click lands on any of the buttons.
TEST_F(TileButtons, RaiseTheirCommandOnlyForTheTeacherOnceTheClassRuns)
{
    // What the room commands log when they receive 63, 64, 75, 84, 85.
    const char* k63 = ">>> OnSwitchLocalMicphone (uid=1001)";
    const char* k64 = ">>> OnSwitchLocalCamera (uid=1001)";
    const char* k75 = ">>> OnChangeStudentMicphone (uid=2001)";
    const char* k84 = ">>> OnChangeStudentShareScreen (uid=2001)";
    const char* k85 = ">>> _OnChangeStudentShareCamera (uid=2001)";
    // A click the tile does not handle travels on to the host as EVT_CMD, and the recording host
    // sees it. A handled one stops in the tile, so the host must not have seen it.
    enum EClick { kNoClick, kUnhandled, kHandled };
    struct Case {
        int identity;
        bool started;
        int mode;
        const char* region;
        const wchar_t* button;
        EClick click;  // kNoClick: hidden or disabled
        const char* command;  // the command's log line, or null
    };
    const Case cases[] = {
        {1, false, 1, "teacher", L"btn_micphone", kUnhandled, nullptr},
        {1, false, 1, "teacher", L"btn_camera", kUnhandled, nullptr},
        {1, true, 0, "teacher", L"btn_micphone", kHandled, k63},
        {1, true, 1, "teacher", L"btn_camera", kHandled, k64},
        {0, true, 1, "teacher", L"btn_micphone", kNoClick, nullptr},
        {0, true, 1, "teacher", L"btn_camera", kNoClick, nullptr},
        {1, false, 1, "student", L"btn_micphone", kUnhandled, nullptr},
        {1, true, 0, "student", L"btn_micphone", kHandled, k75},
        {1, true, 1, "student", L"btn_micphone", kHandled, k75},
        {1, false, 1, "student", L"btn_camera2", kUnhandled, nullptr},
        {1, true, 0, "student", L"btn_camera2", kHandled, nullptr},
        {1, true, 0, "student", L"btn_camera3", kHandled, nullptr},
        {1, true, 1, "student", L"btn_camera2", kHandled, k84},
        {1, true, 1, "student", L"btn_camera3", kHandled, k85},
        {0, true, 1, "student", L"btn_micphone", kNoClick, nullptr},
        {0, true, 1, "student", L"btn_camera2", kNoClick, nullptr},
        {0, true, 1, "student", L"btn_camera3", kNoClick, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "identity " << c.identity << ", started " << c.started << ", mode " << c.mode
                                        << ", " << c.region << " " << SOUI::S_CW2A(c.button));
        Enter(c.identity, kAnn, c.started);
        m_room->SetClassMode(c.mode);
        // Ann is the first to ask for a slot in this case and gets 0, which is the number given to
        // the tile below.
        Student(kAnn)->SetVideoIndex(m_logic->GetVideoIndex(kAnn));
        const std::string layout = std::string("<SOUI size=\"400,300\"><root>") +
            (std::string(c.region) == "teacher" ? "<teacherCtrlWnd name=\"tile\" pos=\"0,0,@320,@240\"/>"
                                                : "<studentCtrlWnd name=\"tile\" pos=\"0,0,@160,@120\"/>") +
            "</root></SOUI>";
        auto host = MakeHost<kittest::CRecordingHost>(layout.c_str());
        // The typed lookup gives null when the tile is the teacher's, which has no slot, so this
        // step is skipped for the teacher rows.
        if (auto* tile = host->FindChildByName2<CStudentCtrlWnd>(L"tile"))
            tile->SetSlot(0);
        m_log.Start();
        const bool clicked = SOUI::testhooks::ClickByName(*host, c.button);
        EXPECT_EQ(c.click != kNoClick, clicked);
        if (clicked)
            EXPECT_EQ(c.click == kUnhandled, host->Saw(c.button, SOUI::EVT_CMD)) << "handled as expected";
        // All five lines are checked for each click, so a button that raises another button's
        // command, or two commands at once, fails as well.
        for (const char* line : {k63, k64, k75, k84, k85})
            EXPECT_EQ(c.command && std::string(c.command) == line ? 1u : 0u, m_log.CountExact(line)) << line;
        TearDown();
    }
}

// ---------------------------------------------------------------- video binding

class TileVideo : public CTilesTest {
protected:
    void TearDown() override
    {
        m_log.Stop();
        CTilesTest::TearDown();
    }
    CLogWatch m_log;
};

const char kTeacherVideoLayout[] = "<SOUI size=\"400,300\"><root>"
                                   "<teacherRealWnd name=\"teacher_realwnd\" pos=\"0,0,@320,@240\"/>"
                                   "</root></SOUI>";

// A region can exist without a render window, when no handler makes one. Commands must then pass
// without a call to the engine, and BindVideoRender itself must refuse a null window.
TEST_F(TileVideo, RegionWithoutRenderWindowNeverCallsTheEngine)
{
    Enter(0);
    StartEngine();
    // This reference keeps the handler alive while the application has none. The application is
    // shared by all tests, so the handler is put back as soon as the host is built; done later, a
    // failed ASSERT would leave the following tests without render windows.
    SOUI::SAutoRefPtr<SOUI::IRealWndHandler> handler(App().GetRealWndHandler());
    App().SetRealWndHandler(nullptr);
    auto host = MakeHost(kTeacherVideoLayout);
    App().SetRealWndHandler(handler);
    auto* region = host->FindChildByName2<CTeacherRealWnd>(L"teacher_realwnd");
    ASSERT_TRUE(region);
    EXPECT_EQ(nullptr, region->GetRenderWnd());
    const size_t mark = rtctest::TraceMark();
    region->OnCommand(UICMD_UPDATE_TEACHER_VIDEO, 0);
    EXPECT_FALSE(BindVideoRender(nullptr, 5001, kVideoRenderFill, kVideoSourceRemote));
    EXPECT_TRUE(Binds(mark, "setupRemoteVideo").empty());
    EXPECT_TRUE(Binds(mark, "setupLocalVideo").empty());
}

// A command that comes too early is dropped and not remembered: making the engine ready binds
// nothing by itself, and it takes the next command to do it.
TEST_F(TileVideo, BindBeforeTheEngineIsReadyDoesNothingAndTheSameCommandBindsLater)
{
    Enter(0);
    auto host = MakeHost(kTeacherVideoLayout);
    auto* region = host->FindChildByName2<CTeacherRealWnd>(L"teacher_realwnd");
    ASSERT_TRUE(region && region->GetRenderWnd());
    // Taken once, before the first command. The final check therefore covers all three commands
    // and expects one bind from them, the one sent when the engine was ready.
    size_t mark = rtctest::TraceMark();
    region->OnCommand(UICMD_UPDATE_TEACHER_VIDEO, 0);  // no engine yet
    StartEngine();
    std::shared_ptr<CRtcHandlerMgr> manager = m_logic->GetRtcHandlerMgr();
    manager->SetReady(false);
    region->OnCommand(UICMD_STU_SHARE_CHANGED, 0);  // an engine, not ready
    EXPECT_TRUE(Binds(mark, "setupRemoteVideo").empty());
    manager->SetReady(true);
    region->OnCommand(UICMD_STU_SHARE_CHANGED, 0);
    EXPECT_EQ(std::vector<std::string>{"5001/1/true"}, Binds(mark, "setupRemoteVideo"));
    EXPECT_TRUE(Binds(mark, "setupLocalVideo").empty());
}

// Unbinding goes to the same engine call as binding, with the same uid and mode, and differs in
// the missing view alone. In the trace fill reads as 1 and fit as 2, so the pair is 6001/2/true
// and 6001/2/false. Uid 0 is refused and leaves no entry.
TEST_F(TileVideo, UnbindingPassesTheSameUidAndModeWithoutAWindow)
{
    Enter(1);
    StartEngine();
    auto host = MakeHost(kTeacherVideoLayout);
    CVideoRenderWnd* render = host->FindChildByName2<CTeacherRealWnd>(L"teacher_realwnd")->GetRenderWnd();
    ASSERT_TRUE(render);
    const size_t mark = rtctest::TraceMark();
    EXPECT_TRUE(BindVideoRender(render, 6001, kVideoRenderFit, kVideoSourceRemote));
    EXPECT_TRUE(BindVideoRender(render, 6001, kVideoRenderFit, kVideoSourceRemote, true));
    EXPECT_TRUE(BindVideoRender(render, 5001, kVideoRenderFill, kVideoSourceLocalCamera, true));
    EXPECT_FALSE(BindVideoRender(render, 0, kVideoRenderFill, kVideoSourceRemote));
    EXPECT_EQ((std::vector<std::string>{"6001/2/true", "6001/2/false"}), Binds(mark, "setupRemoteVideo"));
    EXPECT_EQ(std::vector<std::string>{"5001/1/false"}, Binds(mark, "setupLocalVideo"));
}

// The video row on 34: it lays out, then every tile binds, hidden ones too:
// Bo is away, so his tile is hidden, and still gets his stream; the other
// slots belong to nobody and bind nothing.
TEST_F(TileVideo, ShareChangeLaysTheVideoRowOutThenRebindsEveryTile)
{
    Enter(1);
    StartEngine();
    Student(kAnn)->SetVideoIndex(m_logic->GetVideoIndex(kAnn));
    Student(kBo)->SetVideoIndex(m_logic->GetVideoIndex(kBo));
    SetOnline(Student(kAnn), true);
    auto host = MakeHost(RowsLayout(1200).c_str());
    m_log.Start();
    // The host is already built here, so binds made while the tiles were created are not counted.
    // The list below is compared unsorted: the tiles bind in slot order, Ann before Bo.
    const size_t mark = rtctest::TraceMark();
    Region(*host, L"top_realwnd")->OnCommand(UICMD_STU_SHARE_CHANGED, 0);
    CTreeDump dump(*host);
    EXPECT_EQ((std::vector<STileSeen>{{0, 520, 680}}), VisibleTiles(dump, "top_realwnd", "studentRealWnd"));
    EXPECT_EQ((std::vector<std::string>{"6001/1/true", "6101/1/true"}), Binds(mark, "setupRemoteVideo"));
    EXPECT_TRUE(Binds(mark, "setupLocalVideo").empty());
    EXPECT_EQ(2u, m_log.CountExact("BindRemoteVideoRender() Do"));
    EXPECT_EQ(1u, m_log.CountExact("Changed VideoPullMode = 6, uid=6001"));
    EXPECT_EQ(1u, m_log.CountExact("Changed VideoPullMode = 6, uid=6101"));
}

// The teacher tile binds the local camera for the teacher, and Ann's tile does so for Ann. Bo's
// tile binds his stream unless his shared camera is already shown to this viewer: with toTeacher
// set the teacher's remote list shrinks from 6001 and 6101 to 6001, while Ann's list still holds
// 6101.
TEST_F(TileVideo, OwnTilesBindTheLocalCameraAndOthersTheirStreamUnlessTheSharedViewShowsIt)
{
    struct Case {
        const char* what;
        int identity;
        int sharer;  // a student whose camera share is on, or 0
        bool toTeacher, toAll;
        std::vector<std::string> local, remote;
        const char* line;  // the decision logged for Bo's tile
        size_t lines;  // how often it is logged (Ann's tile may log the same)
    };
    // clang-format off
    const Case cases[] = {
        {"teacher", 1, 0, false, false, {"5001/1/true"}, {"6001/1/true", "6101/1/true"},
         "BindRemoteVideoRender() Do", 2},
        {"student", 0, 0, false, false, {"6001/1/true"}, {"5001/1/true", "6101/1/true"},
         "BindRemoteVideoRender() Do", 1},
        {"teacher, Bo's camera shown to the teacher", 1, kBo, true, false, {"5001/1/true"}, {"6001/1/true"},
         "BindRemoteVideoRender() 1 Not Do", 1},
        {"teacher, Bo's camera shown to the students", 1, kBo, false, true, {"5001/1/true"},
         {"6001/1/true", "6101/1/true"}, "BindRemoteVideoRender() 1 Do", 1},
        {"student, Bo's camera shown to all", 0, kBo, false, true, {"6001/1/true"}, {"5001/1/true"},
         "BindRemoteVideoRender() 2 Not Do", 1},
        {"student, Bo's camera shown to the teacher", 0, kBo, true, false, {"6001/1/true"},
         {"5001/1/true", "6101/1/true"}, "BindRemoteVideoRender() 2 Do", 1},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Enter's default own uid is Ann's, so in the student rows Ann is the viewer and 6001 is
        // the local camera.
        Enter(c.identity);
        StartEngine();
        for (int uid : {kAnn, kBo}) {
            Student(uid)->SetVideoIndex(m_logic->GetVideoIndex(uid));
            SetOnline(Student(uid), true);
        }
        m_room->GetStuShareState()
            .SetUid(c.sharer)
            .SetSharing(c.sharer != 0)
            .SetTarget(1)
            .SetToTeacher(c.toTeacher)
            .SetToAllStudent(c.toAll);
        const std::string layout = "<SOUI size=\"1300,400\"><root>"
                                   "<teacherRealWnd name=\"teacher_realwnd\" pos=\"0,140,@320,@240\"/>"
                                   "<topRealWnd name=\"top_realwnd\" pos=\"0,0,@1200,@120\"/>"
                                   "</root></SOUI>";
        auto host = MakeHost(layout.c_str());
        m_log.Start();
        const size_t mark = rtctest::TraceMark();
        // One command goes to each region, as the teacher's video and the students' row bind
        // separately. The expected lists join the results of both.
        Region(*host, L"teacher_realwnd")->OnCommand(UICMD_UPDATE_TEACHER_VIDEO, 0);
        Region(*host, L"top_realwnd")->OnCommand(UICMD_STU_SHARE_CHANGED, 0);
        std::vector<std::string> remote = Binds(mark, "setupRemoteVideo");
        // Sorted because the table says who is bound and not in which order. The uids all have
        // four digits, so sorting them as text puts them in numeric order.
        std::sort(remote.begin(), remote.end());
        EXPECT_EQ(c.local, Binds(mark, "setupLocalVideo"));
        EXPECT_EQ(c.remote, remote);
        // With no share the teacher's case counts 2, as Ann's and Bo's tiles log the same line. In
        // Ann's own case her tile takes the local camera, which leaves one.
        EXPECT_EQ(c.lines, m_log.CountExact(c.line));
        EXPECT_EQ(1u,
                  m_log.CountExact(c.identity == 1 ? "TeacherRealWnd::InitVideo::BindLocalVideoRender"
                                                   : "TeacherRealWnd::InitVideo::BindRemoteVideoRender"));
        TearDown();
    }
}

// ---------------------------------------------------------------- layouts

// Every tile layout builds without a logged miss, and every element the
// tiles look up is in the layout they look it up in.
TEST_F(TileStates, LayoutsHoldEveryElementTheTilesLookUp)
{
    struct SLookUps {
        const char* name;
        std::vector<const char*> children;
    };
    const SLookUps regions[] = {
        {"teacher_realwnd", {"videoRender"}},
        {"teacher_ctrlwnd", {"btn_micphone", "btn_camera", "img_novideo", "img_loading", "wnd_video_ocupy"}},
        {"top_realwnd", {"stusVideoContainer", "videoRender"}},
        {"top_ctrlwnd",
         {"stusVideoContainer", "btn_micphone", "text_user_Name", "btn_camera2", "btn_camera3", "img_novideo",
          "img_loading", "wnd_video_ocupy"}},
    };
    // Fragments of the log lines that stand for something a layout or a lookup did not find. They
    // are counted as parts of a line, since the rest of it may name the element.
    const char* misses[] = {"FindChildByName2: no", "unknown skin",       "unknown element",   "include failed",
                            "built no element",     "CreateVideoRender:", "layout not loaded", "bad pos"};
    for (int identity : {1, 0}) {
        SCOPED_TRACE(testing::Message() << "identity " << identity);
        Enter(identity);
        // Started before the host is built, unlike in the other tests, because a missing skin,
        // element or include is logged during the build.
        m_log.Start();
        auto host = MakeHost("<SOUI size=\"1300,700\"><root>"
                             "<topRealWnd name=\"top_realwnd\" pos=\"0,0,@1200,@120\"/>"
                             "<topCtrlWnd name=\"top_ctrlwnd\" pos=\"0,130,@1200,@120\"/>"
                             "<teacherRealWnd name=\"teacher_realwnd\" pos=\"0,260,@320,@240\"/>"
                             "<teacherCtrlWnd name=\"teacher_ctrlwnd\" pos=\"400,260,@320,@240\"/>"
                             "</root></SOUI>");
        // Ann needs a slot and has to be in the channel before the layout command, so that one
        // tile is filled and shown and the tiles' lookups really run.
        Student(kAnn)->SetVideoIndex(m_logic->GetVideoIndex(kAnn));
        SetOnline(Student(kAnn), true);
        Region(*host, L"top_ctrlwnd")->OnCommand(UICMD_UPDATE_LAYOUT, 0);
        Region(*host, L"teacher_ctrlwnd")->OnCommand(UICMD_UPDATE_LAYOUT, 0);
        for (const char* miss : misses)
            EXPECT_EQ(0u, m_log.Count(miss)) << miss;
        CTreeDump dump(*host);
        // FindIn stops at the first match, so for the two rows this looks at one tile out of the
        // twenty. A missing region fails here too, as the search in a null node gives null.
        for (const SLookUps& region : regions)
            for (const char* child : region.children)
                EXPECT_TRUE(CTreeDump::FindIn(dump.Find(region.name), child)) << region.name << " " << child;
        // a student's microphone button moves to its corner and keeps its size
        SOUI::SWindow* tile =
            host->FindChildByName(L"top_ctrlwnd")->FindChildByName(L"stusVideoContainer")->GetChild(0);
        SOUI::CRect tileRect = tile->GetWindowRect(), mic = tile->FindChildByName(L"btn_micphone")->GetWindowRect();
        // The button is 24 by 24 px, 4 px from the tile's right edge and 2 px from its bottom.
        // Ann's tile alone in 1200 px spans 520-680, so the button lies at 652-676.
        EXPECT_EQ(SOUI::CRect(tileRect.right - 28, tileRect.bottom - 26, tileRect.right - 4, tileRect.bottom - 2), mic);
        EXPECT_EQ(identity == 1, tile->FindChildByName(L"btn_micphone")->IsEnabled() == TRUE);
        TearDown();
    }
}
