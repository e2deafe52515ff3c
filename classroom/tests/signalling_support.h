// Test pieces for the classroom signalling: a manager whose classroom is a
// small room model (teacher 1001, students 2001 and 2002, course "42") and
// which records, as lines, every command it raises and every student-share
// call it makes; and a builder for received message texts.
#pragma once

#include <windows.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "classroom/model/room_model.h"
#include "classroom/signalling/signalling.h"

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

class CTestSignalling : public CRtmHandleMessageMgr {
public:
    // identity 1: the teacher (uid 1001); otherwise a student with `ownUid`.
    explicit CTestSignalling(int identityValue = 0, int ownUid = kStudentA) : identity(identityValue)
    {
        FillSampleClass(room, identityValue == 1 ? kTeacherUid : ownUid);
    }
    // The threads call the overrides below: stop them while this part lives.
    ~CTestSignalling() override { Uninitialize(); }

    std::vector<std::string> Events()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_events;
    }
    std::string EventText()
    {
        std::string all;
        for (auto& one : Events())
            all += (all.empty() ? "" : "; ") + one;
        return all;
    }
    void ClearEvents()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_events.clear();
    }
    // Runs a handler without the receive checks.
    bool DispatchOnly(const std::wstring& type, const cJSON* message) { return _Dispatch(type, message); }

    CRoomModel room;
    int identity;
    std::wstring courseId = L"42";
    std::wstring fileVersion = L"1.2.3";
    std::shared_ptr<CRtmHandlerMgr> rtm;

protected:
    CRoomModel* _GetRoomModel() override { return &room; }
    int _GetIdentity() override { return identity; }
    std::wstring _GetCourseId() override { return courseId; }
    std::wstring _GetFileVersion() override { return fileVersion; }
    std::shared_ptr<CRtmHandlerMgr> _GetRtmHandlerMgr() override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return rtm;
    }
    void _RaiseCommand(unsigned id, INT_PTR param) override
    {
        _Add("raise " + std::to_string(id) + " " + std::to_string(static_cast<long long>(param)));
    }
    void _StartStudentShare(int uid) override { _Add("start " + std::to_string(uid)); }
    void _StopStudentShare(int uid) override { _Add("stop " + std::to_string(uid)); }
    void _OnStudentShareFailed(int uid) override { _Add("failed " + std::to_string(uid)); }

private:
    void _Add(const std::string& line)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_events.push_back(line);
    }
    std::mutex m_lock;
    std::vector<std::string> m_events;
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
