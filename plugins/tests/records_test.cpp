// The records the plug-in framework reads: the installed plug-in list
// "plugins.dat" (files made with the host's openssl, hostile ones included),
// the manager's class list, the page list and the download progress texts.
#include <windows.h>

#include <cjson/cJSON.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/path_manager.h"
#include "plugins/plugin_item_data.h"
#include "plugins/plugin_manager.h"
#include "plugins/plugin_page_info.h"
#include "tests/support/test_env.h"

namespace {

// One tool's expected record. A row of empty strings also stands for a tool that the file says
// nothing about.
struct Expected {
    int id;
    const wchar_t* name;
    const wchar_t* ver;
    const wchar_t* installPath;
};

// Puts a fixture file in place of the program's "plugins.dat" ("" removes
// it) and gives the former file back at the end.
class CPluginsDataFile {
public:
    // The program's file is renamed out of the way, so the path is free for fixtures. When there
    // is no such file the move fails, m_had becomes false and the destructor restores nothing.
    CPluginsDataFile() : m_path(CPathManager::GetInstance().GetPluginsDataFile())
    {
        m_saved = m_path + L".saved";
        m_had = MoveFileExW(m_path.c_str(), m_saved.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    }
    ~CPluginsDataFile()
    {
        DeleteFileW(m_path.c_str());
        if (m_had)
            MoveFileExW(m_saved.c_str(), m_path.c_str(), MOVEFILE_REPLACE_EXISTING);
    }
    void Use(const char* fixture)
    {
        // Deleting before the copy makes "" mean a missing file and keeps the previous fixture
        // from being read again if the copy fails.
        DeleteFileW(m_path.c_str());
        if (*fixture) {
            ASSERT_TRUE(CopyFileW(vanetest::FixtureFile(fixture).c_str(), m_path.c_str(), FALSE)) << fixture;
        }
    }

private:
    std::wstring m_path;
    std::wstring m_saved;
    bool m_had = false;
};

}  // namespace

// Every case leaves each tool with the record the Part's rules give it and
// its install folder untouched: "installPath" is data only.
TEST(PluginsData, HostileFilesTable)
{
    // Declared first so that it is destroyed last: the former file comes back even when an ASSERT
    // leaves the test early.
    CPluginsDataFile file;
    std::vector<std::wstring> folders;
    for (int id = 1; id <= 5; ++id)
        folders.push_back(PluginHeader::FindRegistered(id)->GetInstallPath());

    struct Case {
        const char* fixture;
        std::vector<Expected> records;  // tools not listed keep an empty record
        // Counts what the manager keeps, not what reaches a tool: duplicates.dat keeps 2 records,
        // of which tool 2 gets the one named "first", and uid_huge.dat keeps 2 that belong to none
        // of the tools 1 to 5.
        size_t recordCount;
    };
    const std::vector<Case> cases = {
        {"", {}, 0},
        {"empty.dat", {}, 0},
        {"not_blocks.dat", {}, 0},
        {"wrong_key.dat", {}, 0},
        {"not_json.dat", {}, 0},
        {"info_object.dat", {}, 0},
        {"other_case.dat", {{1, L"Code", L"1.85", L"C:\\Code"}}, 1},
        {"duplicates.dat", {{2, L"first", L"", L""}}, 2},
        {"uid_text.dat", {}, 1},
        {"uid_huge.dat", {}, 2},
        {"many.dat", {{4, L"from 10000", L"9.9", L""}}, 10000},
        {"nested.dat", {}, 0},
        {"install_paths.dat",
         {{1, L"unc", L"", L"\\\\server\\share\\tool"},
          {2, L"up", L"", L"..\\..\\Windows"},
          {3, L"system", L"", L"C:\\Windows\\System32"}},
         3},
        {"members_missing.dat", {{5, L"", L"", L""}}, 4},
        {"too_big.dat", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        file.Use(c.fixture);
        // The registered tools outlive each manager, so a name set by one row would still be there
        // in the next. The uid is set as well because the check below wants it equal to the id
        // even for tools the file does not mention.
        for (int id = 1; id <= 5; ++id) {
            PluginLocalRecord empty;
            empty.uid = id;
            PluginHeader::FindRegistered(id)->SetLocalRecord(empty);
        }
        CPluginManagerEx manager;
        manager.LoadLocalInfo();
        EXPECT_EQ(manager.GetLocalInfo().GetRecords().size(), c.recordCount);
        for (int id = 1; id <= 5; ++id) {
            PluginHeader* tool = PluginHeader::FindRegistered(id);
            Expected want = {id, L"", L"", L""};
            for (const Expected& e : c.records) {
                if (e.id == id)
                    want = e;
            }
            const PluginLocalRecord got = tool->GetLocalRecord();
            EXPECT_EQ(got.uid, id);
            EXPECT_EQ(got.name, want.name) << id;
            EXPECT_EQ(got.ver, want.ver) << id;
            EXPECT_EQ(got.installPath, want.installPath) << id;
            EXPECT_EQ(tool->GetInstallPath(), folders[id - 1]) << "installPath never becomes a tool folder";
        }
    }

    // uid 1e12 and -1e12 stay within the int range; a text uid is 0.
    file.Use("uid_huge.dat");
    CPluginManagerEx manager;
    manager.LoadLocalInfo();
    ASSERT_EQ(manager.GetLocalInfo().GetRecords().size(), 2u);
    // 1e12 is above 2147483647 and -1e12 is below -2147483648, so each stops at the nearer limit;
    // a plain cast of such a double to int would be undefined.
    EXPECT_EQ(manager.GetLocalInfo().GetRecords()[0].uid, INT_MAX);
    EXPECT_EQ(manager.GetLocalInfo().GetRecords()[1].uid, INT_MIN);
    // Invalid UTF-8 is read without harm.
    file.Use("bad_utf8.dat");
    CPluginManagerEx second;
    second.LoadLocalInfo();
    PluginLocalRecord record;
    EXPECT_TRUE(second.GetLocalInfo().FindRecord(5, record));
    EXPECT_FALSE(second.GetLocalInfo().FindRecord(6, record));
}

// The calls add 3, 1, 3, 0 and 42 and leave the list as 3, 1: the repeat is dropped, the two
// unknown ids are ignored, and the order is that of the first adding.
TEST(PluginManager, ClassListTakesKnownIdsOnce)
{
    CPluginManagerEx manager;
    EXPECT_EQ(CPluginManagerEx::GetProcessManager(), &manager);
    EXPECT_EQ(manager.CloseAllPlugins(), 0) << "an empty class list closes nothing";
    manager.AddClassPlugin(3);
    manager.AddClassPlugin(1);
    manager.AddClassPlugin(3);
    manager.AddClassPlugin(0);
    manager.AddClassPlugin(42);
    ASSERT_EQ(manager.GetClassPlugins().size(), 2u);
    EXPECT_EQ(manager.GetClassPlugins()[0]->GetPluginId(), 3);
    EXPECT_EQ(manager.GetClassPlugins()[1]->GetPluginId(), 1);
    EXPECT_EQ(manager.FindPlugin(42), nullptr);
    EXPECT_EQ(manager.StartPlugin(42, PluginHostInfo(), nullptr), 0);
    EXPECT_EQ(manager.StopPlugin(42), 0);
    // Tool 2 was not added to the class list, so finding it shows that the lookup reaches
    // registered tools outside that list.
    EXPECT_EQ(manager.FindPlugin(2), PluginHeader::FindRegistered(2));
}

TEST(PluginManager, ProcessManagerFollowsTheOneManager)
{
    {
        // The inner block ends the manager's life. The check after it shows that the process-wide
        // pointer goes back to null then, so later callers do not get a dangling one.
        CPluginManagerEx manager;
        EXPECT_EQ(CPluginManagerEx::GetProcessManager(), &manager);
    }
    EXPECT_EQ(CPluginManagerEx::GetProcessManager(), nullptr);
}

namespace {

// EXPECT_NE is used because ASSERT_NE returns without a value and would not compile here. The
// caller gets null after bad text, otherwise owns the tree and must give it to cJSON_Delete.
cJSON* ParseOrFail(const char* text)
{
    cJSON* root = cJSON_Parse(text);
    EXPECT_NE(root, nullptr) << text;
    return root;
}

std::vector<PluginPageRecord> Records(const CPluginPageInfoMgr& pages)
{
    std::vector<PluginPageRecord> copies;
    for (const PluginPageRecord* record : pages.GetPageList())
        copies.push_back(*record);
    return copies;
}

}  // namespace

TEST(PageList, ParsesNumbersAsTextAndKeepsOrder)
{
    cJSON* root = ParseOrFail(
        R"({"pages":[{"name":"A","showType":"3","pCode":"2"},{"name":"B","showType":0,"url":"https://x.test/p"}]})");
    CPluginPageInfoMgr pages;
    // cJSON_GetObjectItem lends a node inside root, so only root is deleted. That happens before
    // the records are read, which shows that they keep their own copies of the texts.
    EXPECT_TRUE(pages.ParsePageList(cJSON_GetObjectItem(root, "pages")));
    cJSON_Delete(root);
    const auto records = Records(pages);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].name, L"A");
    EXPECT_EQ(records[0].showType, 3);
    EXPECT_EQ(records[0].pCode, 2);
    EXPECT_EQ(records[0].index, 1);
    EXPECT_EQ(records[1].name, L"B");
    EXPECT_EQ(records[1].showType, 0);
    EXPECT_EQ(records[1].index, 2);
    EXPECT_EQ(records[1].url, L"https://x.test/p");
    EXPECT_EQ(pages.GetPluginIds(), std::set<int>({2}));
}

TEST(PageList, OddMembersTable)
{
    struct Row {
        const char* member;  // the JSON value of "pCode"
        int value;
    };
    // A text gives its leading number: spaces and a sign are taken, reading stops at the first
    // other character, and no digits give 0, so "  -12x" is -12. A JSON number loses its fraction,
    // values too large stop at INT_MAX in both forms, and the other JSON types give 0.
    const Row rows[] = {
        {"0", 0},
        {"-4", -4},
        {"\"3abc\"", 3},
        {"\"  -12x\"", -12},
        {"\"abc\"", 0},
        {"\"\"", 0},
        {"\"99999999999\"", INT_MAX},
        {"\"-99999999999\"", INT_MIN},
        {"99999999999", INT_MAX},
        {"2.9", 2},
        {"true", 0},
        {"null", 0},
        {"[1]", 0},
        {"{\"a\":1}", 0},
    };
    for (const Row& row : rows) {
        const std::string text = std::string(R"([{"pCode":)") + row.member + R"(,"name":5,"url":["u"]}])";
        cJSON* array = ParseOrFail(text.c_str());
        CPluginPageInfoMgr pages;
        EXPECT_TRUE(pages.ParsePageList(array));
        cJSON_Delete(array);
        const auto records = Records(pages);
        ASSERT_EQ(records.size(), 1u) << row.member;
        EXPECT_EQ(records[0].pCode, row.value) << row.member;
        EXPECT_EQ(records[0].name, L"") << "a number is no name";
        EXPECT_EQ(records[0].url, L"");
        // Only codes above 0 are collected as tool ids: INT_MAX counts as one, while 0 and -4 do
        // not.
        EXPECT_EQ(pages.GetPluginIds().count(row.value), row.value > 0 ? 1u : 0u) << row.member;
    }
}

TEST(PageList, ArraysObjectsDuplicatesAndAppending)
{
    CPluginPageInfoMgr pages;
    EXPECT_FALSE(pages.ParsePageList(nullptr)) << "no \"pages\"";
    cJSON* object = ParseOrFail(R"({"pages":{"name":"A"}})");
    EXPECT_FALSE(pages.ParsePageList(cJSON_GetObjectItem(object, "pages"))) << "\"pages\" as an object";
    cJSON_Delete(object);
    cJSON* empty = ParseOrFail("[]");
    EXPECT_TRUE(pages.ParsePageList(empty));
    cJSON_Delete(empty);
    EXPECT_TRUE(pages.GetPageList().empty());

    // Four elements: two sharing pCode 5, a bare number and one with negative values. Two passes
    // over them make the 8 records below, so records[4] is the first element of the second pass,
    // and the id set still holds a single 5.
    cJSON* list = ParseOrFail(
        R"([{"pCode":5,"isDefault":1,"showType":9},{"pCode":5,"isDefault":"1"},7,{"pCode":-1,"showType":-3}])");
    EXPECT_TRUE(pages.ParsePageList(list));
    EXPECT_TRUE(pages.ParsePageList(list)) << "parsed again: appended";
    cJSON_Delete(list);
    const auto records = Records(pages);
    ASSERT_EQ(records.size(), 8u);
    EXPECT_EQ(records[0].showType, 9) << "show types out of range are kept for the tab code to refuse";
    EXPECT_EQ(records[0].isDefault, 1);
    EXPECT_EQ(records[1].isDefault, 1) << "two defaults are both kept";
    EXPECT_EQ(records[2].pCode, 0) << "a non-object element gives an empty record";
    EXPECT_EQ(records[2].index, 3);
    EXPECT_EQ(records[4].index, 1) << "indexes repeat across parses";
    EXPECT_EQ(pages.GetPluginIds(), std::set<int>({5}));

    PluginPageRecord own;
    own.pCode = 4;
    pages.AddPage(own);
    EXPECT_EQ(pages.GetPluginIds(), std::set<int>({4, 5}));
    pages.Clear();
    EXPECT_TRUE(pages.GetPageList().empty());
    EXPECT_TRUE(pages.GetPluginIds().empty());
}

TEST(ProgressTexts, SizesAndPercentTable)
{
    struct Row {
        long long bytes;
        const wchar_t* text;
    };
    // A unit is used only when the size exceeds it: 1024 stays in bytes and 1025 becomes 1.0K, and
    // likewise 1048576 is still 1024.0K. The last row is five units of 1073741824 plus half of
    // one, hence 5.5G.
    const Row rows[] = {
        {0, L"0"},
        {-5, L"-5"},
        {1024, L"1024"},
        {1025, L"1.0K"},
        {1536 * 1024, L"1.5M"},
        {1048576, L"1024.0K"},
        {1073741824LL, L"1024.0M"},
        {1073741825LL, L"1.0G"},
        {5LL * 1073741824LL + 536870912LL, L"5.5G"},
    };
    for (const Row& row : rows) {
        SOUI::SStringW out;
        EXPECT_STREQ(TAVIX::CPluginItemData::FormatSize(row.bytes, out), row.text) << row.bytes;
    }

    TAVIX::CPluginItemData data;
    // Held to the end of the test, because the text members are read directly below.
    SOUI::SAutoLock lock(data.m_lock);
    // The arguments are percent, bytes done, total and speed text. Without a speed the sizes text
    // stays empty, though the percent is still written.
    data.SetDownloadProgress(0, 0, 1048576, nullptr);
    EXPECT_STREQ(data.m_sizesText.c_str(), L"");
    EXPECT_STREQ(data.m_percentText.c_str(), L"0%");
    // 512 is below the first unit and stays plain, 2048 becomes 2.0K, and the ready-made speed
    // text only gets "/s" added.
    data.SetDownloadProgress(37, 512, 2048, L"1.0K");
    EXPECT_EQ(data.m_percent, 37);
    EXPECT_STREQ(data.m_sizesText.c_str(), L"512 / 2.0K  1.0K/s");
    EXPECT_STREQ(data.m_percentText.c_str(), L"37%");
    data.SetDownloadProgress(100, 2048, 0, L"0");
    EXPECT_STREQ(data.m_sizesText.c_str(), L"") << "a total of 0";
}
