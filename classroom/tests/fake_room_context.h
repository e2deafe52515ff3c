// A room context for tests that need only a model, a manager or the room
// commands: the objects a test gives it, a settable identity, course and
// version, and a record (as lines) of every room command and student-share
// call that reaches it.
#pragma once

#include <windows.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "classroom/model/room_context.h"

class CFakeRoomContext : public IRoomContext {
public:
    // The raw pointers are borrowed: nothing here deletes them, so the test must keep the objects
    // alive while the context is in use.
    CRoomModel* room = nullptr;
    CRoomLogic* logic = nullptr;
    CRoomUILogic* commands = nullptr;
    CRtmHandleMessageMgr* signalling = nullptr;
    int identity = 0;
    std::wstring courseId = L"42";
    std::wstring fileVersion = L"1.2.3";
    std::shared_ptr<CRtmHandlerMgr> rtm;
    LiveLayoutInfo* layout = nullptr;

    CRoomModel* GetRoomModel() override { return room; }
    CRoomLogic* GetRoomLogic() override { return logic; }
    CRoomUILogic* GetRoomUILogic() override { return commands; }
    CRtmHandleMessageMgr* GetRtmHandleMessageMgr() override { return signalling; }
    int GetIdentity() override { return identity; }
    std::wstring GetCourseId() override { return courseId; }
    std::wstring GetFileVersion() override { return fileVersion; }
    std::shared_ptr<CRtmHandlerMgr> GetRtmHandlerMgr() override
    {
        // Guards only the copy made here; a test assigns the public field without this lock, so
        // set it before other threads call in.
        std::lock_guard<std::mutex> hold(m_lock);
        return rtm;
    }
    void RaiseRoomCommand(unsigned id, INT_PTR param) override
    {
        // The parameter is only printed as a signed number, never dereferenced: id 75 with 2001
        // gives "raise 75 2001".
        _Add("raise " + std::to_string(id) + " " + std::to_string(static_cast<long long>(param)));
    }
    void StartStudentShare(int uid) override { _Add("start " + std::to_string(uid)); }
    void StopStudentShare(int uid) override { _Add("stop " + std::to_string(uid)); }
    void OnStudentShareFailed(int uid) override { _Add("failed " + std::to_string(uid)); }
    std::shared_ptr<CMainProcessMsgMgrHelper> GetCamera2HelperMsgMgr() override { return nullptr; }
    std::shared_ptr<CMainProcessMsgMgrHelper> GetRecordingHelperMsgMgr() override { return nullptr; }
    LiveLayoutInfo* GetLayoutMetrics() override { return layout; }
    std::shared_ptr<CConfigIni> GetDeviceConfig() override { return nullptr; }
    bool StartClass() override
    {
        // Reports success without any web request, so the caller carries on as if the class had
        // started.
        _Add("start class");
        return true;
    }
    bool FinishClass() override
    {
        _Add("finish class");
        return true;
    }
    void LeaveClassRoom() override { _Add("leave class room"); }
    bool QueryClassUserList(NSNET::WebResponseCallback) override
    {
        // The callback is dropped uncalled, and false tells the caller that no query is under way.
        _Add("query class user list");
        return false;
    }
    bool ReadClassUserList(int, const std::string&, std::string& message) override
    {
        message = "no class web API client";
        return false;
    }

    std::vector<std::string> Events()
    {
        // Returns a copy, so a test can walk the lines while other threads still add to them.
        std::lock_guard<std::mutex> hold(m_lock);
        return m_events;
    }
    void ClearEvents()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_events.clear();
    }

private:
    void _Add(const std::string& line)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_events.push_back(line);
    }
    std::mutex m_lock;
    std::vector<std::string> m_events;
};

// Registers a fake context for one scope and removes it afterwards.
class CRoomContextScope {
public:
    explicit CRoomContextScope(std::shared_ptr<CFakeRoomContext> context) : m_context(std::move(context))
    {
        // Passes the member because the parameter is empty after the move.
        SetRoomContext(m_context);
    }
    // Clears the registration instead of restoring an earlier one, so scopes must not be nested:
    // when an inner one ends, the outer one's context is no longer registered.
    ~CRoomContextScope() { SetRoomContext(nullptr); }
    // A copy's destructor would unregister the context while the first scope is still open.
    CRoomContextScope(const CRoomContextScope&) = delete;
    CRoomContextScope& operator=(const CRoomContextScope&) = delete;

private:
    // Released after the destructor's body, so the context outlives its own unregistering.
    std::shared_ptr<CFakeRoomContext> m_context;
};
