/*
 * Turns engine events into state changes on the channel handler and calls on one event handler.
 * OnRtcMsg queues a record, OnWake looks up the manager through the media host, and Drain passes
 * it the records; OnRtcMessage then either updates handler state and the failure map or merely
 * relays the record. Start has to come before Initialize, because Initialize attaches whichever
 * wrap exists at that moment as the engine callback. The wrap is reached only through a locked
 * process-wide pointer, so it can be closed while other holders still have a reference.
 */
#include "media/rtc_handler_mgr.h"

#include "common/guarded.h"
#include "media/agora_rtc_handler.h"
#include "media/media_host.h"
#include "platform/glog/glog.h"

namespace {

// Guards the pointer g_wrap alone; the wrap's queue and window handle have their own lock.
std::mutex g_wrapLock;  // the process-wide instance
std::shared_ptr<CRtcMsgWrap> g_wrap;

// Gives null both for a missing record and for one of another type, so the handlers need a single
// null check. The unique_ptr keeps ownership.
template <class T>
const T* As(const std::unique_ptr<RtcRecord>& record)
{
    return dynamic_cast<const T*>(record.get());
}

}  // namespace

CRtcHandlerMgr::CRtcHandlerMgr()
{
    // Filed under the factory's own type number, which is what Initialize looks up with key.kind.
    auto factory = std::make_shared<CAgoraRtcHandlerFactory>();
    m_factories[factory->GetType()] = factory;
}

CRtcHandlerMgr::CRtcHandlerMgr(std::map<int, std::shared_ptr<IRtcHandlerFactory>> factories)
    : m_factories(std::move(factories))
{
}

CRtcHandlerMgr::~CRtcHandlerMgr() = default;

bool CRtcHandlerMgr::Start()
{
    if (!m_started) {
        // The flag follows the call, not the window: further calls skip the creation until Stop
        // clears it.
        m_started = true;
        if (!CRtcMsgWrap::CreateInstance())
            GLog::ErrorLog("CRtcHandlerMgr::Start: the event window could not be made");
    }
    return m_started;
}

bool CRtcHandlerMgr::Stop()
{
    if (m_started) {
        CRtcMsgWrap::DestroyInstance();
        m_started = false;
    }
    return !m_started;
}

bool CRtcHandlerMgr::JoinChannel() { return m_handler ? m_handler->JoinChannel() : false; }

bool CRtcHandlerMgr::LeaveChannel() { return m_handler ? m_handler->LeaveChannel() : false; }

int CRtcHandlerMgr::Initialize(const RtcHandlerKey& key, const RtcLoginInfo& login)
{
    // A second call ignores its key and login; the first handler stays in use.
    if (m_initialized)
        return 0;
    m_initialized = true;
    m_key = key;
    // Stands when the kind has no factory or a null one; otherwise the factory's code replaces it.
    int code = kRtcCreateFailed;
    std::shared_ptr<IRtcHandler> handler;
    auto found = m_factories.find(key.kind);
    if (found != m_factories.end() && found->second)
        code = found->second->CreateHandler(key, login, handler);
    // A factory may report 0 and still leave the handler null. Treating that as a failure is what
    // lets the calls on m_handler below go without a null check.
    if (code == 0 && !handler)
        code = kRtcCreateFailed;
    if (code != 0) {
        GLog::ErrorLog("Create RTC Failed");
        GLog::ErrorLogFmt("CRtcHandlerMgr::Initialize: no handler, kind=%d, code=%d", key.kind, code);
        m_factories.clear();
        m_handler.reset();
        m_statuses.clear();
        m_initialized = false;
        return code;
    }
    m_handler = handler;
    m_handler->SetState(kRtcStateCreated);
    m_handler->Initialize();
    m_handler->SetState(kRtcStateInitialized);
    // The handler gets a weak reference, so it does not keep the wrap alive after DestroyInstance.
    // If no wrap exists yet, the reference is empty and stays so, even when one is created later.
    m_handler->SetMsgCallBack(std::weak_ptr<IRtcMsgCallBack>(CRtcMsgWrap::GetInstance()));
    return 0;
}

