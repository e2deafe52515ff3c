/*
 * Checks the text helpers: UTF-8 and UTF-16 conversion, hexadecimal numbers and bytes, GUIDs,
 * splitting, version numbers and decimal reading. Many tests walk a table of inputs with expected
 * results and print the failing input. Encoding cases come from the fixture file utf8.txt, which
 * holds its texts in hexadecimal, so lone surrogates and broken byte sequences can be written
 * there; the helpers at the top decode them. Where two functions are inverses, the tests also feed
 * the output of one to the other.
 */
#include "common/string_utils.h"

#include <windows.h>

#include <climits>
#include <cstdint>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_env.h"

namespace {

std::string BytesFromHex(const std::string& hex)
{
    std::string bytes;
    // Comparing i + 1 with the size drops an odd last digit and also copes with empty text, where
    // size() - 1 would wrap around.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

std::wstring WideFromUtf16LeHex(const std::string& hex)
{
    const std::string bytes = BytesFromHex(hex);
    std::wstring text;
    // The low byte comes first: hex AC20 gives the bytes AC 20 and the character 0x20AC. Without
    // the unsigned casts, AC would be sign-extended and set the upper bits too.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text += static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                     (static_cast<unsigned char>(bytes[i + 1]) << 8));
    return text;
}

// One line of the fixture file, with both texts already decoded from hexadecimal.
struct CUtf8Case {
    // "wide": both directions; "lossy": UTF-16 with lone surrogates to UTF-8;
    // "bytes": UTF-8 with bad sequences to UTF-16.
    std::string kind;
    std::string name;
    std::wstring utf16;
    std::string utf8;
};

std::vector<CUtf8Case> ReadUtf8Cases()
{
    std::vector<CUtf8Case> cases;
    std::istringstream lines(vanetest::ReadFileBytes(vanetest::FixtureFile("utf8.txt")));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string utf16Hex, utf8Hex;
        CUtf8Case c;
        // Fields are separated by blanks. If the last one is missing, its string stays empty and
        // decodes to an empty text.
        fields >> c.kind >> c.name >> utf16Hex >> utf8Hex;
        c.utf16 = WideFromUtf16LeHex(utf16Hex);
        c.utf8 = BytesFromHex(utf8Hex);
        cases.push_back(c);
    }
    return cases;
}

}  // namespace

// Expected encodings come from Python's encoder; a lone surrogate becomes
// U+FFFD, the system's default replacement.
TEST(Utf8Conversion, MatchesPythonEncoder)
{
    const std::vector<CUtf8Case> cases = ReadUtf8Cases();
    // Without this check a missing fixture file would leave the loop with nothing to do, and the
    // test would pass.
    ASSERT_GE(cases.size(), 8u) << "run through the fixture step";
    for (const CUtf8Case& c : cases) {
        // A "wide" case passes both conditions. The other kinds run one way only, because a
        // replacement character does not tell what it replaced.
        if (c.kind != "bytes") {
            EXPECT_EQ(WideToUtf8(c.utf16.c_str()), c.utf8) << c.name;
            EXPECT_EQ(WStringToUtf8(c.utf16), c.utf8) << c.name;
        }
        if (c.kind != "lossy") {
            EXPECT_EQ(Utf8ToWide(c.utf8.c_str()), c.utf16) << c.name;
        }
    }
}

TEST(Utf8Conversion, EmptyAndNullTexts)
{
    // Null is accepted and treated as empty text in both directions.
    EXPECT_EQ(WideToUtf8(L""), "");
    EXPECT_EQ(WideToUtf8(nullptr), "");
    EXPECT_EQ(WStringToUtf8(std::wstring()), "");
    EXPECT_EQ(Utf8ToWide(""), L"");
    EXPECT_EQ(Utf8ToWide(nullptr), L"");
}

