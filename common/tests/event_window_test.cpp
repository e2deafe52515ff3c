// The hidden event window under the UI-task queue and the SDK event sinks:
// records from other threads reach the window's thread once each, in order;
// a record whose post failed comes back to its sender; a wake-up's parameters
// are never read; a window left behind on its thread reaches nothing once its
// object went.
#include "common/event_window.h"

#include <windows.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_env.h"

namespace {

const unsigned kWaitMs = 60000;  // ends as soon as the work is done
const UINT kWake = WM_APP + 7;
std::atomic<int> g_freed{0};

struct CCounted {
    int value = 0;
    ~CCounted() { ++g_freed; }
};

class CTestEventWindow : public AEventQueueWindow<std::unique_ptr<CCounted>> {
public:
    explicit CTestEventWindow(Kind kind, bool ignoreClose = true)
        : AEventQueueWindow(Options{"VaneEventWindowTest", kind, ignoreClose, "CTestEventWindow"})
    {
    }
    ~CTestEventWindow() override { Close(); }
    bool Open()
    {
        HWND hwnd = MakeWindow();
        std::lock_guard<std::mutex> hold(m_lock);
        SetHwndLocked(hwnd);
        return hwnd != nullptr;
    }
    void Close()
    {
        std::deque<std::unique_ptr<CCounted>> dropped;
        HWND hwnd = nullptr;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            hwnd = DetachLocked(dropped);
        }
        if (hwnd)
            DestroyMadeWindow(hwnd);
    }
    // False: the record came back and is freed here.
    bool Send(int value)
    {
        auto record = std::make_unique<CCounted>();
        record->value = value;
        return Push(kWake, record);
    }

    std::vector<int> seen;  // on the window's thread
    std::atomic<int> wakes{0};
    DWORD wakeThread = 0;

protected:
    bool IsWakeMessage(UINT msg) const override { return msg == kWake; }
    void OnWake(UINT) override
    {
        ++wakes;
        wakeThread = GetCurrentThreadId();
        std::unique_ptr<CCounted> record;
        while (PopFront(record))
            seen.push_back(record->value);
    }
};

BOOL WINAPI FailingPost(HWND, UINT, WPARAM, LPARAM)
{
    SetLastError(ERROR_NOT_ENOUGH_QUOTA);
    return FALSE;
}

// Says it posted, and posts nothing.
BOOL WINAPI SilentPost(HWND, UINT, WPARAM, LPARAM) { return TRUE; }

}  // namespace

TEST(EventWindow, RecordsFromOtherThreadsArriveOnTheWindowThreadOnceInOrder)
{
    for (auto kind : {AHiddenEventWindow::Kind::kMessageOnly, AHiddenEventWindow::Kind::kHiddenTopLevel}) {
        SCOPED_TRACE(kind == AHiddenEventWindow::Kind::kMessageOnly ? "message-only" : "top-level");
        g_freed = 0;
        CTestEventWindow window(kind);
        ASSERT_TRUE(window.Open());
        EXPECT_EQ(IsWindowVisible(window.GetHwnd()), FALSE);
        const int kCount = 200;
        std::thread worker([&] {
            for (int i = 0; i < kCount; ++i)
                EXPECT_TRUE(window.Send(i));
        });
        worker.join();
        ASSERT_TRUE(vanetest::WaitUntil([&] { return window.seen.size() == size_t(kCount); }, kWaitMs))
            << window.seen.size();
        for (int i = 0; i < kCount; ++i)
            ASSERT_EQ(i, window.seen[i]);
        EXPECT_EQ(GetCurrentThreadId(), window.wakeThread);
        EXPECT_EQ(kCount, g_freed.load());
        EXPECT_EQ(0u, window.QueuedCount());
    }
}

