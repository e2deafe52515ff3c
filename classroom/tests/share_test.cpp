// Screen share, second camera and student share on the controller with the
// sample class. The second-camera helper's message helper is the
// controller's own, on a real pipe channel whose other end the test reads
// with a second channel; the classroom window is the recording window; the
// room logic's audio/video manager holds an engine that records its calls.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "roomvane/control_center.h"
#include "classroom/model/layout_info.h"
#include "classroom/model/room_model.h"
#include "classroom/model/user_models.h"
#include "classroom/room/room_commands.h"
#include "classroom/room/room_logic.h"
#include "classroom/signalling/signalling.h"
#include "classroom/tests/support/recording_media.h"
#include "classroom/tests/support/room_test_support.h"
#include "media/process_message_mgr.h"
#include "media/process_msg_helper.h"
#include "media/rtc_handler_mgr.h"
#include "media/rtm_contract.h"
#include "media/rtm_handler_mgr.h"
#include "platform/soui/app.h"
#include "tests/support/test_env.h"

namespace {

using roomtest::CCallLog;
using roomtest::CEngineFactory;
using roomtest::CNeutralEngine;
using roomtest::CRecordingPull;
using roomtest::CRecordingPush;
using roomtest::CRecordingSignal;
using roomtest::CRecordingSignalFactory;
using roomtest::CRoomLogicAccess;
using roomtest::CRoomTest;

// The tests' two students. Start takes Ann as the own student unless told otherwise, so in the
// student-side tests she is the local user and Bo is somebody else.
const int kAnn = 2001;
const int kBo = 2002;

// One command the second-camera helper received, as the test reads it.
struct SHelperCommand {
    std::string type;
    int action = -1;
    // The -1 defaults match the fallback OnProcessMessage passes to IntAt, so a missing or
    // non-numeric value never compares equal to a real 0.
    int shareType = -1;
    // Coordinates fall back to 0 instead, so a command without an area equals ShareScreen(0) as
    // far as the rectangle goes.
    int left = 0, top = 0, right = 0, bottom = 0;

    // EXPECT_EQ on vectors of commands needs this. It compares every field, so a new field has to
    // be added here and in the printer below.
    bool operator==(const SHelperCommand& o) const
    {
        return type == o.type && action == o.action && shareType == o.shareType && left == o.left && top == o.top &&
            right == o.right && bottom == o.bottom;
    }
};

// GoogleTest finds this by the argument's namespace and uses it to print a mismatch as readable
// text instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const SHelperCommand& c)
{
    return out << c.type << "(action=" << c.action << " shareType=" << c.shareType << " " << c.left << "," << c.top
               << "," << c.right << "," << c.bottom << ")";
}

// Leaves shareType at -1 and the area at 0, which is what the parser leaves for any command other
// than ShareScreen.
SHelperCommand OpenCamera(int action) { return SHelperCommand{"OpenCamera", action}; }

// The default shareType is 0, not -1: a bare ShareScreen(0) therefore expects the helper to
// receive a numeric shareType of 0, and a message without that key would not match.
SHelperCommand ShareScreen(int action, int shareType = 0, int left = 0, int top = 0, int right = 0, int bottom = 0)
{
    return SHelperCommand{"ShareScreen", action, shareType, left, top, right, bottom};
}

int IntAt(const cJSON* object, const char* key, int fallback)
{
    // The cJSON lookup gives null for a null object or an absent key, and cJSON_IsNumber(null) is
    // false, so the fallback covers a missing cmdParam too.
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key);
    return cJSON_IsNumber(item) ? item->valueint : fallback;
}

// ---- an engine that records the calls the share operations make

class CShareEngine : public CNeutralEngine {
public:
    // Pull settings log into the same list as the engine's own calls, so the expectations can
    // check the order between "Pull ..." and "MuteVideo ..." entries.
    IRtcVideoPullSettings* GetVideoPullSettings() override { return &m_pull; }
    bool EnableLoopbackRecording(bool on) override { return _Add("Loopback " + std::to_string(on)); }
    bool BindRemoteVideoRender(const VideoCanvas& canvas) override
    {
        // Records whether a view was given, not which one: "Bind 6002 none mode 1" is stream 6002
        // being detached from its view.
        return _Add("Bind " + std::to_string(canvas.uid) + (canvas.view ? " view" : " none") + " mode " +
                    std::to_string(canvas.renderMode));
    }
    bool MuteRemoteVideo(uint32_t uid, bool mute) override
    {
        return _Add("MuteVideo " + std::to_string(uid) + " " + std::to_string(mute));
    }

private:
    CRecordingPull m_pull{calls};
};

