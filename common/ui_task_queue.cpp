#include "common/ui_task_queue.h"

#include "common/guarded.h"
#include "platform/glog/glog.h"

namespace {

const UINT kWakeMessage = WM_APP + 0x3F0;
const char kWindowClassA[] = "VaneUiTaskQueue";
const wchar_t kWindowClass[] = L"VaneUiTaskQueue";

long long MsSince(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - from).count();
}

}  // namespace

CUiTaskQueue::CUiTaskQueue()
    : AEventQueueWindow<uitask::Task>(Options{kWindowClassA, Kind::kMessageOnly, true, "CUiTaskQueue"})
{
}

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
        if (GetHwndLocked()) {
            if (m_uiThread == self)
                return true;
            GLog::ErrorLogFmt("CUiTaskQueue::Init: already open on thread %lu; caller thread=%lu", m_uiThread.load(),
                              self);
            return false;
        }
    }
    HWND window = MakeWindow();  // logs why when it cannot
    if (!window)
        return false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!GetHwndLocked()) {
            SetHwndLocked(window);
            m_uiThread = self;
            m_wakePending = false;
            m_wakeFailed = false;
            return true;
        }
    }
    // another thread opened the queue meanwhile
    GLog::ErrorLogFmt("CUiTaskQueue::Init: opened on thread %lu meanwhile; caller thread=%lu", m_uiThread.load(), self);
    DestroyMadeWindow(window);
    return false;
}

void CUiTaskQueue::Exit()
{
    std::deque<Task> dropped;  // freed after the lock is released
    HWND window = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!GetHwndLocked())
            return;
        if (GetCurrentThreadId() != m_uiThread) {
            GLog::ErrorLogFmt("CUiTaskQueue::Exit: called off the UI thread, thread=%lu; the queue stays open",
                              GetCurrentThreadId());
            return;
        }
        if (!m_queue.empty())
            GLog::InfoLogFmt("CUiTaskQueue::Exit: %d queued UI tasks dropped at exit", int(m_queue.size()));
        window = DetachLocked(dropped);
        m_uiThread = 0;
        m_wakePending = false;
        m_wakeFailed = false;
    }
    DestroyMadeWindow(window);
}

bool CUiTaskQueue::IsOpen() const { return m_uiThread.load() != 0; }

bool CUiTaskQueue::IsUiThread() const
{
    const DWORD ui = m_uiThread.load();
    return ui != 0 && ui == GetCurrentThreadId();
}

HWND CUiTaskQueue::GetWindow() const { return GetHwnd(); }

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
    if (!GetHwndLocked()) {
        GLog::ErrorLogFmt("CUiTaskQueue::Post: queue closed; task dropped, who=%s", who);
        dropped.push_back(Task{who, std::move(task), std::move(targetAlive), {}});
        return false;
    }
    const auto now = std::chrono::steady_clock::now();
    m_queue.push_back(Task{who, std::move(task), std::move(targetAlive), now});
    // One wake-up at a time is enough: the UI thread runs everything queued.
    // A wake-up that is long overdue (a loop swallowed it) is sent again.
    if (m_wakePending && MsSince(m_lastWake) < kSlowTaskMs)
        return true;
    if (PostWakeLocked(kWakeMessage)) {
        m_wakePending = true;
        m_wakeFailed = false;
        m_lastWake = now;
        return true;
    }
    const DWORD error = GetLastError();
    if (!IsWindow(GetHwndLocked())) {
        // the window went without Exit (its thread ended): nothing queued can run
        dropped.push_back(std::move(m_queue.back()));
        m_queue.pop_back();
        GLog::ErrorLogFmt("CUiTaskQueue::Post: the queue's window is gone, error=%lu; task dropped, who=%s; %d "
                          "queued tasks dropped",
                          error, who, int(m_queue.size()));
        for (Task& t : m_queue)
            dropped.push_back(std::move(t));
        m_queue.clear();
        SetHwndLocked(nullptr);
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
                          error, who, int(m_queue.size()));
    m_wakeFailed = true;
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
        budget = m_queue.size();
    }
    // Only what was queued at the start, so tasks that post tasks never keep
    // the loop from input and painting. A task that runs a nested loop may
    // run later tasks there; the order stays the order of posting.
    size_t ran = 0;
    for (; ran < budget; ++ran) {
        Task task;
        if (!PopFront(task))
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

bool CUiTaskQueue::IsWakeMessage(UINT msg) const { return msg == kWakeMessage; }

void CUiTaskQueue::OnWake(UINT)
{
    // The message's parameters are ignored (the event window never passes
    // them on): whoever sent it, only tasks this process queued itself run,
    // and nothing is freed on the message's word.
    RunPending();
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
