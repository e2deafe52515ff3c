// Reads this process's log back while a test runs (the capture hooks of the
// logging library), keeping every line since the watch started.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "platform/glog/glog_test_hooks.h"
#include "tests/support/test_env.h"

class CLogWatch {
public:
    void Start()
    {
        m_lines.clear();
        GLogTest::StartCapture();
    }
    void Stop() { GLogTest::StopCapture(); }

    // Every line since Start.
    const std::vector<std::string>& Lines()
    {
        for (std::string& line : GLogTest::TakeCaptured())
            m_lines.push_back(std::move(line));
        return m_lines;
    }
    // Lines holding `part`, in order.
    std::vector<std::string> Matching(const std::string& part)
    {
        std::vector<std::string> found;
        for (const std::string& line : Lines())
            if (line.find(part) != std::string::npos)
                found.push_back(line);
        return found;
    }
    size_t Count(const std::string& part) { return Matching(part).size(); }
    // Lines that are exactly `text`.
    size_t CountExact(const std::string& text)
    {
        size_t count = 0;
        for (const std::string& line : Lines())
            count += line == text ? 1 : 0;
        return count;
    }
    // Pumps messages until `count` lines hold `part`, or the timeout.
    bool WaitFor(const std::string& part, size_t count, unsigned timeoutMs)
    {
        return vanetest::WaitUntil([&] { return Count(part) >= count; }, timeoutMs);
    }
    // The same without pumping: posted UI tasks stay queued meanwhile.
    bool WaitWithoutPumping(const std::string& part, unsigned timeoutMs)
    {
        const ULONGLONG deadline = GetTickCount64() + timeoutMs;
        while (Count(part) == 0) {
            if (GetTickCount64() >= deadline)
                return false;
            Sleep(5);
        }
        return true;
    }

private:
    std::vector<std::string> m_lines;
};
