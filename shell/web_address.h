// Which addresses may reach a page window, and what a log line may say of an
// address that may not.
#pragma once

#include <string>

namespace TAVIX {

// An "http://" or "https://" address (the scheme in any case) with something
// after the "//".
bool IsWebAddress(const std::string& url);
bool IsWebAddress(const std::wstring& url);
// The address's scheme (letters, digits, "+", "-" and "." before the first
// ":", at most 16 of them), else "(none)": never more of the address.
std::string SchemeOf(const std::string& url);
std::string SchemeOf(const std::wstring& url);

}  // namespace TAVIX
