// Hubvane's main window in-process with the embedded browser (one process)
// and a stand-in Roomvane: the launch from the page's openLive in each
// situation Roomvane can be in, Roomvane's end (1030), closing, the padding
// when maximised, messages from elsewhere, and screenshots at two scales.
// The window starts "Roomvane.exe" from the program's own folder, so the
// tests run in a copy of this program's folder (made by the outer test).
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <string>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "browser/browser_events.h"
#include "browser/cef_wnd.h"
#include "browser/popup_web_wnd.h"
#include "browser/tests/browser_test_env.h"
#include "client/control_center.h"
#include "client/data_center.h"
#include "client/login_logic.h"
#include "client/main_dlg.h"
#include "client/update_wnd.h"
#include "common/deploy_settings.h"
#include "common/path_manager.h"
#include "common/string_utils.h"
#include "plugins/plugin_header.h"
#include "plugins/plugin_manager.h"
#include "platform/soui/test_hooks.h"
#include "tests/support/peer_process.h"
#include "tests/support/program_copy.h"
#include "tests/support/screen_check_kit.h"
#include "tests/support/test_env.h"

namespace {

const unsigned kWaitMs = 60000;  // generous for a loaded two-core machine
const wchar_t kChildSwitch[] = L"CLIENT_MAIN_IN_COPY";
const wchar_t kRecord[] = L"standin_record.txt";
const wchar_t kMode[] = L"standin_mode.txt";
const wchar_t kClass[] = LR"({"token":"t","class_size":1,"timetable_id":5})";

bool InCopy() { return GetEnvironmentVariableW(kChildSwitch, nullptr, 0) != 0; }

// Started again by the main window's restart: notes its command line beside
// itself and ends at once.
const bool g_restarted = [] {
    const std::wstring line = GetCommandLineW();
    const std::wstring tail = L" restart";
    if (line.size() < tail.size() || line.compare(line.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring marker(path, length);
    marker = marker.substr(0, marker.rfind(L'\\') + 1) + L"restarted.txt";
    const std::string text = WideToUtf8(line.c_str());
    HANDLE file = CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
    ExitProcess(0);
    return true;
}();

std::wstring Folder() { return CPathManager::GetInstance().GetAppPath(); }

int CountProcesses(const wchar_t* name)
{
    int count = 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        count += _wcsicmp(entry.szExeFile, name) == 0 ? 1 : 0;
    CloseHandle(snapshot);
    return count;
}

bool EndAllRoomvanes()
{
    FindRoomvaneProcess(true);
    return vanetest::WaitUntil([] { return CountProcesses(L"Roomvane.exe") == 0; }, kWaitMs);
}

std::string Log()
{
    return vanetest::ReadProgramLog(Folder() + L"log\\", L"client_main_window_test", GetCurrentProcessId());
}

size_t CountInLog(const std::string& text)
{
    const std::string log = Log();
    size_t count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        ++count;
    return count;
}

std::wstring Text(const wchar_t* id)
{
    return SOUI::SApplication::getSingleton().GetResProviderMgr().GetString(id).str();
}

// The stand-in's mode for its next starts ("" removes it: start and end).
void SetStandinMode(const std::string& mode)
{
    DeleteFileW((Folder() + kMode).c_str());
    if (mode.empty())
        return;
    HANDLE file = CreateFileW((Folder() + kMode).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, mode.data(), static_cast<DWORD>(mode.size()), &written, nullptr);
    CloseHandle(file);
}

// Waits for the stand-in's record; its process id (0 when none came).
DWORD WaitForRecord(std::string* commandLine = nullptr)
{
    std::string text;
    if (!vanetest::WaitUntil(
            [&] {
                text = vanetest::ReadFileBytes(Folder() + kRecord);
                return !text.empty();
            },
            kWaitMs))
        return 0;
    const size_t end = text.find('\n');
    if (commandLine)
        *commandLine = text.substr(end + 1);
    return static_cast<DWORD>(std::stoul(text.substr(4, end - 4)));
}

// Starts the stand-in as the test's own "Roomvane.exe" in `mode`; its pid.
DWORD StartStandin(const std::string& mode)
{
    SetStandinMode(mode);
    DeleteFileW((Folder() + kRecord).c_str());
    HANDLE process = vanetest::StartProgram(Folder() + L"Roomvane.exe", L"", nullptr, Folder());
    if (!process)
        return 0;
    CloseHandle(process);
    return WaitForRecord();
}

HWND WaitForLiveWindow()
{
    HWND live = nullptr;
    vanetest::WaitUntil(
        [&] {
            // Shown, as the main window asks: a window made with WS_VISIBLE
            // is found by its title before it shows.
            live = FindWindowW(L"SOUIHOST", L"QMZ_live");
            return live != nullptr && IsWindowVisible(live);
        },
        kWaitMs);
    return live;
}

bool WaitForProcessGone(DWORD pid)
{
    return vanetest::WaitUntil(
        [&] {
            HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
            if (!process)
                return true;
            const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
            CloseHandle(process);
            return ended;
        },
        kWaitMs);
}

// The page's bridge call, as the page window raises it.
void PageCalls(CMainDlg& main, const wchar_t* name, const std::wstring& argument)
{
    TAVIX::CefWnd* page = main.GetWebPage();
    ASSERT_NE(nullptr, page);
    TAVIX::EventWebViewNotify event(page->GetRoot());
    event.name = name;
    event.arg = argument.c_str();
    page->GetRoot()->FireEvent(event);
}

// The kit, the browser and the controller, once per process; a main window
// per test.
class MainWindowInCopy : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!InCopy())
            return;
        // No web API server: getConfig fails at once on a closed local port.
        std::string ini = "[classroom]\nweb_api_base=https://localhost:9\n";
        HANDLE file =
            CreateFileW((Folder() + L"deploy.ini").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        WriteFile(file, ini.data(), static_cast<DWORD>(ini.size()), &written, nullptr);
        CloseHandle(file);
        CDeploySettings::GetInstance().UseFileForTesting(Folder() + L"deploy.ini");
        browsertest::App();
    }

    void SetUp() override
    {
        if (!InCopy())
            GTEST_SKIP() << "runs in the program folder copy that ClientMainWindow makes";
        ASSERT_TRUE(EndAllRoomvanes());
        SetStandinMode("");
        m_center = SControlCenter::CreateInstance();
        m_main = new CMainDlg;
        ASSERT_TRUE(m_main->Create(nullptr));
    }

    void Init()
    {
        m_main->SendMessage(WM_INITDIALOG, 0, 0);
        m_main->ShowWindow(SW_SHOWNORMAL);
        ASSERT_TRUE(m_main->GetWebPage());
    }

    void TearDown() override
    {
        if (!InCopy())
            return;
        if (m_main) {
            if (m_main->IsWindow())
                m_main->DestroyWindow();
            m_main->Release();
        }
        EndAllRoomvanes();
        SControlCenter::DeleteInstance();
    }

    CLoginLogic* Login() { return m_center->GetLoginLogic(); }

    SControlCenter* m_center = nullptr;
    CMainDlg* m_main = nullptr;
};

TEST_F(MainWindowInCopy, OpenLiveInEachRoomvaneSituation)
{
    Init();
    // Nothing runs: the stand-in starts with the class's command line.
    DeleteFileW((Folder() + kRecord).c_str());
    Login()->SetLiveExitCode(8);
    PageCalls(*m_main, L"openLive", kClass);
    std::string commandLine;
    const DWORD first = WaitForRecord(&commandLine);
    ASSERT_NE(0u, first);
    EXPECT_EQ(kClass, m_center->GetDataCenter()->GetLiveInfo());
    EXPECT_EQ(WideToUtf8(Login()->BuildRoomvaneCommandLine().c_str()), commandLine);
    EXPECT_EQ(0, Login()->GetLiveExitCode());
    // Once it ended, nothing of ours keeps its process object.
    EXPECT_TRUE(vanetest::WaitUntil(
        [&] {
            HANDLE again = OpenProcess(SYNCHRONIZE, FALSE, first);
            if (!again)
                return true;
            CloseHandle(again);
            return false;
        },
        kWaitMs))
        << "a handle to the launched process was kept";

    // The live window is open: raised (restored), nothing started.
    const DWORD visible = StartStandin("visible 0");
    ASSERT_NE(0u, visible);
    const HWND live = WaitForLiveWindow();
    ASSERT_TRUE(live);
    ShowWindow(live, SW_MINIMIZE);
    DeleteFileW((Folder() + kRecord).c_str());
    PageCalls(*m_main, L"openLive", kClass);
    EXPECT_EQ(1, CountProcesses(L"Roomvane.exe"));
    // Restored by a posted request: its owner's thread carries it out.
    EXPECT_TRUE(vanetest::WaitUntil([&] { return !IsIconic(live); }, kWaitMs));
    EXPECT_TRUE(vanetest::ReadFileBytes(Folder() + kRecord).empty());
    ASSERT_TRUE(EndAllRoomvanes());

    // Roomvane runs without a window: ended and started again.
    const DWORD hidden = StartStandin("none");
    ASSERT_NE(0u, hidden);
    DeleteFileW((Folder() + kRecord).c_str());
    PageCalls(*m_main, L"openLive", kClass);
    const DWORD relaunched = WaitForRecord();
    EXPECT_NE(0u, relaunched);
    EXPECT_NE(hidden, relaunched);
    EXPECT_TRUE(WaitForProcessGone(hidden));
    EXPECT_EQ(1u, CountInLog("live exists, but window null, try to kill it!"));
    ASSERT_TRUE(EndAllRoomvanes());

    // Roomvane.exe missing: the box with the system's error 2.
    const std::wstring program = Folder() + L"Roomvane.exe";
    ASSERT_TRUE(MoveFileW(program.c_str(), (program + L".away").c_str()));
    std::wstring shown;
    SOUI::testhooks::AnswerNextDialog(IDOK, [&](SOUI::SHostDialog* box) {
        if (SOUI::SWindow* text = box->FindChildByName(L"msgtext"))
            shown = text->GetWindowText().str();
    });
    PageCalls(*m_main, L"openLive", kClass);
    MoveFileW((program + L".away").c_str(), program.c_str());
    std::wstring expected = Text(L"@string/err_common_callLiveFailed");
    expected.replace(expected.find(L"%d"), 2, L"2");
    EXPECT_EQ(expected, shown);
    EXPECT_EQ(0, CountProcesses(L"Roomvane.exe"));
}

// A class tool named in the pages text must be installed before the class
// starts; the airplay receiver's folder is in the program's folder.
TEST_F(MainWindowInCopy, ClassToolsMustBeInstalled)
{
    Init();
    DeleteFileW((Folder() + kRecord).c_str());
    const std::wstring pages =
        LR"({"pages":[{"pCode":4,"showType":3,"isDefault":1,"webId":0,"url":"https://localhost/x"}]})";
    std::wstring shown;
    auto answer = [&] {
        shown.clear();
        SOUI::testhooks::AnswerNextDialog(IDOK, [&](SOUI::SHostDialog* box) {
            if (SOUI::SWindow* text = box->FindChildByName(L"msgtext"))
                shown = text->GetWindowText().str();
        });
    };
    answer();
    PageCalls(*m_main, L"openPages", pages);
    EXPECT_EQ(Text(L"@string/plginstall_notinstalled"), shown);
    answer();
    PageCalls(*m_main, L"openLive", kClass);
    EXPECT_EQ(Text(L"@string/plginstall_notinstalled"), shown);
    EXPECT_EQ(0, CountProcesses(L"Roomvane.exe"));
    EXPECT_TRUE(m_center->GetPluginManager()->GetClassPlugins().empty());

    // With the tool's program in place the class starts and the tool is the
    // class's.
    SOUI::testhooks::PendingAnswers().clear();
    CreateDirectoryW((Folder() + L"win-airplay").c_str(), nullptr);
    HANDLE tool = CreateFileW((Folder() + L"win-airplay\\Blueberry-Airplay.exe").c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, tool);
    CloseHandle(tool);
    PageCalls(*m_main, L"openLive", kClass);
    EXPECT_NE(0u, WaitForRecord());
    const auto& tools = m_center->GetPluginManager()->GetClassPlugins();
    ASSERT_EQ(1u, tools.size());
    EXPECT_EQ(PluginHeader::FindRegistered(4), tools[0]);
    DeleteFileW((Folder() + L"win-airplay\\Blueberry-Airplay.exe").c_str());
}

TEST_F(MainWindowInCopy, RoomvaneEndCloseAndPadding)
{
    // Before WM_INITDIALOG a size message changes no padding.
    SOUI::SWindow* container = m_main->FindChildByName(L"webcontainer");
    ASSERT_TRUE(container);
    const LONG before = container->GetWindowRect().left;
    m_main->SendMessage(WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(800, 600));
    EXPECT_EQ(before, container->GetWindowRect().left);
    Init();
    const int padding = 5 * m_main->GetScale() / 100;
    m_main->SendMessage(WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(800, 600));
    EXPECT_EQ(padding, container->GetWindowRect().left);
    m_main->SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(800, 600));
    EXPECT_EQ(0, container->GetWindowRect().left);

