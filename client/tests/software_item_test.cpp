// The page's item list: which calls install anything, the type names, the
// flags' truthiness and keys that are not texts.
#include "client/software_item.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

// Feeds literal JSON and literal file descriptions to the item parser and to the checks on an
// item's file, with no disk, network or shared state, so the tests do not depend on their order.
// The parsing tests look at both the return value and the vector that ParseSoftwareList fills,
// because a list can be valid and still hold nothing. Later tests pin how single values are read,
// then which address, file name and digest IsItemFileAcceptable lets through and how DigestMatches
// compares.
TEST(SoftwareItems, ListsWithoutItemsInstallNothing)
{
    // Not one of these has an "items" array at the top level: the key is missing, holds an object
    // or a text, or there is no object to look in.
    const char* const calls[] = {"", "not json", "{}", "{\"items\":{}}", "{\"items\":\"x\"}", "[]"};
    for (const char* call : calls) {
        SCOPED_TRACE(call);
        // Starts with one stale item, so the empty() check proves that a failed parse also clears
        // what the caller passed in.
        std::vector<CSoftwareItemInfo> items(1);
        EXPECT_FALSE(ParseSoftwareList(call, items));
        EXPECT_TRUE(items.empty());
    }
    std::vector<CSoftwareItemInfo> items(1);
    // An empty array is a success: the result tells whether a list was found, not whether it has
    // anything to install.
    EXPECT_TRUE(ParseSoftwareList("{\"items\":[]}", items));
    EXPECT_TRUE(items.empty());
}

TEST(SoftwareItems, TypesFlagsAndTextsAsThePageSendsThem)
{
    // Keys match in any letter case but type values do not: "EXE" gives kItemNone, and such an
    // item still stays in the list. A flag is neither a comparison with the text "1" nor a test
    // for nonzero: "01" sets it, while "yes" and the number 2 do not. The spelling "defualt" is
    // part of the key, so correcting it here would break the match.
    const struct {
        const char* item;
        int type;
        bool sync;
        bool toSystemDrive;
    } cases[] = {
        {"{\"type\":\"exe\",\"syncinstall\":\"1\",\"defualtInstallToSystemDrive\":\"1\"}", kItemExe, true, true},
        {"{\"type\":\"bat\",\"syncinstall\":1,\"defualtInstallToSystemDrive\":1}", kItemBat, true, true},
        {"{\"type\":\"exe_bat\",\"syncinstall\":true,\"defualtInstallToSystemDrive\":true}", kItemExeBat, true, true},
        {"{\"type\":\"zip\",\"syncinstall\":\"yes\",\"defualtInstallToSystemDrive\":\"yes\"}", kItemZip, false, false},
        {"{\"type\":\"7z\",\"syncinstall\":0,\"defualtInstallToSystemDrive\":0}", kItem7z, false, false},
        {"{\"type\":\"file\"}", kItemZip, false, false},
        {"{\"type\":\"EXE\",\"syncinstall\":1}", kItemNone, true, false},
        {"{\"type\":\"Zip\",\"syncinstall\":\"01\"}", kItemNone, true, false},
        {"{\"type\":7,\"syncinstall\":2}", kItemNone, false, false},
        {"{\"syncinstall\":false,\"defualtInstallToSystemDrive\":null}", kItemNone, false, false},
        {"{\"TYPE\":\"exe\",\"SyncInstall\":1,\"DEFUALTINSTALLTOSYSTEMDRIVE\":1}", kItemExe, true, true},
        {"{\"type\":\"exe\",\"syncinstall\":\"\",\"defualtInstallToSystemDrive\":\"\"}", kItemExe, false, false},
    };
    std::string call = "{\"items\":[";
    // Only the first item follows the '[' and goes in without a comma; after that the text ends in
    // the '}' of the item before.
    for (const auto& c : cases)
        call += std::string(call.back() == '[' ? "" : ",") + c.item;
    call += "]}";
    std::vector<CSoftwareItemInfo> items;
    ASSERT_TRUE(ParseSoftwareList(call, items));
    // Has to stop the test on a mismatch, since the loop pairs items[i] with cases[i]. A parser
    // that dropped the kItemNone items would shift each later pair.
    ASSERT_EQ(items.size(), sizeof(cases) / sizeof(cases[0]));
    for (size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(cases[i].item);
        EXPECT_EQ(items[i].type, cases[i].type);
        EXPECT_EQ(items[i].syncinstall, cases[i].sync);
        EXPECT_EQ(items[i].defualtInstallToSystemDrive, cases[i].toSystemDrive);
    }
}

