// Screen share, second camera and student share on the controller with the
// sample class. The second-camera helper's message helper is the
// controller's own, on a real pipe channel whose other end the test reads
// with a second channel; the classroom window is the recording window.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "classroom/control_center.h"
#include "classroom/layout_info.h"
#include "classroom/room_commands.h"
#include "classroom/room_model.h"
#include "classroom/tests/support/room_test_support.h"
#include "classroom/user_models.h"
#include "media/process_message_mgr.h"
#include "media/process_msg_helper.h"
#include "platform/soui/app.h"
#include "tests/support/test_env.h"

namespace {

using roomtest::CRoomTest;

const int kAnn = 2001;
const int kBo = 2002;

// One command the second-camera helper received, as the test reads it.
struct SHelperCommand {
    std::string type;
    int action = -1;
    int shareType = -1;
    int left = 0, top = 0, right = 0, bottom = 0;

    bool operator==(const SHelperCommand& o) const
    {
        return type == o.type && action == o.action && shareType == o.shareType && left == o.left && top == o.top &&
            right == o.right && bottom == o.bottom;
    }
};

std::ostream& operator<<(std::ostream& out, const SHelperCommand& c)
{
    return out << c.type << "(action=" << c.action << " shareType=" << c.shareType << " " << c.left << "," << c.top
               << "," << c.right << "," << c.bottom << ")";
}

SHelperCommand OpenCamera(int action) { return SHelperCommand{"OpenCamera", action}; }

SHelperCommand ShareScreen(int action, int shareType = 0, int left = 0, int top = 0, int right = 0, int bottom = 0)
{
    return SHelperCommand{"ShareScreen", action, shareType, left, top, right, bottom};
}

int IntAt(const cJSON* object, const char* key, int fallback)
{
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key);
    return cJSON_IsNumber(item) ? item->valueint : fallback;
}

// The helper's side of the pipe: collects what the classroom sends.
class CHelperEnd : public IProcessMessageCallBack {
public:
    bool OnProcessMessage(std::string text) override
    {
        SHelperCommand command;
        if (cJSON* root = cJSON_Parse(text.c_str())) {
            const cJSON* type = cJSON_GetObjectItemCaseSensitive(root, "cmdType");
            command.type = cJSON_IsString(type) ? type->valuestring : "?";
            const cJSON* params = cJSON_GetObjectItemCaseSensitive(root, "cmdParam");
            command.action = IntAt(params, "action", -1);
            if (command.type == "ShareScreen") {
                command.shareType = IntAt(params, "shareType", -1);
                command.left = IntAt(params, "left", 0);
                command.top = IntAt(params, "top", 0);
                command.right = IntAt(params, "right", 0);
                command.bottom = IntAt(params, "bottom", 0);
            }
            cJSON_Delete(root);
        }
        std::lock_guard<std::mutex> guard(m_lock);
        m_commands.push_back(command);
        return true;
    }

    std::vector<SHelperCommand> Commands()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_commands;
    }

    void Clear()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_commands.clear();
    }

private:
    std::mutex m_lock;
    std::vector<SHelperCommand> m_commands;
};

class ShareTest : public CRoomTest {
protected:
    // The controller for that identity, its second-camera channel on a pipe
    // pair whose other end is m_helper.
    SControlCenter* Start(int identity, int ownStudentUid = kAnn)
    {
        m_window.Clear();
        SControlCenter* center = CreateController(identity, ownStudentUid);
        if (!center)
            return nullptr;
        HANDLE toClassroomRead = nullptr, toClassroomWrite = nullptr;
        HANDLE toHelperRead = nullptr, toHelperWrite = nullptr;
        EXPECT_TRUE(CreatePipe(&toClassroomRead, &toClassroomWrite, nullptr, 0));
        EXPECT_TRUE(CreatePipe(&toHelperRead, &toHelperWrite, nullptr, 0));
        EXPECT_TRUE(center->GetCamera2ProcessMessageMgr()->InitOnHandles(L"camera2", toClassroomRead, toHelperWrite));
        m_helper = std::make_shared<CHelperEnd>();
        m_helperChannel = std::make_shared<CProcessMessageMgr>();
        m_helperChannel->SetCallBack(m_helper);
        EXPECT_TRUE(m_helperChannel->InitOnHandles(L"helper", toHelperRead, toClassroomWrite));
        m_commands = center->GetRoomUILogic();
        m_room = center->GetRoomModel();
        return center;
    }

