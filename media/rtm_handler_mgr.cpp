/*
 * Event-driven state machine over a map of messaging signals. Initialize builds them through the
 * factories and hands them the CRtmMsgWrap sink, so Start has to come first; Login then starts the
 * first round. Events come back through HandleEventRecord, whose handlers set the signal's state,
 * store its failure and then join, log in again or tell the listener. Those decisions rest on
 * shared per-type counters (login attempts, joins, remaining tries) and on m_joinedOnce, which
 * covers the whole manager. A join may also start a CHeartbeat thread, which watches the signal's
 * state to know when to end.
 */
#include "media/rtm_handler_mgr.h"

#include "common/guarded.h"
#include "common/thread_utils.h"
#include "media/agora_signalling.h"
#include "media/media_host.h"
#include "media/rtm_msg_wrap.h"
#include "media/rtm_text.h"
#include "platform/glog/glog.h"

namespace {

const DWORD kHeartbeatJoinMs = 5000;

// Log texts are UTF-8; the messaging layer's texts are code page 936.
std::string ForLog(const std::string& text) { return CodePage936ToUtf8(text); }

}  // namespace

// One heart-beat thread. The thread holds its own reference to what it uses
// (the signal, the stop event), so an owner that gave up waiting for it frees
// nothing under it.
class CRtmHandlerMgr::CHeartbeat {
public:
    ~CHeartbeat() { Stop(); }

    // On failure m_shared stays empty, so a later Stop, including the destructor's, has no thread
    // to wait for.
    bool Start(int type, int intervalMs, std::shared_ptr<IRtmHandler> signal)
    {
        auto shared = std::make_shared<Shared>();
        shared->type = type;
        shared->intervalMs = intervalMs;
        shared->signal = std::move(signal);
        if (!shared->stop.Create())
            return false;
        // Freed by the thread (or here when no thread started).
        auto* context = new std::shared_ptr<Shared>(shared);
        // A thread argument is one raw pointer, so the thread gets a heap copy of the shared_ptr;
        // that copy keeps Shared alive independently of this object.
        m_thread = StartThread(&CHeartbeat::_Run, context, "CRtmHandlerMgr heartbeat");
        if (!m_thread.IsValid()) {
            delete context;
            return false;
        }
        m_shared = shared;
        return true;
    }

    // Wakes the loop out of its wait and gives it up to kHeartbeatJoinMs to finish. Clearing
    // m_shared turns a second call into a no-op, which is needed because _StopHeartbeats calls
    // Stop and the destructor then calls it again.
    void Stop()
    {
        if (!m_shared)
            return;
        m_shared->stop.Signal();
        JoinThread(m_thread.Get(), kHeartbeatJoinMs, "CRtmHandlerMgr heartbeat");
        m_thread.Reset();
        m_shared.reset();
    }

private:
    // State common to owner and thread. The plain fields are filled before the thread starts and
    // only read afterwards, so they need no lock; the stop event is how the owner reaches the
    // running loop.
    struct Shared {
        int type = 0;
        int intervalMs = 0;
        std::shared_ptr<IRtmHandler> signal;
        CStopEvent stop;
    };

    static unsigned __stdcall _Run(void* context)
    {
        // Takes over the context allocated by Start; the thread's reference is dropped when this
        // function returns, after _Loop has ended.
        std::unique_ptr<std::shared_ptr<Shared>> holder(static_cast<std::shared_ptr<Shared>*>(context));
        RunGuarded("CRtmHandlerMgr heartbeat", [&] { _Loop(**holder); });
        return 0;
    }

    // Beats once right away and then after each interval: with intervalMs 3000, at about 0, 3 and
    // 6 seconds. It ends on the stop event or when the signal is no longer in the channel, and the
    // latter is noticed only after the current wait. A stop logs both "terminate" and "end", a
    // state change only "end".
    static void _Loop(Shared& shared)
    {
        const std::string prefix = "Signal type(" + std::to_string(shared.type) + "): ";
        GLog::InfoLog((prefix + "start heartbeat msg sending.").c_str());
        while (shared.signal && shared.signal->GetState() == kSignalInChannel) {
            // Asked anew each round, on this thread, so the text may differ from beat to beat.
            // Without a host or a text nothing is sent, but the loop goes on.
            std::shared_ptr<IMediaHost> host = GetMediaHost();
            const std::string text = host ? host->GetRtmHeartBeatText() : std::string();
            if (!text.empty())
                shared.signal->SendChannelMessage(text, false);
            if (shared.stop.WaitForStop(static_cast<DWORD>(shared.intervalMs))) {
                GLog::InfoLog((prefix + "terminate heartbeat msg sending.").c_str());
                break;
            }
        }
        GLog::InfoLog((prefix + "end heartbeat msg sending.").c_str());
    }

