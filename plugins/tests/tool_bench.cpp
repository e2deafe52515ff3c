// Benchmarks of the window search (not run by default): the cost of one
// FindPluginWnd pass with 300 top-level windows of another process beside a
// bare EnumWindows and GetWindowTextW pass over the same windows, and the
// median time from the stand-in creating its window to OnPluginWndFound over
// 20 launches, beside the 50 ms poll period. Both sides of the latency stamp
// the time with the system clock.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "plugins/plugin_header.h"
#include "plugins/tests/tool_fixture.h"
#include "tests/support/test_env.h"

using namespace tooltest;

namespace {

unsigned long long SystemTime100ns()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return (static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

BOOL CALLBACK ReadTitle(HWND hwnd, LPARAM param)
{
    wchar_t title[260] = {};
    GetWindowTextW(hwnd, title, 259);
    *reinterpret_cast<int*>(param) += title[0] != 0 ? 1 : 0;
    return TRUE;
}

// Notes the system time of the first found callback.
class CStampingCallBack : public PluginCallBack {
public:
    void OnPluginWndFound(PluginHeader*) override
    {
        if (m_found == 0)
            m_found = SystemTime100ns();
    }
    std::atomic<unsigned long long> m_found{0};
};

double MsPerPass(int passes, const std::function<void()>& pass)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < passes; ++i)
        pass();
    const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
    return spent.count() / passes;
}

}  // namespace

TEST(ToolBench, FindPassAgainstBareEnumeration)
{
    PluginHeader& tool = *PluginHeader::FindRegistered(1);
    ResetIni();
    ClearLog(L"code.exe");
    SetIni(L"code.exe", L"qwidgets", L"299");
    HANDLE process = StartCopy(L"code.exe");
    ASSERT_TRUE(
        vanetest::WaitUntil([] { return !LinesStartingWith(L"code.exe", "qwidgets count=299").empty(); }, kWaitMs * 2));
    ASSERT_NE(tool.FindPluginWnd(), nullptr);
    const int passes = 50;
    int titles = 0;
    const double bare = MsPerPass(passes, [&] { EnumWindows(ReadTitle, reinterpret_cast<LPARAM>(&titles)); });
    const double find = MsPerPass(passes, [&] { tool.FindPluginWnd(); });
    std::printf("find pass: %.3f ms; bare EnumWindows + GetWindowTextW pass: %.3f ms; ratio %.2f (aim: at most 2)\n",
                find, bare, bare > 0 ? find / bare : 0.0);
    tool.Reset();
    TerminateProcess(process, 0);
    WaitForSingleObject(process, kWaitMs);
    CloseHandle(process);
}

TEST(ToolBench, FoundLatencyOverTwentyLaunches)
{
    PluginHeader& tool = *PluginHeader::FindRegistered(1);
    ResetIni();
    // The window comes after the process has settled, so the poll meets it
    // at a random point of its period.
    SetIni(L"code.exe", L"delayMs", L"300");
    std::vector<double> latenciesMs;
    for (int launch = 0; launch < 20; ++launch) {
        ClearLog(L"code.exe");
        CStampingCallBack callback;
        ASSERT_EQ(tool.Start(PluginHostInfo(), &callback), 1);
        ASSERT_TRUE(vanetest::WaitUntil([&] { return callback.m_found != 0; }, kWaitMs));
        const auto lines = LinesStartingWith(L"code.exe", "window ");
        ASSERT_EQ(lines.size(), 1u);
        const size_t at = lines[0].find("time=");
        ASSERT_NE(at, std::string::npos);
        const unsigned long long created = std::strtoull(lines[0].c_str() + at + 5, nullptr, 10);
        latenciesMs.push_back((static_cast<double>(callback.m_found) - static_cast<double>(created)) / 10000.0);
        tool.Stop();
        tool.Close(true);
        tool.Reset();
    }
    std::sort(latenciesMs.begin(), latenciesMs.end());
    const double median = (latenciesMs[9] + latenciesMs[10]) / 2;
    std::printf("window to OnPluginWndFound: median %.1f ms over 20 launches (min %.1f, max %.1f); poll period 50 ms "
                "(aim: at most one period plus one pass)\n",
                median, latenciesMs.front(), latenciesMs.back());
}
