// Typed messages over the pipe link. AProcessMsgMgrHelper is the JSON layer
// both programs share (envelope, printing, hand-over to the channel) and the
// channel's receive callback. CMainProcessMsgMgrHelper is the classroom's side
// for one helper: one sender per command, and the dispatcher that turns each
// reply into one call on an IMainProcessMessageHandler.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "media/process_message_mgr.h"
#include "media/rtc_contract.h"

struct cJSON;

class AProcessMsgMgrHelper : public IProcessMessageCallBack {
public:
    ~AProcessMsgMgrHelper() override = default;

    // Adds `params` (ownership passes; null counts as {}) as "cmdParam" to an
    // envelope of `cmdType` and sends it.
    void SendCommand(const char* cmdType, cJSON* params);
    // Where a printed message goes (the channel's queue).
    virtual void SendProcessMessage(const char* text) = 0;

    // The text SendCommand would send; for callers that log or test it.
    static std::string BuildCommandText(const char* cmdType, cJSON* params);

protected:
    // A new envelope, with "UID" when the program has an identity (the host's
    // GetEnvelopeUid).
    static cJSON* _CreateEnvelope();
    static cJSON* _AddCmdType(const char* cmdType);
    // Prints (no white space) and sends the object; ownership passes.
    void _SendJson(cJSON* root);
};

// What the classroom does with a helper's results. The two request notices run
// on the sender's thread before the command is queued; the reply operations
// run on the channel's reader thread (an implementation that touches windows or
// the engine hands its work to the UI thread).
class IMainProcessMessageHandler {
public:
    virtual ~IMainProcessMessageHandler() = default;
    virtual void OnOpenCameraRequest(bool action, HWND view) = 0;
    virtual void OnShareScreenRequest(bool action, int shareType, HWND window, int left, int top, int right,
                                      int bottom) = 0;
    virtual void OnRtcJoined() = 0;
    virtual void OnRtcJoinFailed() = 0;
    virtual void OnRtcLeft() = 0;
    virtual void OnFirstLocalVideoFrame(uint32_t rtcUid, int width, int height, int elapsed) = 0;
    virtual void OnVideoDeviceStateChanged(RtcVideoDeviceStateChanged record) = 0;
    virtual void OnLocalVideoStateChanged(int streamState, int streamError) = 0;
    virtual void OnShareScreenResult(bool result, int error) = 0;
    virtual void OnShowHighmeterResult(bool result, int error) = 0;
};

class CMainProcessMsgMgrHelper : public AProcessMsgMgrHelper {
public:
    CMainProcessMsgMgrHelper(std::weak_ptr<IMainProcessMessageHandler> handler,
                             std::weak_ptr<CProcessMessageMgr> channel);
    ~CMainProcessMsgMgrHelper() override = default;

    // The dispatcher: true when a reply's handling step ran.
    bool OnProcessMessage(std::string text) override;
    void OnProcessChannelClosed() override;
    void SendProcessMessage(const char* text) override;

    void SendShareScreenMaxEncodingSize(int width, int height);
    void SendShareScreen(bool action, int shareType, HWND window, int left, int top, int right, int bottom);
    void SendOpenCamera(bool action, HWND view);
    void SendJoinRtc();
    void SendSetCamera(const std::wstring& deviceId);
    // "rtctype" is the key's engine kind; the token only travels, never logged.
    void SendRtcLoginInfo(const RtcHandlerKey& key, const RtcLoginInfo& login);
    void SendRtcLoginInfo(int rtcType, const std::wstring& appId, const std::string& channel, uint32_t uid,
                          const std::string& token);
    void SendHeartBeat();
    void SendLeaveRtc();
    void SendCloseWnd();

private:
    std::shared_ptr<IMainProcessMessageHandler> _Handler() const { return m_handler.lock(); }
    bool _HandleRtcJoined(const cJSON* root);
    bool _HandleRtcJoinFailed(const cJSON* root);
    bool _HandleRtcLeft(const cJSON* root);
    bool _HandleFirstLocalVideoFrame(const cJSON* root);
    bool _HandleVideoDeviceStateChanged(const cJSON* root);
    bool _HandleLocalVideoStateChanged(const cJSON* root);
    bool _HandleShareScreenResult(const cJSON* root);
    bool _HandleShowHighmeterResult(const cJSON* root);

    std::weak_ptr<IMainProcessMessageHandler> m_handler;
    std::weak_ptr<CProcessMessageMgr> m_channel;
};
