// The installer's item dialogs end to end: real downloads over HTTPS from the
// fixture's file server (certificate of the run's test CA), the real 7z.dll,
// real signature checks of copies of the fake installer signed with
// osslsigncode, and real scripts run by Wine's cmd. Each row checks the
// dialog's result, the status-1 report for the page and the files left. The
// download folder lives under this run's own TEMP folder; the deployment
// settings come from files the tests write.
#include <windows.h>

#include <initguid.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/file_digest.h"
#include "client/install_item.h"
#include "client/install_item_dlgs.h"
#include "client/install_item_worker.h"
#include "client/tests/file_tree.h"
#include "client/tests/second_names.h"
#include "common/deploy_settings.h"
#include "common/net/http_transfer.h"
#include "common/path_manager.h"
#include "common/scoped_handle.h"
#include "common/utf8.h"
#include "platform/soui/test_hooks.h"
#include "tests/support/kit_app.h"
#include "tests/support/program_copy.h"
#include "tests/support/test_env.h"

using vanetest::FixtureFile;
using vanetest::FixtureValue;

using filetree::Split;
using filetree::Tree;

namespace {

const unsigned kWaitMs = 60000;  // generous for a loaded two-core machine

std::wstring W(const std::string& text) { return Utf8ToWide(text.c_str()); }

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The names directly in a folder, sorted; empty when it does not exist.
std::vector<std::wstring> Names(const std::wstring& folder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> Reference(const std::string& name)
{
    std::vector<std::string> lines = Split(vanetest::ReadFileBytes(FixtureFile("files/arc/" + name + ".ref")), '\n');
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::wstring KnownFolder(const KNOWNFOLDERID& id)
{
    PWSTR path = nullptr;
    std::wstring folder;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path)) && path)
        folder = path;
    CoTaskMemFree(path);
    if (!folder.empty() && folder.back() != L'\\')
        folder += L'\\';
    return folder;
}

// A drive letter that this system does not map, or 0.
wchar_t MissingDrive()
{
    for (wchar_t letter = L'Q'; letter <= L'Y'; ++letter) {
        const wchar_t root[] = {letter, L':', L'\\', 0};
        if (GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR)
            return letter;
    }
    return 0;
}

// Requests that reached the fixture's servers with `part` in their path.
std::vector<std::string> RequestsWith(const std::string& part)
{
    std::vector<std::string> found;
    for (const std::string& line : Split(vanetest::ReadFileBytes(FixtureFile("requests.log")), '\n')) {
        const std::vector<std::string> fields = Split(line, '\t');
        if (fields.size() >= 4 && fields[0] == "REQ" && fields[3].find(part) != std::string::npos)
            found.push_back(line);
    }
    return found;
}

std::string Base() { return FixtureValue("BASE"); }

// Records the page's status reports and the thread they came on.
class CRecorder : public IInstallPluginCallback {
public:
    void OnInstallResult(CSoftwareItemInfo& item, int status) override
    {
        statuses.push_back(status);
        names.push_back(item.name);
        onUiThread = onUiThread && GetCurrentThreadId() == m_uiThread;
    }
    std::vector<int> statuses;
    std::vector<std::string> names;
    bool onUiThread = true;

private:
    DWORD m_uiThread = GetCurrentThreadId();
};

bool Visible(SOUI::SHostWnd& host, const wchar_t* name)
{
    SOUI::SWindow* window = host.FindChildByName(name);
    return window && window->IsVisible(TRUE);
}

std::wstring TextOf(SOUI::SHostWnd& host, const wchar_t* name)
{
    SOUI::SWindow* window = host.FindChildByName(name);
    return window ? std::wstring(window->GetWindowText().c_str()) : L"<missing>";
}

int BarOf(SOUI::SHostWnd& host)
{
    SOUI::SProgress* bar = host.FindChildByName2<SOUI::SProgress>(L"dwnprogress");
    return bar ? bar->GetValue() : -1;
}

// Runs the item's dialog as the installer does. `watch` sees the open dialog
// (from inside its loop) and may click; then the test waits for the dialog to
// end by itself. A dialog that does not end in time ends with 99.
INT_PTR RunDialog(const CSoftwareItemInfo& item, CRecorder& recorder,
                  std::function<void(SOUI::SHostDialog*)> watch = nullptr)
{
    SOUI::testhooks::AnswerNextDialog(99, [watch](SOUI::SHostDialog* dlg) {
        if (watch)
            watch(dlg);
        vanetest::WaitUntil([dlg] { return !dlg->IsModal() || dlg->IsEndingModal(); }, kWaitMs);
    });
    return RunInstallItemDialog(nullptr, item, &recorder);
}

