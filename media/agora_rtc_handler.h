// The one audio/video channel session over the process's engine object
// (CAgoraEngine), and the factory the RTC manager makes it with.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "media/agora_devices.h"
#include "media/agora_video_settings.h"
#include "media/rtc_contract.h"

class CAgoraEngine;
class AgoraRtcMsgCallBack;

class CAgoraRtcHandler : public IRtcHandler {
public:
    // `appId` is UTF-8.
    explicit CAgoraRtcHandler(std::string appId);
    ~CAgoraRtcHandler() override;

    bool Initialize() override;
    bool Uninitialize() override { return true; }
    // Joins the stored channel as the stored uid with the stored token.
    bool JoinChannel() override;
    bool LeaveChannel() override;
    void OnJoinChannelSuccess(bool joined, uint32_t uid, int unused) override;
    void OnRejoinChannelSuccess(bool, uint32_t, int) override {}
    bool OnLeaveChannel(bool, uint32_t, int) override { return true; }
    void SetMsgCallBack(std::weak_ptr<IRtcMsgCallBack> sink) override;
    IAudInputManager* GetAudInputManager() override { return &m_audInput; }
    ICameraManager* GetCameraManager() override { return &m_camera; }
    IPlayoutManager* GetPlayoutManager() override { return &m_playout; }
    IRtcVideoPushSettings* GetVideoPushSettings() override { return &m_push; }
    IRtcVideoPullSettings* GetVideoPullSettings() override { return &m_pull; }
    void SetClientRole(int role) override;
    int GetClientRole() override;
    bool BindLocalVideoRender(const VideoCanvas& canvas) override;
    bool EnableLocalVideo(bool on) override;
    bool MuteLocalVideo(bool mute) override;
    bool SetLocalVideoOption(bool on) override;
    bool EnableLocalAudio(bool on) override;
    bool MuteLocalAudio(bool mute) override;
    bool EnableLoopbackRecording(bool on) override;
    bool CaptureScreen(bool start, bool window, const RECT* rect, HWND hwnd) override;
    bool StartAudioFile(const std::wstring& path) override;
    bool BindRemoteVideoRender(const VideoCanvas& canvas) override;
    bool SetRemoteVideoMode(const RemoteVideoMode& mode) override;
    bool MuteRemoteVideo(uint32_t uid, bool mute) override;
    bool MuteRemoteAudio(uint32_t uid, bool mute) override;
    bool MuteAllRemoteAudio(bool mute) override;
    bool MuteAllRemoteVideo(bool mute) override;
    bool SetDefaultMuteRemoteVideo(bool mute) override;
    bool SetDefaultMuteRemoteAudio(bool mute) override;
    bool EnableAudio(bool on) override;
    void SetState(int state) override { m_state = state; }
    int GetState() override { return m_state; }

    // Lets go of the engine: closes the device managers and the stream
    // settings and forgets the engine, so CAgoraEngine::Release may free it.
    // The destructor does it too; Initialize takes the engine again.
    void ReleaseEngine();

    virtual void SetAppId(std::string appId);
    // The token is a secret: it is kept, never logged.
    virtual void SetUserToken(uint32_t uid, std::string token);
    virtual void SetChannelName(std::string channel);

    // The target size of a share of a width x height region within the
    // program's maximum (1280x720 when not set): the region's size when its
    // area is smaller than the maximum's, else the maximum.
    static void ShareTargetSize(int regionWidth, int regionHeight, int maxWidth, int maxHeight, int& width,
                                int& height);

private:
    CAgoraEngine* _Engine() const;

    std::mutex m_lock;  // the strings, the sink and the converter
    std::atomic<CAgoraEngine*> m_engineObject{nullptr};
    std::atomic<agora::rtc::IRtcEngine*> m_engine{nullptr};
    CAgoraAudInputManager m_audInput;
    CAgoraCameraManager m_camera;
    CAgoraPlayoutManager m_playout;
    CAgoraRtcVideoPushSettings m_push;
    CAgoraRtcVideoPullSettings m_pull;
    HWND m_defaultCaptureWindow = nullptr;
    RECT m_defaultCaptureRect = {0, 0, 0, 0};
    std::atomic<int> m_state{0};
    std::atomic<bool> m_holding{false};  // announced as a holder of the engine
    std::string m_appId;
    uint32_t m_uid = 0;
    std::string m_token;
    std::string m_channelName;
    std::weak_ptr<IRtcMsgCallBack> m_sink;
    std::shared_ptr<AgoraRtcMsgCallBack> m_converter;
};

class CAgoraRtcHandlerFactory : public IRtcHandlerFactory {
public:
    int GetType() override { return 1; }
    int CreateHandler(const RtcHandlerKey& key, std::shared_ptr<IRtcHandler>& handler) override;
    int CreateHandler(const RtcHandlerKey& key, const RtcLoginInfo& login,
                      std::shared_ptr<IRtcHandler>& handler) override;
    std::string GetName() override { return m_name; }
    std::shared_ptr<CAgoraRtcHandler> GetLastHandler() const { return m_last; }

private:
    std::shared_ptr<CAgoraRtcHandler> _Create(const RtcHandlerKey& key);

    std::string m_name = "Agora RTC";
    std::shared_ptr<CAgoraRtcHandler> m_last;
};
