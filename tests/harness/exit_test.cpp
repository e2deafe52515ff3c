// Our programs end when their work is done. A program that returned from main
// and then did not end (an exit-time step waiting for a thread, a window or a
// lock), or whose output stayed open after it ended, hangs whoever waits for
// it: the client waiting for the classroom, a test run waiting for a test.
// The probe is built like our programs (log, window kit, UI-thread task
// queue, a worker, a timer, both transfer engines with transfers in flight
// when it ends); it is started many times, a few at once, with its output
// through a pipe as a test run reads it, and each must end with exit code 0,
// and its pipe close, within a bound after it said its work was done. A crash
// after main returned (a thread still running into what the exit tears down)
// shows as another exit code.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_env.h"

namespace {

const int kRuns = 24;
const int kAtOnce = 4;
// Far above what ending takes on a loaded two-core machine (well under a
// second), far below a hang.
const unsigned kEndBoundMs = 10000;
// From the start to "work done", including a busy machine's start-up.
const unsigned kWorkBoundMs = 120000;

using Clock = std::chrono::steady_clock;

Clock::time_point At(const std::atomic<Clock::rep>& stamp) { return Clock::time_point(Clock::duration(stamp.load())); }

using vanetest::ProgramFolder;

// One run of the probe: its process, the read end of its output, and a
// reader thread that notes when "work done" came and when the pipe closed.
class CProbeRun {
public:
    bool Start()
    {
        SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
        HANDLE write = nullptr;
        if (!CreatePipe(&m_read, &write, &sa, 0))
            return false;
        SetHandleInformation(m_read, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW si = {};
        si.cb = sizeof(si);
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = nullptr;
        si.hStdOutput = write;
        si.hStdError = write;
        std::wstring cmd = L"\"" + ProgramFolder() + L"exit_probe.exe\"";
        // Started by hand, not through vanetest::CPeerProcess: the run times the
        // moment its own read end sees the probe's output close, so it keeps that end.
        const BOOL started = CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &m_pi);
        CloseHandle(write);  // only the probe holds the write end now
        if (!started)
            return false;
        m_reader = std::thread([this] { _Read(); });
        m_waiter = std::thread([this] {
            WaitForSingleObject(m_pi.hProcess, INFINITE);  // ended by the destructor at the latest
            m_endedAt = Clock::now().time_since_epoch().count();
        });
        return true;
    }

    // Waits for "work done", then for the end and the pipe's close; false with
    // what was seen when one of them did not come within the bound of it.
    // Watcher threads note each moment, so runs checked one after another are
    // each judged by their own times.
    bool Check(std::string& seen)
    {
        const bool done = vanetest::WaitUntil([this] { return m_doneAt.load() != 0; }, kWorkBoundMs);
        bool ended = false, closed = false;
        if (done) {
            const auto deadline = At(m_doneAt) + std::chrono::milliseconds(kEndBoundMs);
            vanetest::WaitUntil([&] { return (m_endedAt.load() && m_closedAt.load()) || Clock::now() >= deadline; },
                                kEndBoundMs);
            ended = m_endedAt.load() && At(m_endedAt) <= deadline;
            closed = m_closedAt.load() && At(m_closedAt) <= deadline;
        }
        DWORD exitCode = STILL_ACTIVE;
        GetExitCodeProcess(m_pi.hProcess, &exitCode);
        // A crash after main returned ends the run early, but not with 0.
        const bool clean = exitCode == 0;
        if (done && ended && closed && clean)
            return true;
        char codeText[64];
        snprintf(codeText, sizeof(codeText), "exit code 0x%lx; ", static_cast<unsigned long>(exitCode));
        seen = std::string(done ? "" : "no \"work done\"; ") + (ended ? "" : "did not end in time; ") +
            (closed ? "" : "its output stayed open; ") + (clean ? "" : codeText) +
            vanetest::DescribeProcess(m_pi.hProcess, m_pi.dwProcessId, ProgramFolder() + L"log\\", L"exit_probe") +
            "\n  output: " + _Output();
        return false;
    }

    ~CProbeRun()
    {
        if (m_pi.hProcess) {
            TerminateProcess(m_pi.hProcess, 99);
            WaitForSingleObject(m_pi.hProcess, kEndBoundMs);
        }
        // A read blocked on a pipe that something else still holds returns
        // when its own handle is closed.
        if (m_read)
            CloseHandle(m_read);
        if (m_reader.joinable())
            m_reader.join();
        if (m_waiter.joinable())
            m_waiter.join();
        if (m_pi.hProcess)
            CloseHandle(m_pi.hProcess);
        if (m_pi.hThread)
            CloseHandle(m_pi.hThread);
    }

private:
    void _Read()
    {
        char chunk[512];
        DWORD got = 0;
        while (ReadFile(m_read, chunk, sizeof(chunk), &got, nullptr) && got > 0) {
            std::lock_guard<std::mutex> lock(m_lock);
            m_output.append(chunk, got);
            if (!m_doneAt.load() && m_output.find("work done") != std::string::npos)
                m_doneAt = Clock::now().time_since_epoch().count();
        }
        m_closedAt = Clock::now().time_since_epoch().count();
    }
    std::string _Output()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_output;
    }

    PROCESS_INFORMATION m_pi = {};
    HANDLE m_read = nullptr;
    std::thread m_reader;
    std::thread m_waiter;
    std::mutex m_lock;
    std::string m_output;
    std::atomic<Clock::rep> m_doneAt{0};
    std::atomic<Clock::rep> m_closedAt{0};
    std::atomic<Clock::rep> m_endedAt{0};
};

}  // namespace

TEST(ProgramExit, EveryRunEndsAndClosesItsOutputSoonAfterItsWorkIsDone)
{
    for (int first = 0; first < kRuns; first += kAtOnce) {
        std::vector<std::unique_ptr<CProbeRun>> runs;
        for (int i = first; i < first + kAtOnce && i < kRuns; ++i) {
            runs.push_back(std::make_unique<CProbeRun>());
            ASSERT_TRUE(runs.back()->Start()) << "run " << i << ": not started, error " << GetLastError();
        }
        for (size_t i = 0; i < runs.size(); ++i) {
            std::string seen;
            EXPECT_TRUE(runs[i]->Check(seen)) << "run " << first + i << ": " << seen;
        }
    }
}
