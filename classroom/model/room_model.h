// Roomvane's one store of what is known about the class being held: the
// teacher and students, the participants of the audio/video channel, the
// class information from the class web API, which channels are joined, the
// class flags and mode, the student share and a few values for the window.
// It holds data only: it starts no work and talks to no service.
//
// Threads and locks. The class web API's answers reach the model on the UI
// thread; the helper links' reader threads write participant states and the
// joined flags; lookups come from every thread. Three locks:
// - the student lock guards the student list, the teacher and own-student
//   pointers and the user records from the web API; it is re-entrant on one
//   thread, so an update that holds it may look students up;
// - the joined-flags lock guards the RTC joined flags;
// - the RTC-user lock guards the participant map.
// The RTC-user lock may be taken while the student lock is held (adding a
// user fetches its participant models), never the other way round; the
// joined-flags lock is never held with another. Every other member is
// written on the UI thread only.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "classroom/model/class_records.h"
#include "classroom/model/user_models.h"
#include "media/auto_lock.h"
#include "media/device_models.h"

// Bits of the class-information mask: which parts of the class information
// have arrived. The information is complete at exactly kClassInfoComplete.
enum EClassInfoFlag : uint32_t {
    kClassInfoVideoConf = 1,
    kClassInfoMsgConf = 2,
    kClassInfoLesson = 4,
    kClassInfoTeacher = 8,
    kClassInfoStudents = 16,
    kClassInfoUid = 64,
};
const uint32_t kClassInfoComplete = 0x5f;

// Bits of the RTC joined flags.
enum ERtcJoinedFlag : uint32_t {
    kRtcJoinedMain = 1,  // this Roomvane's own engine
    kRtcJoinedCamera2 = 2,  // the second-camera helper
    kRtcJoinedRecording = 4,  // the recording helper
};

typedef std::shared_ptr<CTeacherModel> TeacherPtr;
typedef std::shared_ptr<CStudentModel> StudentPtr;
typedef std::list<StudentPtr> StudentList;
typedef std::shared_ptr<CRtcUserModel> RtcUserPtr;

class CRoomModel {
public:
    CRoomModel();
    virtual ~CRoomModel();
    CRoomModel(const CRoomModel&) = delete;
    CRoomModel& operator=(const CRoomModel&) = delete;

    // ---- users
    virtual void AddStudents(const std::vector<ClassUserInfo>& users);
    // Appends a new student; one whose uid is the own uid becomes the own
    // student (a later one replaces it, both stay in the list).
    virtual void AddStudent(const ClassUserInfo& user);
    // Creates the teacher, replacing any earlier one.
    virtual void CreateTeacher(const ClassUserInfo& user);
    virtual void UpdateStudents(const std::vector<ClassUserInfo>& users);
    // A known student is only renamed; an unknown one is added.
    virtual void UpdateOrAddStudent(const ClassUserInfo& user);
    // The present teacher is renamed when the uid matches (another uid
    // changes nothing); without a teacher one is created.
    virtual void UpdateOrCreateTeacher(const ClassUserInfo& user);
    virtual void ClearUsers();
    // The participant model of an RTC uid, created on first use; it lives as
    // long as the model.
    virtual RtcUserPtr GetRtcUser(uint32_t rtcUid);
    // In uid order: participants with a first local or remote video frame.
    virtual std::vector<RtcUserPtr> GetRtcUsersWithVideo();
    virtual std::vector<RtcUserPtr> GetRtcUsers();

    TeacherPtr GetTeacher();
    StudentPtr GetSelfStudent();
    StudentList GetStudents();
    // Lookups walk the list from the front: the first match wins.
    StudentPtr FindStudentByUid(int uid);
    StudentPtr FindStudentByRtcUid(int rtcUid);
    StudentPtr FindStudentByRtcUid2(int rtcUid2);
    // A negative index finds nobody.
    StudentPtr FindStudentByVideoIndex(int index);
    // Students in the audio/video channel, in list order; none in the
    // small-class layout.
    StudentList GetStudentsInChannel();
    void UpdateTeacher(const ClassUserInfo& user);
    void UpdateStudent(const StudentPtr& student, const ClassUserInfo& user);
    bool ResetUsers();
    // Builds the users afresh from the stored user records.
    bool RebuildUsers();
    // Applies the stored user records to the present users.
    bool RefreshUsers();
    void CountStudents(int& inChannel, int& total);
    std::vector<int> GetStudentUids();
    // A copy of the student record with that uid, or a record of zeros.
    ClassUserInfo FindStudentInfo(int uid);
    int SetTeacherVolume(int volume);
    int SetTeacherNetworkQuality(int quality);
    void SetStudentVolume(int rtcUid, int volume);
    void SetStudentNetworkQuality(int rtcUid, int quality);

    // ---- RTC joined flags
    void AddRtcJoinedFlag(uint32_t bit);
    void RemoveRtcJoinedFlag(uint32_t bit);
    uint32_t GetRtcJoinedFlags();
    // Exactly all of this role's channels: 7 for the teacher, 3 for a student.
    bool IsAllRtcJoined();
    bool IsMainRtcJoined();

