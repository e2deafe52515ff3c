/*
 * Calls a face detection web service over HTTPS and hands back its JSON answer. detect first gets
 * an access token through _FetchToken, then posts the image and its options; both requests go
 * through _Post, which makes a new CCurlEasy each time. The helpers report failure as false plus a
 * reason text, which detect turns into an error object. The token is kept between calls without a
 * lock, so calls on one object must not overlap.
 */
#include "platform/cloudface/aip_face.h"

#include <json/reader.h>
#include <json/writer.h>

#include <memory>

#include "platform/curlbase/curl_base.h"

namespace aip {
namespace {

// 1 MiB. A longer body ends the transfer, and detect then returns a failure.
const size_t kMaxAnswerBytes = 1024 * 1024;

Json::Value Failure(const std::string& reason)
{
    Json::Value answer(Json::objectValue);
    answer["error_code"] = -1;
    answer["error_msg"] = reason;
    return answer;
}

}  // namespace

Face::Face(const std::string& appId, const std::string& apiKey, const std::string& secretKey)
    : m_appId(appId), m_apiKey(apiKey), m_secretKey(secretKey)
{
}

bool Face::_Post(const std::string& url, const std::string& contentType, const std::string& body, Json::Value& answer,
                 std::string& reason)
{
    CCurlEasy curl("aip::Face");
    if (!curl) {
        reason = "curl handle create error";
        return false;
    }
    // The service answers where it is asked: no redirect is followed.
    CurlSecureOptions options;
    options.httpsOnly = true;
    options.followRedirects = false;
    // One figure bounds both the connect and the whole transfer. A detect call that has to fetch a
    // token first makes two transfers, so with the default of 30 it can take about 60 seconds.
    options.connectTimeoutSec = m_timeoutSec;
    options.overallTimeoutSec = m_timeoutSec;
    const CURLcode setUp = curl.ApplySecureDefaults(url, options);
    if (setUp != CURLE_OK) {
        reason = setUp == CURLE_UNSUPPORTED_PROTOCOL ? "only https addresses are used" : "no host in the address";
        return false;
    }
    std::string received;
    if (!curl.AddHeader("Content-Type: " + contentType)) {
        reason = curl_easy_strerror(CURLE_OUT_OF_MEMORY);
        return false;
    }
    curl_easy_setopt(curl.Get(), CURLOPT_POST, 1L);
    // libcurl keeps this pointer without copying the body, so the caller's string must stay
    // unchanged until Perform returns.
    curl_easy_setopt(curl.Get(), CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl.Get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl.CollectAnswer(received, kMaxAnswerBytes);
    const CURLcode code = curl.Perform();
    if (code != CURLE_OK) {
        reason = curl.CertificateRefused() ? "server certificate not trusted" : curl_easy_strerror(code);
        return false;
    }
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    // An array or a bare number is refused too, because _FetchToken looks up a member by name. The
    // HTTP status is not consulted: an error the service sends as a JSON object counts as success
    // here and reaches the caller of detect.
    if (!reader->parse(received.data(), received.data() + received.size(), &answer, &errors) || !answer.isObject()) {
        reason = "answer is not a JSON object";
        return false;
    }
    return true;
}

bool Face::_FetchToken(std::string& reason)
{
    if (!m_accessToken.empty())
        return true;
    const std::string url = m_baseUrl +
        "/oauth/2.0/token?grant_type=client_credentials&client_id=" + CurlUrlEscape(m_apiKey) +
        "&client_secret=" + CurlUrlEscape(m_secretKey);
    Json::Value answer;
    if (!_Post(url, "application/x-www-form-urlencoded", std::string(), answer, reason))
        return false;
    // find takes the name as a begin and end pointer, 12 being its length, and does not add a
    // missing member as operator[] would.
    const Json::Value* token = answer.find("access_token", "access_token" + 12);
    if (!token || !token->isString() || token->asString().empty()) {
        reason = "no access token in the answer";
        return false;
    }
    // Stored after the checks, so a failed fetch leaves it empty and the next detect asks again.
    m_accessToken = token->asString();
    return true;
}

Json::Value Face::detect(const std::string& image, const std::string& imageType,
                         const std::map<std::string, std::string>& options)
{
    // jsoncpp reports misuse by throwing; the catch keeps to the rule that failures come back as
    // an answer.
    try {
        std::string reason;
        if (!_FetchToken(reason))
            return Failure(reason);
        Json::Value request(Json::objectValue);
        request["image"] = image;
        request["image_type"] = imageType;
        // The options are written last, so one named image or image_type replaces the argument.
        for (const auto& option : options)
            request[option.first] = option.second;
        Json::StreamWriterBuilder writer;
        writer["indentation"] = "";
        const std::string url = m_baseUrl + "/rest/2.0/face/v3/detect?access_token=" + CurlUrlEscape(m_accessToken);
        Json::Value answer;
        if (!_Post(url, "application/json", Json::writeString(writer, request), answer, reason))
            return Failure(reason);
        return answer;
    } catch (const std::exception& e) {
        return Failure(e.what());
    }
}

}  // namespace aip
