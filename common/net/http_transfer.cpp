#include "common/net/http_transfer.h"

#include <winsock2.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>

#include <curl/curl.h>

#include "common/string_utils.h"
#include "platform/glog/glog.h"
#include "platform/tlscheck/tls_check.h"

namespace {

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct MimeDeleter {
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

// What the transfer-information callbacks need: the flags that stop the
// transfer and the caller's progress function.
struct ProgressContext {
    CURL* curl = nullptr;
    const TransferAbortFlags* flags = nullptr;
    HttpProgressFunc progress = nullptr;
    void* user = nullptr;
    bool peerRefused = false;  // our own certificate check refused the server
};

bool AbortRequested(const ProgressContext* context)
{
    const TransferAbortFlags* flags = context->flags;
    return flags && ((flags->stop && flags->stop->load()) || (flags->abort && flags->abort->load()));
}

bool StartsWithNoCase(const std::string& text, const char* prefix)
{
    const size_t length = strlen(prefix);
    return text.size() >= length && _strnicmp(text.c_str(), prefix, length) == 0;
}

// The request's extra header lines: the cookie and the caller's line. The
// cookie travels as a header line rather than CURLOPT_COOKIE because libcurl
// keeps such a line to the first host, port and scheme of a redirect chain,
// while it would hand a CURLOPT_COOKIE value to any server a redirect names.
HeaderList MakeHeaderList(const std::string& cookie, const std::string& line)
{
    curl_slist* list = nullptr;
    for (const std::string& header : {cookie.empty() ? std::string() : "Cookie: " + cookie, line}) {
        if (header.empty())
            continue;
        curl_slist* longer = curl_slist_append(list, header.c_str());
        if (!longer)
            break;
        list = longer;
    }
    return HeaderList(list);
}

}  // namespace

// Reports a transfer's progress to the caller, with the libcurl figure `shown`
// (a byte count or a speed) as text; non-zero stops the transfer.
static int ReportProgress(void* data, curl_off_t total, curl_off_t now, CURLINFO shown)
{
    auto* context = static_cast<ProgressContext*>(data);
    if (AbortRequested(context))
        return 1;
    if (!context->progress || total <= 0)
        return 0;
    curl_off_t value = 0;
    curl_easy_getinfo(context->curl, shown, &value);
    const std::string text = FormatTransferAmount(static_cast<double>(value));
    return context->progress(total, now, text.c_str(), context->user);
}

// Download progress: the caller sees the average download speed.
static int OnCurlDownloadProgress(void* data, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t, curl_off_t)
{
    return ReportProgress(data, dlTotal, dlNow, CURLINFO_SPEED_DOWNLOAD_T);
}

// Upload progress: the caller sees the amount uploaded so far.
static int OnCurlUploadProgress(void* data, curl_off_t, curl_off_t, curl_off_t ulTotal, curl_off_t ulNow)
{
    return ReportProgress(data, ulTotal, ulNow, CURLINFO_SIZE_UPLOAD_T);
}

// Runs once per connection (also after each redirect) before the request goes out.
static int OnCurlBeforeRequest(void* data, char*, char*, int, int)
{
    auto* context = static_cast<ProgressContext*>(data);
    char* url = nullptr;
    curl_easy_getinfo(context->curl, CURLINFO_EFFECTIVE_URL, &url);
    if (!url || _strnicmp(url, "https://", 8) != 0)
        return CURL_PREREQFUNC_OK;
    const std::string host = TlsHostOfUrl(url);
    unsigned long error = 0;
    if (TlsServerCertificateTrusted(context->curl, host, error))
        return CURL_PREREQFUNC_OK;
    context->peerRefused = true;
    GLog::InfoLogFmt("HttpTransfer: server certificate refused, host=%s, error=0x%08lx", host.c_str(), error);
    return CURL_PREREQFUNC_ABORT;
}

namespace {

// A transfer that our certificate check stopped reports what libcurl reports
// for a certificate it refuses itself.
CURLcode Perform(CURL* curl, const ProgressContext& context)
{
    const CURLcode code = curl_easy_perform(curl);
    return code != CURLE_OK && context.peerRefused ? CURLE_PEER_FAILED_VERIFICATION : code;
}

// The options every transfer shares. The progress callback always runs, so a
// raised stop or abort flag ends even a stalled transfer within about a second.
void SetCommonOptions(CURL* curl, const std::string& url, const HeaderList& headers, ProgressContext& context,
                      bool upload)
{
    context.curl = curl;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    if (headers)
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(curl, CURLOPT_HEADER, 0L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    // An https address may only lead to https addresses.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, StartsWithNoCase(url, "https://") ? "https" : "http,https");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSec);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kLowSpeedTimeSec);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // Revocation is checked where the certificate names a reachable list; a
    // certificate without one (a private or offline CA) is not refused for that.
    curl_easy_setopt(curl, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, upload ? OnCurlUploadProgress : OnCurlDownloadProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &context);
    curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, OnCurlBeforeRequest);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, &context);
}

bool PerformToString(CURL* curl, const ProgressContext& context, std::string& answer)
{
    std::string body;
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CurlWriteToString);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    if (Perform(curl, context) != CURLE_OK)
        return false;
    answer.swap(body);
    return true;
}