    std::shared_ptr<Shared> m_shared;
    CScopedHandle m_thread;
};

CRtmHandlerMgr::CRtmHandlerMgr() { RegisterFactory(std::make_shared<CAgoraRtmHandlerFactory>()); }

CRtmHandlerMgr::~CRtmHandlerMgr()
{
    RunGuarded("CRtmHandlerMgr::~CRtmHandlerMgr", [&] { _Clear(); });
}

void CRtmHandlerMgr::RegisterFactory(std::shared_ptr<IRtmHandlerFactory> factory)
{
    // A null factory is ignored. std::move is only a cast here: the pointer is taken when the
    // assignment itself runs, after GetType has been called through it.
    if (factory)
        m_factories[factory->GetType()] = std::move(factory);
}

bool CRtmHandlerMgr::Start()
{
    if (!m_started) {
        m_started = true;
        CRtmMsgWrap::StartInstance();
    }
    return m_started;
}

bool CRtmHandlerMgr::Stop()
{
    // Without an earlier Start this leaves the process-wide sink alone.
    if (m_started) {
        CRtmMsgWrap::StopInstance();
        m_started = false;
    }
    return true;
}

// A call on an initialised manager answers 0 and ignores the new uid and infos. One signal that
// could be created is enough for success; the types that failed simply have no entry in the map.
int CRtmHandlerMgr::Initialize(int uid, std::vector<SignalInfo> infos)
{
    if (m_initialized)
        return 0;
    m_initialized = true;
    m_currentUid = uid;
    m_signalInfos = std::move(infos);
    const int result = _CreateSignals();
    if (result != 0) {
        GLog::ErrorLog("Create Signals Failed");
        // The factories stay registered, so a later Initialize tries again
        // instead of answering 0 with no signals.
        _Clear();
        m_initialized = false;
        return result;
    }
    // The sink exists only between Start and Stop. A missing one is logged but does not fail the
    // call.
    std::shared_ptr<CRtmMsgWrap> sink = CRtmMsgWrap::GetInstance();
    if (!sink)
        GLog::ErrorLog("CRtmHandlerMgr::Initialize: no event window (Start not called), events are lost");
    for (auto& entry : _Signals()) {
        entry.second->SetState(kSignalCreated);
        entry.second->Initialize();
        entry.second->SetState(kSignalInitialized);
    }
    // A separate pass, so no signal is given the sink until every signal has been initialised.
    for (auto& entry : _Signals())
        entry.second->SetMsgCallBack(sink);
    return 0;
}

// Makes at most one signal per type and answers 0 as soon as one was made; otherwise it answers
// the first error. If one type fails with 2 and another is created, the result is 0; if they fail
// with 2 and then 3, it is 2. An entry without a factory is logged and does not count as an error.
int CRtmHandlerMgr::_CreateSignals()
{
    int result = 0;
    bool created = false;
    for (const SignalInfo& info : m_signalInfos) {
        auto factory = m_factories.find(info.type);
        if (factory == m_factories.end()) {
            GLog::ErrorLogFmt("CRtmHandlerMgr::_CreateSignals: no factory, type=%d", info.type);
            continue;
        }
        const int type = factory->second->GetType();
        // For a duplicate type the signal already made is kept, and its counters are not reset.
        if (GetSignal(type))
            continue;
        std::shared_ptr<IRtmHandler> signal;
        const int code = factory->second->CreateHandler(info.uid, info, signal);
        if (code == 0 && signal) {
            {
                // Held for the insertion only, so CreateHandler runs outside the lock.
                std::lock_guard<std::mutex> hold(m_handlersLock);
                m_handlers[type] = signal;
            }
            m_loginAttempts[type] = 0;
            m_joinCount[type] = 0;
            m_reloginTries[type] = kReloginTries;
            created = true;
        } else if (result == 0) {
            // A factory that answers 0 but delivers no signal counts as a failure too.
            result = code != 0 ? code : kRtmCreateFailed;
        }
    }
    return created ? 0 : result;
}

