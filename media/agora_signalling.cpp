/*
 * Holds one login and one channel of the Agora messaging service and turns its callbacks into
 * records for a target. An event enters CRTMCallBack, becomes an adapter record and goes through
 * _Emit to AgoraRtmMsgCallBack, which converts it by table and hands the result to the target.
 * Requests that CAgoraSignalling reports as refused enter the same converter, so the target learns
 * of them in the same form. The factory makes the handler and stores its login and channel;
 * Initialize must then succeed before a login or join can reach the service.
 */
#include "media/agora_signalling.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "common/guarded.h"
#include "common/string_utils.h"
#include "media/rtm_text.h"
#include "platform/glog/glog.h"

using namespace agora::rtm;

namespace {

const int kSignalType = 1;

// Made at program start, as the settings file must exist from then on.
CConfigSignal g_configSignal;

}  // namespace

// Both token codes share one class and only a timeout counts as worth a retry. A code not listed
// here is final, including LOGIN_ERR_NOT_INITIALIZED, which _Login reports when there is no
// client.
int RtmLoginErrorClass(int code)
{
    switch (code) {
    case LOGIN_ERR_INVALID_TOKEN:
    case LOGIN_ERR_TOKEN_EXPIRED:
        return kSignalErrorToken;
    case LOGIN_ERR_TIMEOUT:
        return kSignalErrorRetry;
    default:
        return kSignalErrorFinal;
    }
}

// Serves failures from the service and those JoinChannel reports itself.
// JOIN_CHANNEL_ERR_INVALID_ARGUMENT, used there for a refused channel object, isn't listed and so
// is final.
int RtmJoinErrorClass(int code)
{
    switch (code) {
    case JOIN_CHANNEL_ERR_FAILURE:
    case JOIN_CHANNEL_TIMEOUT:
    case JOIN_CHANNEL_ERR_USER_NOT_LOGGED_IN:
        return kSignalErrorRetry;
    default:
        return kSignalErrorFinal;
    }
}

// ---- AgoraRtmMsgCallBack ----