struct SSettings {
    bool requireDigests = false;
    int maxDownloadMb = 2048;
    int maxExtractMb = 8192;
    int maxExtractEntries = 100000;
};

class InstallDialogs : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The download folder and the script's output file live under TEMP:
        // this run's own, set before the path manager reads it.
        const std::wstring temp = FixtureFile("temp") + L"\\";
        CreateDirectoryW(temp.c_str(), nullptr);
        SetEnvironmentVariableW(L"TEMP", temp.c_str());
        SetEnvironmentVariableW(L"TMP", temp.c_str());
        static SOUI::SApplication* app = vanetest::MakeKitApp(vanetest::LoadResourceLibrary());
        (void)app;
    }

    void SetUp() override
    {
        if (Base().empty())
            GTEST_SKIP() << "needs the fixture step's file server";
        m_download = CPathManager::GetInstance().GetDownloadPath();
        ASSERT_EQ(0u, m_download.find(FixtureFile("temp"))) << WStringToUtf8(m_download);
        UseSettings(SSettings());
    }

    void TearDown() override
    {
        SOUI::testhooks::PendingAnswers().clear();
        CDeploySettings::GetInstance().UseFileForTesting(L"");
    }

    void UseSettings(const SSettings& s)
    {
        static int counter = 0;
        const std::wstring path = FixtureFile("deploy" + std::to_string(++counter) + ".ini");
        std::ostringstream text;
        text << "[install]\nrequire_digests = " << (s.requireDigests ? "true" : "false")
             << "\nmax_download_mb = " << s.maxDownloadMb << "\nmax_extract_mb = " << s.maxExtractMb
             << "\nmax_extract_entries = " << s.maxExtractEntries << "\n";
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        const std::string bytes = text.str();
        DWORD written = 0;
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        CloseHandle(file);
        CDeploySettings::GetInstance().UseFileForTesting(path);
    }

    // No file of that name, nor a partial download of it, in the download
    // folder.
    bool NothingNamed(const std::string& name) const
    {
        for (const std::wstring& left : Names(m_download))
            if (left.compare(0, W(name).size(), W(name)) == 0)
                return false;
        return true;
    }

    std::wstring m_download;
};

CSoftwareItemInfo Item(int type, const std::string& url, const std::string& filename, const std::string& name)
{
    CSoftwareItemInfo item;
    item.type = type;
    item.name = name;
    item.version = "1.0";
    item.displayname = name;
    item.filedownloadUrl = url;
    item.filename = filename;
    return item;
}