TEST(HexText, IntToHexAndBack)
{
    // Digits are upper case without padding, and negative numbers appear as their 32-bit two's
    // complement pattern, so -1 is FFFFFFFF.
    const struct {
        int value;
        const wchar_t* text;
    } cases[] = {
        {0, L"0"},
        {10, L"A"},
        {0x1234ABCD, L"1234ABCD"},
        {-1, L"FFFFFFFF"},
        {INT_MAX, L"7FFFFFFF"},
        {INT_MIN, L"80000000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IntToHexString(c.value), c.text);
        EXPECT_EQ(HexStringToInt(c.text), c.value);
    }
    // No hexadecimal text written by IntToHexString begins with 0 except "0".
    for (uint32_t bits = 1; bits != 0 && bits < 0xFFF00000u; bits += 0x00010FFFu) {
        // From 0x80000000 on, the pattern becomes a negative int, so the loop covers both signs.
        // Its upper bound lies more than one step below 2^32, so bits cannot wrap around and start
        // again.
        const int value = static_cast<int>(bits);
        ASSERT_EQ(HexStringToInt(IntToHexString(value).c_str()), value) << bits;
    }
}

TEST(HexText, HexStringToIntReadingRules)
{
    // The prefix 0x selects hexadecimal, but a plain leading zero selects decimal. Padding a
    // number with zeros therefore changes its value: 10 reads as 16, 010 as 10.
    const struct {
        const wchar_t* text;
        int value;
    } cases[] = {
        {L"1f", 31},
        {L"0x1F", 31},
        {L"0A", 0},  // begins with 0: read as decimal, stops at A
        {L"010", 10},  // decimal, not octal or hexadecimal
        {L"123456789", 0x23456789},  // low 32 bits of a longer number
        {L"", 0},
        {L"xyz", 0},
        {L"-5", 0},
        {nullptr, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HexStringToInt(c.text), c.value) << (c.text ? WideToUtf8(c.text) : "(null)");
}

// Window handles travel as IntToHexString((int)(INT_PTR)hwnd) and come back as
// (HWND)(INT_PTR)HexStringToInt(text). Windows keeps 32 significant bits in a
// handle and sign-extends them in a 64-bit process, so a handle with bit 31 set
// must come back sign-extended (a UINT_PTR cast would break it).
TEST(HexText, WindowHandlesSurviveTheRoundTrip)
{
    const struct {
        int bits;
        const wchar_t* text;
    } cases[] = {
        {0x00010062, L"10062"},
        {0x7FFF1234, L"7FFF1234"},
        {static_cast<int>(0x80001234u), L"80001234"},
        {static_cast<int>(0xFFFF0010u), L"FFFF0010"},
    };
    for (const auto& c : cases) {
        // In a 64-bit process 0x80001234 becomes the handle 0xFFFFFFFF80001234. The cast to int
        // drops the upper half, the text is 80001234, and widening the negative int on the way
        // back restores the upper half.
        const HWND handle = reinterpret_cast<HWND>(static_cast<INT_PTR>(c.bits));
        const std::wstring text = IntToHexString(static_cast<int>(reinterpret_cast<INT_PTR>(handle)));
        EXPECT_EQ(text, c.text);
        const HWND back = reinterpret_cast<HWND>(static_cast<INT_PTR>(HexStringToInt(text.c_str())));
        EXPECT_EQ(back, handle) << WideToUtf8(c.text);
    }
}

TEST(HexText, EncodeAndDecode)
{
    // All byte values take part, so a null byte must not end the text and bytes above 0x7F must
    // not be sign-extended. Two digits per byte make 512 characters.
    std::string allBytes;
    for (int i = 0; i < 256; ++i)
        allBytes += static_cast<char>(i);
    const std::string encoded = EncodeHexText(allBytes);
    ASSERT_EQ(encoded.size(), 512u);
    EXPECT_EQ(encoded.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(DecodeHexText(encoded), allBytes);
    EXPECT_EQ(EncodeHexText(""), "");
    // Bad input gives nothing at all, not the part before the fault: ABC does not yield the byte
    // AB. An empty result therefore does not tell bad input from empty input.
    for (const char* bad : {"", "ABC", "G0", "0 "})
        EXPECT_EQ(DecodeHexText(bad), "") << bad;
}

TEST(GuidText, FormatAndUniqueness)
{
    // RFC 4122 random GUIDs: version nibble 4, variant 8..B.
    const std::regex format("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$");
    // A set keeps equal texts once, so 1000 entries at the end mean that no GUID came twice.
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        const std::string guid = CreateGuidString();
        ASSERT_TRUE(std::regex_match(guid, format)) << guid;
        seen.insert(guid);
    }
    EXPECT_EQ(seen.size(), 1000u);
}

TEST(SplitString, DropsEmptyPiecesAndAppends)
{
    // The separator is matched as a whole, so the single & in b&c stays when splitting at &&. An
    // empty separator gives the text as one piece.
    const struct {
        const wchar_t* text;
        const wchar_t* separator;
        std::vector<std::wstring> pieces;
    } cases[] = {
        {L"a;;b", L";", {L"a", L"b"}},        {L";a;", L";", {L"a"}},  {L"", L";", {}}, {L";;", L";", {}},
        {L"a&&b&c&&", L"&&", {L"a", L"b&c"}}, {L"abc", L"", {L"abc"}},
    };
    for (const auto& c : cases) {
        std::vector<std::wstring> pieces;
        EXPECT_EQ(SplitString(c.text, c.separator, pieces), static_cast<int>(c.pieces.size()));
        EXPECT_EQ(pieces, c.pieces) << WideToUtf8(c.text);
    }
    // The result is the size of the whole list, not the number of pieces added: one entry already
    // there plus two new ones gives 3.
    std::vector<std::wstring> list = {L"x"};
    EXPECT_EQ(SplitString(L"a;b", L";", list), 3);
    EXPECT_EQ(list, (std::vector<std::wstring>{L"x", L"a", L"b"}));
}

TEST(AddPathBackslash, AppendsOnlyWhenMissing)
{
    // A final forward slash counts as an ending too. Empty text stays empty, since a lone
    // backslash would name the root of the current drive.
    const struct {
        const wchar_t* in;
        const wchar_t* out;
    } cases[] = {
        {L"C:\\dir", L"C:\\dir\\"},
        {L"C:\\dir\\", L"C:\\dir\\"},
        {L"a/", L"a/"},
        {L"", L""},
    };
    for (const auto& c : cases) {
        std::wstring path = c.in;
        AddPathBackslash(path);
        EXPECT_EQ(path, c.out);
    }
}

TEST(Versions, CompareVersion)
{
    // The result is 1 if the first version is higher, 2 if the second is, 0 if they are equal and
    // -1 if they differ in their number of parts. Parts compare as numbers, so 10 is above 9, and
    // a part too long for an integer still counts as large.
    const struct {
        const wchar_t* first;
        const wchar_t* second;
        int result;
    } cases[] = {
        {L"1.2.10", L"1.2.9", 1},
        {L"1.2.9", L"1.2.10", 2},
        {L"1.2", L"1.2.0", -1},
        {L"2.0.0.1", L"2.0.0.1", 0},
        {L"10", L"9", 1},
        {L"1..2", L"1.0.2", 0},  // an empty part counts as 0
        {L"1.2.", L"1.2.0", 0},  // a final dot ends an empty part
        {L"a.b", L"0.0", 0},  // non-numeric parts do not throw
        {L"1.3x", L"1.3", 0},  // digits up to the first other character
        {L"1.99999999999999999999", L"1.2", 1},
        {L"", L"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CompareVersion(c.first, c.second), c.result) << WideToUtf8(c.first) << " vs " << WideToUtf8(c.second);
}

TEST(Versions, NumberAndTextForms)
{
    const struct {
        const wchar_t* text;
        int number;
    } cases[] = {
        {L"1.2.3.4", 1020304},
        {L"0.0.0.0", 0},
        {L"10.0.0.1", 10000001},
        {L"2147.48.36.47", INT_MAX},
        {L"2148.0.0.0", -1},  // beyond int
        {L"1.2.3", -1},
        {L"1.2.3.4.5", -1},
        {L"", -1},
        {L"a.b.c.d", -1},
        {L"1.2.3.4 ", -1},
        {L"1..3.4", -1},
        {L"-1.2.3.4", -1},
        {nullptr, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VersionStringToNumber(c.text), c.number) << (c.text ? WideToUtf8(c.text) : "(null)");
    for (const wchar_t* text : {L"1.2.3.4", L"0.0.0.0", L"10.0.0.1", L"3.99.0.7"})
        EXPECT_EQ(VersionNumberToString(VersionStringToNumber(text)), text);
}

TEST(StringToInt, ReadsLeadingDecimal)
{
    // Leading blanks are skipped and reading stops at the first character that is no digit. A
    // number outside the range of int is a failure here, not clamped.
    const struct {
        const wchar_t* text;
        bool ok;
        int value;
    } cases[] = {
        {L"42", true, 42},
        {L"  42", true, 42},
        {L"-7", true, -7},
        {L"12abc", true, 12},
        {L"2147483647", true, INT_MAX},
        {L"-2147483648", true, INT_MIN},
        {L"2147483648", false, 0},
        {L"-2147483649", false, 0},
        {L"abc", false, 0},
        {L"", false, 0},
        {L" ", false, 0},
        {L"-", false, 0},
        {nullptr, false, 0},
    };
    for (const auto& c : cases) {
        // The start value differs from the expected results, so the second check shows that a
        // failed call leaves the caller's variable untouched.
        int value = 12345;
        EXPECT_EQ(StringToInt(c.text, value), c.ok) << (c.text ? WideToUtf8(c.text) : "(null)");
        EXPECT_EQ(value, c.ok ? c.value : 12345);
    }
}

TEST(StringUtils, LeadingDecimalIntReadsAsAtoiWithTheRangeClamped)
{
    // There is no failure flag here: text without a leading number gives 0, just like "0" itself.
    // Numbers out of range stop at the nearest limit, so 2147483648, which StringToInt refuses,
    // gives INT_MAX.
    const struct {
        const char* text;
        int value;
    } cases[] = {{"42", 42},
                 {"  \t-17px", -17},
                 {"+8", 8},
                 {"", 0},
                 {"abc", 0},
                 {"- 5", 0},
                 {"2147483647", INT_MAX},
                 {"2147483648", INT_MAX},
                 {"-2147483648", INT_MIN},
                 {"-99999999999999999999999", INT_MIN},
                 {"99999999999999999999999", INT_MAX}};
    for (const auto& c : cases)
        EXPECT_EQ(c.value, LeadingDecimalInt(c.text)) << c.text;
}
