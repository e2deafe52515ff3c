/*
 * Builds the class's signalling messages as cJSON trees, queues their text and sends it from a
 * paced thread; received messages are filtered and passed to the room model and the room commands.
 * A send method goes through _SendMessage, _PrintMessage and _AddWaitMsg to m_queue, which
 * _SendMsgThread empties. OnMessage runs the duplicate, own-message, course and sender checks
 * before _Dispatch picks a handler. m_queueLock guards the queue, the wake handle and the idle
 * state, m_handledLock the recorded ids, m_lifeLock start and stop. After Uninitialize the object
 * cannot be started again.
 */
#include "classroom/signalling/signalling.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <vector>

#include <cjson/cJSON.h>

#include "classroom/model/room_context.h"
#include "classroom/model/room_model.h"
#include "classroom/model/ui_commands.h"
#include "common/guarded.h"
#include "common/string_utils.h"
#include "media/rtm_handler_mgr.h"
#include "platform/glog/glog.h"
#include "webapi/answer_json.h"

namespace {

const int kIdentityTeacher = 1;

// Message types, in the order the dispatch compares them.
const wchar_t kShareScreen[] = L"ShareScreen";
const wchar_t kControlHignMeter[] = L"ControlHignMeter";
const wchar_t kControlStuShareScreen[] = L"ControlStuShareScreen";
const wchar_t kControlStuShareScreenResult[] = L"ControlStuShareScreenResult";
const wchar_t kNotifyClassMode[] = L"NotifyClassMode";
const wchar_t kControlCamera[] = L"ControlCamera";
const wchar_t kControlMicphone[] = L"ControlMicphone";
const wchar_t kCameraState[] = L"CameraState";
const wchar_t kMicphoneState[] = L"MicphoneState";
const wchar_t kControlCourse[] = L"ControlCourse";
const wchar_t kNotifyUserLogin[] = L"NotifyUserLogin";
const wchar_t kNotifyUserLogoff[] = L"NotifyUserLogoff";
const wchar_t kReportInfoRequest[] = L"ReportInfoRequest";

// Types only the teacher may send.
bool IsTeacherOnlyType(const std::wstring& type)
{
    // Has to be kept in step with kHandlers: a type not listed here is accepted from whichever
    // user's account fits the message, unless _IsSenderAllowed has a test of its own for it.
    return type == kControlCourse || type == kControlMicphone || type == kControlCamera || type == kNotifyClassMode ||
        type == kControlStuShareScreen || type == kShareScreen || type == kControlHignMeter;
}

// The first item whose key matches `key` in any letter case, or null.
const cJSON* FindKey(const cJSON* object, const char* key)
{
    if (!cJSON_IsObject(object))
        return nullptr;
    return cJSON_GetObjectItem(object, key);
}

// Only 1 counts as on; an action of 2 reads as off.
bool IsFlagOn(const cJSON* object, const char* key) { return ReadJsonIntKey(object, key) == 1; }

uint32_t ReadUidKey(const cJSON* object, const char* key)
{
    // FindKey gives null for a missing key and ReadUid turns null into 0, so 0 means "no uid" in
    // the checks below.
    return CRtmHandleMessageMgr::ReadUid(FindKey(object, key));
}

// A uid for the log, or "?" for an account that is no plain decimal.
std::string AccountForLog(const std::string& account)
{
    // Ten digits are enough for the largest uid, 4294967295. The account is text from the network,
    // so nothing but digits is let into a log line.
    if (account.empty() || account.size() > 10)
        return "?";
    for (char c : account) {
        if (c < '0' || c > '9')
            return "?";
    }
    return account;
}

}  // namespace

// Manual reset, and set from the start: an empty queue counts as idle, and one SetEvent releases
// every Flush that is waiting, not just one of them.
CRtmHandleMessageMgr::CRtmHandleMessageMgr() : m_idle(CreateEventW(nullptr, TRUE, TRUE, nullptr))
{
    if (!m_idle.IsValid())
        GLog::ErrorLogFmt("CRtmHandleMessageMgr: no idle event, error=%lu; Flush polls", GetLastError());
}

CRtmHandleMessageMgr::~CRtmHandleMessageMgr() { Uninitialize(); }

// Reads a uid from a JSON string, number or true, and gives 0 for what does not fit 32 unsigned
// bits. strtoull stops at the first character that is no digit, so "12ab" gives 12 and "ab" gives
// 0.
uint32_t CRtmHandleMessageMgr::ReadUid(const cJSON* item)
{
    if (!item)
        return 0;
    if (cJSON_IsString(item)) {
        const char* text = item->valuestring;
        if (!text || !*text)
            return 0;
        while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
            ++text;
        // strtoull accepts a minus sign and negates modulo 2^64, so "-18446744073709551615" would
        // come out as 1, a plausible uid. The blanks are skipped first because strtoull skips them
        // too and would still find the sign behind them.
        if (*text == '-')
            return 0;
        // strtoull sets errno on overflow but does not clear it on success, so an ERANGE left by
        // an earlier call would reject a good uid.
        errno = 0;
        const unsigned long long value = std::strtoull(text, nullptr, 10);
        if (errno == ERANGE || value > 0xFFFFFFFFull)
            return 0;
        return static_cast<uint32_t>(value);
    }
    if (cJSON_IsNumber(item)) {
        const double value = item->valuedouble;
        // Written as a negated >= so that NaN fails as well. The range is tested before the cast
        // because converting a double outside the target's range is undefined; a fraction inside
        // it is cut, 7.9 to 7.
        if (!(value >= 0.0) || value > 4294967295.0)
            return 0;
        return static_cast<uint32_t>(value);
    }
    return cJSON_IsTrue(item) ? 1 : 0;
}

uint64_t CRtmHandleMessageMgr::_Now() const { return m_clock ? m_clock() : GetTickCount64(); }

// ---------------------------------------------------------------- classroom

void CRtmHandleMessageMgr::UseRoomContext(std::shared_ptr<IRoomContext> context) { m_context = std::move(context); }

// An injected context wins over the global one. It is looked up anew for each call and may be
// null, so each helper below has its own answer for that; the returned shared_ptr keeps the
// context alive while the helper uses it.
std::shared_ptr<IRoomContext> CRtmHandleMessageMgr::_Context() { return m_context ? m_context : GetRoomContext(); }

