// The UI-thread task queue: tasks from many threads run once each in order,
// under plain message loops too; dropped tasks are freed and logged; a task
// whose wake-up post failed waits for the next wake-up; messages
// from another process run nothing and free nothing.
#include "common/ui_task_queue.h"

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/glog/glog_test_hooks.h"
#include "tests/support/peer_process.h"
#include "tests/support/test_env.h"

namespace {

const unsigned kWaitMs = 60000;  // ends as soon as the work is done

bool Logged(const std::vector<std::string>& lines, const std::string& text)
{
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// An object that tasks hold; counts the real tasks that used it.
struct CTracked {
    std::atomic<int>* ran;
};

class UiTaskQueueTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Queue().Init()); }
    void TearDown() override { GLogTest::StopCapture(); }
    static CUiTaskQueue& Queue() { return CUiTaskQueue::GetInstance(); }
};

}  // namespace

TEST_F(UiTaskQueueTest, TasksFromSeveralThreadsRunOnceInOrderPerThreadEvenAcrossANestedLoop)
{
    const int kThreads = 4, kPerThread = 300;
    std::vector<std::pair<int, int>> seen;  // (thread, sequence), touched on the UI thread only
    std::atomic<int> offUi{0};
    HANDLE allPosted = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The first task runs a nested message loop until every thread has posted
    // everything: the tasks that run inside it must still keep their order.
    ASSERT_TRUE(Queue().Post("test nested", [&] {
        vanetest::WaitUntil([&] { return WaitForSingleObject(allPosted, 0) == WAIT_OBJECT_0; }, kWaitMs);
    }));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                EXPECT_TRUE(Queue().Post("test worker", [&, t, i] {
                    offUi += Queue().IsUiThread() ? 0 : 1;
                    seen.emplace_back(t, i);
                }));
            }
        });
    }
    for (auto& th : threads)
        th.join();
    SetEvent(allPosted);
    EXPECT_TRUE(vanetest::WaitUntil([&] { return seen.size() >= size_t(kThreads * kPerThread); }, kWaitMs));
    vanetest::WaitUntil([] { return false; }, 50);  // nothing more may come
    CloseHandle(allPosted);
    ASSERT_EQ(size_t(kThreads * kPerThread), seen.size());
    std::vector<int> next(kThreads, 0);
    for (auto& s : seen) {
        ASSERT_EQ(next[s.first], s.second) << "thread " << s.first;
        ++next[s.first];
    }
    EXPECT_EQ(0, offUi.load());
}

TEST_F(UiTaskQueueTest, PlainMessageLoopsRunTheTasks)
{
    // A kit-less program's loops: one that only dispatches, and one that does
    // its own work when idle and then sleeps until any message comes.
    struct Case {
        const char* name;
        void (*loop)();
    } cases[] = {
        {"GetMessage/DispatchMessage",
         [] {
             MSG msg;
             while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
                 TranslateMessage(&msg);
                 DispatchMessageW(&msg);
             }
         }},
        {"work when idle, then wait for messages",
         [] {
             for (;;) {
                 MSG msg;
                 while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                     if (msg.message == WM_QUIT)
                         return;
                     DispatchMessageW(&msg);
                 }
                 // the program's idle work would be here
                 MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT);
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<DWORD> ranOn{0};
        std::thread worker([&] {
            Sleep(50);  // the loop is waiting by now (or soon): the post must wake it
            Queue().Post("test loop", [&] {
                ranOn = GetCurrentThreadId();
                PostQuitMessage(0);
            });
        });
        c.loop();  // ends only when the task ran
        worker.join();
        EXPECT_EQ(GetCurrentThreadId(), ranOn.load());
    }
}

TEST_F(UiTaskQueueTest, TaskForATargetThatWentIsDroppedAndLogged)
{
    GLogTest::StartCapture();
    auto target = std::make_shared<int>(0);
    int otherRuns = 0;
    bool targetAlive = true;
    ASSERT_TRUE(Queue().PostFor<int>("test weak", target, [](int& v) { ++v; }));
    ASSERT_TRUE(Queue().Post(
        "test check", [&] { ++otherRuns; }, [&] { return targetAlive; }));
    std::weak_ptr<int> weak = target;
    target.reset();  // gone before the UI thread gets to the queue
    targetAlive = false;
    bool marker = false;
    ASSERT_TRUE(Queue().Post("test marker", [&] { marker = true; }));
    ASSERT_TRUE(vanetest::WaitUntil([&] { return marker; }, kWaitMs));
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(0, otherRuns);
    auto lines = GLogTest::TakeCaptured();
    EXPECT_TRUE(Logged(lines, "target is gone; task dropped, who=test weak"));
    EXPECT_TRUE(Logged(lines, "target is gone; task dropped, who=test check"));
}

