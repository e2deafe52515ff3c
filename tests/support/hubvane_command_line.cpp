#include "tests/support/hubvane_command_line.h"

#include <cstring>
#include <map>

namespace vanetest {

std::string UrlEncodeLaunchValue(const std::string& utf8)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : utf8) {
        const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            (c != 0 && std::strchr("-_.~!=()", c) != nullptr);
        if (kept) {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string SampleLiveInfo(const std::string& token, int classSize, int timetableId)
{
    return "{\"token\":\"" + token + "\",\"class_size\":" + std::to_string(classSize) +
        ",\"timetable_id\":" + std::to_string(timetableId) + "}";
}

std::wstring HubvaneCommandLine(const std::wstring& exePath, const std::string& liveInfo, const SHubvaneLaunch& launch)
{
    const std::string encoded = UrlEncodeLaunchValue(liveInfo);  // ASCII only
    // std::map orders its keys by UTF-16 code unit.
    const std::map<std::wstring, std::wstring> pairs = {
        {L"fileVersion", launch.fileVersion},
        {L"identity", std::to_wstring(launch.identity)},
        {L"liveInfo", std::wstring(encoded.begin(), encoded.end())},
        {L"logFilePrefix", launch.logFilePrefix},
        {L"loginToken", launch.loginToken},
        {L"lsStartTime", launch.lsStartTime},
        {L"osBit", launch.osBit},
        {L"osName", launch.osName},
        {L"regMacAddr", launch.regMacAddr},
        {L"startType", L"mainstartup"},
        {L"userKey", launch.userKey},
    };
    std::wstring line = L"\"" + exePath + L"\" ";
    for (const auto& pair : pairs)
        line += pair.first + L"=" + pair.second + L",";
    return line;
}

}  // namespace vanetest
