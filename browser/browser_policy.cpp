/*
 * Answers what a page may do by comparing its address with lists in the deployment settings. The
 * address and each configured entry go through the same helpers, so differences in letter case or
 * in the way a port is written do not decide the result. An address whose origin or scheme cannot
 * be read is refused. The lists are fetched again on each call, and nothing is cached here.
 */
#include "browser/browser_policy.h"

#include <cctype>

#include "common/deploy_settings.h"
#include "platform/curlbase/web_address.h"
#include "platform/glog/glog.h"

namespace TAVIX {

namespace {

const char kSection[] = "browser";

std::string Lower(std::string text)
{
    // tolower is undefined for negative values, so a byte above 0x7F has to pass through unsigned
    // char first.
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
    // The same reading the page fetch makes (platform/curlbase/web_address.h).
    CWebAddress address;
    return ParseWebAddress(url, address) ? address.origin : std::string();
}

bool IsBridgeOriginAllowed(const std::string& url)
{
    const std::string origin = OriginOfUrl(url);
    if (origin.empty())
        return false;
    for (const std::string& entry : CDeploySettings::GetInstance().GetTextList(kSection, "bridge_origins")) {
        const std::string allowed = OriginOfUrl(entry);
        // A bad entry is logged and skipped, so the entries after it still count.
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
        // One trailing colon is optional in the settings: "Mailto:" and "mailto" both become
        // "mailto".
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
