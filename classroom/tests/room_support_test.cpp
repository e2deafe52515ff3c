// The controller and the shared classroom test fixture: the command line
// Hubvane writes is read back, the sample class makes its users, and the
// recording window takes what the room commands post.
#include <gtest/gtest.h>

#include "roomvane/control_center.h"
#include "roomvane/login_logic.h"
#include "classroom/model/room_model.h"
#include "classroom/model/user_models.h"
#include "classroom/tests/support/room_test_support.h"

using roomtest::CRoomTest;

// Checks the shared fixture itself, so that other classroom tests can rely on it. Each test builds
// a controller through the fixture, either from an identity and uid or from a whole command line,
// then reads back what the login logic, room model or layout flag made of it. The controller is
// one process-wide instance, so a test that needs several tears each down before creating the
// next.
class RoomSupportTest : public CRoomTest {};

TEST_F(RoomSupportTest, TeacherAndStudentControllersHoldTheSampleClass)
{
    // For the teacher (identity 1) ownUid is only passed in: the room's own uid is expected to be
    // 1001, not 2001.
    struct SCase {
        int identity;
        int ownUid;
        const char* token;
    };
    for (const SCase& c : {SCase{1, 2001, "tok-T"}, SCase{0, 2001, "tok-A"}, SCase{0, 2002, "tok-B"}}) {
        SCOPED_TRACE(c.token);
        SControlCenter* center = CreateController(c.identity, c.ownUid);
        ASSERT_NE(center, nullptr);
        EXPECT_EQ(center, SControlCenter::GetInstance());
        CLoginLogic* login = center->GetLoginLogic();
        ASSERT_NE(login, nullptr);
        EXPECT_EQ(c.identity, login->GetIdentity());
        EXPECT_EQ(c.token, login->GetToken());
        EXPECT_EQ(42, login->GetTimetableId());
        EXPECT_FALSE(g_bLcLayout);
        ASSERT_NE(center->GetLayoutMetrics(), nullptr);
        EXPECT_NE(center->GetUILogic(), nullptr);

        CRoomModel* room = center->GetRoomModel();
        ASSERT_NE(room, nullptr);
        EXPECT_TRUE(room->IsClassInfoComplete());
        ASSERT_NE(room->GetTeacher(), nullptr);
        EXPECT_EQ(1001, room->GetTeacher()->GetUid());
        EXPECT_EQ(2u, room->GetStudents().size());
        if (c.identity == 1) {
            EXPECT_EQ(1001, room->GetUid());
            EXPECT_EQ(nullptr, room->GetSelfStudent());
        } else {
            ASSERT_NE(room->GetSelfStudent(), nullptr);
            EXPECT_EQ(c.ownUid, room->GetSelfStudent()->GetUid());
        }
        // Called by hand on each pass, and gtest calls it once more after the body, so it must
        // cope with no controller being left.
        TearDown();
        EXPECT_EQ(nullptr, SControlCenter::GetInstance());
    }
}

TEST_F(RoomSupportTest, WindowTakesTheRecordsItIsGiven)
{
    CreateController(1);
    ToastInfo* toast = new ToastInfo;
    toast->text = L"hello";
    // The window owns the record from here on; the test neither deletes nor reads it again.
    ASSERT_TRUE(m_window.PostEvent(UICMD_SHOW_TOAST, reinterpret_cast<INT_PTR>(toast)));
    _ErrorShowData* error = new _ErrorShowData;
    error->errorId = L"id";
    error->kind = 1;
    error->message = L"message";
    m_window.SendEvent(UICMD_SHOW_FATAL_ERROR, reinterpret_cast<INT_PTR>(error));
    ASSERT_TRUE(m_window.WaitFor(UICMD_SHOW_FATAL_ERROR));
    std::vector<roomtest::SWindowEvent> events = m_window.Events();
    ASSERT_EQ(2u, events.size());
    EXPECT_FALSE(events[0].sent);
    EXPECT_EQ(L"hello", events[0].text);
    EXPECT_TRUE(events[1].sent);
    EXPECT_EQ(L"id", events[1].errorId);
    EXPECT_EQ(L"message", events[1].text);
    // A refused post must return false and leave no event behind, hence the count of 0. The
    // parameter is 0, so no record is left without an owner.
    m_window.SetRefusePosts(true);
    EXPECT_FALSE(m_window.PostEvent(UICMD_LOCAL_RECORDING, 0));
    EXPECT_EQ(0u, m_window.Count(UICMD_LOCAL_RECORDING));
}

TEST_F(RoomSupportTest, SmallClassCommandLineSetsTheLayoutFlag)
{
    CreateControllerFromLine(roomtest::BuildCommandLine(0, "tok-A", 42, 2));
    EXPECT_TRUE(g_bLcLayout);
    TearDown();
    // The flag is a global: going from 2 to 1 shows that a new controller clears it instead of
    // inheriting true.
    CreateControllerFromLine(roomtest::BuildCommandLine(0, "tok-A", 42, 1));
    EXPECT_FALSE(g_bLcLayout);
}