namespace {

// A converted record and its kind; no record when nothing is passed on.
struct RtmConverted {
    // Means nothing while `record` is null; callers must test the record, not the kind.
    int kind = 0;
    std::unique_ptr<RtmRecord> record;
};

// Reconnecting and aborted both become a lost connection, and connected becomes its own record.
// Other states, such as disconnected, give an empty result, which OnRtmMsg drops.
RtmConverted ConnectionState(const SingleDesc::AGTagConnectionStateChanged& in)
{
    if (in.state == CONNECTION_STATE_RECONNECTING || in.state == CONNECTION_STATE_ABORTED) {
        auto out = std::make_unique<RtmConnectionLost>();
        out->type = kSignalType;
        // An abort caused by a remote login gives kSignalErrorElsewhere with isRetrying false;
        // reconnecting for another reason gives kSignalErrorRetry with isRetrying true.
        out->scode = in.reason == CONNECTION_CHANGE_REASON_REMOTE_LOGIN ? kSignalErrorElsewhere : kSignalErrorRetry;
        out->isRetrying = in.state == CONNECTION_STATE_RECONNECTING;
        out->ecode = in.reason;
        return {kRtmConnectionLost, std::move(out)};
    }
    if (in.state == CONNECTION_STATE_CONNECTED) {
        auto out = std::make_unique<RtmConnectionConnected>();
        out->type = kSignalType;
        return {kRtmConnectionConnected, std::move(out)};
    }
    return {};
}

// Whatever record comes with it.
RtmConverted LoginSuccess(const RtmRecord*)
{
    auto out = std::make_unique<RtmLoginSuccess>();
    out->type = kSignalType;
    return {kRtmLoginSuccess, std::move(out)};
}

RtmConverted LoginFailed(const SingleDesc::AGTagLoginFailed& in)
{
    auto out = std::make_unique<RtmLoginFailed>();
    out->type = kSignalType;
    // The class goes into scode for deciding what to do; the service's own code is kept beside it
    // in ecode.
    out->scode = RtmLoginErrorClass(in.code);
    out->ecode = in.code;
    return {kRtmLoginFailed, std::move(out)};
}

RtmConverted ChannelJoined(const SingleDesc::AGTagChannelJoin& in)
{
    auto out = std::make_unique<RtmChannelJoined>();
    out->type = kSignalType;
    out->channelId = in.channelId;
    return {kRtmChannelJoined, std::move(out)};
}

RtmConverted ChannelJoinFailed(const SingleDesc::AGTagChannelJoinFailed& in)
{
    auto out = std::make_unique<RtmChannelJoinFailed>();
    out->channelId = in.channelId;
    out->type = kSignalType;
    out->scode = RtmJoinErrorClass(in.code);
    out->ecode = in.code;
    return {kRtmChannelJoinFailed, std::move(out)};
}

RtmConverted ChannelMessage(const SingleDesc::AGTagMessageChannelReceive& in)
{
    auto out = std::make_unique<RtmMessageChannelReceive>();
    out->channelId = in.channelId;
    out->account = in.userId;
    // The sender is identified by the text in `account`; no numeric id is derived from it.
    out->rtmuid = 0;
    out->msg = in.text;
    return {kRtmMessageChannelReceive, std::move(out)};
}

// A converter of one record type, called only with a record of that type.
template <class In, RtmConverted (*Convert)(const In&)>
RtmConverted Typed(const RtmRecord* in)
{
    // The cast gives null for a null record or one of another type, and the event is then dropped
    // like an unlisted kind.
    const auto* event = dynamic_cast<const In*>(in);
    return event ? Convert(*event) : RtmConverted();
}

// One row of the table that OnRtmMsg searches by adapterKind. A new kind reaches the target only
// once it has a row here.
struct RtmConversion {
    int adapterKind;
    // Takes the base pointer so that all rows share one signature. Typed adapts the converters
    // that need a concrete record; LoginSuccess reads nothing from its argument and fits directly.
    RtmConverted (*convert)(const RtmRecord* in);
};

// The adapter's records passed on; logout, leave, send result and peer
// message are not converted.
const RtmConversion kRtmConversions[] = {
    {kAgConnectionStateChanged, Typed<SingleDesc::AGTagConnectionStateChanged, ConnectionState>},
    {kAgLoginSuccess, LoginSuccess},
    {kAgLoginFailed, Typed<SingleDesc::AGTagLoginFailed, LoginFailed>},
    {kAgChannelJoined, Typed<SingleDesc::AGTagChannelJoin, ChannelJoined>},
    {kAgChannelJoinFailed, Typed<SingleDesc::AGTagChannelJoinFailed, ChannelJoinFailed>},
    {kAgChannelMessage, Typed<SingleDesc::AGTagMessageChannelReceive, ChannelMessage>},
};

}  // namespace

// Takes effect from the next delivery. One that has already locked the old target still finishes
// there.
void AgoraRtmMsgCallBack::SetTarget(std::weak_ptr<IRtmMsgCallBack> target)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_target = std::move(target);
}

// Looks up the kind, converts the record, then delivers it on the calling thread: the service's
// for callbacks, the requester's for outcomes that CAgoraSignalling reports itself.
void AgoraRtmMsgCallBack::OnRtmMsg(int adapterKind, std::unique_ptr<RtmRecord> record, int type)
{
    const auto row =
        std::find_if(std::begin(kRtmConversions), std::end(kRtmConversions),
                     [adapterKind](const RtmConversion& conversion) { return conversion.adapterKind == adapterKind; });
    RtmConverted converted = row != std::end(kRtmConversions) ? row->convert(record.get()) : RtmConverted();
    // The converted record is a separate object, so the input can go before the target runs.
    record.reset();
    // Kinds without a row, such as kAgLogout, end here without a log line.
    if (!converted.record)
        return;
    std::shared_ptr<IRtmMsgCallBack> target;
    {
        // The lock covers only the copy of the pointer. The target is called outside it and may
        // call SetTarget itself, while the shared pointer keeps it alive for the whole call.
        std::lock_guard<std::mutex> hold(m_lock);
        target = m_target.lock();
    }
    if (!target) {
        GLog::ErrorLogFmt("AgoraRtmMsgCallBack::OnRtmMsg: no target, record freed, kind=%d", converted.kind);
        return;
    }
    (void)type;
    // The incoming `type` is not forwarded; the target gets kSignalType whatever the caller
    // passed.
    target->OnRtmMsg(converted.kind, std::move(converted.record), kSignalType);
}

