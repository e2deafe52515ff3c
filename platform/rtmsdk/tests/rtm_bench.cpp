// Benchmarks of the messaging layer through the broker, beside the same runs
// of plain libmosquitto clients under Wine (the same library, processes, QoS
// and texts; mqtt_plain_peer and a plain client in this process) and of
// mosquitto_pub and mosquitto_sub that the fixture step made:
// - round trip: a channel message to a second process that answers it;
// - fan-out: one sender's channel message to FANOUT participants spread over
//   four processes, the time until the last one has it.
// Prints median and 99th percentile of each and the ratios to both references.
#include <windows.h>

#include <mosquitto.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/broker.h"
#include "tests/support/peer_process.h"
#include "platform/rtmsdk/rtm_sdk.h"
#include "platform/rtmsdk/tests/rtm_recorder.h"
#include "tests/support/test_env.h"

using namespace agora::rtm;

namespace {

const unsigned kWaitMs = 60000;

// Text without a leading number becomes 0, which Ratio accepts as a reference value.
int Value(const char* name) { return std::atoi(vanetest::FixtureValue(name).c_str()); }

// Takes a difference of two counter readings, not a point in time. At 10,000,000 ticks a second,
// 12,345 ticks are 0.0012345 s.
double Seconds(LONGLONG ticks)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(ticks) / static_cast<double>(frequency.QuadPart);
}

// The performance counter is shared by the processes of one machine, so a reading taken here can
// be subtracted from one that a peer process prints. The fan-out measurement depends on this.
LONGLONG Now()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

// Median and 99th percentile in microseconds.
std::pair<long long, long long> Percentiles(std::vector<double> seconds)
{
    // The vector is a copy, so sorting leaves the caller's samples in order. At least one sample
    // is required, as the lines below index into it.
    std::sort(seconds.begin(), seconds.end());
    const size_t n = seconds.size();
    const double median = n % 2 ? seconds[n / 2] : (seconds[n / 2 - 1] + seconds[n / 2]) / 2;
    // The rank is rounded to the nearest sample, without interpolation. With 200 samples 0.99 *
    // 199 + 0.5 is 197.51, so index 197 is taken; with 10 samples it is 9.41, so index 9, the
    // slowest one.
    const double p99 = seconds[std::min(n - 1, static_cast<size_t>(0.99 * (n - 1) + 0.5))];
    return {static_cast<long long>(median * 1e6), static_cast<long long>(p99 * 1e6)};
}

// A reference of 0 gives 0.00 in the report instead of a division by zero.
double Ratio(long long a, long long b) { return b ? static_cast<double>(a) / static_cast<double>(b) : 0.0; }

// The figures are only printed and compared with no limit, so a slow run does not fail here.
void Report(const char* what, std::pair<long long, long long> ours, std::pair<long long, long long> plain,
            long long refMedian, long long refP99)
{
    std::printf("%s: layer median %lld us, p99 %lld us; plain libmosquitto under Wine median %lld us, p99 %lld us; "
                "mosquitto_pub/sub median %lld us, p99 %lld us\n",
                what, ours.first, ours.second, plain.first, plain.second, refMedian, refP99);
    std::printf("%s: ratio to plain libmosquitto under Wine median %.2f, p99 %.2f; "
                "to mosquitto_pub/sub median %.2f, p99 %.2f\n",
                what, Ratio(ours.first, plain.first), Ratio(ours.second, plain.second), Ratio(ours.first, refMedian),
                Ratio(ours.second, refP99));
    std::fflush(stdout);
}

