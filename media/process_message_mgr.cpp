#include "media/process_message_mgr.h"

#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "common/child_process.h"
#include "common/guarded.h"
#include "common/thread_utils.h"
#include "media/auto_lock.h"
#include "media/process_link_protocol.h"
#include "platform/glog/glog.h"

// Everything the two threads use. Each thread holds a shared reference, so the
// state outlives the channel object when a join had to give up.
struct CProcessMessageMgr::Core {
    bool parent = false;
    // Parent mode: our ends of pipe 1 (to the child) and pipe 2 (from it).
    CScopedHandle parentWrite;
    CScopedHandle parentRead;
    // The child's ends: in parent mode until the child has started, in child
    // mode our standard output and input.
    CScopedHandle childWrite;
    CScopedHandle childRead;

    std::atomic<bool> stop{false};
    std::atomic<bool> inRead{false};
    std::atomic<bool> peerClosed{false};
    CStopEvent stopEvent;
    CScopedHandle wake;  // auto-reset: raised after each queued text

    TAVIX::CAutoCriticalSection queueLock;
    std::deque<std::string> queue;

    std::mutex callbackLock;
    std::weak_ptr<IProcessMessageCallBack> callback;

    CScopedHandle readerThread;
    CScopedHandle writerThread;
    DWORD readerThreadId = 0;
    DWORD writerThreadId = 0;

    HANDLE ReadEnd() const { return parent ? parentRead.Get() : childRead.Get(); }
    HANDLE WriteEnd() const { return parent ? parentWrite.Get() : childWrite.Get(); }

    std::shared_ptr<IProcessMessageCallBack> Receiver()
    {
        std::lock_guard<std::mutex> lock(callbackLock);
        return callback.lock();
    }

    void ClearQueue()
    {
        TAVIX::CAutoLock lock(queueLock);
        queue.clear();
    }

    bool PopFront(std::string& text)
    {
        TAVIX::CAutoLock lock(queueLock);
        if (queue.empty())
            return false;
        text = std::move(queue.front());
        queue.pop_front();
        return true;
    }
};

