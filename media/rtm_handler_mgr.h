// The owner of the program's messaging signals: creates one signal per signal
// type through the registered factories, logs them in, joins their channels,
// decides when a failed signal logs in again, runs an optional heart-beat
// thread per joined signal, sends channel messages on every joined signal and
// reports to one IRtmEventHandler.
//
// Threads: every operation runs on the UI thread except SendChannelMsg (any
// thread). Event records reach HandleEventRecord through the event window
// (CRtmMsgWrap) on the UI thread. Sending threads take shared references to
// the signals they use, and the heart-beat threads are stopped and joined
// before the signals go, so no thread uses a signal after it was freed.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/scoped_handle.h"
#include "media/rtm_contract.h"

class CRtmHandlerMgr {
public:
    // Registers the messaging adapter's factory (signal type 1).
    CRtmHandlerMgr();
    virtual ~CRtmHandlerMgr();
    CRtmHandlerMgr(const CRtmHandlerMgr&) = delete;
    CRtmHandlerMgr& operator=(const CRtmHandlerMgr&) = delete;

    // Replaces the factory of its type (tests register fakes here).
    void RegisterFactory(std::shared_ptr<IRtmHandlerFactory> factory);

    // Sets up the process's event window once; true.
    bool Start();
    // 0 when the signals were made (or there was nothing to do); otherwise the
    // first CreateHandler error (2 or 3), and the manager stays uninitialised,
    // so a later call tries again.
    int Initialize(int uid, std::vector<SignalInfo> infos);
    void SetEventHandler(std::weak_ptr<IRtmEventHandler> handler);
    // First login of every signal.
    void Login();
    // Any thread: sends `text` (code page 936) on every signal in the channel.
    // A caller on another thread holds a shared reference to the manager for
    // as long as it may call this, and its owner stops that thread before
    // releasing the manager.
    void SendChannelMsg(const std::string& text);
    // Leaves every channel, logs every signal out, then Stop.
    void Uninitialize();
    // Closes the event window when Start set it up; true.
    bool Stop();
    void SetReady(bool ready) { m_ready = ready; }
    bool IsReady() const { return m_ready; }

    // Per signal type (no caller in the classroom today).
    int GetSignalState(int type) const;  // 0 for a type without a signal
    std::shared_ptr<IRtmHandler> GetSignal(int type) const;
    bool LeaveSignalChannel(int type);
    bool JoinSignalChannel(int type);
    bool LogoutSignal(int type);
    void JoinAllChannels();
    bool AllSignalsInState(int state) const;

    // The event window hands each record here, on the UI thread; the record is
    // freed when this returns.
    void HandleEventRecord(int kind, std::unique_ptr<RtmRecord> record, int type);

    static const int kReloginTries = 10;

private:
    class CHeartbeat;

    void _OnSignalError(int type);
    void _OnSignalLoginSuccess(int type);
    void _OnSignalLoginFailed(int type, const RtmLoginFailed* record);
    void _OnSignalLogout(int type, const SignalLogout* record);
    void _OnSignalChannelJoined(int type);
    void _OnSignalChannelJoinFailed(int type, const RtmChannelJoinFailed* record);
    void _OnSignalConnectionLost(int type, const RtmConnectionLost* record);
    void _OnSignalConnectionConnected(int type);
    void _OnMessageInstantReceive(int type, const RtmMessageInstantReceive* record);
    void _OnMessageChannelReceive(int type, const RtmMessageChannelReceive* record);

    int _CreateSignals();
    void _Login(int type, bool relogin);
    void _StartReLogin();
    bool _UseReloginTry(int type);
    void _HandleSignalFailed(int type);
    void _HandleSignalLogout(int type);
    int _GetErrorClass() const;
    void _SetSignalState(int type, int state);
    void _StoreFailure(int type, int scode, int ecode);
    int _FailureClass(int type) const;
    bool _AnyInState(int state) const;
    bool _AllFailed(int exceptType = -1) const;
    const SignalInfo* _FindInfo(int type) const;
    void _StartHeartbeat(int type, const SignalInfo& info);
    void _StopHeartbeats();
    void _Clear();
    std::shared_ptr<IRtmEventHandler> _Listener() const;
    std::vector<std::pair<int, std::shared_ptr<IRtmHandler>>> _Signals() const;

    // The signals; the lock guards only the map (SendChannelMsg reads it from
    // other threads), never a call into a signal.
    mutable std::mutex m_handlersLock;
    std::map<int, std::shared_ptr<IRtmHandler>> m_handlers;
    std::map<int, int> m_loginAttempts;
    std::map<int, int> m_joinCount;
    std::map<int, int> m_reloginTries;
    std::map<int, std::unique_ptr<CHeartbeat>> m_heartbeats;
    SignalErrorMap m_failures;
    std::weak_ptr<IRtmEventHandler> m_eventHandler;
    std::vector<SignalInfo> m_signalInfos;
    int m_currentUid = 0;
    std::map<int, std::shared_ptr<IRtmHandlerFactory>> m_factories;
    bool m_started = false;
    bool m_ready = false;
    bool m_initialized = false;
    bool m_joinedOnce = false;
};
