// Entry point of the browser framework's test programs. Like the programs
// themselves, it first lets the framework run a sub-process's work (these
// programs are their own renderers), then runs the tests.
#include <windows.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "platform/cef/tests/cef_test_support.h"

int main(int argc, char** argv)
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    const int exitCode =
        CefExecuteProcess(CefMainArgs(GetModuleHandleW(nullptr)), new cef_test_support::CTestApp(), nullptr);
    if (exitCode >= 0)
        return exitCode;
    setvbuf(stdout, nullptr, _IONBF, 0);
    setvbuf(stderr, nullptr, _IONBF, 0);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
