// A check of the server's certificate chain against the system's trusted roots
// (for server authentication) and the host name, made after libcurl's TLS
// handshake and before the request is sent. Schannel is asked to validate on
// its own as well; this check also holds where the TLS layer leaves validation
// to the caller (Wine's Schannel accepts any certificate).
#pragma once

#include <curl/curl.h>

#include <string>

// The host part of `url` (UTF-8), an IPv6 literal without its brackets; empty
// when the address has none.
std::string TlsHostOfUrl(const char* url);

// Checks the certificate of the TLS connection `curl` has just made for
// `host`. False when it is not trusted, when the connection is not a Schannel
// one or when `host` is empty; `error` then holds the reason as a certificate
// status code (CERT_E_UNTRUSTEDROOT where no chain could be checked).
bool TlsServerCertificateTrusted(CURL* curl, const std::string& host, unsigned long& error);

// For callers without their own before-request step.
struct TlsVerifyContext {
    CURL* curl = nullptr;
    std::string host;
    bool failed = false;  // the check refused the server
};

// Installs the check on `curl` (CURLOPT_PREREQFUNCTION) for the host of `url`;
// `context` must outlive the transfer. False when the URL has no host.
bool InstallTlsVerify(CURL* curl, const std::string& url, TlsVerifyContext& context);
