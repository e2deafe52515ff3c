/*
 * Carries frames between the browser side and one renderer, which is either a thread of this
 * process fed by a queue or a child process on two inherited pipes. Start picks the form and
 * begins a background thread; on that thread the renderer's frames reach the frame sink and its
 * exit code reaches the end sink. Stop silences the end sink before it makes the renderer finish.
 * RunRendererProcess is the child's side of the pipes: a reader thread fills the queue that
 * RunRenderer consumes.
 */
#include "platform/cef/cef_link.h"

#include <string>

#include "common/child_process.h"
#include "common/guarded.h"
#include "common/thread_utils.h"
#include "platform/cef/cef_renderer.h"
#include "platform/glog/glog.h"

namespace cefimpl {

namespace {

const DWORD kRendererExitWaitMs = 1000;
// Bounds one join attempt. In process mode Stop can use it twice after the exit wait, so about 1 +
// 5 + 5 = 11 seconds at worst.
const DWORD kJoinMs = 5000;

struct CPipePair {
    CScopedHandle read;
    CScopedHandle write;
};

// A pipe whose end `inheritRead` (or the write end) the child inherits.
bool _MakePipe(CPipePair& pipe, bool inheritRead)
{
    SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    if (!CreatePipe(&read, &write, &sa, 0))
        return false;
    pipe.read.Reset(read);
    pipe.write.Reset(write);
    // Both ends are created inheritable, so the parent's end must lose the flag: a child holding a
    // copy of the write end of its own input would never see that input end.
    SetHandleInformation(inheritRead ? write : read, HANDLE_FLAG_INHERIT, 0);
    return true;
}

}  // namespace

CRendererLink::~CRendererLink() { Stop(); }

bool CRendererLink::Start(CefRefPtr<CefApp> app, int browserId, bool singleProcess, const std::wstring& program,
                          FrameSink onFrame, EndSink onEnd)
{
    // Everything the background thread uses is stored before it starts, since it may call the
    // sinks at once.
    m_app = app;
    m_browserId = browserId;
    m_singleProcess = singleProcess;
    m_onFrame = std::move(onFrame);
    m_onEnd = std::move(onEnd);
    if (singleProcess) {
        m_inbox = std::make_shared<CFrameQueue>();
        m_thread = StartThread(&CRendererLink::_RendererThread, this, "CefRendererThread");
        m_started = m_thread.IsValid();
        return m_started;
    }
    m_started = _StartProcess(browserId, program);
    if (!m_started)
        return false;
    m_thread = StartThread(&CRendererLink::_PipeReader, this, "CefRendererPipeReader");
    // Without a reader nobody would take the renderer's frames or notice its end, so the process
    // is not left running.
    if (!m_thread.IsValid()) {
        TerminateProcess(m_process.Get(), kRendererExitKilled);
        m_started = false;
    }
    return m_started;
}

bool CRendererLink::_StartProcess(int browserId, const std::wstring& program)
{
    CPipePair toChild, fromChild;
    if (!_MakePipe(toChild, true) || !_MakePipe(fromChild, false)) {
        GLog::ErrorLogFmt("CRendererLink::Start: no pipes, error=%lu", GetLastError());
        return false;
    }
    // Inherited handles keep their values in the child, so plain numbers are enough: handles 420
    // and 436 with browser 3 give --vane-cef-ipc=420,436 --vane-cef-browser=3.
    std::wstring commandLine = L"\"" + program + L"\" --type=renderer --vane-cef-ipc=" +
        std::to_wstring(reinterpret_cast<uintptr_t>(toChild.read.Get())) + L"," +
        std::to_wstring(reinterpret_cast<uintptr_t>(fromChild.write.Get())) + L" --vane-cef-browser=" +
        std::to_wstring(browserId);

    // Only the two pipe ends go to the child.
    ChildProcessStart start;
    start.program = program;
    start.commandLine = commandLine;
    start.inherit = {toChild.read.Get(), fromChild.write.Get()};
    start.extraFlags = CREATE_NO_WINDOW;
    start.who = "CRendererLink::Start";
    ChildProcess child;
    if (!StartChildProcess(start, child)) {
        GLog::ErrorLogFmt("CRendererLink::Start: renderer not started, browser=%d", browserId);
        return false;
    }
    // Only the parent's ends move into members. The child's ends close with the local pairs on
    // return; a write end left open here would keep _PipeReader from seeing the pipe end.
    m_job = std::move(child.job);
    m_process = std::move(child.process);
    m_processId = child.processId;
    m_toRenderer = std::move(toChild.write);
    m_fromRenderer = std::move(fromChild.read);
    GLog::InfoLogFmt("CRendererLink::Start: renderer started, browser=%d, pid=%lu", browserId, m_processId);
    return true;
}

unsigned __stdcall CRendererLink::_PipeReader(void* self)
{
    CRendererLink* link = static_cast<CRendererLink*>(self);
    RunGuarded("CRendererLink::_PipeReader", [link] {
        std::string frame;
        CFrameReader reader(link->m_fromRenderer.Get(), "CRendererLink");
        while (reader.Read(frame))
            link->m_onFrame(frame);
        // The pipe ends when the renderer's process does; its exit code says how.
        DWORD exitCode = STILL_ACTIVE;
        // The pipe can close before the process is gone, as RunRendererProcess closes its output
        // and then still joins its reader. Asking without the wait could yield STILL_ACTIVE (259)
        // as the exit code.
        if (WaitForSingleObject(link->m_process.Get(), kJoinMs) != WAIT_OBJECT_0 ||
            !GetExitCodeProcess(link->m_process.Get(), &exitCode)) {
            exitCode = static_cast<DWORD>(kRendererExitKilled);
        }
        link->_Ended(static_cast<int>(exitCode));
    });
    return 0;
}

unsigned __stdcall CRendererLink::_RendererThread(void* self)
{
    CRendererLink* link = static_cast<CRendererLink*>(self);
    RunGuarded("CRendererLink::_RendererThread", [link] {
        const int exitCode = RunRenderer(link->m_app, link->m_browserId, *link->m_inbox, link->m_onFrame, false);
        // Kill merely closes the queue here, so RunRenderer returns as from an ordinary end; the
        // flag turns that into the killed code.
        link->_Ended(link->m_killed ? kRendererExitKilled : exitCode);
    });
    return 0;
}

// Runs on the background thread, and so does the end sink. m_ended is set even while stopping, so
// that Send and Kill refuse from then on.
void CRendererLink::_Ended(int exitCode)
{
    m_ended = true;
    if (m_stopping)
        return;
    GLog::ErrorLogFmt("CRendererLink: renderer ended, browser=%d, exitCode=%d", m_browserId, exitCode);
    if (m_onEnd)
        m_onEnd(exitCode);
}

bool CRendererLink::Send(const std::string& frame)
{
    if (!m_started || m_ended)
        return false;
    if (m_singleProcess) {
        // True means queued, not yet handled by the renderer.
        m_inbox->Push(frame);
        return true;
    }
    // Keeps frames of concurrent senders from mixing in the pipe, and keeps Stop from closing the
    // handle during a write.
    std::lock_guard<std::mutex> guard(m_writeLock);
    return m_toRenderer.IsValid() && WriteFrame(m_toRenderer.Get(), frame, "CRendererLink");
}

bool CRendererLink::Kill()
{
    if (!m_started || m_ended)
        return false;
    // Set before the queue closes, because _RendererThread reads it as soon as RunRenderer
    // returns.
    m_killed = true;
    if (m_singleProcess) {
        m_inbox->Close();
        return true;
    }
    return TerminateProcess(m_process.Get(), static_cast<UINT>(kRendererExitKilled)) != FALSE;
}

void CRendererLink::Stop()
{
    if (!m_started)
        return;
    // Makes a second call, such as the destructor's after an explicit Stop, return at once.
    m_started = false;
    m_stopping = true;
    if (m_singleProcess) {
        m_inbox->Close();
    } else {
        {
            std::lock_guard<std::mutex> guard(m_writeLock);
            m_toRenderer.Reset();  // the renderer reads the end of its input and returns
        }
        if (WaitForSingleObject(m_process.Get(), kRendererExitWaitMs) != WAIT_OBJECT_0) {
            GLog::ErrorLogFmt("CRendererLink::Stop: renderer did not end, terminated, browser=%d, pid=%lu", m_browserId,
                              m_processId);
            TerminateProcess(m_process.Get(), static_cast<UINT>(kRendererExitKilled));
        }
    }
    bool joined = JoinThread(m_thread.Get(), kJoinMs, "CRendererLink");
    if (!joined && !m_singleProcess) {
        // The reader may still be blocked in a pipe read; cancelling it makes the read fail, so
        // the loop can end and a second join can succeed.
        CancelSynchronousIo(m_thread.Get());
        joined = JoinThread(m_thread.Get(), kJoinMs, "CRendererLink");
    }
    if (!joined)
        return;  // the reader may still use them: the handles stay
    // A closed browser's record stays with the runtime; the handles of its
    // ended renderer go now, not with the record.
    m_thread.Reset();
    m_fromRenderer.Reset();
    m_process.Reset();
    m_job.Reset();
}

int RunRendererProcess(CefRefPtr<CefApp> app, int browserId, HANDLE in, HANDLE out)
{
    struct CReader {
        HANDLE in;
        CFrameQueue inbox;
        static unsigned __stdcall Body(void* self)
        {
            CReader* reader = static_cast<CReader*>(self);
            RunGuarded("CefRendererProcess::Reader", [reader] {
                std::string frame;
                CFrameReader frames(reader->in, "CefRendererProcess");
                while (frames.Read(frame))
                    reader->inbox.Push(frame);
            });
            // Reached when the browser closes its end of the pipe; the closed queue is what tells
            // RunRenderer to finish.
            reader->inbox.Close();
            return 0;
        }
    };
    CReader* reader = new CReader{in, {}};  // freed below once its thread ended; kept when it would not end
    CScopedHandle thread = StartThread(&CReader::Body, reader, "CefRendererProcess::Reader");
    if (!thread.IsValid())
        return 1;
    std::mutex writeLock;
    const int exitCode = RunRenderer(
        app, browserId, reader->inbox,
        [out, &writeLock](const std::string& frame) {
            std::lock_guard<std::mutex> guard(writeLock);
            WriteFrame(out, frame, "CefRendererProcess");
        },
        true);
    // Closed before the join, so the browser's reader sees the end of the frames without waiting
    // for this thread.
    CloseHandle(out);
    if (JoinThread(thread.Get(), kJoinMs, "CefRendererProcess::Reader"))
        delete reader;
    return exitCode;
}

}  // namespace cefimpl