    // Roomvane's end (1030) restores the window and keeps the exit code.
    m_main->ShowWindow(SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(m_main->m_hWnd));
    m_main->PostMessage(UM_MAIN_LIVE_QUIT, 8, 0);
    ASSERT_TRUE(vanetest::WaitUntil([] { return CountInLog("CMainDlg::OnLiveQuit[8]") > 0; }, kWaitMs));
    EXPECT_EQ(8, Login()->GetLiveExitCode());
    EXPECT_FALSE(IsIconic(m_main->m_hWnd));

    // Closing with the live window open: the box, and Hubvane stays.
    ASSERT_NE(0u, StartStandin("visible 3"));
    ASSERT_TRUE(WaitForLiveWindow());
    std::wstring shown;
    SOUI::testhooks::AnswerNextDialog(IDOK, [&](SOUI::SHostDialog* box) {
        if (SOUI::SWindow* text = box->FindChildByName(L"msgtext"))
            shown = text->GetWindowText().str();
    });
    m_main->SendMessage(WM_CLOSE);
    EXPECT_EQ(Text(L"@string/main_tip_openliveexist"), shown);
    ASSERT_TRUE(m_main->IsWindow());
    // The live window's end posts 1030 to this window, found by its title.
    PostMessageW(FindWindowW(L"SOUIHOST", L"QMZ_live"), WM_CLOSE, 0, 0);
    EXPECT_TRUE(vanetest::WaitUntil([] { return CountInLog("CMainDlg::OnLiveQuit[3]") > 0; }, kWaitMs));
    ASSERT_TRUE(EndAllRoomvanes());

