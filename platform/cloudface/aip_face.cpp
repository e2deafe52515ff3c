#include "platform/cloudface/aip_face.h"

#include <curl/curl.h>

#include "platform/tlscheck/curl_answer.h"
#include "platform/tlscheck/tls_check.h"
#include <json/reader.h>
#include <json/writer.h>

#include <memory>
#include <mutex>

namespace aip {
namespace {

const size_t kMaxAnswerBytes = 1024 * 1024;

std::string Escape(CURL* curl, const std::string& text)
{
    char* escaped = curl_easy_escape(curl, text.c_str(), static_cast<int>(text.size()));
    std::string out = escaped ? escaped : "";
    curl_free(escaped);
    return out;
}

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
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool Face::_Post(const std::string& url, const std::string& contentType, const std::string& body, Json::Value& answer,
                 std::string& reason)
{
    if (url.compare(0, 8, "https://") != 0) {
        reason = "only https addresses are used";
        return false;
    }
    CURL* curl = curl_easy_init();
    if (!curl) {
        reason = "curl handle create error";
        return false;
    }
    std::string received;
    curl_slist* headers = curl_slist_append(nullptr, ("Content-Type: " + contentType).c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, m_timeoutSec);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, m_timeoutSec);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    TlsVerifyContext verify;
    if (!InstallTlsVerify(curl, url, verify)) {
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);
        reason = "no host in the address";
        return false;
    }
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CollectCurlAnswer<kMaxAnswerBytes>);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
    const CURLcode code = curl_easy_perform(curl);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (code != CURLE_OK) {
        reason = verify.failed ? "server certificate not trusted" : curl_easy_strerror(code);
        return false;
    }
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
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
    CURL* curl = curl_easy_init();
    if (!curl) {
        reason = "curl handle create error";
        return false;
    }
    const std::string url = m_baseUrl +
        "/oauth/2.0/token?grant_type=client_credentials&client_id=" + Escape(curl, m_apiKey) +
        "&client_secret=" + Escape(curl, m_secretKey);
    curl_easy_cleanup(curl);
    Json::Value answer;
    if (!_Post(url, "application/x-www-form-urlencoded", std::string(), answer, reason))
        return false;
    const Json::Value* token = answer.find("access_token", "access_token" + 12);
    if (!token || !token->isString() || token->asString().empty()) {
        reason = "no access token in the answer";
        return false;
    }
    m_accessToken = token->asString();
    return true;
}

Json::Value Face::detect(const std::string& image, const std::string& imageType,
                         const std::map<std::string, std::string>& options)
{
    try {
        std::string reason;
        if (!_FetchToken(reason))
            return Failure(reason);
        Json::Value request(Json::objectValue);
        request["image"] = image;
        request["image_type"] = imageType;
        for (const auto& option : options)
            request[option.first] = option.second;
        Json::StreamWriterBuilder writer;
        writer["indentation"] = "";
        CURL* curl = curl_easy_init();
        if (!curl)
            return Failure("curl handle create error");
        const std::string url = m_baseUrl + "/rest/2.0/face/v3/detect?access_token=" + Escape(curl, m_accessToken);
        curl_easy_cleanup(curl);
        Json::Value answer;
        if (!_Post(url, "application/json", Json::writeString(writer, request), answer, reason))
            return Failure(reason);
        return answer;
    } catch (const std::exception& e) {
        return Failure(e.what());
    }
}

}  // namespace aip
