#include "common/net/http_transfer.h"

#include <windows.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/net/tests/net_test_util.h"
#include "tests/support/test_env.h"

using nettest::Url;
using vanetest::FixtureFile;
using vanetest::FixtureValue;
using vanetest::ReadFileBytes;

namespace {

void WriteFile(const std::wstring& path, const std::string& bytes)
{
    FILE* file = _wfopen(path.c_str(), L"wb");
    ASSERT_NE(file, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
}

bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// No temporary download file may stay behind in the fixture folder.
int PartFilesLeft()
{
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((FixtureFile("") + L"*.part").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return 0;
    int count = 0;
    do
        ++count;
    while (FindNextFileW(find, &data));
    FindClose(find);
    return count;
}

}  // namespace

TEST(HttpTransfer, RateTextUsesTheNextUnitOnlyAboveItsSize)
{
    const struct {
        double figure;
        const char* text;
    } cases[] = {
        {0, "0.00B"},          {500, "500.00B"},   {1024, "1024.00B"},       {1536, "1.50K"},
        {1048576, "1024.00K"}, {1048577, "1.00M"}, {1073741824, "1024.00M"}, {1610612736.0, "1.50G"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatTransferAmount(c.figure), c.text) << c.figure;
}

// String answers succeed for any HTTP status; downloads fail from 400 on and
// never replace the stored file unless they succeed.
TEST(HttpTransfer, StatusesRedirectsAndProtocols)
{
    const std::string stored = "the file stored before";
    const struct {
        const char* name;
        std::string url;
        bool getOk;
        const char* getBody;
        int downloadCode;
        const char* fileAfter;  // null: the stored file is kept
    } cases[] = {
        {"plain", Url("/file/hello.txt"), true, "hello from the fixture\n", 0, "hello from the fixture\n"},
        {"404 with body", Url("/status/404"), true, "status 404", 22, nullptr},
        {"302 to 200", Url("/redirect?to=/file/hello.txt"), true, "hello from the fixture\n", 0,
         "hello from the fixture\n"},
        {"redirect loop", Url("/loop"), false, "", 47, nullptr},
        {"file scheme", "file:///etc/hostname", false, "", 1, nullptr},
        {"redirect to ftp", Url("/redirect?to=ftp://127.0.0.1/x"), false, "", 1, nullptr},
        {"closed port", "http://127.0.0.1:" + FixtureValue("CLOSED_PORT") + "/x", false, "", 7, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string answer = "untouched";
        EXPECT_EQ(HttpGet(c.url, "", answer), c.getOk);
        EXPECT_EQ(answer, c.getOk ? c.getBody : "untouched");

        const std::wstring path = FixtureFile(std::string("status-") + c.name + ".bin");
        WriteFile(path, stored);
        EXPECT_EQ(HttpDownloadToFile(c.url, "", path, nullptr, nullptr), c.downloadCode);
        EXPECT_EQ(ReadFileBytes(path), c.fileAfter ? c.fileAfter : stored);
    }
    EXPECT_EQ(PartFilesLeft(), 0);
}

TEST(HttpTransfer, ProgressSeesTheTotalAndCanStopTheDownload)
{
    struct Seen {
        int64_t total = 0;
        std::string text;
        int calls = 0;
    } seen;
    auto stopAtOnce = [](int64_t total, int64_t, const char* text, void* user) -> int {
        auto* s = static_cast<Seen*>(user);
        s->total = total;
        s->text = text;
        ++s->calls;
        return 1;
    };
    const std::wstring path = FixtureFile("stopped.bin");
    EXPECT_EQ(HttpDownloadToFile(Url("/big?size=3000000"), "", path, &seen, stopAtOnce), 42);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.total, 3000000);
    ASSERT_GE(seen.text.size(), 5u);
    EXPECT_NE(std::string("GMKB").find(seen.text.back()), std::string::npos) << seen.text;
    EXPECT_FALSE(FileExists(path));

    auto goOn = [](int64_t, int64_t, const char*, void*) -> int { return 0; };
    EXPECT_EQ(HttpDownloadToFile(Url("/big?size=300000"), "", path, nullptr, goOn), 0);
    EXPECT_EQ(ReadFileBytes(path), std::string(300000, 'b'));
    EXPECT_EQ(PartFilesLeft(), 0);
}

TEST(HttpTransfer, RaisedStopFlagEndsAStalledTransfer)
{
    std::atomic<bool> stop{false};
    TransferAbortFlags flags;
    flags.stop = &stop;
    std::thread raiser([&stop] {
        Sleep(500);
        stop = true;
    });
    const ULONGLONG start = GetTickCount64();
    std::string answer;
    EXPECT_FALSE(HttpGet(Url("/stall"), "", answer, &flags));
    EXPECT_LT(GetTickCount64() - start, 5000u);
    raiser.join();
}

// The options' byte bound holds whether the server announces a length or not
// (libcurl's own size option sees only an announced one), and https-only
// refuses http before any request. A refused download leaves the stored file
// as it was and no temporary file.
TEST(HttpTransfer, DownloadOptionsBoundTheFileAndRefuseHttp)
{
    const std::string stored = "the file stored before";
    struct Case {
        std::string name;
        std::string url;
        bool httpsOnly;
        int64_t maxBytes;
        int code;
        std::string fileAfter;  // "": the stored file is kept
    };
    std::vector<Case> cases = {
        {"announced length at the bound", Url("/big?size=1000"), false, 1000, 0, std::string(1000, 'b')},
        {"announced length over the bound", Url("/big?size=1001"), false, 1000, 63, ""},
        {"no length, at the bound", Url("/stream?size=1000"), false, 1000, 0, std::string(1000, 'z')},
        {"no length, one byte over", Url("/stream?size=1001"), false, 1000, 63, ""},
        {"endless stream", Url("/stream"), false, 300000, 63, ""},
        {"no bound", Url("/stream?size=300000"), false, 0, 0, std::string(300000, 'z')},
        {"http refused", Url("/rec/http-refused"), true, 0, 1, ""},
        {"http to https refused", Url("/redirect?to=https://localhost:1/x"), true, 0, 1, ""},
    };
    if (!FixtureValue("HTTPS_OK_PORT").empty()) {
        const std::string https = "https://localhost:" + FixtureValue("HTTPS_OK_PORT");
        cases.push_back({"https", https + "/big?size=5000", true, 5000, 0, std::string(5000, 'b')});
        cases.push_back({"https endless stream", https + "/stream", true, 200000, 63, ""});
        cases.push_back({"https to http refused", https + "/redirect?to=" + Url("/rec/http-refused"), true, 0, 1, ""});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring path = FixtureFile("options-" + std::to_string(&c - cases.data()) + ".bin");
        WriteFile(path, stored);
        HttpDownloadOptions options;
        options.httpsOnly = c.httpsOnly;
        options.maxBytes = c.maxBytes;
        EXPECT_EQ(HttpDownloadToFile(c.url, "", path, nullptr, nullptr, options), c.code);
        EXPECT_EQ(ReadFileBytes(path), c.fileAfter.empty() ? stored : c.fileAfter);
    }
    EXPECT_TRUE(nettest::RequestsTo("/rec/http-refused").empty());
    EXPECT_EQ(PartFilesLeft(), 0);
}

// Without a length the progress function is never called, so the raised stop
// flag alone ends a stalled length-less download, within about a second.
TEST(HttpTransfer, LengthlessDownloadShowsNoProgressAndStopsOnTheFlag)
{
    int calls = 0;
    auto count = [](int64_t, int64_t, const char*, void* user) -> int {
        ++*static_cast<int*>(user);
        return 0;
    };
    const std::wstring path = FixtureFile("lengthless.bin");
    EXPECT_EQ(HttpDownloadToFile(Url("/stream?size=300000"), "", path, &calls, count, HttpDownloadOptions()), 0);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(ReadFileBytes(path).size(), 300000u);

    std::atomic<bool> stop{false};
    TransferAbortFlags flags;
    flags.stop = &stop;
    HttpDownloadOptions options;
    options.flags = &flags;
    std::thread raiser([&stop] {
        vanetest::WaitUntil([] { return !nettest::RequestsTo("/stream?stall=1").empty(); }, 20000);
        stop = true;
    });
    const ULONGLONG start = GetTickCount64();
    EXPECT_EQ(HttpDownloadToFile(Url("/stream?stall=1"), "", path, &calls, count, options), 42);
    const ULONGLONG took = GetTickCount64() - start;
    raiser.join();
    EXPECT_LT(took, 5000u);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(ReadFileBytes(path).size(), 300000u);
    EXPECT_EQ(PartFilesLeft(), 0);
}

TEST(HttpTransfer, MissingFolderFailsBeforeAnyRequest)
{
    const std::wstring path = FixtureFile("no-such-folder/x.bin");
    long status = 0;
    EXPECT_EQ(HttpDownloadToFile(Url("/file/missing-folder"), "", path, nullptr, nullptr), ENOENT);
    EXPECT_EQ(HttpDownloadToFileEx(Url("/file/missing-folder"), "", path, "X-A: 1", status, nullptr, nullptr), ENOENT);
    EXPECT_TRUE(nettest::RequestsTo("/file/missing-folder").empty());
}

// A 304 answer to a conditional download keeps the file it asked about.
TEST(HttpTransfer, NotModifiedKeepsTheStoredFile)
{
    const std::wstring path = FixtureFile("cached.bin");
    WriteFile(path, "cached copy");
    long status = 0;
    EXPECT_EQ(HttpDownloadToFileEx(Url("/etag/a"), "", path, "If-None-Match: \"v1\"", status, nullptr, nullptr), 0);
    EXPECT_EQ(status, 304);
    EXPECT_EQ(ReadFileBytes(path), "cached copy");

    EXPECT_EQ(HttpDownloadToFileEx(Url("/etag/a"), "", path, "If-None-Match: \"v0\"", status, nullptr, nullptr), 0);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(ReadFileBytes(path), "etag body /etag/a");
    EXPECT_EQ(PartFilesLeft(), 0);
}

// The same request sent by the real curl command and by our functions must
// reach the server alike: method, every header but User-Agent, and the body.
TEST(HttpTransfer, RequestsMatchTheCurlCommand)
{
    const std::string cookie = FixtureValue("COOKIE");
    std::string answer;
    ASSERT_TRUE(HttpPost(Url("/rec/ours-post"), cookie, FixtureValue("BODY").c_str(), answer, FixtureValue("HEADER")));
    EXPECT_EQ(answer, "ok:ours-post");
    ASSERT_TRUE(HttpGet(Url("/rec/ours-get"), cookie, answer));
    EXPECT_EQ(answer, "ok:ours-get");

    for (const char* kind : {"post", "get"}) {
        const auto curl = nettest::RequestsTo(std::string("/rec/curl-") + kind);
        const auto ours = nettest::RequestsTo(std::string("/rec/ours-") + kind);
        ASSERT_EQ(curl.size(), 1u) << kind;
        ASSERT_EQ(ours.size(), 1u) << kind;
        EXPECT_EQ(ours[0].at(2), curl[0].at(2)) << kind;  // method
        EXPECT_EQ(ours[0].at(4), curl[0].at(4)) << kind;  // headers
        EXPECT_EQ(ours[0].at(5), curl[0].at(5)) << kind;  // body
    }
}

// libcurl still adds the boundary to the explicit multipart Content-Type, and
// the parts are those that `curl -F` sends.
TEST(HttpTransfer, FormPartsMatchTheCurlCommand)
{
    std::string answer;
    ASSERT_EQ(HttpPostForm(Url("/form/ours"), "", FixtureValue("FORM_DIRECTORY"), FixtureFile("form.bin"),
                           FixtureValue("FORM_NAME"), answer, nullptr, nullptr),
              0);
    EXPECT_EQ(answer, "form:ours");
    std::vector<std::vector<std::string>> curlParts, ourParts;
    for (const auto& line : nettest::ReadLog()) {
        if (line.at(0) != "PART")
            continue;
        std::vector<std::string> part(line.fields.begin() + 2, line.fields.end());
        (line.at(1) == "curl" ? curlParts : ourParts).push_back(part);
    }
    ASSERT_EQ(curlParts.size(), 2u);
    EXPECT_EQ(ourParts, curlParts);
    const auto request = nettest::RequestsTo("/form/ours");
    ASSERT_EQ(request.size(), 1u);
    EXPECT_NE(request[0].at(4).find("Content-Type: multipart/form-data; boundary="), std::string::npos);
    EXPECT_EQ(request[0].at(4).find("Content-Type: multipart/form-data|"), std::string::npos);

    EXPECT_NE(
        HttpPostForm(Url("/form/missing"), "", "x", FixtureFile("no-such-file.bin"), "", answer, nullptr, nullptr), 0);
}

// A cookie given for one server must not travel to another one (here: another
// port) when a redirect leads there; within the same server it stays.
TEST(HttpTransfer, CookieStaysWithTheFirstServer)
{
    const struct {
        const char* path;
        const char* portKey;
        bool cookieExpected;
    } cases[] = {
        {"/rec/cookie-hop", "PORT2", false},
        {"/rec/cookie-same", "PORT", true},
    };
    for (const auto& c : cases) {
        std::string answer;
        ASSERT_TRUE(HttpGet(Url("/redirect?to=" + Url(c.path, c.portKey)), "secret=1", answer)) << c.path;
        EXPECT_EQ(answer, std::string("ok:") + (c.path + 5));
        const auto hop = nettest::RequestsTo(c.path);
        ASSERT_EQ(hop.size(), 1u) << c.path;
        EXPECT_EQ(hop[0].at(1), FixtureValue(c.portKey));
        EXPECT_EQ(hop[0].at(4).find("Cookie: secret=1") != std::string::npos, c.cookieExpected) << hop[0].at(4);
    }
}

// HTTPS is checked against the system's trusted roots, which trust the test
// run's CA: a certificate from it is accepted, a self-signed one and one for
// another name are refused, and an https address never redirects to http.
// Each outcome is compared with the real curl command given that CA. The
// servers are addressed by name and by IP address (certificates from the CA
// name both; the one for another name names neither).
TEST(HttpTransfer, HttpsChecksCertificatesAndRefusesDowngrade)
{
    if (FixtureValue("HTTPS_OK_PORT").empty())
        GTEST_SKIP() << "the test run has no trusted test CA";
    const struct {
        const char* kind;
        const char* host;
        const char* curlKey;
        int code;
    } cases[] = {
        {"OK", "localhost", "CURL_RC_OK", 0},           {"OK", "127.0.0.1", "CURL_RC_OK_IP", 0},
        {"SELF", "localhost", "CURL_RC_SELF", 60},      {"WRONG", "localhost", "CURL_RC_WRONG", 60},
        {"WRONG", "127.0.0.1", "CURL_RC_WRONG_IP", 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.host);
        const std::string port = FixtureValue(std::string("HTTPS_") + c.kind + "_PORT");
        const std::wstring path = FixtureFile(std::string("https-") + c.kind + "-" + c.host + ".bin");
        EXPECT_EQ(HttpDownloadToFile(std::string("https://") + c.host + ":" + port + "/file/tls.txt", "", path, nullptr,
                                     nullptr),
                  c.code);
        EXPECT_EQ(c.code, std::stoi(FixtureValue(c.curlKey)));
        EXPECT_EQ(ReadFileBytes(path), c.code == 0 ? "hello over https\n" : "");
    }
    const std::string https = "https://localhost:" + FixtureValue("HTTPS_OK_PORT");
    std::string answer;
    EXPECT_TRUE(HttpGet(https + "/redirect?to=" + https + "/rec/https-hop", "", answer));
    EXPECT_EQ(answer, "ok:https-hop");
    EXPECT_FALSE(HttpGet(https + "/redirect?to=" + Url("/rec/downgrade"), "", answer));
    EXPECT_EQ(HttpDownloadToFile(https + "/redirect?to=" + Url("/rec/downgrade"), "", FixtureFile("down.bin"), nullptr,
                                 nullptr),
              std::stoi(FixtureValue("CURL_RC_DOWNGRADE")));
    EXPECT_TRUE(nettest::RequestsTo("/rec/downgrade").empty());
}

// A redirect to another https host (a content server) is checked against that
// host's name, not the first one's: accepted when its certificate names it,
// refused when it names only the first host. (The check once compared every
// connection with the first URL's host, refusing the good content server and
// accepting the wrong one.) The second host is "ip6-localhost" on ::1; curl
// given the test CA is the reference.
TEST(HttpTransfer, CrossHostRedirectChecksTheHostFetched)
{
    if (FixtureValue("CROSS_OK_PORT").empty())
        GTEST_SKIP() << "the test run has no trusted test CA";
    const std::string first = "https://localhost:" + FixtureValue("HTTPS_OK_PORT");
    const struct {
        const char* kind;
        int code;
        const char* body;
    } cases[] = {
        {"OK", 0, "hello from the content server\n"},
        {"WRONG", 60, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(c.code, std::stoi(FixtureValue(std::string("CURL_RC_CROSS_") + c.kind)));
        const std::string target =
            "https://ip6-localhost:" + FixtureValue(std::string("CROSS_") + c.kind + "_PORT") + "/file/tls.txt";
        const std::wstring path = FixtureFile(std::string("cross-") + c.kind + ".bin");
        EXPECT_EQ(HttpDownloadToFile(first + "/redirect?to=" + target, "", path, nullptr, nullptr), c.code);
        EXPECT_EQ(ReadFileBytes(path), c.body);
        std::string answer = "untouched";
        EXPECT_EQ(HttpGet(first + "/redirect?to=" + target, "", answer), c.code == 0);
        EXPECT_EQ(answer, c.code == 0 ? c.body : "untouched");
    }
}

// Once a chain reached https it never steps back to http, also when it began
// at http (where libcurl's own redirect rule still allows http).
TEST(HttpTransfer, RedirectChainNeverStepsBackFromHttps)
{
    if (FixtureValue("HTTPS_OK_PORT").empty())
        GTEST_SKIP() << "the test run has no trusted test CA";
    const std::string https = "https://localhost:" + FixtureValue("HTTPS_OK_PORT");
    std::string answer;
    EXPECT_TRUE(HttpGet(Url("/redirect?to=" + https + "/rec/up-ok"), "", answer));
    EXPECT_EQ(answer, "ok:up-ok");
    const std::string chain = Url("/redirect?to=" + https + "/redirect?to=" + Url("/rec/back-down"));
    EXPECT_FALSE(HttpGet(chain, "", answer));
    EXPECT_EQ(HttpDownloadToFile(chain, "", FixtureFile("back-down.bin"), nullptr, nullptr), 1);
    EXPECT_TRUE(nettest::RequestsTo("/rec/back-down").empty());
}

// The answer collector stops at its bound instead of growing: an answer one
// byte longer fails the transfer (CURLE_WRITE_ERROR), one of exactly the
// bound arrives whole.
TEST(HttpTransfer, AnswerCollectorIsBounded)
{
    const struct {
        size_t maxBytes;
        CURLcode code;
        bool tooLong;
    } cases[] = {{1000, CURLE_OK, false}, {999, CURLE_WRITE_ERROR, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maxBytes);
        CCurlEasy curl("AnswerCollectorIsBounded");
        ASSERT_TRUE(curl);
        ASSERT_EQ(curl.ApplySecureDefaults(Url("/big?size=1000"), CurlSecureOptions()), CURLE_OK);
        std::string body;
        curl.CollectAnswer(body, c.maxBytes);
        EXPECT_EQ(curl.Perform(), c.code);
        EXPECT_EQ(curl.AnswerTooLong(), c.tooLong);
        EXPECT_EQ(body.size(), c.code == CURLE_OK ? 1000u : body.size());
        EXPECT_LE(body.size(), c.maxBytes);
    }
}

// Escaping for a URL needs no handle and leaves only letters, digits and
// "-._~" as they are (RFC 3986's unreserved characters).
TEST(HttpTransfer, UrlEscapeKeepsOnlyUnreservedCharacters)
{
    const struct {
        std::string text;
        const char* escaped;
    } cases[] = {
        {"", ""},
        {"AZaz09-._~", "AZaz09-._~"},
        {"a b&c=d/e?f", "a%20b%26c%3Dd%2Fe%3Ff"},
        {std::string("\0\xff", 2), "%00%FF"},
        {"\xe4\xb8\xad", "%E4%B8%AD"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CurlUrlEscape(c.text), c.escaped) << c.escaped;
}