    // Without a live window, quitting ends a running Roomvane.
    const DWORD running = StartStandin("none");
    ASSERT_NE(0u, running);
    m_main->SendMessage(WM_CLOSE);
    EXPECT_FALSE(m_main->IsWindow());
    EXPECT_TRUE(WaitForProcessGone(running));
}

// How long `step` took on this thread, in milliseconds.
ULONGLONG TimedMs(const std::function<void()>& step)
{
    const ULONGLONG start = GetTickCount64();
    step();
    return GetTickCount64() - start;
}

// A Roomvane whose window thread does not answer (busy leaving its class, or
// hung) must not hold Hubvane: the page's openLive, closing and Roomvane's
// end (1030) each finish within a second. Calls that wait for the live
// window's thread (a plain ShowWindow on it) took the stand-in's 5 s each.
TEST_F(MainWindowInCopy, RoomvaneThatDoesNotAnswerHoldsNothing)
{
    Init();
    DeleteFileW((Folder() + L"standin_hung.txt").c_str());
    ASSERT_NE(0u, StartStandin("hung"));
    ASSERT_TRUE(WaitForLiveWindow());
    ASSERT_TRUE(
        vanetest::WaitUntil([] { return !vanetest::ReadFileBytes(Folder() + L"standin_hung.txt").empty(); }, kWaitMs));
    const ULONGLONG kBoundMs = 1000;

    DeleteFileW((Folder() + kRecord).c_str());
    EXPECT_LT(TimedMs([&] { PageCalls(*m_main, L"openLive", kClass); }), kBoundMs) << "openLive";
    EXPECT_TRUE(vanetest::ReadFileBytes(Folder() + kRecord).empty()) << "a second Roomvane was started";
    EXPECT_EQ(1, CountProcesses(L"Roomvane.exe"));

    std::wstring shown;
    SOUI::testhooks::AnswerNextDialog(IDOK, [&](SOUI::SHostDialog* box) {
        if (SOUI::SWindow* text = box->FindChildByName(L"msgtext"))
            shown = text->GetWindowText().str();
    });
    EXPECT_LT(TimedMs([&] { m_main->SendMessage(WM_CLOSE); }), kBoundMs) << "WM_CLOSE";
    EXPECT_EQ(Text(L"@string/main_tip_openliveexist"), shown);
    ASSERT_TRUE(m_main->IsWindow());

    m_main->ShowWindow(SW_MINIMIZE);
    EXPECT_LT(TimedMs([&] { m_main->SendMessage(UM_MAIN_LIVE_QUIT, 4, 0); }), kBoundMs) << "1030";
    EXPECT_EQ(4, Login()->GetLiveExitCode());
    EXPECT_FALSE(IsIconic(m_main->m_hWnd));
}

