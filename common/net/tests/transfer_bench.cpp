// Throughput of the two transfer engines against plain libcurl, served by a
// native loopback server (tools/benchserver) that answers far faster than
// either client asks. The same work each way: 2,000 small POSTs with a cookie,
// and 2,000 small downloads (BODY_BYTES each) into files, once through the
// engine's facade (three workers, task types spread so all three work) and
// once with a new easy handle per transfer on three threads of our own. Two
// rounds each, alternating; the better round of each side counts. Prints
// both rates and the ratio of the engine's rate to plain libcurl's, and for
// downloads also plain libcurl with the engine's write-beside-and-rename.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "common/net/downloader.h"
#include "common/net/tests/net_test_util.h"
#include "common/net/uploader.h"
#include "tests/support/test_env.h"

namespace {

const int kTransfers = 2000;
const int kThreads = 3;
const unsigned kRoundLimitMs = 240000;

std::string BodyFor(int i) { return "lesson=42&seq=" + std::to_string(i); }

size_t Collect(char* data, size_t size, size_t count, void* answer)
{
    static_cast<std::string*>(answer)->append(data, size * count);
    return size * count;
}

size_t WriteFileData(char* data, size_t size, size_t count, void* file)
{
    return fwrite(data, size, count, static_cast<FILE*>(file)) * size;
}

std::wstring SavePath(const std::string& tag, int i)
{
    return vanetest::FixtureFile(tag + "-" + std::to_string(i) + ".bin");
}

class CCountingSink : public NSNET::IUploadNotify, public NSNET::IDownloadNotify {
public:
    int OnUploadNotify(int state, const char*, const char*, unsigned char*, int64_t, int, NSNET::WebResponseCallback,
                       void*, int) override
    {
        Count(state);
        return 0;
    }
    void OnUploadDiscard(const char*, const char*, NSNET::WebResponseCallback, void*) override {}
    int OnDownloadNotify(int state, const wchar_t*, const wchar_t*, void*, int64_t, int, NSNET::WebResponseCallback,
                         void*) override
    {
        Count(state);
        return 0;
    }
    void OnDownloadDiscard(const wchar_t*, const wchar_t*, NSNET::WebResponseCallback, void*) override {}

    bool AllDone() const { return succeeded + failed == kTransfers; }

    std::atomic<int> succeeded{0};
    std::atomic<int> failed{0};

private:
    void Count(int state)
    {
        if (state == NSNET::kTaskSucceeded)
            ++succeeded;
        else if (state == NSNET::kTaskFailed)
            ++failed;
    }
};

// Spreads the tasks so that every worker of either engine has work: the
// request engine runs type 8 on worker 0 and the rest on 1 and 2, the
// download engine type 8 on 0 and 1 and the rest on 2.
uint16_t TypeFor(int i, bool download)
{
    const bool webApi = download ? i % 3 != 0 : i % 3 == 0;
    return webApi ? NSNET::kTaskTypeWebApi : 5;
}

double EnginePosts(const std::string& tag)
{
    CCountingSink sink;
    CLogicUploader engine;
    const std::string base = nettest::Url("");
    const ULONGLONG start = GetTickCount64();
    for (int i = 0; i < kTransfers; ++i) {
        const std::string path = "/rec/" + tag + "-" + std::to_string(i);
        const std::string body = BodyFor(i);
        engine.AddRequest(base.c_str(), &sink, 80, path.c_str(), "session=abc", nullptr, body.data(),
                          static_cast<int>(body.size()), {}, nullptr, TypeFor(i, false), 0, 0, 0, 1);
    }
    EXPECT_TRUE(vanetest::WaitUntil([&] { return sink.AllDone(); }, kRoundLimitMs));
    const double seconds = (GetTickCount64() - start) / 1000.0;
    EXPECT_EQ(sink.succeeded, kTransfers);
    return seconds;
}

double EngineDownloads(const std::string& tag)
{
    CCountingSink sink;
    CLogicDownloader engine;
    const ULONGLONG start = GetTickCount64();
    for (int i = 0; i < kTransfers; ++i) {
        const std::wstring url = nettest::WUrl("/file/" + tag + "-" + std::to_string(i));
        engine.AddDownload(url.c_str(), L"session=abc", SavePath(tag, i).c_str(), &sink, {}, nullptr, TypeFor(i, true),
                           0);
    }
    EXPECT_TRUE(vanetest::WaitUntil([&] { return sink.AllDone(); }, kRoundLimitMs));
    const double seconds = (GetTickCount64() - start) / 1000.0;
    EXPECT_EQ(sink.succeeded, kTransfers);
    return seconds;
}

// Runs transfer(i) for every i on kThreads threads; seconds taken.
template <class TTransfer>
double OnThreads(TTransfer transfer)
{
    CurlGlobalInit();
    std::atomic<int> next{0};
    const ULONGLONG start = GetTickCount64();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = next++; i < kTransfers; i = next++)
                transfer(i);
        });
    for (auto& thread : threads)
        thread.join();
    return (GetTickCount64() - start) / 1000.0;
}

