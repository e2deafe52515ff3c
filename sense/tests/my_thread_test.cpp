// The worker thread: triggers from several host threads at any moment of a
// run are never lost, and a trigger before Start waits for the owner.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "sense/my_thread.h"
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
    Sleep(100);
    EXPECT_EQ(worker.runs, 0);
    EXPECT_FALSE(worker.IsStarted());
    ASSERT_TRUE(worker.Start());
    ASSERT_TRUE(worker.Start());  // once only
    worker.Trigger();  // what the services' Init does when items wait
    EXPECT_TRUE(vanetest::WaitUntil([&] { return worker.runs == 1; }, 5000));
}

TEST(MyThread, StopEndsTheWorkerWithinItsBound)
{
    CountingWorker worker;
    ASSERT_TRUE(worker.Start());
    EXPECT_TRUE(worker.Stop(3000));
    worker.Add();  // ignored while stopping
    Sleep(100);
    EXPECT_EQ(worker.runs, 0);
}

}  // namespace
