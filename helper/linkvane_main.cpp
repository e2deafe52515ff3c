// Linkvane: the media helper process. The classroom starts it with
// "-tavixhelper=<id>" and two pipes as its standard input and output; it joins
// the class's audio/video channel as a second identity, publishes a camera or
// a share into its hidden main window, which the classroom embeds, answers on
// the pipe, and ends when told to or when the heart beat stops.
//
// Exit codes: -1 without a usable "-tavixhelper" switch or when the heart beat
// stops; 0 when the main window cannot be made; otherwise the message loop's
// (0 after "CloseWnd").
#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <memory>
#include <string>

#include "common/crash_reporter.h"
#include "common/display_utils.h"
#include "common/guarded.h"
#include "common/string_utils.h"
#include "common/ui_task_queue.h"
#include "helper/control_center.h"
#include "helper/resource.h"
#include "helper/sub_process_msg_helper.h"
#include "media/media_host.h"
#include "platform/glog/glog.h"

namespace {

const int kMaxLoadString = 100;
HINSTANCE g_instance = nullptr;
wchar_t g_title[kMaxLoadString];
wchar_t g_windowClass[kMaxLoadString];

// What the media library asks of this program.
class CLinkvaneHost : public IMediaHost {
public:
    std::shared_ptr<CRtcHandlerMgr> GetRtcHandlerMgr() override
    {
        SControlCenter* center = SControlCenter::GetInstance();
        return center ? center->GetRoomLogic().GetRtcHandlerMgr() : nullptr;
    }
    std::shared_ptr<CRtmHandlerMgr> GetRtmHandlerMgr() override { return nullptr; }
    void GetShareScreenMaxSize(int& width, int& height) override
    {
        width = height = 0;
        if (SControlCenter* center = SControlCenter::GetInstance()) {
            width = center->GetDataCenter().GetMaxShareWidth();
            height = center->GetDataCenter().GetMaxShareHeight();
        }
    }
    // Every reply carries the room model's uid, which is always 0 here.
    bool GetEnvelopeUid(uint32_t& uid) override
    {
        SControlCenter* center = SControlCenter::GetInstance();
        uid = center ? center->GetRoomModel().GetUid() : 0;
        return center != nullptr;
    }
    std::wstring GetResourceText(const std::wstring&) override { return std::wstring(); }
};

void MakeDpiAware()
{
    if (CallSetProcessDpiAwarenessInternal(2))
        return;
    GLog::InfoLog("SetProcessDpiAwarenessWrapper failed!");
    GLog::InfoLog(CallSetProcessDPIAware() ? "SetProcessDPIAwareWrapper Success!"
                                           : "SetProcessDPIAwareWrapper failed!");
}

// The text after the first "=" of the first argument that begins with
// "-tavixhelper" and holds an "=" ("" when there is none).
std::wstring FindHelperId()
{
    int count = 0;
    LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!args)
        return std::wstring();
    std::wstring id;
    const std::wstring prefix = L"-tavixhelper";
    for (int i = 0; count >= 2 && i < count; ++i) {
        std::wstring arg = args[i];
        size_t equals = arg.find(L'=');
        if (arg.compare(0, prefix.size(), prefix) == 0 && equals != std::wstring::npos && equals > 0) {
            id = arg.substr(equals + 1);
            break;
        }
    }
    LocalFree(args);
    return id;
}

LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    bool handled = false;
    RunGuarded("Linkvane WndProc", [&] {
        switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT paint;
            BeginPaint(window, &paint);
            EndPaint(window, &paint);
            handled = true;
            break;
        }
        case WM_DESTROY:
            KillTimer(window, 1001);
            if (SControlCenter* center = SControlCenter::GetInstance()) {
                center->GetUILogic().SetMainWindow(nullptr);
                center->GetRoomLogic().UninitRtcManager();
            }
            PostQuitMessage(0);
            handled = true;
            break;
        default:
            break;
        }
    });
    if (handled)
        return result;
    return DefWindowProcW(window, message, wParam, lParam);
}