// "<cmdType> key=value ..." in the order the parameters were written.
std::string Summarize(const std::string& text)
{
    // Text that does not parse is returned with a prefix, so a failed comparison shows what was
    // really sent.
    cJSON* root = cJSON_Parse(text.c_str());
    if (!root)
        return "unparsable: " + text;
    const cJSON* type = cJSON_GetObjectItemCaseSensitive(root, "cmdType");
    std::string line = cJSON_IsString(type) ? type->valuestring : "?";
    const cJSON* params = cJSON_GetObjectItemCaseSensitive(root, "cmdParam");
    const cJSON* item = nullptr;
    // The macro skips a null parent, so a message without parameters becomes its bare cmdType.
    // SentMessages relies on this when it compares its marker with plain "NotifyUserLogoff".
    cJSON_ArrayForEach(item, params)
    {
        line += std::string(" ") + item->string + "=";
        // Numbers are cut to whole ones, so 1 prints as "1" and not "1.000000". JSON true or false
        // shows as "non-number", which makes the expectations check that flags travel as 0 and 1.
        line += cJSON_IsNumber(item) ? std::to_string(static_cast<long long>(item->valuedouble)) : "non-number";
    }
    cJSON_Delete(root);
    return line;
}

// The helper's side of the pipe: collects what the classroom sends.
class CHelperEnd : public IProcessMessageCallBack {
public:
    bool OnProcessMessage(std::string text) override
    {
        // A text that does not parse is still recorded, with an empty type, so it turns up as an
        // unexpected command instead of vanishing.
        SHelperCommand command;
        if (cJSON* root = cJSON_Parse(text.c_str())) {
            const cJSON* type = cJSON_GetObjectItemCaseSensitive(root, "cmdType");
            command.type = cJSON_IsString(type) ? type->valuestring : "?";
            const cJSON* params = cJSON_GetObjectItemCaseSensitive(root, "cmdParam");
            command.action = IntAt(params, "action", -1);
            // Area and shareType are read for ShareScreen alone; any other command keeps the
            // defaults and so can equal OpenCamera(action).
            if (command.type == "ShareScreen") {
                command.shareType = IntAt(params, "shareType", -1);
                command.left = IntAt(params, "left", 0);
                command.top = IntAt(params, "top", 0);
                command.right = IntAt(params, "right", 0);
                command.bottom = IntAt(params, "bottom", 0);
            }
            cJSON_Delete(root);
        }
        // The test polls Commands() while the channel is delivering, so the list is touched under
        // the lock. Parsing is done before it is taken.
        std::lock_guard<std::mutex> guard(m_lock);
        m_commands.push_back(command);
        return true;
    }

    std::vector<SHelperCommand> Commands()
    {
        // Returns a copy, so the caller can go through it while further commands arrive.
        std::lock_guard<std::mutex> guard(m_lock);
        return m_commands;
    }

    void Clear()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_commands.clear();
    }

private:
    std::mutex m_lock;
    std::vector<SHelperCommand> m_commands;
};

