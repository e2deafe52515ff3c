/*
 * Gives these CRoomUILogic members empty bodies, so a call returns at once, leaves uid, subMode
 * and page unread and changes no state. They can be called in any order.
 */
#include "classroom/room_commands.h"

void CRoomUILogic::OnStartClass() {}
void CRoomUILogic::OnClassStarted() {}
void CRoomUILogic::OnFinishClass() {}
void CRoomUILogic::OnClassFinished() {}
void CRoomUILogic::OnLeaveClass() {}
void CRoomUILogic::OnTeacherEntered(int uid) {}
void CRoomUILogic::OnTeacherLeft(int uid) {}
void CRoomUILogic::OnStudentEntered(int uid) {}
void CRoomUILogic::OnStudentLeft(int uid) {}
void CRoomUILogic::PostStudentsChanged() {}
void CRoomUILogic::OnSwitchClassMode() {}
void CRoomUILogic::OnSetClassSubMode(int subMode) {}
void CRoomUILogic::NotifyClassModeChanged() {}
void CRoomUILogic::OnSwitchPluginPage(int page) {}