// Held weakly: each event locks it for the length of one call, and an expired handler is skipped.
void CRtcHandlerMgr::SetEventHandler(std::weak_ptr<IRtcEventHandler> handler) { m_eventHandler = std::move(handler); }

std::shared_ptr<IRtcHandler> CRtcHandlerMgr::GetRtcHandler() const { return m_handler; }

int CRtcHandlerMgr::SummaryState(const std::map<int, RtcStatus>& statuses)
{
    int summary = 0;
    for (const auto& entry : statuses) {
        if (entry.second.stateCode == 2)
            return 2;
        // A 3 sticks, while a 4 can still be raised. State codes 1, 3, 1 give 4, then 3, then stay
        // at 3; a further 2 would return 2 at once.
        if (summary != 3)
            summary = entry.second.stateCode == 3 ? 3 : 4;
    }
    return summary;
}

void CRtcHandlerMgr::OnRtcMessage(int msgId, int channel, std::unique_ptr<RtcRecord> record)
{
    // These six messages run even with a null record, since the number alone is enough to log the
    // event and, where it applies, change state. The rest are dropped unless there is both a
    // record and a live event handler.
    switch (msgId) {
    case kRtcMsgError:
        OnRtcError(channel, As<RtcError>(record));
        return;
    case kRtcMsgChannelJoined:
        OnRtcChannelJoined(channel, As<RtcChannelJoined>(record));
        return;
    case kRtcMsgChannelReJoined:
        OnRtcChannelReJoined(channel, As<RtcChannelReJoined>(record));
        return;
    case kRtcMsgChannelJoinFailed:
        OnRtcChannelJoinFailed(channel, As<RtcChannelJoinFailed>(record));
        return;
    case kRtcMsgConnectionLost:
        OnRtcConnectionLost(channel, As<RtcConnectionLost>(record));
        return;
    case kRtcMsgConnectionConnected:
        OnRtcConnectionConnected(channel, As<RtcConnectionConnected>(record));
        return;
    default:
        break;
    }
    std::shared_ptr<IRtcEventHandler> sink = m_eventHandler.lock();
    if (sink && record)
        _Forward(msgId, record.get(), sink);
}

void CRtcHandlerMgr::OnRtcError(int channel, const RtcError* record)
{
    if (record)
        GLog::InfoLogFmt("CRtcHandlerMgr::OnRtcError(rtc=[%d];ecode=[%d];name=[%s];desc=[%s])", channel, record->code,
                         record->name.c_str(), record->description.c_str());
    else
        GLog::InfoLogFmt("CRtcHandlerMgr::OnRtcError(rtc=[%d])", channel);
}

void CRtcHandlerMgr::OnRtcChannelJoined(int channel, const RtcChannelJoined* record)
{
    if (record)
        GLog::InfoLogFmt("CRtcHandlerMgr::OnRtcChannelJoined(rtc=[%d];channelId=[%s])", channel,
                         record->channelId.c_str());
    else
        GLog::InfoLogFmt("CRtcHandlerMgr::OnRtcChannelJoined(rtc=[%d])", channel);
    // Opens the gate in OnRtcConnectionConnected and is not closed again by a later failure.
    m_joinedOnce = true;
    if (m_handler) {
        // The state is set before either notification, so code called from them already finds the
        // handler joined.
        m_handler->SetState(kRtcStateJoined);
        m_handler->OnJoinChannelSuccess(true, 0, 0);
    }
    if (std::shared_ptr<IRtcEventHandler> sink = m_eventHandler.lock())
        sink->OnRtcChannelJoined();
}