    void TearDown() override
    {
        if (SControlCenter* center = SControlCenter::GetInstance())
            center->GetCamera2ProcessMessageMgr()->Close();
        if (m_helperChannel)
            m_helperChannel->Close();
        m_helperChannel.reset();
        CRoomTest::TearDown();
    }

    // Every command the helper received up to now: a marker command is sent
    // behind them and waited for, so none is still on its way.
    std::vector<SHelperCommand> HelperCommands()
    {
        SControlCenter::GetInstance()->GetCamera2HelperMsgMgr()->SendJoinRtc();
        EXPECT_TRUE(vanetest::WaitUntil(
            [&] {
                std::vector<SHelperCommand> got = m_helper->Commands();
                return !got.empty() && got.back().type == "JoinRtc";
            },
            20000));
        std::vector<SHelperCommand> got = m_helper->Commands();
        if (!got.empty())
            got.pop_back();
        m_helper->Clear();
        return got;
    }

    void SetShareArea(const RECT& area) { SControlCenter::GetInstance()->GetLayoutMetrics()->SetShareScreenRect(area); }

    StudentPtr Student(int uid) { return m_room->FindStudentByUid(uid); }

    CRoomUILogic* m_commands = nullptr;
    CRoomModel* m_room = nullptr;
    std::shared_ptr<CHelperEnd> m_helper;
    std::shared_ptr<CProcessMessageMgr> m_helperChannel;
};

// ---- the student share, teacher side

TEST_F(ShareTest, StudentShareFollowsTheTeachersCommands)
{
    struct SStep {
        unsigned id;
        int uid;
    };
    struct SExpected {
        int uid;
        bool sharing, toTeacher, toAll;
        int target;
    };
    struct SCase {
        const char* name;
        std::vector<SStep> steps;
        SExpected share;
        std::vector<unsigned> posted;  // what reached the window, in order
        bool ownStreamReset;  // the teacher's own second stream made room
    };
    const unsigned kScreen = UICMD_CHANGE_STUDENT_SHARE_SCREEN, kCamera = UICMD_CHANGE_STUDENT_SHARE_CAMERA;
    const unsigned kToAll = UICMD_TOGGLE_STU_SHARE_TO_ALL, kStop = UICMD_STOP_STU_SHARE;
    const std::vector<unsigned> kFresh = {25, 26, 34, 118};
    const SCase cases[] = {
        {"84 starts", {{kScreen, kAnn}}, {kAnn, true, true, false, 0}, kFresh, true},
        {"84 twice ends", {{kScreen, kAnn}, {kScreen, kAnn}}, {kAnn, false, false, false, 0}, {34, 118}, true},
        {"84 then 85 moves to the camera",
         {{kScreen, kAnn}, {kCamera, kAnn}},
         {kAnn, true, true, false, 1},
         {34, 34, 118},
         true},
        {"84 A then 84 B moves to B",
         {{kScreen, kAnn}, {kToAll, 0}, {kScreen, kBo}},
         {kBo, true, true, false, 0},
         {34, 118},
         true},
        {"120 shows to all", {{kScreen, kAnn}, {kToAll, 0}}, {kAnn, true, true, true, 0}, {34, 118}, true},
        {"120 twice back to the teacher",
         {{kScreen, kAnn}, {kToAll, 0}, {kToAll, 0}},
         {kAnn, true, true, false, 0},
         {34, 118},
         true},
        {"120 without a share", {{kToAll, 0}}, {0, false, false, false, 0}, {}, false},
        {"119 ends", {{kCamera, kBo}, {kStop, 0}}, {kBo, false, false, false, 1}, {34, 34, 118}, true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(Start(1), nullptr);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            if (i + 1 == c.steps.size())
                m_window.Clear();  // the last step's posts are compared
            EXPECT_EQ(0, m_commands->OnCommand(c.steps[i].id, c.steps[i].uid));
        }
        const StuShareState share = m_room->GetStuShareState();
        EXPECT_EQ(c.share.uid, share.GetUid());
        EXPECT_EQ(c.share.sharing, share.IsSharing());
        EXPECT_EQ(c.share.toTeacher, share.IsToTeacher());
        EXPECT_EQ(c.share.toAll, share.IsToAllStudent());
        EXPECT_EQ(c.share.target, share.GetTarget());
        EXPECT_EQ(c.posted, m_window.Ids());
        for (const roomtest::SWindowEvent& event : m_window.Events())
            EXPECT_EQ(0, event.param);
        std::vector<SHelperCommand> reset;
        if (c.ownStreamReset)
            reset = {ShareScreen(0), OpenCamera(0)};
        EXPECT_EQ(reset, HelperCommands());
        TearDown();
    }
}

