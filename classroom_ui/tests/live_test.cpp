// The live window in-process with the real controller and the sample class:
// its command transport (order, sends, hostile messages from another
// process, who frees the records), its command table with spy regions in the
// real layer layouts, the start timer and the exit.
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "classroom/model/layout_info.h"
#include "classroom/room/room_texts.h"
#include "common/system_utils.h"
#include "classroom_ui/tests/live_fixture.h"
#include "platform/glog/glog_test_hooks.h"
#include "tests/support/peer_process.h"

// ---- records watched through the program's allocation functions

namespace {

// Addresses whose frees are counted; a watched block is never given back
// (a second delete of it is then seen, not a crash).
struct SWatched {
    const void* p;
    int frees;
};
const int kMaxWatched = 256;
SWatched g_watched[kMaxWatched];
int g_watchedCount = 0;
std::mutex& WatchLock()
{
    static std::mutex lock;
    return lock;
}

bool CountIfWatched(void* p)
{
    std::lock_guard<std::mutex> hold(WatchLock());
    for (int i = 0; i < g_watchedCount; ++i)
        if (g_watched[i].p == p) {
            ++g_watched[i].frees;
            return true;
        }
    return false;
}

}  // namespace

void* operator new(size_t size)
{
    void* p = std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    return p;
}
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* p) noexcept
{
    if (p && !CountIfWatched(p))
        std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, size_t) noexcept { operator delete(p); }
void operator delete[](void* p, size_t) noexcept { operator delete(p); }

namespace {

using livetest::CLiveTest;
using livetest::CTestLiveDlg;
using livetest::NamesThatGot;
using livetest::SpyCalls;

template <class T>
T* Watch(T* record)
{
    std::lock_guard<std::mutex> hold(WatchLock());
    if (g_watchedCount < kMaxWatched)
        g_watched[g_watchedCount++] = SWatched{record, 0};
    return record;
}

int Frees(const void* record)
{
    std::lock_guard<std::mutex> hold(WatchLock());
    for (int i = 0; i < g_watchedCount; ++i)
        if (g_watched[i].p == record)
            return g_watched[i].frees;
    return -1;
}

// A new record of the command's kind, watched.
INT_PTR NewRecord(unsigned id)
{
    switch (id) {
    case UICMD_SHOW_TOAST: {
        ToastInfo* toast = Watch(new ToastInfo);
        toast->text = L"toast";
        return reinterpret_cast<INT_PTR>(toast);
    }
    case UICMD_SHOW_ERROR:
    case UICMD_SHOW_FATAL_ERROR: {
        _ErrorShowData* error = Watch(new _ErrorShowData);
        error->kind = id == UICMD_SHOW_ERROR ? 0 : 1;
        error->message = L"message";
        return reinterpret_cast<INT_PTR>(error);
    }
    default:
        return reinterpret_cast<INT_PTR>(Watch(new std::wstring(L"hide")));
    }
}

// Real-window layer, control layer (start class last: the sample class's
// status is 0), top layer.
const std::vector<std::wstring> kAllOrder = {
    L"top_realwnd",        L"teacher_realwnd", L"right_realwnd",       L"web_realwnd",     L"remotevideo_realwnd",
    L"camera2_realwnd",    L"camera3_realwnd", L"occupation_realwnd",  L"plugin_realwnd",  L"top_ctrlwnd",
    L"teacher_ctrlwnd",    L"right_ctrlwnd",   L"remotevideo_ctrlwnd", L"camera2_ctrlwnd", L"occupation_ctrlwnd",
    L"startclass_ctrlwnd", L"plugin_ctrlwnd",
};

// A window titled as Hubvane's main window that counts the 1030 it gets.
class CHubWindow : public SOUI::SHostWnd {
public:
    std::vector<WPARAM> quits;
    BEGIN_MSG_MAP_EX(CHubWindow)
    MESSAGE_HANDLER_EX(CLiveDlg::UM_MAIN_LIVE_QUIT, OnQuit)
    CHAIN_MSG_MAP(SOUI::SHostWnd)
    END_MSG_MAP()
    LRESULT OnQuit(UINT, WPARAM wp, LPARAM)
    {
        quits.push_back(wp);
        return 0;
    }
};

class LiveTransportTest : public CLiveTest {};
class LiveCommandTest : public CLiveTest {};
class LiveExitTest : public CLiveTest {
protected:
    void SetUp() override
    {
        CLiveTest::SetUp();
        m_hub.Attach(new CHubWindow);
        m_hub->Create(nullptr, WS_POPUP, 0, 0, 0, 10, 10);
        m_hub->SetWindowText(L"QMZ_CLASS_MAIN");
    }
    void TearDown() override
    {
        if (m_hub->IsWindow())
            m_hub->DestroyWindow();
        CLiveTest::TearDown();
    }
    SOUI::SAutoRefPtr<CHubWindow> m_hub;
};

}  // namespace

// ---- transport

