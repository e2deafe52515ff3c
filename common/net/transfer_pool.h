// The worker pool that both transfer engines are built on: three worker
// threads, one auto-reset event each, one lock over the queue and every task's
// state, and the shared worker loop with its retry and shutdown rules. The
// engines supply which worker may run which task type, the transfer itself and
// the notifications.
#pragma once

#include <windows.h>
#include <process.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "common/net/http_transfer.h"
#include "common/net/transfer_engine.h"
#include "platform/glog/glog.h"

namespace NSNET {

template <class TTask>
class CTransferPool {
public:
    static const int kWorkerCount = 3;
    static const DWORD kIdleWaitMs = 2000;
    // How long shutdown waits for the workers. Every transfer watches the stop
    // flag, so only a notify receiver that does not return can exceed this.
    static const DWORD kShutdownWaitMs = 15000;

protected:
    explicit CTransferPool(const char* name) : m_name(name)
    {
        for (int i = 0; i < kWorkerCount; ++i) {
            m_slots[i].pool = this;
            m_slots[i].index = i;
            m_threads[i] = nullptr;
            m_events[i] = nullptr;
            m_abort[i] = false;
        }
    }
    // Frees nothing that a worker may use: DestroyInstance deletes an engine
    // only after Uninit saw every worker end.
    virtual ~CTransferPool() = default;

    bool Init()
    {
        EnsureHttpTransferInit();
        // The high bit makes the system allocate the section's event at once.
        if (!InitializeCriticalSectionAndSpinCount(&m_lock, 0x80000400)) {
            GLog::InfoLogFmt("%s::Init: lock not created, error=%lu", m_name, GetLastError());
            return false;
        }
        m_lockReady = true;
        bool ok = true;
        for (int i = 0; i < kWorkerCount; ++i) {
            m_events[i] = CreateEventW(nullptr, FALSE, FALSE, nullptr);
            const uintptr_t thread =
                m_events[i] ? _beginthreadex(nullptr, 0, WorkerThreadProc, &m_slots[i], 0, nullptr) : 0;
            m_threads[i] = reinterpret_cast<HANDLE>(thread);
            if (!m_threads[i]) {
                GLog::InfoLogFmt("%s::Init: worker %d not started, errno=%d", m_name, i, errno);
                ok = false;
            }
        }
        return ok;
    }

    // Stops the workers and reports every task that had not reached its final
    // notification. False when a worker did not end within kShutdownWaitMs:
    // the engine must then stay allocated.
    bool Uninit()
    {
        if (!m_lockReady)
            return true;
        m_stop = true;
        for (int i = 0; i < kWorkerCount; ++i) {
            m_abort[i] = true;
            if (m_events[i])
                SetEvent(m_events[i]);
        }
        Sleep(1);
        if (!_WaitForWorkers())
            return false;
        std::vector<TTask*> queue;
        EnterCriticalSection(&m_lock);
        m_closed = true;
        queue.swap(m_queue);
        LeaveCriticalSection(&m_lock);
        for (TTask* task : queue) {
            if (task->state != kTaskSucceeded && task->state != kTaskFailed && task->state != kTaskFinished)
                _Discard(*task);
            delete task;
        }
        DeleteCriticalSection(&m_lock);
        m_lockReady = false;
        return true;
    }

    // Under the lock: removes finished tasks and takes the first waiting task
    // that this worker may run.
    TTask* PickTask(int worker)
    {
        TTask* taken = nullptr;
        EnterCriticalSection(&m_lock);
        for (auto it = m_queue.begin(); it != m_queue.end();) {
            TTask* task = *it;
            if (task->state == kTaskFinished) {
                delete task;
                it = m_queue.erase(it);
                continue;
            }
            if (task->state == kTaskWaiting && _FitsWorker(task->taskType, worker)) {
                task->state = kTaskTaken;
                taken = task;
                break;
            }
            ++it;
        }
        LeaveCriticalSection(&m_lock);
        return taken;
    }

    void WorkerLoop(int worker)
    {
        while (!m_stop) {
            TTask* task = PickTask(worker);
            if (!task) {
                WaitForSingleObject(m_events[worker], kIdleWaitMs);
                continue;
            }
            if (m_stop)
                break;  // the task stays taken and is discarded
            _Notify(*task, kTaskTaken);
            _SetState(*task, kTaskRunning);
            const int result = _RunTask(worker, *task);
            if (result != kTaskFailed) {
                _SetState(*task, kTaskSucceeded);
                _Notify(*task, result);
                _Finish(*task);
                continue;
            }
            if (m_stop)
                continue;  // still running: discarded at shutdown
            if (_RetryOrFail(*task))
                continue;
            _Notify(*task, kTaskFailed);
            _Finish(*task);
        }
    }

    static unsigned __stdcall WorkerThreadProc(void* arg)
    {
        auto* slot = static_cast<WorkerSlot*>(arg);
        try {
            slot->pool->WorkerLoop(slot->index);
        } catch (...) {
            GLog::ErrorLog("CTransferPool::WorkerThreadProc: exception in worker loop");
        }
        return 0;
    }

