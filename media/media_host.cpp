#include "media/media_host.h"

#include <mutex>

namespace {

std::mutex& HostLock()
{
    static std::mutex lock;
    return lock;
}

std::shared_ptr<IMediaHost>& HostSlot()
{
    static std::shared_ptr<IMediaHost> host;
    return host;
}

}  // namespace

std::shared_ptr<IMediaHost> GetMediaHost()
{
    std::lock_guard<std::mutex> guard(HostLock());
    return HostSlot();
}

void SetMediaHost(std::shared_ptr<IMediaHost> host)
{
    std::shared_ptr<IMediaHost> previous;
    {
        std::lock_guard<std::mutex> guard(HostLock());
        previous.swap(HostSlot());
        HostSlot() = std::move(host);
    }
    // The previous host is released outside the lock.
}
