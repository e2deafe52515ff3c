// The room logic over our audio/video and messaging layers working alone in
// this process, with the controller's real helper channels on pipe pairs
// whose far ends the test reads: the entering road for a teacher and a
// student, the error texts, video tiles, starting the class, device
// selection and opening the own microphone and camera.
#include "classroom/room/room_logic.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <thread>

#include "roomvane/control_center.h"
#include "classroom/model/room_model.h"
#include "classroom/signalling/signalling.h"
#include "classroom/tests/room_logic_rig.h"
#include "classroom/tests/support/room_test_support.h"
#include "common/deploy_settings.h"
#include "common/string_utils.h"
#include "media/process_msg_helper.h"
#include "media/rtc_handler_mgr.h"
#include "media/rtm_handler_mgr.h"
#include "media/tests/rtc_trace.h"
#include "platform/rtcsdk/rtc_sdk.h"
#include "platform/soui/app.h"

namespace {

// Drives the room logic through entering, failing, starting the class and using devices, and
// compares the tap's lines, the helper messages, the engine trace and the models. A static
// initialiser prepares the environment before the engine exists. Start then creates the controller
// and ties both helper links to pipes, EnterUntilOwnChannelJoined goes as far as the own channel,
// and HelperJoined feeds in the replies that complete the entry, seen as "cmd 51 0". The error
// cases call the event handlers directly, and the video tile cases need no controller at all.
const unsigned kWaitMs = 15000;

// Before the engine exists: alone, traced, three cameras and two
// microphones; the class web API is the loopback fixture (a closed port
// when run without it, so nothing ever leaves the machine).
const bool g_environment = [] {
    // With nothing after the equals sign the variable is removed, so a broker set in the caller's
    // environment is not picked up.
    _putenv("VANE_MQTT_BROKER=");
    // The device ids are the ones the device selection table below names; the two have to change
    // together.
    _wputenv(L"VANE_RTC_DEVICES={\"cameras\":[{\"id\":\"cam-a\"},{\"id\":\"cam-b\"},{\"id\":\"cam-c\"}],"
             L"\"microphones\":[{\"id\":\"mic-a\"},{\"id\":\"mic-b\"}],\"speakers\":[{\"id\":\"spk-a\"}]}");
    const std::string port = vanetest::FixtureValue("PORT");
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    // The process id keeps test programs that run at the same time from overwriting each other's
    // settings.
    const std::wstring path =
        std::wstring(temp) + L"room-logic-deploy-" + std::to_wstring(GetCurrentProcessId()) + L".ini";
    const std::string text = "[classroom]\r\nweb_api_base = http://127.0.0.1:" + (port.empty() ? "9" : port) + "\r\n";
    // Opened without sharing, so the file cannot be opened for reading until the handle is closed.
    // That is why the settings are pointed at it after CloseHandle.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
    CDeploySettings::GetInstance().UseFileForTesting(path);
    // The result is stored so that the lambda runs while the program's statics are initialised,
    // before any test body.
    return rtctest::StartTrace();
}();

using roomtest::CHelperPipeEnd;
using roomtest::CTapLines;

// The stages build on each other: Start, then EnterUntilOwnChannelJoined, then HelperJoined for
// each helper the role needs. Tests that stop at an earlier stage call the room logic themselves.
class RoomLogic : public roomtest::CRoomTest {
protected:
    // Leaves m_logic set. The microphone test calls this by hand between two roles and resets the
    // pointer itself.
    void TearDown() override
    {
        if (m_logic) {
            m_logic->LeaveRoom();
            m_logic->StopRtcRtm();
            m_logic->SetTap(nullptr);
        }
        roomtest::CRoomTest::TearDown();
    }

    // The controller with the tap and both helper links on pipes.
    void Start(int identity, int ownStudentUid = 2001, bool fillClass = true, bool pipes = true)
    {
        SControlCenter* center = CreateController(identity, ownStudentUid, fillClass);
        ASSERT_NE(center, nullptr);
        m_room = center->GetRoomModel();
        m_logic = center->GetRoomLogic();
        ASSERT_TRUE(m_room && m_logic);
        // The tap is in place before anything is joined, so the first commands and signals are
        // recorded too.
        m_logic->SetTap(m_tap);
        // Without pipes the helper links stay unattached, which suits tests that look at the
        // engine, the signalling and the models alone.
        if (!pipes)
            return;
        // Attach also sets the controller's own message handler as receiver, so a Reply from the
        // test takes the road of a real helper's answer.
        ASSERT_TRUE(
            m_camera2.Attach(center->GetCamera2ProcessMessageMgr(), center->GetCamera2HelperMsgMgr(), L"camera2"));
        ASSERT_TRUE(m_recording.Attach(center->GetRecordingProcessMessageMgr(), center->GetRecordingHelperMsgMgr(),
                                       L"recording"));
    }

