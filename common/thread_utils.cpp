/*
 * Wraps a manual-reset event, thread start and a bounded join, so that a missing event or a failed
 * wait reads as a stop rather than as leave to go on. Signal and Clear do nothing until Create has
 * succeeded. A start or join that fails is logged under the name passed in.
 */
#include "common/thread_utils.h"

#include <process.h>

#include <cerrno>

#include "platform/glog/glog.h"

bool CStopEvent::Create()
{
    if (m_event.IsValid())
        return true;
    m_event.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!m_event.IsValid()) {
        GLog::ErrorLogFmt("CStopEvent::Create: event not created, error=%lu", GetLastError());
        return false;
    }
    return true;
}

void CStopEvent::Signal()
{
    if (m_event.IsValid())
        SetEvent(m_event.Get());
}

void CStopEvent::Clear()
{
    if (m_event.IsValid())
        ResetEvent(m_event.Get());
}

bool CStopEvent::IsSignalled() const { return WaitForStop(0); }

bool CStopEvent::WaitForStop(DWORD waitMs) const
{
    if (!m_event.IsValid())
        return true;
    return WaitForSingleObject(m_event.Get(), waitMs) != WAIT_TIMEOUT;
}

DWORD CStopEvent::WaitForEither(HANDLE other, DWORD waitMs) const
{
    if (!m_event.IsValid())
        return WAIT_OBJECT_0 + 1;
    if (!CScopedHandle::IsValidHandle(other))
        return WaitForStop(waitMs) ? WAIT_OBJECT_0 + 1 : WAIT_TIMEOUT;
    // When both are signalled the lowest index wins, so `other` is reported and the stop stays
    // raised for the next wait.
    const HANDLE handles[2] = {other, m_event.Get()};
    const DWORD result = WaitForMultipleObjects(2, handles, FALSE, waitMs);
    // A failed wait must not look like "keep going" to a worker loop.
    return result == WAIT_FAILED ? WAIT_OBJECT_0 + 1 : result;
}

CScopedHandle StartThread(ThreadBody body, void* context, const char* who, unsigned* threadId)
{
    unsigned id = 0;
    const uintptr_t thread = _beginthreadex(nullptr, 0, body, context, 0, &id);
    // _beginthreadex reports failure as 0, not as -1 like _beginthread.
    if (thread == 0) {
        GLog::ErrorLogFmt("%s: thread not started, errno=%d", who ? who : "StartThread", errno);
        return CScopedHandle();
    }
    // The new thread may already be running here, so its body must not rely on *threadId being
    // filled in.
    if (threadId)
        *threadId = id;
    return CScopedHandle(reinterpret_cast<HANDLE>(thread));
}

bool JoinThread(HANDLE thread, DWORD timeoutMs, const char* who)
{
    if (!CScopedHandle::IsValidHandle(thread))
        return true;
    const DWORD result = WaitForSingleObject(thread, timeoutMs);
    if (result == WAIT_OBJECT_0)
        return true;
    GLog::ErrorLogFmt("%s: thread did not end within %lu ms, result=%lu error=%lu", who ? who : "JoinThread", timeoutMs,
                      result, result == WAIT_FAILED ? GetLastError() : 0ul);
    return false;
}
