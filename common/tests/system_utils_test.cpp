/*
 * Exercises the system helpers for browser, registry, Windows version, processes, files, system
 * path and ini files against the real system, and checks what they return and what they leave
 * behind. Much of the input, such as registry values, a folder link and an ini file, has to be in
 * place before the run. Where the tested state belongs to a whole process, a child copy of the
 * probe program is started and its output, exit code or handle is examined. Tests that swap the
 * shell hook, set the probe's version key or extend the system path put things back at their end,
 * because later tests and programs share that state.
 */
#include "common/system_utils.h"

#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/ini_helper.h"
#include "common/string_utils.h"
#include "tests/support/peer_process.h"
#include "tests/support/test_env.h"

namespace {

const wchar_t kTestKey[] = L"Software\\VaneTest\\SystemUtils";
// Used in three ways: as the file to start from the program folder, as the process name to search
// for, and as the registry subkey that sets its Windows version. All three must stay equal.
const wchar_t kProbeName[] = L"common_sys_probe.exe";

using vanetest::ProgramFolder;

// Runs a program, returns its standard output (empty on failure).
std::string RunAndRead(const std::wstring& exe, const std::wstring& args, DWORD timeoutMs = 30000)
{
    return vanetest::RunProgram(exe, args, timeoutMs).output;
}

// The caller owns the returned handle and must close it.
HANDLE StartProbe(const wchar_t* args) { return vanetest::StartProgram(ProgramFolder() + kProbeName, args); }

bool WriteText(const std::wstring& path, const char* text)
{
    // CREATE_ALWAYS empties an existing file, and the share mode of 0 keeps others from opening
    // it, so the handle has to be closed before a test moves or deletes the file.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    WriteFile(file, text, static_cast<DWORD>(strlen(text)), &written, nullptr);
    CloseHandle(file);
    return true;
}

// Filled by RecordOpen and read by the browser test. It is a global because a plain function
// pointer cannot carry state of its own.
std::vector<std::wstring> g_opened;

HINSTANCE WINAPI RecordOpen(HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR params, LPCWSTR dir, INT show)
{
    g_opened.push_back(std::wstring(verb) + L" " + file);
    // ShellExecute reports success with a value above 32, so 42 reads as a successful open.
    return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(42));
}

}  // namespace

TEST(CDefaultBrowser, OpensOnlyWebAddresses)
{
    const auto previous = CDefaultBrowser::SetShellOpenForTest(RecordOpen);
    // The scheme is matched without regard to case, and a space inside the address is accepted. A
    // leading space, an empty host, a quote or a line break is refused, as is any other scheme or
    // a plain path.
    const struct {
        const wchar_t* url;
        bool opens;
    } cases[] = {
        {L"http://example.com/lesson?id=1", true},
        {L"https://example.com", true},
        {L"HTTPS://Example.com/a b", true},
        {L"file:///C:/Windows/system32/calc.exe", false},
        {L"\\\\host\\share\\x.exe", false},
        {L"C:\\Windows\\system32\\calc.exe", false},
        {L"calc.exe", false},
        {L"javascript:alert(1)", false},
        {L"ms-settings:", false},
        {L" http://example.com", false},
        {L"http://", false},
        {L"http:///etc/passwd", false},
        {L"https://example.com/\" --injected", false},
        {L"https://example.com/\r\nx", false},
        {L"", false},
    };
    for (const auto& c : cases) {
        // Emptied for each case, so that the size check below counts this call alone.
        g_opened.clear();
        // A marker value: a refused address must leave the caller's name as it was.
        std::wstring name = L"unchanged";
        EXPECT_EQ(CDefaultBrowser().OpenUrl(c.url, name), c.opens) << c.url;
        if (c.opens) {
            // Stops the test here on a mismatch, since the next line reads element 0.
            ASSERT_EQ(g_opened.size(), 1u) << c.url;
            EXPECT_EQ(g_opened[0], std::wstring(L"open ") + c.url);
            // The user choice that the prep step wrote with reg.exe.
            EXPECT_EQ(name, L"Firefox");
        } else {
            EXPECT_TRUE(g_opened.empty()) << c.url;
            EXPECT_EQ(name, L"unchanged");
        }
    }
    EXPECT_TRUE(CDefaultBrowser().OpenUrl(L"https://example.com"));  // the out name is optional
    CDefaultBrowser::SetShellOpenForTest(previous);
}

