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
};

// The identity of the teacher's Roomvane; every other value is a student's.
const int kRoomTeacherIdentity = 1;

// The registered context, or empty. Thread-safe; a caller keeps the returned
// reference for as long as it uses the context.
std::shared_ptr<IRoomContext> GetRoomContext();
// Registers (or, with an empty pointer, removes) the program's context.
void SetRoomContext(std::shared_ptr<IRoomContext> context);
