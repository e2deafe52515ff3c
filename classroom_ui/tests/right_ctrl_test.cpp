// The teacher's class-mode panel with the real controller and the room
// commands: the texts and buttons per class mode, a student's inert panel,
// the buttons' commands in order (read back from the log) and the share
// button with the real capture-source picker answered through the kit's
// dialog hook.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "roomvane/control_center.h"
#include "classroom/model/layout_info.h"
#include "classroom/model/room_model.h"
#include "classroom/room/room_commands.h"
#include "classroom/room/room_texts.h"
#include "classroom/tests/log_watch.h"
#include "classroom/tests/support/room_test_support.h"
#include "classroom_ui/capture_select_dlg.h"
#include "classroom_ui/right_ctrl_wnd.h"
#include "platform/soui/test_hooks.h"
#include "platform/soui/tests/kit_fixture.h"
#include "tests/support/colour_board.h"
#include "tests/support/kit_app.h"
#include "tests/support/test_env.h"

namespace {

const unsigned kWaitMs = 20000;

// The function-local static makes the application once per process, and later calls return the
// same object. The panel's class is registered here because the layout below names it as an
// element, so App must have run before a host loads that layout.
SOUI::SApplication& App()
{
    static SOUI::SApplication* app = [] {
        SOUI::SApplication* made = vanetest::MakeKitApp(vanetest::LoadResourceLibrary());
        made->RegisterWindowClass<CRightCtrlWnd>();
        return made;
    }();
    return *app;
}

// The panel fills its host, from the top left corner to the right and bottom edges (-0), and is
// the root's single child in this layout.
const char kPanelLayout[] = "<SOUI size=\"320,600\"><root>"
                            "<rightCtrlWnd name=\"right_ctrlwnd\" pos=\"0,0,-0,-0\"/>"
                            "</root></SOUI>";

std::wstring Text(const wchar_t* id) { return roomflow::ResourceText(id); }

// The lines of the log that say what the panel raised and what it asked of
// the room commands directly, in order.
std::vector<std::string> PanelTrail(CLogWatch& log)
{
    std::vector<std::string> trail;
    // rfind with position 0 matches at the start of a line, so a line that merely quotes one of
    // these texts further on is left out. "CRightCtrlWnd::OnShareScreenSubMode: ..." does not
    // match either, for its second colon. No part is the start of another, so a line is added at
    // most once.
    for (const std::string& line : log.Lines())
        for (const char* part : {"CRightCtrlWnd: raising", ">>> OnReserCamera2", ">>> OnResetShareScreen"})
            if (line.rfind(part, 0) == 0)
                trail.push_back(line);
    return trail;
}

// Makes one text of a list, so that a failed comparison prints both trails whole. The line break
// after each entry keeps {"a", "b"} apart from {"ab"}; an empty list gives an empty text.
std::string Joined(const std::vector<std::string>& lines)
{
    std::string all;
    for (const std::string& line : lines)
        all += line + "\n";
    return all;
}

// The pointers to the room, the commands and the panel are set by Enter and belong to that round:
// after TearDown they must not be used until Enter has run again.
class RightPanel : public roomtest::CRoomTest {
protected:
    // This static function hides the base class's one, and gtest calls just this one, so the
    // base's set-up has to be called by name.
    static void SetUpTestSuite()
    {
        App();
        roomtest::CRoomTest::SetUpTestSuite();
    }

    // Ends a round in a fixed order: the log first, then the host with the panel, then the base
    // class's part, and the live window last. Clearing the handle lets a second call pass over the
    // window.
    void TearDown() override
    {
        m_log.Stop();
        m_hosts.DestroyAll();
        roomtest::CRoomTest::TearDown();
        // A test may have destroyed the live window itself, as the one where the class ends inside
        // the picker does; the handle is then still set but dead.
        if (m_liveWindow && IsWindow(m_liveWindow))
            DestroyWindow(m_liveWindow);
        m_liveWindow = nullptr;
    }

