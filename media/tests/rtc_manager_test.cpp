// The RTC manager with its real hidden event window: records handed over from
// another thread reach a recording event receiver on this (the UI) thread and
// drive the handler's state; failures of initialisation; records freed on
// every path; messages posted by another process with made-up parameters make
// us neither read nor free anything.
#include "media/rtc_handler_mgr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "media/tests/neutral_rtc_handler.h"
#include "media/tests/rtc_test_support.h"
#include "platform/glog/glog_test_hooks.h"
#include "tests/support/test_env.h"

namespace {

// Upper limit in milliseconds for waits on another thread or process; a wait ends early once its
// condition holds.
const unsigned kWaitMs = 15000;

// Atomic because a record can be destroyed on the handing thread, when no window takes it, as well
// as on the UI thread. SetUp zeroes it, so tests can compare exact totals.
std::atomic<int> g_recordsFreed{0};

// Records that count their destruction.
struct CountedVolume : RtcUserAudioVolume {
    // The manager's side owns records as RtcRecord pointers, so this runs only because the base
    // destructor is virtual; override makes the compiler insist on that.
    ~CountedVolume() override { ++g_recordsFreed; }
};
struct CountedJoined : RtcUserJoined {
    ~CountedJoined() override { ++g_recordsFreed; }
};

// Logs calls as text in the order they arrive, so a test can compare a whole sequence or just the
// last call, and keeps the last state set.
class CFakeHandler : public CNeutralRtcHandler {
public:
    // push_back returns void, so the comma expression logs the call first and then yields true as
    // the result.
    bool Initialize() override { return calls.push_back("Initialize"), true; }
    bool JoinChannel() override { return calls.push_back("JoinChannel"), true; }
    bool LeaveChannel() override { return calls.push_back("LeaveChannel"), true; }
    void OnJoinChannelSuccess(bool joined, uint32_t uid, int) override
    {
        // std::to_string turns the bool into 1 or 0, so a successful join with uid 0 reads
        // "OnJoinChannelSuccess 1 0". The third argument is not logged.
        calls.push_back("OnJoinChannelSuccess " + std::to_string(joined) + " " + std::to_string(uid));
    }
    void OnRejoinChannelSuccess(bool, uint32_t, int) override { calls.push_back("OnRejoinChannelSuccess"); }
    void SetMsgCallBack(std::weak_ptr<IRtcMsgCallBack> sink) override
    {
        // The parameter hides the member of the same name, so this-> is needed to store it.
        this->sink = sink;
        calls.push_back("SetMsgCallBack");
    }
    void SetState(int s) override
    {
        state = s;
        calls.push_back("SetState " + std::to_string(s));
    }
    int GetState() override { return state; }

    std::vector<std::string> calls;
    std::weak_ptr<IRtcMsgCallBack> sink;
    // Stays -1 until the first SetState, which sets a handler that was never initialised apart
    // from one in state 0.
    int state = -1;
};

// The overload without a login forwards to the other with a default one, so counting and failing
// happen in one place.
class CFakeFactory : public IRtcHandlerFactory {
public:
    int GetType() override { return 1; }
    int CreateHandler(const RtcHandlerKey& key, std::shared_ptr<IRtcHandler>& out) override
    {
        return CreateHandler(key, RtcLoginInfo(), out);
    }
    int CreateHandler(const RtcHandlerKey&, const RtcLoginInfo& login, std::shared_ptr<IRtcHandler>& out) override
    {
        // Counted before the failure check, so a refused creation counts as well:
        // FailedInitializeReportsTheCodeThenThree expects 1 although no handler was made.
        ++created;
        lastUid = login.uid;
        if (code != 0)
            return code;
        // Keeps a typed reference to the same object the manager receives, so tests can read its
        // log without a cast and the handler outlives the manager's own reference.
        handler = std::make_shared<CFakeHandler>();
        out = handler;
        return 0;
    }
    std::string GetName() override { return "fake"; }