// Posts from several workers run on the UI thread, each worker's in the
// order it posted them; a send from a worker returns only after its command
// ran.
TEST_F(LiveTransportTest, PostsKeepEachThreadsOrderAndSendsWaitForTheirCommand)
{
    MakeController(0);
    CTestLiveDlg* dlg = MakeWindow();
    const int kThreads = 4, kPosts = 40;
    std::vector<std::thread> workers;
    std::atomic<int> refused{0};
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < kPosts; ++i)
                if (!dlg->PostEvent(UICMD_POST_TO_WINDOW, t * 1000 + i))
                    ++refused;
        });
    ASSERT_TRUE(Pump([&] { return dlg->CountRan(UICMD_POST_TO_WINDOW) == size_t(kThreads * kPosts); }));
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(0, refused.load());
    std::vector<int> next(kThreads, 0);
    for (const auto& r : dlg->ran) {
        if (r.id != UICMD_POST_TO_WINDOW)
            continue;
        EXPECT_EQ(GetCurrentThreadId(), r.thread);
        const int t = int(r.param / 1000);
        EXPECT_EQ(next[t], int(r.param % 1000)) << "thread " << t;
        next[t] = int(r.param % 1000) + 1;
    }

    std::atomic<bool> returned{false};
    size_t ranWhenReturned = 0;
    std::thread sender([&] {
        dlg->SendEvent(UICMD_SEND_TO_WINDOW_A, 7);
        returned = true;
    });
    ASSERT_TRUE(Pump([&] {
        if (returned && !ranWhenReturned)
            ranWhenReturned = dlg->CountRan(UICMD_SEND_TO_WINDOW_A) + 1;
        return returned.load();
    }));
    sender.join();
    EXPECT_EQ(2u, ranWhenReturned) << "the command ran once before the send returned";
    EXPECT_EQ(0u, dlg->QueuedCommandCount());
}

// Records of 52, 55, 56 and 57: a post the window accepted is freed by it
// exactly once (shown, unshowable before the class room, still queued when
// the window goes, arriving during the exit); a refused post stays the
// poster's; a 57 sent to a window that went is freed by the window.
TEST_F(LiveTransportTest, RecordsAreFreedExactlyOnceByTheirOwner)
{
    MakeController(1);
    CTestLiveDlg* dlg = MakeWindow();
    const unsigned kinds[] = {UICMD_SHOW_TOAST, UICMD_SHOW_ERROR, UICMD_HIDE_MESSAGE};

    std::vector<INT_PTR> accepted;
    for (unsigned id : kinds) {  // before 50: no layers yet
        INT_PTR record = NewRecord(id);
        ASSERT_TRUE(dlg->PostEvent(id, record));
        accepted.push_back(record);
    }
    ASSERT_TRUE(Pump([&] { return Frees(reinterpret_cast<void*>(accepted.back())) == 1; }));

    // queued behind 61: the exit takes the window away with them
    std::vector<INT_PTR> queued;
    ASSERT_TRUE(dlg->PostEvent(UICMD_CLASS_FINISHED, 0));
    for (unsigned id : kinds) {
        INT_PTR record = NewRecord(id);
        ASSERT_TRUE(dlg->PostEvent(id, record));
        queued.push_back(record);
    }
    ASSERT_TRUE(Pump([&] { return !dlg->IsWindow(); }));

    // after the window went: refused, the poster keeps it
    INT_PTR refused = NewRecord(UICMD_SHOW_TOAST);
    EXPECT_FALSE(dlg->PostEvent(UICMD_SHOW_TOAST, refused));
    // a 57 sent from a worker to the window that went
    INT_PTR fatal = NewRecord(UICMD_SHOW_FATAL_ERROR);
    std::thread([&] { dlg->SendEvent(UICMD_SHOW_FATAL_ERROR, fatal); }).join();

    PumpFor(100);
    for (INT_PTR r : accepted)
        EXPECT_EQ(1, Frees(reinterpret_cast<void*>(r)));
    for (INT_PTR r : queued)
        EXPECT_EQ(1, Frees(reinterpret_cast<void*>(r)));
    EXPECT_EQ(0, Frees(reinterpret_cast<void*>(refused)));
    EXPECT_EQ(1, Frees(reinterpret_cast<void*>(fatal)));
    EXPECT_EQ(0u, dlg->CountRan(UICMD_SHOW_FATAL_ERROR));
    FreeCommandRecord(UICMD_SHOW_TOAST, refused);
}