    // The controller of the identity with the sample class, the panel in a
    // hidden host, and a plain window standing in for the live window.
    void Enter(int identity)
    {
        // Enter returns void because gtest's ASSERT macros leave the function with a plain return.
        // Everything the panel may ask for, from the controller to the live window, is in place
        // before the panel is created further down.
        SControlCenter* center = CreateController(identity);
        ASSERT_NE(center, nullptr);
        m_room = center->GetRoomModel();
        m_commands = center->GetRoomUILogic();
        ASSERT_TRUE(m_room && m_commands);
        m_room->SetClassStarted(true);
        m_liveWindow = CreateWindowExW(0, L"STATIC", L"live", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr,
                                       GetModuleHandleW(nullptr), nullptr);
        m_window.SetHwnd(m_liveWindow);
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string(kPanelLayout));
        auto* host = new kittest::CRecordingHost(nullptr);
        // The layout goes in before Create, as the lookup of the panel right after it needs the
        // children to exist. Without WS_VISIBLE the host stays hidden.
        host->SetLayoutXml(doc.first_child());
        m_host = m_hosts.Own(host);
        m_host->Create(nullptr, WS_POPUP, 0, 0, 0, 0, 0);
        m_panel = m_host->FindChildByName2<CRightCtrlWnd>(L"right_ctrlwnd");
        ASSERT_NE(m_panel, nullptr);
    }

    SOUI::SWindow* Child(const wchar_t* name) { return m_host->FindChildByName(name); }

    CRoomModel* m_room = nullptr;
    CRoomUILogic* m_commands = nullptr;
    HWND m_liveWindow = nullptr;
    kittest::CHostOwner m_hosts;
    // A reference of its own beside the one in m_hosts, which is what destroys the host in
    // TearDown.
    SOUI::SAutoRefPtr<kittest::CRecordingHost> m_host;
    CRightCtrlWnd* m_panel = nullptr;
    CLogWatch m_log;
};

TEST_F(RightPanel, LayoutHoldsEveryChildThePanelLooksUp)
{
    for (int identity : {0, 1}) {
        SCOPED_TRACE(identity);
        // Started before Enter, unlike in the other tests, so that lookups the panel makes while
        // it is being created are watched too.
        m_log.Start();
        Enter(identity);
        m_panel->UpdateClassMode();
        for (const std::string& line : m_log.Lines())
            for (const char* miss : {"FindChildByName2", "unknown", "include failed", "resource missing"})
                EXPECT_EQ(std::string::npos, line.find(miss)) << line;
        // Looks the children up directly as well, so a missing name fails here even if nothing was
        // logged about it.
        for (const wchar_t* name :
             {L"text_cur_class_mode", L"text_cur_switch_class_mode", L"btn_switch_class_mode",
              L"btn_free_class_submode", L"btn_shareleft_class_submode", L"btn_sharescreen_class_submode",
              L"btn_showcamera2_class_submode", L"chatroom_container", L"wnd_buttons"})
            EXPECT_NE(nullptr, m_panel->FindChildByName(name)) << SOUI::S_CW2A(name).c_str();
        // Ends this identity's round, so that the next Enter starts with a new controller and
        // panel.
        TearDown();
    }
}

// The order is that of the enabled and checked columns in the table below: index 1 is share left,
// so enabled[1] speaks of btn_shareleft_class_submode.
const wchar_t* const kSubModeButtons[] = {L"btn_free_class_submode", L"btn_shareleft_class_submode",
                                          L"btn_sharescreen_class_submode", L"btn_showcamera2_class_submode"};