ATOM RegisterMainClass(HINSTANCE instance)
{
    WNDCLASSEXW wc;
    ZeroMemory(&wc, sizeof(wc));
    wc.cbSize = sizeof(wc);
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = WndProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    wc.lpszMenuName = nullptr;  // no menu: the window becomes a child of the classroom's
    wc.lpszClassName = g_windowClass;
    wc.hIconSm = LoadIconW(instance, MAKEINTRESOURCEW(IDI_SMALL));
    return RegisterClassExW(&wc);
}

}  // namespace

int APIENTRY wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int)
{
    MakeDpiAware();
    if (commandLine)
        GLog::InfoLog(WideToUtf8(commandLine).c_str());
    GLog::InfoLog("-----Linkvane: main() 0");
    LoadCrashReporter();

    GLog::InfoLog("-----Linkvane: main() 1");
    if (!commandLine || !std::wcsstr(commandLine, L"-tavixhelper")) {
        GLog::InfoLog("-----Linkvane: main() 1.5");
        return -1;
    }
    GLog::InfoLog("-----Linkvane: main() 2");
    std::wstring helperId = FindHelperId();
    if (helperId.empty()) {
        GLog::InfoLog("-----Linkvane: main() 2.5");
        return -1;
    }
    GLog::InfoLogFmt("-----Linkvane: main() 2-->helperId=%s", WStringToUtf8(helperId).c_str());
    GLog::InfoLog("-----Linkvane: main() 3");
    SControlCenter* center = SControlCenter::CreateInstance();
    SetMediaHost(std::make_shared<CLinkvaneHost>());

    // Commands run on this thread: its task queue opens before the channel.
    if (!CUiTaskQueue::GetInstance().Init())
        GLog::ErrorLog("-----Linkvane: the UI task queue could not open");

    LoadStringW(instance, IDS_APP_TITLE, g_title, kMaxLoadString);
    LoadStringW(instance, IDC_LINKVANE, g_windowClass, kMaxLoadString);
    RegisterMainClass(instance);
    g_instance = instance;
    HWND window = CreateWindowW(g_windowClass, g_title, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0,
                                nullptr, nullptr, instance, nullptr);
    if (!window) {
        GLog::ErrorLogFmt("-----Linkvane: main() 5.5, error=%lu", static_cast<unsigned long>(GetLastError()));
        return 0;
    }
    center->GetRoomLogic().InitRtcManager();
    center->GetUILogic().SetMainWindow(window);

    // The channel opens once the window and the RTC manager exist, so no
    // command arrives before they do (unread ones wait in the pipe).
    // The receiver is set first: commands the classroom queued before we
    // started are read as soon as the channel opens.
    GLog::InfoLog("-----Linkvane: main() 4");
    center->GetChannel()->SetCallBack(center->GetMsgHelper());
    bool channelOpen = center->GetChannel()->Init(helperId, false);
    if (!channelOpen)
        GLog::ErrorLog("-----Linkvane: main() 4.5");
    GLog::InfoLog("-----Linkvane: main() 5");

    center->StartHeartbeatWatchdog();
    ShowWindow(window, SW_HIDE);
    UpdateWindow(window);

    HACCEL accelerators = LoadAcceleratorsW(instance, MAKEINTRESOURCEW(IDC_LINKVANE));
    GLog::InfoLog("-----Linkvane: main() 6");
    MSG msg;
    ZeroMemory(&msg, sizeof(msg));
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (!TranslateAcceleratorW(msg.hwnd, accelerators, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    GLog::InfoLog("-----Linkvane: main() 7");
    GLog::InfoLog("-----Linkvane: Exit()");

    // Orderly end: no more commands, the reader cancelled and joined, then
    // the controller goes.
    center->StopHeartbeatWatchdog();
    center->GetChannel()->Close();
    try {
        center->Exit();
    } catch (const std::exception& e) {
        GLog::ErrorLogFmt("SControlCenter::GetInstance()->Exit() has exception = %s", e.what());
    }
    CUiTaskQueue::GetInstance().Exit();
    SetMediaHost(nullptr);
    SControlCenter::DestroyInstance();
    return static_cast<int>(msg.wParam);
}