// A 57 sent from a worker is shown and freed once; the window is then
// blocked: "btn_close" does nothing, the fatal box's confirm ends the class.
TEST_F(LiveExitTest, FatalErrorBlocksClosingUntilItsBoxIsConfirmed)
{
    MakeController(0);
    CTestLiveDlg* dlg = MakeWindow();
    EnterClassRoom(dlg);
    INT_PTR fatal = NewRecord(UICMD_SHOW_FATAL_ERROR);
    std::thread([&] { dlg->SendEvent(UICMD_SHOW_FATAL_ERROR, fatal); }).detach();
    ASSERT_TRUE(Pump([&] { return Frees(reinterpret_cast<void*>(fatal)) == 1; }));
    ASSERT_NE(nullptr, dlg->GetFatalBox());
    EXPECT_TRUE(dlg->GetFatalBox()->IsWindowVisible());
    EXPECT_FALSE(dlg->CanClose());

    EXPECT_TRUE(SOUI::testhooks::ClickByName(*dlg, L"btn_close"));
    PumpFor(200);
    EXPECT_TRUE(dlg->IsWindow()) << "closing is blocked";
    EXPECT_TRUE(m_hub->quits.empty());

    EXPECT_TRUE(SOUI::testhooks::ClickByName(*dlg->GetFatalBox(), L"btn_confirm"));
    ASSERT_TRUE(Pump([&] { return !dlg->IsWindow(); }));
    ASSERT_TRUE(Pump([&] { return !m_hub->quits.empty(); }));
    EXPECT_EQ(std::vector<WPARAM>{0}, m_hub->quits);
}

// Messages 1025 to 1027 from another process, posted and sent with garbage
// and with the address of a live record, run and free nothing.
TEST_F(LiveTransportTest, WakeUpsFromAnotherProcessDoNothing)
{
    MakeController(0);
    CTestLiveDlg* dlg = MakeWindow();
    INT_PTR record = NewRecord(UICMD_SHOW_TOAST);
    wchar_t hex[32];
    swprintf(hex, 32, L"%llx", static_cast<unsigned long long>(record));
    // the poker's sends need this thread to take them
    const DWORD code = vanetest::RunProgramPumping(vanetest::ProgramFolder() + L"live_poker.exe",
                                                   std::to_wstring(GetCurrentProcessId()) + L" " + hex, 60000);
    ASSERT_NE(~0u, code) << "the poker did not start or did not end";
    EXPECT_EQ(0u, code) << "the poker reached the window";
    PumpFor(100);
    EXPECT_TRUE(dlg->ran.empty());
    EXPECT_EQ(0, Frees(reinterpret_cast<void*>(record)));
    EXPECT_TRUE(dlg->IsWindow());
    FreeCommandRecord(UICMD_SHOW_TOAST, record);
}

// ---- the command table

// Before 50 the window knows no layer: 0 forwards nothing but still sets the
// status text.
TEST_F(LiveCommandTest, RefreshBeforeTheClassRoomOnlySetsTheStatusText)
{
    CRoomModel* room = MakeController(1);
    room->SetClassMode(0);
    room->SetClassSubMode(3);
    CTestLiveDlg* dlg = MakeWindow();
    dlg->OnEvent(UICMD_UPDATE_LAYOUT, 0);
    EXPECT_TRUE(SpyCalls().empty());
    SOUI::SWindow* status = dlg->FindChildByName(L"text_class_status_toast");
    ASSERT_NE(nullptr, status);
    EXPECT_EQ(roomflow::ResourceText(L"@string/live_class_toast_live_broadcast"), status->GetWindowText().str());
}

// 67 posted from a worker: the recording marks change first, then the command
// reaches the real-window layer's regions, the control layer's and the top
// layer's, in this order. The window's own ids never reach a region.
TEST_F(LiveCommandTest, ForwardingOrderAndTheWindowsOwnIds)
{
    CRoomModel* room = MakeController(1);
    CTestLiveDlg* dlg = MakeWindow();
    EnterClassRoom(dlg);
    ASSERT_NE(nullptr, dlg->GetRealWndLayer());
    ASSERT_NE(nullptr, dlg->GetCtrlLayer());
    ASSERT_NE(nullptr, dlg->GetTopLayer());

    room->SetRecordingStatus(3);
    room->SetLocalRecording(true);
    bool animatedFirst = false;
    livetest::OnSpyCall() = [&](const livetest::SSpyCall& call) {
        if (call.id == UICMD_LOCAL_RECORDING && SpyCalls().empty()) {
            SOUI::SWindow* ani = dlg->FindChildByName(L"ani_record");
            animatedFirst = ani && ani->IsVisible();
        }
    };
    std::thread([&] { EXPECT_TRUE(dlg->PostEvent(UICMD_LOCAL_RECORDING, 0)); }).join();
    ASSERT_TRUE(Pump([&] { return NamesThatGot(UICMD_LOCAL_RECORDING).size() == kAllOrder.size(); }));
    EXPECT_EQ(kAllOrder, NamesThatGot(UICMD_LOCAL_RECORDING));
    EXPECT_TRUE(animatedFirst);

    SpyCalls().clear();
    dlg->OnEvent(UICMD_START_UPDATE_CLASSROOM, 0);
    dlg->OnEvent(UICMD_SHOW_ERROR, NewRecord(UICMD_SHOW_ERROR));
    dlg->OnEvent(UICMD_HIDE_MESSAGE, NewRecord(UICMD_HIDE_MESSAGE));
    dlg->OnEvent(UICMD_SHOW_TOAST, NewRecord(UICMD_SHOW_TOAST));
    EXPECT_TRUE(SpyCalls().empty());
    dlg->OnEvent(UICMD_CLASS_STARTED, 0);
    EXPECT_EQ(kAllOrder, NamesThatGot(UICMD_CLASS_STARTED));
}

