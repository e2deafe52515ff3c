/*
 * Keeps the registered host in one process-wide slot shared by both functions.
 */
#include "media/media_host.h"

#include "common/shared_slot.h"

namespace {

CSharedSlot<IMediaHost>& HostSlot()
{
    // Built on first use, so it is ready however early a caller comes.
    static CSharedSlot<IMediaHost> slot;
    return slot;
}

}  // namespace

std::shared_ptr<IMediaHost> GetMediaHost() { return HostSlot().Get(); }

void SetMediaHost(std::shared_ptr<IMediaHost> host) { HostSlot().Set(std::move(host)); }