void CRtcHandlerMgr::OnRtcChannelReJoined(int channel, const RtcChannelReJoined* record)
{
    if (record)
        GLog::InfoLogFmt("CRtcHandlerMgr::OnRtcChannelJoined(rtc=[%d];channelId=[%s])", channel,
                         record->channelId.c_str());
    else
        GLog::InfoLogFmt("CRtcHandlerMgr::OnRtcChannelJoined(rtc=[%d])", channel);
    // A rejoin counts as a join here, even if no first join was seen.
    m_joinedOnce = true;
    if (m_handler) {
        m_handler->SetState(kRtcStateJoined);
        m_handler->OnRejoinChannelSuccess(true, 0, 0);
    }
    if (std::shared_ptr<IRtcEventHandler> sink = m_eventHandler.lock())
        sink->OnRtcChannelReJoined();
}

void CRtcHandlerMgr::OnRtcChannelJoinFailed(int channel, const RtcChannelJoinFailed* record)
{
    if (record)
        GLog::InfoLogFmt("CRtcHandlerMgr::OnRtcChannelJoinFailed(rtc=[%d];channelId=[%s];scode=[%d];ecode=[%d])",
                         channel, record->channelId.c_str(), record->stateCode, record->reasonCode);
    else
        GLog::InfoLogFmt("CRtcHandlerMgr::OnRtcChannelJoinFailed(rtc=[%d])", channel);
    if (m_handler)
        m_handler->SetState(kRtcStateFailed);
    // A newer failure replaces the older one of the same channel, and must be stored before the
    // summary is computed. On channel 0, a state 2 followed by a state 1 leaves one entry, so the
    // summary is 4, not 2.
    if (record)
        m_statuses[channel] = RtcStatus{record->kind, record->stateCode, record->reasonCode};
    if (std::shared_ptr<IRtcEventHandler> sink = m_eventHandler.lock())
        sink->OnRtcChannelJoinFailed(SummaryState(m_statuses), m_statuses);
}

void CRtcHandlerMgr::OnRtcConnectionLost(int channel, const RtcConnectionLost* record)
{
    if (record)
        GLog::InfoLogFmt("CRtcHandlerMgr::OnRtcConnectionLost(rtc=[%d];isRetrying=[%d];scode=[%d];ecode=[%d])", channel,
                         record->retrying ? 1 : 0, record->stateCode, record->reasonCode);
    else
        GLog::InfoLogFmt("CRtcHandlerMgr::OnRtcConnectionLost(rtc=[%d])", channel);
    if (m_handler)
        m_handler->SetState(kRtcStateFailed);
    if (record)
        m_statuses[channel] = RtcStatus{record->kind, record->stateCode, record->reasonCode};
    // Passes on this record's own state code, not the summary; a null record is reported as 0 and
    // not retrying. The stored loss still counts in the summary of a later join failure.
    if (std::shared_ptr<IRtcEventHandler> sink = m_eventHandler.lock())
        sink->OnRtcConnectionLost(record ? record->stateCode : 0, record ? record->retrying : false);
}

void CRtcHandlerMgr::OnRtcConnectionConnected(int channel, const RtcConnectionConnected*)
{
    GLog::InfoLogFmt("CRtcHandlerMgr::OnRtcConnectionConnected(rtc=[%d])", channel);
    // A connection can come up before any channel is joined. Without this check the handler would
    // be marked joined too early.
    if (!m_joinedOnce)
        return;
    if (m_handler)
        m_handler->SetState(kRtcStateJoined);
    if (std::shared_ptr<IRtcEventHandler> sink = m_eventHandler.lock())
        sink->OnRtcConnectionConnected();
}