// A second 50 sets nothing up again: the same layers stay.
TEST_F(LiveCommandTest, ClassRoomIsSetUpOnce)
{
    MakeController(0);
    CTestLiveDlg* dlg = MakeWindow();
    EnterClassRoom(dlg);
    CCtrlWndLayer* ctrl = dlg->GetCtrlLayer();
    CTopWndLayer* top = dlg->GetTopLayer();
    dlg->OnEvent(UICMD_START_UPDATE_CLASSROOM, 0);
    EXPECT_EQ(ctrl, dlg->GetCtrlLayer());
    EXPECT_EQ(top, dlg->GetTopLayer());
    EXPECT_TRUE(SpyCalls().empty());
    EXPECT_TRUE(dlg->FindChildByName(L"wnd_selfclient")->IsVisible(TRUE));
    EXPECT_FALSE(dlg->FindChildByName(L"wnd_classloading")->IsVisible(TRUE));
}

// A teacher entering a class of status 1 starts it by itself once, about 2 s
// after the class room was set up; status 0 or a student: never.
TEST_F(LiveCommandTest, StartTimerRaisesOneStartForATeacherOfAClassDueOnly)
{
    struct {
        int identity;
        int status;
        size_t starts;
    } cases[] = {{1, 1, 1}, {1, 0, 0}, {0, 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "identity " << c.identity << " status " << c.status);
        CRoomModel* room = MakeController(c.identity);
        room->SetClassRoomStatus(c.status);
        CTestLiveDlg* dlg = MakeWindow();
        GLogTest::StartCapture();
        const DWORD start = GetTickCount();
        EnterClassRoom(dlg);
        size_t seen = 0;
        auto starts = [&seen] {
            for (const std::string& line : GLogTest::TakeCaptured())
                seen += line == ">>> OnStartClass";
            return seen;
        };
        size_t counted = 0;
        if (c.starts) {
            ASSERT_TRUE(Pump([&] {
                counted = starts();
                return counted > 0;
            }));
            EXPECT_GE(GetTickCount() - start, 1900u);
        }
        PumpFor(2600);  // a second timer tick would come within this
        GLogTest::StopCapture();
        EXPECT_EQ(c.starts, starts()) << "starts counted since this case began";
        TearDown();
        SetUp();
    }
}

// ---- exit

// 61 leaves without a question, once, also when it comes twice; Hubvane's
// window hears 1030 with exit code 0 once and the window is gone.
TEST_F(LiveExitTest, ClassFinishedExitsOnceWithoutAQuestion)
{
    MakeController(0);
    CTestLiveDlg* dlg = MakeWindow();
    EnterClassRoom(dlg);
    GLogTest::StartCapture();
    ASSERT_TRUE(dlg->PostEvent(UICMD_CLASS_FINISHED, 0));
    ASSERT_TRUE(dlg->PostEvent(UICMD_CLASS_FINISHED, 0));
    ASSERT_TRUE(Pump([&] { return !dlg->IsWindow(); }));
    ASSERT_TRUE(Pump([&] { return !m_hub->quits.empty(); }));
    PumpFor(200);
    EXPECT_EQ(std::vector<WPARAM>{0}, m_hub->quits);
    EXPECT_FALSE(dlg->PostEvent(UICMD_CLASS_FINISHED, 0));
    size_t exits = 0;
    for (const std::string& line : GLogTest::TakeCaptured())
        exits += line.find(">>> CLiveDlg::ExitRoom") != std::string::npos;
    GLogTest::StopCapture();
    EXPECT_EQ(1u, exits);
}

// WM_CLOSE asks first: Cancel keeps the class, OK leaves it; a 61 that
// arrives while the question is open leaves once, and the answer then
// changes nothing.
TEST_F(LiveExitTest, CloseAsksAndExitsOnce)
{
    MakeController(0);
    CTestLiveDlg* dlg = MakeWindow();
    EnterClassRoom(dlg);

    SOUI::testhooks::AnswerNextDialog(IDCANCEL);
    EXPECT_TRUE(SOUI::testhooks::ClickByName(*dlg, L"btn_close"));
    PumpFor(300);
    EXPECT_TRUE(dlg->IsWindow());
    EXPECT_TRUE(dlg->CanClose());

    SOUI::testhooks::AnswerNextDialog(IDOK, [dlg](SOUI::SHostDialog*) { dlg->PostEvent(UICMD_CLASS_FINISHED, 0); });
    dlg->PostMessage(WM_CLOSE);
    ASSERT_TRUE(Pump([&] { return !dlg->IsWindow(); }));
    ASSERT_TRUE(Pump([&] { return !m_hub->quits.empty(); }));
    PumpFor(200);
    EXPECT_EQ(std::vector<WPARAM>{0}, m_hub->quits);
}

// ---- what the window shows

namespace {

class LiveShowTest : public CLiveTest {};

std::wstring TextOf(SOUI::SHostWnd& host, const wchar_t* name)
{
    SOUI::SWindow* wnd = host.FindChildByName(name);
    return wnd ? wnd->GetWindowText().str() : L"<missing>";
}

}  // namespace

