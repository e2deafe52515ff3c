/*
 * Checks how a map of key=value pairs parses text, rebuilds it in key order, and reads and sets
 * single values. A table drives the parse cases, two tests cover replacement and null or empty
 * input, and the last writes a command line with one map and reads it back with another. That last
 * test depends on values supplied by the fixture step.
 */
#include "common/url_param_map.h"

#include <windows.h>

#include <shlwapi.h>

#include <string>

#include <gtest/gtest.h>

#include "common/string_utils.h"
#include "tests/support/test_env.h"

namespace {

struct CParseCase {
    const wchar_t* text;
    const wchar_t* separator;
    const wchar_t* rebuilt;  // ToString after parsing: every entry in key order
};

// A piece becomes an entry only with text on both sides of its first '=', so "=x", "a=" and
// "mainstartup" vanish while "a=b=c" gives a the value "b=c". A repeated key keeps its last value.
// With "&&" as separator a lone '&' is data: a gets "1&b=2".
const CParseCase kParseCases[] = {
    {L"b=2,a=1,", L",", L"a=1,b=2,"},
    {L"a=1,b=2", L",", L"a=1,b=2,"},  // the appended separator ends the last piece
    {L"a=1,,b=2,", L",", L"a=1,b=2,"},
    {L"=x,", L",", L""},
    {L"a=,", L",", L""},
    {L"a=b=c,", L",", L"a=b=c,"},
    {L"k=1,k=2,", L",", L"k=2,"},
    {L"mainstartup", L",", L""},
    {L"mainstartup,identity=1,", L",", L"identity=1,"},
    {L"Key=1,key=2,", L",", L"Key=1,key=2,"},
    {L"logFilePrefix=p,loginToken=t,", L",", L"logFilePrefix=p,loginToken=t,"},
    {L"a=1&b=2&&c=3&&", L"&&", L"a=1&b=2&&c=3&&"},
    {L" a = 1 ,", L",", L" a = 1 ,"},  // nothing is trimmed
    {L"", L",", L""},
    {L"x=1;y=2", L"", L"x=1;y=2"},  // an empty separator does not split (and must not hang)
};

}  // namespace

TEST(CUrlParamMap, ParsesAndRebuildsSortedPairs)
{
    for (const CParseCase& c : kParseCases) {
        CUrlParamMap map(c.text, c.separator);
        EXPECT_EQ(map.ToString(), c.rebuilt) << "text: " << WideToUtf8(c.text);
    }
}

TEST(CUrlParamMap, KeepsValuesExactlyAndReplacesOnParse)
{
    CUrlParamMap map(L"a=b=c,k=1,k=2,Key=x,", L",");
    EXPECT_EQ(map.GetValue(L"a"), L"b=c");
    EXPECT_EQ(map.GetValue(L"k"), L"2");
    EXPECT_EQ(map.GetValue(L"Key"), L"x");
    EXPECT_EQ(map.GetValue(L"key"), L"");
    map.Parse(L"z=9", L",");
    EXPECT_EQ(map.GetValue(L"a"), L"");
    EXPECT_EQ(map.ToString(), L"z=9,");
}

TEST(CUrlParamMap, GetAndSetValue)
{
    CUrlParamMap map(nullptr, L",");
    EXPECT_EQ(map.SetValue(L"b", L"2"), L"");
    EXPECT_EQ(map.SetValue(L"a", L"1"), L"");
    EXPECT_EQ(map.SetValue(L"b", L"3"), L"2");
    EXPECT_EQ(map.SetValue(L"", L"x"), L"");
    EXPECT_EQ(map.SetValue(nullptr, L"x"), L"");
    // A null value is stored as an empty one, so "c=," appears below, although parsing that same
    // text would drop it. The two calls with no key add nothing.
    EXPECT_EQ(map.SetValue(L"c", nullptr), L"");
    EXPECT_EQ(map.ToString(), L"a=1,b=3,c=,");

    EXPECT_EQ(map.GetValue(L"b"), L"3");
    EXPECT_EQ(map.GetValue(L"absent"), L"");
    EXPECT_EQ(map.GetValue(L""), L"");
    EXPECT_EQ(map.GetValue(nullptr), L"");
}

// The main client writes Roomvane's command line with the list; Roomvane reads
// the text after the program path with it. The expected line is Python's.
TEST(CUrlParamMap, RoomvaneCommandLineRoundTrip)
{
    const std::string expected = vanetest::FixtureValue("CMDLINE");
    ASSERT_FALSE(expected.empty()) << "run through the fixture step";
    const std::wstring program = Utf8ToWide(vanetest::FixtureValue("PROGRAM").c_str());
    const struct {
        const wchar_t* key;
        std::wstring value;
    } keys[] = {
        {L"startType", L"mainstartup"},
        {L"userKey", L""},
        {L"identity", L"0"},
        {L"liveInfo", Utf8ToWide(vanetest::FixtureValue("LIVE_INFO").c_str())},
        {L"fileVersion", Utf8ToWide(vanetest::FixtureValue("FILE_VERSION").c_str())},
        {L"logFilePrefix", L""},
        {L"loginToken", L""},
        {L"lsStartTime", L""},
        {L"osBit", L"64"},
        {L"osName", L"Win10"},
        {L"regMacAddr", Utf8ToWide(vanetest::FixtureValue("MAC").c_str())},
    };
    CUrlParamMap writer(L"", L",");
    for (const auto& k : keys)
        writer.SetValue(k.key, k.value.c_str());
    const std::wstring commandLine = L"\"" + program + L"\" " + writer.ToString();
    EXPECT_EQ(WStringToUtf8(commandLine), expected);

    const wchar_t* args = PathGetArgsW(commandLine.c_str());
    // Keys are written in sorted order, so fileVersion comes first, not startType.
    ASSERT_EQ(args[0], L'f');
    CUrlParamMap reader(args, L",");
    // Empty values such as userKey are written as "userKey=," and dropped by the reader; GetValue
    // still matches because an absent key also reads as empty.
    for (const auto& k : keys)
        EXPECT_EQ(reader.GetValue(k.key), k.value) << WideToUtf8(k.key);
}
