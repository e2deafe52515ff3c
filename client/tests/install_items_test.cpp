// The installer's item rules: where an item may be extracted (placeholders,
// the missing-drive rule, containment, protected folders, links on the way),
// with expected folders taken from the system at run time.
#include <windows.h>

#include <initguid.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <winioctl.h>

#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/install_destination.h"
#include "client/tests/second_names.h"
#include "common/path_manager.h"

namespace {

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

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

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

// Removes the folders of `path` up to (not including) `stop`, deepest first,
// as long as they are empty.
void RemoveUpTo(std::wstring path, const std::wstring& stop)
{
    while (path.size() > stop.size()) {
        if (path.back() == L'\\')
            path.pop_back();
        RemoveDirectoryW(path.c_str());
        path.resize(path.find_last_of(L'\\') + 1);
    }
}

// A junction at `link` (an empty folder made here) pointing at `target`,
// made the way mklink /J does. False when the file system refuses it.
bool MakeJunction(const std::wstring& link, const std::wstring& target)
{
    if (!CreateDirectoryW(link.c_str(), nullptr))
        return false;
    HANDLE handle = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        RemoveDirectoryW(link.c_str());
        return false;
    }
    const std::wstring substitute = L"\\??\\" + target;
    const size_t substituteBytes = substitute.size() * sizeof(wchar_t);
    const size_t printBytes = target.size() * sizeof(wchar_t);
    // The mount-point form of the reparse data: tag, lengths, then both
    // names, each followed by a terminating zero.
    const size_t pathBytes = substituteBytes + sizeof(wchar_t) + printBytes + sizeof(wchar_t);
    const size_t dataBytes = 4 * sizeof(USHORT) + pathBytes;
    std::vector<BYTE> buffer(8 + dataBytes, 0);
    auto put16 = [&buffer](size_t offset, size_t value) {
        buffer[offset] = static_cast<BYTE>(value & 0xFF);
        buffer[offset + 1] = static_cast<BYTE>(value >> 8);
    };
    const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    memcpy(&buffer[0], &tag, sizeof(tag));
    put16(4, dataBytes);
    put16(8, 0);  // substitute name offset
    put16(10, substituteBytes);
    put16(12, substituteBytes + sizeof(wchar_t));  // print name offset
    put16(14, printBytes);
    memcpy(&buffer[16], substitute.c_str(), substituteBytes);
    memcpy(&buffer[16 + substituteBytes + sizeof(wchar_t)], target.c_str(), printBytes);
    DWORD returned = 0;
    const BOOL made = DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()),
                                      nullptr, 0, &returned, nullptr);
    CloseHandle(handle);
    if (!made)
        RemoveDirectoryW(link.c_str());
    return made != FALSE;
}

class InstallDestinationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const CPathManager& paths = CPathManager::GetInstance();
        m_temp = paths.GetTempPath();
        m_app = paths.GetAppPath();
        m_programFiles = KnownFolder(FOLDERID_ProgramFiles);
        m_windows = KnownFolder(FOLDERID_Windows);
        m_startup = KnownFolder(FOLDERID_Startup);
        m_systemDrive = paths.GetSystemDrive();
        m_unique = L"vane-dest-" + std::to_wstring(GetCurrentProcessId());
        ASSERT_FALSE(m_programFiles.empty());
        ASSERT_FALSE(m_windows.empty());
        ASSERT_FALSE(m_startup.empty());
        ASSERT_EQ(m_systemDrive.size(), 3u);
    }

    CInstallDestinationRules DefaultRules() const
    {
        return CInstallDestinationRules({L"Windows", L"Startup", L"CommonStartup", L"APP"});
    }

    std::wstring m_temp, m_app, m_programFiles, m_windows, m_startup, m_systemDrive, m_unique;
};

}  // namespace

