// Lines of text collected from some source (a child's output, a recorder's
// callbacks), with waits for a matching line, and the base of the recorders
// that turn each callback of a layer into one such line.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace vanetest {

class CLineLog {
public:
    void Add(const std::string& line)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_lines.push_back(line);
        m_changed.notify_all();
    }
    // Waits until a line that starts with `prefix` arrived (from index `from`
    // on); its index, or -1 after `timeoutMs`.
    int WaitFor(const std::string& prefix, unsigned timeoutMs, size_t from = 0)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        int found = -1;
        m_changed.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] {
            for (size_t i = from; i < m_lines.size(); ++i)
                if (m_lines[i].compare(0, prefix.size(), prefix) == 0) {
                    found = static_cast<int>(i);
                    return true;
                }
            return false;
        });
        return found;
    }
    bool Has(const std::string& prefix) { return WaitFor(prefix, 0) >= 0; }
    size_t Size()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_lines.size();
    }
    std::string All()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        std::string all;
        for (auto& line : m_lines)
            all += "  " + line + "\n";
        return all;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
};

// What the SDK layers' recorders share: each callback becomes one line of
// `lines` (waited for with lines.WaitFor), and the thread the callbacks came
// on is watched, since a layer promises one callback thread.
class CCallbackRecorder {
public:
    CLineLog lines;
    // Also writes each line to stdout (a recorder in a child process of a test).
    bool echo = false;
    std::atomic<DWORD> callbackThread{0};
    std::atomic<bool> otherThreadSeen{false};

protected:
    void _Add(const std::string& line)
    {
        const DWORD self = GetCurrentThreadId();
        const DWORD first = callbackThread.exchange(self);
        if (first != 0 && first != self)
            otherThreadSeen = true;
        lines.Add(line);
        if (echo) {
            std::fwrite(line.data(), 1, line.size(), stdout);
            std::fputc('\n', stdout);
            std::fflush(stdout);
        }
    }
};

}  // namespace vanetest
