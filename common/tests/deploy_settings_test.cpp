// The deployment settings reader against real files written here: typed
// values, defaults for whatever is missing or unusable, what the log says and
// never says, and one read however many threads ask at once.
#include "common/deploy_settings.h"

#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/string_utils.h"
#include "platform/glog/glog_test_hooks.h"

namespace {

// Both the declared default of the secret key and the expected value in `kDefaults`, so the two
// cannot drift apart.
const char kSecretDefault[] = "built-in-token";

// The keys of this test, besides the built-in ones.
const SDeployKey kTestKeys[] = {
    {"web", "base", EDeployType::kText, "https://default.test/api", false},
    {"web", "retries", EDeployType::kInt, "3", false},
    {"web", "strict", EDeployType::kBool, "true", false},
    {"web", "origins", EDeployType::kTextList, "https://a.test; https://b.test", false},
    {"update", "token", EDeployType::kText, kSecretDefault, true},
};

// CDeploySettings is one object for the whole process, so each test points it at its own file and
// TearDown takes that back. SetUp creates only the folder: until a test calls WriteFile, `m_file`
// names a file that does not exist, which some tests rely on. Log capture runs for the whole test,
// so the lines of the settings' read can be checked afterwards.
class DeploySettingsTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Done once for the suite rather than in SetUp, because the added keys stay in the shared
        // settings object from test to test.
        CDeploySettings::GetInstance().AddKeysForTesting(kTestKeys, sizeof(kTestKeys) / sizeof(kTestKeys[0]));
    }

    void SetUp() override
    {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        // The process id keeps test programs running at the same time apart. Tests in one process
        // share the name, so each must remove its file and folder. A folder left by an ended run
        // does no harm: creating it fails, and it is used as it is.
        m_folder = std::wstring(temp) + L"vane-deploy-" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(m_folder.c_str(), nullptr);
        m_file = m_folder + L"\\deploy.ini";
        GLogTest::StartCapture();
    }

    void TearDown() override
    {
        GLogTest::StopCapture();
        // Must happen even for tests that set no path: the settings object outlives the fixture,
        // and DefaultFileIsBesideTheProgram expects the default path without asking for it.
        CDeploySettings::GetInstance().UseFileForTesting(std::wstring());
        // The file goes first because RemoveDirectoryW removes only an empty folder. For a test
        // that wrote no file the deletion just fails.
        DeleteFileW(m_file.c_str());
        RemoveDirectoryW(m_folder.c_str());
    }

    // Replaces the whole file: CREATE_ALWAYS drops the previous case's bytes, so a shorter text
    // leaves no old tail behind. Returns void because the ASSERT macros need it.
    void WriteFile(const std::string& bytes)
    {
        HANDLE file = CreateFileW(m_file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        // The `::` is needed, since inside the fixture the plain name means this method and not
        // the Windows function.
        ASSERT_TRUE(::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
        // The file was opened without sharing, so the settings could not open it while this handle
        // is still there.
        CloseHandle(file);
        ASSERT_EQ(written, bytes.size());
    }

    static std::string Joined(const std::vector<std::string>& lines)
    {
        std::string all;
        for (const std::string& line : lines)
            all += line + "\n";
        return all;
    }

    std::wstring m_folder;
    std::wstring m_file;
};

// UTF-16 LE with its byte order mark, as Windows editors save "Unicode".
std::string Utf16File(const std::string& utf8)
{
    const std::wstring wide = Utf8ToWide(utf8.c_str());
    // The mark's two bytes are followed by the raw wchar_t units, which Windows stores as UTF-16
    // with the low byte first: "[" becomes 5B 00. No terminating zero is written.
    std::string bytes = "\xFF\xFE";
    bytes.append(reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(wchar_t));
    return bytes;
}

// What the five keys of `kTestKeys` should give, in the same order. The cases fill it by position,
// so a new field must be added to every case.
struct SExpected {
    std::string base;
    int retries;
    bool strict;
    std::vector<std::string> origins;
    std::string token;
};

const SExpected kDefaults = {"https://default.test/api", 3, true, {"https://a.test", "https://b.test"}, kSecretDefault};

}  // namespace