// Fixture with both ends of the helper pipe and recorders for engine and signalling. A test calls
// Start before anything else; identity 1 makes the local user the teacher, 0 a student. Table
// tests call Start and TearDown once per case, and GoogleTest then runs TearDown once more after
// the loop, so TearDown has to cope with a fixture that is already torn down.
class ShareTest : public CRoomTest {
protected:
    // The controller for that identity, its second-camera channel on a pipe
    // pair whose other end is m_helper.
    SControlCenter* Start(int identity, int ownStudentUid = kAnn)
    {
        // The recording window outlives the controller, so events of the previous case are dropped
        // here.
        m_window.Clear();
        SControlCenter* center = CreateController(identity, ownStudentUid);
        if (!center)
            return nullptr;
        // An anonymous pipe carries data one way, so two are needed. Each is named after the side
        // that reads from it.
        HANDLE toClassroomRead = nullptr, toClassroomWrite = nullptr;
        HANDLE toHelperRead = nullptr, toHelperWrite = nullptr;
        EXPECT_TRUE(CreatePipe(&toClassroomRead, &toClassroomWrite, nullptr, 0));
        EXPECT_TRUE(CreatePipe(&toHelperRead, &toHelperWrite, nullptr, 0));
        // The read handle comes first, then the write handle. The classroom reads toClassroom and
        // writes toHelper; the helper's channel below gets the two opposite ends.
        EXPECT_TRUE(center->GetCamera2ProcessMessageMgr()->InitOnHandles(L"camera2", toClassroomRead, toHelperWrite));
        m_helper = std::make_shared<CHelperEnd>();
        m_helperChannel = std::make_shared<CProcessMessageMgr>();
        // Set before the channel is opened, so a receiver is in place for the very first command.
        m_helperChannel->SetCallBack(m_helper);
        EXPECT_TRUE(m_helperChannel->InitOnHandles(L"helper", toHelperRead, toClassroomWrite));
        m_commands = center->GetRoomUILogic();
        m_room = center->GetRoomModel();

        // A new engine for each Start, so no calls from an earlier case are left in its log.
        m_engine = std::make_shared<CShareEngine>();
        std::map<int, std::shared_ptr<IRtcHandlerFactory>> factories;
        // Registered under 1, the same value as the kind in the key below.
        factories[1] = std::make_shared<CEngineFactory>(m_engine);
        auto rtc = std::make_shared<CRtcHandlerMgr>(factories);
        RtcHandlerKey key;
        key.kind = 1;
        key.appId = L"rtc-app";
        EXPECT_EQ(0, rtc->Initialize(key, RtcLoginInfo()));
        rtc->SetReady(true);
        // The pointer has the type of a CRoomLogic member although it is named through
        // CRoomLogicAccess. That lets it be called on the controller's own room logic, which is
        // not a CRoomLogicAccess object, without a cast.
        void (CRoomLogic::*setManagers)(std::shared_ptr<CRtcHandlerMgr>, std::shared_ptr<CRtmHandlerMgr>) =
            &CRoomLogicAccess::_SetManagers;
        m_signal = std::make_shared<CRecordingSignal>();
        auto rtm = std::make_shared<CRtmHandlerMgr>();
        rtm->RegisterFactory(std::make_shared<CRecordingSignalFactory>(m_signal));
        SignalInfo info;
        info.type = 1;
        info.appId = L"rtm-app";
        info.channelId = "s42";
        info.uid = m_room->GetUid();
        EXPECT_EQ(0, rtm->Initialize(info.uid, {info}));
        // No login is run here, so the recording signal is put into the in-channel state by hand
        // before the manager is marked ready.
        m_signal->SetState(kSignalInChannel);
        rtm->SetReady(true);
        (center->GetRoomLogic()->*setManagers)(rtc, rtm);
        // Checks that the room logic really resolves to the recording engine; otherwise the engine
        // expectations would be reading the log of an object nobody calls.
        EXPECT_EQ(m_engine, center->GetRoomLogic()->GetRtcHandler());
        return center;
    }

    void TearDown() override
    {
        // Both channel ends are closed before the base class tears down the rest. The checks on
        // the instance and on m_helperChannel let this run a second time after a table test's own
        // call.
        if (SControlCenter* center = SControlCenter::GetInstance())
            center->GetCamera2ProcessMessageMgr()->Close();
        if (m_helperChannel)
            m_helperChannel->Close();
        m_helperChannel.reset();
        CRoomTest::TearDown();
    }

    // Every command the helper received up to now: a marker command is sent
    // behind them and waited for, so none is still on its way.
    std::vector<SHelperCommand> HelperCommands()
    {
        // The marker takes the same pipe as the share commands, and a pipe keeps order: once
        // JoinRtc is the last entry, everything sent earlier has arrived.
        SControlCenter::GetInstance()->GetCamera2HelperMsgMgr()->SendJoinRtc();
        EXPECT_TRUE(vanetest::WaitUntil(
            [&] {
                std::vector<SHelperCommand> got = m_helper->Commands();
                return !got.empty() && got.back().type == "JoinRtc";
            },
            20000));
        std::vector<SHelperCommand> got = m_helper->Commands();
        if (!got.empty())
            got.pop_back();
        // Emptied so that the next call returns just what was sent after this one. Tests with
        // several steps depend on it.
        m_helper->Clear();
        return got;
    }

    // ShareLeftArea and StartStudentShare take their area from the layout metrics, so setting it
    // here stands in for a real window layout.
    void SetShareArea(const RECT& area) { SControlCenter::GetInstance()->GetLayoutMetrics()->SetShareScreenRect(area); }

    StudentPtr Student(int uid) { return m_room->FindStudentByUid(uid); }
    // Signalling texts queued so far (the sender thread is not running).
    size_t Queued() { return SControlCenter::GetInstance()->GetRtmHandleMessageMgr()->GetQueuedCount(); }

    // Starts the signalling sender and returns every text it sent, once a
    // marker queued behind them has gone out.
    std::vector<std::string> SentMessages()
    {
        // Starting the sender drains the queue, so Queued() no longer counts a sequence after
        // this. The tests call it as their last step.
        CRtmHandleMessageMgr* signals = SControlCenter::GetInstance()->GetRtmHandleMessageMgr();
        EXPECT_TRUE(signals->Initialize());
        signals->NotifyUserLogoff();
        std::vector<std::string> lines;
        const bool marked = vanetest::WaitUntil(
            [&] {
                // Take empties the recorder, so texts are gathered in lines across the polls and
                // none is lost between two of them.
                for (const std::string& text : m_signal->texts.Take())
                    lines.push_back(Summarize(text));
                return !lines.empty() && lines.back() == "NotifyUserLogoff";
            },
            20000);
        EXPECT_TRUE(marked) << "the signalling sender never sent the marker";
        // The marker is removed only if it was seen; after a timeout the last line would be a real
        // text, and it stays visible in the failure.
        if (marked)
            lines.pop_back();
        return lines;
    }

