// Hubvane's start against the bare start of a trivial program, in one run:
// from starting Hubvane.exe to the lesson page's openLive reaching Hubvane
// (its log line), and from there to the stand-in Roomvane's start (its
// record), medians over 20 runs; each run is ended with "--stop".
#include <gtest/gtest.h>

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

    std::vector<double> toOpenLive, toRoomvane, bare;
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
    }
    std::printf("hubvane bench, medians over %zu runs (ms):\n"
                "  Hubvane.exe start -> lesson page's openLive   %8.1f\n"
                "  openLive -> stand-in Roomvane started          %8.1f\n"
                "  bare start and end of a trivial program        %8.1f\n",
                bare.size(), Median(toOpenLive), Median(toRoomvane), Median(bare));
}

}  // namespace