// The status text by role, class mode, sub-mode and student share; names go
// into the resolved text as text, in double quotes, never as a format.
TEST_F(LiveShowTest, StatusTextTable)
{
    const wchar_t* kName = L"B%s%n%d";  // student 2002's name
    struct {
        int identity, mode, subMode;
        bool sharing;
        int uid;
        bool toTeacher, toAll;
        const wchar_t* id;  // null: empty text
        bool named;
    } rows[] = {
        {1, 0, 0, false, 0, false, false, nullptr, false},
        {1, 0, 1, false, 0, false, false, L"@string/live_class_toast_sharing_screen", false},
        {1, 0, 2, false, 0, false, false, L"@string/live_class_toast_sharing_screen", false},
        {1, 0, 3, false, 0, false, false, L"@string/live_class_toast_live_broadcast", false},
        {1, 1, 0, true, 2002, true, false, L"@string/live_class_toast_watching_student", true},
        {1, 1, 0, true, 2002, true, true, L"@string/live_class_toast_presnting_student", true},
        {1, 1, 0, true, 2002, false, true, nullptr, false},
        {1, 1, 0, false, 2002, true, false, nullptr, false},
        {1, 1, 0, true, 9999, true, false, nullptr, false},
        {0, 0, 0, false, 0, false, false, nullptr, false},
        {0, 0, 2, false, 0, false, false, L"@string/live_class_toast_teacher_giving_class", false},
        {0, 0, 3, true, 2001, true, false, L"@string/live_class_toast_teacher_giving_class", false},
        {0, 1, 0, true, 2001, true, false, L"@string/live_class_toast_teacher_watching", false},
        {0, 1, 0, true, 2001, true, true, L"@string/live_class_toast_presnting_to_all", false},
        {0, 1, 0, true, 2001, false, false, nullptr, false},
        {0, 1, 0, true, 2002, false, false, L"@string/live_class_toast_presnting_student", true},
        {0, 1, 3, false, 2002, true, true, nullptr, false},
    };
    for (int identity : {1, 0}) {
        CRoomModel* room = MakeController(identity);
        ClassUserInfo renamed;
        renamed.uid = 2002;
        renamed.name = kName;
        room->UpdateOrAddStudent(renamed);
        CTestLiveDlg* dlg = MakeWindow();
        for (const auto& r : rows) {
            if (r.identity != identity)
                continue;
            SCOPED_TRACE(testing::Message()
                         << "identity " << r.identity << " mode " << r.mode << " sub " << r.subMode << " uid " << r.uid
                         << " to teacher " << r.toTeacher << " to all " << r.toAll);
            room->SetClassMode(r.mode);
            room->SetClassSubMode(r.subMode);
            room->GetStuShareState()
                .SetSharing(r.sharing)
                .SetUid(r.uid)
                .SetToTeacher(r.toTeacher)
                .SetToAllStudent(r.toAll);
            dlg->OnEvent(UICMD_CLASS_MODE_CHANGED, 0);
            std::wstring want;
            if (r.id) {
                want = roomflow::ResourceText(r.id);
                if (r.named)
                    want = roomflow::FormatOneString(want, std::wstring(L"\"") + kName + L"\"");
            }
            const std::wstring shown = TextOf(*dlg, L"text_class_status_toast");
            EXPECT_EQ(want, shown);
            if (r.named && roomflow::ResourceText(r.id).find(L"%s") != std::wstring::npos) {
                EXPECT_NE(std::wstring::npos, shown.find(std::wstring(L"\"") + kName + L"\""));
            }
        }
        TearDown();
        SetUp();
    }
}

// The teacher's recording marks by recording status and local recording; a
// student's stay hidden.
TEST_F(LiveShowTest, RecordingMarksTable)
{
    struct {
        int status;
        bool local;
        bool mark, animation;
        int offsetDp;  // how far left of the finish button the animation sits
    } rows[] = {
        {0, true, false, false, 0}, {1, true, false, false, 0},  {2, false, true, false, 36},
        {2, true, true, false, 36}, {3, false, true, false, 36}, {3, true, false, true, 36},
    };
    for (int identity : {1, 0}) {
        CRoomModel* room = MakeController(identity);
        CTestLiveDlg* dlg = MakeWindow();
        SOUI::SWindow* mark = dlg->FindChildByName(L"img_record");
        auto* ani = dynamic_cast<SOUI::SGifPlayer*>(dlg->FindChildByName(L"ani_record"));
        SOUI::SWindow* finish = dlg->FindChildByName(L"btn_exit");
        ASSERT_TRUE(mark && ani && finish);
        for (const auto& r : rows) {
            SCOPED_TRACE(testing::Message()
                         << "identity " << identity << " status " << r.status << " local " << r.local);
            room->SetRecordingStatus(r.status);
            room->SetLocalRecording(r.local);
            dlg->OnEvent(UICMD_LOCAL_RECORDING, 0);
            PumpFor(30);  // the new position is laid out
            const bool teacher = identity == 1;
            EXPECT_EQ(teacher && r.mark, mark->IsVisible() != FALSE);
            EXPECT_EQ(teacher && r.animation, ani->IsVisible() != FALSE);
            if (teacher) {
                EXPECT_EQ(r.animation, ani->IsPlaying() != FALSE);
                EXPECT_EQ(r.offsetDp * dlg->GetScale() / 100, finish->GetWindowRect().left - ani->GetWindowRect().left);
            }
            EXPECT_EQ(teacher, finish->IsVisible() != FALSE);
        }
        TearDown();
        SetUp();
    }
}

