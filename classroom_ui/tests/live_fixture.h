// What the live window's tests share: one kit application over the resource
// library, the real-window handler, spy regions registered under the real
// kit names before the program's own classes (the first registration wins,
// so the real layer layouts build spies that record the commands they get),
// and the real controller with the sample class.
#pragma once

#include <windows.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "roomvane/control_center.h"
#include "classroom/model/class_records.h"
#include "classroom/model/room_model.h"
#include "classroom/tests/support/room_test_support.h"
#include "classroom_ui/center_wnds.h"
#include "roomvane/live_dlg.h"
#include "classroom_ui/live_layers.h"
#include "classroom_ui/live_message_box.h"
#include "classroom_ui/real_wnd_handler.h"
#include "classroom_ui/region.h"
#include "platform/soui/app.h"
#include "platform/soui/test_hooks.h"
#include "tests/support/kit_app.h"
#include "tests/support/test_env.h"

namespace livetest {

// One command that reached a spy region.
struct SSpyCall {
    std::wstring name;  // the element's name
    unsigned id;
    INT_PTR param;
};

inline std::vector<SSpyCall>& SpyCalls()
{
    static std::vector<SSpyCall> calls;
    return calls;
}

// Called by every spy when a command reaches it (before it records it).
inline std::function<void(const SSpyCall&)>& OnSpyCall()
{
    static std::function<void(const SSpyCall&)> hook;
    return hook;
}

// The element names that got `id`, in order.
inline std::vector<std::wstring> NamesThatGot(unsigned id)
{
    std::vector<std::wstring> names;
    for (const SSpyCall& call : SpyCalls())
        if (call.id == id)
            names.push_back(call.name);
    return names;
}

// The kit names of the regions other developers build; a spy stands in for
// each.
#define LIVETEST_SPY(cls, kitName)                                                                                     \
    class cls : public ALiveRegion {                                                                                   \
        SOUI_CLASS_NAME(cls, kitName)                                                                                  \
    public:                                                                                                            \
        cls() : ALiveRegion(nullptr) {}                                                                                \
        int OnCommand(unsigned id, INT_PTR param) override                                                             \
        {                                                                                                              \
            SSpyCall call{GetName().c_str(), id, param};                                                               \
            if (OnSpyCall())                                                                                           \
                OnSpyCall()(call);                                                                                     \
            SpyCalls().push_back(call);                                                                                \
            return 0;                                                                                                  \
        }                                                                                                              \
    };

LIVETEST_SPY(CSpyTopReal, L"topRealWnd")
LIVETEST_SPY(CSpyTeacherReal, L"teacherRealWnd")
LIVETEST_SPY(CSpyRightReal, L"rightRealWnd")
LIVETEST_SPY(CSpyWebReal, L"webRealWnd")
LIVETEST_SPY(CSpyOccupationReal, L"occupationRealWnd")
LIVETEST_SPY(CSpyPluginReal, L"livePluginRealWnd")
LIVETEST_SPY(CSpyTopCtrl, L"topCtrlWnd")
LIVETEST_SPY(CSpyTeacherCtrl, L"teacherCtrlWnd")
LIVETEST_SPY(CSpyOccupationCtrl, L"occupationCtrlWnd")
LIVETEST_SPY(CSpyPluginCtrl, L"livePluginCtrlWnd")
LIVETEST_SPY(CSpyStartClassCtrl, L"startClassCtrlWnd")
// the teacher's windows
LIVETEST_SPY(CSpyRemoteVideoReal, L"remoteVideoRealWnd")
LIVETEST_SPY(CSpyCamera2Real, L"camera2RealWnd")
LIVETEST_SPY(CSpyCamera3Real, L"camera3RealWnd")
LIVETEST_SPY(CSpyRightCtrl, L"rightCtrlWnd")
LIVETEST_SPY(CSpyRemoteVideoCtrl, L"remoteVideoCtrlWnd")
LIVETEST_SPY(CSpyCamera2Ctrl, L"camera2CtrlWnd")

// The application, made once: spies first, then the live window's classes,
// then the handler.
inline SOUI::SApplication& App()
{
    static SOUI::SApplication* app = [] {
        SOUI::SApplication* a = vanetest::MakeKitApp(vanetest::LoadResourceLibrary());
        a->RegisterWindowClass<CSpyTopReal>();
        a->RegisterWindowClass<CSpyTeacherReal>();
        a->RegisterWindowClass<CSpyRightReal>();
        a->RegisterWindowClass<CSpyWebReal>();
        a->RegisterWindowClass<CSpyOccupationReal>();
        a->RegisterWindowClass<CSpyPluginReal>();
        a->RegisterWindowClass<CSpyTopCtrl>();
        a->RegisterWindowClass<CSpyTeacherCtrl>();
        a->RegisterWindowClass<CSpyOccupationCtrl>();
        a->RegisterWindowClass<CSpyPluginCtrl>();
        a->RegisterWindowClass<CSpyStartClassCtrl>();
        a->RegisterWindowClass<CSpyRemoteVideoReal>();
        a->RegisterWindowClass<CSpyCamera2Real>();
        a->RegisterWindowClass<CSpyCamera3Real>();
        a->RegisterWindowClass<CSpyRightCtrl>();
        a->RegisterWindowClass<CSpyRemoteVideoCtrl>();
        a->RegisterWindowClass<CSpyCamera2Ctrl>();
        // The program's own classes, in registration order.
        a->RegisterWindowClass<CCenterCtrlWnd>();
        a->RegisterWindowClass<CCenterRealWnd>();
        a->RegisterWindowClass<CCenterStatusCtrlWnd>();
        a->RegisterWindowClass<CRealWndLayer>();
        SOUI::CSouiRealWndHandler* handler = new SOUI::CSouiRealWndHandler;
        a->SetRealWndHandler(handler);
        handler->Release();
        return a;
    }();
    return *app;
}

// The live window with its UI start reduced to hooking itself into the room
// commands (no class-room query goes out), its pieces open to the tests, and
// a record of every command it ran.
class CTestLiveDlg : public CLiveDlg {
public:
    struct SRan {
        unsigned id;
        INT_PTR param;
        DWORD thread;
    };
    std::vector<SRan> ran;  // UI thread only

