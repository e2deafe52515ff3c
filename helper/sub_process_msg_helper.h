// Linkvane's side of the pipe link: the dispatcher of the classroom's commands
// and the senders of the replies.
//
// Commands are parsed on the channel's reader thread and handed to the UI
// thread, which runs them in arrival order (the engine and the model are used
// only there). "HeartBeat" is the exception: it only sets the locked heart-beat
// flag, on the reader thread, so a busy UI thread never looks like a dead
// classroom.
#pragma once

#include <cstdint>
#include <string>

#include "media/process_msg_helper.h"

class CSubProcessMsgMgrHelper : public AProcessMsgMgrHelper {
public:
    bool OnProcessMessage(std::string text) override;
    void OnProcessChannelClosed() override;
    void SendProcessMessage(const char* text) override;

    void SendRtcJoined();
    void SendRtcJoinFailed();
    void SendFirstLocalVideoFrame(uint32_t rtcUid, int width, int height, int elapsed);
    void SendVideoDeviceStateChanged(const std::string& deviceId, int deviceState, int deviceType);
    void SendLocalVideoStateChanged(int streamState, int streamError);
    void SendShareScreenResult(bool result);
    void SendShowHighmeterResult();
};
