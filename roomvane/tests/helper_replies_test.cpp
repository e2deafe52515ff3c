// The media helpers' replies as the classroom takes them: texts written into
// a real pipe pair, read by the controller's own helper channel on its reader
// thread, dispatched to the reply handlers and handed to the UI thread, where
// they change the sample class's participants and joined flags, raise
// commands, show the second camera's errors and announce started streams.
//
// What the handlers hand to the room commands, the room logic and the
// signalling is read back from their log lines.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "roomvane/control_center.h"
#include "classroom/model/room_model.h"
#include "classroom/model/user_models.h"
#include "classroom/tests/log_watch.h"
#include "classroom/tests/support/room_test_support.h"
#include "common/scoped_handle.h"
#include "media/process_message_mgr.h"
#include "media/process_msg_helper.h"
#include "platform/soui/app.h"
#include "tests/support/test_env.h"

namespace {

// Upper limit in milliseconds for one wait on the log, the room flags or the pipe. Reaching it
// makes the assertion on that wait fail, so it bounds how long a missing reply can hold up a test.
const unsigned kReplyTimeoutMs = 10000;
// A reply that follows every case on the same channel: its task runs after
// the case's, and its first effect line ends the case's lines.
const uint32_t kMarkerUid = 999999;
// The uid is spelled out in this JSON and again in kMarkerUid, from which Marker() builds the line
// to wait for. The two must stay equal, or the wait after a case never finds its marker and times
// out.
const char kMarkerReply[] =
    R"({"cmdType":"FirstLocalVideoFrame","cmdParam":{"rtcuid":999999,"width":1,"height":1,"elapsed":1}})";

// The doubled percent sign is part of what is checked: the busy case expects "(100%)", so the text
// has to pass through formatting once even though it takes no argument.
const wchar_t kBusy[] = L"The document camera is busy (100%%)";
// The %d receives the reply's streamError. With streamError 2 the case expects "The document
// camera is not available (error 2, 100%)".
const wchar_t kNoAvailable[] = L"The document camera is not available (error %d, 100%%)";
const wchar_t kDisabled[] = L"The document camera is disabled";
const wchar_t kNotPresent[] = L"The document camera is not present";
const wchar_t kUnplugged[] = L"The document camera was unplugged";
// Shown under the error id highmeter_not_available, as are kNoAvailable and kOpenFailed. Only the
// text tells these three failures apart, so they must stay different from each other.
const wchar_t kShareFailed[] = L"Screen sharing failed";
const wchar_t kOpenFailed[] = L"The document camera could not open";

// One helper channel of the controller opened on a pipe pair whose other
// ends the test holds, as the helper process would.
class CHelperPipe {
public:
    // Creates one pipe per direction. The channel gets the read end of the first and the write end
    // of the second, and the test keeps the opposite ends. A null channel or helper returns false
    // before a pipe is created.
    bool Open(const std::shared_ptr<CProcessMessageMgr>& channel,
              const std::shared_ptr<CMainProcessMsgMgrHelper>& helper, const wchar_t* id)
    {
        HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr;
        if (!channel || !helper || !CreatePipe(&inRead, &inWrite, nullptr, 0))
            return false;
        // At this point the first pipe's ends are still raw handles that no CScopedHandle owns, so
        // a failure here has to close both by hand before returning.
        if (!CreatePipe(&outRead, &outWrite, nullptr, 0)) {
            CloseHandle(inRead);
            CloseHandle(inWrite);
            return false;
        }
        // From here on the members own the test's two ends and close them when this object goes.
        // The other two handles are passed to the channel below and not used here again.
        m_toChannel.Reset(inWrite);
        m_fromChannel.Reset(outRead);
        // The callback is set before the channel has handles to read from, so even a reply read
        // immediately afterwards finds its receiver.
        channel->SetCallBack(helper);
        return channel->InitOnHandles(id, inRead, outWrite);
    }

