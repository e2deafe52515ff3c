// The software installer dialog in-process with the embedded browser (one
// process) and the installation page of the client web API fixture over
// HTTPS (tools/fixtures/client_api.py, add_install_page): the page's real
// script calls installplugin with the lists each case names and records
// every install_callback argument after JSON.parse, then reports them to the
// fixture. The item dialogs are replaced by a fake runner that reports the
// install step's start from a thread of its own, as the item workers do, and
// returns the result each case chooses. The main window's menu item 3 and
// its message 1039 open the installer modally.
//
// The dialogs keep their files beside the program and under TEMP, so the
// tests run in a copy of this program's folder with a TEMP of their own
// (made by the outer test).
#include <windows.h>

#include <cjson/cJSON.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "browser/tests/browser_test_env.h"
#include "client/control_center.h"
#include "client/install_plugin_dlg.h"
#include "client/main_dlg.h"
#include "client/real_wnd_handler.h"
#include "client/window_classes.h"
#include "common/ui_task_queue.h"
#include "common/utf8.h"
#include "platform/soui/test_hooks.h"
#include "tests/support/peer_process.h"
#include "tests/support/program_copy.h"

using namespace browsertest;

namespace {

const int g_subProcess = EndIfSubProcess();
const unsigned kWaitMs = 60000;  // generous for a loaded two-core machine
const wchar_t kChildSwitch[] = L"CLIENT_INSTALL_IN_COPY";

bool InCopy() { return GetEnvironmentVariableW(kChildSwitch, nullptr, 0) != 0; }

// The application with Hubvane's real-window handler and window classes.
SOUI::SApplication& ClientApp()
{
    static SOUI::SApplication* app = [] {
        SOUI::SApplication* a = &App();
        SOUI::SAutoRefPtr<SOUI::CSouiRealWndHandler> handler;
        handler.Attach(new SOUI::CSouiRealWndHandler);
        a->SetRealWndHandler(handler);
        EXPECT_TRUE(TAVIX::RegisterClientWindowClasses(*a));
        return a;
    }();
    return *app;
}

std::string Log()
{
    return vanetest::ReadProgramLog(vanetest::ProgramFolder() + L"log\\", L"client_install_plugin_test",
                                    GetCurrentProcessId());
}

// Lines of this process's log that end with `text`.
size_t CountLogLines(const std::string& text)
{
    std::istringstream in(Log());
    size_t count = 0;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        count += line.size() >= text.size() && line.compare(line.size() - text.size(), text.size(), text) == 0;
    }
    return count;
}

const char kCallLine[] = "CInstallPluginDlg::OnWebCallInstallPlugin";
const char kIgnoredLine[] = "a list is being installed, this call is ignored";

std::string Print(cJSON* json)
{
    char* text = cJSON_PrintUnformatted(json);
    std::string out = text ? text : "";
    cJSON_free(text);
    cJSON_Delete(json);
    return out;
}

// What the page received: name, version and status of each argument, in
// order; a text that JSON.parse refused shows as its error.
struct SReport {
    std::string name, version;
    int status;
    bool operator==(const SReport& o) const { return name == o.name && version == o.version && status == o.status; }
};
std::ostream& operator<<(std::ostream& out, const SReport& r)
{
    return out << "{" << r.name << ", " << r.version << ", " << r.status << "}";
}

std::vector<SReport> ParseReceived(const cJSON* received)
{
    std::vector<SReport> out;
    const cJSON* entry = nullptr;
    cJSON_ArrayForEach(entry, received)
    {
        const cJSON* error = cJSON_GetObjectItemCaseSensitive(entry, "error");
        if (cJSON_IsString(error)) {
            out.push_back({std::string("parse error: ") + error->valuestring, "", -1});
            continue;
        }
        const cJSON* items = cJSON_GetObjectItemCaseSensitive(entry, "items");
        const cJSON* item = cJSON_GetArrayItem(items, 0);
        if (cJSON_GetArraySize(items) != 1 || !item) {
            out.push_back({"not one item", "", -1});
            continue;
        }
        const cJSON* name = cJSON_GetObjectItemCaseSensitive(item, "name");
        const cJSON* version = cJSON_GetObjectItemCaseSensitive(item, "version");
        const cJSON* status = cJSON_GetObjectItemCaseSensitive(item, "status");
        out.push_back({cJSON_IsString(name) ? name->valuestring : "(no name)",
                       cJSON_IsString(version) ? version->valuestring : "(no version)",
                       cJSON_IsNumber(status) ? status->valueint : -1});
    }
    return out;
}

