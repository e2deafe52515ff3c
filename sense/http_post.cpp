#include "sense/http_post.h"

#include <curl/curl.h>

#include "platform/tlscheck/curl_answer.h"
#include "platform/tlscheck/tls_check.h"

#include <mutex>

namespace {

// Answers above this size are cut off: no service here sends more.
const size_t kMaxAnswerBytes = 4 * 1024 * 1024;

void InitCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool IsHttps(const std::string& url)
{
    static const char kScheme[] = "https://";
    if (url.size() <= sizeof(kScheme) - 1)
        return false;
    for (size_t i = 0; i < sizeof(kScheme) - 1; ++i)
        if (static_cast<char>(tolower(static_cast<unsigned char>(url[i]))) != kScheme[i])
            return false;
    return true;
}

}  // namespace

bool HttpPost(const HttpPostRequest& request, HttpPostResult& result)
{
    result = HttpPostResult();
    if (!IsHttps(request.url)) {
        result.curlCode = CURLE_UNSUPPORTED_PROTOCOL;
        result.error = "only https addresses are used";
        return false;
    }
    InitCurlOnce();
    CURL* curl = curl_easy_init();
    if (!curl) {
        result.curlCode = CURLE_FAILED_INIT;
        result.error = "curl handle create error";
        return false;
    }
    curl_slist* headers = nullptr;
    for (const std::string& header : request.headers)
        headers = curl_slist_append(headers, header.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "POST");
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, request.timeoutSec);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, request.timeoutSec);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    TlsVerifyContext verify;
    if (!InstallTlsVerify(curl, request.url, verify)) {
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);
        result.curlCode = CURLE_URL_MALFORMAT;
        result.error = "no host in the address";
        return false;
    }
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CollectCurlAnswer<kMaxAnswerBytes>);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
    const CURLcode code = curl_easy_perform(curl);
    result.curlCode = code;
    if (code != CURLE_OK)
        result.error = verify.failed ? "server certificate not trusted" : curl_easy_strerror(code);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return code == CURLE_OK;
}

std::string UrlEscape(const std::string& text)
{
    InitCurlOnce();
    char* escaped = curl_easy_escape(nullptr, text.c_str(), static_cast<int>(text.size()));
    std::string out = escaped ? escaped : "";
    curl_free(escaped);
    return out;
}
