/*
 * Runs child programs in three ways, all through Launch, and fetches a page over a loopback
 * socket. CPeerProcess keeps a child with both pipes open, and a reader thread turns its output
 * into lines until the pipe ends. RunProgram collects the output of one run, while StartProgram
 * uses no pipes and is what RunProgramPumping builds on. With pipes, the parent must let go of the
 * child's ends after the launch, because a read ends only when no write handle is left.
 */
#include <winsock2.h>
#include <windows.h>

#include "tests/support/peer_process.h"

#include <vector>

#include "tests/support/test_env.h"

namespace vanetest {

namespace {

// CreateProcessW with a writable command line: "<exe>" args (a bare program
// name is looked for as Windows looks for one).
bool Launch(const std::wstring& exePath, const std::wstring& args, const std::wstring& workFolder,
            STARTUPINFOW& startup, bool inherit, PROCESS_INFORMATION& created)
{
    // No application name is passed, so Windows takes the program from the first token; the quotes
    // keep a path with blanks in one piece.
    std::wstring command = L"\"" + exePath + L"\" " + args;
    // CreateProcessW may write into its command line, so it gets a buffer of its own, ended by the
    // zero added below.
    std::vector<wchar_t> line(command.begin(), command.end());
    line.push_back(0);
    return CreateProcessW(nullptr, line.data(), nullptr, nullptr, inherit ? TRUE : FALSE, 0, nullptr,
                          workFolder.empty() ? nullptr : workFolder.c_str(), &startup, &created) != 0;
}

}  // namespace

bool CPeerProcess::Start(const std::wstring& exeName, const std::wstring& args)
{
    return StartPath(ProgramFolder() + exeName, args);
}

bool CPeerProcess::StartPath(const std::wstring& exePath, const std::wstring& args, const std::wstring& workFolder)
{
    // Both ends of each pipe are created inheritable; the parent's two are taken out again below.
    SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
    HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr;
    if (!CreatePipe(&inRead, &inWrite, &sa, 0))
        return false;
    if (!CreatePipe(&outRead, &outWrite, &sa, 0)) {
        CloseHandle(inRead);
        CloseHandle(inWrite);
        return false;
    }
    // If the child inherited this write end, it would hold its own stdin open and never see it end
    // when the parent closes its handle.
    SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = inRead;
    si.hStdOutput = outWrite;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi = {};
    const bool ok = Launch(exePath, args, workFolder, si, true, pi);
    // The child has its own copies by now. Keeping outWrite open here would leave _Read waiting
    // after the child has ended.
    CloseHandle(inRead);
    CloseHandle(outWrite);
    m_stdin.Reset(inWrite);
    m_stdout.Reset(outRead);
    if (!ok)
        return false;
    m_process.Reset(pi.hProcess);
    CloseHandle(pi.hThread);
    m_pid = pi.dwProcessId;
    // Started last, since _Read uses m_stdout from its first step.
    m_reader = std::thread([this] { _Read(); });
    return true;
}

// The newline ends the command for a child that reads by lines. True means that the pipe took the
// bytes, not that the child has read or obeyed them.
bool CPeerProcess::Send(const std::string& command)
{
    std::string text = command + "\n";
    DWORD written = 0;
    return WriteFile(m_stdin.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != 0;
}

void CPeerProcess::Kill()
{
    // The order matters: ending the child closes its end of the output pipe, which lets _Read run
    // out, and only then can the join return. Without a started child the steps do nothing
    // harmful, so the destructor may follow an earlier Kill.
    if (m_process.IsValid()) {
        TerminateProcess(m_process.Get(), 9);
        WaitForSingleObject(m_process.Get(), 30000);
    }
    m_stdin.Reset();
    if (m_reader.joinable())
        m_reader.join();
    m_process.Reset();
}

int CPeerProcess::Wait(unsigned timeoutMs)
{
    // A timeout leaves the child running and its handle open, so the caller can wait again or call
    // Kill.
    if (WaitForSingleObject(m_process.Get(), timeoutMs) != WAIT_OBJECT_0)
        return -1;
    DWORD code = 0;
    GetExitCodeProcess(m_process.Get(), &code);
    return static_cast<int>(code);
}

void CPeerProcess::_Read()
{
    // Holds the piece of a line that has not seen its newline yet, because a read can stop
    // anywhere. Reads of "rea" and "dy\r\nx" add the line "ready" and leave "x" pending.
    std::string pending;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(m_stdout.Get(), buffer, sizeof(buffer), &got, nullptr) && got > 0) {
        pending.append(buffer, got);
        size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            std::string one = pending.substr(0, end);
            if (!one.empty() && one.back() == '\r')
                one.pop_back();
            lines.Add(one);
            pending.erase(0, end + 1);
        }
    }
}

