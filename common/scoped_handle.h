// Owner of one kernel handle: closes it when it goes or is replaced. Both null
// and INVALID_HANDLE_VALUE count as no handle, since Win32 uses either.
#pragma once

#include <windows.h>

class CScopedHandle {
public:
    CScopedHandle() = default;
    explicit CScopedHandle(HANDLE handle) : m_handle(handle) {}
    ~CScopedHandle() { Reset(); }
    CScopedHandle(const CScopedHandle&) = delete;
    CScopedHandle& operator=(const CScopedHandle&) = delete;
    CScopedHandle(CScopedHandle&& other) noexcept : m_handle(other.Release()) {}
    CScopedHandle& operator=(CScopedHandle&& other) noexcept
    {
        if (this != &other)
            Reset(other.Release());
        return *this;
    }

    static bool IsValidHandle(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
    bool IsValid() const { return IsValidHandle(m_handle); }
    explicit operator bool() const { return IsValid(); }
    HANDLE Get() const { return m_handle; }

    // Closes the handle held (if any) and takes `handle`.
    void Reset(HANDLE handle = nullptr)
    {
        if (handle == m_handle)
            return;
        if (IsValid())
            CloseHandle(m_handle);
        m_handle = handle;
    }
    // Gives the handle up without closing it; the caller now owns it.
    HANDLE Release()
    {
        HANDLE handle = m_handle;
        m_handle = nullptr;
        return handle;
    }

private:
    HANDLE m_handle = nullptr;
};