    int OnEvent(unsigned id, INT_PTR param) override
    {
        ran.push_back(SRan{id, param, GetCurrentThreadId()});
        return CLiveDlg::OnEvent(id, param);
    }
    size_t CountRan(unsigned id) const
    {
        size_t n = 0;
        for (const SRan& r : ran)
            n += r.id == id;
        return n;
    }
    // The extended style the window had when it went.
    LONG_PTR exStyleAtDestroy = -1;
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID = 0) override
    {
        if (uMsg == WM_DESTROY)
            exStyleAtDestroy = GetWindowLongPtrW(hWnd, GWL_EXSTYLE);
        return CLiveDlg::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
    }
    using CLiveDlg::UpdateClassStatusToast;
    using CLiveDlg::UpdateRecordingMarks;

protected:
    void StartUi() override
    {
        if (CRoomUILogic* commands = SControlCenter::GetInstance()->GetRoomUILogic())
            commands->SetLiveDlg(this);
    }
};

// A fixture with the controller of one role and the sample class (lesson
// page only, no tool unless a test sets one), and a live window made as the
// entry point makes it.
class CLiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        SpyCalls().clear();
        OnSpyCall() = nullptr;
    }

    void TearDown() override
    {
        OnSpyCall() = nullptr;
        if (m_dlg) {
            if (m_dlg->IsWindow())
                m_dlg->DestroyWindow();
            m_dlg = nullptr;
        }
        if (SControlCenter* center = SControlCenter::GetInstance()) {
            if (CRoomUILogic* commands = center->GetRoomUILogic())
                commands->SetLiveDlg(nullptr);
            center->Exit();
        }
        SControlCenter::DeleteInstance();
        vanetest::WaitUntil([] { return false; }, 50);  // what the windows left queued
    }

    // identity 1 the teacher, 0 the student Ann (2001).
    CRoomModel* MakeController(int identity, int classSize = 1)
    {
        SControlCenter* center = SControlCenter::CreateInstance(
            roomtest::BuildCommandLine(identity, identity == 1 ? "tok-T" : "tok-A", 42, classSize));
        EXPECT_NE(nullptr, center);
        if (!center)
            return nullptr;
        CRoomModel* room = center->GetRoomModel();
        roomtest::FillSampleClass(room, identity);
        LessonInfo lesson = room->GetLessonInfo();
        lesson.codingType = 0;
        lesson.codingIde = 0;
        room->SetLessonInfo(lesson);
        return room;
    }

    // The window as the entry point makes it: desktop parent, 0,0,0,0,
    // WM_INITDIALOG (0, 0).
    CTestLiveDlg* MakeWindow()
    {
        CTestLiveDlg* dlg = new CTestLiveDlg;
        m_dlg.Attach(dlg);
        EXPECT_NE(nullptr, dlg->Create(GetDesktopWindow(), 0, 0, 0, 0));
        dlg->SendMessage(WM_INITDIALOG, 0, 0);
        return dlg;
    }

    // Runs the UI thread until `done`, with a bound a loaded machine meets.
    static bool Pump(const std::function<bool()>& done, unsigned timeoutMs = 20000)
    {
        return vanetest::WaitUntil(done, timeoutMs);
    }
    static void PumpFor(unsigned ms)
    {
        vanetest::WaitUntil([] { return false; }, ms);
    }

    // Sets the class room up (command 50) and waits until it ran.
    void EnterClassRoom(CTestLiveDlg* dlg)
    {
        ASSERT_TRUE(dlg->PostEvent(UICMD_START_UPDATE_CLASSROOM, 0));
        ASSERT_TRUE(Pump([dlg] { return dlg->CountRan(UICMD_START_UPDATE_CLASSROOM) > 0; }));
        SpyCalls().clear();
    }

    SOUI::SAutoRefPtr<CTestLiveDlg> m_dlg;
};

}  // namespace livetest
