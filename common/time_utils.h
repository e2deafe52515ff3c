// HTTP dates and file times.
#pragma once

#include <cstdint>
#include <string>

// Seconds since 1970 (UTC) as an HTTP date: "Thu, 01 Jan 1970 00:00:00 GMT",
// always with English day and month names.
std::string FormatHttpDate(int64_t secondsSince1970);

// The file's last-write time in whole seconds since 1970 (UTC); false when the
// file's attributes cannot be read.
bool GetFileModifyTime(const std::wstring& path, int64_t& secondsSince1970);