    // One reply, framed as the helper frames it.
    bool Write(const std::string& text)
    {
        // A pipe is a plain byte stream, so the terminating zero is what separates two replies
        // written back to back. It is added as a counted string because a "\0" literal would
        // append nothing; a text of 5 characters becomes 6 bytes.
        const std::string framed = text + std::string(1, '\0');
        DWORD written = 0;
        // The count is compared with the framed size, so a partial write is reported as a failure
        // too and not just an error from WriteFile.
        return WriteFile(m_toChannel.Get(), framed.data(), static_cast<DWORD>(framed.size()), &written, nullptr) &&
            written == framed.size();
    }

    // What the channel wrote so far, once it holds `part` (bounded wait).
    std::string ReadUntil(const std::string& part, unsigned timeoutMs)
    {
        // The result of the wait is dropped on purpose: after a timeout the caller gets whatever
        // has arrived and must search it for the part itself.
        vanetest::WaitUntil(
            [&] {
                DWORD available = 0;
                // Peeking first keeps the bounded wait bounded. ReadFile on an empty pipe would
                // block this thread past the timeout, so it is called only when bytes are waiting,
                // and for no more than that number.
                if (PeekNamedPipe(m_fromChannel.Get(), nullptr, 0, nullptr, &available, nullptr) && available) {
                    std::string chunk(available, '\0');
                    DWORD got = 0;
                    if (ReadFile(m_fromChannel.Get(), &chunk[0], available, &got, nullptr))
                        m_received.append(chunk.data(), got);
                }
                // The search covers all the text collected so far, not just the last chunk, so a
                // command that arrives split over two reads is still found.
                return m_received.find(part) != std::string::npos;
            },
            timeoutMs);
        return m_received;
    }

private:
    CScopedHandle m_toChannel;
    CScopedHandle m_fromChannel;
    // Grows over the life of the pipe and is not cleared between calls. A part that already
    // arrived during an earlier ReadUntil therefore matches at once.
    std::string m_received;
};

// Fixture whose tests play the helper process. Start() builds a controller with two channels on
// pipes, the tests write replies or read commands there, and the effects are checked in the room
// model and in m_log. Tests that loop over cases call Stop() between them to get a fresh
// controller.
class HelperRepliesTest : public roomtest::CRoomTest {
protected:
    static void SetUpTestSuite()
    {
        roomtest::CRoomTest::SetUpTestSuite();
        SOUI::SResProviderMgr& strings = SOUI::SApplication::getSingleton().GetResProviderMgr();
        strings.SetString(L"live_error_msg_highmeter_is_busy", kBusy);
        // Resource names and the error ids in the log are separate spellings: this text is looked
        // up as ..._no_available but reported as highmeter_not_available, and the UNPLUGGED text
        // below is reported as highmeter_unplugin.
        strings.SetString(L"live_error_msg_highmeter_no_available", kNoAvailable);
        strings.SetString(L"live_error_msg_highmeter_disabled", kDisabled);
        strings.SetString(L"live_error_msg_highmeter_not_present", kNotPresent);
        strings.SetString(L"live_error_msg_highmeter_UNPLUGGED", kUnplugged);
        strings.SetString(L"live_error_msg_sharescreen_failed", kShareFailed);
        strings.SetString(L"live_error_msg_openhighmeter_failed", kOpenFailed);
    }
    void SetUp() override { m_log.Start(); }
    // The base class tears down first while the log is still being watched; stopping the watch
    // comes last.
    void TearDown() override
    {
        roomtest::CRoomTest::TearDown();
        m_log.Stop();
    }

    // A controller for the teacher (1) or student 2001 (0) with its
    // second-camera and recording channels on pipes.
    SControlCenter* Start(int identity)
    {
        // The id 2001 is passed for both identities; the identity argument alone selects teacher
        // or student. A null controller is returned to the caller, which asserts on it.
        SControlCenter* center = CreateController(identity, 2001);
        if (!center)
            return nullptr;
        m_camera2 = std::make_unique<CHelperPipe>();
        m_recording = std::make_unique<CHelperPipe>();
        // A channel that fails to open is recorded as a test failure, but the controller is still
        // returned, so the caller's later write or wait on that pipe may fail as well.
        EXPECT_TRUE(m_camera2->Open(center->GetCamera2ProcessMessageMgr(), center->GetCamera2HelperMsgMgr(), L"cam2"));
        EXPECT_TRUE(
            m_recording->Open(center->GetRecordingProcessMessageMgr(), center->GetRecordingHelperMsgMgr(), L"rec"));
        return center;
    }

