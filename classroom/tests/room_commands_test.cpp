// The room commands' dispatch to the classroom window and the ownership of
// the records that travel as a command's parameter.
//
// This program replaces the global allocation functions: while a test
// tracks the calling thread, every allocation made on it is remembered and
// every release checked, so a record that is leaked or freed twice shows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "classroom/model/room_model.h"
#include "classroom/room/room_commands.h"
#include "classroom/tests/fake_room_context.h"
#include "classroom/tests/support/room_test_support.h"

namespace {

// ---- allocation tracking (one thread, fixed storage: the tracker itself
// never allocates)

const int kMaxTracked = 4096;

struct SAllocTracker {
    DWORD thread = 0;
    void* live[kMaxTracked];
    int liveCount = 0;
    // Freed while tracking; released for real only when tracking ends, so
    // an address cannot come back and hide a second release.
    void* freed[kMaxTracked];
    int freedCount = 0;
    int doubleFrees = 0;
    int overflow = 0;
};

SAllocTracker g_tracker;

bool IsTrackedThread() { return g_tracker.thread != 0 && g_tracker.thread == GetCurrentThreadId(); }

int FindIn(void* const* list, int count, void* p)
{
    for (int i = 0; i < count; ++i)
        if (list[i] == p)
            return i;
    return -1;
}

void* TrackedAlloc(size_t size)
{
    void* p = std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    if (IsTrackedThread()) {
        if (g_tracker.liveCount < kMaxTracked)
            g_tracker.live[g_tracker.liveCount++] = p;
        else
            ++g_tracker.overflow;
    }
    return p;
}

void TrackedFree(void* p)
{
    if (!p)
        return;
    if (IsTrackedThread()) {
        const int at = FindIn(g_tracker.live, g_tracker.liveCount, p);
        if (at >= 0) {
            g_tracker.live[at] = g_tracker.live[--g_tracker.liveCount];
            if (g_tracker.freedCount < kMaxTracked) {
                g_tracker.freed[g_tracker.freedCount++] = p;
                return;  // released when tracking ends
            }
            ++g_tracker.overflow;
        } else if (FindIn(g_tracker.freed, g_tracker.freedCount, p) >= 0) {
            ++g_tracker.doubleFrees;
            return;
        }
    }
    std::free(p);
}

// Tracks the allocations of the calling thread while it lives.
class CTrackScope {
public:
    CTrackScope()
    {
        g_tracker.liveCount = 0;
        g_tracker.freedCount = 0;
        g_tracker.doubleFrees = 0;
        g_tracker.overflow = 0;
        g_tracker.thread = GetCurrentThreadId();
    }
    ~CTrackScope() { Stop(); }
    void Stop()
    {
        if (!g_tracker.thread)
            return;
        g_tracker.thread = 0;
        for (int i = 0; i < g_tracker.freedCount; ++i)
            std::free(g_tracker.freed[i]);
        g_tracker.freedCount = 0;
    }
    int Live() const { return g_tracker.liveCount; }
    int DoubleFrees() const { return g_tracker.doubleFrees; }
    int Overflow() const { return g_tracker.overflow; }
};

}  // namespace

void* operator new(size_t size) { return TrackedAlloc(size); }
void* operator new[](size_t size) { return TrackedAlloc(size); }
void operator delete(void* p) noexcept { TrackedFree(p); }
void operator delete[](void* p) noexcept { TrackedFree(p); }
void operator delete(void* p, size_t) noexcept { TrackedFree(p); }
void operator delete[](void* p, size_t) noexcept { TrackedFree(p); }