RunResult RunProgram(const std::wstring& exePath, const std::wstring& args, unsigned timeoutMs,
                     const std::wstring& workFolder)
{
    RunResult result;
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    HANDLE readRaw = nullptr;
    HANDLE writeRaw = nullptr;
    // A failure up to the launch returns the result with `started` still false.
    if (!CreatePipe(&readRaw, &writeRaw, &inherit, 0))
        return result;
    CScopedHandle readEnd(readRaw);
    CScopedHandle writeEnd(writeRaw);
    // Only the write end is for the child.
    SetHandleInformation(readEnd.Get(), HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd.Get();
    startup.hStdError = writeEnd.Get();
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process = {};
    if (!Launch(exePath, args, workFolder, startup, true, process))
        return result;
    result.started = true;
    CScopedHandle processHandle(process.hProcess);
    CloseHandle(process.hThread);
    writeEnd.Reset();  // the child holds the only write end now: its end ends the reads
    // Reads while the main thread waits: a child that fills the pipe would otherwise block in its
    // write and run into the deadline.
    std::thread reader([&] {
        char chunk[4096];
        DWORD got = 0;
        while (ReadFile(readEnd.Get(), chunk, sizeof(chunk), &got, nullptr) && got > 0)
            result.output.append(chunk, got);
    });
    result.finished = WaitForSingleObject(processHandle.Get(), timeoutMs) == WAIT_OBJECT_0;
    if (!result.finished) {
        TerminateProcess(processHandle.Get(), 99);
        // Termination is asynchronous, and the exit code read below is final only once the process
        // has really ended.
        WaitForSingleObject(processHandle.Get(), 30000);
    }
    // The reader appends to result.output, so it must be done before the result is returned.
    reader.join();
    GetExitCodeProcess(processHandle.Get(), &result.exitCode);
    return result;
}

HANDLE StartProgram(const std::wstring& exePath, const std::wstring& args, DWORD* pid, const std::wstring& workFolder)
{
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!Launch(exePath, args, workFolder, startup, false, process))
        return nullptr;
    // The thread handle is not needed; the process handle passes to the caller.
    CloseHandle(process.hThread);
    if (pid)
        *pid = process.dwProcessId;
    return process.hProcess;
}

DWORD RunProgramPumping(const std::wstring& exePath, const std::wstring& args, unsigned timeoutMs,
                        const std::wstring& workFolder)
{
    HANDLE process = StartProgram(exePath, args, nullptr, workFolder);
    if (!process)
        return ~0u;
    // Stays the answer when the deadline passes, so a program ended here does not report the 1
    // given to TerminateProcess.
    DWORD code = ~0u;
    if (WaitForProcessEnd(process, timeoutMs))
        GetExitCodeProcess(process, &code);
    else {
        TerminateProcess(process, 1);
        WaitForSingleObject(process, 30000);
    }
    CloseHandle(process);
    return code;
}

std::string HttpGet(int port, const std::string& path)
{
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return "";
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<u_short>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) {
        // HTTP/1.0 without keep-alive has the server close the connection after its answer, and
        // that close ends the recv loop.
        std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        send(s, request.data(), static_cast<int>(request.size()), 0);
        char buffer[1024];
        int got;
        while ((got = recv(s, buffer, sizeof(buffer), 0)) > 0)
            answer.append(buffer, got);
    }
    closesocket(s);
    // The blank line ends the headers; the 4 skips "\r\n\r\n" itself. An answer without one, or a
    // failed connection, gives "".
    const size_t body = answer.find("\r\n\r\n");
    return body == std::string::npos ? "" : answer.substr(body + 4);
}

}  // namespace vanetest
