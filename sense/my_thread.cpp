#include "sense/my_thread.h"

#include "common/guarded.h"
#include "platform/glog/glog.h"

namespace {
// The worker wakes at least this often to look at its stop event.
const DWORD kWakeIntervalMs = 1000;
}  // namespace

CMyThread::CMyThread() = default;

CMyThread::~CMyThread()
{
    if (!m_started.load() || GetCurrentThreadId() == m_threadId.load())
        return;
    // The thread uses this object until it ends: never free it under a
    // running thread. Stop and JoinThread log each bound that passes.
    if (Stop(kStopWaitMs))
        return;
    while (!JoinThread(m_thread.Get(), kStopWaitMs, "CMyThread::~CMyThread")) {
    }
}

bool CMyThread::Start()
{
    std::lock_guard<std::mutex> lock(m_startLock);
    if (m_started.load())
        return true;
    if (!m_stop.Create())
        return false;
    if (!m_wake.IsValid())
        m_wake.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    HMODULE self = nullptr;
    // The thread's own reference to this module, released by
    // FreeLibraryAndExitThread as the thread ends.
    if (!m_wake.IsValid() ||
        !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&CMyThread::_ThreadProc),
                            &self)) {
        GLog::ErrorLog("CMyThread::Start: no wake event or module reference");
        return false;
    }
    unsigned id = 0;
    m_thread = StartThread(&CMyThread::_ThreadProc, this, "CMyThread::Start", &id);
    if (!m_thread.IsValid()) {
        FreeLibrary(self);
        return false;
    }
    m_threadId = id;
    m_started = true;
    return true;
}

int CMyThread::Trigger()
{
    const int state = m_state.load();
    if (!m_started.load() || state == kStopping)
        return state;
    // The flag is set before the event, and the worker clears it before it
    // runs: a trigger at any moment of a run leads to one more run.
    m_pending = true;
    int idle = kIdle;
    m_state.compare_exchange_strong(idle, kRequested);
    SetEvent(m_wake.Get());
    return state;
}

bool CMyThread::Stop(DWORD waitMs)
{
    std::lock_guard<std::mutex> lock(m_startLock);
    if (!m_started.load())
        return true;
    m_state = kStopping;
    m_stop.Signal();
    // From the worker itself (a Run that stops its own worker) there is
    // nothing to wait for: the loop ends after this run.
    if (GetCurrentThreadId() == m_threadId.load())
        return false;
    return JoinThread(m_thread.Get(), waitMs, "CMyThread::Stop");
}

unsigned __stdcall CMyThread::_ThreadProc(void* param)
{
    RunGuarded("CMyThread::_ThreadProc", [param] { static_cast<CMyThread*>(param)->_Loop(); });
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&CMyThread::_ThreadProc), &self);
    FreeLibraryAndExitThread(self, 0);
    return 0;
}

void CMyThread::_Loop()
{
    const unsigned id = GetCurrentThreadId();
    while (!m_stop.IsSignalled()) {
        if (m_stop.WaitForEither(m_wake.Get(), kWakeIntervalMs) == WAIT_OBJECT_0 + 1)
            break;
        while (!m_stop.IsSignalled() && m_pending.exchange(false)) {
            m_state = kRequested;
            ThreadItemCallBack* callback = m_callback.load();
            if (callback)
                callback->BeforeRun(id);
            {
                std::lock_guard<std::mutex> lock(m_runLock);
                RunGuarded("CMyThread::_Loop: Run threw", [this] { Run(); });
                int requested = kRequested;
                m_state.compare_exchange_strong(requested, kIdle);
            }
            if (callback)
                callback->AfterRun(id);
        }
    }
}