CRoomModel* CRtmHandleMessageMgr::_GetRoomModel()
{
    // The local shared_ptr ends with this method while the raw pointer goes on, so the model must
    // be kept alive elsewhere for as long as a caller uses it.
    std::shared_ptr<IRoomContext> context = _Context();
    return context ? context->GetRoomModel() : nullptr;
}

int CRtmHandleMessageMgr::_GetIdentity()
{
    std::shared_ptr<IRoomContext> context = _Context();
    // Without a context the identity is 0, which is not kIdentityTeacher, so callers then take the
    // path for students.
    return context ? context->GetIdentity() : 0;
}

std::wstring CRtmHandleMessageMgr::_GetCourseId()
{
    std::shared_ptr<IRoomContext> context = _Context();
    return context ? context->GetCourseId() : std::wstring();
}

std::wstring CRtmHandleMessageMgr::_GetFileVersion()
{
    std::shared_ptr<IRoomContext> context = _Context();
    return context ? context->GetFileVersion() : std::wstring();
}

std::shared_ptr<CRtmHandlerMgr> CRtmHandleMessageMgr::_GetRtmHandlerMgr()
{
    std::shared_ptr<IRoomContext> context = _Context();
    return context ? context->GetRtmHandlerMgr() : nullptr;
}

void CRtmHandleMessageMgr::_RaiseCommand(unsigned id, INT_PTR param)
{
    // Without a context the command is dropped and the caller is not told; the three share calls
    // below behave the same way.
    if (std::shared_ptr<IRoomContext> context = _Context())
        context->RaiseRoomCommand(id, param);
}

void CRtmHandleMessageMgr::_StartStudentShare(int uid)
{
    if (std::shared_ptr<IRoomContext> context = _Context())
        context->StartStudentShare(uid);
}

void CRtmHandleMessageMgr::_StopStudentShare(int uid)
{
    if (std::shared_ptr<IRoomContext> context = _Context())
        context->StopStudentShare(uid);
}

void CRtmHandleMessageMgr::_OnStudentShareFailed(int uid)
{
    if (std::shared_ptr<IRoomContext> context = _Context())
        context->OnStudentShareFailed(uid);
}

// ---------------------------------------------------------------- threads

bool CRtmHandleMessageMgr::Initialize()
{
    // Start and stop exclude each other through m_lifeLock. m_stop is never cleared, so once
    // Uninitialize has run a start is refused, even if there was no earlier one.
    std::lock_guard<std::mutex> life(m_lifeLock);
    if (m_started || m_stop.load()) {
        GLog::ErrorLogFmt("CRtmHandleMessageMgr::Initialize: refused, started=%d stopped=%d", m_started ? 1 : 0,
                          m_stop.load() ? 1 : 0);
        return false;
    }
    // Auto-reset, so one wait uses up the signal. That is enough for several queued texts, because
    // the sender empties m_queue before it waits again. The handle stays local until the stop
    // event exists too, so a failure leaves m_wake empty.
    CScopedHandle wake(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!wake || !m_stopEvent.Create()) {
        GLog::ErrorLogFmt("CRtmHandleMessageMgr::Initialize: no event, error=%lu", GetLastError());
        return false;
    }
    {
        SOUI::SAutoLock hold(m_queueLock);
        m_wake = std::move(wake);
    }
    // Set before the threads are checked, so that when only one of them starts, Uninitialize still
    // goes on to join it. Initialize returns false in that case, and a second call is refused.
    m_started = true;
    m_sender = StartThread(&CRtmHandleMessageMgr::_SendMsgThreadBody, this, "CRtmHandleMessageMgr sender");
    m_cleaner = StartThread(&CRtmHandleMessageMgr::_ClearMsgHandledThreadBody, this, "CRtmHandleMessageMgr cleaner");
    if (!m_sender.IsValid() || !m_cleaner.IsValid()) {
        GLog::ErrorLog("CRtmHandleMessageMgr::Initialize: a thread did not start");
        return false;
    }
    // Something queued before the threads ran goes out now.
    SOUI::SAutoLock hold(m_queueLock);
    if (!m_queue.empty())
        SetEvent(m_wake.Get());
    return true;
}

void CRtmHandleMessageMgr::Uninitialize()
{
    std::lock_guard<std::mutex> life(m_lifeLock);
    // The flag is set before the events are signalled, so a thread woken by either event finds
    // m_stop true when it tests its loop condition.
    m_stop.store(true);
    if (m_stopEvent.IsCreated())
        m_stopEvent.Signal();
    size_t discarded = 0;
    {
        SOUI::SAutoLock hold(m_queueLock);
        discarded = m_queue.size();
        m_queue.clear();
        if (m_wake.IsValid())
            SetEvent(m_wake.Get());
        _SetIdleLocked(true);  // a waiting Flush learns that nobody sends any more
    }
    if (!m_started)
        return;
    // m_queueLock must not be held during the joins: the sender takes it in _SendDone on its way
    // out and could not end.
    const bool senderEnded = JoinThread(m_sender.Get(), kJoinTimeoutMs, "CRtmHandleMessageMgr sender");
    const bool cleanerEnded = JoinThread(m_cleaner.Get(), kJoinTimeoutMs, "CRtmHandleMessageMgr cleaner");
    // A handle whose join timed out is kept, and m_started stays true, so a later call waits for
    // that thread again.
    if (senderEnded)
        m_sender.Reset();
    if (cleanerEnded)
        m_cleaner.Reset();
    // The wake event goes only when no thread can wait on it any more.
    if (senderEnded && cleanerEnded) {
        SOUI::SAutoLock hold(m_queueLock);
        m_wake.Reset();
        m_started = false;
    }
    GLog::InfoLogFmt("CRtmHandleMessageMgr::Uninitialize: stopped, discarded=%u joined=%d",
                     static_cast<unsigned>(discarded), senderEnded && cleanerEnded ? 1 : 0);
}

unsigned __stdcall CRtmHandleMessageMgr::_SendMsgThreadBody(void* context)
{
    auto self = static_cast<CRtmHandleMessageMgr*>(context);
    RunGuarded("CRtmHandleMessageMgr::_SendMsgThread", [self] { self->_SendMsgThread(); });
    return 0;
}

unsigned __stdcall CRtmHandleMessageMgr::_ClearMsgHandledThreadBody(void* context)
{
    auto self = static_cast<CRtmHandleMessageMgr*>(context);
    RunGuarded("CRtmHandleMessageMgr::_ClearMsgHandledThread", [self] { self->_ClearMsgHandledThread(); });
    return 0;
}

