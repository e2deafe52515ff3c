// The classroom end to end: whole windowless Roomvanes (room_node.exe, each
// with its two real Linkvane helpers over real pipes) of a teacher and
// students in one class, over a real mosquitto broker and the class web API
// fixture (both started by the fixture step), and the leave path run many
// times in this process.
#include <gtest/gtest.h>

#include <windows.h>

#include <tlhelp32.h>

#include <memory>
#include <string>
#include <vector>

#include "roomvane/control_center.h"
#include "roomvane/login_logic.h"
#include "classroom/model/room_model.h"
#include "classroom/room/room_commands.h"
#include "classroom/room/room_logic.h"
#include "classroom/signalling/signalling.h"
#include "tests/support/room_node_client.h"
#include "common/deploy_settings.h"
#include "platform/soui/app.h"

using namespace e2e;

namespace {

const char kAccess[] = "/SmallClass/accessClass";
const char kUserList[] = "/SmallClass/getClassUserList";
const char kStart[] = "/SmallClass/startClassRoom";
const char kStop[] = "/SmallClass/stopClassRoom";
const char kLeave[] = "/SmallClass/leaveClass";

class ClassroomEndToEnd : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(UseFixture()) << "no broker or class web API from the fixture step"; }
};

// Every line a node wrote for a command that reached its window off the UI thread.
std::string OffUiLines(CRoomNode& node)
{
    std::string found;
    for (const std::string& line : node.Lines())
        if (line.find(" offui") != std::string::npos)
            found += line + "\n";
    return found;
}

std::string JoinedUids(const CTrace& trace)
{
    std::string uids;
    for (cJSON* call : trace.Named("joinChannel"))
        uids += CTrace::Text(call, "channel") + ":" +
            std::to_string(static_cast<long long>(CTrace::Number(call, "uid"))) + " ";
    return uids;
}

// A process that still runs, watched by its handle.
class CWatchedProcess {
public:
    explicit CWatchedProcess(DWORD pid) : m_handle(OpenProcess(SYNCHRONIZE, FALSE, pid)) {}
    ~CWatchedProcess()
    {
        if (m_handle)
            CloseHandle(m_handle);
    }
    bool Ended(unsigned timeoutMs) const
    {
        return m_handle && WaitForSingleObject(m_handle, timeoutMs) == WAIT_OBJECT_0;
    }

private:
    HANDLE m_handle;
};

}  // namespace

