/*
 * Runs posted tasks and an optional tick on one worker thread. Post queues under m_lock and sets
 * m_wake; _Loop wakes, drains the queue in order, then looks whether the tick is due. Start must
 * succeed before Post accepts work. Stop sets m_stopping under the same lock, so a task is either
 * queued before stopping began or refused.
 */
#include "platform/mqttlink/task_thread.h"

#include "common/guarded.h"
#include "platform/glog/glog.h"

namespace {
const DWORD kJoinTimeoutMs = 10000;
}

CTaskThread::~CTaskThread() { Stop(); }

bool CTaskThread::Start(const char* who, DWORD tickMs, std::function<void()> tick)
{
    m_who = who ? who : "CTaskThread";
    m_tickMs = tick ? tickMs : INFINITE;
    m_tick = std::move(tick);
    // Auto-reset: several posts may merge into one wake-up, so _Loop has to empty the queue after
    // a wait, not take a single task.
    m_wake.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!m_wake.IsValid() || !m_stop.Create()) {
        GLog::ErrorLogFmt("CTaskThread::Start: events not made, who=%s", m_who.c_str());
        return false;
    }
    m_thread = StartThread(&CTaskThread::_Run, this, m_who.c_str(), &m_threadId);
    return m_thread.IsValid();
}

bool CTaskThread::Post(std::function<void()> task)
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_stopping || !m_thread.IsValid())
            return false;
        m_tasks.push_back(std::move(task));
    }
    SetEvent(m_wake.Get());
    return true;
}

bool CTaskThread::Stop()
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_stopping = true;
    }
    m_stop.Signal();
    if (!m_thread.IsValid())
        return true;
    // Joining here would make the thread wait for itself until the timeout.
    if (IsCurrent())
        return true;  // the loop ends after the running task
    if (!JoinThread(m_thread.Get(), kJoinTimeoutMs, m_who.c_str()))
        return false;
    m_thread.Reset();
    std::lock_guard<std::mutex> hold(m_lock);
    m_tasks.clear();
    return true;
}

unsigned __stdcall CTaskThread::_Run(void* context)
{
    auto* self = static_cast<CTaskThread*>(context);
    RunGuarded(self->m_who.c_str(), [self] { self->_Loop(); });
    return 0;
}

void CTaskThread::_Loop()
{
    ULONGLONG nextTick = GetTickCount64() + m_tickMs;
    for (;;) {
        DWORD waitMs = INFINITE;
        if (m_tick) {
            const ULONGLONG now = GetTickCount64();
            waitMs = now >= nextTick ? 0 : static_cast<DWORD>(nextTick - now);
        }
        if (m_stop.WaitForEither(m_wake.Get(), waitMs) == WAIT_OBJECT_0 + 1)
            return;
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard<std::mutex> hold(m_lock);
                if (m_stopping || m_tasks.empty())
                    break;
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            // m_lock is free while the task runs, so the task can call Post itself.
            RunGuarded(m_who.c_str(), task);
        }
        if (m_stop.IsSignalled())
            return;
        if (m_tick && GetTickCount64() >= nextTick) {
            RunGuarded(m_who.c_str(), m_tick);
            // Counted from the end of the tick, so missed ticks aren't made up: at 100 ms, one
            // that ends at 1250 is next due at 1350.
            nextTick = GetTickCount64() + m_tickMs;
        }
    }
}
