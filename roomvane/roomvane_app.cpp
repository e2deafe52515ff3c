// Roomvane's start-up, message loop and teardown.
#include "roomvane/roomvane_app.h"

#include <windows.h>

#include <string>
#include <vector>

#include "browser/cef_startup.h"
#include "roomvane/control_center.h"
#include "classroom_ui/live_classes.h"
#include "roomvane/live_dlg.h"
#include "classroom_ui/real_wnd_handler.h"
#include "common/crash_reporter.h"
#include "common/guarded.h"
#include "platform/glog/glog.h"
#include "platform/soui/app.h"
#include "plugins/web_pages.h"
#include "shell/launch_line.h"
#include "shell/program_start.h"

bool IsMainStartup(const std::wstring& commandLine) { return commandLine.find(L"mainstartup") != std::wstring::npos; }

bool IsCefSubProcess(const std::wstring& commandLine)
{
    return TAVIX::HasCefTypeArgument(TAVIX::SplitArguments(commandLine, false), 0);
}

bool HasCommandLineSwitchIn(const wchar_t* fullCommandLine, const wchar_t* text)
{
    if (!fullCommandLine || !*fullCommandLine || !text)
        return false;
    const std::vector<std::wstring> arguments = TAVIX::SplitArguments(fullCommandLine, true);
    if (arguments.size() < 2)
        return false;
    for (const std::wstring& argument : arguments)
        if (argument == text)
            return true;
    return false;
}

bool HasCommandLineSwitch(const wchar_t* text) { return HasCommandLineSwitchIn(GetCommandLineW(), text); }

void KillProcessById(unsigned processId)
{
    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, processId);
    if (!process)
        return;
    TerminateProcess(process, 0);
    CloseHandle(process);
}

std::string CommandLineForLog(const std::wstring& commandLine) { return SLaunchLine::ForLog(commandLine); }

namespace {

// What Roomvane's start made, torn down in reverse by StopRoomvane.
struct SRoomRun {
    TAVIX::SKitRun kit;
    SControlCenter* controller = nullptr;
    CLiveDlg* window = nullptr;
};

void RegisterLiveClasses(SOUI::SApplication& app)
{
    RegisterLiveWindowClasses(app);
    TAVIX::InstallBrowserPages();
}

SOUI::IRealWndHandler* MakeLiveRealWnds() { return new SOUI::CSouiRealWndHandler; }

// The controller from the command line, then the two helpers and their heart
// beats; false when the classroom cannot start.
bool StartClassroom(SRoomRun& run, const std::wstring& line)
{
    run.controller = SControlCenter::CreateInstance(line);
    // A role without UI logic has no classroom: a failed start, before any
    // helper runs.
    if (!run.controller || !run.controller->GetUILogic()) {
        GLog::ErrorLog("RunRoomvane: the command line names no role the classroom knows; not started");
        return false;
    }
    if (!StartHelperProcesses(*run.controller))
        return false;
    StartHeartbeatThread(0);
    StartHeartbeatThread(1);
    return true;
}

// The kit with the classroom's classes, names and real windows; the program
// runs on without the resource library (the start logs it).
void StartLiveKit(SRoomRun& run, HINSTANCE instance)
{
    TAVIX::SKitSetup setup;
    setup.who = "RunRoomvane";
    setup.scaleName = "tavixlive";
    setup.registerClasses = RegisterLiveClasses;
    setup.namedIds = GetLiveNamedIds();
    setup.namedIdCount = GetLiveNamedIdCount();
    setup.makeRealWndHandler = MakeLiveRealWnds;
    run.kit.instance = instance;
    TAVIX::StartKit(run.kit, setup);
}

// The live window and the message loop, until the window ends it.
void RunLiveWindow(SRoomRun& run)
{
    run.window = new CLiveDlg;
    if (!run.window->Create(GetDesktopWindow(), 0, 0, 0, 0)) {
        GLog::ErrorLog("RunRoomvane: the live window was not created");
        return;
    }
    run.window->SendMessage(WM_INITDIALOG, 0, 0);
    run.kit.app->Run(run.window->m_hWnd);
}

// Teardown: the senders go before the helpers they send to, and both before
// the controller; the kit last.
void StopRoomvane(SRoomRun& run)
{
    if (run.window)
        run.window->Release();
    run.window = nullptr;
    StopHeartbeatThreads();
    StopHelperProcesses(*run.controller);
    TAVIX::ShutdownCefLogged("RunRoomvane: ShutdownCef");
    RunGuarded("RunRoomvane: SControlCenter::Exit", [&run] { run.controller->Exit(); });
    SControlCenter::DeleteInstance();
    run.controller = nullptr;
    TAVIX::StopKit(run.kit);
    GLog::InfoLog("main::leave");
}

}  // namespace

int RunRoomvane(HINSTANCE instance, const wchar_t* commandLine, const SRoomvaneHooks* hooks)
{
    LoadCrashReporter();
    const std::wstring line = commandLine ? commandLine : L"";
    if (!line.empty())
        GLog::InfoLog(CommandLineForLog(line).c_str());
    const bool subProcess = IsCefSubProcess(line);
    if (!IsMainStartup(line) && !subProcess)
        return 0;
    TAVIX::MakeProcessDpiAware();

    SRoomRun run;
    if (!subProcess && !StartClassroom(run, line))
        return -1;
    if (!InitCef(L"cache_room", 0))
        return 0;
    if (!run.controller) {
        // Only a "--type=" process is no classroom, and the browser
        // framework ends those itself.
        GLog::ErrorLog("RunRoomvane: a browser process without a classroom; ending");
        TAVIX::ShutdownCefLogged("RunRoomvane: ShutdownCef");
        return 0;
    }

    GLog::InfoLog("main::enter");
    StartLiveKit(run, instance);
    if (hooks && hooks->onAppReady)
        hooks->onAppReady();
    RunLiveWindow(run);
    StopRoomvane(run);
    // Every log line is written through at once: nothing is lost here.
    TerminateProcess(GetCurrentProcess(), 1);
    return 1;
}
