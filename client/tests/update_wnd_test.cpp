// The update progress dialog in-process against a hostile update server over
// HTTPS: the signed updater starts hidden and is remembered, every damaged,
// unsigned or foreign updater is deleted with the error box from the UI
// thread, failed transfers close the dialog quietly, a cancel (button or
// close request) asks the question of the update's type and ends the
// transfer at once, the remembered updater of an earlier run is deleted only
// when it is the download folder's own; screenshots at two scales. The
// settings file lives beside the program and the download folder under the
// temporary folder, so the tests run in a copy of this program's folder with
// a temporary folder of their own (made by the outer test).
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "client/control_center.h"
#include "client/data_center.h"
#include "client/login_logic.h"
#include "client/update_wnd.h"
#include "common/config_ini.h"
#include "common/deploy_settings.h"
#include "common/path_manager.h"
#include "common/ui_task_queue.h"
#include "common/utf8.h"
#include "platform/soui/test_hooks.h"
#include "tests/support/kit_app.h"
#include "tests/support/program_copy.h"
#include "tests/support/test_env.h"

namespace {

const unsigned kWaitMs = 60000;  // generous for a loaded two-core machine
// A cancel ends the transfer at libcurl's next progress call (about once a
// second); the bound leaves room for a loaded machine and stays far below
// the server's 60 s stall.
const long long kCancelBoundMs = 6000;
const wchar_t kChildSwitch[] = L"CLIENT_UPDATE_IN_COPY";

bool InCopy() { return GetEnvironmentVariableW(kChildSwitch, nullptr, 0) != 0; }

SOUI::SApplication& App()
{
    static SOUI::SApplication* app = vanetest::MakeKitApp(vanetest::LoadResourceLibrary());
    return *app;
}

std::wstring Text(const wchar_t* id) { return App().GetResProviderMgr().GetString(id).str(); }

std::wstring Folder() { return CPathManager::GetInstance().GetAppPath(); }

std::string Log()
{
    return vanetest::ReadProgramLog(Folder() + L"log\\", L"client_update_wnd_test", GetCurrentProcessId());
}

size_t CountInLog(const std::string& text)
{
    const std::string log = Log();
    size_t count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        ++count;
    return count;
}

std::wstring Base(const char* which = "BASE") { return Utf8ToWide(vanetest::FixtureValue(which).c_str()); }

std::wstring Md5(const std::string& name) { return Utf8ToWide(vanetest::FixtureValue("MD5_" + name).c_str()); }

std::wstring Upper(std::wstring text)
{
    std::transform(text.begin(), text.end(), text.begin(), ::towupper);
    return text;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void WriteFile(const std::wstring& path, const std::string& bytes)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

long long NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// What the kit's modal hook saw: the update dialog gets the test's scenario
// (run on the UI thread inside its loop, never ending it); every other modal
// dialog is a message box, recorded and answered from the queue.
struct SBoxSeen {
    std::wstring text;
    HWND owner;
    bool onUiThread;
};

struct SHookState {
    std::function<void(UpdateWndEx*)> scenario;
    std::vector<INT_PTR> boxAnswers;  // in order; IDOK when none is left
    std::vector<SBoxSeen> boxes;
};

SHookState& Hook()
{
    static SHookState state;
    return state;
}

void OnModalShown(SOUI::SHostDialog* dlg)
{
    if (UpdateWndEx* update = dynamic_cast<UpdateWndEx*>(dlg)) {
        auto scenario = Hook().scenario;
        if (scenario)
            App().PostSwndTask(update->GetRoot()->GetSwnd(), [update, scenario](SOUI::SWindow*) { scenario(update); });
        return;
    }
    SBoxSeen seen;
    SOUI::SWindow* text = dlg->FindChildByName(L"msgtext");
    seen.text = text ? text->GetWindowText().c_str() : L"";
    seen.owner = GetWindow(dlg->m_hWnd, GW_OWNER);
    seen.onUiThread = IsUiThread();
    Hook().boxes.push_back(seen);
    INT_PTR answer = IDOK;
    if (!Hook().boxAnswers.empty()) {
        answer = Hook().boxAnswers.front();
        Hook().boxAnswers.erase(Hook().boxAnswers.begin());
    }
    App().PostSwndTask(dlg->GetRoot()->GetSwnd(), [dlg, answer](SOUI::SWindow*) {
        if (dlg->IsModal() && !dlg->IsEndingModal())
            dlg->EndDialog(answer);
    });
}

// The fixture's requests so far, for waiting until a transfer is under way.
std::string Requests()
{
    return vanetest::ReadFileBytes(Utf8ToWide((vanetest::FixtureDir() + "/requests.log").c_str()));
}

size_t CountLines(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

class UpdateInCopy : public testing::Test {
protected:
    void SetUp() override
    {
        if (!InCopy())
            GTEST_SKIP() << "runs in the program folder copy that ClientUpdateWnd makes";
        App();
        SOUI::hookpoints::onModalShown = &OnModalShown;
        Hook() = SHookState();
        // The trusted publisher pinned; downloads bounded at 1 MiB.
        const std::wstring deploy = Folder() + L"update_deploy.ini";
        WriteFile(deploy,
                  "[update]\ntrusted_signers = " + vanetest::FixtureValue("TRUSTED_SHA256") +
                      "\n[install]\nmax_download_mb = 1\n");
        CDeploySettings::GetInstance().UseFileForTesting(deploy);
        DeleteFileW(ConfigPath().c_str());
        m_center = SControlCenter::CreateInstance();
        DeleteFileW(UpdateWndEx::UpdaterPath().c_str());
    }

    void TearDown() override
    {
        if (!InCopy())
            return;
        SOUI::hookpoints::onModalShown = nullptr;
        SControlCenter::DeleteInstance();
        CDeploySettings::GetInstance().UseFileForTesting(L"");
        DeleteFileW(ConfigPath().c_str());
    }

    static std::wstring ConfigPath() { return CPathManager::GetInstance().GetConfigFile(); }

    void Offer(int type, const std::wstring& url, const std::wstring& md5)
    {
        AppUpdateInfo info;
        info.updateType = type;
        info.updateStatus = 1;
        info.version = L"9.9.9.9";
        info.url = url;
        info.MD5 = md5;
        m_center->GetDataCenter()->SetUpdateInfo(info);
    }

    // Runs the dialog to its end; its result.
    INT_PTR Run()
    {
        UpdateWndEx dlg;
        return dlg.DoModal(nullptr);
    }

    static std::wstring StoredLastUpdateFile()
    {
        CConfigIni file;
        if (!file.Load(ConfigPath().c_str()))
            return L"(no settings file)";
        return file.GetLastUpdateFile();
    }

    SControlCenter* m_center = nullptr;
};

// Every offer from the hostile server: what starts, what is kept, deleted
// and shown.
TEST_F(UpdateInCopy, HostileServerTable)
{
    const std::wstring base = Base();
    const std::wstring plainBase = L"http" + base.substr(5);  // the same server named with http
    struct Row {
        const char* what;
        std::wstring url, md5;
        bool started;  // the updater ran and was remembered
        bool box;  // the error box (the file deleted)
        const char* logLine;
    } rows[] = {
        {"signed by the publisher, MD5 in upper case", base + L"/up/trusted.exe", Upper(Md5("TRUSTED")), true, false,
         "UpdateWndEx::DownLoadFile end"},
        {"wrong MD5", base + L"/up/trusted.exe", Md5("OTHER"), false, true,
         "UpdateWndEx::InstallFile failed md5 not match"},
        {"unsigned", base + L"/up/unsigned.exe", Md5("UNSIGNED"), false, true,
         "UpdateWndEx::InstallFile failed signature check"},
        {"another publisher", base + L"/up/other.exe", Md5("OTHER"), false, true,
         "UpdateWndEx::InstallFile failed signature check"},
        {"changed after signing", base + L"/up/tampered.exe", Md5("TAMPERED"), false, true,
         "UpdateWndEx::InstallFile failed signature check"},
        {"self-signed", base + L"/up/self.exe", Md5("SELF"), false, true,
         "UpdateWndEx::InstallFile failed signature check"},
        {"http", plainBase + L"/up/plain.exe", Md5("TRUSTED"), false, false,
         "UpdateWndEx::DownLoadFile download failed"},
        {"redirect to http", base + L"/redirect?to=" + plainBase + L"/up/trusted.exe", Md5("TRUSTED"), false, false,
         "UpdateWndEx::DownLoadFile download failed"},
        {"404", base + L"/status/404", Md5("TRUSTED"), false, false, "UpdateWndEx::DownLoadFile download failed"},
        {"endless stream past the limit", base + L"/stream", Md5("TRUSTED"), false, false,
         "UpdateWndEx::DownLoadFile download failed"},
        {"stall", Base("SHORT_BASE") + L"/stall", Md5("TRUSTED"), false, false,
         "UpdateWndEx::DownLoadFile download failed"},
    };
    const std::wstring updater = UpdateWndEx::UpdaterPath();
    const std::wstring marker = updater + L".marker";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        DeleteFileW(marker.c_str());
        DeleteFileW(ConfigPath().c_str());
        Hook().boxes.clear();
        Offer(1, row.url, row.md5);
        const size_t logged = CountInLog(row.logLine);
        EXPECT_EQ(UpdateWndEx::kResultDone, Run());
        EXPECT_EQ(logged + 1, CountInLog(row.logLine));
        EXPECT_EQ(row.box ? 1u : 0u, Hook().boxes.size());
        if (row.box && !Hook().boxes.empty()) {
            EXPECT_EQ(Text(L"@string/update_error_failed"), Hook().boxes[0].text);
            EXPECT_TRUE(Hook().boxes[0].onUiThread);
            EXPECT_EQ(nullptr, Hook().boxes[0].owner);
            EXPECT_FALSE(Exists(updater));
        }
        if (row.started) {
            // Started hidden from the download folder, with no parameters.
            std::string ran;
            EXPECT_TRUE(vanetest::WaitUntil(
                [&] {
                    ran = vanetest::ReadFileBytes(marker);
                    return !ran.empty();
                },
                kWaitMs));
            EXPECT_NE(std::string::npos, ran.find("tavix_client_mainupdate.exe")) << ran;
            EXPECT_EQ(updater, StoredLastUpdateFile());
            // Gone once the updater has ended, before the next row downloads.
            EXPECT_TRUE(vanetest::WaitUntil([&] { return DeleteFileW(updater.c_str()) != FALSE; }, kWaitMs));
        } else {
            EXPECT_FALSE(Exists(updater));
            EXPECT_FALSE(Exists(marker));
            EXPECT_FALSE(Exists(ConfigPath())) << "the settings were saved";
        }
    }
    // The plain-http address was never asked for.
    EXPECT_EQ(std::string::npos, Requests().find("/up/plain.exe"));
}

// A cancel by the button or a close request: the question of the update's
// type owned by the dialog, Cancel goes on, OK ends the transfer within
// about a second and the dialog by its timer.
TEST_F(UpdateInCopy, CancelAsksByTypeAndEndsTheTransfer)
{
    struct Row {
        const char* what;
        int type;
        bool byClose;
        const wchar_t* question;  // null: asks nothing
        bool firstDeclined;  // Cancel in the question first, then OK
    } rows[] = {
        {"optional", 1, false, L"@string/msgbox_cancelUpdate_tip", true},
        {"forced", 2, false, L"@string/msgbox_cancelUpdate_force", false},
        {"type 3", 3, false, nullptr, false},
        {"close request during a stall", 1, true, L"@string/msgbox_cancelUpdate_tip", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Offer(row.type, Base() + L"/stall", Md5("TRUSTED"));
        Hook().boxes.clear();
        if (row.firstDeclined)
            Hook().boxAnswers = {IDCANCEL, IDOK};
        const size_t stalls = CountLines(Requests());
        long long confirmedAt = 0;
        bool wentOn = true;
        Hook().scenario = [&](UpdateWndEx* dlg) {
            // The transfer under way: the stall's request reached the server.
            EXPECT_TRUE(vanetest::WaitUntil([&] { return CountLines(Requests()) > stalls; }, kWaitMs));
            auto request = [&] {
                if (row.byClose)
                    dlg->SendMessage(WM_CLOSE, 0, 0);
                else
                    EXPECT_TRUE(SOUI::testhooks::ClickByName(*dlg, L"btn_cancel_up"));
            };
            if (row.firstDeclined) {
                request();
                // Still downloading well after the declined question.
                const long long declinedAt = NowMs();
                vanetest::WaitUntil([&] { return NowMs() - declinedAt > 2500; }, kWaitMs);
                wentOn = dlg->IsWindow() && !dlg->IsEndingModal();
            }
            request();
            confirmedAt = NowMs();
        };
        const size_t canceled = CountInLog("UpdateWndEx::DownLoadFile user canceled");
        EXPECT_EQ(UpdateWndEx::kResultDone, Run());
        const long long endedAt = NowMs();
        EXPECT_TRUE(wentOn);
        EXPECT_EQ(canceled + 1, CountInLog("UpdateWndEx::DownLoadFile user canceled"));
        ASSERT_NE(0, confirmedAt);
        EXPECT_LT(endedAt - confirmedAt, kCancelBoundMs);
        const size_t questions = row.question ? (row.firstDeclined ? 2u : 1u) : 0u;
        ASSERT_EQ(questions, Hook().boxes.size());
        for (const SBoxSeen& box : Hook().boxes) {
            EXPECT_EQ(Text(row.question), box.text);
            EXPECT_NE(nullptr, box.owner);
        }
        EXPECT_FALSE(Exists(UpdateWndEx::UpdaterPath()));
    }
}

// The updater an earlier run remembered goes before the new download, even
// when written another way; a remembered path elsewhere stays.
TEST_F(UpdateInCopy, LastUpdateFileDeletedOnlyWhenItIsTheDownloadFoldersUpdater)
{
    const std::wstring updater = UpdateWndEx::UpdaterPath();
    const std::wstring folder = CPathManager::GetInstance().GetDownloadPath();
    const std::wstring elsewhere = Folder() + L"tavix_client_mainupdate.exe";
    struct Row {
        const char* what;
        std::wstring stored;
        std::wstring file;  // made before the run
        bool deleted;
    } rows[] = {
        {"the download folder's updater", updater, updater, true},
        {"the same, written another way", folder + L"..\\download\\TAVIX_CLIENT_MAINUPDATE.EXE", updater, true},
        {"a file of the same name elsewhere", elsewhere, elsewhere, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        WriteFile(row.file, "an earlier updater");
        m_center->GetLoginLogic()->GetConfig()->SetLastUpdateFile(row.stored.c_str());
        Offer(3, Base() + L"/stall", Md5("TRUSTED"));
        bool goneDuringDownload = false;
        Hook().scenario = [&](UpdateWndEx* dlg) {
            // Decided while the transfer stalls: the new file is not there yet.
            goneDuringDownload = vanetest::WaitUntil([&] { return !Exists(row.file); }, row.deleted ? kWaitMs : 3000);
            EXPECT_TRUE(SOUI::testhooks::ClickByName(*dlg, L"btn_cancel_up"));
        };
        EXPECT_EQ(UpdateWndEx::kResultDone, Run());
        EXPECT_EQ(row.deleted, goneDuringDownload);
        EXPECT_EQ(!row.deleted, Exists(row.file));
        DeleteFileW(row.file.c_str());
    }
}

// The dialog drawn at its scaled size during a download; the screenshots
// stay in the build's output folder.
TEST_F(UpdateInCopy, ScreenshotsAtTwoScales)
{
    SetCursorPos(0, 0);
    wchar_t outFolder[MAX_PATH] = {};
    GetEnvironmentVariableW(L"CLIENT_SHOT_DIR", outFolder, MAX_PATH);
    const int defaultScale = App().GetDefaultScale();
    for (int scale : {100, 150}) {
        SCOPED_TRACE(scale);
        App().SetDefaultScale(scale);
        Offer(3, Base() + L"/stall", Md5("TRUSTED"));
        Hook().scenario = [&](UpdateWndEx* dlg) {
            EXPECT_EQ(scale, dlg->GetScale());
            SOUI::SWindow* button = dlg->FindChildByName(L"btn_cancel_up");
            SOUI::SWindow* percent = dlg->FindChildByName(L"recvpercent");
            ASSERT_TRUE(button && percent);
            EXPECT_EQ(120 * scale / 100, button->GetWindowRect().Width());
            const SOUI::CPoint at(button->GetWindowRect().left + 3, button->GetWindowRect().CenterPoint().y);
            const std::wstring zero = Text(L"@string/updating_pre") + L"0%";
            EXPECT_TRUE(vanetest::WaitUntil(
                [&] {
                    return SOUI::testhooks::ScreenPixel(dlg->m_hWnd, at.x, at.y) == RGB(0x5C, 0x67, 0x7D) &&
                        zero == percent->GetWindowText().c_str();
                },
                kWaitMs));
            if (*outFolder) {
                CreateDirectoryW(outFolder, nullptr);
                const std::wstring path =
                    std::wstring(outFolder) + L"\\hubvane_update_" + std::to_wstring(scale) + L".png";
                EXPECT_TRUE(SOUI::testhooks::CaptureWindowToPng(dlg->m_hWnd, path.c_str()));
            }
            EXPECT_TRUE(SOUI::testhooks::ClickByName(*dlg, L"btn_cancel_up"));
        };
        EXPECT_EQ(UpdateWndEx::kResultDone, Run());
    }
    App().SetDefaultScale(defaultScale);
}

TEST(ClientUpdateWnd, InProgramCopy)
{
    if (InCopy())
        GTEST_SKIP() << "the copy runs only the update tests";
    vanetest::CProgramCopy copy;
    ASSERT_TRUE(copy.Make(L"client_update_wnd_test.exe", {L"Resvane.dll"})) << copy.Error();
    // A temporary folder, and so a download folder, of its own.
    const std::wstring temp = copy.Folder() + L"temp";
    ASSERT_TRUE(CreateDirectoryW(temp.c_str(), nullptr));
    // The screenshots stay in the build's output folder.
    const DWORD code = vanetest::RunCasesInCopy(
        copy, L"UpdateInCopy.*",
        {{kChildSwitch, L"1"}, {L"TEMP", temp}, {L"CLIENT_SHOT_DIR", vanetest::ProgramFolder() + L"screens"}}, 270000);
    EXPECT_EQ(0u, code) << "the update tests in the copy failed (their output is above)";
}

}  // namespace