// Held weakly: the manager does not keep the listener alive, and _Listener yields null once it is
// gone. Callers keep the locked pointer for the length of their call.
void CRtmHandlerMgr::SetEventHandler(std::weak_ptr<IRtmEventHandler> handler) { m_eventHandler = std::move(handler); }

std::shared_ptr<IRtmEventHandler> CRtmHandlerMgr::_Listener() const { return m_eventHandler.lock(); }

// Copies the map under the lock so that callers can loop and call into signals without holding it.
// The mutex is not recursive: a call made under it that came back to GetSignal would deadlock.
std::vector<std::pair<int, std::shared_ptr<IRtmHandler>>> CRtmHandlerMgr::_Signals() const
{
    std::lock_guard<std::mutex> hold(m_handlersLock);
    return std::vector<std::pair<int, std::shared_ptr<IRtmHandler>>>(m_handlers.begin(), m_handlers.end());
}

std::shared_ptr<IRtmHandler> CRtmHandlerMgr::GetSignal(int type) const
{
    std::lock_guard<std::mutex> hold(m_handlersLock);
    auto found = m_handlers.find(type);
    return found == m_handlers.end() ? nullptr : found->second;
}

int CRtmHandlerMgr::GetSignalState(int type) const
{
    std::shared_ptr<IRtmHandler> signal = GetSignal(type);
    return signal ? signal->GetState() : 0;
}

bool CRtmHandlerMgr::LeaveSignalChannel(int type)
{
    std::shared_ptr<IRtmHandler> signal = GetSignal(type);
    return signal && signal->LeaveChannel();
}

bool CRtmHandlerMgr::JoinSignalChannel(int type)
{
    std::shared_ptr<IRtmHandler> signal = GetSignal(type);
    return signal && signal->JoinChannel();
}

bool CRtmHandlerMgr::LogoutSignal(int type)
{
    std::shared_ptr<IRtmHandler> signal = GetSignal(type);
    return signal && signal->Logout();
}

void CRtmHandlerMgr::JoinAllChannels()
{
    for (auto& entry : _Signals())
        entry.second->JoinChannel();
}

// Also true when there are no signals at all.
bool CRtmHandlerMgr::AllSignalsInState(int state) const
{
    for (auto& entry : _Signals())
        if (entry.second->GetState() != state)
            return false;
    return true;
}

void CRtmHandlerMgr::Login()
{
    const auto signals = _Signals();
    if (signals.empty())
        GLog::InfoLog("CRtmHandlerMgr::Login: no signal");
    for (auto& entry : signals)
        _Login(entry.first, false);
}

// Logs one signal in unless its state shows that this is pointless. Because healthy signals are
// skipped here, _StartReLogin can simply pass every type.
void CRtmHandlerMgr::_Login(int type, bool relogin)
{
    std::shared_ptr<IRtmHandler> signal = GetSignal(type);
    if (!signal) {
        GLog::InfoLogFmt("_Login() -> signal[%d] is empty", type);
        return;
    }
    const int state = signal->GetState();
    // Example: the first login raises the attempts from 0 to 1 and fails, leaving joins 0,
    // attempts 1 and state failed. Further calls for this type then stop here, so a login that
    // never worked is not repeated.
    if (m_joinCount[type] == 0 && m_loginAttempts[type] == 1 && state == kSignalFailed) {
        GLog::InfoLogFmt("CRtmHandlerMgr::_Login: first login failed before any join, no new login, signal=%d", type);
        return;
    }
    // A signal that is logging in or further along is left alone; failed and logged-out signals
    // are let through whatever their numeric value.
    if (state != kSignalFailed && state != kSignalLoggedOut && state >= kSignalLoggingIn) {
        GLog::InfoLogFmt("CRtmHandlerMgr::_Login: skipped, signal=%d, state=%d", type, state);
        return;
    }
    // Set before the login call, so a further _Login for this type is skipped while this one is
    // under way. It also erases the failure stored for the previous attempt.
    _SetSignalState(type, kSignalLoggingIn);
    ++m_loginAttempts[type];
    if (relogin)
        signal->Relogin();
    else
        signal->Login();
}

void CRtmHandlerMgr::_StartReLogin()
{
    GLog::InfoLog("CRtmHandlerMgr::_StartReLogin");
    for (auto& entry : _Signals())
        _Login(entry.first, true);
}