// ---- CRTMCallBack ----

void CRTMCallBack::SetChannelId(const std::string& channelId)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_channelId = channelId;
}

std::string CRTMCallBack::GetChannelId()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_channelId;
}

// The converter is held weakly, so this object doesn't prolong its life; the local shared pointer
// keeps it for the length of the call. If it is gone, the event is dropped.
void CRTMCallBack::_Emit(int adapterKind, std::unique_ptr<RtmRecord> record)
{
    std::shared_ptr<AgoraRtmMsgCallBack> converter = m_converter.lock();
    if (!converter)
        return;  // the record goes with this frame
    converter->OnRtmMsg(adapterKind, std::move(record), kSignalType);
}

void CRTMCallBack::onLoginSuccess()
{
    RunGuarded("CRTMCallBack::onLoginSuccess", [&] {
        // Set before the record goes out, so a login requested in response already finds the flag
        // and is answered without asking the service.
        m_loggedIn = true;
        _Emit(kAgLoginSuccess, std::make_unique<SingleDesc::AGTagLoginSuccess>());
    });
}

void CRTMCallBack::onLoginFailure(LOGIN_ERR_CODE errorCode)
{
    RunGuarded("CRTMCallBack::onLoginFailure", [&] {
        // Cleared first, so a new login attempt made on this record does go to the service.
        m_loggedIn = false;
        auto record = std::make_unique<SingleDesc::AGTagLoginFailed>();
        record->code = errorCode;
        _Emit(kAgLoginFailed, std::move(record));
    });
}

// Its lasting effect is the cleared flag, as the converter has no row for kAgLogout and the target
// isn't told.
void CRTMCallBack::onLogout(LOGOUT_ERR_CODE errorCode)
{
    RunGuarded("CRTMCallBack::onLogout", [&] {
        m_loggedIn = false;
        auto record = std::make_unique<SingleDesc::AGTagLogout>();
        record->code = errorCode;
        _Emit(kAgLogout, std::move(record));
    });
}

void CRTMCallBack::onConnectionStateChanged(CONNECTION_STATE state, CONNECTION_CHANGE_REASON reason)
{
    RunGuarded("CRTMCallBack::onConnectionStateChanged", [&] {
        // Reconnecting leaves the flag set, because the login still stands while the service
        // restores the connection; _Login then reports success instead of logging in again.
        if (state == CONNECTION_STATE_DISCONNECTED || state == CONNECTION_STATE_ABORTED)
            m_loggedIn = false;
        auto record = std::make_unique<SingleDesc::AGTagConnectionStateChanged>();
        record->state = state;
        record->reason = reason;
        _Emit(kAgConnectionStateChanged, std::move(record));
    });
}

// The record goes as far as the converter, which has no row for kAgPeerMessage, so peer messages
// don't reach the target.
void CRTMCallBack::onMessageReceivedFromPeer(const char* peerId, const IMessage* message)
{
    RunGuarded("CRTMCallBack::onMessageReceivedFromPeer", [&] {
        auto record = std::make_unique<SingleDesc::AGTagPeerMessage>();
        record->peerId = Utf8ToCodePage936(peerId);
        record->text = Utf8ToCodePage936(message ? message->getText() : nullptr);
        _Emit(kAgPeerMessage, std::move(record));
    });
}

void CRTMCallBack::onJoinSuccess()
{
    RunGuarded("CRTMCallBack::onJoinSuccess", [&] {
        auto record = std::make_unique<SingleDesc::AGTagChannelJoin>();
        // The callback carries no channel id, so the one JoinChannel stored before creating the
        // channel is used.
        record->channelId = GetChannelId();
        _Emit(kAgChannelJoined, std::move(record));
    });
}

