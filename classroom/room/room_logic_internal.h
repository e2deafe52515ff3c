// Shared by the room logic's source files only: the classroom's objects as
// the room logic reaches them through the room context (each may be missing;
// the caller skips its step then) and the signalling hand-on point.
#pragma once

#include <memory>
#include <string>

#include "classroom/room/room_flow_context.h"
#include "classroom/room/room_logic.h"
#include "classroom/signalling/signalling.h"

// The room logic's sources read the classroom as the room commands do.
namespace roomlogic = roomflow;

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
