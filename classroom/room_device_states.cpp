/*
 * Gives these CRoomUILogic members empty bodies: uids and flags are not read, no device or model
 * is touched and nothing is sent, so the calls need no order.
 */
#include "classroom/room_commands.h"

#include "classroom/user_models.h"

void CRoomUILogic::OnSwitchLocalMicphone(int uid) {}
void CRoomUILogic::OnSwitchLocalCamera(int uid) {}
void CRoomUILogic::OpenLocalMicphone(bool on) {}
void CRoomUILogic::OpenLocalCamera(bool on) {}
void CRoomUILogic::OnChangeStudentMicphone(int uid) {}
void CRoomUILogic::OnChangeStudentCamera(int uid) {}
// The shared_ptr comes by const reference, so the call adds no owner; it is never dereferenced, so
// a null student has no effect either.
void CRoomUILogic::SetStudentMicphoneEnabled(const std::shared_ptr<CStudentModel>& student, bool on) {}
void CRoomUILogic::SetStudentMicphoneEnabledByUid(int uid, bool on) {}
void CRoomUILogic::SendControlMicphoneTo(int uid, bool on) {}
void CRoomUILogic::SendControlCameraTo(int uid, bool on) {}
void CRoomUILogic::OnOpenAllStudentsMicphone() {}
void CRoomUILogic::OnCloseAllStudentsMicphone() {}
void CRoomUILogic::OnCloseLocalDevices() {}
void CRoomUILogic::OnApplyDevices() {}
void CRoomUILogic::ApplySavedDevices() {}
void CRoomUILogic::OnReopenLocalDevices() {}
void CRoomUILogic::OnMicphoneStateChanged(int uid) {}
void CRoomUILogic::OnCameraStateChanged(int uid) {}
void CRoomUILogic::OnAudioVolumeChanged(int uid) {}
void CRoomUILogic::OnNetworkQualityChanged(int uid) {}
