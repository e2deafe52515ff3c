/*
 * Gives these CRoomUILogic members bodies with no effect; ShareLeftArea and IsShareAreaLargeEnough
 * return false for each input, an empty rectangle and a full screen alike.
 */
#include "classroom/room_commands.h"

// The record is a raw pointer that is neither read, kept nor freed here, so its ownership does not
// move with the call.
void CRoomUILogic::OnShareScreen(_ShareScrrenData* record) {}
bool CRoomUILogic::ShareLeftArea(bool on) { return false; }
void CRoomUILogic::RequestShareScreen(bool on, _ShareScrrenData* record) {}
void CRoomUILogic::OnResetShareScreen() {}
void CRoomUILogic::OnShowCamera2() {}
void CRoomUILogic::OnReserCamera2() {}
void CRoomUILogic::ShowHighmeter(bool show) {}
void CRoomUILogic::OnUpdateShowHighMeter() {}
void CRoomUILogic::OnTeacherSecondStreamChanged() {}
void CRoomUILogic::OnChangeStudentShareScreen(int uid) {}
void CRoomUILogic::_OnChangeStudentShareCamera(int uid) {}
void CRoomUILogic::OnToggleStuShareToAll() {}
void CRoomUILogic::OnStopStuShare() {}
void CRoomUILogic::SendStuShare(bool refresh) {}
void CRoomUILogic::ApplyStuShareVideo() {}
void CRoomUILogic::StopStudentShareView(int uid) {}
void CRoomUILogic::StartStudentShare(int uid) {}
void CRoomUILogic::StopStudentShare(int uid) {}
void CRoomUILogic::OnStudentShareFailed(int uid) {}
bool CRoomUILogic::IsShareAreaLargeEnough(const RECT& rect) { return false; }