namespace {

using roomtest::CRecordingLiveWindow;
using roomtest::SWindowEvent;

// The room commands with their post and send reachable from the tests.
class CTestRoomUILogic : public CRoomUILogic {
public:
    using CRoomUILogic::_PostUIEvent;
    using CRoomUILogic::_SendUIEvent;
};

// ---- dispatch

TEST(RoomCommandsDispatch, CommandsForTheWindowArriveWithTheirIdAndParameter)
{
    struct SCase {
        unsigned raised;
        INT_PTR param;
        bool sent;
        unsigned arrives;
        INT_PTR arrivesWith;
    };
    const SCase cases[] = {
        {UICMD_ALL_RTC_JOINED, 9, false, UICMD_START_UPDATE_CLASSROOM, 0},  // never as 51
        {UICMD_UPDATE_TEACHER_VIDEO, 1001, false, UICMD_UPDATE_TEACHER_VIDEO, 0},
        {UICMD_STU_SHARE_CHANGED, 6002, false, UICMD_STU_SHARE_CHANGED, 0},
        {UICMD_UPDATE_STUDENT_VIDEO, 2001, false, UICMD_UPDATE_STUDENT_VIDEO, 2001},
        {UICMD_POST_TO_WINDOW, -5, false, UICMD_POST_TO_WINDOW, -5},
        {UICMD_SEND_TO_WINDOW_A, 77, true, UICMD_SEND_TO_WINDOW_A, 77},
        {UICMD_SEND_TO_WINDOW_B, 78, true, UICMD_SEND_TO_WINDOW_B, 78},
        {UICMD_LOCAL_RECORDING, 1, false, UICMD_LOCAL_RECORDING, 0},
        {UICMD_CLASS_MODE_CHANGED, 3, false, UICMD_CLASS_MODE_CHANGED, 0},
        {UICMD_STU_SHARE_VIDEO_CHANGED, 4, false, UICMD_STU_SHARE_VIDEO_CHANGED, 0},
        {UICMD_UPDATE_SHOW_HIGHMETER, 5, false, UICMD_UPDATE_SHOW_HIGHMETER, 0},
    };
    // A pointer-sized parameter keeps its upper half on the 64-bit build.
    const INT_PTR wide = static_cast<INT_PTR>(sizeof(INT_PTR) > 4 ? (INT_PTR(1) << 40) + 7 : 0x7fff0007);
    CRecordingLiveWindow window;
    CRoomUILogic commands;
    commands.SetLiveDlg(&window);
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.raised);
        window.Clear();
        EXPECT_EQ(0, commands.OnCommand(c.raised, c.param));
        const std::vector<SWindowEvent> events = window.Events();
        ASSERT_EQ(1u, events.size());
        EXPECT_EQ(c.sent, events[0].sent);
        EXPECT_EQ(c.arrives, events[0].id);
        EXPECT_EQ(c.arrivesWith, events[0].param);
        EXPECT_EQ(GetCurrentThreadId(), events[0].threadId);
    }
    window.Clear();
    commands.OnCommand(UICMD_POST_TO_WINDOW, wide);
    ASSERT_EQ(1u, window.Events().size());
    EXPECT_EQ(wide, window.Events()[0].param);
    commands.SetLiveDlg(nullptr);
}

TEST(RoomCommandsDispatch, IdsWithoutAnEntryAndTheEmptyEntryDoNothing)
{
    std::vector<unsigned> ids = {0,  1,  14, 15, 18,  21,  22,  25,  27,  33,  35,  45,  48,
                                 49, 50, 53, 54, 55,  56,  57,  65,  66,  72,  74,  77,  79,
                                 82, 83, 86, 88, 101, 106, 116, 117, 121, 124, 125, 200, 0xffffffffu};
    CRecordingLiveWindow window;
    window.SetHwnd(reinterpret_cast<HWND>(INT_PTR(0x1234)));
    CRoomUILogic commands;
    commands.SetLiveDlg(&window);
    for (unsigned id : ids) {
        SCOPED_TRACE(id);
        EXPECT_EQ(0, commands.OnCommand(id, 0x55));
    }
    EXPECT_TRUE(window.Events().empty());
    EXPECT_EQ(reinterpret_cast<HWND>(INT_PTR(0x1234)), commands.GetLiveDlg());
    EXPECT_EQ(100, commands.GetWindowScale());
    commands.SetLiveDlg(nullptr);
}

TEST(RoomCommandsDispatch, WithoutAWindowNothingArrivesAndNothingFails)
{
    CRecordingLiveWindow window;
    CTestRoomUILogic commands;
    EXPECT_EQ(nullptr, commands.GetLiveDlg());
    EXPECT_EQ(100, commands.GetWindowScale());
    for (unsigned id : {16u, 17u, 19u, 26u, 34u, 51u, 67u, 100u, 107u, 118u})
        EXPECT_EQ(0, commands.OnCommand(id, 1));
    EXPECT_FALSE(commands._PostUIEvent(UICMD_UPDATE_LAYOUT, 0));
    commands.ShowToast(L"no window");
    commands.ShowError(L"id", L"no window");
    // Hooked and unhooked again: the window sees nothing of the above.
    commands.SetLiveDlg(&window);
    commands.SetLiveDlg(nullptr);
    commands.OnCommand(UICMD_ALL_RTC_JOINED, 0);
    EXPECT_TRUE(window.Events().empty());
}

