/*
 * Defines the same ten reply handlers for two classes, one set each, all with empty bodies.
 * Requests, RTC events and results are accepted and dropped: nothing is stored, forwarded or
 * answered, and the two classes share no state. A caller therefore gets no sign that a reply
 * arrived.
 */
#include "classroom/helper_replies.h"

void CMainCamera2ProcessMsgRespHandler::OnOpenCameraRequest(bool action, HWND view) {}
// The window handle and rectangle are not used, so nothing is kept that would have to be released.
void CMainCamera2ProcessMsgRespHandler::OnShareScreenRequest(bool action, int shareType, HWND window, int left, int top,
                                                             int right, int bottom)
{
}
void CMainCamera2ProcessMsgRespHandler::OnRtcJoined() {}
void CMainCamera2ProcessMsgRespHandler::OnRtcJoinFailed() {}
void CMainCamera2ProcessMsgRespHandler::OnRtcLeft() {}
void CMainCamera2ProcessMsgRespHandler::OnFirstLocalVideoFrame(uint32_t rtcUid, int width, int height, int elapsed) {}
// The record arrives by value, so a call works on its own copy.
void CMainCamera2ProcessMsgRespHandler::OnVideoDeviceStateChanged(RtcVideoDeviceStateChanged record) {}
void CMainCamera2ProcessMsgRespHandler::OnLocalVideoStateChanged(int streamState, int streamError) {}
void CMainCamera2ProcessMsgRespHandler::OnShareScreenResult(bool result, int error) {}
void CMainCamera2ProcessMsgRespHandler::OnShowHighmeterResult(bool result, int error) {}
void CMainRecordingProcessMsgRespHandler::OnOpenCameraRequest(bool action, HWND view) {}
void CMainRecordingProcessMsgRespHandler::OnShareScreenRequest(bool action, int shareType, HWND window, int left,
                                                               int top, int right, int bottom)
{
}
void CMainRecordingProcessMsgRespHandler::OnRtcJoined() {}
void CMainRecordingProcessMsgRespHandler::OnRtcJoinFailed() {}
void CMainRecordingProcessMsgRespHandler::OnRtcLeft() {}
void CMainRecordingProcessMsgRespHandler::OnFirstLocalVideoFrame(uint32_t rtcUid, int width, int height, int elapsed) {}
void CMainRecordingProcessMsgRespHandler::OnVideoDeviceStateChanged(RtcVideoDeviceStateChanged record) {}
void CMainRecordingProcessMsgRespHandler::OnLocalVideoStateChanged(int streamState, int streamError) {}
void CMainRecordingProcessMsgRespHandler::OnShareScreenResult(bool result, int error) {}
void CMainRecordingProcessMsgRespHandler::OnShowHighmeterResult(bool result, int error) {}