TEST_F(InstallDestinationTest, ContainedFoldersAreMadeAndOthersRefusedWithNothingCreated)
{
    const CInstallDestinationRules rules = DefaultRules();
    const wchar_t missing = MissingDrive();
    ASSERT_NE(missing, 0) << "every drive letter is mapped";
    const std::wstring missingRoot = std::wstring(1, missing) + L":\\";

    const struct {
        std::wstring installdir;
        bool toSystemDrive;
        std::wstring expected;  // "" refused
        std::wstring cleanupStop;  // where the made folders end
    } cases[] = {
        {L"{Temp}" + m_unique + L"\\a", false, m_temp + m_unique + L"\\a\\", m_temp},
        {L"{Temp}" + m_unique + L"\\b\\", false, m_temp + m_unique + L"\\b\\", m_temp},
        {L"{ProgramFiles}" + m_unique, false, m_programFiles + m_unique + L"\\", m_programFiles},
        // A drive the system does not map moves to the system drive with the
        // flag (the rest kept) and fails without it.
        {missingRoot + m_unique + L"\\x", true, m_systemDrive + m_unique + L"\\x\\", m_systemDrive},
        {missingRoot + m_unique + L"\\x", false, L"", L""},
        {L"{APP}", false, L"", L""},
        {L"{ProgramFiles}", false, L"", L""},
        {L"{Temp}", true, L"", L""},
        {L"C:\\", false, L"", L""},
        {m_windows + L"x" + m_unique, false, L"", L""},
        {L"{SystemDrive}" + m_windows.substr(3) + L"System32\\x" + m_unique, false, L"", L""},
        {m_startup + m_unique, false, L"", L""},
        {m_startup, false, L"", L""},
        {L"\\\\host\\share\\x", false, L"", L""},
        {L"\\\\?\\C:\\x" + m_unique, false, L"", L""},
        {L"\\\\.\\C:\\x" + m_unique, false, L"", L""},
        {L"rel\\x", false, L"", L""},
        {L"\\x" + m_unique, false, L"", L""},
        {L"C:x" + m_unique, true, L"", L""},
        {L"", true, L"", L""},
        {L"{Temp}a\\..\\..\\x" + m_unique, false, L"", L""},
        {L"{Temp}" + m_unique + L"\\.\\x", false, L"", L""},
        {L"C:\\x" + m_unique + L":s", false, L"", L""},
        {L"{Temp}" + m_unique + L"\\con", false, L"", L""},
        {L"{Temp}" + m_unique + L"\\x.", false, L"", L""},
        {L"{Unknown}x" + m_unique, false, L"", L""},
        {L"{temp}x" + m_unique, false, L"", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.installdir.begin(), c.installdir.end()));
        // What the raw text would name, for "nothing created".
        const std::wstring aimed = CPathManager::GetInstance().ExpandPath(c.installdir);
        const bool existedBefore = !aimed.empty() && Exists(aimed);
        std::wstring folder = L"unchanged";
        const bool made = rules.Prepare(c.installdir, c.toSystemDrive, folder);
        if (c.expected.empty()) {
            EXPECT_FALSE(made);
            EXPECT_TRUE(folder.empty());
            if (!aimed.empty())
                EXPECT_EQ(Exists(aimed), existedBefore);
            continue;
        }
        EXPECT_TRUE(made);
        EXPECT_EQ(_wcsicmp(folder.c_str(), c.expected.c_str()), 0) << std::string(folder.begin(), folder.end());
        const DWORD attributes = GetFileAttributesW(c.expected.c_str());
        EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY));
        // A second time finds the folder in place.
        EXPECT_TRUE(rules.Prepare(c.installdir, c.toSystemDrive, folder));
        RemoveUpTo(c.expected, c.cleanupStop);
    }
    EXPECT_FALSE(Exists(m_temp + m_unique));
}

// The program folder itself is protected, its sub-folders are not (the
// AirPlay receiver lives in one). Checked without creating anything in the
// build's program folder.
TEST_F(InstallDestinationTest, ProgramFolderOnlyItselfIsProtected)
{
    const CInstallDestinationRules rules = DefaultRules();
    std::wstring folder;
    EXPECT_TRUE(rules.Resolve(L"{APP}win-airplay", false, folder));
    EXPECT_EQ(_wcsicmp(folder.c_str(), (m_app + L"win-airplay\\").c_str()), 0);
    EXPECT_FALSE(rules.Resolve(m_app, false, folder));
    EXPECT_FALSE(rules.Resolve(m_app.substr(0, m_app.size() - 1), false, folder));

    // Without APP among the protected folders, the program folder itself is
    // still refused when named through its placeholder (not strictly below).
    const CInstallDestinationRules windowsOnly({L"Windows"});
    EXPECT_FALSE(windowsOnly.Resolve(L"{APP}", false, folder));
    EXPECT_TRUE(windowsOnly.Resolve(m_startup + L"x", false, folder));
}

