// A check of the server's certificate chain against the system's trusted roots
// and the host name, made after libcurl's TLS handshake and before the request
// is sent. Schannel is asked to validate on its own as well; this check also
// holds where the TLS layer leaves validation to the caller (Wine's Schannel
// accepts any certificate).
#pragma once

#include <curl/curl.h>

#include <string>

struct TlsVerifyContext {
    CURL* curl = nullptr;
    std::string host;   // as in the URL
    bool failed = false;
};

// Installs the check on `curl` (CURLOPT_PREREQFUNCTION); `context` must
// outlive the transfer. False when the URL has no host.
bool InstallTlsVerify(CURL* curl, const std::string& url, TlsVerifyContext& context);
