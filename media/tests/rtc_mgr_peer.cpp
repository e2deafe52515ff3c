// One participant of the audio/video tests as a whole program: the real RTC
// manager, handler and engine wrapper over our layer, its event window and
// the UI-thread task queue.
//   rtc_mgr_peer <uid> <token> <channel>
// Joins and publishes audio and video, and writes every event the manager
// delivers as one line to stdout. Commands on stdin: "muteaudio 0|1",
// "mutevideo 0|1", "speak N" (the local voice volume), "leave", "quit".
// The engine's error and warning log lines are written too, as "log <text>".
// The broker comes from VANE_MQTT_BROKER.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "common/ui_task_queue.h"
#include "media/rtc_handler_mgr.h"
#include "media/tests/rtc_test_support.h"
#include "platform/glog/glog_test_hooks.h"
#include "platform/rtcsdk/rtc_sdk.h"

namespace {

void RunCommand(CRtcHandlerMgr& mgr, const std::string& line)
{
    std::shared_ptr<IRtcHandler> handler = mgr.GetRtcHandler();
    if (!handler)
        return;
    if (line == "quit")
        PostQuitMessage(0);
    else if (line == "leave")
        mgr.LeaveChannel();
    else if (line.compare(0, 10, "muteaudio ") == 0)
        handler->MuteLocalAudio(line[10] == '1');
    else if (line.compare(0, 10, "mutevideo ") == 0)
        handler->MuteLocalVideo(line[10] == '1');
    else if (line.compare(0, 6, "speak ") == 0)
        vaneRtcInjectFault(
            ("{\"cmd\":\"speak\",\"volume\":" + std::to_string(std::atoi(line.c_str() + 6)) + "}").c_str());
}

// The log lines of the engine's errors and warnings, echoed.
void CALLBACK EchoEngineLog(HWND, UINT, UINT_PTR, DWORD)
{
    for (const std::string& line : GLogTest::TakeCaptured()) {
        if (line.find("engine error") == std::string::npos && line.find("engine warning") == std::string::npos)
            continue;
        std::printf("log %s\n", line.c_str());
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: rtc_mgr_peer <uid> <token> <channel>\n");
        return 2;
    }
    if (!CUiTaskQueue::GetInstance().Init())
        return 3;
    GLogTest::StartCapture();
    SetTimer(nullptr, 0, 100, EchoEngineLog);
    auto host = std::make_shared<CFakeMediaHost>();
    host->rtc = std::make_shared<CRtcHandlerMgr>();
    SetMediaHost(host);
    auto events = std::make_shared<CRtcEventLines>();
    events->echo = true;
    CRtcHandlerMgr& mgr = *host->rtc;
    RtcLoginInfo login;
    login.uid = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10));
    login.token = argv[2];
    login.channelName = argv[3];
    if (!mgr.Start() || mgr.Initialize(RtcHandlerKey{1, L"app1"}, login) != 0)
        return 4;
    mgr.SetEventHandler(events);
    std::shared_ptr<IRtcHandler> handler = mgr.GetRtcHandler();
    handler->EnableLocalAudio(true);
    handler->MuteLocalAudio(false);
    handler->EnableLocalVideo(true);
    handler->MuteLocalVideo(false);
    if (!mgr.JoinChannel())
        return 5;

    // Commands are read on their own thread and run on this one.
    std::weak_ptr<CRtcHandlerMgr> target = host->rtc;
    std::thread reader([target] {
        std::string line;
        while (std::getline(std::cin, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            CUiTaskQueue::GetInstance().PostFor<CRtcHandlerMgr>("rtc_mgr_peer", target,
                                                                [line](CRtcHandlerMgr& m) { RunCommand(m, line); });
        }
        // The test is gone: end too.
        CUiTaskQueue::GetInstance().PostFor<CRtcHandlerMgr>("rtc_mgr_peer", target,
                                                            [](CRtcHandlerMgr& m) { RunCommand(m, "quit"); });
    });
    reader.detach();  // blocked in a read of stdin until the test closes it

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    mgr.LeaveChannel();
    mgr.Stop();
    SetMediaHost(nullptr);
    std::puts("ended");
    std::fflush(stdout);
    return 0;
}