bool CRtmHandleMessageMgr::_PopWaitMsg(std::string& text)
{
    // Taking the text and setting m_sending happen under one lock, so Flush cannot look at a
    // moment when the text is counted in neither place. A true result has to be followed by
    // _SendDone, or Flush keeps counting the text.
    SOUI::SAutoLock hold(m_queueLock);
    if (m_queue.empty())
        return false;
    text = std::move(m_queue.front());
    m_queue.pop_front();
    m_sending = true;
    return true;
}

void CRtmHandleMessageMgr::_SendDone()
{
    // Ends what _PopWaitMsg began. Idle depends on the queue as well, since another thread may
    // have queued a text during the send.
    SOUI::SAutoLock hold(m_queueLock);
    m_sending = false;
    _SetIdleLocked(m_queue.empty());
}

void CRtmHandleMessageMgr::_SetIdleLocked(bool idle)
{
    // The caller holds m_queueLock, which keeps the event in step with m_queue and m_sending.
    if (!m_idle.IsValid())
        return;
    if (idle)
        SetEvent(m_idle.Get());
    else
        ResetEvent(m_idle.Get());
}

// Returns true once the queue is empty and no send is under way, and false when timeoutMs runs out
// or when texts are left and the sender is not running. The counts decide; m_idle only tells when
// to look at them again. It must not be called from within a send on the sender thread, because
// the text being sent would count as left until the timeout.
bool CRtmHandleMessageMgr::Flush(unsigned timeoutMs)
{
    const uint64_t deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        size_t left = 0;
        {
            SOUI::SAutoLock hold(m_queueLock);
            left = m_queue.size() + (m_sending ? 1 : 0);
            if (left == 0)
                return true;
            if (!m_started || m_stop.load())
                break;  // nobody sends them any more
        }
        const uint64_t now = GetTickCount64();
        if (now >= deadline)
            break;
        // The sender sets the event when its queue runs out; the state is
        // read again under the lock, since a text may be queued meanwhile.
        const DWORD waitMs = static_cast<DWORD>(deadline - now);
        // Without a usable event this polls in steps of 10 ms, with a shorter last one: 4 ms left
        // means a sleep of 4 ms.
        if (!m_idle.IsValid() || WaitForSingleObject(m_idle.Get(), waitMs) == WAIT_FAILED)
            Sleep(waitMs < 10 ? waitMs : 10);
    }
    size_t left = 0;
    {
        SOUI::SAutoLock hold(m_queueLock);
        left = m_queue.size() + (m_sending ? 1 : 0);
    }
    GLog::ErrorLogFmt("CRtmHandleMessageMgr::Flush: texts left unsent, count=%u", static_cast<unsigned>(left));
    return false;
}

// Takes one text, waits until the gap since the last send is over, sends it and marks it done.
// With a gap of 100 ms and 30 ms passed it waits 70 ms and then reads the time again. The wait
// comes after the pop, so the text is still counted for Flush through m_sending.
void CRtmHandleMessageMgr::_SendMsgThread()
{
    // The pacing follows the real clock: it is about the rate on the wire.
    uint64_t lastSend = 0;
    // Keeps lastSend = 0 from being read as a real send time, so the first text goes out without a
    // wait however recently the system started.
    bool sentBefore = false;
    while (!m_stop.load()) {
        std::string text;
        if (!_PopWaitMsg(text)) {
            // The handle is copied under the lock but waited on outside it; otherwise _AddWaitMsg
            // could not get the lock to queue the text this thread is waiting for.
            HANDLE wake = nullptr;
            {
                SOUI::SAutoLock hold(m_queueLock);
                wake = m_wake.Get();
            }
            m_stopEvent.WaitForEither(wake, kIdleWaitMs);
            continue;
        }
        while (sentBefore && !m_stop.load()) {
            const uint64_t passed = GetTickCount64() - lastSend;
            if (passed >= kSendGapMs)
                break;
            // The subtraction cannot wrap, because the loop has already ended for a `passed` of
            // kSendGapMs or more.
            m_stopEvent.WaitForStop(static_cast<DWORD>(kSendGapMs - passed));
        }
        if (m_stop.load()) {
            // This path has to clear m_sending too, or Flush would go on counting a text that
            // nobody will send.
            _SendDone();
            return;  // the text is not sent
        }
        _DoSendChannelMsg(text);
        _SendDone();
        // Measured when the send returned, so the gap holds on the wire too.
        lastSend = GetTickCount64();
        sentBefore = true;
        GLog::InfoLogFmt("CLoginLogic::_SendMsgThread[%s]\n", text.c_str());
    }
}

// Purges once at the start and then whenever kPurgeIntervalMs has passed on _Now. The difference
// is unsigned, so a clock that falls behind lastRun gives a huge value and leads to an early
// purge, not to a long wait.
void CRtmHandleMessageMgr::_ClearMsgHandledThread()
{
    uint64_t lastRun = 0;
    bool ranBefore = false;
    while (!m_stop.load()) {
        const uint64_t now = _Now();
        if (ranBefore && now - lastRun < kPurgeIntervalMs) {
            // Short waits, so an injected clock that jumps is seen soon.
            const uint64_t left = kPurgeIntervalMs - (now - lastRun);
            // Keeps the wait between 10 and 1000 ms: 3 left waits 10, 400 waits 400, and 5000
            // waits 1000 and then reads the clock again. The lower bound keeps a clock that stands
            // still just before the interval's end from making this a busy loop.
            m_stopEvent.WaitForStop(static_cast<DWORD>(left < 1000 ? (left < 10 ? 10 : left) : 1000));
            continue;
        }
        lastRun = now;
        ranBefore = true;
        const int count = PurgeHandled();
        if (count > 0)
            GLog::InfoLogFmt("CLoginLogic::_ClearMsgHandledThread[count = %d]\n", count);
    }
}

void CRtmHandleMessageMgr::_DoSendChannelMsg(const std::string& text)
{
    std::shared_ptr<CRtmHandlerMgr> rtm = _GetRtmHandlerMgr();
    // The text has already left the queue, so without a manager it is lost, not kept for another
    // try. The sender is not told and paces the next text as if this one had gone out.
    if (!rtm) {
        GLog::ErrorLog("_DoSendChannelMsg: No rtm.");
        return;
    }
    rtm->SendChannelMsg(text);
}