TEST_F(ClassroomEndToEnd, TeacherAndStudentEnterTheClass)
{
    CRoomNode teacher("teacher", 1, "tok-T", 1001);
    CRoomNode student("student", 0, "tok-A", 2001);
    ASSERT_TRUE(teacher.Start()) << teacher.All();
    ASSERT_TRUE(student.Start()) << student.All();
    CWatchedProcess helpers[] = {CWatchedProcess(teacher.HelperPid(0)), CWatchedProcess(teacher.HelperPid(1)),
                                 CWatchedProcess(student.HelperPid(0)), CWatchedProcess(student.HelperPid(1))};

    // Entering ends with 51, which shows the class room (50 to the window).
    ASSERT_GE(teacher.Wait("post 50", kEnterMs), 0) << teacher.All();
    ASSERT_GE(student.Wait("post 50", kEnterMs), 0) << student.All();
    std::string state = teacher.Ask("state", "state ");
    EXPECT_EQ(Field(state, "joined"), "7") << state;
    EXPECT_EQ(Field(state, "required"), "7") << state;
    state = student.Ask("state", "state ");
    EXPECT_EQ(Field(state, "joined"), "3") << state;
    EXPECT_EQ(Field(state, "required"), "3") << state;

    // Each announced itself; the teacher, already in, heard the student from
    // the student's own account and answered it.
    EXPECT_TRUE(vanetest::WaitUntil([&] { return teacher.HasSent("NotifyUserLogin"); }, kWaitMs));
    EXPECT_TRUE(vanetest::WaitUntil([&] { return student.HasSent("NotifyUserLogin"); }, kWaitMs));
    EXPECT_TRUE(vanetest::WaitUntil([&] { return teacher.HasReceived("NotifyUserLogin", "2001"); }, kWaitMs))
        << teacher.All();
    EXPECT_TRUE(vanetest::WaitUntil([&] { return student.HasReceived("ReportInfoRequest", "1001"); }, kWaitMs))
        << student.All();
    for (CRoomNode* node : {&teacher, &student}) {
        for (const SMessage& message : node->Sent()) {
            EXPECT_EQ(message.uid, node->Uid()) << message.text;
            EXPECT_EQ(message.course, "42") << message.text;
        }
        // The all-joined report came once, whichever channel joined last.
        EXPECT_EQ(node->Count("post 50"), 1) << node->All();
        EXPECT_EQ(OffUiLines(*node), "") << "commands reached the window off the UI thread";
    }

    // Messaging login as the class uid, the class channel; the own stream and
    // the helpers' streams in the audio/video channel as the class info says.
    const CTrace rtm = teacher.Trace("rtm");
    ASSERT_FALSE(rtm.Named("login").empty());
    EXPECT_EQ(CTrace::Text(rtm.Named("login")[0], "userId"), "1001");
    ASSERT_FALSE(rtm.Named("join").empty());
    EXPECT_EQ(CTrace::Text(rtm.Named("join")[0], "channel"), "s42");
    EXPECT_EQ(JoinedUids(teacher.Trace("rtc")), "c42:5001 ");
    EXPECT_EQ(JoinedUids(teacher.Trace("rtc", teacher.HelperPid(0))), "c42:5002 ");
    EXPECT_EQ(JoinedUids(teacher.Trace("rtc", teacher.HelperPid(1))), "c42:5003 ");
    EXPECT_EQ(JoinedUids(student.Trace("rtc")), "c42:6001 ");
    EXPECT_EQ(JoinedUids(student.Trace("rtc", student.HelperPid(0))), "c42:6002 ");
    EXPECT_EQ(JoinedUids(student.Trace("rtc", student.HelperPid(1))), "") << "a student never records";

    // The class web API was asked for each, with the class's fields (the
    // user list again when an unknown uid joins the audio/video channel, as
    // the teacher's recording helper does for a student).
    for (const char* token : {"tok-T", "tok-A"}) {
        EXPECT_EQ(CountApi(kAccess, token), 1) << token;
        EXPECT_GE(CountApi(kUserList, token), 1) << token;
    }
    for (const SApiRequest& request : ApiRequests())
        if (request.path == kAccess) {
            EXPECT_EQ(request.fields.count("timetable_id") ? request.fields.at("timetable_id") : "", "42");
        }

    // Leaving: the window's stop order, both helpers ended, exit code 1.
    EXPECT_EQ(student.Quit(), 1) << student.All();
    EXPECT_EQ(teacher.Quit(), 1) << teacher.All();
    EXPECT_GE(student.Wait("exitcode ", 0), 0) << student.All();
    EXPECT_TRUE(student.HasSent("NotifyUserLogoff"))
        << "the logoff, queued by the window's stop order, never left: leaving the signalling room discards the "
           "send queue";
    EXPECT_FALSE(student.Trace("rtm").Named("logout").empty());
    EXPECT_FALSE(student.Trace("rtc").Named("leaveChannel").empty());
    for (const CWatchedProcess& helper : helpers)
        EXPECT_TRUE(helper.Ended(kWaitMs)) << "a helper outlived its classroom";
}

