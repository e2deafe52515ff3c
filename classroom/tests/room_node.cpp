// One Roomvane without windows, for the multi-process classroom tests:
//
//   room_node <deploy file> <Roomvane command line>
//
// It starts as Roomvane does (application object, controller from the
// command line, both Linkvane helpers from the program folder with their
// heart beats), then does what the classroom window does when its UI starts:
// CheckRtcRtm, hooks a recording window into the room commands, asks for the
// class information. The recording window writes every command posted or
// sent to it as one line on stdout:
//
//   post <id> <param> [details] t=<microseconds>     (" offui" when it did not
//   send <id> <param> [details] t=<microseconds>      come on the UI thread)
//
// and, like the classroom window, closes after 61 (class finished) or 57
// (fatal error): it raises 62 and leaves the class. Commands, one per line
// on stdin, run on the UI thread:
//
//   raise <id> [param]   the room commands' OnCommand; answers "raised <id> t=.."
//   rtm <text>           sends the raw text on the class's messaging channel
//                        through the room's own messaging manager (a test
//                        forging messages from this node's connection)
//   state                "state joined=.. required=.. started=.. status=..
//                        mode=.. inroom=.. queued=.."
//   student <uid>        "student <uid> mic=.. cam=.. micstate=.. camstate=.."
//                        or "student <uid> none"
//   idle                 "idle" once the signalling queue is empty
//   quit                 the window's stop order, then the teardown
//
// At the end it prints "exitcode <the class's result>" and "stopped", and
// ends with 1 as Roomvane does after a normal run. The broker and the trace
// folder come from the environment (VANE_MQTT_BROKER, VANE_SDK_TRACE_DIR).
#include <windows.h>

#include <shellapi.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "roomvane/control_center.h"
#include "roomvane/login_logic.h"
#include "classroom/model/layout_info.h"
#include "classroom/model/room_model.h"
#include "classroom/model/user_models.h"
#include "classroom/room/room_commands.h"
#include "classroom/room/room_logic.h"
#include "classroom/signalling/signalling.h"
#include "roomvane/roomvane_app.h"
#include "common/deploy_settings.h"
#include "common/string_utils.h"
#include "media/helper_process_wrap.h"
#include "media/rtm_handler_mgr.h"
#include "platform/glog/glog.h"
#include "platform/soui/app.h"

