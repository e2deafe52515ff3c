// The capture-source list on the real display (Xvfb, one screen): this test's
// own windows of each kind the list leaves out, and one plain window painted a
// known colour, which must be listed with that colour in its thumbnail.
#include "media/capture_source_list.h"

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/system_utils.h"
#include "media/tests/rtm_test_support.h"

namespace {

const COLORREF kColour = RGB(0x20, 0xC0, 0x40);
const int kThumbWidth = 160;
const int kThumbHeight = 120;

void RegisterClassNamed(const wchar_t* name, HBRUSH brush)
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = brush;
    wc.lpszClassName = name;
    RegisterClassW(&wc);
}

HWND Make(const wchar_t* className, const wchar_t* title, DWORD style, DWORD exStyle = 0, HWND owner = nullptr,
          int x = 40)
{
    return CreateWindowExW(exStyle, className, title, style, x, 40, 320, 240, owner, nullptr, GetModuleHandleW(nullptr),
                           nullptr);
}

// Whether the centre pixel of the thumbnail has the colour (within a small
// margin for scaling).
bool CentreHasColour(const CaptureWndInfo& info)
{
    const auto& bitmap = info.thumbnail.bitmap;
    if (!bitmap || !bitmap->GetData() || bitmap->GetWidth() <= 0 || bitmap->GetHeight() <= 0)
        return false;
    const int x = bitmap->GetWidth() / 2;
    const int y = bitmap->GetHeight() / 2;
    const unsigned char* pixel = bitmap->GetData() + (static_cast<size_t>(y) * bitmap->GetWidth() + x) * 4;
    auto close = [](int a, int b) { return a - b <= 8 && b - a <= 8; };
    return close(pixel[0], GetBValue(kColour)) && close(pixel[1], GetGValue(kColour)) &&
        close(pixel[2], GetRValue(kColour));
}

std::shared_ptr<CaptureWndInfo> Find(const CCaptureList& list, HWND window)
{
    for (auto& info : list)
        if (info->window == window)
            return info;
    return nullptr;
}

// Refreshes on a worker thread, as the selection dialog does, while this
// thread keeps its windows answering.
void RefreshOnWorker()
{
    std::atomic<bool> done{false};
    std::thread worker([&] {
        CCaptureSourceList::GetInstance().Refresh();
        done = true;
    });
    vanetest::WaitUntil([&] { return done.load(); }, 60000);
    worker.join();
}