    // Ends one case inside a loop, since gtest runs TearDown() only once per test. The controller
    // goes before the test's pipe ends are closed. The log watch keeps running, so counts carry
    // over from case to case.
    void Stop()
    {
        // Qualified so that this class's own TearDown() is not called, which would stop the log
        // watch in the middle of the loop. The base version runs once more at the end of the test,
        // so it has to bear a repeated call.
        roomtest::CRoomTest::TearDown();
        m_camera2.reset();
        m_recording.reset();
    }

    // The effects the second-camera handler logged since `from`: commands,
    // errors, resets and announcements, without their method prefix.
    std::vector<std::string> EffectsSince(size_t from)
    {
        // Compared with the start of the message. No entry is a prefix of another, so one log line
        // adds at most one effect; handler lines of other kinds are dropped.
        static const char* const kEffects[] = {"command raised",     "error shown",     "second camera reset",
                                               "screen share reset", "share announced", "high meter announced"};
        std::vector<std::string> effects;
        const std::vector<std::string>& lines = m_log.Lines();
        for (size_t i = from; i < lines.size(); ++i) {
            const std::string& line = lines[i];
            if (line.rfind("CMainCamera2ProcessMsgRespHandler::", 0) != 0)
                continue;
            // The double colon of the qualified name has no space after it, so the first colon
            // followed by a space is the one after the method name. What remains is, for example,
            // "command raised, id=26, param=0".
            const size_t colon = line.find(": ");
            if (colon == std::string::npos)
                continue;
            const std::string effect = line.substr(colon + 2);
            for (const char* kind : kEffects)
                if (effect.rfind(kind, 0) == 0)
                    effects.push_back(effect);
        }
        return effects;
    }