// Each case downloads the signed or unsigned fake installer and runs it only
// when its signature verifies; it leaves a marker with its command line.
TEST_F(InstallDialogs, ExecutablesRunOnlyWhenSigned)
{
    // Wine's WinVerifyTrust checks the image hash and the signature but not
    // that the signer chains to a trusted root (see the trust checks' test):
    // a self-signed file verifies there, as it does not on Windows.
    const bool underWine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    const struct {
        const char* file;  // under files/signed/, "" for an item without filename
        INT_PTR result;
    } cases[] = {
        {"trusted.exe", kItemResultSuccess},
        {"unsigned.exe", kItemResultFailed},
        {"tampered.exe", kItemResultFailed},
        {"self.exe", underWine ? kItemResultSuccess : kItemResultFailed},
        {"", kItemResultFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string saved = std::string("setup_") + c.file;
        CSoftwareItemInfo item =
            Item(kItemExe, Base() + "/files/signed/" + c.file, *c.file ? saved : std::string(), "tool");
        item.installparam = "/quiet --exit=5 \"a b\"";
        CRecorder recorder;
        EXPECT_EQ(c.result, RunDialog(item, recorder));
        const std::wstring marker = m_download + W(saved) + L".marker";
        const bool ran = c.result == kItemResultSuccess;
        EXPECT_EQ(ran, Exists(marker));
        EXPECT_EQ(ran ? std::vector<int>{1} : std::vector<int>{}, recorder.statuses);
        EXPECT_TRUE(recorder.onUiThread);
        if (ran) {
            const std::string lines = vanetest::ReadFileBytes(marker);
            EXPECT_NE(std::string::npos, lines.find(" /quiet --exit=5 \"a b\"")) << lines;
        }
        DeleteFileW(marker.c_str());
    }
}

// The script's output (ASCII and non-ASCII) shows once it has ended, the
// output file is gone, a longer output file of an earlier run does not show,
// and success needs "btn_ok": closing instead counts as cancelled.
TEST_F(InstallDialogs, ScriptOutputShowsAndNeedsOk)
{
    const std::wstring logPath = m_download + L"cmd_script_log_temp.txt";
    for (const wchar_t* button : {L"btn_ok", L"btn_close"}) {
        SCOPED_TRACE(WStringToUtf8(button));
        {
            // Left by an earlier run, longer than this run's output.
            HANDLE stale = CreateFileW(logPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            ASSERT_NE(stale, INVALID_HANDLE_VALUE);
            const std::string text(4000, 'S');
            DWORD written = 0;
            WriteFile(stale, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
            CloseHandle(stale);
        }
        CSoftwareItemInfo item = Item(kItemBat, "", "", "script");
        item.displayname = "Set-up \xc3\xbc\xe8\xaf\xbe";
        item.batdownloadUrl = Base() + "/files/hello.bat";
        item.batname = "hello.bat";
        CRecorder recorder;
        std::wstring shown, title;
        bool okHiddenWhileRunning = false, completedShown = false, logGone = false, stillOpen = false;
        const INT_PTR result = RunDialog(item, recorder, [&](SOUI::SHostDialog* dlg) {
            okHiddenWhileRunning = !Visible(*dlg, L"btn_ok");
            title = TextOf(*dlg, L"textTitle");
            EXPECT_TRUE(vanetest::WaitUntil([&] { return Visible(*dlg, L"btn_ok"); }, kWaitMs));
            shown = TextOf(*dlg, L"edit_cmd_log");
            completedShown = Visible(*dlg, L"txt_cmd_completed") && !Visible(*dlg, L"txt_cmd_executing") &&
                !Visible(*dlg, L"txt_cmd_downloading");
            logGone = !Exists(logPath);
            stillOpen = !dlg->IsEndingModal();
            EXPECT_TRUE(SOUI::testhooks::ClickByName(*dlg, button));
        });
        EXPECT_EQ(std::wstring(button) == L"btn_ok" ? kItemResultSuccess : kItemResultCancelled, result);
        EXPECT_TRUE(okHiddenWhileRunning);
        EXPECT_EQ(L"Set-up \u00fc\u8bfe", title);
        // The script prints an ASCII line, then itself, whose UTF-8 comment
        // reaches the output as written.
        EXPECT_EQ(L"plain ascii line\r\n" + W(vanetest::ReadFileBytes(FixtureFile("files/hello.bat"))), shown);
        EXPECT_NE(std::wstring::npos, shown.find(L":: \u00fcber \u8bfe text"));
        EXPECT_TRUE(completedShown);
        EXPECT_TRUE(logGone);
        EXPECT_TRUE(stillOpen) << "a script's dialog waits for the user";
        EXPECT_EQ(std::vector<int>{1}, recorder.statuses);
    }
}

// Both files are downloaded; only the script runs.
TEST_F(InstallDialogs, ExeBatRunsOnlyTheScript)
{
    CSoftwareItemInfo item = Item(kItemExeBat, Base() + "/files/signed/trusted.exe", "exebat_tool.exe", "exebat");
    item.batdownloadUrl = Base() + "/files/only.bat";
    item.batname = "exebat_only.bat";
    CRecorder recorder;
    std::wstring shown;
    const INT_PTR result = RunDialog(item, recorder, [&](SOUI::SHostDialog* dlg) {
        EXPECT_TRUE(vanetest::WaitUntil([&] { return Visible(*dlg, L"btn_ok"); }, kWaitMs));
        shown = TextOf(*dlg, L"edit_cmd_log");
        EXPECT_TRUE(SOUI::testhooks::ClickByName(*dlg, L"btn_ok"));
    });
    EXPECT_EQ(kItemResultSuccess, result);
    EXPECT_EQ(L"script ran\r\n", shown);
    EXPECT_TRUE(Exists(m_download + L"exebat_tool.exe"));
    EXPECT_TRUE(Exists(m_download + L"exebat_only.bat"));
    EXPECT_FALSE(Exists(m_download + L"exebat_tool.exe.marker"));
}

// The script runs through the command interpreter under the name it was
// saved as: characters that the interpreter would read as commands run
// nothing else, and a name it would expand is refused.
TEST_F(InstallDialogs, ScriptNamesRunOnlyTheFileSaved)
{
    const struct {
        const char* batname;
        INT_PTR result;
    } cases[] = {
        {"only & echo injected.bat", kItemResultSuccess},
        {"only (x) ^ y.bat", kItemResultSuccess},
        {"only%OS%.bat", kItemResultFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.batname);
        CSoftwareItemInfo item = Item(kItemBat, "", "", "names");
        item.batdownloadUrl = Base() + "/files/only.bat";
        item.batname = c.batname;
        CRecorder recorder;
        std::wstring shown;
        const INT_PTR result = RunDialog(item, recorder, [&](SOUI::SHostDialog* dlg) {
            if (c.result != kItemResultSuccess)
                return;
            EXPECT_TRUE(vanetest::WaitUntil([&] { return Visible(*dlg, L"btn_ok"); }, kWaitMs));
            shown = TextOf(*dlg, L"edit_cmd_log");
            EXPECT_TRUE(SOUI::testhooks::ClickByName(*dlg, L"btn_ok"));
        });
        EXPECT_EQ(c.result, result);
        if (c.result == kItemResultSuccess)
            EXPECT_EQ(L"script ran\r\n", shown);
        DeleteFileW((m_download + W(c.batname)).c_str());
    }
}

// The script once inherited every inheritable handle of Hubvane, and so did
// everything it started. Here a program that the script runs is handed the
// value of an inheritable event of this process and tries to set it: the
// event stays unset. A second program that the script leaves running on
// purpose (as an installer's set-up would be) still runs once the dialog and
// its worker have ended.
TEST_F(InstallDialogs, ScriptGetsNoHandleOfOursAndWhatItStartsRunsOn)
{
    SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
    CScopedHandle event(CreateEventW(&inheritable, TRUE, FALSE, nullptr));
    ASSERT_TRUE(event);
    const std::wstring probe = vanetest::ProgramFolder() + L"common_child_probe.exe";
    const std::wstring pidFile = FixtureFile("linger.pid");
    DeleteFileW(pidFile.c_str());
    const std::string script = "@echo off\r\n\"" + WStringToUtf8(probe) + "\" set " +
        std::to_string(reinterpret_cast<uintptr_t>(event.Get())) + "\r\necho set=%ERRORLEVEL%\r\nstart \"\" \"" +
        WStringToUtf8(probe) + "\" linger \"" + WStringToUtf8(pidFile) + "\"\r\n";
    {
        HANDLE file =
            CreateFileW(FixtureFile("files/handles.bat").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(file, script.data(), static_cast<DWORD>(script.size()), &written, nullptr);
        CloseHandle(file);
    }
    CSoftwareItemInfo item = Item(kItemBat, "", "", "handles");
    item.batdownloadUrl = Base() + "/files/handles.bat";
    item.batname = "handles.bat";
    CRecorder recorder;
    std::wstring shown;
    const INT_PTR result = RunDialog(item, recorder, [&](SOUI::SHostDialog* dlg) {
        EXPECT_TRUE(vanetest::WaitUntil([&] { return Visible(*dlg, L"btn_ok"); }, kWaitMs));
        shown = TextOf(*dlg, L"edit_cmd_log");
        EXPECT_TRUE(SOUI::testhooks::ClickByName(*dlg, L"btn_ok"));
    });
    EXPECT_EQ(kItemResultSuccess, result);
    EXPECT_EQ(std::wstring::npos, shown.find(L"set=1")) << WStringToUtf8(shown);
    EXPECT_NE(std::wstring::npos, shown.find(L"set=0")) << WStringToUtf8(shown);
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(event.Get(), 0))
        << "a program of the script set an event of Hubvane";

    DWORD pid = 0;
    ASSERT_TRUE(vanetest::WaitUntil(
        [&] {
            pid = static_cast<DWORD>(strtoul(vanetest::ReadFileBytes(pidFile).c_str(), nullptr, 10));
            return pid != 0;
        },
        kWaitMs))
        << "the script's program did not start";
    CScopedHandle lingering(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid));
    ASSERT_TRUE(lingering) << "pid=" << pid << ", error=" << GetLastError();
    EXPECT_TRUE(vanetest::WaitUntil([] { return CInstallWorker::LiveCount() == 0; }, kWaitMs));
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(lingering.Get(), 0))
        << "what the script started ended with the dialog";
    TerminateProcess(lingering.Get(), 1);
    DeleteFileW(pidFile.c_str());
}

// Every good archive of the extraction tests, downloaded and extracted
// through the dialog, gives the tree and digests `7zz x` gives on Linux;
// each is saved as ".zip" (a 7z among them), and "file" is handled as
// "zip". Damaged and locked ones fail and leave nothing in the destination.
TEST_F(InstallDialogs, ArchivesExtractAsSevenZipDoes)
{
    const std::wstring root = CPathManager::GetInstance().GetTempPath();
    for (const std::string& name : Split(FixtureValue("GOOD"), ';')) {
        SCOPED_TRACE(name);
        CSoftwareItemInfo item = Item(name.compare(0, 3, "7z_") == 0 ? kItem7z : kItemZip,
                                      Base() + "/files/arc/" + name + ".arc", name + ".zip", name);
        item.installdir = "{Temp}vane\\good\\" + name;
        CRecorder recorder;
        int percentShown = -1;
        std::wstring percentText;
        EXPECT_EQ(kItemResultSuccess, RunDialog(item, recorder, [&](SOUI::SHostDialog* dlg) {
                      vanetest::WaitUntil([dlg] { return dlg->IsEndingModal(); }, kWaitMs);
                      percentShown = BarOf(*dlg);
                      percentText = TextOf(*dlg, L"recvpercent");
                  }));
        EXPECT_EQ(100, percentShown);
        EXPECT_EQ(L"100%", percentText);
        EXPECT_EQ(std::vector<int>{1}, recorder.statuses);
        EXPECT_EQ(Reference(name), Tree(root + L"vane\\good\\" + W(name) + L"\\"));
    }
    for (const std::string& name : Split(FixtureValue("BAD"), ';')) {
        SCOPED_TRACE(name);
        CSoftwareItemInfo item = Item(kItemZip, Base() + "/files/arc/" + name + ".arc", name + ".zip", name);
        item.installdir = "{Temp}vane\\bad\\" + name;
        CRecorder recorder;
        EXPECT_EQ(kItemResultFailed, RunDialog(item, recorder));
        EXPECT_EQ(std::vector<int>{1}, recorder.statuses);
        EXPECT_TRUE(Names(root + L"vane\\bad\\" + W(name)).empty());
    }
}

// Hostile archives fail before writing: the destination's parent lists the
// same before and after, and the extracted entries' final paths are held to
// the protected folders: a destination above the Startup folder cannot fill
// it through an entry's sub-folder.
TEST_F(InstallDialogs, HostileArchivesWriteNothing)
{
    SSettings limits;
    limits.maxExtractMb = 1;
    limits.maxExtractEntries = 10;
    UseSettings(limits);
    const std::wstring parent = std::wstring(CPathManager::GetInstance().GetTempPath()) + L"vane\\hostile\\";
    SHCreateDirectoryExW(nullptr, parent.c_str(), nullptr);
    for (const std::string& name : Split(FixtureValue("HOSTILE"), ';')) {
        SCOPED_TRACE(name);
        const std::vector<std::wstring> before = Names(parent);
        CSoftwareItemInfo item = Item(kItemZip, Base() + "/files/arc/" + name + ".arc", name + ".zip", name);
        item.installdir = "{Temp}vane\\hostile\\" + name;
        CRecorder recorder;
        EXPECT_EQ(kItemResultFailed, RunDialog(item, recorder));
        EXPECT_EQ(before, Names(parent));
    }

    const std::wstring startup = KnownFolder(FOLDERID_Startup);
    const std::wstring appData = KnownFolder(FOLDERID_RoamingAppData);
    ASSERT_EQ(0u, startup.find(appData));
    const std::wstring above = startup.substr(0, startup.size() - 1);
    const std::wstring relative = above.substr(appData.size(), above.find_last_of(L'\\') + 1 - appData.size());
    const std::vector<std::wstring> startupBefore = Names(startup);
    // Also with the destination written under a second name (Wine's drive Z:):
    // the entry's path was compared as text and reached the Startup folder.
    std::vector<std::string> destinations = {"{AppData}" + WStringToUtf8(relative)};
    const std::wstring aboveZ = secondnames::UnderDriveZ(above.substr(0, above.find_last_of(L'\\') + 1));
    if (!aboveZ.empty())
        destinations.push_back(WStringToUtf8(aboveZ));
    for (const std::string& installdir : destinations) {
        SCOPED_TRACE(installdir);
        CSoftwareItemInfo item = Item(kItemZip, Base() + "/files/arc/into_startup.arc", "into_startup.zip", "startup");
        item.installdir = installdir;
        CRecorder recorder;
        EXPECT_EQ(kItemResultFailed, RunDialog(item, recorder));
        EXPECT_EQ(startupBefore, Names(startup));
        EXPECT_FALSE(Exists(startup + L"evil.txt"));
        EXPECT_FALSE(Exists(above.substr(0, above.find_last_of(L'\\') + 1) + L"fine.txt"));
    }
}

// The page's digests, with and without [install] require_digests.
TEST_F(InstallDialogs, DigestsAreChecked)
{
    const std::string right = FixtureValue("ZIP_SHA256");
    ASSERT_EQ(64u, right.size());
    std::string upper = right;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; });
    const struct {
        const char* what;
        bool require;
        std::string digest;
        INT_PTR result;
        bool requested;
    } cases[] = {
        {"missing, not required", false, "", kItemResultSuccess, true},
        {"missing, required", true, "", kItemResultFailed, false},
        {"wrong", false, std::string(64, '0'), kItemResultFailed, true},
        {"wrong, required", true, std::string(64, 'a'), kItemResultFailed, true},
        {"upper-case right, required", true, upper, kItemResultSuccess, true},
        {"not a digest", false, "abc", kItemResultFailed, false},
    };
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SSettings settings;
        settings.requireDigests = c.require;
        UseSettings(settings);
        const std::string tag = "digest" + std::to_string(++row);
        CSoftwareItemInfo item =
            Item(kItemZip, Base() + "/files/arc/zip_deflate.arc?row=" + tag, tag + ".zip", "digests");
        item.sha256 = c.digest;
        item.installdir = "{Temp}vane\\digest\\" + tag;
        CRecorder recorder;
        EXPECT_EQ(c.result, RunDialog(item, recorder));
        EXPECT_EQ(c.requested, !RequestsWith("row=" + tag).empty());
        // A file that failed its check is deleted.
        EXPECT_EQ(c.result == kItemResultSuccess, Exists(m_download + W(tag) + L".zip"));
        EXPECT_TRUE(
            c.result == kItemResultSuccess ||
            Names(std::wstring(CPathManager::GetInstance().GetTempPath()) + L"vane\\digest\\" + W(tag)).empty());
    }
}

