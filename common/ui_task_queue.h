// The one way onto the UI thread. Worker, SDK and pipe threads never touch
// windows: they post a task here, and the UI thread runs it.
//
// How it works: a locked queue of tasks and one hidden message-only window
// on the UI thread (the hidden event window of common/event_window.h). A post
// appends the task and, when no wake-up is pending yet, posts the window a
// wake-up message; the window's procedure then runs the queued tasks. The
// message carries no address and its parameters are ignored, so a message
// from anywhere else (another process can find and post to the window) runs
// nothing but what we queued ourselves and frees nothing.
//
// Any loop that dispatches window messages runs the tasks: the kit's loop, a
// plain GetMessage/DispatchMessage loop, and modal loops (message boxes,
// menus, dialogs) too. A program whose loop runs its own work only when idle
// still progresses: the wake-up is an ordinary message, so it both ends the
// wait for messages and is dispatched like any other (a loop may also call
// RunPending itself).
//
// Rules: a task posted to a closed queue or a queue whose window is gone is
// dropped and freed at once, with an error line; a task whose wake-up message
// could not be posted (the thread's message queue is full) stays queued and
// runs at the next wake-up, which the next post asks for again (the failure is
// logged once per burst); a task may name a target check, which the
// UI thread calls before the task and which drops it (with a line) when the
// target is gone; tasks from one thread run once each, in the order posted.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "common/event_window.h"

namespace uitask {
// One queued task.
struct Task {
    const char* who = nullptr;
    std::function<void()> run;
    std::function<bool()> alive;
    std::chrono::steady_clock::time_point posted;
};
}  // namespace uitask

class CUiTaskQueue : public AEventQueueWindow<uitask::Task> {
public:
    // The process's queue (it lives for the whole process; Init opens it).
    static CUiTaskQueue& GetInstance();

    // Opens the queue on the calling thread, which becomes the UI thread (its
    // hidden window belongs to this thread). True when open on this thread
    // (also when it already was); false, logged, when the window could not be
    // made or the queue is open on another thread.
    bool Init();
    // On the UI thread: closes the queue. Queued tasks are dropped (logged with
    // their count), the window goes, and later posts are dropped and logged.
    void Exit();
    bool IsOpen() const;
    // True on the thread that opened the queue (false while it is closed).
    bool IsUiThread() const;

    // From any thread. `who` names the poster in log lines (a literal).
    // False when the task was dropped.
    bool Post(const char* who, std::function<void()> task);
    // As Post, and on the UI thread `targetAlive` is asked first: when it
    // answers false, the task is dropped with a log line instead of run.
    bool Post(const char* who, std::function<void()> task, std::function<bool()> targetAlive);
    // A task on an object owned elsewhere: it runs only while the object lives.
    template <class T>
    bool PostFor(const char* who, std::weak_ptr<T> target, std::function<void(T&)> task)
    {
        if (!task)
            return false;
        return Post(
            who,
            [target, fn = std::move(task)] {
                if (std::shared_ptr<T> alive = target.lock())
                    fn(*alive);
            },
            [target] { return !target.expired(); });
    }

    // On the UI thread: runs the tasks queued now (tasks that they post wait
    // for the next round). Returns how many ran. The window does this on each
    // wake-up; a loop may call it too.
    size_t RunPending();

    // The hidden window (null while closed); for tests and diagnostics.
    HWND GetWindow() const;
    // The wake-up message; its parameters mean nothing.
    static UINT WakeMessage();
    // The window class name, so a test program can find the window.
    static const wchar_t* WindowClassName();
    // A task that waited longer than this before it ran is logged with its delay.
    static const unsigned kSlowTaskMs = 2000;
    // (SetWakePosterForTest, from the event window, lets a test make the
    // wake-up post fail.)

protected:
    bool IsWakeMessage(UINT msg) const override;
    void OnWake(UINT msg) override;

private:
    CUiTaskQueue();
    CUiTaskQueue(const CUiTaskQueue&) = delete;
    CUiTaskQueue& operator=(const CUiTaskQueue&) = delete;

    typedef uitask::Task Task;
    void _RunOne(Task& task);

    // The window, the tasks and the flags below are guarded by the window's
    // lock (m_lock).
    std::atomic<DWORD> m_uiThread{0};
    bool m_wakePending = false;
    bool m_wakeFailed = false;  // a wake-up post failed and none has gone out since: logged once
    std::chrono::steady_clock::time_point m_lastWake;
};

// True on the UI thread (the thread that opened the process's task queue).
bool IsUiThread();

// Logs at error level, naming `where`, when called off the UI thread while
// the queue is open; true then.
bool LogIfOffUiThread(const char* where);

// For the top of UI-only entry points: in debug builds a call off the UI
// thread is logged and asserts; release builds leave the check out.
#ifndef NDEBUG
#include <cassert>
#define VANE_CHECK_UI_THREAD(where)                                                                                    \
    do {                                                                                                               \
        if (LogIfOffUiThread(where))                                                                                   \
            assert(!"a UI-only call off the UI thread");                                                               \
    } while (0)
#else
#define VANE_CHECK_UI_THREAD(where) ((void)0)
#endif