// ---------------------------------------------------------------- handled ids

bool CRtmHandleMessageMgr::_IsMsgHandled(const std::string& msgId)
{
    // Test and record share one lock, so of two calls with the same id only one gets false. _Now
    // runs under this lock as well, so an injected clock must not call a method that takes
    // m_handledLock.
    std::lock_guard<std::mutex> hold(m_handledLock);
    if (m_handled.count(msgId))
        return true;
    m_handled.emplace(msgId, CMsgHandled(msgId, _Now(), m_handledLifetimeMs));
    // The map sorts the ids by their text and cannot tell which came first, so this list keeps
    // them oldest first for the limit below. An id pushed out by that limit counts as new if it
    // arrives again.
    m_handledOrder.push_back(msgId);
    // A flood of new ids cannot grow the record without bound.
    while (m_handled.size() > kMaxHandled && !m_handledOrder.empty()) {
        m_handled.erase(m_handledOrder.front());
        m_handledOrder.pop_front();
    }
    return false;
}

int CRtmHandleMessageMgr::PurgeHandled()
{
    std::lock_guard<std::mutex> hold(m_handledLock);
    const uint64_t now = _Now();
    // The expired ids are collected first, because erasing the current entry inside the range-for
    // would invalidate the iterator the loop goes on with.
    std::vector<std::string> expired;
    for (auto& entry : m_handled) {
        if (entry.second.IsExpired(now))
            expired.push_back(entry.first);
    }
    if (expired.empty())
        return 0;
    for (auto& id : expired)
        m_handled.erase(id);
    // Removes the same ids from the order list. An entry left behind would do harm once its id was
    // recorded again: the size limit would take the fresh record for an old one and evict it
    // early. The strings can be moved because the old list is thrown away after the swap.
    std::deque<std::string> order;
    for (auto& id : m_handledOrder) {
        if (m_handled.count(id))
            order.push_back(std::move(id));
    }
    m_handledOrder.swap(order);
    return static_cast<int>(expired.size());
}

size_t CRtmHandleMessageMgr::GetHandledCount()
{
    std::lock_guard<std::mutex> hold(m_handledLock);
    return m_handled.size();
}

bool CRtmHandleMessageMgr::IsHandled(const std::string& msgId)
{
    std::lock_guard<std::mutex> hold(m_handledLock);
    return m_handled.count(msgId) != 0;
}

size_t CRtmHandleMessageMgr::GetQueuedCount()
{
    SOUI::SAutoLock hold(m_queueLock);
    return m_queue.size();
}

std::vector<std::string> CRtmHandleMessageMgr::GetQueuedTexts()
{
    SOUI::SAutoLock hold(m_queueLock);
    // A copy made under the lock, so the caller's list does not follow later sends.
    return std::vector<std::string>(m_queue.begin(), m_queue.end());
}

// ---------------------------------------------------------------- composing

cJSON* CRtmHandleMessageMgr::_BuildHeader()
{
    CRoomModel* room = _GetRoomModel();
    cJSON* message = cJSON_CreateObject();
    cJSON_AddNumberToObject(message, "version", 1);
    cJSON_AddNumberToObject(message, "role", room ? room->GetRole() : 0);
    cJSON_AddStringToObject(message, "platform", "win32");
    cJSON_AddStringToObject(message, "clientVersion", WideToUtf8(_GetFileVersion().c_str()).c_str());
    // Receivers drop a message whose id they have recorded, so each message needs a new one; an
    // m_idSource that repeats itself would make the second message vanish at the other end.
    const std::string id = m_idSource ? m_idSource() : CreateGuidString();
    cJSON_AddStringToObject(message, "msgID", id.c_str());
    // Written unsigned: a uid above 2^31 stays positive.
    const uint32_t uid = room ? static_cast<uint32_t>(room->GetUid()) : 0;
    // A double holds each 32-bit value exactly: a model uid of -1294967296 goes out as 3000000000.
    // Without a room the UID is 0, which _IsSenderAllowed refuses on the receiving side.
    cJSON_AddNumberToObject(message, "UID", static_cast<double>(uid));
    cJSON_AddStringToObject(message, "courseID", WideToUtf8(_GetCourseId().c_str()).c_str());
    cJSON_AddItemToObject(message, "receivers", cJSON_CreateArray());
    return message;
}

cJSON* CRtmHandleMessageMgr::_BuildMessage(const char* cmdType)
{
    cJSON* message = _BuildHeader();
    cJSON_AddNumberToObject(message, "cmdLevel", 0);
    cJSON_AddStringToObject(message, "cmdType", cmdType);
    return message;
}

// Takes over `params`: once added, it belongs to the message tree and cJSON_Delete frees it with
// the rest, so the caller must neither use nor free it afterwards. Null stands for an empty
// cmdParam object.
std::string CRtmHandleMessageMgr::_PrintMessage(const char* cmdType, cJSON* params)
{
    cJSON* message = _BuildMessage(cmdType);
    cJSON_AddItemToObject(message, "cmdParam", params ? params : cJSON_CreateObject());
    char* printed = cJSON_PrintUnformatted(message);
    cJSON_Delete(message);
    // cJSON_PrintUnformatted returns null on failure; that becomes an empty text, which
    // _SendMessage tests for. The copy is made before the printed buffer is freed.
    std::string text = printed ? printed : "";
    cJSON_free(printed);
    return text;
}

bool CRtmHandleMessageMgr::_SendMessage(const char* cmdType, cJSON* params)
{
    std::string text = _PrintMessage(cmdType, params);
    if (text.empty()) {
        GLog::ErrorLogFmt("CRtmHandleMessageMgr::_SendMessage: not printed, type=%s", cmdType);
        return false;
    }
    return _AddWaitMsg(std::move(text));
}

bool CRtmHandleMessageMgr::_AddWaitMsg(std::string text)
{
    GLog::InfoLog("CLoginLogic::_AddWaitMsg\n");
    // The queue, the idle event and the wake signal change under one lock, so Flush does not find
    // the event set for a text just added. Before Initialize there is no wake event and the text
    // simply waits in m_queue. The true result means queued, not sent.
    SOUI::SAutoLock hold(m_queueLock);
    m_queue.push_back(std::move(text));
    _SetIdleLocked(false);
    if (m_wake.IsValid())
        SetEvent(m_wake.Get());
    return true;
}