TEST_F(ClassroomEndToEnd, TeacherRunsTheClassOnTheStudent)
{
    CRoomNode teacher("teacher", 1, "tok-T", 1001);
    CRoomNode student("student", 0, "tok-A", 2001);
    ASSERT_TRUE(teacher.Enter()) << teacher.All();
    ASSERT_TRUE(student.Enter()) << student.All();
    ASSERT_TRUE(vanetest::WaitUntil([&] { return teacher.HasReceived("NotifyUserLogin", "2001"); }, kWaitMs));

    // Start: the class web API is told, then the student's window gets 59, then 0.
    size_t mark = student.Size();
    teacher.Send("raise 58");
    EXPECT_TRUE(vanetest::WaitUntil([&] { return CountApi(kStart, "tok-T") == 1; }, kWaitMs));
    const int started = student.Wait("post 59", kWaitMs, mark);
    ASSERT_GE(started, 0) << student.All();
    EXPECT_GE(student.Wait("post 0 ", kWaitMs, started + 1), 0) << student.All();
    EXPECT_GE(teacher.Wait("post 59"), 0) << teacher.All();
    // The teacher's recording helper records the window's recording area.
    EXPECT_TRUE(vanetest::WaitUntil(
        [&] {
            return teacher.HelperLog(1).find("_HandleShareScreen: (0, 0, 1280, 720), start sharescreen") !=
                std::string::npos;
        },
        kWaitMs))
        << teacher.HelperLog(1);
    EXPECT_EQ(
        Field(student.AskUntil("state", "state ", [](const std::string& s) { return Field(s, "started") == "1"; }),
              "started"),
        "1");

    // Microphone and camera control of one student: its allowance changes, and
    // the teacher hears of its device from the student (97, 96).
    struct SDevice {
        const char* command;
        const char* field;
        const char* teacherSees;
    } devices[] = {{"raise 75 2001", "mic", "post 97 2001"}, {"raise 76 2001", "cam", "post 96 2001"}};
    for (const SDevice& device : devices) {
        const std::string before = Field(student.Ask("student 2001", "student 2001"), device.field);
        ASSERT_NE(before, "") << student.All();
        const size_t teacherMark = teacher.Size();
        teacher.Send(device.command);
        const std::string after =
            Field(student.AskUntil("student 2001", "student 2001",
                                   [&](const std::string& s) { return Field(s, device.field) != before; }),
                  device.field);
        EXPECT_NE(after, before) << device.command << "\n" << student.All();
        EXPECT_GE(teacher.Wait(device.teacherSees, kWaitMs, teacherMark), 0) << device.command << "\n" << teacher.All();
    }

    // Class mode: the student is told (107) and keeps the teacher's mode.
    mark = student.Size();
    teacher.Send("raise 108");
    EXPECT_GE(student.Wait("post 107", kWaitMs, mark), 0) << student.All();
    EXPECT_EQ(Field(student.AskUntil("state", "state ", [](const std::string& s) { return Field(s, "mode") == "1"; }),
                    "mode"),
              "1");

    // Student share: the student's second-camera helper is told to share.
    teacher.Send("raise 84 2001");
    EXPECT_TRUE(vanetest::WaitUntil([&] { return student.HelperLog(0).find("start sharescreen") != std::string::npos; },
                                    kWaitMs))
        << student.All();

    // Finish: the class web API is told, the teacher's window gets 61 and
    // closes (its Roomvane leaves); the students are told before it goes: the
    // student gets 61 and leaves the class by itself (logoff message,
    // leaveClass, exit code 1).
    mark = student.Size();
    teacher.Send("raise 60");
    EXPECT_TRUE(vanetest::WaitUntil([&] { return CountApi(kStop, "tok-T") == 1; }, kWaitMs));
    EXPECT_GE(teacher.Wait("post 61"), 0) << teacher.All();
    EXPECT_EQ(teacher.WaitExit(), 1) << teacher.All();
    EXPECT_TRUE(teacher.HasSent("NotifyUserLogoff"))
        << "the teacher's logoff, queued by its window's stop order, never left: leaving the signalling room "
           "discards the send queue";
    const bool finished = student.Wait("post 61", kWaitMs, mark) >= 0;
    EXPECT_TRUE(finished) << "the teacher's finish order (ControlCourse 0), queued when the class finished, never "
                             "reached the student: the teacher's window closes after 61 and leaving the signalling "
                             "room discards the send queue\n"
                          << student.All();
    if (!finished) {
        // Leave as a student would by closing its window.
        student.Send("raise 62");
        student.Send("quit");
    }
    EXPECT_EQ(student.WaitExit(), 1) << student.All();
    EXPECT_TRUE(student.HasSent("NotifyUserLogoff"))
        << "the student's logoff, queued by its window's stop order, never left: leaving the signalling room "
           "discards the send queue";
    EXPECT_EQ(CountApi(kLeave, "tok-A"), 1);
    EXPECT_EQ(OffUiLines(student), "") << "commands reached the window off the UI thread";
    EXPECT_EQ(OffUiLines(teacher), "") << "commands reached the window off the UI thread";
}

