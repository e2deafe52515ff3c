// How long a start of the class takes to reach a student: from the teacher's
// Roomvane raising 58 to the student's window getting 59, through the real
// broker (two room nodes, each with its helpers), beside the broker's own
// round trip measured in the same run. Prints median and 99th percentile of
// 100 runs each, and their ratio.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/room_node_client.h"
#include "platform/mqttlink/mqtt_link.h"
#include "tests/support/test_env.h"

using namespace e2e;

using vanetest::Percentile;

namespace {

const int kRuns = 100;

// The benchmark's own broker client: a message to itself and back.
class CEcho : public IMqttLinkSink {
public:
    void OnLinkConnected(int code) override { connack = code; }
    void OnLinkDisconnected(bool) override {}
    void OnLinkMessage(const std::string&, const std::string& payload, bool) override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_last = payload;
    }
    void OnLinkSubscribed(int, bool granted) override { subscribed = granted ? 1 : 0; }
    void OnLinkPublished(int) override {}
    std::string Last()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_last;
    }
    std::atomic<int> connack{-1};
    std::atomic<int> subscribed{-1};

private:
    std::mutex m_lock;
    std::string m_last;
};

}  // namespace

TEST(ClassFlowBench, StartOfClassReachesTheStudentThroughTheBroker)
{
    ASSERT_TRUE(UseFixture()) << "no broker or class web API from the fixture step";

    CEcho echo;
    CMqttLink link(&echo);
    MqttLinkOptions options;
    ASSERT_TRUE(GetBrokerAddress(options.host, options.port));
    options.clientId = "bench-echo";
    options.username = "bench";
    options.password = vanetest::FixtureValue("BENCH_PASSWORD");
    ASSERT_TRUE(link.Open(options));
    ASSERT_TRUE(vanetest::WaitUntil([&] { return echo.connack.load() == 0; }, kWaitMs)) << echo.connack.load();
    const std::string topic = "rtm/bench/ch/echo/msg/bench";
    ASSERT_TRUE(link.Subscribe(topic, 1, nullptr));
    ASSERT_TRUE(vanetest::WaitUntil([&] { return echo.subscribed.load() == 1; }, kWaitMs));

    CRoomNode teacher("teacher", 1, "tok-T", 1001);
    CRoomNode student("student", 0, "tok-A", 2001);
    ASSERT_TRUE(teacher.Enter()) << teacher.All();
    ASSERT_TRUE(student.Enter()) << student.All();

    std::vector<double> classMs, observedMs, brokerMs;
    for (int run = 0; run < kRuns; ++run) {
        // The broker alone: one message out and back to this process.
        const std::string payload = "echo-" + std::to_string(run);
        const auto sent = std::chrono::steady_clock::now();
        ASSERT_TRUE(link.Publish(topic, payload, 1, false, nullptr));
        ASSERT_TRUE(vanetest::WaitUntil([&] { return echo.Last() == payload; }, kWaitMs)) << payload;
        brokerMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count());

        // The class: nothing of the last run still queued on the teacher.
        ASSERT_FALSE(teacher.Ask("idle", "idle").empty()) << teacher.All();
        const size_t teacherMark = teacher.Size();
        const size_t studentMark = student.Size();
        const auto raised = std::chrono::steady_clock::now();
        teacher.Send("raise 58");
        const int got = student.Wait("post 59", kWaitMs, studentMark);
        ASSERT_GE(got, 0) << "run " << run << "\n" << student.All();
        observedMs.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - raised).count());
        const int raising = teacher.Wait("raising 58", kWaitMs, teacherMark);
        ASSERT_GE(raising, 0) << teacher.All();
        // Both stamps are the machine's one monotonic clock.
        classMs.push_back((StampUs(student.Line(got)) - StampUs(teacher.Line(raising))) / 1000.0);
    }
    link.Close();

    const double classMedian = Percentile(classMs, 0.5), class99 = Percentile(classMs, 0.99);
    const double brokerMedian = Percentile(brokerMs, 0.5), broker99 = Percentile(brokerMs, 0.99);
    std::printf("class start, teacher's 58 to the student's 59 (%d runs): median %.2f ms, p99 %.2f ms\n", kRuns,
                classMedian, class99);
    std::printf("  as seen by the benchmark over the nodes' pipes: median %.2f ms, p99 %.2f ms\n",
                Percentile(observedMs, 0.5), Percentile(observedMs, 0.99));
    std::printf("broker round trip (%d runs): median %.2f ms, p99 %.2f ms\n", kRuns, brokerMedian, broker99);
    std::printf("ratio class start / broker round trip: median %.1f, p99 %.1f\n",
                brokerMedian > 0 ? classMedian / brokerMedian : 0.0, broker99 > 0 ? class99 / broker99 : 0.0);
    EXPECT_GT(classMedian, 0) << "the two processes' clocks disagree";

    EXPECT_EQ(student.Quit(), 1) << student.All();
    EXPECT_EQ(teacher.Quit(), 1) << teacher.All();
}
