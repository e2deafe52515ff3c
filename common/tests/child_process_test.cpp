// The child-process starter: the child inherits only the handles it was
// named, each handle keeps its own inheritance flag afterwards, the child
// ends when its job is closed, and a program that cannot start reports false.
#include "common/child_process.h"

#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/support/test_env.h"

namespace {

const unsigned kWaitMs = 60000;  // ends as soon as the child ends

std::wstring ProbePath()
{
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring dir(self);
    dir.resize(dir.find_last_of(L"\\/") + 1);
    return dir + L"common_child_probe.exe";
}

std::wstring Number(HANDLE handle) { return std::to_wstring(reinterpret_cast<uintptr_t>(handle)); }

// A signalled manual-reset event, inheritable or not.
CScopedHandle SignalledEvent(bool inheritable)
{
    SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, inheritable ? TRUE : FALSE};
    return CScopedHandle(CreateEventW(&sa, TRUE, TRUE, nullptr));
}

bool Inheritable(HANDLE handle)
{
    DWORD flags = 0;
    return GetHandleInformation(handle, &flags) && (flags & HANDLE_FLAG_INHERIT);
}

}  // namespace

// Another inheritable handle of this process (as a second child's pipe end
// would be) must not leak into the child; the named ones arrive whatever
// their own flag, and keep that flag.
TEST(ChildProcess, OnlyTheNamedHandlesAreInheritedAndKeepTheirFlags)
{
    CScopedHandle namedPlain = SignalledEvent(false);
    CScopedHandle namedInheritable = SignalledEvent(true);
    CScopedHandle stray = SignalledEvent(true);
    ASSERT_TRUE(namedPlain && namedInheritable && stray);
    ChildProcessStart start;
    start.program = ProbePath();
    start.commandLine = L"\"" + start.program + L"\" handles " + Number(namedPlain.Get()) + L" " +
        Number(namedInheritable.Get()) + L" " + Number(stray.Get());
    start.inherit = {namedPlain.Get(), namedInheritable.Get()};
    ChildProcess child;
    ASSERT_TRUE(StartChildProcess(start, child));
    EXPECT_NE(0u, child.processId);
    EXPECT_TRUE(child.job.IsValid()) << "the child runs in a job";
    ASSERT_TRUE(vanetest::WaitForProcessEnd(child.process.Get(), kWaitMs));
    DWORD code = 99;
    GetExitCodeProcess(child.process.Get(), &code);
    EXPECT_EQ(3u, code) << "bit 0 and 1: the named handles; bit 2: a handle that was not named";
    EXPECT_FALSE(Inheritable(namedPlain.Get()));
    EXPECT_TRUE(Inheritable(namedInheritable.Get()));
}

// Closing the job ends the child (a helper never outlives its owner).
TEST(ChildProcess, ClosingTheJobEndsTheChild)
{
    ChildProcessStart start;
    start.program = ProbePath();
    start.commandLine = L"\"" + start.program + L"\" wait";
    ChildProcess child;
    ASSERT_TRUE(StartChildProcess(start, child));
    ASSERT_TRUE(child.job.IsValid());
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(child.process.Get(), 0)) << "it runs";
    child.job.Reset();
    EXPECT_TRUE(vanetest::WaitForProcessEnd(child.process.Get(), kWaitMs));
    DWORD code = 0;
    GetExitCodeProcess(child.process.Get(), &code);
    EXPECT_NE(3u, code) << "it ended by itself instead of with its job";
}

TEST(ChildProcess, AProgramThatCannotStartReportsFalse)
{
    CScopedHandle named = SignalledEvent(false);
    ChildProcessStart start;
    start.program = L"C:\\nothing-here\\missing.exe";
    start.commandLine = L"missing";
    start.inherit = {named.Get()};
    ChildProcess child;
    EXPECT_FALSE(StartChildProcess(start, child));
    EXPECT_FALSE(child.process.IsValid());
    EXPECT_FALSE(child.job.IsValid());
    EXPECT_FALSE(Inheritable(named.Get())) << "the flag is given back on failure too";
}
