/*
 * Renders launch command lines for tests. HubvaneCommandLine puts the quoted path in front of what
 * HubvaneArguments returns, and that copies each given value into an SLaunchLine, which writes the
 * pairs. UrlEncodeLaunchValue and SampleLiveInfo stand beside this path and use none of its types.
 */
#include "tests/support/hubvane_command_line.h"

#include <cstring>

#include "common/utf8.h"
#include "shell/launch_line.h"

namespace vanetest {

std::string UrlEncodeLaunchValue(const std::string& utf8)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : utf8) {
        // strchr also finds the terminating zero of its list, so without the test for 0 a NUL byte
        // would be kept instead of becoming "%00".
        const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            (c != 0 && std::strchr("-_.~!=()", c) != nullptr);
        if (kept) {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            // High half first: byte 0xE9 gives "E", then "9", so "%E9".
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string SampleLiveInfo(const std::string& token, int classSize, int timetableId)
{
    // The token goes in unescaped, so it must not hold a quote or a backslash.
    return "{\"token\":\"" + token + "\",\"class_size\":" + std::to_string(classSize) +
        ",\"timetable_id\":" + std::to_string(timetableId) + "}";
}

std::wstring HubvaneArguments(const std::string& liveInfo, const SHubvaneLaunch& launch)
{
    SLaunchLine line;
    line.fileVersion = launch.fileVersion;
    line.identity = launch.identity;
    line.liveInfo = Utf8ToWide(liveInfo.c_str());
    line.logFilePrefix = launch.logFilePrefix;
    line.loginToken = launch.loginToken;
    line.lsStartTime = launch.lsStartTime;
    line.osBit = launch.osBit;
    line.osName = launch.osName;
    line.regMacAddr = launch.regMacAddr;
    line.userKey = launch.userKey;
    return line.ToCommandLine();
}

std::wstring HubvaneCommandLine(const std::wstring& exePath, const std::string& liveInfo, const SHubvaneLaunch& launch)
{
    return L"\"" + exePath + L"\" " + HubvaneArguments(liveInfo, launch);
}

}  // namespace vanetest