    // ---- class information
    void SetUid(int uid) { m_uid = uid; }
    int GetUid() const { return m_uid; }
    int GetRole() const { return m_role; }
    void AddClassInfoFlag(uint32_t bit) { m_classInfoFlags |= bit; }
    uint32_t GetClassInfoFlags() const { return m_classInfoFlags; }
    bool IsClassInfoComplete() const { return m_classInfoFlags == kClassInfoComplete; }
    void SetLessonInfo(const LessonInfo& info) { m_lessonInfo = info; }
    LessonInfo GetLessonInfo() const { return m_lessonInfo; }
    bool HasLessonWebUrl() const { return !m_lessonInfo.webUrl.empty(); }
    std::wstring GetLessonWebUrl() const;
    void SetVideoConf(const VideoConf& conf) { m_videoConf = conf; }
    VideoConf GetVideoConf() const { return m_videoConf; }
    void SetMsgConfs(const std::vector<MsgConf>& confs) { m_msgConfs = confs; }
    std::vector<MsgConf> GetMsgConfs() const { return m_msgConfs; }
    void SetTeacherInfo(const ClassUserInfo& info);
    void SetStudentInfos(const std::vector<ClassUserInfo>& infos);
    void SetClassRoomStatus(int status) { m_classRoomStatus = status; }
    int GetClassRoomStatus() const { return m_classRoomStatus; }
    void SetRecordingStatus(int status) { m_recordingStatus = status; }
    int GetRecordingStatus() const { return m_recordingStatus; }
    EncodingSize& GetCamera2EncodingSize() { return m_camera2EncodingSize; }
    EncodingSize& GetRecordingEncodingSize() { return m_recordingEncodingSize; }
    void SetChatRoomUrl(const std::string& url) { m_chatRoomUrl = url; }
    std::string GetChatRoomUrl() const { return m_chatRoomUrl; }
    bool HasChatRoomUrl() const { return !m_chatRoomUrl.empty(); }
    std::string GetRequestCookie() const { return m_requestCookie; }

    // ---- devices and flags
    std::shared_ptr<CCameraModel> GetCameraModel() const { return m_camera; }
    std::shared_ptr<CCameraModel> GetHighmeterModel() const { return m_highmeter; }
    std::shared_ptr<CMicphoneModel> GetMicphoneModel() const { return m_micphone; }
    void SetDevicesDialogOpen(bool value) { m_devicesDialogOpen = value; }
    bool IsDevicesDialogOpen() const { return m_devicesDialogOpen; }
    void SetClassStarted(bool value) { m_classStarted = value; }
    bool IsClassStarted() const { return m_classStarted; }
    void SetLocalRecording(bool value) { m_localRecording = value; }
    bool IsLocalRecording() const { return m_localRecording; }
    void SetInClassRoom(bool value) { m_inClassRoom = value; }
    bool IsInClassRoom() const { return m_inClassRoom; }
    void SetClassMode(int mode) { m_classMode = mode; }
    int GetClassMode() const { return m_classMode; }
    void SetClassSubMode(int mode) { m_classSubMode = mode; }
    int GetClassSubMode() const { return m_classSubMode; }
    StuShareState& GetStuShareState() { return m_stuShareState; }
    // 0 none chosen yet, 1 courseware, 2 coding page.
    void SetPluginPage(int page) { m_pluginPage = page; }
    int GetPluginPage() const { return m_pluginPage; }
    void AddClassPageFlag(uint32_t bit) { m_classPageFlags |= bit; }
    uint32_t GetClassPageFlags() const { return m_classPageFlags; }

private:
    template <class Test>
    StudentPtr _FindStudent(Test test);

    TeacherPtr m_teacher;
    StudentPtr m_selfStudent;
    StudentList m_students;
    int m_uid = 0;
    int m_role = 0;
    uint32_t m_classInfoFlags = 0;
    LessonInfo m_lessonInfo;
    VideoConf m_videoConf;
    std::vector<MsgConf> m_msgConfs;
    ClassUserInfo m_teacherInfo;
    std::vector<ClassUserInfo> m_studentInfos;
    uint32_t m_rtcJoinedFlags = 0;
    std::shared_ptr<CCameraModel> m_camera;
    std::shared_ptr<CCameraModel> m_highmeter;
    std::shared_ptr<CMicphoneModel> m_micphone;
    std::string m_requestCookie;
    TAVIX::CAutoCriticalSection m_studentLock;
    TAVIX::CAutoCriticalSection m_joinedLock;
    bool m_devicesDialogOpen = false;
    bool m_classStarted = false;
    bool m_localRecording = false;
    bool m_inClassRoom = false;
    TAVIX::CAutoCriticalSection m_rtcUserLock;
    std::map<uint32_t, RtcUserPtr> m_rtcUsers;
    int m_classMode = 0;
    int m_classSubMode = 0;
    StuShareState m_stuShareState;
    int m_classRoomStatus = -1;
    int m_recordingStatus = 0;
    EncodingSize m_camera2EncodingSize{1120, 630};
    EncodingSize m_recordingEncodingSize{1280, 720};
    std::string m_chatRoomUrl;
    int m_pluginPage = 0;
    uint32_t m_classPageFlags = 0;
};
