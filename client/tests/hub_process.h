// Whole runs of Hubvane.exe for the tests: program folders, starts with a
// TEMP of their own, waits on windows, logs and process names.
#pragma once

#include <windows.h>
#include <tlhelp32.h>

#include <string>

#include "tests/support/peer_process.h"
#include "tests/support/test_env.h"

namespace hubtest {

const unsigned kWaitMs = 90000;  // a whole start with the browser on a loaded two-core machine
inline int CountProcesses(const wchar_t* name)
{
    int count = 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        count += _wcsicmp(entry.szExeFile, name) == 0 ? 1 : 0;
    CloseHandle(snapshot);
    return count;
}

inline bool NoHubvaneLeft()
{
    return vanetest::WaitUntil([] { return CountProcesses(L"Hubvane.exe") == 0; }, kWaitMs);
}

struct SRun {
    HANDLE process = nullptr;
    DWORD pid = 0;
    ULONGLONG startedAt = 0;
};

// Starts `exe` with `arguments`, with a fresh TEMP of its own folder.
inline SRun Start(const std::wstring& exe, const std::wstring& arguments)
{
    SRun run;
    const std::wstring folder = exe.substr(0, exe.find_last_of(L'\\') + 1);
    CreateDirectoryW((folder + L"temp").c_str(), nullptr);
    // The child's own TEMP; this process keeps its own.
    wchar_t temp[MAX_PATH] = {}, tmp[MAX_PATH] = {};
    GetEnvironmentVariableW(L"TEMP", temp, MAX_PATH);
    GetEnvironmentVariableW(L"TMP", tmp, MAX_PATH);
    SetEnvironmentVariableW(L"TEMP", (folder + L"temp").c_str());
    SetEnvironmentVariableW(L"TMP", (folder + L"temp").c_str());
    run.startedAt = GetTickCount64();
    run.process = vanetest::StartProgram(exe, arguments, &run.pid, folder);
    SetEnvironmentVariableW(L"TEMP", *temp ? temp : nullptr);
    SetEnvironmentVariableW(L"TMP", *tmp ? tmp : nullptr);
    return run;
}

// The exit code, or ~0u when the run did not end in time (it is then ended).
inline DWORD WaitExit(SRun& run, unsigned timeoutMs = kWaitMs)
{
    DWORD code = ~0u;
    if (!run.process)
        return code;
    if (vanetest::WaitForProcessEnd(run.process, timeoutMs))
        GetExitCodeProcess(run.process, &code);
    else
        TerminateProcess(run.process, 99);
    CloseHandle(run.process);
    run.process = nullptr;
    return code;
}

struct SWindowSearch {
    DWORD pid;
    const wchar_t* cls;
    const wchar_t* title;
    HWND found;
};

inline BOOL CALLBACK FindWindowOf(HWND hwnd, LPARAM lp)
{
    auto* search = reinterpret_cast<SWindowSearch*>(lp);
    wchar_t cls[64] = {}, title[128] = {};
    GetClassNameW(hwnd, cls, 64);
    GetWindowTextW(hwnd, title, 128);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid == search->pid && wcscmp(cls, search->cls) == 0 && wcscmp(title, search->title) == 0) {
        search->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

inline HWND WaitWindow(DWORD pid, const wchar_t* cls, const wchar_t* title, unsigned timeoutMs = kWaitMs)
{
    SWindowSearch search = {pid, cls, title, nullptr};
    vanetest::WaitUntil(
        [&] {
            EnumWindows(FindWindowOf, reinterpret_cast<LPARAM>(&search));
            return search.found != nullptr;
        },
        timeoutMs);
    return search.found;
}

inline HWND WaitMainWindow(DWORD pid) { return WaitWindow(pid, L"SOUIHOST", L"QMZ_CLASS_MAIN"); }

inline std::string Log(const std::wstring& folder, DWORD pid)
{
    return vanetest::ReadProgramLog(folder + L"log\\", L"Hubvane", pid);
}

inline bool WaitLog(const std::wstring& folder, DWORD pid, const std::string& text)
{
    return vanetest::WaitUntil([&] { return Log(folder, pid).find(text) != std::string::npos; }, kWaitMs);
}

// A Hubvane program folder: the program, its resources and settings that
// point the web API at a closed local port.
inline bool MakeHubFolder(const std::wstring& folder, bool withResources,
                          const std::string& ini = "[classroom]\nweb_api_base=https://localhost:9\n")
{
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring from = vanetest::ProgramFolder();
    if (!CopyFileW((from + L"Hubvane.exe").c_str(), (folder + L"Hubvane.exe").c_str(), FALSE))
        return false;
    if (withResources && !CopyFileW((from + L"Resvane.dll").c_str(), (folder + L"Resvane.dll").c_str(), FALSE))
        return false;
    HANDLE file = CreateFileW((folder + L"deploy.ini").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, ini.data(), static_cast<DWORD>(ini.size()), &written, nullptr);
    CloseHandle(file);
    return true;
}

// Closes a full run through its main window; its exit code.
inline DWORD CloseRun(SRun& run, HWND main)
{
    PostMessageW(main, WM_CLOSE, 0, 0);
    return WaitExit(run);
}

}  // namespace hubtest
