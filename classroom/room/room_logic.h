// The class-room flow: it owns the audio/video and messaging managers,
// carries the class through entering (signalling login and channel, own
// audio/video channel, the two helpers' channels), the all-joined report,
// re-synchronisation, failures, participants entering and leaving, starting,
// finishing and leaving the class and the local recording; and the device
// side: which microphone, camera and high meter are used, opening and
// closing them, and the video push and pull modes.
//
// Threads. Manager events and UI commands arrive on the UI thread; the class
// web API's answers and the helpers' replies are handed to the UI thread
// before they reach this object, so the flow runs on the UI thread. Only the
// video-index table has a lock of its own; every use of a manager first
// copies its shared reference.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "media/auto_lock.h"
#include "media/rtc_contract.h"
#include "media/rtm_contract.h"

class CRtcHandlerMgr;
class CRtmHandlerMgr;
class CMainProcessMsgMgrHelper;
class CRtmHandleMessageMgr;
class CRtcRoomEventHandler;
class CRtmRoomEventHandler;
class CTeacherModel;
class CStudentModel;

// Which login record `GetRtcLoginInfo` builds.
enum ERtcLoginKind {
    kRtcLoginMain = 0,  // this Roomvane's own stream
    kRtcLoginCamera2 = 1,  // the second-camera helper
    kRtcLoginRecording = 2,  // the recording helper
};

// Sees what the room logic hands on: every command it raises, every error it
// shows and every signalling message it asks for (one line such as
// "MicphoneState uid=1001 open=0"). Called on the raising thread, before
// the command, error or message goes on. Tests install one.
class IRoomLogicTap {
public:
    virtual ~IRoomLogicTap() = default;
    virtual void OnCommandRaised(unsigned id, INT_PTR param) = 0;
    virtual void OnErrorShown(const std::wstring& errorId, const std::wstring& text, bool modal) = 0;
    virtual void OnSignalSent(const std::string& line) = 0;
};

class CRoomLogic {
public:
    CRoomLogic();
    virtual ~CRoomLogic();
    CRoomLogic(const CRoomLogic&) = delete;
    CRoomLogic& operator=(const CRoomLogic&) = delete;

    std::shared_ptr<CRtcHandlerMgr> GetRtcHandlerMgr() const;
    std::shared_ptr<CRtmHandlerMgr> GetRtmHandlerMgr() const;
    // The engine handler of the RTC manager, or empty.
    std::shared_ptr<IRtcHandler> GetRtcHandler() const;

    // ---- records
    RtcLoginInfo GetRtcLoginInfo(int kind);
    RtcHandlerKey GetRtcHandlerKey(int kind);
    std::vector<SignalInfo> BuildSignalInfos();

    // ---- entering
    // Creates and starts both managers (the classroom window's UI start).
    bool CheckRtcRtm();
    void StopRtcRtm();
    bool JoinSignalRoom();
    void OnJoinSignalRoomEnd(bool ok, int errorClass);
    bool JoinRtcRoom();
    bool InitRtc();
    void UninitRtc();
    bool JoinCamera2HelperRtc();
    bool JoinRecordingHelperRtc();
    // A channel (own: code from the engine; helpers: 4 for a failure) joined
    // or failed. Raises 51 exactly once, the first time every channel that
    // was asked to join has joined, and synchronises the room state on every
    // completion after that.
    void OnJoinRtcRoomEnd(bool ok, int code);
    void SyncRoomState();
    // The joined-flag bits this program waits for: own channel and the
    // second-camera helper, plus the recording helper when it was asked to
    // join.
    uint32_t GetRequiredRtcJoinedFlags() const { return m_requiredJoinedFlags.load(); }

    // ---- reconnection and losses
    void OnSignalConnectionConnected();
    void OnRtcConnectionConnected();
    void OnRtcRejoined(bool rejoined);
    void OnSignalConnectionLost(bool retrying, int errorClass);
    void OnRtcConnectionLost(bool retrying, int code);

    // ---- participants
    void OnTeacherEnter(const std::shared_ptr<CTeacherModel>& teacher);
    void OnTeacherLeft(const std::shared_ptr<CTeacherModel>& teacher, bool secondStream);
    bool OnStudentEnter(const std::shared_ptr<CStudentModel>& student);
    void OnStudentLeft(const std::shared_ptr<CStudentModel>& student);
    // A student's second stream (its helper) left: its share ends, the
    // student stays.
    void OnStudentSecondStreamLeft(const std::shared_ptr<CStudentModel>& student);
    int GetVideoIndex(int uid);
    bool QueryRtcUserInfo(uint32_t rtcUid);
    void OnRtcUserResponse(uint32_t rtcUid, int state, const std::string& answer);

    // ---- class flow
    bool StartClass();
    void OnStartClassEnd(bool sendCourse);
    void OnClassStarted();
    bool FinishClass();
    void OnFinishClassEnd(bool ok);
    void OnClassFinished();
    bool LeaveClass();
    void LeaveMainRtc();
    void LeaveRtcRoom();
    bool LeaveSignalRoom();
    void LeaveRoom();
    void StartLocalRecording();
    void StopLocalRecording();
    void OnHelperRtcLeft() {}

