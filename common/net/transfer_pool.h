// The worker pool that both transfer engines are built on: three worker
// threads, one auto-reset wake-up event each and a stop event, one lock over
// the queue and every task's state, the shared worker loop with its retry and
// shutdown rules, the process-wide instance (CreateInstance, GetInstance,
// DestroyInstance) and the facade that owns it (CEngineOwner). The engines
// supply which worker may run which task type, the transfer itself and the
// notifications.
#pragma once

#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "common/guarded.h"
#include "common/net/http_transfer.h"
#include "common/net/transfer_engine.h"
#include "common/scoped_handle.h"
#include "common/thread_utils.h"
#include "platform/glog/glog.h"

namespace NSNET {

// TEngine derives from CTransferPool<TTask, TEngine>, has a private default
// constructor and befriends this class.
template <class TTask, class TEngine>
class CTransferPool {
public:
    static const int kWorkerCount = 3;
    static const DWORD kIdleWaitMs = 2000;
    // How long shutdown waits for the workers. Every transfer watches the stop
    // flag, so only a notify receiver that does not return can exceed this.
    static const DWORD kShutdownWaitMs = 15000;

    // The engine, created and started on first call.
    static TEngine* CreateInstance()
    {
        std::lock_guard<std::mutex> guard(_InstanceMutex());
        if (!_Instance()) {
            auto* engine = new TEngine();
            if (!engine->Init())
                GLog::ErrorLogFmt("%s::CreateInstance: engine not fully started", engine->m_name);
            _Instance() = engine;
        }
        return _Instance();
    }
    // The engine, or null when there is none.
    static TEngine* GetInstance() { return _Instance(); }
    // Stops the engine (waiting at most kShutdownWaitMs for its workers),
    // reports the unfinished tasks through their discard slot and frees it.
    static void DestroyInstance()
    {
        std::lock_guard<std::mutex> guard(_InstanceMutex());
        TEngine* engine = _Instance().exchange(nullptr);
        // An engine whose workers did not end stays allocated: they still use it.
        if (engine && engine->Uninit())
            delete engine;
    }

protected:
    explicit CTransferPool(const char* name) : m_name(name)
    {
        for (int i = 0; i < kWorkerCount; ++i) {
            m_slots[i].pool = this;
            m_slots[i].index = i;
            m_abort[i] = false;
        }
    }
    // Frees nothing that a worker may use: DestroyInstance deletes an engine
    // only after Uninit saw every worker end.
    virtual ~CTransferPool() = default;

    bool Init()
    {
        CurlGlobalInit();
        // Without a stop event no worker could be stopped: none is started
        // and the engine takes no task.
        if (!m_stopEvent.Create())
            return false;
        // The high bit makes the system allocate the section's event at once.
        if (!InitializeCriticalSectionAndSpinCount(&m_lock, 0x80000400)) {
            GLog::ErrorLogFmt("%s::Init: lock not created, error=%lu", m_name, GetLastError());
            return false;
        }
        m_lockReady = true;
        bool ok = true;
        for (int i = 0; i < kWorkerCount; ++i) {
            m_events[i].Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
            if (m_events[i])
                m_threads[i] = StartThread(&CTransferPool::_WorkerThreadProc, &m_slots[i], m_name);
            if (!m_threads[i]) {
                GLog::ErrorLogFmt("%s::Init: worker %d not started, errno=%d", m_name, i, errno);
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
        for (int i = 0; i < kWorkerCount; ++i)
            m_abort[i] = true;
        m_stopEvent.Signal();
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
                m_stopEvent.WaitForEither(m_events[worker].Get(), kIdleWaitMs);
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

    static unsigned __stdcall _WorkerThreadProc(void* arg)
    {
        auto* slot = static_cast<WorkerSlot*>(arg);
        RunGuarded("CTransferPool::WorkerThreadProc", [slot] { slot->pool->WorkerLoop(slot->index); });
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
                SetEvent(m_events[i].Get());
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

    // Joins the workers within kShutdownWaitMs in all; only when every one
    // ended are their handles closed.
    bool _WaitForWorkers()
    {
        const ULONGLONG start = GetTickCount64();
        unsigned long count = 0;
        for (int i = 0; i < kWorkerCount; ++i) {
            if (!m_threads[i])
                continue;
            ++count;
            const ULONGLONG spentMs = GetTickCount64() - start;
            const DWORD leftMs = spentMs < kShutdownWaitMs ? static_cast<DWORD>(kShutdownWaitMs - spentMs) : 0;
            if (!JoinThread(m_threads[i].Get(), leftMs, m_name)) {
                GLog::ErrorLogFmt("%s::Uninit: workers still running after %lu ms; engine left allocated", m_name,
                                  static_cast<unsigned long>(GetTickCount64() - start));
                return false;
            }
        }
        GLog::InfoLogFmt("%s::Uninit: %lu workers ended after %lu ms", m_name, count,
                         static_cast<unsigned long>(GetTickCount64() - start));
        for (int i = 0; i < kWorkerCount; ++i) {
            m_threads[i].Reset();
            m_events[i].Reset();
        }
        return true;
    }

    static std::atomic<TEngine*>& _Instance()
    {
        static std::atomic<TEngine*> instance{nullptr};
        return instance;
    }
    static std::mutex& _InstanceMutex()
    {
        static std::mutex mutex;
        return mutex;
    }

    WorkerSlot m_slots[kWorkerCount];
    CScopedHandle m_threads[kWorkerCount];
    CScopedHandle m_events[kWorkerCount];  // auto-reset: a task was queued
    CStopEvent m_stopEvent;
    bool m_lockReady = false;
    bool m_closed = false;  // guarded by m_lock: set once the queue has been swept
    std::vector<TTask*> m_queue;
};

// What the facades share: construction creates the engine, destruction stops
// and frees it, and every operation reaches the engine only while there is one.
template <class TEngine>
class CEngineOwner {
protected:
    CEngineOwner() { TEngine::CreateInstance(); }
    ~CEngineOwner() { TEngine::DestroyInstance(); }

    // Runs call(engine) when there is an engine. Always 0, what the facades'
    // operations return.
    template <class TCall>
    static int _WithEngine(TCall call)
    {
        if (TEngine* engine = TEngine::GetInstance())
            call(*engine);
        return 0;
    }
};

}  // namespace NSNET
