/*
 * Carries event records from the threads that report them to the RTM manager on the window's
 * thread. OnRtmMsg queues a record and wakes the window; OnWake drains the queue into
 * HandleEventRecord. The one instance sits in a slot with its own lock, apart from the queue's
 * m_lock, and StartInstance and StopInstance fill and empty it.
 */
#include "media/rtm_msg_wrap.h"

#include "media/media_host.h"
#include "media/rtm_handler_mgr.h"
#include "platform/glog/glog.h"

namespace {

const char kWindowClass[] = "TAVIX_RTM_89E5F9C2-65BF-44B0-AFEF-7F326F7563DC";

std::mutex& InstanceLock()
{
    static std::mutex lock;
    return lock;
}

std::shared_ptr<CRtmMsgWrap>& InstanceSlot()
{
    static std::shared_ptr<CRtmMsgWrap> instance;
    return instance;
}

// Event kinds double as window message numbers, so a new kind has to lie between these two ends to
// be taken as a wake.
bool IsRecordMessage(UINT msg) { return msg >= kRtmSignalError && msg <= kRtmMessageChannelReceive; }

}  // namespace

CRtmMsgWrap::CRtmMsgWrap()
    : AEventQueueWindow<rtmwrap::Entry>(Options{kWindowClass, Kind::kHiddenTopLevel, false, "CRtmMsgWrap"})
{
}

const char* CRtmMsgWrap::WindowClassName() { return kWindowClass; }

CRtmMsgWrap::~CRtmMsgWrap() { Close(); }

bool CRtmMsgWrap::Create()
{
    if (GetWindow())
        return true;
    HWND hwnd = MakeWindow();
    if (!hwnd) {
        GLog::ErrorLog("CRtmMsgWrap::Create: no window");
        return false;
    }
    std::lock_guard<std::mutex> hold(m_lock);
    SetHwndLocked(hwnd);
    return true;
}

void CRtmMsgWrap::Close()
{
    HWND hwnd = nullptr;
    std::deque<rtmwrap::Entry> dropped;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Detached under the lock but destroyed outside it: DestroyWindow calls the window
        // procedure on this same thread. The dropped records are freed on return, also outside the
        // lock.
        hwnd = DetachLocked(dropped);
    }
    if (hwnd) {
        GLog::InfoLog("CSignalMsgWnd::Close -> ::DestroyWindow");
        DestroyMadeWindow(hwnd);
    }
    if (!dropped.empty())
        GLog::InfoLogFmt("CRtmMsgWrap::Close: records dropped, count=%u", static_cast<unsigned>(dropped.size()));
}

void CRtmMsgWrap::OnRtmMsg(int kind, std::unique_ptr<RtmRecord> record, int type)
{
    rtmwrap::Entry entry{kind, std::move(record), type};
    if (Push(static_cast<UINT>(kind), entry))
        return;
    // not queued: the record goes with this frame
    GLog::ErrorLogFmt("CRtmMsgWrap::OnRtmMsg: no window or post failed, record freed, kind=%d, type=%d, error=%lu",
                      kind, type, GetLastError());
}

bool CRtmMsgWrap::IsWakeMessage(UINT msg) const { return IsRecordMessage(msg); }

void CRtmMsgWrap::OnWake(UINT)
{
    // A handler may stop the sink while it runs: hold it until the drain ends.
    std::shared_ptr<CRtmMsgWrap> keep = weak_from_this().lock();
    // Null when no shared_ptr holds the object, for instance during its destruction.
    if (!keep)
        return;
    rtmwrap::Entry entry;
    // One wake empties the queue. After three quick records the first message may deliver all
    // three, and the other two find nothing.
    while (PopFront(entry)) {
        // Looked up for each record, since the handler before may have changed the host or its
        // manager.
        std::shared_ptr<IMediaHost> host = GetMediaHost();
        std::shared_ptr<CRtmHandlerMgr> manager = host ? host->GetRtmHandlerMgr() : nullptr;
        if (!manager) {
            GLog::ErrorLogFmt("CRtmMsgWrap: no RTM manager, record freed, kind=%d, type=%d", entry.kind, entry.type);
            entry.record.reset();
            continue;
        }
        manager->HandleEventRecord(entry.kind, std::move(entry.record), entry.type);
    }
}

std::shared_ptr<CRtmMsgWrap> CRtmMsgWrap::GetInstance()
{
    std::lock_guard<std::mutex> hold(InstanceLock());
    return InstanceSlot();
}

void CRtmMsgWrap::StartInstance()
{
    std::shared_ptr<CRtmMsgWrap> made;
    {
        std::lock_guard<std::mutex> hold(InstanceLock());
        if (InstanceSlot())
            return;
        made = std::make_shared<CRtmMsgWrap>();
        InstanceSlot() = made;
    }
    made->Create();  // its result is logged inside; events are then dropped
}

void CRtmMsgWrap::StopInstance()
{
    std::shared_ptr<CRtmMsgWrap> previous;
    {
        std::lock_guard<std::mutex> hold(InstanceLock());
        // Emptied before closing, so GetInstance no longer hands out a sink that is shutting down.
        previous.swap(InstanceSlot());
    }
    if (previous)
        previous->Close();
}