TEST_F(RightPanel, ShowsTheClassModeAndTheSubModeButtonsAsTheTableSays)
{
    struct Case {
        int mode;
        int subMode;
        const wchar_t* modeText;  // null: unchanged from the mode-0 sub-mode-2 state before
        const wchar_t* switchText;
        bool enabled[4];  // free, share left, share screen, second camera
        bool checked[4];
    };
    // In mode 0 the checked button is the one whose index equals the sub-mode, and share left is
    // disabled in sub-modes 2 and 3. The rows of modes 1 and 2 set sub-mode 0 and still expect the
    // check at index 2: it stems from the sub-mode 2 that is set up before each row, which shows
    // that the panel left the checks alone.
    const Case cases[] = {
        {0,
         0,
         L"@string/class_mode_giving_class",
         L"@string/switch_to_class_mode_doing_exercise",
         {true, true, true, true},
         {true, false, false, false}},
        {0,
         1,
         L"@string/class_mode_giving_class",
         L"@string/switch_to_class_mode_doing_exercise",
         {true, true, true, true},
         {false, true, false, false}},
        {0,
         2,
         L"@string/class_mode_giving_class",
         L"@string/switch_to_class_mode_doing_exercise",
         {true, false, true, true},
         {false, false, true, false}},
        {0,
         3,
         L"@string/class_mode_giving_class",
         L"@string/switch_to_class_mode_doing_exercise",
         {true, false, true, true},
         {false, false, false, true}},
        // exercises: all four disabled, the checks of the lesson kept
        {1,
         0,
         L"@string/class_mode_doing_exercise",
         L"@string/switch_to_class_mode_giving_class",
         {false, false, false, false},
         {false, false, true, false}},
        // an unknown mode changes nothing
        {2, 0, nullptr, nullptr, {true, false, true, true}, {false, false, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", sub-mode " << c.subMode);
        Enter(1);
        // the lesson state before: sub-mode 2, as sharing a window leaves it
        m_room->SetClassMode(0);
        m_room->SetClassSubMode(2);
        // Brings the panel to the known starting state. Rows that expect something to stay as it
        // was would have nothing to be measured against without it.
        m_panel->OnCommand(UICMD_UPDATE_LAYOUT, 0);
        m_room->SetClassMode(c.mode);
        m_room->SetClassSubMode(c.subMode);
        // The command carries no mode, just 0; the panel takes mode and sub-mode from the model,
        // so both are set before it is sent.
        m_panel->OnCommand(UICMD_CLASS_MODE_CHANGED, 0);
        const wchar_t* modeText = c.modeText ? c.modeText : L"@string/class_mode_giving_class";
        const wchar_t* switchText = c.switchText ? c.switchText : L"@string/switch_to_class_mode_doing_exercise";
        EXPECT_EQ(Text(modeText), Child(L"text_cur_class_mode")->GetWindowText().c_str());
        EXPECT_EQ(Text(switchText), Child(L"text_cur_switch_class_mode")->GetWindowText().c_str());
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(SOUI::S_CW2A(kSubModeButtons[i]).c_str());
            // Comparing with TRUE turns the window's BOOL into a bool that can be set against the
            // table.
            EXPECT_EQ(c.enabled[i], Child(kSubModeButtons[i])->IsEnabled() == TRUE);
            EXPECT_EQ(c.checked[i], Child(kSubModeButtons[i])->IsChecked() == TRUE);
        }
        TearDown();
    }
}

TEST_F(RightPanel, ShowsItsChatPlaceholderExactlyWhileTheClassHasNoChatRoom)
{
    Enter(1);
    SOUI::SWindow* placeholder = Child(L"chatroom_container");
    ASSERT_NE(placeholder, nullptr);
    // Mode 2, which leaves texts and buttons as they are, is in the list because the placeholder
    // must follow the chat address even then.
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        m_room->SetClassMode(mode);
        m_room->SetChatRoomUrl("http://127.0.0.1:8900/chat");
        // The visibility is read after a command, since the panel refreshes on commands. Two
        // different ones are used, one for hiding and one for showing, so both are shown to lead
        // to the refresh.
        m_panel->OnCommand(UICMD_STU_SHARE_CHANGED, 0);
        EXPECT_FALSE(placeholder->IsVisible());
        m_room->SetChatRoomUrl("");
        m_panel->OnCommand(UICMD_SHARE_STATE_CHANGED, 0);
        EXPECT_TRUE(placeholder->IsVisible());
    }
}

