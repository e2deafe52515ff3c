// Roomvane's command line as Hubvane writes it when it launches a class:
// the quoted path of Roomvane.exe, one blank, then the pairs of the
// programs' own launch line (shell/launch_line.h) with the values below.
#pragma once

#include <string>

namespace vanetest {

// What the line holds besides the class's live information. Hubvane writes
// "identity" as 0 and leaves the login texts empty; the machine's values
// are fixed ones here.
struct SHubvaneLaunch {
    int identity = 0;
    std::wstring fileVersion = L"5.2.0.12";
    std::wstring osBit = L"64";
    std::wstring osName = L"Windows 10";
    std::wstring regMacAddr = L"00:1A:2B:3C:4D:5E";
    std::wstring logFilePrefix, loginToken, lsStartTime, userKey;
};

// A URL encoding written apart from the programs', to check theirs: ASCII
// letters, digits and "-_.~!=()" stay, a space becomes "+", every other byte
// "%" and two upper-case hexadecimal digits.
std::string UrlEncodeLaunchValue(const std::string& utf8);

// The live information a lesson page hands over for the sample class of the
// fixtures: {"token":token,"class_size":classSize,"timetable_id":timetableId}.
std::string SampleLiveInfo(const std::string& token, int classSize = 1, int timetableId = 42);

// The arguments after the program path: the pairs of the line with
// `liveInfo` (UTF-8 JSON, "" when no lesson page gave one).
std::wstring HubvaneArguments(const std::string& liveInfo, const SHubvaneLaunch& launch = SHubvaneLaunch());

// The whole command line for `exePath` with `liveInfo` (UTF-8 JSON, "" when
// no lesson page gave one).
std::wstring HubvaneCommandLine(const std::wstring& exePath, const std::string& liveInfo,
                                const SHubvaneLaunch& launch = SHubvaneLaunch());

}  // namespace vanetest