// Expects a non-null record and sink, which OnRtcMessage has checked. A record whose type does not
// match its number is dropped silently by the cast.
void CRtcHandlerMgr::_Forward(int msgId, const RtcRecord* record, const std::shared_ptr<IRtcEventHandler>& sink)
{
    switch (msgId) {
    case kRtcMsgUserJoined:
        if (auto* r = dynamic_cast<const RtcUserJoined*>(record))
            sink->OnRtcUserJoined(r->uid);
        break;
    case kRtcMsgUserOffline:
        if (auto* r = dynamic_cast<const RtcUserOffline*>(record))
            sink->OnRtcUserOffline(r->uid);
        break;
    case kRtcMsgUserAudioVolume:
        if (auto* r = dynamic_cast<const RtcUserAudioVolume*>(record)) {
            // With no items nothing is reported, not even the total volume.
            if (!r->items.empty())
                sink->OnRtcUserAudioVolume(r->totalVolume, r->items);
        }
        break;
    case kRtcMsgUserNetworkQuality:
        if (auto* r = dynamic_cast<const RtcUserNetworkQuality*>(record)) {
            std::vector<std::shared_ptr<RtcNetworkQualityInfo>> items;
            // Each item is copied into an object of its own, so the receiver can keep it after the
            // record is freed.
            for (const RtcNetworkQualityInfo& item : r->items)
                items.push_back(std::make_shared<RtcNetworkQualityInfo>(item));
            sink->OnRtcUserNetworkQuality(std::move(items));
        }
        break;
    case kRtcMsgUserMuteAudio:
        if (auto* r = dynamic_cast<const RtcUserMuteAudio*>(record))
            sink->OnRtcUserMuteAudio(r->uid, r->muted);
        break;
    case kRtcMsgUserMuteVideo:
        if (auto* r = dynamic_cast<const RtcUserMuteVideo*>(record))
            sink->OnRtcUserMuteVideo(r->uid, r->muted);
        break;
    case kRtcMsgFirstLocalVideoFrame:
        if (auto* r = dynamic_cast<const RtcFirstLocalVideoFrame*>(record))
            sink->OnFirstLocalVideoFrame(r->width, r->height, r->elapsedMs);
        break;
    case kRtcMsgFirstRemoteVideoFrame:
        if (auto* r = dynamic_cast<const RtcFirstRemoteVideoFrame*>(record))
            sink->OnFirstRemoteVideoFrame(r->uid, r->width, r->height, r->elapsedMs);
        break;
    case kRtcMsgVideoDeviceStateChanged:
        if (auto* r = dynamic_cast<const RtcVideoDeviceStateChanged*>(record))
            sink->OnVideoDeviceStateChanged(r->deviceId, r->deviceType, r->deviceState);
        break;
    case kRtcMsgLocalVideoStateChanged:
        if (auto* r = dynamic_cast<const RtcLocalVideoStateChanged*>(record))
            sink->OnLocalVideoStateChanged(r->state, r->error);
        break;
    default:
        GLog::ErrorLogFmt("CRtcHandlerMgr::OnRtcMessage: unknown message, id=%d", msgId);
        break;
    }
}

const char* const CRtcMsgWrap::kClassName = "TAVIX_RTC_4CC969E5-1068-44BB-B249-F10AAAB9EB49";

std::shared_ptr<CRtcMsgWrap> CRtcMsgWrap::CreateInstance()
{
    // Held while the window is made, so two callers at once cannot create two wraps.
    std::lock_guard<std::mutex> hold(g_wrapLock);
    if (!g_wrap) {
        auto wrap = std::make_shared<CRtcMsgWrap>();
        if (!wrap->Create())
            GLog::ErrorLog("CRtcMsgWrap::CreateInstance: the window could not be made");
        g_wrap = wrap;
    }
    return g_wrap;
}

std::shared_ptr<CRtcMsgWrap> CRtcMsgWrap::GetInstance()
{
    std::lock_guard<std::mutex> hold(g_wrapLock);
    return g_wrap;
}

bool CRtcMsgWrap::DestroyInstance()
{
    std::shared_ptr<CRtcMsgWrap> wrap;
    {
        std::lock_guard<std::mutex> hold(g_wrapLock);
        // Taking the pointer out under the lock lets only one caller close the wrap. Close runs
        // after the lock is released, because destroying a window calls its procedure
        // synchronously, and a GetInstance call from there would deadlock on this non-recursive
        // mutex.
        wrap.swap(g_wrap);
    }
    if (!wrap)
        return false;
    wrap->Close();
    return true;
}

CRtcMsgWrap::CRtcMsgWrap()
    : AEventQueueWindow<rtcwrap::Queued>(Options{kClassName, Kind::kHiddenTopLevel, false, "CRtcMsgWrap"})
{
}