    int code = 0;
    int created = 0;
    uint32_t lastUid = 0;
    std::shared_ptr<CFakeHandler> handler;
};

class RtcManager : public ::testing::Test {
protected:
    void SetUp() override
    {
        factory = std::make_shared<CFakeFactory>();
        host = std::make_shared<CFakeMediaHost>();
        // The map key 1 matches the factory's GetType and the first field of the RtcHandlerKey
        // values used in the tests. mgr() goes through host->rtc, so this must be set before its
        // first use.
        host->rtc = std::make_shared<CRtcHandlerMgr>(std::map<int, std::shared_ptr<IRtcHandlerFactory>>{{1, factory}});
        SetMediaHost(host);
        events = std::make_shared<CRtcEventLines>();
        // The manager does not keep the receiver alive: the fixture's events pointer is the owner,
        // and RecordsAreFreedOnEveryPath drops it to get a manager with no receiver.
        mgr().SetEventHandler(events);
        g_recordsFreed = 0;
    }
    void TearDown() override
    {
        mgr().Stop();
        SetMediaHost(nullptr);
    }
    CRtcHandlerMgr& mgr() { return *host->rtc; }
    void StartAndInitialize()
    {
        // The window has to exist before Initialize, which passes it to the new handler as its
        // callback sink.
        ASSERT_TRUE(mgr().Start());
        RtcHandlerKey key{1, L"app"};
        RtcLoginInfo login;
        // Above 2147483647, the largest signed 32-bit value, so a uid squeezed through an int on
        // the way would no longer compare equal.
        login.uid = 3000000000u;
        ASSERT_EQ(mgr().Initialize(key, login), 0);
        ASSERT_TRUE(factory->handler);
    }
    // Hands the record over from another thread, as the engine does.
    void Post(int msgId, RtcRecord* record)
    {
        // Takes ownership at once, so callers must not touch or post the same record again. A
        // window must be running, since the instance is used without a null check.
        std::unique_ptr<RtcRecord> owned(record);
        // The join keeps the by-reference captures alive and fixes the order of successive Posts.
        // It does not wait for delivery, which needs this thread to pump messages.
        std::thread([&] { CRtcMsgWrap::GetInstance()->OnRtcMsg(msgId, std::move(owned)); }).join();
    }
    // Posts a marker event and pumps until it arrived: everything posted
    // before it has been handled then.
    void Settle()
    {
        // Searching from this index skips the markers of earlier Settle calls, which leave the
        // same text. The marker adds one line to the log, which the tests that check Size must
        // count.
        const size_t before = events->lines.Size();
        auto marker = new RtcLocalVideoStateChanged();
        marker->state = 99;
        Post(kRtcMsgLocalVideoStateChanged, marker);
        ASSERT_TRUE(
            vanetest::WaitUntil([&] { return events->lines.WaitFor("local_video 99", 0, before) >= 0; }, kWaitMs))
            << events->lines.All();
    }

