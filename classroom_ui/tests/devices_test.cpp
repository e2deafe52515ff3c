// The devices dialog and the live window's devices button, with the real
// controller, the audio/video layer alone (its virtual devices given by the
// environment) and the real settings file.
//
// The settings file lives beside the program, and every program of the
// build folder reads it when its controller starts: the tests that save
// run in a copy of this program in a folder of its own, started by the one
// test that runs in the build folder.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "roomvane/login_logic.h"
#include "classroom/model/user_models.h"
#include "classroom/room/room_logic.h"
#include "classroom_ui/live_devices_dlg.h"
#include "classroom_ui/tests/live_fixture.h"
#include "common/config_ini.h"
#include "common/path_manager.h"
#include "platform/glog/glog_test_hooks.h"
#include "tests/support/peer_process.h"
#include "tests/support/program_copy.h"

namespace {

using livetest::CLiveTest;
using livetest::CTestLiveDlg;

const wchar_t kCopyVariable[] = L"VANE_DEVICES_TEST_COPY";

// Two cameras, the second with a name and an id outside ASCII, and two
// microphones; set before the engine exists, which reads them once.
const char kCameraA[] = "cam-a";
const char kCameraB[] = "cam-b-\xC3\xBC\xE6\x96\x87";  // "cam-b-" u-umlaut, a CJK character
const wchar_t kCameraBId[] = L"cam-b-\u00fc\u6587";
const wchar_t kCameraBName[] = L"B \u00fc\u6587";
const char kMicphone1[] = "mic-1";
const char kMicphone2[] = "mic-2";

const bool g_environment = [] {
    _putenv("VANE_MQTT_BROKER=");
    _wputenv(L"VANE_RTC_DEVICES={\"cameras\":[{\"id\":\"cam-a\",\"name\":\"A\"},"
             L"{\"id\":\"cam-b-\u00fc\u6587\",\"name\":\"B \u00fc\u6587\"}],"
             L"\"microphones\":[{\"id\":\"mic-1\",\"name\":\"Desk\"},{\"id\":\"mic-2\",\"name\":\"Headset\"}],"
             L"\"speakers\":[{\"id\":\"spk-1\"}]}");
    return true;
}();

bool InCopy()
{
    wchar_t value[8] = {};
    return GetEnvironmentVariableW(kCopyVariable, value, 8) > 0 && value[0] == L'1';
}

std::wstring ConfigPath() { return CPathManager::GetInstance().GetConfigFile(); }

// The settings file as the common services decode it.
struct SSavedDevices {
    bool read = false;
    std::string camera, camera2, micphone;
};

SSavedDevices ReadSaved()
{
    CConfigIni file;
    SSavedDevices saved;
    saved.read = file.Load(ConfigPath().c_str());
    saved.camera = file.GetCameraDev();
    saved.camera2 = file.GetCamera2Dev();
    saved.micphone = file.GetMicphoneDev();
    return saved;
}

bool WriteSaved(const char* camera, const char* camera2, const char* micphone)
{
    CConfigIni file;
    file.Load(ConfigPath().c_str());
    file.SetCameraDev(camera);
    file.SetCamera2Dev(camera2);
    file.SetMicphoneDev(micphone);
    return file.Save();
}

std::vector<std::wstring> ComboTexts(SOUI::SComboBox* combo)
{
    std::vector<std::wstring> texts;
    for (int i = 0; combo && i < combo->GetCount(); ++i)
        texts.push_back(combo->GetLBText(i).c_str());
    return texts;
}

// The item of the combo whose text is "  " + name, or -1.
int ItemNamed(SOUI::SComboBox* combo, const std::wstring& name)
{
    const std::vector<std::wstring> texts = ComboTexts(combo);
    auto found = std::find(texts.begin(), texts.end(), L"  " + name);
    return found == texts.end() ? -1 : static_cast<int>(found - texts.begin());
}

// The dialog with its positioning open to the tests.
class CTestDevicesDlg : public CLiveDevicesDlg {
public:
    using CLiveDevicesDlg::PositionDialog;
};

// Each test in the copy starts without a settings file; the engine, when a
// test starts it, runs alone.
class DevicesDialog : public CLiveTest {
protected:
    void SetUp() override
    {
        if (!InCopy())
            GTEST_SKIP() << "runs in the copy made by DevicesDialogFolder";
        CLiveTest::SetUp();
        DeleteFileW(ConfigPath().c_str());
    }

