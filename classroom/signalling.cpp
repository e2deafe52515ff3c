/*
 * Defines CRtmHandleMessageMgr so that no text is queued, sent or dispatched: Initialize and
 * OnMessage return false, the counts are 0 and the two thread bodies return at once. The injected
 * clock is not consulted, so _Now is 0 whatever SetClock was given.
 */
#include "classroom/signalling.h"

CRtmHandleMessageMgr::CRtmHandleMessageMgr() {}
CRtmHandleMessageMgr::~CRtmHandleMessageMgr() {}
bool CRtmHandleMessageMgr::Initialize() { return false; }
void CRtmHandleMessageMgr::Uninitialize() {}
bool CRtmHandleMessageMgr::OnMessage(std::string text, std::string senderAccount) { return false; }
void CRtmHandleMessageMgr::SendReportInfoRequest() {}
void CRtmHandleMessageMgr::NotifyUserLogin() {}
void CRtmHandleMessageMgr::NotifyUserLogoff() {}
void CRtmHandleMessageMgr::SendControlCourse(bool start) {}
void CRtmHandleMessageMgr::SendMicphoneState(uint32_t uid, bool open) {}
void CRtmHandleMessageMgr::SendCameraState(uint32_t uid, bool open) {}
void CRtmHandleMessageMgr::SendControlMicphone(uint32_t uid, bool enable, bool toAll) {}
void CRtmHandleMessageMgr::SendControlCamera(uint32_t uid, bool enable, bool toAll) {}
void CRtmHandleMessageMgr::SendNotifyClassMode() {}
void CRtmHandleMessageMgr::SendControlStuShareScreenResult(uint32_t uid, bool failed) {}
void CRtmHandleMessageMgr::SendControlStuShareScreen(uint32_t uid, bool action, bool toTeacher, bool toAllStudent,
                                                     int target)
{
}
void CRtmHandleMessageMgr::SendShareScreen(bool on) {}
void CRtmHandleMessageMgr::SendControlHignMeter(bool on) {}
// An empty string, so a caller has to test it before handing it to a sender.
std::string CRtmHandleMessageMgr::SendHeartBeat() { return {}; }
int CRtmHandleMessageMgr::PurgeHandled() { return 0; }
size_t CRtmHandleMessageMgr::GetHandledCount() { return 0; }
size_t CRtmHandleMessageMgr::GetQueuedCount() { return 0; }
uint64_t CRtmHandleMessageMgr::_Now() const { return 0; }
// False tells the caller that the text was not queued; the by-value copy ends with the call.
bool CRtmHandleMessageMgr::_AddWaitMsg(std::string text) { return false; }
void CRtmHandleMessageMgr::_DoSendChannelMsg(const std::string& text) {}
void CRtmHandleMessageMgr::_SendMsgThread() {}
void CRtmHandleMessageMgr::_ClearMsgHandledThread() {}
// False for a repeated id too, since m_handled is never filled here.
bool CRtmHandleMessageMgr::_IsMsgHandled(const std::string& msgId) { return false; }
