/*
 * Holds the registered room context in one function-local slot, built on first use, which the
 * getter and the setter share.
 */
#include "classroom/model/room_context.h"

#include "common/shared_slot.h"

namespace {

CSharedSlot<IRoomContext>& ContextSlot()
{
    static CSharedSlot<IRoomContext> slot;
    return slot;
}

}  // namespace

std::shared_ptr<IRoomContext> GetRoomContext() { return ContextSlot().Get(); }

void SetRoomContext(std::shared_ptr<IRoomContext> context) { ContextSlot().Set(std::move(context)); }
