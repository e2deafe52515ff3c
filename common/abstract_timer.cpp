#include "common/abstract_timer.h"

#include "common/guarded.h"
#include "platform/glog/glog.h"

CAbstractTimer::CAbstractTimer() = default;

// Runs only when no thread holds the timer any more (see the header); the
// handle of a thread that ended is closed with m_thread.
CAbstractTimer::~CAbstractTimer() = default;

void CAbstractTimer::SetTimeout(int64_t delayMs)
{
    if (!m_running)
        m_delayMs = delayMs;
}

bool CAbstractTimer::Start()
{
    if (m_running)
        return false;
    std::shared_ptr<CAbstractTimer> self = weak_from_this().lock();
    if (!self) {
        GLog::ErrorLog("CAbstractTimer::Start: the timer is not owned by a std::shared_ptr, not started");
        return false;
    }
    if (!m_stop.Create())
        return false;
    // A thread of an earlier run has left its loop (m_running is false); its
    // handle is closed below and it waits on nothing any more.
    m_stop.Clear();
    m_running = true;
    // The thread's own reference, freed in _TimerThread.
    auto* reference = new std::shared_ptr<CAbstractTimer>(std::move(self));
    m_thread = StartThread(&CAbstractTimer::_TimerThread, reference, "CAbstractTimer::Start");
    if (!m_thread.IsValid()) {
        delete reference;
        m_running = false;
        GLog::ErrorLog("CAbstractTimer::Start: the timer thread could not be started");
        return false;
    }
    return true;
}

bool CAbstractTimer::Stop(DWORD waitMs)
{
    m_stop.Signal();
    if (!m_thread.IsValid())
        return true;
    if (GetCurrentThreadId() == m_threadId.load())
        return false;
    // The thread may be inside OnTimer: wait for it up to the bound. When it
    // gives up, the thread keeps its own reference and the handle stays here.
    if (!JoinThread(m_thread.Get(), waitMs, "CAbstractTimer::Stop"))
        return false;
    m_thread.Reset();
    return true;
}

unsigned __stdcall CAbstractTimer::_TimerThread(void* context)
{
    std::unique_ptr<std::shared_ptr<CAbstractTimer>> reference(static_cast<std::shared_ptr<CAbstractTimer>*>(context));
    CAbstractTimer* timer = reference->get();
    timer->m_threadId = GetCurrentThreadId();
    if (!RunGuarded("CAbstractTimer::_TimerThread", [timer] { timer->_TimerLoop(); }))
        timer->m_running = false;
    // The last reference may go here: then the timer is freed on this thread.
    return 0;
}

void CAbstractTimer::_TimerLoop()
{
    GLog::InfoLog("AbstractTimer::TimerLoopThread: timer started!");
    const ULONGLONG start = GetTickCount64();
    bool stopped = false;
    for (;;) {
        const int64_t left = m_delayMs - static_cast<int64_t>(GetTickCount64() - start);
        if (left <= 0)
            break;
        // Waits in pieces below INFINITE; the stop ends any of them at once.
        const DWORD waitMs = left > 0x7FFFFFFF ? 0x7FFFFFFFu : static_cast<DWORD>(left);
        if (m_stop.WaitForStop(waitMs)) {
            stopped = true;
            break;
        }
    }
    if (!stopped && !m_stop.IsSignalled())
        OnTimer();
    GLog::InfoLog("AbstractTimer::TimerLoopThread: timer completed!");
    m_running = false;
}
