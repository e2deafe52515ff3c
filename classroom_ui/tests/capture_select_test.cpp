// The capture-source picker on the real display with the real enumerator:
// its tabs, its tiles with their thumbnails (a window of a known colour,
// top-most in a corner the picker does not cover), what OK and the close
// buttons give, and quick openings and closings while workers still
// enumerate.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "roomvane/control_center.h"
#include "classroom/room/room_texts.h"
#include "classroom/tests/support/room_test_support.h"
#include "classroom_ui/capture_select_dlg.h"
#include "media/capture_source_list.h"
#include "platform/soui/test_hooks.h"
#include "tests/support/colour_board.h"
#include "tests/support/kit_app.h"
#include "tests/support/test_env.h"

namespace {

const unsigned kWaitMs = 20000;
const COLORREF kColour = RGB(0x20, 0xB0, 0xE0);

SOUI::SApplication& App()
{
    // Created on the first call and shared by all tests of the suite.
    static SOUI::SApplication* app = vanetest::MakeKitApp(vanetest::LoadResourceLibrary());
    return *app;
}

// The tests act on a picker inside its modal loop, but check most results after the loop has
// ended. A fatal assertion inside the callback would only leave the callback, so it stores what it
// saw in locals and returns early when a step fails.
class CapturePicker : public roomtest::CRoomTest {
protected:
    static void SetUpTestSuite()
    {
        App();
        roomtest::CRoomTest::SetUpTestSuite();
    }

    void SetUp() override
    {
        // the controller gives the enumerator the resources' screen names
        ASSERT_NE(CreateController(1), nullptr);
        // Created before any picker opens, so that the enumeration started by the picker can find
        // it.
        m_colour = CreateColourWindow();
        ASSERT_NE(m_colour, nullptr);
    }

    void TearDown() override
    {
        // An answer that no dialog consumed would otherwise be waiting for the first dialog of the
        // next test.
        SOUI::testhooks::PendingAnswers().clear();
        // The handle is null when `SetUp` stopped early, and `TearDown` runs even then.
        if (IsWindow(m_colour))
            DestroyWindow(m_colour);
        // no worker outlives its test
        EXPECT_TRUE(vanetest::WaitUntil([] { return CCaptureSelectDlg::RunningWorkerCount() == 0; }, 60000));
        roomtest::CRoomTest::TearDown();
    }

    static HWND CreateColourWindow()
    {
        return vanetest::CreateColourBoard(L"CapturePickerColour", L"Picker colour board", kColour, 200, 150);
    }

    // Runs a picker modally; `inside` acts on it from within its loop (the
    // picker ends with 2 when it is still open afterwards).
    INT_PTR Run(SOUI::SAutoRefPtr<CCaptureSelectDlg>& picker, std::function<void(CCaptureSelectDlg*)> inside)
    {
        // `Attach` takes over the reference that `new` gives. The caller's pointer keeps the
        // object alive after the loop, so that the selection can still be read.
        picker.Attach(new CCaptureSelectDlg);
        // Must be queued before `DoModal`, which returns only when the dialog has ended. The cast
        // holds because the next dialog to open is this picker.
        SOUI::testhooks::AnswerNextDialog(
            2, [inside](SOUI::SHostDialog* dialog) { inside(static_cast<CCaptureSelectDlg*>(dialog)); });
        return picker->DoModal(nullptr);
    }

    static bool WaitForLists(CCaptureSelectDlg* picker)
    {
        return vanetest::WaitUntil([&] { return !picker->IsBusy(); }, kWaitMs);
    }

    int IndexOfColourWindow(CCaptureSelectDlg* picker)
    {
        // The list may be null, which gives -1 just like a window that is not listed.
        std::shared_ptr<CCaptureList> list = picker->GetWindowsList();
        for (size_t i = 0; list && i < list->size(); ++i)
            if ((*list)[i]->window == m_colour)
                return int(i);
        return -1;
    }

    static bool OkEnabled(CCaptureSelectDlg* picker)
    {
        SOUI::SWindow* ok = picker->FindChildByName(L"btn_selectOk");
        return ok && ok->IsEnabled(TRUE);
    }

    static bool Close(COLORREF a, COLORREF b)
    {
        // Each channel may differ by up to 8 either way. For the green 0xB0 (176), values from 168
        // to 184 pass. The arguments are widened to int, so the differences cannot wrap.
        auto within = [](int x, int y) { return x - y <= 8 && y - x <= 8; };
        return within(GetRValue(a), GetRValue(b)) && within(GetGValue(a), GetGValue(b)) &&
            within(GetBValue(a), GetBValue(b));
    }