    void TearDown() override
    {
        if (!InCopy())
            return;
        SOUI::testhooks::PendingAnswers().clear();
        GLogTest::StopCapture();
        if (SControlCenter* center = SControlCenter::GetInstance())
            if (CRoomLogic* logic = center->GetRoomLogic())
                logic->StopRtcRtm();
        CLiveTest::TearDown();
        DeleteFileW(ConfigPath().c_str());
    }

    CRoomModel* Enter(int identity, bool engine = true)
    {
        CRoomModel* room = MakeController(identity);
        if (room && engine) {
            CRoomLogic* logic = SControlCenter::GetInstance()->GetRoomLogic();
            EXPECT_TRUE(logic->CheckRtcRtm());
            EXPECT_TRUE(logic->InitRtc());
        }
        return room;
    }

    // Runs the dialog modally; `inspect` sees it open and acts on it.
    INT_PTR RunDialog(INT_PTR fallback, std::function<void(CLiveDevicesDlg*)> inspect)
    {
        SOUI::SAutoRefPtr<CLiveDevicesDlg> dlg;
        dlg.Attach(new CLiveDevicesDlg);
        SOUI::testhooks::AnswerNextDialog(
            fallback, [inspect](SOUI::SHostDialog* open) { inspect(static_cast<CLiveDevicesDlg*>(open)); });
        return dlg->DoModal(nullptr);
    }
};

// The saved devices fill the combos ("  " + name, the current one
// selected); saving without a change writes them back, a student's file
// keeps its document camera, and a teacher who picks the same camera twice
// stores it under both keys.
TEST_F(DevicesDialog, ListsTheEngineDevicesAndSavesTheChoice)
{
    struct SCase {
        int identity;
        bool highmeterPicksCamera;  // the teacher picks the camera as document camera too
        const char* camera2After;
    };
    const SCase cases[] = {
        {0, false, kCameraA},  // a student never writes "cameradev2"
        {1, false, kCameraA},
        {1, true, kCameraB},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "identity " << c.identity << " same camera " << c.highmeterPicksCamera);
        ASSERT_TRUE(WriteSaved(kCameraB, kCameraA, kMicphone2));
        CRoomModel* room = Enter(c.identity);
        ASSERT_NE(room, nullptr);

        std::vector<std::wstring> cameras, micphones, highmeters;
        int cameraSel = -2, micSel = -2, highmeterSel = -2;
        bool highmeterShown = false, highmeterTextShown = false, saved = false;
        const INT_PTR result = RunDialog(CLiveDevicesDlg::kResultCancelled, [&](CLiveDevicesDlg* dlg) {
            auto* camera = dlg->FindChildByName2<SOUI::SComboBox>(L"cameras_combox");
            auto* mic = dlg->FindChildByName2<SOUI::SComboBox>(L"micphones_combox");
            auto* highmeter = dlg->FindChildByName2<SOUI::SComboBox>(L"highmeters_combox");
            SOUI::SWindow* highmeterText = dlg->FindChildByName(L"highmeters_text");
            if (!camera || !mic || !highmeter || !highmeterText)
                return;
            cameras = ComboTexts(camera);
            micphones = ComboTexts(mic);
            highmeters = ComboTexts(highmeter);
            cameraSel = camera->GetCurSel();
            micSel = mic->GetCurSel();
            highmeterSel = highmeter->GetCurSel();
            highmeterShown = highmeter->IsVisible(TRUE) != FALSE;
            highmeterTextShown = highmeterText->IsVisible(TRUE) != FALSE;
            if (c.highmeterPicksCamera)
                highmeter->SelectByUser(ItemNamed(highmeter, kCameraBName));
            saved = SOUI::testhooks::ClickByName(*dlg, L"btn_save");
        });

        EXPECT_TRUE(saved);
        EXPECT_EQ(result, CLiveDevicesDlg::kResultSaved);
        EXPECT_EQ(cameras, (std::vector<std::wstring>{L"  A", std::wstring(L"  ") + kCameraBName}));
        EXPECT_EQ(cameraSel, 1);
        EXPECT_EQ(micphones, (std::vector<std::wstring>{L"  Desk", L"  Headset"}));
        EXPECT_EQ(micSel, 1);
        EXPECT_EQ(highmeterShown, c.identity == 1);
        EXPECT_EQ(highmeterTextShown, c.identity == 1);
        if (c.identity == 1) {
            EXPECT_EQ(highmeters, cameras);
            EXPECT_EQ(highmeterSel, 0);  // the saved document camera, before the pick
        } else {
            EXPECT_TRUE(highmeters.empty());
        }
        const SSavedDevices after = ReadSaved();
        EXPECT_TRUE(after.read);
        EXPECT_EQ(after.camera, kCameraB);
        EXPECT_EQ(after.camera2, c.camera2After);
        EXPECT_EQ(after.micphone, kMicphone2);
        TearDown();
        SetUp();
    }
}

