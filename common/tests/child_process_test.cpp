// The child-process starter: the child inherits only the handles it was
// named, each handle keeps its own inheritance flag afterwards, the child is
// in its job from its creation and ends when the job is closed (or its parent
// ends, at any moment of the start), and a program that cannot start reports
// false.
#include "common/child_process.h"

#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/support/test_env.h"

namespace {

const unsigned kWaitMs = 60000;  // ends as soon as the child ends

std::wstring ProbePath() { return vanetest::ProgramFolder() + L"common_child_probe.exe"; }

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

// What the created-child hook saw of the last child.
struct SCreatedChild {
    bool called = false;
    bool hadJob = false;
    BOOL inJob = FALSE;
    bool suspended = false;
};
SCreatedChild g_created;

void RecordCreatedChild(HANDLE process, HANDLE job)
{
    g_created.called = true;
    g_created.hadJob = job != nullptr;
    if (job)
        IsProcessInJob(process, job, &g_created.inJob);
    g_created.suspended = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
}

// Removes the created-child hook when the test ends, passed or not.
struct SHookForTest {
    explicit SHookForTest(ChildCreatedHook hook) { SetChildCreatedHookForTesting(hook); }
    ~SHookForTest() { SetChildCreatedHookForTesting(nullptr); }
};

// Reads one line of `pipe` ("" when none came before `timeoutMs`).
std::string ReadLine(HANDLE pipe, unsigned timeoutMs)
{
    std::string line;
    vanetest::WaitUntil(
        [&] {
            DWORD available = 0;
            if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr))
                return true;  // the writer is gone
            char c = 0;
            DWORD got = 0;
            while (available-- > 0 && ReadFile(pipe, &c, 1, &got, nullptr) && got == 1) {
                if (c == '\n')
                    return true;
                line += c;
            }
            return false;
        },
        timeoutMs);
    return line;
}

}  // namespace

// Another inheritable handle of this process (as a second child's pipe end
// would be) must not leak into the child; the named ones arrive whatever
// their own flag, and keep that flag. The same for a child in a job and one
// that runs on by itself.
TEST(ChildProcess, OnlyTheNamedHandlesAreInheritedAndKeepTheirFlags)
{
    for (EChildLifetime lifetime : {kChildEndsWithJob, kChildRunsOn}) {
        SCOPED_TRACE(lifetime);
        CScopedHandle namedPlain = SignalledEvent(false);
        CScopedHandle namedInheritable = SignalledEvent(true);
        CScopedHandle stray = SignalledEvent(true);
        ASSERT_TRUE(namedPlain && namedInheritable && stray);
        ChildProcessStart start;
        start.program = ProbePath();
        start.commandLine = L"\"" + start.program + L"\" handles " + Number(namedPlain.Get()) + L" " +
            Number(namedInheritable.Get()) + L" " + Number(stray.Get());
        start.inherit = {namedPlain.Get(), namedInheritable.Get()};
        start.lifetime = lifetime;
        ChildProcess child;
        ASSERT_TRUE(StartChildProcess(start, child));
        EXPECT_NE(0u, child.processId);
        EXPECT_EQ(lifetime == kChildEndsWithJob, child.job.IsValid()) << "only a helper runs in a job";
        ASSERT_TRUE(vanetest::WaitForProcessEnd(child.process.Get(), kWaitMs));
        DWORD code = 99;
        GetExitCodeProcess(child.process.Get(), &code);
        EXPECT_EQ(3u, code) << "bit 0 and 1: the named handles; bit 2: a handle that was not named";
        EXPECT_FALSE(Inheritable(namedPlain.Get()));
        EXPECT_TRUE(Inheritable(namedInheritable.Get()));
    }
}

// A child that runs on by itself (an installer's script) is in no job of
// ours and keeps running when every handle of ours on it is closed, while a
// helper started beside it ends with its job.
TEST(ChildProcess, AChildThatRunsOnOutlivesOurHandles)
{
    DWORD pids[2] = {};
    {
        ChildProcess children[2];
        for (int i = 0; i < 2; ++i) {
            ChildProcessStart start;
            start.program = ProbePath();
            start.commandLine = L"\"" + start.program + L"\" wait";
            start.lifetime = i == 0 ? kChildRunsOn : kChildEndsWithJob;
            ASSERT_TRUE(StartChildProcess(start, children[i]));
            pids[i] = children[i].processId;
        }
        EXPECT_FALSE(children[0].job.IsValid());
    }
    CScopedHandle runsOn(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pids[0]));
    CScopedHandle helper(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pids[1]));
    ASSERT_TRUE(runsOn) << "pid=" << pids[0] << ", error=" << GetLastError();
    if (helper)
        EXPECT_TRUE(vanetest::WaitForProcessEnd(helper.Get(), kWaitMs)) << "the helper outlived its job";
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(runsOn.Get(), 0)) << "it ended with our handles";
    TerminateProcess(runsOn.Get(), 1);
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

// The child was once put into its job only after it was created: a parent
// ended in between left it suspended in no job, forever.
TEST(ChildProcess, TheChildIsInItsJobFromItsCreation)
{
    SHookForTest hook(&RecordCreatedChild);
    g_created = SCreatedChild();
    ChildProcessStart start;
    start.program = ProbePath();
    start.commandLine = L"\"" + start.program + L"\" wait";
    ChildProcess child;
    ASSERT_TRUE(StartChildProcess(start, child));
    ASSERT_TRUE(g_created.called);
    EXPECT_TRUE(g_created.hadJob);
    EXPECT_TRUE(g_created.suspended);
    EXPECT_TRUE(g_created.inJob) << "the created child is not in its job yet";
    child.job.Reset();
    EXPECT_TRUE(vanetest::WaitForProcessEnd(child.process.Get(), kWaitMs));
}

// A parent ended hard just after it created its child (before anything else
// is done with the child) must not leave the child behind.
TEST(ChildProcess, AParentEndedDuringTheStartTakesItsChildAlong)
{
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
    CScopedHandle reader(readEnd);
    CScopedHandle writer(writeEnd);
    ChildProcessStart start;
    start.program = vanetest::ProgramFolder() + L"common_child_parent.exe";
    start.commandLine = L"\"" + start.program + L"\"";
    start.inherit = {writer.Get()};
    start.useStdHandles = true;
    start.stdOutput = writer.Get();
    ChildProcess parent;
    ASSERT_TRUE(StartChildProcess(start, parent));
    writer.Reset();  // the parent holds the only write end now

    const std::string pid = ReadLine(reader.Get(), kWaitMs);
    ASSERT_FALSE(pid.empty()) << "the parent did not create its child";
    CScopedHandle grandchild(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                         static_cast<DWORD>(std::stoul(pid))));
    ASSERT_TRUE(grandchild) << "pid=" << pid << ", error=" << GetLastError();
    ASSERT_TRUE(TerminateProcess(parent.process.Get(), 7));
    ASSERT_TRUE(vanetest::WaitForProcessEnd(parent.process.Get(), kWaitMs));
    const bool ended = vanetest::WaitForProcessEnd(grandchild.Get(), kWaitMs);
    if (!ended)
        TerminateProcess(grandchild.Get(), 1);
    EXPECT_TRUE(ended) << "the child outlived its parent";
}