    // A helper's "RtcJoined" reply over its pipe; true once the room has it
    // (the reply handler sets the flag and completes in one UI task).
    bool HelperJoined(CHelperPipeEnd& helper, uint32_t flag)
    {
        // Cleared first because a helper may report joining twice. With the old flag still set the
        // wait would end at once, before the second reply was handled.
        m_room->RemoveRtcJoinedFlag(flag);
        return helper.Reply("{\"cmdType\":\"RtcJoined\"}") &&
            vanetest::WaitUntil([&] { return (m_room->GetRtcJoinedFlags() & flag) != 0; }, kWaitMs);
    }

    // Signalling login and channel, own channel, helper joins requested.
    void EnterUntilOwnChannelJoined()
    {
        // Only the signalling join is asked for here; the own channel and the helper joins follow
        // from it, which is why the test just waits for them.
        ASSERT_TRUE(m_logic->CheckRtcRtm());
        ASSERT_TRUE(m_logic->JoinSignalRoom());
        ASSERT_TRUE(vanetest::WaitUntil([&] { return m_room->IsMainRtcJoined(); }, kWaitMs)) << m_tap->All();
        // JoinRtc is the last of the four joining commands, so the second camera's list is
        // complete after this wait. The recording helper has a pipe of its own and needs its own
        // wait.
        ASSERT_TRUE(m_camera2.WaitFor("JoinRtc")) << m_tap->All();
    }

