/*
 * Sends the class requests and turns their JSON answers into room model updates and host
 * notifications. The request methods hand a path and the caller's callback to AddRequest; Answer
 * makes such a callback out of a member function. An answer handler takes hold of the host, parses
 * the body and checks transfer state and "code" before it trusts any field. Where an answer
 * carries data, the model is filled first and the host told afterwards, so a host that hears
 * success can read the new values at once.
 */
#include "roomvane/web_request.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "classroom/model/classroom_host.h"
#include "classroom/model/data_center.h"
#include "classroom/model/room_model.h"
#include "common/string_utils.h"
#include "platform/glog/glog.h"
#include "webapi/answer_json.h"

namespace {

const char kPathAccessClass[] = "/SmallClass/accessClass";
const char kPathUserList[] = "/SmallClass/getClassUserList";
const char kPathStartClass[] = "/SmallClass/startClassRoom";
const char kPathStopClass[] = "/SmallClass/stopClassRoom";

// A parsed answer, freed with the object.
class CJsonAnswer {
public:
    // Text that does not parse leaves m_root null, which both Root() and cJSON_Delete accept.
    explicit CJsonAnswer(const std::string& text) : m_root(cJSON_Parse(text.c_str())) {}
    ~CJsonAnswer() { cJSON_Delete(m_root); }
    // A copy would delete the same tree twice.
    CJsonAnswer(const CJsonAnswer&) = delete;
    CJsonAnswer& operator=(const CJsonAnswer&) = delete;
    // The answer object, or null when the text was no JSON object.
    const cJSON* Root() const { return cJSON_IsObject(m_root) ? m_root : nullptr; }

private:
    // Owns the whole tree. It may be an array or a plain value, which Root() hides but the
    // destructor still frees.
    cJSON* m_root;
};

// The envelope: "code", and "message" when code is not 0.
int ReadCode(const cJSON* root, std::string& message)
{
    int code = ReadJsonIntKey(root, "code");
    // With code 0, or without a "message" key, the string is left as the caller passed it, so
    // callers hand in an empty one.
    if (code != 0 && cJSON_GetObjectItem(root, "message")) {
        message = ReadJsonTextKey(root, "message");
        GLog::InfoLogFmt("code=%d, msg=%s", code, message.c_str());
    }
    return code;
}

// The root of an answer whose transfer succeeded, that is JSON and whose
// code is 0. Otherwise the handler hears (false, "") for no usable answer or
// (false, the server's message) for a refusal, and null comes back. `who`
// names the answer function in the log lines.
typedef void (IClassroomHost::*AnswerHandler)(bool ok, const std::string& message);
// A null result means the host has already been told, so the caller must return without reporting
// again. The returned root belongs to `json` and is valid only as long as that object lives.
const cJSON* AcceptAnswer(const char* who, int state, const CJsonAnswer& json, IClassroomHost& host,
                          AnswerHandler handler)
{
    if (state != NSNET::kTaskSucceeded || !json.Root()) {
        GLog::ErrorLogFmt("CWebRequest::%s: no usable answer, state=%d", who, state);
        (host.*handler)(false, std::string());
        return nullptr;
    }
    GLog::InfoLogFmt("web --> %s", who);
    std::string message;
    if (ReadCode(json.Root(), message) != 0) {
        (host.*handler)(false, message);
        return nullptr;
    }
    return json.Root();
}

// An id of the class (a user's uid or an audio/video uid): read whole and
// kept as the unsigned 32-bit id it is, in the record's 32-bit field; its
// signed 32-bit form is the same id. Anything else is no id: it is refused
// (read as 0) with a log line.
int32_t ReadIdKey(const cJSON* object, const char* key)
{
    uint32_t id = 0;
    if (!ReadJsonId(cJSON_GetObjectItem(object, key), id)) {
        GLog::ErrorLogFmt("CWebRequest: id out of range, refused, key=%s, value=%lld", key,
                          ReadJsonInt64Key(object, key));
        return 0;
    }
    // For example, 4000000000 is stored as -294967296, and a cast back to uint32_t gives
    // 4000000000 again.
    return static_cast<int32_t>(id);
}

// Serves both the teacher, whose fields lie directly in "data", and the entries of "student_list".
// A refused id becomes 0 but the user is still returned.
ClassUserInfo ReadUser(const cJSON* object)
{
    ClassUserInfo user;
    user.uid = ReadIdKey(object, "uid");
    user.name = Utf8ToWide(ReadJsonTextKey(object, "name").c_str());
    user.auid = ReadIdKey(object, "auid");
    user.auid2 = ReadIdKey(object, "auid2");
    return user;
}

// Raises to the minimum, then cuts to the maximum.
int ClampSide(int value) { return std::min(std::max(value, kMinEncodingSide), kMaxEncodingSide); }

// A size with a side that is not positive is no size: the one there stays.
void ReadEncodingSize(const cJSON* videoConf, const char* key, EncodingSize& size)
{
    const cJSON* dimensions = cJSON_GetObjectItem(videoConf, key);
    // An absent key keeps the present size without a log line.
    if (!dimensions)
        return;
    int width = ReadJsonIntKey(dimensions, "w");
    int height = ReadJsonIntKey(dimensions, "h");
    // Tested before clamping, because ClampSide would turn a 0 or a negative side into one that
    // looks valid. One bad side rejects the pair, so width and height are replaced together or not
    // at all.
    if (width <= 0 || height <= 0) {
        GLog::ErrorLogFmt("CWebRequest::GetClassroomInfo: encoding size not positive, kept %dx%d, key=%s, w=%d, h=%d",
                          size.width, size.height, key, width, height);
        return;
    }
    // Each side is clamped on its own, so the proportions change when only one of them is out of
    // range.
    size.width = ClampSide(width);
    size.height = ClampSide(height);
    // The raw values are compared with the stored ones to find out whether clamping changed
    // anything.
    if (size.width != width || size.height != height)
        GLog::ErrorLogFmt(
            "CWebRequest::GetClassroomInfo: encoding size out of range, kept in range, key=%s, w=%d, h=%d", key, width,
            height);
}

LessonInfo ReadLesson(const cJSON* data)
{
    LessonInfo lesson;
    lesson.lessonId = ReadJsonIntKey(data, "lesson_id");
    lesson.lessonName = Utf8ToWide(ReadJsonTextKey(data, "lesson_name").c_str());
    lesson.webUrl = ReadJsonTextKey(data, "web_url");
    // Without "coding_page" the three coding fields keep the defaults of LessonInfo.
    if (const cJSON* coding = cJSON_GetObjectItem(data, "coding_page")) {
        lesson.codingType = ReadJsonIntKey(coding, "coding_type");
        lesson.codingIde = ReadJsonIntKey(coding, "coding_ide");
        lesson.codingUrl = ReadJsonTextKey(coding, "coding_url");
    }
    return lesson;
}

VideoConf ReadVideoConf(const cJSON* object)
{
    VideoConf conf;
    // Set whatever the fields below contain; the caller has already made sure that "video_conf" is
    // an object.
    conf.present = 1;
    conf.appId = Utf8ToWide(ReadJsonTextKey(object, "appid").c_str());
    conf.channelName = ReadJsonTextKey(object, "channel_name");
    // Ids and channel keys are read independently: a refused id is stored as 0 while its key is
    // still kept.
    conf.auid = ReadIdKey(object, "auid");
    conf.channelKey = ReadJsonTextKey(object, "channel_key");
    conf.auid2 = ReadIdKey(object, "auid2");
    conf.channelKey2 = ReadJsonTextKey(object, "channel_key2");
    conf.auid3 = ReadIdKey(object, "auid3");
    conf.channelKey3 = ReadJsonTextKey(object, "channel_key3");
    return conf;
}

// Keeps the order of the array and drops no entry, even one whose id was refused.
std::vector<MsgConf> ReadMsgConfs(const cJSON* array)
{
    std::vector<MsgConf> confs;
    const cJSON* entry = nullptr;
    cJSON_ArrayForEach(entry, array)
    {
        MsgConf conf;
        conf.type = ReadJsonIntKey(entry, "type");
        // The key is spelled "appId" here but "appid" in ReadVideoConf.
        conf.appId = Utf8ToWide(ReadJsonTextKey(entry, "appId").c_str());
        conf.channelName = ReadJsonTextKey(entry, "channel_name");
        conf.auid = ReadIdKey(entry, "auid");
        conf.token = ReadJsonTextKey(entry, "rtm_token");
        conf.url = ReadJsonTextKey(entry, "url");
        confs.push_back(std::move(conf));
    }
    return confs;
}

// The class information of an accessClass "data" object, in the order the
// window and the room logic rely on.
void StoreClassroomInfo(CRoomModel& room, const cJSON* data)
{
    int status = ReadJsonIntKey(data, "class_room_status");
    // A value outside 0 to 2 leaves the room's status as it was.
    if (status >= 0 && status <= 2)
        room.SetClassRoomStatus(status);
    int recording = ReadJsonIntKey(data, "recording_status");
    // The accepted range starts at 1 here, so a 0 keeps the earlier recording status.
    if (recording >= 1 && recording <= 3)
        room.SetRecordingStatus(recording);
    room.SetLessonInfo(ReadLesson(data));
    // Here and below, a flag is added only after its data is stored, so code that sees the flag
    // finds the data in place.
    room.AddClassInfoFlag(kClassInfoLesson);
    room.SetUid(ReadIdKey(data, "uid"));
    room.AddClassInfoFlag(kClassInfoUid);
    const cJSON* videoConf = cJSON_GetObjectItem(data, "video_conf");
    // A missing or mistyped "video_conf" leaves the stored configuration, both encoding sizes and
    // the flag untouched.
    if (cJSON_IsObject(videoConf)) {
        room.SetVideoConf(ReadVideoConf(videoConf));
        // The sizes live in the room model, not in VideoConf, and are written in place; this is
        // how ReadEncodingSize can keep the old value.
        ReadEncodingSize(videoConf, "dimensions2", room.GetCamera2EncodingSize());
        ReadEncodingSize(videoConf, "dimensions3", room.GetRecordingEncodingSize());
        room.AddClassInfoFlag(kClassInfoVideoConf);
    }
    const cJSON* msgConf = cJSON_GetObjectItem(data, "msg_conf");
    // An empty array counts as an answer: it replaces the stored list with an empty one and adds
    // the flag.
    if (cJSON_IsArray(msgConf)) {
        room.SetMsgConfs(ReadMsgConfs(msgConf));
        room.AddClassInfoFlag(kClassInfoMsgConf);
    }
    // An absent key keeps the stored address, and no flag marks its arrival.
    if (cJSON_GetObjectItem(data, "chatroom_url"))
        room.SetChatRoomUrl(ReadJsonTextKey(data, "chatroom_url"));
}

}  // namespace

