#include "common/net/http_transfer.h"

#include <winsock2.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <curl/curl.h>

#include "common/string_utils.h"

namespace {

struct MimeDeleter {
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};

// What the progress hook needs: the handle (for the rate) and the caller's
// progress function.
struct ProgressContext {
    CURL* curl = nullptr;
    HttpProgressFunc progress = nullptr;
    void* user = nullptr;
};

// Reports a transfer's progress to the caller, with the libcurl figure `shown`
// (a byte count or a speed) as text; non-zero stops the transfer.
int ReportProgress(ProgressContext* context, curl_off_t total, curl_off_t now, CURLINFO shown)
{
    if (!context->progress || total <= 0)
        return 0;
    curl_off_t value = 0;
    curl_easy_getinfo(context->curl, shown, &value);
    const std::string text = FormatTransferAmount(static_cast<double>(value));
    return context->progress(total, now, text.c_str(), context->user);
}

// Download progress: the caller sees the average download speed.
int OnDownloadProgress(void* data, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t, curl_off_t)
{
    return ReportProgress(static_cast<ProgressContext*>(data), dlTotal, dlNow, CURLINFO_SPEED_DOWNLOAD_T);
}

// Upload progress: the caller sees the amount uploaded so far.
int OnUploadProgress(void* data, curl_off_t, curl_off_t, curl_off_t ulTotal, curl_off_t ulNow)
{
    return ReportProgress(static_cast<ProgressContext*>(data), ulTotal, ulNow, CURLINFO_SIZE_UPLOAD_T);
}

// The file being written and the byte bound it is held to.
struct FileSink {
    FILE* file = nullptr;
    int64_t written = 0;
    int64_t maxBytes = 0;  // 0: no bound
    bool tooLarge = false;
};

// Counts against the bound before writing, so a file never holds more than it
// allows; a short write or a passed bound stops the transfer.
size_t WriteToFile(char* data, size_t size, size_t count, void* user)
{
    auto* sink = static_cast<FileSink*>(user);
    const size_t bytes = size * count;
    if (sink->maxBytes > 0 && static_cast<int64_t>(bytes) > sink->maxBytes - sink->written) {
        sink->tooLarge = true;
        return 0;
    }
    if (fwrite(data, 1, bytes, sink->file) != bytes)
        return 0;
    sink->written += static_cast<int64_t>(bytes);
    return bytes;
}

// The secure defaults plus the request's extra header lines: the cookie and
// the caller's line. The cookie travels as a header line rather than
// CURLOPT_COOKIE because libcurl keeps such a line to the first host, port and
// scheme of a redirect chain, while it would hand a CURLOPT_COOKIE value to
// any server a redirect names.
CURLcode SetUp(CCurlEasy& curl, const std::string& url, const std::string& cookie, const std::string& line,
               const TransferAbortFlags* flags, bool httpsOnly = false)
{
    if (!curl)
        return CURLE_FAILED_INIT;
    CurlSecureOptions options;
    options.httpsOnly = httpsOnly;
    options.connectTimeoutSec = kConnectTimeoutSec;
    options.lowSpeedTimeSec = kLowSpeedTimeSec;
    if (flags)
        options.abortFlags = *flags;
    const CURLcode code = curl.ApplySecureDefaults(url, options);
    if (code != CURLE_OK)
        return code;
    for (const std::string& header : {cookie.empty() ? std::string() : "Cookie: " + cookie, line})
        if (!header.empty() && !curl.AddHeader(header))
            return CURLE_OUT_OF_MEMORY;
    return CURLE_OK;
}

bool PerformToString(CCurlEasy& curl, std::string& answer)
{
    std::string body;
    curl.CollectAnswer(body, kMaxHttpAnswerBytes);
    if (curl.Perform() != CURLE_OK)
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
                   const HttpDownloadOptions& options)
{
    const std::wstring tempPath = TemporaryPathFor(savePath);
    FileSink sink;
    sink.file = _wfopen(tempPath.c_str(), L"wb");
    sink.maxBytes = options.maxBytes > 0 ? options.maxBytes : 0;
    if (!sink.file)
        return errno ? errno : EIO;
    long httpStatus = 0;
    CURLcode code;
    {
        CCurlEasy curl("HttpTransfer");
        ProgressContext context;
        context.curl = curl.Get();
        context.progress = progress;
        context.user = user;
        code = SetUp(curl, url, cookie, extraHeader, options.flags, options.httpsOnly);
        if (code == CURLE_OK) {
            curl.SetProgress(&OnDownloadProgress, &context);
            curl_easy_setopt(curl.Get(), CURLOPT_FAILONERROR, 1L);
            curl_easy_setopt(curl.Get(), CURLOPT_WRITEFUNCTION, &WriteToFile);
            curl_easy_setopt(curl.Get(), CURLOPT_WRITEDATA, &sink);
            // Refuses an announced length over the bound before any body
            // byte; answers without a length are counted in WriteToFile.
            if (sink.maxBytes > 0)
                curl_easy_setopt(curl.Get(), CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(sink.maxBytes));
            code = curl.Perform();
            if (sink.tooLarge)
                code = CURLE_FILESIZE_EXCEEDED;
            httpStatus = curl.ResponseCode();
        }
    }
    if (fclose(sink.file) != 0 && code == CURLE_OK)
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

HttpDownloadOptions WithFlags(const TransferAbortFlags* flags)
{
    HttpDownloadOptions options;
    options.flags = flags;
    return options;
}

}  // namespace

bool HttpGet(const std::string& url, const std::string& cookie, std::string& answer, const TransferAbortFlags* flags)
{
    CCurlEasy curl("HttpTransfer");
    if (SetUp(curl, url, cookie, std::string(), flags) != CURLE_OK)
        return false;
    curl_easy_setopt(curl.Get(), CURLOPT_HTTPGET, 1L);
    return PerformToString(curl, answer);
}

bool HttpPost(const std::string& url, const std::string& cookie, const char* body, std::string& answer,
              const std::string& headerLine, const TransferAbortFlags* flags)
{
    CCurlEasy curl("HttpTransfer");
    if (SetUp(curl, url, cookie, headerLine, flags) != CURLE_OK)
        return false;
    curl_easy_setopt(curl.Get(), CURLOPT_POST, 1L);
    curl_easy_setopt(curl.Get(), CURLOPT_POSTFIELDS, body ? body : "");
    return PerformToString(curl, answer);
}

int HttpDownloadToFile(const std::string& url, const std::string& cookie, const std::wstring& savePath, void* user,
                       HttpProgressFunc progress, const TransferAbortFlags* flags)
{
    return DownloadToFile(url, cookie, savePath, std::string(), nullptr, user, progress, WithFlags(flags));
}

int HttpDownloadToFile(const std::string& url, const std::string& cookie, const std::wstring& savePath, void* user,
                       HttpProgressFunc progress, const HttpDownloadOptions& options)
{
    return DownloadToFile(url, cookie, savePath, std::string(), nullptr, user, progress, options);
}

int HttpDownloadToFileEx(const std::string& url, const std::string& cookie, const std::wstring& savePath,
                         const std::string& extraHeader, long& status, void* user, HttpProgressFunc progress,
                         const TransferAbortFlags* flags)
{
    return DownloadToFile(url, cookie, savePath, extraHeader, &status, user, progress, WithFlags(flags));
}

int HttpPostForm(const std::string& url, const std::string& cookie, const std::string& directory,
                 const std::wstring& localFile, const std::string& fileName, std::string& answer, void* user,
                 HttpProgressFunc progress)
{
    // libcurl opens the file by a path in the run-time's code page; a path that
    // code page cannot spell would name another file or none, so it is refused.
    BOOL lossy = FALSE;
    const int length = WideCharToMultiByte(CP_ACP, 0, localFile.c_str(), -1, nullptr, 0, nullptr, &lossy);
    if (length <= 1 || lossy)
        return CURLE_READ_ERROR;
    std::string narrowPath(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, 0, localFile.c_str(), -1, &narrowPath[0], length, nullptr, nullptr);
    narrowPath.resize(static_cast<size_t>(length) - 1);

    CCurlEasy curl("HttpTransfer");
    CURLcode code = SetUp(curl, url, cookie, "Content-Type: multipart/form-data", nullptr);
    if (code != CURLE_OK)
        return code;
    std::unique_ptr<curl_mime, MimeDeleter> form(curl_mime_init(curl.Get()));
    curl_mimepart* part = curl_mime_addpart(form.get());
    curl_mime_name(part, "directory");
    curl_mime_data(part, directory.c_str(), CURL_ZERO_TERMINATED);
    part = curl_mime_addpart(form.get());
    curl_mime_name(part, "file");
    code = curl_mime_filedata(part, narrowPath.c_str());
    if (code != CURLE_OK)
        return code;
    if (!fileName.empty())
        curl_mime_filename(part, fileName.c_str());

    ProgressContext context;
    context.curl = curl.Get();
    context.progress = progress;
    context.user = user;
    curl.SetProgress(&OnUploadProgress, &context);
    curl_easy_setopt(curl.Get(), CURLOPT_MIMEPOST, form.get());
    std::string body;
    curl.CollectAnswer(body, kMaxHttpAnswerBytes);
    code = curl.Perform();
    if (code == CURLE_OK)
        answer.swap(body);
    return code;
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
