/*
 * Stands in for the real classroom window and server answers in tests of the room logic. The
 * recording window stores each command it accepts as an event in one list under one lock, and
 * tests read, count or wait for those events from any thread. The fixture builds the controller
 * from a command line, hooks the window to its room commands and then fills the room model with
 * fixed sample data. After each test it undoes this in reverse: the window is unhooked before the
 * controller exits and is deleted.
 */
#include "classroom/tests/support/room_test_support.h"

#include "roomvane/control_center.h"
#include "classroom/model/class_records.h"
#include "classroom/model/room_model.h"
#include "roomvane/web_request.h"
#include "platform/soui/app.h"
#include "tests/support/test_env.h"

namespace roomtest {

// On false the record behind `param` has been neither read nor freed, so it is still the caller's.
bool CRecordingLiveWindow::PostEvent(unsigned id, INT_PTR param)
{
    {
        // The lock ends with this block because _Record takes the same mutex, which is not
        // recursive; holding it across the call would deadlock.
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_refuse)
            return false;
    }
    _Record(false, id, param);
    return true;
}

void CRecordingLiveWindow::SendEvent(unsigned id, INT_PTR param) { _Record(true, id, param); }

// Reads and frees the record on the calling thread before taking the lock. The stored param is set
// to 0 for these ids so that a test cannot follow a pointer to a deleted record.
void CRecordingLiveWindow::_Record(bool sent, unsigned id, INT_PTR param)
{
    SWindowEvent event;
    event.sent = sent;
    event.id = id;
    event.param = param;
    event.threadId = GetCurrentThreadId();
    // The window owns these records: it takes their contents and frees them.
    switch (id) {
    case UICMD_SHOW_TOAST:
        // A null param is accepted: the event is still recorded, with empty text.
        if (ToastInfo* toast = reinterpret_cast<ToastInfo*>(param)) {
            event.text = toast->text;
            delete toast;
        }
        event.param = 0;
        break;
    case UICMD_SHOW_ERROR:
    case UICMD_SHOW_FATAL_ERROR:
        if (_ErrorShowData* error = reinterpret_cast<_ErrorShowData*>(param)) {
            event.errorId = error->errorId;
            event.text = error->message;
            delete error;
        }
        event.param = 0;
        break;
    case UICMD_HIDE_MESSAGE:
        if (std::wstring* text = reinterpret_cast<std::wstring*>(param)) {
            event.text = *text;
            delete text;
        }
        event.param = 0;
        break;
    default:
        break;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    m_events.push_back(event);
}

std::vector<SWindowEvent> CRecordingLiveWindow::Events()
{
    // The caller gets a copy and can walk it while other threads go on recording.
    std::lock_guard<std::mutex> guard(m_lock);
    return m_events;
}

std::vector<unsigned> CRecordingLiveWindow::Ids()
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<unsigned> ids;
    for (const SWindowEvent& event : m_events)
        ids.push_back(event.id);
    return ids;
}

size_t CRecordingLiveWindow::Count(unsigned id)
{
    std::lock_guard<std::mutex> guard(m_lock);
    size_t count = 0;
    for (const SWindowEvent& event : m_events)
        if (event.id == id)
            ++count;
    return count;
}

void CRecordingLiveWindow::Clear()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_events.clear();
}

bool CRecordingLiveWindow::WaitFor(unsigned id, size_t count, unsigned timeoutMs)
{
    // Counts what arrived since the last Clear, so events from before the call also satisfy it,
    // and more than `count` is a success too.
    return vanetest::WaitUntil([&] { return Count(id) >= count; }, timeoutMs);
}

std::wstring BuildCommandLine(int identity, const std::string& token, int timetableId, int classSize)
{
    // The token goes into the JSON without escaping, so a quote or backslash in it would break the
    // JSON.
    const std::string liveInfo = "{\"token\":\"" + token + "\",\"timetable_id\":" + std::to_string(timetableId) +
        ",\"class_size\":" + std::to_string(classSize) + "}";
    std::string encoded;
    static const char kHex[] = "0123456789ABCDEF";
    // The bytes must be unsigned: isalnum needs a non-negative value, and c >> 4 has to stay
    // within 0 to 15 to index kHex. For example "{" is 0x7B and becomes "%7B", and the JSON's own
    // commas become "%2C", so they cannot be taken for the commas that end the line's fields.
    for (unsigned char c : liveInfo) {
        if (isalnum(c) || c == '-' || c == '_' || c == '.') {
            encoded.push_back(static_cast<char>(c));
        } else {
            encoded.push_back('%');
            encoded.push_back(kHex[c >> 4]);
            encoded.push_back(kHex[c & 15]);
        }
    }
    std::wstring line = L"identity=" + std::to_wstring(identity) + L",liveInfo=";
    line += std::wstring(encoded.begin(), encoded.end());
    line += L",";
    return line;
}

