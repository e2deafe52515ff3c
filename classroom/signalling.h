// The classroom's signalling messages: composing and queueing the messages
// the class sends on its messaging channel (at most one every 100 ms, in
// queue order, from a sender thread), and receiving: every channel message
// is checked (new message id, not our own, our course, and a sender that may
// give it) and dispatched to the room commands and models.
//
// Messages are compact UTF-8 JSON: an envelope ("version", "role",
// "platform", "clientVersion", "msgID", "UID", "courseID", "receivers"),
// then "cmdLevel", "cmdType" and "cmdParam".
//
// Sender checks. The messaging service authenticates every sender; its
// account is the sender's class uid as unsigned decimal text. A message is
// acted on only when that account is the envelope's "UID"; teacher-only
// types only from the teacher; a student-share result only on the teacher
// and only from the student asked; a device-state report only about its
// sender. Anything else is logged and dropped.
//
// Threads: receiving on the UI thread; composing on any thread; the sender
// and clean-up threads wait on the stop event and are joined (bounded) by
// `Uninitialize`.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "platform/soui/core.h"

// One handled message id and when it was recorded.
class CMsgHandled {
public:
    CMsgHandled(const std::string& id, uint64_t recordedTick, uint64_t lifetimeMs)
        : m_id(id), m_recorded(recordedTick), m_lifetime(lifetimeMs)
    {
    }
    const std::string& GetId() const { return m_id; }
    uint64_t GetRecordedTick() const { return m_recorded; }
    bool IsExpired(uint64_t now) const { return now - m_recorded >= m_lifetime; }

private:
    std::string m_id;
    uint64_t m_recorded;
    uint64_t m_lifetime;
};

class CRtmHandleMessageMgr {
public:
    // A monotonic millisecond clock; tests inject their own.
    typedef std::function<uint64_t()> Clock;

    CRtmHandleMessageMgr();
    virtual ~CRtmHandleMessageMgr();
    CRtmHandleMessageMgr(const CRtmHandleMessageMgr&) = delete;
    CRtmHandleMessageMgr& operator=(const CRtmHandleMessageMgr&) = delete;

    // Starts the sender and clean-up threads (once).
    bool Initialize();
    // Stops both threads (joined, bounded) and discards queued texts; later
    // sends stay queued and are never sent in this run.
    void Uninitialize();

    // A received channel message and the sender's authenticated account.
    bool OnMessage(std::string text, std::string senderAccount);

    // ---- senders (any thread)
    void SendReportInfoRequest();
    void NotifyUserLogin();
    void NotifyUserLogoff();
    void SendControlCourse(bool start);
    void SendMicphoneState(uint32_t uid, bool open);
    void SendCameraState(uint32_t uid, bool open);
    void SendControlMicphone(uint32_t uid, bool enable, bool toAll);
    void SendControlCamera(uint32_t uid, bool enable, bool toAll);
    void SendNotifyClassMode();
    void SendControlStuShareScreenResult(uint32_t uid, bool failed);
    void SendControlStuShareScreen(uint32_t uid, bool action, bool toTeacher, bool toAllStudent, int target);
    void SendShareScreen(bool on);
    void SendControlHignMeter(bool on);
    // The complete "TavixHeartBeat" text, not queued.
    std::string SendHeartBeat();

    // ---- for tests
    void SetClock(Clock clock) { m_clock = std::move(clock); }
    // Removes the expired ids now; the number removed.
    int PurgeHandled();
    size_t GetHandledCount();
    size_t GetQueuedCount();

    // Message ids are kept this long (ms), and at most this many.
    static const uint64_t kHandledLifetimeMs = 600000;
    static const size_t kMaxHandled = 4096;

private:
    uint64_t _Now() const;
    bool _AddWaitMsg(std::string text);
    void _DoSendChannelMsg(const std::string& text);
    void _SendMsgThread();
    void _ClearMsgHandledThread();
    bool _IsMsgHandled(const std::string& msgId);

    Clock m_clock;
    std::atomic<bool> m_stop{false};
    bool m_started = false;
    SOUI::SCriticalSection m_queueLock;
    std::deque<std::string> m_queue;
    HANDLE m_wake = nullptr;
    std::mutex m_handledLock;
    std::map<std::string, CMsgHandled> m_handled;
    std::thread m_sender;
    std::thread m_cleaner;
};