    // ---- local devices and video modes
    bool SelectDevices();
    void UseMicphone(bool onlyIfChanged);
    void UseCamera(bool onlyIfChanged);
    void UseHighmeter(bool notUsed = true);
    void SetMicphoneVolume();
    void DoOpenLocalMicphone(bool open);
    void DoOpenLocalCamera(bool open);
    bool JoinMainRtc();
    void SetVideoPushMode(int mode);
    void SetVideoPullMode(int mode, int rtcUid);
    void EnableStudentLocalVideo(bool enable);

    // ---- seams
    void SetTap(std::shared_ptr<IRoomLogicTap> tap);
    // The text of a resource id now (the id itself without an application).
    static std::wstring ResourceText(const wchar_t* id);

protected:
    // Tests give managers built on their own factories.
    void _SetManagers(std::shared_ptr<CRtcHandlerMgr> rtc, std::shared_ptr<CRtmHandlerMgr> rtm);

private:
    friend class CRtcRoomEventHandler;
    friend class CRtmRoomEventHandler;

    bool _InitRtcHandlerMgr();
    bool _InitRtmHandlerMgr(int uid, std::vector<SignalInfo> infos);
    void _UninitRtmHandlerMgr();

    // ---- hand-on points (each skips when its receiver is missing)
    void _Raise(unsigned id, INT_PTR param);
    void _ShowError(const wchar_t* errorId, const wchar_t* textId);
    void _ShowErrorMessage(const wchar_t* errorId, const wchar_t* textId);
    void _HideMessage();
    // Runs `send` on the signalling manager when there is one; `line`
    // describes the message for the tap.
    template <class Send>
    void _Signal(const std::string& line, Send send);
    std::shared_ptr<CMainProcessMsgMgrHelper> _Camera2Helper() const;
    std::shared_ptr<CMainProcessMsgMgrHelper> _RecordingHelper() const;
    std::shared_ptr<IRoomLogicTap> _Tap() const;
    // The class-state messages of a running class: share state and high
    // meter of the teacher.
    void _SendShareState(const std::shared_ptr<CTeacherModel>& teacher);
    bool _IsAllRtcJoined() const;

    std::shared_ptr<CRtcHandlerMgr> m_rtc;
    std::shared_ptr<CRtmHandlerMgr> m_rtm;
    std::shared_ptr<CRtmRoomEventHandler> m_rtmEvents;
    std::shared_ptr<CRtcRoomEventHandler> m_rtcEvents;
    std::atomic<bool> m_allJoinedReported{false};
    std::atomic<uint32_t> m_requiredJoinedFlags{3};
    TAVIX::CAutoCriticalSection m_videoIndexLock;
    std::map<int, int> m_videoIndexes;  // tile index -> uid
    std::set<int> m_freeVideoIndexes;
    mutable std::mutex m_tapLock;
    std::shared_ptr<IRoomLogicTap> m_tap;
};

// The room's listener for the audio/video manager (UI thread).
class CRtcRoomEventHandler : public IRtcEventHandler {
public:
    void OnRtcError(int code) override;
    void OnRtcChannelJoined() override;
    void OnRtcChannelReJoined() override;
    void OnRtcChannelJoinFailed(int summary, std::map<int, RtcStatus> statuses) override;
    void OnRtcConnectionLost(int stateCode, bool retrying) override;
    void OnRtcConnectionConnected() override;
    void OnRtcUserJoined(uint32_t uid) override;
    void OnRtcUserOffline(uint32_t uid) override;
    void OnRtcUserAudioVolume(int totalVolume, std::vector<RtcAudioVolumeInfo> items) override;
    void OnRtcUserNetworkQuality(std::vector<std::shared_ptr<RtcNetworkQualityInfo>> items) override;
    void OnRtcUserMuteAudio(uint32_t uid, bool muted) override;
    void OnRtcUserMuteVideo(uint32_t uid, bool muted) override;
    void OnFirstLocalVideoFrame(int width, int height, int elapsedMs) override;
    void OnFirstRemoteVideoFrame(uint32_t uid, int width, int height, int elapsedMs) override;
    void OnVideoDeviceStateChanged(std::string deviceId, int deviceType, int deviceState) override;
    void OnLocalVideoStateChanged(int state, int error) override;
};

// The room's listener for the messaging manager (UI thread).
class CRtmRoomEventHandler : public IRtmEventHandler {
public:
    void OnSignalJoined() override;
    void OnSignalJoinFailed(int errorClass, SignalErrorMap failures) override;
    void OnSignalConnectionLost(int scode, bool isRetrying) override;
    void OnSignalConnectionConnected() override;
    void OnSignalRetrying() override;
    void OnSignalMessage(const std::string& msg, const std::string& senderAccount) override;
    void OnSignalFailed(int code) override;
};
