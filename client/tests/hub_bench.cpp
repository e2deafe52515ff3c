// Hubvane's start against the bare start of a trivial program and a plain
// libcurl fetch of the same lesson page, in one run: from starting
// Hubvane.exe to the lesson page's openLive reaching Hubvane (its log line),
// and from there to the stand-in Roomvane's start (its record), medians over
// 20 runs; each run is ended with "--stop".
#include <gtest/gtest.h>

#include <curl/curl.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "client/tests/hub_process.h"
#include "tests/support/program_copy.h"
#include "tests/support/test_env.h"

namespace {

using namespace hubtest;
using Clock = std::chrono::steady_clock;

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double MsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

size_t CountBytes(char*, size_t size, size_t count, void* total)
{
    *static_cast<size_t*>(total) += size * count;
    return size * count;
}

// A plain libcurl fetch of `url` on a connection of its own, in
// milliseconds; -1 when it failed or brought no page. TLS is checked against
// the system's roots with the revocation check Hubvane's requests make.
double PlainFetchMs(const std::string& url)
{
    CURL* curl = curl_easy_init();
    if (!curl)
        return -1;
    size_t bytes = 0;
    long status = 0;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CountBytes);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &bytes);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(kWaitMs));
    curl_easy_setopt(curl, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
    const Clock::time_point start = Clock::now();
    const CURLcode rc = curl_easy_perform(curl);
    const double ms = MsBetween(start, Clock::now());
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    return rc == CURLE_OK && status == 200 && bytes > 0 ? ms : -1;
}

TEST(HubvaneBench, StartToOpenLiveToRoomvane)
{
    ASSERT_FALSE(vanetest::FixtureDir().empty()) << "runs with its fixture step";
    ASSERT_TRUE(NoHubvaneLeft());
    vanetest::CProgramCopy copy;
    ASSERT_TRUE(copy.MakeFolder(L"hubbench")) << copy.Error();
    const std::wstring folder = copy.Folder();
    const std::string base = vanetest::FixtureValue("BASE");
    ASSERT_TRUE(MakeHubFolder(folder, true,
                              "[classroom]\nweb_api_base=" + base + "\n[browser]\nbridge_origins=" + base + "\n"));
    const std::wstring bin = vanetest::ProgramFolder();
    ASSERT_TRUE(CopyFileW((bin + L"client_roomvane_standin.exe").c_str(), (folder + L"Roomvane.exe").c_str(), FALSE));
    ASSERT_TRUE(copy.WriteFile(L"standin_mode.txt", "visible 0"));
    const std::wstring record = folder + L"standin_record.txt";
    // The page getConfig names as the home page (the fixture step's).
    const std::string lessonPage = base + "/hub/lesson";
    ASSERT_EQ(CURLE_OK, curl_global_init(CURL_GLOBAL_DEFAULT));

    std::vector<double> toOpenLive, toRoomvane, bare, fetch;
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE(run);
        DeleteFileW(record.c_str());
        const Clock::time_point start = Clock::now();
        SRun hub = Start(folder + L"Hubvane.exe", L"");
        ASSERT_TRUE(hub.process);
        Clock::time_point openLive = {}, roomvane = {};
        ASSERT_TRUE(vanetest::WaitUntil(
            [&] {
                if (openLive == Clock::time_point() &&
                    Log(folder, hub.pid).find("CMainDlg::OnWebCallOpenLive") != std::string::npos)
                    openLive = Clock::now();
                if (GetFileAttributesW(record.c_str()) != INVALID_FILE_ATTRIBUTES)
                    roomvane = Clock::now();
                return openLive != Clock::time_point() && roomvane != Clock::time_point();
            },
            kWaitMs))
            << Log(folder, hub.pid);
        toOpenLive.push_back(MsBetween(start, openLive));
        toRoomvane.push_back(MsBetween(openLive, roomvane));
        SRun stop = Start(folder + L"Hubvane.exe", L"--stop");
        EXPECT_EQ(0u, WaitExit(stop));
        WaitExit(hub);
        ASSERT_TRUE(NoHubvaneLeft());

        // The bare start of a trivial program (it ends at once without arguments).
        const Clock::time_point bareStart = Clock::now();
        SRun trivial = Start(bin + L"client_main_poker.exe", L"");
        ASSERT_NE(~0u, WaitExit(trivial));
        bare.push_back(MsBetween(bareStart, Clock::now()));

        // The same lesson page fetched by plain libcurl.
        const double fetched = PlainFetchMs(lessonPage);
        ASSERT_GE(fetched, 0) << "the plain fetch of " << lessonPage << " failed";
        fetch.push_back(fetched);
    }
    curl_global_cleanup();
    std::printf("hubvane bench, medians over %zu runs (ms):\n"
                "  Hubvane.exe start -> lesson page's openLive   %8.1f\n"
                "  openLive -> stand-in Roomvane started          %8.1f\n"
                "  bare start and end of a trivial program        %8.1f\n"
                "  plain libcurl fetch of the lesson page         %8.1f\n",
                bare.size(), Median(toOpenLive), Median(toRoomvane), Median(bare), Median(fetch));
}

}  // namespace