// Stands in for the item dialogs: records each item, reports status 1 from
// another thread unless the item's download fails (result 7), runs the
// case's `during` while the "dialog" is open, returns the chosen result
// (default 1).
struct CFakeRunner {
    std::vector<CSoftwareItemInfo> seen;
    std::map<std::string, INT_PTR> results;
    std::function<void(const CSoftwareItemInfo&)> during;

    INT_PTR Run(HWND parent, const CSoftwareItemInfo& item, IInstallPluginCallback* callback)
    {
        EXPECT_TRUE(IsWindow(parent));
        seen.push_back(item);
        const auto chosen = results.find(item.name);
        const INT_PTR result = chosen == results.end() ? kItemResultSuccess : chosen->second;
        if (result != kItemResultFailed) {
            CSoftwareItemInfo copy = item;
            std::thread worker([callback, &copy] { callback->OnInstallResult(copy, 1); });
            worker.join();
        }
        if (during)
            during(item);
        return result;
    }
};

// Whether an installer's page finished loading the installation page.
bool InstallerPageLoaded(CInstallPluginDlg& dlg)
{
    cef::test::BrowserInfo info;
    return dlg.GetWebPage() && BrowserInfoOf(*dlg.GetWebPage(), info) && info.loadsFinished >= 1 &&
        info.url == CInstallPluginDlg::InstallPageUrl();
}

class CInstallPluginTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!InCopy())
            GTEST_SKIP() << "runs in the program folder copy that ClientInstallPlugin makes";
        ASSERT_FALSE(vanetest::FixtureValue("BASE").empty()) << "run through the fixture step";
        ClientApp();
        ASSERT_TRUE(cef::test::IsRunning()) << "the browser framework did not start";
    }
    void TearDown() override { Close(); }

    // Writes the case file the page reads at its next load.
    static void WriteCase(const std::string& tag, const std::vector<std::string>& calls, const char* later = nullptr)
    {
        cJSON* root = cJSON_CreateObject();
        cJSON_AddStringToObject(root, "case", tag.c_str());
        cJSON* list = cJSON_AddArrayToObject(root, "calls");
        for (const std::string& call : calls)
            cJSON_AddItemToArray(list, cJSON_CreateString(call.c_str()));
        if (later)
            cJSON_AddStringToObject(root, "later", later);
        const std::string text = Print(root);
        HANDLE file = CreateFileW(vanetest::FixtureFile("install_case.json").c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, file);
        DWORD written = 0;
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        CloseHandle(file);
    }

    // An installer shown without its own loop (the test's waits run the
    // messages), its item runner the fake.
    void Open()
    {
        m_dlg.Attach(new CInstallPluginDlg);
        m_dlg->SetItemRunner([this](HWND parent, const CSoftwareItemInfo& item, IInstallPluginCallback* callback) {
            return m_runner.Run(parent, item, callback);
        });
        ASSERT_TRUE(m_dlg->Create(nullptr));
        m_dlg->SendMessage(WM_INITDIALOG, 0, 0);
        m_dlg->ShowWindow(SW_SHOWNOACTIVATE);
        ASSERT_NE(nullptr, m_dlg->GetWebPage());
    }
    void Close()
    {
        if (m_dlg && m_dlg->IsWindow())
            m_dlg->DestroyWindow();
        m_dlg = nullptr;
    }

    bool PageLoaded() { return InstallerPageLoaded(*m_dlg); }

    // Waits until `calls` more installplugin calls were handled, then asks
    // the page for what it received: behind the scripts already queued.
    std::vector<SReport> Report(const std::string& tag, size_t callsBefore, size_t calls)
    {
        EXPECT_TRUE(Wait([&] { return CountLogLines(kCallLine) >= callsBefore + calls; }, kWaitMs))
            << "the page's installplugin calls did not all arrive";
        TAVIX::CefWnd* page = m_dlg->GetWebPage();
        CUiTaskQueue::GetInstance().Post("CInstallPluginTest::Report",
                                         [page] { page->ExecuteJavaScript(L"install_report();"); });
        std::vector<SReport> received;
        const bool reported = Wait(
            [&] {
                std::istringstream in(vanetest::ReadFileBytes(vanetest::FixtureFile("install_report.jsonl")));
                for (std::string line; std::getline(in, line);) {
                    cJSON* json = cJSON_Parse(line.c_str());
                    const cJSON* which = cJSON_GetObjectItemCaseSensitive(json, "case");
                    const bool ours = cJSON_IsString(which) && tag == which->valuestring;
                    if (ours)
                        received = ParseReceived(cJSON_GetObjectItemCaseSensitive(json, "received"));
                    cJSON_Delete(json);
                    if (ours)
                        return true;
                }
                return false;
            },
            kWaitMs);
        EXPECT_TRUE(reported) << "the page did not report case " << tag;
        return received;
    }

    // Runs one case in a fresh installer: the page's calls, then its report.
    std::vector<SReport> RunCase(const std::string& tag, const std::vector<std::string>& calls,
                                 const char* later = nullptr)
    {
        WriteCase(tag, calls, later);
        const size_t before = CountLogLines(kCallLine);
        Open();
        return Report(tag, before, calls.size() + (later ? 1 : 0));
    }

    CFakeRunner m_runner;
    SOUI::SAutoRefPtr<CInstallPluginDlg> m_dlg;
};

