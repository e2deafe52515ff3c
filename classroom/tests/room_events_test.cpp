// The room's audio/video listener fed through the manager's real event
// window: one table per program (teacher, student) of events and who they
// are about, against the commands raised, the errors shown and the models.
#include <gtest/gtest.h>

#include <functional>

#include "roomvane/control_center.h"
#include "classroom/model/room_model.h"
#include "classroom/room/room_logic.h"
#include "classroom/tests/room_logic_rig.h"
#include "classroom/tests/support/room_test_support.h"
#include "media/rtc_handler_mgr.h"
#include "media/tests/rtc_trace.h"
#include "platform/glog/glog_test_hooks.h"
#include "platform/soui/app.h"

namespace {

// Posts audio/video events into the manager's message window and checks what the room makes of
// them. Start builds a controller for one role, hangs the tap on its room logic and brings up the
// engine; Run then walks a table of rows. Each row's events are followed by a numbered marker
// event, and when the marker shows up in the log the row's commands, errors, model state and log
// lines are compared. The rows of a table share one room and run in order, so a later row can
// depend on what an earlier one left behind.
const unsigned kWaitMs = 15000;

// `lines` must match exactly, so an unexpected command fails the row just as a missing one does. A
// `logLine` holding "Query Info" also declares that the row asks for the user list; without it Run
// expects no such request.
struct SEventRow {
    const char* name;
    std::function<void()> prepare;  // may be empty
    std::function<void()> post;
    std::vector<std::string> lines;  // the "cmd" and "error" lines, in order
    std::function<bool()> check;  // may be empty
    const char* logLine;  // must have been logged; may be null
};

// Takes ownership of `record`, so callers pass a fresh object and must not touch it after the
// call. The compiler does not check that `id` fits the record type; the caller has to pair them.
template <class Record>
void Post(int id, Record* record)
{
    CRtcMsgWrap::GetInstance()->OnRtcMsg(id, std::unique_ptr<RtcRecord>(record));
}

// An id other than kRtcMsgUserJoined is sent with an offline record, so this suits the joined and
// offline events alone.
void PostUser(int id, uint32_t uid)
{
    if (id == kRtcMsgUserJoined) {
        auto* record = new RtcUserJoined;
        record->uid = uid;
        Post(id, record);
    } else {
        auto* record = new RtcUserOffline;
        record->uid = uid;
        Post(id, record);
    }
}

class RoomEvents : public roomtest::CRoomTest {
protected:
    static void SetUpTestSuite()
    {
        roomtest::CRoomTest::SetUpTestSuite();
        // A fixed text in place of the real resource lets the refused-join row compare the whole
        // error line.
        SOUI::SApplication::getSingleton().GetResProviderMgr().SetString(L"live_error_msg_rtc_invalid_token", L"T-rtc");
    }
    // m_logic is still null when Start stopped early, hence the test. The tap is taken off after
    // leaving and stopping, and all this happens before the base class clears up.
    void TearDown() override
    {
        GLogTest::StopCapture();
        if (m_logic) {
            m_logic->LeaveRoom();
            m_logic->StopRtcRtm();
            m_logic->SetTap(nullptr);
        }
        roomtest::CRoomTest::TearDown();
    }

    // Identity 1 gives the teacher's program and 0 the student's, whose own student is 2001. Log
    // capture begins last, so lines logged during set-up do not reach the first row.
    void Start(int identity)
    {
        SControlCenter* center = CreateController(identity, 2001);
        ASSERT_NE(center, nullptr);
        m_room = center->GetRoomModel();
        m_logic = center->GetRoomLogic();
        m_logic->SetTap(m_tap);
        ASSERT_TRUE(m_logic->CheckRtcRtm());
        ASSERT_TRUE(m_logic->InitRtc());
        GLogTest::StartCapture();
    }

    // Captured lines are moved into m_log and kept there, because one call may pick up lines that
    // a later call searches for. The wait for the marker, for example, also collects the row's own
    // log line, which Run looks up afterwards.
    bool Logged(const std::string& part)
    {
        for (const std::string& line : GLogTest::TakeCaptured())
            m_log.push_back(line);
        for (const std::string& line : m_log)
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }

