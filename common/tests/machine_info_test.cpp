#include "common/machine_info.h"

#include <cstring>
#include <cwctype>
#include <string>

#include <gtest/gtest.h>

#include "common/string_utils.h"
#include "tests/support/test_env.h"

namespace {

// An identify block with `text` stored from `firstWord` on, two characters per
// word with the first character in the word's high byte, as drives send it.
void PutIdentifyText(unsigned char* block, int firstWord, const char* text)
{
    for (size_t i = 0; text[i]; ++i)
        block[2 * firstWord + (i ^ 1)] = static_cast<unsigned char>(text[i]);
}

}  // namespace

TEST(CMachineInfo, FormatsMacAddress)
{
    const struct {
        unsigned char bytes[6];
        size_t length;
        const wchar_t* text;
    } cases[] = {
        {{0x00, 0x1A, 0x2B, 0x03, 0x4D, 0x5E}, 6, L"0-1A-2B-3-4D-5E"},
        {{0xFF, 0xEE, 0x0A, 0x10, 0x00, 0x01}, 6, L"FF-EE-A-10-0-1"},
        {{0x00, 0x1A, 0x2B, 0x03, 0x4D, 0x5E}, 5, L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CMachineInfo::FormatMacAddress(c.bytes, c.length), c.text);
}

TEST(CMachineInfo, ReadsIdentifyText)
{
    unsigned char block[512];
    std::memset(block, ' ', sizeof(block));
    PutIdentifyText(block, 27, "WDC WD10EZEX-00BN5A0                    ");  // 40 characters
    PutIdentifyText(block, 10, "     WD-WCC3F1234567");  // 20, leading blanks
    wchar_t model[CMachineInfo::kModelChars];
    wchar_t serial[CMachineInfo::kSerialChars];
    CMachineInfo::IdentifyText(block, 27, 46, model);
    CMachineInfo::IdentifyText(block, 10, 19, serial);
    EXPECT_STREQ(model, L"WDC WD10EZEX-00BN5A0");
    EXPECT_STREQ(serial, L"WD-WCC3F1234567");

    // Only blanks: empty, and trimming stops at the start of the text.
    std::memset(block, ' ', sizeof(block));
    CMachineInfo::IdentifyText(block, 27, 46, model);
    EXPECT_STREQ(model, L"");
    // A full field without blanks keeps all 40 characters.
    PutIdentifyText(block, 27, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd");
    CMachineInfo::IdentifyText(block, 27, 46, model);
    EXPECT_STREQ(model, L"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd");
}

TEST(CMachineInfo, AnswersUnderWine)
{
    CMachineInfo info;
    // The test build is 64-bit; a 32-bit build on 64-bit Windows gets "64" too.
    EXPECT_EQ(info.GetSystemBitsNumber(), 64);
    EXPECT_EQ(info.GetSystemBits(), L"64");

    // Wine lists the host's adapters (or none): empty, or one of the host's addresses.
    const std::string mac = WideToUtf8(info.GetMacAddress().c_str());
    if (!mac.empty()) {
        const std::string hostMacs = "," + vanetest::FixtureValue("HOST_MACS") + ",";
        EXPECT_NE(hostMacs.find("," + mac + ","), std::string::npos) << mac << " not in " << hostMacs;
    }

    // The physical disk cannot be opened under Wine: false, and both texts empty.
    wchar_t model[CMachineInfo::kModelChars];
    wchar_t serial[CMachineInfo::kSerialChars];
    wmemset(model, L'?', CMachineInfo::kModelChars);
    wmemset(serial, L'?', CMachineInfo::kSerialChars);
    if (!info.GetDiskModelAndSerial(model, serial)) {
        EXPECT_STREQ(model, L"");
        EXPECT_STREQ(serial, L"");
    } else {
        EXPECT_LT(wcslen(model), CMachineInfo::kModelChars);
        EXPECT_LT(wcslen(serial), CMachineInfo::kSerialChars);
    }
}
