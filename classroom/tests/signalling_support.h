// Test pieces for the classroom signalling: a manager whose classroom is a
// fake room context with a small room model (teacher 1001, students 2001 and
// 2002, course "42"), which records, as lines, every command the manager
// raises and every student-share call it makes; and a builder for received
// message texts.
#pragma once

#include <windows.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "classroom/model/room_model.h"
#include "classroom/signalling/signalling.h"
#include "classroom/tests/fake_room_context.h"

const int kTeacherUid = 1001;
const int kStudentA = 2001;
const int kStudentB = 2002;

inline ClassUserInfo SampleUser(int uid, const wchar_t* name, int auid, int auid2)
{
    ClassUserInfo user;
    user.uid = uid;
    user.name = name;
    user.auid = auid;
    user.auid2 = auid2;
    return user;
}

// The sample class as seen by `ownUid`.
inline void FillSampleClass(CRoomModel& room, int ownUid)
{
    room.SetUid(ownUid);
    room.CreateTeacher(SampleUser(kTeacherUid, L"Teacher", 5001, 5002));
    room.AddStudent(SampleUser(kStudentA, L"Ann", 6001, 6002));
    room.AddStudent(SampleUser(kStudentB, L"Bo", 6101, 6102));
}

// A manager on a fake room context of its own (several may live at once).
class CTestSignalling : public CRtmHandleMessageMgr {
public:
    // identity 1: the teacher (uid 1001); otherwise a student with `ownUid`.
    explicit CTestSignalling(int identityValue = 0, int ownUid = kStudentA)
        : identity(m_context->identity), courseId(m_context->courseId), fileVersion(m_context->fileVersion),
          rtm(m_context->rtm)
    {
        identity = identityValue;
        FillSampleClass(room, identityValue == 1 ? kTeacherUid : ownUid);
        m_context->room = &room;
        m_context->signalling = this;
        UseRoomContext(m_context);
    }
    // The threads read the context and the room: stop them while both live.
    ~CTestSignalling() override { Uninitialize(); }

    std::vector<std::string> Events() { return m_context->Events(); }
    std::string EventText()
    {
        std::string all;
        for (auto& one : Events())
            all += (all.empty() ? "" : "; ") + one;
        return all;
    }
    void ClearEvents() { m_context->ClearEvents(); }
    // Runs a handler without the receive checks.
    bool DispatchOnly(const std::wstring& type, const cJSON* message) { return _Dispatch(type, message); }

private:
    std::shared_ptr<CFakeRoomContext> m_context = std::make_shared<CFakeRoomContext>();

public:
    CRoomModel room;
    int& identity;
    std::wstring& courseId;
    std::wstring& fileVersion;
    std::shared_ptr<CRtmHandlerMgr>& rtm;
};

// A received message: `params` is the cmdParam object's JSON, or null for
// none.
inline std::string InMsg(const std::string& type, uint32_t uid, const char* params, const std::string& msgId,
                         const std::string& course = "42")
{
    std::string text = "{\"msgID\":\"" + msgId + "\",\"UID\":" + std::to_string(uid) + ",\"courseID\":\"" + course +
        "\",\"cmdType\":\"" + type + "\"";
    if (params)
        text += std::string(",\"cmdParam\":") + params;
    return text + "}";
}
