// An engine handler whose every call answers neutrally (true, nothing,
// none): tests derive from it and override only the calls they look at.
#pragma once

#include <memory>
#include <string>

#include "media/rtc_contract.h"

// Joining is not simulated: JoinChannel returns true without calling OnJoinChannelSuccess or
// changing the state, so a test that needs the joined path must drive it itself.
class CNeutralRtcHandler : public IRtcHandler {
public:
    bool Initialize() override { return true; }
    bool Uninitialize() override { return true; }
    bool JoinChannel() override { return true; }
    bool LeaveChannel() override { return true; }
    void OnJoinChannelSuccess(bool, uint32_t, int) override {}
    void OnRejoinChannelSuccess(bool, uint32_t, int) override {}
    bool OnLeaveChannel(bool, uint32_t, int) override { return true; }
    // The callback is not kept, so this class sends it no messages.
    void SetMsgCallBack(std::weak_ptr<IRtcMsgCallBack>) override {}
    // This getter and the four after it return null, so a test whose code dereferences one of them
    // must override that getter.
    IAudInputManager* GetAudInputManager() override { return nullptr; }
    ICameraManager* GetCameraManager() override { return nullptr; }
    IPlayoutManager* GetPlayoutManager() override { return nullptr; }
    IRtcVideoPushSettings* GetVideoPushSettings() override { return nullptr; }
    IRtcVideoPullSettings* GetVideoPullSettings() override { return nullptr; }
    void SetClientRole(int) override {}
    // Fixed at 1 whatever SetClientRole was given; a test that follows role changes must override
    // both.
    int GetClientRole() override { return 1; }
    bool BindLocalVideoRender(const VideoCanvas&) override { return true; }
    bool EnableLocalVideo(bool) override { return true; }
    bool MuteLocalVideo(bool) override { return true; }
    bool SetLocalVideoOption(bool) override { return true; }
    bool EnableLocalAudio(bool) override { return true; }
    bool MuteLocalAudio(bool) override { return true; }
    bool EnableLoopbackRecording(bool) override { return true; }
    bool CaptureScreen(bool, bool, const RECT*, HWND) override { return true; }
    bool StartAudioFile(const std::wstring&) override { return true; }
    bool BindRemoteVideoRender(const VideoCanvas&) override { return true; }
    bool SetRemoteVideoMode(const RemoteVideoMode&) override { return true; }
    bool MuteRemoteVideo(uint32_t, bool) override { return true; }
    bool MuteRemoteAudio(uint32_t, bool) override { return true; }
    bool MuteAllRemoteAudio(bool) override { return true; }
    bool MuteAllRemoteVideo(bool) override { return true; }
    bool SetDefaultMuteRemoteVideo(bool) override { return true; }
    bool SetDefaultMuteRemoteAudio(bool) override { return true; }
    bool EnableAudio(bool) override { return true; }
    // The one value kept between calls: GetState returns what was last set here, and 0 before
    // that. No other call in this class changes it, so LeaveChannel returns true and leaves it as
    // it was.
    void SetState(int state) override { m_state = state; }
    int GetState() override { return m_state; }

private:
    // A plain int without a lock: a test that sets and reads it from different threads must
    // synchronise them itself.
    int m_state = 0;
};