// A name beside the target that no other thread of this process uses at once.
std::wstring TemporaryPathFor(const std::wstring& savePath)
{
    return savePath + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetCurrentThreadId()) +
        L".part";
}

int DownloadToFile(const std::string& url, const std::string& cookie, const std::wstring& savePath,
                   const std::string& extraHeader, long* status, void* user, HttpProgressFunc progress,
                   const TransferAbortFlags* flags)
{
    EnsureHttpTransferInit();
    const std::wstring tempPath = TemporaryPathFor(savePath);
    FILE* file = _wfopen(tempPath.c_str(), L"wb");
    if (!file)
        return errno ? errno : EIO;
    CurlHandle curl(curl_easy_init());
    if (!curl) {
        fclose(file);
        DeleteFileW(tempPath.c_str());
        return CURLE_FAILED_INIT;
    }
    ProgressContext context;
    context.flags = flags;
    context.progress = progress;
    context.user = user;
    const HeaderList headers = MakeHeaderList(cookie, extraHeader);
    SetCommonOptions(curl.get(), url, headers, context, false);
    curl_easy_setopt(curl.get(), CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, CurlWriteToFile);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, file);

    CURLcode code = Perform(curl.get(), context);
    long httpStatus = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &httpStatus);
    curl.reset();
    if (fclose(file) != 0 && code == CURLE_OK)
        code = CURLE_WRITE_ERROR;
    // Not modified: the stored file is the answer.
    if (code != CURLE_OK || httpStatus == 304) {
        DeleteFileW(tempPath.c_str());
    } else if (!MoveFileExW(tempPath.c_str(), savePath.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        DeleteFileW(tempPath.c_str());
        code = CURLE_WRITE_ERROR;
    }
    if (code == CURLE_OK && status)
        *status = httpStatus;
    return code;
}

}  // namespace

void EnsureHttpTransferInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool HttpGet(const std::string& url, const std::string& cookie, std::string& answer, const TransferAbortFlags* flags)
{
    EnsureHttpTransferInit();
    CurlHandle curl(curl_easy_init());
    if (!curl)
        return false;
    ProgressContext context;
    context.flags = flags;
    const HeaderList headers = MakeHeaderList(cookie, std::string());
    SetCommonOptions(curl.get(), url, headers, context, false);
    curl_easy_setopt(curl.get(), CURLOPT_HTTPGET, 1L);
    return PerformToString(curl.get(), context, answer);
}

