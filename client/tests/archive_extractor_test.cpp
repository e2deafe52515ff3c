// Extraction through the real 7z.dll of archives that the fixture step made
// with 7zz, zip and Python's zipfile: good ones give the tree and digests that
// `7zz x` gives on Linux; damaged, locked and hostile ones fail and leave
// nothing behind. Also the plain-name rules the extraction stands on.
#include "client/archive_extractor.h"

#include <windows.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/file_digest.h"
#include "client/install_rules.h"
#include "client/tests/file_tree.h"
#include "common/string_utils.h"
#include "tests/support/test_env.h"

using vanetest::FixtureFile;
using vanetest::FixtureValue;

using filetree::Split;
using filetree::Tree;

namespace {

// The names directly in a folder, sorted.
std::vector<std::wstring> Names(const std::wstring& folder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do
        names.push_back(found.cFileName);
    while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

void RemoveTree(const std::wstring& folder)
{
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..")
                continue;
            const std::wstring path = folder + L"\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(path);
            else
                DeleteFileW(path.c_str());
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(folder.c_str());
}

class ArchiveExtractorTest : public testing::Test {
protected:
    void SetUp() override
    {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        m_parent = std::wstring(temp) + L"vane-extract-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
        CreateDirectoryW(m_parent.c_str(), nullptr);
    }
    void TearDown() override { RemoveTree(m_parent.substr(0, m_parent.size() - 1)); }

    // A fresh, empty destination below the test's own folder.
    std::wstring Destination(const std::string& name)
    {
        const std::wstring folder = m_parent + Utf8ToWide(name.c_str()) + L"\\";
        EXPECT_TRUE(CreateDirectoryW(folder.c_str(), nullptr)) << name;
        return folder;
    }

    int Extract(const std::string& name, const std::wstring& dest, const SExtractLimits& limits,
                const CArchiveExtractor::PathCheck& check = CArchiveExtractor::PathCheck())
    {
        // Opened as the installer opens a checked file: nobody may write or
        // delete it meanwhile.
        HANDLE file = CreateFileW(FixtureFile(name + ".arc").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(file, INVALID_HANDLE_VALUE) << name;
        const int result = CArchiveExtractor(CArchiveExtractor::DefaultDllPath()).Extract(file, dest, limits, check);
        CloseHandle(file);
        return result;
    }

    static SExtractLimits SmallLimits()
    {
        SExtractLimits limits;
        limits.maxBytes = std::stoull(FixtureValue("LIMIT_BYTES"));
        limits.maxEntries = std::stoull(FixtureValue("LIMIT_ENTRIES"));
        return limits;
    }

    std::wstring m_parent;
};

}  // namespace

TEST(InstallRules, PlainNamesAndPaths)
{
    const struct {
        const wchar_t* name;
        bool plain;
    } names[] = {
        {L"setup.exe", true},
        {L"\u00fcber \u8bfe.txt", true},
        {L".hidden", true},
        {L"CONSOLE", true},
        {L"COM0", true},
        {L"LPT10.txt", true},
        {L"", false},
        {L".", false},
        {L"..", false},
        {L"a:b", false},
        {L"a\\b", false},
        {L"a/b", false},
        {L"x.", false},
        {L"x ", false},
        {L"CON", false},
        {L"con.txt", false},
        {L"Nul .log", false},
        {L"com1", false},
        {L"LPT9.a.b", false},
        {L"a\x01"
         L"b",
         false},
        {L"a\x7f", false},
        {L"a<b", false},
        {L"a|b", false},
        {L"a?", false},
        {L"a*", false},
        {L"\"a\"", false},
        {L"a>b", false},
    };
    for (const auto& c : names)
        EXPECT_EQ(IsPlainName(c.name), c.plain) << WStringToUtf8(c.name);

    const struct {
        const wchar_t* path;
        bool folder;
        int count;  // -1: refused
    } paths[] = {
        {L"a/b\\c.txt", false, 3},
        {L"dir/", true, 1},
        {L"dir/", false, -1},
        {L"/abs", false, -1},
        {L"\\\\host\\s\\x", false, -1},
        {L"C:\\x", false, -1},
        {L"a//b", false, -1},
        {L"a/../b", false, -1},
        {L"./a", false, -1},
        {L"\\\\?\\C:\\x", false, -1},
    };
    for (const auto& c : paths) {
        std::vector<std::wstring> parts;
        EXPECT_EQ(SplitPlainPath(c.path, c.folder, parts), c.count >= 0) << WStringToUtf8(c.path);
        EXPECT_EQ(static_cast<int>(parts.size()), c.count < 0 ? 0 : c.count) << WStringToUtf8(c.path);
    }
}

TEST(FileDigest, Sha256MatchesPublishedVectors)
{
    std::string hex;
    ASSERT_TRUE(Sha256OfBytes("abc", 3, hex));
    EXPECT_EQ(hex, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    ASSERT_TRUE(Sha256OfBytes("", 0, hex));
    EXPECT_EQ(hex, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST_F(ArchiveExtractorTest, GoodArchivesGiveWhatTheReferenceToolGives)
{
    for (const std::string& name : Split(FixtureValue("GOOD"), ';')) {
        SCOPED_TRACE(name);
        const std::wstring dest = Destination(name);
        EXPECT_EQ(Extract(name, dest, SExtractLimits()), kExtractOk);
        const std::vector<std::string> expected = Split(vanetest::ReadFileBytes(FixtureFile(name + ".ref")), '\n');
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(Tree(dest), expected);
    }
}

// Extracting again over what is there replaces the files in place.
TEST_F(ArchiveExtractorTest, ExtractingTwiceReplacesTheFiles)
{
    const std::wstring dest = Destination("twice");
    ASSERT_EQ(Extract("zip_store", dest, SExtractLimits()), kExtractOk);
    ASSERT_EQ(Extract("zip_store", dest, SExtractLimits()), kExtractOk);
    EXPECT_EQ(Tree(dest), Split(vanetest::ReadFileBytes(FixtureFile("zip_store.ref")), '\n'));
}

// A broken CRC shows only after the first entry was written: that entry and
// its folder go again. Truncated, locked and non-archive files fail too.
TEST_F(ArchiveExtractorTest, DamagedLockedAndOtherFilesFailAndLeaveNothing)
{
    const struct {
        const char* name;
        int result;
    } expected[] = {
        {"plain_text", kExtractNotArchive}, {"zip_truncated", -1}, {"7z_truncated", -1},
        {"zip_bad_crc", kExtractDataError}, {"zip_password", -1},  {"7z_password", -1},
        {"7z_password_headers", -1},
    };
    const std::vector<std::string> bad = Split(FixtureValue("BAD"), ';');
    ASSERT_EQ(bad.size(), sizeof(expected) / sizeof(expected[0]));
    for (const auto& c : expected) {
        SCOPED_TRACE(c.name);
        const std::wstring dest = Destination(c.name);
        const int result = Extract(c.name, dest, SExtractLimits());
        EXPECT_NE(result, kExtractOk);
        if (c.result >= 0) {
            EXPECT_EQ(result, c.result);
        }
        EXPECT_TRUE(Tree(dest).empty()) << testing::PrintToString(Tree(dest));
    }
}

// Every hostile archive fails before anything is written: the destination,
// its parent and the drive root list the same before and after, and the
// places outside that the names aim at hold nothing.
TEST_F(ArchiveExtractorTest, HostileArchivesFailBeforeWriting)
{
    const std::wstring driveRoot = m_parent.substr(0, 3);
    for (const std::string& name : Split(FixtureValue("HOSTILE"), ';')) {
        SCOPED_TRACE(name);
        const std::wstring dest = Destination(name);
        const auto parentBefore = Names(m_parent);
        const auto rootBefore = Names(driveRoot);
        const int result = Extract(name, dest, SmallLimits());
        EXPECT_TRUE(result == kExtractEntryRefused || result == kExtractTooLarge) << result;
        EXPECT_TRUE(Names(dest + L"").size() == 2) << testing::PrintToString(Tree(dest));  // "." and ".."
        EXPECT_EQ(Names(m_parent), parentBefore);
        EXPECT_EQ(Names(driveRoot), rootBefore);
        for (const std::wstring& aim : {m_parent + L"evil", driveRoot + L"abs", std::wstring(L"C:\\x")})
            EXPECT_EQ(GetFileAttributesW(aim.c_str()), INVALID_FILE_ATTRIBUTES) << WStringToUtf8(aim);
    }
}

// The caller's check sees each entry's final path and can refuse one (the
// protected folders); nothing is written then either. Without the DLL nothing
// opens.
TEST_F(ArchiveExtractorTest, CallerCheckAndMissingLibraryRefuse)
{
    const std::wstring dest = Destination("checked");
    std::vector<std::wstring> seen;
    auto refuseBin = [&seen](const std::wstring& path) {
        seen.push_back(path);
        return path.find(L"\\bin\\") == std::wstring::npos;
    };
    EXPECT_EQ(Extract("zip_deflate", dest, SExtractLimits(), refuseBin), kExtractEntryRefused);
    EXPECT_TRUE(Tree(dest).empty());
    EXPECT_NE(std::find(seen.begin(), seen.end(), dest + L"bin\\tool.exe"), seen.end());

    HANDLE file = CreateFileW(FixtureFile("zip_deflate.arc").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(CArchiveExtractor(vanetest::ProgramFolder() + L"no-such-7z.dll").Extract(file, dest, SExtractLimits()),
              kExtractNoLibrary);
    CloseHandle(file);
    EXPECT_TRUE(Tree(dest).empty());
}
