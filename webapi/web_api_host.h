// What the web API needs of the program it runs in: the request engine, the
// runner of finished requests and the cookie a request may carry. Each
// program's application controller implements this interface and registers
// it at start-up (tests register a fake).
#pragma once

#include <memory>
#include <string>

namespace NSNET {
class IUploader;
}
class CWebResponseRunner;

class IWebApiHost {
public:
    virtual ~IWebApiHost() = default;

    // The program's objects; null when it has none (yet, or any more).
    virtual NSNET::IUploader* GetUploader() = 0;
    virtual CWebResponseRunner* GetWebResponseRunner() = 0;
    // The cookie of requests that carry one; empty for none. Any thread.
    virtual std::string GetRequestCookie() = 0;
};

// The registered host, or empty. Thread-safe; a caller keeps the returned
// reference for as long as it uses the host.
std::shared_ptr<IWebApiHost> GetWebApiHost();
// Registers (or, with an empty pointer, removes) the program's host.
void SetWebApiHost(std::shared_ptr<IWebApiHost> host);
