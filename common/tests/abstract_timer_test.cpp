// The one-shot timer: it fires once after its delay, a stop cancels a pending
// delay at once, a stop that gives up waiting keeps the timer alive until its
// thread ends, and start/stop cycles leave no handle open.
#include "common/abstract_timer.h"

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/scoped_handle.h"
#include "platform/glog/glog_test_hooks.h"
#include "tests/support/test_env.h"

namespace {

bool Contains(const std::vector<std::string>& lines, const std::string& text)
{
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// OnTimer can be held inside until the test releases it, and tells the test
// when it has entered; `destroyed` outlives the timer.
class CCountingTimer : public CAbstractTimer {
public:
    explicit CCountingTimer(std::shared_ptr<std::atomic<bool>> destroyed = nullptr) : m_destroyed(destroyed) {}
    ~CCountingTimer() override
    {
        if (m_destroyed)
            *m_destroyed = true;
    }

    std::atomic<int> fired{0};
    bool stopInside = false;
    CScopedHandle entered{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    CScopedHandle release;  // when set, OnTimer waits for it

protected:
    void OnTimer() override
    {
        SetEvent(entered.Get());
        if (release.IsValid())
            WaitForSingleObject(release.Get(), 60000);
        if (stopInside)
            Stop();  // must not wait for its own thread
        ++fired;
    }

private:
    std::shared_ptr<std::atomic<bool>> m_destroyed;
};

}  // namespace

TEST(CAbstractTimer, FiresOnceAfterItsDelay)
{
    GLogTest::StartCapture();
    {
        auto timer = std::make_shared<CCountingTimer>();
        timer->SetTimeout(300);
        const ULONGLONG start = GetTickCount64();
        ASSERT_TRUE(timer->Start());
        EXPECT_FALSE(timer->Start());  // already running
        ASSERT_TRUE(vanetest::WaitUntil([&] { return !timer->IsRunning(); }, 10000));
        EXPECT_EQ(timer->fired, 1);
        EXPECT_GE(GetTickCount64() - start, 290u);
        EXPECT_TRUE(timer->Stop());
    }
    GLogTest::StopCapture();
    const std::vector<std::string> lines = {"AbstractTimer::TimerLoopThread: timer started!",
                                            "AbstractTimer::TimerLoopThread: timer completed!"};
    EXPECT_EQ(GLogTest::TakeCaptured(), lines);

    // A timer that is not owned through std::shared_ptr could be freed under
    // its thread: it is refused.
    CCountingTimer unowned;
    GLogTest::StartCapture();
    EXPECT_FALSE(unowned.Start());
    GLogTest::StopCapture();
    EXPECT_TRUE(Contains(GLogTest::TakeCaptured(), "CAbstractTimer::Start: the timer is not owned"));
}

TEST(CAbstractTimer, StopCancelsALongDelayAtOnceAndCyclesLeaveNoHandles)
{
    // Before the change the thread polled with Sleep; now the stop event ends
    // the wait itself, so 100 cycles of a 60 s timer take no time.
    const DWORD before = vanetest::CountOpenHandles();
    const ULONGLONG start = GetTickCount64();
    for (int cycle = 0; cycle < 100; ++cycle) {
        auto timer = std::make_shared<CCountingTimer>();
        timer->SetTimeout(60000);
        ASSERT_TRUE(timer->Start());
        ASSERT_TRUE(timer->Stop());
        EXPECT_FALSE(timer->IsRunning());
        EXPECT_EQ(timer->fired, 0);
    }
    EXPECT_LT(GetTickCount64() - start, 30000u);
    EXPECT_LT(vanetest::CountOpenHandles(), before + 20) << "before=" << before;

    // One object started again and again keeps one thread handle at most.
    auto reused = std::make_shared<CCountingTimer>();
    reused->SetTimeout(0);
    for (int cycle = 0; cycle < 20; ++cycle) {
        ASSERT_TRUE(reused->Start());
        ASSERT_TRUE(vanetest::WaitUntil([&] { return !reused->IsRunning(); }, 10000));
    }
    EXPECT_TRUE(reused->Stop());
    EXPECT_EQ(reused->fired, 20);
    reused.reset();
    EXPECT_LT(vanetest::CountOpenHandles(), before + 20) << "before=" << before;
}

TEST(CAbstractTimer, AStopThatGivesUpLogsAndKeepsTheTimerAlive)
{
    // Stop used to wait without limit; a bounded stop must not let the owner
    // free the timer under a running OnTimer.
    auto destroyed = std::make_shared<std::atomic<bool>>(false);
    auto timer = std::make_shared<CCountingTimer>(destroyed);
    timer->release.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    HANDLE release = timer->release.Get();
    timer->SetTimeout(0);
    ASSERT_TRUE(timer->Start());
    ASSERT_EQ(WaitForSingleObject(timer->entered.Get(), 10000), WAIT_OBJECT_0);

    GLogTest::StartCapture();
    EXPECT_FALSE(timer->Stop(100));
    GLogTest::StopCapture();
    EXPECT_TRUE(Contains(GLogTest::TakeCaptured(), "CAbstractTimer::Stop: thread did not end within 100 ms"));

    // The owner lets go; the thread still holds the timer.
    timer.reset();
    EXPECT_FALSE(*destroyed);
    SetEvent(release);  // the event belongs to the timer, which is alive until OnTimer returns
    EXPECT_TRUE(vanetest::WaitUntil([&] { return destroyed->load(); }, 10000));
}

TEST(CAbstractTimer, StopInsideOnTimerDoesNotWaitForItself)
{
    auto timer = std::make_shared<CCountingTimer>();
    timer->stopInside = true;
    timer->SetTimeout(0);
    ASSERT_TRUE(timer->Start());
    EXPECT_TRUE(vanetest::WaitUntil([&] { return timer->fired == 1 && !timer->IsRunning(); }, 10000));
    EXPECT_TRUE(timer->Stop());
}