std::vector<std::string> Names(const std::vector<CSoftwareItemInfo>& items)
{
    std::vector<std::string> names;
    for (const CSoftwareItemInfo& item : items)
        names.push_back(item.name);
    return names;
}

}  // namespace

// The page's lists as the dialog reads them: nothing for an empty list, a
// text without "items" or one that is not JSON; an unknown type is skipped
// and reported as done; "file" is "zip"; the flags' spellings; keys in any
// case; a text key given as a number reads empty. Each item run reports its
// start (1) whatever its syncinstall, its end only with syncinstall.
TEST_F(CInstallPluginTest, ParseTableThroughThePage)
{
    const std::string list = R"({"items":[
        {"type":"EXE","name":"upper","version":"1","syncinstall":1},
        {"type":"file","name":"file","syncinstall":"1","defualtInstallToSystemDrive":"1"},
        {"type":"zip","name":"number","syncinstall":1,"defualtInstallToSystemDrive":1},
        {"type":"7z","name":"bool","syncinstall":true,"defualtInstallToSystemDrive":true},
        {"type":"exe","name":"yes","syncinstall":"yes","defualtInstallToSystemDrive":"yes"},
        {"type":"bat","name":"zero","syncinstall":0,"defualtInstallToSystemDrive":0},
        {"type":"exe_bat","name":"missing"},
        {"TYPE":"zip","NAME":"cased","Version":"v2","SyncInstall":1,"DisplayName":"Shown"},
        {"type":"zip","name":5,"version":"n","filename":7,"syncinstall":1}]})";
    const std::vector<SReport> received = RunCase(
        "parse", {R"({"items":[]})", R"({"list":[{"type":"zip","name":"x","syncinstall":1}]})", "not json", list});

    const std::vector<SReport> expected = {
        {"upper", "1", 2},  {"file", "", 1},    {"file", "", 2}, {"number", "", 1}, {"number", "", 2},
        {"bool", "", 1},    {"bool", "", 2},    {"yes", "", 1},  {"zero", "", 1},   {"missing", "", 1},
        {"cased", "v2", 1}, {"cased", "v2", 2}, {"", "n", 1},    {"", "n", 2},
    };
    EXPECT_EQ(expected, received);
    struct Row {
        const char* name;
        int type;
        bool syncinstall, systemDrive;
    } rows[] = {
        {"file", kItemZip, true, true},   {"number", kItemZip, true, true}, {"bool", kItem7z, true, true},
        {"yes", kItemExe, false, false},  {"zero", kItemBat, false, false}, {"missing", kItemExeBat, false, false},
        {"cased", kItemZip, true, false}, {"", kItemZip, true, false},
    };
    ASSERT_EQ(sizeof(rows) / sizeof(rows[0]), m_runner.seen.size());
    for (size_t i = 0; i < m_runner.seen.size(); ++i) {
        const CSoftwareItemInfo& item = m_runner.seen[i];
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(rows[i].name, item.name);
        EXPECT_EQ(rows[i].type, item.type);
        EXPECT_EQ(rows[i].syncinstall, item.syncinstall);
        EXPECT_EQ(rows[i].systemDrive, item.defualtInstallToSystemDrive);
    }
    EXPECT_EQ("Shown", m_runner.seen[6].displayname);
    EXPECT_EQ("", m_runner.seen[7].filename);
}