    CRoomModel* m_room = nullptr;
    CRoomLogic* m_logic = nullptr;
    std::shared_ptr<CTapLines> m_tap = std::make_shared<CTapLines>();
    // These outlive TearDown, as members go with the fixture object. Their destructors wait for
    // the reader threads, which end when the channel's side of the pipe is closed.
    CHelperPipeEnd m_camera2;
    CHelperPipeEnd m_recording;
};

// Compared as a whole and in order: the login data has to reach the helper before it is told to
// join.
const std::vector<std::string> kJoinCommands = {"ShareScreenMaxEncodingSize", "SetCamera", "RtcLoginInfo", "JoinRtc"};

// Covers the full entry of a teacher: what each helper is told, that two of three joins are not
// enough, and that a repeated join does not report the entry again.
TEST_F(RoomLogic, TeacherEntersWhenOwnChannelAndBothHelpersJoinedAndReportsOnce)
{
    Start(1);
    EnterUntilOwnChannelJoined();
    ASSERT_TRUE(m_recording.WaitFor("JoinRtc"));
    EXPECT_EQ(m_camera2.CmdTypes(), kJoinCommands);
    EXPECT_EQ(m_recording.CmdTypes(), kJoinCommands);
    const std::string camera2Login = m_camera2.Find("RtcLoginInfo"), recordingLogin = m_recording.Find("RtcLoginInfo");
    // Each helper joins under its own stream uid, 5002 for the second camera and 5003 for the
    // recording, but in the same channel c42.
    EXPECT_NE(camera2Login.find("\"camUid\":5002"), std::string::npos) << camera2Login;
    EXPECT_NE(camera2Login.find("\"channel\":\"c42\""), std::string::npos) << camera2Login;
    EXPECT_NE(recordingLogin.find("\"camUid\":5003"), std::string::npos) << recordingLogin;
    // The encoding size differs by helper as well: 1120 for the second camera and 1280 for the
    // recording.
    EXPECT_NE(m_camera2.Find("ShareScreenMaxEncodingSize").find("1120"), std::string::npos);
    EXPECT_NE(m_recording.Find("ShareScreenMaxEncodingSize").find("1280"), std::string::npos);
    // 7 is 3 for the own channel and the second camera, as for a student, plus 4 for the recording
    // helper.
    EXPECT_EQ(m_logic->GetRequiredRtcJoinedFlags(), 7u);

    // Own channel and one helper: not yet.
    ASSERT_TRUE(HelperJoined(m_camera2, kRtcJoinedCamera2));
    // HelperJoined returned after the UI task that would also have completed the entry, so a count
    // of zero means "not entered" and not "not yet looked at".
    EXPECT_EQ(m_tap->Count("cmd 51 0"), 0u) << m_tap->All();
    ASSERT_TRUE(HelperJoined(m_recording, kRtcJoinedRecording));
    EXPECT_EQ(m_tap->Count("cmd 51 0"), 1u) << m_tap->All();
    // Before the class starts: camera open and published, microphone
    // closed and not published, the windows refreshed, the room told.
    const std::vector<std::string> signals = m_tap->With("signal");
    const std::vector<std::string> expected = {"signal CameraState uid=1001 open=1", "signal NotifyUserLogin",
                                               "signal ReportInfoRequest"};
    EXPECT_EQ(signals, expected) << m_tap->All();
    for (const char* line : {"cmd 92 1001", "cmd 93 1001", "cmd 16 0", "cmd 34 0"})
        EXPECT_EQ(m_tap->Count(line), 1u) << line << "\n" << m_tap->All();

    // A channel joining again synchronises again but reports nothing new.
    ASSERT_TRUE(HelperJoined(m_camera2, kRtcJoinedCamera2));
    // The tap was not cleared since the first entry, so these are totals: still one report of
    // entering, but a second login notice from the new synchronisation.
    EXPECT_EQ(m_tap->Count("cmd 51 0"), 1u);
    EXPECT_EQ(m_tap->Count("signal NotifyUserLogin"), 2u);
}

// A student needs two joins, the own channel and the second camera, so the required flags are 3
// and one helper reply completes the entry.
TEST_F(RoomLogic, StudentEntersWithOwnChannelAndSecondCameraHelper)
{
    Start(0, 2001);
    EnterUntilOwnChannelJoined();
    EXPECT_EQ(m_camera2.CmdTypes(), kJoinCommands);
    EXPECT_NE(m_camera2.Find("RtcLoginInfo").find("\"camUid\":6002"), std::string::npos);
    EXPECT_EQ(m_logic->GetRequiredRtcJoinedFlags(), 3u);
    EXPECT_EQ(m_tap->Count("cmd 51 0"), 0u);
    ASSERT_TRUE(HelperJoined(m_camera2, kRtcJoinedCamera2));
    EXPECT_EQ(m_tap->Count("cmd 51 0"), 1u) << m_tap->All();
    const std::vector<std::string> signals = m_tap->With("signal");
    // Unlike the teacher, the student announces the microphone although it is closed, and sends no
    // report request.
    const std::vector<std::string> expected = {"signal CameraState uid=2001 open=1",
                                               "signal MicphoneState uid=2001 open=0", "signal NotifyUserLogin"};
    EXPECT_EQ(signals, expected) << m_tap->All();
    // The refresh covers the student's own devices, under 2001, and the teacher's, under 1001.
    for (const char* line :
         {"cmd 17 2001", "cmd 18 2001", "cmd 34 0", "cmd 14 1001", "cmd 16 1001", "cmd 92 1001", "cmd 93 1001"})
        EXPECT_EQ(m_tap->Count(line), 1u) << line << "\n" << m_tap->All();
    // The recording helper is the teacher's only: its first command is the
    // leave at the end.
    m_logic->LeaveRtcRoom();
    ASSERT_TRUE(m_camera2.WaitFor("LeaveRtc"));
    EXPECT_TRUE(m_recording.Texts().empty());
}

// Regression: a teacher whose recording token is empty never asked the
// recording helper to join, and waited for it for ever.
TEST_F(RoomLogic, TeacherWithoutRecordingTokenCompletesWithTheHelpersAsked)
{
    // Start is told not to fill the class, because the sample class is filled below with a
    // different last argument.
    Start(1, 2001, false);
    roomtest::FillSampleClass(m_room, 1, 2001, "");
    EnterUntilOwnChannelJoined();
    // The recording helper is not among the required ones here, so 3 and not the usual 7 of a
    // teacher; the second camera's reply alone then completes the entry.
    EXPECT_EQ(m_logic->GetRequiredRtcJoinedFlags(), 3u);
    ASSERT_TRUE(HelperJoined(m_camera2, kRtcJoinedCamera2));
    EXPECT_EQ(m_tap->Count("cmd 51 0"), 1u) << m_tap->All();
    // Local recording needs the recording helper: nothing.
    m_tap->Clear();
    m_logic->StartLocalRecording();
    EXPECT_EQ(m_tap->Count("cmd 67 0"), 0u);
    EXPECT_FALSE(m_room->IsLocalRecording());
    // The channel is FIFO: the leave is the first thing the helper ever got.
    m_logic->LeaveRtcRoom();
    ASSERT_TRUE(m_recording.WaitFor("LeaveRtc"));
    EXPECT_EQ(m_recording.CmdTypes(), std::vector<std::string>{"LeaveRtc"});
}

// ---------------------------------------------------------------- error texts

// Sees whether both managers were already released when an error shows.
class CLeaveCheckTap : public CTapLines {
public:
    // Reads the managers at the very moment the message is shown, since a modal error is where the
    // order of leaving and telling becomes visible. The call is then passed on so that the line is
    // still recorded.
    void OnErrorShown(const std::wstring& errorId, const std::wstring& text, bool modal) override
    {
        CRoomLogic* logic = SControlCenter::GetInstance()->GetRoomLogic();
        managersGoneAtError = !logic->GetRtcHandlerMgr() && !logic->GetRtmHandlerMgr();
        CTapLines::OnErrorShown(errorId, text, modal);
    }
    bool managersGoneAtError = false;
};

// The first two are joins that were refused, the last two connections lost later. The distinction
// matters because the same code can give a different text on each.
enum EPath { kSignalJoin, kRtcJoin, kSignalLost, kRtcLost };

struct SErrorCase {
    EPath path;
    int code;  // error class or state code
    // Rows with this set must stand at the end of the table: the loop enters the class once, and
    // nothing takes that back for later rows.
    bool allJoinedBefore;
    // Passed on by the two lost-connection paths; the join paths ignore it.
    bool retrying;
    const char* text;  // "" none
};

TEST_F(RoomLogic, ErrorTextsByPathCodeAndStage)
{
    SOUI::SResProviderMgr& strings = SOUI::SApplication::getSingleton().GetResProviderMgr();
    // Each message gets a short text of its own, so an error line shows which resource was picked.
    const std::map<std::wstring, std::wstring> texts = {{L"@string/error_msg_error_enterClassRoom_failed", L"T-failed"},
                                                        {L"@string/live_error_msg_neterror_and_exit", L"T-net"},
                                                        {L"@string/live_error_msg_rtm_invalid_token", L"T-rtm"},
                                                        {L"@string/live_error_msg_rtc_invalid_token", L"T-rtc"},
                                                        {L"@string/error_msg_enterClassRoom_retrying", L"T-retry"}};
    for (const auto& text : texts)
        strings.SetString(text.first.substr(8), text.second);  // the id without "@string/"
    Start(0, 2001);
    // Code 2 gives the token text of its path before and after entering. For refused joins, code 1
    // changes from T-failed to T-net once the class was entered, while code 3 stays T-failed. A
    // lost connection gives T-net for the other codes listed, and nothing at all while it is still
    // retrying.
    const SErrorCase cases[] = {
        {kSignalJoin, 1, false, false, "T-failed"},
        {kSignalJoin, 5, false, false, "T-failed"},
        {kSignalJoin, 2, false, false, "T-rtm"},
        {kSignalJoin, 3, false, false, "T-failed"},
        {kRtcJoin, 1, false, false, "T-failed"},
        {kRtcJoin, 2, false, false, "T-rtc"},
        {kRtcJoin, 4, false, false, "T-failed"},
        {kSignalLost, 1, false, true, ""},
        {kSignalLost, 2, false, false, "T-rtm"},
        {kSignalLost, 1, false, false, "T-net"},
        {kRtcLost, 1, false, true, ""},
        {kRtcLost, 2, false, false, "T-rtc"},
        {kRtcLost, 3, false, false, "T-net"},
        // After the class was once fully entered.
        {kSignalJoin, 1, true, false, "T-net"},
        {kSignalJoin, 5, true, false, "T-net"},
        {kSignalJoin, 2, true, false, "T-rtm"},
        {kSignalJoin, 3, true, false, "T-failed"},
        {kRtcJoin, 1, true, false, "T-net"},
        {kRtcJoin, 2, true, false, "T-rtc"},
        {kRtcJoin, 3, true, false, "T-failed"},
    };
    // Calling the handlers directly lets each code be tried without a server or engine that
    // produces it.
    CRtmRoomEventHandler rtm;
    CRtcRoomEventHandler rtc;
    bool entered = false;
    for (const SErrorCase& c : cases) {
        // The main and second camera flags are all a student needs, so the reported end of the
        // join completes the entry. The assertion makes sure the remaining rows really run in the
        // entered state.
        if (c.allJoinedBefore && !entered) {
            m_room->AddRtcJoinedFlag(kRtcJoinedMain | kRtcJoinedCamera2);
            m_logic->OnJoinRtcRoomEnd(true, 0);
            ASSERT_EQ(m_tap->Count("cmd 51 0"), 1u);
            entered = true;
        }
        // Comes after the entering step, so the lines that step records are not taken for the
        // row's own.
        m_tap->Clear();
        switch (c.path) {
        case kSignalJoin:
            rtm.OnSignalJoinFailed(c.code, {});
            break;
        case kRtcJoin:
            rtc.OnRtcChannelJoinFailed(c.code, {});
            break;
        case kSignalLost:
            rtm.OnSignalConnectionLost(c.code, c.retrying);
            break;
        case kRtcLost:
            rtc.OnRtcConnectionLost(c.code, c.retrying);
            break;
        }
        const std::vector<std::string> errors = m_tap->With("error");
        const std::string row = "path " + std::to_string(c.path) + " code " + std::to_string(c.code) + " entered " +
            std::to_string(c.allJoinedBefore) + " retrying " + std::to_string(c.retrying);
        if (!*c.text) {
            EXPECT_TRUE(errors.empty()) << row;
            continue;
        }
        // Exactly one message per failure; the size is asserted because the next line reads the
        // first element.
        ASSERT_EQ(errors.size(), 1u) << row << "\n" << m_tap->All();
        EXPECT_EQ(errors[0], std::string("error enter_classroom_failed ") + c.text + " modal") << row;
    }
    // The waiting message while the service logs in again is posted, and
    // the manager's own failure shows the entering failure whatever its code.
    m_tap->Clear();
    // The two differ in manner as well as text: the retry message is posted and does not block,
    // the failure is modal.
    rtm.OnSignalRetrying();
    rtm.OnSignalFailed(17);
    const std::vector<std::string> expected = {"error enter_classroom_restrying T-retry post",
                                               "error enter_classroom_failed T-failed modal"};
    EXPECT_EQ(m_tap->With("error"), expected);
    // No channel was left for any of these.
    EXPECT_EQ(m_camera2.Find("LeaveRtc"), "");
}

TEST_F(RoomLogic, LoggedInElsewhereLeavesBothChannelsBeforeTheMessage)
{
    // The tap must be exchanged before Start, which hands m_tap to the room logic.
    auto tap = std::make_shared<CLeaveCheckTap>();
    m_tap = tap;
    Start(1);
    EnterUntilOwnChannelJoined();
    // Both managers have to exist beforehand; otherwise finding them gone when the message shows
    // would prove nothing.
    ASSERT_TRUE(m_logic->GetRtmHandlerMgr() && m_logic->GetRtcHandlerMgr());
    CRtmRoomEventHandler rtm;
    // Code 6, with no retry under way, is the case of the same user logging in at another place.
    rtm.OnSignalConnectionLost(6, false);
    const std::vector<std::string> errors = tap->With("error enter_classroom_failed");
    ASSERT_EQ(errors.size(), 1u) << tap->All();
    EXPECT_NE(errors[0].find("loginotherplace"), std::string::npos) << errors[0];
    EXPECT_TRUE(tap->managersGoneAtError);
    // The helpers are in the channel too, so leaving is complete only when both have been told.
    ASSERT_TRUE(m_camera2.WaitFor("LeaveRtc"));
    ASSERT_TRUE(m_recording.WaitFor("LeaveRtc"));
}

// ---------------------------------------------------------------- video tiles

TEST(RoomLogicVideoIndex, FirstRequestOrderRepeatsAndTheTwentyFirstGetsNone)
{
    // Tiles are numbered by first request: 300 gets 0, 100 gets 1 and 200 gets 2, and asking again
    // changes nothing.
    CRoomLogic logic;
    const std::pair<int, int> steps[] = {{300, 0}, {100, 1}, {300, 0}, {200, 2}, {100, 1}};
    for (const auto& step : steps)
        EXPECT_EQ(logic.GetVideoIndex(step.first), step.second) << "uid " << step.first;
    // Three tiles are taken, so uid 1 gets 3 and uid 17 gets 19. That fills all twenty, and the
    // next new uid, 999, gets -1.
    for (int uid = 1; uid <= 17; ++uid)
        EXPECT_EQ(logic.GetVideoIndex(uid), uid + 2);
    EXPECT_EQ(logic.GetVideoIndex(999), -1);
    EXPECT_EQ(logic.GetVideoIndex(200), 2) << "a returning uid keeps its tile";
}

TEST(RoomLogicVideoIndex, TwoThreadsAskingTogetherGetOneTilePerUid)
{
    CRoomLogic logic;
    // One map per thread, so the threads share nothing but the room logic under test and the maps
    // need no lock.
    std::map<int, std::set<int>> answers[2];
    std::atomic<bool> go{false};
    auto body = [&](int which, int first) {
        // Holds both threads until each can run, so that their first requests, where the tiles are
        // given out, are likely to overlap.
        while (!go)
            std::this_thread::yield();
        for (int round = 0; round < 200; ++round)
            for (int uid = first; uid < first + 15; ++uid)
                answers[which][uid].insert(logic.GetVideoIndex(uid));
    };
    // The first thread asks for uids 1 to 15 and the second for 11 to 25, so 11 to 15 are
    // contested.
    std::thread a(body, 0, 1), b(body, 1, 11);  // 25 uids, 5 of them asked by both
    go = true;
    a.join();
    b.join();
    std::map<int, int> owner;  // index -> uid
    int without = 0;
    for (int uid = 1; uid <= 25; ++uid) {
        // Joins what both threads were told in all rounds. Two values would mean that a uid
        // changed its tile, or that the threads got different ones.
        std::set<int> seen;
        for (auto& side : answers)
            seen.insert(side[uid].begin(), side[uid].end());
        ASSERT_EQ(seen.size(), 1u) << "uid " << uid << " got more than one answer";
        const int index = *seen.begin();
        if (index < 0) {
            ++without;
            continue;
        }
        // emplace refuses an index that is already in the map, which is how a tile given to two
        // uids is noticed.
        EXPECT_TRUE(owner.emplace(index, uid).second) << "index " << index << " given twice";
    }
    // 25 uids compete for 20 tiles, so five go without, whichever they are; the order depends on
    // the threads.
    EXPECT_EQ(owner.size(), 20u);
    EXPECT_EQ(without, 5);
}

// ---------------------------------------------------------------- starting the class

TEST_F(RoomLogic, StartClassGoesToTheServerOnlyWhenTheRoomIsNotRunning)
{
    Start(1);
    // Status 1 starts the class on the spot, -1 and 2 are refused, and 0 returns true because the
    // request went out although the class has not started yet. Status 0 stands last since its late
    // answer would start the class in the middle of another row.
    struct SCase {
        int status;
        bool result;
        bool startsAtOnce;
    } const cases[] = {{1, true, true}, {-1, false, false}, {2, false, false}, {0, true, false}};
    // The last row's answer comes from the fixture when the test next pumps.
    for (const SCase& c : cases) {
        // Reset for each row, or the started flag left by the status 1 row would spoil the next
        // ones.
        m_room->SetClassStarted(false);
        m_room->SetClassRoomStatus(c.status);
        m_tap->Clear();
        EXPECT_EQ(m_logic->StartClass(), c.result) << "status " << c.status;
        EXPECT_EQ(m_room->IsClassStarted(), c.startsAtOnce) << "status " << c.status;
        EXPECT_EQ(m_tap->Count("cmd 59 0"), c.startsAtOnce ? 1u : 0u) << "status " << c.status;
    }
    // Status 0: the class starts once the server answered.
    ASSERT_FALSE(vanetest::FixtureValue("PORT").empty()) << "run through the fixture step";
    EXPECT_TRUE(vanetest::WaitUntil([&] { return m_room->IsClassStarted(); }, kWaitMs));
    // The tap was last cleared before the status 0 row, so this one command belongs to the
    // server's answer.
    EXPECT_EQ(m_tap->Count("cmd 59 0"), 1u);
    // The running class: recording started on the helper, course announced.
    ASSERT_TRUE(m_recording.WaitFor("ShareScreen"));
    EXPECT_NE(m_recording.Find("ShareScreen").find("\"action\":1"), std::string::npos)
        << m_recording.Find("ShareScreen");
    // With the status at 1 the next call takes the direct road and announces the course again,
    // together with the current high meter and share state, both off.
    m_room->SetClassRoomStatus(1);
    m_tap->Clear();
    m_logic->StartClass();
    const std::vector<std::string> expected = {"signal ControlCourse start=1", "signal ControlHignMeter on=0",
                                               "signal ShareScreen on=0"};
    EXPECT_EQ(m_tap->With("signal"), expected);
}

// ---------------------------------------------------------------- devices

struct SDeviceCase {
    // The saved ids are what the models hold before SelectDevices, and the last three fields what
    // they must hold after it. An empty highmeter means that none was chosen.
    const wchar_t* savedMicphone;
    const wchar_t* savedCamera;
    const wchar_t* savedHighmeter;
    bool oneCamera;  // cam-b and cam-c unplugged
    const wchar_t* micphone;
    const wchar_t* camera;
    const wchar_t* highmeter;
};

// The first part checks which ids are chosen, the second when a chosen id is passed to the engine.
TEST_F(RoomLogic, SelectDevicesKeepsPresentChoicesAndFillsTheRest)
{
    Start(1);
    // The device managers come from the engine's handler, so the engine has to be set up before
    // any device can be selected.
    ASSERT_TRUE(m_logic->CheckRtcRtm());
    ASSERT_TRUE(m_logic->InitRtc());
    std::shared_ptr<IRtcHandler> handler = m_logic->GetRtcHandler();
    ASSERT_TRUE(handler && handler->GetCameraManager() && handler->GetAudInputManager());
    const SDeviceCase cases[] = {
        {L"mic-b", L"cam-b", L"cam-c", false, L"mic-b", L"cam-b", L"cam-c"},  // all present: kept
        {L"mic-x", L"cam-x", L"cam-x", false, L"mic-a", L"cam-a", L"cam-b"},  // gone: the current, the next camera
        {L"", L"", L"", false, L"mic-a", L"cam-a", L"cam-b"},  // nothing saved
        {L"mic-a", L"cam-b", L"", false, L"mic-a", L"cam-b", L"cam-a"},  // high meter: first other than the camera
        {L"mic-a", L"cam-a", L"", true, L"mic-a", L"cam-a", L""},  // one camera: the high meter stays empty
        {L"mic-a", L"cam-a", L"cam-c", true, L"mic-a", L"cam-a", L"cam-c"},  // ... or keeps its saved id
    };
    for (const SDeviceCase& c : cases) {
        // The cameras are removed from the running engine and plugged in again at the end of the
        // row, so that each row starts with all three.
        if (c.oneCamera) {
            vaneRtcInjectFault("{\"cmd\":\"unplug\",\"device\":\"cam-b\"}");
            vaneRtcInjectFault("{\"cmd\":\"unplug\",\"device\":\"cam-c\"}");
        }
        // The engine's current devices are the fallback for a missing choice, so they are set back
        // for each row. With mic-x saved and mic-a current, mic-a is expected.
        handler->GetCameraManager()->SetDevice(L"cam-a");
        handler->GetAudInputManager()->SetDevice(L"mic-a");
        m_room->GetMicphoneModel()->SetDeviceId(c.savedMicphone);
        m_room->GetCameraModel()->SetDeviceId(c.savedCamera);
        m_room->GetHighmeterModel()->SetDeviceId(c.savedHighmeter);
        // True is expected even when no camera is left for the high meter: that is a valid
        // outcome, not a failure.
        EXPECT_TRUE(m_logic->SelectDevices());
        const std::wstring row = std::wstring(c.savedMicphone) + L"/" + c.savedCamera + L"/" + c.savedHighmeter;
        EXPECT_EQ(m_room->GetMicphoneModel()->GetCurrentDevice(), c.micphone) << WStringToUtf8(row);
        EXPECT_EQ(m_room->GetCameraModel()->GetCurrentDevice(), c.camera) << WStringToUtf8(row);
        EXPECT_EQ(m_room->GetHighmeterModel()->GetCurrentDevice(), c.highmeter) << WStringToUtf8(row);
        if (c.oneCamera) {
            vaneRtcInjectFault("{\"cmd\":\"replug\",\"device\":\"cam-b\"}");
            vaneRtcInjectFault("{\"cmd\":\"replug\",\"device\":\"cam-c\"}");
        }
    }
    // The chosen ids reach the engine when used: only when changed, unless
    // asked to apply anyway.
    m_room->GetMicphoneModel()->SetDeviceId(L"mic-b");
    // mic-b differs from the device in use, so the first call sets it and the second finds nothing
    // to do. After a new mark, passing false sets the same device again.
    size_t mark = rtctest::TraceMark();
    m_logic->UseMicphone(true);
    m_logic->UseMicphone(true);
    auto calls = rtctest::CallsSince(mark, "setRecordingDevice");
    ASSERT_EQ(calls.size(), 1u) << rtctest::Describe(mark);
    EXPECT_EQ(calls[0].Field("id"), "mic-b");
    mark = rtctest::TraceMark();
    m_logic->UseMicphone(false);
    EXPECT_EQ(rtctest::CallsSince(mark, "setRecordingDevice").size(), 1u);
}

// Whether the engine was last told to mute the own audio, from the trace.
std::string LastLocalAudioMute(size_t mark)
{
    // Later entries replace earlier ones, so the final setting counts when the engine was told
    // several times. "none" means that it was not told at all since the mark.
    std::string last = "none";
    for (const rtctest::TraceEntry& entry : rtctest::TraceSince(mark)) {
        const std::string json = entry.Field("json");
        if (json.find("\"rtc.audio.mute_me\":true") != std::string::npos)
            last = "muted";
        else if (json.find("\"rtc.audio.mute_me\":false") != std::string::npos)
            last = "open";
    }
    return last;
}

struct SMicphoneCase {
    int identity;
    bool classStarted;
    // What the user asks for; `engine` is what is really heard, and the two differ before the
    // class starts.
    bool open;
    const char* engine;  // the own audio as the engine has it
    const char* signal;  // "" none
    const char* command;
};

// The engine stays muted until the class has started, for both roles. The teacher's opening is not
// announced before that, while the student's is.
TEST_F(RoomLogic, OpeningTheMicphoneByRoleAndClassStage)
{
    // Rows of one identity stand together, because each change of identity builds a new
    // controller.
    const SMicphoneCase cases[] = {
        {1, false, true, "muted", "", "cmd 93 1001"},  // teacher before the start: heard by nobody
        {1, true, true, "open", "signal MicphoneState uid=1001 open=1", "cmd 93 1001"},
        {1, true, false, "muted", "signal MicphoneState uid=1001 open=0", "cmd 93 1001"},
        {0, false, true, "muted", "signal MicphoneState uid=2001 open=1", "cmd 97 2001"},  // student: always told
        {0, true, true, "open", "signal MicphoneState uid=2001 open=1", "cmd 97 2001"},
    };
    // Matches no identity, so the first row creates its controller as well.
    int started = -1;
    for (const SMicphoneCase& c : cases) {
        if (started != c.identity) {
            // Ends the first role's session before the second starts. The pointer is cleared so
            // that nothing refers to the old room logic if Start fails.
            if (m_logic) {
                TearDown();
                m_logic = nullptr;
            }
            Start(c.identity, 2001, true, false);
            ASSERT_TRUE(m_logic->CheckRtcRtm());
            ASSERT_TRUE(m_logic->InitRtc());
            started = c.identity;
        }
        m_room->SetClassStarted(c.classStarted);
        m_tap->Clear();
        const size_t mark = rtctest::TraceMark();
        // Not joined: the signalling manager keeps what it is given queued.
        CRtmHandleMessageMgr* signalling = SControlCenter::GetInstance()->GetRtmHandleMessageMgr();
        // Messages of earlier rows are still waiting in the queue, so the row is judged by the
        // growth and not by the length.
        const size_t queued = signalling->GetQueuedCount();
        m_logic->DoOpenLocalMicphone(c.open);
        EXPECT_EQ(signalling->GetQueuedCount() - queued, *c.signal ? 1u : 0u) << "queued messages";
        const std::string row = "identity " + std::to_string(c.identity) + " started " +
            std::to_string(c.classStarted) + " open " + std::to_string(c.open);
        EXPECT_EQ(LastLocalAudioMute(mark), c.engine) << row << "\n" << rtctest::Describe(mark);
        EXPECT_EQ(m_tap->With("signal"), *c.signal ? std::vector<std::string>{c.signal} : std::vector<std::string>{})
            << row;
        EXPECT_EQ(m_tap->With("cmd"), std::vector<std::string>{c.command}) << row;
        // The model follows the request even where the engine stays muted: a teacher who opens
        // before the start has state open and is still not heard.
        const int state =
            c.identity == 1 ? m_room->GetTeacher()->GetMicphoneState() : m_room->GetSelfStudent()->GetMicphoneState();
        EXPECT_EQ(state, c.open ? kDeviceOpen : kDeviceClosed) << row;
    }
}

TEST_F(RoomLogic, SmallClassStudentCameraDoesNotOpenButCloses)
{
    // The small class is set through the command line, so the controller is built from one and the
    // steps of Start are repeated here, without the helper pipes.
    ASSERT_NE(CreateControllerFromLine(roomtest::BuildCommandLine(0, "tok-A", 42, 2)), nullptr);
    m_room = SControlCenter::GetInstance()->GetRoomModel();
    m_logic = SControlCenter::GetInstance()->GetRoomLogic();
    roomtest::FillSampleClass(m_room, 0, 2001);
    m_logic->SetTap(m_tap);
    ASSERT_TRUE(m_logic->CheckRtcRtm());
    ASSERT_TRUE(m_logic->InitRtc());
    std::shared_ptr<CStudentModel> self = m_room->GetSelfStudent();
    ASSERT_TRUE(self);
    // Closed to begin with, so that a camera wrongly opened would show in the state as well as in
    // the trace.
    self->SetCameraState(kDeviceClosed);
    size_t mark = rtctest::TraceMark();
    // The request must leave no mark anywhere: not in the model, not on the tap and not in the
    // engine's video mute setting.
    m_logic->DoOpenLocalCamera(true);
    EXPECT_EQ(self->GetCameraState(), kDeviceClosed);
    EXPECT_TRUE(m_tap->Lines().empty()) << m_tap->All();
    EXPECT_EQ(rtctest::Describe(mark).find("rtc.video.mute_me"), std::string::npos) << rtctest::Describe(mark);

    // Closing is allowed, so the camera is marked as open first to give it something to close.
    self->SetCameraState(kDeviceOpen);
    mark = rtctest::TraceMark();
    m_logic->DoOpenLocalCamera(false);
    EXPECT_EQ(self->GetCameraState(), kDeviceClosed);
    const std::vector<std::string> expected = {"signal CameraState uid=2001 open=0", "cmd 96 2001"};
    // Compares everything on the tap, so the other side is told first, the own window refreshed
    // second, and nothing else happens.
    EXPECT_EQ(m_tap->Lines(), expected);
    EXPECT_NE(rtctest::Describe(mark).find("\"rtc.video.mute_me\":true"), std::string::npos) << rtctest::Describe(mark);
}

}  // namespace
