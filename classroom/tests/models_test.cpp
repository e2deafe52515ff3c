// Room, teacher and student models, the data centre and the temporary data
// file, in-process.
#include "classroom/model/room_model.h"

#include <windows.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "classroom/model/data_center.h"
#include "classroom/model/user_temp_data.h"
#include "classroom/tests/fake_host.h"

namespace {

// Sets just the four fields the models below are built from. Any other field of ClassUserInfo
// keeps its default. auid and auid2 become the student's or teacher's first and second RTC uid.
ClassUserInfo User(int uid, const wchar_t* name, int auid, int auid2)
{
    ClassUserInfo user;
    user.uid = uid;
    user.name = name;
    user.auid = auid;
    user.auid2 = auid2;
    return user;
}

// Registers a fake host for one test and removes it afterwards.
class CHostScope {
public:
    // The identity is set before the host is registered, so code that asks for the host never sees
    // it with another identity.
    explicit CHostScope(int identity) : host(std::make_shared<CFakeClassroomHost>())
    {
        host->identity = identity;
        SetClassroomHost(host);
    }
    // Registers null rather than the host that was there before, so two scopes must not overlap:
    // the end of the inner one would leave the outer one without a host.
    ~CHostScope() { SetClassroomHost(nullptr); }
    std::shared_ptr<CFakeClassroomHost> host;
};

}  // namespace

TEST(CRoomModel, StartsEmptyWithDefaults)
{
    CRoomModel room;
    EXPECT_EQ(-1, room.GetClassRoomStatus());
    EXPECT_EQ(0, room.GetRecordingStatus());
    EXPECT_EQ(0, room.GetPluginPage());
    EXPECT_EQ(0, room.GetClassMode());
    EXPECT_EQ(0, room.GetClassSubMode());
    EXPECT_EQ(0, room.GetRole());
    EXPECT_EQ(1120, room.GetCamera2EncodingSize().width);
    EXPECT_EQ(630, room.GetCamera2EncodingSize().height);
    EXPECT_EQ(1280, room.GetRecordingEncodingSize().width);
    EXPECT_EQ(720, room.GetRecordingEncodingSize().height);
    EXPECT_EQ("", room.GetRequestCookie());
    EXPECT_FALSE(room.GetTeacher());
    EXPECT_FALSE(room.GetSelfStudent());
    EXPECT_TRUE(room.GetStudents().empty());
    EXPECT_TRUE(room.GetCameraModel() && room.GetHighmeterModel() && room.GetMicphoneModel());
    // Non-null pointers would also pass if one object served two getters, so the identities are
    // compared too.
    EXPECT_NE(room.GetCameraModel(), room.GetHighmeterModel());
    EXPECT_EQ(L"", room.GetLessonWebUrl());
}

// The complete mask is 1+2+4+8+16+64 = 95. 31 lacks 64 and 79 lacks 16, but 127 fails as well
// because of the extra 32, so the check is equality and not containment. The last case adds 1 and
// 64 twice: combined as bits the mask stays 95, while a sum would reach 160.
TEST(CRoomModel, ClassInfoCompleteOnlyAtExactMask)
{
    struct {
        std::vector<uint32_t> bits;
        bool complete;
    } cases[] = {
        {{}, false},
        {{1, 2, 4, 8, 16}, false},
        {{1, 2, 4, 8, 16, 64}, true},
        {{1, 2, 4, 8, 16, 64, 32}, false},
        {{1, 2, 4, 8, 64}, false},
        {{64, 16, 8, 4, 2, 1, 1, 64}, true},  // repeated parts change nothing
    };
    for (const auto& c : cases) {
        // Flags accumulate in the room, so each case needs a fresh one.
        CRoomModel room;
        for (uint32_t bit : c.bits)
            room.AddClassInfoFlag(bit);
        EXPECT_EQ(c.complete, room.IsClassInfoComplete()) << "mask " << room.GetClassInfoFlags();
    }
}

