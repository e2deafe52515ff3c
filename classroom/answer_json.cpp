/*
 * Reads integers and texts from cJSON items, accepting numbers sent as strings. The key readers
 * look an item up first; a value of an unsuitable type gives 0 or an empty text.
 */
#include "classroom/answer_json.h"

#include <cjson/cJSON.h>

#include <climits>
#include <cstdlib>

namespace {

int ClampToInt(long long value)
{
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

// Skips leading blanks, takes one sign and stops at the first non-digit: " -12ab" gives -12, "abc"
// gives 0.
int ParseDecimal(const char* text)
{
    while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    long long value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        // Stopping here keeps long digit strings from overflowing. 2147483648 itself passes, as
        // its negative is INT_MIN.
        if (value > static_cast<long long>(INT_MAX) + 1)
            break;  // already out of range; the clamp decides
    }
    return ClampToInt(negative ? -value : value);
}

}  // namespace

int ReadJsonInt(const cJSON* item)
{
    if (cJSON_IsString(item) && item->valuestring && item->valuestring[0])
        return ParseDecimal(item->valuestring);
    if (cJSON_IsNumber(item)) {
        // The range is checked first because casting an out-of-range double to int is undefined;
        // fractions are cut towards zero.
        double value = item->valuedouble;
        if (value >= static_cast<double>(INT_MAX))
            return INT_MAX;
        if (value <= static_cast<double>(INT_MIN))
            return INT_MIN;
        return static_cast<int>(value);
    }
    if (cJSON_IsTrue(item))
        return 1;
    return 0;
}

int ReadJsonIntKey(const cJSON* object, const char* key) { return ReadJsonInt(cJSON_GetObjectItem(object, key)); }

std::string ReadJsonTextKey(const cJSON* object, const char* key)
{
    const cJSON* item = cJSON_GetObjectItem(object, key);
    if (cJSON_IsString(item) && item->valuestring)
        return item->valuestring;
    return std::string();
}