    // One watch spans all the controllers of a test, so cases in a loop note the line count or
    // marker count beforehand and look only at what was added.
    CLogWatch m_log;
    std::unique_ptr<CHelperPipe> m_camera2;
    std::unique_ptr<CHelperPipe> m_recording;
};

// First effect line of the marker reply, "command raised, id=65, param=999999". It serves both to
// wait in the log and to find the cut in the list of effects.
std::string Marker() { return "command raised, id=65, param=" + std::to_string(kMarkerUid); }

// Each case gets a fresh controller, sets the high meter and share switches in the model, then
// writes its reply and the marker. Once the marker's line is logged, the case's own effects are
// complete and can be compared, and the room can be inspected.
TEST_F(HelperRepliesTest, SecondCameraRepliesChangeTheRoomOnTheUiThread)
{
    // The values are the identity that Start() takes, so they cannot be renumbered freely.
    enum EUser { kTeacher = 1, kStudent = 0 };
    struct SCase {
        const char* name;
        int identity;
        bool highmeterOn;
        bool shareOn;
        std::string reply;
        // Compared as a whole, so order matters and an extra effect fails the case just as a
        // missing one does.
        std::vector<std::string> effects;
        // Checks the room afterwards; `own` is the user's second stream.
        std::function<void(CRoomModel& room, CRtcUserModel& own)> check;
    };
    const std::string cmd26 = "command raised, id=26, param=0";
    auto error = [](const char* id, const std::string& text) {
        return std::string("error shown, id=") + id + ", text=" + text;
    };
    const std::string reset = "second camera reset";
    // The switches decide how far a reply goes. Device state 2 with the high meter on gives
    // command 26, an error and a reset; with it off the state is still stored and the command
    // raised, but nothing is shown. Likewise a share result of 1 moves the state to 2 only when
    // sharing is on, and otherwise leaves it at 0.
    const SCase cases[] = {
        {"joined, teacher",
         kTeacher,
         false,
         false,
         R"({"cmdType":"RtcJoined","cmdParam":{}})",
         {},
         [](CRoomModel& room, CRtcUserModel& own) {
             // Compared for equality, not tested as a bit, so the case also fails if the reply
             // sets another joined flag.
             EXPECT_EQ(kRtcJoinedCamera2, room.GetRtcJoinedFlags());
             EXPECT_TRUE(own.IsHelperJoined());
         }},
        // The teacher's second stream whatever the identity.
        {"joined, student",
         kStudent,
         false,
         false,
         R"({"cmdType":"RtcJoined"})",
         {},
         [](CRoomModel& room, CRtcUserModel& own) {
             EXPECT_EQ(kRtcJoinedCamera2, room.GetRtcJoinedFlags());
             EXPECT_TRUE(room.GetTeacher()->GetRtcUser2()->IsHelperJoined());
             EXPECT_FALSE(own.IsHelperJoined());
         }},
        {"busy camera",
         kTeacher,
         true,
         false,
         R"({"cmdType":"LocalVideoStateChanged","cmdParam":{"streamState":3,"streamError":3}})",
         {cmd26, error("highmeter_is_busy", "The document camera is busy (100%)"), reset},
         [](CRoomModel&, CRtcUserModel& own) { EXPECT_EQ(3, own.GetLocalVideoState()); }},
        {"local video error 6 says nothing",
         kTeacher,
         true,
         false,
         R"({"cmdType":"LocalVideoStateChanged","cmdParam":{"streamState":1,"streamError":6}})",
         {cmd26},
         [](CRoomModel&, CRtcUserModel& own) { EXPECT_EQ(1, own.GetLocalVideoState()); }},
        {"camera not available",
         kStudent,
         true,
         false,
         R"({"cmdType":"LocalVideoStateChanged","cmdParam":{"streamState":3,"streamError":2}})",
         {cmd26, error("highmeter_not_available", "The document camera is not available (error 2, 100%)"), reset},
         nullptr},
        {"device disabled",
         kTeacher,
         true,
         false,
         R"({"cmdType":"VideoDeviceStateChanged","cmdParam":{"deviceId":"usb#2","deviceType":3,"deviceState":2}})",
         {cmd26, error("highmeter_disabled", "The document camera is disabled"), reset},
         [](CRoomModel&, CRtcUserModel& own) { EXPECT_EQ(2, own.GetVideoDeviceState()); }},
        // Not present: its own text under the same id as disabled.
        {"device not present",
         kStudent,
         true,
         false,
         R"({"cmdType":"VideoDeviceStateChanged","cmdParam":{"deviceId":"usb#2","deviceType":3,"deviceState":3}})",
         {cmd26, error("highmeter_disabled", "The document camera is not present"), reset},
         [](CRoomModel&, CRtcUserModel& own) { EXPECT_EQ(3, own.GetVideoDeviceState()); }},
        {"device unplugged",
         kTeacher,
         true,
         false,
         R"({"cmdType":"VideoDeviceStateChanged","cmdParam":{"deviceId":"usb#2","deviceType":3,"deviceState":4}})",
         {cmd26, error("highmeter_unplugin", "The document camera was unplugged"), reset},
         nullptr},
        {"device state with the high meter off",
         kTeacher,
         false,
         false,
         R"({"cmdType":"VideoDeviceStateChanged","cmdParam":{"deviceId":"usb#2","deviceType":3,"deviceState":2}})",
         {cmd26},
         [](CRoomModel&, CRtcUserModel& own) { EXPECT_EQ(2, own.GetVideoDeviceState()); }},
        {"student share started",
         kStudent,
         false,
         true,
         R"({"cmdType":"ShareScreenResult","cmdParam":{"result":1,"error":0}})",
         {},
         [](CRoomModel&, CRtcUserModel& own) { EXPECT_EQ(2, own.GetShareScreenState()); }},
        {"teacher share started",
         kTeacher,
         false,
         true,
         R"({"cmdType":"ShareScreenResult","cmdParam":{"result":1,"error":0}})",
         {"share announced, ShareScreen action=1"},
         [](CRoomModel&, CRtcUserModel& own) { EXPECT_EQ(2, own.GetShareScreenState()); }},
        {"teacher share failed",
         kTeacher,
         false,
         true,
         R"({"cmdType":"ShareScreenResult","cmdParam":{"result":0,"error":9}})",
         {"screen share reset", error("highmeter_not_available", "Screen sharing failed")},
         // Failed (3), then the reset's stop request to the helper marks it 4.
         [](CRoomModel&, CRtcUserModel& own) { EXPECT_EQ(4, own.GetShareScreenState()); }},
        {"share result without a share",
         kTeacher,
         false,
         false,
         R"({"cmdType":"ShareScreenResult","cmdParam":{"result":1,"error":0}})",
         {},
         [](CRoomModel&, CRtcUserModel& own) { EXPECT_EQ(0, own.GetShareScreenState()); }},
        {"high meter result while it is off",
         kStudent,
         false,
         false,
         R"({"cmdType":"ShowHighmeterResult","cmdParam":{"result":1,"error":0}})",
         {},
         [](CRoomModel&, CRtcUserModel& own) { EXPECT_EQ(0, own.GetHighmeterState()); }},
        // Teacher and student alike announce the high meter.
        {"student high meter started",
         kStudent,
         true,
         false,
         R"({"cmdType":"ShowHighmeterResult","cmdParam":{"result":1,"error":0}})",
         {"high meter announced, ControlHignMeter action=1"},
         [](CRoomModel&, CRtcUserModel& own) { EXPECT_EQ(2, own.GetHighmeterState()); }},
        {"high meter failed",
         kTeacher,
         true,
         false,
         R"({"cmdType":"ShowHighmeterResult","cmdParam":{"result":0,"error":1}})",
         {error("highmeter_not_available", "The document camera could not open")},
         [](CRoomModel&, CRtcUserModel& own) { EXPECT_EQ(3, own.GetHighmeterState()); }},
        {"first frame of an unknown uid",
         kTeacher,
         false,
         false,
         R"({"cmdType":"FirstLocalVideoFrame","cmdParam":{"rtcuid":777777,"width":640,"height":480,"elapsed":9}})",
         {"command raised, id=65, param=777777", cmd26},
         [](CRoomModel& room, CRtcUserModel&) {
             // The uid belongs to no user beforehand, so the reply itself has to add one to the
             // room. The user is looked up by uid because the second stream passed to the check is
             // not the one affected.
             RtcUserPtr created;
             for (const RtcUserPtr& user : room.GetRtcUsers())
                 if (user->GetUid() == 777777)
                     created = user;
             // A fatal assertion inside this lambda leaves only the lambda; the loop goes on to
             // Stop() and the next case.
             ASSERT_NE(created, nullptr);
             EXPECT_TRUE(created->HasFirstRemoteVideoFrame());
             EXPECT_FALSE(created->IsWaitingFirstFrame());
         }},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        SControlCenter* center = Start(c.identity);
        ASSERT_NE(center, nullptr);
        CRoomModel* room = center->GetRoomModel();
        RtcUserPtr own;
        // The switches live on the teacher or on the student's own entry, depending on who is
        // logged in. They are set before the reply is written because the handlers' outcome
        // depends on them.
        if (c.identity == kTeacher) {
            room->GetTeacher()->SetShowHighmeter(c.highmeterOn);
            room->GetTeacher()->SetShareScreen(c.shareOn);
            own = room->GetTeacher()->GetRtcUser2();
        } else {
            room->GetSelfStudent()->SetShowHighmeter(c.highmeterOn);
            room->GetSelfStudent()->SetShareScreen(c.shareOn);
            own = room->GetSelfStudent()->GetRtcUser2();
        }
        ASSERT_NE(own, nullptr);
        // Taken after the setup and before the write, so lines logged while the controller started
        // or the switches were set are not counted as effects.
        const size_t from = m_log.Lines().size();
        // Earlier cases left their marker lines in the same log. If 2 are already there, the wait
        // below asks for 3 and cannot be satisfied by an old one.
        const size_t markers = m_log.Count(Marker());
        ASSERT_TRUE(m_camera2->Write(c.reply));
        ASSERT_TRUE(m_camera2->Write(kMarkerReply));
        ASSERT_TRUE(m_log.WaitFor(Marker(), markers + 1, kReplyTimeoutMs));

        std::vector<std::string> effects = EffectsSince(from);
        // Cuts the list at the marker, as the marker's reply can log further effects behind its
        // first line. With command, error, reset, marker, command, the match at index 3 shrinks
        // the list to the first 3 entries, which also ends the loop.
        for (size_t i = 0; i < effects.size(); ++i)
            if (effects[i] == Marker())
                effects.resize(i);
        EXPECT_EQ(c.effects, effects);
        if (c.check)
            c.check(*room, *own);
        Stop();
    }
}

TEST_F(HelperRepliesTest, ReplyWaitsForTheUiThreadBeforeItTouchesTheRoom)
{
    SControlCenter* center = Start(1);
    ASSERT_NE(center, nullptr);
    CRoomModel* room = center->GetRoomModel();
    ASSERT_TRUE(m_camera2->Write(R"({"cmdType":"RtcJoined","cmdParam":{}})"));
    // The reader has dispatched the reply; as long as this thread pumps no
    // messages, the room stays as it was.
    ASSERT_TRUE(m_log.WaitWithoutPumping("CMainProcessMsgMgrHelper::_HandleRtcJoined()", kReplyTimeoutMs));
    EXPECT_EQ(0u, room->GetRtcJoinedFlags());
    EXPECT_EQ(0u, m_log.CountExact("Camera2 Rtc Joined"));
    // This wait lets the UI thread run the task the reader queued, so the flag can change now and
    // not earlier.
    ASSERT_TRUE(vanetest::WaitUntil([&] { return room->GetRtcJoinedFlags() == kRtcJoinedCamera2; }, kReplyTimeoutMs));
    EXPECT_TRUE(room->GetTeacher()->GetRtcUser2()->IsHelperJoined());
    EXPECT_EQ(1u, m_log.CountExact("Camera2 Rtc Joined"));

    // A failed join afterwards takes the bit away again.
    ASSERT_TRUE(m_camera2->Write(R"({"cmdType":"RtcJoinFailed","cmdParam":{}})"));
    ASSERT_TRUE(vanetest::WaitUntil([&] { return room->GetRtcJoinedFlags() == 0; }, kReplyTimeoutMs));
    EXPECT_FALSE(room->GetTeacher()->GetRtcUser2()->IsHelperJoined());
    EXPECT_EQ(1u, m_log.CountExact("Camera2 Rtc Joined Failed"));
    // The failure line begins with the same words as the success line. Only an exact comparison
    // keeps this count at 1 after the failed join.
    EXPECT_EQ(1u, m_log.CountExact("Camera2 Rtc Joined"));
}

TEST_F(HelperRepliesTest, RecordingHelperOnlyCompletesTheJoin)
{
    SControlCenter* center = Start(1);
    ASSERT_NE(center, nullptr);
    CRoomModel* room = center->GetRoomModel();
    // With the main flag already set, the checks below show that the recording helper adds and
    // removes its own bit and leaves the other one alone.
    room->AddRtcJoinedFlag(kRtcJoinedMain);
    ASSERT_TRUE(m_recording->Write(R"({"cmdType":"RtcJoined","cmdParam":{}})"));
    ASSERT_TRUE(vanetest::WaitUntil([&] { return room->GetRtcJoinedFlags() == (kRtcJoinedMain | kRtcJoinedRecording); },
                                    kReplyTimeoutMs));
    EXPECT_EQ(1u, m_log.CountExact("Recording Rtc Joined"));

    // Other replies of the recording helper change nothing.
    ASSERT_TRUE(
        m_recording->Write(R"({"cmdType":"LocalVideoStateChanged","cmdParam":{"streamState":3,"streamError":3}})"));
    // Sent after the video state reply on the same channel, so it also acts as the marker: once
    // its flag is gone, the earlier reply has been dealt with and the checks for no change mean
    // something.
    ASSERT_TRUE(m_recording->Write(R"({"cmdType":"RtcJoinFailed","cmdParam":{}})"));
    ASSERT_TRUE(vanetest::WaitUntil([&] { return room->GetRtcJoinedFlags() == kRtcJoinedMain; }, kReplyTimeoutMs));
    EXPECT_EQ(1u, m_log.CountExact("Recording Rtc Joined failed"));
    // The reply carried streamState 3, which would appear here if it had been applied to the
    // second camera's stream.
    EXPECT_EQ(0u, room->GetTeacher()->GetRtcUser2()->GetLocalVideoState());
    EXPECT_TRUE(EffectsSince(0).empty());
}

// Covers the opposite direction: a request sent through the helper object must update the user's
// second stream at once and then appear as a command on the pipe.
TEST_F(HelperRepliesTest, RequestsMarkTheSecondStreamBeforeTheCommandIsSent)
{
    struct SCase {
        const char* name;
        int identity;
        std::function<void(CMainProcessMsgMgrHelper&)> send;
        // Only the start of the command, up to the action value. The parameters that follow are
        // left out of the comparison.
        const char* command;
        bool waiting;
        int highmeterState;
        int shareState;
    };
    // Opening or starting expects state 1 and a wait for the first frame; closing or stopping
    // expects 4 and no wait. The state of the other stream kind stays at its preset 2, so a
    // request that touched both would fail.
    const SCase cases[] = {
        {"close the high meter", 1, [](CMainProcessMsgMgrHelper& h) { h.SendOpenCamera(false, nullptr); },
         R"("cmdType":"OpenCamera","cmdParam":{"action":0,)", false, 4, 2},
        {"open the high meter", 0, [](CMainProcessMsgMgrHelper& h) { h.SendOpenCamera(true, nullptr); },
         R"("cmdType":"OpenCamera","cmdParam":{"action":1,)", true, 1, 2},
        {"start sharing", 0, [](CMainProcessMsgMgrHelper& h) { h.SendShareScreen(true, 1, nullptr, 0, 0, 640, 360); },
         R"("cmdType":"ShareScreen","cmdParam":{"action":1,)", true, 2, 1},
        {"stop sharing", 1, [](CMainProcessMsgMgrHelper& h) { h.SendShareScreen(false, 1, nullptr, 0, 0, 0, 0); },
         R"("cmdType":"ShareScreen","cmdParam":{"action":0,)", false, 2, 4},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        SControlCenter* center = Start(c.identity);
        ASSERT_NE(center, nullptr);
        CRoomModel* room = center->GetRoomModel();
        RtcUserPtr own = c.identity == 1 ? room->GetTeacher()->GetRtcUser2() : room->GetSelfStudent()->GetRtcUser2();
        // Preset to the opposite of the expected value, so the check passes only if the request
        // really sets it: a case expecting true starts from false.
        own->SetWaitingFirstFrame(!c.waiting);
        own->SetHighmeterState(2);
        own->SetShareScreenState(2);

        // No wait stands between this call and the state checks, so the marking has to happen
        // inside the call and not in a later task.
        c.send(*center->GetCamera2HelperMsgMgr());
        // Marked at once, on the sending thread, before the text left.
        EXPECT_EQ(c.waiting, own->IsWaitingFirstFrame());
        EXPECT_EQ(c.highmeterState, own->GetHighmeterState());
        EXPECT_EQ(c.shareState, own->GetShareScreenState());
        // ReadUntil() returns its text after a timeout too, so the command is searched for again
        // here to tell arrival from giving up.
        EXPECT_NE(std::string::npos, m_camera2->ReadUntil(c.command, kReplyTimeoutMs).find(c.command));
        Stop();
    }
}

}  // namespace
