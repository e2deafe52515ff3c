// One registered object that several threads read: a program registers it at
// start-up (tests register a fake) and removes it at the end. A reader keeps
// the returned reference for as long as it uses the object, so the object
// outlives its removal until the last reader lets go.
#pragma once

#include <memory>
#include <mutex>

template <class T>
class CSharedSlot {
public:
    // The registered object, or empty.
    std::shared_ptr<T> Get() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_value;
    }
    // Registers `value` (an empty pointer removes the object). The previous
    // object is released outside the lock, so its destructor may read the slot.
    void Set(std::shared_ptr<T> value)
    {
        std::shared_ptr<T> previous;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            previous.swap(m_value);
            m_value = std::move(value);
        }
    }

private:
    mutable std::mutex m_lock;
    std::shared_ptr<T> m_value;
};
