// Classroom signalling across processes over a real mosquitto broker (started
// by the test's fixture step). This process is student 2002 with the real RTM
// manager and our messaging layer; the teacher (1001) and student 2001 are
// messaging peers in child processes that send the texts we give them. The
// broker authenticates every member, so the sender account that reaches the
// signalling is the real one, whatever the envelope claims.
#include <windows.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "classroom/tests/signalling_support.h"
#include "media/tests/rtm_test_support.h"
#include "tests/support/peer_process.h"

namespace {

const unsigned kWaitMs = 30000;

int ControlPort() { return std::atoi(vanetest::FixtureValue("MQTT_CONTROL_PORT").c_str()); }

// Hands every channel message, with its sender's account, to the signalling.
class CForwardingListener : public CRecordingListener {
public:
    explicit CForwardingListener(CRtmHandleMessageMgr& target) : m_target(target) {}
    void OnSignalMessage(const std::string& msg, const std::string& senderAccount) override
    {
        CRecordingListener::OnSignalMessage(msg, senderAccount);
        m_target.OnMessage(msg, senderAccount);
    }

private:
    CRtmHandleMessageMgr& m_target;
};

// The text a member with `identity` and `uid` composes, with a fixed id.
template <typename Send>
std::string Compose(int identity, int uid, const std::string& msgId, Send send)
{
    CTestSignalling composer(identity, uid);
    composer.SetIdSource([msgId] { return msgId; });
    send(composer);
    return composer.GetQueuedTexts().at(0);
}

class SignallingBroker : public ::testing::Test {
protected:
    void SetUp() override
    {
        const int port = std::atoi(vanetest::FixtureValue("MQTT_PORT").c_str());
        ASSERT_GT(port, 0) << "no broker from the fixture step";
        const std::string setting = "VANE_MQTT_BROKER=127.0.0.1:" + std::to_string(port);
        _putenv(setting.c_str());
        ASSERT_EQ(vanetest::HttpGet(ControlPort(), "/start"), "ok");
        host = std::make_shared<CTestMediaHost>();
        SetMediaHost(host);

        manager = std::make_shared<CRtmHandlerMgr>();
        host->SetManager(manager);
        ASSERT_TRUE(manager->Start());
        SignalInfo info;
        info.type = 1;
        info.appId = L"app1";  // the messaging peer's application
        info.channelId = "s42";
        info.uid = kStudentB;
        info.token = "tok-2002";
        ASSERT_EQ(manager->Initialize(kStudentB, {info}), 0);
        manager->SetEventHandler(listener);
        manager->Login();
        ASSERT_TRUE(WaitForReport(*listener, "joined", kWaitMs)) << listener->All();
        signalling.rtm = manager;
        ASSERT_TRUE(signalling.Initialize());
    }
    void TearDown() override
    {
        signalling.Uninitialize();
        if (manager) {
            manager->Uninitialize();
            host->SetManager(nullptr);
            manager.reset();
        }
        SetMediaHost(nullptr);
    }
    static bool PeerSaid(vanetest::CPeerProcess& peer, const std::string& prefix)
    {
        return vanetest::WaitUntil([&] { return peer.lines.WaitFor(prefix, 0, 0) >= 0; }, kWaitMs);
    }
    void StartPeer(vanetest::CPeerProcess& peer, const std::wstring& uid)
    {
        ASSERT_TRUE(peer.Start(L"rtm_class_peer.exe", uid + L" tok-" + uid + L" s42"));
        ASSERT_TRUE(PeerSaid(peer, "ready")) << peer.lines.All();
        peer.Send("login");
        ASSERT_TRUE(PeerSaid(peer, "joined")) << peer.lines.All();
    }
    bool WaitForEvent(const std::string& event)
    {
        return vanetest::WaitUntil(
            [&] {
                for (auto& one : signalling.Events())
                    if (one == event)
                        return true;
                return false;
            },
            kWaitMs);
    }

    CTestSignalling signalling{0, kStudentB};
    std::shared_ptr<CTestMediaHost> host;
    std::shared_ptr<CRtmHandlerMgr> manager;
    std::shared_ptr<CForwardingListener> listener = std::make_shared<CForwardingListener>(signalling);
};

TEST_F(SignallingBroker, ForgedTeacherOrdersAreDroppedAndTheTeachersOwnAreActedOn)
{
    vanetest::CPeerProcess teacher, forger;
    StartPeer(teacher, L"1001");
    StartPeer(forger, L"2001");

    // Student 2001 sends the teacher's exact "class finished" in the
    // teacher's name, then a message of its own behind it.
    const std::string forgedEnd =
        Compose(1, kTeacherUid, "forged-end", [](CTestSignalling& m) { m.SendControlCourse(false); });
    const std::string forgedShare = Compose(1, kTeacherUid, "forged-share", [](CTestSignalling& m) {
        m.SendControlStuShareScreen(kStudentB, true, true, false, 0);
    });
    const std::string marker = Compose(0, kStudentA, "marker", [](CTestSignalling& m) { m.NotifyUserLogin(); });
    forger.Send("send " + forgedEnd);
    forger.Send("send " + forgedShare);
    forger.Send("send " + marker);
    ASSERT_TRUE(WaitForEvent("raise 70 2001")) << signalling.EventText() << "\n" << listener->All();
    EXPECT_TRUE(listener->Has("msg 2001 " + forgedEnd)) << "the broker names the real sender";
    EXPECT_EQ(signalling.EventText(), "raise 70 2001") << "the forged orders changed something";
    EXPECT_FALSE(signalling.room.GetStuShareState().IsSharing());
    EXPECT_TRUE(signalling.IsHandled("forged-end"));

    // The teacher's own orders are acted on.
    const std::string start =
        Compose(1, kTeacherUid, "real-start", [](CTestSignalling& m) { m.SendControlCourse(true); });
    teacher.Send("send " + start);
    ASSERT_TRUE(WaitForEvent("raise 59 0")) << signalling.EventText();
    EXPECT_TRUE(signalling.room.IsClassStarted());
    const std::string end = Compose(1, kTeacherUid, "real-end", [](CTestSignalling& m) { m.SendControlCourse(false); });
    teacher.Send("send " + end);
    ASSERT_TRUE(WaitForEvent("raise 61 0")) << signalling.EventText();
    EXPECT_FALSE(signalling.room.IsClassStarted());

    // What this member queues reaches the others through the sender thread,
    // with its own account.
    signalling.SetIdSource([] { return std::string("from-2002"); });
    signalling.NotifyUserLogin();
    EXPECT_TRUE(PeerSaid(teacher, "msg 2002 {\"version\":1")) << teacher.lines.All();
    EXPECT_NE(teacher.lines.All().find("\"msgID\":\"from-2002\""), std::string::npos) << teacher.lines.All();
}

}  // namespace
