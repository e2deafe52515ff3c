// http and https addresses as libcurl reads them. One reading decides both
// what a transfer fetches and which origin an address belongs to, so no
// address can mean one server to a check and another to the fetch.
#pragma once

#include <string>

struct CWebAddress {
    std::string url;  // libcurl's normal form of the address: what is fetched
    std::string scheme;  // "http" or "https"
    std::string host;  // lower case, an IPv6 literal in brackets, no trailing dot
    long port = 0;  // the scheme's default when none is written
    std::string origin;  // "scheme://host[:port]", the port only when not the default
};

// Reads `url`. False, with the reason in `why`, for another scheme, an address
// without a host, with user information ("name@" or "name:password@"), with a
// backslash before its path, or one libcurl cannot read. Reasons never quote
// the address (it may hold a password).
bool ParseWebAddress(const std::string& url, CWebAddress& out, std::string* why = nullptr);