TEST_F(ClassroomEndToEnd, ForgedRepeatedAndForeignOrdersChangeNothing)
{
    CRoomNode teacher("teacher", 1, "tok-T", 1001);
    CRoomNode victim("victim", 0, "tok-A", 2001);
    CRoomNode forger("forger", 0, "tok-B", 2002);
    ASSERT_TRUE(teacher.Enter()) << teacher.All();
    ASSERT_TRUE(victim.Enter()) << victim.All();
    ASSERT_TRUE(forger.Enter()) << forger.All();
    teacher.Send("raise 58");
    ASSERT_GE(victim.Wait("post 59"), 0) << victim.All();
    const std::string devicesBefore = victim.Ask("student 2001", "student 2001");

    // From the forger's own authenticated connection: orders claiming the
    // teacher's uid, and orders only the teacher may give under its own uid.
    size_t mark = victim.Size();
    const std::vector<std::string> forged = {
        Envelope("F0000001-0000-0000-0000-000000000001", 1001, "42", "ControlCourse", "{\"action\":0}"),
        Envelope("F0000001-0000-0000-0000-000000000002", 1001, "42", "ControlStuShareScreen",
                 "{\"uid\":2001,\"action\":1,\"toTeacher\":1,\"toAllStudent\":1,\"target\":0}"),
        Envelope("F0000001-0000-0000-0000-000000000003", 1001, "42", "ControlMicphone",
                 "{\"uid\":2001,\"action\":" + std::string(Field(devicesBefore, "mic") == "1" ? "0" : "1") + "}"),
        Envelope("F0000001-0000-0000-0000-000000000004", 1001, "42", "ControlCamera",
                 "{\"uid\":2001,\"action\":" + std::string(Field(devicesBefore, "cam") == "1" ? "0" : "1") + "}"),
        Envelope("F0000001-0000-0000-0000-000000000005", 2002, "42", "ControlCourse", "{\"action\":0}"),
    };
    for (const std::string& text : forged) {
        const size_t sent = forger.Size();
        forger.Send("rtm " + text);
        ASSERT_GE(forger.Wait("sent", kWaitMs, sent), 0) << forger.All();
    }
    ASSERT_TRUE(vanetest::WaitUntil(
        [&] {
            int count = 0;
            for (const auto& message : victim.Received())
                count += message.second.text.find("F0000001-") != std::string::npos ? 1 : 0;
            return count == static_cast<int>(forged.size());
        },
        kWaitMs))
        << "the victim did not receive the forged messages";
    // The teacher's next order comes after them on the victim's UI thread.
    teacher.Send("raise 108");
    ASSERT_GE(victim.Wait("post 107", kWaitMs, mark), 0) << victim.All();
    EXPECT_EQ(victim.Count("post 61", mark), 0) << "a forged finish closed the victim's class";
    EXPECT_EQ(victim.Ask("student 2001", "student 2001"), devicesBefore) << "forged device orders acted";
    EXPECT_EQ(victim.HelperLog(0).find("start sharescreen"), std::string::npos) << "a forged share order shared";

    // From the teacher's own connection: another course is ignored, a
    // repeated message id is handled once; then the same finish order as the
    // forged one, from the teacher itself, acts.
    mark = victim.Size();
    teacher.Send("rtm " +
                 Envelope("D0000001-0000-0000-0000-000000000001", 1001, "43", "ControlCourse", "{\"action\":0}"));
    const std::string repeated =
        Envelope("D0000001-0000-0000-0000-000000000002", 1001, "42", "NotifyClassMode", "{\"mode\":0,\"submode\":0}");
    teacher.Send("rtm " + repeated);
    teacher.Send("rtm " + repeated);
    teacher.Send("rtm " +
                 Envelope("D0000001-0000-0000-0000-000000000003", 1001, "42", "ControlCourse", "{\"action\":0}"));
    const int finished = victim.Wait("post 61", kWaitMs, mark);
    ASSERT_GE(finished, 0) << victim.All();
    EXPECT_EQ(victim.WaitExit(), 1) << victim.All();
    EXPECT_EQ(victim.Count("post 107", mark), 1) << "a repeated message id was handled again\n" << victim.All();
    EXPECT_EQ(victim.Count("post 61", mark), 1) << victim.All();
    const int modeChanged = victim.Wait("post 107", 0, mark);
    EXPECT_LT(modeChanged, finished) << "another course's finish closed the class\n" << victim.All();

    EXPECT_EQ(forger.Quit(), 1) << forger.All();
    EXPECT_EQ(teacher.Quit(), 1) << teacher.All();
}