// The check every extracted entry's final path passes: a destination above a
// Startup folder may be used, but nothing may land in the Startup folder
// through an entry's sub-folders; letter case and a trailing separator do not
// matter.
TEST_F(InstallDestinationTest, EntryPathsIntoProtectedFoldersAreRefused)
{
    const CInstallDestinationRules rules = DefaultRules();
    std::wstring startupUpper = m_startup;
    for (wchar_t& c : startupUpper)
        c = static_cast<wchar_t>(towupper(c));
    const std::wstring aboveStartup = m_startup.substr(0, m_startup.find_last_of(L'\\', m_startup.size() - 2) + 1);
    const struct {
        std::wstring path;
        bool refused;
    } cases[] = {
        {m_startup + L"evil.lnk", true},
        {startupUpper + L"evil.lnk", true},
        {m_startup, true},
        {m_startup.substr(0, m_startup.size() - 1), true},
        {m_windows + L"System32\\x.dll", true},
        {m_app, true},
        {m_app + L"win-airplay\\x.exe", false},
        {aboveStartup + L"other.lnk", false},
        {m_temp + L"x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
        EXPECT_EQ(rules.IsProtected(c.path), c.refused);
    }
}

// A junction on the way would lead the extraction into another folder than
// the one checked: refused, and nothing appears where it points.
TEST_F(InstallDestinationTest, JunctionOnTheWayIsRefused)
{
    const CInstallDestinationRules rules = DefaultRules();
    const std::wstring root = m_temp + m_unique + L"-link\\";
    ASSERT_TRUE(CreateDirectoryW(root.c_str(), nullptr));
    const std::wstring link = root + L"j";
    const std::wstring target = m_windows.substr(0, m_windows.size() - 1);
    // Wine makes no junctions on every file system; a symbolic link to a
    // folder shows the same fault.
    if (!MakeJunction(link, target)) {
        const DWORD junctionError = GetLastError();
        if (!CreateSymbolicLinkW(link.c_str(), target.c_str(),
                                 SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
            RemoveDirectoryW(root.c_str());
            GTEST_SKIP() << "no junction (error " << junctionError << ") nor symbolic link (error " << GetLastError()
                         << ") can be made here";
        }
    }
    const DWORD linkAttributes = GetFileAttributesW(link.c_str());
    if (linkAttributes == INVALID_FILE_ATTRIBUTES || !(linkAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        // Wine stores the link but does not resolve it to the folder.
        RemoveDirectoryW(link.c_str()) || DeleteFileW(link.c_str());
        RemoveDirectoryW(root.c_str());
        GTEST_SKIP() << "the link made here does not show as a link to a folder";
    }
    const std::wstring name = L"x" + m_unique;
    ASSERT_FALSE(Exists(m_windows + name));
    std::wstring folder;
    EXPECT_FALSE(rules.Prepare(L"{Temp}" + m_unique + L"-link\\j\\" + name, false, folder));
    EXPECT_FALSE(Exists(m_windows + name));
    // Also with the Windows folder unprotected: the link itself refuses.
    const CInstallDestinationRules none({});
    EXPECT_FALSE(none.Prepare(L"{Temp}" + m_unique + L"-link\\j\\" + name, false, folder));
    EXPECT_FALSE(Exists(m_windows + name));
    // The junction itself, removed without touching what it points at.
    EXPECT_TRUE(RemoveDirectoryW(link.c_str()));
    EXPECT_TRUE(Exists(m_windows));
    RemoveDirectoryW(root.c_str());
}

// A protected folder reached through a second name of it: Wine's drive Z:
// (the machine's root, so Z:\...\drive_c\windows is the Windows folder) and
// a drive made from the folder as subst does. Destinations were compared as
// text, so each of these once passed and the folder was created inside the
// Windows or Startup folder. Each is refused with nothing created; a second
// name of an ordinary folder stays allowed.
TEST_F(InstallDestinationTest, SecondNamesOfProtectedFoldersAreRefusedWithNothingCreated)
{
    const CInstallDestinationRules rules = DefaultRules();
    const std::wstring windowsZ = secondnames::UnderDriveZ(m_windows);
    const std::wstring startupZ = secondnames::UnderDriveZ(m_startup);
    const std::wstring tempZ = secondnames::UnderDriveZ(m_temp);
    secondnames::CFolderDrive windowsDrive(m_windows);
    secondnames::CFolderDrive startupDrive(m_startup);
    secondnames::CFolderDrive tempDrive(m_temp);
    if (windowsZ.empty() && windowsDrive.Root().empty())
        GTEST_SKIP() << "neither a drive Z: nor a drive made from a folder here";
    std::wstring windowsZUpper = windowsZ;
    for (wchar_t& c : windowsZUpper)
        c = static_cast<wchar_t>(towupper(c));
    const std::wstring name = L"x" + m_unique;

    const struct {
        std::wstring installdir;  // skipped when its second name is missing here
        std::wstring aimed;  // where the folder would land
        bool refused;
    } cases[] = {
        {windowsZ.empty() ? L"" : windowsZ + name, m_windows + name, true},
        {windowsZ.empty() ? L"" : windowsZUpper + name + L"\\", m_windows + name, true},
        {windowsZ.empty() ? L"" : windowsZ + L"System32\\" + name, m_windows + L"System32\\" + name, true},
        {startupZ.empty() ? L"" : startupZ + name, m_startup + name, true},
        {startupZ.empty() ? L"" : startupZ, m_startup, true},
        {startupZ.empty() ? L"" : startupZ.substr(0, startupZ.size() - 1), m_startup, true},
        {tempZ.empty() ? L"" : tempZ + name, m_temp + name, false},
        {windowsDrive.Root().empty() ? L"" : windowsDrive.Root() + name, m_windows + name, true},
        {startupDrive.Root().empty() ? L"" : startupDrive.Root() + name, m_startup + name, true},
        {tempDrive.Root().empty() ? L"" : tempDrive.Root() + name, m_temp + name, false},
    };
    for (const auto& c : cases) {
        if (c.installdir.empty())
            continue;
        SCOPED_TRACE(std::string(c.installdir.begin(), c.installdir.end()));
        const bool existedBefore = Exists(c.aimed);
        std::wstring folder = L"unchanged";
        const bool made = rules.Prepare(c.installdir, false, folder);
        EXPECT_EQ(made, !c.refused);
        if (c.refused) {
            EXPECT_TRUE(folder.empty());
            EXPECT_EQ(Exists(c.aimed), existedBefore);
        } else {
            EXPECT_TRUE(Exists(c.aimed));
            RemoveDirectoryW(c.aimed.c_str());
        }
    }
    if (windowsDrive.Root().empty())
        std::cout << "[ NOTE     ] no drive could be made from a folder here; only drive Z: was tried" << std::endl;
}

// The same for the final path of every extracted entry: a destination above
// the Startup folder, written under its second name, cannot fill the Startup
// folder through an entry's sub-folder.
TEST_F(InstallDestinationTest, EntryPathsThroughSecondNamesAreRefused)
{
    const CInstallDestinationRules rules = DefaultRules();
    const std::wstring aboveStartup = m_startup.substr(0, m_startup.find_last_of(L'\\', m_startup.size() - 2) + 1);
    const std::wstring aboveZ = secondnames::UnderDriveZ(aboveStartup);
    const std::wstring windowsZ = secondnames::UnderDriveZ(m_windows);
    secondnames::CFolderDrive aboveDrive(aboveStartup);
    const std::wstring startupName = m_startup.substr(aboveStartup.size());
    if (aboveZ.empty() && aboveDrive.Root().empty())
        GTEST_SKIP() << "neither a drive Z: nor a drive made from a folder here";
    const struct {
        std::wstring path;  // skipped when its second name is missing here
        bool refused;
    } cases[] = {
        {aboveZ.empty() ? L"" : aboveZ + startupName + L"evil.lnk", true},
        {aboveZ.empty() ? L"" : aboveZ + startupName, true},
        {aboveZ.empty() ? L"" : aboveZ + startupName + L"sub\\deeper\\evil.lnk", true},
        {aboveZ.empty() ? L"" : aboveZ + L"other.lnk", false},
        {windowsZ.empty() ? L"" : windowsZ + L"System32\\x.dll", true},
        {aboveDrive.Root().empty() ? L"" : aboveDrive.Root() + startupName + L"evil.lnk", true},
        {aboveDrive.Root().empty() ? L"" : aboveDrive.Root() + L"other.lnk", false},
    };
    for (const auto& c : cases) {
        if (c.path.empty())
            continue;
        SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
        EXPECT_EQ(rules.IsProtected(c.path), c.refused);
    }
}
