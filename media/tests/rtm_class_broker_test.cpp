// Classroom messaging across processes over a real mosquitto broker (started
// by the test's fixture step): this program and rtm_class_peer children each
// run the RTM manager with the messaging adapter. Messages carry the sender's
// authenticated account, Chinese text survives the code-page round trip, and a
// refused token, a second login of the same account, a broker restart and a
// killed member reach the managers as the class expects. Peer messages cross
// between the module's second service wrapper and an SDK-level peer, reaching
// the adapter's SDK event handler.
#include <windows.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "media/agora_signalling.h"
#include "media/tests/rtm_test_support.h"
#include "tests/support/broker.h"
#include "tests/support/peer_process.h"

namespace {

const unsigned kWaitMs = 30000;
// "Hello" and two Chinese characters in code page 936 (GBK C4E3 BAC3).
const std::string kChinese = "hello \xC4\xE3\xBA\xC3";
// The same text in UTF-8.
const std::string kChineseUtf8 = "hello \xE4\xBD\xA0\xE5\xA5\xBD";

class RtmClassBroker : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(vanetest::SetUpBroker(broker));
        host = std::make_shared<CTestMediaHost>();
        SetMediaHost(host);
    }
    void TearDown() override
    {
        if (manager) {
            manager->Uninitialize();
            host->SetManager(nullptr);
            manager.reset();
        }
        SetMediaHost(nullptr);
    }
    // This process joins the class as `uid`.
    void Join(int uid, const std::string& token, bool expectJoined = true)
    {
        manager = std::make_shared<CRtmHandlerMgr>();
        host->SetManager(manager);
        ASSERT_TRUE(manager->Start());
        SignalInfo info;
        info.type = 1;
        info.appId = L"app1";
        info.channelId = "class-1";
        info.uid = uid;
        info.token = token;
        ASSERT_EQ(manager->Initialize(uid, {info}), 0);
        manager->SetEventHandler(listener);
        manager->Login();
        if (expectJoined) {
            ASSERT_TRUE(WaitForReport(*listener, "joined", kWaitMs)) << listener->All();
        }
    }
    // Waits for a peer's line while this thread keeps its windows running.
    static bool PeerSaid(vanetest::CPeerProcess& peer, const std::string& prefix, size_t from = 0)
    {
        return vanetest::WaitUntil([&] { return peer.lines.WaitFor(prefix, 0, from) >= 0; }, kWaitMs);
    }
    void StartPeer(vanetest::CPeerProcess& peer, const char* uid)
    {
        const std::wstring id(uid, uid + strlen(uid));
        ASSERT_TRUE(peer.Start(L"rtm_class_peer.exe", id + L" tok-" + id + L" class-1"));
        ASSERT_TRUE(PeerSaid(peer, "ready")) << peer.lines.All();
        peer.Send("login");
        ASSERT_TRUE(PeerSaid(peer, "joined")) << peer.lines.All();
    }
    static int Count(CRecordingListener& listener, const std::string& line)
    {
        int n = 0;
        for (auto& one : listener.Lines())
            n += one == line ? 1 : 0;
        return n;
    }

    vanetest::BrokerFixture broker;
    std::shared_ptr<CTestMediaHost> host;
    std::shared_ptr<CRtmHandlerMgr> manager;
    std::shared_ptr<CRecordingListener> listener = std::make_shared<CRecordingListener>();
};

TEST_F(RtmClassBroker, ThreeMembersExchangeMessagesWithTheSendersAccount)
{
    Join(1001, "tok-1001");
    vanetest::CPeerProcess second, third;
    StartPeer(second, "1002");
    StartPeer(third, "1003");

    manager->SendChannelMsg(kChinese);
    EXPECT_TRUE(PeerSaid(second, "msg 1001 " + kChinese)) << second.lines.All();
    EXPECT_TRUE(PeerSaid(third, "msg 1001 " + kChinese)) << third.lines.All();

    second.Send("send from 1002");
    ASSERT_TRUE(WaitForReport(*listener, "msg 1002 from 1002", kWaitMs)) << listener->All();
    EXPECT_TRUE(PeerSaid(third, "msg 1002 from 1002")) << third.lines.All();
    // Nobody hears himself; the later message arrived, so the own one would have.
    EXPECT_FALSE(second.lines.Has("msg 1002"));
    EXPECT_FALSE(listener->Has("msg 1001 " + kChinese));

    // A member that dies leaves the others working.
    third.Kill();
    second.Send("send after the crash");
    EXPECT_TRUE(WaitForReport(*listener, "msg 1002 after the crash", kWaitMs)) << listener->All();
    manager->SendChannelMsg("still here");
    EXPECT_TRUE(PeerSaid(second, "msg 1001 still here")) << second.lines.All();
}

// A second join replaces the channel object: the old one is left and
// released, so a message arrives once, not once per join.
TEST_F(RtmClassBroker, RejoinDeliversEachMessageOnce)
{
    Join(1001, "tok-1001");
    vanetest::CPeerProcess second;
    StartPeer(second, "1002");
    ASSERT_TRUE(manager->JoinSignalChannel(1));
    ASSERT_TRUE(PumpRtmEvents());
    // The new join has landed once the peer's message reaches us through it.
    bool arrived = false;
    for (int i = 0; i < 30 && !arrived; ++i) {
        second.Send("send probe " + std::to_string(i));
        arrived = vanetest::WaitUntil([&] { return listener->Has("msg 1002 probe " + std::to_string(i)); }, 1000);
    }
    ASSERT_TRUE(arrived) << listener->All();
    second.Send("send once");
    second.Send("send marker");
    ASSERT_TRUE(WaitForReport(*listener, "msg 1002 marker", kWaitMs)) << listener->All();
    EXPECT_EQ(Count(*listener, "msg 1002 once"), 1) << listener->All();
}