TEST(CRoomModel, AllRtcJoinedIsExactPerRole)
{
    struct {
        int identity;
        uint32_t flags;
        bool all;
    } cases[] = {
        {1, 3, false}, {1, 7, true},  {1, 5, false},  // teacher: own, camera2 and recording
        {0, 3, true},  {0, 1, false}, {0, 7, false},  // student: equality, not containment
        {2, 3, true},  // any identity but 1 counts as a student
    };
    for (const auto& c : cases) {
        // The room is never told the role. It takes the identity from the registered host, so the
        // scope has to be alive when IsAllRtcJoined is called.
        CHostScope scope(c.identity);
        CRoomModel room;
        // Splits the case's mask into single bits, as separate joins would report them: 5 adds 1,
        // skips 2 and adds 4.
        for (uint32_t bit = 1; bit <= 4; bit <<= 1)
            if (c.flags & bit)
                room.AddRtcJoinedFlag(bit);
        EXPECT_EQ(c.all, room.IsAllRtcJoined()) << "identity " << c.identity << " flags " << c.flags;
        EXPECT_EQ((c.flags & 1) != 0, room.IsMainRtcJoined());
    }
    CHostScope scope(0);
    CRoomModel room;
    // Several bits may be added in one call. Removing one of them must leave the others as they
    // were.
    room.AddRtcJoinedFlag(kRtcJoinedMain | kRtcJoinedCamera2);
    room.RemoveRtcJoinedFlag(kRtcJoinedCamera2);
    EXPECT_EQ(kRtcJoinedMain, room.GetRtcJoinedFlags());
}

TEST(CRoomModel, RtcUsersAreSharedBetweenMapAndUserModels)
{
    CRoomModel room;
    // Asking for an unknown uid creates its entry. This one exists before the student does, so
    // AddStudent has to pick up the same object instead of making its own.
    RtcUserPtr first = room.GetRtcUser(6001);
    EXPECT_EQ(first, room.GetRtcUser(6001));
    room.AddStudent(User(2001, L"Ann", 6001, 6002));
    StudentPtr ann = room.FindStudentByUid(2001);
    ASSERT_TRUE(ann);
    EXPECT_EQ(first, ann->GetRtcUser());
    EXPECT_FALSE(ann->IsInChannel());
    // Set through the map and read through the student: this holds only while both point to one
    // object.
    room.GetRtcUser(6001)->SetInChannel(true);
    EXPECT_TRUE(ann->IsInChannel());
    // A uid above the signed range keeps its own entry.
    RtcUserPtr big = room.GetRtcUser(0xF0000001u);
    // Cutting off the top bits of 0xF0000001 would give 1, hence the comparison with that uid. The
    // lookup also creates the entry for 1, which the count at the end includes.
    EXPECT_NE(big, room.GetRtcUser(1));
    EXPECT_EQ(big, room.GetRtcUser(0xF0000001u));

    room.GetRtcUser(6002)->SetFirstRemoteVideoFrame(true);
    std::vector<RtcUserPtr> withVideo = room.GetRtcUsersWithVideo();
    // An ASSERT and not an EXPECT, because the next line indexes the vector and must not run when
    // it is empty.
    ASSERT_EQ(1u, withVideo.size());
    EXPECT_EQ(6002, withVideo[0]->GetUid());
    EXPECT_EQ(4u, room.GetRtcUsers().size());  // 6001, 6002, 1 and the big one
}

