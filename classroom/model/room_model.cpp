/*
 * Turns stored user records into teacher and student models and answers lookups on them. Each user
 * model is tied to two participant models from a map keyed by RTC uid, which outlive the user
 * models, so channel state survives a rebuild of the users. Setting the records changes no model;
 * RebuildUsers or RefreshUsers applies them afterwards. Getters hand out shared pointers or copies
 * taken under a lock, so a result stays valid after the lock is released, even if the users are
 * cleared meanwhile.
 */
#include "classroom/model/room_model.h"

#include "classroom/model/classroom_host.h"
#include "common/string_utils.h"

CRoomModel::CRoomModel()
    : m_camera(std::make_shared<CCameraModel>()), m_highmeter(std::make_shared<CCameraModel>()),
      m_micphone(std::make_shared<CMicphoneModel>())
{
}

CRoomModel::~CRoomModel()
{
    ClearUsers();
    m_camera.reset();
    m_highmeter.reset();
    m_micphone.reset();
}

// ---- users

void CRoomModel::AddStudents(const std::vector<ClassUserInfo>& users)
{
    for (const ClassUserInfo& user : users)
        AddStudent(user);
}

void CRoomModel::AddStudent(const ClassUserInfo& user)
{
    // Fetched before this method takes the student lock; when UpdateOrAddStudent or RebuildUsers
    // calls, that lock is already held, which the student-then-RTC-user lock order permits.
    RtcUserPtr rtc1 = GetRtcUser(static_cast<uint32_t>(user.auid));
    RtcUserPtr rtc2 = GetRtcUser(static_cast<uint32_t>(user.auid2));
    StudentPtr student = std::make_shared<CStudentModel>(user, rtc1, rtc2);
    TAVIX::CAutoLock lock(m_studentLock);
    m_students.push_back(student);
    // Compares with the own uid as it is now, so SetUid must come before the students are added: a
    // later SetUid does not pick the own student from those already in the list.
    if (student->GetUid() == m_uid)
        m_selfStudent = student;
}

void CRoomModel::CreateTeacher(const ClassUserInfo& user)
{
    RtcUserPtr rtc1 = GetRtcUser(static_cast<uint32_t>(user.auid));
    RtcUserPtr rtc2 = GetRtcUser(static_cast<uint32_t>(user.auid2));
    TeacherPtr teacher = std::make_shared<CTeacherModel>(user, rtc1, rtc2);
    TAVIX::CAutoLock lock(m_studentLock);
    m_teacher.swap(teacher);
    // The earlier teacher, if any, is released after the lock.
}

// Students missing from the given records stay in the list; only ClearUsers takes anyone out.
void CRoomModel::UpdateStudents(const std::vector<ClassUserInfo>& users)
{
    for (const ClassUserInfo& user : users)
        UpdateOrAddStudent(user);
}

void CRoomModel::UpdateOrAddStudent(const ClassUserInfo& user)
{
    // Held across the lookup and the insertion; otherwise two threads could both miss the same uid
    // and each append a student.
    TAVIX::CAutoLock lock(m_studentLock);
    StudentPtr student = FindStudentByUid(user.uid);
    if (student)
        UpdateStudent(student, user);
    else
        AddStudent(user);
}

void CRoomModel::UpdateOrCreateTeacher(const ClassUserInfo& user)
{
    TAVIX::CAutoLock lock(m_studentLock);
    if (m_teacher)
        UpdateTeacher(user);
    else
        CreateTeacher(user);
}

// Empties the user models only: the stored records, the own uid and the participant map stay,
// which is what lets RebuildUsers start again from them.
void CRoomModel::ClearUsers()
{
    TeacherPtr teacher;
    StudentPtr self;
    StudentList students;
    {
        TAVIX::CAutoLock lock(m_studentLock);
        teacher.swap(m_teacher);
        self.swap(m_selfStudent);
        students.swap(m_students);
    }
    // The models are released outside the lock.
}

RtcUserPtr CRoomModel::GetRtcUser(uint32_t rtcUid)
{
    TAVIX::CAutoLock lock(m_rtcUserLock);
    // The index operator inserts an empty pointer for a new uid, and the reference lets the next
    // step fill that entry in place. Lookup and creation share one hold of the lock, so all
    // callers get the same model for a uid.
    RtcUserPtr& entry = m_rtcUsers[rtcUid];
    if (!entry)
        entry = std::make_shared<CRtcUserModel>(static_cast<int>(rtcUid));
    return entry;
}

