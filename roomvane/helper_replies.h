// What the classroom does with the replies of its two media helpers: the
// second-camera helper (document camera or screen on the user's second
// stream) and the recording helper (the class window region as the recorded
// stream). Replies arrive on the helper channel's reader thread; each is
// handed to the UI thread (`SApplication::PostUiTask`) before it touches the
// room, so the room flow stays single-threaded. Request notices run on the
// sender's thread and only mark the participant as waiting.
#pragma once

#include "media/process_msg_helper.h"

class CMainCamera2ProcessMsgRespHandler : public IMainProcessMessageHandler {
public:
    void OnOpenCameraRequest(bool action, HWND view) override;
    void OnShareScreenRequest(bool action, int shareType, HWND window, int left, int top, int right,
                              int bottom) override;
    void OnRtcJoined() override;
    void OnRtcJoinFailed() override;
    void OnRtcLeft() override;
    void OnFirstLocalVideoFrame(uint32_t rtcUid, int width, int height, int elapsed) override;
    void OnVideoDeviceStateChanged(RtcVideoDeviceStateChanged record) override;
    void OnLocalVideoStateChanged(int streamState, int streamError) override;
    void OnShareScreenResult(bool result, int error) override;
    void OnShowHighmeterResult(bool result, int error) override;
};

class CMainRecordingProcessMsgRespHandler : public IMainProcessMessageHandler {
public:
    void OnOpenCameraRequest(bool action, HWND view) override;
    void OnShareScreenRequest(bool action, int shareType, HWND window, int left, int top, int right,
                              int bottom) override;
    void OnRtcJoined() override;
    void OnRtcJoinFailed() override;
    void OnRtcLeft() override;
    void OnFirstLocalVideoFrame(uint32_t rtcUid, int width, int height, int elapsed) override;
    void OnVideoDeviceStateChanged(RtcVideoDeviceStateChanged record) override;
    void OnLocalVideoStateChanged(int streamState, int streamError) override;
    void OnShareScreenResult(bool result, int error) override;
    void OnShowHighmeterResult(bool result, int error) override;
};
