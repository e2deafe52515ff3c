// The audio/video contract between the classroom and the engine: one channel
// session (IRtcHandler), the factory that makes it for one engine kind, the
// sink of engine event records (called on the engine's threads) and the
// receiver of the events on the UI thread (IRtcEventHandler).
//
// Event records travel as heap objects derived from RtcRecord; whoever is
// handed a std::unique_ptr<RtcRecord> owns it, so a record is freed exactly
// once whatever path it takes.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Message numbers of the event window; each names one record type below.
enum RtcMessageId : int {
    kRtcMsgError = 1025,
    kRtcMsgChannelJoined = 1026,
    kRtcMsgChannelReJoined = 1027,
    kRtcMsgChannelJoinFailed = 1028,
    kRtcMsgConnectionLost = 1031,
    kRtcMsgConnectionConnected = 1032,
    kRtcMsgUserJoined = 1036,
    kRtcMsgUserOffline = 1037,
    kRtcMsgUserAudioVolume = 1038,
    kRtcMsgUserNetworkQuality = 1039,
    kRtcMsgUserMuteAudio = 1040,
    kRtcMsgUserMuteVideo = 1041,
    kRtcMsgFirstLocalVideoFrame = 1042,
    kRtcMsgFirstRemoteVideoFrame = 1043,
    kRtcMsgVideoDeviceStateChanged = 1044,
    kRtcMsgLocalVideoStateChanged = 1045,
};

// States of an IRtcHandler, driven by the RTC manager.
enum RtcHandlerState : int {
    kRtcStateCreated = 0,
    kRtcStateInitialized = 1,
    kRtcStateFailed = 3,  // join failed or connection lost
    kRtcStateJoined = 4,
};

// Factory results.
enum RtcCreateCode : int {
    kRtcCreateOk = 0,
    kRtcCreateEmptyAppId = 2,
    kRtcCreateFailed = 3,
};

struct VideoCanvas {
    HWND view = nullptr;  // null unbinds
    int renderMode = 1;  // 1 fill and crop, 2 fit; passed on unchanged
    uint32_t uid = 0;
};

struct RemoteVideoMode {
    int mode = 0;  // 1, 2; anything else is sent as 0
    uint32_t uid = 0;
};

// The last failure of one channel: kind (2 audio/video), state code (1
// retryable, 2 the token was refused), the engine's reason code.
struct RtcStatus {
    int kind = 0;
    int stateCode = 0;
    int reasonCode = 0;
};

struct RtcHandlerKey {
    int kind = 0;  // 1: the engine of CAgoraRtcHandlerFactory
    std::wstring appId;
};

// A secret travels in `token`: never log it.
struct RtcLoginInfo {
    int rtcType = 0;
    std::string channelName;  // UTF-8
    uint32_t uid = 0;
    std::string token;
};

struct RtcAudioVolumeInfo {
    uint32_t uid = 0;  // 0: the local speaker
    int volume = 0;  // 0..255
    int level = 0;  // volume / 42
};

struct RtcNetworkQualityInfo {
    uint32_t uid = 0;
    int txQuality = 0;
    int rxQuality = 0;
    int quality = 0;  // 6 best .. 2 worst, 1 unknown, 0 down
};

// Base of every heap event record.
struct RtcRecord {
    virtual ~RtcRecord() = default;
};

struct RtcError : RtcRecord {
    std::string name;
    int code = 0;
    std::string description;
};
struct RtcChannelJoined : RtcRecord {
    std::string channelId;
};
struct RtcChannelReJoined : RtcRecord {
    std::string channelId;
};
struct RtcChannelJoinFailed : RtcRecord {
    std::string channelId;
    int kind = 0;
    int stateCode = 0;
    int reasonCode = 0;
};
struct RtcConnectionLost : RtcRecord {
    int kind = 2;
    int stateCode = 1;
    bool retrying = false;
    int reasonCode = 0;
};
struct RtcConnectionConnected : RtcRecord {
    int kind = 2;
};
struct RtcUserJoined : RtcRecord {
    uint32_t uid = 0;
};
struct RtcUserOffline : RtcRecord {
    uint32_t uid = 0;
};
struct RtcUserAudioVolume : RtcRecord {
    std::vector<RtcAudioVolumeInfo> items;
    int totalVolume = 0;
};
struct RtcUserNetworkQuality : RtcRecord {
    std::vector<RtcNetworkQualityInfo> items;
};
struct RtcUserMuteAudio : RtcRecord {
    uint32_t uid = 0;
    bool muted = false;
};
struct RtcUserMuteVideo : RtcRecord {
    uint32_t uid = 0;
    bool muted = false;
};
struct RtcFirstLocalVideoFrame : RtcRecord {
    int width = 0;
    int height = 0;
    int elapsedMs = 0;
};
struct RtcFirstRemoteVideoFrame : RtcRecord {
    uint32_t uid = 0;
    int width = 0;
    int height = 0;
    int elapsedMs = 0;
};
struct RtcVideoDeviceStateChanged : RtcRecord {
    std::string deviceId;  // UTF-8
    int deviceType = 0;  // 0..4 (3 video capture), -1 unknown
    int deviceState = 0;  // 1 active, 2 disabled, 3 not present, 4 unplugged, 0 other
};
struct RtcLocalVideoStateChanged : RtcRecord {
    int state = 0;
    int error = 0;
};

