// Our stand-in for the face service's vendor client kit: a client made from
// the application id, API key and secret key that fetches its own access
// token and calls face detection, over the HTTPS base (https only, certificates
// checked) and jsoncpp. The base address is configurable.
#pragma once

#include <map>
#include <string>

#include <json/value.h>

namespace aip {

class Face {
public:
    Face(const std::string& appId, const std::string& apiKey, const std::string& secretKey);

    // "https://host[:port]" without a trailing slash.
    void setBaseUrl(const std::string& baseUrl) { m_baseUrl = baseUrl; }
    void setTimeoutSec(long seconds) { m_timeoutSec = seconds; }

    // Face detection of an image ("BASE64" text, a URL or a face token, as
    // imageType says) with the service's options as texts. Returns the
    // service's JSON answer; a failure of the kit itself (no token, transfer
    // or JSON error) gives {"error_code": -1, "error_msg": <reason>}.
    Json::Value detect(const std::string& image, const std::string& imageType,
                       const std::map<std::string, std::string>& options);

private:
    bool _FetchToken(std::string& reason);
    bool _Post(const std::string& url, const std::string& contentType, const std::string& body, Json::Value& answer,
               std::string& reason);

    std::string m_appId;
    std::string m_apiKey;
    std::string m_secretKey;
    std::string m_baseUrl = "https://aip.baidubce.com";
    long m_timeoutSec = 30;
    std::string m_accessToken;
};

}  // namespace aip
