// The JSON texts of the plug-in: its configuration and the cloud services'
// answers. Every value's type is checked before it is read, so no text from
// the host or a server can make jsoncpp throw.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <json/value.h>

namespace sense {

// Parses `text`; false (and a null root) when it is not JSON.
bool ParseJsonText(const std::string& text, Json::Value& root);

// "data"."CurrentConfing" read as text and converted as atoi does: "2" and 2
// give 2, a missing key or another type 0.
int ReadProviderNumber(const Json::Value& root);

// Member `key` of `object` when both are what they should be; "" otherwise.
std::string ReadText(const Json::Value& object, const char* key);

struct AliFaceConfig {
    std::string accessKeyId;
    std::string accessKeySecret;
    std::string url;
    std::string path;
    int64_t timestampMs = 0;
};

struct AliSpeechConfig {
    std::string appKey;
    std::string appToken;
    std::string url;
};

// From "data"."AliConfigdata" (and the top-level "timestamp"); false when the
// text is not JSON, in which case `config` is left as it was.
bool ParseAliFaceConfig(const std::string& text, AliFaceConfig& config);
bool ParseAliSpeechConfig(const std::string& text, AliSpeechConfig& config);

// A face answer of provider 1: "errno" and "face_num" as ints. False when the
// text is not a JSON object or "errno" is not an integer; a missing or
// non-integer "face_num" counts as 0.
bool ParseAliFaceAnswer(const std::string& text, int& errorCode, int& faceCount);

struct FaceBox {
    int left = 0;
    int top = 0;
    int height = 0;
    int width = 0;
};

// A detection answer of provider 2: "error_code", "result"."face_num" and the
// "location" of each "result"."face_list" entry (fractions dropped). Entries
// without a location object are skipped.
void ParseBaiduDetectAnswer(const Json::Value& answer, int& errorCode, int& faceCount, std::vector<FaceBox>& faces);

// A speech answer: "result" as text. False when the text is not JSON; the
// result is "" when "result" is missing or not a text.
bool ParseAsrAnswer(const std::string& text, std::string& result);

}  // namespace sense