TEST_F(MainWindowInCopy, MessagesFromElsewhereAreDropped)
{
    Init();
    DeleteFileW((Folder() + kRecord).c_str());
    // The log is the process's: earlier tests' lines stay in it.
    const size_t launchesBefore = CountInLog("CommonOpenLive >>>>>");
    // A real text of this process at a known address: read without the
    // check, it would start a class.
    static const std::wstring bait = kClass;
    const LPARAM address = reinterpret_cast<LPARAM>(&bait);
    const HWND main = m_main->m_hWnd;
    // A box asked for by anyone but this window's own code shows nothing.
    static const std::wstring boxText = L"Hostile text", boxCaption = L"Hostile caption";
    bool boxShown = false;
    const size_t boxesBefore = CountInLog("CMainDlg::OnMessageBoxMessage: not sent by this window");
    SOUI::testhooks::AnswerNextDialog(IDOK, [&](SOUI::SHostDialog*) { boxShown = true; });

    std::atomic<bool> otherDone{false};
    std::thread other([&] {
        SendMessageW(main, UM_MAIN_MESSAGE_BOX, reinterpret_cast<WPARAM>(&boxText),
                     reinterpret_cast<LPARAM>(&boxCaption));
        PostMessageW(main, UM_MAIN_MESSAGE_BOX, reinterpret_cast<WPARAM>(&boxText),
                     reinterpret_cast<LPARAM>(&boxCaption));
        SendMessageW(main, UM_MAIN_WEB_OPENLIVE, 0, address);
        PostMessageW(main, UM_MAIN_WEB_OPENLIVE, 0, address);
        SendMessageW(main, UM_MAIN_WEB_OPENPAGES, 0, address);
        SendMessageW(main, UM_MAIN_WEB_HOMEPAGE, 0, address);
        SendMessageW(main, UM_MAIN_CLOSE_POPUP, static_cast<WPARAM>(address), 0);
        otherDone = true;
    });
    // Its sends wait for this thread: pump until the thread is through them
    // all before joining it.
    const bool through = vanetest::WaitUntil([&] { return otherDone.load(); }, kWaitMs);
    other.join();
    ASSERT_TRUE(through);
    ASSERT_TRUE(vanetest::WaitUntil([] { return CountInLog("CMainDlg::OnWebCallOpenLive: not sent") >= 2; }, kWaitMs));
    // Posted from this thread too.
    m_main->PostMessage(UM_MAIN_WEB_OPENLIVE, 0, address);
    ASSERT_TRUE(vanetest::WaitUntil([] { return CountInLog("CMainDlg::OnWebCallOpenLive: not sent") >= 3; }, kWaitMs));

    // From another process.
    wchar_t arguments[64] = {};
    swprintf(arguments, 64, L" %llx %llx", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(main)),
             static_cast<unsigned long long>(address));
    ASSERT_EQ(0u, vanetest::RunProgramPumping(Folder() + L"client_main_poker.exe", arguments, kWaitMs));
    ASSERT_TRUE(vanetest::WaitUntil([] { return CountInLog("CMainDlg::OnWebCallOpenLive: not sent") >= 5; }, kWaitMs));
    ASSERT_TRUE(
        vanetest::WaitUntil([] { return CountInLog("CMainDlg::OnClosePopupWindow: not a closing") >= 3; }, kWaitMs));
    ASSERT_TRUE(vanetest::WaitUntil(
        [&] { return CountInLog("CMainDlg::OnMessageBoxMessage: not sent by this window") >= boxesBefore + 4; },
        kWaitMs));
    EXPECT_FALSE(boxShown);
    SOUI::testhooks::PendingAnswers().clear();

    // A live pop-up of this window that did not ask to close stays.
    auto* popup = new TAVIX::PopupWebWnd;
    popup->SetOwnerHwnd(main);
    ASSERT_TRUE(popup->Create(main, WS_POPUP, 0, 0, 0, 0, 0));
    popup->SendMessage(WM_INITDIALOG, 0, 0);
    m_main->AddPopupWindow(popup);
    m_main->SendMessage(UM_MAIN_CLOSE_POPUP, reinterpret_cast<WPARAM>(popup), 0);
    EXPECT_TRUE(popup->IsWindow());
    EXPECT_TRUE(m_main->HoldsPopupWindow(popup));

    // Nothing started, nothing stored, the window stays.
    EXPECT_TRUE(m_main->IsWindow());
    EXPECT_EQ(0, CountProcesses(L"Roomvane.exe"));
    EXPECT_TRUE(vanetest::ReadFileBytes(Folder() + kRecord).empty());
    EXPECT_TRUE(m_center->GetDataCenter()->GetLiveInfo().empty());
    EXPECT_EQ(launchesBefore, CountInLog("CommonOpenLive >>>>>"));

    // The page's own call still goes through.
    PageCalls(*m_main, L"openLive", kClass);
    EXPECT_NE(0u, WaitForRecord());
}