    void Run(const std::vector<SEventRow>& rows)
    {
        // Incremented before use, so the rows get 9001, 9002 and so on. A number of its own for
        // each row keeps a late line of an earlier marker from ending the wait too soon.
        int marker = 9000;
        for (const SEventRow& row : rows) {
            // Runs before the tap and log are cleared, so commands raised by the preparation
            // itself are not counted as the row's result.
            if (row.prepare)
                row.prepare();
            m_tap->Clear();
            m_log.clear();
            const size_t mark = rtctest::TraceMark();
            row.post();
            // The queue is FIFO: once the marker is through, so is the row.
            auto* done = new RtcLocalVideoStateChanged;
            done->state = ++marker;
            Post(kRtcMsgLocalVideoStateChanged, done);
            // The comma belongs to the search text: without it 9001 would also match a longer
            // number that begins with the same digits.
            const std::string markerLine = "streamState=" + std::to_string(marker) + ",";
            // A fatal assertion, since comparing the row before its events are through, or going
            // on to rows that build on it, would give misleading results.
            ASSERT_TRUE(vanetest::WaitUntil([&] { return Logged(markerLine); }, kWaitMs)) << row.name;
            std::vector<std::string> lines;
            // Signalling lines on the tap are left out; the rows list commands and errors only.
            for (const std::string& line : m_tap->Lines())
                if (line.compare(0, 4, "cmd ") == 0 || line.compare(0, 6, "error ") == 0)
                    lines.push_back(line);
            EXPECT_EQ(lines, row.lines) << row.name << "\n" << m_tap->All();
            if (row.check)
                EXPECT_TRUE(row.check()) << row.name << "\n" << rtctest::Describe(mark);
            if (row.logLine)
                EXPECT_TRUE(Logged(row.logLine)) << row.name << ": " << row.logLine;
            // Checked for each row, so a stream the room should know must not trigger a user list
            // request unnoticed.
            const bool wantQuery = row.logLine && std::string(row.logLine).find("Query Info") != std::string::npos;
            EXPECT_EQ(Logged("Query Info"), wantQuery) << row.name << ": user list asked for";
        }
    }

    // Searches the text of the trace since `mark` for an audio and a video peer mute and for the
    // digits of the uid. The caller takes the mark just before the event, so that older mutes do
    // not count.
    bool EngineMuted(size_t mark, uint32_t uid)
    {
        const std::string all = rtctest::Describe(mark);
        return all.find("rtc.audio.mute_peer") != std::string::npos &&
            all.find("rtc.video.mute_peer") != std::string::npos && all.find(std::to_string(uid)) != std::string::npos;
    }

