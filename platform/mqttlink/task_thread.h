// The one thread of an SDK layer that runs its work and calls its user back:
// tasks run in the order they were posted, an optional tick runs between them
// at a fixed interval, and nothing runs after Stop. Callers never wait for a
// task, so a task may post further tasks.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "common/scoped_handle.h"
#include "common/thread_utils.h"

class CTaskThread {
public:
    CTaskThread() = default;
    ~CTaskThread();
    CTaskThread(const CTaskThread&) = delete;
    CTaskThread& operator=(const CTaskThread&) = delete;

    // Starts the thread; `tick` (may be empty) runs every `tickMs` ms.
    bool Start(const char* who, DWORD tickMs, std::function<void()> tick);
    // Queues `task`; false (and the task dropped) once stopping began.
    bool Post(std::function<void()> task);
    // Stops the thread and waits for it (bounded). Tasks not yet run are
    // dropped. Called on the thread itself it only asks it to end. False when
    // the thread still runs after the bound: its owner must then stay alive.
    bool Stop();
    bool IsCurrent() const { return m_threadId != 0 && GetCurrentThreadId() == m_threadId; }

private:
    static unsigned __stdcall _Run(void* context);
    void _Loop();

    std::string m_who;
    DWORD m_tickMs = INFINITE;
    std::function<void()> m_tick;
    std::mutex m_lock;
    std::deque<std::function<void()>> m_tasks;
    bool m_stopping = false;
    CScopedHandle m_wake;
    CStopEvent m_stop;
    CScopedHandle m_thread;
    unsigned m_threadId = 0;
};