// 55 shows the notice box top-most with its message; 56 hides it; a second
// 55 shows the same box with the new text. A later toast replaces an
// earlier one and goes after its own duration.
TEST_F(LiveShowTest, NoticesReuseOneBoxAndToastsReplaceEachOther)
{
    MakeController(0);
    CTestLiveDlg* dlg = MakeWindow();
    auto notice = [](const wchar_t* text) {
        auto* record = new _ErrorShowData;
        record->message = text;
        return reinterpret_cast<INT_PTR>(record);
    };
    dlg->OnEvent(UICMD_SHOW_ERROR, notice(L"first notice"));
    CLiveMessageBox* box = dlg->GetNoticeBox();
    ASSERT_NE(nullptr, box);
    EXPECT_TRUE(box->IsWindowVisible());
    EXPECT_TRUE(GetWindowLongPtrW(box->m_hWnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_EQ(L"first notice", TextOf(*box, L"text_msg"));
    EXPECT_TRUE(box->FindChildByName(L"wnd_confirm")->IsVisible());
    EXPECT_FALSE(box->FindChildByName(L"wnd_select")->IsVisible());

    dlg->OnEvent(UICMD_HIDE_MESSAGE, reinterpret_cast<INT_PTR>(new std::wstring(L"first notice")));
    EXPECT_FALSE(box->IsWindowVisible());
    dlg->OnEvent(UICMD_SHOW_ERROR, notice(L"second notice"));
    EXPECT_EQ(box, dlg->GetNoticeBox());
    EXPECT_TRUE(box->IsWindowVisible());
    EXPECT_EQ(L"second notice", TextOf(*box, L"text_msg"));
    EXPECT_TRUE(SOUI::testhooks::ClickByName(*box, L"btn_confirm"));
    EXPECT_FALSE(box->IsWindowVisible());
    EXPECT_TRUE(dlg->IsWindow()) << "a notice does not leave the class";

    auto toast = [](const wchar_t* text, int durationMs) {
        auto* record = new ToastInfo;
        record->text = text;
        record->duration = durationMs;
        return reinterpret_cast<INT_PTR>(record);
    };
    SOUI::SWindow* shown = dlg->FindChildByName(L"text_toast");
    ASSERT_NE(nullptr, shown);
    dlg->OnEvent(UICMD_SHOW_TOAST, toast(L"early", 60000));
    dlg->OnEvent(UICMD_SHOW_TOAST, toast(L"late", 300));
    EXPECT_EQ(L"late", shown->GetWindowText().str());
    EXPECT_TRUE(shown->IsVisible());
    EXPECT_TRUE(Pump([&] { return !shown->IsVisible(); }));
}

// The finish button: nothing before the class started; afterwards the
// question, whose OK raises 60 and whose cancel raises nothing.
TEST_F(LiveShowTest, FinishButtonAsksOnlyOnceTheClassStarted)
{
    CRoomModel* room = MakeController(1);
    CTestLiveDlg* dlg = MakeWindow();
    EnterClassRoom(dlg);
    auto finishes = [] {
        size_t n = 0;
        for (const std::string& line : GLogTest::TakeCaptured())
            n += line == ">>> OnFinishClass";
        return n;
    };
    GLogTest::StartCapture();
    int asked = 0;
    auto count = [&asked](SOUI::SHostDialog* box) {
        ++asked;
        EXPECT_TRUE(box->FindChildByName(L"wnd_select")->IsVisible());
        EXPECT_FALSE(box->FindChildByName(L"wnd_confirm")->IsVisible());
    };
    SOUI::testhooks::AnswerNextDialog(CLiveMessageBox::kResultCancel, count);
    EXPECT_TRUE(SOUI::testhooks::ClickByName(*dlg, L"btn_exit"));
    EXPECT_EQ(0, asked) << "not started: no question";
    room->SetClassStarted(true);
    EXPECT_TRUE(SOUI::testhooks::ClickByName(*dlg, L"btn_exit"));
    EXPECT_EQ(1, asked);
    EXPECT_EQ(0u, finishes());
    SOUI::testhooks::AnswerNextDialog(0, [&](SOUI::SHostDialog* box) {
        count(box);
        SOUI::testhooks::ClickByName(*box, L"btn_ok");
    });
    EXPECT_TRUE(SOUI::testhooks::ClickByName(*dlg, L"btn_exit"));
    EXPECT_EQ(2, asked);
    EXPECT_EQ(1u, finishes());
    GLogTest::StopCapture();
    SOUI::testhooks::PendingAnswers().clear();
}

// A class tool that is known but not installed: the box comes once the class
// room is set up (the layers exist), and a command posted while it is open
// reaches the regions.
TEST_F(LiveShowTest, ToolNotInstalledBoxComesAfterTheLayers)
{
    CRoomModel* room = MakeController(0);
    LessonInfo lesson = room->GetLessonInfo();
    lesson.codingType = 2;  // a tool
    lesson.codingIde = 1;
    room->SetLessonInfo(lesson);
    CTestLiveDlg* dlg = MakeWindow();
    bool layersThen = false;
    size_t reached = 0;
    SOUI::testhooks::AnswerNextDialog(IDOK, [&](SOUI::SHostDialog*) {
        layersThen = dlg->GetCtrlLayer() && dlg->GetTopLayer() && dlg->GetRealWndLayer();
        dlg->PostEvent(UICMD_CLASS_STARTED, 0);
        Pump([&] { return (reached = NamesThatGot(UICMD_CLASS_STARTED).size()) > 0; }, 10000);
    });
    ASSERT_TRUE(dlg->PostEvent(UICMD_START_UPDATE_CLASSROOM, 0));
    ASSERT_TRUE(Pump([&] { return SOUI::testhooks::PendingAnswers().empty() && reached > 0; }));
    EXPECT_TRUE(layersThen);
    EXPECT_EQ(kAllOrder.size(), reached);
}

// The window covers the work area, without a caption, as the entry point
// makes it.
TEST_F(LiveShowTest, WindowCoversTheWorkArea)
{
    MakeController(0);
    CTestLiveDlg* dlg = MakeWindow();
    RECT work = {}, rc = {};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    GetWindowRect(dlg->m_hWnd, &rc);
    EXPECT_EQ(work.left, rc.left);
    EXPECT_EQ(work.top, rc.top);
    EXPECT_EQ(work.right, rc.right);
    EXPECT_EQ(work.bottom, rc.bottom);
    EXPECT_TRUE(dlg->IsWindowVisible());
    EXPECT_EQ(0, GetWindowLongPtrW(dlg->m_hWnd, GWL_STYLE) & WS_CAPTION);
    SOUI::SWindow* loading = dlg->FindChildByName(L"wnd_classloading");
    ASSERT_NE(nullptr, loading);
    EXPECT_TRUE(loading->IsVisible(TRUE));
    EXPECT_EQ(work.right - work.left, loading->GetWindowRect().Width()) << "laid out in its work-area size";
}

// The layout metrics by scale and class size: the centre rectangle, the row
// height, and the share and record rectangles in screen coordinates after
// the class room was set up.
TEST_F(LiveShowTest, LayoutMetricsTable)
{
    struct {
        int scale;
        bool small;
        RECT centre;  // right and bottom as W - x, H - y
        int row;
    } rows[] = {
        {100, false, {5, 167, 330, 5}, 120},
        {100, true, {5, 47, 330, 5}, 0},
        {125, false, {6, 208, 412, 6}, 150},
        {150, true, {8, 72, 496, 8}, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "scale " << r.scale << " small " << r.small);
        LiveLayoutInfo info(r.small);
        info.Update(RECT{0, 0, 1600, 1000}, r.scale);
        const RECT c = info.GetCentreRect();
        EXPECT_EQ(r.centre.left, c.left);
        EXPECT_EQ(r.centre.top, c.top);
        EXPECT_EQ(1600 - r.centre.right, c.right);
        EXPECT_EQ(1000 - r.centre.bottom, c.bottom);
        EXPECT_EQ(r.row, info.GetRowHeight(r.scale));
    }
    MakeController(0);
    CTestLiveDlg* dlg = MakeWindow();
    EnterClassRoom(dlg);
    LiveLayoutInfo* metrics = SControlCenter::GetInstance()->GetLayoutMetrics();
    RECT client = {};
    GetClientRect(dlg->m_hWnd, &client);
    POINT origin = {0, 0};
    ClientToScreen(dlg->m_hWnd, &origin);
    const RECT share = metrics->GetShareScreenRect(), record = metrics->GetRecordRect();
    EXPECT_EQ(origin.x + 5, share.left);
    EXPECT_EQ(origin.y + 167, share.top);
    EXPECT_EQ(origin.x + client.right - 330, share.right);
    EXPECT_EQ(origin.y + client.bottom - 5, share.bottom);
    EXPECT_EQ(origin.x, record.left);
    EXPECT_EQ(origin.y + client.bottom, record.bottom);
}

// The message box's two forms: run modally in the select form, OK ends it
// with 1 and cancel with 2; switched to the confirm form, the OK and cancel
// elements keep the texts they showed, and an empty confirm text leaves the
// layout's; confirm with leave-on-confirm hides the box and raises 61 once,
// without it only hides the box.
TEST_F(LiveShowTest, MessageBoxForms)
{
    MakeController(0);
    CTestLiveDlg* dlg = MakeWindow();
    for (INT_PTR answer : {INT_PTR(1), INT_PTR(2)}) {
        SOUI::SAutoRefPtr<CLiveMessageBox> box;
        box.Attach(new CLiveMessageBox(L"finish?", L"yes", L"no"));
        bool selectOnly = false;
        SOUI::testhooks::AnswerNextDialog(0, [&](SOUI::SHostDialog* shown) {
            selectOnly = shown->FindChildByName(L"wnd_select")->IsVisible() &&
                !shown->FindChildByName(L"wnd_confirm")->IsVisible() && TextOf(*shown, L"text_ok") == L"yes" &&
                TextOf(*shown, L"text_canncel") == L"no" && TextOf(*shown, L"text_msg") == L"finish?";
            SOUI::testhooks::ClickByName(*shown, answer == 1 ? L"btn_ok" : L"btn_canncel");
        });
        EXPECT_EQ(answer, box->DoModal(dlg->m_hWnd));
        EXPECT_TRUE(selectOnly);
    }

    struct {
        bool leave;
        size_t finished;
    } rows[] = {{false, 0}, {true, 1}};
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "leave on confirm " << r.leave);
        SOUI::SAutoRefPtr<CLiveMessageBox> box;
        box.Attach(new CLiveMessageBox(L"m", L"ok text", L"cancel text"));
        ASSERT_NE(nullptr, box->Create(nullptr, 0, 0, CW_USEDEFAULT, 0, 0, 0));
        box->SendMessage(WM_INITDIALOG, 0, 0);
        const std::wstring layoutConfirm = TextOf(*box, L"text_confirm");
        box->SetConfirmContent(L"notice", L"", true, r.leave);
        box->ShowWindow(SW_SHOW);
        EXPECT_EQ(L"ok text", TextOf(*box, L"text_ok"));
        EXPECT_EQ(L"cancel text", TextOf(*box, L"text_canncel"));
        EXPECT_EQ(layoutConfirm, TextOf(*box, L"text_confirm"));
        EXPECT_FALSE(layoutConfirm.empty());
        EXPECT_TRUE(box->FindChildByName(L"wnd_confirm")->IsVisible());
        EXPECT_FALSE(box->FindChildByName(L"wnd_select")->IsVisible());
        dlg->ran.clear();
        EXPECT_TRUE(SOUI::testhooks::ClickByName(*box, L"btn_confirm"));
        EXPECT_FALSE(box->IsWindowVisible());
        EXPECT_TRUE(box->IsWindow()) << "kept for the next notice";
        Pump([&] { return dlg->CountRan(UICMD_CLASS_FINISHED) >= r.finished; }, 5000);
        PumpFor(100);
        EXPECT_EQ(r.finished, dlg->CountRan(UICMD_CLASS_FINISHED));
        box->DestroyWindow();
    }
}