void CRTMCallBack::onJoinFailure(JOIN_CHANNEL_ERR errorCode)
{
    RunGuarded("CRTMCallBack::onJoinFailure", [&] {
        auto record = std::make_unique<SingleDesc::AGTagChannelJoinFailed>();
        record->channelId = GetChannelId();
        record->code = errorCode;
        _Emit(kAgChannelJoinFailed, std::move(record));
    });
}

// Stops at the converter, which has no row for kAgChannelLeft; the target hears nothing of a
// leave.
void CRTMCallBack::onLeave(LEAVE_CHANNEL_ERR errorCode)
{
    RunGuarded("CRTMCallBack::onLeave", [&] {
        auto record = std::make_unique<SingleDesc::AGTagChannelLeave>();
        record->channelId = GetChannelId();
        record->code = errorCode;
        _Emit(kAgChannelLeft, std::move(record));
    });
}

void CRTMCallBack::onMessageReceived(const char* userId, const IMessage* message)
{
    RunGuarded("CRTMCallBack::onMessageReceived", [&] {
        auto record = std::make_unique<SingleDesc::AGTagMessageChannelReceive>();
        record->channelId = GetChannelId();
        record->userId = Utf8ToCodePage936(userId);
        record->text = Utf8ToCodePage936(message ? message->getText() : nullptr);
        _Emit(kAgChannelMessage, std::move(record));
    });
}

// The id is turned into text for the record, which ends at the converter for want of a row.
void CRTMCallBack::onSendMessageResult(long long messageId, CHANNEL_MESSAGE_ERR_CODE)
{
    RunGuarded("CRTMCallBack::onSendMessageResult", [&] {
        auto record = std::make_unique<SingleDesc::AGTagSendResult>();
        record->messageId = std::to_string(messageId);
        _Emit(kAgSendMessageResult, std::move(record));
    });
}

// ---- CAgoraSignalling ----

CAgoraSignalling::CAgoraSignalling(const std::string& appIdUtf8) : m_appId(appIdUtf8) {}

CAgoraSignalling::~CAgoraSignalling()
{
    RunGuarded("CAgoraSignalling::~CAgoraSignalling", [&] {
        std::lock_guard<std::mutex> hold(m_lock);
        // The channel first (it leaves when joined), then the service, which
        // waits for its thread: no callback reaches the handler after this.
        if (m_channel) {
            m_channel->release();
            m_channel = nullptr;
        }
        if (m_service) {
            m_service->release(false);
            m_service = nullptr;
        }
        // These two go last. The service was given the callback as a raw pointer, and the callback
        // reaches the converter only weakly, so both must outlive the releases above.
        m_converter.reset();
        m_callback.reset();
    });
}

// The caller must hold m_lock, as this takes none. The converter is made on first use with the
// target known by then, so SetMsgCallBack and Initialize may come in either order.
std::shared_ptr<AgoraRtmMsgCallBack> CAgoraSignalling::_Converter()
{
    if (!m_converter) {
        m_converter = std::make_shared<AgoraRtmMsgCallBack>();
        m_converter->SetTarget(m_target);
    }
    return m_converter;
}

// A repeated call keeps the existing client and returns true. A failed one stores nothing, so it
// can be tried again.
bool CAgoraSignalling::Initialize()
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_service) {
        GLog::ErrorLog("CAgoraSignalling::Initialize: already initialised");
        return true;
    }
    IRtmService* service = createRtmService();
    if (!service) {
        GLog::ErrorLog("CAgoraSignalling::Initialize: no service client");
        return false;
    }
    // The local shared pointer keeps the callback alive through initialize and, on refusal, until
    // the service has been released.
    std::shared_ptr<CRTMCallBack> callback = std::make_shared<CRTMCallBack>(_Converter());
    const int result = service->initialize(m_appId.c_str(), callback.get());
    if (result != 0) {
        GLog::ErrorLogFmt("CAgoraSignalling::Initialize: service refused, appId=%s, result=%d", m_appId.c_str(),
                          result);
        service->release(false);
        return false;
    }
    // Service and callback are stored together, so a non-null m_service implies a non-null
    // m_callback; JoinChannel relies on this.
    m_service = service;
    m_callback = callback;
    return true;
}