void CRtmHandleMessageMgr::SendReportInfoRequest()
{
    GLog::InfoLog("------ -- SendReportInfoRequest -- ------");
    _SendMessage("ReportInfoRequest", nullptr);
}

// Needs no parameters: _OnNotifyUserLogin takes the uid from the envelope's "UID".
void CRtmHandleMessageMgr::NotifyUserLogin()
{
    GLog::InfoLog("------ -- NotifyUserLogin -- ------");
    _SendMessage("NotifyUserLogin", nullptr);
}

void CRtmHandleMessageMgr::NotifyUserLogoff()
{
    GLog::InfoLog("------ -- NotifyUserLogoff -- ------");
    _SendMessage("NotifyUserLogoff", nullptr);
}

void CRtmHandleMessageMgr::SendControlCourse(bool start)
{
    GLog::InfoLogFmt("------ -- SendControlCourse : bStart=%d--------", start ? 1 : 0);
    cJSON* params = cJSON_CreateObject();
    cJSON_AddNumberToObject(params, "action", start ? 1 : 0);
    _SendMessage("ControlCourse", params);
}

void CRtmHandleMessageMgr::SendMicphoneState(uint32_t uid, bool open)
{
    cJSON* params = cJSON_CreateObject();
    cJSON_AddNumberToObject(params, "uid", static_cast<double>(uid));
    cJSON_AddNumberToObject(params, "result", open ? 1 : 0);
    _SendMessage("MicphoneState", params);
}

void CRtmHandleMessageMgr::SendCameraState(uint32_t uid, bool open)
{
    cJSON* params = cJSON_CreateObject();
    cJSON_AddNumberToObject(params, "uid", static_cast<double>(uid));
    cJSON_AddNumberToObject(params, "result", open ? 1 : 0);
    _SendMessage("CameraState", params);
}

void CRtmHandleMessageMgr::SendControlMicphone(uint32_t uid, bool enable, bool toAll)
{
    GLog::InfoLogFmt("------ -- SendControlMicphone : uid=%u bEnable=%d toall=%d--------", uid, enable ? 1 : 0,
                     toAll ? 1 : 0);
    cJSON* params = cJSON_CreateObject();
    // A message for all students carries no uid. _OnControlDevice reads the missing key as 0 and
    // takes 0 for everyone, so an order to a single student needs a non-zero uid.
    // SendControlCamera follows the same rule.
    if (!toAll)
        cJSON_AddNumberToObject(params, "uid", static_cast<double>(uid));
    cJSON_AddNumberToObject(params, "action", enable ? 1 : 0);
    _SendMessage("ControlMicphone", params);
}

void CRtmHandleMessageMgr::SendControlCamera(uint32_t uid, bool enable, bool toAll)
{
    GLog::InfoLogFmt("------ -- SendControlCamera : uid=%u bEnable=%d toall=%d--------", uid, enable ? 1 : 0,
                     toAll ? 1 : 0);
    cJSON* params = cJSON_CreateObject();
    if (!toAll)
        cJSON_AddNumberToObject(params, "uid", static_cast<double>(uid));
    cJSON_AddNumberToObject(params, "action", enable ? 1 : 0);
    _SendMessage("ControlCamera", params);
}

// Mode and submode are read from the model, so the model must already hold the new values when
// this is called.
void CRtmHandleMessageMgr::SendNotifyClassMode()
{
    CRoomModel* room = _GetRoomModel();
    cJSON* params = cJSON_CreateObject();
    cJSON_AddNumberToObject(params, "mode", room ? room->GetClassMode() : 0);
    cJSON_AddNumberToObject(params, "submode", room ? room->GetClassSubMode() : 0);
    _SendMessage("NotifyClassMode", params);
}

void CRtmHandleMessageMgr::SendControlStuShareScreenResult(uint32_t uid, bool failed)
{
    cJSON* params = cJSON_CreateObject();
    cJSON_AddNumberToObject(params, "uid", static_cast<double>(uid));
    // The flag is turned round: a failure goes out as result 0, the one value
    // _OnControlStuShareScreenResult acts on.
    cJSON_AddNumberToObject(params, "result", failed ? 0 : 1);
    _SendMessage("ControlStuShareScreenResult", params);
}

void CRtmHandleMessageMgr::SendControlStuShareScreen(uint32_t uid, bool action, bool toTeacher, bool toAllStudent,
                                                     int target)
{
    cJSON* params = cJSON_CreateObject();
    cJSON_AddNumberToObject(params, "uid", static_cast<double>(uid));
    cJSON_AddNumberToObject(params, "action", action ? 1 : 0);
    cJSON_AddNumberToObject(params, "toTeacher", toTeacher ? 1 : 0);
    cJSON_AddNumberToObject(params, "toAllStudent", toAllStudent ? 1 : 0);
    // A target other than 0 or 1 is left out of the message; the receiver treats whatever is not 1
    // as 0.
    if (target == 0 || target == 1)
        cJSON_AddNumberToObject(params, "target", target);
    _SendMessage("ControlStuShareScreen", params);
}

void CRtmHandleMessageMgr::SendShareScreen(bool on)
{
    cJSON* params = cJSON_CreateObject();
    cJSON_AddNumberToObject(params, "action", on ? 1 : 0);
    _SendMessage("ShareScreen", params);
}

void CRtmHandleMessageMgr::SendControlHignMeter(bool on)
{
    cJSON* params = cJSON_CreateObject();
    cJSON_AddNumberToObject(params, "action", on ? 1 : 0);
    _SendMessage("ControlHignMeter", params);
}

// Prints a full envelope with its own msgID and hands it to the caller. The text bypasses m_queue,
// so the sender thread's pacing does not apply to it.
std::string CRtmHandleMessageMgr::SendHeartBeat() { return _PrintMessage("TavixHeartBeat", nullptr); }

// ---------------------------------------------------------------- receiving