// The settings menu: the about box's result, and the settings dialog's
// restart question only after a change, whose OK restarts the program.
TEST_F(MainWindowInCopy, AboutBoxAndSettingsMenuItems)
{
    Init();
    const WPARAM about = MAKEWPARAM(1, 0), settings = MAKEWPARAM(2, 0);
    // The update window runs and, with no address offered, ends by itself.
    const std::string updateWindowRan = "UpdateWndEx::DownLoadFile download failed";
    // The about box: only its update button asks for the update window.
    for (const wchar_t* button : {L"btn_doConfirm", L"btn_close"}) {
        SOUI::testhooks::AnswerNextDialog(99, [&](SOUI::SHostDialog* dlg) {
            EXPECT_EQ(m_main->m_hWnd, GetWindow(dlg->m_hWnd, GW_OWNER));
            EXPECT_TRUE(SOUI::testhooks::ClickByName(*dlg, button));
        });
        m_main->SendMessage(WM_COMMAND, about, 0);
    }
    EXPECT_EQ(0u, CountInLog(updateWindowRan));
    AppUpdateInfo offer;
    offer.updateType = 1;
    offer.updateStatus = 1;
    m_center->GetDataCenter()->SetUpdateInfo(offer);
    SOUI::testhooks::AnswerNextDialog(
        99, [](SOUI::SHostDialog* dlg) { EXPECT_TRUE(SOUI::testhooks::ClickByName(*dlg, L"btn_doUpdate")); });
    m_main->SendMessage(WM_COMMAND, about, 0);
    EXPECT_EQ(1u, CountInLog(updateWindowRan));

    // The settings: no change, or the close button, asks nothing.
    auto openSettings = [&](std::vector<const wchar_t*> clicks) {
        SOUI::testhooks::AnswerNextDialog(99, [clicks](SOUI::SHostDialog* dlg) {
            for (const wchar_t* name : clicks)
                EXPECT_TRUE(SOUI::testhooks::ClickByName(*dlg, name));
        });
    };
    bool asked = false;
    std::wstring question;
    auto answerQuestion = [&](INT_PTR code) {
        SOUI::testhooks::AnswerNextDialog(code, [&](SOUI::SHostDialog* box) {
            asked = true;
            if (SOUI::SWindow* text = box->FindChildByName(L"msgtext"))
                question = text->GetWindowText().c_str();
        });
    };
    for (auto clicks : {std::vector<const wchar_t*>{L"btn_ok"}, {L"chk_webgl", L"btn_close"}}) {
        openSettings(clicks);
        answerQuestion(IDOK);
        m_main->SendMessage(WM_COMMAND, settings, 0);
        EXPECT_FALSE(asked);
        SOUI::testhooks::PendingAnswers().clear();
    }
    // A change: Cancel keeps the program running, OK restarts it.
    const std::wstring marker = Folder() + L"restarted.txt";
    DeleteFileW(marker.c_str());
    openSettings({L"chk_webgl", L"btn_cancel"});
    answerQuestion(IDCANCEL);
    m_main->SendMessage(WM_COMMAND, settings, 0);
    EXPECT_TRUE(asked);
    EXPECT_EQ(Text(L"@string/systemSetting_tip_restart"), question);
    EXPECT_TRUE(m_main->IsWindow());
    EXPECT_EQ(0u, CountInLog("CMainDlg::_Restart"));
    asked = false;
    openSettings({L"chk_webgl", L"btn_ok"});
    answerQuestion(IDOK);
    m_main->SendMessage(WM_COMMAND, settings, 0);
    EXPECT_TRUE(asked);
    EXPECT_FALSE(m_main->IsWindow());
    EXPECT_EQ(1u, CountInLog("CMainDlg::_Restart success"));
    std::string restarted;
    EXPECT_TRUE(vanetest::WaitUntil(
        [&] {
            restarted = vanetest::ReadFileBytes(marker);
            return !restarted.empty();
        },
        kWaitMs));
    EXPECT_NE(std::string::npos, restarted.find("client_main_window_test.exe\" restart"));
}

