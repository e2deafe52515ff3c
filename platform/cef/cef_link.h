// The browser side's end of one renderer: a sub-process over two anonymous
// pipes, or (single-process mode) a renderer thread fed through memory.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "common/scoped_handle.h"
#include "platform/cef/cef_app.h"
#include "platform/cef/cef_channel.h"

namespace cefimpl {

class CRendererLink {
public:
    // Frames from the renderer, on the link's thread.
    typedef std::function<void(const std::string& frame)> FrameSink;
    // The renderer ended by itself (not through Stop): its exit code.
    typedef std::function<void(int exitCode)> EndSink;

    CRendererLink() = default;
    ~CRendererLink();
    CRendererLink(const CRendererLink&) = delete;
    CRendererLink& operator=(const CRendererLink&) = delete;

    // Starts the renderer of browser `browserId`. `program` is the
    // sub-process's executable (ignored in single-process mode).
    bool Start(CefRefPtr<CefApp> app, int browserId, bool singleProcess, const std::wstring& program, FrameSink onFrame,
               EndSink onEnd);
    bool Send(const std::string& frame);
    // Ends the renderer: its input closes, it gets a second to finish, then it
    // is terminated. No EndSink call follows.
    void Stop();
    // Ends the renderer as a crash would (the EndSink hears kRendererExitKilled).
    bool Kill();
    DWORD ProcessId() const { return m_processId; }
    bool IsRunning() const { return m_started && !m_ended; }

private:
    static unsigned __stdcall _PipeReader(void* self);
    static unsigned __stdcall _RendererThread(void* self);
    bool _StartProcess(int browserId, const std::wstring& program);
    void _Ended(int exitCode);

    bool m_started = false;
    bool m_singleProcess = false;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_killed{false};
    std::atomic<bool> m_ended{false};
    FrameSink m_onFrame;
    EndSink m_onEnd;
    std::mutex m_writeLock;
    CScopedHandle m_toRenderer;  // write end (sub-process)
    CScopedHandle m_fromRenderer;  // read end (sub-process)
    CScopedHandle m_job;  // kill-on-close: a renderer never outlives its browser process
    CScopedHandle m_process;
    DWORD m_processId = 0;
    CScopedHandle m_thread;  // pipe reader or renderer thread
    CefRefPtr<CefApp> m_app;
    int m_browserId = 0;
    std::shared_ptr<CFrameQueue> m_inbox;  // single-process mode
};

// The renderer sub-process's main: reads frames from `in`, writes to `out`.
int RunRendererProcess(CefRefPtr<CefApp> app, int browserId, HANDLE in, HANDLE out);

}  // namespace cefimpl
