#include "sense/my_thread.h"

#include <process.h>

#include <exception>

#include "platform/glog/glog.h"

namespace {
// The worker wakes at least this often to look at its stop flag.
const DWORD kWakeIntervalMs = 1000;
}  // namespace

CMyThread::CMyThread()
{
    InitializeCriticalSection(&m_runLock);
    InitializeCriticalSection(&m_startLock);
}

CMyThread::~CMyThread()
{
    // The services live until the process ends; a thread still running here
    // holds its own module reference and is only told to stop.
    Stop(0);
}

bool CMyThread::Start()
{
    EnterCriticalSection(&m_startLock);
    bool ok = m_thread.load() != nullptr;
    if (!ok) {
        if (!m_event)
            m_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        HMODULE self = nullptr;
        // The thread's own reference to this module, released by
        // FreeLibraryAndExitThread as the thread ends.
        if (m_event &&
            GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                               reinterpret_cast<LPCWSTR>(&CMyThread::_ThreadProc), &self)) {
            m_stop = false;
            HANDLE thread =
                reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &CMyThread::_ThreadProc, this, 0, &m_threadId));
            m_thread = thread;
            if (!thread) {
                FreeLibrary(self);
                GLog::ErrorLog("CMyThread::Start: _beginthreadex failed");
            }
        } else {
            GLog::ErrorLog("CMyThread::Start: no wake event or module reference");
        }
        ok = m_thread.load() != nullptr;
    }
    LeaveCriticalSection(&m_startLock);
    return ok;
}

int CMyThread::Trigger()
{
    const int state = m_state.load();
    if (!m_thread.load() || state == kStopping)
        return state;
    // The flag is set before the event, and the worker clears it before it
    // runs: a trigger at any moment of a run leads to one more run.
    m_pending = true;
    int idle = kIdle;
    m_state.compare_exchange_strong(idle, kRequested);
    SetEvent(m_event);
    return state;
}

bool CMyThread::Stop(DWORD waitMs)
{
    const HANDLE thread = m_thread.load();
    if (!thread)
        return true;
    m_state = kStopping;
    m_stop = true;
    SetEvent(m_event);
    if (waitMs == 0)
        return false;
    const bool ended = WaitForSingleObject(thread, waitMs) == WAIT_OBJECT_0;
    if (!ended)
        GLog::ErrorLog("CMyThread::Stop: the worker did not end in time");
    return ended;
}

unsigned __stdcall CMyThread::_ThreadProc(void* param)
{
    try {
        static_cast<CMyThread*>(param)->_Loop();
    } catch (const std::exception& e) {
        GLog::InfoLogFmt("CMyThread::_ThreadProc: exception=%s", e.what());
    } catch (...) {
        GLog::ErrorLog("CMyThread::_ThreadProc: unknown exception");
    }
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&CMyThread::_ThreadProc), &self);
    FreeLibraryAndExitThread(self, 0);
    return 0;
}

void CMyThread::_Loop()
{
    const unsigned id = GetCurrentThreadId();
    while (!m_stop) {
        WaitForSingleObject(m_event, kWakeIntervalMs);
        while (!m_stop && m_pending.exchange(false)) {
            m_state = kRequested;
            ThreadItemCallBack* callback = m_callback.load();
            if (callback)
                callback->BeforeRun(id);
            EnterCriticalSection(&m_runLock);
            try {
                Run();
            } catch (const std::exception& e) {
                GLog::InfoLogFmt("CMyThread::_Loop: Run threw, exception=%s", e.what());
            } catch (...) {
                GLog::ErrorLog("CMyThread::_Loop: Run threw an unknown exception");
            }
            int requested = kRequested;
            m_state.compare_exchange_strong(requested, kIdle);
            LeaveCriticalSection(&m_runLock);
            if (callback)
                callback->AfterRun(id);
        }
    }
}