TEST(CRoomModel, OwnStudentAndDuplicates)
{
    CRoomModel room;
    // The own uid has to be known before the students are added, since AddStudent compares against
    // it to pick the own student. Bo comes first to show that the position in the list does not
    // decide.
    room.SetUid(2001);
    room.AddStudent(User(2002, L"Bo", 6101, 6102));
    room.AddStudent(User(2001, L"Ann", 6001, 6002));
    StudentPtr firstSelf = room.GetSelfStudent();
    ASSERT_TRUE(firstSelf);
    room.AddStudent(User(2001, L"Ann again", 7001, 7002));
    EXPECT_NE(firstSelf, room.GetSelfStudent());  // the later one replaces it...
    EXPECT_EQ(3u, room.GetStudents().size());  // ...and both stay listed
    // Lookups return the earliest match.
    EXPECT_EQ(firstSelf, room.FindStudentByUid(2001));
    EXPECT_EQ(firstSelf, room.FindStudentByRtcUid(6001));
    EXPECT_EQ(firstSelf, room.FindStudentByRtcUid2(6002));
    EXPECT_FALSE(room.FindStudentByRtcUid(9999));
    // Every student starts at video index -1, which never finds anyone.
    EXPECT_FALSE(room.FindStudentByVideoIndex(-1));
    room.FindStudentByUid(2002)->SetVideoIndex(3);
    EXPECT_EQ(room.FindStudentByUid(2002), room.FindStudentByVideoIndex(3));
    std::vector<int> uids = room.GetStudentUids();
    // The uids come in the order of adding, with the duplicate kept.
    EXPECT_EQ((std::vector<int>{2002, 2001, 2001}), uids);
}

// Two layers are checked: the records filled by SetTeacherInfo and SetStudentInfos, and the user
// models that RebuildUsers and RefreshUsers derive from them. A refresh must work on the existing
// models, since others hold pointers to them and their states are not part of the records.
TEST(CRoomModel, UpdatesRenameButNeverReplace)
{
    CRoomModel room;
    room.SetTeacherInfo(User(1001, L"Teacher", 5001, 5002));
    room.SetStudentInfos({User(2001, L"Ann", 6001, 6002), User(2002, L"Bo", 6101, 6102)});
    ASSERT_TRUE(room.RebuildUsers());
    TeacherPtr teacher = room.GetTeacher();
    StudentPtr ann = room.FindStudentByUid(2001);
    ASSERT_TRUE(teacher && ann);
    // These states are not in the records, so finding them unchanged after the refresh shows that
    // the models were renamed in place and not built anew.
    teacher->SetShowHighmeter(true);
    ann->SetCameraEnabled(false);

    // A later answer: the teacher renamed, Ann renamed, Bo missing, Cy new.
    room.SetTeacherInfo(User(1001, L"Teacher Two", 5001, 5002));
    room.SetStudentInfos({User(2001, L"Ann B", 6001, 6002), User(2003, L"Cy", 6201, 6202)});
    ASSERT_TRUE(room.RefreshUsers());
    EXPECT_EQ(teacher, room.GetTeacher());
    EXPECT_EQ(L"Teacher Two", teacher->GetName());
    EXPECT_TRUE(teacher->IsShowHighmeter());
    EXPECT_EQ(ann, room.FindStudentByUid(2001));
    EXPECT_EQ(L"Ann B", ann->GetName());
    EXPECT_FALSE(ann->IsCameraEnabled());
    EXPECT_TRUE(room.FindStudentByUid(2002));  // a missing student stays
    EXPECT_TRUE(room.FindStudentByUid(2003));

    // Another teacher uid changes nothing.
    room.UpdateOrCreateTeacher(User(1009, L"Someone", 5101, 5102));
    EXPECT_EQ(teacher, room.GetTeacher());
    EXPECT_EQ(L"Teacher Two", teacher->GetName());
    EXPECT_EQ(L"Ann B", room.FindStudentInfo(2001).name);
    // The records were replaced as a whole, so Bo has a model but no record. A failed record
    // lookup shows as uid 0.
    EXPECT_EQ(0, room.FindStudentInfo(2002).uid);  // no longer among the records
}

TEST(CRoomModel, StudentsInChannelAreNoneInSmallClassLayout)
{
    CRoomModel room;
    room.AddStudent(User(2001, L"Ann", 6001, 6002));
    room.AddStudent(User(2002, L"Bo", 6101, 6102));
    // 6101 is Bo's first RTC uid, and that is the one that decides whether he is in the channel.
    room.GetRtcUser(6101)->SetInChannel(true);
    int inChannel = 0, total = 0;
    room.CountStudents(inChannel, total);
    EXPECT_EQ(1, inChannel);
    EXPECT_EQ(2, total);
    ASSERT_EQ(1u, room.GetStudentsInChannel().size());
    EXPECT_EQ(2002, room.GetStudentsInChannel().front()->GetUid());
    // The flag is global and outlives the test, so it must be reset below. The ASSERT that could
    // leave the test early stands before this line, and the EXPECT in between does not return.
    g_bLcLayout = true;
    EXPECT_TRUE(room.GetStudentsInChannel().empty());
    g_bLcLayout = false;
}