TEST(EventWindow, ARecordWhosePostFailedOrThatHasNoWindowComesBack)
{
    g_freed = 0;
    CTestEventWindow window(AHiddenEventWindow::Kind::kMessageOnly);
    EXPECT_FALSE(window.Send(1)) << "no window yet";
    EXPECT_EQ(1, g_freed.load());
    ASSERT_TRUE(window.Open());
    window.SetWakePosterForTest(&FailingPost);
    EXPECT_FALSE(window.Send(2));
    EXPECT_EQ(ERROR_NOT_ENOUGH_QUOTA, GetLastError());
    EXPECT_EQ(2, g_freed.load()) << "the record came back and went with the sender";
    EXPECT_EQ(0u, window.QueuedCount()) << "nothing stays queued for a wake-up that never comes";
    window.SetWakePosterForTest(nullptr);
    EXPECT_TRUE(window.Send(3));
    ASSERT_TRUE(vanetest::WaitUntil([&] { return window.seen.size() == 1; }, kWaitMs));
    EXPECT_EQ(3, window.seen[0]);
    // Closing frees what is still queued.
    window.SetWakePosterForTest(&SilentPost);
    EXPECT_TRUE(window.Send(4));
    EXPECT_EQ(1u, window.QueuedCount());
    window.Close();
    EXPECT_EQ(4, g_freed.load());
}

// Wake-ups with made-up parameters (an address of a live record among them):
// only what was queued is handed out, and nothing is freed on their word.
TEST(EventWindow, AWakeUpsParametersAreNeverRead)
{
    g_freed = 0;
    CTestEventWindow window(AHiddenEventWindow::Kind::kHiddenTopLevel);
    ASSERT_TRUE(window.Open());
    auto held = std::make_unique<CCounted>();
    const WPARAM made[] = {0, 1, static_cast<WPARAM>(-1), reinterpret_cast<WPARAM>(held.get())};
    for (WPARAM wp : made)
        ASSERT_TRUE(PostMessageA(window.GetHwnd(), kWake, wp, static_cast<LPARAM>(wp)));
    EXPECT_TRUE(window.Send(5));
    ASSERT_TRUE(vanetest::WaitUntil([&] { return !window.seen.empty(); }, kWaitMs));
    ASSERT_TRUE(vanetest::WaitUntil([&] { return window.wakes >= 5; }, kWaitMs));
    EXPECT_EQ(std::vector<int>{5}, window.seen);
    EXPECT_EQ(1, g_freed.load()) << "only the queued record was freed";
}

TEST(EventWindow, ACloseFromElsewhereEndsTheWindowOnlyWhenTheOwnerAllows)
{
    for (bool ignoreClose : {true, false}) {
        SCOPED_TRACE(ignoreClose ? "ignores close" : "default close");
        CTestEventWindow window(AHiddenEventWindow::Kind::kHiddenTopLevel, ignoreClose);
        ASSERT_TRUE(window.Open());
        const HWND hwnd = window.GetHwnd();
        ASSERT_TRUE(PostMessageA(hwnd, WM_CLOSE, 0, 0));
        EXPECT_TRUE(window.Send(6));  // the close message is handled before this wake-up
        ASSERT_TRUE(vanetest::WaitUntil([&] { return !window.seen.empty() || !IsWindow(hwnd); }, kWaitMs));
        EXPECT_EQ(ignoreClose, IsWindow(hwnd) != FALSE);
    }
}

// An object that goes on another thread than its window's cannot destroy the
// window: the window stays, unlinked, and a wake-up there reaches nothing.
TEST(EventWindow, AWindowLeftOnItsThreadReachesNothingOnceItsObjectWent)
{
    g_freed = 0;
    auto window = std::make_unique<CTestEventWindow>(AHiddenEventWindow::Kind::kHiddenTopLevel);
    ASSERT_TRUE(window->Open());
    const HWND hwnd = window->GetHwnd();
    EXPECT_TRUE(window->Send(7));  // queued; freed with the object
    std::thread([&] { window.reset(); }).join();
    EXPECT_EQ(1, g_freed.load());
    ASSERT_TRUE(IsWindow(hwnd));
    // A wake-up there, then one to a live window of this thread: once the
    // second is handled, the first was dispatched (a link left behind would
    // have called into the freed object).
    CTestEventWindow probe(AHiddenEventWindow::Kind::kMessageOnly);
    ASSERT_TRUE(probe.Open());
    ASSERT_TRUE(PostMessageA(hwnd, kWake, 0, 0));
    EXPECT_TRUE(probe.Send(8));
    ASSERT_TRUE(vanetest::WaitUntil([&] { return !probe.seen.empty(); }, kWaitMs));
    EXPECT_EQ(0, GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    DestroyWindow(hwnd);
}
