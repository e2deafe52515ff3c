// Throughput of the request engine against plain libcurl: the same small POSTs
// to the loopback fixture, once through CLogicUploader (three workers: every
// third request of type 8, the rest of another type) and once with a new easy
// handle per request on three threads of our own. Prints both rates and the
// ratio of the engine's time to plain libcurl's.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "common/net/uploader.h"
#include "common/net/tests/net_test_util.h"

namespace {

// Request i has type 8 when i % 3 == 0, so of 2000 requests 667 can run only on worker 0 and the
// other 1333 are shared by workers 1 and 2.
const int kRequests = 2000;
// Equal to the pool's kWorkerCount, so both sides have the same concurrency; the first result line
// spells out the 3 as text and must change with it.
const int kThreads = 3;

// libcurl may deliver one answer in several pieces, hence the append. Returning anything but the
// full byte count would make it abort the transfer.
size_t Collect(char* data, size_t size, size_t count, void* answer)
{
    static_cast<std::string*>(answer)->append(data, size * count);
    return size * count;
}

std::string BodyFor(int i) { return "lesson=42&seq=" + std::to_string(i); }

// Called from all three workers at once, hence the atomic counters. States 1 and 2 are ignored; a
// request ends in either 3 or 4, so the sum grows by one per request.
class CCountingSink : public NSNET::IUploadNotify {
public:
    int OnUploadNotify(int state, const char*, const char*, unsigned char*, int64_t, int, NSNET::WebResponseCallback,
                       void*, int) override
    {
        if (state == 3)
            ++succeeded;
        else if (state == 4)
            ++failed;
        return 0;
    }
    void OnUploadDiscard(const char*, const char*, NSNET::WebResponseCallback, void*) override {}

    std::atomic<int> succeeded{0};
    std::atomic<int> failed{0};
};

double RunEngine(const std::string& tag)
{
    // Declared before the engine so that it is destroyed after it: workers may still call the sink
    // until the engine's destructor has stopped them.
    CCountingSink sink;
    CLogicUploader engine;
    const std::string base = nettest::Url("");
    const ULONGLONG start = GetTickCount64();
    for (int i = 0; i < kRequests; ++i) {
        const std::string path = "/rec/" + tag + "-" + std::to_string(i);
        const std::string body = BodyFor(i);
        // The trailing arguments mean no retries, user value 0, duplicate check on, POST. With the
        // check on, a repeated path would be dropped and the wait below would never reach
        // kRequests; the tag and index keep paths distinct.
        engine.AddRequest(base.c_str(), &sink, 80, path.c_str(), "session=abc", nullptr, body.data(),
                          static_cast<int>(body.size()), {}, nullptr, i % 3 == 0 ? NSNET::kTaskTypeWebApi : 5, 0, 0, 0,
                          1);
    }
    EXPECT_TRUE(vanetest::WaitUntil([&] { return sink.succeeded + sink.failed == kRequests; }, 120000));
    const double seconds = (GetTickCount64() - start) / 1000.0;
    EXPECT_EQ(sink.succeeded, kRequests);
    return seconds;
}

double RunPlain(const std::string& tag)
{
    // Done before the threads start, so that curl_easy_init does not have to do the global setup
    // from several threads.
    CurlGlobalInit();
    std::atomic<int> next{0};
    std::atomic<int> succeeded{0};
    const std::string base = nettest::Url("/rec/" + tag + "-");
    const ULONGLONG start = GetTickCount64();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            // Threads draw indexes from one shared counter, so each index is sent once and a
            // faster thread simply takes more.
            for (int i = next++; i < kRequests; i = next++) {
                const std::string url = base + std::to_string(i);
                const std::string body = BodyFor(i);
                std::string answer;
                CURL* curl = curl_easy_init();
                curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
                curl_easy_setopt(curl, CURLOPT_COOKIE, "session=abc");
                // libcurl keeps only the pointer, so body must live until curl_easy_perform
                // returns. Setting this option also makes the request a POST.
                curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
                curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
                curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
                // An empty answer counts as a failure here because the engine's RunRequest treats
                // it so too.
                if (curl_easy_perform(curl) == CURLE_OK && !answer.empty())
                    ++succeeded;
                curl_easy_cleanup(curl);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    const double seconds = (GetTickCount64() - start) / 1000.0;
    EXPECT_EQ(succeeded, kRequests);
    return seconds;
}

}  // namespace

TEST(RequestEngineBench, SmallPostsAgainstPlainLibcurl)
{
    // Two rounds each, alternating; the better round of each counts.
    double plain = 1e9, engine = 1e9;
    for (int round = 0; round < 2; ++round) {
        plain = std::min(plain, RunPlain("plain" + std::to_string(round)));
        engine = std::min(engine, RunEngine("engine" + std::to_string(round)));
    }
    printf("plain libcurl, 3 threads: %d requests in %.2f s = %.0f requests/s\n", kRequests, plain, kRequests / plain);
    printf("CLogicUploader:           %d requests in %.2f s = %.0f requests/s\n", kRequests, engine,
           kRequests / engine);
    // Below 1 the engine was faster: 1.5 s against 2.0 s prints 0.750.
    printf("engine time / plain time: %.3f\n", engine / plain);
}
