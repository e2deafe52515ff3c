#include "common/ui_task_queue.h"

#include "common/guarded.h"
#include "platform/glog/glog.h"

namespace {

const UINT kWakeMessage = WM_APP + 0x3F0;
const wchar_t kWindowClass[] = L"VaneUiTaskQueue";

long long MsSince(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - from).count();
}

HINSTANCE ThisModule()
{
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ThisModule), &module);
    return module;
}

}  // namespace

CUiTaskQueue& CUiTaskQueue::GetInstance()
{
    // Never destroyed: worker threads may still post while the process ends.
    static CUiTaskQueue* queue = new CUiTaskQueue;
    return *queue;
}

UINT CUiTaskQueue::WakeMessage() { return kWakeMessage; }

const wchar_t* CUiTaskQueue::WindowClassName() { return kWindowClass; }

bool CUiTaskQueue::Init()
{
    const DWORD self = GetCurrentThreadId();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_window) {
            if (m_uiThread == self)
                return true;
            GLog::ErrorLogFmt("CUiTaskQueue::Init: already open on thread %lu; caller thread=%lu", m_uiThread.load(),
                              self);
            return false;
        }
    }
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = _WndProc;
    wc.hInstance = ThisModule();
    wc.lpszClassName = kWindowClass;
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        GLog::ErrorLogFmt("CUiTaskQueue::Init: window class not registered, error=%lu", GetLastError());
        return false;
    }
    HWND window = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    if (!window) {
        GLog::ErrorLogFmt("CUiTaskQueue::Init: window not created, error=%lu", GetLastError());
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_window) {
            m_window = window;
            m_uiThread = self;
            m_wakePending = false;
            m_wakeFailed = false;
            return true;
        }
    }
    // another thread opened the queue meanwhile
    GLog::ErrorLogFmt("CUiTaskQueue::Init: opened on thread %lu meanwhile; caller thread=%lu", m_uiThread.load(), self);
    DestroyWindow(window);
    return false;
}

void CUiTaskQueue::Exit()
{
    std::deque<Task> dropped;  // freed after the lock is released
    HWND window = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_window)
            return;
        if (GetCurrentThreadId() != m_uiThread) {
            GLog::ErrorLogFmt("CUiTaskQueue::Exit: called off the UI thread, thread=%lu; the queue stays open",
                              GetCurrentThreadId());
            return;
        }
        if (!m_tasks.empty())
            GLog::InfoLogFmt("CUiTaskQueue::Exit: %d queued UI tasks dropped at exit", int(m_tasks.size()));
        dropped.swap(m_tasks);
        window = m_window;
        m_window = nullptr;
        m_uiThread = 0;
        m_wakePending = false;
        m_wakeFailed = false;
    }
    DestroyWindow(window);
}

bool CUiTaskQueue::IsOpen() const { return m_uiThread.load() != 0; }

bool CUiTaskQueue::IsUiThread() const
{
    const DWORD ui = m_uiThread.load();
    return ui != 0 && ui == GetCurrentThreadId();
}

HWND CUiTaskQueue::GetWindow() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_window;
}

bool CUiTaskQueue::Post(const char* who, std::function<void()> task) { return Post(who, std::move(task), nullptr); }

