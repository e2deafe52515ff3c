// The RTM manager's decisions with scripted signals: records go through the
// real event window (queued, then handed out on this thread as its messages
// are pumped), and a recording listener shows what the manager reported.
#include "media/rtm_handler_mgr.h"

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/rtm_msg_wrap.h"
#include "media/tests/neutral_rtm_handler.h"
#include "media/tests/rtm_test_support.h"
#include "platform/glog/glog_test_hooks.h"

namespace {

// A signal that does nothing by itself: it records the calls, and the test
// plays the service's part by emitting records to the sink it was given.
class CFakeSignal : public CNeutralRtmHandler {
public:
    bool Initialize() override { return _Call("Initialize"); }
    bool Login() override { return _Call("Login"); }
    bool Relogin() override { return _Call("Relogin"); }
    bool Logout() override { return _Call("Logout"); }
    bool JoinChannel() override { return _Call("JoinChannel"); }
    bool LeaveChannel() override { return _Call("LeaveChannel"); }
    bool SendChannelMessage(const std::string& text, bool) override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_sent.push_back(text);
        return true;
    }
    int Count(const std::string& call)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        int n = 0;
        for (auto& one : m_calls)
            n += one == call ? 1 : 0;
        return n;
    }
    size_t SentCount()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_sent.size();
    }
    std::vector<std::string> Sent()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_sent;
    }

private:
    bool _Call(const char* name)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_calls.push_back(name);
        return true;
    }
    std::mutex m_lock;
    std::vector<std::string> m_calls;
    std::vector<std::string> m_sent;
};

using CFakeFactory = CNeutralRtmFactory<CFakeSignal>;

// Counts its destructions, to show a record was freed.
std::atomic<int> g_freed{0};
struct CCountedLost : RtmConnectionLost {
    ~CCountedLost() override { ++g_freed; }
};

SignalInfo Info(int type, int uid = 1001, int heartbeatMs = 0)
{
    SignalInfo info;
    info.type = type;
    info.appId = L"app1";
    info.channelId = "class-1";
    info.uid = uid;
    info.token = "tok";
    info.heartbeatIntervalMs = heartbeatMs;
    return info;
}

// One step of a scenario: an operation of the manager or a record the
// service sends.
enum Op { kDoLogin, kLoginOk, kLoginFail, kJoined, kJoinFail, kLost, kBack, kLogout, kMessage };
struct Step {
    Op op;
    int scode = 0;
    int extra = 0;  // kLost: retrying; kMessage: rtmuid
};

class RtmManager : public ::testing::Test {
protected:
    void SetUp() override
    {
        host = std::make_shared<CTestMediaHost>();
        SetMediaHost(host);
        manager = std::make_shared<CRtmHandlerMgr>();
        host->SetManager(manager);
        ASSERT_TRUE(manager->Start());
        ASSERT_NE(CRtmMsgWrap::GetInstance(), nullptr);
        ASSERT_NE(CRtmMsgWrap::GetInstance()->GetWindow(), nullptr);
    }
    void TearDown() override
    {
        manager->Stop();
        host->SetManager(nullptr);
        manager.reset();
        SetMediaHost(nullptr);
    }
    std::shared_ptr<CFakeSignal> Init(int type = 1, int heartbeatMs = 0)
    {
        auto factory = std::make_shared<CFakeFactory>(type);
        manager->RegisterFactory(factory);
        EXPECT_EQ(manager->Initialize(1001, {Info(type, 1001, heartbeatMs)}), 0);
        manager->SetEventHandler(listener);
        return factory->last;
    }
    void Run(CFakeSignal& signal, const Step& step)
    {
        switch (step.op) {
        case kDoLogin:
            manager->Login();
            break;
        case kLoginOk:
            signal.Emit(kRtmLoginSuccess, std::make_unique<RtmLoginSuccess>());
            break;
        case kLoginFail: {
            auto record = std::make_unique<RtmLoginFailed>();
            record->scode = step.scode;
            record->ecode = 100 + step.scode;
            signal.Emit(kRtmLoginFailed, std::move(record));
            break;
        }
        case kJoined:
            signal.Emit(kRtmChannelJoined, std::make_unique<RtmChannelJoined>());
            break;
        case kJoinFail: {
            auto record = std::make_unique<RtmChannelJoinFailed>();
            record->scode = step.scode;
            signal.Emit(kRtmChannelJoinFailed, std::move(record));
            break;
        }
        case kLost: {
            auto record = std::make_unique<RtmConnectionLost>();
            record->scode = step.scode;
            record->isRetrying = step.extra != 0;
            signal.Emit(kRtmConnectionLost, std::move(record));
            break;
        }
        case kBack:
            signal.Emit(kRtmConnectionConnected, std::make_unique<RtmConnectionConnected>());
            break;
        case kLogout: {
            auto record = std::make_unique<SignalLogout>();
            record->scode = step.scode;
            signal.Emit(kRtmSignalLogout, std::move(record));
            break;
        }
        case kMessage: {
            auto record = std::make_unique<RtmMessageChannelReceive>();
            record->account = std::to_string(step.extra == 0 ? 2002 : step.extra);
            record->rtmuid = step.extra;
            record->msg = "hello-" + std::to_string(step.extra);
            signal.Emit(kRtmMessageChannelReceive, std::move(record));
            break;
        }
        }
        ASSERT_TRUE(PumpRtmEvents());
    }