TEST_F(RightPanel, StudentSeesNoButtonsAndItsPanelIgnoresCommands)
{
    Enter(0);
    EXPECT_FALSE(Child(L"wnd_buttons")->IsVisible());
    // TRUE asks about the parents too, so the button counts as hidden when a window around it is
    // hidden.
    EXPECT_FALSE(Child(L"btn_switch_class_mode")->IsVisible(TRUE));
    // A text that no class mode would produce, so that any refresh of the label would show.
    Child(L"text_cur_class_mode")->SetWindowText(L"untouched");
    SOUI::SWindow* placeholder = Child(L"chatroom_container");
    const BOOL placeholderShown = placeholder->IsVisible();
    m_room->SetClassMode(1);
    // The address is set against what is on show: with the placeholder visible a chat address is
    // given, which would hide it, and with it hidden the address is emptied, which would show it.
    // Either way a refresh would flip the visibility. Mode 1 does the same for the sub-mode
    // buttons, which it would disable.
    m_room->SetChatRoomUrl(placeholderShown ? "http://127.0.0.1:8900/chat" : "");
    for (unsigned id : {0u, 25u, 26u, 34u, 107u})
        m_panel->OnCommand(id, 0);
    EXPECT_EQ(std::wstring(L"untouched"), Child(L"text_cur_class_mode")->GetWindowText().c_str());
    EXPECT_EQ(placeholderShown, placeholder->IsVisible());
    EXPECT_EQ(Child(L"btn_free_class_submode")->IsEnabled(), TRUE);
}