// The student list, the joined flags and the participant map from three
// threads at once: a worker rebuilding and clearing the users (as the answers
// of the class web API do), a reader looking students up and walking copies of
// the list (the UI thread), and a helper-reply thread changing joined flags
// and participants. Without the student lock in AddStudent, ClearUsers and
// GetStudents the walks read freed list nodes; without the joined-flags lock
// bits are lost.
TEST(CRoomModel, ConcurrentUseFromThreeThreads)
{
    // The helper thread calls IsAllRtcJoined, which needs a registered host for the identity.
    CHostScope scope(1);
    CRoomModel room;
    room.SetUid(2001);
    room.SetTeacherInfo(User(1001, L"Teacher", 5001, 5002));
    std::vector<ClassUserInfo> students;
    for (int i = 0; i < 12; ++i)
        students.push_back(User(2001 + i, L"Student", 6001 + 100 * i, 6002 + 100 * i));
    room.SetStudentInfos(students);
    const int kRounds = 5000;
    // The threads only count what goes wrong, and the main thread checks the sum after joining
    // them.
    std::atomic<int> faults{0};
    std::atomic<bool> writerDone{false};

    std::thread writer([&] {
        for (int i = 0; i < kRounds; ++i) {
            room.RebuildUsers();
            room.RefreshUsers();
            // The guests' uids 3000 to 3006 lie outside the 2001 to 2012 that the reader looks up,
            // so they change the list without disturbing its checks.
            room.AddStudent(User(3000 + i % 7, L"Guest", 9000 + i % 7, 9100 + i % 7));
            if (i % 3 == 0)
                room.ClearUsers();
            // Each thread sets, checks and removes a bit of its own, so a bit missing right after
            // its Add was lost to another thread. Without a lock, one thread could read 0, a
            // second store 4, and the first then store 1, dropping the 4.
            room.AddRtcJoinedFlag(kRtcJoinedMain);
            if ((room.GetRtcJoinedFlags() & kRtcJoinedMain) == 0)
                ++faults;
            room.RemoveRtcJoinedFlag(kRtcJoinedMain);
        }
        writerDone = true;
    });
    std::thread reader([&] {
        // Runs for its own rounds and then on until the writer is done, so that the writer never
        // works without a reader beside it.
        for (int i = 0; i < kRounds || !writerDone; ++i) {
            for (const StudentPtr& student : room.GetStudents())
                if (!student || student->GetUid() < 2001)
                    ++faults;
            // Null is a valid answer here, as the writer may just have cleared the users. Only a
            // student with the wrong uid counts as a fault.
            StudentPtr found = room.FindStudentByUid(2001 + i % 12);
            if (found && found->GetUid() != 2001 + i % 12)
                ++faults;
            room.FindStudentByRtcUid(6001);
            room.GetStudentsInChannel();
            if (TeacherPtr teacher = room.GetTeacher())
                if (teacher->GetUid() != 1001)
                    ++faults;
            if (StudentPtr self = room.GetSelfStudent())
                if (self->GetUid() != 2001)
                    ++faults;
            room.AddRtcJoinedFlag(kRtcJoinedCamera2);
            if ((room.GetRtcJoinedFlags() & kRtcJoinedCamera2) == 0)
                ++faults;
            room.RemoveRtcJoinedFlag(kRtcJoinedCamera2);
            if (i > 100 * kRounds)
                break;  // bound: the writer is stuck
        }
    });
    std::thread helper([&] {
        RtcUserPtr first = room.GetRtcUser(6001);
        for (int i = 0; i < kRounds; ++i) {
            room.AddRtcJoinedFlag(kRtcJoinedRecording);
            if ((room.GetRtcJoinedFlags() & kRtcJoinedRecording) == 0)
                ++faults;
            room.IsAllRtcJoined();
            room.RemoveRtcJoinedFlag(kRtcJoinedRecording);
            // Steps through 6001, 6101 up to 7101, the first RTC uids of the twelve students, so
            // the in-channel state changes while the reader filters by it.
            RtcUserPtr user = room.GetRtcUser(static_cast<uint32_t>(6001 + 100 * (i % 12)));
            user->SetInChannel(i % 2 == 0);
            // The entry must stay the same object although the writer keeps clearing and
            // rebuilding the users.
            if (room.GetRtcUser(6001) != first)
                ++faults;
            room.GetRtcUser(static_cast<uint32_t>(20000 + i));  // new participants keep arriving
            room.GetRtcUsers();
        }
    });
    // The lambdas hold references to the locals above, so all three threads must end before the
    // test returns.
    writer.join();
    reader.join();
    helper.join();
    EXPECT_EQ(0, faults.load());
    EXPECT_EQ(0u, room.GetRtcJoinedFlags());
    // The helper alone added the 5000 uids from 20000 to 24999. The students' and guests' entries
    // come on top, hence a lower bound.
    EXPECT_GE(room.GetRtcUsers().size(), static_cast<size_t>(kRounds));
}