    std::shared_ptr<CTestMediaHost> host;
    std::shared_ptr<CRtmHandlerMgr> manager;
    std::shared_ptr<CRecordingListener> listener = std::make_shared<CRecordingListener>();
};

std::vector<Step> Repeat(std::vector<Step> steps, Step step, int times)
{
    for (int i = 0; i < times; ++i)
        steps.push_back(step);
    return steps;
}

std::vector<std::string> Lines(std::vector<std::string> lines, const std::string& line, int times)
{
    for (int i = 0; i < times; ++i)
        lines.push_back(line);
    return lines;
}

TEST_F(RtmManager, StateMachineScenarios)
{
    const std::vector<Step> joined = {{kDoLogin}, {kLoginOk}, {kJoined}};
    auto plus = [](std::vector<Step> a, const std::vector<Step>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Scenario {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> reports;
        int state;
        int logins;  // Login calls on the signal
        int relogins;  // Relogin calls
    };
    const Scenario scenarios[] = {
        // The first login fails before any join: reported once, and neither a
        // re-login nor a later Login tries again.
        {"first login fails", {{kDoLogin}, {kLoginFail, 2}, {kDoLogin}}, {"joinfailed 2"}, 3, 1, 0},
        {"first join fails", {{kDoLogin}, {kLoginOk}, {kJoinFail, 1}}, {"joinfailed 1"}, 3, 1, 0},
        {"login then join", joined, {"joined"}, 4, 1, 0},
        // After a first join: ten re-logins, each announced; the eleventh
        // failure is final.
        {"ten re-logins, then given up", Repeat(joined, {kJoinFail, 1}, 11),
         Lines(Lines({"joined"}, "retrying", 10), "joinfailed 1", 1), 3, 1, 10},
        // A join in between restores the ten tries.
        {"a join restores the tries",
         Repeat(plus(Repeat(joined, {kLoginFail, 1}, 5), {{kLoginOk}, {kJoined}}), {kLoginFail, 1}, 11),
         Lines(Lines(Lines(Lines({"joined"}, "retrying", 5), "joined", 1), "retrying", 10), "joinfailed 1", 1), 3, 1,
         15},
        {"class 2 after a join is final at once", plus(joined, {{kLoginFail, 2}}), {"joined", "joinfailed 2"}, 3, 1, 0},
        {"class 3 after a join is final at once", plus(joined, {{kJoinFail, 3}}), {"joined", "joinfailed 3"}, 3, 1, 0},
        {"logged in elsewhere: given up", plus(joined, {{kLogout, 6}}), {"joined", "joinfailed 6"}, 7, 1, 0},
        {"logout of class 1: log in again", plus(joined, {{kLogout, 1}}), {"joined", "retrying"}, 2, 1, 1},
        {"logout before any join: nothing", {{kDoLogin}, {kLogout, 6}}, {}, 6, 1, 0},
        // The service reconnects by itself: no re-login, the state follows.
        {"connection lost and back",
         plus(joined, {{kLost, 1, 1}, {kBack}}),
         {"joined", "lost 1 1", "connected"},
         4,
         1,
         0},
        {"connection aborted elsewhere", plus(joined, {{kLost, 6, 0}}), {"joined", "lost 6 0"}, 3, 1, 0},
        {"connected before any join is ignored", {{kDoLogin}, {kBack}}, {}, 2, 1, 0},
        {"login while in the channel is skipped", plus(joined, {{kDoLogin}}), {"joined"}, 4, 1, 0},
        // Own messages (rtmuid equal to ours) are dropped; rtmuid 0 (unknown)
        // and others are reported with the sender's account.
        {"own messages dropped",
         plus(joined, {{kMessage, 0, 1001}, {kMessage, 0, 0}, {kMessage, 0, 3003}}),
         {"joined", "msg 2002 hello-0", "msg 3003 hello-3003"},
         4,
         1,
         0},
    };
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        TearDown();
        SetUp();
        listener = std::make_shared<CRecordingListener>();
        std::shared_ptr<CFakeSignal> signal = Init();
        ASSERT_NE(signal, nullptr);
        EXPECT_EQ(signal->Count("Initialize"), 1);
        EXPECT_EQ(manager->GetSignalState(1), kSignalInitialized);
        for (const Step& step : scenario.steps)
            Run(*signal, step);
        EXPECT_EQ(listener->Lines(), scenario.reports) << listener->All();
        EXPECT_EQ(manager->GetSignalState(1), scenario.state);
        EXPECT_EQ(signal->Count("Login"), scenario.logins);
        EXPECT_EQ(signal->Count("Relogin"), scenario.relogins);
    }
}

