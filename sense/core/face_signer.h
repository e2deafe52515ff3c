// The signed request of face provider 1: its exact JSON body, its HTTP date
// and the text that is signed with the access key secret.
#pragma once

#include <cstdint>
#include <string>

namespace sense {

// {"content": <base64>, "type": 1} as jsoncpp's styled writer prints it.
std::string BuildFaceRequestBody(const std::string& base64Jpeg);

// The time of a request in ms: the configured timestamp plus the ticks since
// configuration (tick counts wrap at 2^32). `ticksEqual` tells when no tick
// has passed.
int64_t FaceRequestTimeMs(int64_t timestampMs, uint32_t nowTick, uint32_t configTick, bool* ticksEqual);

// "%a, %d %b %Y %H:%M:%S GMT" of seconds since 1970 in UTC, English names.
std::string FormatHttpDate(int64_t seconds);

// "POST\napplication/json\n<md5>\napplication/json\n<date>\n<path>"; the
// path's UTF-8 bytes are used as they are.
std::string BuildFaceStringToSign(const std::string& bodyMd5Base64, const std::string& date, const std::string& path);

// Base64 of MD5(data) and of HMAC-SHA1(key, data); "" when the digest fails.
std::string Md5Base64(const std::string& data);
std::string HmacSha1Base64(const std::string& key, const std::string& data);

}  // namespace sense