TEST(UserModels, StartValuesAndRunningTests)
{
    // Kept in a variable so that the test can change the helper states behind the student's back.
    auto user2 = std::make_shared<CRtcUserModel>(6002);
    CStudentModel student(User(2001, L"Ann", 6001, 6002), std::make_shared<CRtcUserModel>(6001), user2);
    EXPECT_EQ(-1, student.GetVideoIndex());
    EXPECT_TRUE(student.IsCameraEnabled());
    EXPECT_FALSE(student.IsMicphoneEnabled());
    EXPECT_EQ(2, student.GetMicphoneState());
    EXPECT_EQ(2, student.GetCameraState());

    // flag x helper state of RTC user 2: only the flag with state 2 runs.
    struct {
        bool flag;
        int state;
        bool running;
    } cases[] = {{false, 2, false}, {true, 1, false}, {true, 2, true}, {true, 3, false}, {true, 4, false}};
    for (const auto& c : cases) {
        student.SetShareScreen(c.flag);
        user2->SetShareScreenState(c.state);
        student.SetShowHighmeter(c.flag);
        user2->SetHighmeterState(c.state);
        EXPECT_EQ(c.running, student.IsShareScreenRunning()) << c.flag << "/" << c.state;
        EXPECT_EQ(c.running, student.IsHighmeterRunning()) << c.flag << "/" << c.state;
    }

    CTeacherModel teacher(User(1001, L"T", 5001, 5002), std::make_shared<CRtcUserModel>(5001), nullptr);
    EXPECT_TRUE(teacher.IsCameraEnabled());
    EXPECT_FALSE(teacher.IsMicphoneEnabled());
    EXPECT_FALSE(teacher.IsMicphoneOpen());
    EXPECT_FALSE(teacher.IsCameraOpen());
    EXPECT_FALSE(teacher.IsInClass());
    teacher.SetShowHighmeter(true);
    teacher.SetShareScreen(true);
    // Both flags are set, but the running state is read from the second RTC user. Without one the
    // answer is false, not a crash.
    EXPECT_FALSE(teacher.IsHighmeterRunning());  // no second RTC user
    EXPECT_FALSE(teacher.IsShareScreenRunning());
    for (int state : {0, 2, 3}) {
        teacher.SetCameraState(state);
        EXPECT_FALSE(teacher.IsCameraOpen()) << state;
    }
    // For the camera 1 means open, unlike the helper states above, where 2 means running.
    teacher.SetCameraState(1);
    EXPECT_TRUE(teacher.IsCameraOpen());
}

