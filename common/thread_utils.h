// The pieces every thread owner is built from: a stop event that interrupts
// waits at once, a thread started with the C runtime, and a join that gives up
// after a bound and says so in the log. An owner whose join gave up must keep
// everything the thread uses alive (it never frees memory under a running
// thread).
#pragma once

#include <windows.h>

#include "common/scoped_handle.h"

// A manual-reset event raised once to stop a worker; every wait on it returns
// as soon as it is raised.
class CStopEvent {
public:
    // False (logged) when the event could not be made; waits then act as if
    // stopped, so no worker loops without a way out.
    bool Create();
    bool IsCreated() const { return m_event.IsValid(); }
    void Signal();
    // Lowers the event again, for an owner that starts a new thread.
    void Clear();
    bool IsSignalled() const;
    // Waits up to `waitMs`; true when the stop came (then at once), false when
    // the time ran out.
    bool WaitForStop(DWORD waitMs) const;
    // Waits for `other` or the stop, up to `waitMs`: WAIT_OBJECT_0 for `other`,
    // WAIT_OBJECT_0 + 1 for the stop, WAIT_TIMEOUT when time ran out.
    DWORD WaitForEither(HANDLE other, DWORD waitMs) const;
    HANDLE Get() const { return m_event.Get(); }

private:
    CScopedHandle m_event;
};

typedef unsigned(__stdcall* ThreadBody)(void* context);

// Starts `body(context)` on a new thread through _beginthreadex. The handle is
// invalid (and the failure logged under `who`) when no thread was started.
CScopedHandle StartThread(ThreadBody body, void* context, const char* who, unsigned* threadId = nullptr);

// Waits up to `timeoutMs` for `thread` to end. True when it ended (or there is
// no thread); false, with an error line naming `who`, when it still runs.
bool JoinThread(HANDLE thread, DWORD timeoutMs, const char* who);