TEST(CDefaultBrowser, NamesFromProgId)
{
    // A known ending is cut off, along with what follows it: "FirefoxURL-308046B0AF4A39CB" gives
    // "Firefox". An id without such an ending comes back whole, and the match is case-sensitive,
    // so "chromehtml" stays as it is.
    const struct {
        const wchar_t* progId;
        const wchar_t* name;
    } cases[] = {
        {L"ChromeHTML", L"Chrome"},     {L"FirefoxURL-308046B0AF4A39CB", L"Firefox"},
        {L"MSEdgeHTM", L"MSEdgeHTM"},   {L"IE.HTTP", L"IE"},
        {L"MaxthonURL", L"Maxthon"},    {L"Sogou Explorer.HTTP", L"Sogou Explorer"},
        {L"chromehtml", L"chromehtml"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CDefaultBrowser::BrowserNameFromProgId(c.progId), c.name) << c.progId;
}

// Values written by Wine's reg.exe; the 260-character buffer no longer reads an
// unterminated value past its end.
TEST(RegReadString, ReadsOnlyStringsThatFit)
{
    // The limit counts the closing zero: 259 characters plus the zero fill the 260-character
    // buffer exactly, while 260 plus the zero need 261 and are refused.
    const struct {
        const wchar_t* name;
        bool found;
        size_t length;
    } cases[] = {
        {L"str259", true, 259}, {L"str260", false, 0},  {L"str261", false, 0}, {L"expand", false, 0},
        {L"number", false, 0},  {L"missing", false, 0}, {L"plain", true, 12},
    };
    for (const auto& c : cases) {
        std::wstring value = L"old";
        EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, kTestKey, c.name, value), c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(value.size(), c.length) << c.name;
            // Length 12 picks out "plain", whose text ends in p; the other value that is found
            // ends in z.
            EXPECT_EQ(value.back(), c.length == 12 ? L'p' : L'z');
        }
    }
    std::wstring value;
    EXPECT_FALSE(RegReadString(HKEY_CURRENT_USER, L"Software\\VaneTest\\NoSuchKey", L"x", value));

    // A value of exactly 260 characters stored without its zero fills the
    // buffer; the text must still end there.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kTestKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr), 0);
    // 260 characters of 2 bytes make 520 bytes, and the size passed below leaves out the
    // terminating zero on purpose.
    const std::wstring full(260, L'q');
    RegSetValueExW(key, L"unterminated", 0, REG_SZ, reinterpret_cast<const BYTE*>(full.data()),
                   static_cast<DWORD>(full.size() * sizeof(wchar_t)));
    RegCloseKey(key);
    // (Wine refuses such a value; Windows hands it over unterminated.)
    value.clear();
    if (RegReadString(HKEY_CURRENT_USER, kTestKey, L"unterminated", value))
        EXPECT_EQ(value, full);
}

