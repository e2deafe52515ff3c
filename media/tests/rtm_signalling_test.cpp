// The messaging adapter: its conversion of the service's callbacks into the
// manager's records, the code-page conversion, and the adapter with the RTM
// manager over our messaging SDK working alone (no broker), faults injected
// through the SDK's test hook.
#include "media/agora_signalling.h"

#include <windows.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/rtm_text.h"
#include "media/tests/rtm_test_support.h"
#include "tests/support/broker.h"
#include "platform/glog/glog_test_hooks.h"

using namespace agora::rtm;

namespace {

// Writes each record it receives as one line of its fields.
class CRecordSink : public IRtmMsgCallBack {
public:
    // Formatting goes by the record's dynamic type, not by `kind`. A null record or a type not
    // listed here matches no cast and leaves just the kind and type, which is how a login success
    // becomes "1026 type=1". The record is owned by the parameter, so it is freed when the call
    // returns.
    void OnRtmMsg(int kind, std::unique_ptr<RtmRecord> record, int type) override
    {
        std::string line = std::to_string(kind) + " type=" + std::to_string(type);
        if (auto* r = dynamic_cast<RtmConnectionLost*>(record.get()))
            line += " scode=" + std::to_string(r->scode) + " retrying=" + std::to_string(r->isRetrying) +
                " ecode=" + std::to_string(r->ecode);
        else if (auto* r = dynamic_cast<RtmLoginFailed*>(record.get()))
            line += " scode=" + std::to_string(r->scode) + " ecode=" + std::to_string(r->ecode);
        else if (auto* r = dynamic_cast<RtmChannelJoined*>(record.get()))
            line += " channel=" + r->channelId;
        else if (auto* r = dynamic_cast<RtmChannelJoinFailed*>(record.get()))
            line += " channel=" + r->channelId + " scode=" + std::to_string(r->scode) +
                " ecode=" + std::to_string(r->ecode);
        else if (auto* r = dynamic_cast<RtmMessageChannelReceive*>(record.get()))
            line += " channel=" + r->channelId + " account=" + r->account + " rtmuid=" + std::to_string(r->rtmuid) +
                " msg=" + r->msg;
        // The lock covers the append alone. The tests read `lines` without it, so they rely on a
        // record reaching this sink before the service callback they called returns.
        std::lock_guard<std::mutex> hold(lock);
        lines.push_back(line);
    }
    std::mutex lock;
    std::vector<std::string> lines;
};

// A message with a fixed text, made on the test's stack and passed by address. The pointer from
// getText stays good until setText or the end of the object.
class CTextMessage : public IMessage {
public:
    explicit CTextMessage(const char* text) : m_text(text) {}
    long long getMessageId() const override { return 1; }
    void setText(const char* text) override { m_text = text; }
    const char* getText() const override { return m_text.c_str(); }
    // Must stay empty: the object lives on the stack, so a release that deleted it would free
    // memory that was never allocated.
    void release() override {}

private:
    std::string m_text;
};

TEST(RtmAdapter, ConvertsServiceCallbacksToRecords)
{
    auto sink = std::make_shared<CRecordSink>();
    auto converter = std::make_shared<AgoraRtmMsgCallBack>();
    converter->SetTarget(sink);
    CRTMCallBack callback(converter);
    // onJoinSuccess, onJoinFailure and onMessageReceived have no channel parameter, so the
    // "channel=class-1" in their records can come just from here. It has to be set before those
    // cases run.
    callback.SetChannelId("class-1");
    CTextMessage hello("hello");
    struct Case {
        const char* what;
        // The lambdas capture `callback` and `hello` by reference and run in the loop below, while
        // both still exist.
        std::function<void()> call;
        const char* record;  // "" for none
    } cases[] = {
        {"reconnecting",
         [&] {
             // The state chooses the record and the retrying flag, the reason fills scode and
             // ecode. INTERRUPTED gives "scode=1 ecode=5" in both states, but retrying is 1 while
             // RECONNECTING and 0 once ABORTED. For failed logins scode is a coarser class: an
             // invalid and an expired token share scode 2 and differ in ecode, 5 and 8.
             callback.onConnectionStateChanged(CONNECTION_STATE_RECONNECTING, CONNECTION_CHANGE_REASON_INTERRUPTED);
         },
         "1031 type=1 scode=1 retrying=1 ecode=5"},
        {"logged in elsewhere",
         [&] { callback.onConnectionStateChanged(CONNECTION_STATE_ABORTED, CONNECTION_CHANGE_REASON_REMOTE_LOGIN); },
         "1031 type=1 scode=6 retrying=0 ecode=8"},
        {"given up",
         [&] { callback.onConnectionStateChanged(CONNECTION_STATE_ABORTED, CONNECTION_CHANGE_REASON_INTERRUPTED); },
         "1031 type=1 scode=1 retrying=0 ecode=5"},
        {"connected",
         [&] { callback.onConnectionStateChanged(CONNECTION_STATE_CONNECTED, CONNECTION_CHANGE_REASON_LOGIN_SUCCESS); },
         "1032 type=1"},
        {"disconnected",
         [&] { callback.onConnectionStateChanged(CONNECTION_STATE_DISCONNECTED, CONNECTION_CHANGE_REASON_LOGOUT); },
         ""},
        {"connecting",
         [&] { callback.onConnectionStateChanged(CONNECTION_STATE_CONNECTING, CONNECTION_CHANGE_REASON_LOGIN); }, ""},
        {"login ok", [&] { callback.onLoginSuccess(); }, "1026 type=1"},
        {"invalid token", [&] { callback.onLoginFailure(LOGIN_ERR_INVALID_TOKEN); }, "1027 type=1 scode=2 ecode=5"},
        {"expired token", [&] { callback.onLoginFailure(LOGIN_ERR_TOKEN_EXPIRED); }, "1027 type=1 scode=2 ecode=8"},
        {"login timeout", [&] { callback.onLoginFailure(LOGIN_ERR_TIMEOUT); }, "1027 type=1 scode=1 ecode=6"},
        {"login rejected", [&] { callback.onLoginFailure(LOGIN_ERR_REJECTED); }, "1027 type=1 scode=3 ecode=2"},
        {"joined", [&] { callback.onJoinSuccess(); }, "1029 type=1 channel=class-1"},
        {"join timeout", [&] { callback.onJoinFailure(JOIN_CHANNEL_TIMEOUT); },
         "1030 type=1 channel=class-1 scode=1 ecode=4"},
        {"join rejected", [&] { callback.onJoinFailure(JOIN_CHANNEL_ERR_REJECTED); },
         "1030 type=1 channel=class-1 scode=3 ecode=2"},
        {"channel message", [&] { callback.onMessageReceived("2002", &hello); },
         "1036 type=1 channel=class-1 account=2002 rtmuid=0 msg=hello"},
        {"logout", [&] { callback.onLogout(LOGOUT_ERR_OK); }, ""},
        {"leave", [&] { callback.onLeave(LEAVE_CHANNEL_ERR_OK); }, ""},
        {"peer message", [&] { callback.onMessageReceivedFromPeer("2002", &hello); }, ""},
        {"send result", [&] { callback.onSendMessageResult(7, CHANNEL_MESSAGE_ERR_OK); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this a record of an earlier case would count against the current one.
        sink->lines.clear();
        c.call();
        // An empty expectation means that no record may arrive at all. Otherwise the whole list is
        // compared with a one-element list, so a second, unwanted record fails the case too.
        // `lines[0]` in the failure text is evaluated only on failure, when the list has an
        // element.
        if (*c.record)
            EXPECT_EQ(sink->lines, std::vector<std::string>{c.record});
        else
            EXPECT_TRUE(sink->lines.empty()) << sink->lines[0];
    }
    // With the target gone the records are dropped (and freed).
    sink.reset();
    // No sink is left to look at, so this step passes simply by returning normally.
    callback.onLoginSuccess();
}

TEST(RtmAdapter, CodePage936Conversion)
{
    // Pairs that must convert both ways without loss. In the last pair the literals are split
    // before "b" because b is a hex digit: unsplit, the escape would run on and read as \xADb,
    // which does not fit a char.
    struct Case {
        const char* utf8;
        const char* cp936;
    } cases[] = {
        {"", ""},
        {"{\"cmdType\":\"ControlCourse\",\"UID\":1001}", "{\"cmdType\":\"ControlCourse\",\"UID\":1001}"},
        // GBK code points of the two characters: C4E3 and BAC3.
        {"\xE4\xBD\xA0\xE5\xA5\xBD", "\xC4\xE3\xBA\xC3"},
        {"a\xE4\xB8\xAD"
         "b",
         "a\xD6\xD0"
         "b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8ToCodePage936(c.utf8), c.cp936) << c.utf8;
        EXPECT_EQ(CodePage936ToUtf8(c.cp936), c.utf8) << c.utf8;
    }
    // A null text counts as an empty one.
    EXPECT_EQ(Utf8ToCodePage936(nullptr), "");
    // Outside GBK: the documented loss, "?" for each UTF-16 unit of the character.
    EXPECT_EQ(Utf8ToCodePage936("x\xF0\x9F\x98\x80y"), "x??y");

    // Received texts are converted when the record is made.
    auto sink = std::make_shared<CRecordSink>();
    auto converter = std::make_shared<AgoraRtmMsgCallBack>();
    converter->SetTarget(sink);
    CRTMCallBack callback(converter);
    // The channel id is given in code page 936 already and must reach the record unchanged, while
    // the message text starts as UTF-8 and must be converted. Converting the id as well would
    // spoil it.
    callback.SetChannelId("\xD6\xD0");
    CTextMessage chinese("\xE4\xBD\xA0\xE5\xA5\xBD");
    callback.onMessageReceived("2002", &chinese);
    // Fatal on purpose, as the next line reads the first element.
    ASSERT_EQ(sink->lines.size(), 1u);
    EXPECT_EQ(sink->lines[0], "1036 type=1 channel=\xD6\xD0 account=2002 rtmuid=0 msg=\xC4\xE3\xBA\xC3");
}

TEST(RtmAdapter, FactoryAndSignalBasics)
{
    vanetest::UseNoBroker();
    CAgoraRtmHandlerFactory factory;
    EXPECT_EQ(factory.GetType(), 1);
    EXPECT_EQ(factory.GetName(), "Agora RTM");
    SignalInfo info;
    info.type = 1;
    info.channelId = "class-1";
    info.token = "secret-token-4711";
    std::shared_ptr<IRtmHandler> signal;
    // `appId` is still unset here, so creation is refused and the output pointer stays null.
    EXPECT_EQ(factory.CreateHandler(-1, info, signal), kRtmCreateEmptyAppId);
    EXPECT_EQ(signal, nullptr);

    info.appId = L"app1";
    // Capture starts before the handler is made, so that lines logged while it is created are
    // searched for the token as well.
    GLogTest::StartCapture();
    ASSERT_EQ(factory.CreateHandler(-1, info, signal), kRtmCreateOk);
    auto* adapter = dynamic_cast<CAgoraSignalling*>(signal.get());
    ASSERT_NE(adapter, nullptr);
    // The uid -1 passed above, read as 32 unsigned bits, is 4294967295.
    EXPECT_EQ(adapter->GetUserId(), "4294967295") << "the uid is taken as unsigned";

    // Nothing to send on before a join, nor before Initialize.
    EXPECT_FALSE(signal->SendChannelMessage("early", false));
    EXPECT_FALSE(signal->JoinChannel());
    EXPECT_FALSE(signal->Logout());
    EXPECT_FALSE(signal->LeaveChannel());
    ASSERT_TRUE(signal->Initialize());
    // Initialize alone is not enough for sending or leaving: both still answer false until a join
    // was asked for.
    EXPECT_FALSE(signal->SendChannelMessage("still early", false));
    EXPECT_FALSE(signal->LeaveChannel());
    // No callback is awaited between these three calls, so their results do not depend on the test
    // seeing the login or the join finish.
    EXPECT_TRUE(signal->Login());
    EXPECT_TRUE(signal->JoinChannel());
    EXPECT_TRUE(signal->SendChannelMessage("now", false));
    // Has to come before StopCapture so that lines logged during the teardown are checked too.
    // `adapter` points into the released object and must not be used after this.
    signal.reset();  // releases the service and waits for its thread
    GLogTest::StopCapture();
    for (const std::string& line : GLogTest::TakeCaptured())
        EXPECT_EQ(line.find("secret-token-4711"), std::string::npos) << "a token in the log: " << line;
}

TEST(RtmAdapter, MissingSettingsFileIsCreatedEmpty)
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self);
    // Keeps everything up to and including the last backslash, so the file is expected next to the
    // test program: C:\t\a.exe gives C:\t\AgoraRTM.ini.
    path = path.substr(0, path.find_last_of(L'\\') + 1) + L"AgoraRTM.ini";
    EXPECT_NE(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES) << "made at program start";
    // Removed so that constructing the CConfigSignal below has to make the file anew.
    DeleteFileW(path.c_str());
    CConfigSignal config;
    EXPECT_TRUE(config.IsReady());
    EXPECT_EQ(config.GetPath(), path);
    EXPECT_NE(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(config.GetAppId(), "");
    EXPECT_TRUE(config.SetAppId("app-7"));
    EXPECT_EQ(config.GetAppId(), "app-7");
}

// The manager with the adapter over the SDK working alone in this process.
class RtmAlone : public ::testing::Test {
protected:
    // The manager is created before the first ASSERT because gtest runs TearDown even after a
    // fatal failure here, and TearDown uses `manager` unchecked. The listener is set before any
    // test logs in, so its list starts with the first login's reports.
    void SetUp() override
    {
        vanetest::UseNoBroker();
        host = std::make_shared<CTestMediaHost>();
        SetMediaHost(host);
        manager = std::make_shared<CRtmHandlerMgr>();
        host->SetManager(manager);
        ASSERT_TRUE(manager->Start());
        SignalInfo info;
        info.type = 1;
        info.appId = L"app1";
        info.channelId = "class-1";
        info.uid = 1001;
        info.token = "tok-1001";
        ASSERT_EQ(manager->Initialize(1001, {info}), 0);
        manager->SetEventHandler(listener);
    }
    void TearDown() override
    {
        GLogTest::StopCapture();
        // An injected refusal lasts until it is set back to code 0 and does not belong to the
        // fixture, so it would otherwise refuse the logins or joins of the next test.
        vaneRtmInjectFault("{\"cmd\":\"refuseLogin\",\"code\":0}");
        vaneRtmInjectFault("{\"cmd\":\"refuseJoin\",\"code\":0}");
        manager->Uninitialize();
        // The host shares ownership of the manager; its reference has to go too before the reset
        // below can release it.
        host->SetManager(nullptr);
        manager.reset();
        SetMediaHost(nullptr);
    }
    // Leaves "joined" as the listener's first line, which is why the expected lists of the tests
    // using this begin with it.
    void LoginAndJoin()
    {
        manager->Login();
        ASSERT_TRUE(WaitForReport(*listener, "joined")) << listener->All();
        ASSERT_EQ(manager->GetSignalState(1), kSignalInChannel);
    }
    // Pumps until this process logged `line` (capture started before).
    bool WaitForLog(const std::string& line)
    {
        return vanetest::WaitUntil(
            [&] {
                // Taken lines are kept in `m_logged` across polls and calls, so a line that came
                // with an earlier poll still matches. For the same reason a second wait for the
                // same text in one test would return at once.
                for (auto& one : GLogTest::TakeCaptured())
                    m_logged.push_back(one);
                for (auto& one : m_logged)
                    if (one == line)
                        return true;
                return false;
            },
            20000);
    }
    // Pumps until the listener reported `count` lines in all.
    bool WaitForCount(size_t count)
    {
        // Counts from the start of the test, not from this call, so callers pass the lines already
        // reported plus the new ones they expect.
        return vanetest::WaitUntil([&] { return listener->Lines().size() >= count; }, 20000);
    }

    std::shared_ptr<CTestMediaHost> host;
    std::shared_ptr<CRtmHandlerMgr> manager;
    std::shared_ptr<CRecordingListener> listener = std::make_shared<CRecordingListener>();
    std::vector<std::string> m_logged;
};

TEST_F(RtmAlone, FirstLoginRefusedIsReportedOnceWithoutRetry)
{
    vaneRtmInjectFault("{\"cmd\":\"refuseLogin\",\"code\":5}");
    manager->Login();
    ASSERT_TRUE(WaitForReport(*listener, "joinfailed 2")) << listener->All();
    EXPECT_EQ(manager->GetSignalState(1), kSignalFailed);
    // With the refusal lifted a second login could succeed, so a state that stays failed shows
    // that the manager did not try.
    vaneRtmInjectFault("{\"cmd\":\"refuseLogin\",\"code\":0}");
    manager->Login();  // skipped: the first login failed before any join
    EXPECT_EQ(manager->GetSignalState(1), kSignalFailed);
    // Hands out whatever is still queued first, so that a late second report would show up in the
    // comparison.
    ASSERT_TRUE(PumpRtmEvents());
    EXPECT_EQ(listener->Lines(), std::vector<std::string>{"joinfailed 2"});
}

TEST_F(RtmAlone, ConnectionLostAndBackAndLoggedInElsewhere)
{
    LoginAndJoin();
    vaneRtmInjectFault("{\"cmd\":\"drop\"}");
    ASSERT_TRUE(WaitForReport(*listener, "connected")) << listener->All();
    // The manager recovers without a Login call from the test, and the return is reported as
    // "connected", not as a second "joined".
    EXPECT_EQ(listener->Lines(), (std::vector<std::string>{"joined", "lost 1 1", "connected"}));
    EXPECT_EQ(manager->GetSignalState(1), kSignalInChannel);

    vaneRtmInjectFault("{\"cmd\":\"kick\"}");
    ASSERT_TRUE(WaitForReport(*listener, "lost 6 0")) << listener->All();
    EXPECT_EQ(manager->GetSignalState(1), kSignalFailed);
}

// After a first join, failed logins start ten re-logins; the eleventh
// failure is final. A join restores the ten tries.
TEST_F(RtmAlone, TenReloginsThenGivenUpAndAJoinRestoresThem)
{
    LoginAndJoin();
    // Ends the standing login without any retry, so the Login below starts from a failed state in
    // a class that has joined before.
    vaneRtmInjectFault("{\"cmd\":\"kick\"}");
    ASSERT_TRUE(WaitForReport(*listener, "lost 6 0")) << listener->All();
    vaneRtmInjectFault("{\"cmd\":\"refuseLogin\",\"code\":6}");  // a timeout: class 1
    manager->Login();
    // The wait is longer than the default because the ten re-logins run first: one login plus ten
    // retries make eleven failures, of which the last alone is reported as "joinfailed 1".
    ASSERT_TRUE(WaitForReport(*listener, "joinfailed 1", 30000)) << listener->All();
    std::vector<std::string> expected = {"joined", "lost 6 0"};
    expected.insert(expected.end(), 10, "retrying");
    expected.push_back("joinfailed 1");
    EXPECT_EQ(listener->Lines(), expected);

    // Logged in again and joined: ten fresh tries. The service says
    // "connected" as the login succeeds, which a class that joined before
    // hears as the connection coming back; the channel join follows.
    vaneRtmInjectFault("{\"cmd\":\"refuseLogin\",\"code\":0}");
    GLogTest::StartCapture();
    manager->Login();
    // Waits on the log because this join gives the listener no line of its own, and "connected"
    // comes before it. Kicking before the join is done would test the wrong thing, since it is the
    // join that restores the tries.
    ASSERT_TRUE(WaitForLog("CRtmHandlerMgr::onSignalChannelJoined(signal=[1])"));
    expected.push_back("connected");
    EXPECT_EQ(listener->Lines(), expected);
    // This time the joins fail (a timeout) while the login stands, so each
    // re-login is a new join.
    vaneRtmInjectFault("{\"cmd\":\"kick\"}");
    // "lost 6 0" is in the list from the first kick already, so waiting for that text would return
    // at once. The list holds 14 lines here, so this waits for the 15th.
    ASSERT_TRUE(WaitForCount(expected.size() + 1));
    vaneRtmInjectFault("{\"cmd\":\"refuseJoin\",\"code\":4}");
    manager->Login();
    // Looks at the last line for the same reason: the first round left a "joinfailed 1" behind.
    ASSERT_TRUE(vanetest::WaitUntil([&] { return listener->Lines().back() == "joinfailed 1"; }, 30000))
        << listener->All();
    expected.push_back("lost 6 0");
    // Appears once although eleven joins fail, because the login stands throughout. The full list
    // then has 27 lines: 14 from before, the loss, this one, ten retries and the final failure.
    expected.push_back("connected");
    expected.insert(expected.end(), 10, "retrying");
    expected.push_back("joinfailed 1");
    EXPECT_EQ(listener->Lines(), expected);
}

}  // namespace