// Microphones (and, with the same slots, speakers).
class IAudInputManager {
public:
    virtual ~IAudInputManager() = default;
    virtual void Close() = 0;
    virtual int GetVolume() = 0;
    virtual bool SetVolume(int volume) = 0;
    virtual int GetDeviceCount() = 0;
    virtual bool HasDevice(const std::wstring& deviceId) = 0;
    virtual std::wstring GetCurrentDevice() = 0;
    virtual bool SetDevice(const std::wstring& deviceId) = 0;
    // False (outputs untouched) when the index is not below the count.
    virtual bool GetDevice(int index, std::wstring& name, std::wstring& deviceId) = 0;
    // Starts the level test when switched on, stops it when switched off.
    virtual void TestDevice(intptr_t value, bool on) = 0;
    virtual int IsTesting() = 0;
    virtual bool Refresh() = 0;
};

class IPlayoutManager {
public:
    virtual ~IPlayoutManager() = default;
    virtual void Close() = 0;
    virtual int GetVolume() = 0;
    virtual bool SetVolume(int volume) = 0;
    virtual int GetDeviceCount() = 0;
    virtual bool HasDevice(const std::wstring& deviceId) = 0;
    virtual std::wstring GetCurrentDevice() = 0;
    virtual bool SetDevice(const std::wstring& deviceId) = 0;
    virtual bool GetDevice(int index, std::wstring& name, std::wstring& deviceId) = 0;
    // Plays the program's "WAVE" resource `resourceId` as the test sound.
    virtual void TestDevice(int resourceId, bool on) = 0;
    virtual int IsTesting() = 0;
    virtual bool Refresh() = 0;
};

class ICameraManager {
public:
    virtual ~ICameraManager() = default;
    virtual void Close() = 0;
    virtual int GetDeviceCount() = 0;
    virtual bool HasDevice(const std::wstring& deviceId) = 0;
    virtual std::wstring GetCurrentDevice() = 0;
    virtual bool SetDevice(const std::wstring& deviceId) = 0;
    virtual bool GetDevice(int index, std::wstring& name, std::wstring& deviceId) = 0;
    // Previews the current camera in `view`.
    virtual void TestDevice(HWND view, bool on) = 0;
    virtual int IsTesting() = 0;
    virtual bool Refresh() = 0;
};

// Which stream of a remote user to receive, by how large it is shown.
class IRtcVideoPullSettings {
public:
    virtual ~IRtcVideoPullSettings() = default;
    virtual void Apply(int mode, uint32_t uid) = 0;
};

// The local encoder and low stream for what this client sends.
class IRtcVideoPushSettings {
public:
    virtual ~IRtcVideoPushSettings() = default;
    virtual void Apply(int mode) = 0;
};

// Sink of event records; called on the engine's threads, never touches
// windows. The callee owns the record.
class IRtcMsgCallBack {
public:
    virtual ~IRtcMsgCallBack() = default;
    virtual void OnRtcMsg(int msgId, std::unique_ptr<RtcRecord> record) = 0;
};

