// Shared by the room logic's source files only: the controller's objects as
// the room logic reaches them (each may be missing; the caller skips its
// step then) and the signalling hand-on point.
#pragma once

#include <memory>
#include <string>

#include "classroom/room/room_logic.h"
#include "classroom/signalling/signalling.h"

class CRoomModel;
class CRoomUILogic;
class CTeacherModel;
class CStudentModel;

namespace roomlogic {

CRoomModel* Room();
CRoomUILogic* Commands();
CRtmHandleMessageMgr* Signalling();
CRoomLogic* Logic();
// Identity 1 of the login logic.
bool IsTeacher();
// The teacher model on the teacher's program, the own student model on a
// student's; empty otherwise.
std::shared_ptr<CTeacherModel> OwnTeacher();
std::shared_ptr<CStudentModel> OwnStudent();
std::string Utf8(const std::wstring& text);

}  // namespace roomlogic

template <class Send>
void CRoomLogic::_Signal(const std::string& line, Send send)
{
    CRtmHandleMessageMgr* signalling = roomlogic::Signalling();
    if (!signalling)
        return;
    if (std::shared_ptr<IRoomLogicTap> tap = _Tap())
        tap->OnSignalSent(line);
    send(*signalling);
}
