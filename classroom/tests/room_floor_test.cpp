// The room floor alone: this program links the room library and what it
// builds on, and nothing of the controller, the login logic or the class web
// API client. The room logic's class requests (start, finish, leave, the
// class's user list) reach the rest of the program only through the room
// context, here a fake that records them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "classroom/model/room_model.h"
#include "classroom/room/room_logic.h"
#include "classroom/tests/fake_room_context.h"

namespace {

struct SRequestCase {
    const char* name;
    int status;  // the class room's status on the server
    bool inClassRoom;
    bool (*request)(CRoomLogic& logic);
    bool answer;
    std::vector<std::string> recorded;
};

bool Start(CRoomLogic& logic) { return logic.StartClass(); }
bool Finish(CRoomLogic& logic) { return logic.FinishClass(); }
bool Leave(CRoomLogic& logic) { return logic.LeaveClass(); }
bool QueryUsers(CRoomLogic& logic) { return logic.QueryRtcUserInfo(3001); }

}  // namespace

TEST(RoomFloor, ClassRequestsGoThroughTheRoomContext)
{
    const SRequestCase cases[] = {
        {"start of a class not yet begun", 0, true, Start, true, {"start class"}},
        // 1: it already runs on the server; -1: not known yet; 2: over.
        {"start of a running class", 1, true, Start, true, {}},
        {"start before the class is known", -1, true, Start, false, {}},
        {"start of a class that is over", 2, true, Start, false, {}},
        {"finish", 1, true, Finish, true, {"finish class"}},
        {"leave from the class room", 1, true, Leave, true, {"leave class room"}},
        {"leave when not in the class room", 1, false, Leave, true, {}},
        // The fake sends no request: the query reports it did not go out.
        {"user list", 1, true, QueryUsers, false, {"query class user list"}},
    };
    for (const SRequestCase& c : cases) {
        SCOPED_TRACE(c.name);
        CRoomModel room;
        room.SetClassRoomStatus(c.status);
        room.SetInClassRoom(c.inClassRoom);
        CRoomLogic logic;
        auto context = std::make_shared<CFakeRoomContext>();
        context->room = &room;
        context->logic = &logic;
        context->identity = kRoomTeacherIdentity;
        CRoomContextScope registered(context);

        EXPECT_EQ(c.answer, c.request(logic));
        EXPECT_EQ(c.recorded, context->Events());
    }
}

TEST(RoomFloor, WithoutAContextTheRequestsAreRefused)
{
    CRoomModel room;
    room.SetClassRoomStatus(0);
    CRoomLogic logic;
    EXPECT_FALSE(logic.StartClass());
    EXPECT_FALSE(logic.FinishClass());
    EXPECT_FALSE(logic.QueryRtcUserInfo(3001));
}
