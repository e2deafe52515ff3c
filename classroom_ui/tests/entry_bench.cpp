// The student's class entry, whole: from CreateProcess of Roomvane (the probe
// build, with Hubvane's line, against the class web API fixture and a real
// broker) to the class room shown (">>> StartUpdateClassRoom" in its log),
// median of ten entries; beside it, in the same run, the bare cost of the
// processes an entry starts: Roomvane.exe without "mainstartup" (it ends at
// once) and two Linkvane.exe without their switch (they end at once too).
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/peer_process.h"
#include "tests/support/road_steps.h"
#include "tests/support/room_node_client.h"

using namespace roadsteps;

namespace {

const int kRounds = 10;
const unsigned kBareMs = 60000;

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double MsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Starts a program with no pipes and waits for its end; the milliseconds
// from its start to its end, or -1.
double TimeRun(const std::wstring& exePath, const std::wstring& args)
{
    const auto start = std::chrono::steady_clock::now();
    HANDLE process = vanetest::StartProgram(exePath, args);
    if (!process)
        return -1;
    const bool ended = vanetest::WaitForProcessEnd(process, kBareMs);
    CloseHandle(process);
    return ended ? MsSince(start) : -1;
}

}  // namespace

TEST(ClassEntryBench, EntryAgainstTheBareStartsOfItsProcesses)
{
    ASSERT_TRUE(e2e::UseFixture()) << "no broker or class web API from the fixture step";
    // One folder of the probe build for the bare starts.
    vanetest::CProgramCopy bare;
    ASSERT_TRUE(bare.MakeFolder(L"bare")) << bare.Error();
    const std::wstring probeFolder = vanetest::ProgramFolder() + L"probe\\";
    for (const wchar_t* file :
         {L"Roomvane.exe", L"Resvane.dll", L"agora_rtc_sdk.dll", L"agora_rtm_sdk.dll", L"Linkvane.exe"})
        ASSERT_TRUE(CopyFileW((probeFolder + file).c_str(), (bare.Folder() + file).c_str(), FALSE));

    std::vector<double> entries, bares;
    for (int round = 0; round < kRounds; ++round) {
        {
            CRoomvaneRun run;
            const auto start = std::chrono::steady_clock::now();
            ASSERT_TRUE(run.Start()) << run.Error();
            ASSERT_TRUE(vanetest::WaitUntil([&] { return run.LogHas(">>> StartUpdateClassRoom"); }, kStartMs))
                << run.Describe();
            entries.push_back(MsSince(start));
        }  // ended by its handle, with its helpers

        const double roomvane = TimeRun(bare.Folder() + L"Roomvane.exe", L"");
        const double link1 = TimeRun(bare.Folder() + L"Linkvane.exe", L"");
        const double link2 = TimeRun(bare.Folder() + L"Linkvane.exe", L"");
        ASSERT_GE(roomvane, 0);
        ASSERT_GE(link1, 0);
        ASSERT_GE(link2, 0);
        bares.push_back(roomvane + link1 + link2);
    }
    const double entry = Median(entries), bareStarts = Median(bares);
    printf("class entry (CreateProcess to the class room shown): median %.0f ms of %d\n", entry, kRounds);
    printf("bare starts (Roomvane.exe without mainstartup, two Linkvane.exe): median %.0f ms\n", bareStarts);
    printf("ratio %.2f (aim: within 3)\n", bareStarts > 0 ? entry / bareStarts : 0.0);
    EXPECT_GT(bareStarts, 0);
}
