/*
 * Builds the parts of a signed POST: the JSON body, the request time, its HTTP date and the
 * newline-joined text to sign. The functions share no state and hand plain values on to each other
 * through the caller. BuildFaceStringToSign takes the digest and the date as finished text, so
 * both must exist before it is called.
 */
#include "sense/core/face_signer.h"

#include <cstdio>

#include <json/value.h>
#include <json/writer.h>

namespace sense {

std::string BuildFaceRequestBody(const std::string& base64Jpeg)
{
    Json::Value body(Json::objectValue);
    body["content"] = base64Jpeg;
    body["type"] = 1;
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
    Json::StyledWriter writer;
    return writer.write(body);
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
}

int64_t FaceRequestTimeMs(int64_t timestampMs, uint32_t nowTick, uint32_t configTick, bool* ticksEqual)
{
    // Unsigned subtraction survives one wrap of the counter: now 5 and configured at 0xFFFFFFFB
    // give 10.
    const uint32_t diff = nowTick - configTick;
    if (ticksEqual)
        *ticksEqual = diff == 0;
    return timestampMs + diff;
}

std::string FormatHttpDate(int64_t seconds)
{
    static const char* const kDays[7] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
    static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    // C++ division rounds toward zero, so times before 1970 are moved to the day below: -1 becomes
    // day -1 with rest 86399, "Wed, 31 Dec 1969 23:59:59 GMT".
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    const int weekday = static_cast<int>(((days % 7) + 7) % 7);
    // Civil date from a day count (proleptic Gregorian calendar).
    int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March here, which puts the leap day at the end of the year. Day 0 gives
    // doy 306 and mp 10, so January; the year then needs the extra 1 to reach 1970.
    const int64_t mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    char text[64];
    std::snprintf(text, sizeof(text), "%s, %02d %s %04lld %02d:%02d:%02d GMT", kDays[weekday], day, kMonths[month - 1],
                  static_cast<long long>(year), static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
                  static_cast<int>(rest % 60));
    return text;
}

std::string BuildFaceStringToSign(const std::string& bodyMd5Base64, const std::string& date, const std::string& path)
{
    return "POST\napplication/json\n" + bodyMd5Base64 + "\napplication/json\n" + date + "\n" + path;
}

}  // namespace sense
