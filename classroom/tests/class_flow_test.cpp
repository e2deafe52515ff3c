// The room commands for the local devices, the participants' device states,
// the class flow, the class mode and the participant notices, run through
// `CRoomUILogic::OnCommand` on a controller holding the sample class. The
// room logic gets a recording engine (through its audio/video manager) and
// a messaging manager whose one signal records the channel texts, so the
// signalling is seen as it leaves the sender thread, in order.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "roomvane/control_center.h"
#include "roomvane/login_logic.h"
#include "classroom/model/room_model.h"
#include "classroom/model/user_models.h"
#include "classroom/room/room_commands.h"
#include "classroom/room/room_logic.h"
#include "classroom/room/room_texts.h"
#include "classroom/signalling/signalling.h"
#include "classroom/tests/support/recording_media.h"
#include "classroom/tests/support/room_test_support.h"
#include "common/config_ini.h"
#include "media/rtc_contract.h"
#include "media/rtc_handler_mgr.h"
#include "media/rtm_contract.h"
#include "media/rtm_handler_mgr.h"
#include "platform/glog/glog_test_hooks.h"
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

// ---- a recording engine

std::string Flag(bool value) { return value ? "1" : "0"; }

// Records the calls that change what is sent or received; the rest answer
// neutrally.
class CFakeEngine : public CNeutralEngine {
public:
    // Push and pull settings are members of the engine, so the pointers handed out stay valid as
    // long as the engine does. Tests find "Pull 6 6001" in the same list as the mute calls because
    // the settings write to the engine's own log.
    IRtcVideoPushSettings* GetVideoPushSettings() override { return &m_push; }
    IRtcVideoPullSettings* GetVideoPullSettings() override { return &m_pull; }
    bool EnableLocalVideo(bool on) override { return _Add("EnableLocalVideo " + Flag(on)); }
    bool MuteLocalVideo(bool mute) override { return _Add("MuteLocalVideo " + Flag(mute)); }
    bool EnableLocalAudio(bool on) override { return _Add("EnableLocalAudio " + Flag(on)); }
    bool MuteLocalAudio(bool mute) override { return _Add("MuteLocalAudio " + Flag(mute)); }
    bool EnableLoopbackRecording(bool on) override { return _Add("EnableLoopbackRecording " + Flag(on)); }
    // Only the uid of the canvas is logged, so a test can tell whose stream was bound but not to
    // which view.
    bool BindRemoteVideoRender(const VideoCanvas& canvas) override
    {
        return _Add("BindRemoteVideoRender " + std::to_string(canvas.uid));
    }
    // The uid in these lines is the engine's number for a stream, not the class uid: muting Ann's
    // video logs "MuteRemoteVideo 6001 1", while the messages about her say uid=2001.
    bool MuteRemoteVideo(uint32_t uid, bool mute) override
    {
        return _Add("MuteRemoteVideo " + std::to_string(uid) + " " + Flag(mute));
    }
    bool MuteRemoteAudio(uint32_t uid, bool mute) override
    {
        return _Add("MuteRemoteAudio " + std::to_string(uid) + " " + Flag(mute));
    }
    bool MuteAllRemoteAudio(bool mute) override { return _Add("MuteAllRemoteAudio " + Flag(mute)); }
    bool MuteAllRemoteVideo(bool mute) override { return _Add("MuteAllRemoteVideo " + Flag(mute)); }

private:
    // Both recorders are given the log inherited from the base class, which is constructed before
    // these members. Sharing one log keeps the relative order of pulls and mutes, and the tests
    // compare that order.
    CRecordingPull m_pull{calls};
    CRecordingPush m_push{calls};
};

// "<cmdType> key=value ..." with the parameters in the order they were
// written: enough to compare a burst of messages line by line.
std::string Summarize(const std::string& text)
{
    // A text that does not parse comes back whole behind a prefix, so the failed comparison shows
    // what was really sent.
    cJSON* root = cJSON_Parse(text.c_str());
    if (!root)
        return "unparsable: " + text;
    std::string line;
    // A missing "cmdType" gives a null item, which cJSON_IsString answers with false, so the line
    // then starts with "?".
    const cJSON* type = cJSON_GetObjectItemCaseSensitive(root, "cmdType");
    line = cJSON_IsString(type) ? type->valuestring : "?";
    const cJSON* params = cJSON_GetObjectItemCaseSensitive(root, "cmdParam");
    const cJSON* item = nullptr;
    // The loop runs zero times when "cmdParam" is absent or empty. Such a message is reduced to
    // its bare type, as in "ReportInfoRequest", and the marker check in SentMessages relies on
    // this.
    cJSON_ArrayForEach(item, params)
    {
        line += std::string(" ") + item->string + "=";
        // cJSON keeps numbers as doubles, so the cast is what turns 2001.0 into "2001" and not
        // "2001.000000". A string or boolean parameter shows as "non-number" and fails the
        // comparison instead of passing unnoticed.
        line += cJSON_IsNumber(item) ? std::to_string(static_cast<long long>(item->valuedouble)) : "non-number";
    }
    // The key names and the type string belong to the parsed tree, so it is freed only after they
    // have been copied into the line.
    cJSON_Delete(root);
    return line;
}

// Each participant has two numbers. Commands, messages and window events carry the uid, such as
// 1001 or 2001, while engine calls carry the second one, such as 5001 or 6001. They must agree
// with the sample class that the controller is built from.
const int kTeacherUid = 1001;
const int kTeacherAuid = 5001;
const int kAnn = 2001;
const int kAnnAuid = 6001;
const int kBo = 2002;
const int kBoAuid = 6101;