void CWebRequest::AccessClass(const char* token, int timetableId, int identity, const CDataCenter* dataCenter,
                              NSNET::WebResponseCallback callback)
{
    AddRequest("CWebRequest::AccessClass", kPathAccessClass, token, timetableId, false, false, dataCenter,
               std::move(callback));
}

void CWebRequest::GetClassUserList(const char* token, int timetableId, int identity, bool skipDuplicateCheck,
                                   const CDataCenter* dataCenter, NSNET::WebResponseCallback callback)
{
    // The only request that lets its caller choose skipDuplicateCheck; the other three pass false
    // in that position.
    AddRequest("CWebRequest::GetClassUserList", kPathUserList, token, timetableId, false, skipDuplicateCheck,
               dataCenter, std::move(callback));
}

void CWebRequest::StartClassRoom(const char* token, int timetableId, int identity, const CDataCenter* dataCenter,
                                 NSNET::WebResponseCallback callback)
{
    // Starting and stopping pass true as the fifth argument, where the two queries pass false.
    AddRequest("CWebRequest::StartClassRoom", kPathStartClass, token, timetableId, true, false, dataCenter,
               std::move(callback));
}

void CWebRequest::StopClassRoom(const char* token, int timetableId, int identity, const CDataCenter* dataCenter,
                                NSNET::WebResponseCallback callback)
{
    AddRequest("CWebRequest::StopClassRoom", kPathStopClass, token, timetableId, true, false, dataCenter,
               std::move(callback));
}

