/*
 * Defines the protocol's key and command names and reads typed values out of parsed JSON objects.
 * The readers look a key up through Find, which yields null for a missing object or key, and then
 * turn text or number into the wanted type. Bad input gives a neutral value such as 0, an empty
 * text or a null handle, so callers get no error to check.
 */
#include "media/process_link_protocol.h"

#include <cjson/cJSON.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "common/string_utils.h"

namespace ProcessLink {

// The extern declarations in the header give these const pointers external linkage; without that
// include each would be private to this file.
const char* const kUid = "UID";
const char* const kCmdType = "cmdType";
const char* const kCmdParam = "cmdParam";

const char* const kShareScreenMaxEncodingSize = "ShareScreenMaxEncodingSize";
const char* const kSetCamera = "SetCamera";
const char* const kRtcLoginInfo = "RtcLoginInfo";
const char* const kJoinRtc = "JoinRtc";
const char* const kLeaveRtc = "LeaveRtc";
const char* const kOpenCamera = "OpenCamera";
const char* const kShareScreen = "ShareScreen";
const char* const kHeartBeat = "HeartBeat";
const char* const kCloseWnd = "CloseWnd";

const char* const kRtcJoined = "RtcJoined";
const char* const kRtcJoinFailed = "RtcJoinFailed";
const char* const kRtcLeft = "RtcLeft";
const char* const kFirstLocalVideoFrame = "FirstLocalVideoFrame";
const char* const kVideoDeviceStateChanged = "VideoDeviceStateChanged";
const char* const kLocalVideoStateChanged = "LocalVideoStateChanged";
const char* const kShareScreenResult = "ShareScreenResult";
const char* const kShowHighmeterResult = "ShowHighmeterResult";

namespace {

const cJSON* Find(const cJSON* object, const char* key)
{
    if (!object || !key || !cJSON_IsObject(object))
        return nullptr;
    // The library's plain lookup ignores letter case, as the protocol wants.
    return cJSON_GetObjectItem(object, key);
}

// An empty text fails here, so the integer readers fall through to their final 0.
bool HasText(const cJSON* item) { return cJSON_IsString(item) && item->valuestring && item->valuestring[0] != '\0'; }

}  // namespace

int ReadInt(const cJSON* object, const char* key)
{
    const cJSON* item = Find(object, key);
    if (!item)
        return 0;
    if (HasText(item)) {
        return LeadingDecimalInt(item->valuestring);
    }
    if (cJSON_IsNumber(item))
        return item->valueint;  // the library saturates it to the int range
    return 0;
}

uint32_t ReadUint(const cJSON* object, const char* key)
{
    const cJSON* item = Find(object, key);
    if (!item)
        return 0;
    if (HasText(item)) {
        const char* text = item->valuestring;
        while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n' || *text == '\f' || *text == '\v')
            ++text;
        if (*text == '+')
            ++text;
        // strtoull accepts a minus sign and wraps the value, so "-1" has to be turned away here.
        if (*text < '0' || *text > '9')
            return 0;
        // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would
        // reject a good value.
        errno = 0;
        char* end = nullptr;
        unsigned long long value = std::strtoull(text, &end, 10);
        // Out of range gives 0 rather than a wrapped uid: "4294967296" would otherwise be cut to 0
        // and "4294967297" to 1.
        if (errno == ERANGE || value > 0xFFFFFFFFull)
            return 0;
        return static_cast<uint32_t>(value);
    }
    if (cJSON_IsNumber(item)) {
        // Read from the double because valueint stops at 2147483647; a uid of 3000000000 survives
        // this way.
        double value = item->valuedouble;
        // Checked before the cast, since converting a double that does not fit is undefined. A
        // fraction is cut off: 7.9 gives 7.
        if (!std::isfinite(value) || value < 0.0 || value > 4294967295.0)
            return 0;
        return static_cast<uint32_t>(value);
    }
    return 0;
}

// A JSON true is neither text nor number, so it reads as 0 and counts as not set. The integer 2 is
// set here but is no success for ReadResult.
bool ReadAction(const cJSON* object, const char* key) { return ReadInt(object, key) != 0; }

bool ReadResult(const cJSON* object, const char* key) { return ReadInt(object, key) == 1; }

std::string ReadText(const cJSON* object, const char* key)
{
    const cJSON* item = Find(object, key);
    // cJSON_IsString is false for null, so a missing key ends here too.
    if (!cJSON_IsString(item) || !item->valuestring)
        return std::string();
    return item->valuestring;
}

HWND ReadWindow(const cJSON* object, const char* key)
{
    const cJSON* item = Find(object, key);
    if (!cJSON_IsString(item) || !item->valuestring)
        return nullptr;
    // A negative value fills the upper half with ones in a 64-bit program: -16 becomes a handle
    // ending in FFFFFFF0 with FFFFFFFF above it.
    int low = HexStringToInt(Utf8ToWide(item->valuestring).c_str());
    // Sign extension of the low 32 bits, as LongToHandle does.
    return reinterpret_cast<HWND>(static_cast<INT_PTR>(low));
}

std::string WindowToText(HWND window)
{
    // Only the low 32 bits of a window handle are significant.
    int low = static_cast<int>(static_cast<uint32_t>(reinterpret_cast<UINT_PTR>(window) & 0xFFFFFFFFu));
    return WStringToUtf8(IntToHexString(low));
}

}  // namespace ProcessLink
