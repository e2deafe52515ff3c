// The classroom's signalling messages: composing and queueing the messages
// the class sends on its messaging channel (at most one every 100 ms, in
// queue order, from a sender thread), and receiving: every channel message
// is checked (new message id, not our own, our course, and a sender that may
// give it) and dispatched to the room commands and models, which the manager
// reaches through the room context (classroom/model/room_context.h).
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
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/scoped_handle.h"
#include "common/thread_utils.h"
#include "platform/soui/core.h"

struct cJSON;
class CRoomModel;
class CRtmHandlerMgr;
class IRoomContext;

// One handled message id and when it was recorded.
class CMsgHandled {
public:
    CMsgHandled(const std::string& id, uint64_t recordedTick, uint64_t lifetimeMs)
        : m_id(id), m_recorded(recordedTick), m_lifetime(lifetimeMs)
    {
    }
    virtual ~CMsgHandled() = default;
    const std::string& GetId() const { return m_id; }
    uint64_t GetRecordedTick() const { return m_recorded; }
    uint64_t GetExpiryTick() const { return m_recorded + m_lifetime; }
    bool IsExpired(uint64_t now) const { return now >= GetExpiryTick(); }
    bool IsSameId(const std::string& id) const { return m_id == id; }

private:
    std::string m_id;
    uint64_t m_recorded;
    uint64_t m_lifetime;
};

class CRtmHandleMessageMgr {
public:
    // A monotonic millisecond clock; tests inject their own.
    typedef std::function<uint64_t()> Clock;
    // Makes the "msgID" of a new message; tests inject their own.
    typedef std::function<std::string()> IdSource;

    CRtmHandleMessageMgr();
    virtual ~CRtmHandleMessageMgr();
    CRtmHandleMessageMgr(const CRtmHandleMessageMgr&) = delete;
    CRtmHandleMessageMgr& operator=(const CRtmHandleMessageMgr&) = delete;

    // The room context this manager reads and calls instead of the registered
    // one (a test gives a fake); before Initialize.
    void UseRoomContext(std::shared_ptr<IRoomContext> context);

    // Starts the sender and clean-up threads (once).
    bool Initialize();
    // Stops both threads (joined, bounded) and discards queued texts; later
    // sends stay queued and are never sent in this run.
    void Uninitialize();
    // Waits, at most timeoutMs, until every queued text has been handed to
    // the messaging manager (the sender keeps its pacing); true when nothing
    // is left. Called before the channel is left, so that what the class
    // said last (the end of the class, the logoff) goes out.
    bool Flush(unsigned timeoutMs);

    // A received channel message and the sender's authenticated account.
    virtual bool OnMessage(std::string text, std::string senderAccount);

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

    // Participants' device states reported on the channel (also used by the
    // room's own flows): 1 open, 2 closed.
    void HandleCameraState(int uid, int state);
    void HandleMicphoneState(int uid, int state);

    // ---- for tests (the clock is set before `Initialize`; the id source
    // before composing on the thread that sets it)
    void SetClock(Clock clock) { m_clock = std::move(clock); }
    void SetIdSource(IdSource source) { m_idSource = std::move(source); }
    // Removes the expired ids now; the number removed.
    int PurgeHandled();
    size_t GetHandledCount();
    size_t GetQueuedCount();
    std::vector<std::string> GetQueuedTexts();
    bool IsHandled(const std::string& msgId);

    // Message ids are kept this long (ms), and at most this many (the oldest
    // go first).
    static constexpr uint64_t kHandledLifetimeMs = 600000;
    static constexpr size_t kMaxHandled = 4096;
    static constexpr uint64_t kPurgeIntervalMs = 30000;
    static constexpr uint64_t kSendGapMs = 100;
    static constexpr DWORD kIdleWaitMs = 2000;
    static constexpr DWORD kJoinTimeoutMs = 5000;