namespace {

// Hands one complete message to the receiver, or drops it when there is none.
void Deliver(CProcessMessageMgr::Core& core, std::string text)
{
    std::shared_ptr<IProcessMessageCallBack> receiver = core.Receiver();
    if (!receiver)
        return;
    RunGuarded("CProcessMessageMgr::_OnRead", [&] { receiver->OnProcessMessage(std::move(text)); });
}

// Splits what one read brought into messages. `carry` keeps a message whose NUL
// has not arrived yet; `discarding` is set while the rest of an oversize
// message goes by.
void SplitRead(CProcessMessageMgr::Core& core, const char* data, size_t size, std::string& carry, bool& discarding)
{
    const size_t maxText = ProcessLink::kMaxMessageBytes - 1;
    while (size > 0) {
        const char* nul = static_cast<const char*>(std::memchr(data, '\0', size));
        size_t piece = nul ? static_cast<size_t>(nul - data) : size;
        if (!discarding) {
            if (carry.size() + piece > maxText) {
                GLog::ErrorLogFmt("CProcessMessageMgr::_OnRead: message over %zu bytes dropped",
                                  ProcessLink::kMaxMessageBytes);
                carry.clear();
                discarding = true;
            } else {
                carry.append(data, piece);
            }
        }
        if (!nul)
            return;
        if (!discarding && !carry.empty())
            Deliver(core, std::move(carry));
        carry.clear();
        discarding = false;
        data += piece + 1;
        size -= piece + 1;
    }
}

void ReadLoop(CProcessMessageMgr::Core& core)
{
    std::vector<char> buffer(ProcessLink::kMaxMessageBytes);
    std::string carry;
    bool discarding = false;
    DWORD lastError = 0;
    while (!core.stop) {
        DWORD got = 0;
        core.inRead = true;
        BOOL ok = core.stop ? FALSE
                            : ReadFile(core.ReadEnd(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr);
        DWORD error = ok ? 0 : GetLastError();
        core.inRead = false;
        if (core.stop)
            break;
        if (!ok) {
            if (error == ERROR_BROKEN_PIPE) {
                GLog::InfoLog("CProcessMessageMgr::_ReaderThread: the other process closed its end");
                core.peerClosed = true;
                if (std::shared_ptr<IProcessMessageCallBack> receiver = core.Receiver())
                    RunGuarded("CProcessMessageMgr::_ReaderThread", [&] { receiver->OnProcessChannelClosed(); });
                break;
            }
            // Anything else may pass (a cancelled read, no handle yet): try
            // again after a pause, logging only a change of error.
            if (error != lastError)
                GLog::ErrorLogFmt("CProcessMessageMgr::_ReaderThread: read failed, error=%lu",
                                  static_cast<unsigned long>(error));
            lastError = error;
            if (core.stopEvent.WaitForStop(100))
                break;
            continue;
        }
        lastError = 0;
        SplitRead(core, buffer.data(), got, carry, discarding);
    }
}

void WriteLoop(CProcessMessageMgr::Core& core)
{
    ULONGLONG lastWrite = 0;
    bool wroteBefore = false;
    bool failing = false;
    while (!core.stop) {
        std::string text;
        if (!core.PopFront(text)) {
            core.stopEvent.WaitForEither(core.wake.Get(), CProcessMessageMgr::kIdleWaitMs);
            continue;
        }
        // Pace: at least the gap between the starts of two writes.
        for (;;) {
            ULONGLONG now = GetTickCount64();
            if (!wroteBefore || now - lastWrite >= ProcessLink::kMinWriteGapMs)
                break;
            if (core.stopEvent.WaitForStop(static_cast<DWORD>(ProcessLink::kMinWriteGapMs - (now - lastWrite))))
                break;
        }
        if (core.stop)
            break;
        lastWrite = GetTickCount64();
        wroteBefore = true;
        // The text and its NUL in one write.
        DWORD written = 0;
        BOOL ok = WriteFile(core.WriteEnd(), text.c_str(), static_cast<DWORD>(text.size() + 1), &written, nullptr);
        if (!ok || written != text.size() + 1) {
            if (!failing)
                GLog::ErrorLogFmt("CProcessMessageMgr::_WriterThread: write failed, error=%lu, bytes=%zu",
                                  static_cast<unsigned long>(ok ? 0 : GetLastError()), text.size() + 1);
            failing = true;
        } else {
            failing = false;
        }
    }
}

// Asks one thread to end and waits for it up to the bound. A reader blocked in
// its read is cancelled (again and again, since the cancel may come just before
// it enters the read).
bool StopThread(CProcessMessageMgr::Core& core, HANDLE thread, DWORD threadId, bool cancelReads, const char* who)
{
    if (!thread)
        return true;
    if (threadId == GetCurrentThreadId()) {
        GLog::InfoLogFmt("CProcessMessageMgr::Close: called on the %s thread, it ends by itself", who);
        return false;
    }
    const ULONGLONG deadline = GetTickCount64() + CProcessMessageMgr::kJoinTimeoutMs;
    for (;;) {
        if (cancelReads || core.inRead)
            CancelSynchronousIo(thread);
        if (WaitForSingleObject(thread, 20) == WAIT_OBJECT_0)
            return true;
        if (GetTickCount64() >= deadline)
            return JoinThread(thread, 0, who);
    }
}

}  // namespace

CProcessMessageMgr::CProcessMessageMgr() = default;

CProcessMessageMgr::~CProcessMessageMgr() { Close(); }

bool CProcessMessageMgr::Init(const std::wstring& id, bool parent)
{
    if (m_core)
        Close();
    m_id = id;
    m_parent = parent;
    auto core = std::make_shared<Core>();
    core->parent = parent;
    if (parent) {
        // Neither end is inheritable here; the child's two ends are handed to
        // the one child that StartProcess creates.
        HANDLE read2 = nullptr, write2 = nullptr, read1 = nullptr, write1 = nullptr;
        if (!CreatePipe(&read2, &write2, nullptr, 0)) {
            GLog::ErrorLogFmt("CProcessMessageMgr::Init: CreatePipe failed, error=%lu",
                              static_cast<unsigned long>(GetLastError()));
            return false;
        }
        core->parentRead.Reset(read2);
        core->childWrite.Reset(write2);
        if (!CreatePipe(&read1, &write1, nullptr, 0)) {
            GLog::ErrorLogFmt("CProcessMessageMgr::Init: CreatePipe failed, error=%lu",
                              static_cast<unsigned long>(GetLastError()));
            return false;
        }
        core->childRead.Reset(read1);
        core->parentWrite.Reset(write1);
    } else {
        HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
        HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
        if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE) {
            GLog::ErrorLog("CProcessMessageMgr::Init: no standard input or output");
            return false;
        }
        core->childRead.Reset(in);
        core->childWrite.Reset(out);
    }
    return _Open(core);
}

bool CProcessMessageMgr::InitOnHandles(const std::wstring& id, HANDLE readEnd, HANDLE writeEnd)
{
    if (m_core)
        Close();
    m_id = id;
    m_parent = false;
    auto core = std::make_shared<Core>();
    core->childRead.Reset(readEnd);
    core->childWrite.Reset(writeEnd);
    return _Open(core);
}

bool CProcessMessageMgr::_Open(const std::shared_ptr<Core>& core)
{
    core->wake.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!core->wake || !core->stopEvent.Create()) {
        GLog::ErrorLog("CProcessMessageMgr::Init: events could not be made");
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(core->callbackLock);
        core->callback = m_callback;
    }
    m_core = core;
    // Each thread gets its own reference to the state; freed by the thread.
    auto* readerRef = new std::shared_ptr<Core>(core);
    unsigned readerId = 0;
    core->readerThread = StartThread(_ReaderThread, readerRef, "CProcessMessageMgr::_ReaderThread", &readerId);
    if (!core->readerThread) {
        delete readerRef;
        Close();
        return false;
    }
    core->readerThreadId = readerId;
    auto* writerRef = new std::shared_ptr<Core>(core);
    unsigned writerId = 0;
    core->writerThread = StartThread(_WriterThread, writerRef, "CProcessMessageMgr::_WriterThread", &writerId);
    if (!core->writerThread) {
        delete writerRef;
        Close();
        return false;
    }
    core->writerThreadId = writerId;
    return true;
}

