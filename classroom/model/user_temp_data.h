// The user's practice record in "temp.dat" (folder "temp"): an encrypted
// local data file with one "practice" object {"pId", "lessonID", "pTime",
// "pContent"}. Obscured, not protected (see common/local_data.h): it holds no
// secret. Nothing in Roomvane uses it yet.
#pragma once

#include <string>

#include "common/local_data.h"

class CUserTempData : public CLocalData {
public:
    CUserTempData() = default;
    ~CUserTempData() override = default;

    // Loads the file the path manager names for it.
    bool LoadDefault();

    void SetPracticeId(int id) { m_practiceId = id; }
    int GetPracticeId() const { return m_practiceId; }
    void SetLessonId(const std::wstring& id) { m_lessonId = id; }
    const std::wstring& GetLessonId() const { return m_lessonId; }
    void SetPracticeTime(const std::wstring& time) { m_practiceTime = time; }
    const std::wstring& GetPracticeTime() const { return m_practiceTime; }
    void SetPracticeContent(const std::wstring& content) { m_practiceContent = content; }
    const std::wstring& GetPracticeContent() const { return m_practiceContent; }

protected:
    // Members whose keys are absent stay as they were. True when the text is
    // JSON with a "practice" object.
    bool _ParseUserData(const char* text) override;
    bool _SerializeUserData(char** text) override;

private:
    int m_practiceId = 0;
    std::wstring m_lessonId;
    std::wstring m_practiceTime;
    std::wstring m_practiceContent;
};
