// A second program run as a child over real pipes (commands in on its stdin,
// one line per event out on its stdout), its lines waited for with a
// deadline, and plain HTTP GETs on loopback (the broker fixture's control
// endpoint).
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <string>
#include <thread>

#include "common/scoped_handle.h"
#include "tests/support/line_log.h"

namespace vanetest {

// A child program with its stdin and stdout on pipes. Its output lines go to
// `lines`; the child is terminated (by its handle) when this goes. Only the
// two pipe ends the child uses are inherited.
class CPeerProcess {
public:
    ~CPeerProcess() { Kill(); }

    // Starts `exeName` of this test program's folder with `args`.
    bool Start(const std::wstring& exeName, const std::wstring& args);
    // Starts the program at `exePath` with `args`, in `workFolder` when given.
    bool StartPath(const std::wstring& exePath, const std::wstring& args,
                   const std::wstring& workFolder = std::wstring());

    bool Send(const std::string& command);

    // Ends the child at once (as a crash would) and waits for it.
    void Kill();

    // Waits for the child to end by itself; its exit code, or -1 on timeout.
    int Wait(unsigned timeoutMs);

    DWORD Pid() const { return m_pid; }
    HANDLE Process() const { return m_process.Get(); }
    CLineLog lines;

private:
    void _Read();

    CScopedHandle m_process;
    CScopedHandle m_stdin;
    CScopedHandle m_stdout;
    std::thread m_reader;
    DWORD m_pid = 0;
};

// What RunProgram saw of a program it ran to its end.
struct RunResult {
    bool started = false;
    bool finished = false;  // ended by itself before the deadline (else it was ended)
    DWORD exitCode = 0;
    std::string output;  // its stdout and stderr, as written
};

// Runs the program at `exePath` (or a program of the system by its bare name)
// with `args` (in `workFolder` when given),
// collects what it writes until it ends, and ends it after `timeoutMs`.
RunResult RunProgram(const std::wstring& exePath, const std::wstring& args, unsigned timeoutMs,
                     const std::wstring& workFolder = std::wstring());

// Starts the program at `exePath` with `args` with no pipes and nothing
// inherited; its process handle (the caller closes it), or nullptr. `pid`
// gets its id when given.
HANDLE StartProgram(const std::wstring& exePath, const std::wstring& args, DWORD* pid = nullptr,
                    const std::wstring& workFolder = std::wstring());

// Runs the program at `exePath` with `args` to its end while this thread's
// messages are pumped (it may send our windows messages and wait for the
// answer); its exit code, or ~0u when it did not start or did not end within
// `timeoutMs` (it is ended then). It runs in `workFolder` when given.
DWORD RunProgramPumping(const std::wstring& exePath, const std::wstring& args, unsigned timeoutMs,
                        const std::wstring& workFolder = std::wstring());

// GET http://127.0.0.1:port/path; the body, or "" when it failed.
std::string HttpGet(int port, const std::string& path);

}  // namespace vanetest
