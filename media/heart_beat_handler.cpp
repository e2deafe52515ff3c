/*
 * Keeps a locked "seen" flag for a watchdog and a locked timer that thins out log lines.
 */
#include "media/heart_beat_handler.h"

void CHeartBeatHandler::SetHeartBeat()
{
    TAVIX::CAutoLock lock(m_lock);
    m_seen = true;
}

void CHeartBeatHandler::ResetHeartBeat()
{
    TAVIX::CAutoLock lock(m_lock);
    m_seen = false;
}

bool CHeartBeatHandler::HasHeartBeat()
{
    TAVIX::CAutoLock lock(m_lock);
    return m_seen;
}

bool CHeartBeatHandler::TakeHeartBeat()
{
    // Reading and clearing under one lock keeps a beat that arrives between them from being lost.
    TAVIX::CAutoLock lock(m_lock);
    bool seen = m_seen;
    m_seen = false;
    return seen;
}

bool CLogThrottle::Allow()
{
    TAVIX::CAutoLock lock(m_lock);
    ULONGLONG now = GetTickCount64();
    // The first call passes whatever the clock says. Refused calls leave m_last alone: with 60000
    // ms, a line at 5000 blocks until 65000.
    if (m_logged && now - m_last < m_periodMs)
        return false;
    m_logged = true;
    m_last = now;
    return true;
}