// A test calls Enter, prepares the models, calls Settle, raises commands and then reads the three
// records: engine calls, sent messages and window events. Reading through the helpers empties the
// record, so each comparison covers only what happened since the last read. A test that needs a
// second controller calls TearDown itself before entering again.
class ClassFlowTest : public roomtest::CRoomTest {
protected:
    // A controller for the identity with its engine and its signalling
    // running; the class has started unless told otherwise.
    void Enter(int identity, int ownStudentUid = kAnn, bool classStarted = true)
    {
        // Fresh recorders for every Enter keep the calls of an earlier round in the same test out
        // of the next one.
        m_engine = std::make_shared<CFakeEngine>();
        m_signal = std::make_shared<CRecordingSignal>();
        m_center = CreateController(identity, ownStudentUid);
        // A fatal assertion leaves only Enter, not the test that called it. The test body goes on,
        // which is why SentMessages asks m_signalsRunning before it waits for anything.
        ASSERT_NE(m_center, nullptr);
        m_room = m_center->GetRoomModel();
        m_commands = m_center->GetRoomUILogic();
        m_signals = m_center->GetRtmHandleMessageMgr();
        CRoomLogic* logic = m_center->GetRoomLogic();
        ASSERT_TRUE(m_room && m_commands && m_signals && logic);
        // The flag is set straight on the model, without the class start command, so none of that
        // command's effects run during the set-up.
        m_room->SetClassStarted(classStarted);

        // The number under which the factory is stored has to equal key.kind below, since the key
        // selects the factory. Both are 1 here.
        std::map<int, std::shared_ptr<IRtcHandlerFactory>> factories;
        factories[1] = std::make_shared<CEngineFactory>(m_engine);
        auto rtc = std::make_shared<CRtcHandlerMgr>(factories);
        RtcHandlerKey key;
        key.kind = 1;
        key.appId = L"rtc-app";
        ASSERT_EQ(0, rtc->Initialize(key, RtcLoginInfo()));
        rtc->SetReady(true);

        auto rtm = std::make_shared<CRtmHandlerMgr>();
        rtm->RegisterFactory(std::make_shared<CRecordingSignalFactory>(m_signal));
        SignalInfo info;
        info.type = 1;
        info.appId = L"rtm-app";
        info.channelId = "s42";
        info.uid = m_room->GetUid();
        ASSERT_EQ(0, rtm->Initialize(info.uid, {info}));
        // The channel state is set by hand because no real login takes place. It is done before
        // the managers are handed over and the sender is started, so messages can leave from the
        // first command on.
        m_signal->SetState(kSignalInChannel);
        rtm->SetReady(true);

        // A pointer to an inherited member has the type of the class that declares it, even when
        // it is named through a derived class. So the function reached through CRoomLogicAccess
        // can be called on the controller's plain CRoomLogic object.
        void (CRoomLogic::*setManagers)(std::shared_ptr<CRtcHandlerMgr>, std::shared_ptr<CRtmHandlerMgr>) =
            &CRoomLogicAccess::_SetManagers;
        (logic->*setManagers)(rtc, rtm);
        // Everything the tests read from the engine log depends on this: if the room logic held
        // another engine, the log would stay empty and tests expecting no calls would pass for the
        // wrong reason.
        ASSERT_EQ(m_engine, logic->GetRtcHandler()) << "the room logic does not use the given managers";
        m_signalsRunning = m_signals->Initialize();
        ASSERT_TRUE(m_signalsRunning);
    }

    // Several tests call this between two rounds, and the test framework calls it once more at the
    // end, so it has to stand being run twice. The pointers are cleared and the signalling is
    // stopped only if it is still set. The sender is stopped first, before the base class takes
    // down what it works with.
    void TearDown() override
    {
        if (m_signals)
            m_signals->Uninitialize();
        m_signals = nullptr;
        m_signalsRunning = false;
        m_commands = nullptr;
        m_room = nullptr;
        m_center = nullptr;
        roomtest::CRoomTest::TearDown();
    }

    int Raise(unsigned id, INT_PTR param = 0) { return m_commands->OnCommand(id, param); }

    // Every message composed so far, once the sender thread has sent them
    // all: a marker goes last and everything before it is returned.
    std::vector<std::string> SentMessages()
    {
        // This text matches no expected message, so a failed set-up shows up at once instead of
        // after the full wait.
        if (!m_signalsRunning)
            return {"signalling not running"};
        // The marker is queued behind the messages under test. As the sender keeps their order,
        // its arrival shows that the earlier ones are out, which also lets a test state that
        // nothing was sent.
        m_signals->NotifyUserLogoff();
        std::vector<std::string> lines;
        // The condition is tried repeatedly and each try takes away what has arrived, so the lines
        // are gathered outside the lambda. A burst of three messages may come in as one and then
        // two, and still ends up complete and in order.
        bool marked = vanetest::WaitUntil(
            [&] {
                for (const std::string& text : m_signal->texts.Take())
                    lines.push_back(Summarize(text));
                return !lines.empty() && lines.back() == "NotifyUserLogoff";
            },
            15000);
        EXPECT_TRUE(marked) << "the signalling sender never sent the marker";
        // After a timeout there is no marker at the end, so nothing is removed and the caller sees
        // the lines that did arrive.
        if (marked)
            lines.pop_back();
        return lines;
    }

    // There is no waiting here, unlike for the messages: a test reads the log right after Raise,
    // so the engine calls are expected to have been made by the time the command returns.
    std::vector<std::string> EngineCalls() { return m_engine->calls.Take(); }

    // What reached the window, as "id" or "id:param" for a non-zero
    // parameter; posts and sends alike.
    std::vector<std::string> WindowEvents()
    {
        std::vector<std::string> events;
        // An event with id 16 and no parameter becomes "16", while id 92 with parameter 1001
        // becomes "92:1001". The text of an event is dropped, so tests that check a toast read
        // m_window.Events() first and call this afterwards, since it clears the window.
        for (const roomtest::SWindowEvent& event : m_window.Events())
            events.push_back(std::to_string(event.id) + (event.param ? ":" + std::to_string(event.param) : ""));
        m_window.Clear();
        return events;
    }

    // Forgets what the set-up produced.
    void Settle()
    {
        // Reading the messages first waits until the sender has worked off its queue. Without
        // that, a message from the preparation could still arrive after the clearing and be
        // counted as an answer to the command under test.
        SentMessages();
        EngineCalls();
        m_window.Clear();
    }

