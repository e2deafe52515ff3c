/*
 * Keeps the registered classroom host in one shared slot, registers the same object as web API
 * host, and answers the request cookie from the host's room model.
 */
#include "classroom/model/classroom_host.h"

#include "classroom/model/room_model.h"
#include "common/shared_slot.h"

bool g_bLcLayout = false;

namespace {

CSharedSlot<IClassroomHost>& HostSlot()
{
    // Built on first use, so it is ready however early a host is registered.
    static CSharedSlot<IClassroomHost> slot;
    return slot;
}

}  // namespace

std::shared_ptr<IClassroomHost> GetClassroomHost() { return HostSlot().Get(); }

void SetClassroomHost(std::shared_ptr<IClassroomHost> host)
{
    HostSlot().Set(host);
    SetWebApiHost(host);
}

std::string IClassroomHost::GetRequestCookie()
{
    CRoomModel* room = GetRoomModel();
    return room ? room->GetRequestCookie() : std::string();
}
