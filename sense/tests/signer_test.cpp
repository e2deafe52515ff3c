// Face provider 1's request signing against the host's base64, openssl dgst
// and date commands.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "sense/core/base64.h"
#include "sense/tests/core_fixture.h"
#include "sense/core/face_signer.h"

namespace {

// Copies the bytes unchanged, so a trailing newline in a fixture file would make the comparisons
// below fail.
std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Each step feeds the next: image, base64, body, digest, string to sign, signature. Each result is
// compared on its own, so the first failure shows which step broke.
TEST(FaceSigner, BodyDigestAndSignatureMatchOpenssl)
{
    const auto image = sensetest::ReadBytes(sensetest::FixturePath("image.bin"));
    // 1000 is 3 x 333 + 1, so the encoded image also ends in "==" padding.
    ASSERT_EQ(image.size(), 1000u) << "fixture step did not run";
    const std::string b64 = sense::Base64Encode(image.data(), image.size());
    EXPECT_EQ(b64, sensetest::Value("B64"));
    const std::string body = sense::BuildFaceRequestBody(b64);
    EXPECT_EQ(body, Text(sensetest::ReadBytes(sensetest::FixturePath("body.txt"))));
    const std::string md5 = sense::Md5Base64(body);
    EXPECT_EQ(md5, sensetest::Value("MD5"));
    // An HTTP date contains a comma, spaces and colons, so this list is separated by '|'.
    const std::string date = sensetest::SplitList(sensetest::Value("DATES"), '|').at(0);
    const std::string sts =
        sense::BuildFaceStringToSign(md5, date, Text(sensetest::ReadBytes(sensetest::FixturePath("path.txt"))));
    EXPECT_EQ(sts, Text(sensetest::ReadBytes(sensetest::FixturePath("sts.txt"))));
    EXPECT_EQ(sense::HmacSha1Base64(Text(sensetest::ReadBytes(sensetest::FixturePath("secret.txt"))), sts),
              sensetest::Value("SIG"));
}

TEST(FaceSigner, HttpDatesMatchTheDateCommand)
{
    const auto seconds = sensetest::SplitList(sensetest::Value("SECONDS"));
    const auto dates = sensetest::SplitList(sensetest::Value("DATES"), '|');
    // The loop indexes dates by the position in seconds, so the sizes must match first. The check
    // for an empty list keeps the test from passing without comparing anything.
    ASSERT_EQ(seconds.size(), dates.size());
    ASSERT_FALSE(seconds.empty());
    for (size_t i = 0; i < seconds.size(); ++i)
        EXPECT_EQ(sense::FormatHttpDate(std::atoll(seconds[i].c_str())), dates[i]);
}

TEST(FaceSigner, RequestTimeFollowsTheTicksSinceConfiguration)
{
    // The request time is t plus the ticks passed since configuration, as an unsigned 32-bit
    // difference. In the last case 256 ticks lead up to the wrap and 100 follow it, giving 356.
    const int64_t t = 1700000000000LL;
    bool equal = false;
    // Configured 5000 ms before the request.
    EXPECT_EQ(sense::FaceRequestTimeMs(t, 105000, 100000, &equal) / 1000, (t + 5000) / 1000);
    EXPECT_FALSE(equal);
    // Same tick: same date for two requests, and the "no time passed" flag.
    EXPECT_EQ(sense::FaceRequestTimeMs(t, 7, 7, &equal), t);
    EXPECT_TRUE(equal);
    // The tick count wrapped between configuration and request.
    EXPECT_EQ(sense::FaceRequestTimeMs(t, 100, 0xFFFFFF00u, &equal), t + 356);
}

TEST(Base64, PaddingCases)
{
    // Lengths 1, 2 and 3 cover both kinds of padding and none. The last row has bytes above 0x7F,
    // which would be negative as signed char, and yields '/' characters.
    const char* cases[][2] = {{"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
                              {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xff\xfe\xfd", "//79"}};
    for (const auto& c : cases)
        EXPECT_EQ(sense::Base64Encode(std::string(c[0])), c[1]);
}

}  // namespace
