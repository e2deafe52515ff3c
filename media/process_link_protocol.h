// What crosses the pipes between the classroom and a media helper: one JSON
// object printed without white space, UTF-8, followed by one NUL, at most
// kMaxMessageBytes with its NUL. The envelope holds "UID" (a number, left out
// while the sender has no identity), "cmdType" (compared exactly, letter case
// included) and "cmdParam" (always present, {} when a command has none).
//
// Readers are lenient as both programs have always been: an integer may come as
// a number or as a numeric text, a missing value reads as 0 or "", and keys
// inside "cmdParam" are found whatever their letter case. Window handles travel
// as the upper-case hexadecimal text of their low 32 bits.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

struct cJSON;

namespace ProcessLink {

// A message with its NUL never exceeds this; longer ones are dropped.
const size_t kMaxMessageBytes = 4096;
// The writer leaves at least this much between the starts of two writes.
const unsigned kMinWriteGapMs = 100;

// Envelope keys.
extern const char* const kUid;
extern const char* const kCmdType;
extern const char* const kCmdParam;

// Commands, classroom to helper.
extern const char* const kShareScreenMaxEncodingSize;
extern const char* const kSetCamera;
extern const char* const kRtcLoginInfo;
extern const char* const kJoinRtc;
extern const char* const kLeaveRtc;
extern const char* const kOpenCamera;
extern const char* const kShareScreen;
extern const char* const kHeartBeat;
extern const char* const kCloseWnd;

// Replies, helper to classroom.
extern const char* const kRtcJoined;
extern const char* const kRtcJoinFailed;
extern const char* const kRtcLeft;
extern const char* const kFirstLocalVideoFrame;
extern const char* const kVideoDeviceStateChanged;
extern const char* const kLocalVideoStateChanged;
extern const char* const kShareScreenResult;
extern const char* const kShowHighmeterResult;

// Share types of "ShareScreen": 2 shares one window, anything else a rectangle.
const int kShareTypeWindow = 2;

// An integer: a non-empty text gives the value of its leading decimal digits
// (blanks and a sign first; no digits give 0; values beyond the 32-bit range
// are clamped), a number gives its integer value, anything else 0.
int ReadInt(const cJSON* object, const char* key);
// An unsigned 32-bit value (uids): a number in 0..4294967295 or a text whose
// leading digits are in that range; anything else reads as 0. Unlike ReadInt it
// never saturates at 2^31.
uint32_t ReadUint(const cJSON* object, const char* key);
// A flag as the protocol writes it: the integer 1 or 0. "action" counts as set
// when it is not 0, "result" only when it is exactly 1; see the two helpers.
bool ReadAction(const cJSON* object, const char* key);
bool ReadResult(const cJSON* object, const char* key);
// A text; "" when missing or not a string.
std::string ReadText(const cJSON* object, const char* key);
// A window handle from its hexadecimal text, rebuilt from the low 32 bits with
// sign extension (as the system does for handles passed between 32- and 64-bit
// processes); null when missing or not a text.
HWND ReadWindow(const cJSON* object, const char* key);

// The text a window handle travels as: "%X" of its low 32 bits (656 -> "290").
std::string WindowToText(HWND window);

}  // namespace ProcessLink
