// A classroom participant for the multi-process messaging tests:
//   rtm_class_peer <uid> <token> <channel>
// runs the real RTM manager with the messaging adapter on its UI thread and
// writes every report of the manager as one line to stdout (the lines of
// CRecordingListener; texts as code page 936 bytes). Commands, one per line on
// stdin, run on the UI thread: "login", "send <text>" (the bytes as code page
// 936), "state" (answers "state N"), "quit". The broker comes from
// VANE_MQTT_BROKER, inherited from the test.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/ui_task_queue.h"
#include "media/media_host.h"
#include "media/rtm_handler_mgr.h"
#include "platform/glog/glog.h"

namespace {

std::mutex g_outLock;

void Out(const std::string& line)
{
    std::lock_guard<std::mutex> hold(g_outLock);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class CPrinter : public IRtmEventHandler {
public:
    void OnSignalJoined() override { Out("joined"); }
    void OnSignalJoinFailed(int errorClass, SignalErrorMap) override
    {
        Out("joinfailed " + std::to_string(errorClass));
    }
    void OnSignalConnectionLost(int scode, bool isRetrying) override
    {
        Out("lost " + std::to_string(scode) + " " + (isRetrying ? "1" : "0"));
    }
    void OnSignalConnectionConnected() override { Out("connected"); }
    void OnSignalRetrying() override { Out("retrying"); }
    void OnSignalMessage(const std::string& msg, const std::string& senderAccount) override
    {
        Out("msg " + senderAccount + " " + msg);
    }
    void OnSignalFailed(int code) override { Out("failed " + std::to_string(code)); }
};

class CPeerHost : public IMediaHost {
public:
    std::shared_ptr<CRtcHandlerMgr> GetRtcHandlerMgr() override { return nullptr; }
    std::shared_ptr<CRtmHandlerMgr> GetRtmHandlerMgr() override { return manager; }
    void GetShareScreenMaxSize(int& width, int& height) override { width = height = 0; }
    bool GetEnvelopeUid(uint32_t&) override { return false; }
    std::wstring GetResourceText(const std::wstring&) override { return std::wstring(); }
    std::shared_ptr<CRtmHandlerMgr> manager;  // set and cleared on the UI thread only
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: rtm_class_peer <uid> <token> <channel>\n");
        return 2;
    }
    if (!CUiTaskQueue::GetInstance().Init())
        return 3;
    auto host = std::make_shared<CPeerHost>();
    SetMediaHost(host);
    auto printer = std::make_shared<CPrinter>();
    host->manager = std::make_shared<CRtmHandlerMgr>();
    host->manager->Start();
    SignalInfo info;
    info.type = 1;
    info.appId = L"app1";
    info.channelId = argv[3];
    info.uid = static_cast<int>(std::strtoul(argv[1], nullptr, 10));
    info.token = argv[2];
    if (host->manager->Initialize(info.uid, {info}) != 0)
        return 4;
    host->manager->SetEventHandler(printer);
    Out("ready");

    const DWORD uiThread = GetCurrentThreadId();
    std::thread reader([&] {
        std::string line;
        while (std::getline(std::cin, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            GLog::InfoLogFmt("rtm_class_peer: command, line=%s", line.c_str());
            const bool quit = line == "quit";
            CUiTaskQueue::GetInstance().Post("rtm_class_peer", [host, line] {
                if (line == "login")
                    host->manager->Login();
                else if (line.compare(0, 5, "send ") == 0)
                    host->manager->SendChannelMsg(line.substr(5));
                else if (line == "state")
                    Out("state " + std::to_string(host->manager->GetSignalState(1)));
                else if (line == "quit")
                    PostQuitMessage(0);
            });
            if (quit)
                return;
        }
        PostThreadMessageW(uiThread, WM_QUIT, 0, 0);
    });

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    host->manager->Uninitialize();
    host->manager.reset();
    SetMediaHost(nullptr);
    CUiTaskQueue::GetInstance().Exit();
    reader.detach();  // blocked on stdin at most; the process ends now
    Out("released");
    return 0;
}