TEST_F(UiTaskQueueTest, PostsToAClosedQueueOrAGoneWindowAreDroppedFreedAndLogged)
{
    struct Case {
        const char* name;
        void (*close)();
        const char* logged;
    } cases[] = {
        {"closed", [] { CUiTaskQueue::GetInstance().Exit(); }, "queue closed; task dropped, who=test dropped"},
        {"window destroyed", [] { DestroyWindow(CUiTaskQueue::GetInstance().GetWindow()); },
         "the queue's window is gone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Queue().Init());
        GLogTest::StartCapture();
        c.close();
        auto held = std::make_shared<int>(7);
        std::weak_ptr<int> weak = held;
        bool ran = false;
        EXPECT_FALSE(Queue().Post("test dropped", [held, &ran] { ran = true; }));
        held.reset();
        EXPECT_TRUE(weak.expired()) << "a dropped task must be freed, not kept";
        EXPECT_TRUE(Logged(GLogTest::TakeCaptured(), c.logged));
        vanetest::WaitUntil([] { return false; }, 50);
        EXPECT_FALSE(ran);
        EXPECT_FALSE(Queue().IsOpen());
        EXPECT_FALSE(IsUiThread());
        // opened again, it works
        ASSERT_TRUE(Queue().Init());
        ASSERT_TRUE(Queue().Post("test again", [&ran] { ran = true; }));
        EXPECT_TRUE(vanetest::WaitUntil([&] { return ran; }, kWaitMs));
    }
}

namespace {

BOOL WINAPI FailingPost(HWND, UINT, WPARAM, LPARAM)
{
    SetLastError(ERROR_NOT_ENOUGH_QUOTA);  // what a full message queue answers
    return FALSE;
}

size_t CountLogged(const std::vector<std::string>& lines, const std::string& text)
{
    size_t count = 0;
    for (const std::string& line : lines)
        count += line.find(text) != std::string::npos ? 1 : 0;
    return count;
}

}  // namespace

// A wake-up post that fails (the thread's message queue is full) must not lose
// the task: it stays queued and runs, in order, at the next wake-up. The
// failure is logged once per burst of failed posts.
TEST_F(UiTaskQueueTest, TaskWhoseWakeUpPostFailedRunsAtTheNextWakeUp)
{
    struct Reset {
        ~Reset() { CUiTaskQueue::GetInstance().SetWakePosterForTest(nullptr); }
    } reset;
    GLogTest::StartCapture();
    for (int burst = 0; burst < 2; ++burst) {
        SCOPED_TRACE(burst);
        std::vector<int> ran;
        Queue().SetWakePosterForTest(&FailingPost);
        std::thread worker([&] {
            for (int i = 0; i < 3; ++i)
                EXPECT_TRUE(Queue().Post("test kept", [&ran, i] { ran.push_back(i); })) << "a kept task is queued";
        });
        worker.join();
        vanetest::WaitUntil([] { return false; }, 50);  // no wake-up went out: nothing runs
        EXPECT_TRUE(ran.empty());
        Queue().SetWakePosterForTest(nullptr);
        ASSERT_TRUE(Queue().Post("test next", [&ran] { ran.push_back(3); }));
        ASSERT_TRUE(vanetest::WaitUntil([&] { return ran.size() == 4; }, kWaitMs)) << ran.size();
        EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), ran);
        EXPECT_EQ(1u, CountLogged(GLogTest::TakeCaptured(), "wake-up not posted"));
    }
}

TEST_F(UiTaskQueueTest, MessagesFromAnotherProcessRunNothingAndFreeNothing)
{
    // A task that holds an object stays queued while another program posts and
    // sends our window wake-ups whose parameters carry that object's address
    // and garbage, and a close. A receiver that trusted the message would free
    // or run something; ours only runs what we queued.
    std::atomic<int> ran{0};
    auto held = std::make_shared<CTracked>(CTracked{&ran});
    std::weak_ptr<CTracked> weak = held;
    wchar_t hex[32];
    swprintf(hex, 32, L"%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(held.get())));
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring dir(self);
    dir.resize(dir.find_last_of(L"\\/") + 1);
    DWORD pid = 0;
    HANDLE process =
        vanetest::StartProgram(dir + L"ui_task_poker.exe", std::to_wstring(GetCurrentProcessId()) + L" " + hex, &pid);
    ASSERT_NE(process, nullptr) << "error " << GetLastError();
    // Our messages are pumped meanwhile: the other program's sends wait for us.
    EXPECT_TRUE(vanetest::WaitForProcessEnd(process, kWaitMs)) << vanetest::DescribeProcess(process, pid);
    DWORD code = 99;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    EXPECT_EQ(0u, code) << "1: the queue window was not found; 3: a message did not go out";
    vanetest::WaitUntil([] { return false; }, 100);  // anything the messages caused has run
    EXPECT_EQ(0, ran.load());
    EXPECT_FALSE(weak.expired());
    EXPECT_TRUE(IsWindow(Queue().GetWindow())) << "a close from elsewhere must not end the queue";
    // the queue still works, and a real task with the object runs once
    ASSERT_TRUE(Queue().Post("test real", [held] { ++*held->ran; }));
    held.reset();
    EXPECT_TRUE(vanetest::WaitUntil([&] { return ran.load() == 1; }, kWaitMs));
    vanetest::WaitUntil([] { return false; }, 50);
    EXPECT_EQ(1, ran.load());
    EXPECT_TRUE(weak.expired());
}

TEST_F(UiTaskQueueTest, UiOnlyCallsOffTheUiThreadAreLogged)
{
    GLogTest::StartCapture();
    EXPECT_TRUE(IsUiThread());
    EXPECT_FALSE(LogIfOffUiThread("Test::OnUi"));
    bool offResult = false, offIsUi = true;
    std::thread worker([&] {
        offIsUi = IsUiThread();
        offResult = LogIfOffUiThread("Test::OffUi");
    });
    worker.join();
    EXPECT_FALSE(offIsUi);
    EXPECT_TRUE(offResult);
    auto lines = GLogTest::TakeCaptured();
    EXPECT_TRUE(Logged(lines, "Test::OffUi: called off the UI thread"));
    EXPECT_FALSE(Logged(lines, "Test::OnUi"));
}
