/*
 * Turns the launch values into one line of key=value pairs, reads them back, and prepares such a
 * line for the log. Writing and reading both walk kTextKeys, so a text key added there takes part
 * in both directions, while identity and liveInfo are converted separately in each. The log path
 * does not go through the struct: it cuts the raw text at commas, so unknown pieces and a leading
 * program path are kept.
 */
#include "shell/launch_line.h"

#include <cwchar>

#include "common/url_param_map.h"
#include "common/utf8.h"
#include "webapi/web_request_core.h"

namespace {

const wchar_t kSeparator[] = L",";

// The text keys of the line; "identity" is the one number and "liveInfo" the
// one encoded value. `secret` values are left out of the log.
const struct {
    const wchar_t* key;
    std::wstring SLaunchLine::*value;
    bool secret;
} kTextKeys[] = {
    {L"fileVersion", &SLaunchLine::fileVersion, false},
    {L"logFilePrefix", &SLaunchLine::logFilePrefix, false},
    {L"loginToken", &SLaunchLine::loginToken, true},
    {L"lsStartTime", &SLaunchLine::lsStartTime, false},
    {L"osBit", &SLaunchLine::osBit, false},
    {L"osName", &SLaunchLine::osName, false},
    {L"regMacAddr", &SLaunchLine::regMacAddr, false},
    {L"startType", &SLaunchLine::startType, false},
    {L"userKey", &SLaunchLine::userKey, false},
};
const wchar_t kIdentityKey[] = L"identity";
const wchar_t kLiveInfoKey[] = L"liveInfo";

bool IsSecretKey(const std::wstring& key)
{
    // The key as the reader sees it: the text before "=" of a piece between
    // commas, which may follow the program path and a blank.
    const size_t start = key.find_last_of(L" \t\"");
    // From "C:\a b\Roomvane.exe" liveInfo only liveInfo is left, while myliveInfo has nothing to
    // cut and so matches no secret key.
    const std::wstring bare = start == std::wstring::npos ? key : key.substr(start + 1);
    if (bare == kLiveInfoKey)
        return true;
    for (const auto& text : kTextKeys)
        if (text.secret && bare == text.key)
            return true;
    return false;
}

}  // namespace

std::wstring SLaunchLine::ToCommandLine() const
{
    CUrlParamMap params(L"", kSeparator);
    // These calls do not set the order of the line: identity is added after userKey, yet stands
    // second in the result.
    for (const auto& text : kTextKeys)
        params.SetValue(text.key, (this->*text.value).c_str());
    params.SetValue(kIdentityKey, std::to_wstring(identity).c_str());
    // Encoding turns a comma inside the JSON into %2C, so it cannot end the pair early.
    params.SetValue(kLiveInfoKey, Utf8ToWide(UrlEncode(WideToUtf8(liveInfo.c_str())).c_str()).c_str());
    return params.ToString();
}

SLaunchLine SLaunchLine::Parse(const std::wstring& arguments)
{
    const CUrlParamMap params(arguments.c_str(), kSeparator);
    SLaunchLine line;
    // A missing key overwrites the member's default too: without startType the field becomes
    // empty, not "mainstartup".
    for (const auto& text : kTextKeys)
        line.*text.value = params.GetValue(text.key);
    line.identity = _wtoi(params.GetValue(kIdentityKey).c_str());
    // Decoded once, and only after the line was split: a literal %41 travels as %2541 and comes
    // back as %41.
    line.liveInfo = Utf8ToWide(UrlDecode(WideToUtf8(params.GetValue(kLiveInfoKey).c_str())).c_str());
    return line;
}

std::string SLaunchLine::ForLog(const std::wstring& commandLine)
{
    std::wstring shown;
    size_t position = 0;
    while (position <= commandLine.size()) {
        const size_t comma = commandLine.find(L',', position);
        const size_t end = comma == std::wstring::npos ? commandLine.size() : comma;
        std::wstring piece = commandLine.substr(position, end - position);
        const size_t equals = piece.find(L'=');
        // Only the text after "=" is dropped, so the log still shows that the key was given.
        if (equals != std::wstring::npos && IsSecretKey(piece.substr(0, equals)))
            piece.erase(equals + 1);
        shown += piece;
        if (comma == std::wstring::npos)
            break;
        shown += L',';
        position = comma + 1;
    }
    return WideToUtf8(shown.c_str());
}