// Only https, no redirect to http, failed answers, the answer's end and the
// byte limit.
TEST_F(InstallDialogs, DownloadsAreHttpsAndBounded)
{
    const std::string http = FixtureValue("HTTP_BASE");
    const struct {
        const char* what;
        std::string url;
        INT_PTR result;
        int maxDownloadMb;
    } cases[] = {
        {"http", http + "/files/arc/zip_deflate.arc?row=plain", kItemResultFailed, 2048},
        {"https to http", Base() + "/redirect?to=" + http + "/files/arc/zip_deflate.arc%3Frow%3Ddowngrade",
         kItemResultFailed, 2048},
        {"404", Base() + "/files/arc/missing.arc", kItemResultFailed, 2048},
        {"no length", Base() + "/nolength/arc/zip_deflate.arc", kItemResultSuccess, 2048},
        {"length larger than sent", Base() + "/short/arc/zip_deflate.arc", kItemResultFailed, 2048},
        {"endless, stopped at the limit", Base() + "/stream?row=endless", kItemResultFailed, 1},
        {"no length, over the limit", Base() + "/nolength/arc/zip_deflate.arc", kItemResultFailed, 1},
    };
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SSettings settings;
        settings.maxDownloadMb = c.maxDownloadMb;
        UseSettings(settings);
        const std::string name = "download" + std::to_string(++row) + ".zip";
        CSoftwareItemInfo item = Item(kItemZip, c.url, name, "downloads");
        item.installdir = "{Temp}vane\\download\\" + name;
        CRecorder recorder;
        EXPECT_EQ(c.result, RunDialog(item, recorder));
        if (c.result == kItemResultSuccess) {
            EXPECT_EQ(
                Reference("zip_deflate"),
                Tree(std::wstring(CPathManager::GetInstance().GetTempPath()) + L"vane\\download\\" + W(name) + L"\\"));
        } else {
            EXPECT_TRUE(NothingNamed(name));
            EXPECT_TRUE(recorder.statuses.empty());
        }
    }
    // Nothing was asked of the http server: refused before any request.
    EXPECT_TRUE(RequestsWith("row=plain").empty());
    EXPECT_TRUE(RequestsWith("row=downgrade").empty());
    EXPECT_FALSE(RequestsWith("row=endless").empty());
}