// ---- CWebRequest: answers

NSNET::WebResponseCallback CWebRequest::Answer(AnswerFn fn)
{
    // The lambda holds a plain `this`, which does not keep the object alive. The base class's
    // Answer wraps it into the callback that is handed out.
    return CWebRequestCore::Answer([this, fn](int state, const std::string& baseUrl, const std::string& path,
                                              const std::string& answer,
                                              int userValue) { (this->*fn)(state, baseUrl, path, answer, userValue); });
}

void CWebRequest::GetClassroomInfo(int state, const std::string& baseUrl, const std::string& path,
                                   const std::string& answer, int userValue)
{
    // The shared pointer keeps the host alive until the handler ends, including while the room
    // model obtained from it is in use.
    std::shared_ptr<IClassroomHost> host = GetClassroomHost();
    if (!host)
        return;
    CJsonAnswer json(answer);
    if (!AcceptAnswer("GetClassroomInfo", state, json, *host, &IClassroomHost::OnQueryClassInfoAnswer))
        return;
    CRoomModel* room = host->GetRoomModel();
    if (!room) {
        GLog::ErrorLog("CWebRequest::GetClassroomInfo: no room model");
        host->OnQueryClassInfoAnswer(false, std::string());
        return;
    }
    // Set as soon as the answer is accepted and before "data" is looked at, so it stays true even
    // when missing data makes the host hear false.
    room->SetInClassRoom(true);
    const cJSON* data = cJSON_GetObjectItem(json.Root(), "data");
    if (!data) {
        GLog::ErrorLog("CWebRequest::GetClassroomInfo: answer without data");
        host->OnQueryClassInfoAnswer(false, std::string());
        return;
    }
    // Must come before the success report, since the host may read the model from within that
    // call.
    StoreClassroomInfo(*room, data);
    host->OnQueryClassInfoAnswer(true, std::string());
}

