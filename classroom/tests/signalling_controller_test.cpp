// The signalling as the application controller wires it: a channel message
// goes from the room's messaging event handler through the controller's
// signalling manager and the room commands to the classroom window, and the
// manager writes the controller's own uid and course into what it composes.
#include <windows.h>

#include <string>

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include "roomvane/control_center.h"
#include "classroom/model/room_model.h"
#include "classroom/room/room_logic.h"
#include "classroom/signalling/signalling.h"
#include "classroom/tests/signalling_support.h"
#include "classroom/tests/support/room_test_support.h"

namespace {

class SignallingController : public roomtest::CRoomTest {};

TEST_F(SignallingController, ForgedCourseEndIsDroppedAndTheTeachersReachesTheWindow)
{
    SControlCenter* center = CreateController(0, kStudentA);
    ASSERT_NE(center, nullptr);
    CRoomModel* room = center->GetRoomModel();
    CRtmRoomEventHandler events;

    // Student 2002's connection claims to be the teacher.
    events.OnSignalMessage(InMsg("ControlCourse", 1001, "{\"action\":0}", "c-forged"), "2002");
    events.OnSignalMessage(InMsg("ControlCourse", 1001, "{\"action\":1}", "c-start"), "1001");
    ASSERT_TRUE(m_window.WaitFor(UICMD_CLASS_STARTED));
    EXPECT_TRUE(room->IsClassStarted());
    EXPECT_TRUE(room->GetTeacher()->IsInClass());
    EXPECT_EQ(m_window.Count(UICMD_CLASS_FINISHED), 0u) << "the forged course end reached the window";

    events.OnSignalMessage(InMsg("ControlCourse", 1001, "{\"action\":0}", "c-end"), "1001");
    ASSERT_TRUE(m_window.WaitFor(UICMD_CLASS_FINISHED));
    EXPECT_FALSE(room->IsClassStarted());
}

TEST_F(SignallingController, ComposesWithTheControllersUidAndCourse)
{
    SControlCenter* center = CreateController(0, kStudentB);
    ASSERT_NE(center, nullptr);
    CRtmHandleMessageMgr* signalling = center->GetRtmHandleMessageMgr();
    ASSERT_NE(signalling, nullptr);
    signalling->NotifyUserLogin();
    const std::vector<std::string> queued = signalling->GetQueuedTexts();
    ASSERT_FALSE(queued.empty());
    cJSON* message = cJSON_Parse(queued.back().c_str());
    ASSERT_NE(message, nullptr) << queued.back();
    EXPECT_EQ(cJSON_GetObjectItem(message, "UID")->valuedouble, 2002.0);
    EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItem(message, "courseID")), "42");
    EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItem(message, "cmdType")), "NotifyUserLogin");
    cJSON_Delete(message);

    // Its own message read back is dropped: same uid.
    const size_t before = m_window.Events().size();
    signalling->OnMessage(queued.back(), "2002");
    EXPECT_EQ(m_window.Events().size(), before);
}

}  // namespace