std::vector<RtcUserPtr> CRoomModel::GetRtcUsersWithVideo()
{
    std::vector<RtcUserPtr> users;
    TAVIX::CAutoLock lock(m_rtcUserLock);
    for (const auto& entry : m_rtcUsers) {
        const RtcUserPtr& user = entry.second;
        if (user && (user->HasFirstLocalVideoFrame() || user->HasFirstRemoteVideoFrame()))
            users.push_back(user);
    }
    return users;
}

std::vector<RtcUserPtr> CRoomModel::GetRtcUsers()
{
    std::vector<RtcUserPtr> users;
    TAVIX::CAutoLock lock(m_rtcUserLock);
    for (const auto& entry : m_rtcUsers)
        if (entry.second)
            users.push_back(entry.second);
    return users;
}

TeacherPtr CRoomModel::GetTeacher()
{
    TAVIX::CAutoLock lock(m_studentLock);
    return m_teacher;
}

StudentPtr CRoomModel::GetSelfStudent()
{
    TAVIX::CAutoLock lock(m_studentLock);
    return m_selfStudent;
}

StudentList CRoomModel::GetStudents()
{
    TAVIX::CAutoLock lock(m_studentLock);
    return m_students;
}

template <class Test>
StudentPtr CRoomModel::_FindStudent(Test test)
{
    // The test runs under the student lock, so it should stay as short as the comparisons passed
    // below.
    TAVIX::CAutoLock lock(m_studentLock);
    for (const StudentPtr& student : m_students)
        if (student && test(*student))
            return student;
    return StudentPtr();
}

StudentPtr CRoomModel::FindStudentByUid(int uid)
{
    return _FindStudent([uid](const CStudentModel& s) { return s.GetUid() == uid; });
}

StudentPtr CRoomModel::FindStudentByRtcUid(int rtcUid)
{
    return _FindStudent([rtcUid](const CStudentModel& s) { return s.GetRtcUid() == rtcUid; });
}

StudentPtr CRoomModel::FindStudentByRtcUid2(int rtcUid2)
{
    return _FindStudent([rtcUid2](const CStudentModel& s) { return s.GetRtcUid2() == rtcUid2; });
}

StudentPtr CRoomModel::FindStudentByVideoIndex(int index)
{
    // Students without a tile carry index -1, so without this check a search for -1 would return
    // the first unbound student.
    if (index < 0)
        return StudentPtr();
    return _FindStudent([index](const CStudentModel& s) { return s.GetVideoIndex() == index; });
}

StudentList CRoomModel::GetStudentsInChannel()
{
    StudentList inChannel;
    if (g_bLcLayout)
        return inChannel;
    TAVIX::CAutoLock lock(m_studentLock);
    for (const StudentPtr& student : m_students)
        if (student && student->IsInChannel())
            inChannel.push_back(student);
    return inChannel;
}

void CRoomModel::UpdateTeacher(const ClassUserInfo& user)
{
    TAVIX::CAutoLock lock(m_studentLock);
    // The uid is compared again here because this method can also be called directly, without
    // UpdateOrCreateTeacher.
    if (m_teacher && m_teacher->GetUid() == user.uid)
        m_teacher->SetName(user.name);
}

void CRoomModel::UpdateStudent(const StudentPtr& student, const ClassUserInfo& user)
{
    if (student)
        student->SetName(user.name);
}

bool CRoomModel::ResetUsers()
{
    ClearUsers();
    return true;
}

bool CRoomModel::RebuildUsers()
{
    // Under the student lock for the whole rebuild, so that no lookup sees
    // the users half built.
    TAVIX::CAutoLock lock(m_studentLock);
    // Clearing comes first because AddStudent appends without looking for duplicates. The new
    // models start with default allowances, device states and video index, and the own student is
    // chosen again while the students are added.
    ResetUsers();
    CreateTeacher(m_teacherInfo);
    AddStudents(m_studentInfos);
    return true;
}

bool CRoomModel::RefreshUsers()
{
    // Unlike RebuildUsers this keeps the present models with their states; one hold of the lock
    // makes both updates appear as a single change to other threads.
    TAVIX::CAutoLock lock(m_studentLock);
    UpdateOrCreateTeacher(m_teacherInfo);
    UpdateStudents(m_studentInfos);
    return true;
}