// The stored offer when getConfig reports it: the prompt for an offered
// update, the update window for a forced one and then closing, nothing else
// for other types or without an offer; the update mark in every case.
TEST_F(MainWindowInCopy, UpdateOffers)
{
    Init();
    // The update window runs and, with no address offered, ends by itself.
    const std::string updateWindow = "UpdateWndEx::DownLoadFile download failed";
    struct Case {
        int status, type;
        const wchar_t* button;  // the prompt's button; null: no prompt
        size_t updateWindows;
    } cases[] = {
        {0, 1, nullptr, 0},      {1, 1, L"btn_updateLater", 0},
        {1, 1, L"btn_close", 0}, {1, 1, L"btn_updateNow", 1},
        {1, 3, nullptr, 0},      {1, 0, nullptr, 0},
    };
    size_t windows = CountInLog(updateWindow);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "status " << c.status << ", type " << c.type);
        AppUpdateInfo offer;
        offer.updateStatus = c.status;
        offer.updateType = c.type;
        m_center->GetDataCenter()->SetUpdateInfo(offer);
        bool prompted = false;
        SOUI::testhooks::AnswerNextDialog(99, [&](SOUI::SHostDialog* dlg) {
            prompted = true;
            EXPECT_TRUE(c.button && SOUI::testhooks::ClickByName(*dlg, c.button));
        });
        m_main->SendMessage(UM_MAIN_CHECK_UPDATE, 0, 0);
        SOUI::testhooks::PendingAnswers().clear();
        EXPECT_EQ(c.button != nullptr, prompted);
        windows += c.updateWindows;
        EXPECT_EQ(windows, CountInLog(updateWindow));
        SOUI::SWindow* flag = m_main->FindChildByName(L"updateFlag");
        ASSERT_TRUE(flag);
        EXPECT_EQ(c.status > 0, flag->IsVisible(FALSE) != FALSE);
    }
    // Forced: the update window at once, then the main window closes.
    AppUpdateInfo forced;
    forced.updateStatus = 1;
    forced.updateType = 2;
    m_center->GetDataCenter()->SetUpdateInfo(forced);
    // The one dialog is the update window, owned by the main window.
    bool updateWindowShown = false;
    SOUI::testhooks::AnswerNextDialog(2, [&](SOUI::SHostDialog* dlg) {
        updateWindowShown = dynamic_cast<UpdateWndEx*>(dlg) != nullptr;
        EXPECT_EQ(m_main->m_hWnd, GetWindow(dlg->m_hWnd, GW_OWNER));
    });
    m_main->SendMessage(UM_MAIN_CHECK_UPDATE, 0, 0);
    EXPECT_EQ(windows + 1, CountInLog(updateWindow));
    EXPECT_TRUE(vanetest::WaitUntil([&] { return !m_main->IsWindow(); }, kWaitMs));
    EXPECT_TRUE(updateWindowShown);
    SOUI::testhooks::PendingAnswers().clear();
}