// The text is converted for the log only and sent unchanged. A signal that is not in the channel
// at this moment is skipped; nothing is kept for it.
void CRtmHandlerMgr::SendChannelMsg(const std::string& text)
{
    GLog::InfoLogFmt("Rtm SendChannelMsg() -> msg=%s", ForLog(text).c_str());
    // The signals are shared with this thread for the sends, outside the lock.
    for (auto& entry : _Signals())
        if (entry.second->GetState() == kSignalInChannel)
            entry.second->SendChannelMessage(text, false);
}

// Every channel is left before the first logout. The logging-out state also makes a heart-beat
// loop end at its next check. The event window closes last, and records still queued then are
// dropped. The signals themselves stay in the map until _Clear.
void CRtmHandlerMgr::Uninitialize()
{
    const auto signals = _Signals();
    for (auto& entry : signals)
        entry.second->LeaveChannel();
    for (auto& entry : signals) {
        _SetSignalState(entry.first, kSignalLoggingOut);
        entry.second->Logout();
    }
    Stop();
}

void CRtmHandlerMgr::_SetSignalState(int type, int state)
{
    if (std::shared_ptr<IRtmHandler> signal = GetSignal(type))
        signal->SetState(state);
    // Any state outside these three means the signal is working again, so its old failure must not
    // turn up in a later report. Given-up keeps the failure, because another signal's final report
    // may still have to include it.
    if (state != kSignalFailed && state != kSignalLoggedOut && state != kSignalGivenUp)
        m_failures.erase(type);
}

// Keeps one failure per type; a newer one replaces the older.
void CRtmHandlerMgr::_StoreFailure(int type, int scode, int ecode)
{
    SignalErrorInfo info;
    info.type = type;
    info.scode = scode;
    info.ecode = ecode;
    m_failures[type] = info;
}

int CRtmHandlerMgr::_FailureClass(int type) const
{
    auto found = m_failures.find(type);
    return found == m_failures.end() ? 0 : found->second.scode;
}

bool CRtmHandlerMgr::_AnyInState(int state) const
{
    for (auto& entry : _Signals())
        if (entry.second->GetState() == state)
            return true;
    return false;
}

// Given-up signals count as failed, logged-out ones do not. With no signal left to check, the
// answer is true. exceptType leaves out the signal whose event is being handled.
bool CRtmHandlerMgr::_AllFailed(int exceptType) const
{
    for (auto& entry : _Signals()) {
        if (entry.first == exceptType)
            continue;
        const int state = entry.second->GetState();
        if (state != kSignalFailed && state != kSignalGivenUp)
            return false;
    }
    return true;
}

// Takes one try and tells whether none was left. From 10, ten calls bring the count down to 0 and
// answer false; the eleventh answers true. A channel join fills the count up again.
bool CRtmHandlerMgr::_UseReloginTry(int type)
{
    int& tries = m_reloginTries[type];
    if (tries > 0) {
        --tries;
        return false;
    }
    return true;
}

// Reduces the stored failures to one code for the listener, going through them in order of type. A
// token failure ends the scan and beats whatever was found before. Otherwise the later type
// overwrites the earlier, except that a retry code replaces only 0 or 4.
int CRtmHandlerMgr::_GetErrorClass() const
{
    int result = 0;
    for (auto& entry : m_failures) {
        const int scode = entry.second.scode;
        if (scode == kSignalErrorToken) {
            result = scode;
            break;
        }
        if (scode == kSignalErrorFinal)
            result = scode;
        else if (scode == kSignalErrorRetry) {
            if (result == 0 || result == 4)
                result = scode;
        } else {
            result = scode;
        }
    }
    return result;
}