unsigned __stdcall CProcessMessageMgr::_ReaderThread(void* context)
{
    std::unique_ptr<std::shared_ptr<Core>> core(static_cast<std::shared_ptr<Core>*>(context));
    RunGuarded("CProcessMessageMgr::_ReaderThread", [&] { ReadLoop(**core); });
    return 0;
}

unsigned __stdcall CProcessMessageMgr::_WriterThread(void* context)
{
    std::unique_ptr<std::shared_ptr<Core>> core(static_cast<std::shared_ptr<Core>*>(context));
    RunGuarded("CProcessMessageMgr::_WriterThread", [&] { WriteLoop(**core); });
    return 0;
}

void CProcessMessageMgr::SetCallBack(std::weak_ptr<IProcessMessageCallBack> callback)
{
    // Kept for the next Init too: a child sets its receiver before it opens
    // the channel, so nothing its parent sent early is read without one.
    m_callback = callback;
    if (!m_core)
        return;
    std::lock_guard<std::mutex> lock(m_core->callbackLock);
    m_core->callback = std::move(callback);
}

void CProcessMessageMgr::PostText(const std::string& text)
{
    std::shared_ptr<Core> core = m_core;
    if (!core || core->stop) {
        GLog::ErrorLog("CProcessMessageMgr::PostText: channel not open, text dropped");
        return;
    }
    std::string copy(text.c_str());
    if (copy.size() + 1 > ProcessLink::kMaxMessageBytes) {
        GLog::ErrorLogFmt("CProcessMessageMgr::PostText: text too long, dropped, bytes=%zu", copy.size() + 1);
        return;
    }
    {
        TAVIX::CAutoLock lock(core->queueLock);
        core->queue.push_back(std::move(copy));
    }
    SetEvent(core->wake.Get());
}

bool CProcessMessageMgr::StartProcess(const std::wstring& path, const std::wstring& commandLine, uint32_t& processId,
                                      CScopedHandle* process, CScopedHandle* job)
{
    processId = 0;
    std::shared_ptr<Core> core = m_core;
    if (!m_parent || !core || core->stop || !core->childRead || !core->childWrite) {
        GLog::ErrorLog("CProcessMessageMgr::StartProcess: no open parent channel with the child's ends");
        return false;
    }
    ChildProcessStart start;
    start.program = path;
    start.commandLine = commandLine;
    start.useStdHandles = true;
    start.stdInput = core->childRead.Get();
    start.stdOutput = core->childWrite.Get();
    start.stdError = GetStdHandle(STD_ERROR_HANDLE);
    DWORD flags = 0;
    // Our standard error goes along only when it is a handle that may be inherited.
    if (!CScopedHandle::IsValidHandle(start.stdError) || !GetHandleInformation(start.stdError, &flags) ||
        !(flags & HANDLE_FLAG_INHERIT))
        start.stdError = nullptr;
    start.inherit = {start.stdInput, start.stdOutput};
    if (start.stdError)
        start.inherit.push_back(start.stdError);
    start.who = "CProcessMessageMgr::StartProcess";
    ChildProcess child;
    if (!StartChildProcess(start, child))
        return false;
    processId = child.processId;
    // The child has its ends now; ours go, so our reads end when it ends.
    core->childRead.Reset();
    core->childWrite.Reset();
    if (process)
        *process = std::move(child.process);
    if (job)
        *job = std::move(child.job);
    else
        m_childJob = std::move(child.job);
    GLog::InfoLogFmt("CProcessMessageMgr::StartProcess: started, pid=%lu", static_cast<unsigned long>(processId));
    return true;
}

bool CProcessMessageMgr::Close()
{
    std::shared_ptr<Core> core = std::move(m_core);
    if (!core)
        return true;
    core->stop = true;
    core->stopEvent.Signal();
    core->ClearQueue();
    if (core->wake)
        SetEvent(core->wake.Get());
    {
        std::lock_guard<std::mutex> lock(core->callbackLock);
        core->callback.reset();
    }
    bool writerEnded = StopThread(*core, core->writerThread.Get(), core->writerThreadId, true, "pipe writer");
    bool readerEnded = StopThread(*core, core->readerThread.Get(), core->readerThreadId, false, "pipe reader");
    if (writerEnded && readerEnded) {
        if (core->parent) {
            core->childWrite.Reset();
            core->parentRead.Reset();
            core->parentWrite.Reset();
            core->childRead.Reset();
        } else {
            core->childWrite.Reset();
            core->childRead.Reset();
        }
    }
    // Otherwise the pipe ends stay with the state until the last thread lets go.
    return true;
}

bool CProcessMessageMgr::IsOpen() const { return m_core && !m_core->stop; }

bool CProcessMessageMgr::IsPeerClosed() const { return m_core && m_core->peerClosed; }