    // These raw pointers are borrowed: the fixture never deletes them, and the models and managers
    // come from the controller. They are valid from Enter until TearDown, so a test must fetch its
    // teacher and student objects again after each Enter.
    SControlCenter* m_center = nullptr;
    CRoomModel* m_room = nullptr;
    CRoomUILogic* m_commands = nullptr;
    CRtmHandleMessageMgr* m_signals = nullptr;
    bool m_signalsRunning = false;
    std::shared_ptr<CFakeEngine> m_engine = std::make_shared<CFakeEngine>();
    std::shared_ptr<CRecordingSignal> m_signal = std::make_shared<CRecordingSignal>();
};

typedef std::vector<std::string> Lines;

// ---- local devices

TEST_F(ClassFlowTest, SwitchingTheOwnDevicesFollowsTheRoleRule)
{
    // The teacher toggles from the state the engine last reported; a student
    // follows the teacher's allowance, whatever its state. The class runs,
    // so the engine mutes follow the decision.
    struct SCase {
        const char* name;
        int identity;
        unsigned command;
        int reportedState;
        bool allowed;  // the own student's allowance (students only)
        Lines engine;
        Lines messages;
        bool enabledAfter;  // the teacher's flag (teacher only)
    };
    // clang-format off
    const SCase cases[] = {
        {"teacher mic open closes", 1, UICMD_SWITCH_LOCAL_MICPHONE, kDeviceOpen, false,
         {"MuteLocalAudio 1"}, {"MicphoneState uid=1001 result=0"}, false},
        {"teacher mic closed opens", 1, UICMD_SWITCH_LOCAL_MICPHONE, kDeviceClosed, false,
         {"MuteLocalAudio 0"}, {"MicphoneState uid=1001 result=1"}, true},
        {"teacher mic other state opens", 1, UICMD_SWITCH_LOCAL_MICPHONE, 0, false,
         {"MuteLocalAudio 0"}, {"MicphoneState uid=1001 result=1"}, true},
        {"teacher camera open closes", 1, UICMD_SWITCH_LOCAL_CAMERA, kDeviceOpen, false,
         {"MuteLocalVideo 1", "EnableLocalVideo 0"}, {"CameraState uid=1001 result=0"}, false},
        {"teacher camera closed opens", 1, UICMD_SWITCH_LOCAL_CAMERA, kDeviceClosed, false,
         {"MuteLocalVideo 0", "EnableLocalVideo 1"}, {"CameraState uid=1001 result=1"}, true},
        {"student mic not allowed stays closed", 0, UICMD_SWITCH_LOCAL_MICPHONE, kDeviceClosed, false,
         {"MuteLocalAudio 1"}, {"MicphoneState uid=2001 result=0"}, false},
        {"student mic open but not allowed closes", 0, UICMD_SWITCH_LOCAL_MICPHONE, kDeviceOpen, false,
         {"MuteLocalAudio 1"}, {"MicphoneState uid=2001 result=0"}, false},
        {"student mic allowed opens", 0, UICMD_SWITCH_LOCAL_MICPHONE, kDeviceClosed, true,
         {"MuteLocalAudio 0"}, {"MicphoneState uid=2001 result=1"}, false},
        {"student mic allowed stays open", 0, UICMD_SWITCH_LOCAL_MICPHONE, kDeviceOpen, true,
         {"MuteLocalAudio 0"}, {"MicphoneState uid=2001 result=1"}, false},
        // A student's own camera report also goes through the remote-video
        // rule for students, its own stream included.
        {"student camera not allowed closes", 0, UICMD_SWITCH_LOCAL_CAMERA, kDeviceOpen, false,
         {"MuteLocalVideo 1", "EnableLocalVideo 0", "MuteRemoteVideo 6001 1"},
         {"CameraState uid=2001 result=0"}, false},
        {"student camera allowed opens", 0, UICMD_SWITCH_LOCAL_CAMERA, kDeviceClosed, true,
         {"MuteLocalVideo 0", "EnableLocalVideo 1", "Pull 6 6001", "MuteRemoteVideo 6001 0"},
         {"CameraState uid=2001 result=1"}, false},
    };
    // clang-format on
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own controller and is taken down at the end of the loop body, so a
        // flag or state changed by one row cannot influence the next.
        Enter(c.identity);
        bool microphone = c.command == UICMD_SWITCH_LOCAL_MICPHONE;
        TeacherPtr teacher = m_room->GetTeacher();
        StudentPtr self = m_room->GetSelfStudent();
        if (c.identity == 1) {
            microphone ? teacher->SetMicphoneState(c.reportedState) : teacher->SetCameraState(c.reportedState);
        } else {
            ASSERT_NE(self, nullptr);
            microphone ? self->SetMicphoneState(c.reportedState) : self->SetCameraState(c.reportedState);
            microphone ? self->SetMicphoneEnabled(c.allowed) : self->SetCameraEnabled(c.allowed);
        }
        Settle();

        // The 7 is nobody's uid. The expected messages still name 1001 or 2001, which shows that
        // the switch acts on the own participant whatever the parameter is. For the teacher with
        // an open microphone the result is a mute, result=0 and a cleared flag; with state 0 or
        // closed it is the reverse.
        EXPECT_EQ(0, Raise(c.command, 7));
        EXPECT_EQ(c.engine, EngineCalls());
        EXPECT_EQ(c.messages, SentMessages());
        if (c.identity == 1) {
            EXPECT_EQ(c.enabledAfter, microphone ? teacher->IsMicphoneEnabled() : teacher->IsCameraEnabled());
        } else {  // the allowance is the teacher's, never changed here
            EXPECT_EQ(c.allowed, microphone ? self->IsMicphoneEnabled() : self->IsCameraEnabled());
        }
        // Opening or closing the camera refreshes the teacher's video.
        Lines window = WindowEvents();
        // The event is searched for and not compared as a whole list, because the camera switch
        // also posts other events.
        if (!microphone) {
            EXPECT_NE(std::find(window.begin(), window.end(), "16"), window.end());
        }
        TearDown();
    }
}

