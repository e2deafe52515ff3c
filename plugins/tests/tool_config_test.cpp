// Where the tools are looked for: VS Code's folder from a "Path" value, WPS
// Office's "InstallRoot", the WPS running rule, and the tool registry. No tool
// is started here.
#include "plugins/plugin_tools.h"

#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "common/path_manager.h"

namespace {

const wchar_t kTestKey[] = L"Software\\VaneTest\\PluginsPath";
const wchar_t kWpsKey[] = L"Software\\Kingsoft\\Office\\6.0\\Common";

// Both helpers are the registered objects themselves, not fresh ones, so a folder found by one
// check is still set at the next until Reset. The reference cast throws if the id belongs to
// another type.
CVsCodePluginHelper& VsCode() { return dynamic_cast<CVsCodePluginHelper&>(*PluginHeader::FindRegistered(1)); }
CWpsPluginHelper& Wps() { return dynamic_cast<CWpsPluginHelper&>(*PluginHeader::FindRegistered(2)); }

// Sets a value of a test key as raw bytes (so a value without its
// terminating zero can be stored), and removes the key at the end.
class CTestKey {
public:
    CTestKey()
    {
        RegCreateKeyExW(HKEY_CURRENT_USER, kTestKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_key, nullptr);
    }
    // RegDeleteKeyW removes this key with its values, while the parent key stays.
    ~CTestKey()
    {
        RegCloseKey(m_key);
        RegDeleteKeyW(HKEY_CURRENT_USER, kTestKey);
    }
    bool SetPath(const std::wstring& text, bool withTerminator, DWORD type = REG_SZ)
    {
        // The registry counts bytes, not characters. The 25 characters of "C:\Open\Microsoft VS
        // Code" are stored as 50 bytes without the terminating zero and as 52 with it.
        const DWORD bytes = static_cast<DWORD>((text.size() + (withTerminator ? 1 : 0)) * sizeof(wchar_t));
        return RegSetValueExW(m_key, L"Path", 0, type, reinterpret_cast<const BYTE*>(text.c_str()), bytes) ==
            ERROR_SUCCESS;
    }

private:
    HKEY m_key = nullptr;
};

// Keeps WPS Office's "InstallRoot" as it was before the test.
class CSavedInstallRoot {
public:
    // Only a string value that fits the buffer counts as present. Otherwise m_had stays false and
    // the destructor deletes the value instead of writing one back.
    CSavedInstallRoot()
    {
        DWORD bytes = sizeof(m_value);
        m_had = RegGetValueW(HKEY_CURRENT_USER, kWpsKey, L"InstallRoot", RRF_RT_REG_SZ, nullptr, m_value, &bytes) ==
            ERROR_SUCCESS;
    }
    ~CSavedInstallRoot()
    {
        if (m_had)
            Set(m_value);
        else
            RegDeleteKeyValueW(HKEY_CURRENT_USER, kWpsKey, L"InstallRoot");
    }
    // Static, so that tests can set trial values through the same code that restores the old one.
    // The size includes the terminating zero, and RegSetKeyValueW creates the key if it is not
    // there.
    static bool Set(const std::wstring& value)
    {
        return RegSetKeyValueW(HKEY_CURRENT_USER, kWpsKey, L"InstallRoot", REG_SZ, value.c_str(),
                               static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    }

private:
    bool m_had = false;
    wchar_t m_value[2048] = {};
};

}  // namespace

// Looks each tool up without creating one, so the entries must come from static initialization.
// Run state 0 also requires that nothing in this process has started a tool before. The ids 0 and
// 6 check both ends of the range.
TEST(ToolRegistry, HoldsTheFiveToolsBeforeMain)
{
    struct Row {
        int id;
        const wchar_t* exe;
        const wchar_t* title;
        int mode;
        int intervalMs;
    };
    const Row rows[] = {
        {1, L"code.exe", L"Visual Studio Code", 1, 1000},
        {2, L"wps.exe", L"WPS 2019", 4, 500},
        {3, L"codeblocks.exe", L"Code::Blocks", 1, 1000},
        {4, L"Blueberry-Airplay.exe", L"Blueberry Airplay Receiver", 1, 1000},
        {5, L"ScratchJr.exe", L"ScratchJr", 1, 1000},
    };
    for (const Row& row : rows) {
        PluginHeader* tool = PluginHeader::FindRegistered(row.id);
        ASSERT_NE(tool, nullptr) << row.id;
        EXPECT_EQ(tool->GetExeName(), row.exe);
        EXPECT_EQ(tool->GetWndTitle(), row.title);
        EXPECT_EQ(tool->GetEmbedMode(), row.mode);
        EXPECT_EQ(tool->GetMonitorInterval(), row.intervalMs);
        EXPECT_EQ(tool->GetRunState(), 0);
        EXPECT_EQ(tool->GetLocalRecord().uid, row.id);
    }
    EXPECT_EQ(PluginHeader::FindRegistered(0), nullptr);
    EXPECT_EQ(PluginHeader::FindRegistered(6), nullptr);
}

// Accepted paths begin with a drive letter, a colon and a slash of either kind, and have no ".."
// as a whole folder name. "C:\a..b\c" passes because its dots are part of a longer name, while
// "C:relative" fails because it depends on the drive's current folder.
TEST(ToolFolders, AbsoluteLocalFolderTable)
{
    struct Row {
        const wchar_t* path;
        bool accepted;
    };
    const Row rows[] = {
        {L"C:\\Program Files\\Tool", true},
        {L"d:/tools/x", true},
        {L"C:\\", true},
        {L"C:", false},
        {L"C:relative", false},
        {L"relative\\folder", false},
        {L"\\rooted\\folder", false},
        {L"\\\\server\\share\\folder", false},
        {L"\\\\?\\C:\\folder", false},
        {L"\\\\.\\pipe\\x", false},
        {L"C:\\a\\..\\Windows", false},
        {L"C:\\a\\..", false},
        {L"C:\\a..b\\c", true},
        {L"https://host/x", false},
        {L"", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(IsAbsoluteLocalFolder(row.path), row.accepted) << std::wstring(row.path).c_str();
}

// The text is taken in pieces between semicolons. In the first row the second piece names VS Code;
// its final "bin" is dropped and the folder comes back with a closing backslash. A final "bin" is
// matched in any letter case, and an empty result means that no usable folder was found.
TEST(VsCodeFolder, FromPathTextTable)
{
    struct Row {
        const wchar_t* path;
        const wchar_t* folder;
    };
    const Row rows[] = {
        {L"C:\\Windows;C:\\Tools\\Microsoft VS Code\\bin;C:\\Other", L"C:\\Tools\\Microsoft VS Code\\"},
        {L"C:\\Tools\\Microsoft VS Code", L"C:\\Tools\\Microsoft VS Code\\"},
        {L"C:\\Tools\\Microsoft VS Code\\", L"C:\\Tools\\Microsoft VS Code\\"},
        {L"C:\\Tools\\Microsoft VS Code\\BIN\\", L"C:\\Tools\\Microsoft VS Code\\"},
        // The name at the very start of a piece does not count.
        {L"Microsoft VS Code\\bin", L""},
        // "bin" inside another folder name is not VS Code's command folder.
        {L"C:\\Users\\Robin\\AppData\\Local\\Programs\\Microsoft VS Code\\bin",
         L"C:\\Users\\Robin\\AppData\\Local\\Programs\\Microsoft VS Code\\"},
        {L"D:\\binaries\\Microsoft VS Code\\bin", L"D:\\binaries\\Microsoft VS Code\\"},
        {L"C:\\Microsoft VS Code binaries", L"C:\\Microsoft VS Code binaries\\"},
        // Only absolute local folders.
        {L"tools\\Microsoft VS Code\\bin", L""},
        {L"\\\\server\\share\\Microsoft VS Code\\bin", L""},
        {L"C:\\x\\..\\..\\Microsoft VS Code\\bin", L""},
        // The first piece that names VS Code decides.
        {L";;E:\\Microsoft VS Code\\bin;F:\\Microsoft VS Code", L"E:\\Microsoft VS Code\\"},
        {L"C:\\Windows;C:\\Windows\\System32", L""},
        {L"", L""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(CVsCodePluginHelper::FolderFromPathText(row.path), row.folder) << std::wstring(row.path).c_str();
}

// The registry read: a value above the first 2048-byte buffer, one stored
// without a terminating zero, an expandable one, and a missing value.
TEST(VsCodeFolder, FindInPathValueReadsWholeValues)
{
    CTestKey key;
    std::wstring longPath;
    // Each piece has 25 characters, so the loop ends after 120 pieces at exactly 3000. With the VS
    // Code piece and the terminating zero the value takes 6058 bytes, and the wanted folder lies
    // at its far end, where a read cut at 2048 bytes would miss it.
    while (longPath.size() < 3000)
        longPath += L"C:\\Some\\Long\\Folder\\Name;";
    longPath += L"C:\\Far\\Microsoft VS Code\\bin";
    ASSERT_TRUE(key.SetPath(longPath, true));
    EXPECT_TRUE(VsCode().FindInPathValue(HKEY_CURRENT_USER, kTestKey));
    EXPECT_EQ(VsCode().GetInstallPath(), L"C:\\Far\\Microsoft VS Code\\");

    // Stored without its zero, the text must still end at the stored size, with no stray
    // characters in the folder.
    ASSERT_TRUE(key.SetPath(L"C:\\Open\\Microsoft VS Code", false));
    EXPECT_TRUE(VsCode().FindInPathValue(HKEY_CURRENT_USER, kTestKey));
    EXPECT_EQ(VsCode().GetInstallPath(), L"C:\\Open\\Microsoft VS Code\\");

    // The piece with the variable comes first and does not name VS Code, so the search has to go
    // on to the second piece.
    ASSERT_TRUE(key.SetPath(L"%USERPROFILE%;C:\\Exp\\Microsoft VS Code\\bin", true, REG_EXPAND_SZ));
    EXPECT_TRUE(VsCode().FindInPathValue(HKEY_CURRENT_USER, kTestKey));
    EXPECT_EQ(VsCode().GetInstallPath(), L"C:\\Exp\\Microsoft VS Code\\");

    // The value is readable and names VS Code, but a network folder is refused, so the search
    // reports failure.
    ASSERT_TRUE(key.SetPath(L"\\\\server\\Microsoft VS Code\\bin", true));
    EXPECT_FALSE(VsCode().FindInPathValue(HKEY_CURRENT_USER, kTestKey));

    EXPECT_FALSE(VsCode().FindInPathValue(HKEY_CURRENT_USER, L"Software\\VaneTest\\NoSuchKey"));

    // Neither environment key of this prefix names VS Code: the default folder.
    VsCode().Reset();
    EXPECT_EQ(VsCode().GetInstallPath(), CPathManager::GetInstance().GetVsCodePath());
}

// The rows fit one rule: WPS runs when there are more wps.exe than wpscenter.exe processes. Two
// against one counts as running, one against one does not, and a centre alone does not either.
TEST(WpsTool, RunningRuleTable)
{
    struct Row {
        int wps;
        int center;
        bool running;
    };
    const Row rows[] = {{0, 0, false}, {1, 0, true}, {1, 1, false}, {2, 1, true}, {2, 0, true}, {0, 2, false}};
    for (const Row& row : rows)
        EXPECT_EQ(CWpsPluginHelper::IsRunningByCounts(row.wps, row.center), row.running)
            << row.wps << "," << row.center;
}

// The saved value is declared before the first change, so its destructor puts the user's
// InstallRoot back even when an ASSERT leaves the test early.
TEST(WpsTool, InstallRootTable)
{
    CSavedInstallRoot saved;
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kWpsKey, L"InstallRoot");
    EXPECT_EQ(Wps().GetInstallDir(), L"") << "missing";
    EXPECT_EQ(Wps().GetExePath(), L"");
    EXPECT_FALSE(Wps().IsInstalled());

    struct Row {
        std::wstring value;
        const wchar_t* what;
    };
    // Each value is readable text but unusable as an install folder, so the answer must be empty,
    // just as for a missing value. The first has 303 characters: "C:\" and 300 letters.
    const Row refused[] = {
        {L"C:\\" + std::wstring(300, L'w'), L"over 259 characters"},
        {L"Kingsoft\\WPS Office", L"relative"},
        {L"\\\\server\\share\\WPS Office", L"UNC"},
        {L"C:\\Program Files\\..\\..\\Windows", L"dot-dot"},
    };
    for (const Row& row : refused) {
        ASSERT_TRUE(CSavedInstallRoot::Set(row.value));
        EXPECT_EQ(Wps().GetInstallDir(), L"") << row.what;
    }
    // An accepted root comes back without an added backslash, and the program's path is built from
    // it. The last check shows that a well-formed root is not enough to count as installed; it
    // relies on this folder holding no WPS on the test machine.
    ASSERT_TRUE(CSavedInstallRoot::Set(L"C:\\Program Files\\WPS Office\\11.1.0"));
    EXPECT_EQ(Wps().GetInstallDir(), L"C:\\Program Files\\WPS Office\\11.1.0");
    EXPECT_EQ(Wps().GetExePath(), L"C:\\Program Files\\WPS Office\\11.1.0\\office6\\wps.exe");
    EXPECT_FALSE(Wps().IsInstalled());
}