bool CUiTaskQueue::Post(const char* who, std::function<void()> task, std::function<bool()> targetAlive)
{
    if (!who)
        who = "(unnamed)";
    if (!task) {
        GLog::ErrorLogFmt("CUiTaskQueue::Post: empty task dropped, who=%s", who);
        return false;
    }
    // A dropped task (and whatever it holds) is freed after the lock is
    // released, so a destructor that posts again cannot deadlock.
    std::deque<Task> dropped;
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_window) {
        GLog::ErrorLogFmt("CUiTaskQueue::Post: queue closed; task dropped, who=%s", who);
        dropped.push_back(Task{who, std::move(task), std::move(targetAlive), {}});
        return false;
    }
    const auto now = std::chrono::steady_clock::now();
    m_tasks.push_back(Task{who, std::move(task), std::move(targetAlive), now});
    // One wake-up at a time is enough: the UI thread runs everything queued.
    // A wake-up that is long overdue (a loop swallowed it) is sent again.
    if (m_wakePending && MsSince(m_lastWake) < kSlowTaskMs)
        return true;
    WakePoster post = m_poster.load();
    if ((post ? post : &PostMessageW)(m_window, kWakeMessage, 0, 0)) {
        m_wakePending = true;
        m_wakeFailed = false;
        m_lastWake = now;
        return true;
    }
    const DWORD error = GetLastError();
    if (!IsWindow(m_window)) {
        // the window went without Exit (its thread ended): nothing queued can run
        dropped.push_back(std::move(m_tasks.back()));
        m_tasks.pop_back();
        GLog::ErrorLogFmt("CUiTaskQueue::Post: the queue's window is gone, error=%lu; task dropped, who=%s; %d "
                          "queued tasks dropped",
                          error, who, int(m_tasks.size()));
        for (Task& t : m_tasks)
            dropped.push_back(std::move(t));
        m_tasks.clear();
        m_window = nullptr;
        m_uiThread = 0;
        m_wakePending = false;
        m_wakeFailed = false;
        return false;
    }
    // The task stays queued (dropping it would lose work): the next post asks
    // for a wake-up again, and any wake-up or loop's RunPending runs it.
    if (!m_wakeFailed)
        GLog::ErrorLogFmt("CUiTaskQueue::Post: wake-up not posted, error=%lu; task kept for the next wake-up, "
                          "who=%s, queued=%d",
                          error, who, int(m_tasks.size()));
    m_wakeFailed = true;
    return true;
}

void CUiTaskQueue::SetWakePosterForTest(WakePoster poster) { m_poster.store(poster); }

bool CUiTaskQueue::_PopFront(Task& task)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_tasks.empty())
        return false;
    task = std::move(m_tasks.front());
    m_tasks.pop_front();
    return true;
}

size_t CUiTaskQueue::RunPending()
{
    if (!IsUiThread()) {
        if (IsOpen())
            GLog::ErrorLogFmt("CUiTaskQueue::RunPending: called off the UI thread, thread=%lu", GetCurrentThreadId());
        return 0;
    }
    size_t budget = 0;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_wakePending = false;  // tasks posted from now on send their own wake-up
        m_wakeFailed = false;  // a failed post after this run starts a new burst (logged again)
        budget = m_tasks.size();
    }
    // Only what was queued at the start, so tasks that post tasks never keep
    // the loop from input and painting. A task that runs a nested loop may
    // run later tasks there; the order stays the order of posting.
    size_t ran = 0;
    for (; ran < budget; ++ran) {
        Task task;
        if (!_PopFront(task))
            break;
        _RunOne(task);
    }
    return ran;
}

void CUiTaskQueue::_RunOne(Task& task)
{
    const long long waitedMs = MsSince(task.posted);
    if (waitedMs >= kSlowTaskMs)
        GLog::InfoLogFmt("CUiTaskQueue: slow queue, task waited %lld ms, who=%s", waitedMs, task.who);
    RunGuarded(task.who, [&task] {
        if (task.alive && !task.alive()) {
            GLog::InfoLogFmt("CUiTaskQueue: the task's target is gone; task dropped, who=%s", task.who);
            return;
        }
        task.run();
    });
}

LRESULT CALLBACK CUiTaskQueue::_WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == kWakeMessage) {
        // wp and lp are ignored: whoever sent this, only tasks this process
        // queued itself run, and nothing is freed on the message's word.
        RunGuarded("CUiTaskQueue::_WndProc", [] { GetInstance().RunPending(); });
        return 0;
    }
    if (msg == WM_CLOSE)
        return 0;  // only Exit ends the window (a close from elsewhere would stop the queue)
    return DefWindowProcW(hwnd, msg, wp, lp);
}

bool IsUiThread() { return CUiTaskQueue::GetInstance().IsUiThread(); }

bool LogIfOffUiThread(const char* where)
{
    const CUiTaskQueue& queue = CUiTaskQueue::GetInstance();
    if (!queue.IsOpen() || queue.IsUiThread())
        return false;
    GLog::ErrorLogFmt("%s: called off the UI thread, thread=%lu; post a task to the UI task queue instead",
                      where ? where : "(unnamed)", GetCurrentThreadId());
    return true;
}