// Items run strictly in order and the first that does not succeed stops its
// list: a failed download (7) reports 3 and nothing of the rest; a cancelled
// dialog (any other result) reports 0. The page gets the statuses in the
// order they were given: a worker's start before the item's end.
TEST_F(CInstallPluginTest, StatusesInOrderAndAFailureStopsTheList)
{
    m_runner.results = {{"b", kItemResultFailed}, {"d", kItemResultCancelled}, {"f", 8}};
    const std::vector<SReport> received =
        RunCase("order",
                {R"({"items":[{"type":"exe","name":"a","version":"1","syncinstall":1},
                      {"type":"zip","name":"b","version":"2","syncinstall":1},
                      {"type":"7z","name":"c","version":"3","syncinstall":1}]})",
                 R"({"items":[{"type":"bat","name":"d","syncinstall":1},{"type":"bat","name":"e","syncinstall":1}]})",
                 R"({"items":[{"type":"bat","name":"f","syncinstall":1}]})"});
    const std::vector<SReport> expected = {{"a", "1", 1}, {"a", "1", 2}, {"b", "2", 3}, {"d", "", 1},
                                           {"d", "", 0},  {"f", "", 1},  {"f", "", 0}};
    EXPECT_EQ(expected, received);
    EXPECT_EQ((std::vector<std::string>{"a", "b", "d", "f"}), Names(m_runner.seen));
}

// Names and versions reach the page's JSON.parse unchanged: quotes, a
// backslash, a line break, non-ASCII text and the two line separators that
// end a line in an ES5 literal (a script the engine cannot read would leave
// the row without its reports).
TEST_F(CInstallPluginTest, TextsArriveUnchanged)
{
    const std::vector<std::string> texts = {
        "O'Brien's \\ tool",
        "say \"hi\"\nnext line\tend",
        u8"Ünïcödé 中文 \u0410\u0411",
        u8"line\u2028separator\u2029paragraph",
        "</script><script>window.install_callback('x')</script>",
        "\\'); window.install_callback('{}'); ('",
    };
    cJSON* root = cJSON_CreateObject();
    cJSON* items = cJSON_AddArrayToObject(root, "items");
    std::vector<SReport> expected;
    for (size_t i = 0; i < texts.size(); ++i) {
        cJSON* item = cJSON_CreateObject();
        // The unknown type reports its end at once; the last row runs.
        cJSON_AddStringToObject(item, "type", i + 1 == texts.size() ? "zip" : "none");
        cJSON_AddStringToObject(item, "name", texts[i].c_str());
        cJSON_AddStringToObject(item, "version", texts[(i + 1) % texts.size()].c_str());
        cJSON_AddNumberToObject(item, "syncinstall", 1);
        cJSON_AddItemToArray(items, item);
        if (i + 1 == texts.size())
            expected.push_back({texts[i], texts[(i + 1) % texts.size()], 1});
        expected.push_back({texts[i], texts[(i + 1) % texts.size()], 2});
    }
    EXPECT_EQ(expected, RunCase("texts", {Print(root)}));
}