TEST_F(ClassFlowTest, TeacherMicrophoneBeforeTheClassStaysMutedAndUnannounced)
{
    // With the class not started, the closed microphone toggles to enabled and open in the model,
    // yet the engine is told to mute and no message goes out. The model thus keeps the teacher's
    // choice while nobody hears anything.
    Enter(1, kAnn, false);
    m_room->GetTeacher()->SetMicphoneState(kDeviceClosed);
    Settle();
    Raise(UICMD_SWITCH_LOCAL_MICPHONE, kTeacherUid);
    EXPECT_EQ(Lines{"MuteLocalAudio 1"}, EngineCalls());
    EXPECT_EQ(Lines{}, SentMessages());
    EXPECT_TRUE(m_room->GetTeacher()->IsMicphoneEnabled());
    EXPECT_TRUE(m_room->GetTeacher()->IsMicphoneOpen());
}

TEST_F(ClassFlowTest, OwnDeviceSwitchesDoNothingWhileTheDevicesDialogIsOpen)
{
    for (int identity : {1, 0}) {
        SCOPED_TRACE(identity);
        Enter(identity);
        // The own student is null on the teacher's side, so this block runs only for the student.
        // It grants both allowances, as otherwise a switch could not have opened anything and the
        // empty lists below would say less.
        if (StudentPtr self = m_room->GetSelfStudent()) {
            self->SetMicphoneEnabled(true);
            self->SetCameraEnabled(true);
        }
        m_room->SetDevicesDialogOpen(true);
        Settle();
        Raise(UICMD_SWITCH_LOCAL_MICPHONE, 0);
        Raise(UICMD_SWITCH_LOCAL_CAMERA, 0);
        EXPECT_EQ(Lines{}, EngineCalls());
        EXPECT_EQ(Lines{}, SentMessages());
        EXPECT_EQ(Lines{}, WindowEvents());
        // The teacher's flags are still as Enter left them, for both identities: the microphone
        // not enabled and the camera enabled.
        EXPECT_FALSE(m_room->GetTeacher()->IsMicphoneEnabled());
        EXPECT_TRUE(m_room->GetTeacher()->IsCameraEnabled());
        TearDown();
    }
}

// ---- the teacher's allowances

TEST_F(ClassFlowTest, StudentAllowancesToggleAgainstTheReportedStates)
{
    Enter(1);
    StudentPtr ann = m_room->FindStudentByUid(kAnn);
    ann->SetMicphoneState(kDeviceOpen);
    ann->SetCameraState(kDeviceClosed);
    // The camera allowance is withdrawn first because the sample class starts with it granted.
    // Only then does the later check for true prove that the command changed it.
    ann->SetCameraEnabled(false);
    Settle();

    Raise(UICMD_CHANGE_STUDENT_MICPHONE, kAnn);  // open -> forbidden
    Raise(UICMD_CHANGE_STUDENT_CAMERA, kAnn);  // closed -> allowed
    // An unknown uid is dropped without a message. The expected list therefore holds two lines for
    // four commands.
    Raise(UICMD_CHANGE_STUDENT_CAMERA, 4242);  // nobody
    Raise(UICMD_CHANGE_STUDENT_MICPHONE, 4242);
    EXPECT_EQ((Lines{"ControlMicphone uid=2001 action=0", "ControlCamera uid=2001 action=1"}), SentMessages());
    EXPECT_FALSE(ann->IsMicphoneEnabled());
    EXPECT_TRUE(ann->IsCameraEnabled());
    // Changing an allowance alters the model and sends a message, but it posts nothing to the
    // window.
    EXPECT_EQ(Lines{}, WindowEvents());
}

TEST_F(ClassFlowTest, AllStudentsMicrophonesGoInOneMessageToAll)
{
    Enter(1);
    SOUI::SApplication::getSingleton().GetResProviderMgr().SetString(L"live_toast_all_micphone_closed",
                                                                     L"All microphones off");
    // Ann is in the channel, Bo is not.
    m_room->GetRtcUser(kAnnAuid)->SetInChannel(true);
    m_room->FindStudentByUid(kAnn)->SetMicphoneEnabled(true);
    m_room->FindStudentByUid(kBo)->SetMicphoneEnabled(true);
    Settle();

    Raise(UICMD_CLOSE_ALL_STUDENTS_MICPHONE);
    // Only the flag of a student who is in the channel is changed here. Bo keeps his, although the
    // message itself is addressed to everybody.
    EXPECT_FALSE(m_room->FindStudentByUid(kAnn)->IsMicphoneEnabled());
    EXPECT_TRUE(m_room->FindStudentByUid(kBo)->IsMicphoneEnabled());
    // No "uid": the message is for every student.
    EXPECT_EQ(Lines{"ControlMicphone action=0"}, SentMessages());
    std::vector<roomtest::SWindowEvent> events = m_window.Events();
    // The size is asserted before the first element is used, and it also shows that the toast is
    // the only event the command causes.
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(UICMD_SHOW_TOAST, events[0].id);
    EXPECT_EQ(L"All microphones off", events[0].text);
    m_window.Clear();

    Raise(UICMD_OPEN_ALL_STUDENTS_MICPHONE);
    EXPECT_TRUE(m_room->FindStudentByUid(kAnn)->IsMicphoneEnabled());
    EXPECT_EQ(Lines{"ControlMicphone action=1"}, SentMessages());
}

// ---- the devices dialog