    // Reads a user id the way the envelope writes it: a number through its
    // double value, a text by the unsigned decimal rule; 0 for anything else
    // or out of the unsigned 32-bit range.
    static uint32_t ReadUid(const cJSON* item);

protected:
    virtual bool _Dispatch(const std::wstring& cmdType, const cJSON* message);

private:
    typedef bool (CRtmHandleMessageMgr::*Handler)(const cJSON* message);

    // What the manager reads and calls of the classroom, through its room
    // context: the one given to UseRoomContext, else the registered one.
    std::shared_ptr<IRoomContext> _Context();
    CRoomModel* _GetRoomModel();
    int _GetIdentity();
    std::wstring _GetCourseId();
    std::wstring _GetFileVersion();
    std::shared_ptr<CRtmHandlerMgr> _GetRtmHandlerMgr();
    // Raises a room command; nothing without the room commands.
    void _RaiseCommand(unsigned id, INT_PTR param);
    void _StartStudentShare(int uid);
    void _StopStudentShare(int uid);
    void _OnStudentShareFailed(int uid);

    uint64_t _Now() const;
    // ---- composing
    cJSON* _BuildHeader();
    cJSON* _BuildMessage(const char* cmdType);
    bool _SendMessage(const char* cmdType, cJSON* params);
    std::string _PrintMessage(const char* cmdType, cJSON* params);
    bool _AddWaitMsg(std::string text);
    // ---- threads
    static unsigned __stdcall _SendMsgThreadBody(void* context);
    static unsigned __stdcall _ClearMsgHandledThreadBody(void* context);
    void _DoSendChannelMsg(const std::string& text);
    void _SendMsgThread();
    void _ClearMsgHandledThread();
    bool _PopWaitMsg(std::string& text);
    void _SendDone();
    // Under the queue lock: sets or clears the idle event.
    void _SetIdleLocked(bool idle);
    // ---- receiving
    bool _IsMsgHandled(const std::string& msgId);
    bool _IsOwnMessage(uint32_t uid);
    bool _IsSameCourse(const std::string& courseId);
    bool _IsSenderAllowed(const std::wstring& cmdType, const cJSON* message, uint32_t uid,
                          const std::string& senderAccount);
    bool _OnShareScreen(const cJSON* message);
    bool _OnControlHignMeter(const cJSON* message);
    bool _OnTeacherSecondStream(const cJSON* message, bool highmeter);
    bool _OnControlStuShareScreen(const cJSON* message);
    bool _OnControlStuShareScreenResult(const cJSON* message);
    bool _OnNotifyClassMode(const cJSON* message);
    bool _OnControlCamera(const cJSON* message);
    bool _OnControlMicphone(const cJSON* message);
    bool _OnControlDevice(const cJSON* message, bool camera);
    bool _OnCameraState(const cJSON* message);
    bool _OnMicphoneState(const cJSON* message);
    bool _OnDeviceState(const cJSON* message, bool camera);
    bool _OnControlCourse(const cJSON* message);
    bool _OnNotifyUserLogin(const cJSON* message);
    bool _OnNotifyUserLogoff(const cJSON* message);
    bool _OnReportInfoRequest(const cJSON* message);

    Clock m_clock;
    IdSource m_idSource;
    std::shared_ptr<IRoomContext> m_context;  // set before Initialize, or empty
    std::atomic<bool> m_stop{false};
    bool m_started = false;
    std::mutex m_lifeLock;  // Initialize / Uninitialize
    SOUI::SCriticalSection m_queueLock;
    std::deque<std::string> m_queue;
    bool m_sending = false;  // a text taken off the queue is being sent; under the queue lock
    CScopedHandle m_wake;  // auto-reset; under the queue lock
    // Manual-reset, set while nothing is queued or being sent (and once the
    // manager stops): what Flush waits on. Lives as long as the manager.
    CScopedHandle m_idle;
    CStopEvent m_stopEvent;
    std::mutex m_handledLock;
    std::map<std::string, CMsgHandled> m_handled;
    std::deque<std::string> m_handledOrder;  // ids in the order recorded
    const uint64_t m_handledLifetimeMs = kHandledLifetimeMs;
    CScopedHandle m_sender;
    CScopedHandle m_cleaner;
};