namespace {

std::mutex g_outLock;
DWORD g_uiThread = 0;

long long NowUs()
{
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<long long>(now.QuadPart / static_cast<double>(frequency.QuadPart) * 1e6);
}

void Out(const std::string& line)
{
    std::lock_guard<std::mutex> hold(g_outLock);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string Stamp() { return " t=" + std::to_string(NowUs()); }

// One line of text: line breaks would split the record.
std::string OneLine(const std::wstring& text)
{
    std::string utf8 = WideToUtf8(text.c_str());
    for (char& c : utf8)
        if (c == '\n' || c == '\r')
            c = ' ';
    return utf8;
}

// The classroom window as the room commands see it: it writes every command
// and frees the records the window owns.
class CRecordingWindow : public ILiveWindow {
public:
    explicit CRecordingWindow(std::function<void()> close) : m_close(std::move(close)) {}

    HWND GetHwnd() override { return nullptr; }
    int GetScale() override { return 100; }
    bool PostEvent(unsigned id, INT_PTR param) override
    {
        _Record("post", id, param);
        return true;
    }
    void SendEvent(unsigned id, INT_PTR param) override { _Record("send", id, param); }

private:
    void _Record(const char* how, unsigned id, INT_PTR param)
    {
        std::string line = std::string(how) + " " + std::to_string(id);
        bool close = false;
        switch (id) {
        case UICMD_SHOW_TOAST: {
            std::unique_ptr<ToastInfo> toast(reinterpret_cast<ToastInfo*>(param));
            line += " toast=" + (toast ? OneLine(toast->text) : std::string("null"));
            break;
        }
        case UICMD_SHOW_ERROR:
        case UICMD_SHOW_FATAL_ERROR: {
            std::unique_ptr<_ErrorShowData> error(reinterpret_cast<_ErrorShowData*>(param));
            if (error)
                line += " error=" + OneLine(error->errorId) + " kind=" + std::to_string(error->kind) +
                    " message=" + OneLine(error->message);
            else
                line += " error=null";
            close = id == UICMD_SHOW_FATAL_ERROR;
            break;
        }
        case UICMD_HIDE_MESSAGE: {
            std::unique_ptr<std::wstring> text(reinterpret_cast<std::wstring*>(param));
            line += " hide=" + (text ? OneLine(*text) : std::string("null"));
            break;
        }
        default:
            line += " " + std::to_string(static_cast<long long>(param));
            close = id == UICMD_CLASS_FINISHED;
            break;
        }
        if (GetCurrentThreadId() != g_uiThread)
            line += " offui";
        Out(line + Stamp());
        // The window leaves the class after these, once the command has run.
        if (close && m_close)
            SOUI::SApplication::getSingleton().PostUiTask(m_close);
    }

    std::function<void()> m_close;
};

// "idle" once the signalling queue is empty; the timer ends with it.
void CALLBACK IdlePoll(HWND, UINT, UINT_PTR timer, DWORD)
{
    SControlCenter* center = SControlCenter::GetInstance();
    CRtmHandleMessageMgr* signalling = center ? center->GetRtmHandleMessageMgr() : nullptr;
    if (signalling && signalling->GetQueuedCount() > 0)
        return;
    KillTimer(nullptr, timer);
    Out("idle");
}

std::wstring ArgW(int index)
{
    int count = 0;
    LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
    std::wstring value = args && index < count ? args[index] : L"";
    LocalFree(args);
    return value;
}

}  // namespace

int main()
{
    const std::wstring deployFile = ArgW(1);
    const std::wstring commandLine = ArgW(2);
    if (deployFile.empty() || commandLine.empty()) {
        std::fprintf(stderr, "usage: room_node <deploy file> <Roomvane command line>\n");
        return 2;
    }
    g_uiThread = GetCurrentThreadId();
    CDeploySettings::GetInstance().UseFileForTesting(deployFile);

    auto* app = new SOUI::SApplication(nullptr, GetModuleHandleW(nullptr), L"SOUIHOST");
    SControlCenter* controller = SControlCenter::CreateInstance(commandLine);
    if (!controller || !controller->GetRoomUILogic() || !controller->GetRoomLogic() || !controller->GetLoginLogic()) {
        Out("failed controller");
        return 3;
    }

    // The helpers and their heart beats, as the entry point starts them.
    if (!StartHelperProcesses(*controller)) {
        Out("failed helpers");
        return -1;
    }
    StartHeartbeatThread(0);
    StartHeartbeatThread(1);
    Out("helpers " + std::to_string(controller->GetHelperProcessWrap()->GetProcessId()) + " " +
        std::to_string(controller->GetHelperProcessWrap2()->GetProcessId()));

    // The window's UI start.
    std::atomic<bool> closed{false};
    auto stopUi = [&] {
        if (closed.exchange(true))
            return;
        Out("closing" + Stamp());
        SControlCenter* center = SControlCenter::GetInstance();
        if (CRtmHandleMessageMgr* signalling = center->GetRtmHandleMessageMgr())
            signalling->NotifyUserLogoff();
        center->GetRoomLogic()->LeaveRtcRoom();
        center->GetRoomLogic()->LeaveSignalRoom();
        center->GetRoomUILogic()->SetLiveDlg(nullptr);
        center->GetRoomLogic()->StopRtcRtm();
        PostQuitMessage(0);
    };
    // After 61 or 57 the window closes: it raises 62, then stops its UI.
    CRecordingWindow window([&] {
        if (closed.load())
            return;
        SControlCenter::GetInstance()->GetRoomUILogic()->OnCommand(UICMD_LEAVE_CLASS, 0);
        stopUi();
    });
    // The window's share-left area and recording area once it laid out its regions.
    if (LiveLayoutInfo* layout = controller->GetLayoutMetrics()) {
        layout->SetShareScreenRect(RECT{0, 0, 960, 540});
        layout->SetRecordRect(RECT{0, 0, 1280, 720});
    }
    controller->GetRoomLogic()->CheckRtcRtm();
    controller->GetRoomUILogic()->SetLiveDlg(&window);
    controller->GetLoginLogic()->QueryClassInfo();
    Out("ready " + std::to_string(GetCurrentProcessId()));

    std::thread reader([&] {
        std::string line;
        while (std::getline(std::cin, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            const bool quit = line == "quit";
            SOUI::SApplication::getSingleton().PostUiTask([line, &stopUi, &closed] {
                SControlCenter* center = SControlCenter::GetInstance();
                if (closed.load() && line != "quit") {
                    Out("closed " + line);
                    return;
                }
                if (line.compare(0, 6, "raise ") == 0) {
                    char* end = nullptr;
                    const unsigned id = std::strtoul(line.c_str() + 6, &end, 10);
                    const long long param = std::strtoll(end, nullptr, 10);
                    Out("raising " + std::to_string(id) + Stamp());
                    center->GetRoomUILogic()->OnCommand(id, static_cast<INT_PTR>(param));
                    Out("raised " + std::to_string(id) + Stamp());
                } else if (line.compare(0, 4, "rtm ") == 0) {
                    std::shared_ptr<CRtmHandlerMgr> rtm = center->GetRoomLogic()->GetRtmHandlerMgr();
                    if (rtm)
                        rtm->SendChannelMsg(line.substr(4));
                    Out(rtm ? "sent" : "sent none");
                } else if (line == "state") {
                    CRoomModel* room = center->GetRoomModel();
                    CRtmHandleMessageMgr* signalling = center->GetRtmHandleMessageMgr();
                    Out("state joined=" + std::to_string(room->GetRtcJoinedFlags()) +
                        " required=" + std::to_string(center->GetRoomLogic()->GetRequiredRtcJoinedFlags()) +
                        " started=" + std::to_string(room->IsClassStarted() ? 1 : 0) + " status=" +
                        std::to_string(room->GetClassRoomStatus()) + " mode=" + std::to_string(room->GetClassMode()) +
                        " inroom=" + std::to_string(room->IsInClassRoom() ? 1 : 0) +
                        " queued=" + std::to_string(signalling ? signalling->GetQueuedCount() : 0));
                } else if (line.compare(0, 8, "student ") == 0) {
                    const int uid = std::atoi(line.c_str() + 8);
                    auto student = center->GetRoomModel()->FindStudentByUid(uid);
                    if (!student)
                        Out("student " + std::to_string(uid) + " none");
                    else
                        Out("student " + std::to_string(uid) +
                            " mic=" + std::to_string(student->IsMicphoneEnabled() ? 1 : 0) +
                            " cam=" + std::to_string(student->IsCameraEnabled() ? 1 : 0) +
                            " micstate=" + std::to_string(student->GetMicphoneState()) +
                            " camstate=" + std::to_string(student->GetCameraState()));
                } else if (line == "idle") {
                    // Polled by a timer of the UI thread, so queued UI work keeps running.
                    SetTimer(nullptr, 0, 20, &IdlePoll);
                } else if (line == "quit") {
                    if (closed.load())
                        PostQuitMessage(0);
                    else
                        stopUi();
                } else {
                    Out("unknown " + line);
                }
            });
            if (quit)
                return;
        }
        // Stdin closed: the test went away; leave as the window would.
        SOUI::SApplication::getSingleton().PostUiTask([&stopUi, &closed] {
            if (!closed.load())
                stopUi();
        });
    });

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }

    // The entry point's teardown.
    StopHeartbeatThreads();
    StopHelperProcesses(*controller);
    const int exitCode = controller->GetExitCode();
    controller->Exit();
    SControlCenter::DeleteInstance();
    Out("exitcode " + std::to_string(exitCode));
    reader.detach();  // blocked on stdin at most; the process ends now
    Out("stopped");
    std::fflush(stdout);
    delete app;
    ExitProcess(1);
}