TEST(RoomCommandsDispatch, NoticesCarryTheirTextsAndKinds)
{
    CRecordingLiveWindow window;
    CRoomUILogic commands;
    commands.SetLiveDlg(&window);
    commands.ShowToast(L"Ann entered the classroom");
    commands.HideMessage(L"retrying");
    commands._ShowErrorMessage(L"student_sharescreen_failed", L"could not share");
    commands.ShowError(L"enter_classroom_failed", L"network error");
    const std::vector<SWindowEvent> events = window.Events();
    ASSERT_EQ(4u, events.size());
    EXPECT_EQ(UICMD_SHOW_TOAST, events[0].id);
    EXPECT_FALSE(events[0].sent);
    EXPECT_EQ(L"Ann entered the classroom", events[0].text);
    EXPECT_EQ(UICMD_HIDE_MESSAGE, events[1].id);
    EXPECT_EQ(L"retrying", events[1].text);
    EXPECT_EQ(UICMD_SHOW_ERROR, events[2].id);
    EXPECT_FALSE(events[2].sent);
    EXPECT_EQ(L"student_sharescreen_failed", events[2].errorId);
    EXPECT_EQ(L"could not share", events[2].text);
    EXPECT_EQ(UICMD_SHOW_FATAL_ERROR, events[3].id);
    EXPECT_TRUE(events[3].sent);  // the caller waits until the window handled it
    EXPECT_EQ(L"enter_classroom_failed", events[3].errorId);
    EXPECT_EQ(L"network error", events[3].text);
    commands.SetLiveDlg(nullptr);
}

// ---- the room context

ClassUserInfo SampleUser(int uid, const wchar_t* name)
{
    ClassUserInfo user;
    user.uid = uid;
    user.name = name;
    return user;
}