// Fills the model but tells the host nothing; the caller reports the result. False with a message
// is a refusal by the server, false with an empty one is mostly an unusable answer, missing data
// or no room model.
bool CWebRequest::GetLessonStudentInfo(int state, const std::string& baseUrl, const std::string& path,
                                       const std::string& answer, int userValue, std::string& message)
{
    // ReadCode writes the message only on a refusal, so an old text would otherwise survive.
    message.clear();
    CJsonAnswer json(answer);
    if (state != NSNET::kTaskSucceeded || !json.Root()) {
        GLog::ErrorLogFmt("CWebRequest::GetLessonStudentInfo: no usable answer, state=%d", state);
        return false;
    }
    GLog::InfoLog("web --> GetLessonStudentInfo");
    if (ReadCode(json.Root(), message) != 0)
        return false;
    const cJSON* data = cJSON_GetObjectItem(json.Root(), "data");
    std::shared_ptr<IClassroomHost> host = GetClassroomHost();
    CRoomModel* room = host ? host->GetRoomModel() : nullptr;
    if (!data || !room) {
        GLog::ErrorLogFmt("CWebRequest::GetLessonStudentInfo: no data or no room model, data=%d", data ? 1 : 0);
        return false;
    }
    room->SetTeacherInfo(ReadUser(data));
    room->AddClassInfoFlag(kClassInfoTeacher);
    const cJSON* list = cJSON_GetObjectItem(data, "student_list");
    // Without "student_list" the earlier students stay, while an empty list replaces them with
    // none. The flag below is added in both cases.
    if (list) {
        std::vector<ClassUserInfo> students;
        const cJSON* entry = nullptr;
        cJSON_ArrayForEach(entry, list) students.push_back(ReadUser(entry));
        room->SetStudentInfos(students);
    }
    room->AddClassInfoFlag(kClassInfoStudents);
    return true;
}

// Wraps GetLessonStudentInfo, whose extra message parameter keeps it from being used as an answer
// function itself. The result goes to OnQueryClassInfoAnswer, the same call that GetClassroomInfo
// makes, so the host hears it for both queries.
void CWebRequest::OnClassUserListResponse(int state, const std::string& baseUrl, const std::string& path,
                                          const std::string& answer, int userValue)
{
    std::string message;
    bool ok = GetLessonStudentInfo(state, baseUrl, path, answer, userValue, message);
    if (std::shared_ptr<IClassroomHost> host = GetClassroomHost())
        host->OnQueryClassInfoAnswer(ok, message);
}

void CWebRequest::Response_StartClass(int state, const std::string& baseUrl, const std::string& path,
                                      const std::string& answer, int userValue)
{
    std::shared_ptr<IClassroomHost> host = GetClassroomHost();
    if (!host)
        return;
    CJsonAnswer json(answer);
    if (!AcceptAnswer("Response_StartClass", state, json, *host, &IClassroomHost::OnStartClassAnswer))
        return;
    const cJSON* data = cJSON_GetObjectItem(json.Root(), "data");
    int recording = ReadJsonIntKey(data, "recording_status");
    CRoomModel* room = host->GetRoomModel();
    // Unlike in GetClassroomInfo, a missing room model is no failure here: the recording status is
    // skipped and the host still hears that the class started.
    if (room && recording >= 1 && recording <= 3)
        room->SetRecordingStatus(recording);
    host->OnStartClassAnswer(true, std::string());
}

void CWebRequest::Response_FinishClass(int state, const std::string& baseUrl, const std::string& path,
                                       const std::string& answer, int userValue)
{
    std::shared_ptr<IClassroomHost> host = GetClassroomHost();
    if (!host)
        return;
    CJsonAnswer json(answer);
    // On failure AcceptAnswer has already told the host, so only success is reported here. The
    // room model is not touched.
    if (AcceptAnswer("Response_FinishClass", state, json, *host, &IClassroomHost::OnFinishClassAnswer))
        host->OnFinishClassAnswer(true, std::string());
}

// Keeps the parameter list of the other answer functions so that Answer can wrap it; neither host
// nor model learns the outcome.
void CWebRequest::OnLeaveClassAnswer(int state, const std::string& baseUrl, const std::string& path,
                                     const std::string& answer, int userValue)
{
    // Leaving is fire-and-forget.
}