// The prefix's Windows version is switched per program name, the way winecfg
// does. NT 6.0 and 6.1 count only for workstations; Wine 10 reports "win7" as a
// server and "win2008r2" as a workstation, so the expectation for those follows
// the product type that the system reports (the probe prints it last).
TEST(WindowsVersion, MatrixUnderWine)
{
    // The setting applies to the probe's name only, so this process keeps its own version. That is
    // why each case needs a newly started child.
    const std::wstring appKey = std::wstring(L"Software\\Wine\\AppDefaults\\") + kProbeName;
    // The expected texts are compared as prefixes, which lets "5|WinXP|5." cover both 5.1 and 5.2.
    // A kind of -1 comes with an empty name, hence the two bars in a row.
    const struct {
        const wchar_t* wineVersion;
        const char* expected;  // kind|name|major.minor|win8 or later
        const char* asServer;  // the same when a server product type is reported
    } cases[] = {
        {L"win11", "0|Win10|10.0|1", nullptr},       {L"win10", "0|Win10|10.0|1", nullptr},
        {L"win81", "1|Win8.1|6.3|1", nullptr},       {L"win8", "2|Win8|6.2|1", nullptr},
        {L"win7", "4|Win7|6.1|0", "-1||6.1|0"},      {L"win2008r2", "4|Win7|6.1|0", "-1||6.1|0"},
        {L"vista", "3|WinVista|6.0|0", "-1||6.0|0"}, {L"win2008", "3|WinVista|6.0|0", "-1||6.0|0"},
        {L"winxp", "5|WinXP|5.", nullptr},  // 5.1, or 5.2 for a 64-bit program
    };
    // Counts how often each product type came up among the cases that have a server expectation.
    // Both must end above zero, or one of the two branches was not tested.
    int servers = 0, workstations = 0;
    for (const auto& c : cases) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, appKey.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
                  0);
        // The size is in bytes and includes the zero: "win11" is (5 + 1) * 2 = 12.
        RegSetValueExW(key, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(c.wineVersion),
                       static_cast<DWORD>((wcslen(c.wineVersion) + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
        std::string output = RunAndRead(ProgramFolder() + kProbeName, L"version");
        // Drops the line end, so that the last field holds nothing but the product type.
        output = output.substr(0, output.find_first_of("\r\n"));
        // From "4|Win7|6.1|0|1" this takes "1", a workstation. If the probe printed nothing, rfind
        // gives npos, adding 1 wraps to 0, and the empty product counts as a server; the
        // comparison below then fails.
        const std::string product = output.substr(output.rfind('|') + 1);
        const bool server = product != "1";
        const std::string expected = (server && c.asServer) ? c.asServer : c.expected;
        if (c.asServer)
            ++(server ? servers : workstations);
        // Cutting to the expected length leaves the product type out: "4|Win7|6.1|0" compares the
        // first 12 characters.
        EXPECT_EQ(output.substr(0, expected.size()), expected) << WStringToUtf8(c.wineVersion) << ": " << output;
    }
    EXPECT_GT(servers, 0);
    EXPECT_GT(workstations, 0);
    // Without this, later runs of the probe would still start with the last version in the table.
    RegDeleteKeyW(HKEY_CURRENT_USER, appKey.c_str());

    // This process runs with the prefix default (Windows 10 in Wine 10).
    std::wstring text;
    EXPECT_EQ(GetWindowsVersion(&text), kWin10);
    EXPECT_EQ(text, L"10.0");
    EXPECT_EQ(GetWindowsVersionName(), L"Win10");
    EXPECT_TRUE(IsWin8OrLater());
    EXPECT_TRUE(IsVistaSP2OrGreater());
}

TEST(Processes, FindCountAndEnd)
{
    // The sleep is far longer than the waits below, so a probe that ends within them was ended by
    // the kill and did not just finish.
    HANDLE first = StartProbe(L"sleep 60000");
    HANDLE second = StartProbe(L"sleep 60000");
    ASSERT_TRUE(first && second);
    // The upper-case name shows that the search ignores case. The wait gives both children time to
    // appear in the process list.
    EXPECT_TRUE(vanetest::WaitUntil([] { return GetProcessCountByName(L"COMMON_SYS_PROBE.EXE") == 2; }, 10000));
    // Which of the two matching processes is found first is not fixed, so either id is accepted.
    const DWORD id = GetProcessIdByName(kProbeName);
    EXPECT_TRUE(id == GetProcessId(first) || id == GetProcessId(second)) << id;
    EXPECT_EQ(GetProcessNameById(GetProcessId(first)), kProbeName);
    // With false the call only reports that a match exists; with true it ends every match.
    EXPECT_TRUE(FindAndKillProcess(kProbeName, false));
    // A timeout of 0 reads the state without waiting: WAIT_TIMEOUT means that the process still
    // runs.
    EXPECT_EQ(WaitForSingleObject(first, 0), static_cast<DWORD>(WAIT_TIMEOUT));

    EXPECT_TRUE(FindAndKillProcess(kProbeName, true));
    EXPECT_EQ(WaitForSingleObject(first, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(second, 10000), WAIT_OBJECT_0);
    // Starts at 1, so that a failed query cannot pass for the exit code 0 expected of a killed
    // process.
    DWORD code = 1;
    GetExitCodeProcess(first, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(first);
    CloseHandle(second);
    EXPECT_FALSE(FindAndKillProcess(kProbeName, true));
    EXPECT_EQ(GetProcessIdByName(kProbeName), 0u);

    // The caller counts, but is never found or ended.
    const std::wstring self = GetProcessNameById(GetCurrentProcessId());
    EXPECT_EQ(self, L"common_system_utils_test.exe");
    EXPECT_GE(GetProcessCountByName(self.c_str()), 1);
    EXPECT_FALSE(FindAndKillProcess(self.c_str(), true));
    EXPECT_EQ(GetProcessIdByName(L""), 0u);
    EXPECT_EQ(GetProcessIdByName(nullptr), 0u);
    EXPECT_EQ(GetProcessNameById(0xFFFFFFF0u), L"");
}

TEST(Files, NamesAndFolders)
{
    // Only the last dot after the last separator starts an extension, so the dot in "a.d" does not
    // count. A path without any separator yields empty texts for both, even for "plain".
    const struct {
        const wchar_t* path;
        const wchar_t* extension;
        const wchar_t* name;
    } names[] = {
        {L"C:\\a\\b.txt", L".txt", L"b.txt"},
        {L"C:\\a.d\\b", L"", L"b"},
        {L"C:/x/y.tar.gz", L".gz", L"y.tar.gz"},
        {L"plain", L"", L""},
        {L"C:\\dir\\", L"", L""},
        {L"", L"", L""},
    };
    for (const auto& n : names) {
        EXPECT_EQ(GetFileExtension(n.path), n.extension) << n.path;
        EXPECT_EQ(GetFileNameFromPath(n.path), n.name) << n.path;
    }

    const std::wstring root = vanetest::FixtureFile("") + L"files\\";
    // Creates the missing parents as well as the last folder.
    EXPECT_TRUE(CreateDirectoryPath((root + L"a\\b\\c").c_str()));
    EXPECT_TRUE(CreateDirectoryPath((root + L"a\\b\\c").c_str()));  // already there
    ASSERT_TRUE(WriteText(root + L"a\\file.txt", "one"));
    EXPECT_FALSE(CreateDirectoryPath((root + L"a\\file.txt").c_str()));  // a file, not a folder
    EXPECT_FALSE(CreateDirectoryPath(L""));
    EXPECT_TRUE(FileExists((root + L"a\\file.txt").c_str()));
    EXPECT_FALSE(FileExists((root + L"a\\nothing.txt").c_str()));

    ASSERT_TRUE(WriteText(root + L"a\\other.txt", "two"));
    // The target already exists with the content "one"; reading "two" afterwards proves that it
    // was replaced.
    EXPECT_TRUE(MoveFileReplace((root + L"a\\other.txt").c_str(), (root + L"a\\file.txt").c_str()));
    EXPECT_EQ(vanetest::ReadFileBytes(root + L"a\\file.txt"), "two");
    EXPECT_FALSE(FileExists((root + L"a\\other.txt").c_str()));

    const std::string narrow = vanetest::FixtureDir() + "/files/a/";
    EXPECT_TRUE(RenameFileNarrow((narrow + "file.txt").c_str(), (narrow + "renamed.txt").c_str()));
    // The first rename took the source away, so a second one from the same name has to fail.
    EXPECT_FALSE(RenameFileNarrow((narrow + "file.txt").c_str(), (narrow + "again.txt").c_str()));
}

TEST(Files, DeleteDirectory)
{
    const std::wstring root = vanetest::FixtureFile("") + L"tree";
    ASSERT_TRUE(CreateDirectoryPath((root + L"\\one\\two").c_str()));
    ASSERT_TRUE(WriteText(root + L"\\top.txt", "x"));
    ASSERT_TRUE(WriteText(root + L"\\one\\two\\deep.txt", "x"));
    ASSERT_TRUE(WriteText(root + L"\\one\\locked.txt", "x"));
    // The read-only attribute makes Windows refuse to delete the file, which in turn keeps its
    // folder "one" and the root in place.
    SetFileAttributesW((root + L"\\one\\locked.txt").c_str(), FILE_ATTRIBUTE_READONLY);

    // A read-only file is skipped; the walk still completes and reports true.
    EXPECT_TRUE(DeleteDirectory(root + L"\\"));
    EXPECT_FALSE(FileExists((root + L"\\top.txt").c_str()));
    // The emptied subfolder goes even though its parent has to stay.
    EXPECT_FALSE(FileExists((root + L"\\one\\two").c_str()));
    EXPECT_TRUE(FileExists((root + L"\\one\\locked.txt").c_str()));
    SetFileAttributesW((root + L"\\one\\locked.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
    // Passed without the trailing backslash this time; both forms are accepted.
    EXPECT_TRUE(DeleteDirectory(root));
    EXPECT_FALSE(FileExists(root.c_str()));

    // An empty path counts as success, but a folder that does not exist is reported as a failure.
    EXPECT_TRUE(DeleteDirectory(L""));
    EXPECT_FALSE(DeleteDirectory(root + L"\\missing"));
}

// A link inside the deleted tree is removed as a link; the folder it points to
// (outside the tree) keeps its files. The prep step made the link on the host;
// Wine shows a host symbolic link to a folder as a reparse point (but cannot
// remove it, so the tree itself may stay; Windows removes the link).
TEST(Files, DeleteDirectoryDoesNotFollowLinks)
{
    const std::wstring base = vanetest::FixtureFile("") + L"links";
    const std::wstring tree = base + L"\\tree";
    const DWORD attributes = GetFileAttributesW((tree + L"\\link").c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    // Without a real link in the tree the checks below would pass and prove nothing, so the test
    // stops here.
    ASSERT_NE(attributes & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
    EXPECT_TRUE(DeleteDirectory(tree));
    EXPECT_TRUE(FileExists((base + L"\\outside\\keep.txt").c_str()));
    EXPECT_TRUE(FileExists((base + L"\\outside\\inner\\keep.txt").c_str()));
    // Shows that the walk did delete the tree's own file, and that the files outside did not
    // survive merely because nothing was done.
    EXPECT_FALSE(FileExists((tree + L"\\own.txt").c_str()));
}

TEST(SystemPath, AddKeepsTheValueType)
{
    const wchar_t* kEnvKey = L"System\\CurrentControlSet\\Control\\Session Manager\\Environment";
    HKEY key = nullptr;
    // Needs the right to write to the machine-wide environment key.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kEnvKey, 0, KEY_READ | KEY_WRITE, &key), 0);
    // The raw bytes and the type are kept exactly as stored, to be written back at the end.
    std::vector<BYTE> saved(65536);
    DWORD savedType = 0, savedBytes = static_cast<DWORD>(saved.size());
    ASSERT_EQ(RegQueryValueExW(key, L"Path", nullptr, &savedType, saved.data(), &savedBytes), 0);

    const std::wstring folder = L"C:\\VaneTest\\Tools";
    EXPECT_TRUE(AddToSystemPath(folder));
    EXPECT_TRUE(AddToSystemPath(L"c:\\vanetest\\tools\\"));  // already listed: not added twice
    wchar_t value[32768] = {};
    // Offers one character less than the array holds, so that its last element stays zero and the
    // text ends even if the stored value lacks its own zero.
    DWORD type = 0, bytes = sizeof(value) - sizeof(wchar_t);
    ASSERT_EQ(RegQueryValueExW(key, L"Path", nullptr, &type, reinterpret_cast<BYTE*>(value), &bytes), 0);
    const std::wstring path = value;
    EXPECT_EQ(type, savedType);
    // ";C:\VaneTest\Tools" is 18 characters long, so a distance of 18 from its start to the end
    // means that the folder was appended last, without a trailing backslash.
    EXPECT_EQ(path.size() - path.find(L";C:\\VaneTest\\Tools"), 18u) << WStringToUtf8(path);
    // The first and the last match being the same place means that the second call added nothing.
    EXPECT_EQ(path.find(L"VaneTest"), path.rfind(L"VaneTest"));
    // Wine's own reg.exe sees the same type.
    const std::string query = RunAndRead(L"reg.exe", L"query \"HKLM\\" + std::wstring(kEnvKey) + L"\" /v Path");
    // "REG_SZ" does not occur inside "REG_EXPAND_SZ", so the search tells the two types apart.
    EXPECT_NE(query.find(savedType == REG_EXPAND_SZ ? "REG_EXPAND_SZ" : "REG_SZ"), std::string::npos) << query;
    EXPECT_NE(query.find("C:\\VaneTest\\Tools"), std::string::npos) << query;

    RegSetValueExW(key, L"Path", 0, savedType, saved.data(), savedBytes);
    RegCloseKey(key);
}

TEST(SystemPath, IsInPathList)
{
    // The list mixes letter case, a trailing backslash, an empty entry and forward slashes. Case
    // and a trailing backslash are ignored, but a trailing forward slash counts: "D:/apps/" is
    // listed and "D:/apps" is not. Whole entries must match, so "C:\Win" is not found in
    // "C:\Windows".
    const std::wstring list = L"C:\\Windows;c:\\tools\\bin\\;;D:/Apps/";
    const struct {
        const wchar_t* folder;
        bool listed;
    } cases[] = {
        {L"C:\\WINDOWS", true}, {L"c:\\windows\\", true}, {L"C:\\Tools\\Bin", true}, {L"C:\\Tools", false},
        {L"D:/apps/", true},    {L"D:/apps", false},      {L"C:\\Win", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsInPathList(list, c.folder), c.listed) << c.folder;
    EXPECT_FALSE(IsInPathList(L"", L"C:\\x"));
}

TEST(CIniHelper, ReadsScriptWrittenFile)
{
    const std::wstring file = vanetest::FixtureFile("settings.ini");
    CIniHelper ini;
    EXPECT_EQ(ini.ReadInt(file.c_str(), L"count", L"main"), 42);
    // The same key in another section has its own value.
    EXPECT_EQ(ini.ReadInt(file.c_str(), L"count", L"other"), 7);
    EXPECT_EQ(ini.ReadInt(file.c_str(), L"missing", L"main"), 0);
    std::wstring value = L"old";
    EXPECT_FALSE(ini.ReadString(file.c_str(), L"missing", value, L"main"));
    EXPECT_TRUE(ini.ReadString(file.c_str(), L"name", value, L"main"));
    EXPECT_EQ(value, L"Roomvane");
    // A key that is present but empty counts as found and clears the old text, unlike the missing
    // key above.
    EXPECT_TRUE(ini.ReadString(file.c_str(), L"empty", value, L"main"));
    EXPECT_EQ(value, L"");
    EXPECT_TRUE(ini.ReadString(file.c_str(), L"long", value, L"main"));
    EXPECT_EQ(WStringToUtf8(value), vanetest::FixtureValue("LONG_VALUE"));

    // The section does not need to exist beforehand; a result other than zero means success.
    EXPECT_NE(ini.WriteString(file.c_str(), L"added", L"yes", L"new"), 0);
    EXPECT_TRUE(ini.ReadString(file.c_str(), L"added", value, L"new"));
    EXPECT_EQ(value, L"yes");
}

TEST(SetWindowAppUserModelId, DoesNotFail)
{
    HWND window = CreateWindowExW(0, L"STATIC", L"app id", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                  nullptr, nullptr);
    ASSERT_TRUE(window);
    // There is no result to check: the test passes when all three calls, including those with a
    // null id and a null window, return.
    SetWindowAppUserModelId(window, L"Vane.Roomvane");
    SetWindowAppUserModelId(window, nullptr);
    SetWindowAppUserModelId(nullptr, L"Vane.Roomvane");
    DestroyWindow(window);
}