// Decides what follows a failed login or channel join; the caller has already set the failed state
// and stored the failure. A try is used up even on the paths that do not log in again.
void CRtmHandlerMgr::_HandleSignalFailed(int type)
{
    const bool usedUp = _UseReloginTry(type);
    std::shared_ptr<IRtmEventHandler> listener = _Listener();
    // True while no signal has ever joined, and also for a signal whose very first login failed
    // while others are in. In the second case nothing is reported as long as one of the others
    // works.
    if ((m_joinCount[type] == 0 && m_loginAttempts[type] == 1) || !m_joinedOnce) {
        // Never joined: no new login; reported once every signal has failed.
        if (_AllFailed() && listener)
            listener->OnSignalJoinFailed(_GetErrorClass(), m_failures);
        return;
    }
    const int scode = _FailureClass(type);
    // Token and final errors end the retries at once; other errors do so when the tries have run
    // out.
    const bool final = scode == kSignalErrorToken || scode == kSignalErrorFinal || usedUp;
    if (_Signals().size() == 1) {
        if (final) {
            if (listener)
                listener->OnSignalJoinFailed(_GetErrorClass(), m_failures);
        } else {
            if (listener)
                listener->OnSignalRetrying();
            _StartReLogin();
        }
        return;
    }
    if (final) {
        // With several signals, a final failure is reported only if the others have failed too;
        // until then they carry the traffic.
        if (_AllFailed(type) && listener)
            listener->OnSignalJoinFailed(_GetErrorClass(), m_failures);
        return;
    }
    // The listener hears of a retry only when no signal is left in the channel, as otherwise
    // messages still get through.
    if (!_AnyInState(kSignalInChannel) && listener)
        listener->OnSignalRetrying();
    _StartReLogin();
}

// Counterpart of _HandleSignalFailed for a logout. Before the first join it does nothing beyond
// using a try. A logout of the class kSignalErrorElsewhere is final, and the signal is then marked
// as given up.
void CRtmHandlerMgr::_HandleSignalLogout(int type)
{
    const bool usedUp = _UseReloginTry(type);
    if (!m_joinedOnce)
        return;
    std::shared_ptr<IRtmEventHandler> listener = _Listener();
    const bool final = _FailureClass(type) == kSignalErrorElsewhere || usedUp;
    if (_Signals().size() == 1) {
        if (final) {
            if (listener)
                listener->OnSignalJoinFailed(kSignalErrorElsewhere, m_failures);
            _SetSignalState(type, kSignalGivenUp);
        } else {
            if (listener)
                listener->OnSignalRetrying();
            _StartReLogin();
        }
        return;
    }
    if (final) {
        // The signal itself is still in the logged-out state, which _AllFailed does not count as
        // failed, so it has to be excepted. It becomes given up only after the report.
        if (_AllFailed(type) && listener)
            listener->OnSignalJoinFailed(kSignalErrorElsewhere, m_failures);
        _SetSignalState(type, kSignalGivenUp);
        return;
    }
    if (!_AnyInState(kSignalInChannel) && listener)
        listener->OnSignalRetrying();
    _StartReLogin();
}

// The pointer leads into m_signalInfos and is valid until Initialize replaces that list.
const SignalInfo* CRtmHandlerMgr::_FindInfo(int type) const
{
    for (const SignalInfo& info : m_signalInfos)
        if (info.type == type)
            return &info;
    return nullptr;
}

// Owns the record for the length of the call, so handlers get a plain pointer they must not keep.
// dynamic_cast yields null for an absent record or one of another class, and the handlers that
// take a record check for that.
void CRtmHandlerMgr::HandleEventRecord(int kind, std::unique_ptr<RtmRecord> record, int type)
{
    RtmRecord* raw = record.get();
    switch (kind) {
    case kRtmSignalError:
        _OnSignalError(type);
        break;
    case kRtmLoginSuccess:
        _OnSignalLoginSuccess(type);
        break;
    case kRtmLoginFailed:
        _OnSignalLoginFailed(type, dynamic_cast<RtmLoginFailed*>(raw));
        break;
    case kRtmSignalLogout:
        _OnSignalLogout(type, dynamic_cast<SignalLogout*>(raw));
        break;
    case kRtmChannelJoined:
        _OnSignalChannelJoined(type);
        break;
    case kRtmChannelJoinFailed:
        _OnSignalChannelJoinFailed(type, dynamic_cast<RtmChannelJoinFailed*>(raw));
        break;
    case kRtmConnectionLost:
        _OnSignalConnectionLost(type, dynamic_cast<RtmConnectionLost*>(raw));
        break;
    case kRtmConnectionConnected:
        _OnSignalConnectionConnected(type);
        break;
    case kRtmMessageSendError:
        GLog::InfoLogFmt("CRtmHandlerMgr::onSignalMessageSendError(signal=[%d])", type);
        break;
    case kRtmMessageSendSuccess:
        GLog::InfoLogFmt("CRtmHandlerMgr::onSignalMessageSendSuccess(signal=[%d])", type);
        break;
    case kRtmMessageInstantReceive:
        _OnMessageInstantReceive(type, dynamic_cast<RtmMessageInstantReceive*>(raw));
        break;
    case kRtmMessageChannelReceive:
        _OnMessageChannelReceive(type, dynamic_cast<RtmMessageChannelReceive*>(raw));
        break;
    default:
        GLog::ErrorLogFmt("CRtmHandlerMgr::HandleEventRecord: unknown kind, kind=%d, signal=%d", kind, type);
        break;
    }
}

