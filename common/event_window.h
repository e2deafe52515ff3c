// A hidden window that carries work from any thread to the thread that made
// it: the one way the UI-task queue and the SDK event sinks reach the UI
// thread.
//
// Worker threads put owned records into the object's locked queue and post
// the window a wake-up message; the window procedure, on the window's thread,
// hands the queued records out. A wake-up carries nothing: its parameters are
// never read, and the receiver takes and frees only what its own queue holds,
// so a message from anywhere else (another process can find and post to the
// window) makes it neither read nor free anything.
//
// The window finds its object through the window's user data, which only
// this process can set; closing the window clears it first, so a window left
// behind on another thread reaches nothing.
#pragma once

#include <windows.h>

#include <deque>
#include <mutex>
#include <string>
#include <utility>

class AHiddenEventWindow {
public:
    enum class Kind {
        // A message-only window: no other program finds it by its class.
        kMessageOnly,
        // A hidden top-level window (200 by 200, clip-siblings and
        // clip-children, the arrow cursor and the window brush), which other
        // programs can find by its class name.
        kHiddenTopLevel,
    };
    struct Options {
        const char* className;  // a literal; registered once per module
        Kind kind;
        // True: a close message from anyone is ignored, only the owner ends
        // the window. False: the default procedure handles it.
        bool ignoreClose;
        const char* who;  // names the owner in log lines (a literal)
    };

    // The function that posts wake-ups: PostMessageA unless a test sets its
    // own (null sets it back), so that a test can make a post fail.
    typedef BOOL(WINAPI* WakePoster)(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    void SetWakePosterForTest(WakePoster poster);

    // The window (null while there is none).
    HWND GetHwnd() const;

protected:
    explicit AHiddenEventWindow(const Options& options);
    // Clears the window's link to this object; a derived class closes its
    // window (on the window's thread) before it goes.
    virtual ~AHiddenEventWindow();
    AHiddenEventWindow(const AHiddenEventWindow&) = delete;
    AHiddenEventWindow& operator=(const AHiddenEventWindow&) = delete;

    // On the thread that is to run the records: registers the class and makes
    // a window linked to this object. The caller stores it (SetHwndLocked).
    // Null, logged, when it cannot.
    HWND MakeWindow();
    // Unlinks a window made by MakeWindow and destroys it when called on its
    // thread (another thread cannot destroy it: it is left unlinked, logged).
    // False when it was not destroyed.
    bool DestroyMadeWindow(HWND hwnd);

    // Under m_lock: the stored window.
    HWND GetHwndLocked() const { return m_hwnd; }
    void SetHwndLocked(HWND hwnd) { m_hwnd = hwnd; }
    // Under m_lock: posts `msg` with no parameters to the stored window.
    // False (error in GetLastError) when there is no window or the post fails.
    bool PostWakeLocked(UINT msg);

    // The messages that are wake-ups.
    virtual bool IsWakeMessage(UINT msg) const = 0;
    // On the window's thread, once per wake-up message, inside a catch-all.
    virtual void OnWake(UINT msg) = 0;

    // Guards the window handle and the derived class's queue.
    mutable std::mutex m_lock;

private:
    static LRESULT CALLBACK _WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    bool _RegisterClass(HINSTANCE instance);

    const Options m_options;
    HWND m_hwnd = nullptr;  // under m_lock
    WakePoster m_poster = nullptr;  // under m_lock
};

// The hidden window with its locked queue of owned records.
template <class Record>
class AEventQueueWindow : public AHiddenEventWindow {
public:
    // Records queued and not yet handed out.
    size_t QueuedCount() const
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_queue.size();
    }

protected:
    explicit AEventQueueWindow(const Options& options) : AHiddenEventWindow(options) {}

    // Any thread: queues the record and posts `msg`. False when there is no
    // window or the post fails; the record is then handed back in `record`
    // (not queued), for the caller to log and free.
    bool Push(UINT msg, Record& record)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (!GetHwndLocked())
            return false;
        m_queue.push_back(std::move(record));
        if (PostWakeLocked(msg))
            return true;
        const DWORD error = GetLastError();
        record = std::move(m_queue.back());
        m_queue.pop_back();
        SetLastError(error);
        return false;
    }
    // The oldest record; false when the queue is empty.
    bool PopFront(Record& record)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_queue.empty())
            return false;
        record = std::move(m_queue.front());
        m_queue.pop_front();
        return true;
    }
    // Every record queued now, oldest first.
    std::deque<Record> TakeAll()
    {
        std::deque<Record> taken;
        std::lock_guard<std::mutex> hold(m_lock);
        taken.swap(m_queue);
        return taken;
    }
    // Under m_lock: takes the window away with the records still queued; the
    // caller destroys the one (DestroyMadeWindow) and frees the others after
    // the lock is released.
    HWND DetachLocked(std::deque<Record>& dropped)
    {
        HWND hwnd = GetHwndLocked();
        SetHwndLocked(nullptr);
        dropped.swap(m_queue);
        return hwnd;
    }

    std::deque<Record> m_queue;  // under m_lock
};