bool HttpPost(const std::string& url, const std::string& cookie, const char* body, std::string& answer,
              const std::string& headerLine, const TransferAbortFlags* flags)
{
    EnsureHttpTransferInit();
    CurlHandle curl(curl_easy_init());
    if (!curl)
        return false;
    ProgressContext context;
    context.flags = flags;
    const HeaderList headers = MakeHeaderList(cookie, headerLine);
    SetCommonOptions(curl.get(), url, headers, context, false);
    curl_easy_setopt(curl.get(), CURLOPT_POST, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body ? body : "");
    return PerformToString(curl.get(), context, answer);
}

int HttpDownloadToFile(const std::string& url, const std::string& cookie, const std::wstring& savePath, void* user,
                       HttpProgressFunc progress, const TransferAbortFlags* flags)
{
    return DownloadToFile(url, cookie, savePath, std::string(), nullptr, user, progress, flags);
}

int HttpDownloadToFileEx(const std::string& url, const std::string& cookie, const std::wstring& savePath,
                         const std::string& extraHeader, long& status, void* user, HttpProgressFunc progress,
                         const TransferAbortFlags* flags)
{
    return DownloadToFile(url, cookie, savePath, extraHeader, &status, user, progress, flags);
}

int HttpPostForm(const std::string& url, const std::string& cookie, const std::string& directory,
                 const std::wstring& localFile, const std::string& fileName, std::string& answer, void* user,
                 HttpProgressFunc progress)
{
    EnsureHttpTransferInit();
    // libcurl opens the file by a path in the run-time's code page; a path that
    // code page cannot spell would name another file or none, so it is refused.
    BOOL lossy = FALSE;
    const int length = WideCharToMultiByte(CP_ACP, 0, localFile.c_str(), -1, nullptr, 0, nullptr, &lossy);
    if (length <= 1 || lossy)
        return CURLE_READ_ERROR;
    std::string narrowPath(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, 0, localFile.c_str(), -1, &narrowPath[0], length, nullptr, nullptr);
    narrowPath.resize(static_cast<size_t>(length) - 1);

    CurlHandle curl(curl_easy_init());
    if (!curl)
        return CURLE_FAILED_INIT;
    std::unique_ptr<curl_mime, MimeDeleter> form(curl_mime_init(curl.get()));
    curl_mimepart* part = curl_mime_addpart(form.get());
    curl_mime_name(part, "directory");
    curl_mime_data(part, directory.c_str(), CURL_ZERO_TERMINATED);
    part = curl_mime_addpart(form.get());
    curl_mime_name(part, "file");
    CURLcode code = curl_mime_filedata(part, narrowPath.c_str());
    if (code != CURLE_OK)
        return code;
    if (!fileName.empty())
        curl_mime_filename(part, fileName.c_str());

    ProgressContext context;
    context.progress = progress;
    context.user = user;
    const HeaderList headers = MakeHeaderList(cookie, "Content-Type: multipart/form-data");
    SetCommonOptions(curl.get(), url, headers, context, true);
    curl_easy_setopt(curl.get(), CURLOPT_MIMEPOST, form.get());
    std::string body;
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, CurlWriteToString);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
    code = Perform(curl.get(), context);
    if (code == CURLE_OK)
        answer.swap(body);
    return code;
}

size_t CurlWriteToString(char* data, size_t size, size_t count, void* answer)
{
    const size_t bytes = size * count;
    static_cast<std::string*>(answer)->append(data, bytes);
    return bytes;
}

size_t CurlWriteToFile(char* data, size_t size, size_t count, void* file)
{
    const size_t bytes = size * count;
    return fwrite(data, 1, bytes, static_cast<FILE*>(file)) == bytes ? bytes : 0;
}

std::string FormatTransferAmount(double figure)
{
    static const struct {
        double size;
        const char* unit;
    } kUnits[] = {{1073741824.0, "G"}, {1048576.0, "M"}, {1024.0, "K"}};
    char text[64];
    for (const auto& unit : kUnits) {
        if (figure > unit.size) {
            snprintf(text, sizeof(text), "%.2f%s", figure / unit.size, unit.unit);
            return text;
        }
    }
    snprintf(text, sizeof(text), "%.2fB", figure);
    return text;
}
