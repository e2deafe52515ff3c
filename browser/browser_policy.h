// What the embedded browser lets pages do, from the deployment settings
// (deploy.ini, section [browser]):
//
//   bridge_origins      origins whose pages may call the page functions of the
//                       bridge (default: the lesson provider's web origin)
//   external_protocols  URL schemes that may be handed to the system's handler
//                       (default: the client's own, "razavoduze")
//   remote_debugging    opens the developer port 8088 (default: off)
//
// Origins are compared in their normal form: lower-case scheme and host, no
// trailing dot on the host, and the port only when it is not the scheme's
// default one.
#pragma once

#include <string>
#include <vector>

namespace TAVIX {

// The port the developer tools listen on when remote debugging is on.
const int kRemoteDebuggingPort = 8088;

// "scheme://host[:port]" of an http or https address (UTF-8), read as the
// page fetch reads it; "" for any other scheme, an address without a host and
// one the fetch refuses (user information, a backslash before the path).
std::string OriginOfUrl(const std::string& url);

// The scheme of an address in lower case ("" when it has none).
std::string SchemeOfUrl(const std::string& url);

// Whether a page at `url` may call the bridge: its origin is on the list.
bool IsBridgeOriginAllowed(const std::string& url);

// Whether an address of an external scheme may be handed to the system.
bool IsExternalSchemeAllowed(const std::string& url);

// The allowed schemes, lower case.
std::vector<std::string> GetExternalProtocolSchemes();

bool IsRemoteDebuggingEnabled();

}  // namespace TAVIX
