// The about box and the system settings dialog with the real controller,
// the program's resources and the real settings file: the texts from the
// data centre, the update buttons, the boxes from the file, what each button
// stores and reports, and screenshots at two scales. The settings file lives
// beside the program, so the tests run in a copy of this program's folder
// (made by the outer test).
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "client/about_dlg.h"
#include "client/control_center.h"
#include "client/data_center.h"
#include "client/login_logic.h"
#include "client/new_update_dlg.h"
#include "client/system_setting_dlg.h"
#include "common/config_ini.h"
#include "common/path_manager.h"
#include "platform/soui/test_hooks.h"
#include "tests/support/kit_app.h"
#include "tests/support/program_copy.h"
#include "tests/support/test_env.h"

namespace {

const unsigned kWaitMs = 60000;  // generous for a loaded two-core machine
// The outer test sets this variable to "1" only for the run it starts in the copied folder. The
// same executable uses it to tell which of its two roles it plays.
const wchar_t kChildSwitch[] = L"CLIENT_DIALOGS_IN_COPY";

// With no buffer and size 0 the call returns the size the value would need with its terminator, so
// "1" gives 2, while an unset variable gives 0.
bool InCopy() { return GetEnvironmentVariableW(kChildSwitch, nullptr, 0) != 0; }

SOUI::SApplication& App()
{
    // Made on the first call and kept until the process ends, so every dialog test shares one
    // application and whatever is set on it, such as the default scale.
    static SOUI::SApplication* app = vanetest::MakeKitApp(vanetest::LoadResourceLibrary());
    return *app;
}

std::wstring Text(const wchar_t* id) { return App().GetResProviderMgr().GetString(id).str(); }

std::wstring ConfigPath() { return CPathManager::GetInstance().GetConfigFile(); }

// The member order matters: the tables, ReadSaved and the box readings all fill this by position
// as webgl, disableMF, clearCache.
struct SFlags {
    bool webgl, disableMF, clearCache;
    bool operator==(const SFlags& o) const
    {
        return webgl == o.webgl && disableMF == o.disableMF && clearCache == o.clearCache;
    }
};

// Lets googletest print the flags in failed comparisons and in the trace of each row.
std::ostream& operator<<(std::ostream& out, const SFlags& f)
{
    return out << "{webgl " << f.webgl << ", disableMF " << f.disableMF << ", clearCache " << f.clearCache << "}";
}

// The settings file as the common services decode it; `read` false when
// there is none.
SFlags ReadSaved(bool* read = nullptr)
{
    // A separate object loaded from disk, so the result reflects what was really written and not
    // what the controller holds in memory.
    CConfigIni file;
    const bool loaded = file.Load(ConfigPath().c_str());
    if (read)
        *read = loaded;
    return {file.GetWebglCompatible(), file.GetDisableMediaFoundationVideoCapture(), file.GetClearCacheNextStart()};
}

bool WriteSaved(const SFlags& flags)
{
    CConfigIni file;
    // The result is ignored because the file need not exist yet: TearDown deletes it. This call is
    // also the only one here that is given the path; Save takes none.
    file.Load(ConfigPath().c_str());
    file.SetWebglCompatible(flags.webgl);
    file.SetDisableMediaFoundationVideoCapture(flags.disableMF);
    file.SetClearCacheNextStart(flags.clearCache);
    return file.Save();
}

// An element that is missing counts as not visible. TRUE makes SOUI take the parents' visibility
// into account too.
bool Visible(SOUI::SHostWnd& host, const wchar_t* name)
{
    SOUI::SWindow* window = host.FindChildByName(name);
    return window && window->IsVisible(TRUE);
}

bool Checked(SOUI::SHostWnd& host, const wchar_t* name)
{
    SOUI::SWindow* window = host.FindChildByName(name);
    // A missing box is recorded as a failure here, and the null check below then lets the test go
    // on with "not checked".
    EXPECT_TRUE(window) << "no " << SOUI::S_CW2A(name);
    return window && window->IsChecked();
}

// The controller starts with the settings file as the test left it.
class DialogsInCopy : public testing::Test {
protected:
    void SetUp() override
    {
        // Skipping returns from SetUp, so the application is not created and the test body does
        // not run. In the outer run these tests therefore end here.
        if (!InCopy())
            GTEST_SKIP() << "runs in the program folder copy that ClientDialogs makes";
        App();
    }