// The bar follows the bytes when the length is known, and stays at 0 until
// the end when it is not.
TEST_F(InstallDialogs, ProgressWithAndWithoutLength)
{
    const std::wstring archive = FixtureFile("files/arc/zip_deflate.arc");
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    ASSERT_TRUE(GetFileAttributesExW(archive.c_str(), GetFileExInfoStandard, &data));
    const DWORD half = data.nFileSizeLow / 2;
    for (bool withLength : {true, false}) {
        SCOPED_TRACE(withLength ? "with length" : "without length");
        const std::string hold = withLength ? "barlen" : "barnolen";
        const std::string name = hold + ".zip";
        CSoftwareItemInfo item =
            Item(kItemZip, Base() + "/held/arc/zip_deflate.arc?hold=" + hold + (withLength ? "&length=1" : ""), name,
                 "progress");
        item.installdir = "{Temp}vane\\progress\\" + hold;
        CRecorder recorder;
        int barHeld = -1, barEnd = -1;
        const INT_PTR result = RunDialog(item, recorder, [&](SOUI::SHostDialog* dlg) {
            // Half the file has arrived in the partial download.
            EXPECT_TRUE(vanetest::WaitUntil(
                [&] {
                    for (const std::wstring& left : Names(m_download)) {
                        WIN32_FILE_ATTRIBUTE_DATA part = {};
                        if (left.compare(0, W(name).size(), W(name)) == 0 &&
                            GetFileAttributesExW((m_download + left).c_str(), GetFileExInfoStandard, &part) &&
                            part.nFileSizeLow + 65536 >= half)
                            return !withLength || BarOf(*dlg) >= 49;
                    }
                    return false;
                },
                kWaitMs));
            barHeld = BarOf(*dlg);
            EXPECT_TRUE(Visible(*dlg, L"txt_file_downloading"));
            std::string answer;
            EXPECT_TRUE(HttpGet(Base() + "/_release/" + hold, "", answer));
            vanetest::WaitUntil([dlg] { return dlg->IsEndingModal(); }, kWaitMs);
            barEnd = BarOf(*dlg);
        });
        EXPECT_EQ(kItemResultSuccess, result);
        if (withLength)
            EXPECT_TRUE(barHeld == 49 || barHeld == 50) << barHeld;
        else
            EXPECT_EQ(0, barHeld);
        EXPECT_EQ(100, barEnd);
    }
}

