// What the room logic and the room commands reach of the classroom, read
// through the registered room context (classroom/model/room_context.h): the
// room model, the room logic, the room commands, the signalling manager, the
// identity and the engine. Each getter returns null (or a neutral value)
// while the context or the object does not exist, so a handler skips the
// steps that need it.
//
// Private to the room's sources; not part of any contract.
#pragma once

#include <memory>
#include <string>

#include "classroom/model/room_context.h"
#include "classroom/model/room_model.h"
#include "classroom/model/user_models.h"
#include "classroom/room/room_logic.h"
#include "classroom/room/room_texts.h"
#include "classroom/signalling/signalling.h"
#include "common/string_utils.h"
#include "media/rtc_contract.h"

namespace roomflow {

// The identity of the teacher's Roomvane; every other value is a student's.
const int kTeacherIdentity = kRoomTeacherIdentity;

inline CRoomModel* Room()
{
    std::shared_ptr<IRoomContext> context = GetRoomContext();
    return context ? context->GetRoomModel() : nullptr;
}

inline CRoomLogic* Logic()
{
    std::shared_ptr<IRoomContext> context = GetRoomContext();
    return context ? context->GetRoomLogic() : nullptr;
}

inline CRoomUILogic* Commands()
{
    std::shared_ptr<IRoomContext> context = GetRoomContext();
    return context ? context->GetRoomUILogic() : nullptr;
}

inline CRtmHandleMessageMgr* Signals()
{
    std::shared_ptr<IRoomContext> context = GetRoomContext();
    return context ? context->GetRtmHandleMessageMgr() : nullptr;
}
inline CRtmHandleMessageMgr* Signalling() { return Signals(); }

inline int Identity()
{
    std::shared_ptr<IRoomContext> context = GetRoomContext();
    return context ? context->GetIdentity() : 0;
}

inline bool IsTeacher() { return Identity() == kTeacherIdentity; }

// The teacher model on the teacher's program, the own student model on a
// student's; empty otherwise.
inline std::shared_ptr<CTeacherModel> OwnTeacher()
{
    CRoomModel* room = Room();
    return room && IsTeacher() ? room->GetTeacher() : nullptr;
}

inline std::shared_ptr<CStudentModel> OwnStudent()
{
    CRoomModel* room = Room();
    return room && !IsTeacher() ? room->GetSelfStudent() : nullptr;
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

inline std::string Utf8(const std::wstring& text) { return WStringToUtf8(text); }

// The registered room context, or empty.
inline std::shared_ptr<IRoomContext> Context() { return GetRoomContext(); }

}  // namespace roomflow