// A plain libmosquitto client in this process: member `user` of a channel,
// sends "ping N" and waits for another member's "pong N".
class CPlainPinger {
public:
    // The order matters: the disconnect lets the network thread finish, loop_stop without force
    // waits for it, and only then is the client freed. The callbacks use this object, so the
    // thread must have ended before the members go.
    ~CPlainPinger()
    {
        if (m_mosq) {
            mosquitto_disconnect(m_mosq);
            mosquitto_loop_stop(m_mosq, false);
            mosquitto_destroy(m_mosq);
        }
    }
    // Returns true only once the subscription is confirmed. The connect callback subscribes, the
    // subscribe callback reports "subscribed" through _Got, and that ends the _Wait in the last
    // line. A ping sent earlier could have its answer lost.
    bool Open(int port, const std::string& user, const std::string& token, const std::string& topic)
    {
        mosquitto_lib_init();
        m_topic = topic;
        m_user = user;
        // The process id keeps the client id apart from those of other processes, as a broker
        // drops the older of two clients with the same id. Passing this as context lets the
        // captureless lambdas find their object.
        m_mosq = mosquitto_new(("plain-" + user + "-" + std::to_string(GetCurrentProcessId())).c_str(), true, this);
        mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
        // Without this option TCP may hold small packets back to join them, which would distort
        // the times.
        mosquitto_int_option(m_mosq, MOSQ_OPT_TCP_NODELAY, 1);
        // Subscribing here rather than once after connecting also covers a reconnect, since a
        // clean session keeps no subscriptions.
        mosquitto_connect_callback_set(m_mosq, [](mosquitto* mosq, void* context, int rc) {
            if (rc == 0)
                mosquitto_subscribe(mosq, nullptr, (static_cast<CPlainPinger*>(context)->m_topic + "+").c_str(), 1);
        });
        mosquitto_subscribe_callback_set(m_mosq, [](mosquitto*, void* context, int, int, const int*) {
            static_cast<CPlainPinger*>(context)->_Got("subscribed");
        });
        mosquitto_message_callback_set(m_mosq, [](mosquitto*, void* context, const mosquitto_message* message) {
            auto* self = static_cast<CPlainPinger*>(context);
            // The "+" filter also matches this client's own topic, so the broker sends its pings
            // back; they must not replace the awaited text in m_last.
            if (message->retain || self->m_topic + self->m_user == message->topic)
                return;
            self->_Got(std::string(static_cast<const char*>(message->payload), message->payloadlen));
        });
        mosquitto_username_pw_set(m_mosq, user.c_str(), token.c_str());
        return mosquitto_loop_start(m_mosq) == MOSQ_ERR_SUCCESS &&
            mosquitto_connect_async(m_mosq, "127.0.0.1", port, 10) == MOSQ_ERR_SUCCESS && _Wait("subscribed", kWaitMs);
    }
    // Success means that the library took the message, not that the broker has it. The last topic
    // level names the sender.
    bool Send(const std::string& text)
    {
        return mosquitto_publish(m_mosq, nullptr, (m_topic + m_user).c_str(), static_cast<int>(text.size()),
                                 text.data(), 1, false) == MOSQ_ERR_SUCCESS;
    }
    // Sends "ping <n>" and waits for "pong <n>".
    bool Ping(int n, unsigned timeoutMs)
    {
        // An answer that arrives before _Wait starts is not lost, because it stays in m_last. The
        // number keeps the answer to an earlier ping from matching.
        return Send("ping " + std::to_string(n)) && _Wait("pong " + std::to_string(n), timeoutMs);
    }

private:
    // Called from the library's network thread while the test thread waits, hence the lock around
    // m_last.
    void _Got(const std::string& text)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_last = text;
        m_changed.notify_all();
    }
    // The condition is checked before sleeping and after each wake-up, so early answers and
    // spurious wake-ups are both handled. Returns false on timeout.
    bool _Wait(const std::string& text, unsigned timeoutMs)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return m_last == text; });
    }

    mosquitto* m_mosq = nullptr;
    std::string m_topic;
    std::string m_user;
    std::mutex m_lock;
    std::condition_variable m_changed;
    // Holds only the latest text, which is enough while one ping at a time is under way.
    std::string m_last;
};

// Unlike a test without a broker, each run needs the one from the fixture step; SetUp fails
// without its port. The recorder is the handler of both service and channel.
class RtmBench : public ::testing::Test {
protected:
    void SetUp() override
    {
        const vanetest::BrokerFixture broker = vanetest::Broker();
        ASSERT_GT(broker.port, 0) << "no broker from the fixture step";
        vanetest::UseBroker(broker);
    }
    void TearDown() override
    {
        if (channel)
            channel->release();
        if (service)
            service->release();
    }
    // Returns with the channel joined, so that neither login nor join falls into a measured time.
    // The service takes the token before the user, the reverse of this helper.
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
    // Echoing is requested before joining, so the request is already on its way when bob enters
    // the channel.
    bob.Send("echo");
    bob.Send("join");
    ASSERT_GE(bob.lines.WaitFor("joined", kWaitMs), 0) << bob.lines.All();
    // A few warm-up round trips, then the measured ones.
    const int rounds = Value("ROUND_TRIPS");
    std::vector<double> samples;
    // The rounds -10 to -1 warm up the connection and are not stored; their numbers also keep
    // their texts apart from the measured ones.
    for (int i = -10; i < rounds; ++i) {
        // Taken before sending, so the search covers all lines of this round and none of an
        // earlier one.
        const size_t mark = recorder.lines.Size();
        const LONGLONG start = Now();
        ASSERT_EQ(SendText(service, channel, "ping " + std::to_string(i)), 0);
        ASSERT_GE(recorder.lines.WaitFor("msg bob pong " + std::to_string(i), kWaitMs, mark), 0);
        if (i >= 0)
            samples.push_back(Seconds(Now() - start));
    }