    // Raw pointers obtained from the current controller; each Start replaces them, so they must
    // not be kept from one case to the next.
    CRoomUILogic* m_commands = nullptr;
    CRoomModel* m_room = nullptr;
    std::shared_ptr<CHelperEnd> m_helper;
    std::shared_ptr<CProcessMessageMgr> m_helperChannel;
    std::shared_ptr<CShareEngine> m_engine;
    std::shared_ptr<CRecordingSignal> m_signal;
};

// ---- the student share, teacher side

TEST_F(ShareTest, StudentShareFollowsTheTeachersCommands)
{
    // One command and its parameter. The toggle and the stop act on the share already in the
    // record, so their steps pass 0 as uid.
    struct SStep {
        unsigned id;
        int uid;
    };
    // Ending a share clears the three flags but keeps uid and target: after "119 ends" the record
    // still names Bo and target 1. Target is 0 for the second stream and 1 for the camera.
    struct SExpected {
        int uid;
        bool sharing, toTeacher, toAll;
        int target;
    };
    struct SCase {
        const char* name;
        std::vector<SStep> steps;
        SExpected share;
        size_t queued;  // signalling texts of the whole sequence
        std::vector<std::string> engine;  // the last step's engine calls: views shown, stopped
        std::vector<unsigned> posted;  // what the last step posted, in order
        bool ownStreamReset;  // the teacher's own second stream made room
    };
    // The case names use the command numbers: 84 is kScreen, 85 kCamera, 120 kToAll and 119 kStop.
    const unsigned kScreen = UICMD_CHANGE_STUDENT_SHARE_SCREEN, kCamera = UICMD_CHANGE_STUDENT_SHARE_CAMERA;
    const unsigned kToAll = UICMD_TOGGLE_STU_SHARE_TO_ALL, kStop = UICMD_STOP_STU_SHARE;
    // Ann streams as 6001 (camera) and 6002 (second stream), Bo as 6101 and 6102.
    const std::string kStopAnnScreen[] = {"Bind 6002 none mode 1", "MuteVideo 6002 1"};
    // A fresh start queues 3 texts and each later command that changes the share adds 1. So "84 A
    // then 84 B" gives 3 + 1 for the toggle + 1 for the move = 5: the move is one new record, not
    // a stop followed by a start. It also drops the show-to-all flag, which is why toAll is false
    // there.
    const SCase cases[] = {
        // Fresh start: reset own share (1 text), own high meter (1), the share record (1).
        {"84 starts",
         {{kScreen, kAnn}},
         {kAnn, true, true, false, 0},
         3,
         {"Loopback 0", "MuteVideo 6002 0"},
         {25, 26, 34, 118},
         true},
        {"84 twice ends",
         {{kScreen, kAnn}, {kScreen, kAnn}},
         {kAnn, false, false, false, 0},
         4,
         {"MuteVideo 6002 1", kStopAnnScreen[0], kStopAnnScreen[1]},
         {34, 34, 118},
         true},
        {"84 then 85 moves to the camera",
         {{kScreen, kAnn}, {kCamera, kAnn}},
         {kAnn, true, true, false, 1},
         4,
         {kStopAnnScreen[0], kStopAnnScreen[1], "Pull 7 6001", "MuteVideo 6001 1"},
         {34, 34, 34, 118},
         true},
        {"84 A then 84 B moves to B",
         {{kScreen, kAnn}, {kToAll, 0}, {kScreen, kBo}},
         {kBo, true, true, false, 0},
         5,
         {kStopAnnScreen[0], kStopAnnScreen[1], "MuteVideo 6102 0"},
         {34, 34, 118},
         true},
        {"120 shows to all",
         {{kScreen, kAnn}, {kToAll, 0}},
         {kAnn, true, true, true, 0},
         4,
         {"MuteVideo 6002 0"},
         {34, 118},
         true},
        {"120 twice back to the teacher",
         {{kScreen, kAnn}, {kToAll, 0}, {kToAll, 0}},
         {kAnn, true, true, false, 0},
         5,
         {"MuteVideo 6002 0"},
         {34, 118},
         true},
        {"120 without a share", {{kToAll, 0}}, {0, false, false, false, 0}, 0, {}, {}, false},
        {"119 ends",
         {{kCamera, kBo}, {kStop, 0}},
         {kBo, false, false, false, 1},
         4,
         {"Pull 7 6101", "MuteVideo 6101 1", "Pull 6 6101"},
         {34, 34, 34, 118},
         true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(Start(1), nullptr);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            // Window and engine logs are emptied just before the last step, so a one-step case is
            // checked from its very start. The signalling queue and the helper's commands are left
            // to add up over all steps.
            if (i + 1 == c.steps.size()) {
                m_window.Clear();
                m_engine->calls.Take();
            }
            EXPECT_EQ(0, m_commands->OnCommand(c.steps[i].id, c.steps[i].uid));
        }
        const StuShareState share = m_room->GetStuShareState();
        EXPECT_EQ(c.share.uid, share.GetUid());
        EXPECT_EQ(c.share.sharing, share.IsSharing());
        EXPECT_EQ(c.share.toTeacher, share.IsToTeacher());
        EXPECT_EQ(c.share.toAll, share.IsToAllStudent());
        EXPECT_EQ(c.share.target, share.GetTarget());
        EXPECT_EQ(c.queued, Queued());
        EXPECT_EQ(c.engine, m_engine->calls.Take());
        EXPECT_EQ(c.posted, m_window.Ids());
        for (const roomtest::SWindowEvent& event : m_window.Events())
            EXPECT_EQ(0, event.param);
        // These two stops come from the first step that starts a share. The helper's log covers
        // the whole sequence, so this also proves that later steps send the helper nothing more.
        std::vector<SHelperCommand> reset;
        if (c.ownStreamReset)
            reset = {ShareScreen(0), OpenCamera(0)};
        EXPECT_EQ(reset, HelperCommands());
        // Called by hand so that the next case builds its controller from scratch.
        TearDown();
    }
}