TEST_F(RightPanel, ButtonsRaiseTheirCommandsInOrderAndYieldToTheDevicesDialog)
{
    const std::string reser = ">>> OnReserCamera2";
    const std::string reset = ">>> OnResetShareScreen";
    auto raising = [](unsigned id) { return "CRightCtrlWnd: raising " + std::to_string(id); };
    struct Case {
        const wchar_t* button;
        int mode;
        int subMode;
        bool devicesOpen;
        bool teacherSharing;  // the teacher shares the screen
        bool camera2Shown;
        bool studentSharing;
        bool shareAreaOnScreen;
        // False means that the panel let the click pass on to its host, as three of the buttons do
        // while the devices dialog is open.
        bool handled;
        // The expected lines in order. An empty trail with handled true is a press that the panel
        // took but raised nothing for, such as the free button when sub-mode 0 is already on.
        std::vector<std::string> trail;
    };
    // A running share is taken down before the new command is raised: leaving sub-mode 2 by the
    // switch button gives OnReserCamera2, OnResetShareScreen, then 108. A student's share adds 119
    // before 108 when leaving mode 1, but not when leaving mode 0, where the same flag gives 108
    // alone.
    const Case cases[] = {
        {L"btn_switch_class_mode", 0, 0, false, false, false, false, true, true, {raising(108)}},
        // not guarded by the devices dialog
        {L"btn_switch_class_mode", 0, 0, true, false, false, false, true, true, {raising(108)}},
        {L"btn_switch_class_mode", 0, 2, false, true, false, false, true, true, {reser, reset, raising(108)}},
        {L"btn_switch_class_mode", 1, 0, false, false, false, true, true, true, {raising(119), raising(108)}},
        {L"btn_switch_class_mode", 0, 0, false, false, false, true, true, true, {raising(108)}},
        {L"btn_free_class_submode", 0, 0, false, false, false, false, true, true, {}},
        {L"btn_free_class_submode", 0, 3, false, false, true, false, true, true, {reser, reset, raising(109)}},
        {L"btn_free_class_submode", 0, 1, true, true, false, false, true, true, {reser, reset, raising(109)}},
        {L"btn_shareleft_class_submode", 0, 0, true, false, false, false, true, false, {}},
        {L"btn_shareleft_class_submode", 0, 1, false, true, false, false, true, true, {}},
        {L"btn_shareleft_class_submode", 0, 0, false, false, false, false, true, true, {raising(110)}},
        // sharing in another sub-mode: asked again
        {L"btn_shareleft_class_submode", 0, 0, false, true, false, false, true, true, {reset, raising(110)}},
        {L"btn_shareleft_class_submode", 0, 0, false, false, false, false, false, true, {}},
        {L"btn_showcamera2_class_submode", 0, 0, true, false, false, false, true, false, {}},
        {L"btn_showcamera2_class_submode", 0, 0, false, false, false, false, true, true, {raising(24), raising(112)}},
        {L"btn_showcamera2_class_submode", 0, 3, false, false, true, false, true, true, {}},
        {L"btn_sharescreen_class_submode", 0, 0, true, false, false, false, true, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << SOUI::S_CW2A(c.button) << ", mode " << c.mode << ", sub-mode " << c.subMode
                                        << ", devices " << c.devicesOpen << ", teacher sharing " << c.teacherSharing
                                        << ", camera2 " << c.camera2Shown << ", student sharing " << c.studentSharing
                                        << ", share area on screen " << c.shareAreaOnScreen);
        Enter(1);
        m_room->SetClassMode(c.mode);
        m_room->SetClassSubMode(c.subMode);
        m_room->SetDevicesDialogOpen(c.devicesOpen);
        m_room->GetTeacher()->SetShareScreen(c.teacherSharing);
        m_room->GetTeacher()->SetShowHighmeter(c.camera2Shown);
        m_room->GetStuShareState().SetUid(2001).SetSharing(c.studentSharing);
        // The two areas differ in the left edge alone: -8 lies outside the screen, which is enough
        // for share left to be refused.
        const RECT area = c.shareAreaOnScreen ? RECT{0, 40, 1200, 900} : RECT{-8, 40, 1200, 900};
        SControlCenter::GetInstance()->GetLayoutMetrics()->SetShareScreenRect(area);
        m_panel->UpdateClassMode();
        // Events and log start afresh here, after all the set-up, so that what Enter and
        // UpdateClassMode caused is not taken for the click's doing.
        m_window.Clear();
        m_log.Start();
        ASSERT_TRUE(SOUI::testhooks::ClickByName(*m_host, c.button));
        // A click that the panel handles does not travel on to the host, so the host's having seen
        // it is the opposite of handled.
        EXPECT_EQ(!c.handled, m_host->Saw(c.button, SOUI::EVT_CMD)) << "handled as expected";
        const std::vector<std::string> trail = PanelTrail(m_log);
        EXPECT_EQ(Joined(c.trail), Joined(trail));
        // a refused share area is said to the user, and nothing else is
        const bool refused = std::wstring(c.button) == L"btn_shareleft_class_submode" && c.handled &&
            !(c.teacherSharing && c.subMode == 1) && !c.shareAreaOnScreen;
        size_t notices = 0;
        for (const roomtest::SWindowEvent& e : m_window.Events()) {
            if (e.id != UICMD_SHOW_ERROR)
                continue;
            ++notices;
            EXPECT_EQ(L"student_sharescreen_failed", e.errorId);
            EXPECT_EQ(Text(L"@string/error_msg_student_sharescreen_left_failed"), e.text);
        }
        // The count is compared exactly, so a notice given twice fails as well as a missing one.
        EXPECT_EQ(refused ? 1u : 0u, notices);
        TearDown();
    }
}

// ---- the share-screen button with the real picker

class RightPanelShare : public RightPanel {
protected:
    void SetUp() override
    {
        // The window has to exist before the picker opens, as the picker is to find it among the
        // windows it lists.
        m_colour = CreateColourWindow();
        ASSERT_NE(m_colour, nullptr);
    }
    void TearDown() override
    {
        // The panel and its host go first, then the window that the picker offered, unless the
        // test has closed it already.
        RightPanel::TearDown();
        if (IsWindow(m_colour))
            DestroyWindow(m_colour);
        // A test that fails before its dialog opens leaves its answer queued; without this the
        // next test's dialog would get it, with a hook whose captured locals are gone.
        SOUI::testhooks::PendingAnswers().clear();
    }

    // A top-most window of one colour in the screen's bottom-right corner,
    // where the picker does not cover it.
    static HWND CreateColourWindow()
    {
        return vanetest::CreateColourBoard(L"RightPanelShareColour", L"Share colour board", RGB(0xE0, 0x30, 0xA0), 160,
                                           120);
    }

