/*
 * Checks the program's folder and file paths, the expansion of a leading placeholder and the drive
 * taken from a path. Expected values are built from fixture values and the test program's own
 * folder. GetInstance gives one shared object per process, so the fallback for a missing TEMP is
 * checked in a second process: the last test starts this same program with a trimmed environment,
 * the child test writes its paths to a file, and the parent compares that file once the child has
 * ended.
 */
#include "common/path_manager.h"

#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/string_utils.h"
#include "tests/support/test_env.h"

namespace {

// Ends the fixture's folder with a backslash, so that expected paths can be joined by plain
// appending, as in temp + L"tavix\\images\\".
std::wstring Folder(const std::string& fixtureKey)
{
    std::wstring folder = Utf8ToWide(vanetest::FixtureValue(fixtureKey).c_str());
    AddPathBackslash(folder);
    return folder;
}

using vanetest::ProgramFolder;

bool IsFolder(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit included, so without the first
    // check a missing path would pass as a folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// {ProgramFiles} is "Program Files (x86)" for a 32-bit program on 64-bit Windows.
std::wstring ExpectedProgramFiles() { return sizeof(void*) == 8 ? Folder("PROGRAMFILES") : Folder("PROGRAMFILESX86"); }

}  // namespace

// Checked against what Wine's reg.exe and cmd.exe report for this prefix.
TEST(CPathManager, EntriesMatchThePrefix)
{
    const CPathManager& paths = CPathManager::GetInstance();
    // Both calls must give the same object, not merely equal ones, hence the comparison of
    // addresses.
    EXPECT_EQ(&paths, &CPathManager::GetInstance());
    const std::wstring app = ProgramFolder();
    const std::wstring temp = Folder("TEMP");
    // Folders end with a backslash, files such as config.dat do not.
    const struct {
        CPathManager::Entry entry;
        std::wstring expected;
    } entries[] = {
        {CPathManager::kApp, app},
        {CPathManager::kAppData, Folder("APPDATA")},
        {CPathManager::kLocalAppData, Folder("LOCALAPPDATA")},
        {CPathManager::kProgramFilesX86, Folder("PROGRAMFILESX86")},
        {CPathManager::kProgramFiles, ExpectedProgramFiles()},
        {CPathManager::kTemp, temp},
        {CPathManager::kDownload, temp + L"tavix\\download\\"},
        {CPathManager::kImages, temp + L"tavix\\images\\"},
        {CPathManager::kPlugins, app + L"plugins\\"},
        {CPathManager::kCodeBlocks, Folder("PROGRAMFILESX86") + L"codeblocks\\"},
        {CPathManager::kAirplay, app + L"win-airplay\\"},
        {CPathManager::kScratchJr, Folder("LOCALAPPDATA") + L"ScratchJr\\"},
        {CPathManager::kVsCode, Folder("APPDATA") + L"Microsoft VS Code\\"},
        {CPathManager::kPluginsData, app + L"plugins\\plugins.dat"},
        {CPathManager::kLoginData, app + L"login.dat"},
        {CPathManager::kConfig, app + L"config.dat"},
        {CPathManager::kTempData, app + L"temp\\temp.dat"},
        {CPathManager::kResources, app + L"Resources\\"},
        {CPathManager::kSystemDrive, L"C:\\"},
    };
    for (const auto& e : entries)
        EXPECT_EQ(paths.GetEntry(e.entry), e.expected) << "entry " << e.entry;
    // These getters must agree with GetEntry for kConfig, kDownload and kSystemDrive. EXPECT_STREQ
    // compares the characters, not the pointers.
    EXPECT_STREQ(paths.GetConfigFile(), (app + L"config.dat").c_str());
    EXPECT_STREQ(paths.GetDownloadPath(), (temp + L"tavix\\download\\").c_str());
    EXPECT_STREQ(paths.GetSystemDrive(), L"C:\\");

    // The folders the programs write into exist after start-up.
    for (const std::wstring& folder :
         {temp, temp + L"tavix\\download\\", temp + L"tavix\\images\\", app + L"plugins\\", app + L"temp\\"})
        EXPECT_TRUE(IsFolder(folder)) << WStringToUtf8(folder);
}

TEST(CPathManager, ExpandPath)
{
    const CPathManager& paths = CPathManager::GetInstance();
    const std::wstring app = ProgramFolder();
    // A placeholder counts only at the very start, in its exact case and with its closing brace;
    // other texts come back unchanged. The replacement brings its own backslash, so
    // {SystemDrive}Windows gives C:\Windows.
    const struct {
        const wchar_t* path;
        std::wstring expected;
    } cases[] = {
        {L"{APP}plugins\\tool\\", app + L"plugins\\tool\\"},
        {L"{ProgramFilesX86}codeblocks\\", Folder("PROGRAMFILESX86") + L"codeblocks\\"},
        {L"{ProgramFiles}x\\", ExpectedProgramFiles() + L"x\\"},
        {L"{AppData}a", Folder("APPDATA") + L"a"},
        {L"{LocalAppData}", Folder("LOCALAPPDATA")},
        {L"{Temp}t.txt", Folder("TEMP") + L"t.txt"},
        {L"{SystemDrive}Windows", L"C:\\Windows"},
        {L"x{APP}", L"x{APP}"},
        {L"{app}plugins", L"{app}plugins"},
        {L"{APP", L"{APP"},
        {L"D:\\{APP}", L"D:\\{APP}"},
        {L"", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(paths.ExpandPath(c.path), c.expected) << WStringToUtf8(c.path);
}

TEST(CPathManager, GetPathDrive)
{
    // A leading letter and colon give that drive with a backslash, added if the path lacks it, and
    // the letter keeps its case. Relative, network and empty paths give a lone backslash rather
    // than an empty text.
    const struct {
        const wchar_t* path;
        const wchar_t* drive;
    } cases[] = {
        {L"D:\\tools\\a.exe", L"D:\\"},   {L"c:\\x", L"c:\\"}, {L"C:", L"C:\\"}, {L"tools\\a.exe", L"\\"},
        {L"\\\\server\\share\\a", L"\\"}, {L"", L"\\"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CPathManager::GetPathDrive(c.path), c.drive) << WStringToUtf8(c.path);
}

// Run by the next test in a child process whose environment lacks TEMP.
TEST(CPathManagerChild, WritesTempEntries)
{
    // The parent test below puts this variable into the child's environment, so an ordinary run of
    // all tests skips here instead of writing a file.
    const char* out = std::getenv("VANE_PATH_CHILD_OUT");
    if (!out)
        GTEST_SKIP() << "only in the child process";
    const CPathManager& paths = CPathManager::GetInstance();
    const std::string text = WideToUtf8(paths.GetTempPath()) + "\n" + WideToUtf8(paths.GetDownloadPath()) + "\n";
    // CREATE_ALWAYS empties a file left by an earlier run, so no old text can follow the new.
    HANDLE file = CreateFileW(Utf8ToWide(out).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

TEST(CPathManager, WithoutTempUsesDocuments)
{
    const std::wstring out = vanetest::FixtureFile("child_paths.txt");
    // This process's environment without TEMP, plus where the child writes.
    std::vector<wchar_t> block;
    LPWCH environment = GetEnvironmentStringsW();
    // The block is a run of null-terminated entries closed by an empty one. Stepping by length
    // plus one lands on the next entry, and a null character there ends the loop.
    for (const wchar_t* entry = environment; *entry; entry += wcslen(entry) + 1) {
        // The equals sign is among the five compared characters, so an entry such as TEMPLATE=x
        // stays. Case is ignored, as Windows does for environment names.
        if (_wcsnicmp(entry, L"TEMP=", 5) != 0)
            block.insert(block.end(), entry, entry + wcslen(entry) + 1);
    }
    FreeEnvironmentStringsW(environment);
    const std::wstring outVariable = L"VANE_PATH_CHILD_OUT=" + out;
    block.insert(block.end(), outVariable.begin(), outVariable.end());
    // The first null ends the added variable, the second ends the whole block.
    block.push_back(L'\0');
    block.push_back(L'\0');

    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    // CreateProcessW may write into its command line, so it gets a modifiable string. The quotes
    // keep a program path with spaces in one piece.
    std::wstring line = L"\"" + std::wstring(self) + L"\" --gtest_filter=CPathManagerChild.*";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    // Started by hand: the child gets an environment block of its own, which
    // the shared starters (children inherit this process's) do not give.
    ASSERT_TRUE(CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT, block.data(),
                               nullptr, &startup, &process));
    // The file is complete only once the child has ended. A child that hangs fails the test after
    // 60 seconds.
    ASSERT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);

    // The documents folder takes the place of TEMP and the download folder moves along with it, so
    // both lines start with the same folder.
    const std::wstring documents = Folder("PERSONAL");
    EXPECT_EQ(vanetest::ReadFileBytes(out),
              WideToUtf8(documents.c_str()) + "\n" + WideToUtf8((documents + L"tavix\\download\\").c_str()) + "\n");
}
