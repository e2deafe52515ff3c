/*
 * Defines CRoomLogic and two event handler classes with bodies that do nothing or return a fixed
 * empty value. The members do not lead to one another here: a join does not call its End method,
 * and an event handler does not call CRoomLogic. The bool methods return false, so a caller that
 * tests the result takes its failure path. No order of calls is needed, since no body reads or
 * writes a member.
 */
#include "classroom/room_logic.h"

CRoomLogic::CRoomLogic() {}
CRoomLogic::~CRoomLogic() {}
// `{}` builds an empty shared_ptr, here and in the next two getters, so the result has to be
// tested before it is dereferenced.
std::shared_ptr<CRtcHandlerMgr> CRoomLogic::GetRtcHandlerMgr() const { return {}; }
std::shared_ptr<CRtmHandlerMgr> CRoomLogic::GetRtmHandlerMgr() const { return {}; }
std::shared_ptr<IRtcHandler> CRoomLogic::GetRtcHandler() const { return {}; }
// `kind` is not read: each value gives the same default-built result, and the same holds for
// GetRtcHandlerKey.
RtcLoginInfo CRoomLogic::GetRtcLoginInfo(int kind) { return {}; }
RtcHandlerKey CRoomLogic::GetRtcHandlerKey(int kind) { return {}; }
// The result is an empty vector, so a loop over it runs zero times and front() must not be called
// on it.
std::vector<SignalInfo> CRoomLogic::BuildSignalInfos() { return {}; }
bool CRoomLogic::CheckRtcRtm() { return false; }
void CRoomLogic::StopRtcRtm() {}
bool CRoomLogic::JoinSignalRoom() { return false; }
void CRoomLogic::OnJoinSignalRoomEnd(bool ok, int errorClass) {}
bool CRoomLogic::JoinRtcRoom() { return false; }
bool CRoomLogic::InitRtc() { return false; }
void CRoomLogic::UninitRtc() {}
bool CRoomLogic::JoinCamera2HelperRtc() { return false; }
bool CRoomLogic::JoinRecordingHelperRtc() { return false; }
void CRoomLogic::OnJoinRtcRoomEnd(bool ok, int code) {}
void CRoomLogic::SyncRoomState() {}
void CRoomLogic::OnSignalConnectionConnected() {}
void CRoomLogic::OnRtcConnectionConnected() {}
void CRoomLogic::OnRtcRejoined(bool rejoined) {}
void CRoomLogic::OnSignalConnectionLost(bool retrying, int errorClass) {}
void CRoomLogic::OnRtcConnectionLost(bool retrying, int code) {}
void CRoomLogic::OnTeacherEnter(const std::shared_ptr<CTeacherModel>& teacher) {}
void CRoomLogic::OnTeacherLeft(const std::shared_ptr<CTeacherModel>& teacher, bool secondStream) {}
// Takes the student by const reference, so no owner is added, and a null pointer is never
// dereferenced. The result is false for each student.
bool CRoomLogic::OnStudentEnter(const std::shared_ptr<CStudentModel>& student) { return false; }
void CRoomLogic::OnStudentLeft(const std::shared_ptr<CStudentModel>& student) {}
void CRoomLogic::OnStudentSecondStreamLeft(const std::shared_ptr<CStudentModel>& student) {}
// Gives 0 for each uid, so two users cannot be told apart by this index.
int CRoomLogic::GetVideoIndex(int uid) { return 0; }
bool CRoomLogic::QueryRtcUserInfo(uint32_t rtcUid) { return false; }
void CRoomLogic::OnRtcUserResponse(uint32_t rtcUid, int state, const std::string& answer) {}
bool CRoomLogic::StartClass() { return false; }
void CRoomLogic::OnStartClassEnd(bool sendCourse) {}
void CRoomLogic::OnClassStarted() {}
bool CRoomLogic::FinishClass() { return false; }
void CRoomLogic::OnFinishClassEnd(bool ok) {}
void CRoomLogic::OnClassFinished() {}
bool CRoomLogic::LeaveClass() { return false; }
void CRoomLogic::LeaveMainRtc() {}
void CRoomLogic::LeaveRtcRoom() {}
bool CRoomLogic::LeaveSignalRoom() { return false; }
void CRoomLogic::LeaveRoom() {}
void CRoomLogic::StartLocalRecording() {}
void CRoomLogic::StopLocalRecording() {}
bool CRoomLogic::SelectDevices() { return false; }
void CRoomLogic::UseMicphone(bool onlyIfChanged) {}
void CRoomLogic::UseCamera(bool onlyIfChanged) {}
void CRoomLogic::UseHighmeter(bool notUsed) {}
void CRoomLogic::SetMicphoneVolume() {}
void CRoomLogic::DoOpenLocalMicphone(bool open) {}
void CRoomLogic::DoOpenLocalCamera(bool open) {}
bool CRoomLogic::JoinMainRtc() { return false; }
void CRoomLogic::SetVideoPushMode(int mode) {}
void CRoomLogic::SetVideoPullMode(int mode, int rtcUid) {}
void CRoomLogic::EnableStudentLocalVideo(bool enable) {}
// Both managers come by value: the references made for the call end with it, so a manager moved in
// by its last owner is destroyed then.
void CRoomLogic::_SetManagers(std::shared_ptr<CRtcHandlerMgr> rtc, std::shared_ptr<CRtmHandlerMgr> rtm) {}
bool CRoomLogic::_InitRtcHandlerMgr() { return false; }
bool CRoomLogic::_InitRtmHandlerMgr(int uid, std::vector<SignalInfo> infos) { return false; }
void CRoomLogic::_UninitRtmHandlerMgr() {}

