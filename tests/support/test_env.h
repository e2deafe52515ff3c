// Small helpers that test programs share: reading what the host-side fixture
// step prepared, and waiting with a deadline instead of a fixed sleep.
#pragma once

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace vanetest {

// The folder that the fixture step filled (see tools/with_fixture.py), or "".
inline std::string FixtureDir()
{
    const char* dir = std::getenv("VANE_FIXTURE_DIR");
    return dir ? dir : "";
}

// A value the fixture step exported as VANE_FIXTURE_<name>, or "".
inline std::string FixtureValue(const std::string& name)
{
    const char* value = std::getenv(("VANE_FIXTURE_" + name).c_str());
    return value ? value : "";
}

// A file of the fixture folder as a Windows path (Wine maps drive Z: to /).
inline std::wstring FixtureFile(const std::string& name)
{
    std::string unixPath = FixtureDir() + "/" + name;
    int len = MultiByteToWideChar(CP_UTF8, 0, unixPath.c_str(), -1, nullptr, 0);
    std::wstring path(len > 0 ? len - 1 : 0, L'\0');
    if (len > 1)
        MultiByteToWideChar(CP_UTF8, 0, unixPath.c_str(), -1, &path[0], len);
    for (wchar_t& c : path)
        if (c == L'/')
            c = L'\\';
    return L"Z:" + path;
}

// The folder of this test program, with a trailing backslash: the build's
// output folder, where the programs and DLLs under test sit beside it.
inline std::wstring ProgramFolder()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

// The whole content of a file, or "" when it cannot be read. Files that
// another handle still writes (a log) can be read too.
inline std::string ReadFileBytes(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::string();
    std::string content;
    char chunk[65536];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof(chunk), &got, nullptr) && got > 0)
        content.append(chunk, got);
    CloseHandle(file);
    return content;
}

// The log of one process of a program: "<folder>\\<program>_<yyyymmdd>_<pid>.log"
// as the logging library names it, or "" when there is none. A plain
// wildcard would also take "<program>_test_<date>_<pid>.log" of a test
// program whose id happened to be the same. Process ids come back, so files
// of other days may carry the same id: they are read too, oldest first, so
// the newest writing always comes last (a reader that skipped what was there
// before then sees only the new lines).
inline std::string ReadProgramLog(const std::wstring& folder, const std::wstring& program, DWORD pid)
{
    const std::wstring tail = L"_" + std::to_wstring(pid) + L".log";
    const std::wstring head = program + L"_";
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + head + L"*" + tail).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return std::string();
    std::vector<std::wstring> matches;
    do {
        const std::wstring name = found.cFileName;
        if (name.size() != head.size() + 8 + tail.size())
            continue;
        const std::wstring date = name.substr(head.size(), 8);
        if (date.find_first_not_of(L"0123456789") == std::wstring::npos)
            matches.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(matches.begin(), matches.end());  // by date
    std::string content;
    for (const std::wstring& name : matches)
        content += ReadFileBytes(folder + name);
    return content;
}

// Polls `done` until it returns true or `timeoutMs` passes; pumps this thread's
// window messages meanwhile so windows of the test stay responsive.
inline bool WaitUntil(const std::function<bool()>& done, unsigned timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The `p` quantile (0 to 1) of `values` by the nearest rank; 0 when empty.
inline double Percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t at = static_cast<size_t>(p * (values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

// Waits up to `timeoutMs` for `process` to end, pumping this thread's
// messages meanwhile (a program that sends our windows a message is not held).
inline bool WaitForProcessEnd(HANDLE process, unsigned timeoutMs)
{
    return WaitUntil([process] { return WaitForSingleObject(process, 0) == WAIT_OBJECT_0; }, timeoutMs);
}

struct ProcessWindows {
    DWORD pid;
    std::string lines;
};

// EnumWindows callback: one line for each window of ProcessWindows::pid.
inline BOOL CALLBACK DescribeWindowOf(HWND hwnd, LPARAM param)
{
    auto* seen = reinterpret_cast<ProcessWindows*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(hwnd, &owner);
    if (owner != seen->pid)
        return TRUE;
    char cls[128] = {}, title[128] = {}, line[400];
    GetClassNameA(hwnd, cls, sizeof(cls));
    GetWindowTextA(hwnd, title, sizeof(title));
    snprintf(line, sizeof(line), "\n  window %p class \"%s\" title \"%s\"%s", static_cast<void*>(hwnd), cls, title,
             IsWindowVisible(hwnd) ? " visible" : " hidden");
    seen->lines += line;
    return TRUE;
}

// What a test saw of a process it gave up waiting for, for its failure
// message: whether it runs or how it ended, its windows (top-level and
// message-only, with class, title and visibility) and the last lines of its
// log ("<logFolder><program>_<date>_<pid>.log") when a folder is given.
inline std::string DescribeProcess(HANDLE process, DWORD pid, const std::wstring& logFolder = std::wstring(),
                                   const std::wstring& program = std::wstring())
{
    std::string text = "process " + std::to_string(pid);
    DWORD code = 0;
    if (process && GetExitCodeProcess(process, &code))
        text += code == STILL_ACTIVE ? " still runs" : " ended with code " + std::to_string(code);
    ProcessWindows seen = {pid, std::string()};
    EnumWindows(DescribeWindowOf, reinterpret_cast<LPARAM>(&seen));
    for (HWND w = nullptr; (w = FindWindowExW(HWND_MESSAGE, w, nullptr, nullptr));)
        DescribeWindowOf(w, reinterpret_cast<LPARAM>(&seen));
    text += seen.lines.empty() ? "; no windows" : "; its windows:" + seen.lines;
    if (!logFolder.empty()) {
        const std::string log = ReadProgramLog(logFolder, program, pid);
        size_t from = log.size();
        for (int lines = 0; lines < 11 && from != std::string::npos && from > 0; ++lines)
            from = log.rfind('\n', from - 1);
        text += log.empty() ? "\n  (no log)"
                            : "\n  last log lines:\n" + log.substr(from == std::string::npos ? 0 : from + 1);
    }
    return text;
}

// The message-only windows of class `cls` that process `pid` owns. Wine's
// search by class (FindWindowEx) now and then misses a window while other
// programs make and destroy windows (seen about once in a hundred runs of
// twelve side by side), so this lists every message-only window and compares
// class names itself; a caller expecting a window asks again until it shows.
inline std::vector<HWND> MessageWindowsOf(const wchar_t* cls, DWORD pid)
{
    std::vector<HWND> found;
    for (HWND w = nullptr; (w = FindWindowExW(HWND_MESSAGE, w, nullptr, nullptr));) {
        DWORD owner = 0;
        wchar_t name[256] = {};
        GetWindowThreadProcessId(w, &owner);
        if (owner == pid && GetClassNameW(w, name, 256) && lstrcmpW(name, cls) == 0)
            found.push_back(w);
    }
    return found;
}

// The process's open kernel handles. GetProcessHandleCount where it answers;
// Wine's answers 0, so there each handle value is asked about (Wine hands out
// small multiples of 4). Wine opens and closes a few handles of its own, so
// compare counts with a margin well below what a leak per cycle would add.
inline DWORD CountOpenHandles()
{
    DWORD count = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &count) && count > 0)
        return count;
    DWORD flags = 0;
    for (uintptr_t value = 4; value < 0x4000; value += 4)
        count += GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags) ? 1 : 0;
    return count;
}

}  // namespace vanetest
