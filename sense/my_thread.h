// A worker thread that runs one item of work per trigger. Triggers are never
// lost: one that arrives while an item runs makes the worker run again. The
// thread holds a reference to this module so an unload by the host cannot
// pull the code from under it; it gives the reference back as it ends.
#pragma once

#include <windows.h>

#include <atomic>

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

    CMyThread();
    virtual ~CMyThread();
    CMyThread(const CMyThread&) = delete;
    CMyThread& operator=(const CMyThread&) = delete;

    // Creates the wake event and the thread, once; true when the thread runs.
    bool Start();
    // Asks for one more run. Before Start it does nothing (the item stays
    // queued for Start's owner to trigger). Returns the state it found.
    int Trigger();
    bool IsStarted() const { return m_thread.load() != nullptr; }
    void SetItemCallBack(ThreadItemCallBack* callback) { m_callback = callback; }
    // Ends the thread; waits at most `waitMs` for it. True when it ended.
    bool Stop(DWORD waitMs);

protected:
    // One item of work, on the worker thread under the run lock.
    virtual void Run() = 0;

private:
    static unsigned __stdcall _ThreadProc(void* param);
    void _Loop();

    std::atomic<bool> m_stop{false};
    HANDLE m_event = nullptr;  // auto-reset; m_pending says whether work waits
    std::atomic<HANDLE> m_thread{nullptr};  // set once by Start, read by Trigger on any thread
    unsigned m_threadId = 0;
    std::atomic<int> m_state{kIdle};
    CRITICAL_SECTION m_runLock;
    std::atomic<ThreadItemCallBack*> m_callback{nullptr};
    std::atomic<bool> m_pending{false};
    CRITICAL_SECTION m_startLock;
};
