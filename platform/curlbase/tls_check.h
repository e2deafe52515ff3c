// A check of the server's certificate chain against the system's trusted roots
// (for server authentication) and the host name, made after libcurl's TLS
// handshake and before the request is sent; CCurlEasy (curl_base.h) makes it
// before every request. Schannel is asked to validate on its own as well; this
// check also holds where the TLS layer leaves validation to the caller (Wine's
// Schannel accepts any certificate).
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