TEST_F(ClassFlowTest, ClosingAndReopeningTheDevicesRestoresWhatWasOn)
{
    Enter(1);
    TeacherPtr teacher = m_room->GetTeacher();
    teacher->SetCameraEnabled(true);
    teacher->SetMicphoneEnabled(true);
    teacher->SetShowHighmeter(true);
    Settle();

    Raise(UICMD_CLOSE_LOCAL_DEVICES);
    // Closing goes camera, microphone, high meter. The high meter appears in the messages and in
    // the window events but causes no engine call.
    EXPECT_EQ((Lines{"MuteLocalVideo 1", "EnableLocalVideo 0", "MuteLocalAudio 1"}), EngineCalls());
    EXPECT_EQ((Lines{"CameraState uid=1001 result=0", "MicphoneState uid=1001 result=0", "ControlHignMeter action=0"}),
              SentMessages());
    EXPECT_EQ((Lines{"92:1001", "16", "93:1001", "26"}), WindowEvents());
    // The flags stay, so the reopening knows what to restore.
    EXPECT_TRUE(teacher->IsCameraEnabled() && teacher->IsMicphoneEnabled() && teacher->IsShowHighmeter());

    // The saved choice reaches the models between the two.
    if (std::shared_ptr<CConfigIni> config = m_center->GetLoginLogic()->GetDeviceConfig()) {
        // The three saved devices go to three models, the second camera to the high meter's. The
        // settings hold narrow strings and the models wide ones, so "cam-B" has to come back as
        // L"cam-B".
        config->SetCameraDev("cam-B");
        config->SetCamera2Dev("cam-C");
        config->SetMicphoneDev("mic-B");
        // The pause is cut to one millisecond so that applying the devices does not slow the test
        // down.
        m_commands->SetApplyDevicesPauseMs(1);
        Raise(UICMD_APPLY_DEVICES);
        EXPECT_EQ(L"cam-B", m_room->GetCameraModel()->GetCurrentDevice());
        EXPECT_EQ(L"cam-C", m_room->GetHighmeterModel()->GetCurrentDevice());
        EXPECT_EQ(L"mic-B", m_room->GetMicphoneModel()->GetCurrentDevice());
    } else {
        // Without the settings object the models keep their devices.
        Raise(UICMD_APPLY_DEVICES);
        EXPECT_EQ(L"", m_room->GetCameraModel()->GetCurrentDevice());
    }

    Raise(UICMD_REOPEN_LOCAL_DEVICES);
    // Reopening works in the opposite order, microphone before camera. The high meter's message
    // goes out first, although its window event, 26, comes last.
    EXPECT_EQ((Lines{"MuteLocalAudio 0", "MuteLocalVideo 0", "EnableLocalVideo 1"}), EngineCalls());
    EXPECT_EQ((Lines{"ControlHignMeter action=1", "MicphoneState uid=1001 result=1", "CameraState uid=1001 result=1"}),
              SentMessages());
    EXPECT_EQ((Lines{"93:1001", "16", "92:1001", "16", "26"}), WindowEvents());
    // No device report is raised in this test, so the open states come from the reopening itself.
    EXPECT_TRUE(teacher->IsMicphoneOpen() && teacher->IsCameraOpen());

    // Without the high meter nothing announces it.
    teacher->SetShowHighmeter(false);
    Raise(UICMD_CLOSE_LOCAL_DEVICES);
    Lines closed = WindowEvents();
    EXPECT_EQ(std::find(closed.begin(), closed.end(), "26"), closed.end());
}

// ---- participants' device states

TEST_F(ClassFlowTest, VolumeAndQualityAreRoutedByUid)
{
    Enter(0);
    Settle();
    struct SCase {
        unsigned raised;
        int uid;
        const char* posted;
    };
    // The uid decides, not the command that was raised: the teacher's volume command with Ann's
    // uid is posted as 98:2001. A uid that is not the teacher's counts as a student's, even 4242,
    // which belongs to nobody.
    const SCase cases[] = {
        {UICMD_TEACHER_AUDIO_VOLUME, kAnn, "98:2001"},        {UICMD_STUDENT_AUDIO_VOLUME, kTeacherUid, "94:1001"},
        {UICMD_TEACHER_AUDIO_VOLUME, kTeacherUid, "94:1001"}, {UICMD_STUDENT_AUDIO_VOLUME, 4242, "98:4242"},
        {UICMD_TEACHER_NETWORK_QUALITY, kBo, "99:2002"},      {UICMD_STUDENT_NETWORK_QUALITY, kTeacherUid, "95:1001"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.posted);
        Raise(c.raised, c.uid);
        EXPECT_EQ(Lines{c.posted}, WindowEvents());
    }
}

