#include "webapi/web_api_host.h"

#include <mutex>

namespace {

std::mutex& HostLock()
{
    static std::mutex lock;
    return lock;
}

std::shared_ptr<IWebApiHost>& HostSlot()
{
    static std::shared_ptr<IWebApiHost> host;
    return host;
}

}  // namespace

std::shared_ptr<IWebApiHost> GetWebApiHost()
{
    std::lock_guard<std::mutex> guard(HostLock());
    return HostSlot();
}

void SetWebApiHost(std::shared_ptr<IWebApiHost> host)
{
    std::shared_ptr<IWebApiHost> previous;
    {
        std::lock_guard<std::mutex> guard(HostLock());
        previous.swap(HostSlot());
        HostSlot() = std::move(host);
    }
    // The previous host is released outside the lock.
}