TEST(SoftwareItems, TextKeysReadStringsOnly)
{
    // Two layers of escaping: the C++ literal leaves \\\" in the JSON, which decodes to one
    // backslash and one quote.
    const std::string call =
        "{\"Items\":[{\"type\":\"zip\",\"name\":\"n \\u00e9'\\\\\\\"\",\"version\":2,\"filename\":\"a.zip\","
        "\"FileDownloadUrl\":\"https://h/a.zip\",\"batname\":null,\"batdownloadUrl\":{},\"installdir\":[\"x\"],"
        "\"displayname\":\"D\",\"installparam\":\"/S\",\"description\":true,\"sha256\":\"AB\",\"batsha256\":12}]}";
    std::vector<CSoftwareItemInfo> items;
    ASSERT_TRUE(ParseSoftwareList(call, items));
    ASSERT_EQ(items.size(), 1u);
    const CSoftwareItemInfo& item = items[0];
    EXPECT_EQ(item.name, "n \xc3\xa9'\\\"");
    // A value of another type leaves its field empty and does not fail the item: the number 2 is
    // not turned into "2", and null, {}, ["x"] and true are treated alike.
    EXPECT_EQ(item.version, "");
    EXPECT_EQ(item.filename, "a.zip");
    EXPECT_EQ(item.filedownloadUrl, "https://h/a.zip");
    EXPECT_EQ(item.batname, "");
    EXPECT_EQ(item.batdownloadUrl, "");
    EXPECT_EQ(item.installdir, "");
    EXPECT_EQ(item.displayname, "D");
    EXPECT_EQ(item.installparam, "/S");
    EXPECT_EQ(item.description, "");
    EXPECT_EQ(item.sha256, "AB");
    EXPECT_EQ(item.batsha256, "");
}

TEST(SoftwareItems, FilesNeedHttpsPlainNamesAndWellFormedDigests)
{
    const std::string digest(64, 'a');
    const std::string upper(64, 'A');
    // An empty digest passes only when require is false, but a malformed one is refused even then:
    // substr(1) leaves 63 digits, and adding "g" restores the length of 64 with a character that
    // is not hex.
    const struct {
        const char* url;
        const char* name;
        std::string digest;
        bool require;
        bool accepted;
    } cases[] = {
        {"https://h/a.zip", "a.zip", "", false, true},
        {"HTTPS://h/a.zip", "a.zip", upper, true, true},
        {"https://h/a.zip", "a.zip", "", true, false},
        {"https://h/a.zip", "a.zip", digest.substr(1), false, false},
        {"https://h/a.zip", "a.zip", digest.substr(1) + "g", false, false},
        {"http://h/a.zip", "a.zip", "", false, false},
        {"ftp://h/a.zip", "a.zip", "", false, false},
        {"https://", "a.zip", "", false, false},
        {"https://h/a.zip", "", "", false, false},
        {"https://h/a.zip", "..\\a.exe", "", false, false},
        {"https://h/a.zip", "C:a.exe", "", false, false},
        {"https://h/a.zip", "nul.txt", "", false, false},
        {"https://h/a.zip", "a.exe ", "", false, false},
        {"https://h/a.zip", "\xe4\xb8\xad.zip", "", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.url) + " " + c.name + " " + c.digest);
        EXPECT_EQ(IsItemFileAcceptable(c.url, c.name, c.digest, c.require), c.accepted);
    }
    // Letter case does not matter, so a digest sent in capitals matches one computed in lower
    // case.
    EXPECT_TRUE(DigestMatches(upper, digest));
    // Differs in the last character only, which a comparison of a prefix would miss.
    EXPECT_FALSE(DigestMatches(digest, std::string(63, 'a') + "b"));
    // Two empty digests are not a match, or a file without a digest would count as verified.
    EXPECT_FALSE(DigestMatches("", ""));
}
