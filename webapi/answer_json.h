// Lenient reading of the class's JSON texts: keys in any letter case (the
// first match wins), an integer given as a number or as a numeric text (its
// leading decimal number), a missing item read as 0 or as an empty text.
#pragma once

#include <cstdint>
#include <string>

struct cJSON;

// A number: its value clamped to the int range. A non-empty text: optional
// leading blanks and sign, then decimal digits up to the first other
// character (clamped; 0 without digits). true: 1. Anything else: 0.
int ReadJsonInt(const cJSON* item);
int ReadJsonIntKey(const cJSON* object, const char* key);
// The same reading clamped to the 64-bit range instead, for ids that may
// pass 2^31.
long long ReadJsonInt64(const cJSON* item);
long long ReadJsonInt64Key(const cJSON* object, const char* key);
// An id of 32 bits (a user's uid, an audio/video uid), read as
// ReadJsonInt64 reads it. 0..4294967295 is the id itself; -2147483648..-1 is
// the signed 32-bit form of the same id (a server that keeps its ids in a
// signed 32-bit column writes 3000000000 as -1294967296). false, with `id`
// left alone, for anything outside -2147483648..4294967295.
bool ReadJsonId(const cJSON* item, uint32_t& id);
// The text of a string item; "" for anything else.
std::string ReadJsonTextKey(const cJSON* object, const char* key);