namespace {

struct SSampleUser {
    int uid;
    const wchar_t* name;
    int auid;
    int auid2;
    int auid3;
};

const SSampleUser kTeacher = {1001, L"Teacher", 5001, 5002, 5003};
const SSampleUser kStudents[] = {{2001, L"Ann", 6001, 6002, 0}, {2002, L"Bo", 6101, 6102, 0}};

// auid3 is not carried over; FillSampleClass puts it only into the teacher's own video
// configuration.
ClassUserInfo ToInfo(const SSampleUser& user)
{
    ClassUserInfo info;
    info.uid = user.uid;
    info.name = user.name;
    info.auid = user.auid;
    info.auid2 = user.auid2;
    return info;
}

std::string Key(int auid) { return "k-" + std::to_string(auid); }

}  // namespace

void FillSampleClass(CRoomModel* room, int identity, int ownStudentUid, const std::string& recordingToken)
{
    // In a void function a failed ASSERT returns from this function only, so the caller still
    // carries on with its test.
    ASSERT_NE(room, nullptr);
    SSampleUser own = kTeacher;
    if (identity != 1) {
        // A student uid that is not in the sample falls back to Ann, and the model then gets uid
        // 2001, not the uid asked for.
        own = kStudents[0];
        for (const SSampleUser& student : kStudents)
            if (student.uid == ownStudentUid)
                own = student;
    }
    room->SetUid(own.uid);

    LessonInfo lesson;
    lesson.lessonId = 7;
    lesson.lessonName = L"Loops";
    lesson.webUrl = "http://127.0.0.1:8900/lesson";
    lesson.codingType = 1;
    lesson.codingIde = 1;
    lesson.codingUrl = "http://127.0.0.1:8900/code";
    room->SetLessonInfo(lesson);

    VideoConf video;
    video.present = 1;
    video.appId = L"rtc-app";
    video.channelName = "c42";
    video.auid = own.auid;
    video.channelKey = Key(own.auid);
    video.auid2 = own.auid2;
    video.channelKey2 = Key(own.auid2);
    if (identity == 1) {
        video.auid3 = own.auid3;
        video.channelKey3 = recordingToken;
    }
    room->SetVideoConf(video);

    MsgConf msg;
    msg.type = 1;
    msg.appId = L"rtm-app";
    msg.channelName = "s42";
    msg.auid = own.uid;
    msg.token = "r-" + std::to_string(own.uid);
    room->SetMsgConfs({msg});
    room->SetChatRoomUrl("http://127.0.0.1:8900/chat");

    room->SetTeacherInfo(ToInfo(kTeacher));
    std::vector<ClassUserInfo> students;
    for (const SSampleUser& student : kStudents)
        students.push_back(ToInfo(student));
    room->SetStudentInfos(students);
    room->SetClassRoomStatus(0);
    room->SetRecordingStatus(2);
    room->AddClassInfoFlag(kClassInfoComplete);
    // Comes last, once the own uid, the teacher and the students are all in the model.
    room->RebuildUsers();
}

void CRoomTest::SetUpTestSuite()
{
    // One application object for the whole program, never deleted (as the
    // kit's own tests keep theirs).
    static SOUI::SApplication* app = nullptr;
    // This runs once for each test suite that uses the fixture, so both the static and the
    // singleton check are needed to keep a second application object from being made.
    if (!app && !SOUI::SApplication::getSingletonPtr())
        app = new SOUI::SApplication(nullptr, GetModuleHandleW(nullptr));
}

void CRoomTest::TearDown()
{
    if (SControlCenter* center = SControlCenter::GetInstance()) {
        // m_window is a member of the fixture and dies with it, so the room commands must let go
        // of it before Exit runs and can send anything more.
        if (CRoomUILogic* commands = center->GetRoomUILogic())
            commands->SetLiveDlg(nullptr);
        center->Exit();
    }
    SControlCenter::DeleteInstance();
}

SControlCenter* CRoomTest::CreateControllerFromLine(const std::wstring& commandLine)
{
    // The window is hooked only after the controller exists, so commands issued during
    // construction are not recorded.
    SControlCenter* center = SControlCenter::CreateInstance(commandLine);
    if (center && center->GetRoomUILogic())
        center->GetRoomUILogic()->SetLiveDlg(&m_window);
    return center;
}

SControlCenter* CRoomTest::CreateController(int identity, int ownStudentUid, bool fillClass)
{
    std::string token = identity == 1 ? "tok-T" : (ownStudentUid == 2002 ? "tok-B" : "tok-A");
    SControlCenter* center = CreateControllerFromLine(BuildCommandLine(identity, token));
    // The window is already hooked here, so events caused by filling the model are recorded; a
    // test that counts from zero calls Clear first.
    if (center && fillClass)
        FillSampleClass(center->GetRoomModel(), identity, ownStudentUid);
    return center;
}

}  // namespace roomtest
