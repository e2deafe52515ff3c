/*
 * Keeps one process-wide host pointer in a function-local static slot, created when either
 * accessor first runs.
 */
#include "webapi/web_api_host.h"

#include "common/shared_slot.h"

namespace {

CSharedSlot<IWebApiHost>& HostSlot()
{
    static CSharedSlot<IWebApiHost> slot;
    return slot;
}

}  // namespace

std::shared_ptr<IWebApiHost> GetWebApiHost() { return HostSlot().Get(); }

void SetWebApiHost(std::shared_ptr<IWebApiHost> host) { HostSlot().Set(std::move(host)); }
