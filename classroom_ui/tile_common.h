// What the video tiles read of the classroom: the controller's room model,
// room logic and room commands, and whether this program is the teacher's.
#pragma once

#include <windows.h>

#include <cstdint>

#include "roomvane/control_center.h"
#include "roomvane/login_logic.h"
#include "classroom/model/room_model.h"
#include "classroom/room/room_commands.h"
#include "classroom/room/room_logic.h"
#include "platform/soui/window.h"

namespace tiles {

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

inline CRoomUILogic* Commands()
{
    SControlCenter* center = SControlCenter::GetInstance();
    return center ? center->GetRoomUILogic() : nullptr;
}

// The user of this program is the teacher (identity 1).
inline bool IsTeacher()
{
    SControlCenter* center = SControlCenter::GetInstance();
    CLoginLogic* login = center ? center->GetLoginLogic() : nullptr;
    return login && login->GetIdentity() == 1;
}

inline bool IsClassStarted()
{
    CRoomModel* room = Room();
    return room && room->IsClassStarted();
}

// Uids are compared as the unsigned 32-bit numbers the services give out.
inline bool SameUid(int64_t a, int64_t b) { return static_cast<uint32_t>(a) == static_cast<uint32_t>(b); }

// A uid as a command's parameter (read back as an unsigned 32-bit number).
inline INT_PTR UidParam(int uid) { return static_cast<INT_PTR>(static_cast<uint32_t>(uid)); }

inline void SetSkinName(SOUI::SWindow* wnd, const wchar_t* skin)
{
    if (wnd)
        wnd->SetAttribute(L"skin", skin);
}

inline void SetShown(SOUI::SWindow* wnd, bool shown)
{
    if (wnd)
        wnd->SetVisible(shown ? TRUE : FALSE, TRUE);
}

}  // namespace tiles
