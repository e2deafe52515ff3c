// The classroom's audio/video channel session owner and its event window.
//
// CRtcHandlerMgr keeps the handler factories, creates the IRtcHandler for the
// requested engine kind, drives its state and hands every engine event to the
// IRtcEventHandler on the UI thread.
//
// CRtcMsgWrap carries event records from the engine's threads to the UI
// thread on the hidden event window (common/event_window.h): a record goes
// into the wrap's locked queue and the window is posted the record's message
// number with no parameters; when any of those message numbers arrives, the
// window procedure drains the queue. No message carries an address, so a
// message that another process posts to the window makes us neither read nor
// free anything. The window procedure reaches the manager through the
// registered IMediaHost.
#pragma once

#include <windows.h>

#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "common/event_window.h"
#include "media/rtc_contract.h"

class CRtcHandlerMgr {
public:
    CRtcHandlerMgr();
    // A manager with its own factories instead of the default one (tests).
    explicit CRtcHandlerMgr(std::map<int, std::shared_ptr<IRtcHandlerFactory>> factories);
    ~CRtcHandlerMgr();
    CRtcHandlerMgr(const CRtcHandlerMgr&) = delete;
    CRtcHandlerMgr& operator=(const CRtcHandlerMgr&) = delete;

    // On the UI thread: creates the event window once; true while started.
    virtual bool Start();
    // Closes the event window; true when no longer started.
    virtual bool Stop();
    virtual bool JoinChannel();
    virtual bool LeaveChannel();

    // 0 on success (also when already initialised); otherwise the factory's
    // code, or kRtcCreateFailed when no factory serves the key's kind.
    int Initialize(const RtcHandlerKey& key, const RtcLoginInfo& login);
    void SetEventHandler(std::weak_ptr<IRtcEventHandler> handler);
    std::shared_ptr<IRtcHandler> GetRtcHandler() const;
    void SetReady(bool ready) { m_ready = ready; }
    bool IsReady() const { return m_ready; }

    // On the UI thread: one event record, by its message number. The record
    // (possibly null, or of another type than the number says) is freed here.
    void OnRtcMessage(int msgId, int channel, std::unique_ptr<RtcRecord> record);

    void OnRtcError(int channel, const RtcError* record);
    void OnRtcChannelJoined(int channel, const RtcChannelJoined* record);
    void OnRtcChannelReJoined(int channel, const RtcChannelReJoined* record);
    void OnRtcChannelJoinFailed(int channel, const RtcChannelJoinFailed* record);
    void OnRtcConnectionLost(int channel, const RtcConnectionLost* record);
    void OnRtcConnectionConnected(int channel, const RtcConnectionConnected* record);

    // The summary state of the failures: 2 when any channel's token was
    // refused, 3 once any has state 3, else 4; 0 without failures.
    static int SummaryState(const std::map<int, RtcStatus>& statuses);

private:
    void _Forward(int msgId, const RtcRecord* record, const std::shared_ptr<IRtcEventHandler>& sink);

    std::map<int, std::shared_ptr<IRtcHandlerFactory>> m_factories;
    bool m_started = false;
    bool m_ready = false;
    bool m_initialized = false;
    bool m_joinedOnce = false;
    RtcHandlerKey m_key;
    std::shared_ptr<IRtcHandler> m_handler;
    std::map<int, RtcStatus> m_statuses;
    std::weak_ptr<IRtcEventHandler> m_eventHandler;
};

namespace rtcwrap {
// One queued event record with its message number and channel.
struct Queued {
    int msgId = 0;
    int channel = 0;
    std::unique_ptr<RtcRecord> record;
};
}  // namespace rtcwrap

class CRtcMsgWrap : public IRtcMsgCallBack,
                    public AEventQueueWindow<rtcwrap::Queued>,
                    public std::enable_shared_from_this<CRtcMsgWrap> {
public:
    static const char* const kClassName;

    // The process-wide instance, made with its window when there is none.
    static std::shared_ptr<CRtcMsgWrap> CreateInstance();
    static std::shared_ptr<CRtcMsgWrap> GetInstance();
    // Closes the window and releases the instance; false when there was none.
    static bool DestroyInstance();

    CRtcMsgWrap();
    ~CRtcMsgWrap() override;
    CRtcMsgWrap(const CRtcMsgWrap&) = delete;
    CRtcMsgWrap& operator=(const CRtcMsgWrap&) = delete;

    // From any thread: queues the record and wakes the window; without a
    // window, or when the post fails, the record is freed.
    void OnRtcMsg(int msgId, std::unique_ptr<RtcRecord> record) override;

    bool Create();
    void Close();
    // On the UI thread: hands every queued record to `mgr` (or frees them
    // when there is none). Returns how many were taken.
    size_t Drain(CRtcHandlerMgr* mgr);
    static bool IsEventMessage(UINT msg);

protected:
    bool IsWakeMessage(UINT msg) const override { return IsEventMessage(msg); }
    // Hands the queued records to the registered host's RTC manager.
    void OnWake(UINT msg) override;
};
