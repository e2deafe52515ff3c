// Fetching documents (http and https through the one HTTPS base, data: and
// about:), resolving addresses, scanning HTML for what the renderer needs,
// and the names downloads are saved under.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/scoped_handle.h"

#include "platform/cef/cef_types.h"

namespace cefimpl {

// The scheme of `url` in lower case ("" when it has none).
std::string SchemeOf(const std::string& url);
// True for the schemes the framework loads itself: http, https, data, about.
bool IsLoadableScheme(const std::string& scheme);
// `url` resolved against `base` (absolute addresses come back as they are);
// empty when it cannot be resolved.
std::string ResolveUrl(const std::string& base, const std::string& url);

struct FetchResult {
    bool ok = false;
    int status = 0;
    cef_errorcode_t error = ERR_NONE;
    std::string errorText;
    std::string finalUrl;
    std::string contentType;
    std::string contentDisposition;
    int64_t contentLength = -1;
    bool attachment = false;  // the answer is a download; its body was not read
    std::string body;
};

const size_t kMaxDocumentBytes = 16u * 1024u * 1024u;
const size_t kMaxScriptBytes = 4u * 1024u * 1024u;

class CFetchTransfer;

// Fetches documents and scripts side by side on one thread of its own
// (libcurl's multi interface): a stalled server holds only its own transfer.
// A response marked "Content-Disposition: attachment" stops at its headers
// (attachment = true); a body above its bound fails with ERR_FILE_TOO_BIG.
class CFetcher {
public:
    // Runs on the fetcher's thread when the transfer ended.
    typedef std::function<void(FetchResult result)> Done;

    CFetcher();
    ~CFetcher();
    CFetcher(const CFetcher&) = delete;
    CFetcher& operator=(const CFetcher&) = delete;

    bool Start();
    // Ends every transfer at once; no Done runs afterwards.
    void Stop();
    // Queues a fetch of `url` (at most maxBytes of body); false when the
    // fetcher does not run.
    bool Fetch(const std::string& url, const std::string& userAgent, size_t maxBytes, Done done);

private:
    static unsigned __stdcall _Body(void* self);
    void _Run();

    std::mutex m_lock;
    void* m_multi = nullptr;  // the multi handle
    std::atomic<bool> m_stop{false};
    std::vector<std::unique_ptr<CFetchTransfer>> m_pending;
    CScopedHandle m_thread;
};

// A script of a page: its own text, or a file of its source address.
struct PageScript {
    bool external = false;  // <script src>
    std::string src;  // as written
    std::string url;  // external: the address it was fetched from
    std::string code;  // external: the file, once fetched
    bool loaded = false;  // external: fetched; a script that failed is not run
};

struct ScannedPage {
    std::string title;  // decoded and trimmed; empty when the page has none
    bool hasTitle = false;
    std::vector<PageScript> scripts;  // in document order
    std::vector<std::string> iframes;  // src of each iframe, as written
    std::vector<std::string> blankLinks;  // href of each link with target="_blank"
};
ScannedPage ScanHtml(const std::string& html);

// The file name a Content-Disposition header suggests (filename* before
// filename), made safe: no path separators, no "..", no drive colon, no
// control characters; "download" when nothing is left. Falls back to the
// last path segment of `url`.
std::wstring SuggestedFileName(const std::string& contentDisposition, const std::string& url);
std::wstring SanitizeFileName(const std::wstring& name);

// Text conversions between the page side (UTF-8 on the wire, CESU-8 inside
// the script engine) and UTF-16.
std::wstring Utf8ToWide(const std::string& utf8);
std::string WideToUtf8(const std::wstring& wide);
std::string WideToCesu8(const std::wstring& wide);
std::wstring Cesu8ToWide(const char* data, size_t size);

}  // namespace cefimpl
