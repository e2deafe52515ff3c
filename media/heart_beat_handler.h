// The heart beat between the classroom and a media helper. The classroom sends
// "HeartBeat" every GetInterval() ms; the helper sets the flag for each one and
// its watchdog tests and clears it every GetTimeout() ms, ending the helper when
// a whole stretch brought none. The flag starts set, so the first check passes.
#pragma once

#include <windows.h>

#include "media/auto_lock.h"

class CHeartBeatHandler {
public:
    // `index` names the helper set in log lines (0 second camera, 1 recording).
    explicit CHeartBeatHandler(int index = 0) : m_index(index) {}

    void SetHeartBeat();
    void ResetHeartBeat();
    bool HasHeartBeat();
    // Takes the flag and clears it in one step: what a watchdog check does.
    bool TakeHeartBeat();

    double GetInterval() const { return m_intervalMs; }
    double GetTimeout() const { return m_timeoutMs; }
    int GetIndex() const { return m_index; }

private:
    const double m_intervalMs = 3000.0;
    const double m_timeoutMs = 8000.0;
    const int m_index;
    bool m_seen = true;
    TAVIX::CAutoCriticalSection m_lock;
};

// At most one log line per period: the heart-beat lines would otherwise fill
// the log at the heart-beat rhythm. Thread-safe.
class CLogThrottle {
public:
    explicit CLogThrottle(ULONGLONG periodMs = 60000) : m_periodMs(periodMs) {}
    // True when a line may be written now (and starts a new period).
    bool Allow();

private:
    const ULONGLONG m_periodMs;
    bool m_logged = false;
    ULONGLONG m_last = 0;
    TAVIX::CAutoCriticalSection m_lock;
};