bool CRtmHandleMessageMgr::OnMessage(std::string text, std::string senderAccount)
{
    // The parsed tree lives until the cJSON_Delete below, so a handler must not keep pointers into
    // it. The result is true only when a handler acted; broken JSON, a failed check and an unknown
    // type all give false. cJSON takes the null of a failed parse in both calls that follow.
    cJSON* message = cJSON_Parse(text.c_str());
    if (!cJSON_IsObject(message)) {
        cJSON_Delete(message);
        GLog::ErrorLogFmt("CRtmHandleMessageMgr::OnMessage: not a JSON object, dropped, bytes=%u",
                          static_cast<unsigned>(text.size()));
        return false;
    }
    const std::wstring cmdType = Utf8ToWide(ReadJsonTextKey(message, "cmdType").c_str());
    const std::string msgId = ReadJsonTextKey(message, "msgID");
    const std::string courseId = ReadJsonTextKey(message, "courseID");
    const uint32_t uid = ReadUidKey(message, "UID");

    bool acted = false;
    // In this order, stopping at the first that fails: the id is recorded
    // even when the message turns out to be our own or of another class.
    if (!msgId.empty() && !_IsMsgHandled(msgId) && !_IsOwnMessage(uid) && _IsSameCourse(courseId)) {
        if (_IsSenderAllowed(cmdType, message, uid, senderAccount))
            acted = _Dispatch(cmdType, message);
    }
    cJSON_Delete(message);
    return acted;
}

bool CRtmHandleMessageMgr::_IsOwnMessage(uint32_t uid)
{
    // Compared as unsigned, like the envelope's UID, so a model uid that is negative as an int
    // still matches. Without a room the answer is false, and _IsSameCourse then stops the message.
    CRoomModel* room = _GetRoomModel();
    return room && uid == static_cast<uint32_t>(room->GetUid());
}

bool CRtmHandleMessageMgr::_IsSameCourse(const std::string& courseId)
{
    // Without a context _GetCourseId is empty and would equal the missing courseID of a message;
    // this test refuses it first.
    if (!_GetRoomModel())
        return false;
    return Utf8ToWide(courseId.c_str()) == _GetCourseId();
}

bool CRtmHandleMessageMgr::_IsSenderAllowed(const std::wstring& cmdType, const cJSON* message, uint32_t uid,
                                            const std::string& senderAccount)
{
    // Used in the log lines only, cut to 40 bytes because the type's length is up to the sender.
    // The checks compare the whole cmdType.
    const std::string type = WideToUtf8(cmdType.c_str()).substr(0, 40);
    const std::string account = AccountForLog(senderAccount);
    // The account the messaging service authenticated must be the claimed uid.
    if (uid == 0 || senderAccount != std::to_string(uid)) {
        GLog::ErrorLogFmt("CRtmHandleMessageMgr::OnMessage: forged sender, dropped, type=%s uid=%u account=%s",
                          type.c_str(), uid, account.c_str());
        return false;
    }
    CRoomModel* room = _GetRoomModel();
    if (IsTeacherOnlyType(cmdType)) {
        // While no teacher is known, teacher-only messages are dropped whoever sends them.
        TeacherPtr teacher = room ? room->GetTeacher() : nullptr;
        if (!teacher || static_cast<uint32_t>(teacher->GetUid()) != uid) {
            GLog::ErrorLogFmt("CRtmHandleMessageMgr::OnMessage: teacher's message from another user, dropped, "
                              "type=%s uid=%u teacher=%u",
                              type.c_str(), uid, teacher ? static_cast<uint32_t>(teacher->GetUid()) : 0u);
            return false;
        }
        return true;
    }
    if (cmdType == kControlStuShareScreenResult) {
        // Without a room `sharer` is 0, which cannot equal uid here, since a uid of 0 was refused
        // above.
        const uint32_t sharer = room ? static_cast<uint32_t>(room->GetStuShareState().GetUid()) : 0;
        if (_GetIdentity() != kIdentityTeacher || sharer != uid) {
            GLog::ErrorLogFmt("CRtmHandleMessageMgr::OnMessage: share result not from the student asked, dropped, "
                              "type=%s uid=%u sharer=%u",
                              type.c_str(), uid, sharer);
            return false;
        }
        return true;
    }
    if (cmdType == kCameraState || cmdType == kMicphoneState) {
        // A missing cmdParam or uid reads as 0 and therefore fails the comparison.
        const uint32_t about = ReadUidKey(FindKey(message, "cmdParam"), "uid");
        if (about != uid) {
            GLog::ErrorLogFmt("CRtmHandleMessageMgr::OnMessage: device state about another user, dropped, "
                              "type=%s uid=%u about=%u",
                              type.c_str(), uid, about);
            return false;
        }
    }
    // Login, logoff and report requests get here with the account check alone. So does an unknown
    // type, which _Dispatch then answers with false.
    return true;
}

bool CRtmHandleMessageMgr::_Dispatch(const std::wstring& cmdType, const cJSON* message)
{
    // Maps each type to its member function. A new type needs an entry here and, if not everyone
    // may send it, a rule in IsTeacherOnlyType or _IsSenderAllowed. Types are matched exactly,
    // letter case included, unlike the JSON keys.
    static const struct {
        const wchar_t* type;
        Handler handler;
    } kHandlers[] = {
        {kShareScreen, &CRtmHandleMessageMgr::_OnShareScreen},
        {kControlHignMeter, &CRtmHandleMessageMgr::_OnControlHignMeter},
        {kControlStuShareScreen, &CRtmHandleMessageMgr::_OnControlStuShareScreen},
        {kControlStuShareScreenResult, &CRtmHandleMessageMgr::_OnControlStuShareScreenResult},
        {kNotifyClassMode, &CRtmHandleMessageMgr::_OnNotifyClassMode},
        {kControlCamera, &CRtmHandleMessageMgr::_OnControlCamera},
        {kControlMicphone, &CRtmHandleMessageMgr::_OnControlMicphone},
        {kCameraState, &CRtmHandleMessageMgr::_OnCameraState},
        {kMicphoneState, &CRtmHandleMessageMgr::_OnMicphoneState},
        {kControlCourse, &CRtmHandleMessageMgr::_OnControlCourse},
        {kNotifyUserLogin, &CRtmHandleMessageMgr::_OnNotifyUserLogin},
        {kNotifyUserLogoff, &CRtmHandleMessageMgr::_OnNotifyUserLogoff},
        {kReportInfoRequest, &CRtmHandleMessageMgr::_OnReportInfoRequest},
    };
    for (auto& entry : kHandlers) {
        if (cmdType == entry.type)
            return (this->*entry.handler)(message);
    }
    return false;
}

bool CRtmHandleMessageMgr::_OnShareScreen(const cJSON* message) { return _OnTeacherSecondStream(message, false); }

bool CRtmHandleMessageMgr::_OnControlHignMeter(const cJSON* message) { return _OnTeacherSecondStream(message, true); }

