// A program started as one of the framework's sub-processes runs it and ends
// with 0, before any work of its own and without a window; started plainly it
// does its own work.
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "common/scoped_handle.h"
#include "common/system_utils.h"

namespace {

const DWORD kProcessWaitMs = 120000;  // a start on a loaded two-core machine

std::wstring ProgramFolder()
{
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

// Runs the probe with `arguments`; its exit code, or -1 when it did not end.
int RunProbe(const std::wstring& arguments, const std::wstring& marker)
{
    SetEnvironmentVariableW(L"VANE_PROBE_MARKER", marker.c_str());
    std::wstring commandLine = L"\"" + ProgramFolder() + L"browser_subprocess_probe.exe\" " + arguments;
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return -2;
    CScopedHandle process(pi.hProcess), thread(pi.hThread);
    if (WaitForSingleObject(pi.hProcess, kProcessWaitMs) != WAIT_OBJECT_0) {
        TerminateProcess(pi.hProcess, 99);
        return -1;
    }
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    return int(code);
}

}  // namespace

TEST(BrowserSubProcess, TypeSwitchEndsTheStartWithNoWindowAndNoOwnWork)
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring marker = std::wstring(temp) + L"browser_probe_marker";
    struct {
        const wchar_t* arguments;
        int exitCode;
        bool ownWork;
    } cases[] = {
        {L"--type=renderer", 0, false},
        {L"--type=gpu-process", 0, false},
        {L"--type=utility --lang=zh-CN", 0, false},
        {L"", 3, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "arguments: "
                                        << std::string(c.arguments, c.arguments + wcslen(c.arguments)));
        DeleteFileW(marker.c_str());
        EXPECT_EQ(c.exitCode, RunProbe(c.arguments, marker));
        EXPECT_EQ(c.ownWork, FileExists(marker.c_str()));
    }
    DeleteFileW(marker.c_str());
}
