// The process-wide object around the audio/video SDK engine: creates the
// engine on first use, initialises it with the application id and the one
// engine event handler, and offers one operation per engine feature. Each
// operation is true when the engine returned 0, and several remember what they
// set. The object lives until the process ends.
//
// Any thread may call it: the classroom calls it on the UI thread, the media
// helper also from its pipe threads. Its members are guarded by its own lock;
// the SDK engine is thread-safe itself.
#pragma once

#include <windows.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace agora {
namespace rtc {
class IRtcEngine;
}
}  // namespace agora

class CAgoraEngine {
public:
    // The process-wide object (made on first call), with the SDK engine made
    // when there is none. With an application id, the engine is initialised
    // with it (again on every call with an id).
    static CAgoraEngine* GetInstance(const wchar_t* appId = nullptr);
    // The SDK engine, made when missing; null when the SDK cannot make one.
    static agora::rtc::IRtcEngine* GetEngine();
    // The SDK's version text.
    static std::string GetSdkVersion();
    // "V<version>, Build<n>, <year>/<month>/<day>, V<version>" (nothing calls it).
    static std::wstring GetSdkVersionText();
    // Key "AppID" of section "AppID" in "AppID.ini" of the program folder;
    // empty when the file is missing (nothing calls it).
    static std::wstring GetAppIdFromIni();
    // Releases the SDK engine (its thread ends before this returns), deletes
    // the object and clears both, so the next GetInstance makes new ones.
    // Refused (false, with a log line) while a handler, a device manager or a
    // stream setting still holds the engine. Nothing in the programs calls it.
    static bool Release();
    // Those that keep the SDK engine announce it, and announce its end.
    static void AddEngineHolder(const char* who);
    static void RemoveEngineHolder(const char* who);
    // How many hold it now.
    static int GetEngineHolderCount();
    // A log path with every "\" as "/" (the narrow one for UTF-8 texts).
    static std::string NormaliseLogPath(std::string path);
    static std::wstring NormaliseLogPath(std::wstring path);

    // Null or a path of a missing file: "AgoraSDK.log" in the program folder.
    bool SetLogFile(const wchar_t* path);
    bool SetChannelProfile(int profile);
    bool SetClientRole(int role);
    int GetClientRole() const;
    bool SetWebInterop(bool on);
    bool EnableVideo(bool on);
    bool EnableLocalVideo(bool on);
    bool EnableAudio(bool on);
    // True when the engine accepted it.
    bool EnableLocalAudio(bool on);
    bool MuteLocalAudio(bool mute);
    bool MuteLocalVideo(bool mute);
    bool MuteRemoteVideo(uint32_t uid, bool mute);
    bool MuteRemoteAudio(uint32_t uid, bool mute);
    bool MuteAllRemoteAudio(bool mute);
    bool MuteAllRemoteVideo(bool mute);
    bool SetDefaultMuteRemoteAudio(bool mute);
    bool SetDefaultMuteRemoteVideo(bool mute);
    // With a device name the loopback records that device.
    bool EnableLoopbackRecording(bool on, const wchar_t* deviceName = nullptr);
    bool StartAudioFile(const std::wstring& path, bool loopback, bool replace, int cycles);
    // A negative interval is sent as 0.
    bool EnableVolumeIndication(int intervalMs, int smooth);
    bool EnableDualStream(bool on);
    bool SetRemoteDefaultVideoStreamType(int type);
    bool SetRemoteVideoStreamType(uint32_t uid, int type);
    bool SetRemoteUserVideoMode(uint32_t uid, int mode);
    bool SetLocalVideoOption(bool on);
    bool SetVideoProfile(int profile, bool swapWidthAndHeight);
    bool SetVideoEncoder(int width, int height);
    bool SetLowStream(int width, int height, int frameRate, int bitrate);
    bool SetupLocalVideo(HWND view, int renderMode, uint32_t uid);
    bool SetupRemoteVideo(HWND view, int renderMode, uint32_t uid);
    bool JoinChannel(const std::wstring& channel, uint32_t uid, const std::string& token);
    // Stops the preview and switches video and audio off; leaves the channel
    // when a join is outstanding.
    bool LeaveChannel();
    void SetUid(uint32_t uid);
    uint32_t GetUid() const;
    bool IsCapturing() const;
    void SetCaptureRect(int left, int top, int right, int bottom);
    RECT GetCaptureRect() const;
    // Starts (or, with start false, stops) sharing a window or a screen
    // region at the given target size; `rect` is a RECT of edges or null.
    bool StartScreenCapture(HWND hwnd, int frameRate, const RECT* rect, bool start, bool regionGiven, int bitrate,
                            int width, int height);
    // The camera preview into `view` (local canvas (view, 1, 0)), or its end.
    bool StartPreview(HWND view, bool on);