// Cancel, close and a second press of the devices button end the dialog
// with 2 and leave the file as it was, byte for byte, also after another
// camera was picked.
TEST_F(DevicesDialog, CancelAndCloseWriteNothing)
{
    for (const wchar_t* button : {L"btn_cancel", L"btn_close"}) {
        SCOPED_TRACE(SOUI::S_CW2A(button));
        ASSERT_TRUE(WriteSaved(kCameraB, kCameraA, kMicphone2));
        const std::string before = vanetest::ReadFileBytes(ConfigPath());
        ASSERT_FALSE(before.empty());
        ASSERT_NE(Enter(1), nullptr);
        bool clicked = false;
        const INT_PTR result = RunDialog(CLiveDevicesDlg::kResultSaved, [&](CLiveDevicesDlg* dlg) {
            if (auto* camera = dlg->FindChildByName2<SOUI::SComboBox>(L"cameras_combox"))
                camera->SelectByUser(ItemNamed(camera, L"A"));
            clicked = SOUI::testhooks::ClickByName(*dlg, button);
        });
        EXPECT_TRUE(clicked);
        EXPECT_EQ(result, CLiveDevicesDlg::kResultCancelled);
        EXPECT_EQ(vanetest::ReadFileBytes(ConfigPath()), before);
        TearDown();
        SetUp();
    }
}

// Without an audio/video engine the combos stay empty; saving still writes
// the file (the file read when the dialog opened is gone by then) with the
// values it had, and ends with 1.
TEST_F(DevicesDialog, WithoutAnEngineTheListsAreEmptyAndSaveStillWrites)
{
    ASSERT_TRUE(WriteSaved(kCameraB, kCameraA, kMicphone2));
    ASSERT_NE(Enter(1, false), nullptr);
    int items = -1;
    const INT_PTR result = RunDialog(CLiveDevicesDlg::kResultCancelled, [&](CLiveDevicesDlg* dlg) {
        items = 0;
        for (const wchar_t* name : {L"cameras_combox", L"micphones_combox", L"highmeters_combox"})
            if (auto* combo = dlg->FindChildByName2<SOUI::SComboBox>(name))
                items += combo->GetCount();
        DeleteFileW(ConfigPath().c_str());
        SOUI::testhooks::ClickByName(*dlg, L"btn_save");
    });
    EXPECT_EQ(items, 0);
    EXPECT_EQ(result, CLiveDevicesDlg::kResultSaved);
    const SSavedDevices after = ReadSaved();
    EXPECT_TRUE(after.read);
    EXPECT_EQ(after.camera, kCameraB);
    EXPECT_EQ(after.camera2, kCameraA);
    EXPECT_EQ(after.micphone, kMicphone2);
}