    // Queues a task unless the engine has shut down or isDuplicate matches a
    // queued task (in any state); then wakes the workers. Takes ownership.
    template <class TDuplicate>
    void _Enqueue(TTask* task, TDuplicate isDuplicate)
    {
        bool queued = false;
        EnterCriticalSection(&m_lock);
        if (!m_closed) {
            bool duplicate = false;
            for (const TTask* other : m_queue)
                if (isDuplicate(*other)) {
                    duplicate = true;
                    break;
                }
            if (!duplicate) {
                m_queue.push_back(task);
                queued = true;
            }
        }
        LeaveCriticalSection(&m_lock);
        if (!queued) {
            delete task;
            return;
        }
        for (int i = 0; i < kWorkerCount; ++i)
            if (m_events[i])
                SetEvent(m_events[i]);
        Sleep(1);  // lets a waiting worker run first
    }

    // Every waiting task becomes finished, without any notification.
    void _CancelWaiting()
    {
        EnterCriticalSection(&m_lock);
        for (TTask* task : m_queue)
            if (task->state == kTaskWaiting) {
                _ReleasePayload(*task);
                task->state = kTaskFinished;
            }
        LeaveCriticalSection(&m_lock);
        Sleep(1);
    }

    // False when Init could not create the lock: the engine then takes no task.
    bool _IsReady() const { return m_lockReady; }
    TransferAbortFlags _FlagsFor(int worker) const
    {
        TransferAbortFlags flags;
        flags.stop = &m_stop;
        flags.abort = &m_abort[worker];
        return flags;
    }

    // Which workers may run a task type.
    virtual bool _FitsWorker(uint16_t taskType, int worker) const = 0;
    // One attempt; kTaskSucceeded, kTaskNotModified or kTaskFailed.
    virtual int _RunTask(int worker, TTask& task) = 0;
    // Sends a state to the task's receiver, if any (never while stopping).
    virtual void _SendNotify(TTask& task, int state) = 0;
    virtual void _Discard(TTask& task) = 0;
    // Frees what a task no longer needs once finished; called under the lock.
    virtual void _ReleasePayload(TTask&) {}

    const char* m_name;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_abort[kWorkerCount];
    CRITICAL_SECTION m_lock;

private:
    struct WorkerSlot {
        CTransferPool* pool;
        int index;
    };

    void _Notify(TTask& task, int state)
    {
        if (!m_stop)
            _SendNotify(task, state);
    }

    void _SetState(TTask& task, int state)
    {
        EnterCriticalSection(&m_lock);
        task.state = state;
        LeaveCriticalSection(&m_lock);
    }

    // The task is no longer this worker's after this: the next scan deletes it.
    void _Finish(TTask& task)
    {
        EnterCriticalSection(&m_lock);
        _ReleasePayload(task);
        task.state = kTaskFinished;
        LeaveCriticalSection(&m_lock);
    }

    // True when the failed task goes back to the queue for another attempt;
    // false when its retries are used up (it is then marked failed).
    bool _RetryOrFail(TTask& task)
    {
        bool retry = false;
        EnterCriticalSection(&m_lock);
        if (task.retryLimit < 0 || task.retriesDone < task.retryLimit) {
            if (task.retryLimit > 0)
                ++task.retriesDone;
            task.state = kTaskWaiting;
            retry = true;
        } else {
            task.state = kTaskFailed;
        }
        LeaveCriticalSection(&m_lock);
        return retry;
    }

    bool _WaitForWorkers()
    {
        HANDLE running[kWorkerCount];
        DWORD count = 0;
        for (int i = 0; i < kWorkerCount; ++i)
            if (m_threads[i])
                running[count++] = m_threads[i];
        const ULONGLONG start = GetTickCount64();
        const DWORD wait = count ? WaitForMultipleObjects(count, running, TRUE, kShutdownWaitMs) : WAIT_OBJECT_0;
        const unsigned long waitedMs = static_cast<unsigned long>(GetTickCount64() - start);
        if (wait == WAIT_TIMEOUT || wait == WAIT_FAILED) {
            GLog::ErrorLog((std::string(m_name) + "::Uninit: workers still running after " + std::to_string(waitedMs) +
                            " ms; engine left allocated")
                               .c_str());
            return false;
        }
        GLog::InfoLogFmt("%s::Uninit: %lu workers ended after %lu ms", m_name, static_cast<unsigned long>(count),
                         waitedMs);
        for (int i = 0; i < kWorkerCount; ++i) {
            if (m_threads[i])
                CloseHandle(m_threads[i]);
            if (m_events[i])
                CloseHandle(m_events[i]);
            m_threads[i] = m_events[i] = nullptr;
        }
        return true;
    }

    WorkerSlot m_slots[kWorkerCount];
    HANDLE m_threads[kWorkerCount];
    HANDLE m_events[kWorkerCount];
    bool m_lockReady = false;
    bool m_closed = false;  // guarded by m_lock: set once the queue has been swept
    std::vector<TTask*> m_queue;
};

}  // namespace NSNET