// Cancelling a stalled transfer of unknown length ends the dialog with 2 at
// once, and its worker within about a second; the dialog object is gone
// before the worker wakes, twenty times over.
TEST_F(InstallDialogs, CancelDuringStalledDownload)
{
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const std::string tag = "stall" + std::to_string(round);
        CSoftwareItemInfo item = Item(kItemZip, Base() + "/stream?stall=1&row=" + tag, tag + ".zip", "stall");
        item.installdir = "{Temp}vane\\stall";
        CRecorder recorder;
        std::chrono::steady_clock::time_point clicked;
        const INT_PTR result = RunDialog(item, recorder, [&](SOUI::SHostDialog* dlg) {
            EXPECT_TRUE(vanetest::WaitUntil([&] { return !RequestsWith("row=" + tag).empty(); }, kWaitMs));
            clicked = std::chrono::steady_clock::now();
            EXPECT_TRUE(SOUI::testhooks::ClickByName(*dlg, L"btn_cancel"));
        });
        const auto ended = std::chrono::steady_clock::now();
        EXPECT_EQ(kItemResultCancelled, result);
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(ended - clicked).count(), 2000);
        EXPECT_TRUE(recorder.statuses.empty());
        EXPECT_TRUE(vanetest::WaitUntil([] { return CInstallWorker::LiveCount() == 0; }, 5000))
            << "the worker still runs";
        EXPECT_TRUE(NothingNamed(tag + ".zip"));
    }
}

