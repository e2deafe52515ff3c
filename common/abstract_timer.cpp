#include "common/abstract_timer.h"

#include <process.h>

#include "platform/glog/glog.h"

namespace {

const DWORD kPollMs = 200;
const DWORD kStopLogMs = 5000;

}  // namespace

CAbstractTimer::CAbstractTimer() = default;

CAbstractTimer::~CAbstractTimer() { Stop(); }

void CAbstractTimer::SetTimeout(int64_t delayMs)
{
    if (!m_running)
        m_delayMs = delayMs;
}

bool CAbstractTimer::Start()
{
    if (m_running)
        return false;
    _CloseThread();
    m_stop = false;
    m_running = true;
    const uintptr_t thread = _beginthreadex(nullptr, 0, &CAbstractTimer::_TimerThread, this, 0, &m_threadId);
    if (thread == 0) {
        m_running = false;
        GLog::ErrorLog("CAbstractTimer::Start: the timer thread could not be started");
        return false;
    }
    m_thread = reinterpret_cast<HANDLE>(thread);
    return true;
}

void CAbstractTimer::Stop()
{
    m_stop = true;
    if (!m_thread || GetCurrentThreadId() == m_threadId)
        return;
    // The thread may be inside OnTimer: wait for it however long it takes, and
    // say so in the log now and then.
    while (WaitForSingleObject(m_thread, kStopLogMs) == WAIT_TIMEOUT)
        GLog::InfoLog("CAbstractTimer::Stop: still waiting for the timer thread");
    _CloseThread();
}

void CAbstractTimer::_CloseThread()
{
    if (m_thread) {
        CloseHandle(m_thread);
        m_thread = nullptr;
    }
}

unsigned __stdcall CAbstractTimer::_TimerThread(void* context)
{
    try {
        static_cast<CAbstractTimer*>(context)->_TimerLoop();
    } catch (...) {
        GLog::ErrorLog("CAbstractTimer::_TimerThread: exception");
        static_cast<CAbstractTimer*>(context)->m_running = false;
    }
    return 0;
}

void CAbstractTimer::_TimerLoop()
{
    GLog::InfoLog("AbstractTimer::TimerLoopThread: timer started!");
    const ULONGLONG start = GetTickCount64();
    while (!m_stop && static_cast<int64_t>(GetTickCount64() - start) < m_delayMs)
        Sleep(kPollMs);
    if (!m_stop)
        OnTimer();
    GLog::InfoLog("AbstractTimer::TimerLoopThread: timer completed!");
    m_running = false;
}