TEST_F(ShareTest, StudentShareRecordGoesToTheChannel)
{
    ASSERT_NE(Start(1), nullptr);
    m_commands->OnCommand(UICMD_CHANGE_STUDENT_SHARE_SCREEN, kAnn);
    m_commands->OnCommand(UICMD_TOGGLE_STU_SHARE_TO_ALL, 0);
    // Moving from Ann to Bo is announced by one record that names Bo, with toAllStudent back at 0;
    // no separate stop is sent for Ann.
    m_commands->OnCommand(UICMD_CHANGE_STUDENT_SHARE_CAMERA, kBo);
    m_commands->OnCommand(UICMD_STOP_STU_SHARE, 0);
    const std::vector<std::string> expected = {
        // The teacher's own screen share and high meter make room, announced as stopped.
        "ShareScreen action=0",
        "ControlHignMeter action=0",
        "ControlStuShareScreen uid=2001 action=1 toTeacher=1 toAllStudent=0 target=0",
        "ControlStuShareScreen uid=2001 action=1 toTeacher=1 toAllStudent=1 target=0",
        "ControlStuShareScreen uid=2002 action=1 toTeacher=1 toAllStudent=0 target=1",
        "ControlStuShareScreen uid=2002 action=0 toTeacher=0 toAllStudent=0 target=1",
    };
    EXPECT_EQ(expected, SentMessages());
}

TEST_F(ShareTest, OnlyTheTeacherStartsAStudentShare)
{
    // With a student as the local user both start commands must leave no trace: no share in the
    // record, no window event, no helper command.
    ASSERT_NE(Start(0, kAnn), nullptr);
    m_commands->OnCommand(UICMD_CHANGE_STUDENT_SHARE_SCREEN, kBo);
    m_commands->OnCommand(UICMD_CHANGE_STUDENT_SHARE_CAMERA, kBo);
    EXPECT_FALSE(m_room->GetStuShareState().IsSharing());
    EXPECT_TRUE(m_window.Events().empty());
    EXPECT_TRUE(HelperCommands().empty());
}

// ---- the teacher's high meter and screen share

