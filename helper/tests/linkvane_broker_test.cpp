// The real Linkvane.exe end to end: started by the classroom's own helper link
// (wrapper, channel, message helper) over real pipes, joined to a channel of
// our audio/video layer on a real mosquitto broker (started by the fixture
// step), with an observer participant in another process (rtc_mgr_peer).
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/string_utils.h"
#include "media/helper_process_wrap.h"
#include "media/process_message_mgr.h"
#include "media/process_msg_helper.h"
#include "tests/support/fakes/main_process_recorder.h"
#include "platform/mqttlink/mqtt_link.h"
#include "tests/support/broker.h"
#include "tests/support/fakes/mqtt_sink_recorder.h"
#include "tests/support/peer_process.h"
#include "platform/rtcsdk/rtc_sdk.h"
#include "tests/harness/paint_child_client.h"
#include "tests/support/test_env.h"

namespace {

const unsigned kWaitMs = 30000;

// A window of the test for the helper to share.
LRESULT CALLBACK SharedWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

class LinkvaneBroker : public ::testing::Test {
protected:
    void SetUp() override
    {
        handler->recordRequests = false;  // the helper's replies only
        std::wstring traceDir = vanetest::FixtureFile("");
        SetEnvironmentVariableW(L"VANE_SDK_TRACE_DIR", traceDir.c_str());
        ASSERT_NO_FATAL_FAILURE(vanetest::SetUpBroker(broker));
    }
    void TearDown() override
    {
        stopBeats = true;
        if (beats.joinable())
            beats.join();
    }
    // The classroom's heart-beat sender: one at once, then every 3 s.
    void StartHeartBeats()
    {
        beats = std::thread([this] {
            while (!stopBeats) {
                helper->SendHeartBeat();
                for (int i = 0; i < 30 && !stopBeats; ++i)
                    Sleep(100);
            }
        });
    }
    // The helper's trace of calls into our audio/video layer.
    std::string HelperTrace() const
    {
        return vanetest::ReadFileBytes(vanetest::FixtureFile("rtc-" + std::to_string(wrap->GetProcessId()) + ".jsonl"));
    }

    // The helper's own log (beside it: <folder>\\log\\Linkvane_<date>_<pid>.log).
    std::string HelperLog() const
    {
        wchar_t path[MAX_PATH] = {0};
        GetModuleFileNameW(nullptr, path, MAX_PATH);
        std::wstring folder(path);
        folder = folder.substr(0, folder.find_last_of(L'\\') + 1) + L"log\\";
        return vanetest::ReadProgramLog(folder, L"Linkvane", wrap->GetProcessId());
    }