    void Start(const SFlags& stored)
    {
        // The file has to be written before the controller is created, because the controller
        // takes its settings from it at that point.
        ASSERT_TRUE(WriteSaved(stored));
        m_center = SControlCenter::CreateInstance();
        // The background run stores the machine's texts; the test's own
        // version follows it.
        m_center->GetLoginLogic()->WaitMachineInfo();
    }

    void TearDown() override
    {
        // googletest calls TearDown even after a skip in SetUp, so the same condition is needed
        // here to leave the original program folder's settings file alone.
        if (!InCopy())
            return;
        // An answer queued for a dialog that did not open would otherwise be given to the first
        // dialog of the next test.
        SOUI::testhooks::PendingAnswers().clear();
        SControlCenter::DeleteInstance();
        DeleteFileW(ConfigPath().c_str());
    }

    // Needs the controller made by Start. Only the status varies: in the about box 0 means nothing
    // is offered, and 1 and 2 both count as an offer.
    void Offer(int updateStatus)
    {
        AppUpdateInfo info;
        info.updateType = 1;
        info.updateStatus = updateStatus;
        info.version = L"9.9.9.9";
        m_center->GetDataCenter()->SetUpdateInfo(info);
    }

    // Points to the controller's single instance, which is released through DeleteInstance and not
    // through this pointer. It is valid from Start until that call.
    SControlCenter* m_center = nullptr;
};

TEST_F(DialogsInCopy, AboutBoxTextsButtonsAndResults)
{
    Start({false, false, false});
    m_center->GetDataCenter()->SetFileVersion(L"3.2.1.15");
    std::wstring format = Text(L"@string/about_ver_format");
    // Checked first because replace with a position of npos would throw. The 2 below is the length
    // of "%s".
    ASSERT_NE(std::wstring::npos, format.find(L"%s"));
    format.replace(format.find(L"%s"), 2, L"3.2.1.15");
    const std::wstring expectedVersion = Text(L"@string/about_des") + L" " + format;

    // Result 1 stands for the update button alone; confirming and closing both give 2, whether or
    // not an update is offered.
    struct Case {
        int updateStatus;
        const wchar_t* button;
        INT_PTR result;
    } cases[] = {
        {0, L"btn_doConfirm", 2},
        {0, L"btn_close", 2},
        {1, L"btn_doUpdate", 1},
        {2, L"btn_close", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "updateStatus " << c.updateStatus << ", " << SOUI::S_CW2A(c.button));
        Offer(c.updateStatus);
        const bool offered = c.updateStatus > 0;
        bool clicked = false;
        // Queued before DoModal, which does not return until the dialog has ended. 99 is the
        // result if the callback's click does not end the dialog; no row expects it, so a dead
        // button fails the comparison below.
        SOUI::testhooks::AnswerNextDialog(99, [&](SOUI::SHostDialog* dlg) {
            EXPECT_EQ(expectedVersion, std::wstring(dlg->FindChildByName(L"textVersion")->GetWindowText().c_str()));
            EXPECT_EQ(Text(L"@string/about_title"),
                      std::wstring(dlg->FindChildByName(L"textTitle")->GetWindowText().c_str()));
            EXPECT_EQ(offered, Visible(*dlg, L"btn_doUpdate"));
            EXPECT_EQ(offered, Visible(*dlg, L"updateTip_yes"));
            EXPECT_EQ(!offered, Visible(*dlg, L"btn_doConfirm"));
            EXPECT_EQ(!offered, Visible(*dlg, L"updateTip_no"));
            clicked = SOUI::testhooks::ClickByName(*dlg, c.button);
        });
        CAboutDlg dlg;
        EXPECT_EQ(c.result, dlg.DoModal(nullptr));
        EXPECT_TRUE(clicked);
    }
    // The version text holds the program's own version as the data centre
    // keeps it, whatever the resource text around it says.
    EXPECT_NE(std::wstring::npos, expectedVersion.find(L"3.2.1.15"));
}

TEST_F(DialogsInCopy, NewVersionPromptShowsTheOfferedVersion)
{
    Start({false, false, false});
    Offer(1);
    std::wstring expected = Text(L"@string/newupdate_verdes_format");
    ASSERT_NE(std::wstring::npos, expected.find(L"%s"));
    expected.replace(expected.find(L"%s"), 2, L"9.9.9.9");
    const std::pair<const wchar_t*, INT_PTR> cases[] = {
        {L"btn_updateNow", 1}, {L"btn_updateLater", 2}, {L"btn_close", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(SOUI::S_CW2A(c.first));
        // Filled while the dialog is open and compared after it has closed. If the callback does
        // not run it stays empty and the comparison fails.
        std::wstring shown;
        SOUI::testhooks::AnswerNextDialog(99, [&](SOUI::SHostDialog* dlg) {
            shown = dlg->FindChildByName(L"textVersion")->GetWindowText().c_str();
            EXPECT_TRUE(SOUI::testhooks::ClickByName(*dlg, c.first));
        });
        CNewUpdateDlg dlg;
        EXPECT_EQ(c.second, dlg.DoModal(nullptr));
        EXPECT_EQ(expected, shown);
    }
}

TEST_F(DialogsInCopy, SettingsBoxesShowTheirOwnKeys)
{
    // Each row has one or two boxes on, so that a mix-up between two keys shows. With webgl and
    // disableMF swapped, the first row would read {false, true, false} instead of {true, false,
    // false}. All on or all off would look the same after a swap.
    const SFlags cases[] = {
        {true, false, false}, {false, true, false}, {false, false, true},
        {false, true, true},  {true, false, true},  {true, true, false},
    };
    for (const SFlags& stored : cases) {
        SCOPED_TRACE(testing::Message() << stored);
        Start(stored);
        // Starts all off, which matches no row, so a callback that did not run cannot pass.
        SFlags shown = {};
        SOUI::testhooks::AnswerNextDialog(2, [&](SOUI::SHostDialog* dlg) {
            shown = {Checked(*dlg, L"chk_webgl"), Checked(*dlg, L"chk_disablMF"), Checked(*dlg, L"chk_clearCache")};
        });
        CSystemSettingDlg dlg;
        // No button is clicked here; 2 is the result given to AnswerNextDialog.
        EXPECT_EQ(2, dlg.DoModal(nullptr));
        EXPECT_EQ(stored, shown);
        // The next row's Start must create a new controller that reads the newly written file, so
        // this one goes first.
        SControlCenter::DeleteInstance();
    }
}

TEST_F(DialogsInCopy, SettingsButtonsStoreAndReport)
{
    // Result, changed and saved are separate facts. Pressing btn_ok without touching a box still
    // writes the file and returns 1, yet reports no change. btn_cancel behaves like btn_ok: one
    // click on webgl turns {false, false, false} into {true, false, false}, which is stored and
    // reported. Only btn_close returns 2 and drops the clicks.
    struct Case {
        const char* what;
        SFlags stored;
        std::vector<const wchar_t*> clicks;
        const wchar_t* button;
        INT_PTR result;
        bool changed;
        bool saved;  // the settings file written again
        SFlags after;  // in the file when saved, in memory otherwise
    } cases[] = {
        {"ok without changes", {false, true, false}, {}, L"btn_ok", 1, false, true, {false, true, false}},
        {"cancel applies a change",
         {false, false, false},
         {L"chk_webgl"},
         L"btn_cancel",
         1,
         true,
         true,
         {true, false, false}},
        {"ok clears two",
         {true, true, true},
         {L"chk_disablMF", L"chk_clearCache"},
         L"btn_ok",
         1,
         true,
         true,
         {true, false, false}},
        {"a box clicked back is no change",
         {false, false, true},
         {L"chk_clearCache", L"chk_clearCache"},
         L"btn_ok",
         1,
         false,
         true,
         {false, false, true}},
        {"close discards",
         {false, false, false},
         {L"chk_webgl", L"chk_disablMF", L"chk_clearCache"},
         L"btn_close",
         2,
         false,
         false,
         {false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start(c.stored);
        // Written again only by the dialog.
        ASSERT_TRUE(DeleteFileW(ConfigPath().c_str()));
        SOUI::testhooks::AnswerNextDialog(99, [&](SOUI::SHostDialog* dlg) {
            // Clicks are applied in order and each toggles its box, so naming a box twice brings
            // it back to its stored state.
            for (const wchar_t* box : c.clicks)
                EXPECT_TRUE(SOUI::testhooks::ClickByName(*dlg, box)) << SOUI::S_CW2A(box);
            EXPECT_TRUE(SOUI::testhooks::ClickByName(*dlg, c.button));
        });
        CSystemSettingDlg dlg;
        EXPECT_EQ(c.result, dlg.DoModal(nullptr));
        EXPECT_EQ(c.changed, dlg.IsChanged());
        bool read = false;
        // The file was deleted before the dialog opened, so finding one now means the dialog's
        // button saved it.
        const SFlags saved = ReadSaved(&read);
        EXPECT_EQ(c.saved, read);
        if (c.saved) {
            EXPECT_EQ(c.after, saved);
        } else {
            // With no file to read, the controller's own configuration is asked instead, which
            // shows that the discarded clicks did not reach it either.
            auto config = m_center->GetLoginLogic()->GetConfig();
            // The extra parentheses are needed: the preprocessor does not treat braces as grouping
            // and would split the macro's arguments at the commas.
            EXPECT_EQ(c.after,
                      (SFlags{config->GetWebglCompatible(), config->GetDisableMediaFoundationVideoCapture(),
                              config->GetClearCacheNextStart()}));
        }
        SControlCenter::DeleteInstance();
    }
}

// Each dialog drawn at its scaled size; the screenshots stay in the build's
// output folder.
TEST_F(DialogsInCopy, ScreenshotsAtTwoScales)
{
    Start({true, false, true});
    m_center->GetDataCenter()->SetFileVersion(L"3.2.1.15");
    Offer(1);
    // The pointer away from where the dialogs show: a button under it takes
    // its hover colour, which the checks below do not expect (an earlier
    // test's real click may have left it anywhere).
    SetCursorPos(0, 0);
    // Stays empty when the variable is not set; the sizes and colours are then still checked, but
    // no picture is written.
    wchar_t outFolder[MAX_PATH] = {};
    GetEnvironmentVariableW(L"CLIENT_SHOT_DIR", outFolder, MAX_PATH);
    // The scale belongs to the shared application, so it is put back at the end for tests that run
    // later in this process.
    const int defaultScale = App().GetDefaultScale();
    for (int scale : {100, 150}) {
        SCOPED_TRACE(scale);
        App().SetDefaultScale(scale);
        // `drawn` also names elements with the colour expected at their centres.
        auto shoot = [&](SOUI::SHostDialog* dlg, const wchar_t* button, COLORREF colour, const std::wstring& name,
                         std::vector<std::pair<const wchar_t*, COLORREF>> drawn) {
            EXPECT_EQ(scale, dlg->GetScale());
            SOUI::SWindow* close = dlg->FindChildByName(L"btn_close");
            SOUI::SWindow* main = dlg->FindChildByName(button);
            // Leaves only the lambda, not the test; the dialog then still ends with the queued
            // result 2.
            ASSERT_TRUE(close && main);
            // At scale 150 the close button is 28 * 150 / 100 = 42 wide and the main button 180.
            EXPECT_EQ(28 * scale / 100, close->GetWindowRect().Width());
            EXPECT_EQ(120 * scale / 100, main->GetWindowRect().Width());
            // Beside the buttons' texts, which are drawn at their centres.
            const SOUI::CPoint closeAt(close->GetWindowRect().left + 3, close->GetWindowRect().CenterPoint().y);
            const SOUI::CPoint mainAt(main->GetWindowRect().left + 3, main->GetWindowRect().CenterPoint().y);
            // Painting may lag behind the dialog's opening, so the pixels are polled until all of
            // them match in one pass. The picture is taken after this, once the expected colours
            // are on the screen.
            EXPECT_TRUE(vanetest::WaitUntil(
                [&] {
                    for (const auto& element : drawn) {
                        SOUI::SWindow* window = dlg->FindChildByName(element.first);
                        const SOUI::CPoint at = window ? window->GetWindowRect().CenterPoint() : SOUI::CPoint();
                        if (!window || SOUI::testhooks::ScreenPixel(dlg->m_hWnd, at.x, at.y) != element.second)
                            return false;
                    }
                    return SOUI::testhooks::ScreenPixel(dlg->m_hWnd, closeAt.x, closeAt.y) == RGB(0xA6, 0x1E, 0x4D) &&
                        SOUI::testhooks::ScreenPixel(dlg->m_hWnd, mainAt.x, mainAt.y) == colour;
                },
                kWaitMs));
            if (*outFolder) {
                CreateDirectoryW(outFolder, nullptr);
                // For example, the about box at 150 becomes hubvane_about_150.png.
                const std::wstring path = std::wstring(outFolder) + L"\\" + name + std::to_wstring(scale) + L".png";
                EXPECT_TRUE(SOUI::testhooks::CaptureWindowToPng(dlg->m_hWnd, path.c_str()));
            }
        };
        SOUI::testhooks::AnswerNextDialog(2, [&](SOUI::SHostDialog* dlg) {
            shoot(dlg, L"btn_doUpdate", RGB(0x2D, 0x8C, 0xF0), L"hubvane_about_", {});
        });
        CAboutDlg about;
        EXPECT_EQ(2, about.DoModal(nullptr));
        SOUI::testhooks::AnswerNextDialog(2, [&](SOUI::SHostDialog* dlg) {  // Stored: the first and the last on.
            shoot(dlg, L"btn_cancel", RGB(0x5C, 0x67, 0x7D), L"hubvane_settings_",
                  {{L"chk_webgl", RGB(0x2D, 0x8C, 0xF0)},
                   {L"chk_disablMF", RGB(0xDE, 0xE2, 0xE6)},
                   {L"chk_clearCache", RGB(0x2D, 0x8C, 0xF0)}});
        });
        CSystemSettingDlg settings;
        EXPECT_EQ(2, settings.DoModal(nullptr));
        SOUI::testhooks::AnswerNextDialog(2, [&](SOUI::SHostDialog* dlg) {
            shoot(dlg, L"btn_updateNow", RGB(0x2D, 0x8C, 0xF0), L"hubvane_newupdate_", {});
        });
        CNewUpdateDlg offer;
        EXPECT_EQ(2, offer.DoModal(nullptr));
    }
    App().SetDefaultScale(defaultScale);
}

TEST(ClientDialogs, InProgramCopy)
{
    // Keeps a run inside the copy from making a further copy of itself.
    if (InCopy())
        GTEST_SKIP() << "the copy runs only the dialog tests";
    vanetest::CProgramCopy copy;
    ASSERT_TRUE(copy.Make(L"client_dialogs_test.exe", {L"Resvane.dll"})) << copy.Error();
    // The screenshots stay in the build's output folder.
    const DWORD code = vanetest::RunCasesInCopy(
        copy, L"DialogsInCopy.*", {{kChildSwitch, L"1"}, {L"CLIENT_SHOT_DIR", vanetest::ProgramFolder() + L"screens"}},
        240000);
    // A googletest program exits with 0 only when none of its tests failed, so this one check
    // carries the outcome of the whole inner run.
    EXPECT_EQ(0u, code) << "the dialog tests in the copy failed (their output is above)";
}

}  // namespace