    std::shared_ptr<CFakeFactory> factory;
    std::shared_ptr<CFakeMediaHost> host;
    std::shared_ptr<CRtcEventLines> events;
};

TEST_F(RtcManager, InitializeCreatesOnceAndHandsTheWindowAsSink)
{
    StartAndInitialize();
    EXPECT_EQ(factory->lastUid, 3000000000u);
    // State 0 is set before the handler's own Initialize and state 1 after it succeeds; the sink
    // comes last.
    const std::vector<std::string> expected = {"SetState 0", "Initialize", "SetState 1", "SetMsgCallBack"};
    EXPECT_EQ(factory->handler->calls, expected);
    EXPECT_EQ(factory->handler->sink.lock(), CRtcMsgWrap::GetInstance());
    RtcHandlerKey key{1, L"other"};
    EXPECT_EQ(mgr().Initialize(key, RtcLoginInfo()), 0);
    // The second key names another app, yet the call returns 0 and the first handler stays in
    // place.
    EXPECT_EQ(factory->created, 1) << "a second Initialize creates nothing";
    EXPECT_EQ(mgr().GetRtcHandler(), factory->handler);
    EXPECT_TRUE(mgr().JoinChannel());
    EXPECT_TRUE(mgr().LeaveChannel());
}

TEST_F(RtcManager, FailedInitializeReportsTheCodeThenThree)
{
    EXPECT_FALSE(mgr().JoinChannel()) << "no handler yet";
    EXPECT_FALSE(mgr().LeaveChannel());
    // The fake ignores the key and returns this code, so the test shows that Initialize passes a
    // factory's error through unchanged.
    factory->code = kRtcCreateEmptyAppId;
    GLogTest::StartCapture();
    EXPECT_EQ(mgr().Initialize(RtcHandlerKey{1, L""}, RtcLoginInfo()), kRtcCreateEmptyAppId);
    const std::vector<std::string> log = GLogTest::TakeCaptured();
    GLogTest::StopCapture();
    bool logged = false;
    for (const std::string& line : log)
        logged = logged || line.find("Create RTC Failed") != std::string::npos;
    EXPECT_TRUE(logged);
    // The factories went with the failure: a retry cannot create anything.
    factory->code = 0;
    EXPECT_EQ(mgr().Initialize(RtcHandlerKey{1, L"app"}, RtcLoginInfo()), kRtcCreateFailed);
    // Still 1 from the failed attempt: the retry never reached the factory, although it would now
    // have succeeded.
    EXPECT_EQ(factory->created, 1);
    EXPECT_FALSE(mgr().GetRtcHandler());

    // A manager that starts with an empty map ends in the same result as one whose factories were
    // dropped.
    CRtcHandlerMgr noFactory(std::map<int, std::shared_ptr<IRtcHandlerFactory>>{});
    EXPECT_EQ(noFactory.Initialize(RtcHandlerKey{1, L"app"}, RtcLoginInfo()), kRtcCreateFailed);
}

TEST_F(RtcManager, StartAndStopAreIdempotent)
{
    EXPECT_TRUE(mgr().Start());
    // Kept as a plain handle because after Stop there is no instance left to ask for it.
    HWND hwnd = CRtcMsgWrap::GetInstance()->GetHwnd();
    ASSERT_TRUE(IsWindow(hwnd));
    EXPECT_EQ(FindWindowA(CRtcMsgWrap::kClassName, nullptr), hwnd);
    EXPECT_TRUE(mgr().Start());
    EXPECT_EQ(CRtcMsgWrap::GetInstance()->GetHwnd(), hwnd);
    EXPECT_TRUE(mgr().Stop());
    EXPECT_FALSE(IsWindow(hwnd));
    // Callers on other threads must therefore check GetInstance for null, as the engine loop in
    // RecordsHandedOverDuringStopAreFreedOnce does.
    EXPECT_FALSE(CRtcMsgWrap::GetInstance());
    EXPECT_TRUE(mgr().Stop());
}

// Each record through the window: what the receiver hears and the state the
// handler ends in.
TEST_F(RtcManager, RecordsDriveStateAndReachTheReceiver)
{
    StartAndInitialize();
    CFakeHandler& handler = *factory->handler;
    auto joined = new RtcChannelJoined();
    joined->channelId = "class-1";
    // The join has to come first: a connected event is ignored before any join, so the "connected"
    // case below depends on it.
    Post(kRtcMsgChannelJoined, joined);
    Settle();
    EXPECT_EQ(handler.state, kRtcStateJoined);
    // Being the last entry shows that the state was set before the handler was told, and that the
    // marker from Settle causes no handler call.
    EXPECT_EQ(handler.calls.back(), "OnJoinChannelSuccess 1 0");

    struct Case {
        int msgId;
        // Raw pointer that Post takes over, so a record may appear in one case only and be posted
        // once.
        RtcRecord* record;
        const char* line;
        int state;  // of the handler afterwards
    };
    auto lost = new RtcConnectionLost();
    lost->stateCode = 1;
    lost->retrying = true;
    lost->reasonCode = 2;
    auto volume = new RtcUserAudioVolume();
    volume->items.push_back({3000000000u, 255, 6});
    volume->totalVolume = 255;
    auto quality = new RtcUserNetworkQuality();
    quality->items.push_back({1002, 2, 3, 5});
    auto user = new RtcUserJoined();
    // The largest uint32_t; printed as a signed number it would come out as -1 and miss the
    // expected line.
    user->uid = 4294967295u;
    auto offline = new RtcUserOffline();
    offline->uid = 1002;
    auto muteA = new RtcUserMuteAudio();
    muteA->uid = 1002;
    muteA->muted = true;
    auto muteV = new RtcUserMuteVideo();
    muteV->uid = 1002;
    muteV->muted = false;
    auto firstLocal = new RtcFirstLocalVideoFrame();
    firstLocal->width = 640;
    firstLocal->height = 480;
    auto firstRemote = new RtcFirstRemoteVideoFrame();
    firstRemote->uid = 1003;
    firstRemote->width = 320;
    firstRemote->height = 180;
    auto device = new RtcVideoDeviceStateChanged();
    device->deviceId = "vcam-0";
    device->deviceType = 3;
    device->deviceState = 4;
    auto rejoined = new RtcChannelReJoined();
    // The order matters because the state carries over. The first loss gives Failed, connected
    // brings back Joined, and the next nine must leave it alone. The second loss sets Failed again
    // so that the rejoin has something to change.
    const Case cases[] = {
        {kRtcMsgConnectionLost, lost, "lost 1 1", kRtcStateFailed},
        {kRtcMsgConnectionConnected, new RtcConnectionConnected(), "connected", kRtcStateJoined},
        {kRtcMsgUserJoined, user, "user_joined 4294967295", kRtcStateJoined},
        {kRtcMsgUserOffline, offline, "offline 1002", kRtcStateJoined},
        {kRtcMsgUserAudioVolume, volume, "volume 3000000000 255 6 total 255", kRtcStateJoined},
        {kRtcMsgUserNetworkQuality, quality, "quality 1002 2 3 5", kRtcStateJoined},
        {kRtcMsgUserMuteAudio, muteA, "muteaudio 1002 1", kRtcStateJoined},
        {kRtcMsgUserMuteVideo, muteV, "mutevideo 1002 0", kRtcStateJoined},
        {kRtcMsgFirstLocalVideoFrame, firstLocal, "first_local 640x480", kRtcStateJoined},
        {kRtcMsgFirstRemoteVideoFrame, firstRemote, "first_remote 1003 320x180", kRtcStateJoined},
        {kRtcMsgVideoDeviceStateChanged, device, "device vcam-0 3 4", kRtcStateJoined},
        {kRtcMsgConnectionLost, new RtcConnectionLost(), "lost 1 0", kRtcStateFailed},
        {kRtcMsgChannelReJoined, rejoined, "rejoined", kRtcStateJoined},
    };
    for (const Case& c : cases) {
        // Limits the search to lines added by this case, so an earlier line cannot satisfy it.
        const size_t before = events->lines.Size();
        Post(c.msgId, c.record);
        Settle();
        EXPECT_GE(events->lines.WaitFor(c.line, 0, before), 0) << c.msgId << ": " << events->lines.All();
        EXPECT_EQ(handler.state, c.state) << c.msgId;
    }
    EXPECT_EQ(handler.calls.back(), "OnRejoinChannelSuccess");
}

TEST_F(RtcManager, ConnectedBeforeAnyJoinIsIgnored)
{
    StartAndInitialize();
    Post(kRtcMsgConnectionConnected, new RtcConnectionConnected());
    Settle();
    EXPECT_FALSE(events->lines.Has("connected"));
    // The same event moves a handler from Failed to Joined in the test above; without a join the
    // state stays where Initialize left it.
    EXPECT_EQ(factory->handler->state, kRtcStateInitialized);
}

// Failures per channel keep the last status; the summary follows them.
TEST_F(RtcManager, JoinFailureSummarisesTheLastStatusPerChannel)
{
    StartAndInitialize();
    EXPECT_EQ(CRtcHandlerMgr::SummaryState({}), 0);
    // The middle number of an entry decides in these examples: 1, 3, 1 gives 3; 3, 2 gives 2; a
    // lone 1 gives 4; no channels give 0.
    EXPECT_EQ(CRtcHandlerMgr::SummaryState({{0, {2, 1, 0}}, {1, {2, 3, 0}}, {2, {2, 1, 0}}}), 3);
    EXPECT_EQ(CRtcHandlerMgr::SummaryState({{0, {2, 3, 0}}, {1, {2, 2, 8}}}), 2);
    EXPECT_EQ(CRtcHandlerMgr::SummaryState({{0, {2, 1, 0}}}), 4);

    auto first = new RtcConnectionLost();
    first->reasonCode = 2;
    Post(kRtcMsgConnectionLost, first);
    // Same channel as the first loss, so its state 2 and reason 8 replace the earlier reason 2.
    // The expected line holds a single entry, "0:2,2,8".
    auto second = new RtcConnectionLost();
    second->stateCode = 2;
    second->reasonCode = 8;
    Post(kRtcMsgConnectionLost, second);
    auto failed = new RtcChannelJoinFailed();
    failed->kind = 2;
    failed->stateCode = 2;
    failed->reasonCode = 8;
    Post(kRtcMsgChannelJoinFailed, failed);
    Settle();
    EXPECT_GE(events->lines.WaitFor("joinfailed 2 0:2,2,8", 0), 0) << events->lines.All();
    EXPECT_EQ(factory->handler->state, kRtcStateFailed);
}

// A volume record without items is not delivered, and every record is freed
// whether it was delivered, skipped, or had nobody to go to.
TEST_F(RtcManager, RecordsAreFreedOnEveryPath)
{
    StartAndInitialize();
    Post(kRtcMsgUserAudioVolume, new CountedVolume());
    Settle();
    EXPECT_FALSE(events->lines.Has("volume"));
    // The marker is not a counting record, so the total covers just the records under test.
    EXPECT_EQ(g_recordsFreed, 1);

    auto user = new CountedJoined();
    user->uid = 7;
    Post(kRtcMsgUserJoined, user);
    Settle();
    EXPECT_TRUE(events->lines.Has("user_joined 7"));
    EXPECT_EQ(g_recordsFreed, 2);

    // The receiver is gone: records are consumed and freed all the same.
    std::weak_ptr<CRtcEventLines> gone = events;
    events.reset();
    // If something else still held the receiver, the next two records would be delivered and the
    // path without a receiver would go untested.
    ASSERT_TRUE(gone.expired());
    Post(kRtcMsgUserJoined, new CountedJoined());
    Post(kRtcMsgUserAudioVolume, new CountedVolume());
    const HWND hwnd = CRtcMsgWrap::GetInstance()->GetHwnd();
    // Settle cannot be used here, as its marker would have no receiver to show up in. The counter
    // stands at 2, and the two new records take it to 4.
    EXPECT_TRUE(vanetest::WaitUntil([&] { return g_recordsFreed == 4; }, kWaitMs)) << g_recordsFreed;

    // A record with a type other than its number says is freed unread.
    events = std::make_shared<CRtcEventLines>();
    mgr().SetEventHandler(events);
    Post(kRtcMsgUserAudioVolume, new CountedJoined());
    Settle();
    EXPECT_EQ(g_recordsFreed, 5);
    // The receiver is new, so the one line is the marker: the mismatched record added none.
    EXPECT_EQ(events->lines.Size(), 1u) << events->lines.All();

    // Without a window a record is freed at once; queued ones go with it.
    mgr().Stop();
    EXPECT_FALSE(IsWindow(hwnd));
    auto wrap = std::make_shared<CRtcMsgWrap>();
    // No Create yet, so the record is freed inside this call; the total is checked without
    // pumping.
    wrap->OnRtcMsg(kRtcMsgUserJoined, std::make_unique<CountedJoined>());
    EXPECT_EQ(g_recordsFreed, 6);
    ASSERT_TRUE(wrap->Create());
    wrap->OnRtcMsg(kRtcMsgUserJoined, std::make_unique<CountedJoined>());
    // Nothing pumps between the hand-over and Close, so the record is still queued and Close
    // itself has to free it.
    wrap->Close();
    EXPECT_EQ(g_recordsFreed, 7);
}

// The engine keeps handing records over while the window is closed and made
// again on the UI thread: each record is delivered or dropped, and freed once.
TEST_F(RtcManager, RecordsHandedOverDuringStopAreFreedOnce)
{
    StartAndInitialize();
    const int kAttempts = 300;
    std::atomic<bool> done{false};
    std::atomic<int> handed{0};
    std::thread engine([&] {
        for (int i = 0; i < kAttempts; ++i) {
            // The shared_ptr keeps the object alive through OnRtcMsg even if Stop runs meanwhile.
            // Between Stop and Start it may be null and the attempt is skipped, so the final check
            // uses handed and not kAttempts.
            if (std::shared_ptr<CRtcMsgWrap> wrap = CRtcMsgWrap::GetInstance()) {
                auto record = std::make_unique<CountedJoined>();
                record->uid = 5;
                // Counted before the hand-over, because the record may already be freed when
                // OnRtcMsg returns.
                ++handed;
                wrap->OnRtcMsg(kRtcMsgUserJoined, std::move(record));
            }
            Sleep(1);
        }
        done = true;
    });
    while (!done) {
        const int seen = handed;
        // Pumps until about ten more records were handed over, giving some a chance to be
        // delivered before the window closes under the running engine thread.
        vanetest::WaitUntil([&] { return done || handed >= seen + 10; }, kWaitMs);
        mgr().Stop();
        mgr().Start();
    }
    // Join first, then Stop: with no more hand-overs possible, the last Stop frees what is still
    // queued and the two counts can be compared.
    engine.join();
    mgr().Stop();
    // Without this the equality below would also hold for 0 and 0.
    EXPECT_GT(handed, 0);
    EXPECT_EQ(g_recordsFreed, handed);
    EXPECT_TRUE(events->lines.Has("user_joined 5"));
}

// Another process finds the window and posts every event number with made-up
// parameters (addresses that are not ours): nothing is delivered, nothing is
// freed, and our own records still arrive in order.
TEST_F(RtcManager, MessagesFromAnotherProcessCarryNothing)
{
    StartAndInitialize();
    auto user = new CountedJoined();
    user->uid = 11;
    Post(kRtcMsgUserJoined, user);
    vanetest::CPeerProcess forger;
    ASSERT_TRUE(forger.Start(L"rtc_forge_peer.exe", L""));
    // Pump while the forger posts (its messages land here).
    ASSERT_TRUE(
        vanetest::WaitUntil([&] { return forger.lines.Has("posted") || forger.lines.Has("no window"); }, kWaitMs))
        << forger.lines.All();
    // The wait also ends on "no window", which would mean that nothing was posted and the checks
    // below prove nothing.
    ASSERT_TRUE(forger.lines.Has("posted")) << forger.lines.All();
    Settle();
    // The two lines are "user_joined 11" and the marker; a delivered forged event would add
    // another.
    EXPECT_EQ(events->lines.Size(), 2u) << events->lines.All();
    EXPECT_EQ(events->lines.WaitFor("user_joined 11", 0), 0) << events->lines.All();
    EXPECT_EQ(g_recordsFreed, 1);
    // The posted range includes event numbers that change the state when a real record comes with
    // them, so an unchanged state shows the handler was not driven either.
    EXPECT_EQ(factory->handler->state, kRtcStateInitialized);
    EXPECT_EQ(forger.Wait(kWaitMs), 0);
}

}  // namespace