// The item dialogs' loops let the page's later calls through: a second list
// while one runs is logged and ignored, and the running list goes on.
TEST_F(CInstallPluginTest, ASecondListWhileOneRunsIsIgnored)
{
    const size_t ignoredBefore = CountLogLines(kIgnoredLine);
    m_runner.during = [&](const CSoftwareItemInfo& item) {
        // The "dialog" stays open until the later call came and went.
        if (item.name == "first") {
            EXPECT_TRUE(Wait([&] { return CountLogLines(kIgnoredLine) > ignoredBefore; }, kWaitMs));
        }
    };
    const std::vector<SReport> received = RunCase(
        "second",
        {R"({"items":[{"type":"exe","name":"first","syncinstall":1},{"type":"exe","name":"next","syncinstall":1}]})"},
        R"({"items":[{"type":"exe","name":"intruder","syncinstall":1}]})");
    const std::vector<SReport> expected = {{"first", "", 1}, {"first", "", 2}, {"next", "", 1}, {"next", "", 2}};
    EXPECT_EQ(expected, received);
    EXPECT_EQ((std::vector<std::string>{"first", "next"}), Names(m_runner.seen));
    EXPECT_EQ(ignoredBefore + 1, CountLogLines(kIgnoredLine));
    EXPECT_FALSE(m_dlg->IsInstalling());
}

// Another process posts 1038 and sends 1040 (and the other way round) with
// addresses of real texts of this process: a script that would report to
// the page and a list that would install. Nothing is read: nothing runs and
// the page hears nothing; the page's own call then still works (after 1039
// loads the page again).
TEST_F(CInstallPluginTest, ForgedMessagesFromAnotherProcessChangeNothing)
{
    WriteCase("hostile", {});
    Open();
    ASSERT_TRUE(Wait([&] { return PageLoaded(); }, kWaitMs));
    static const std::wstring script =
        LR"(window.install_callback('{"items":[{"name":"forged","version":"","status":2}]}');)";
    static const std::wstring list = LR"({"items":[{"type":"zip","name":"forged","syncinstall":1}]})";
    auto count = [](const std::string& text) {
        const std::string all = Log();
        size_t n = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            ++n;
        return n;
    };
    const size_t runsBefore = count("a message carries no script, dropped");
    const size_t callsBefore = count("OnWebCallInstallPlugin: not sent by this dialog, dropped");

    wchar_t arguments[96] = {};
    swprintf(arguments, 96, L" %llx %llx %llx",
             static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(m_dlg->m_hWnd)),
             static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(&script)),
             static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(&list)));
    ASSERT_EQ(0u,
              vanetest::RunProgramPumping(vanetest::ProgramFolder() + L"client_install_poker.exe", arguments, kWaitMs));
    // Two of each, sent and posted; the posted ones come after the poker ended.
    ASSERT_TRUE(Wait([&] { return count("a message carries no script, dropped") >= runsBefore + 2; }, kWaitMs));
    ASSERT_TRUE(Wait(
        [&] { return count("OnWebCallInstallPlugin: not sent by this dialog, dropped") >= callsBefore + 2; }, kWaitMs));
    EXPECT_TRUE(m_runner.seen.empty());
    EXPECT_TRUE(Report("hostile", 0, 0).empty());

    // 1039 from the dialog's own side loads the page again; its call works.
    WriteCase("after", {R"({"items":[{"type":"zip","name":"real","syncinstall":1}]})"});
    const size_t before = CountLogLines(kCallLine);
    m_dlg->PostMessage(UM_INSTALL_INITPAGE);
    const std::vector<SReport> expected = {{"real", "", 1}, {"real", "", 2}};
    EXPECT_EQ(expected, Report("after", before, 1));
    EXPECT_EQ((std::vector<std::string>{"real"}), Names(m_runner.seen));
}

