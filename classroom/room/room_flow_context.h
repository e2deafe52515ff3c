// What the device-state and class-flow handlers of `CRoomUILogic` reach
// through the controller: the room model, the room logic, the signalling
// manager, the identity, the engine and the resource texts. Each getter
// returns null (or a neutral value) while the controller or the object does
// not exist, so a handler skips the steps that need it.
//
// Private to the room-command sources; not part of any contract.
#pragma once

#include <memory>
#include <string>

#include "classroom/control_center.h"
#include "classroom/login_logic.h"
#include "classroom/room/room_logic.h"
#include "classroom/model/room_model.h"
#include "classroom/signalling/signalling.h"
#include "classroom/model/user_models.h"
#include "media/rtc_contract.h"

namespace roomflow {

// The identity of the teacher's Roomvane; every other value is a student's.
const int kTeacherIdentity = 1;

inline CRoomModel* Room()
{
    SControlCenter* center = SControlCenter::GetInstance();
    return center ? center->GetRoomModel() : nullptr;
}

inline CRoomLogic* Logic()
{
    SControlCenter* center = SControlCenter::GetInstance();
    return center ? center->GetRoomLogic() : nullptr;
}

inline CRtmHandleMessageMgr* Signals()
{
    SControlCenter* center = SControlCenter::GetInstance();
    return center ? center->GetRtmHandleMessageMgr() : nullptr;
}

inline bool IsTeacher()
{
    SControlCenter* center = SControlCenter::GetInstance();
    CLoginLogic* login = center ? center->GetLoginLogic() : nullptr;
    return login && login->GetIdentity() == kTeacherIdentity;
}

// The engine of the room's audio/video manager, or empty ("engine not
// available").
inline std::shared_ptr<IRtcHandler> Engine()
{
    CRoomLogic* logic = Logic();
    return logic ? logic->GetRtcHandler() : nullptr;
}

// True when `student` is this Roomvane's own student; a missing own student
// model counts as not the own student.
inline bool IsOwnStudent(CRoomModel* room, const StudentPtr& student)
{
    if (!room || !student)
        return false;
    StudentPtr self = room->GetSelfStudent();
    return self && self->GetUid() == student->GetUid();
}

// The text of a resource id ("@string/..."), resolved by the application's
// resource provider; the id itself without an application.
std::wstring ResourceText(const wchar_t* id);

// `format` is a resolved resource text with one string placeholder ("%s",
// also written "%ls" or "%S"); "%%" stands for "%". The first placeholder
// receives `value` as it is: `value` is never read as a format, so a name
// holding "%s" or "%n" shows literally. Further placeholders and any other
// "%" sequence are copied unchanged.
std::wstring FormatOneString(const std::wstring& format, const std::wstring& value);

}  // namespace roomflow