void CRtcRoomEventHandler::OnRtcError(int code) {}
void CRtcRoomEventHandler::OnRtcChannelJoined() {}
void CRtcRoomEventHandler::OnRtcChannelReJoined() {}
// The map comes by value, so the handler has its own copy and the sender may change or drop its
// map after the call.
void CRtcRoomEventHandler::OnRtcChannelJoinFailed(int summary, std::map<int, RtcStatus> statuses) {}
void CRtcRoomEventHandler::OnRtcConnectionLost(int stateCode, bool retrying) {}
void CRtcRoomEventHandler::OnRtcConnectionConnected() {}
void CRtcRoomEventHandler::OnRtcUserJoined(uint32_t uid) {}
void CRtcRoomEventHandler::OnRtcUserOffline(uint32_t uid) {}
void CRtcRoomEventHandler::OnRtcUserAudioVolume(int totalVolume, std::vector<RtcAudioVolumeInfo> items) {}
void CRtcRoomEventHandler::OnRtcUserNetworkQuality(std::vector<std::shared_ptr<RtcNetworkQualityInfo>> items) {}
void CRtcRoomEventHandler::OnRtcUserMuteAudio(uint32_t uid, bool muted) {}
void CRtcRoomEventHandler::OnRtcUserMuteVideo(uint32_t uid, bool muted) {}
void CRtcRoomEventHandler::OnFirstLocalVideoFrame(int width, int height, int elapsedMs) {}
void CRtcRoomEventHandler::OnFirstRemoteVideoFrame(uint32_t uid, int width, int height, int elapsedMs) {}
void CRtcRoomEventHandler::OnVideoDeviceStateChanged(std::string deviceId, int deviceType, int deviceState) {}
void CRtcRoomEventHandler::OnLocalVideoStateChanged(int state, int error) {}
void CRtmRoomEventHandler::OnSignalJoined() {}
void CRtmRoomEventHandler::OnSignalJoinFailed(int errorClass, SignalErrorMap failures) {}
void CRtmRoomEventHandler::OnSignalConnectionLost(int scode, bool isRetrying) {}
void CRtmRoomEventHandler::OnSignalConnectionConnected() {}
void CRtmRoomEventHandler::OnSignalRetrying() {}
void CRtmRoomEventHandler::OnSignalMessage(const std::string& msg, const std::string& senderAccount) {}
void CRtmRoomEventHandler::OnSignalFailed(int code) {}