    HWND m_colour = nullptr;
};

// Follows the OK button through three stages: lists still loading, lists ready without a tile, and
// a tile selected. The flags start at the opposite of the expected values, so a callback that
// returns early cannot pass unnoticed.
TEST_F(CapturePicker, OpensOnTheApplicationsAndAllowsOkOnlyWithTheListsAndATile)
{
    SOUI::SAutoRefPtr<CCaptureSelectDlg> picker;
    bool okAtOpening = true, okWithoutTile = true, okWithTile = false, listed = false;
    int tabAtOpening = -1;
    bool appChecked = false, screenChecked = true;
    const INT_PTR result = Run(picker, [&](CCaptureSelectDlg* dlg) {
        tabAtOpening = dlg->GetCurrentTab();
        appChecked = dlg->FindChildByName(L"btn_app")->IsChecked() == TRUE;
        screenChecked = dlg->FindChildByName(L"btn_screen")->IsChecked() == TRUE;
        // Has to be read before the wait below, while the lists are still being filled.
        okAtOpening = OkEnabled(dlg);
        if (!WaitForLists(dlg))
            return;
        okWithoutTile = OkEnabled(dlg);
        const int index = IndexOfColourWindow(dlg);
        listed = index >= 0;
        if (!listed)
            return;
        dlg->GetWindowsView()->SetSel(index, TRUE);
        okWithTile = OkEnabled(dlg);
        // Ends the loop with the picker's own result, so the queued answer 2 is not what `Run`
        // returns.
        SOUI::testhooks::ClickByName(*dlg, L"btn_selectOk");
    });
    EXPECT_EQ(CCaptureSelectDlg::kTabApps, tabAtOpening);
    EXPECT_TRUE(appChecked);
    EXPECT_FALSE(screenChecked);
    EXPECT_FALSE(okAtOpening);
    EXPECT_FALSE(okWithoutTile);
    ASSERT_TRUE(listed) << "the colour window is not among the applications";
    EXPECT_TRUE(okWithTile);
    EXPECT_EQ(CCaptureSelectDlg::kResultOk, result);
    std::shared_ptr<CaptureSelectedInfo> selection = picker->GetSelection();
    ASSERT_TRUE(selection);
    // Kind 1 comes with a window handle; the screens test below expects kind 0 with a rectangle.
    EXPECT_EQ(1, selection->kind);
    EXPECT_EQ(m_colour, selection->GetWindow());
}

// The capture leaves the alpha byte 0; copied as it is, the kit would draw
// an empty tile.
TEST_F(CapturePicker, ColourWindowsTileShowsItsColour)
{
    SOUI::SAutoRefPtr<CCaptureSelectDlg> picker;
    bool listed = false, shown = false;
    COLORREF seen = CLR_INVALID;
    BYTE alpha = 0;
    Run(picker, [&](CCaptureSelectDlg* dlg) {
        if (!WaitForLists(dlg))
            return;
        const int index = IndexOfColourWindow(dlg);
        listed = index >= 0;
        SOUI::SWindow* tile = listed ? dlg->GetWindowsView()->GetItemPanel(index) : nullptr;
        auto* image = tile ? tile->FindChildByName2<SOUI::SImageWnd>(L"itemimage") : nullptr;
        if (!image || !image->GetImage())
            return;
        SOUI::IBitmap* bitmap = image->GetImage();
        const auto* pixels = static_cast<const BYTE*>(bitmap->LockPixelBits());
        // Byte offset of the middle pixel, at four bytes per pixel and rows without padding. A 100
        // by 60 bitmap gives (30 * 100 + 50) * 4 = 12200, and the alpha byte is then at 12203.
        const size_t centre = (size_t(bitmap->Height() / 2) * bitmap->Width() + bitmap->Width() / 2) * 4;
        alpha = pixels[centre + 3];
        bitmap->UnlockPixelBits(const_cast<BYTE*>(pixels));
        // scroll the tile into view, then read the screen at the picture's centre
        dlg->GetWindowsView()->SetScrollPos(0);
        const SOUI::CRect rc = dlg->GetWindowsView()->GetItemRect(index);
        // With the view scrolled to 0, the distance from the view's top to the tile's top is the
        // scroll position that brings the tile to the top edge. A view at 60 and a tile at 360
        // give 300.
        if (rc.top >= 0)
            dlg->GetWindowsView()->SetScrollPos(rc.top - dlg->GetWindowsView()->GetWindowRect().top);
        // The screen catches up with the scrolling only after a repaint, so the pixel is read
        // repeatedly. The picture's centre is worked out anew each time because scrolling moves
        // the tile.
        shown = vanetest::WaitUntil(
            [&] {
                const SOUI::CPoint at = image->GetWindowRect().CenterPoint();
                seen = SOUI::testhooks::ScreenPixel(dlg->m_hWnd, at.x, at.y);
                return Close(seen, kColour);
            },
            kWaitMs);
    });
    ASSERT_TRUE(listed);
    EXPECT_EQ(0xFF, alpha);
    EXPECT_TRUE(shown) << "the tile's centre shows 0x" << std::hex << seen;
}

TEST_F(CapturePicker, ScreensTabRefillsWithoutEnumeratingAndGivesTheScreensArea)
{
    SOUI::SAutoRefPtr<CCaptureSelectDlg> picker;
    bool ready = false, sameRecords = false, onlyScreens = false, backToApps = false;
    std::wstring title, tileText;
    int refreshesBefore = 0, refreshesAfter = 0;
    const INT_PTR result = Run(picker, [&](CCaptureSelectDlg* dlg) {
        // Waiting for the workers as well as the lists keeps a late refresh from being counted as
        // the one caused by the tab click.
        if (!WaitForLists(dlg) ||
            !vanetest::WaitUntil([] { return CCaptureSelectDlg::RunningWorkerCount() == 0; }, kWaitMs))
            return;
        // A copy of the list that holds the same record pointers, so comparing its first entry
        // with the picker's later shows whether the record itself was reused.
        const CCaptureList before = CCaptureSourceList::GetInstance().GetScreenList();
        refreshesBefore = CCaptureSelectDlg::RefreshCount();
        SOUI::testhooks::ClickByName(*dlg, L"btn_screen");
        // Also waits for a non-empty list, which the accesses to entry 0 below rely on.
        ready = vanetest::WaitUntil(
            [&] { return CCaptureSelectDlg::RefreshCount() > refreshesBefore && dlg->GetScreensList()->size() > 0; },
            kWaitMs);
        if (!ready)
            return;
        refreshesAfter = CCaptureSelectDlg::RefreshCount();
        // the same records: no new enumeration ran
        sameRecords = before.size() == dlg->GetScreensList()->size() && before[0] == (*dlg->GetScreensList())[0] &&
            CCaptureSelectDlg::RunningWorkerCount() == 0;
        // Tab 0 is the screens tab. The view and the checked button are tested for both tabs, so a
        // half-finished switch fails.
        onlyScreens = dlg->GetCurrentTab() == 0 && dlg->GetScreensView()->IsVisible(TRUE) &&
            !dlg->GetWindowsView()->IsVisible(TRUE) && dlg->FindChildByName(L"btn_screen")->IsChecked() &&
            !dlg->FindChildByName(L"btn_app")->IsChecked();
        title = (*dlg->GetScreensList())[0]->title;
        // If the tile or its text is missing, `tileText` stays empty and the comparison with the
        // expected title fails.
        if (SOUI::SWindow* tile = dlg->GetScreensView()->GetItemPanel(0))
            if (SOUI::SWindow* text = tile->FindChildByName(L"itemtext"))
                tileText = text->GetWindowText().c_str();
        // there and back: only the applications again
        SOUI::testhooks::ClickByName(*dlg, L"btn_app");
        // Going back is checked by visibility only; the refresh count was taken before this click,
        // so later switches do not affect it.
        backToApps = vanetest::WaitUntil(
            [&] { return dlg->GetWindowsView()->IsVisible(TRUE) && !dlg->GetScreensView()->IsVisible(TRUE); }, kWaitMs);
        SOUI::testhooks::ClickByName(*dlg, L"btn_screen");
        vanetest::WaitUntil([&] { return dlg->GetScreensView()->IsVisible(TRUE); }, kWaitMs);
        dlg->GetScreensView()->SetSel(0, TRUE);
        SOUI::testhooks::ClickByName(*dlg, L"btn_selectOk");
    });
    ASSERT_TRUE(ready);
    // One click on the tab causes exactly one refresh.
    EXPECT_EQ(refreshesBefore + 1, refreshesAfter);
    EXPECT_TRUE(sameRecords);
    EXPECT_TRUE(onlyScreens);
    EXPECT_TRUE(backToApps);
    // Screen names count from 1, so list entry 0 carries the number 1.
    const std::wstring expectedTitle =
        CCaptureSourceList::FormatScreenName(roomflow::ResourceText(L"@string/captureSelect_screen_name_format"), 1);
    EXPECT_EQ(expectedTitle, title);
    EXPECT_EQ(expectedTitle, tileText);
    // If the resource text were not found and its key came back instead, both sides above could
    // still agree; this rules that out.
    EXPECT_NE(std::wstring(L"@string/captureSelect_screen_name_format"), expectedTitle);
    EXPECT_EQ(CCaptureSelectDlg::kResultOk, result);
    std::shared_ptr<CaptureSelectedInfo> selection = picker->GetSelection();
    ASSERT_TRUE(selection);
    EXPECT_EQ(0, selection->kind);
    // These metrics describe the primary display, whose origin is 0,0. Right and bottom therefore
    // equal its width and height, and the first screen listed is expected to be that display.
    EXPECT_EQ(0, selection->rect.left);
    EXPECT_EQ(0, selection->rect.top);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), selection->rect.right);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), selection->rect.bottom);
}

