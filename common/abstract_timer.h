// A one-shot timer: after the delay its own thread calls OnTimer, unless the
// timer was stopped first.
//
// Ownership: a timer is always owned through std::shared_ptr (make it with
// std::make_shared); Start refuses a timer that is not. The running thread
// holds a reference of its own, so the timer cannot be freed under it: Stop
// waits up to kStopWaitMs for the thread, and when it gives up (an OnTimer
// that takes longer) it logs at error level and returns false; the owner may
// then drop its reference, and the timer is freed by its own thread once
// OnTimer returned. The destructor therefore never runs while the thread is
// inside OnTimer, and a subclass needs no Stop in its own destructor.
//
// Stop from inside OnTimer only raises the stop (a thread cannot wait for
// itself). One owner thread calls SetTimeout, Start and Stop.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "common/scoped_handle.h"
#include "common/thread_utils.h"

class CAbstractTimer : public std::enable_shared_from_this<CAbstractTimer> {
public:
    // How long Stop waits for the timer thread by default.
    static const DWORD kStopWaitMs = 5000;

    CAbstractTimer();
    virtual ~CAbstractTimer();
    CAbstractTimer(const CAbstractTimer&) = delete;
    CAbstractTimer& operator=(const CAbstractTimer&) = delete;

    // Both do nothing while the timer runs. A negative delay fires at once.
    void SetTimeout(int64_t delayMs);
    bool Start();
    // Cancels a pending OnTimer and waits up to `waitMs` for the thread. True
    // when it ended (or none ran); false when it still runs (logged at error
    // level) or when called from OnTimer.
    bool Stop(DWORD waitMs = kStopWaitMs);
    bool IsRunning() const { return m_running; }

protected:
    virtual void OnTimer() = 0;

private:
    static unsigned __stdcall _TimerThread(void* context);
    void _TimerLoop();

    int64_t m_delayMs = -1;
    CStopEvent m_stop;
    std::atomic<bool> m_running{false};
    CScopedHandle m_thread;
    std::atomic<DWORD> m_threadId{0};
};