TEST_F(ClassFlowTest, MicrophoneReportsSteerTheRemoteAudio)
{
    struct SCase {
        const char* name;
        int identity;
        int uid;
        int state;
        Lines engine;
        const char* posted;
    };
    // The same report has different effects on each side. When Bo closes his microphone, another
    // student's engine gets "MuteRemoteAudio 6101 1", but for Ann's closed microphone the
    // teacher's engine gets nothing. A participant's report about itself never touches the remote
    // audio. The window is told in every row.
    const SCase cases[] = {
        // The teacher never mutes a student for a closed report.
        {"teacher, student closed", 1, kAnn, kDeviceClosed, {}, "97:2001"},
        {"teacher, student open", 1, kAnn, kDeviceOpen, {"MuteRemoteAudio 6001 0"}, "97:2001"},
        {"teacher, own report", 1, kTeacherUid, kDeviceOpen, {}, "93:1001"},
        {"student, teacher closed", 0, kTeacherUid, kDeviceClosed, {"MuteRemoteAudio 5001 1"}, "93:1001"},
        {"student, other student open", 0, kBo, kDeviceOpen, {"MuteRemoteAudio 6101 0"}, "97:2002"},
        {"student, other student closed", 0, kBo, kDeviceClosed, {"MuteRemoteAudio 6101 1"}, "97:2002"},
        {"student, itself", 0, kAnn, kDeviceOpen, {}, "97:2001"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        Enter(c.identity);
        // The command carries only a uid, so the state has to be in the model before it is raised.
        if (c.uid == kTeacherUid)
            m_room->GetTeacher()->SetMicphoneState(c.state);
        else
            m_room->FindStudentByUid(c.uid)->SetMicphoneState(c.state);
        Settle();
        Raise(c.uid == kTeacherUid ? UICMD_TEACHER_MICPHONE_STATE : UICMD_STUDENT_MICPHONE_STATE, c.uid);
        EXPECT_EQ(c.engine, EngineCalls());
        EXPECT_EQ(Lines{c.posted}, WindowEvents());
        TearDown();
    }
}

TEST_F(ClassFlowTest, CameraReportsSteerTheRemoteVideo)
{
    struct SCase {
        const char* name;
        int identity;
        bool started;
        int uid;
        int state;
        bool sharedToTeacher;  // the student shows its camera to the teacher
        Lines engine;
        const char* posted;
    };
    // An open camera is pulled before it is unmuted, and a closed one is only muted. The teacher
    // leaves student streams alone until the class runs, whereas a student already takes the
    // teacher's video before that. A camera shared to the teacher is unmuted without a new pull.
    const SCase cases[] = {
        {"teacher before the class", 1, false, kAnn, kDeviceOpen, false, {}, "96:2001"},
        {"teacher, student open",
         1,
         true,
         kAnn,
         kDeviceOpen,
         false,
         {"Pull 6 6001", "MuteRemoteVideo 6001 0"},
         "96:2001"},
        {"teacher, shared camera keeps its view",
         1,
         true,
         kAnn,
         kDeviceOpen,
         true,
         {"MuteRemoteVideo 6001 0"},
         "96:2001"},
        {"teacher, student closed", 1, true, kAnn, kDeviceClosed, false, {"MuteRemoteVideo 6001 1"}, "96:2001"},
        {"student, teacher open",
         0,
         false,
         kTeacherUid,
         kDeviceOpen,
         false,
         {"Pull 0 5001", "MuteRemoteVideo 5001 0"},
         "92:1001"},
        {"student, other student closed", 0, true, kBo, kDeviceClosed, false, {"MuteRemoteVideo 6101 1"}, "96:2002"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        Enter(c.identity, kAnn, c.started);
        if (c.uid == kTeacherUid)
            m_room->GetTeacher()->SetCameraState(c.state);
        else
            m_room->FindStudentByUid(c.uid)->SetCameraState(c.state);
        // The setters can be chained because each returns the share state. It is filled before
        // Settle, so only the camera report is measured.
        if (c.sharedToTeacher)
            m_room->GetStuShareState().SetUid(c.uid).SetSharing(true).SetTarget(1).SetToTeacher(true);
        Settle();
        Raise(c.uid == kTeacherUid ? UICMD_TEACHER_CAMERA_STATE : UICMD_STUDENT_CAMERA_STATE, c.uid);
        EXPECT_EQ(c.engine, EngineCalls());
        EXPECT_EQ(Lines{c.posted}, WindowEvents());
        TearDown();
    }
}

TEST_F(ClassFlowTest, DeviceStateLogLinesAreUtf8WithTheFullWidthColon)
{
    Enter(0);
    TeacherPtr teacher = m_room->GetTeacher();
    teacher->SetMicphoneState(kDeviceOpen);
    StudentPtr bo = m_room->FindStudentByUid(kBo);
    bo->SetName(L"\u5b89");
    Settle();
    // Capturing starts after Settle, which keeps the log lines of the set-up out of the result.
    GLogTest::StartCapture();
    Raise(UICMD_TEACHER_MICPHONE_STATE, kTeacherUid);
    Raise(UICMD_STUDENT_MICPHONE_STATE, kBo);
    Raise(UICMD_TEACHER_CAMERA_STATE, kTeacherUid);
    Raise(UICMD_STUDENT_CAMERA_STATE, kBo);
    std::vector<std::string> logged = GLogTest::TakeCaptured();
    GLogTest::StopCapture();
    // The colon U+FF1A is EF BC 9A in UTF-8 and the name U+5B89 is E5 AE 89. A hex escape takes in
    // every hex digit that follows, so "\x9ATeacher" works only because T is not one. A name
    // starting with A to F would need the literal split after the escape. The two spaces after
    // "CameraState" are part of the logged text.
    const char* expected[] = {
        "MicphoneState Changed (teacher\xEF\xBC\x9ATeacher): uid=1001, rtcuid=5001, true",
        "MicphoneState Changed (student\xEF\xBC\x9A\xE5\xAE\x89): uid=2002, rtcuid=6101, false",
        "CameraState  Changed (teacher\xEF\xBC\x9ATeacher): uid=1001, rtcuid=5001, false",
        "CameraState  Changed (student\xEF\xBC\x9A\xE5\xAE\x89): uid=2002, rtcuid=6101, false",
    };
    for (const char* line : expected)
        EXPECT_NE(std::find(logged.begin(), logged.end(), line), logged.end()) << line;
}

// ---- class flow and participants

TEST_F(ClassFlowTest, StudentEnteringTheTeachersClassGetsTheClassState)
{
    SOUI::SApplication::getSingleton().GetResProviderMgr().SetString(L"live_toast_student_enterclassroom",
                                                                     L"%s entered (100%%)");
    // Started: the whole class state, in this order, then the info request.
    Enter(1);
    TeacherPtr teacher = m_room->GetTeacher();
    teacher->SetCameraState(kDeviceOpen);
    teacher->SetShareScreen(true);  // asked for, not yet reported running
    m_room->FindStudentByUid(kAnn)->SetMicphoneEnabled(true);
    Settle();
    // Each line sent reflects a value prepared above or a default: the open camera gives result=1,
    // the untouched microphone result=0, and Ann's granted microphone action=1.
    Raise(UICMD_STUDENT_ENTERED, kAnn);
    EXPECT_EQ((Lines{"ControlCourse action=1", "NotifyClassMode mode=0 submode=0", "ControlHignMeter action=0",
                     "ShareScreen action=0", "ControlMicphone uid=2001 action=1", "ControlCamera uid=2001 action=1",
                     "CameraState uid=1001 result=1", "MicphoneState uid=1001 result=0", "ReportInfoRequest"}),
              SentMessages());
    // The events are read here for the toast's text, before WindowEvents drops the texts and
    // clears the list.
    std::vector<roomtest::SWindowEvent> events = m_window.Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(L"Ann entered (100%)", events[0].text);
    EXPECT_EQ((Lines{"52", "35", "17:2001", "34"}), WindowEvents());
    TearDown();

    // Not started: only the info request besides the toast.
    Enter(1, kAnn, false);
    Settle();
    Raise(UICMD_STUDENT_ENTERED, kBo);
    // Compared with the running class, the event 35 is missing as well, while the toast, the
    // student's own event and the closing 34 remain.
    EXPECT_EQ(Lines{"ReportInfoRequest"}, SentMessages());
    EXPECT_EQ((Lines{"52", "17:2002", "34"}), WindowEvents());

    // Somebody the class does not know: no toast, nothing sent.
    Raise(UICMD_STUDENT_ENTERED, 4242);
    EXPECT_EQ(Lines{}, SentMessages());
    EXPECT_EQ(Lines{"34"}, WindowEvents());
}

TEST_F(ClassFlowTest, ToastNamesAreNeverReadAsFormats)
{
    // A name from the server holding printf directives shows literally
    // (used as a format it would read missing arguments, and "%n" writes).
    SOUI::SApplication::getSingleton().GetResProviderMgr().SetString(L"live_toast_student_leaveclassroom", L"%s left");
    Enter(1, kAnn, false);
    // With the format "%s left" the result must be "%s%n%d left": the name is inserted as plain
    // text and not scanned again.
    m_room->FindStudentByUid(kBo)->SetName(L"%s%n%d");
    Settle();
    Raise(UICMD_STUDENT_LEFT, kBo);
    std::vector<roomtest::SWindowEvent> events = m_window.Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(UICMD_SHOW_TOAST, events[0].id);
    EXPECT_EQ(L"%s%n%d left", events[0].text);
}

TEST(ToastText, TheNameFillsTheOnePlaceholder)
{
    struct SCase {
        const wchar_t* format;
        const wchar_t* name;
        const wchar_t* expected;
    };
    // "%s", "%ls" and "%S" all count as the placeholder, and "%%" becomes a single percent sign.
    // Other directives are copied as they are: in "%d%s" the "%d" stays and "%s" becomes the name
    // "%n", which gives "%d%n".
    const SCase cases[] = {
        {L"%s entered", L"Ann", L"Ann entered"},
        {L"%ls entered", L"Ann", L"Ann entered"},
        {L"100%% sure %S", L"Bo", L"100% sure Bo"},
        {L"%s and %s", L"Ann", L"Ann and %s"},  // one name, one placeholder
        {L"%d%s", L"%n", L"%d%n"},  // nothing but the placeholder is read
        {L"no placeholder", L"Ann", L"no placeholder"},
        {L"trailing %", L"Ann", L"trailing %"},
        {L"", L"Ann", L""},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(c.expected, roomflow::FormatOneString(c.format, c.name)) << c.format;
}

TEST_F(ClassFlowTest, StudentEnteringAnotherStudentsClassGetsItsDeviceStates)
{
    Enter(0);
    StudentPtr self = m_room->GetSelfStudent();
    self->SetCameraState(kDeviceOpen);
    Settle();
    Raise(UICMD_STUDENT_ENTERED, kBo);
    // The student answers a newcomer with its own two states, so the messages carry 2001 and not
    // Bo's uid. The window events 96 and 97 are about Bo.
    EXPECT_EQ((Lines{"CameraState uid=2001 result=1", "MicphoneState uid=2001 result=0"}), SentMessages());
    EXPECT_EQ((Lines{"17:2002", "96:2002", "97:2002", "34"}), WindowEvents());

    // About itself: nothing but 34.
    Raise(UICMD_STUDENT_ENTERED, kAnn);
    EXPECT_EQ(Lines{}, SentMessages());
    EXPECT_EQ(Lines{"34"}, WindowEvents());
}

TEST_F(ClassFlowTest, ClassEndOnAStudentClosesBothDevices)
{
    Enter(0);
    StudentPtr self = m_room->GetSelfStudent();
    // All four values are set to true first, so that each check for false below shows a change
    // made by the class end.
    self->SetCameraEnabled(true);
    self->SetMicphoneEnabled(true);
    self->SetCameraState(kDeviceOpen);
    self->SetMicphoneState(kDeviceOpen);
    Settle();

    Raise(UICMD_CLASS_FINISHED);
    EXPECT_FALSE(self->IsCameraEnabled());
    EXPECT_FALSE(self->IsMicphoneEnabled());
    EXPECT_FALSE(self->IsCameraOpen());
    EXPECT_FALSE(self->IsMicphoneOpen());
    Lines engine = EngineCalls();
    // Each call is looked for by itself, so this test fixes neither their order nor what else the
    // engine is asked to do.
    for (const char* call : {"MuteLocalVideo 1", "EnableLocalVideo 0", "MuteLocalAudio 1"})
        EXPECT_NE(std::find(engine.begin(), engine.end(), call), engine.end()) << call;
    // The room logic leaves the messaging channel at the class end, so what
    // is still queued may never be sent: the messages are not checked here.
    // The window ends the class last, after the layout update.
    Lines window = WindowEvents();
    // The size is asserted first, since the next line reads the element before the last one.
    ASSERT_GE(window.size(), 2u);
    EXPECT_EQ("0", window[window.size() - 2]);
    EXPECT_EQ("61", window.back());
}

TEST_F(ClassFlowTest, TeacherEnteringAndTheClassStartReachAStudent)
{
    Enter(0, kAnn, false);
    TeacherPtr teacher = m_room->GetTeacher();
    teacher->SetCameraState(kDeviceOpen);
    teacher->SetMicphoneState(kDeviceClosed);
    Settle();
    // The teacher's streams follow its reported states.
    Raise(UICMD_TEACHER_ENTERED, kTeacherUid);
    // The camera was reported open, so the teacher's stream is pulled and unmuted. The microphone
    // was reported closed, so its audio is muted in the same step.
    EXPECT_EQ((Lines{"Pull 0 5001", "MuteRemoteVideo 5001 0", "MuteRemoteAudio 5001 1"}), EngineCalls());
    EXPECT_EQ((Lines{"16", "92:1001", "93:1001", "34"}), WindowEvents());

    Raise(UICMD_CLASS_STARTED);
    // The class's sound opens first; the streams then follow the states.
    Lines engine = EngineCalls();
    ASSERT_FALSE(engine.empty());
    EXPECT_EQ("MuteAllRemoteAudio 0", engine.front());
    Lines window = WindowEvents();
    ASSERT_GE(window.size(), 2u);
    // At the start, the event 59 comes before the layout update 0. At the class end it is the
    // other way round, with 0 before 61.
    EXPECT_EQ("59", window[window.size() - 2]);
    EXPECT_EQ("0", window.back());
    TearDown();

    // On the teacher's own Roomvane 59 only reaches the window.
    Enter(1);
    Settle();
    Raise(UICMD_CLASS_STARTED);
    EXPECT_EQ(Lines{"59"}, WindowEvents());
    EXPECT_EQ(Lines{}, EngineCalls());
}

TEST_F(ClassFlowTest, TeacherLeavingEndsTheStudentsOwnShareAndMicrophone)
{
    Enter(0);
    StudentPtr self = m_room->GetSelfStudent();
    self->SetShareScreen(true);
    self->SetMicphoneEnabled(true);
    m_room->SetClassMode(1);
    m_room->SetClassSubMode(2);
    // Ann is the one sharing and also the own student here, so the teacher's leaving has to clear
    // both the room's share state and her own share flag.
    m_room->GetStuShareState().SetUid(kAnn).SetSharing(true).SetTarget(0).SetToTeacher(true);
    Settle();

    Raise(UICMD_TEACHER_LEFT, kTeacherUid);
    EXPECT_EQ(0, m_room->GetClassMode());
    EXPECT_EQ(0, m_room->GetClassSubMode());
    EXPECT_FALSE(m_room->GetStuShareState().IsSharing());
    EXPECT_FALSE(self->IsShareScreen());
    EXPECT_FALSE(self->IsMicphoneEnabled());
    // The own screen share stops (the system sound with it) and the
    // microphone closes.
    Lines engine = EngineCalls();
    for (const char* call : {"EnableLoopbackRecording 0", "MuteLocalAudio 1"})
        EXPECT_NE(std::find(engine.begin(), engine.end(), call), engine.end()) << call;
    Lines window = WindowEvents();
    ASSERT_FALSE(window.empty());
    // The event 107, which goes with a change of the class mode, comes first and the layout update
    // last. What lies between is checked only for 25.
    EXPECT_EQ("107", window.front());
    EXPECT_NE(std::find(window.begin(), window.end(), "25"), window.end());
    EXPECT_EQ("0", window.back());

    // On the teacher's own Roomvane only 34.
    TearDown();
    Enter(1);
    Settle();
    Raise(UICMD_TEACHER_LEFT, kTeacherUid);
    EXPECT_EQ(Lines{"34"}, WindowEvents());
    EXPECT_EQ(Lines{}, EngineCalls());
}

// ---- class mode and page

TEST_F(ClassFlowTest, ClassModeChangesAreAlwaysAnnounced)
{
    Enter(1);
    Settle();
    Raise(UICMD_SWITCH_CLASS_MODE);
    EXPECT_EQ(1, m_room->GetClassMode());
    Raise(UICMD_SET_SUBMODE_1);  // in exercises: unchanged, still announced
    EXPECT_EQ(0, m_room->GetClassSubMode());
    Raise(UICMD_SWITCH_CLASS_MODE);
    EXPECT_EQ(0, m_room->GetClassMode());
    Raise(UICMD_SET_SUBMODE_3);
    EXPECT_EQ(3, m_room->GetClassSubMode());
    // The mode goes from 0 to 1, and the sub-mode 3 set just before falls back to 0.
    Raise(UICMD_SWITCH_CLASS_MODE);  // a new mode starts free
    EXPECT_EQ(0, m_room->GetClassSubMode());
    // Five commands give five messages and five window events. The second message equals the
    // first, because the sub-mode command changed nothing during exercises and was announced all
    // the same.
    EXPECT_EQ((Lines{"NotifyClassMode mode=1 submode=0", "NotifyClassMode mode=1 submode=0",
                     "NotifyClassMode mode=0 submode=0", "NotifyClassMode mode=0 submode=3",
                     "NotifyClassMode mode=1 submode=0"}),
              SentMessages());
    EXPECT_EQ((Lines{"107", "107", "107", "107", "107"}), WindowEvents());

    Raise(UICMD_SHOW_COURSEWARE);
    Raise(UICMD_SHOW_COURSEWARE);  // already shown
    Raise(UICMD_SHOW_CODING_PAGE);
    // Three commands give two events: asking for the page already shown posts nothing.
    EXPECT_EQ((Lines{"124:1", "124:2"}), WindowEvents());
}

TEST_F(ClassFlowTest, StudentLeavingEndsItsShareOnlyDuringExercises)
{
    for (int mode : {1, 0}) {
        SCOPED_TRACE(mode);
        Enter(1);
        m_room->SetClassMode(mode);
        m_room->GetStuShareState().SetUid(kBo).SetSharing(true).SetTarget(0).SetToTeacher(true);
        Settle();
        Raise(UICMD_STUDENT_LEFT, kBo);
        // Bo is the one sharing and the one leaving in both rounds. In mode 1 the share must be
        // over, and in mode 0 it must still be running.
        EXPECT_EQ(mode == 0, m_room->GetStuShareState().IsSharing());
        TearDown();
    }
}

}  // namespace