TEST_F(DeploySettingsTest, FileValuesReplaceDefaultsKeyByKey)
{
    const std::string full = "[web]\nbase=https://lessons.test/v2\nretries=-7\nstrict=no\norigins=https://x.test\n"
                             "[update]\ntoken=abc\n";
    // Some results are easy to misread. "one two ;; three ;" is split at the semicolons, trimmed,
    // and its empty pieces dropped, which leaves "one two" and "three". An empty `token=` is a
    // valid text and replaces the default, while `retries=ten` does not. 2147483648 is one above
    // INT_MAX, so the default 3 stays, but -2147483648 is exactly INT_MIN and counts. After "[]"
    // no section is open, so `strict=0` is dropped and strict stays true.
    const struct {
        const char* name;
        std::string bytes;
        SExpected expected;
    } cases[] = {
        {"plain", full, {"https://lessons.test/v2", -7, false, {"https://x.test"}, "abc"}},
        {"empty file", "", kDefaults},
        {"UTF-8 byte order mark, CRLF, blanks and any case",
         "\xEF\xBB\xBF; deployment\r\n  [ WEB ]  \r\n\tBase =  https://lessons.test/a b  \r\nSTRICT = Off\r\n"
         "origins = one two ;; three ;\r\n",
         {"https://lessons.test/a b", 3, false, {"one two", "three"}, kSecretDefault}},
        {"quotes keep blanks",
         "[web]\nbase=\"  spaced  \"\n",
         {"  spaced  ", 3, true, kDefaults.origins, kSecretDefault}},
        {"UTF-16 LE",
         Utf16File("[web]\r\nbase=https://z\xC3\xBCrich.test\r\nretries=+12\r\n"),
         {"https://z\xC3\xBCrich.test", 12, true, kDefaults.origins, kSecretDefault}},
        // A malformed header must not put its keys into the section before it.
        {"malformed lines are skipped",
         "no equals sign here\n=value without key\n[web\nbase=https://wrong.test\n[web]\nretries=5\n[]\nstrict=0\n",
         {kDefaults.base, 5, true, kDefaults.origins, kSecretDefault}},
        {"unusable values keep the default",
         "[web]\nretries=ten\nstrict=maybe\n[update]\ntoken=\n",
         {kDefaults.base, 3, true, kDefaults.origins, ""}},
        {"out of range integer", "[web]\nretries=2147483648\n", kDefaults},
        {"largest integers",
         "[web]\nretries=-2147483648\n",
         {kDefaults.base, INT_MIN, true, kDefaults.origins, kSecretDefault}},
        {"first occurrence wins, other sections do not count",
         "[web]\nretries=1\nretries=2\n[other]\nbase=https://other.test\n",
         {kDefaults.base, 1, true, kDefaults.origins, kSecretDefault}},
    };
    CDeploySettings& settings = CDeploySettings::GetInstance();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(c.bytes);
        // Needed for each case although the path is the same: the settings keep what they read,
        // and this call makes the next getter read the file again.
        settings.UseFileForTesting(m_file);
        EXPECT_EQ(settings.GetText("web", "base"), c.expected.base);
        // The other spelling checks that section and key are found ignoring case. The Zürich case
        // also shows that non-ASCII text survives the conversion.
        EXPECT_EQ(settings.GetTextW("Web", "Base"), Utf8ToWide(c.expected.base.c_str()));
        EXPECT_EQ(settings.GetInt("web", "retries"), c.expected.retries);
        EXPECT_EQ(settings.GetBool("web", "strict"), c.expected.strict);
        EXPECT_EQ(settings.GetTextList("web", "origins"), c.expected.origins);
        EXPECT_EQ(settings.GetText("update", "token"), c.expected.token);
    }
}

TEST_F(DeploySettingsTest, MissingFileGivesDefaultsAndSaysSo)
{
    CDeploySettings& settings = CDeploySettings::GetInstance();
    // Nothing was written, so the path names a missing file in an existing folder.
    settings.UseFileForTesting(m_file);
    EXPECT_EQ(settings.GetText("web", "base"), kDefaults.base);
    EXPECT_EQ(settings.GetInt("web", "retries"), kDefaults.retries);
    EXPECT_EQ(settings.GetBool("web", "strict"), kDefaults.strict);
    EXPECT_EQ(settings.GetTextList("web", "origins"), kDefaults.origins);
    EXPECT_EQ(settings.GetText("update", "token"), kSecretDefault);
    const std::string log = Joined(GLogTest::TakeCaptured());
    EXPECT_NE(log.find("no file=" + WStringToUtf8(m_file)), std::string::npos) << log;
}

TEST_F(DeploySettingsTest, LogNamesTheFileAndBadValuesButNeverSecrets)
{
    WriteFile("[web]\nretries=twelve\n[update]\ntoken=s3cr3t-Value\nnonsense line\n[update]\ntoken=0th3r-s3cr3t\n"
              "tokn=typo-s3cr3t\n");
    CDeploySettings& settings = CDeploySettings::GetInstance();
    settings.UseFileForTesting(m_file);
    EXPECT_EQ(settings.GetInt("web", "retries"), 3);
    EXPECT_EQ(settings.GetText("update", "token"), "s3cr3t-Value");
    const std::string log = Joined(GLogTest::TakeCaptured());
    EXPECT_NE(log.find("read file=" + WStringToUtf8(m_file)), std::string::npos) << log;
    EXPECT_NE(log.find("line=2: [web] retries=twelve is not an integer"), std::string::npos) << log;
    EXPECT_NE(log.find("line=5: not a key = value line"), std::string::npos) << log;
    EXPECT_NE(log.find("line=7: [update] token given again"), std::string::npos) << log;
    EXPECT_NE(log.find("line=8: unknown key [update] tokn"), std::string::npos) << log;
    EXPECT_NE(log.find("[update] token=(secret, not logged)"), std::string::npos) << log;
    // All three secret values contain this piece, so one search covers the accepted token, the
    // repeated one and the one under the misspelt key.
    EXPECT_EQ(log.find("s3cr3t"), std::string::npos) << log;
}