TEST_F(RtmManager, TwoSignalsReportOnlyWhenEveryOneFailed)
{
    auto first = std::make_shared<CFakeFactory>(1);
    auto second = std::make_shared<CFakeFactory>(2);
    manager->RegisterFactory(first);
    manager->RegisterFactory(second);
    ASSERT_EQ(manager->Initialize(1001, {Info(1), Info(2)}), 0);
    manager->SetEventHandler(listener);
    manager->Login();
    Run(*first->last, {kLoginFail, 1});
    EXPECT_TRUE(listener->Lines().empty()) << "the other signal still logs in";
    Run(*second->last, {kLoginFail, 2});
    // Class 2 outranks class 1 in the summary, and both failures go along.
    EXPECT_EQ(listener->Lines(), std::vector<std::string>{"joinfailed 2"});
    EXPECT_EQ(listener->lastFailures.size(), 2u);
    EXPECT_EQ(listener->lastFailures[1].ecode, 101);

    // One joined signal is enough for the class; a second join says nothing.
    TearDown();
    SetUp();
    listener = std::make_shared<CRecordingListener>();
    first = std::make_shared<CFakeFactory>(1);
    second = std::make_shared<CFakeFactory>(2);
    manager->RegisterFactory(first);
    manager->RegisterFactory(second);
    ASSERT_EQ(manager->Initialize(1001, {Info(1), Info(2)}), 0);
    manager->SetEventHandler(listener);
    manager->Login();
    Run(*first->last, {kLoginOk});
    Run(*first->last, {kJoined});
    Run(*second->last, {kLoginOk});
    Run(*second->last, {kJoined});
    EXPECT_EQ(listener->Lines(), std::vector<std::string>{"joined"});
    // A retryable failure of one while the other is in the channel: re-login
    // without telling the class.
    Run(*second->last, {kJoinFail, 1});
    EXPECT_EQ(listener->Lines(), std::vector<std::string>{"joined"});
    EXPECT_EQ(second->last->Count("Relogin"), 1);
    EXPECT_EQ(first->last->Count("Relogin"), 0) << "a signal in the channel is left alone";
}