    CRoomModel* m_room = nullptr;
    // Null until Start has fetched it from the controller; TearDown relies on that.
    CRoomLogic* m_logic = nullptr;
    std::shared_ptr<roomtest::CTapLines> m_tap = std::make_shared<roomtest::CTapLines>();
    std::vector<std::string> m_log;
};

// In the sample class the teacher 1001 has the streams 5001, 5002 and 5003, student 2001 has 6001
// and 6002, and student 2002 has 6101 and 6102. Events carry the stream uid, while the commands
// expected here mostly carry the user's uid: 6001 joining gives "cmd 70 2001".
TEST_F(RoomEvents, OnTheTeachersProgram)
{
    Start(1);
    std::shared_ptr<CTeacherModel> teacher = m_room->GetTeacher();
    std::shared_ptr<CStudentModel> ann = m_room->FindStudentByUid(2001), bo = m_room->FindStudentByUid(2002);
    ASSERT_TRUE(teacher && ann && bo);
    // Set by the prepare step of the row where 6001 leaves and read by its check, which is why the
    // lambdas capture it by reference.
    size_t mark = 0;
    const std::vector<SEventRow> rows = {
        {"own channel joined",
         nullptr,
         [] { Post(kRtcMsgChannelJoined, new RtcChannelJoined); },
         {},
         [&] { return m_room->IsMainRtcJoined() && teacher->GetRtcUser()->IsInChannel(); },
         "RTC join:  Success"},
        {"own channel join refused",
         nullptr,
         [] {
             // With 2 in both fields the error shown is the token text, T-rtc here. The row before
             // set the main joined flag, so the check also proves that a refusal clears it.
             auto* failed = new RtcChannelJoinFailed;
             failed->kind = 2;
             failed->stateCode = 2;
             Post(kRtcMsgChannelJoinFailed, failed);
         },
         {"error enter_classroom_failed T-rtc modal"},
         [&] { return !m_room->IsMainRtcJoined(); },
         "RTC join:  Failed"},
        {"own channel rejoined: the state is published again",
         nullptr,
         [] { Post(kRtcMsgChannelReJoined, new RtcChannelReJoined); },
         {"cmd 56 0", "cmd 92 1001", "cmd 93 1001", "cmd 16 0", "cmd 34 0"},
         [&] { return m_room->IsMainRtcJoined(); },
         "RTC rejoin:  Success"},
        {"known student joins",
         nullptr,
         [] { PostUser(kRtcMsgUserJoined, 6001); },
         {"cmd 70 2001"},
         [&] { return ann->GetVideoIndex() >= 0 && m_room->GetRtcUser(6001)->IsInChannel(); },
         nullptr},
        {"unknown user joins: the user list is asked for",
         nullptr,
         [] { PostUser(kRtcMsgUserJoined, 7777); },
         {},
         nullptr,
         "--Rtcuser (rtcuid=7777): Query Info"},
        {"helper streams join: no user list",
         nullptr,
         [] {
             // None of these is a main stream, yet all belong to known users. The empty list of
             // expected lines says that they raise no enter command either.
             PostUser(kRtcMsgUserJoined, 6002);
             PostUser(kRtcMsgUserJoined, 5002);
             PostUser(kRtcMsgUserJoined, 5003);
         },
         {},
         nullptr,
         nullptr},
        {"student main stream leaves",
         [&] { mark = rtctest::TraceMark(); },
         [] { PostUser(kRtcMsgUserOffline, 6001); },
         {"cmd 71 2001"},
         [&] { return !m_room->GetRtcUser(6001)->IsInChannel() && EngineMuted(mark, 6001); },
         nullptr},
        {"student second stream leaves while its screen is shown: the share ends, the student stays",
         [&] {
             // Both the room's share state and the student's own flag are set, because the leaving
             // stream has to clear both. No "cmd 71" may follow, as 2002 is still present through
             // 6101.
             m_room->GetStuShareState().SetUid(2002).SetSharing(true).SetTarget(0);
             bo->SetShareScreen(true);
         },
         [] { PostUser(kRtcMsgUserOffline, 6102); },
         {"cmd 115 0", "cmd 118 2002"},
         [&] { return !m_room->GetStuShareState().IsSharing() && !bo->IsShareScreen(); },
         nullptr},
        {"own second stream leaves: counts as the teacher leaving",
         nullptr,
         [] { PostUser(kRtcMsgUserOffline, 5002); },
         {"cmd 69 1001"},
         nullptr,
         nullptr},
        {"volumes: uid 0 is the teacher, unknown uids are skipped",
         nullptr,
         [] {
             // The last number of each item is what the model keeps: {0, 120, 3} gives the teacher
             // volume 3 and {6101, 90, 2} gives student 2002 volume 2. 4242 belongs to nobody and
             // raises no command.
             auto* volume = new RtcUserAudioVolume;
             volume->items = {{0, 120, 3}, {4242, 50, 1}, {6101, 90, 2}};
             Post(kRtcMsgUserAudioVolume, volume);
         },
         {"cmd 94 1001", "cmd 98 2002"},
         [&] { return teacher->GetVolume() == 3 && bo->GetVolume() == 2; },
         nullptr},
        {"network quality of the teacher",
         nullptr,
         [] {
             auto* quality = new RtcUserNetworkQuality;
             // The item's last number, 5, is the quality expected in the teacher's model; uid 0
             // stands for the teacher here as it does for volumes.
             quality->items = {RtcNetworkQualityInfo{0, 1, 1, 5}};
             Post(kRtcMsgUserNetworkQuality, quality);
         },
         {"cmd 95 1001"},
         [&] { return teacher->GetNetworkQuality() == 5; },
         nullptr},
        {"mutes: the teacher's audio off, a student's video on",
         nullptr,
         [] {
             // Two events in one row: the commands must come out in posting order, 93 for the
             // teacher's microphone and then 96 for the student's camera.
             auto* audio = new RtcUserMuteAudio;
             audio->uid = 5001;
             audio->muted = true;
             Post(kRtcMsgUserMuteAudio, audio);
             auto* video = new RtcUserMuteVideo;
             video->uid = 6101;
             video->muted = false;
             Post(kRtcMsgUserMuteVideo, video);
         },
         {"cmd 93 1001", "cmd 96 2002"},
         [&] { return teacher->GetMicphoneState() == kDeviceClosed && bo->GetCameraState() == kDeviceOpen; },
         nullptr},
        {"first frames on the teacher's program",
         nullptr,
         [] {
             // The local frame is reported under the teacher's own stream 5001, the remote one
             // under its sender. 6001 left in an earlier row, but its user object remains and
             // still takes the flag.
             Post(kRtcMsgFirstLocalVideoFrame, new RtcFirstLocalVideoFrame);
             auto* remote = new RtcFirstRemoteVideoFrame;
             remote->uid = 6001;
             Post(kRtcMsgFirstRemoteVideoFrame, remote);
         },
         {"cmd 65 5001", "cmd 65 6001"},
         [&] {
             return teacher->GetRtcUser()->HasFirstLocalVideoFrame() &&
                 m_room->GetRtcUser(6001)->HasFirstRemoteVideoFrame();
         },
         nullptr},
    };
    Run(rows);

    // A student the room does not know yet: one user list is asked for, and
    // the student enters when the answer lists it.
    ClassUserInfo annInfo;
    annInfo.uid = 2001;
    annInfo.name = L"Ann";
    annInfo.auid = 6001;
    annInfo.auid2 = 6002;
    // The list now holds Ann alone, and the rebuild drops student 2002 from the room. The
    // assertion below confirms that 6101 no longer leads to anybody, which the query depends on.
    m_room->SetStudentInfos({annInfo});
    m_room->RebuildUsers();
    ASSERT_FALSE(m_room->FindStudentByRtcUid(6101));
    // Run is not used for this step, so the tap and the log are cleared by hand.
    m_tap->Clear();
    m_log.clear();
    PostUser(kRtcMsgUserJoined, 6101);
    EXPECT_TRUE(vanetest::WaitUntil([&] { return m_tap->Count("cmd 70 2002") == 1; }, kWaitMs)) << m_tap->All();
    EXPECT_TRUE(Logged("--Rtcuser (rtcuid=6101): found (uid=2002)"));
    size_t queries = 0;
    // Counts in m_log, which the Logged call above has just filled; the order of the two matters.
    for (const std::string& line : m_log)
        queries += line.find("Query Info") != std::string::npos ? 1 : 0;
    EXPECT_EQ(queries, 1u);
}

// The same events as seen by student 2001. Stream 5002 shows the difference best: its leaving
// counts as the teacher's leaving on the teacher's program, but here it ends just the high meter
// and the share.
TEST_F(RoomEvents, OnAStudentsProgram)
{
    Start(0);
    std::shared_ptr<CTeacherModel> teacher = m_room->GetTeacher();
    std::shared_ptr<CStudentModel> bo = m_room->FindStudentByUid(2002);
    ASSERT_TRUE(teacher && bo);
    const std::vector<SEventRow> rows = {
        {"teacher joins",
         nullptr,
         [] { PostUser(kRtcMsgUserJoined, 5001); },
         {"cmd 68 1001"},
         nullptr,
         "Teacher Enter: 1001"},
        {"own stream joins", nullptr, [] { PostUser(kRtcMsgUserJoined, 6001); }, {"cmd 70 2001"}, nullptr, nullptr},
        {"another student joins",
         nullptr,
         [] { PostUser(kRtcMsgUserJoined, 6101); },
         {"cmd 70 2002"},
         [&] { return bo->GetVideoIndex() >= 0; },
         nullptr},
        {"the teacher's and a student's helper streams join: no user list",
         nullptr,
         [] {
             PostUser(kRtcMsgUserJoined, 5002);
             PostUser(kRtcMsgUserJoined, 6102);
         },
         {},
         nullptr,
         nullptr},
        {"the teacher's second stream leaves: high meter and share end, the teacher stays",
         [&] {
             // All three flags are set so that the check can tell the two that must fall from the
             // one that must stay.
             teacher->SetInClass(true);
             teacher->SetShowHighmeter(true);
             teacher->SetShareScreen(true);
         },
         [] { PostUser(kRtcMsgUserOffline, 5002); },
         {"cmd 26 1001", "cmd 117 1001"},
         [&] { return teacher->IsInClass() && !teacher->IsShowHighmeter() && !teacher->IsShareScreen(); },
         nullptr},
        {"the teacher's main stream leaves",
         nullptr,
         [] { PostUser(kRtcMsgUserOffline, 5001); },
         // The student's room commands close its microphone (97).
         {"cmd 69 1001", "cmd 97 2001"},
         [&] { return !teacher->IsInClass(); },
         "Teacher Left: 1001"},
        {"another student's second stream leaves: no 71",
         nullptr,
         [] { PostUser(kRtcMsgUserOffline, 6102); },
         {"cmd 118 2002"},
         nullptr,
         nullptr},
        {"first frames change nothing here",
         nullptr,
         [] {
             // On the teacher's program the same two events raise "cmd 65" and set the flags; here
             // neither a command nor the flag for 5001 may appear.
             Post(kRtcMsgFirstLocalVideoFrame, new RtcFirstLocalVideoFrame);
             auto* remote = new RtcFirstRemoteVideoFrame;
             remote->uid = 5001;
             Post(kRtcMsgFirstRemoteVideoFrame, remote);
         },
         {},
         [&] { return !m_room->GetRtcUser(5001)->HasFirstRemoteVideoFrame(); },
         nullptr},
        {"volume with uid 0 is the teacher's",
         nullptr,
         [] {
             auto* volume = new RtcUserAudioVolume;
             volume->items = {{0, 80, 1}};
             Post(kRtcMsgUserAudioVolume, volume);
         },
         {"cmd 94 1001"},
         nullptr,
         nullptr},
    };
    Run(rows);
}

}  // namespace