    // Inside the picker: waits for its lists and selects the colour window's
    // tile; false when it did not come.
    bool ChooseColourTile(SOUI::SHostDialog* dialog)
    {
        // The cast is unchecked: it holds because the dialog that the share-screen button opens is
        // the picker, so this must not be called from another dialog's hook.
        auto* picker = static_cast<CCaptureSelectDlg*>(dialog);
        if (!vanetest::WaitUntil([&] { return !picker->IsBusy(); }, kWaitMs))
            return false;
        // The shared pointer keeps the list alive during the search. A null or empty list skips
        // the loop and gives false.
        std::shared_ptr<CCaptureList> list = picker->GetWindowsList();
        for (size_t i = 0; list && i < list->size(); ++i)
            if ((*list)[i]->window == m_colour) {
                // The position in the list serves as the item's position in the view, so the two
                // must keep the same order.
                picker->GetWindowsView()->SetSel(int(i), TRUE);
                return true;
            }
        return false;
    }

    HWND m_colour = nullptr;
};

TEST_F(RightPanelShare, ChosenWindowIsSharedThenTheSubModeFollows)
{
    Enter(1);
    bool chosen = false;
    bool openMeanwhile = false;
    // Both flags start at the value that fails, so a hook that is not run, or a second click that
    // does not go through, cannot pass the checks below.
    bool secondPressHandled = true;
    // The hook captures locals by reference; that holds because it runs inside the click further
    // down, while this function is still active.
    SOUI::testhooks::AnswerNextDialog(2, [&](SOUI::SHostDialog* dialog) {
        openMeanwhile = m_panel->IsCaptureDialogOpen();
        // a second press while the picker runs is not handled
        if (SOUI::testhooks::ClickByName(*m_host, L"btn_sharescreen_class_submode"))
            secondPressHandled = !m_host->Saw(L"btn_sharescreen_class_submode", SOUI::EVT_CMD);
        chosen = ChooseColourTile(dialog);
        if (chosen)
            SOUI::testhooks::ClickByName(*dialog, L"btn_selectOk");
    });
    m_log.Start();
    // Returns after the picker has ended, so the flags set by the hook can be read straight away.
    ASSERT_TRUE(SOUI::testhooks::ClickByName(*m_host, L"btn_sharescreen_class_submode"));
    EXPECT_TRUE(openMeanwhile);
    EXPECT_FALSE(secondPressHandled);
    ASSERT_TRUE(chosen) << "the colour window's tile did not come";
    EXPECT_FALSE(m_panel->IsCaptureDialogOpen());
    char expected[160];
    // The handle is cut to 32 bits and made unsigned, so that %lx prints it without a sign
    // extension; the log line must use the same form to match.
    snprintf(expected, sizeof(expected), "CRightCtrlWnd::OnShareScreenSubMode: sharing, type=2 window=0x%lx",
             static_cast<unsigned long>(HandleToLong(m_colour)));
    EXPECT_EQ(1u, m_log.Count(expected)) << Joined(m_log.Lines());
    // The order counts: 23 for the share comes first, and 111 follows when the share has been
    // asked for.
    EXPECT_EQ(Joined({"CRightCtrlWnd: raising 23", "CRightCtrlWnd: raising 111"}), Joined(PanelTrail(m_log)));
    EXPECT_EQ(1u, m_log.CountExact(">>> OnShareScreen"));
    EXPECT_TRUE(m_room->GetTeacher()->IsShareScreen());
    EXPECT_EQ(2, m_room->GetClassSubMode());
    // the refresh of its own went to the panel: share screen checked
    EXPECT_TRUE(Child(L"btn_sharescreen_class_submode")->IsChecked());
}