    // The same with plain clients: this process and an echoing process.
    vanetest::CPeerProcess plainBob;
    // The plain run has its own channel, "prtt", as the first bob is still running in "rtt".
    ASSERT_TRUE(plainBob.Start(L"mqtt_plain_peer.exe", L"--echo bob tok-bob app1 prtt"));
    ASSERT_GE(plainBob.lines.WaitFor("ready", kWaitMs), 0) << plainBob.lines.All();
    CPlainPinger pinger;
    // The topic must end in a slash: Open appends "+" to subscribe, and Send appends the user,
    // giving rtm/app1/ch/prtt/msg/alice.
    ASSERT_TRUE(pinger.Open(Value("MQTT_PORT"), "alice", "tok-alice", "rtm/app1/ch/prtt/msg/"));
    std::vector<double> plain;
    for (int i = -10; i < rounds; ++i) {
        const LONGLONG start = Now();
        ASSERT_TRUE(pinger.Ping(i, kWaitMs)) << i;
        if (i >= 0)
            plain.push_back(Seconds(Now() - start));
    }
    plainBob.Send("quit");
    Report("round trip", Percentiles(samples), Percentiles(plain), Value("REF_RTT_MEDIAN_US"), Value("REF_RTT_P99_US"));
}

// Starts `processes` children of `exe` that each run `per` participants of
// the channel "fan" and waits until all are ready.
void StartFanOut(const wchar_t* exe, const std::wstring& tail, int processes, int per,
                 std::vector<std::unique_ptr<vanetest::CPeerProcess>>& peers)
{
    for (int p = 0; p < processes; ++p) {
        peers.emplace_back(new vanetest::CPeerProcess());
        // The first number of each child is p * per, so the participants' ranges do not overlap.
        // With per = 50 the children start at 0, 50, 100 and 150.
        ASSERT_TRUE(peers.back()->Start(
            exe, L"--fanout " + std::to_wstring(p * per) + L" " + std::to_wstring(per) + L" " + tail));
    }
    // The wait is a second loop so that all children start up side by side instead of one after
    // another.
    for (auto& peer : peers)
        ASSERT_GE(peer->lines.WaitFor("ready", 120000), 0) << peer->lines.All();
}

// Sends each message with `send` and measures until the last participant has it.
void MeasureFanOut(std::vector<std::unique_ptr<vanetest::CPeerProcess>>& peers,
                   const std::function<bool(const std::string&)>& send, std::vector<double>& samples)
{
    const int messages = Value("FANOUT_MESSAGES");
    // Messages m-3 to m-1 are warm-up and are not stored.
    for (int k = -3; k < messages; ++k) {
        const std::string text = "m" + std::to_string(k);
        const LONGLONG start = Now();
        ASSERT_TRUE(send(text));
        LONGLONG last = start;
        for (auto& peer : peers) {
            // The space after the text keeps "m1" from matching the line of "m10". No mark is
            // needed, as each text is sent once per set of peers.
            const int at = peer->lines.WaitFor("done " + text + " ", kWaitMs);
            ASSERT_GE(at, 0) << "a participant missed " << text;
            const std::string all = peer->lines.All();
            const size_t pos = all.find("done " + text + " ");
            // Skips "done " (5 characters), the text and one space to reach the counter value: 9
            // characters for "m12". The peers take the time themselves, so waiting for them in
            // turn adds nothing, and the largest value is the last arrival.
            last = std::max(last, std::atoll(all.c_str() + pos + 6 + text.size()));
        }
        if (k >= 0)
            samples.push_back(Seconds(last - start));
    }
    // Ending the peers here keeps them from running on into the next measurement.
    for (auto& peer : peers) {
        peer->Send("quit");
        EXPECT_EQ(peer->Wait(kWaitMs), 0);
    }
}

TEST_F(RtmBench, OneMessageFannedOutToAClassOfParticipants)
{
    // The participants are split evenly: a FANOUT of 200 gives 50 for each process.
    const int total = Value("FANOUT"), processes = 4, per = total / processes;
    Login("bench", "alice", "tok-alice", "fan");
    std::vector<double> samples;
    {
        // The block ends the life of these peers before the plain ones are started.
        std::vector<std::unique_ptr<vanetest::CPeerProcess>> peers;
        StartFanOut(L"rtm_peer.exe", L"fan", processes, per, peers);
        // SendText reports success as 0, so it is turned into the bool that MeasureFanOut expects.
        MeasureFanOut(
            peers, [&](const std::string& text) { return SendText(service, channel, text) == 0; }, samples);
    }
    // The same with plain clients in the same number of processes.
    std::vector<double> plain;
    {
        std::vector<std::unique_ptr<vanetest::CPeerProcess>> peers;
        // The plain peer needs app and channel in its arguments, and both must agree with the
        // topic given to Open below.
        StartFanOut(L"mqtt_plain_peer.exe", L"bench pfan", processes, per, peers);
        // Declared after the peers, so it is disconnected and destroyed before them.
        CPlainPinger sender;
        ASSERT_TRUE(sender.Open(Value("MQTT_PORT"), "alice", "tok-alice", "rtm/bench/ch/pfan/msg/"));
        MeasureFanOut(
            peers, [&](const std::string& text) { return sender.Send(text); }, plain);
    }
    Report("fan-out", Percentiles(samples), Percentiles(plain), Value("REF_FANOUT_MEDIAN_US"),
           Value("REF_FANOUT_P99_US"));
}

}  // namespace