    // Nothing in the programs calls these yet.
    // Low stream presets: 10 is 320x180 at 20 fps, 30 is 640x360 at 15 fps
    // (both 140); any other preset sends nothing and is false.
    bool SetLowBitrateStreamPreset(int preset);
    bool EnableLocalRender(bool on);
    // The loopback switch alone, remembered.
    bool SetLoopbackRecording(bool on);
    bool IsLoopbackRecording() const;
    // "che.video.renderer.type" (the engine takes 0 to 3).
    bool SetRendererType(int type);
    // The render mode (1 hidden, 2 fit) of one user's view; uid 0 is the own.
    bool SetRenderMode(uint32_t uid, int mode);
    // One user's stream: 0 high, 1 low.
    bool SetRemoteStream(uint32_t uid, int stream);
    // The H.264 profile 66 (baseline).
    bool SetH264Profile();
    // The playout file's length and the position in its current cycle, in
    // ms; -1 when the engine answers none (no file, or not a WAVE file).
    int GetAudioFileLength();
    int GetAudioFilePosition();
    // Pause and resume remember the pause (flag bit 4); stop ends the file.
    bool PauseAudioFile();
    bool ResumeAudioFile();
    bool StopAudioFile();
    // Volumes of 0..400 (100 leaves the signal as it is); values outside are
    // taken as the nearest end.
    bool SetPlayoutSignalVolume(int volume);
    bool SetRecordSignalVolume(int volume);
    bool SetAudioFilePlayoutVolume(int volume);
    bool SetAudioFilePublishVolume(int volume);
    // The high-quality audio codec; on success remembered in flag bits 0-2.
    bool SetHQCodec(bool fullband, bool stereo, bool fullBitrate);
    // Records the own audio into a file (quality 2), remembered in flag bit 3.
    bool StartAudioRecording(const std::wstring& path);
    bool StopAudioRecording();
    // The engine's log filter and, when a path is given, its log file.
    bool SetLogFilter(unsigned filter, const wchar_t* path = nullptr);
    // The text that names the engine's channel session; empty without one.
    std::wstring GetCallId();
    // The region table: a user's place in pixels of the video size.
    void SetVideoRegion(uint32_t uid, const RECT& region);
    bool RemoveVideoRegion(uint32_t uid);
    // Sends the table as the engine's layout: each region as parts of the
    // video size (capped at 1), alpha 1.0, in uid order.
    bool SetVideoLayout();
    // The video size the layout is relative to (640 x 480 at first); sizes
    // that are not positive are refused.
    bool SetVideoSize(int width, int height);
    void GetVideoSize(int& width, int& height) const;
    // A capture with the last successful capture's size and bitrate: of the
    // window, or without one of the screen region (all of it without one).
    bool StartScreenCapture(HWND hwnd, int frameRate, const RECT* rect, bool start);
    // Remembered switches, bits 0-4 of one flags word: the setters change
    // only the remembered bit.
    void SetFullBand(bool on);
    bool IsFullBand() const;
    void SetStereo(bool on);
    bool IsStereo() const;
    void SetFullBitrate(bool on);
    bool IsFullBitrate() const;
    void SetAudioRecording(bool on);
    bool IsAudioRecording() const;
    void SetAudioFilePaused(bool on);
    bool IsAudioFilePaused() const;

    // Remembered values, for the settings and for tests.
    bool IsVideoOn() const;
    bool IsAudioOn() const;
    bool IsLocalAudioMuted() const;
    bool IsLocalVideoMuted() const;
    int GetLocalVideoOption() const;
    std::wstring GetChannelName() const;

private:
    enum Flag : uint32_t {
        kFlagFullBand = 1u << 0,
        kFlagStereo = 1u << 1,
        kFlagFullBitrate = 1u << 2,
        kFlagAudioRecording = 1u << 3,
        kFlagAudioFilePaused = 1u << 4,
    };
    CAgoraEngine() = default;
    bool _SetParameters(const std::string& json);
    bool _SetObject(const char* key, const std::string& jsonValue);
    bool _SetInt(const char* key, int value);
    int _GetInt(const char* key);
    void _SetFlag(uint32_t flag, bool on);
    bool _GetFlag(uint32_t flag) const;

    mutable std::recursive_mutex m_lock;
    uint32_t m_uid = 0;
    std::wstring m_channelName;
    int m_videoOn = 0;
    int m_audioOn = 1;
    int m_localAudioMuted = 0;
    int m_localVideoMuted = 0;
    int m_remoteAudioMuted = 0;
    int m_allRemoteVideoMuted = 0;
    int m_capturing = 0;
    int m_clientRole = 0;
    int m_localVideoOption = 0;
    int m_captureWidth = 1920;
    int m_captureHeight = 1080;
    int m_captureFrameRate = 5;
    int m_captureBitrate = 0;
    RECT m_captureRect = {0, 0, 0, 0};
    int m_loopbackRecording = 0;
    int m_videoWidth = 640;
    int m_videoHeight = 480;
    uint32_t m_flags = 0;
    std::unordered_map<uint32_t, RECT> m_regions;
    // A join the engine accepted and no leave has ended yet.
    bool m_joinOutstanding = false;
};

// "VideoConfig.ini" of the program folder, made empty when missing. Nothing in
// the programs calls it yet.
class CVideoConfig {
public:
    CVideoConfig();
    // True only when "SaveSetting" of section "VideoConfig" is 1 (default 0).
    bool GetSaveSetting() const;
    bool SetSaveSetting(bool save);
    // "SolutionIndex" (default 1).
    int GetSolutionIndex() const;
    bool SetSolutionIndex(int index);
    const std::wstring& GetPath() const { return m_path; }

private:
    std::wstring m_path;
};