// Run modally as the main window does: the installation page of the web
// API's host loads, and "btn_close" ends the dialog with 8.
TEST_F(CInstallPluginTest, CloseButtonEndsWithEight)
{
    WriteCase("modal", {});
    CInstallPluginDlg dlg;
    bool loaded = false;
    SOUI::testhooks::AnswerNextDialog(99, [&](SOUI::SHostDialog* shown) {
        auto* installer = static_cast<CInstallPluginDlg*>(shown);
        loaded = Wait([&] { return InstallerPageLoaded(*installer); }, kWaitMs);
        EXPECT_TRUE(SOUI::testhooks::ClickByName(*installer, L"btn_close"));
    });
    EXPECT_EQ(CInstallPluginDlg::kResultClosed, dlg.DoModal(nullptr));
    SOUI::testhooks::PendingAnswers().clear();
    EXPECT_TRUE(loaded);
    EXPECT_EQ(Utf8ToWide((vanetest::FixtureValue("BASE") + "/Init/softwareInstallation").c_str()),
              CInstallPluginDlg::InstallPageUrl());
}

// The dialog at 100% and 150%: its size and its title bar scale, the
// installation page loads in it, and its picture is kept beside the other
// dialogs' screenshots.
TEST_F(CInstallPluginTest, ScreenshotsAtTwoScales)
{
    SetCursorPos(0, 0);
    wchar_t outFolder[MAX_PATH] = {};
    GetEnvironmentVariableW(L"CLIENT_SHOT_DIR", outFolder, MAX_PATH);
    const int defaultScale = ClientApp().GetDefaultScale();
    for (int scale : {100, 150}) {
        SCOPED_TRACE(scale);
        ClientApp().SetDefaultScale(scale);
        WriteCase("shot" + std::to_string(scale), {});
        CInstallPluginDlg dlg;
        bool shown = false;
        SOUI::testhooks::AnswerNextDialog(99, [&](SOUI::SHostDialog* dialog) {
            auto* installer = static_cast<CInstallPluginDlg*>(dialog);
            EXPECT_EQ(scale, installer->GetScale());
            RECT client = {};
            GetClientRect(installer->m_hWnd, &client);
            EXPECT_EQ(880 * scale / 100, client.right);
            EXPECT_EQ(600 * scale / 100, client.bottom);
            // The title bar's colour, left of the title, once painted.
            const int x = 8 * scale / 100, y = 22 * scale / 100;
            shown = Wait([&] { return InstallerPageLoaded(*installer); }, kWaitMs) &&
                Wait([&] { return SOUI::testhooks::ScreenPixel(installer->m_hWnd, x, y) == RGB(0xF3, 0xF4, 0xF6); },
                     kWaitMs);
            if (*outFolder) {
                CreateDirectoryW(outFolder, nullptr);
                const std::wstring path =
                    std::wstring(outFolder) + L"\\hubvane_installer_" + std::to_wstring(scale) + L".png";
                EXPECT_TRUE(SOUI::testhooks::CaptureWindowToPng(installer->m_hWnd, path.c_str()));
            }
            EXPECT_TRUE(SOUI::testhooks::ClickByName(*installer, L"btn_close"));
        });
        EXPECT_EQ(CInstallPluginDlg::kResultClosed, dlg.DoModal(nullptr));
        SOUI::testhooks::PendingAnswers().clear();
        EXPECT_TRUE(shown) << "the installation page or the title bar did not show";
    }
    ClientApp().SetDefaultScale(defaultScale);
}