void CRoomModel::CountStudents(int& inChannel, int& total)
{
    TAVIX::CAutoLock lock(m_studentLock);
    inChannel = 0;
    total = 0;
    for (const StudentPtr& student : m_students) {
        // Counts before the null check, so the total is the length of the list, in the channel or
        // not.
        ++total;
        if (student && student->IsInChannel())
            ++inChannel;
    }
}

std::vector<int> CRoomModel::GetStudentUids()
{
    std::vector<int> uids;
    TAVIX::CAutoLock lock(m_studentLock);
    for (const StudentPtr& student : m_students)
        if (student)
            uids.push_back(student->GetUid());
    return uids;
}

// Searches the stored records rather than the models, so it can find a student for whom no model
// has been built yet; the teacher's record is not searched.
ClassUserInfo CRoomModel::FindStudentInfo(int uid)
{
    TAVIX::CAutoLock lock(m_studentLock);
    for (const ClassUserInfo& info : m_studentInfos)
        if (info.uid == uid)
            return info;
    return ClassUserInfo();
}

// Returns 1 when a teacher took the value and 0 when there is none. GetTeacher has released the
// student lock by the time the volume is written.
int CRoomModel::SetTeacherVolume(int volume)
{
    TeacherPtr teacher = GetTeacher();
    if (!teacher)
        return 0;
    teacher->SetVolume(volume);
    return 1;
}

int CRoomModel::SetTeacherNetworkQuality(int quality)
{
    TeacherPtr teacher = GetTeacher();
    if (!teacher)
        return 0;
    teacher->SetNetworkQuality(quality);
    return 1;
}

void CRoomModel::SetStudentVolume(int rtcUid, int volume)
{
    // Matches the first RTC uid only; a report for a student's second RTC uid, or for an unknown
    // one, is dropped.
    if (StudentPtr student = FindStudentByRtcUid(rtcUid))
        student->SetVolume(volume);
}

void CRoomModel::SetStudentNetworkQuality(int rtcUid, int quality)
{
    if (StudentPtr student = FindStudentByRtcUid(rtcUid))
        student->SetNetworkQuality(quality);
}

// ---- RTC joined flags

void CRoomModel::AddRtcJoinedFlag(uint32_t bit)
{
    TAVIX::CAutoLock lock(m_joinedLock);
    m_rtcJoinedFlags |= bit;
}

void CRoomModel::RemoveRtcJoinedFlag(uint32_t bit)
{
    TAVIX::CAutoLock lock(m_joinedLock);
    m_rtcJoinedFlags &= ~bit;
}

uint32_t CRoomModel::GetRtcJoinedFlags()
{
    TAVIX::CAutoLock lock(m_joinedLock);
    return m_rtcJoinedFlags;
}

bool CRoomModel::IsAllRtcJoined()
{
    // The identity is read before the lock, so no other lock is ever taken
    // while the joined-flags lock is held.
    std::shared_ptr<IClassroomHost> host = GetClassroomHost();
    // Without a host the role counts as student.
    const bool teacher = host && host->GetIdentity() == 1;
    const uint32_t all =
        teacher ? (kRtcJoinedMain | kRtcJoinedCamera2 | kRtcJoinedRecording) : (kRtcJoinedMain | kRtcJoinedCamera2);
    TAVIX::CAutoLock lock(m_joinedLock);
    // Equality, not a subset test: a student with main and second camera has 1 + 2 = 3 and passes,
    // but an added recording bit makes 7 and fails.
    return m_rtcJoinedFlags == all;
}

bool CRoomModel::IsMainRtcJoined()
{
    TAVIX::CAutoLock lock(m_joinedLock);
    return (m_rtcJoinedFlags & kRtcJoinedMain) != 0;
}

// ---- class information

std::wstring CRoomModel::GetLessonWebUrl() const
{
    if (!HasLessonWebUrl())
        return std::wstring();
    return Utf8ToWide(m_lessonInfo.webUrl.c_str());
}

void CRoomModel::SetTeacherInfo(const ClassUserInfo& info)
{
    TAVIX::CAutoLock lock(m_studentLock);
    m_teacherInfo = info;
}

void CRoomModel::SetStudentInfos(const std::vector<ClassUserInfo>& infos)
{
    TAVIX::CAutoLock lock(m_studentLock);
    m_studentInfos = infos;
}