double PlainPosts(const std::string& tag)
{
    std::atomic<int> succeeded{0};
    const double seconds = OnThreads([&](int i) {
        const std::string url = nettest::Url("/rec/" + tag + "-" + std::to_string(i));
        const std::string body = BodyFor(i);
        std::string answer;
        CURL* curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_COOKIE, "session=abc");
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
        if (curl_easy_perform(curl) == CURLE_OK && !answer.empty())
            ++succeeded;
        curl_easy_cleanup(curl);
    });
    EXPECT_EQ(succeeded, kTransfers);
    return seconds;
}

// With replaceLikeTheEngine each file is written beside its path and renamed
// over it, as the download engine does so a failed download never touches the
// stored file: that line shows what the file system adds.
double PlainDownloads(const std::string& tag, bool replaceLikeTheEngine)
{
    std::atomic<int> succeeded{0};
    const double seconds = OnThreads([&](int i) {
        const std::string url = nettest::Url("/file/" + tag + "-" + std::to_string(i));
        const std::wstring path = SavePath(tag, i);
        const std::wstring written = replaceLikeTheEngine ? path + L".part" : path;
        FILE* file = _wfopen(written.c_str(), L"wb");
        if (!file)
            return;
        CURL* curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_COOKIE, "session=abc");
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteFileData);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, file);
        const bool ok = curl_easy_perform(curl) == CURLE_OK;
        curl_easy_cleanup(curl);
        if (fclose(file) == 0 && ok &&
            (!replaceLikeTheEngine || MoveFileExW(written.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)))
            ++succeeded;
    });
    EXPECT_EQ(succeeded, kTransfers);
    return seconds;
}

// The server's side: plain libcurl keeping one connection per thread, which
// spares the clients the connection set-up. Far above the rates compared
// here, so the server is not what they measure.
double ReusedConnections()
{
    std::atomic<int> succeeded{0};
    CURL* handles[kThreads];
    for (CURL*& curl : handles)
        curl = curl_easy_init();
    std::atomic<int> nextThread{0};
    const double seconds = OnThreads([&](int i) {
        thread_local CURL* curl = nullptr;
        if (!curl)
            curl = handles[nextThread++];
        std::string answer;
        const std::string url = nettest::Url("/file/reuse-" + std::to_string(i));
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
        if (curl_easy_perform(curl) == CURLE_OK && !answer.empty())
            ++succeeded;
    });
    for (CURL* curl : handles)
        curl_easy_cleanup(curl);
    EXPECT_EQ(succeeded, kTransfers);
    return seconds;
}

void Report(const char* what, const char* engineName, double plain, double engine)
{
    printf("%s, plain libcurl on %d threads: %d in %.2f s = %.0f/s\n", what, kThreads, kTransfers, plain,
           kTransfers / plain);
    printf("%s, %s: %d in %.2f s = %.0f/s\n", what, engineName, kTransfers, engine, kTransfers / engine);
    printf("%s, engine rate / plain rate: %.3f\n", what, plain / engine);
}

}  // namespace

TEST(TransferBench, EnginesAgainstPlainLibcurl)
{
    printf("logical processors: %u\n", std::thread::hardware_concurrency());
    double plainPost = 1e9, enginePost = 1e9, plainGet = 1e9, engineGet = 1e9, plainReplace = 1e9;
    for (int round = 0; round < 2; ++round) {
        const std::string r = std::to_string(round);
        plainPost = std::min(plainPost, PlainPosts("plain-post" + r));
        enginePost = std::min(enginePost, EnginePosts("engine-post" + r));
        plainGet = std::min(plainGet, PlainDownloads("plain-get" + r, false));
        engineGet = std::min(engineGet, EngineDownloads("engine-get" + r));
        plainReplace = std::min(plainReplace, PlainDownloads("plain-replace" + r, true));
    }
    const double reused = ReusedConnections();
    printf("server check, plain libcurl keeping one connection per thread: %d in %.2f s = %.0f/s\n", kTransfers, reused,
           kTransfers / reused);
    Report("small POSTs", "CLogicUploader", plainPost, enginePost);
    Report("small downloads", "CLogicDownloader", plainGet, engineGet);
    printf("small downloads, plain libcurl writing beside the file and renaming: %d in %.2f s = %.0f/s\n", kTransfers,
           plainReplace, kTransfers / plainReplace);
    printf("small downloads, engine rate / that rate: %.3f\n", plainReplace / engineGet);
}
