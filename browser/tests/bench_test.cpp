// Benchmark: from LoadUrl to the main frame's load end of a small loopback
// page, and to its first bridge event, median over 100 loads; beside a plain
// libcurl fetch of the same page and the browser layer's own fetch of it
// (its fetcher with the secure defaults), taken in turns with the loads so
// that all three see the same load of the machine.
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>

#include "browser/tests/browser_test_env.h"
#include "platform/cef/cef_fetch.h"
#include "platform/curlbase/curl_base.h"

using namespace browsertest;

namespace {

const int g_subProcess = EndIfSubProcess();
const int kLoads = 100;

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

// As Wait, but it sleeps only until the next message, so the times measured
// are not rounded up to a polling interval.
bool WaitTight(const std::function<bool()>& done, unsigned timeoutMs)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        DoCefMessageLoopWork();
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (done())
            return true;
        if (Clock::now() >= deadline)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
}

// A plain libcurl fetch of `url`, in milliseconds.
double PlainFetchMs(const std::string& url)
{
    CURL* curl = curl_easy_init();
    if (!curl)
        return -1;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
    const Clock::time_point start = Clock::now();
    const CURLcode rc = curl_easy_perform(curl);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    curl_easy_cleanup(curl);
    return rc == CURLE_OK ? ms : -1;
}

// The layer's fetch of `url` on a fetcher of its own, in milliseconds.
double LayerFetchMs(cefimpl::CFetcher& fetcher, const std::string& url)
{
    std::atomic<bool> done{false};
    std::atomic<bool> ok{false};
    const Clock::time_point start = Clock::now();
    if (!fetcher.Fetch(url, "VaneBench/1.0", cefimpl::kMaxDocumentBytes, [&](cefimpl::FetchResult result) {
            ok = result.ok;
            done = true;
        }))
        return -1;
    const Clock::time_point deadline = start + std::chrono::milliseconds(kPageWaitMs);
    while (!done && Clock::now() < deadline)
        Sleep(0);
    return done && ok ? std::chrono::duration<double, std::milli>(Clock::now() - start).count() : -1;
}

}  // namespace

TEST_F(CPageTest, BenchLoadEndAndFirstBridgeEvent)
{
    SSeen seen;
    CRecordingCefWnd* page = NewPage(seen);
    ASSERT_NE(nullptr, page);
    ASSERT_TRUE(LoadAndWait(*page, PageA("/bench.html")));  // warm-up
    CurlGlobalInit();
    cefimpl::CFetcher fetcher;
    ASSERT_TRUE(fetcher.Start());
    const std::string url = vanetest::FixtureValue("PAGE_A") + "/bench.html";

    std::vector<double> loadMs, bridgeMs, curlMs, layerMs;
    for (int i = 0; i < kLoads; ++i) {
        const double plain = PlainFetchMs(url);
        ASSERT_GE(plain, 0);
        curlMs.push_back(plain);
        const double layer = LayerFetchMs(fetcher, url);
        ASSERT_GE(layer, 0);
        layerMs.push_back(layer);

        seen.calls.clear();
        page->loadEnds.clear();
        const Clock::time_point start = Clock::now();
        page->LoadUrl(PageA("/bench.html").c_str());
        Clock::time_point bridgeAt, loadAt;
        bool bridged = false, loaded = false;
        ASSERT_TRUE(WaitTight(
            [&] {
                if (!bridged && !seen.calls.empty()) {
                    bridged = true;
                    bridgeAt = Clock::now();
                }
                if (!loaded && !page->loadEnds.empty()) {
                    loaded = true;
                    loadAt = Clock::now();
                }
                return bridged && loaded;
            },
            kPageWaitMs));
        bridgeMs.push_back(std::chrono::duration<double, std::milli>(bridgeAt - start).count());
        loadMs.push_back(std::chrono::duration<double, std::milli>(loadAt - start).count());
    }
    fetcher.Stop();
    const double load = Median(loadMs), bridge = Median(bridgeMs), fetch = Median(curlMs), layer = Median(layerMs);
    printf("browser bench over %d loads: load end %.2f ms, first bridge event %.2f ms, plain libcurl fetch %.2f ms, "
           "layer fetch %.2f ms; load end / fetch = %.2f, bridge / fetch = %.2f, layer fetch / fetch = %.2f\n",
           kLoads, load, bridge, fetch, layer, fetch > 0 ? load / fetch : 0, fetch > 0 ? bridge / fetch : 0,
           fetch > 0 ? layer / fetch : 0);
}