TEST_F(ShareTest, HighMeterToggleOnTheTeacher)
{
    struct SCase {
        const char* name;
        bool dialogOpen;
        bool sharing;
        int presses;
        bool showAfter;
        std::vector<SHelperCommand> helper;
        // Here 26 goes with a high meter change and 25 with a screen share change; the order shows
        // which of them was handled first.
        std::vector<unsigned> posted;
    };
    const SCase cases[] = {
        {"off to on", false, false, 1, true, {OpenCamera(1)}, {26}},
        {"on and off again", false, false, 2, false, {OpenCamera(1), OpenCamera(0)}, {26, 26}},
        // Starting the high meter stops the running screen share first.
        // ... and the share's sub-mode falls back to 0 (the class mode change is posted).
        {"while the screen is shared", false, true, 1, true, {ShareScreen(0), OpenCamera(1)}, {107, 25, 26}},
        {"devices dialog open", true, true, 1, false, {}, {}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(Start(1), nullptr);
        TeacherPtr teacher = m_room->GetTeacher();
        ASSERT_NE(teacher, nullptr);
        // The share is set up directly in the model and not by a command, so the helper and window
        // logs hold only what the button presses cause.
        teacher->SetShareScreen(c.sharing);
        m_room->SetClassSubMode(c.sharing ? 2 : 0);
        m_room->SetDevicesDialogOpen(c.dialogOpen);
        for (int i = 0; i < c.presses; ++i)
            m_commands->OnCommand(UICMD_SHOW_CAMERA2, 0);
        EXPECT_EQ(c.showAfter, teacher->IsShowHighmeter());
        // The share survives only where the open dialog blocks the press. "While the screen is
        // shared" has sharing true and dialogOpen false, so false is expected and the sub-mode is
        // 0; "devices dialog open" has both true, so the share and sub-mode 2 remain.
        EXPECT_EQ(c.sharing && c.dialogOpen, teacher->IsShareScreen());
        EXPECT_EQ(c.sharing && c.dialogOpen ? 2 : 0, m_room->GetClassSubMode());
        EXPECT_EQ(c.helper, HelperCommands());
        EXPECT_EQ(c.posted, m_window.Ids());
        TearDown();
    }
}

TEST_F(ShareTest, HighMeterIsTheTeachersAlone)
{
    ASSERT_NE(Start(0, kAnn), nullptr);
    m_commands->OnCommand(UICMD_SHOW_CAMERA2, 0);
    EXPECT_FALSE(m_room->GetSelfStudent()->IsShowHighmeter());
    EXPECT_TRUE(HelperCommands().empty());
    EXPECT_TRUE(m_window.Events().empty());
}

TEST_F(ShareTest, StudentShowsTheTeachersSecondStreamWhileItRuns)
{
    ASSERT_NE(Start(0, kAnn), nullptr);
    TeacherPtr teacher = m_room->GetTeacher();
    // The command says which flag changed, but the result follows the teacher's flags: with either
    // one set stream 5002 is unmuted, with neither it is muted.
    struct SCase {
        unsigned id;
        bool highmeter, sharing;
        const char* call;  // the teacher's second stream is 5002
    };
    const SCase cases[] = {
        {UICMD_HIGHMETER_CONTROL, true, false, "MuteVideo 5002 0"},
        {UICMD_SHARE_SCREEN_CONTROL, false, true, "MuteVideo 5002 0"},
        {UICMD_HIGHMETER_CONTROL, false, false, "MuteVideo 5002 1"},
    };
    for (const SCase& c : cases) {
        teacher->SetShowHighmeter(c.highmeter);
        teacher->SetShareScreen(c.sharing);
        // All cases share one controller, so the window log is cleared for each; the engine log is
        // emptied by Take below.
        m_window.Clear();
        m_commands->OnCommand(c.id, 0);
        EXPECT_EQ(std::vector<std::string>({c.call}), m_engine->calls.Take());
        EXPECT_EQ(std::vector<unsigned>({UICMD_TEACHER_SECOND_STREAM_CHANGED}), m_window.Ids());
    }
}

TEST_F(ShareTest, ShareRequestsReachTheHelper)
{
    // The teacher's action comes from the record, the student's from the own flag. In both cases
    // shareType and the area are passed on from the record unchanged.
    struct SCase {
        const char* name;
        int identity;
        bool ownFlag;  // the own student's screen-share flag
        int recordAction;
        bool teacherHighmeter;
        std::vector<SHelperCommand> helper;
        std::vector<unsigned> posted;
    };
    const SCase cases[] = {
        {"teacher starts", 1, false, 1, false, {ShareScreen(1, 2, 10, 20, 810, 620)}, {25}},
        // Starting a screen share stops the running high meter.
        {"teacher starts over the high meter",
         1,
         false,
         1,
         true,
         {OpenCamera(0), ShareScreen(1, 2, 10, 20, 810, 620)},
         {26, 25}},
        {"teacher stops", 1, false, 0, false, {ShareScreen(0, 2, 10, 20, 810, 620)}, {25}},
        // A student shares when the teacher asked for it, whatever the record says.
        {"student asked, record says stop", 0, true, 0, false, {ShareScreen(1, 2, 10, 20, 810, 620)}, {25}},
        {"student not asked, record says start", 0, false, 1, false, {ShareScreen(0, 2, 10, 20, 810, 620)}, {25}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(Start(c.identity, kAnn), nullptr);
        // The starting state is written straight into the model, so it sends no commands of its
        // own.
        if (c.identity == 1)
            m_room->GetTeacher()->SetShowHighmeter(c.teacherHighmeter);
        else
            m_room->GetSelfStudent()->SetShareScreen(c.ownFlag);
        _ShareScrrenData* record = new _ShareScrrenData;  // freed by the command's handler
        record->action = c.recordAction;
        record->shareType = 2;
        record->left = 10;
        record->top = 20;
        record->right = 810;
        record->bottom = 620;
        // The pointer travels in the command's integer parameter; INT_PTR is as wide as a pointer,
        // so nothing is cut off in a 64-bit build.
        m_commands->OnCommand(UICMD_SHARE_SCREEN, reinterpret_cast<INT_PTR>(record));
        EXPECT_EQ(c.helper, HelperCommands());
        EXPECT_EQ(c.posted, m_window.Ids());
        // High meter and screen share exclude each other: the high meter must be off after every
        // teacher case, including the one that began with it on. "Teacher stops" has no share
        // running, so a single stop goes out, unlike in the ShareLeftArea test.
        if (c.identity == 1) {
            EXPECT_EQ(c.recordAction != 0, m_room->GetTeacher()->IsShareScreen());
            EXPECT_FALSE(m_room->GetTeacher()->IsShowHighmeter());
        }
        TearDown();
    }
}

TEST_F(ShareTest, ShareLeftAreaRefusesAnAreaOffTheScreen)
{
    ASSERT_NE(Start(1), nullptr);
    // Both areas are big enough, 808 x 600 = 484800 and 800 x 601 = 480800 pixels, so it is the
    // negative left or top that gets them refused.
    for (const RECT& area : {RECT{-8, 0, 800, 600}, RECT{0, -1, 800, 600}}) {
        SetShareArea(area);
        EXPECT_FALSE(m_commands->ShareLeftArea(true));
    }
    EXPECT_TRUE(m_window.Events().empty());
    EXPECT_FALSE(m_room->GetTeacher()->IsShareScreen());
    SetShareArea(RECT{0, 37, 1280, 760});
    // An accepted area goes out as shareType 1 with its four edges unchanged.
    EXPECT_TRUE(m_commands->ShareLeftArea(true));
    EXPECT_TRUE(m_room->GetTeacher()->IsShareScreen());
    EXPECT_TRUE(m_commands->ShareLeftArea(false));
    EXPECT_FALSE(m_room->GetTeacher()->IsShareScreen());
    // Stopping a running share resets it first, then stops: two stops.
    const std::vector<SHelperCommand> expected = {ShareScreen(1, 1, 0, 37, 1280, 760), ShareScreen(0), ShareScreen(0)};
    EXPECT_EQ(expected, HelperCommands());
}

// ---- a received student-share order on a student

// Guards two faults: a share that could not start left the own flag set,
// so every later order to share only repainted and never shared; and a
// camera share ended by the teacher left the screen shared.
TEST_F(ShareTest, StudentAppliesOrdersToShareAndToStop)
{
    ASSERT_NE(Start(0, kAnn), nullptr);
    StudentPtr self = m_room->GetSelfStudent();
    ASSERT_NE(self, nullptr);

    // No usable share area: nothing is shared and the flag goes back.
    SetShareArea(RECT{-100, 0, 700, 500});
    // A refused start posts 34 but not 25, and queues a result of 0 for the teacher, which is
    // checked at the end of the test because reading it starts the sender.
    m_commands->StartStudentShare(kAnn);
    EXPECT_FALSE(self->IsShareScreen());
    EXPECT_TRUE(HelperCommands().empty());
    EXPECT_EQ(std::vector<unsigned>({34}), m_window.Ids());

    // The next order shares the area, for the camera target as well.
    SetShareArea(RECT{0, 37, 960, 577});
    // The setters change the room's own record, the state a received order would leave. Target 1
    // is chosen to show that a camera order shares the screen area as well.
    m_room->GetStuShareState().SetUid(kAnn).SetSharing(true).SetTarget(1);
    m_window.Clear();
    m_commands->StartStudentShare(kAnn);
    EXPECT_TRUE(self->IsShareScreen());
    EXPECT_EQ(std::vector<SHelperCommand>({ShareScreen(1, 1, 0, 37, 960, 577)}), HelperCommands());
    EXPECT_EQ(std::vector<unsigned>({25, 34}), m_window.Ids());

    // The same order again only repaints.
    m_window.Clear();
    // The own flag is already set, so no second share command is sent, yet both window events are
    // posted again.
    m_commands->StartStudentShare(kAnn);
    EXPECT_TRUE(HelperCommands().empty());
    EXPECT_EQ(std::vector<unsigned>({25, 34}), m_window.Ids());

    // Stopped with the camera target: the screen share ends too.
    m_room->GetStuShareState().SetSharing(false);
    // The record still holds target 1 and has only its sharing flag cleared, so this covers
    // stopping with the camera target.
    m_commands->StopStudentShare(kAnn);
    EXPECT_FALSE(self->IsShareScreen());
    EXPECT_EQ(std::vector<SHelperCommand>({ShareScreen(0)}), HelperCommands());

    // Only the share that could not start was reported to the teacher.
    EXPECT_EQ(std::vector<std::string>({"ControlStuShareScreenResult uid=2001 result=0"}), SentMessages());
}

TEST_F(ShareTest, StudentSeesAnotherStudentsShare)
{
    ASSERT_NE(Start(0, kAnn), nullptr);
    // Target 0 means Bo's second stream, 6102, which is the stream that the engine calls below
    // unmute and later detach.
    m_room->GetStuShareState().SetUid(kBo).SetSharing(true).SetTarget(0);
    m_commands->StartStudentShare(kBo);
    EXPECT_TRUE(Student(kBo)->IsShareScreen());
    EXPECT_FALSE(m_room->GetSelfStudent()->IsShareScreen());
    EXPECT_EQ(std::vector<unsigned>({118, 34}), m_window.Ids());
    EXPECT_EQ(std::vector<std::string>({"MuteVideo 6102 0"}), m_engine->calls.Take());
    m_window.Clear();
    m_room->GetStuShareState().SetSharing(false);
    m_commands->StopStudentShare(kBo);
    EXPECT_FALSE(Student(kBo)->IsShareScreen());
    EXPECT_EQ(std::vector<unsigned>({34, 118}), m_window.Ids());
    // The stream is muted both before and after it is detached from its view; the expectation
    // fixes this exact sequence.
    const std::vector<std::string> stopped = {"MuteVideo 6102 1", "Bind 6102 none mode 1", "MuteVideo 6102 1"};
    EXPECT_EQ(stopped, m_engine->calls.Take());
    // An unknown student changes nothing.
    m_window.Clear();
    // No student has this uid, so the lookup finds nobody; neither the window nor the helper may
    // hear of it.
    m_commands->StopStudentShare(4242);
    EXPECT_TRUE(m_window.Events().empty());
    EXPECT_TRUE(HelperCommands().empty());
}

TEST_F(ShareTest, TeacherReportsAFailedStudentShare)
{
    // The resource name is "error_msg_" followed by the error id. The event carries the id without
    // that prefix, and its text is the string registered here.
    SOUI::SApplication::getSingleton().GetResProviderMgr().SetString(L"error_msg_student_sharescreen_failed",
                                                                     L"The student's screen cannot be shared");
    ASSERT_NE(Start(1), nullptr);
    // Set beforehand so that the check below shows the failure report clearing it.
    Student(kBo)->SetShareScreen(true);
    m_commands->OnStudentShareFailed(kBo);
    EXPECT_FALSE(Student(kBo)->IsShareScreen());
    const std::vector<roomtest::SWindowEvent> events = m_window.Events();
    // ASSERT, not EXPECT: the lines below index three events and would read past the end if there
    // were fewer.
    ASSERT_EQ(3u, events.size());
    EXPECT_EQ(UICMD_STU_SHARE_CHANGED, events[0].id);
    EXPECT_EQ(UICMD_STU_SHARE_VIDEO_CHANGED, events[1].id);
    EXPECT_EQ(UICMD_SHOW_ERROR, events[2].id);
    EXPECT_EQ(L"student_sharescreen_failed", events[2].errorId);
    EXPECT_EQ(L"The student's screen cannot be shared", events[2].text);
}

TEST(ShareArea, LargeEnoughIsMoreThan172800Pixels)
{
    EXPECT_FALSE(CRoomUILogic::IsShareAreaLargeEnough(RECT{0, 0, 480, 360}));  // exactly 172800
    // 481 x 360 = 173160, the first width above the limit at this height.
    EXPECT_TRUE(CRoomUILogic::IsShareAreaLargeEnough(RECT{0, 0, 481, 360}));
    // Width is -800 and height -600, and their product is +480000, so the sides have to be checked
    // before they are multiplied.
    EXPECT_FALSE(CRoomUILogic::IsShareAreaLargeEnough(RECT{800, 600, 0, 0}));  // inverted
    // 100000 x 100000 = 10000000000 does not fit in 32 bits, so the area needs a wider type.
    // Negative corners are no obstacle in this check; ShareLeftArea refuses them itself.
    EXPECT_TRUE(CRoomUILogic::IsShareAreaLargeEnough(RECT{-50000, -50000, 50000, 50000}));
}

}  // namespace
