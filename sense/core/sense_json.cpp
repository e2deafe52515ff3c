/*
 * Reads JSON texts into plain structures and numbers, checking types so that odd input ends in a
 * default value. ParseJsonText turns a text into a tree and catches what jsoncpp throws; Member
 * then walks the tree and answers a missing step with a null value, so lookups can be nested
 * without checks in between. The type is tested at the end of such a chain, by ReadText, ReadInt
 * or TruncateToInt. The functions keep no state between calls apart from that constant null.
 */
#include "sense/core/sense_json.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

#include <json/reader.h>

namespace sense {
namespace {

// The result refers into `object` or to the static null, so the tree must outlive it. The object
// check comes first because jsoncpp's find throws on a value such as an array.
const Json::Value& Member(const Json::Value& object, const char* key)
{
    static const Json::Value kNull;
    if (!object.isObject())
        return kNull;
    const Json::Value* found = object.find(key, key + std::char_traits<char>::length(key));
    return found ? *found : kNull;
}

const Json::Value& AliSettings(const Json::Value& root) { return Member(Member(root, "data"), "AliConfigdata"); }

// An integer member that fits an int; false for any other value.
bool ReadInt(const Json::Value& object, const char* key, int& value)
{
    const Json::Value& v = Member(object, key);
    // isInt also takes a real without a fraction: 3.0 reads as 3, while 2.5 and "2" are refused
    // and leave `value` untouched.
    if (!v.isInt())
        return false;
    value = v.asInt();
    return true;
}

// A number converted to int with its fraction dropped, clamped to the int range.
int TruncateToInt(const Json::Value& v)
{
    if (!v.isNumeric())
        return 0;
    double d = v.asDouble();
    if (std::isnan(d))
        return 0;
    // The range is tested before the cast, since converting an out-of-range double to int is
    // undefined. 12.9 gives 12 and 1e12 gives the largest int.
    if (d >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (d <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(d);
}

}  // namespace

bool ParseJsonText(const std::string& text, Json::Value& root)
{
    root = Json::Value();
    try {
        Json::CharReaderBuilder builder;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        std::string errors;
        if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) {
            // A failed parse can leave a partial tree behind, so it is dropped.
            root = Json::Value();
            return false;
        }
        return true;
    } catch (...) {
        root = Json::Value();
        return false;
    }
}

int ReadProviderNumber(const Json::Value& root)
{
    const Json::Value& v = Member(Member(root, "data"), "CurrentConfing");
    std::string text;
    if (v.isString())
        text = v.asString();
    else if (v.isInt64())
        text = std::to_string(v.asInt64());
    else if (v.isUInt64())
        text = std::to_string(v.asUInt64());
    else if (v.isDouble())
        text = std::to_string(v.asDouble());
    // atoi without its undefined result for out-of-range texts.
    long long n = std::strtoll(text.c_str(), nullptr, 10);
    // strtoll saturates on huge texts and this check turns them into 0, as with "99999999999". A
    // real arrives as "2.700000" and stops at the point, giving 2.
    if (n > std::numeric_limits<int>::max() || n < std::numeric_limits<int>::min())
        return 0;
    return static_cast<int>(n);
}

std::string ReadText(const Json::Value& object, const char* key)
{
    const Json::Value& v = Member(object, key);
    return v.isString() ? v.asString() : std::string();
}

// True says only that the text was JSON: members that are missing or of another type come out as
// "" or 0, so the caller has to check the values.
bool ParseAliFaceConfig(const std::string& text, AliFaceConfig& config)
{
    Json::Value root;
    if (!ParseJsonText(text, root))
        return false;
    const Json::Value& ali = AliSettings(root);
    config.accessKeyId = ReadText(ali, "AccessKeyId");
    config.accessKeySecret = ReadText(ali, "AccessKeySecret");
    config.url = ReadText(ali, "Url");
    config.path = ReadText(ali, "path");
    const Json::Value& ts = Member(root, "timestamp");
    config.timestampMs = ts.isInt64() ? ts.asInt64() : 0;
    return true;
}

bool ParseAliSpeechConfig(const std::string& text, AliSpeechConfig& config)
{
    Json::Value root;
    if (!ParseJsonText(text, root))
        return false;
    const Json::Value& ali = AliSettings(root);
    config.appKey = ReadText(ali, "AppKey");
    config.appToken = ReadText(ali, "AppToken");
    config.url = ReadText(ali, "Url");
    return true;
}

bool ParseAliFaceAnswer(const std::string& text, int& errorCode, int& faceCount)
{
    Json::Value root;
    // Set before parsing, so a false return still leaves defined values: -1 and no faces.
    errorCode = -1;
    faceCount = 0;
    if (!ParseJsonText(text, root) || !root.isObject())
        return false;
    int code = 0;
    if (!ReadInt(root, "errno", code))
        return false;
    errorCode = code;
    if (!ReadInt(root, "face_num", faceCount))
        faceCount = 0;
    return true;
}

void ParseBaiduDetectAnswer(const Json::Value& answer, int& errorCode, int& faceCount, std::vector<FaceBox>& faces)
{
    faces.clear();
    errorCode = TruncateToInt(Member(answer, "error_code"));
    const Json::Value& result = Member(answer, "result");
    // The count comes from its own member, not from the list, so it can differ from faces.size().
    faceCount = TruncateToInt(Member(result, "face_num"));
    const Json::Value& list = Member(result, "face_list");
    if (!list.isArray())
        return;
    for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
        const Json::Value& location = Member(list[i], "location");
        if (!location.isObject())
            continue;
        FaceBox box;
        box.left = TruncateToInt(Member(location, "left"));
        box.top = TruncateToInt(Member(location, "top"));
        box.height = TruncateToInt(Member(location, "height"));
        box.width = TruncateToInt(Member(location, "width"));
        faces.push_back(box);
    }
}

bool ParseAsrAnswer(const std::string& text, std::string& result)
{
    Json::Value root;
    // Cleared first, so a failed parse does not leave the text of an earlier answer.
    result.clear();
    if (!ParseJsonText(text, root))
        return false;
    result = ReadText(root, "result");
    return true;
}

}  // namespace sense