TEST(CaptureSourceList, ListsPlainWindowsWithTheirPictureAndLeavesOutTheOthers)
{
    auto host = std::make_shared<CTestMediaHost>();
    SetMediaHost(host);
    HBRUSH brush = CreateSolidBrush(kColour);
    RegisterClassNamed(L"VaneCaptureTest", brush);
    RegisterClassNamed(L"Progman", brush);
    RegisterClassNamed(L"ApplicationFrameWindow", brush);
    RegisterClassNamed(L"Windows.UI.Core.CoreWindow", brush);

    const DWORD shown = WS_POPUP | WS_VISIBLE;
    HWND good = Make(L"VaneCaptureTest", L"Capture good", shown);
    HWND untitled = Make(L"VaneCaptureTest", L"", shown, 0, nullptr, 400);
    HWND hidden = Make(L"VaneCaptureTest", L"Capture hidden", WS_POPUP, 0, nullptr, 400);
    HWND minimised = Make(L"VaneCaptureTest", L"Capture minimised", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, nullptr, 400);
    ShowWindow(minimised, SW_MINIMIZE);
    HWND owned = Make(L"VaneCaptureTest", L"Capture owned", shown, 0, good, 400);
    HWND ownedApp = Make(L"VaneCaptureTest", L"Capture owned app", shown, WS_EX_APPWINDOW, good, 800);
    HWND button = Make(L"Button", L"Capture button", shown, 0, nullptr, 400);
    HWND progman = Make(L"Progman", L"Capture desktop", shown, 0, nullptr, 400);
    HWND frame = Make(L"ApplicationFrameWindow", L"Capture store frame", shown, 0, nullptr, 1200);
    HWND core = Make(L"Windows.UI.Core.CoreWindow", L"Capture store core", shown, 0, nullptr, 1200);
    for (HWND window : {good, untitled, hidden, minimised, owned, ownedApp, button, progman, frame, core})
        ASSERT_NE(window, nullptr);
    // The good window on top, away from the others' places.
    SetWindowPos(good, HWND_TOPMOST, 40, 40, 320, 240, SWP_SHOWWINDOW);

    // The filter, with both answers of the version check.
    struct Case {
        HWND window;
        bool before8;
        bool from8;
    } cases[] = {{good, true, true},    {untitled, false, false}, {hidden, false, false}, {minimised, false, false},
                 {owned, false, false}, {ownedApp, true, true},   {button, false, false}, {progman, false, false},
                 {frame, true, false},  {core, true, false}};
    for (const Case& c : cases) {
        wchar_t title[64] = {};
        GetWindowTextW(c.window, title, 64);
        SCOPED_TRACE(testing::Message() << "window \"" << std::string(title, title + wcslen(title)) << "\"");
        EXPECT_EQ(IsCapturableWindow(c.window, false), c.before8);
        EXPECT_EQ(IsCapturableWindow(c.window, true), c.from8);
        EXPECT_EQ(IsCapturableWindow(c.window), IsWin8OrLater() ? c.from8 : c.before8);
    }

    CCaptureSourceList& list = CCaptureSourceList::GetInstance();
    list.SetThumbWidth(kThumbWidth);
    list.SetThumbHeight(kThumbHeight);
    // Paints can be late under a loaded display: ask again until the picture
    // shows the colour.
    std::shared_ptr<CaptureWndInfo> entry;
    const bool painted = vanetest::WaitUntil(
        [&] {
            RedrawWindow(good, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
            RefreshOnWorker();
            entry = Find(list.GetWindowList(), good);
            return entry && CentreHasColour(*entry);
        },
        30000);
    ASSERT_NE(entry, nullptr) << "the plain window is not listed";
    EXPECT_TRUE(painted) << "the thumbnail lacks the window's colour";
    EXPECT_EQ(entry->kind, 1);
    EXPECT_EQ(entry->title, L"Capture good");
    EXPECT_EQ(entry->label, L"[media_capture_source_test.exe]:");
    ASSERT_NE(entry->thumbnail.bitmap, nullptr);
    EXPECT_LE(entry->thumbnail.bitmap->GetWidth(), kThumbWidth);
    EXPECT_LE(entry->thumbnail.bitmap->GetHeight(), kThumbHeight);
    EXPECT_EQ(entry->thumbnail.rect.left, 40);
    EXPECT_EQ(entry->thumbnail.rect.top, 40);

    const CCaptureList windows = list.GetWindowList();
    EXPECT_NE(Find(windows, ownedApp), nullptr);
    for (HWND left : {untitled, hidden, minimised, owned, button, progman})
        EXPECT_EQ(Find(windows, left), nullptr);
    EXPECT_EQ(Find(windows, frame) != nullptr, !IsWin8OrLater());

    // One display on the test screen, named through the resource format.
    const CCaptureList screens = list.GetScreenList();
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(screens[0]->kind, 0);
    EXPECT_EQ(screens[0]->title, L"Screen 1");
    EXPECT_EQ(screens[0]->window, nullptr);
    ASSERT_NE(screens[0]->thumbnail.bitmap, nullptr);
    EXPECT_LE(screens[0]->thumbnail.bitmap->GetWidth(), kThumbWidth);

    // Handed-out entries stay valid after the list is emptied.
    list.Clear();
    EXPECT_TRUE(list.GetWindowList().empty());
    EXPECT_EQ(entry->title, L"Capture good");

    for (HWND window : {core, frame, progman, button, ownedApp, owned, minimised, hidden, untitled, good})
        DestroyWindow(window);
    DeleteObject(brush);
    SetMediaHost(nullptr);
}

// Regression: Refresh held the lock while it read the titles, and reading a
// title sends a message to the window's thread; a UI thread that asked for the
// lists meanwhile waited for the lock and never answered, so both hung.
// Reading the lists during a refresh now returns at once.
TEST(CaptureSourceList, ReadingTheListsDuringARefreshDoesNotWaitForIt)
{
    RegisterClassNamed(L"VaneCaptureTest", static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    HWND window = Make(L"VaneCaptureTest", L"Capture reader", WS_POPUP | WS_VISIBLE);
    ASSERT_NE(window, nullptr);
    CCaptureSourceList& list = CCaptureSourceList::GetInstance();
    std::atomic<bool> done{false};
    std::thread worker([&] {
        list.Refresh();
        done = true;
    });
    for (int round = 0; round < 100 && !done; ++round) {
        list.GetWindowList();  // without pumping, as a UI handler would
        list.GetScreenList();
        vanetest::WaitUntil([&] { return done.load(); }, 20);
    }
    EXPECT_TRUE(vanetest::WaitUntil([&] { return done.load(); }, 60000));
    worker.join();
    EXPECT_NE(Find(list.GetWindowList(), window), nullptr);
    DestroyWindow(window);
}

TEST(CaptureSourceList, ScreenNameFormatAndProcessPath)
{
    EXPECT_EQ(CCaptureSourceList::FormatScreenName(L"Screen %s", 2), L"Screen 2");
    EXPECT_EQ(CCaptureSourceList::FormatScreenName(L"%s%s%d%n", 3), L"3%s%d%n") << "never a printf format";
    EXPECT_EQ(CCaptureSourceList::FormatScreenName(L"", 1), L"1");
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    EXPECT_EQ(CCaptureSourceList::GetProcessPath(GetCurrentProcessId()), std::wstring(self));
    EXPECT_EQ(CCaptureSourceList::GetProcessPath(0xFFFFFFF0), L"");
}

}  // namespace