    std::shared_ptr<CProcessMessageMgr> channel = std::make_shared<CProcessMessageMgr>();
    vanetest::BrokerFixture broker;
    std::shared_ptr<vanetest::CMainProcessRecorder> handler = std::make_shared<vanetest::CMainProcessRecorder>();
    std::shared_ptr<CMainProcessMsgMgrHelper> helper = std::make_shared<CMainProcessMsgMgrHelper>(handler, channel);
    std::unique_ptr<CMainHelperProcessWrap> wrap = std::make_unique<CMainHelperProcessWrap>(channel, helper);
    std::thread beats;
    std::atomic<bool> stopBeats{false};
};

TEST_F(LinkvaneBroker, JoinsPublishesItsCameraSharesAWindowAndMutesOthers)
{
    vanetest::CPeerProcess observer;
    ASSERT_TRUE(observer.Start(L"rtc_mgr_peer.exe", L"2001 tok-2001 class-link"));
    ASSERT_GE(observer.lines.WaitFor("joined", kWaitMs), 0) << observer.lines.All();

    // The real helper, from the program folder, as the classroom starts it.
    ASSERT_TRUE(wrap->Start());
    CScopedHandle process(OpenProcess(SYNCHRONIZE, FALSE, wrap->GetProcessId()));
    StartHeartBeats();

    // Commands before the join have nothing to act on: no reply.
    helper->SendOpenCamera(true, nullptr);
    helper->SendShareScreenMaxEncodingSize(640, 360);
    helper->SendSetCamera(L"vcam-doc");
    helper->SendRtcLoginInfo(1, L"app1", "class-link", 2002, "tok-2002");
    helper->SendJoinRtc();
    ASSERT_TRUE(vanetest::WaitUntil([&] { return handler->Has("RtcJoined"); }, kWaitMs)) << handler->All();
    EXPECT_FALSE(handler->Has("ShowHighmeterResult"));
    // The observer sees the helper's identity join.
    EXPECT_GE(observer.lines.WaitFor("user_joined 2002", kWaitMs), 0) << observer.lines.All();

    // The camera: the answer, then its first frame at the size the classroom set.
    helper->SendOpenCamera(true, nullptr);
    ASSERT_TRUE(vanetest::WaitUntil([&] { return handler->Has("ShowHighmeterResult(1,0)"); }, kWaitMs))
        << handler->All();
    EXPECT_TRUE(vanetest::WaitUntil([&] { return handler->Has("FirstLocalVideoFrame(2002,"); }, kWaitMs))
        << handler->All();
    EXPECT_TRUE(handler->Has("FirstLocalVideoFrame(2002,640,360,")) << handler->All();

    // A window share of a window of ours.
    WNDCLASSW wc = {};
    wc.lpfnWndProc = SharedWndProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"LinkvaneSharedWindow";
    RegisterClassW(&wc);
    HWND shared = CreateWindowW(L"LinkvaneSharedWindow", L"shared", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 400, 300,
                                nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(shared, nullptr);
    helper->SendShareScreen(true, 2, shared, 0, 0, 0, 0);
    ASSERT_TRUE(vanetest::WaitUntil([&] { return handler->Has("ShareScreenResult("); }, kWaitMs)) << handler->All();
    EXPECT_TRUE(handler->Has("ShareScreenResult(1,0)")) << handler->All();
    EXPECT_TRUE(vanetest::WaitUntil(
        [&] { return HelperTrace().find("startScreenCaptureByWindow") != std::string::npos; }, kWaitMs));

    // A rectangle without area is refused.
    helper->SendShareScreen(true, 1, nullptr, 100, 100, 100, 300);
    EXPECT_TRUE(vanetest::WaitUntil([&] { return handler->Has("ShareScreenResult(0,0)"); }, kWaitMs)) << handler->All();

    // Cameras unplugged through the layer's control topic: only the helper's
    // own camera is reported (the other one's event comes first, in order).
    vanetest::CBrokerControl control;
    ASSERT_TRUE(control.Open(broker, "linkvane-test-control", kWaitMs)) << control.sink.lines.All();
    ASSERT_TRUE(control.Send("ctl/rtc-2002", "{\"cmd\":\"unplug\",\"device\":\"vcam-0\"}"));
    ASSERT_TRUE(control.Send("ctl/rtc-2002", "{\"cmd\":\"unplug\",\"device\":\"vcam-doc\"}"));
    EXPECT_TRUE(vanetest::WaitUntil([&] { return handler->Has("VideoDeviceStateChanged(vcam-doc,3,4)"); }, kWaitMs))
        << handler->All();
    EXPECT_FALSE(handler->Has("VideoDeviceStateChanged(vcam-0")) << handler->All();
    control.Close();

    // The observer was in the channel first: the helper muted its video.
    const std::string trace = HelperTrace();
    EXPECT_NE(trace.find("mute_peer"), std::string::npos) << trace.substr(0, 4000);
    // It joined without sound and sent its camera with the second local-video option.
    EXPECT_NE(trace.find("disableAudio"), std::string::npos) << trace.substr(0, 4000);
    const size_t option = trace.find("setLocalVideoOption");
    ASSERT_NE(option, std::string::npos) << trace.substr(0, 4000);
    EXPECT_NE(trace.substr(option, trace.find('\n', option) - option).find("\"value\":2"), std::string::npos)
        << trace.substr(option, 300);
    // The token reached neither the trace nor the helper's own log.
    EXPECT_EQ(trace.find("tok-2002"), std::string::npos);
    const std::string log = HelperLog();
    EXPECT_NE(log.find("-----Linkvane: JoinRtcRoom()"), std::string::npos);
    EXPECT_EQ(log.find("tok-2002"), std::string::npos);

    stopBeats = true;
    beats.join();
    EXPECT_TRUE(wrap->Stop());
    EXPECT_EQ(WaitForSingleObject(process.Get(), 0), static_cast<DWORD>(WAIT_OBJECT_0));
    // Leaving went out before the helper ended: the observer sees it go.
    EXPECT_GE(observer.lines.WaitFor("offline 2002", kWaitMs), 0) << observer.lines.All();
    DestroyWindow(shared);
}

struct WindowSearch {
    DWORD pid;
    HWND found;
};

BOOL CALLBACK MatchHelperWindow(HWND window, LPARAM context)
{
    auto* search = reinterpret_cast<WindowSearch*>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t title[64] = {0};
    GetWindowTextW(window, title, 64);
    if (owner == search->pid && std::wstring(title) == L"Linkvane") {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// The helper's window found by its title and process id, as the classroom
// finds it.
HWND FindHelperWindow(DWORD pid)
{
    WindowSearch search = {pid, nullptr};
    EnumWindows(MatchHelperWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The classroom embeds the helper's video window: made a child of a window of
// ours, the helper's camera picture (its uid's synthetic colour) shows in our
// client area on the screen.
TEST_F(LinkvaneBroker, ItsVideoWindowShowsTheCameraWhenEmbedded)
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = SharedWndProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = L"LinkvaneEmbedParent";
    RegisterClassW(&wc);
    HWND parent =
        CreateWindowW(L"LinkvaneEmbedParent", L"embed parent", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE, 40,
                      40, 480, 360, nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(parent, nullptr);

    ASSERT_TRUE(wrap->Start());
    StartHeartBeats();
    const uint32_t uid = 3000000007u;  // above 2^31: travels whole both ways
    helper->SendShareScreenMaxEncodingSize(320, 180);
    helper->SendSetCamera(L"vcam-0");
    helper->SendRtcLoginInfo(1, L"app1", "class-embed", uid, "tok-3000000007");
    helper->SendJoinRtc();
    ASSERT_TRUE(vanetest::WaitUntil([&] { return handler->Has("RtcJoined"); }, kWaitMs)) << handler->All();
    helper->SendOpenCamera(true, parent);
    ASSERT_TRUE(vanetest::WaitUntil([&] { return handler->Has("FirstLocalVideoFrame("); }, kWaitMs)) << handler->All();
    EXPECT_TRUE(handler->Has("FirstLocalVideoFrame(3000000007,320,180,")) << handler->All();

    HWND child = nullptr;
    ASSERT_TRUE(
        vanetest::WaitUntil([&] { return (child = FindHelperWindow(wrap->GetProcessId())) != nullptr; }, kWaitMs));
    LONG_PTR style = GetWindowLongPtrW(child, GWL_STYLE);
    SetWindowLongPtrW(child, GWL_STYLE, (style & ~static_cast<LONG_PTR>(WS_OVERLAPPEDWINDOW | WS_POPUP)) | WS_CHILD);
    SetParent(child, parent);
    MoveWindow(child, 0, 0, 320, 240, TRUE);
    ShowWindow(child, SW_SHOW);

    const COLORREF want = static_cast<COLORREF>(agora::rtc::SyntheticVideoColour(uid));
    EXPECT_TRUE(vanetest::WaitForPixelRepainting(parent, 200, 160, want, {child, parent}))
        << "screen shows " << std::hex << vanetest::ScreenColour(parent, 200, 160) << ", want " << want;
    // Outside the embedded window our own background stays.
    EXPECT_EQ(vanetest::ScreenColour(parent, 400, 300), RGB(0, 0, 0));

    ShowWindow(child, SW_HIDE);
    SetParent(child, nullptr);
    stopBeats = true;
    beats.join();
    EXPECT_TRUE(wrap->Stop());
    DestroyWindow(parent);
}

}  // namespace