// Before Vista SP2 the window takes the tool-window style instead of an
// application id, and gets its own style back before it is destroyed. A copy
// of this program runs the case with Wine reporting Windows XP to it.
TEST_F(LiveShowTest, OlderSystemUsesAToolWindowAndRestoresItsStyle)
{
    if (GetEnvironmentVariableW(L"LIVE_TEST_OLD_SYSTEM", nullptr, 0)) {
        ASSERT_FALSE(IsVistaSP2OrGreater()) << "Wine was to report Windows XP";
        MakeController(0);
        CTestLiveDlg* dlg = new CTestLiveDlg;
        m_dlg.Attach(dlg);
        ASSERT_NE(nullptr, dlg->Create(GetDesktopWindow(), 0, 0, 0, 0));
        const LONG_PTR before = GetWindowLongPtrW(dlg->m_hWnd, GWL_EXSTYLE);
        dlg->SendMessage(WM_INITDIALOG, 0, 0);
        EXPECT_TRUE(GetWindowLongPtrW(dlg->m_hWnd, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
        ASSERT_TRUE(dlg->PostEvent(UICMD_CLASS_FINISHED, 0));
        ASSERT_TRUE(Pump([&] { return !dlg->IsWindow(); }));
        EXPECT_EQ(before, dlg->exStyleAtDestroy);
        return;
    }
    const std::wstring exe = L"classroom_ui_live_test.exe";
    const std::wstring key = L"Software\\Wine\\AppDefaults\\" + exe;
    HKEY hkey = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &hkey, nullptr));
    const wchar_t version[] = L"winxp";
    RegSetValueExW(hkey, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version), sizeof(version));
    RegCloseKey(hkey);
    SetEnvironmentVariableW(L"LIVE_TEST_OLD_SYSTEM", L"1");
    const DWORD code = vanetest::RunProgramPumping(
        vanetest::ProgramFolder() + exe, L"--gtest_filter=LiveShowTest.OlderSystemUsesAToolWindowAndRestoresItsStyle",
        120000);
    SetEnvironmentVariableW(L"LIVE_TEST_OLD_SYSTEM", nullptr);
    RegDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
    ASSERT_NE(~0u, code) << "the copy did not start or did not end";
    EXPECT_EQ(0u, code) << "the copy's case failed (its output is in its log)";
}
