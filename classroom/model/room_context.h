// What the room logic, the room commands, the signalling and the login logic
// reach of each other: one interface that the program's application
// controller implements and registers at start-up. Tests that need only a
// model, a manager or the commands register a small fake instead of building
// the controller.
//
// Every getter answers null (or a neutral value) while the controller or the
// object does not exist, so a caller skips the steps that need it. The
// objects belong to the controller; a caller uses them only during its call.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "common/net/transfer_engine.h"

class CConfigIni;
class CMainProcessMsgMgrHelper;
class LiveLayoutInfo;
class CRoomModel;
class CRoomLogic;
class CRoomUILogic;
class CRtmHandleMessageMgr;
class CRtmHandlerMgr;

class IRoomContext {
public:
    virtual ~IRoomContext() = default;

    virtual CRoomModel* GetRoomModel() = 0;
    virtual CRoomLogic* GetRoomLogic() = 0;
    // The room commands.
    virtual CRoomUILogic* GetRoomUILogic() = 0;
    virtual CRtmHandleMessageMgr* GetRtmHandleMessageMgr() = 0;
    // 1 for the teacher, any other value for a student; 0 without a login.
    virtual int GetIdentity() = 0;
    virtual std::wstring GetCourseId() = 0;
    // The program's version as the data centre holds it.
    virtual std::wstring GetFileVersion() = 0;

    // What the signalling asks of the room, without knowing the room's
    // classes: the room logic's messaging manager, and the room commands'
    // command, student-share and share-failure entries (each does nothing
    // without its object).
    virtual std::shared_ptr<CRtmHandlerMgr> GetRtmHandlerMgr() = 0;
    virtual void RaiseRoomCommand(unsigned id, INT_PTR param) = 0;
    virtual void StartStudentShare(int uid) = 0;
    virtual void StopStudentShare(int uid) = 0;
    virtual void OnStudentShareFailed(int uid) = 0;

    // What the room logic and the room commands ask of the rest of the
    // program: the two media helpers' message managers, the layout metrics
    // the classroom window fills, the user's saved device settings, and the
    // login logic's class requests (start, finish, leave). Each answers
    // null or false, or does nothing, without its object.
    virtual std::shared_ptr<CMainProcessMsgMgrHelper> GetCamera2HelperMsgMgr() = 0;
    virtual std::shared_ptr<CMainProcessMsgMgrHelper> GetRecordingHelperMsgMgr() = 0;
    virtual LiveLayoutInfo* GetLayoutMetrics() = 0;
    virtual std::shared_ptr<CConfigIni> GetDeviceConfig() = 0;
    virtual bool StartClass() = 0;
    virtual bool FinishClass() = 0;
    virtual void LeaveClassRoom() = 0;
    // The class web API: the class's user list with the user's token, its
    // answer to the callback on the UI thread; false when no request went
    // out. ReadClassUserList reads such an answer into the room model (the
    // message says why when it answers false).
    virtual bool QueryClassUserList(NSNET::WebResponseCallback callback) = 0;
    virtual bool ReadClassUserList(int state, const std::string& answer, std::string& message) = 0;
};

// The identity of the teacher's Roomvane; every other value is a student's.
const int kRoomTeacherIdentity = 1;

// The registered context, or empty. Thread-safe; a caller keeps the returned
// reference for as long as it uses the context.
std::shared_ptr<IRoomContext> GetRoomContext();
// Registers (or, with an empty pointer, removes) the program's context.
void SetRoomContext(std::shared_ptr<IRoomContext> context);