// The commands read the room and the identity through the room context: a
// small fake stands in for the controller. A teacher's start and finish only
// reach the window; a student's also refresh the layout, and the finish takes
// back the student's own camera and microphone allowances first.
TEST(RoomCommandsOnAFakeContext, ClassStartAndFinishFollowTheIdentity)
{
    struct SCase {
        const char* name;
        int identity;
        unsigned command;
        std::vector<unsigned> lastPosted;
        bool allowedAfter;
    } cases[] = {
        {"teacher starts", 1, UICMD_CLASS_STARTED, {UICMD_CLASS_STARTED}, true},
        {"student starts", 0, UICMD_CLASS_STARTED, {UICMD_CLASS_STARTED, UICMD_UPDATE_LAYOUT}, true},
        {"teacher finishes", 1, UICMD_CLASS_FINISHED, {UICMD_CLASS_FINISHED}, true},
        {"student finishes", 0, UICMD_CLASS_FINISHED, {UICMD_UPDATE_LAYOUT, UICMD_CLASS_FINISHED}, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CRoomModel room;
        room.SetUid(2001);
        room.CreateTeacher(SampleUser(1001, L"Teacher"));
        room.AddStudent(SampleUser(2001, L"Ann"));
        ASSERT_TRUE(room.GetSelfStudent());
        room.GetSelfStudent()->SetCameraEnabled(true);
        room.GetSelfStudent()->SetMicphoneEnabled(true);
        CRecordingLiveWindow window;
        CRoomUILogic commands;
        commands.SetLiveDlg(&window);
        auto context = std::make_shared<CFakeRoomContext>();
        context->room = &room;
        context->commands = &commands;
        context->identity = c.identity;
        CRoomContextScope registered(context);

        commands.OnCommand(c.command, 0);
        std::vector<unsigned> posted;
        for (const SWindowEvent& event : window.Events())
            posted.push_back(event.id);
        ASSERT_GE(posted.size(), c.lastPosted.size());
        EXPECT_EQ(c.lastPosted, std::vector<unsigned>(posted.end() - c.lastPosted.size(), posted.end()));
        EXPECT_EQ(c.allowedAfter, room.GetSelfStudent()->IsCameraEnabled());
        EXPECT_EQ(c.allowedAfter, room.GetSelfStudent()->IsMicphoneEnabled());
        commands.SetLiveDlg(nullptr);
    }
}

// ---- ownership

// A window that takes records as the classroom window does (it frees them)
// or refuses every post; it allocates nothing.
class CTakingWindow : public ILiveWindow {
public:
    HWND GetHwnd() override { return nullptr; }
    int GetScale() override { return 100; }
    bool PostEvent(unsigned id, INT_PTR param) override
    {
        if (refuse)
            return false;
        _Take(id, param);
        ++posts;
        return true;
    }
    void SendEvent(unsigned id, INT_PTR param) override
    {
        _Take(id, param);
        ++sends;
    }

    bool refuse = false;
    int posts = 0;
    int sends = 0;

private:
    static void _Take(unsigned id, INT_PTR param)
    {
        switch (id) {
        case UICMD_SHOW_TOAST:
            delete reinterpret_cast<ToastInfo*>(param);
            break;
        case UICMD_SHOW_ERROR:
        case UICMD_SHOW_FATAL_ERROR:
            delete reinterpret_cast<_ErrorShowData*>(param);
            break;
        case UICMD_HIDE_MESSAGE:
            delete reinterpret_cast<std::wstring*>(param);
            break;
        default:
            break;
        }
    }
};

// Guards the fault of records leaked when the window refuses a post or is
// not there, and of records freed both by the window and by the poster.
TEST(RoomCommandsOwnership, EveryRecordIsFreedExactlyOnce)
{
    // Texts longer than any short-string buffer, so they own memory too.
    const std::wstring longText(100, L'x');
    typedef void (*Raise)(CRoomUILogic&, const std::wstring&);
    struct SCase {
        const char* name;
        Raise raise;
    };
    const SCase cases[] = {
        {"ShowToast", [](CRoomUILogic& c, const std::wstring& t) { c.ShowToast(t); }},
        {"52 with a record",
         [](CRoomUILogic& c, const std::wstring& t) {
             ToastInfo* toast = new ToastInfo;
             toast->text = t;
             c.OnCommand(UICMD_SHOW_TOAST, reinterpret_cast<INT_PTR>(toast));
         }},
        {"HideMessage", [](CRoomUILogic& c, const std::wstring& t) { c.HideMessage(t); }},
        {"_ShowErrorMessage", [](CRoomUILogic& c, const std::wstring& t) { c._ShowErrorMessage(t, t); }},
        {"ShowError", [](CRoomUILogic& c, const std::wstring& t) { c.ShowError(t, t); }},
        {"23",
         [](CRoomUILogic& c, const std::wstring&) {
             c.OnCommand(UICMD_SHARE_SCREEN, reinterpret_cast<INT_PTR>(new _ShareScrrenData));
         }},
        {"46",
         [](CRoomUILogic& c, const std::wstring&) {
             c.OnCommand(UICMD_SHARE_SCREEN_2, reinterpret_cast<INT_PTR>(new _ShareScrrenData));
         }},
        {"47",
         [](CRoomUILogic& c, const std::wstring&) {
             c.OnCommand(UICMD_SHARE_SCREEN_3, reinterpret_cast<INT_PTR>(new _ShareScrrenData));
         }},
    };
    enum EWindow { kAccepting, kRefusing, kNone };
    CRoomUILogic commands;
    CTakingWindow window;
    // Once untracked, so that what the first call sets up for good (log
    // file, statics) is not counted.
    for (const SCase& c : cases)
        c.raise(commands, longText);
    for (EWindow which : {kAccepting, kRefusing, kNone}) {
        window.refuse = which == kRefusing;
        commands.SetLiveDlg(which == kNone ? nullptr : &window);
        for (const SCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " window=" + std::to_string(which));
            CTrackScope track;
            c.raise(commands, longText);
            const int live = track.Live();
            const int doubles = track.DoubleFrees();
            const int overflow = track.Overflow();
            track.Stop();
            EXPECT_EQ(0, live);
            EXPECT_EQ(0, doubles);
            EXPECT_EQ(0, overflow);
        }
    }
    commands.SetLiveDlg(nullptr);
    EXPECT_GT(window.posts, 0);
    EXPECT_GT(window.sends, 0);
}

}  // namespace