// Destinations through the dialog (the full table is in the destination
// rules' own test): allowed ones extract there, refused ones create nothing.
TEST_F(InstallDialogs, DestinationsThroughTheDialog)
{
    const std::wstring temp = CPathManager::GetInstance().GetTempPath();
    const std::wstring systemDrive = CPathManager::GetInstance().GetSystemDrive();
    const wchar_t missing = MissingDrive();
    ASSERT_NE(0, missing);
    const std::string missingRoot = std::string(1, static_cast<char>(missing)) + ":\\";
    const std::wstring unique = L"vane-items-" + std::to_wstring(GetCurrentProcessId());
    const std::wstring windowsZ = secondnames::UnderDriveZ(KnownFolder(FOLDERID_Windows));
    const struct {
        std::string installdir;
        bool toSystemDrive;
        INT_PTR result;
        std::wstring expected;  // where the tree lands, or a place that stays missing
    } cases[] = {
        {"{Temp}vane\\a", false, kItemResultSuccess, temp + L"vane\\a\\"},
        {missingRoot + WStringToUtf8(unique) + "\\x", true, kItemResultSuccess, systemDrive + unique + L"\\x\\"},
        {missingRoot + WStringToUtf8(unique) + "\\y", false, kItemResultFailed, systemDrive + unique + L"\\y\\"},
        {"{APP}", false, kItemResultFailed, vanetest::ProgramFolder() + L"docs\\"},
        {"C:\\Windows\\vane-x", false, kItemResultFailed, KnownFolder(FOLDERID_Windows) + L"vane-x\\"},
        {"{Temp}a\\..\\..\\vane-up", false, kItemResultFailed, temp + L"..\\vane-up\\"},
        // The Windows folder under a second name of it (Wine's drive Z:).
        {windowsZ.empty() ? "" : WStringToUtf8(windowsZ) + "vane-z", false, kItemResultFailed,
         KnownFolder(FOLDERID_Windows) + L"vane-z\\"},
    };
    int row = 0;
    for (const auto& c : cases) {
        if (c.installdir.empty())
            continue;
        SCOPED_TRACE(c.installdir);
        const std::string name = "dest" + std::to_string(++row) + ".zip";
        CSoftwareItemInfo item = Item(kItemZip, Base() + "/files/arc/zip_deflate.arc", name, "destinations");
        item.installdir = c.installdir;
        item.defualtInstallToSystemDrive = c.toSystemDrive;
        CRecorder recorder;
        EXPECT_EQ(c.result, RunDialog(item, recorder));
        if (c.result == kItemResultSuccess)
            EXPECT_EQ(Reference("zip_deflate"), Tree(c.expected));
        else
            EXPECT_FALSE(Exists(c.expected));
    }
    vanetest::RemoveFolderTree(systemDrive + unique);
}