TEST_F(DeploySettingsTest, UnknownKeyOrWrongGetterIsLoggedAndEmpty)
{
    CDeploySettings& settings = CDeploySettings::GetInstance();
    settings.UseFileForTesting(m_file);
    EXPECT_EQ(settings.GetText("web", "nothing"), "");
    // A getter of the wrong type does not try to convert the text. It gives the empty value of its
    // own type, here 0, and not the key's default.
    EXPECT_EQ(settings.GetInt("web", "base"), 0);
    EXPECT_TRUE(settings.GetTextList("update", "token").empty());
    const std::string log = Joined(GLogTest::TakeCaptured());
    EXPECT_NE(log.find("GetText: unknown key [web] nothing"), std::string::npos) << log;
    EXPECT_NE(log.find("GetInt: [web] base is a text, not an integer"), std::string::npos) << log;
}

// The file is read once: threads that start together all get the first read's
// values, and a change to the file is not seen until the settings are reset.
TEST_F(DeploySettingsTest, ReadOnceWhateverThreadsAsk)
{
    WriteFile("[web]\nretries=41\n");
    CDeploySettings& settings = CDeploySettings::GetInstance();
    settings.UseFileForTesting(m_file);
    // Empties the capture, so that the count below covers only reads from here on. The count of
    // one also shows that the file is read by the first getter and not by UseFileForTesting.
    GLogTest::TakeCaptured();
    // Sized before the threads start and never resized, so each thread can write its own element
    // without a lock. The elements are compared only after the joins.
    std::vector<int> seen(8, 0);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&settings, &seen, i] { seen[i] = settings.GetInt("web", "retries"); });
    for (std::thread& thread : threads)
        thread.join();
    WriteFile("[web]\nretries=42\n");
    EXPECT_EQ(settings.GetInt("web", "retries"), 41);
    for (int value : seen)
        EXPECT_EQ(value, 41);
    size_t reads = 0;
    for (const std::string& line : GLogTest::TakeCaptured())
        reads += line.find("read file=") != std::string::npos ? 1 : 0;
    EXPECT_EQ(reads, 1u);
    // Seeing 42 now proves that the rewritten file was readable, so the 41 above came from the
    // kept values.
    settings.UseFileForTesting(m_file);
    EXPECT_EQ(settings.GetInt("web", "retries"), 42);
}

// The installer's and updater's keys: their production values without a file,
// and what a deployment (here a test's small limits) writes instead.
TEST_F(DeploySettingsTest, InstallAndUpdateKeysHaveProductionDefaults)
{
    // These keys are not in `kTestKeys`: the test checks the built-in table itself, so a changed
    // production default must be changed here too. The first case uses an empty file, not a
    // missing one.
    const struct {
        const char* name;
        std::string bytes;
        int downloadMb, extractMb, entries;
        bool requireDigests;
        std::vector<std::string> protectedFolders, signers;
    } cases[] = {
        {"defaults", "", 2048, 8192, 100000, false, {"Windows", "Startup", "CommonStartup", "APP"}, {}},
        {"deployment",
         "[install]\nmax_download_mb=1\nmax_extract_mb=1\nmax_extract_entries=5\nrequire_digests=on\n"
         "protected_folders=Windows\n[update]\ntrusted_signers=AB12; cd34\n",
         1,
         1,
         5,
         true,
         {"Windows"},
         {"AB12", "cd34"}},
    };
    CDeploySettings& settings = CDeploySettings::GetInstance();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(c.bytes);
        settings.UseFileForTesting(m_file);
        EXPECT_EQ(settings.GetInt("install", "max_download_mb"), c.downloadMb);
        EXPECT_EQ(settings.GetInt("install", "max_extract_mb"), c.extractMb);
        EXPECT_EQ(settings.GetInt("install", "max_extract_entries"), c.entries);
        EXPECT_EQ(settings.GetBool("install", "require_digests"), c.requireDigests);
        EXPECT_EQ(settings.GetTextList("install", "protected_folders"), c.protectedFolders);
        EXPECT_EQ(settings.GetTextList("update", "trusted_signers"), c.signers);
    }
}

TEST_F(DeploySettingsTest, DefaultFileIsBesideTheProgram)
{
    wchar_t exe[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring expected = exe;
    // The + 1 keeps the backslash: for C:\x\y.exe it is found at 4, and the first 5 characters are
    // C:\x\.
    expected = expected.substr(0, expected.find_last_of(L'\\') + 1) + L"deploy.ini";
    EXPECT_EQ(CDeploySettings::GetInstance().GetFilePath(), expected);
}
