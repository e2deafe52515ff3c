// The thread pieces every owner is built from: waits that a stop cuts short,
// joins that give up with a log line, and handles that are always closed.
#include "common/thread_utils.h"

#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/guarded.h"
#include "platform/glog/glog_test_hooks.h"
#include "tests/support/test_env.h"

namespace {

bool CapturedContains(const std::vector<std::string>& lines, const std::string& text)
{
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

struct CWorker {
    CStopEvent stop;
    std::atomic<int> rounds{0};
    static unsigned __stdcall Body(void* context)
    {
        CWorker* self = static_cast<CWorker*>(context);
        // A long interval: only the stop can end this loop quickly.
        while (!self->stop.WaitForStop(60000))
            ++self->rounds;
        return 0;
    }
};

}  // namespace

TEST(ScopedHandle, NullAndInvalidValueAreBothEmptyAndOwnedHandlesAreClosed)
{
    EXPECT_FALSE(CScopedHandle().IsValid());
    EXPECT_FALSE(CScopedHandle(INVALID_HANDLE_VALUE).IsValid());
    CScopedHandle invalid(INVALID_HANDLE_VALUE);
    invalid.Reset();  // never passes INVALID_HANDLE_VALUE (the process pseudo-handle's value) to CloseHandle

    const DWORD before = vanetest::CountOpenHandles();
    {
        CScopedHandle first(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        ASSERT_TRUE(first.IsValid());
        EXPECT_EQ(vanetest::CountOpenHandles(), before + 1);  // the count sees real handles
        first.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));  // the first event is closed here
        EXPECT_EQ(vanetest::CountOpenHandles(), before + 1);
        CScopedHandle moved(std::move(first));
        EXPECT_FALSE(first.IsValid());
        EXPECT_TRUE(moved.IsValid());
        CScopedHandle kept(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        HANDLE raw = kept.Release();
        EXPECT_FALSE(kept.IsValid());
        CloseHandle(raw);
    }
    EXPECT_EQ(vanetest::CountOpenHandles(), before);
}

TEST(ThreadUtils, StopEndsALongWaitAtOnceAndThreadsLeaveNoHandles)
{
    const DWORD before = vanetest::CountOpenHandles();
    for (int cycle = 0; cycle < 100; ++cycle) {
        CWorker worker;
        ASSERT_TRUE(worker.stop.Create());
        CScopedHandle thread = StartThread(&CWorker::Body, &worker, "ThreadUtilsTest");
        ASSERT_TRUE(thread.IsValid());
        const ULONGLONG start = GetTickCount64();
        worker.stop.Signal();
        ASSERT_TRUE(JoinThread(thread.Get(), 30000, "ThreadUtilsTest"));
        // Far below the 60 s interval: the wait returned on the stop itself.
        EXPECT_LT(GetTickCount64() - start, 20000u);
        EXPECT_EQ(worker.rounds.load(), 0);
    }
    EXPECT_LT(vanetest::CountOpenHandles(), before + 20) << "before=" << before;
}

TEST(ThreadUtils, WaitForEitherTellsWhichCameAndTimesOut)
{
    CStopEvent stop;
    ASSERT_TRUE(stop.Create());
    CScopedHandle work(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    EXPECT_EQ(stop.WaitForEither(work.Get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    SetEvent(work.Get());
    EXPECT_EQ(stop.WaitForEither(work.Get(), 1000), static_cast<DWORD>(WAIT_OBJECT_0));
    stop.Signal();
    SetEvent(work.Get());
    // Both raised: the work is reported first (the lowest index wins), then the
    // stop, which stays raised.
    EXPECT_EQ(stop.WaitForEither(work.Get(), 1000), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(stop.WaitForEither(work.Get(), 1000), static_cast<DWORD>(WAIT_OBJECT_0 + 1));
    EXPECT_TRUE(stop.IsSignalled());
    stop.Clear();
    EXPECT_FALSE(stop.IsSignalled());

    // An event that could not be made acts as stopped, so no loop spins forever.
    CStopEvent never;
    EXPECT_TRUE(never.WaitForStop(60000));
}

TEST(ThreadUtils, JoinGivesUpAfterItsBoundAndLogsWho)
{
    CWorker worker;
    ASSERT_TRUE(worker.stop.Create());
    CScopedHandle thread = StartThread(&CWorker::Body, &worker, "ThreadUtilsTest");
    ASSERT_TRUE(thread.IsValid());
    GLogTest::StartCapture();
    EXPECT_FALSE(JoinThread(thread.Get(), 50, "CSlowOwner::Stop"));
    GLogTest::StopCapture();
    EXPECT_TRUE(CapturedContains(GLogTest::TakeCaptured(), "CSlowOwner::Stop: thread did not end within 50 ms"));
    worker.stop.Signal();
    EXPECT_TRUE(JoinThread(thread.Get(), 30000, "ThreadUtilsTest"));
    EXPECT_TRUE(JoinThread(nullptr, 0, "nothing to join"));
}

TEST(Guarded, ExceptionsStopAtTheBoundaryWithALogLine)
{
    GLogTest::StartCapture();
    EXPECT_TRUE(RunGuarded("Guarded.ok", [] {}));
    EXPECT_FALSE(RunGuarded("Guarded.std", [] { throw std::runtime_error("boom"); }));
    EXPECT_FALSE(RunGuarded("Guarded.other", [] { throw 7; }));
    GLogTest::StopCapture();
    const std::vector<std::string> lines = GLogTest::TakeCaptured();
    EXPECT_TRUE(CapturedContains(lines, "Guarded.std: exception=boom"));
    EXPECT_TRUE(CapturedContains(lines, "Guarded.other: unknown exception"));
    EXPECT_FALSE(CapturedContains(lines, "Guarded.ok"));
}
