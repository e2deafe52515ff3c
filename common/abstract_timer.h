// A one-shot timer: after the delay its own thread calls OnTimer, unless the
// timer was stopped first.
//
// A subclass must call Stop() in its own destructor, because once the base
// destructor runs the subclass's OnTimer is gone. Stop() waits until the
// thread has left (it never frees a running timer) and must not be called
// from OnTimer (there it only raises the stop flag).
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

class CAbstractTimer {
public:
    CAbstractTimer();
    virtual ~CAbstractTimer();

    // Both do nothing while the timer runs.
    void SetTimeout(int64_t delayMs);
    bool Start();
    void Stop();
    bool IsRunning() const { return m_running; }

protected:
    virtual void OnTimer() = 0;

private:
    static unsigned __stdcall _TimerThread(void* context);
    void _TimerLoop();
    void _CloseThread();

    int64_t m_delayMs = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_running{false};
    HANDLE m_thread = nullptr;
    unsigned m_threadId = 0;
};