// The dialog hangs 68 dp below the parent's top, its right edge 38 dp left
// of the parent's right edge, at the dialog's scale; an edge that would be
// 0 or less stays where it was.
TEST_F(DevicesDialog, PositionFollowsTheParentRectangle)
{
    struct SCase {
        int scale;
        RECT parent;
        int right, top;  // expected; -1: the current edge
    };
    const SCase cases[] = {
        {100, {0, 0, 1600, 1200}, 1562, 68},  {100, {100, 50, 900, 650}, 862, 118},
        {150, {0, 0, 1600, 1200}, 1543, 102}, {150, {-200, -150, 1000, 700}, 943, -1},  // top -48: stays
        {100, {-900, 10, 30, 400}, -1, 78},  // right -8: stays
        {100, {0, 0, 300, 400}, -1, 68},  // left -98: stays, and the width with it
        {150, {-900, -500, 40, 300}, -1, -1},
    };
    SOUI::SApplication& app = livetest::App();
    const int defaultScale = app.GetDefaultScale();
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << " parent right " << c.parent.right);
        app.SetDefaultScale(c.scale);
        SOUI::SAutoRefPtr<CTestDevicesDlg> dlg;
        dlg.Attach(new CTestDevicesDlg);
        ASSERT_NE(nullptr, dlg->Create(nullptr, WS_POPUP, 0, 300, 200, 0, 0));
        RECT before = {};
        dlg->GetWindowRect(&before);
        const int width = before.right - before.left, height = before.bottom - before.top;
        EXPECT_EQ(width, 360 * c.scale / 100);
        dlg->SetParentRect(c.parent);
        dlg->PositionDialog();
        RECT after = {};
        dlg->GetWindowRect(&after);
        EXPECT_EQ(after.right, c.right < 0 ? before.right : c.right);
        EXPECT_EQ(after.top, c.top < 0 ? before.top : c.top);
        EXPECT_EQ(after.right - after.left, width);
        EXPECT_EQ(after.bottom - after.top, height);
        dlg->DestroyWindow();
    }
    app.SetDefaultScale(defaultScale);
}

// ---- the live window's devices button

class DevicesButton : public DevicesDialog {
protected:
    // The teacher's live window with the engine, the camera and microphone
    // on, the saved camera A.
    CTestLiveDlg* EnterTeacher()
    {
        EXPECT_TRUE(WriteSaved(kCameraA, kCameraB, kMicphone1));
        CRoomModel* room = Enter(1);
        if (!room)
            return nullptr;
        room->SetClassStarted(true);
        TeacherPtr teacher = room->GetTeacher();
        EXPECT_TRUE(teacher != nullptr);
        if (teacher) {
            teacher->SetCameraEnabled(true);
            teacher->SetMicphoneEnabled(true);
        }
        SControlCenter::GetInstance()->GetRoomUILogic()->SetApplyDevicesPauseMs(1);
        return MakeWindow();
    }

    // Where in the captured lines each of the three commands left its
    // mark: the camera closed (89), the new camera used (90), the camera
    // opened again (91); -1 for a mark that is missing.
    static std::vector<long> Marks(const std::vector<std::string>& lines, const std::string& camera)
    {
        const std::string marks[] = {"DoOpenLocalCamera() : FALSE", "Use Camera= " + camera,
                                     "DoOpenLocalCamera() : TRUE"};
        std::vector<long> at;
        for (const std::string& mark : marks) {
            long found = -1;
            for (size_t i = 0; i < lines.size() && found < 0; ++i)
                if (lines[i].find(mark) != std::string::npos)
                    found = static_cast<long>(i);
            at.push_back(found);
        }
        return at;
    }
};

// Saved: the dialog hung from the live window's top right corner, the
// devices-dialog flag was set while it ran and only then, and the window
// closed the camera, applied the new one and opened it again, in this
// order.
TEST_F(DevicesButton, SavedChoiceIsAppliedInOrder)
{
    CTestLiveDlg* live = EnterTeacher();
    ASSERT_NE(live, nullptr);
    CRoomModel* room = SControlCenter::GetInstance()->GetRoomModel();
    RECT liveRect = {};
    live->GetWindowRect(&liveRect);
    RECT dialogRect = {};
    bool flagInside = false;
    SOUI::testhooks::AnswerNextDialog(CLiveDevicesDlg::kResultCancelled, [&](SOUI::SHostDialog* dlg) {
        flagInside = room->IsDevicesDialogOpen();
        dlg->GetWindowRect(&dialogRect);
        if (auto* camera = dlg->FindChildByName2<SOUI::SComboBox>(L"cameras_combox"))
            camera->SelectByUser(ItemNamed(camera, kCameraBName));
        SOUI::testhooks::ClickByName(*dlg, L"btn_save");
    });
    EXPECT_FALSE(room->IsDevicesDialogOpen());
    GLogTest::StartCapture();
    ASSERT_TRUE(SOUI::testhooks::ClickByName(*live, L"btn_settings"));
    const std::vector<std::string> lines = GLogTest::TakeCaptured();

    EXPECT_TRUE(flagInside);
    EXPECT_FALSE(room->IsDevicesDialogOpen());
    EXPECT_EQ(dialogRect.right, liveRect.right - 38);
    EXPECT_EQ(dialogRect.top, liveRect.top + 68);
    const std::vector<long> at = Marks(lines, kCameraB);
    ASSERT_EQ(at.size(), 3u);
    EXPECT_GE(at[0], 0);
    EXPECT_GT(at[1], at[0]);
    EXPECT_GT(at[2], at[1]);
    EXPECT_EQ(room->GetCameraModel()->GetCurrentDevice(), kCameraBId);
    EXPECT_EQ(ReadSaved().camera, kCameraB);
}

