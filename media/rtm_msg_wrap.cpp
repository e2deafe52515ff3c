#include "media/rtm_msg_wrap.h"

#include "common/guarded.h"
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

bool IsRecordMessage(UINT msg) { return msg >= kRtmSignalError && msg <= kRtmMessageChannelReceive; }

bool RegisterWindowClass(HINSTANCE instance)
{
    WNDCLASSA wc = {};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = DefWindowProcA;  // replaced per window at creation
    wc.hInstance = instance;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    wc.lpszClassName = kWindowClass;
    return RegisterClassA(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

const char* CRtmMsgWrap::WindowClassName() { return kWindowClass; }

CRtmMsgWrap::~CRtmMsgWrap() { Close(); }

bool CRtmMsgWrap::Create()
{
    if (GetWindow())
        return true;
    HINSTANCE instance = GetModuleHandleA(nullptr);
    if (!RegisterWindowClass(instance)) {
        GLog::ErrorLogFmt("CRtmMsgWrap::Create: class not registered, error=%lu", GetLastError());
        return false;
    }
    HWND hwnd = CreateWindowExA(0, kWindowClass, "", WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 200, 200, nullptr,
                                nullptr, instance, nullptr);
    if (!hwnd) {
        GLog::ErrorLogFmt("CRtmMsgWrap::Create: no window, error=%lu", GetLastError());
        return false;
    }
    // The window finds this object through its user data, which only this
    // process can set.
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CRtmMsgWrap::_WndProc));
    ShowWindow(hwnd, SW_HIDE);
    UpdateWindow(hwnd);
    std::lock_guard<std::mutex> hold(m_lock);
    m_window = hwnd;
    return true;
}

void CRtmMsgWrap::Close()
{
    HWND hwnd = nullptr;
    std::deque<Entry> dropped;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        hwnd = m_window;
        m_window = nullptr;
        dropped.swap(m_queue);
    }
    if (hwnd) {
        GLog::InfoLog("CSignalMsgWnd::Close -> ::DestroyWindow");
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
        if (!DestroyWindow(hwnd))
            GLog::ErrorLogFmt("CRtmMsgWrap::Close: window not destroyed, error=%lu", GetLastError());
    }
    if (!dropped.empty())
        GLog::InfoLogFmt("CRtmMsgWrap::Close: records dropped, count=%u", static_cast<unsigned>(dropped.size()));
}

HWND CRtmMsgWrap::GetWindow() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_window;
}

size_t CRtmMsgWrap::QueuedCount() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_queue.size();
}

void CRtmMsgWrap::OnRtmMsg(int kind, std::unique_ptr<RtmRecord> record, int type)
{
    HWND hwnd = nullptr;
    unsigned long long serial = 0;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        hwnd = m_window;
        if (hwnd) {
            serial = m_nextSerial++;
            m_queue.push_back(Entry{serial, kind, std::move(record), type});
        }
    }
    if (!hwnd) {
        GLog::ErrorLogFmt("CRtmMsgWrap::OnRtmMsg: no window, record freed, kind=%d, type=%d", kind, type);
        return;  // the record goes with this frame
    }
    // The message only says "look at the queue"; it carries no address.
    if (PostMessageA(hwnd, static_cast<UINT>(kind), 0, 0))
        return;
    GLog::ErrorLogFmt("CRtmMsgWrap::OnRtmMsg: post failed, record freed, kind=%d, error=%lu", kind, GetLastError());
    std::lock_guard<std::mutex> hold(m_lock);
    for (auto it = m_queue.begin(); it != m_queue.end(); ++it)
        if (it->serial == serial) {
            m_queue.erase(it);
            break;
        }
}

bool CRtmMsgWrap::_PopFront(Entry& entry)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_queue.empty())
        return false;
    entry = std::move(m_queue.front());
    m_queue.pop_front();
    return true;
}

void CRtmMsgWrap::_DrainQueue()
{
    Entry entry;
    while (_PopFront(entry)) {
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

LRESULT CALLBACK CRtmMsgWrap::_WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (!IsRecordMessage(msg))
        return DefWindowProcA(hwnd, msg, wp, lp);
    // wp and lp are never looked at: whoever posted, we only drain our queue.
    RunGuarded("CRtmMsgWrap::_WndProc", [&] {
        CRtmMsgWrap* self = reinterpret_cast<CRtmMsgWrap*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
        // A handler may stop the sink while it runs: hold it until the drain ends.
        std::shared_ptr<CRtmMsgWrap> keep = self ? self->weak_from_this().lock() : nullptr;
        if (keep)
            keep->_DrainQueue();
    });
    return 0;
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
        previous.swap(InstanceSlot());
    }
    if (previous)
        previous->Close();
}
