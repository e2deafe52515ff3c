#include "classroom/model/classroom_host.h"

#include <mutex>

#include "classroom/model/room_model.h"

bool g_bLcLayout = false;

namespace {

std::mutex& HostLock()
{
    static std::mutex lock;
    return lock;
}

std::shared_ptr<IClassroomHost>& HostSlot()
{
    static std::shared_ptr<IClassroomHost> host;
    return host;
}

}  // namespace

std::shared_ptr<IClassroomHost> GetClassroomHost()
{
    std::lock_guard<std::mutex> guard(HostLock());
    return HostSlot();
}

void SetClassroomHost(std::shared_ptr<IClassroomHost> host)
{
    std::shared_ptr<IClassroomHost> previous;
    {
        std::lock_guard<std::mutex> guard(HostLock());
        previous.swap(HostSlot());
        HostSlot() = host;
    }
    SetWebApiHost(host);
    // The previous host is released outside the lock.
}

std::string IClassroomHost::GetRequestCookie()
{
    CRoomModel* room = GetRoomModel();
    return room ? room->GetRequestCookie() : std::string();
}
