// The classroom's identity (role, class token, timetable id from the
// command line) and the process-wide device settings; it asks the class web
// API for the class information when the window starts, reports the start,
// finish and leaving of the class, and turns the answers into room-model
// updates, the next step of the room flow or an error for the user.
//
// Answers reach the handlers on the UI thread (the class web API hands them
// over). The token is a secret: never logged.
#pragma once

#include <memory>
#include <string>

class CConfigIni;

class CLoginLogic {
public:
    CLoginLogic();
    ~CLoginLogic();
    CLoginLogic(const CLoginLogic&) = delete;
    CLoginLogic& operator=(const CLoginLogic&) = delete;

    void SetIdentity(int identity) { m_identity = identity; }
    int GetIdentity() const { return m_identity; }
    void SetToken(const std::string& token) { m_token = token; }
    std::string GetToken() const { return m_token; }
    void SetTimetableId(int id) { m_timetableId = id; }
    int GetTimetableId() const { return m_timetableId; }
    // The timetable id as decimal text: the signalling course id.
    std::wstring GetCourseId() const;
    std::shared_ptr<CConfigIni> GetDeviceConfig() const { return m_config; }

    // Start-up: devices, browser flags, the browser's user agent.
    void Init();
    // Reads "config.dat" and applies it (also when the devices dialog opens).
    void InitDevices();
    void QueryClassInfo();
    void StartClass();
    void FinishClass();
    void LeaveClassRoom();
    void Leave();
    void SaveDeviceConfig();

    // ---- answer handlers (UI thread)
    void _OnQueryClassInfoAnswer(bool ok, const std::string& message);
    void _OnStartClassAnswer(bool ok, const std::string& message);
    void _OnFinishClassAnswer(bool ok, const std::string& message);

private:
    int m_identity = 0;
    std::string m_token;
    int m_timetableId = 0;
    std::shared_ptr<CConfigIni> m_config;
};