// One audio/video channel session.
class IRtcHandler {
public:
    virtual ~IRtcHandler() = default;
    virtual bool Initialize() = 0;
    virtual bool Uninitialize() = 0;
    virtual bool JoinChannel() = 0;
    virtual bool LeaveChannel() = 0;
    virtual void OnJoinChannelSuccess(bool joined, uint32_t uid, int unused) = 0;
    virtual void OnRejoinChannelSuccess(bool joined, uint32_t uid, int unused) = 0;
    virtual bool OnLeaveChannel(bool left, uint32_t uid, int unused) = 0;
    virtual void SetMsgCallBack(std::weak_ptr<IRtcMsgCallBack> sink) = 0;
    virtual IAudInputManager* GetAudInputManager() = 0;
    virtual ICameraManager* GetCameraManager() = 0;
    virtual IPlayoutManager* GetPlayoutManager() = 0;
    virtual IRtcVideoPushSettings* GetVideoPushSettings() = 0;
    virtual IRtcVideoPullSettings* GetVideoPullSettings() = 0;
    // Role 1 is kept; any other value becomes 2.
    virtual void SetClientRole(int role) = 0;
    virtual int GetClientRole() = 0;
    virtual bool BindLocalVideoRender(const VideoCanvas& canvas) = 0;
    virtual bool EnableLocalVideo(bool on) = 0;
    virtual bool MuteLocalVideo(bool mute) = 0;
    virtual bool SetLocalVideoOption(bool on) = 0;
    virtual bool EnableLocalAudio(bool on) = 0;
    virtual bool MuteLocalAudio(bool mute) = 0;
    virtual bool EnableLoopbackRecording(bool on) = 0;
    // Shares a window (window true) or a screen region, or stops sharing.
    // `rect` is a RECT of edges (left, top, right, bottom), or null.
    virtual bool CaptureScreen(bool start, bool window, const RECT* rect, HWND hwnd) = 0;
    virtual bool StartAudioFile(const std::wstring& path) = 0;
    virtual bool BindRemoteVideoRender(const VideoCanvas& canvas) = 0;
    virtual bool SetRemoteVideoMode(const RemoteVideoMode& mode) = 0;
    virtual bool MuteRemoteVideo(uint32_t uid, bool mute) = 0;
    virtual bool MuteRemoteAudio(uint32_t uid, bool mute) = 0;
    virtual bool MuteAllRemoteAudio(bool mute) = 0;
    virtual bool MuteAllRemoteVideo(bool mute) = 0;
    virtual bool SetDefaultMuteRemoteVideo(bool mute) = 0;
    virtual bool SetDefaultMuteRemoteAudio(bool mute) = 0;
    virtual bool EnableAudio(bool on) = 0;
    virtual void SetState(int state) = 0;
    virtual int GetState() = 0;
};

class IRtcHandlerFactory {
public:
    virtual ~IRtcHandlerFactory() = default;
    virtual int GetType() = 0;
    // RtcCreateCode; `handler` stays empty unless kRtcCreateOk.
    virtual int CreateHandler(const RtcHandlerKey& key, std::shared_ptr<IRtcHandler>& handler) = 0;
    virtual int CreateHandler(const RtcHandlerKey& key, const RtcLoginInfo& login,
                              std::shared_ptr<IRtcHandler>& handler) = 0;
    virtual std::string GetName() = 0;
};

// The receiver of audio/video events; every call comes on the UI thread.
class IRtcEventHandler {
public:
    virtual ~IRtcEventHandler() = default;
    virtual void OnRtcError(int code) = 0;
    virtual void OnRtcChannelJoined() = 0;
    virtual void OnRtcChannelReJoined() = 0;
    virtual void OnRtcChannelJoinFailed(int summary, std::map<int, RtcStatus> statuses) = 0;
    virtual void OnRtcConnectionLost(int stateCode, bool retrying) = 0;
    virtual void OnRtcConnectionConnected() = 0;
    virtual void OnRtcUserJoined(uint32_t uid) = 0;
    virtual void OnRtcUserOffline(uint32_t uid) = 0;
    virtual void OnRtcUserAudioVolume(int totalVolume, std::vector<RtcAudioVolumeInfo> items) = 0;
    virtual void OnRtcUserNetworkQuality(std::vector<std::shared_ptr<RtcNetworkQualityInfo>> items) = 0;
    virtual void OnRtcUserMuteAudio(uint32_t uid, bool muted) = 0;
    virtual void OnRtcUserMuteVideo(uint32_t uid, bool muted) = 0;
    virtual void OnFirstLocalVideoFrame(int width, int height, int elapsedMs) = 0;
    virtual void OnFirstRemoteVideoFrame(uint32_t uid, int width, int height, int elapsedMs) = 0;
    virtual void OnVideoDeviceStateChanged(std::string deviceId, int deviceType, int deviceState) = 0;
    virtual void OnLocalVideoStateChanged(int state, int error) = 0;
};
