// Plain records of the class as the class web API describes it: users,
// lesson, audio/video and messaging settings, the student share and the
// helpers' encoding sizes. Copied freely; no locks of their own.
#pragma once

#include <cstdint>
#include <string>

// One user of the class ("uid", "name", "auid", "auid2").
struct ClassUserInfo {
    int32_t uid = 0;
    std::wstring name;
    int32_t auid = 0;  // RTC uid of the main stream (camera and microphone)
    int32_t auid2 = 0;  // RTC uid of the second stream (document camera or screen)
};

struct LessonInfo {
    int32_t lessonId = 0;
    std::wstring lessonName;
    std::string webUrl;  // the courseware page, UTF-8
    int32_t codingType = 0;  // 0 when the class has no coding page
    int32_t codingIde = 0;
    std::string codingUrl;
};

// "video_conf": the own engine's and the two helpers' identities.
struct VideoConf {
    int32_t present = 0;
    std::wstring appId;
    std::string channelName;
    int32_t auid = 0;
    std::string channelKey;
    int32_t auid2 = 0;  // second-camera helper
    std::string channelKey2;
    int32_t auid3 = 0;  // recording helper
    std::string channelKey3;
};

// One entry of "msg_conf": the settings of one messaging signal.
struct MsgConf {
    int32_t type = 0;
    std::wstring appId;
    std::string channelName;
    int32_t auid = 0;
    std::string token;
    std::string url;
};

// The largest picture a helper process encodes.
struct EncodingSize {
    int32_t width = 0;
    int32_t height = 0;
};

// Which student shares what with whom; setters return the record so that
// calls chain.
class StuShareState {
public:
    StuShareState& SetUid(int32_t uid)
    {
        m_uid = uid;
        return *this;
    }
    int32_t GetUid() const { return m_uid; }
    StuShareState& SetSharing(bool value)
    {
        m_sharing = value;
        return *this;
    }
    bool IsSharing() const { return m_sharing; }
    StuShareState& SetToTeacher(bool value)
    {
        m_toTeacher = value;
        return *this;
    }
    bool IsToTeacher() const { return m_toTeacher; }
    StuShareState& SetToAllStudent(bool value)
    {
        m_toAllStudent = value;
        return *this;
    }
    bool IsToAllStudent() const { return m_toAllStudent; }
    // 0 the student's screen, 1 the student's camera.
    StuShareState& SetTarget(int32_t target)
    {
        m_target = target;
        return *this;
    }
    int32_t GetTarget() const { return m_target; }

private:
    int32_t m_uid = 0;
    bool m_sharing = false;
    bool m_toTeacher = false;
    bool m_toAllStudent = false;
    int32_t m_target = 0;
};