// The teacher's second stream shows its screen or its high meter; students
// follow the flag and refresh the teacher's second stream.
bool CRtmHandleMessageMgr::_OnTeacherSecondStream(const cJSON* message, bool highmeter)
{
    const cJSON* params = FindKey(message, "cmdParam");
    if (!params)
        return false;
    if (_GetIdentity() == kIdentityTeacher)
        return false;
    CRoomModel* room = _GetRoomModel();
    TeacherPtr teacher = room ? room->GetTeacher() : nullptr;
    // Without an "action" the teacher's flag keeps its value, but the command below is still
    // raised and the message counts as acted on.
    if (FindKey(params, "action") && teacher) {
        const bool on = IsFlagOn(params, "action");
        if (highmeter)
            teacher->SetShowHighmeter(on);
        else
            teacher->SetShareScreen(on);
    }
    // Raised after the model is set: the parameter is 0, so whoever handles the command has to
    // read the new flag from the teacher.
    _RaiseCommand(highmeter ? UICMD_HIGHMETER_CONTROL : UICMD_SHARE_SCREEN_CONTROL, 0);
    return true;
}

// Brings the room's single StuShareState to what the message asks. A running share by another
// student or with another target is ended first; then the flags are stored and the share is
// stopped or started. If uid 5 is sharing and a start for uid 7 arrives, 5 is stopped, the state
// moves to 7, and 7 is started if this client takes part.
bool CRtmHandleMessageMgr::_OnControlStuShareScreen(const cJSON* message)
{
    const cJSON* params = FindKey(message, "cmdParam");
    if (!params || !FindKey(params, "action") || !FindKey(params, "uid"))
        return false;
    const bool start = IsFlagOn(params, "action");
    const bool toTeacher = IsFlagOn(params, "toTeacher");
    const bool toAllStudent = IsFlagOn(params, "toAllStudent");
    const int uid = static_cast<int>(ReadUidKey(params, "uid"));
    const int target = ReadJsonIntKey(params, "target") == 1 ? 1 : 0;
    CRoomModel* room = _GetRoomModel();
    if (!room)
        return false;
    StuShareState& share = room->GetStuShareState();
    // Has to run before the setters below, which overwrite the old target and uid that this test
    // and the stop call depend on.
    if (share.IsSharing() && (share.GetUid() != uid || share.GetTarget() != target)) {
        share.SetSharing(false);
        _StopStudentShare(share.GetUid());
        _RaiseCommand(UICMD_STU_SHARE_CHANGED, uid);
    }
    share.SetTarget(target).SetToTeacher(toTeacher).SetToAllStudent(toAllStudent);
    // A stop is passed on even when no share was running. SetUid is not reached, so the state
    // keeps the uid of the last share, and IsSharing has to be asked as well.
    if (!start) {
        share.SetSharing(false);
        _StopStudentShare(uid);
        return true;
    }
    share.SetSharing(true).SetUid(uid);
    if (_GetIdentity() == kIdentityTeacher) {
        // toAllStudent alone is enough to start the share on the teacher's side too.
        if (toTeacher || toAllStudent)
            _StartStudentShare(uid);
        return true;
    }
    StudentPtr self = room->GetSelfStudent();
    // A student's client starts the share when its own student is the one asked or when everyone
    // is to see it. Otherwise only the state has changed, and the message still counts as acted
    // on.
    if ((self && self->GetUid() == uid) || toAllStudent)
        _StartStudentShare(uid);
    return true;
}

bool CRtmHandleMessageMgr::_OnControlStuShareScreenResult(const cJSON* message)
{
    const cJSON* params = FindKey(message, "cmdParam");
    if (!params || !FindKey(params, "uid"))
        return false;
    CRoomModel* room = _GetRoomModel();
    if (!room)
        return false;
    const int uid = static_cast<int>(ReadUidKey(params, "uid"));
    StuShareState& share = room->GetStuShareState();
    // Only a failure of the share that is running now counts. If the share has moved from uid 5 to
    // uid 7, a late answer about 5 is ignored.
    if (ReadJsonIntKey(params, "result") != 0 || share.GetUid() != uid || !share.IsSharing())
        return false;
    _OnStudentShareFailed(uid);
    return true;
}

bool CRtmHandleMessageMgr::_OnNotifyClassMode(const cJSON* message)
{
    const cJSON* params = FindKey(message, "cmdParam");
    if (!params)
        return false;
    CRoomModel* room = _GetRoomModel();
    // Both keys are needed, so a new mode is never combined with an old submode. The command is
    // raised in either case.
    if (room && FindKey(params, "mode") && FindKey(params, "submode")) {
        room->SetClassMode(ReadJsonIntKey(params, "mode"));
        room->SetClassSubMode(ReadJsonIntKey(params, "submode"));
    }
    _RaiseCommand(UICMD_CLASS_MODE_CHANGED, 0);
    return true;
}

bool CRtmHandleMessageMgr::_OnControlDevice(const cJSON* message, bool camera)
{
    const cJSON* params = FindKey(message, "cmdParam");
    if (!params || !FindKey(params, "action"))
        return false;
    CRoomModel* room = _GetRoomModel();
    StudentPtr self = room ? room->GetSelfStudent() : nullptr;
    // Only a student's own devices are controlled: a teacher (no own student)
    // ignores the order, whether it names a student or all of them.
    if (!self)
        return false;
    const bool enable = IsFlagOn(params, "action");
    // A uid of 0 means all students, since such an order is sent without the key. With an own uid
    // of 7, the values 0 and 7 are acted on and 8 is not.
    const uint32_t uid = ReadUidKey(params, "uid");
    if (uid != 0 && uid != static_cast<uint32_t>(self->GetUid()))
        return false;
    if (camera) {
        // The model is changed first because the command carries no state, only 0; its handler can
        // learn the new setting from the model alone.
        self->SetCameraEnabled(enable);
        _RaiseCommand(UICMD_SWITCH_LOCAL_CAMERA, 0);
    } else {
        self->SetMicphoneEnabled(enable);
        _RaiseCommand(UICMD_SWITCH_LOCAL_MICPHONE, 0);
    }
    return true;
}

bool CRtmHandleMessageMgr::_OnControlCamera(const cJSON* message) { return _OnControlDevice(message, true); }

bool CRtmHandleMessageMgr::_OnControlMicphone(const cJSON* message) { return _OnControlDevice(message, false); }