void CRtmHandlerMgr::_OnSignalError(int type) { GLog::InfoLogFmt("CRtmHandlerMgr::onSignalError(signal=[%d])", type); }

void CRtmHandlerMgr::_OnSignalLoginSuccess(int type)
{
    GLog::InfoLogFmt("CRtmHandlerMgr::onSignalLoginSuccess(signal=[%d])", type);
    // Login and join are two steps: the signal counts as in the channel only when
    // kRtmChannelJoined arrives.
    if (std::shared_ptr<IRtmHandler> signal = GetSignal(type))
        signal->JoinChannel();
}

void CRtmHandlerMgr::_OnSignalLoginFailed(int type, const RtmLoginFailed* record)
{
    GLog::InfoLogFmt("CRtmHandlerMgr::onSignalLoginFailed(signal=[%d];scode=[%d];ecode=[%d])", type,
                     record ? record->scode : 0, record ? record->ecode : 0);
    _SetSignalState(type, kSignalFailed);
    if (record)
        _StoreFailure(type, record->scode, record->ecode);
    _HandleSignalFailed(type);
}

void CRtmHandlerMgr::_OnSignalLogout(int type, const SignalLogout* record)
{
    GLog::InfoLogFmt("CRtmHandlerMgr::onSignalLogout(signal=[%d];scode=[%d];ecode=[%d])", type,
                     record ? record->scode : 0, record ? record->ecode : 0);
    _SetSignalState(type, kSignalLoggedOut);
    if (record)
        _StoreFailure(type, record->scode, record->ecode);
    _HandleSignalLogout(type);
}

void CRtmHandlerMgr::_OnSignalChannelJoined(int type)
{
    GLog::InfoLogFmt("CRtmHandlerMgr::onSignalChannelJoined(signal=[%d])", type);
    m_joinedOnce = true;
    ++m_joinCount[type];
    m_reloginTries[type] = kReloginTries;
    // Read before the state is set below; otherwise the signal would find itself and
    // OnSignalJoined would not be sent. With two signals joining in turn, only the first one
    // reports.
    const bool anotherIn = _AnyInState(kSignalInChannel);
    _SetSignalState(type, kSignalInChannel);
    if (!anotherIn)
        if (std::shared_ptr<IRtmEventHandler> listener = _Listener())
            listener->OnSignalJoined();
    const SignalInfo* info = _FindInfo(type);
    // Comes after the state change, because _Loop ends at once if the signal is not yet in the
    // channel. An interval of 0 means no heart-beat.
    if (info && info->heartbeatIntervalMs != 0)
        _StartHeartbeat(type, *info);
}

void CRtmHandlerMgr::_StartHeartbeat(int type, const SignalInfo& info)
{
    std::unique_ptr<CHeartbeat>& slot = m_heartbeats[type];
    slot.reset();  // stops and joins the type's earlier thread
    std::unique_ptr<CHeartbeat> heartbeat(new CHeartbeat());
    // The slot is filled only when the thread runs; after a failure it stays empty, which
    // _StopHeartbeats allows for.
    if (heartbeat->Start(type, info.heartbeatIntervalMs, GetSignal(type)))
        slot = std::move(heartbeat);
    else
        GLog::ErrorLogFmt("CRtmHandlerMgr::_StartHeartbeat: no thread, signal=%d", type);
}

void CRtmHandlerMgr::_OnSignalChannelJoinFailed(int type, const RtmChannelJoinFailed* record)
{
    if (record)
        GLog::InfoLogFmt("CRtmHandlerMgr::onSignalChannelJoinFailed(signal=[%d];channelId=[%s];scode=[%d];ecode=[%d])",
                         type, ForLog(record->channelId).c_str(), record->scode, record->ecode);
    else
        GLog::InfoLogFmt("CRtmHandlerMgr::onSignalChannelJoinFailed(signal=[%d])", type);
    _SetSignalState(type, kSignalFailed);
    if (record)
        _StoreFailure(type, record->scode, record->ecode);
    _HandleSignalFailed(type);
}