// ---- the leave path, many times in this process

namespace {

// The window as the room commands see it; frees the records it owns.
class CQuietWindow : public ILiveWindow {
public:
    HWND GetHwnd() override { return nullptr; }
    int GetScale() override { return 100; }
    bool PostEvent(unsigned id, INT_PTR param) override
    {
        _Free(id, param);
        return true;
    }
    void SendEvent(unsigned id, INT_PTR param) override { _Free(id, param); }

private:
    static void _Free(unsigned id, INT_PTR param) { FreeCommandRecord(id, param); }
};

int CountThreads()
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return -1;
    int count = 0;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        count += entry.th32OwnerProcessID == GetCurrentProcessId() ? 1 : 0;
    CloseHandle(snapshot);
    return count;
}

// Runs what is queued for the UI thread for a while (late answers and events
// of the controller just deleted reach it here).
void Pump(unsigned ms)
{
    vanetest::WaitUntil([] { return false; }, ms);
}

}  // namespace

TEST_F(ClassroomEndToEnd, LeavePathFiftyTimesInOneProcess)
{
    CDeploySettings::GetInstance().UseFileForTesting(vanetest::FixtureFile("deploy.ini"));
    static SOUI::SApplication* app = new SOUI::SApplication(nullptr, GetModuleHandleW(nullptr), L"SOUIHOST");
    ASSERT_NE(app, nullptr);
    CQuietWindow window;
    int baseThreads = 0;
    DWORD baseHandles = 0;
    const int kRounds = 50;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        SControlCenter* controller = SControlCenter::CreateInstance(CommandLine(0, "tok-B"));
        ASSERT_NE(controller, nullptr);
        ASSERT_NE(controller->GetRoomLogic(), nullptr);
        CRoomModel* room = controller->GetRoomModel();
        controller->GetRoomLogic()->CheckRtcRtm();
        controller->GetRoomUILogic()->SetLiveDlg(&window);
        controller->GetLoginLogic()->QueryClassInfo();
        // Leave at different points of entering: at once, with the class
        // information in, with the own channel joined.
        if (round % 3 == 1) {
            EXPECT_TRUE(vanetest::WaitUntil([&] { return room->IsClassInfoComplete(); }, kWaitMs));
        } else if (round % 3 == 2) {
            EXPECT_TRUE(vanetest::WaitUntil([&] { return (room->GetRtcJoinedFlags() & 1) != 0; }, kEnterMs));
        }

        controller->GetRtmHandleMessageMgr()->NotifyUserLogoff();
        controller->GetRoomLogic()->LeaveRtcRoom();
        controller->GetRoomLogic()->LeaveSignalRoom();
        controller->GetRoomUILogic()->SetLiveDlg(nullptr);
        controller->GetRoomLogic()->StopRtcRtm();
        controller->Exit();
        SControlCenter::DeleteInstance();
        Pump(50);
        if (round == 0) {
            // The process-wide pools exist from the first round on.
            baseThreads = CountThreads();
            baseHandles = vanetest::CountOpenHandles();
        }
        if (HasFatalFailure())
            return;
    }
    // Nothing a round started is left running or open.
    int threads = 0;
    EXPECT_TRUE(vanetest::WaitUntil([&] { return (threads = CountThreads()) <= baseThreads + 2; }, kWaitMs))
        << "threads after round 1: " << baseThreads << ", after round " << kRounds << ": " << threads;
    const DWORD handles = vanetest::CountOpenHandles();
    EXPECT_LE(handles, baseHandles + 40) << "handles after round 1: " << baseHandles << ", after round " << kRounds;
}
