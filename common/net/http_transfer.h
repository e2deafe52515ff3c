// Single HTTP transfers over libcurl, each on the calling thread with its own
// handle; any number may run at once. Texts are UTF-8 unless said otherwise.
//
// Every transfer is set up by the HTTPS base (platform/curlbase/curl_base.h):
// follows at most kCurlMaxRedirects redirects, speaks only http and https (an
// https address is never followed to http), gives up when connecting takes
// kConnectTimeoutSec or when less than 1 byte/s arrives for kLowSpeedTimeSec,
// and keeps certificate checks on: before any request byte goes out on an
// https connection, the server's certificate must chain to the system's
// trusted roots and name the host being fetched, redirects included (else
// result 60). A transfer also ends early when the optional abort flags are
// raised (see TransferAbortFlags). An answer kept in memory is at most
// kMaxHttpAnswerBytes long (a longer one fails the transfer, result 23).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/curlbase/curl_base.h"

const long kConnectTimeoutSec = 30;
const long kLowSpeedTimeSec = 60;
const size_t kMaxHttpAnswerBytes = 64 * 1024 * 1024;

// Progress given by a caller: total and amount so far in bytes, a rate or
// amount text ("%.2f" and G, M, K or B) and the caller's pointer. Called only
// while the total is known and above 0; a non-zero result stops the transfer
// (result 42).
typedef int (*HttpProgressFunc)(int64_t total, int64_t now, const char* rateText, void* user);

// GET; true when the transfer completed (any HTTP status), and only then the
// answer receives the body.
bool HttpGet(const std::string& url, const std::string& cookie, std::string& answer,
             const TransferAbortFlags* flags = nullptr);
// POST of body up to its first zero byte (null: empty body) with one extra
// header line (empty: none); as HttpGet otherwise.
bool HttpPost(const std::string& url, const std::string& cookie, const char* body, std::string& answer,
              const std::string& headerLine, const TransferAbortFlags* flags = nullptr);

// GET into savePath. The content goes to a temporary file beside savePath that
// replaces it only when the transfer succeeded, so a failed download never
// touches the stored file. Returns 0 on success; libcurl's code otherwise (22
// for HTTP 400 and above, 42 when stopped); 2 when libcurl could not be
// started; the C run-time's errno when the temporary file cannot be created
// (before any request is made).
int HttpDownloadToFile(const std::string& url, const std::string& cookie, const std::wstring& savePath, void* user,
                       HttpProgressFunc progress, const TransferAbortFlags* flags = nullptr);
// What a download into a file may do besides the secure defaults.
struct HttpDownloadOptions {
    // Plain http refused, also as a redirect target (result 1, no request
    // made to an http address).
    bool httpsOnly = false;
    // The most bytes the file may hold; 0: no bound. A transfer that passes it
    // (an announced length or the bytes counted as they arrive, for answers
    // without a length) ends with CURLE_FILESIZE_EXCEEDED (63).
    int64_t maxBytes = 0;
    const TransferAbortFlags* flags = nullptr;
};

// HttpDownloadToFile with options. The progress function runs only while the
// total is known: an answer without a length shows no progress until it
// ends, and only the abort flags stop it early.
int HttpDownloadToFile(const std::string& url, const std::string& cookie, const std::wstring& savePath, void* user,
                       HttpProgressFunc progress, const HttpDownloadOptions& options);
// As HttpDownloadToFile with one extra header line; on success the last HTTP
// status is stored in status. An answer of 304 (not modified) keeps the stored
// file as it was.
int HttpDownloadToFileEx(const std::string& url, const std::string& cookie, const std::wstring& savePath,
                         const std::string& extraHeader, long& status, void* user, HttpProgressFunc progress,
                         const TransferAbortFlags* flags = nullptr);

// Multipart POST with the parts "directory" (the text) and "file" (the local
// file, sent under fileName when that is not empty). 0 on success with the
// answer; libcurl's code otherwise, or 2 when libcurl could not be started.
int HttpPostForm(const std::string& url, const std::string& cookie, const std::string& directory,
                 const std::wstring& localFile, const std::string& fileName, std::string& answer, void* user,
                 HttpProgressFunc progress);

// "%.2f" of the figure with the unit G, M, K or B, each used above its size
// (1024 gives "1024.00B", 1536 gives "1.50K").
std::string FormatTransferAmount(double figure);
