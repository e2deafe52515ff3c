/*
 * Sends one blocking POST on a curl handle that lives only for the call. Options, headers, body
 * and answer buffer are all set before Perform; a set-up step that fails returns early, with its
 * code and text in the result and nothing sent.
 */
#include "sense/http_post.h"

#include "platform/curlbase/curl_base.h"

namespace {

// Answers above this size are cut off: no service here sends more.
const size_t kMaxAnswerBytes = 4 * 1024 * 1024;

}  // namespace

bool HttpPost(const HttpPostRequest& request, HttpPostResult& result)
{
    // Clears what an earlier call left in a reused result.
    result = HttpPostResult();
    CCurlEasy curl("HttpPost");
    if (!curl) {
        result.curlCode = CURLE_FAILED_INIT;
        result.error = "curl handle create error";
        return false;
    }
    // The services answer where they are asked: no redirect is followed.
    CurlSecureOptions options;
    options.httpsOnly = true;
    options.followRedirects = false;
    // Both limits get the same value, and the overall one includes connecting: of 30 seconds, a
    // 25-second connect leaves 5.
    options.connectTimeoutSec = request.timeoutSec;
    options.overallTimeoutSec = request.timeoutSec;
    const CURLcode setUp = curl.ApplySecureDefaults(request.url, options);
    if (setUp != CURLE_OK) {
        result.curlCode = setUp;
        result.error = setUp == CURLE_UNSUPPORTED_PROTOCOL ? "only https addresses are used" : "no host in the address";
        return false;
    }
    for (const std::string& header : request.headers) {
        if (!curl.AddHeader(header)) {
            result.curlCode = CURLE_OUT_OF_MEMORY;
            result.error = curl_easy_strerror(CURLE_OUT_OF_MEMORY);
            return false;
        }
    }
    curl_easy_setopt(curl.Get(), CURLOPT_CUSTOMREQUEST, "POST");
    curl_easy_setopt(curl.Get(), CURLOPT_POST, 1L);
    // libcurl keeps this pointer without copying, so request.body must stay unchanged until
    // Perform returns. The explicit size lets a body with zero bytes go out whole.
    curl_easy_setopt(curl.Get(), CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(curl.Get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl.CollectAnswer(result.body, kMaxAnswerBytes);
    const CURLcode code = curl.Perform();
    result.curlCode = code;
    if (code != CURLE_OK)
        result.error = curl.CertificateRefused() ? "server certificate not trusted" : curl_easy_strerror(code);
    result.status = curl.ResponseCode();
    return code == CURLE_OK;
}

std::string UrlEscape(const std::string& text) { return CurlUrlEscape(text); }
