#include "classroom/model/room_context.h"

#include <mutex>

namespace {

std::mutex& ContextLock()
{
    static std::mutex lock;
    return lock;
}

std::shared_ptr<IRoomContext>& ContextSlot()
{
    static std::shared_ptr<IRoomContext> context;
    return context;
}

}  // namespace

std::shared_ptr<IRoomContext> GetRoomContext()
{
    std::lock_guard<std::mutex> guard(ContextLock());
    return ContextSlot();
}

void SetRoomContext(std::shared_ptr<IRoomContext> context)
{
    std::shared_ptr<IRoomContext> previous;
    {
        std::lock_guard<std::mutex> guard(ContextLock());
        previous.swap(ContextSlot());
        ContextSlot() = std::move(context);
    }
    // The previous context is released outside the lock.
}
