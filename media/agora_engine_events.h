// Engine events in two stages, both on the engine's callback thread and
// neither touching a window:
// 1. CAGEngineEventHandler, the one engine event handler of the process,
//    copies each callback's arguments into a heap record (an engine event id
//    of 1537..1570) and hands it to its sink.
// 2. AgoraRtcMsgCallBack, that sink (one per RTC handler), converts the record
//    into the program's event record and hands that to its own sink, the RTC
//    manager's event window.
// Sinks are weak: a sink being destroyed is skipped and the record freed.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/rtc_contract.h"
#include "platform/rtcsdk/rtc_sdk.h"

// Engine event ids.
enum AgeEventId : int {
    kAgeJoinChannelSuccess = 1537,
    kAgeRejoinChannelSuccess = 1538,
    kAgeError = 1539,
    kAgeAudioQuality = 1540,
    kAgeAudioVolumeIndication = 1544,
    kAgeLeaveChannel = 1545,
    kAgeNetworkQuality = 1549,
    kAgeFirstLocalVideoFrame = 1550,
    kAgeFirstRemoteVideoFrame = 1551,
    kAgeFirstRemoteVideoDecoded = 1552,
    kAgeUserJoined = 1553,
    kAgeUserOffline = 1554,
    kAgeUserMuteAudio = 1555,
    kAgeUserMuteVideo = 1556,
    kAgeConnectionLost = 1561,
    kAgeVideoDeviceStateChanged = 1563,
    kAgeConnectionStateChanged = 1569,
    kAgeLocalVideoStateChanged = 1570,
};

struct AgeError : RtcRecord {
    int code = 0;
    std::string text;
    bool hasText = false;
};
struct AgeJoinChannelSuccess : RtcRecord {  // also the rejoin
    std::string channel;
    uint32_t uid = 0;
    int elapsed = 0;
};
struct AgeLeaveChannel : RtcRecord {
    agora::rtc::RtcStats stats;
};
struct AgeUserJoined : RtcRecord {
    uint32_t uid = 0;
    int elapsed = 0;
};
struct AgeUserOffline : RtcRecord {
    uint32_t uid = 0;
    int reason = 0;
};
struct AgeAudioQuality : RtcRecord {
    uint32_t uid = 0;
    int quality = 0;
    unsigned short delay = 0;
    unsigned short lost = 0;
};
struct AgeNetworkQuality : RtcRecord {
    uint32_t uid = 0;
    int txQuality = 0;
    int rxQuality = 0;
};
struct AgeAudioVolumeIndication : RtcRecord {
    std::vector<agora::rtc::AudioVolumeInfo> speakers;
    unsigned count = 0;
    int totalVolume = 0;
};
struct AgeFirstLocalVideoFrame : RtcRecord {
    int width = 0;
    int height = 0;
    int elapsed = 0;
};
struct AgeFirstRemoteVideo : RtcRecord {  // the first frame and the first decoded one
    uint32_t uid = 0;
    int width = 0;
    int height = 0;
    int elapsed = 0;
};
struct AgeUserMute : RtcRecord {  // audio and video
    uint32_t uid = 0;
    bool muted = false;
};
struct AgeVideoDeviceStateChanged : RtcRecord {
    std::string deviceId;
    int deviceType = 0;
    int deviceState = 0;
};
struct AgeLocalVideoStateChanged : RtcRecord {
    int state = 0;
    int error = 0;
};
struct AgeConnectionStateChanged : RtcRecord {
    int state = 0;
    int reason = 0;
};

class CAGEngineEventHandler : public agora::rtc::IRtcEngineEventHandler {
public:
    // The process's one handler, registered with the engine.
    static CAGEngineEventHandler& GetInstance();

    void SetMsgCallBack(std::weak_ptr<IRtcMsgCallBack> sink);
    // A value the microphone test keeps and puts back; nothing else reads it.
    void SetValue(intptr_t value) { m_value = value; }
    intptr_t GetValue() const { return m_value; }

    // A warning is logged and not recorded.
    void onWarning(int warn, const char* msg) override;
    void onError(int err, const char* msg) override;
    void onJoinChannelSuccess(const char* channel, agora::rtc::uid_t uid, int elapsed) override;
    void onRejoinChannelSuccess(const char* channel, agora::rtc::uid_t uid, int elapsed) override;
    void onLeaveChannel(const agora::rtc::RtcStats& stats) override;
    void onUserJoined(agora::rtc::uid_t uid, int elapsed) override;
    void onUserOffline(agora::rtc::uid_t uid, agora::rtc::USER_OFFLINE_REASON_TYPE reason) override;
    void onConnectionLost() override;
    void onAudioQuality(agora::rtc::uid_t uid, int quality, unsigned short delay, unsigned short lost) override;
    void onNetworkQuality(agora::rtc::uid_t uid, int txQuality, int rxQuality) override;
    void onAudioVolumeIndication(const agora::rtc::AudioVolumeInfo* speakers, unsigned int speakerNumber,
                                 int totalVolume) override;
    void onFirstLocalVideoFrame(int width, int height, int elapsed) override;
    void onFirstRemoteVideoFrame(agora::rtc::uid_t uid, int width, int height, int elapsed) override;
    void onFirstRemoteVideoDecoded(agora::rtc::uid_t uid, int width, int height, int elapsed) override;
    void onUserMuteAudio(agora::rtc::uid_t uid, bool muted) override;
    void onUserMuteVideo(agora::rtc::uid_t uid, bool muted) override;
    void onVideoDeviceStateChanged(const char* deviceId, int deviceType, int deviceState) override;
    void onLocalVideoStateChanged(agora::rtc::LOCAL_VIDEO_STREAM_STATE state,
                                  agora::rtc::LOCAL_VIDEO_STREAM_ERROR error) override;
    void onConnectionStateChanged(agora::rtc::CONNECTION_STATE_TYPE state,
                                  agora::rtc::CONNECTION_CHANGED_REASON_TYPE reason) override;

private:
    void _Send(int id, std::unique_ptr<RtcRecord> record);

    std::mutex m_lock;
    std::weak_ptr<IRtcMsgCallBack> m_sink;
    intptr_t m_value = 0;
};

// What the converter knows of the session when a record comes: a join
// succeeded since it began, and the channel of the last join (for a join
// failure).
struct RtcSessionState {
    bool joined = false;
    std::string channel;
};

class AgoraRtcMsgCallBack : public IRtcMsgCallBack {
public:
    void SetMsgCallBack(std::weak_ptr<IRtcMsgCallBack> sink);
    // Converts an engine event record and passes the result on; the engine
    // record is freed either way.
    void OnRtcMsg(int id, std::unique_ptr<RtcRecord> record) override;

    // The quality scale: 6 best .. 2 worst, 1 unknown or detecting, 0 down.
    static int MapNetworkQuality(int txQuality, int rxQuality);
    static int MapDeviceState(int state);

private:
    void _Send(int msgId, std::unique_ptr<RtcRecord> record);
    // Notes a join or a leave; the session as it is after the record.
    RtcSessionState _Track(int id, const RtcRecord* record);

    std::mutex m_lock;
    std::weak_ptr<IRtcMsgCallBack> m_sink;
    RtcSessionState m_session;
};