// Uses no try and changes no counter. The failed state ends the heart-beat loop at its next check.
// Without a record the listener is not told.
void CRtmHandlerMgr::_OnSignalConnectionLost(int type, const RtmConnectionLost* record)
{
    if (record)
        GLog::InfoLogFmt("CRtmHandlerMgr::OnSignalConnectionLost(signal=[%d];isRetrying=[%d];scode=[%d];ecode=[%d])",
                         type, record->isRetrying ? 1 : 0, record->scode, record->ecode);
    else
        GLog::InfoLogFmt("CRtmHandlerMgr::OnSignalConnectionLost(signal=[%d])", type);
    _SetSignalState(type, kSignalFailed);
    if (!record)
        return;
    _StoreFailure(type, record->scode, record->ecode);
    // No new login here: the service reconnects by itself, and an aborted
    // connection stays lost.
    if (std::shared_ptr<IRtmEventHandler> listener = _Listener())
        listener->OnSignalConnectionLost(record->scode, record->isRetrying);
}

void CRtmHandlerMgr::_OnSignalConnectionConnected(int type)
{
    GLog::InfoLogFmt("CRtmHandlerMgr::OnSignalConnectionConnected(signal=[%d])", type);
    // Before the first join, a connection report must not set the in-channel state:
    // _OnSignalChannelJoined would then see a signal already in and leave out OnSignalJoined.
    if (!m_joinedOnce)
        return;
    _SetSignalState(type, kSignalInChannel);
    if (std::shared_ptr<IRtmEventHandler> listener = _Listener())
        listener->OnSignalConnectionConnected();
}

void CRtmHandlerMgr::_OnMessageInstantReceive(int type, const RtmMessageInstantReceive* record)
{
    GLog::InfoLogFmt("CRtmHandlerMgr::onMessageInstantReceive(signal=[%d])", type);
    if (!record)
        return;
    if (std::shared_ptr<IRtmEventHandler> listener = _Listener())
        listener->OnSignalMessage(record->msg, record->sender);
}

void CRtmHandlerMgr::_OnMessageChannelReceive(int type, const RtmMessageChannelReceive* record)
{
    if (!record)
        return;
    const SignalInfo* info = _FindInfo(type);
    GLog::InfoLogFmt("Rtm OnMessageChannelReceive() -> rtmType:%d; =%s; account=%s; rtmuid=%d; msg=%s", type,
                     ForLog(record->channelId).c_str(), ForLog(record->account).c_str(), record->rtmuid,
                     ForLog(record->msg).c_str());
    // Drops the echo of our own channel messages. With info->uid 42, a record with rtmuid 42 is
    // dropped and one with 43 passed on. A 0 on either side switches the test off, so two unset
    // ids do not match. The comparison uses the signal's uid, while m_currentUid only appears in
    // the log.
    if (record->rtmuid != 0 && info && info->uid != 0 && info->uid == record->rtmuid) {
        GLog::InfoLogFmt(
            "do not deal myself msg : CRtmHandlerMgr::onMessageChannelReceive(signal=[%d];m_currentUid=[%u])", type,
            static_cast<unsigned>(m_currentUid));
        return;
    }
    if (std::shared_ptr<IRtmEventHandler> listener = _Listener())
        listener->OnSignalMessage(record->msg, record->account);
}

// Stops the threads one after another, each with its own time limit, so three that do not react
// could hold the caller for 15 seconds. The destructors run by clear() then find nothing left to
// stop.
void CRtmHandlerMgr::_StopHeartbeats()
{
    for (auto& entry : m_heartbeats)
        if (entry.second)
            entry.second->Stop();
    m_heartbeats.clear();
}

void CRtmHandlerMgr::_Clear()
{
    // Comes first because each heart-beat thread holds a reference to its signal; while one runs,
    // clearing the map would not release that signal.
    _StopHeartbeats();
    std::map<int, std::shared_ptr<IRtmHandler>> signals;
    {
        std::lock_guard<std::mutex> hold(m_handlersLock);
        // The swap empties the map under the lock, so a sending thread sees either all signals or
        // none.
        signals.swap(m_handlers);
    }
    m_loginAttempts.clear();
    m_joinCount.clear();
    m_failures.clear();
    signals.clear();  // outside the lock: a signal's destructor releases its service
}