// Stands in for the callback that a refused request won't bring. Call it with m_lock held. The
// target runs inside this call with the lock still held, so it must not call back into this
// object's locking methods from there. A kind other than kAgLoginFailed is reported as a failed
// join.
void CAgoraSignalling::_ReportRefused(int adapterKind, int code)
{
    std::unique_ptr<RtmRecord> record;
    if (adapterKind == kAgLoginFailed) {
        auto failed = std::make_unique<SingleDesc::AGTagLoginFailed>();
        failed->code = code;
        record = std::move(failed);
    } else {
        auto failed = std::make_unique<SingleDesc::AGTagChannelJoinFailed>();
        failed->channelId = m_channelId;
        failed->code = code;
        record = std::move(failed);
    }
    _Converter()->OnRtmMsg(adapterKind, std::move(record), kSignalType);
}

// `who` only names the caller in the log. Each path gives the target an outcome: a refusal or a
// standing login at once through the converter, an accepted request later through onLoginSuccess
// or onLoginFailure.
bool CAgoraSignalling::_Login(const char* who)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_service) {
        GLog::ErrorLogFmt("CAgoraSignalling::%s: no service client, userId=%s", who, m_userId.c_str());
        // The target receives this as kRtmLoginFailed with class kSignalErrorFinal.
        _ReportRefused(kAgLoginFailed, LOGIN_ERR_NOT_INITIALIZED);
        return false;
    }
    if (m_callback && m_callback->IsLoggedIn()) {
        // Still logged in (a join failed, or the service reconnects by itself):
        // the service would refuse a second login, and the manager waits for
        // the login's outcome. The login stands, so say so.
        GLog::InfoLogFmt("CAgoraSignalling::%s: still logged in, userId=%s", who, m_userId.c_str());
        _Converter()->OnRtmMsg(kAgLoginSuccess, std::make_unique<SingleDesc::AGTagLoginSuccess>(), kSignalType);
        return true;
    }
    // The id goes out unconverted: the factory makes it from decimal digits, which are the same
    // bytes in code page 936 and UTF-8. A result of 0 means only that the request was accepted.
    const int result = m_service->login(m_token.c_str(), m_userId.c_str());
    GLog::InfoLogFmt("CAgoraSignalling::%s: userId=%s, result=%d", who, m_userId.c_str(), result);  // never the token
    if (result != 0) {
        _ReportRefused(kAgLoginFailed, result);
        return false;
    }
    return true;
}

bool CAgoraSignalling::Login() { return _Login("Login"); }

bool CAgoraSignalling::Relogin() { return _Login("Relogin"); }

// True means the logout was requested. The logged-in flag changes when the callback arrives, not
// here.
bool CAgoraSignalling::Logout()
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_service)
        return false;
    m_service->logout();
    return true;
}

// Returns false without a record when there is no client, so the caller must check the result.
// True means that the join was requested; onJoinSuccess or onJoinFailure brings the outcome.
bool CAgoraSignalling::JoinChannel()
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_service)
        return false;
    if (m_channel) {
        // A new join replaces the channel object: the old one leaves and goes
        // first, so it neither leaks nor keeps delivering.
        m_channel->release();
        m_channel = nullptr;
    }
    // Done after the old channel's release, so its last events still carry the old id, and before
    // the join, whose callback may read the new id at once on the service's thread.
    m_callback->SetChannelId(m_channelId);
    const std::string channelUtf8 = CodePage936ToUtf8(m_channelId);
    m_channel = m_service->createChannel(channelUtf8.c_str(), m_callback.get());
    if (!m_channel) {
        GLog::ErrorLogFmt("CAgoraSignalling::JoinChannel: channel refused, channelId=%s", channelUtf8.c_str());
        _ReportRefused(kAgChannelJoinFailed, JOIN_CHANNEL_ERR_INVALID_ARGUMENT);
        return false;
    }
    m_channel->join();
    return true;
}

