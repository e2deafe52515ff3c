// A critical section and its scoped lock, for the media code and the programs
// built on it.
#pragma once

#include <windows.h>

namespace TAVIX {

class CAutoCriticalSection {
public:
    CAutoCriticalSection() { InitializeCriticalSection(&m_section); }
    virtual ~CAutoCriticalSection() { DeleteCriticalSection(&m_section); }
    CAutoCriticalSection(const CAutoCriticalSection&) = delete;
    CAutoCriticalSection& operator=(const CAutoCriticalSection&) = delete;

    void Lock() { EnterCriticalSection(&m_section); }
    void Unlock() { LeaveCriticalSection(&m_section); }

private:
    CRITICAL_SECTION m_section;
};

// Enters the section in its constructor and leaves it in its destructor.
class CAutoLock {
public:
    explicit CAutoLock(CAutoCriticalSection& section) : m_section(section) { m_section.Lock(); }
    ~CAutoLock() { m_section.Unlock(); }
    CAutoLock(const CAutoLock&) = delete;
    CAutoLock& operator=(const CAutoLock&) = delete;

private:
    CAutoCriticalSection& m_section;
};

}  // namespace TAVIX