// Each dialog drawn at its scaled size while its download stalls; the
// screenshots stay in the build's output folder ("screens").
TEST_F(InstallDialogs, ScreenshotsAtTwoScales)
{
    SOUI::SApplication& app = SOUI::SApplication::getSingleton();
    const int defaultScale = app.GetDefaultScale();
    // The pointer away from where the dialogs show: a button under it takes
    // its hover colour.
    SetCursorPos(0, 0);
    const std::wstring shots = vanetest::ProgramFolder() + L"screens\\";
    CreateDirectoryW(shots.c_str(), nullptr);
    const struct {
        int type;
        const wchar_t* downloading;
        const wchar_t* shot;
    } dialogs[] = {
        {kItemExe, L"txt_exe_downloading", L"hubvane_appinstall_"},
        {kItemBat, L"txt_cmd_downloading", L"hubvane_cmdscript_"},
        {kItemZip, L"txt_file_downloading", L"hubvane_download_"},
    };
    int row = 0;
    for (int scale : {100, 150}) {
        app.SetDefaultScale(scale);
        for (const auto& d : dialogs) {
            SCOPED_TRACE(testing::Message() << scale << " " << WStringToUtf8(d.shot));
            const std::string tag = "shot" + std::to_string(++row);
            const std::string url = Base() + "/stream?stall=1&row=" + tag;
            CSoftwareItemInfo item = Item(d.type, d.type == kItemBat ? "" : url, tag + ".bin", "shots");
            item.displayname = "CodeBlocks 20.03";
            if (d.type == kItemBat) {
                item.filename.clear();
                item.batdownloadUrl = url;
                item.batname = tag + ".bat";
            }
            CRecorder recorder;
            const INT_PTR result = RunDialog(item, recorder, [&](SOUI::SHostDialog* dlg) {
                EXPECT_EQ(scale, dlg->GetScale());
                SOUI::SWindow* close = dlg->FindChildByName(L"btn_close");
                ASSERT_TRUE(close);
                EXPECT_EQ(28 * scale / 100, close->GetWindowRect().Width());
                const SOUI::CPoint closeAt(close->GetWindowRect().left + 3, close->GetWindowRect().CenterPoint().y);
                EXPECT_TRUE(vanetest::WaitUntil(
                    [&] {
                        return !RequestsWith("row=" + tag).empty() && Visible(*dlg, d.downloading) &&
                            SOUI::testhooks::ScreenPixel(dlg->m_hWnd, closeAt.x, closeAt.y) == RGB(0xA6, 0x1E, 0x4D);
                    },
                    kWaitMs));
                EXPECT_TRUE(SOUI::testhooks::CaptureWindowToPng(
                    dlg->m_hWnd, (shots + d.shot + std::to_wstring(scale) + L".png").c_str()));
                EXPECT_TRUE(SOUI::testhooks::ClickByName(*dlg, L"btn_cancel"));
            });
            EXPECT_EQ(kItemResultCancelled, result);
        }
    }
    app.SetDefaultScale(defaultScale);
}

// The script's output as Windows' cmd writes it: UTF-8 when it is, else the
// console's code page (CP437 here: 0x81 is "ü", 0xE1 "ß").
TEST(ScriptOutput, DecodedAsUtf8ElseOemCodePage)
{
    EXPECT_EQ(L"", DecodeScriptOutput(""));
    EXPECT_EQ(L"plain\r\n", DecodeScriptOutput("plain\r\n"));
    EXPECT_EQ(L"\u00fcber \u8bfe\r\n",
              DecodeScriptOutput("\xc3\xbc"
                                 "ber \xe8\xaf\xbe\r\n"));
    if (GetOEMCP() != 437)
        GTEST_SKIP() << "the OEM rows are written for code page 437, this system has " << GetOEMCP();
    EXPECT_EQ(L"\u00fcber gro\u00df\r\n",
              DecodeScriptOutput("\x81"
                                 "ber gro\xe1\r\n"));
    // One invalid sequence makes the whole output OEM text.
    EXPECT_EQ(L"\u251c\u255d \u00fc", DecodeScriptOutput("\xc3\xbc \x81"));
}

}  // namespace