TEST_F(RtmManager, InitializeCases)
{
    auto factory = std::make_shared<CFakeFactory>(1);
    manager->RegisterFactory(factory);

    // Regression: a failed Initialize used to empty the factories, so the
    // retry answered 0 with no signals and the class waited for a join that
    // never came. The retry now tries again and says how it went.
    factory->result = kRtmCreateFailed;
    EXPECT_EQ(manager->Initialize(1001, {Info(1)}), kRtmCreateFailed);
    EXPECT_EQ(manager->Initialize(1001, {Info(1)}), kRtmCreateFailed);
    EXPECT_EQ(factory->created, 2);
    factory->result = 0;
    EXPECT_EQ(manager->Initialize(1001, {Info(1)}), 0);
    ASSERT_NE(manager->GetSignal(1), nullptr);
    EXPECT_EQ(manager->GetSignalState(1), kSignalInitialized);

    // A second Initialize changes nothing.
    EXPECT_EQ(manager->Initialize(1001, {Info(1), Info(7)}), 0);
    EXPECT_EQ(factory->created, 3);
    EXPECT_EQ(manager->GetSignal(7), nullptr);

    // The adapter's own factory: an empty application id is result 2.
    CRtmHandlerMgr plain;
    SignalInfo empty = Info(1);
    empty.appId.clear();
    EXPECT_EQ(plain.Initialize(1001, {empty}), kRtmCreateEmptyAppId);

    // Settings of a type without a factory: 0, no signals; Login and
    // SendChannelMsg then only log.
    CRtmHandlerMgr none;
    EXPECT_EQ(none.Initialize(1001, {Info(9)}), 0);
    EXPECT_EQ(none.GetSignal(9), nullptr);
    none.Login();
    none.SendChannelMsg("nobody hears this");
}

TEST_F(RtmManager, SendsOnlyOnSignalsInTheChannel)
{
    std::shared_ptr<CFakeSignal> signal = Init();
    manager->SendChannelMsg("before login");
    Run(*signal, {kDoLogin});
    manager->SendChannelMsg("while logging in");
    Run(*signal, {kLoginOk});
    Run(*signal, {kJoined});
    manager->SendChannelMsg("in the channel");
    Run(*signal, {kLost, 1, 1});
    manager->SendChannelMsg("while reconnecting");
    Run(*signal, {kBack});
    manager->SendChannelMsg("back again");
    EXPECT_EQ(signal->Sent(), (std::vector<std::string>{"in the channel", "back again"}));

    // The per-type operations reach the signal of that type only.
    EXPECT_TRUE(manager->AllSignalsInState(kSignalInChannel));
    EXPECT_FALSE(manager->AllSignalsInState(kSignalFailed));
    EXPECT_FALSE(manager->LeaveSignalChannel(9));
    EXPECT_TRUE(manager->LeaveSignalChannel(1));
    EXPECT_TRUE(manager->JoinSignalChannel(1));
    manager->JoinAllChannels();
    EXPECT_TRUE(manager->LogoutSignal(1));
    EXPECT_EQ(signal->Count("LeaveChannel"), 1);
    EXPECT_EQ(signal->Count("JoinChannel"), 3);  // after the login, and twice here
    EXPECT_EQ(signal->Count("Logout"), 1);

    manager->Uninitialize();
    EXPECT_EQ(signal->Count("LeaveChannel"), 2);
    EXPECT_EQ(signal->Count("Logout"), 2);
    EXPECT_EQ(manager->GetSignalState(1), kSignalLoggingOut);
    EXPECT_EQ(CRtmMsgWrap::GetInstance(), nullptr) << "Uninitialize stops the event window";
}