bool CRtmHandleMessageMgr::_OnDeviceState(const cJSON* message, bool camera)
{
    const cJSON* params = FindKey(message, "cmdParam");
    if (!params || !FindKey(params, "uid") || !FindKey(params, "result"))
        return false;
    const int result = ReadJsonIntKey(params, "result");
    // Numbers other than 0 and 1 are refused, so a strange value is not mistaken for a closed
    // device.
    if (result != 0 && result != 1)
        return false;
    const int uid = static_cast<int>(ReadUidKey(params, "uid"));
    const int state = result == 1 ? kDeviceOpen : kDeviceClosed;
    if (camera)
        HandleCameraState(uid, state);
    else
        HandleMicphoneState(uid, state);
    return true;
}

bool CRtmHandleMessageMgr::_OnCameraState(const cJSON* message) { return _OnDeviceState(message, true); }

bool CRtmHandleMessageMgr::_OnMicphoneState(const cJSON* message) { return _OnDeviceState(message, false); }

// Stores the state with the user it belongs to and raises that user's command with the uid. The
// teacher's client tries the teacher first and then the students, a student's client the other way
// round. A uid that matches nobody changes nothing.
void CRtmHandleMessageMgr::HandleCameraState(int uid, int state)
{
    CRoomModel* room = _GetRoomModel();
    if (!room)
        return;
    TeacherPtr teacher = room->GetTeacher();
    if (_GetIdentity() == kIdentityTeacher) {
        if (teacher && teacher->GetUid() == uid) {
            teacher->SetCameraState(state);
            _RaiseCommand(UICMD_TEACHER_CAMERA_STATE, uid);
            return;
        }
        StudentPtr student = room->FindStudentByUid(uid);
        if (student) {
            student->SetCameraState(state);
            _RaiseCommand(UICMD_STUDENT_CAMERA_STATE, uid);
            GLog::InfoLogFmt("------ HandleCameraState() -> Found student (uid=%d) isCameraOpned=%d", uid,
                             state == kDeviceOpen ? 1 : 0);
        } else {
            GLog::InfoLogFmt("------ HandleCameraState() -> Did not found student (uid=%d)  isCameraOpned=%d", uid,
                             state == kDeviceOpen ? 1 : 0);
        }
        return;
    }
    StudentPtr student = room->FindStudentByUid(uid);
    if (student) {
        StudentPtr self = room->GetSelfStudent();
        // A message does not overwrite the state of this client's own student. The branch for the
        // teacher's client has no such exception for the teacher.
        if (self && self->GetUid() == uid)
            return;
        student->SetCameraState(state);
        _RaiseCommand(UICMD_STUDENT_CAMERA_STATE, uid);
        return;
    }
    if (teacher && teacher->GetUid() == uid) {
        teacher->SetCameraState(state);
        _RaiseCommand(UICMD_TEACHER_CAMERA_STATE, uid);
        GLog::InfoLogFmt("---------tacher HandleCameraState: ismicopned=%d, iscameraopend=%d",
                         teacher->IsMicphoneOpen() ? 1 : 0, teacher->IsCameraOpen() ? 1 : 0);
    }
}

// Unlike HandleCameraState, this tries the students before the teacher in both roles, so the
// teacher is reached only when no student has the uid. An unknown uid is passed over without a log
// line.
void CRtmHandleMessageMgr::HandleMicphoneState(int uid, int state)
{
    CRoomModel* room = _GetRoomModel();
    if (!room)
        return;
    TeacherPtr teacher = room->GetTeacher();
    StudentPtr student = room->FindStudentByUid(uid);
    if (_GetIdentity() == kIdentityTeacher) {
        if (student) {
            student->SetMicphoneState(state);
            _RaiseCommand(UICMD_STUDENT_MICPHONE_STATE, uid);
        } else if (teacher && teacher->GetUid() == uid) {
            teacher->SetMicphoneState(state);
            _RaiseCommand(UICMD_TEACHER_MICPHONE_STATE, uid);
        }
        return;
    }
    if (student) {
        StudentPtr self = room->GetSelfStudent();
        if (self && self->GetUid() == uid)
            return;
        student->SetMicphoneState(state);
        _RaiseCommand(UICMD_STUDENT_MICPHONE_STATE, uid);
        return;
    }
    if (teacher && teacher->GetUid() == uid) {
        teacher->SetMicphoneState(state);
        _RaiseCommand(UICMD_TEACHER_MICPHONE_STATE, uid);
        GLog::InfoLogFmt("---------tacher HandleMicphoneState: ismicopned=%d, iscameraopend=%d",
                         teacher->IsMicphoneOpen() ? 1 : 0, teacher->IsCameraOpen() ? 1 : 0);
    }
}

bool CRtmHandleMessageMgr::_OnControlCourse(const cJSON* message)
{
    const cJSON* params = FindKey(message, "cmdParam");
    if (!params || !FindKey(params, "action"))
        return false;
    CRoomModel* room = _GetRoomModel();
    if (!room)
        return false;
    const bool started = IsFlagOn(params, "action");
    // Set before either command is raised, so a handler that asks the room finds the new class
    // state.
    room->SetClassStarted(started);
    if (started) {
        // Only a start touches the teacher's in-class flag; a finish leaves it as it is.
        TeacherPtr teacher = room->GetTeacher();
        if (teacher)
            teacher->SetInClass(true);
        _RaiseCommand(UICMD_CLASS_STARTED, 0);
    } else {
        _RaiseCommand(UICMD_CLASS_FINISHED, 0);
    }
    return true;
}

bool CRtmHandleMessageMgr::_OnNotifyUserLogin(const cJSON* message)
{
    const uint32_t uid = ReadUidKey(message, "UID");
    if (uid == 0)
        return false;
    // The cast through int32_t gives the signed form in which the room model's uids are compared:
    // 3000000000 becomes -1294967296. A direct cast would keep 3000000000 where INT_PTR has 64
    // bits.
    _RaiseCommand(UICMD_STUDENT_ENTERED, static_cast<INT_PTR>(static_cast<int32_t>(uid)));
    return true;
}

// Nothing changes here, but the true result makes OnMessage report the message as acted on.
bool CRtmHandleMessageMgr::_OnNotifyUserLogoff(const cJSON*) { return true; }

// Accepted in the same way as a logoff: the type is known, the result is true, and no reply is
// queued from here.
bool CRtmHandleMessageMgr::_OnReportInfoRequest(const cJSON*) { return true; }