TEST_F(MainWindowInCopy, ScreenshotsAtTwoScales)
{
    wchar_t outFolder[MAX_PATH] = {};
    GetEnvironmentVariableW(L"CLIENT_SHOT_DIR", outFolder, MAX_PATH);
    SOUI::SApplication& app = SOUI::SApplication::getSingleton();
    const int defaultScale = app.GetDefaultScale();
    m_main->DestroyWindow();
    m_main->Release();
    m_main = nullptr;
    for (int scale : {100, 150}) {
        SCOPED_TRACE(scale);
        app.SetDefaultScale(scale);
        m_main = new CMainDlg;
        ASSERT_TRUE(m_main->Create(nullptr));
        Init();
        EXPECT_EQ(scale, m_main->GetScale());
        // The title-bar buttons at their scaled size, drawn on the screen.
        SOUI::SWindow* close = m_main->FindChildByName(L"btn_close");
        SOUI::SWindow* settings = m_main->FindChildByName(L"btn_main_settings");
        SOUI::SWindow* page = m_main->FindChildByName(L"webcontainer");
        ASSERT_TRUE(close && settings && page);
        EXPECT_EQ(32 * scale / 100, close->GetWindowRect().Width());
        EXPECT_EQ(40 * scale / 100, page->GetWindowRect().top);
        const SOUI::CPoint closeAt = close->GetWindowRect().CenterPoint();
        const SOUI::CPoint settingsAt = settings->GetWindowRect().CenterPoint();
        EXPECT_TRUE(vanetest::WaitUntil(
            [&] {
                return SOUI::testhooks::ScreenPixel(m_main->m_hWnd, closeAt.x, closeAt.y) == RGB(0xFF, 0xFF, 0xFF) &&
                    SOUI::testhooks::ScreenPixel(m_main->m_hWnd, settingsAt.x, settingsAt.y) == RGB(0x15, 0x65, 0xC0) &&
                    SOUI::testhooks::ScreenPixel(m_main->m_hWnd, 2, 2) == RGB(0x15, 0x65, 0xC0);
            },
            kWaitMs));
        // What a person sees of the window: its texts whole, its buttons
        // with pictograms and readable text.
        RECT rc = {};
        GetWindowRect(m_main->m_hWnd, &rc);
        const std::vector<DWORD> pixels = SOUI::testhooks::CaptureScreenPixels(rc);
        screencheck::CKitSource source({m_main->m_hWnd});
        screencheck::SView view;
        view.step = "main window";
        view.role = std::to_string(scale) + " %";
        view.source = &source;
        view.area = rc;
        view.pixels = &pixels;
        std::string faults;
        for (const std::string& fault : screencheck::Look(view)) {
            printf("screen: %s\n", fault.c_str());
            faults += "\n  " + fault;
        }
        if (screencheck::FindingsFail())
            EXPECT_TRUE(faults.empty()) << "the screen check found:" << faults;
        if (*outFolder) {
            CreateDirectoryW(outFolder, nullptr);
            const std::wstring path = std::wstring(outFolder) + L"\\hubvane_main_" + std::to_wstring(scale) + L".png";
            EXPECT_TRUE(SOUI::testhooks::CaptureWindowToPng(m_main->m_hWnd, path.c_str()));
        }
        m_main->DestroyWindow();
        m_main->Release();
        m_main = nullptr;
    }
    app.SetDefaultScale(defaultScale);
}

TEST(ClientMainWindow, InProgramCopy)
{
    if (InCopy())
        GTEST_SKIP() << "the copy runs only the window tests";
    vanetest::CProgramCopy copy;
    ASSERT_TRUE(copy.Make(L"client_main_window_test.exe", {L"Resvane.dll", L"client_main_poker.exe"})) << copy.Error();
    ASSERT_TRUE(CopyFileW((vanetest::ProgramFolder() + L"client_roomvane_standin.exe").c_str(),
                          (copy.Folder() + L"Roomvane.exe").c_str(), FALSE));
    // The screenshots stay in the build's output folder.
    const DWORD code = vanetest::RunCasesInCopy(
        copy, L"MainWindowInCopy.*",
        {{kChildSwitch, L"1"}, {L"CLIENT_SHOT_DIR", vanetest::ProgramFolder() + L"screens"}}, 240000);
    EXPECT_EQ(0u, code) << "the window tests in the copy failed (their output is above)";
}

}  // namespace
