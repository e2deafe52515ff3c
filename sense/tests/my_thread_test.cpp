// The worker thread: triggers from several host threads at any moment of a
// run are never lost, a trigger before Start waits for the owner, and a stop
// ends the worker (also inside a wait for an input file) within its bound,
// leaving no handle open.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "common/scoped_handle.h"
#include "platform/glog/glog_test_hooks.h"
#include "sense/my_thread.h"
#include "sense/sense_files.h"
#include "tests/support/test_env.h"

namespace {

// Consumes one queued item per run and asks again while items remain, as the
// services do.
class CountingWorker : public CMyThread, public ThreadItemCallBack {
public:
    CountingWorker() { SetItemCallBack(this); }
    ~CountingWorker() override { Stop(5000); }

    void Add()
    {
        ++queued;
        Trigger();
    }

    std::atomic<int> queued{0};
    std::atomic<int> runs{0};
    std::atomic<DWORD> runThread{0};

protected:
    void Run() override
    {
        runThread = GetCurrentThreadId();
        if (queued > 0) {
            --queued;
            ++runs;
        }
    }
    void BeforeRun(unsigned) override {}
    void AfterRun(unsigned) override
    {
        if (queued > 0)
            Trigger();
    }
};

TEST(MyThread, TriggersFromTwoThreadsAreNeverLost)
{
    // Before the fix the worker could reset its event just after a trigger
    // had set it, then sleep forever with work pending. Items arrive one by
    // one with short pauses, so the worker keeps running dry and going back
    // to its wait while triggers keep coming.
    CountingWorker worker;
    ASSERT_TRUE(worker.Start());
    const int kPerThread = 3000;
    std::atomic<bool> go{false};
    auto feed = [&](int seed) {
        while (!go)
            std::this_thread::yield();
        unsigned x = static_cast<unsigned>(seed);
        for (int i = 0; i < kPerThread; ++i) {
            worker.Add();
            x = x * 1103515245u + 12345u;
            for (volatile unsigned spin = 0; spin < (x >> 20); spin = spin + 1) {
            }
            if (worker.queued > 0 && (x & 0x300) == 0)
                vanetest::WaitUntil([&] { return worker.queued == 0; }, 1000);
        }
    };
    std::thread a(feed, 1), b(feed, 2);
    go = true;
    a.join();
    b.join();
    ASSERT_TRUE(vanetest::WaitUntil([&] { return worker.queued == 0; }, 5000)) << worker.queued << " items stuck";
    EXPECT_EQ(worker.runs, 2 * kPerThread);
    EXPECT_NE(worker.runThread, GetCurrentThreadId());
}

TEST(MyThread, TriggerBeforeStartWaitsForTheOwner)
{
    CountingWorker worker;
    worker.Add();
    // No thread exists before Start, so nothing can have run.
    EXPECT_FALSE(worker.IsStarted());
    EXPECT_EQ(worker.runs, 0);
    ASSERT_TRUE(worker.Start());
    ASSERT_TRUE(worker.Start());  // once only
    worker.Trigger();  // what the services' Init does when items wait
    EXPECT_TRUE(vanetest::WaitUntil([&] { return worker.runs == 1; }, 10000));
}

TEST(MyThread, StopCyclesEndWithinTheBoundAndLeaveNoHandles)
{
    // Before the change the thread and event handles were never closed.
    const DWORD before = vanetest::CountOpenHandles();
    for (int cycle = 0; cycle < 100; ++cycle) {
        CountingWorker worker;
        ASSERT_TRUE(worker.Start());
        worker.Add();
        const ULONGLONG start = GetTickCount64();
        ASSERT_TRUE(worker.Stop(CMyThread::kStopWaitMs));
        EXPECT_LT(GetTickCount64() - start, static_cast<ULONGLONG>(CMyThread::kStopWaitMs));
        const int runs = worker.runs;
        worker.Add();  // ignored once stopped
        EXPECT_EQ(worker.runs, runs);
    }
    EXPECT_LT(vanetest::CountOpenHandles(), before + 20) << "before=" << before;
}

// Runs one long wait: for a held event, or for an input file that never comes.
class BlockingWorker : public CMyThread {
public:
    ~BlockingWorker() override { Stop(); }
    CScopedHandle entered{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    CScopedHandle release{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    std::wstring missingInput;
    std::atomic<int> waitResult{-1};

protected:
    void Run() override
    {
        SetEvent(entered.Get());
        if (!missingInput.empty())
            waitResult = WaitForInputFile(missingInput, 600000, StopEvent()) ? 1 : 0;
        else
            WaitForSingleObject(release.Get(), 60000);
    }
};

TEST(MyThread, StopEndsTheWaitForAnInputFileAtOnce)
{
    // The wait for a speech input used to sleep in a loop that nothing could
    // interrupt: a stop had to wait for the whole limit.
    BlockingWorker worker;
    worker.missingInput = L"Z:\\nonexistent-vane-folder\\never.wav";
    ASSERT_TRUE(worker.Start());
    worker.Trigger();
    ASSERT_EQ(WaitForSingleObject(worker.entered.Get(), 10000), WAIT_OBJECT_0);
    const ULONGLONG start = GetTickCount64();
    EXPECT_TRUE(worker.Stop());
    EXPECT_LT(GetTickCount64() - start, static_cast<ULONGLONG>(CMyThread::kStopWaitMs));
    EXPECT_EQ(worker.waitResult, 0);
}

TEST(MyThread, AStopThatGivesUpSaysSoAndTheWorkerEndsLater)
{
    BlockingWorker worker;
    ASSERT_TRUE(worker.Start());
    worker.Trigger();
    ASSERT_EQ(WaitForSingleObject(worker.entered.Get(), 10000), WAIT_OBJECT_0);
    GLogTest::StartCapture();
    EXPECT_FALSE(worker.Stop(100));
    GLogTest::StopCapture();
    bool logged = false;
    for (const std::string& line : GLogTest::TakeCaptured())
        logged = logged || line.find("CMyThread::Stop: thread did not end within 100 ms") != std::string::npos;
    EXPECT_TRUE(logged);
    SetEvent(worker.release.Get());
    EXPECT_TRUE(worker.Stop());
}

}  // namespace