TEST_F(RtmManager, HeartbeatRunsWhileInTheChannelAndIsNotRestarted)
{
    host->heartBeatText = "TavixHeartBeat";
    std::shared_ptr<CFakeSignal> signal = Init(1, 50);
    GLogTest::StartCapture();
    Run(*signal, {kDoLogin});
    Run(*signal, {kLoginOk});
    Run(*signal, {kJoined});
    ASSERT_TRUE(vanetest::WaitUntil([&] { return signal->SentCount() >= 3; }, 10000));
    EXPECT_EQ(signal->Sent()[0], "TavixHeartBeat");

    // A loss ends the thread at its next pass...
    Run(*signal, {kLost, 1, 1});
    std::vector<std::string> seen;
    auto ended = [&seen] {
        for (auto& line : GLogTest::TakeCaptured())
            seen.push_back(line);
        for (auto& line : seen)
            if (line == "Signal type(1): end heartbeat msg sending.")
                return true;
        return false;
    };
    ASSERT_TRUE(vanetest::WaitUntil(ended, 10000));
    GLogTest::StopCapture();
    const size_t sent = signal->SentCount();
    // ...and coming back does not start it again.
    Run(*signal, {kBack});
    EXPECT_EQ(manager->GetSignalState(1), kSignalInChannel);
    vanetest::WaitUntil([] { return false; }, 300);
    EXPECT_EQ(signal->SentCount(), sent);
}

TEST_F(RtmManager, NoHeartbeatWithIntervalZero)
{
    host->heartBeatText = "TavixHeartBeat";
    std::shared_ptr<CFakeSignal> signal = Init(1, 0);
    Run(*signal, {kDoLogin});
    Run(*signal, {kLoginOk});
    Run(*signal, {kJoined});
    vanetest::WaitUntil([] { return false; }, 300);
    EXPECT_EQ(signal->SentCount(), 0u);
}

// Destroying the manager while its heart-beat thread sends stops and joins
// the thread first; the signal outlives it.
TEST_F(RtmManager, ReleaseJoinsTheHeartbeatThread)
{
    host->heartBeatText = "TavixHeartBeat";
    std::shared_ptr<CFakeSignal> signal = Init(1, 1);
    Run(*signal, {kDoLogin});
    Run(*signal, {kLoginOk});
    Run(*signal, {kJoined});
    ASSERT_TRUE(vanetest::WaitUntil([&] { return signal->SentCount() >= 5; }, 10000));
    host->SetManager(nullptr);
    manager->Stop();
    manager.reset();
    const size_t sent = signal->SentCount();
    vanetest::WaitUntil([] { return false; }, 100);
    EXPECT_EQ(signal->SentCount(), sent) << "a heart beat after the manager was gone";
    manager = std::make_shared<CRtmHandlerMgr>();  // for TearDown
}

TEST_F(RtmManager, RecordsThatCannotBeDeliveredAreFreed)
{
    std::shared_ptr<CFakeSignal> signal = Init();
    // A listener that has gone away is skipped.
    listener.reset();
    Run(*signal, {kDoLogin});
    Run(*signal, {kLoginOk});
    Run(*signal, {kJoined});
    EXPECT_EQ(manager->GetSignalState(1), kSignalInChannel);

    // No manager in the host: handed out and freed unhandled.
    g_freed = 0;
    host->SetManager(nullptr);
    signal->Emit(kRtmConnectionLost, std::make_unique<CCountedLost>());
    ASSERT_TRUE(PumpRtmEvents());
    EXPECT_EQ(g_freed.load(), 1);
    EXPECT_EQ(manager->GetSignalState(1), kSignalInChannel);

    // The window is gone: freed at once.
    host->SetManager(manager);
    std::shared_ptr<CRtmMsgWrap> sink = CRtmMsgWrap::GetInstance();
    manager->Stop();
    EXPECT_EQ(CRtmMsgWrap::GetInstance(), nullptr);
    sink->OnRtmMsg(kRtmConnectionLost, std::make_unique<CCountedLost>(), 1);
    EXPECT_EQ(g_freed.load(), 2);

    // Stop without Start does nothing and says true.
    CRtmHandlerMgr idle;
    EXPECT_TRUE(idle.Stop());
}

}  // namespace
