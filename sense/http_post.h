// One HTTPS POST through the HTTPS base (platform/curlbase/curl_base.h):
// certificate and host name checked, total and connection time-outs, no
// redirect followed, the answer collected as text (at most 4 MiB). Plain http
// and any other scheme are refused. Nothing of the request (URL, headers,
// body) is logged.
#pragma once

#include <string>
#include <vector>

struct HttpPostRequest {
    std::string url;
    std::vector<std::string> headers;  // "Name:value"
    std::string body;
    long timeoutSec = 30;
};

struct HttpPostResult {
    int curlCode = 0;  // CURLcode; 0 when the transfer worked
    long status = 0;  // HTTP status
    std::string body;
    std::string error;  // libcurl's text for curlCode
};

// True when the transfer completed (whatever the HTTP status).
bool HttpPost(const HttpPostRequest& request, HttpPostResult& result);

// A text percent-encoded for a URL query (CurlUrlEscape).
std::string UrlEscape(const std::string& text);
