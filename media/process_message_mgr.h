// One end of the pipe link between the classroom and one media helper: two
// anonymous pipes, an outgoing queue with a writer thread that paces writes at
// least 100 ms apart, and a reader thread that hands every received message to
// the receive callback. It moves NUL-terminated texts and knows nothing of JSON.
//
// Parent mode (the classroom) creates the pipes and starts the helper with its
// two ends as the helper's standard input and output; child mode (the helper)
// uses its own standard input and output.
//
// Handles: the parent's ends are never inheritable; the child's two ends are
// handed to exactly one process (an explicit handle list) and closed in the
// parent right after it starts, so each side reads end-of-file when the other
// process ends.
//
// Reading: a read may hold several messages, or part of one; the reader keeps
// the unfinished tail and delivers every complete message in order. A message
// longer than ProcessLink::kMaxMessageBytes (NUL included) is dropped with a
// log line. Received texts are never logged: they may carry tokens.
//
// Threads: both threads share an inner state with the object, so nothing they
// use is freed under them; Close wakes the writer, cancels a blocked read and
// joins both with a bound.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "common/scoped_handle.h"

class IProcessMessageCallBack {
public:
    virtual ~IProcessMessageCallBack() = default;
    // One received message (UTF-8, without its NUL), on the reader thread.
    // True when it was handled; the channel does not use the result.
    virtual bool OnProcessMessage(std::string text) = 0;
    // The other process closed its end (it ended); once, on the reader thread.
    virtual void OnProcessChannelClosed() {}
};

class CProcessMessageMgr {
public:
    CProcessMessageMgr();
    ~CProcessMessageMgr();
    CProcessMessageMgr(const CProcessMessageMgr&) = delete;
    CProcessMessageMgr& operator=(const CProcessMessageMgr&) = delete;

    // Opens the channel: parent mode creates the pipes, child mode takes the
    // standard input and output (fails when either is the invalid handle).
    // Starts the reader and the writer. An open channel is closed first.
    bool Init(const std::wstring& id, bool parent);
    // Child mode on ends the caller already has (ownership of both passes, also
    // on failure). For programs that are handed their pipes some other way,
    // and for tests.
    bool InitOnHandles(const std::wstring& id, HANDLE readEnd, HANDLE writeEnd);

    // Replaces the receiver; an empty reference stops delivery. Set before
    // Init, it receives from the first read on.
    void SetCallBack(std::weak_ptr<IProcessMessageCallBack> callback);

    // Queues a copy of the text (up to its first NUL) for writing. A text that
    // would not fit one message is dropped with a log line. A text posted while
    // the channel is not open is dropped.
    void PostText(const std::string& text);

    // Parent mode: starts `path` with `commandLine` (its text is copied) and the
    // child's pipe ends as its standard input and output (the only handles it
    // inherits). `processId` gets the new process id (0 on failure). The child
    // runs in a kill-on-close job from its first instruction on. When
    // `process` is given it receives the process handle; when `job` is given
    // it receives the job (closing it ends the child), otherwise the job stays
    // with this object until it goes.
    bool StartProcess(const std::wstring& path, const std::wstring& commandLine, uint32_t& processId,
                      CScopedHandle* process = nullptr, CScopedHandle* job = nullptr);

    // Stops both threads (queued texts are dropped, a blocked read is
    // cancelled, each join is bounded) and closes the pipe ends. Always true;
    // harmless on a channel that never opened.
    bool Close();

    std::wstring GetId() const { return m_id; }
    bool IsParent() const { return m_parent; }
    bool IsOpen() const;
    // True once the reader saw the other side close its end.
    bool IsPeerClosed() const;

    // How long Close waits for each thread before it gives up (logged).
    static const unsigned kJoinTimeoutMs = 3000;
    // How long the idle writer sleeps between looks at its queue.
    static const unsigned kIdleWaitMs = 2000;

    struct Core;

private:
    bool _Open(const std::shared_ptr<Core>& core);
    static unsigned __stdcall _ReaderThread(void* context);
    static unsigned __stdcall _WriterThread(void* context);

    std::wstring m_id;
    bool m_parent = false;
    std::shared_ptr<Core> m_core;
    std::weak_ptr<IProcessMessageCallBack> m_callback;
    CScopedHandle m_childJob;  // the child's job when the caller did not take it
};
