// Reading the configuration and the services' answers: values of the wrong
// type never throw and give the documented fallbacks.
#include <gtest/gtest.h>

#include "sense/core/sense_json.h"

namespace {

// The rows show how loose the input may be. A string is read as a number up to its first other
// character, so " 1x" gives 1, and 2.9 is cut to 2. A missing key, a wrong type at any level, or a
// string too large for an int such as "99999999999999" gives 0.
TEST(SenseJson, ProviderNumber)
{
    const struct {
        const char* text;
        int expected;
    } cases[] = {
        {R"({"data":{"CurrentConfing":"2"}})", 2},
        {R"({"data":{"CurrentConfing":2}})", 2},
        {R"({"data":{"CurrentConfing":" 1x"}})", 1},
        {R"({"data":{"CurrentConfing":2.9}})", 2},
        {R"({"data":{}})", 0},
        {R"({"data":"text"})", 0},
        {R"({"data":{"CurrentConfing":{"a":1}}})", 0},
        {R"({"data":{"CurrentConfing":"99999999999999"}})", 0},
        {R"([1,2])", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Json::Value root;
        ASSERT_TRUE(sense::ParseJsonText(c.text, root));
        EXPECT_EQ(sense::ReadProviderNumber(root), c.expected);
    }
    Json::Value root;
    EXPECT_FALSE(sense::ParseJsonText("{not json", root));
}

TEST(SenseJson, AliConfigurations)
{
    // One text serves both parsers. Each takes its own keys from AliConfigdata, and the timestamp
    // comes from the root, beside "data" and not inside it.
    const std::string text = R"({"data":{"CurrentConfing":"1","AliConfigdata":{"AccessKeyId":"id",
        "AccessKeySecret":"secret","Url":"https://127.0.0.1:1/face","path":"/face","AppKey":"k",
        "AppToken":"tok"}},"timestamp":1700000000000})";
    sense::AliFaceConfig face;
    ASSERT_TRUE(sense::ParseAliFaceConfig(text, face));
    EXPECT_EQ(face.accessKeyId, "id");
    EXPECT_EQ(face.accessKeySecret, "secret");
    EXPECT_EQ(face.url, "https://127.0.0.1:1/face");
    EXPECT_EQ(face.path, "/face");
    // Milliseconds since 1970 do not fit in 32 bits, so this value also checks that the timestamp
    // is read as a 64-bit number.
    EXPECT_EQ(face.timestampMs, 1700000000000LL);
    sense::AliSpeechConfig speech;
    ASSERT_TRUE(sense::ParseAliSpeechConfig(text, speech));
    EXPECT_EQ(speech.appKey, "k");
    EXPECT_EQ(speech.appToken, "tok");
    // Not JSON: the previous values stay.
    EXPECT_FALSE(sense::ParseAliFaceConfig("garbage", face));
    EXPECT_EQ(face.accessKeyId, "id");
    // Wrong types read as empty.
    ASSERT_TRUE(sense::ParseAliFaceConfig(R"({"data":{"AliConfigdata":{"AccessKeyId":5}},"timestamp":"x"})", face));
    // face still held "id" and 1700000000000 from the first parse. Valid JSON with unusable values
    // therefore overwrites old fields, while text that is not JSON leaves them alone.
    EXPECT_EQ(face.accessKeyId, "");
    EXPECT_EQ(face.timestampMs, 0);
}

TEST(SenseJson, FaceAnswersOfProviderOne)
{
    // The return value depends on errno: without a readable one the answer is rejected with code
    // -1 and no faces, even if face_num is good. A bad face_num alone just counts as 0. 1e30 does
    // not fit an int and is treated like a wrong type, not clamped.
    const struct {
        const char* text;
        bool ok;
        int code, faces;
    } cases[] = {
        {R"({"errno":0,"err_msg":"","request_id":"r","face_num":2,"face_rect":[1,2,3,4]})", true, 0, 2},
        {R"({"errno":1001,"err_msg":"bad"})", true, 1001, 0},
        {R"({"errno":"x","face_num":2})", false, -1, 0},
        {R"({"errno":0,"face_num":"2"})", true, 0, 0},
        {R"({"errno":1e30})", false, -1, 0},
        {"<html>502</html>", false, -1, 0},
        {"[0]", false, -1, 0},
        {"", false, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // No row expects 7, so an output the parser left unset would fail the checks below.
        int code = 7, faces = 7;
        EXPECT_EQ(sense::ParseAliFaceAnswer(c.text, code, faces), c.ok);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(faces, c.faces);
    }
}

TEST(SenseJson, DetectionAnswersOfProviderTwo)
{
    Json::Value answer;
    // The second list entry has a string as its location and is skipped, so faces[1] below is the
    // third entry of the list.
    ASSERT_TRUE(sense::ParseJsonText(R"({"error_code":0,"error_msg":"SUCCESS","result":{"face_num":2,
        "face_list":[{"location":{"left":10.7,"top":20.2,"width":50,"height":60,"rotation":0}},
                     {"location":"bad"},
                     {"location":{"left":-3.9,"top":1e12,"width":"w","height":7.99}}]}})",
                                     answer));
    int code = -1, count = -1;
    std::vector<sense::FaceBox> faces;
    sense::ParseBaiduDetectAnswer(answer, code, count, faces);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(count, 2);
    ASSERT_EQ(faces.size(), 2u);
    EXPECT_EQ(faces[0].left, 10);
    EXPECT_EQ(faces[0].top, 20);
    EXPECT_EQ(faces[0].height, 60);
    EXPECT_EQ(faces[0].width, 50);
    // Fractions are cut towards zero: -3.9 becomes -3, not -4, just as 10.7 became 10 above.
    EXPECT_EQ(faces[1].left, -3);
    // A coordinate beyond the int range is clamped, so 1e12 becomes the largest int. The width "w"
    // is not a number and reads as 0.
    EXPECT_EQ(faces[1].top, 2147483647);
    EXPECT_EQ(faces[1].height, 7);
    EXPECT_EQ(faces[1].width, 0);
    ASSERT_TRUE(sense::ParseJsonText(R"({"error_code":222202,"error_msg":"pic not has face","result":null})", answer));
    // faces still holds the two boxes of the previous answer, so this also checks that the list is
    // cleared when result is null.
    sense::ParseBaiduDetectAnswer(answer, code, count, faces);
    EXPECT_EQ(code, 222202);
    EXPECT_TRUE(faces.empty());
}

TEST(SenseJson, SpeechAnswers)
{
    std::string result = "old";
    EXPECT_TRUE(sense::ParseAsrAnswer(R"({"task_id":"t","result":"\u4f60\u597d","status":20000000})", result));
    // These are the UTF-8 bytes of the two escaped characters: U+4F60 is e4 bd a0 and U+597D is e5
    // a5 bd.
    EXPECT_EQ(result, "\xe4\xbd\xa0\xe5\xa5\xbd");
    EXPECT_TRUE(sense::ParseAsrAnswer(R"({"result":""})", result));
    EXPECT_EQ(result, "");
    // An error answer from the service is still JSON, so the parser returns true with an empty
    // text. False is kept for a body that cannot be parsed, as in the last case.
    EXPECT_TRUE(sense::ParseAsrAnswer(R"({"status":40000001,"message":"bad token"})", result));
    EXPECT_EQ(result, "");
    EXPECT_TRUE(sense::ParseAsrAnswer(R"({"result":{"x":1}})", result));
    EXPECT_EQ(result, "");
    EXPECT_FALSE(sense::ParseAsrAnswer("Internal Server Error", result));
    EXPECT_EQ(result, "");
}

}  // namespace