// Nothing is applied when the dialog does not save, when a second press
// of the button ends it, or when the class ended inside the dialog's loop
// (its save came first, then the exit).
TEST_F(DevicesButton, NothingIsAppliedUnlessSavedWhileTheWindowStays)
{
    enum Way { kCancel, kSecondPress, kSaveThenExit };
    for (Way way : {kCancel, kSecondPress, kSaveThenExit}) {
        SCOPED_TRACE(testing::Message() << "way " << way);
        CTestLiveDlg* live = EnterTeacher();
        ASSERT_NE(live, nullptr);
        CRoomModel* room = SControlCenter::GetInstance()->GetRoomModel();
        int dialogs = 0;
        SOUI::testhooks::AnswerNextDialog(CLiveDevicesDlg::kResultSaved, [&](SOUI::SHostDialog* dlg) {
            ++dialogs;
            if (auto* camera = dlg->FindChildByName2<SOUI::SComboBox>(L"cameras_combox"))
                camera->SelectByUser(ItemNamed(camera, kCameraBName));
            switch (way) {
            case kCancel:
                SOUI::testhooks::ClickByName(*dlg, L"btn_cancel");
                break;
            case kSecondPress:
                SOUI::testhooks::ClickByName(*live, L"btn_settings");
                break;
            case kSaveThenExit:
                SOUI::testhooks::ClickByName(*dlg, L"btn_save");
                live->OnEvent(UICMD_CLASS_FINISHED, 0);
                break;
            }
        });
        GLogTest::StartCapture();
        ASSERT_TRUE(SOUI::testhooks::ClickByName(*live, L"btn_settings"));
        const std::vector<std::string> lines = GLogTest::TakeCaptured();
        GLogTest::StopCapture();

        EXPECT_EQ(dialogs, 1);
        EXPECT_FALSE(room->IsDevicesDialogOpen());
        EXPECT_EQ(Marks(lines, kCameraB), (std::vector<long>{-1, -1, -1}));
        EXPECT_EQ(room->GetCameraModel()->GetCurrentDevice(), L"cam-a");
        EXPECT_EQ(way == kSaveThenExit, live->IsExiting());
        TearDown();
        SetUp();
    }
}

}  // namespace

// Runs the tests above in a copy of this program in a fresh folder, so the
// settings file they write is theirs alone.
TEST(DevicesDialogFolder, RunsTheDialogTestsInAFolderOfTheirOwn)
{
    if (InCopy())
        GTEST_SKIP() << "this is the copy";
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring path = self;
    vanetest::CProgramCopy copy;
    ASSERT_TRUE(copy.Make(path.substr(path.find_last_of(L"\\/") + 1),
                          {L"Resvane.dll", L"agora_rtc_sdk.dll", L"agora_rtm_sdk.dll"}))
        << copy.Error();
    SetEnvironmentVariableW(kCopyVariable, L"1");
    const vanetest::RunResult run =
        vanetest::RunProgram(copy.ExePath(), L"--gtest_filter=DevicesDialog.*:DevicesButton.*", 240000);
    SetEnvironmentVariableW(kCopyVariable, nullptr);
    printf("%s\n", run.output.c_str());
    ASSERT_TRUE(run.started);
    EXPECT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0u);
    // the copy ran the tests rather than skipping them
    EXPECT_EQ(run.output.find("Running 0 tests"), std::string::npos);
    EXPECT_EQ(run.output.find("[  SKIPPED ]"), std::string::npos);
}
