/*
 * Formats Unix seconds as an HTTP date and reads a file's last-write time in the same unit.
 * Formatting splits the count into days and seconds of the day, turns the day number into a
 * calendar date by integer arithmetic, and uses fixed English names, so neither locale nor time
 * zone matters.
 */
#include "common/time_utils.h"

#include <windows.h>

#include <cstdio>

#include "platform/glog/glog.h"
#include "common/string_utils.h"

namespace {

const char* const kDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

constexpr int64_t kSecondsPerDay = 86400;
// FILETIME counts 100 ns units since 1601-01-01; this many of them lie before 1970.
constexpr int64_t kFileTimeAt1970 = 116444736000000000LL;
constexpr int64_t kFileTimeUnitsPerSecond = 10000000;

struct CCivilDate {
    int64_t year;
    unsigned month;  // 1..12
    unsigned day;  // 1..31
};

// Proleptic Gregorian date of a day number counted from 1970-01-01.
CCivilDate CivilFromDays(int64_t days)
{
    days += 719468;  // count from 0000-03-01
    // Division truncates toward zero, so negative days are shifted first: -1 gives era -1, not 0.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
    // Takes out the leap days before dividing by 365. 1970-01-01 has day of era 135080: (135080 -
    // 92 + 3 - 0) / 365 = 369, and with era 4 the March-based year is 1969; January then adds one.
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;  // 0 = March
    CCivilDate date;
    date.day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    date.month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    date.year = static_cast<int64_t>(yearOfEra) + era * 400 + (date.month <= 2 ? 1 : 0);
    return date;
}

}  // namespace

std::string FormatHttpDate(int64_t secondsSince1970)
{
    int64_t days = secondsSince1970 / kSecondsPerDay;
    int64_t secondOfDay = secondsSince1970 % kSecondsPerDay;
    // Keeps the time of day within 0..86399: -1 becomes day -1 at 23:59:59.
    if (secondOfDay < 0) {
        secondOfDay += kSecondsPerDay;
        --days;
    }
    const CCivilDate date = CivilFromDays(days);
    // Adding 11 keeps the sum positive for days before 1970: day -1 gives 10 % 7 = 3, Wednesday.
    const int64_t weekday = ((days % 7) + 11) % 7;  // 1970-01-01 was a Thursday (4)
    char text[64];
    snprintf(text, sizeof(text), "%s, %02u %s %04lld %02d:%02d:%02d GMT", kDayNames[weekday], date.day,
             kMonthNames[date.month - 1], static_cast<long long>(date.year), static_cast<int>(secondOfDay / 3600),
             static_cast<int>(secondOfDay % 3600 / 60), static_cast<int>(secondOfDay % 60));
    return text;
}

bool GetFileModifyTime(const std::wstring& path, int64_t& secondsSince1970)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
        // Saved before the log call, whose own work could change the last error.
        const unsigned long error = GetLastError();
        GLog::InfoLogFmt("GetFileModifyTime: cannot read attributes, path=%s, error=%lu", WStringToUtf8(path).c_str(),
                         error);
        return false;
    }
    const uint64_t ticks =
        (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
    secondsSince1970 = (static_cast<int64_t>(ticks) - kFileTimeAt1970) / kFileTimeUnitsPerSecond;
    return true;
}
