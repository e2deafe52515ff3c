// Test support for the SDK layers: a second test program run as a child over
// real pipes (commands in on its stdin, one event per line out on its stdout),
// waits for its lines with a deadline, and the broker fixture's control
// endpoint (stop, start, restart) reached over plain HTTP on loopback.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/scoped_handle.h"

namespace vanetest {

// Lines collected from some source, with waits for a matching line.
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

// A child test program with its stdin and stdout on pipes. Its output lines
// go to `lines`; the child is terminated (by its handle) when this goes.
class CPeerProcess {
public:
    ~CPeerProcess() { Kill(); }

    bool Start(const std::wstring& exeName, const std::wstring& args)
    {
        wchar_t self[MAX_PATH];
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring dir(self);
        dir = dir.substr(0, dir.find_last_of(L'\\') + 1);
        std::wstring command = L"\"" + dir + exeName + L"\" " + args;
        SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
        HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr;
        if (!CreatePipe(&inRead, &inWrite, &sa, 0) || !CreatePipe(&outRead, &outWrite, &sa, 0))
            return false;
        SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW si = {};
        si.cb = sizeof(si);
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = inRead;
        si.hStdOutput = outWrite;
        si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        PROCESS_INFORMATION pi = {};
        std::vector<wchar_t> line(command.begin(), command.end());
        line.push_back(0);
        const BOOL ok = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
        CloseHandle(inRead);
        CloseHandle(outWrite);
        m_stdin.Reset(inWrite);
        m_stdout.Reset(outRead);
        if (!ok)
            return false;
        m_process.Reset(pi.hProcess);
        CloseHandle(pi.hThread);
        m_pid = pi.dwProcessId;
        m_reader = std::thread([this] { _Read(); });
        return true;
    }

    bool Send(const std::string& command)
    {
        std::string text = command + "\n";
        DWORD written = 0;
        return WriteFile(m_stdin.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != 0;
    }

    // Ends the child at once (as a crash would) and waits for it.
    void Kill()
    {
        if (m_process.IsValid()) {
            TerminateProcess(m_process.Get(), 9);
            WaitForSingleObject(m_process.Get(), 30000);
        }
        m_stdin.Reset();
        if (m_reader.joinable())
            m_reader.join();
        m_process.Reset();
    }

    // Waits for the child to end by itself; its exit code, or -1 on timeout.
    int Wait(unsigned timeoutMs)
    {
        if (WaitForSingleObject(m_process.Get(), timeoutMs) != WAIT_OBJECT_0)
            return -1;
        DWORD code = 0;
        GetExitCodeProcess(m_process.Get(), &code);
        return static_cast<int>(code);
    }

    DWORD Pid() const { return m_pid; }
    CLineLog lines;

private:
    void _Read()
    {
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

    CScopedHandle m_process;
    CScopedHandle m_stdin;
    CScopedHandle m_stdout;
    std::thread m_reader;
    DWORD m_pid = 0;
};

// GET http://127.0.0.1:port/path; the body, or "" when it failed.
inline std::string HttpGet(int port, const std::string& path)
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
        std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        send(s, request.data(), static_cast<int>(request.size()), 0);
        char buffer[1024];
        int got;
        while ((got = recv(s, buffer, sizeof(buffer), 0)) > 0)
            answer.append(buffer, got);
    }
    closesocket(s);
    const size_t body = answer.find("\r\n\r\n");
    return body == std::string::npos ? "" : answer.substr(body + 4);
}

}  // namespace vanetest
