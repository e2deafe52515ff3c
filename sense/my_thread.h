// A worker thread that runs one item of work per trigger. Triggers are never
// lost: one that arrives while an item runs makes the worker run again. The
// thread holds a reference to this module so an unload by the host cannot
// pull the code from under it; it gives the reference back as it ends
// (FreeLibraryAndExitThread).
//
// Stopping: Stop raises the stop event, which ends the worker's wait at once
// and every long wait inside Run that uses StopEvent(), then joins the thread
// for a bounded time. An owner destroys a worker only after Stop returned
// true; the destructor of a worker whose thread still runs keeps waiting for
// it (with an error line every kStopWaitMs), because the thread uses the
// object until it ends. The services are never destroyed: they live until
// the process ends.
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>

#include "common/scoped_handle.h"
#include "common/thread_utils.h"

class ThreadItemCallBack {
public:
    virtual void BeforeRun(unsigned threadId) = 0;
    virtual void AfterRun(unsigned threadId) = 0;

protected:
    ~ThreadItemCallBack() = default;
};

class CMyThread {
public:
    enum State { kIdle = 0, kRequested = 1, kStopping = 2 };
    // How long a stop waits for the thread by default.
    static const DWORD kStopWaitMs = 5000;

    CMyThread();
    virtual ~CMyThread();
    CMyThread(const CMyThread&) = delete;
    CMyThread& operator=(const CMyThread&) = delete;

    // Creates the events and the thread, once; true when the thread runs (or
    // ran: a stopped worker is not started again).
    bool Start();
    // Asks for one more run. Before Start it does nothing (the item stays
    // queued for Start's owner to trigger). Returns the state it found.
    int Trigger();
    bool IsStarted() const { return m_started.load(); }
    void SetItemCallBack(ThreadItemCallBack* callback) { m_callback = callback; }
    // Ends the thread; waits at most `waitMs` for it. True when it ended (or
    // never started); false, with an error line, when it still runs.
    bool Stop(DWORD waitMs = kStopWaitMs);

protected:
    // One item of work, on the worker thread under the run lock.
    virtual void Run() = 0;
    // Raised by Stop; long waits inside Run wait on it too.
    const CStopEvent& StopEvent() const { return m_stop; }

private:
    static unsigned __stdcall _ThreadProc(void* param);
    void _Loop();

    CStopEvent m_stop;
    CScopedHandle m_wake;  // auto-reset; m_pending says whether work waits
    CScopedHandle m_thread;
    std::atomic<bool> m_started{false};  // set once by Start, read by Trigger on any thread
    std::atomic<unsigned> m_threadId{0};
    std::atomic<int> m_state{kIdle};
    std::mutex m_runLock;
    std::atomic<ThreadItemCallBack*> m_callback{nullptr};
    std::atomic<bool> m_pending{false};
    std::mutex m_startLock;
};
