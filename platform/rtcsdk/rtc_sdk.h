// Our audio/video SDK ("agora_rtc_sdk.dll"): the engine, its parameter
// interface, the device managers and the event handler that the audio/video
// wrappers use. Two exports are bound by ordinal: 2 creates the engine, 3 gives
// the version text and writes the build number.
//
// Participants of a channel meet over the MQTT broker named by VANE_MQTT_BROKER
// ("host:port"): each publishes its state (audio, video, source, sizes, volume)
// under its own authenticated identity "rtc-<uid>" and the broker's last will
// clears it when a process dies. Without a broker the engine works alone.
// Cameras, microphones and speakers are virtual, from the JSON text of
// VANE_RTC_DEVICES or a default list; camera frames are painted (a colour per
// uid, the uid and a frame counter); screen and window capture is real GDI.
//
// Every call is thread-safe. Callbacks come on the engine's own thread, in
// order, never while it holds its lock; release() stops and joins that thread.
#pragma once

#ifdef VANE_RTCSDK_BUILD
#define VANE_RTC_API __declspec(dllexport)
#else
#define VANE_RTC_API __declspec(dllimport)
#endif

namespace agora {
namespace rtc {

typedef unsigned int uid_t;
typedef void* view_t;

const int kMaxDeviceIdLength = 512;

enum RENDER_MODE_TYPE { RENDER_MODE_HIDDEN = 1, RENDER_MODE_FIT = 2 };
enum CLIENT_ROLE_TYPE { CLIENT_ROLE_BROADCASTER = 1, CLIENT_ROLE_AUDIENCE = 2 };
enum REMOTE_VIDEO_STREAM_TYPE { REMOTE_VIDEO_STREAM_HIGH = 0, REMOTE_VIDEO_STREAM_LOW = 1 };

enum CONNECTION_STATE_TYPE {
    CONNECTION_STATE_DISCONNECTED = 1,
    CONNECTION_STATE_CONNECTING = 2,
    CONNECTION_STATE_CONNECTED = 3,
    CONNECTION_STATE_RECONNECTING = 4,
    CONNECTION_STATE_FAILED = 5,
};

enum CONNECTION_CHANGED_REASON_TYPE {
    CONNECTION_CHANGED_CONNECTING = 0,
    CONNECTION_CHANGED_JOIN_SUCCESS = 1,
    CONNECTION_CHANGED_INTERRUPTED = 2,
    CONNECTION_CHANGED_BANNED_BY_SERVER = 3,
    CONNECTION_CHANGED_JOIN_FAILED = 4,
    CONNECTION_CHANGED_LEAVE_CHANNEL = 5,
    CONNECTION_CHANGED_INVALID_APP_ID = 6,
    CONNECTION_CHANGED_INVALID_CHANNEL_NAME = 7,
    CONNECTION_CHANGED_INVALID_TOKEN = 8,
    CONNECTION_CHANGED_TOKEN_EXPIRED = 9,
    CONNECTION_CHANGED_REJECTED_BY_SERVER = 10,
};

enum USER_OFFLINE_REASON_TYPE { USER_OFFLINE_QUIT = 0, USER_OFFLINE_DROPPED = 1 };

enum MEDIA_DEVICE_TYPE {
    UNKNOWN_AUDIO_DEVICE = 0,
    AUDIO_PLAYOUT_DEVICE = 1,
    AUDIO_RECORDING_DEVICE = 2,
    VIDEO_RENDER_DEVICE = 3,
    VIDEO_CAPTURE_DEVICE = 3,
};

enum MEDIA_DEVICE_STATE_TYPE {
    MEDIA_DEVICE_STATE_ACTIVE = 1,
    MEDIA_DEVICE_STATE_DISABLED = 2,
    MEDIA_DEVICE_STATE_NOT_PRESENT = 4,
    MEDIA_DEVICE_STATE_UNPLUGGED = 8,
};

enum LOCAL_VIDEO_STREAM_STATE {
    LOCAL_VIDEO_STREAM_STATE_STOPPED = 0,
    LOCAL_VIDEO_STREAM_STATE_CAPTURING = 1,
    LOCAL_VIDEO_STREAM_STATE_ENCODING = 2,
    LOCAL_VIDEO_STREAM_STATE_FAILED = 3,
};

enum LOCAL_VIDEO_STREAM_ERROR {
    LOCAL_VIDEO_STREAM_ERROR_OK = 0,
    LOCAL_VIDEO_STREAM_ERROR_FAILURE = 1,
    LOCAL_VIDEO_STREAM_ERROR_DEVICE_NO_PERMISSION = 2,
    LOCAL_VIDEO_STREAM_ERROR_DEVICE_BUSY = 3,
    LOCAL_VIDEO_STREAM_ERROR_CAPTURE_FAILURE = 4,
    LOCAL_VIDEO_STREAM_ERROR_ENCODE_FAILURE = 5,
};

// Results of calls: 0 success, negative failure.
enum ERROR_CODE_TYPE {
    ERR_OK = 0,
    ERR_FAILED = -1,
    ERR_INVALID_ARGUMENT = -2,
    ERR_NOT_READY = -3,
    ERR_REFUSED = -5,
    ERR_NOT_INITIALIZED = -7,
};

struct VideoCanvas {
    view_t view = nullptr;
    int renderMode = RENDER_MODE_HIDDEN;
    uid_t uid = 0;
};

struct Rectangle {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct ScreenCaptureParameters {
    int width = 1920;
    int height = 1080;
    int frameRate = 5;
    int bitrate = 0;
    bool captureMouseCursor = true;
};

struct VideoEncoderConfiguration {
    int width = 640;
    int height = 480;
    int frameRate = 15;
    int minFrameRate = -1;
    int bitrate = 0;
    int minBitrate = -1;
    int orientationMode = 0;
    int degradationPreference = 0;
    int mirrorMode = 0;
};

// One participant's place in a composed picture: position and size as parts
// of the canvas (0..1 each), stacked by zOrder (0..100), alpha 0..1, render
// mode 1 or 2.
struct VideoCompositingRegion {
    uid_t uid = 0;
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    int zOrder = 0;
    double alpha = 1.0;
    int renderMode = RENDER_MODE_HIDDEN;
};

struct VideoCompositingLayout {
    int canvasWidth = 640;
    int canvasHeight = 480;
    const char* backgroundColor = nullptr;  // "#RRGGBB" or null
    const VideoCompositingRegion* regions = nullptr;
    int regionCount = 0;
};

struct AudioVolumeInfo {
    uid_t uid = 0;  // 0: the local speaker
    unsigned int volume = 0;  // 0..255
    unsigned int vad = 0;
};

struct RtcStats {
    unsigned int duration = 0;  // seconds in the channel
    unsigned int userCount = 0;
};

class IRtcEngineEventHandler {
public:
    virtual ~IRtcEngineEventHandler() = default;
    virtual void onWarning(int warn, const char* msg) {}
    virtual void onError(int err, const char* msg) {}
    virtual void onJoinChannelSuccess(const char* channel, uid_t uid, int elapsed) {}
    virtual void onRejoinChannelSuccess(const char* channel, uid_t uid, int elapsed) {}
    virtual void onLeaveChannel(const RtcStats& stats) {}
    virtual void onUserJoined(uid_t uid, int elapsed) {}
    virtual void onUserOffline(uid_t uid, USER_OFFLINE_REASON_TYPE reason) {}
    virtual void onConnectionInterrupted() {}
    virtual void onConnectionLost() {}
    virtual void onAudioQuality(uid_t uid, int quality, unsigned short delay, unsigned short lost) {}
    virtual void onRtcStats(const RtcStats& stats) {}
    // Qualities: 0 unknown, 1 excellent .. 5 bad, 6 down, 8 detecting.
    virtual void onNetworkQuality(uid_t uid, int txQuality, int rxQuality) {}
    virtual void onAudioVolumeIndication(const AudioVolumeInfo* speakers, unsigned int speakerNumber, int totalVolume)
    {
    }
    virtual void onFirstLocalVideoFrame(int width, int height, int elapsed) {}
    virtual void onFirstRemoteVideoFrame(uid_t uid, int width, int height, int elapsed) {}
    virtual void onFirstRemoteVideoDecoded(uid_t uid, int width, int height, int elapsed) {}
    virtual void onUserMuteAudio(uid_t uid, bool muted) {}
    virtual void onUserMuteVideo(uid_t uid, bool muted) {}
    virtual void onVideoDeviceStateChanged(const char* deviceId, int deviceType, int deviceState) {}
    virtual void onLocalVideoStateChanged(LOCAL_VIDEO_STREAM_STATE state, LOCAL_VIDEO_STREAM_ERROR error) {}
    virtual void onConnectionStateChanged(CONNECTION_STATE_TYPE state, CONNECTION_CHANGED_REASON_TYPE reason) {}
};

struct RtcEngineContext {
    IRtcEngineEventHandler* eventHandler = nullptr;
    const char* appId = nullptr;
};

// Parameter texts are parsed strictly as JSON; an invalid text, an unknown
// key or a value of another type or outside its range gives
// ERR_INVALID_ARGUMENT. Besides the switches and values the wrappers have
// always sent, the keys and their ranges are:
//   "che.video.renderer.type"              0..3
//   "che.video.render_mode"                {"uid":U32,"mode":1|2}; uid 0 is
//                                          the local view
//   "rtc.video.set_remote_video_stream",
//   "che.video.setstream"                  {"uid":U32,"stream":0|1}
//   "che.video.h264_profile"               66, 77 or 100
//   "che.audio.pause_file_as_playout"      true pauses, false resumes
//   "che.audio.stop_file_as_playout"       true
//   "che.audio.playout.signal.volume",
//   "che.audio.record.signal.volume",
//   "che.audio.set_file_as_playout_volume",
//   "che.audio.set_file_as_playout_publish_volume"   0..400 (100 unchanged)
//   "che.audio.codec.hq"                   {"fullband":B,"stereo":B,
//                                          "fullBitrate":B}
//   "che.audio.start_recording"            {"filePath":TEXT,"quality":0..2}:
//                                          a WAVE file (16 kHz, mono, 16 bit)
//                                          is made there at once and filled
//                                          with the recorded time at the stop
//   "che.audio.stop_recording"             true
//   "rtc.log_filter"                       bits within 0x080F
// The playout file calls answer ERR_NOT_READY while no file plays, the stop
// of the recording while none runs, and a second recording start
// ERR_REFUSED; a recording file that cannot be made gives ERR_FAILED.
class IRtcEngineParameter {
public:
    virtual int setParameters(const char* json) = 0;
    virtual int setObject(const char* key, const char* jsonValue) = 0;
    virtual int setInt(const char* key, int value) = 0;
    virtual int setString(const char* key, const char* value) = 0;
    // Values the engine reports, into *value:
    //   "che.audio.get_mixing_file_length_ms"  the playout file's length
    //   "che.audio.get_mixing_file_played_ms"  the position in its current
    //                                          cycle (paused time left out)
    // ERR_NOT_READY while no file plays (also after its last cycle ended),
    // ERR_FAILED when the file is not a readable WAVE file, and
    // ERR_INVALID_ARGUMENT for another key or a null value.
    virtual int getInt(const char* key, int* value) = 0;

protected:
    virtual ~IRtcEngineParameter() = default;
};

class IDeviceCollection {
public:
    virtual int getCount() = 0;
    // Name and id as UTF-8 into buffers of kMaxDeviceIdLength bytes.
    virtual int getDevice(int index, char deviceName[kMaxDeviceIdLength], char deviceId[kMaxDeviceIdLength]) = 0;
    virtual void release() = 0;

protected:
    virtual ~IDeviceCollection() = default;
};

class IAudioDeviceManager {
public:
    virtual IDeviceCollection* enumeratePlaybackDevices() = 0;
    virtual IDeviceCollection* enumerateRecordingDevices() = 0;
    // Device ids are UTF-8.
    virtual int setPlaybackDevice(const char* deviceId) = 0;
    virtual int getPlaybackDevice(char deviceId[kMaxDeviceIdLength]) = 0;
    virtual int setRecordingDevice(const char* deviceId) = 0;
    virtual int getRecordingDevice(char deviceId[kMaxDeviceIdLength]) = 0;
    virtual int setPlaybackDeviceVolume(int volume) = 0;
    virtual int getPlaybackDeviceVolume(int* volume) = 0;
    virtual int setRecordingDeviceVolume(int volume) = 0;
    virtual int getRecordingDeviceVolume(int* volume) = 0;
    virtual int setPlaybackDeviceMute(bool mute) = 0;
    virtual int setRecordingDeviceMute(bool mute) = 0;
    virtual int startRecordingDeviceTest(int indicationIntervalMs) = 0;
    virtual int stopRecordingDeviceTest() = 0;
    // Checks that the file is a RIFF/WAVE file (nothing is played).
    virtual int startPlaybackDeviceTest(const char* testAudioFilePath) = 0;
    virtual int stopPlaybackDeviceTest() = 0;
    virtual void release() = 0;

protected:
    virtual ~IAudioDeviceManager() = default;
};

class IVideoDeviceManager {
public:
    virtual IDeviceCollection* enumerateVideoDevices() = 0;
    virtual int setDevice(const char* deviceId) = 0;
    virtual int getDevice(char deviceId[kMaxDeviceIdLength]) = 0;
    virtual void release() = 0;

protected:
    virtual ~IVideoDeviceManager() = default;
};

class IRtcEngine {
public:
    virtual int initialize(const RtcEngineContext& context) = 0;
    // Stops the engine's threads (waiting for them) and frees it.
    virtual void release(bool sync = false) = 0;
    virtual int setChannelProfile(int profile) = 0;
    virtual int setClientRole(int role) = 0;
    // The outcome comes as onJoinChannelSuccess, or onConnectionStateChanged
    // (failed, with the reason). The token is never logged or traced.
    virtual int joinChannel(const char* token, const char* channelId, const char* info, uid_t uid) = 0;
    virtual int leaveChannel() = 0;
    virtual int enableVideo() = 0;
    virtual int disableVideo() = 0;
    virtual int enableAudio() = 0;
    virtual int disableAudio() = 0;
    virtual int setVideoProfile(int profile, bool swapWidthAndHeight) = 0;
    virtual int setVideoEncoderConfiguration(const VideoEncoderConfiguration& config) = 0;
    virtual int setupLocalVideo(const VideoCanvas& canvas) = 0;
    virtual int setupRemoteVideo(const VideoCanvas& canvas) = 0;
    virtual int startPreview() = 0;
    virtual int stopPreview() = 0;
    virtual int enableLocalAudio(bool enabled) = 0;
    virtual int setDefaultMuteAllRemoteAudioStreams(bool mute) = 0;
    virtual int setDefaultMuteAllRemoteVideoStreams(bool mute) = 0;
    virtual int setRemoteVideoStreamType(uid_t uid, REMOTE_VIDEO_STREAM_TYPE streamType) = 0;
    virtual int setRemoteUserVideoMode(uid_t uid, int mode) = 0;  // 0..2
    virtual int setLocalVideoOption(int option) = 0;  // 1 or 2
    virtual int startScreenCaptureByScreenRect(const Rectangle& screenRect, const Rectangle& regionRect,
                                               const ScreenCaptureParameters& params) = 0;
    virtual int startScreenCaptureByWindow(view_t windowId, const Rectangle& regionRect,
                                           const ScreenCaptureParameters& params) = 0;
    virtual int stopScreenCapture() = 0;
    // The text that names the current (or the last) channel session, into a
    // buffer of `size` bytes with its terminator; ERR_NOT_READY before the
    // first join, ERR_INVALID_ARGUMENT when it does not fit.
    virtual int getCallId(char* callId, int size) = 0;
    // A composed picture of the channel; values outside the ranges of
    // VideoCompositingRegion, a canvas without size or a missing region list
    // give ERR_INVALID_ARGUMENT. Kept until cleared.
    virtual int setVideoCompositingLayout(const VideoCompositingLayout& layout) = 0;
    virtual int clearVideoCompositingLayout() = 0;
    // Owned by the engine; valid until release.
    virtual IRtcEngineParameter* getParameter() = 0;
    // Each a new object that the caller releases.
    virtual IAudioDeviceManager* getAudioDeviceManager() = 0;
    virtual IVideoDeviceManager* getVideoDeviceManager() = 0;

protected:
    virtual ~IRtcEngine() = default;
};

// The colour (0x00BBGGRR, as a COLORREF) of the synthetic video of `uid`, so a
// test can recognise a participant's picture on the screen.
inline unsigned long SyntheticVideoColour(uid_t uid)
{
    const unsigned h = uid * 2654435761u;
    return (64 + (h & 0x7F)) | ((64 + ((h >> 8) & 0x7F)) << 8) | ((64 + ((h >> 16) & 0x7F)) << 16);
}

}  // namespace rtc
}  // namespace agora

extern "C" {
// Ordinal 2.
VANE_RTC_API agora::rtc::IRtcEngine* createAgoraRtcEngine();
// Ordinal 3: the version text; the build number goes to *build when given.
VANE_RTC_API const char* getAgoraRtcEngineVersion(int* build);
// Test hook (by name): applies a fault command, as the control topic carries
// it, to every engine of this process. 0 when it was understood. Besides the
// network, camera and volume faults, {"cmd":"error"|"warning","code":N,
// "text":TEXT} raises onError or onWarning on the engine's thread.
VANE_RTC_API int vaneRtcInjectFault(const char* json);
}
