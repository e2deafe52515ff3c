/*
 * Turns cJSON items into plain integers, ids and texts without ever reporting a wrong type, except
 * that ReadJsonId refuses values out of range. The key forms look the item up and pass it on, and
 * a missing key gives a null item that fails every cJSON type test and so reads as 0 or "".
 */
#include "webapi/answer_json.h"

#include <cjson/cJSON.h>

#include <climits>
#include <cstdlib>

#include "common/string_utils.h"

int ReadJsonInt(const cJSON* item)
{
    if (cJSON_IsString(item) && item->valuestring && item->valuestring[0])
        return LeadingDecimalInt(item->valuestring);
    if (cJSON_IsNumber(item)) {
        double value = item->valuedouble;
        // Clamping comes before the cast, because converting a double outside the int range is
        // undefined.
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

long long ReadJsonInt64(const cJSON* item)
{
    if (cJSON_IsString(item) && item->valuestring && item->valuestring[0])
        return std::strtoll(item->valuestring, nullptr, 10);  // clamps to the range itself
    if (cJSON_IsNumber(item)) {
        const double value = item->valuedouble;
        // As a double this literal rounds up to 2^63, so every value below it fits the cast.
        if (value >= 9223372036854775807.0)
            return LLONG_MAX;
        if (value <= -9223372036854775807.0)
            return LLONG_MIN;
        return static_cast<long long>(value);
    }
    if (cJSON_IsTrue(item))
        return 1;
    return 0;
}

long long ReadJsonInt64Key(const cJSON* object, const char* key)
{
    return ReadJsonInt64(cJSON_GetObjectItem(object, key));
}

bool ReadJsonId(const cJSON* item, uint32_t& id)
{
    const long long value = ReadJsonInt64(item);
    // Numbers clamped by ReadJsonInt64 fail this test too, while a missing item passes as id 0.
    if (value < -2147483648LL || value > 4294967295LL)
        return false;
    id = static_cast<uint32_t>(value);  // the signed form wraps to the same id
    return true;
}

std::string ReadJsonTextKey(const cJSON* object, const char* key)
{
    const cJSON* item = cJSON_GetObjectItem(object, key);
    if (cJSON_IsString(item) && item->valuestring)
        return item->valuestring;
    return std::string();
}