TEST(UserModels, ResetStatesKeepsAllowanceAndShare)
{
    CStudentModel student(User(2001, L"Ann", 6001, 6002), nullptr, nullptr);
    // Starts out as true, so only false can show that the reset leaves it alone. The values below
    // likewise differ from those the reset restores.
    student.SetCameraEnabled(false);
    student.SetShareScreen(true);
    student.SetShowHighmeter(true);
    student.SetVideoIndex(4);
    student.SetExtraState(1);
    student.SetMicphoneEnabled(true);
    student.SetMicphoneState(1);
    student.SetCameraState(1);
    student.SetVolume(80);
    student.SetNetworkQuality(3);
    student.ResetStates();
    EXPECT_FALSE(student.IsCameraEnabled());
    EXPECT_TRUE(student.IsShareScreen());
    EXPECT_TRUE(student.IsShowHighmeter());
    EXPECT_EQ(4, student.GetVideoIndex());
    EXPECT_TRUE(student.IsExtraStateOn());
    EXPECT_FALSE(student.IsMicphoneEnabled());
    EXPECT_EQ(2, student.GetMicphoneState());
    EXPECT_EQ(2, student.GetCameraState());
    EXPECT_EQ(0, student.GetVolume());
    EXPECT_EQ(0, student.GetNetworkQuality());
    EXPECT_FALSE(student.IsInChannel());  // no RTC user: never in the channel
}

TEST(CDataCenter, AbsentTextsAreEmptyNeverNull)
{
    CDataCenter data;
    const wchar_t* texts[] = {data.GetRegMacAddr(),  data.GetLoginToken(),   data.GetFileVersion(),
                              data.GetUserKey(),     data.GetOsBit(),        data.GetOsName(),
                              data.GetLsStartTime(), data.GetLogFilePrefix()};
    for (const wchar_t* text : texts) {
        ASSERT_NE(nullptr, text);
        EXPECT_EQ(L'\0', text[0]);
    }
    // Null is accepted and must read back as a text, so callers can use the result without a
    // check.
    data.SetRegMacAddr(nullptr);
    ASSERT_NE(nullptr, data.GetRegMacAddr());
    EXPECT_EQ(1280, data.GetShareScreenWidth());
    EXPECT_EQ(720, data.GetShareScreenHeight());
    EXPECT_NE(nullptr, data.GetPluginPageInfoMgr());
}

TEST(CUserTempData, RoundTripThroughTheEncryptedFile)
{
    wchar_t folder[MAX_PATH] = {};
    ASSERT_GT(GetTempPathW(MAX_PATH, folder), 0u);
    // GetTempPathW ends the folder with a backslash, so the name is appended directly. The process
    // id keeps test programs running side by side off each other's file.
    std::wstring path = std::wstring(folder) + L"vane_temp_" + std::to_wstring(GetCurrentProcessId()) + L".dat";
    // A file left by an earlier run with the same process id would make the first Load succeed.
    DeleteFileW(path.c_str());
    {
        CUserTempData fresh;
        EXPECT_FALSE(fresh.Load(path.c_str()));  // no file yet; the path is kept
        fresh.SetPracticeId(17);
        fresh.SetLessonId(L"L-7");
        fresh.SetPracticeTime(L"2026-12-17 10:00");
        // Quotes, an accented letter and Chinese characters: a detour through a narrow code page
        // could lose some of them.
        fresh.SetPracticeContent(L"print(\"h\u00e9llo\") \u7ec3\u4e60");
        // Save takes no path and writes to the one given to the failed Load.
        ASSERT_TRUE(fresh.Save());
    }
    // A second object, so the values can only have come from the file.
    CUserTempData loaded;
    ASSERT_TRUE(loaded.Load(path.c_str()));
    EXPECT_EQ(17, loaded.GetPracticeId());
    EXPECT_EQ(L"L-7", loaded.GetLessonId());
    EXPECT_EQ(L"2026-12-17 10:00", loaded.GetPracticeTime());
    EXPECT_EQ(L"print(\"h\u00e9llo\") \u7ec3\u4e60", loaded.GetPracticeContent());
    DeleteFileW(path.c_str());
}
