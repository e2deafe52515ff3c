// A program started as one of the framework's sub-processes runs it and ends
// with 0, before any work of its own and without a window; started plainly it
// does its own work.
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "common/scoped_handle.h"
#include "common/system_utils.h"
#include "tests/support/peer_process.h"
#include "tests/support/test_env.h"

namespace {

const DWORD kProcessWaitMs = 120000;  // a start on a loaded two-core machine

using vanetest::ProgramFolder;

// Runs the probe with `arguments`; its exit code, or -1 when it did not end.
int RunProbe(const std::wstring& arguments, const std::wstring& marker)
{
    SetEnvironmentVariableW(L"VANE_PROBE_MARKER", marker.c_str());
    CScopedHandle process(vanetest::StartProgram(ProgramFolder() + L"browser_subprocess_probe.exe", arguments));
    if (!process)
        return -2;
    if (WaitForSingleObject(process.Get(), kProcessWaitMs) != WAIT_OBJECT_0) {
        TerminateProcess(process.Get(), 99);
        return -1;
    }
    DWORD code = 0;
    GetExitCodeProcess(process.Get(), &code);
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