TEST_F(ShareTest, OnlyTheTeacherStartsAStudentShare)
{
    ASSERT_NE(Start(0, kAnn), nullptr);
    m_commands->OnCommand(UICMD_CHANGE_STUDENT_SHARE_SCREEN, kBo);
    m_commands->OnCommand(UICMD_CHANGE_STUDENT_SHARE_CAMERA, kBo);
    EXPECT_FALSE(m_room->GetStuShareState().IsSharing());
    EXPECT_TRUE(m_window.Events().empty());
    EXPECT_TRUE(HelperCommands().empty());
}

// ---- the teacher's high meter and screen share

TEST_F(ShareTest, HighMeterToggleOnTheTeacher)
{
    struct SCase {
        const char* name;
        bool dialogOpen;
        bool sharing;
        int presses;
        bool showAfter;
        std::vector<SHelperCommand> helper;
        std::vector<unsigned> posted;
    };
    const SCase cases[] = {
        {"off to on", false, false, 1, true, {OpenCamera(1)}, {26}},
        {"on and off again", false, false, 2, false, {OpenCamera(1), OpenCamera(0)}, {26, 26}},
        // Starting the high meter stops the running screen share first.
        {"while the screen is shared", false, true, 1, true, {ShareScreen(0), OpenCamera(1)}, {25, 26}},
        {"devices dialog open", true, true, 1, false, {}, {}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(Start(1), nullptr);
        TeacherPtr teacher = m_room->GetTeacher();
        ASSERT_NE(teacher, nullptr);
        teacher->SetShareScreen(c.sharing);
        m_room->SetClassSubMode(c.sharing ? 2 : 0);
        m_room->SetDevicesDialogOpen(c.dialogOpen);
        for (int i = 0; i < c.presses; ++i)
            m_commands->OnCommand(UICMD_SHOW_CAMERA2, 0);
        EXPECT_EQ(c.showAfter, teacher->IsShowHighmeter());
        EXPECT_EQ(c.sharing && c.dialogOpen, teacher->IsShareScreen());
        EXPECT_EQ(c.helper, HelperCommands());
        EXPECT_EQ(c.posted, m_window.Ids());
        TearDown();
    }
}

TEST_F(ShareTest, HighMeterIsTheTeachersAlone)
{
    ASSERT_NE(Start(0, kAnn), nullptr);
    m_commands->OnCommand(UICMD_SHOW_CAMERA2, 0);
    EXPECT_FALSE(m_room->GetSelfStudent()->IsShowHighmeter());
    EXPECT_TRUE(HelperCommands().empty());
    EXPECT_TRUE(m_window.Events().empty());
}

TEST_F(ShareTest, ShareRequestsReachTheHelper)
{
    struct SCase {
        const char* name;
        int identity;
        bool ownFlag;  // the own student's screen-share flag
        int recordAction;
        bool teacherHighmeter;
        std::vector<SHelperCommand> helper;
        std::vector<unsigned> posted;
    };
    const SCase cases[] = {
        {"teacher starts", 1, false, 1, false, {ShareScreen(1, 2, 10, 20, 810, 620)}, {25}},
        // Starting a screen share stops the running high meter.
        {"teacher starts over the high meter",
         1,
         false,
         1,
         true,
         {OpenCamera(0), ShareScreen(1, 2, 10, 20, 810, 620)},
         {26, 25}},
        {"teacher stops", 1, false, 0, false, {ShareScreen(0, 2, 10, 20, 810, 620)}, {25}},
        // A student shares when the teacher asked for it, whatever the record says.
        {"student asked, record says stop", 0, true, 0, false, {ShareScreen(1, 2, 10, 20, 810, 620)}, {25}},
        {"student not asked, record says start", 0, false, 1, false, {ShareScreen(0, 2, 10, 20, 810, 620)}, {25}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(Start(c.identity, kAnn), nullptr);
        if (c.identity == 1)
            m_room->GetTeacher()->SetShowHighmeter(c.teacherHighmeter);
        else
            m_room->GetSelfStudent()->SetShareScreen(c.ownFlag);
        _ShareScrrenData* record = new _ShareScrrenData;  // freed by the command's handler
        record->action = c.recordAction;
        record->shareType = 2;
        record->left = 10;
        record->top = 20;
        record->right = 810;
        record->bottom = 620;
        m_commands->OnCommand(UICMD_SHARE_SCREEN, reinterpret_cast<INT_PTR>(record));
        EXPECT_EQ(c.helper, HelperCommands());
        EXPECT_EQ(c.posted, m_window.Ids());
        if (c.identity == 1) {
            EXPECT_EQ(c.recordAction != 0, m_room->GetTeacher()->IsShareScreen());
            EXPECT_FALSE(m_room->GetTeacher()->IsShowHighmeter());
        }
        TearDown();
    }
}

TEST_F(ShareTest, ShareLeftAreaRefusesAnAreaOffTheScreen)
{
    ASSERT_NE(Start(1), nullptr);
    for (const RECT& area : {RECT{-8, 0, 800, 600}, RECT{0, -1, 800, 600}}) {
        SetShareArea(area);
        EXPECT_FALSE(m_commands->ShareLeftArea(true));
    }
    EXPECT_TRUE(m_window.Events().empty());
    EXPECT_FALSE(m_room->GetTeacher()->IsShareScreen());
    SetShareArea(RECT{0, 37, 1280, 760});
    EXPECT_TRUE(m_commands->ShareLeftArea(true));
    EXPECT_TRUE(m_room->GetTeacher()->IsShareScreen());
    EXPECT_TRUE(m_commands->ShareLeftArea(false));
    EXPECT_FALSE(m_room->GetTeacher()->IsShareScreen());
    // Stopping a running share resets it first, then stops: two stops.
    const std::vector<SHelperCommand> expected = {ShareScreen(1, 1, 0, 37, 1280, 760), ShareScreen(0), ShareScreen(0)};
    EXPECT_EQ(expected, HelperCommands());
}

// ---- a received student-share order on a student

// Guards two faults: a share that could not start left the own flag set,
// so every later order to share only repainted and never shared; and a
// camera share ended by the teacher left the screen shared.
TEST_F(ShareTest, StudentAppliesOrdersToShareAndToStop)
{
    ASSERT_NE(Start(0, kAnn), nullptr);
    StudentPtr self = m_room->GetSelfStudent();
    ASSERT_NE(self, nullptr);

    // No usable share area: nothing is shared and the flag goes back.
    SetShareArea(RECT{-100, 0, 700, 500});
    m_commands->StartStudentShare(kAnn);
    EXPECT_FALSE(self->IsShareScreen());
    EXPECT_TRUE(HelperCommands().empty());
    EXPECT_EQ(std::vector<unsigned>({34}), m_window.Ids());

    // The next order shares the area, for the camera target as well.
    SetShareArea(RECT{0, 37, 960, 577});
    m_room->GetStuShareState().SetUid(kAnn).SetSharing(true).SetTarget(1);
    m_window.Clear();
    m_commands->StartStudentShare(kAnn);
    EXPECT_TRUE(self->IsShareScreen());
    EXPECT_EQ(std::vector<SHelperCommand>({ShareScreen(1, 1, 0, 37, 960, 577)}), HelperCommands());
    EXPECT_EQ(std::vector<unsigned>({25, 34}), m_window.Ids());

    // The same order again only repaints.
    m_window.Clear();
    m_commands->StartStudentShare(kAnn);
    EXPECT_TRUE(HelperCommands().empty());
    EXPECT_EQ(std::vector<unsigned>({25, 34}), m_window.Ids());

    // Stopped with the camera target: the screen share ends too.
    m_room->GetStuShareState().SetSharing(false);
    m_commands->StopStudentShare(kAnn);
    EXPECT_FALSE(self->IsShareScreen());
    EXPECT_EQ(std::vector<SHelperCommand>({ShareScreen(0)}), HelperCommands());
}

TEST_F(ShareTest, StudentSeesAnotherStudentsShare)
{
    ASSERT_NE(Start(0, kAnn), nullptr);
    m_room->GetStuShareState().SetUid(kBo).SetSharing(true).SetTarget(0);
    m_commands->StartStudentShare(kBo);
    EXPECT_TRUE(Student(kBo)->IsShareScreen());
    EXPECT_FALSE(m_room->GetSelfStudent()->IsShareScreen());
    EXPECT_EQ(std::vector<unsigned>({118, 34}), m_window.Ids());
    m_window.Clear();
    m_commands->StopStudentShare(kBo);
    EXPECT_FALSE(Student(kBo)->IsShareScreen());
    EXPECT_EQ(std::vector<unsigned>({118}), m_window.Ids());
    // An unknown student changes nothing.
    m_window.Clear();
    m_commands->StopStudentShare(4242);
    EXPECT_TRUE(m_window.Events().empty());
    EXPECT_TRUE(HelperCommands().empty());
}

TEST_F(ShareTest, TeacherReportsAFailedStudentShare)
{
    SOUI::SApplication::getSingleton().GetResProviderMgr().SetString(L"error_msg_student_sharescreen_failed",
                                                                     L"The student's screen cannot be shared");
    ASSERT_NE(Start(1), nullptr);
    Student(kBo)->SetShareScreen(true);
    m_commands->OnStudentShareFailed(kBo);
    EXPECT_FALSE(Student(kBo)->IsShareScreen());
    const std::vector<roomtest::SWindowEvent> events = m_window.Events();
    ASSERT_EQ(2u, events.size());
    EXPECT_EQ(UICMD_STU_SHARE_VIDEO_CHANGED, events[0].id);
    EXPECT_EQ(UICMD_SHOW_ERROR, events[1].id);
    EXPECT_EQ(L"student_sharescreen_failed", events[1].errorId);
    EXPECT_EQ(L"The student's screen cannot be shared", events[1].text);
}

TEST(ShareArea, LargeEnoughIsMoreThan172800Pixels)
{
    EXPECT_FALSE(CRoomUILogic::IsShareAreaLargeEnough(RECT{0, 0, 480, 360}));  // exactly 172800
    EXPECT_TRUE(CRoomUILogic::IsShareAreaLargeEnough(RECT{0, 0, 481, 360}));
    EXPECT_FALSE(CRoomUILogic::IsShareAreaLargeEnough(RECT{800, 600, 0, 0}));  // inverted
    EXPECT_TRUE(CRoomUILogic::IsShareAreaLargeEnough(RECT{-50000, -50000, 50000, 50000}));
}

}  // namespace
