#include "common/md5.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/string_utils.h"
#include "tests/support/test_env.h"

namespace {

std::wstring DigestOf(const std::string& bytes)
{
    CMD5 md5;
    md5.Update(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    md5.Final();
    wchar_t text[CMD5::kTextChars];
    md5.ToHexString(text);
    return text;
}

// Feeds the bytes in pieces of the given sizes, cycling through them.
std::wstring DigestInChunks(const std::string& bytes, const std::vector<size_t>& sizes)
{
    CMD5 md5;
    size_t done = 0;
    for (size_t i = 0; done < bytes.size(); ++i) {
        const size_t size = std::min(sizes[i % sizes.size()], bytes.size() - done);
        md5.Update(reinterpret_cast<const unsigned char*>(bytes.data()) + done, size);
        done += size;
    }
    md5.Final();
    wchar_t text[CMD5::kTextChars];
    md5.ToHexString(text);
    return text;
}

std::vector<std::string> FixtureSizes()
{
    std::vector<std::string> sizes;
    std::istringstream list(vanetest::FixtureValue("SIZES"));
    for (std::string size; std::getline(list, size, ',');)
        sizes.push_back(size);
    return sizes;
}

}  // namespace

// The test suite of RFC 1321, appendix A.5.
TEST(CMD5, MatchesRfc1321Suite)
{
    const struct {
        std::string message;
        const wchar_t* digest;
    } suite[] = {
        {"", L"D41D8CD98F00B204E9800998ECF8427E"},
        {"a", L"0CC175B9C0F1B6A831C399E269772661"},
        {"abc", L"900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", L"F96B697D7CB7938D525A2F31AAF161D0"},
        {"abcdefghijklmnopqrstuvwxyz", L"C3FCD3D76192E4007DFB496CCA67E13B"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", L"D174AB98D277D9F5A5611C2C9F419D9F"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         L"57EDF4A22BE3C955AC49DA2E2107B67A"},
    };
    for (const auto& c : suite) {
        EXPECT_EQ(DigestOf(c.message), c.digest) << c.message;
        // The wrappers give no digest for an empty buffer, only the empty text.
        EXPECT_EQ(GetStringMD5(c.message), c.message.empty() ? L"" : c.digest) << c.message;
        EXPECT_EQ(GetStringMD5Utf8(c.message), c.message.empty() ? "" : WideToUtf8(c.digest));
    }
}

TEST(CMD5, BufferDigestGivesStateWordsAsNumbers)
{
    const unsigned char abc[] = {'a', 'b', 'c'};
    wchar_t text[CMD5::kTextChars];
    uint64_t high = 1, low = 1;
    CMD5 md5;
    md5.GetBufferMD5(abc, 3, text, &high, &low);
    EXPECT_STREQ(text, L"900150983CD24FB0D6963F7D28E17F72");
    // The digest bytes 90 01 50 98 | 3C D2 4F B0 | D6 96 3F 7D | 28 E1 7F 72 are
    // the little-endian state words A, B, C, D.
    EXPECT_EQ(high, 0x98500190B04FD23CULL);
    EXPECT_EQ(low, 0x7D3F96D6727FE128ULL);

    // An empty or null buffer gives the empty text and zero numbers, not the
    // digest of the empty message.
    for (const unsigned char* bytes : {abc, static_cast<const unsigned char*>(nullptr)}) {
        high = low = 1;
        wmemset(text, L'X', CMD5::kTextChars);
        md5.GetBufferMD5(bytes, 0, text, &high, &low);
        EXPECT_EQ(std::wstring(text, CMD5::kTextChars), std::wstring(CMD5::kTextChars, L'\0'));
        EXPECT_EQ(high, 0u);
        EXPECT_EQ(low, 0u);
    }
}

// Files around the 64-byte block and the 1024-byte read block, compared with
// the host's md5sum of the same files.
TEST(CMD5, FileDigestMatchesMd5sum)
{
    const std::vector<std::string> sizes = FixtureSizes();
    ASSERT_FALSE(sizes.empty()) << "run through the fixture step";
    for (const std::string& size : sizes) {
        const std::wstring path = vanetest::FixtureFile("random_" + size + ".bin");
        const std::string expected = vanetest::FixtureValue("MD5_" + size);
        const std::string content = vanetest::ReadFileBytes(path);
        ASSERT_EQ(std::to_string(content.size()), size);

        CMD5 md5;
        wchar_t text[CMD5::kTextChars];
        md5.GetFileMD5(path.c_str(), text);
        EXPECT_EQ(WideToUtf8(text), expected) << "size " << size;
        EXPECT_EQ(md5.GetFileMD5(path.c_str()), Utf8ToWide(expected.c_str()));
        EXPECT_EQ(GetFileMD5StringUtf8(path), expected);
        EXPECT_EQ(GetFileMD5String(path), GetStringMD5(content));
    }
}

TEST(CMD5, UnevenUpdatesEqualOneUpdate)
{
    const std::string content = vanetest::ReadFileBytes(vanetest::FixtureFile("random_1048576.bin"));
    ASSERT_EQ(content.size(), 1048576u) << "run through the fixture step";
    const std::wstring whole = DigestOf(content);
    EXPECT_EQ(WideToUtf8(whole.c_str()), vanetest::FixtureValue("MD5_1048576"));
    EXPECT_EQ(DigestInChunks(content, {1, 63, 64, 65, 1000, 7, 4096}), whole);
    EXPECT_EQ(DigestInChunks(content, {55, 9}), whole);
}

// The digest is read with update access, so a file that another handle holds
// without write sharing, or a missing file, gives the empty text.
TEST(CMD5, UnopenableFileGivesEmptyText)
{
    const std::wstring locked = vanetest::FixtureFile("random_1025.bin");
    HANDLE lock = CreateFileW(locked.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE) << "run through the fixture step";
    for (const std::wstring& path : {locked, vanetest::FixtureFile("missing.bin")}) {
        CMD5 md5;
        wchar_t text[CMD5::kTextChars];
        uint64_t high = 1, low = 1;
        md5.GetFileMD5(path.c_str(), text, &high, &low);
        EXPECT_STREQ(text, L"") << WideToUtf8(path.c_str());
        EXPECT_EQ(high, 0u);
        EXPECT_EQ(low, 0u);
        EXPECT_EQ(GetFileMD5String(path), L"");
    }
    CloseHandle(lock);
    EXPECT_NE(GetFileMD5String(locked), L"") << "readable again once the lock is gone";
}

TEST(CMD5, ReadOnlyFileGivesEmptyText)
{
    const std::wstring path = vanetest::FixtureFile("random_1024.bin");
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_NE(GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    HANDLE probe = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               0, nullptr);
    const bool enforced = (probe == INVALID_HANDLE_VALUE);
    if (!enforced)
        CloseHandle(probe);
    const std::wstring digest = GetFileMD5String(path);
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    // Wine run by root maps the attribute to Unix mode bits, which root may ignore.
    if (!enforced)
        GTEST_SKIP() << "this system lets the read-only file be opened for writing";
    EXPECT_EQ(digest, L"");
}