// The main window's settings menu item 3 and its message 1039 open the
// installer modally, owned by the main window, on the installation page.
TEST_F(CInstallPluginTest, MainWindowOpensTheInstaller)
{
    WriteCase("main", {});
    SControlCenter::CreateInstance();
    SOUI::SAutoRefPtr<CMainDlg> main;
    main.Attach(new CMainDlg);
    ASSERT_TRUE(main->Create(nullptr));
    main->SendMessage(WM_INITDIALOG, 0, 0);
    main->ShowWindow(SW_SHOWNOACTIVATE);
    const char kEnded[] = "CMainDlg::OnShowInstallPluginDlg: the installer ended, result=8";
    for (const char* trigger : {"menu item 3", "message 1039"}) {
        SCOPED_TRACE(trigger);
        const size_t endedBefore = CountLogLines(kEnded);
        bool installer = false, loaded = false;
        HWND owner = nullptr;
        SOUI::testhooks::AnswerNextDialog(99, [&](SOUI::SHostDialog* shown) {
            auto* dlg = dynamic_cast<CInstallPluginDlg*>(shown);
            installer = dlg != nullptr;
            owner = GetWindow(shown->m_hWnd, GW_OWNER);
            loaded = dlg && Wait([&] { return InstallerPageLoaded(*dlg); }, kWaitMs);
            EXPECT_TRUE(SOUI::testhooks::ClickByName(*shown, L"btn_close"));
        });
        if (trigger[0] == 'm')
            main->SendMessage(WM_COMMAND, MAKEWPARAM(3, 0), 0);
        else
            main->PostMessage(UM_MAIN_INSTALLER);
        EXPECT_TRUE(Wait([&] { return CountLogLines(kEnded) > endedBefore; }, kWaitMs));
        SOUI::testhooks::PendingAnswers().clear();
        EXPECT_TRUE(installer);
        EXPECT_EQ(main->m_hWnd, owner);
        EXPECT_TRUE(loaded);
        EXPECT_TRUE(main->IsWindow());
    }
    main->DestroyWindow();
    SControlCenter::DeleteInstance();
}

// The page's address: https and the host (and a port that is not the
// scheme's default) of the web API base, whatever its scheme and path.
TEST(CInstallPluginPage, AddressFromTheWebApiBase)
{
    if (!InCopy())
        GTEST_SKIP() << "runs in the program folder copy that ClientInstallPlugin makes";
    const struct {
        const char* base;
        const wchar_t* url;
    } rows[] = {
        {"https://api.example.org", L"https://api.example.org/Init/softwareInstallation"},
        {"http://api.example.org/v1/", L"https://api.example.org/Init/softwareInstallation"},
        {"http://api.example.org:8080", L"https://api.example.org:8080/Init/softwareInstallation"},
        {"https://API.example.org:443/x?y", L"https://api.example.org/Init/softwareInstallation"},
        {"https://localhost:4443", L"https://localhost:4443/Init/softwareInstallation"},
        {"ftp://api.example.org", L""},
        {"", L""},
    };
    const std::wstring path = vanetest::FixtureFile("address_deploy.ini");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.base);
        const std::string text = std::string("[classroom]\nweb_api_base=") + row.base + "\n";
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, file);
        DWORD written = 0;
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        CloseHandle(file);
        CDeploySettings::GetInstance().UseFileForTesting(path);
        EXPECT_EQ(row.url, CInstallPluginDlg::InstallPageUrl());
    }
    CDeploySettings::GetInstance().UseFileForTesting(vanetest::FixtureFile("deploy.ini"));
}

TEST(ClientInstallPlugin, InProgramCopy)
{
    if (InCopy())
        GTEST_SKIP() << "the copy runs only the installer tests";
    vanetest::CProgramCopy copy;
    ASSERT_TRUE(copy.Make(L"client_install_plugin_test.exe", {L"Resvane.dll", L"client_install_poker.exe"}))
        << copy.Error();
    const std::wstring temp = copy.Folder() + L"temp";
    ASSERT_TRUE(CreateDirectoryW(temp.c_str(), nullptr));
    // The screenshots stay in the build's output folder.
    const DWORD code = vanetest::RunCasesInCopy(copy, L"CInstallPluginTest.*:CInstallPluginPage.*",
                                                {{kChildSwitch, L"1"},
                                                 {L"TEMP", temp},
                                                 {L"TMP", temp},
                                                 {L"CLIENT_SHOT_DIR", vanetest::ProgramFolder() + L"screens"}},
                                                270000);
    EXPECT_EQ(0u, code) << "the installer tests in the copy failed (their output is above)";
}