CRtcMsgWrap::~CRtcMsgWrap()
{
    // A wrap released on another thread than its window's cannot destroy the
    // window; the base leaves it unlinked, so its procedure reaches nothing.
    HWND hwnd = GetHwnd();
    if (hwnd && GetWindowThreadProcessId(hwnd, nullptr) == GetCurrentThreadId())
        Close();
}

bool CRtcMsgWrap::IsEventMessage(UINT msg)
{
    // The two ranges cover every number between their ends, and the two connection messages are
    // listed singly. A new message number must be covered here too, or its arrival is not taken as
    // a wake-up.
    return (msg >= kRtcMsgError && msg <= kRtcMsgChannelJoinFailed) || msg == kRtcMsgConnectionLost ||
        msg == kRtcMsgConnectionConnected || (msg >= kRtcMsgUserJoined && msg <= kRtcMsgLocalVideoStateChanged);
}

bool CRtcMsgWrap::Create()
{
    // Made before taking the lock, since window creation already sends messages to the procedure.
    // The window belongs to the calling thread, whose message loop must run for events to arrive.
    HWND hwnd = MakeWindow();
    std::lock_guard<std::mutex> hold(m_lock);
    SetHwndLocked(hwnd);
    return hwnd != nullptr;
}

void CRtcMsgWrap::Close()
{
    HWND hwnd;
    std::deque<rtcwrap::Queued> dropped;  // freed below, outside the lock
    {
        std::lock_guard<std::mutex> hold(m_lock);
        hwnd = DetachLocked(dropped);
    }
    // Destroyed only after the lock is released, as the window procedure runs inside that call.
    if (hwnd) {
        GLog::InfoLog("CSignalMsgWnd::Close -> ::DestroyWindow");
        DestroyMadeWindow(hwnd);
    }
}

void CRtcMsgWrap::OnRtcMsg(int msgId, std::unique_ptr<RtcRecord> record)
{
    // The message names the kind of record only; the queue holds it.
    rtcwrap::Queued item{msgId, 0, std::move(record)};
    if (Push(static_cast<UINT>(msgId), item))
        return;
    // not queued: the record is freed on return
    GLog::ErrorLogFmt("CRtcMsgWrap::OnRtcMsg: event dropped, no window to post to, id=%d", msgId);
}

size_t CRtcMsgWrap::Drain(CRtcHandlerMgr* mgr)
{
    // One wake-up takes the whole queue. With three records and three posted messages, the first
    // can drain all three and the others then take 0. Records queued during the loop wait for a
    // later wake-up.
    std::deque<rtcwrap::Queued> taken = TakeAll();
    for (rtcwrap::Queued& item : taken) {
        if (mgr)
            RunGuarded("CRtcMsgWrap::Drain",
                       [&] { mgr->OnRtcMessage(item.msgId, item.channel, std::move(item.record)); });
        // Frees the record before the next item when there was no manager to take it; after a
        // hand-over the pointer is already null.
        item.record.reset();
    }
    return taken.size();
}

void CRtcMsgWrap::OnWake(UINT msg)
{
    // The parameters are never read: the records come from our own queue.
    // Held while the records are handed out (a handler may stop the manager).
    std::shared_ptr<CRtcMsgWrap> keep = weak_from_this().lock();
    // Empty when no shared owner is left, as during destruction; the wrap must not be used further
    // then.
    if (!keep)
        return;
    std::shared_ptr<IMediaHost> host = GetMediaHost();
    std::shared_ptr<CRtcHandlerMgr> mgr = host ? host->GetRtcHandlerMgr() : nullptr;
    if (!mgr)
        GLog::ErrorLogFmt("CRtcMsgWrap::OnWake: no RTC manager, queued events dropped, msg=%u", msg);
    // Called even without a manager, so that the queue is emptied instead of growing. The local
    // host and manager references keep both alive until the last record is handled.
    Drain(mgr.get());
}