TEST_F(RightPanelShare, ScreenChoiceSharesTheScreensRectangle)
{
    Enter(1);
    bool chosen = false;
    SOUI::testhooks::AnswerNextDialog(2, [&](SOUI::SHostDialog* dialog) {
        auto* picker = static_cast<CCaptureSelectDlg*>(dialog);
        SOUI::testhooks::ClickByName(*dialog, L"btn_screen");
        // All of it is needed before a tile can be selected: the lists loaded, the screens tab in
        // front, at least one screen listed, and the view's panel for item 0 made.
        chosen = vanetest::WaitUntil(
            [&] {
                return !picker->IsBusy() && picker->GetCurrentTab() == 0 && picker->GetScreensList() &&
                    !picker->GetScreensList()->empty() && picker->GetScreensView()->GetItemPanel(0);
            },
            kWaitMs);
        if (!chosen)
            return;
        picker->GetScreensView()->SetSel(0, TRUE);
        SOUI::testhooks::ClickByName(*dialog, L"btn_selectOk");
    });
    m_log.Start();
    ASSERT_TRUE(SOUI::testhooks::ClickByName(*m_host, L"btn_sharescreen_class_submode"));
    ASSERT_TRUE(chosen);
    char expected[160];
    // The first screen is expected to begin at 0,0 with the primary display's size: at 1920 by
    // 1080 the line ends in rect=0,0,1920,1080. The window is 0x0, as a screen share has none.
    snprintf(expected, sizeof(expected),
             "CRightCtrlWnd::OnShareScreenSubMode: sharing, type=1 window=0x0 rect=0,0,%d,%d",
             GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    EXPECT_EQ(1u, m_log.Count(expected)) << Joined(m_log.Lines());
    EXPECT_EQ(Joined({"CRightCtrlWnd: raising 23", "CRightCtrlWnd: raising 111"}), Joined(PanelTrail(m_log)));
}

TEST_F(RightPanelShare, CancelledOrEmptyPickerOnlyRefreshesThePanel)
{
    struct Case {
        const char* what;
        const wchar_t* button;  // pressed inside the picker
    };
    const Case cases[] = {{"cancel", L"btn_close_"}, {"close", L"btn_close"}, {"OK without a tile", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Enter(1);
        m_room->SetClassSubMode(0);
        // Unchecked by hand although sub-mode 0 calls for the check, so finding it checked
        // afterwards proves that the panel refreshed itself when nothing was chosen.
        Child(L"btn_free_class_submode")->SetCheck(FALSE);
        SOUI::testhooks::AnswerNextDialog(1, [&](SOUI::SHostDialog* dialog) {
            auto* picker = static_cast<CCaptureSelectDlg*>(dialog);
            vanetest::WaitUntil([&] { return !picker->IsBusy(); }, kWaitMs);
            if (c.button)
                SOUI::testhooks::ClickByName(*dialog, c.button);
            // else the hook ends it with 1 and no tile chosen
        });
        m_log.Start();
        ASSERT_TRUE(SOUI::testhooks::ClickByName(*m_host, L"btn_sharescreen_class_submode"));
        EXPECT_TRUE(PanelTrail(m_log).empty()) << Joined(PanelTrail(m_log));
        EXPECT_EQ(0u, m_log.CountExact(">>> OnShareScreen"));
        EXPECT_TRUE(Child(L"btn_free_class_submode")->IsChecked()) << "the panel refreshed itself";
        EXPECT_FALSE(m_panel->IsCaptureDialogOpen());
        TearDown();
        // TearDown has taken the colour window along, so the next round needs a new one; the one
        // made after the last round is destroyed by gtest's own TearDown call.
        m_colour = CreateColourWindow();
    }
}

// The class can end inside the picker's loop (the live window leaves the
// room commands and goes): a choice made just before must raise nothing.
TEST_F(RightPanelShare, ClassEndingInsideThePickerRaisesNothing)
{
    Enter(1);
    bool chosen = false;
    SOUI::testhooks::AnswerNextDialog(2, [&](SOUI::SHostDialog* dialog) {
        chosen = ChooseColourTile(dialog);
        if (chosen)
            SOUI::testhooks::ClickByName(*dialog, L"btn_selectOk");
        // what the live window's exit does: unhook, then go
        m_commands->SetLiveDlg(nullptr);
        // Runs while the click on the share button has not yet returned, so the panel comes back
        // from the picker to a class that is gone. TearDown later finds the handle dead and skips
        // it.
        DestroyWindow(m_liveWindow);
    });
    m_log.Start();
    ASSERT_TRUE(SOUI::testhooks::ClickByName(*m_host, L"btn_sharescreen_class_submode"));
    ASSERT_TRUE(chosen);
    // The choice itself succeeded, as the line above makes sure, so the empty trail is due to the
    // ended class and not to a missing selection.
    EXPECT_TRUE(PanelTrail(m_log).empty()) << Joined(PanelTrail(m_log));
    EXPECT_EQ(0u, m_log.CountExact(">>> OnShareScreen"));
    EXPECT_FALSE(m_room->GetTeacher()->IsShareScreen());
    EXPECT_FALSE(m_panel->IsCaptureDialogOpen());
}

// A window that closes between its choice and the share: the request still
// goes out with its (now dead) handle, and nothing breaks.
TEST_F(RightPanelShare, WindowClosedBetweenChoiceAndShareIsHandedOnWithoutHarm)
{
    Enter(1);
    bool chosen = false;
    const LONG colour = HandleToLong(m_colour);
    SOUI::testhooks::AnswerNextDialog(2, [&](SOUI::SHostDialog* dialog) {
        chosen = ChooseColourTile(dialog);
        // Closed after its tile is selected and before OK is pressed, so the picker still hands on
        // the old handle. The number was saved beforehand for the expected log line.
        DestroyWindow(m_colour);
        if (chosen)
            SOUI::testhooks::ClickByName(*dialog, L"btn_selectOk");
    });
    m_log.Start();
    ASSERT_TRUE(SOUI::testhooks::ClickByName(*m_host, L"btn_sharescreen_class_submode"));
    ASSERT_TRUE(chosen);
    char expected[160];
    snprintf(expected, sizeof(expected), "CRightCtrlWnd::OnShareScreenSubMode: sharing, type=2 window=0x%lx",
             static_cast<unsigned long>(colour));
    EXPECT_EQ(1u, m_log.Count(expected));
    EXPECT_EQ(Joined({"CRightCtrlWnd: raising 23", "CRightCtrlWnd: raising 111"}), Joined(PanelTrail(m_log)));
}

// Needs neither the fixture nor the application, because MakeShareRequest is static and works from
// its argument alone.
TEST(RightPanelShareRequest, IsBuiltFromTheSelectionAndNothingWithoutOne)
{
    EXPECT_EQ(nullptr, CRightCtrlWnd::MakeShareRequest(nullptr));
    CaptureSelectedInfo screen;
    screen.kind = 0;
    // The left edge is not 0, so that edges and sizes cannot be mixed up: the request must carry
    // right = 3520, not the width 3520 - 1600 = 1920.
    screen.rect = RECT{1600, 0, 3520, 1080};
    // The caller owns the request that comes back, hence the unique_ptr. The kinds map to share
    // types one higher: kind 0, a screen, gives 1, and kind 1, a window, gives 2.
    std::unique_ptr<_ShareScrrenData> request(CRightCtrlWnd::MakeShareRequest(&screen));
    ASSERT_TRUE(request);
    EXPECT_EQ(1, request->action);
    EXPECT_EQ(1, request->shareType);
    EXPECT_EQ(nullptr, request->shareWindow);
    EXPECT_EQ(1600, request->left);
    EXPECT_EQ(0, request->top);
    EXPECT_EQ(3520, request->right);
    EXPECT_EQ(1080, request->bottom);
    CaptureSelectedInfo window;
    window.kind = 1;
    // The selection holds the handle as a number, while the request holds it as a handle, so the
    // check converts the number with LongToHandle.
    window.window = 0x4A0C2;
    request.reset(CRightCtrlWnd::MakeShareRequest(&window));
    ASSERT_TRUE(request);
    EXPECT_EQ(1, request->action);
    EXPECT_EQ(2, request->shareType);
    EXPECT_EQ(LongToHandle(0x4A0C2), request->shareWindow);
}

}  // namespace