TEST_F(CapturePicker, CloseButtonsGiveTwoAndNoSelection)
{
    for (const wchar_t* button : {L"btn_close_", L"btn_close"}) {
        // Names the button in a failure message, as both passes run the same checks.
        SCOPED_TRACE(SOUI::S_CW2A(button).c_str());
        SOUI::SAutoRefPtr<CCaptureSelectDlg> picker;
        bool clicked = false;
        const INT_PTR result = Run(picker, [&](CCaptureSelectDlg* dlg) {
            if (!WaitForLists(dlg))
                return;
            const int index = IndexOfColourWindow(dlg);
            // Selecting a tile first makes the empty selection below meaningful: closing must give
            // none even though a tile was chosen.
            if (index >= 0)
                dlg->GetWindowsView()->SetSel(index, TRUE);
            clicked = SOUI::testhooks::ClickByName(*dlg, button);
        });
        // Checked separately because 2 is also what `Run` returns for a picker left open.
        EXPECT_TRUE(clicked);
        EXPECT_EQ(CCaptureSelectDlg::kResultCancel, result);
        EXPECT_FALSE(picker->GetSelection());
    }
}

// Twenty pickers opened and closed while their workers still enumerate:
// no crash, and an old worker's result never reaches a later picker (the
// last one gets exactly its own refresh).
TEST_F(CapturePicker, QuickOpeningsAndClosingsLeaveNoLateRefresh)
{
    for (int i = 0; i < 20; ++i) {
        SOUI::SAutoRefPtr<CCaptureSelectDlg> picker;
        picker.Attach(new CCaptureSelectDlg);
        // No callback is given, so nothing waits for the lists before the picker ends.
        SOUI::testhooks::AnswerNextDialog(2);
        EXPECT_EQ(CCaptureSelectDlg::kResultCancel, picker->DoModal(nullptr));
    }
    SOUI::SAutoRefPtr<CCaptureSelectDlg> last;
    int refreshes = -1;
    bool settled = false;
    // Taken after the twenty pickers have closed, so a refresh from one of their workers that
    // arrives during the last picker raises the difference above 1.
    const int before = CCaptureSelectDlg::RefreshCount();
    Run(last, [&](CCaptureSelectDlg* dlg) {
        // Covers the workers of all the pickers, hence the longer limit than for one picker's
        // lists.
        settled = WaitForLists(dlg) &&
            vanetest::WaitUntil([] { return CCaptureSelectDlg::RunningWorkerCount() == 0; }, 120000);
        // what the workers queued before they ended is run by a few more
        // turns of the loop
        int turns = 0;
        // The condition counts its own calls and holds on the sixth, so the wait serves only to
        // let the loop turn.
        vanetest::WaitUntil([&] { return ++turns > 5; }, kWaitMs);
        refreshes = CCaptureSelectDlg::RefreshCount() - before;
    });
    // Comes first because the count means little while workers are still running.
    ASSERT_TRUE(settled);
    EXPECT_EQ(1, refreshes);
    EXPECT_FALSE(last->IsWindow());
}

}  // namespace