bool CAgoraSignalling::LeaveChannel()
{
    std::lock_guard<std::mutex> hold(m_lock);
    // The channel object stays after leaving; the next JoinChannel or the destructor releases it.
    if (!m_service || !m_channel)
        return false;
    m_channel->leave();
    return true;
}

bool CAgoraSignalling::SendChannelMessage(const std::string& text, bool option)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_service || !m_channel)
        return false;
    IMessage* message = m_service->createMessage();
    if (!message)
        return false;
    // The service takes UTF-8, while callers pass code page 936.
    message->setText(CodePage936ToUtf8(text).c_str());
    SendMessageOptions options;
    options.enableOfflineMessaging = option;
    options.enableHistoricalMessaging = false;
    m_channel->sendMessage(message, options);
    // Releases our message object once the channel has been given it. The true that follows says
    // it was handed over, not that it was delivered.
    message->release();
    return true;
}

// Only stores the values; they are used by the next login that reaches the service, and a standing
// login is not changed.
void CAgoraSignalling::SetLoginInfo(const std::string& userId, const std::string& token)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_userId = userId;
    m_token = token;
}

// Takes effect at the next JoinChannel, which also copies the id to the callback. Until then
// events carry the id of the current channel.
void CAgoraSignalling::SetChannelId(const std::string& channelId)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_channelId = channelId;
}

void CAgoraSignalling::SetMsgCallBack(std::weak_ptr<IRtmMsgCallBack> target)
{
    std::lock_guard<std::mutex> hold(m_lock);
    // Kept as well as passed on, because _Converter reads m_target when it makes the converter.
    m_target = target;
    _Converter()->SetTarget(std::move(target));
}

std::string CAgoraSignalling::GetUserId()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_userId;
}

// ---- CAgoraRtmHandlerFactory ----

int CAgoraRtmHandlerFactory::CreateHandler(int uid, SignalInfo info, std::shared_ptr<IRtmHandler>& out)
{
    // Returns before touching `out` or m_last, so both keep their earlier values.
    if (info.appId.empty())
        return kRtmCreateEmptyAppId;
    // Ids above the int range arrive as negative numbers; the cast restores them, so -1 becomes
    // "4294967295".
    const std::string userId = std::to_string(static_cast<uint32_t>(uid));
    const std::string appId = WStringToUtf8(info.appId);
    std::shared_ptr<CAgoraSignalling> signal;
    RunGuarded("CAgoraRtmHandlerFactory::CreateHandler", [&] { signal = std::make_shared<CAgoraSignalling>(appId); });
    // Assigned even when creation failed, so neither m_last nor `out` is left with an earlier
    // handler. On success the factory shares ownership, and the handler lives at least until the
    // next creation replaces it.
    m_last = signal;
    out = signal;
    if (!signal) {
        GLog::ErrorLogFmt("Create %s (AppId=%s) Failed", m_name.c_str(), appId.c_str());
        return kRtmCreateFailed;
    }
    // The login and channel are only stored here; the caller still has to call Initialize before
    // logging in.
    signal->SetLoginInfo(userId, info.token);
    signal->SetChannelId(info.channelId);
    return kRtmCreateOk;
}

// ---- CConfigSignal ----

CConfigSignal::CConfigSignal() : CIniBase(GetProgramFolder() + L"AgoraRTM.ini") {}

CConfigSignal::CConfigSignal(const std::wstring& path) : CIniBase(path) {}

// Reads through the profile functions at each call and returns text in the system code page,
// whereas the CAgoraSignalling constructor takes UTF-8; the two agree for plain ASCII ids.
std::string CConfigSignal::GetAppId() const { return ReadString("BaseInfo", "AppID"); }

bool CConfigSignal::SetAppId(const std::string& appId) { return WriteString("BaseInfo", "AppID", appId); }
