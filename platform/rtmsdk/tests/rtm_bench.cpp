// Benchmarks of the messaging layer through the broker, beside the same runs
// of mosquitto_pub and mosquitto_sub that the fixture step made:
// - round trip: a channel message to a second process that answers it;
// - fan-out: one sender's channel message to FANOUT participants spread over
//   four processes, the time until the last one has it.
// Prints median and 99th percentile of each and the ratio to the reference.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/mqttlink/tests/peer_process.h"
#include "platform/rtmsdk/rtm_sdk.h"
#include "platform/rtmsdk/tests/rtm_recorder.h"
#include "tests/support/test_env.h"

using namespace agora::rtm;

namespace {

const unsigned kWaitMs = 60000;

int Value(const char* name) { return std::atoi(vanetest::FixtureValue(name).c_str()); }

double Seconds(LONGLONG ticks)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(ticks) / static_cast<double>(frequency.QuadPart);
}

LONGLONG Now()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

// Median and 99th percentile in microseconds.
std::pair<long long, long long> Percentiles(std::vector<double> seconds)
{
    std::sort(seconds.begin(), seconds.end());
    const size_t n = seconds.size();
    const double median = n % 2 ? seconds[n / 2] : (seconds[n / 2 - 1] + seconds[n / 2]) / 2;
    const double p99 = seconds[std::min(n - 1, static_cast<size_t>(0.99 * (n - 1) + 0.5))];
    return {static_cast<long long>(median * 1e6), static_cast<long long>(p99 * 1e6)};
}

void Report(const char* what, std::pair<long long, long long> ours, long long refMedian, long long refP99)
{
    std::printf("%s: layer median %lld us, p99 %lld us; mosquitto_pub/sub median %lld us, p99 %lld us; "
                "ratio median %.2f, p99 %.2f\n",
                what, ours.first, ours.second, refMedian, refP99,
                refMedian ? static_cast<double>(ours.first) / refMedian : 0.0,
                refP99 ? static_cast<double>(ours.second) / refP99 : 0.0);
}

class RtmBench : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_GT(Value("MQTT_PORT"), 0) << "no broker from the fixture step";
        _putenv(("VANE_MQTT_BROKER=127.0.0.1:" + std::to_string(Value("MQTT_PORT"))).c_str());
    }
    void TearDown() override
    {
        if (channel)
            channel->release();
        if (service)
            service->release();
    }
    void Login(const char* app, const char* user, const char* token, const char* channelId)
    {
        service = createRtmService();
        ASSERT_EQ(service->initialize(app, &recorder), 0);
        ASSERT_EQ(service->login(token, user), 0);
        ASSERT_GE(recorder.lines.WaitFor("login_ok", kWaitMs), 0) << recorder.lines.All();
        channel = service->createChannel(channelId, &recorder);
        ASSERT_EQ(channel->join(), 0);
        ASSERT_GE(recorder.lines.WaitFor("joined", kWaitMs), 0) << recorder.lines.All();
    }

    CRtmRecorder recorder;
    IRtmService* service = nullptr;
    IChannel* channel = nullptr;
};

TEST_F(RtmBench, ChannelMessageRoundTripBetweenTwoProcesses)
{
    Login("app1", "alice", "tok-alice", "rtt");
    vanetest::CPeerProcess bob;
    ASSERT_TRUE(bob.Start(L"rtm_peer.exe", L"bob tok-bob rtt"));
    ASSERT_GE(bob.lines.WaitFor("login_ok", kWaitMs), 0) << bob.lines.All();
    bob.Send("echo");
    bob.Send("join");
    ASSERT_GE(bob.lines.WaitFor("joined", kWaitMs), 0) << bob.lines.All();
    // A few warm-up round trips, then the measured ones.
    const int rounds = Value("ROUND_TRIPS");
    std::vector<double> samples;
    for (int i = -10; i < rounds; ++i) {
        const size_t mark = recorder.lines.Size();
        const LONGLONG start = Now();
        ASSERT_EQ(SendText(service, channel, "ping " + std::to_string(i)), 0);
        ASSERT_GE(recorder.lines.WaitFor("msg bob pong " + std::to_string(i), kWaitMs, mark), 0);
        if (i >= 0)
            samples.push_back(Seconds(Now() - start));
    }
    Report("round trip", Percentiles(samples), Value("REF_RTT_MEDIAN_US"), Value("REF_RTT_P99_US"));
}

TEST_F(RtmBench, OneMessageFannedOutToAClassOfParticipants)
{
    const int total = Value("FANOUT"), processes = 4, per = total / processes;
    Login("bench", "alice", "tok-alice", "fan");
    std::vector<std::unique_ptr<vanetest::CPeerProcess>> peers;
    for (int p = 0; p < processes; ++p) {
        peers.emplace_back(new vanetest::CPeerProcess());
        ASSERT_TRUE(peers.back()->Start(
            L"rtm_peer.exe", L"--fanout " + std::to_wstring(p * per) + L" " + std::to_wstring(per) + L" fan"));
    }
    for (auto& peer : peers)
        ASSERT_GE(peer->lines.WaitFor("ready", 120000), 0) << peer->lines.All();
    std::vector<double> samples;
    const int messages = Value("FANOUT_MESSAGES");
    for (int k = -3; k < messages; ++k) {
        const std::string text = "m" + std::to_string(k);
        const LONGLONG start = Now();
        ASSERT_EQ(SendText(service, channel, text), 0);
        LONGLONG last = start;
        for (auto& peer : peers) {
            const int at = peer->lines.WaitFor("done " + text + " ", kWaitMs);
            ASSERT_GE(at, 0) << "a participant missed " << text;
            const std::string all = peer->lines.All();
            const size_t pos = all.find("done " + text + " ");
            last = std::max(last, std::atoll(all.c_str() + pos + 6 + text.size()));
        }
        if (k >= 0)
            samples.push_back(Seconds(last - start));
    }
    Report("fan-out", Percentiles(samples), Value("REF_FANOUT_MEDIAN_US"), Value("REF_FANOUT_P99_US"));
    for (auto& peer : peers) {
        peer->Send("quit");
        EXPECT_EQ(peer->Wait(kWaitMs), 0);
    }
}

}  // namespace