// The adapter's converter, seeing the adapter records its SDK event handler
// makes before it converts them.
class CSeeingConverter : public AgoraRtmMsgCallBack {
public:
    void OnRtmMsg(int kind, std::unique_ptr<RtmRecord> record, int type) override
    {
        if (auto* peer = dynamic_cast<SingleDesc::AGTagPeerMessage*>(record.get()))
            lines.Add("peer " + std::to_string(kind) + " " + peer->peerId + " " + std::to_string(peer->uid) + " " +
                      peer->text);
        else
            lines.Add("kind " + std::to_string(kind));
        AgoraRtmMsgCallBack::OnRtmMsg(kind, std::move(record), type);
    }
    vanetest::CLineLog lines;
};

class CKindSink : public IRtmMsgCallBack {
public:
    void OnRtmMsg(int kind, std::unique_ptr<RtmRecord>, int) override { kinds.Add(std::to_string(kind)); }
    vanetest::CLineLog kinds;
};

// A peer message from an SDK-level member in another process reaches the
// adapter's SDK event handler as its peer record (sender's account, uid 0,
// text in code page 936), which is not converted further; one sent through
// the second service wrapper arrives there in UTF-8 with this account.
TEST_F(RtmClassBroker, PeerMessagesCrossBetweenProcesses)
{
    auto converter = std::make_shared<CSeeingConverter>();
    auto sink = std::make_shared<CKindSink>();
    converter->SetTarget(sink);
    CRTMCallBack callback(converter);
    CRtmServiceWrap& wrap = CRtmServiceWrap::GetInstance();
    struct Releaser {
        ~Releaser() { CRtmServiceWrap::GetInstance().Release(); }
    } releaser;  // before the handler goes, also when an assertion ends the test
    ASSERT_TRUE(wrap.Init("app1", &callback));
    ASSERT_EQ(wrap.Login("tok-1001", "1001"), 0);
    ASSERT_GE(converter->lines.WaitFor("kind 1028", kWaitMs), 0) << converter->lines.All();

    vanetest::CPeerProcess second;
    ASSERT_TRUE(second.Start(L"rtm_peer.exe", L"1002 tok-1002 class-1"));
    ASSERT_GE(second.lines.WaitFor("login_ok", kWaitMs), 0) << second.lines.All();
    second.Send("peer 1001 " + kChineseUtf8);
    EXPECT_GE(second.lines.WaitFor("peer_sent 0", kWaitMs), 0) << second.lines.All();
    EXPECT_GE(converter->lines.WaitFor("peer 1052 1002 0 " + kChinese, kWaitMs), 0) << converter->lines.All();

    EXPECT_EQ(wrap.SendPeerMessage("1002", kChinese, false), 0);
    EXPECT_GE(second.lines.WaitFor("peer 1001 " + kChineseUtf8, kWaitMs), 0) << second.lines.All();
    wrap.Release();
    EXPECT_EQ(sink->kinds.All(), "  1032\n  1026\n") << "connected and logged in; the peer record went no further";
    EXPECT_FALSE(converter->lines.Has("peer 1052 1001")) << "nobody hears himself";
}

TEST_F(RtmClassBroker, RefusedTokenIsReportedOnceWithoutRetry)
{
    Join(1001, "wrong-token", false);
    ASSERT_TRUE(WaitForReport(*listener, "joinfailed 2", kWaitMs)) << listener->All();
    EXPECT_EQ(manager->GetSignalState(1), kSignalFailed);
    EXPECT_EQ(listener->Lines(), std::vector<std::string>{"joinfailed 2"});
}

TEST_F(RtmClassBroker, SecondLoginOfTheSameAccountEndsTheFirst)
{
    Join(1001, "tok-1001");
    vanetest::CPeerProcess twin;
    StartPeer(twin, "1001");
    ASSERT_TRUE(WaitForReport(*listener, "lost 6 0", kWaitMs)) << listener->All();
    EXPECT_EQ(manager->GetSignalState(1), kSignalFailed);
    EXPECT_FALSE(listener->Has("retrying")) << "no new login after being logged in elsewhere";
    EXPECT_FALSE(twin.lines.Has("lost"));
}

TEST_F(RtmClassBroker, BrokerRestartSuppressesSendsUntilConnected)
{
    Join(1001, "tok-1001");
    vanetest::CPeerProcess second;
    StartPeer(second, "1002");
    const size_t mark = second.lines.Size();
    ASSERT_EQ(vanetest::ControlBroker(broker, "/stop"), "ok");
    ASSERT_TRUE(WaitForReport(*listener, "lost 1 1", kWaitMs)) << listener->All();
    EXPECT_EQ(manager->GetSignalState(1), kSignalFailed);
    manager->SendChannelMsg("while the broker is down");

    ASSERT_EQ(vanetest::ControlBroker(broker, "/start"), "ok");
    ASSERT_TRUE(WaitForReport(*listener, "connected", kWaitMs)) << listener->All();
    EXPECT_EQ(manager->GetSignalState(1), kSignalInChannel);
    EXPECT_TRUE(PeerSaid(second, "connected", mark)) << second.lines.All();
    // The subscriptions may trail the connection a little: send until one lands.
    bool arrived = false;
    for (int i = 0; i < 30 && !arrived; ++i) {
        manager->SendChannelMsg("after restart " + std::to_string(i));
        arrived =
            vanetest::WaitUntil([&] { return second.lines.WaitFor("msg 1001 after restart", 0, mark) >= 0; }, 1000);
    }
    EXPECT_TRUE(arrived) << second.lines.All();
    EXPECT_FALSE(second.lines.Has("msg 1001 while the broker is down")) << "sent while lost";
}

}  // namespace
