#include "browser/browser_policy.h"

#include <cctype>
#include <cstdlib>

#include "common/deploy_settings.h"
#include "platform/glog/glog.h"

namespace TAVIX {

namespace {

const char kSection[] = "browser";

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool IsSchemeChar(char c, bool first)
{
    if (std::isalpha(static_cast<unsigned char>(c)))
        return true;
    return !first && (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.');
}

bool AllDigits(const std::string& text)
{
    if (text.empty() || text.size() > 5)
        return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

}  // namespace

std::string SchemeOfUrl(const std::string& url)
{
    size_t colon = url.find(':');
    if (colon == std::string::npos || colon == 0)
        return std::string();
    for (size_t i = 0; i < colon; ++i)
        if (!IsSchemeChar(url[i], i == 0))
            return std::string();
    return Lower(url.substr(0, colon));
}

std::string OriginOfUrl(const std::string& url)
{
    const std::string scheme = SchemeOfUrl(url);
    if (scheme != "http" && scheme != "https")
        return std::string();
    size_t start = scheme.size() + 1;
    // browsers read "http:\\host" and "http:/\host" like "http://host"
    while (start < url.size() && (url[start] == '/' || url[start] == '\\'))
        ++start;
    const size_t end = url.find_first_of("/\\?#", start);
    std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const size_t at = authority.rfind('@');
    if (at != std::string::npos)
        authority = authority.substr(at + 1);
    std::string host = authority;
    std::string port;
    if (!authority.empty() && authority[0] == '[') {
        const size_t close = authority.find(']');
        if (close == std::string::npos)
            return std::string();
        host = authority.substr(0, close + 1);
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':')
                return std::string();
            port = authority.substr(close + 2);
        }
    } else {
        const size_t colon = authority.rfind(':');
        if (colon != std::string::npos) {
            host = authority.substr(0, colon);
            port = authority.substr(colon + 1);
        }
    }
    if (host.empty())
        return std::string();
    if (!port.empty() && !AllDigits(port))
        return std::string();
    if (!port.empty()) {
        const long number = std::strtol(port.c_str(), nullptr, 10);
        if (number <= 0 || number > 65535)
            return std::string();
        port = std::to_string(number);
        if ((scheme == "http" && number == 80) || (scheme == "https" && number == 443))
            port.clear();
    }
    std::string origin = scheme + "://" + Lower(host);
    if (!port.empty())
        origin += ":" + port;
    return origin;
}

bool IsBridgeOriginAllowed(const std::string& url)
{
    const std::string origin = OriginOfUrl(url);
    if (origin.empty())
        return false;
    for (const std::string& entry : CDeploySettings::GetInstance().GetTextList(kSection, "bridge_origins")) {
        const std::string allowed = OriginOfUrl(entry);
        if (allowed.empty()) {
            GLog::ErrorLogFmt("IsBridgeOriginAllowed: unusable entry in bridge_origins, entry=%s", entry.c_str());
            continue;
        }
        if (allowed == origin)
            return true;
    }
    return false;
}

std::vector<std::string> GetExternalProtocolSchemes()
{
    std::vector<std::string> schemes;
    for (const std::string& entry : CDeploySettings::GetInstance().GetTextList(kSection, "external_protocols")) {
        std::string scheme = Lower(entry);
        if (!scheme.empty() && scheme.back() == ':')
            scheme.pop_back();
        if (SchemeOfUrl(scheme + ":") != scheme) {
            GLog::ErrorLogFmt("GetExternalProtocolSchemes: unusable entry in external_protocols, entry=%s",
                              entry.c_str());
            continue;
        }
        schemes.push_back(scheme);
    }
    return schemes;
}

bool IsExternalSchemeAllowed(const std::string& url)
{
    const std::string scheme = SchemeOfUrl(url);
    if (scheme.empty())
        return false;
    for (const std::string& allowed : GetExternalProtocolSchemes())
        if (allowed == scheme)
            return true;
    return false;
}

bool IsRemoteDebuggingEnabled() { return CDeploySettings::GetInstance().GetBool(kSection, "remote_debugging"); }

}  // namespace TAVIX
