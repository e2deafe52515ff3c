// How long the teacher's share of a window takes to reach a student, as whole
// programs: a teacher's and a student's Roomvane in one class (the steps of
// the whole-program test), twenty shares of the board, each timed from the
// teacher's OK in the picker to the student's engine binding the teacher's
// second uid (the student's audio/video trace, read every few milliseconds)
// and ended through the free sub-mode. Beside it, the broker's own round
// trip between mosquitto_pub and mosquitto_sub that the fixture step measured
// through the same broker in this run. Prints median and 99th percentile of
// both, and their ratio.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "classroom_ui/tests/class_steps.h"
#include "tests/support/test_env.h"

using vanetest::Percentile;

namespace {

const int kShares = 20;

double FixtureMs(const char* name) { return std::atof(vanetest::FixtureValue(name).c_str()) / 1000.0; }

}  // namespace

TEST(ShareBench, TeachersShareReachesTheStudent)
{
    const double brokerMedian = FixtureMs("REF_RTT_MEDIAN_US"), broker99 = FixtureMs("REF_RTT_P99_US");
    ASSERT_GT(brokerMedian, 0) << "no round trip of the broker from the fixture step";

    std::string why;
    classsteps::CClassRun run;
    ASSERT_TRUE(run.Prepare(why)) << why;
    for (auto step : {classsteps::StepBothEnter, classsteps::StepTeacherStartsClass}) {
        const classsteps::SStepResult result = step(run);
        ASSERT_TRUE(result.ok) << result.missing;
    }

    std::vector<double> shareMs;
    for (int share = 0; share < kShares; ++share) {
        double ms = -1;
        const std::string missing = classsteps::TimeOneShare(run, ms);
        ASSERT_TRUE(missing.empty()) << "share " << share << ": " << missing;
        shareMs.push_back(ms);
    }
    const classsteps::SStepResult ended = classsteps::StepTeacherEndsClass(run);
    EXPECT_TRUE(ended.ok) << ended.missing;
    EXPECT_TRUE(run.EndAll().empty()) << "a program still ran after the class";

    const double shareMedian = Percentile(shareMs, 0.5), share99 = Percentile(shareMs, 0.99);
    std::printf("teacher's share, OK in the picker to the student's bind of uid 5002 (%d shares): "
                "median %.1f ms, p99 %.1f ms\n",
                kShares, shareMedian, share99);
    std::printf("broker round trip, mosquitto_pub to mosquitto_sub (%s runs): median %.2f ms, p99 %.2f ms\n",
                vanetest::FixtureValue("ROUND_TRIPS").c_str(), brokerMedian, broker99);
    std::printf("ratio share / broker round trip: median %.1f, p99 %.1f\n", shareMedian / brokerMedian,
                broker99 > 0 ? share99 / broker99 : 0.0);
}
