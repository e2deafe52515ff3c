// Roomvane's start-up, message loop and teardown.
#include "classroom_ui/roomvane_app.h"

#include <windows.h>
#include <ole2.h>
#include <shellapi.h>

#include <exception>
#include <string>

#include "browser/cef_startup.h"
#include "browser/msg_loop_cef.h"
#include "classroom/control_center.h"
#include "classroom_ui/live_classes.h"
#include "classroom_ui/live_dlg.h"
#include "classroom_ui/real_wnd_handler.h"
#include "common/crash_reporter.h"
#include "common/program_library.h"
#include "common/display_utils.h"
#include "common/string_utils.h"
#include "common/ui/ui_scale.h"
#include "platform/glog/glog.h"
#include "platform/soui/app.h"
#include "plugins/plugin_wrap_wnd.h"
#include "plugins/web_pages.h"
#include "shell/launch_line.h"

namespace {

// The arguments of `text` by the system's rules; `text` holds the program
// path as its first argument when `withProgram`, else only the arguments.
std::vector<std::wstring> SplitArguments(const std::wstring& text, bool withProgram)
{
    // The result holds arguments in their original order. It comes back empty both for a line
    // without arguments and when the system cannot split the line, so callers cannot tell the two
    // apart.
    std::vector<std::wstring> arguments;
    // Without a program path, a placeholder takes its place: the system's
    // rules read the first argument differently.
    const std::wstring line = withProgram ? text : L"x " + text;
    // Only a full command line can be empty here, as the placeholder fills the other case.
    // CommandLineToArgvW answers an empty string with the path of the running program, which would
    // then pass for an argument.
    if (line.empty())
        return arguments;
    int count = 0;
    LPWSTR* split = CommandLineToArgvW(line.c_str(), &count);
    if (!split)
        return arguments;
    // Starting at 1 drops the placeholder: for the text "--type=gpu" the line is "x --type=gpu",
    // count is 2, and only split[1] is kept.
    for (int i = withProgram ? 0 : 1; i < count; ++i)
        arguments.push_back(split[i]);
    // The system puts the pointer array and its strings in one block, so a single LocalFree
    // releases both; the strings have to be copied before it.
    LocalFree(split);
    return arguments;
}

}  // namespace

// This is a case-sensitive search in the whole text, so the word also counts inside a longer
// argument.
bool IsMainStartup(const std::wstring& commandLine) { return commandLine.find(L"mainstartup") != std::wstring::npos; }

// Expects a line without the program path. The 7 is the length of "--type=", so "--type=renderer"
// matches, while an argument that merely contains that text further on does not.
bool IsCefSubProcess(const std::wstring& commandLine)
{
    for (const std::wstring& argument : SplitArguments(commandLine, false))
        if (argument.compare(0, 7, L"--type=") == 0)
            return true;
    return false;
}

// An argument has to equal `text` completely, with the same case: "-ab" does not satisfy a search
// for "-a". A line with nothing after the program path answers false.
bool HasCommandLineSwitchIn(const wchar_t* fullCommandLine, const wchar_t* text)
{
    if (!fullCommandLine || !*fullCommandLine || !text)
        return false;
    const std::vector<std::wstring> arguments = SplitArguments(fullCommandLine, true);
    if (arguments.size() < 2)
        return false;
    for (const std::wstring& argument : arguments)
        if (argument == text)
            return true;
    return false;
}

bool HasCommandLineSwitch(const wchar_t* text) { return HasCommandLineSwitchIn(GetCommandLineW(), text); }

// Does nothing when the process cannot be opened, for example because it has already ended.
// TerminateProcess only starts the ending, so the process may still exist for a moment after the
// return.
void KillProcessById(unsigned processId)
{
    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, processId);
    if (!process)
        return;
    TerminateProcess(process, 0);
    CloseHandle(process);
}

std::string CommandLineForLog(const std::wstring& commandLine) { return SLaunchLine::ForLog(commandLine); }

// The second call is a fallback, made only when the first one fails. Windows wants the awareness
// set before the process creates windows, which is why RunRoomvane calls this ahead of the
// helpers, the browser framework and the interface.
void MakeProcessDpiAware()
{
    if (CallSetProcessDpiAwarenessInternal(2)) {
        GLog::InfoLog("SetProcessDpiAwarenessWrapper Success!");
        return;
    }
    GLog::InfoLog("SetProcessDpiAwarenessWrapper failed!");
    GLog::InfoLog(CallSetProcessDPIAware() ? "SetProcessDPIAwareWrapper Success!"
                                           : "SetProcessDPIAwareWrapper failed!");
}

// Returns 0 for a line that is neither a main start-up nor a browser process, and -1 when the
// controller or the helpers fail. A classroom that got as far as its message loop ends through
// TerminateProcess at the bottom instead of by returning.
int RunRoomvane(HINSTANCE instance, const wchar_t* commandLine, const SRoomvaneHooks* hooks)
{
    LoadCrashReporter();
    const std::wstring line = commandLine ? commandLine : L"";
    if (!line.empty())
        GLog::InfoLog(CommandLineForLog(line).c_str());
    const bool mainStartup = IsMainStartup(line);
    const bool subProcess = IsCefSubProcess(line);
    if (!mainStartup && !subProcess)
        return 0;
    MakeProcessDpiAware();

    SControlCenter* controller = nullptr;
    // A browser process gets no controller, helpers or heartbeats. Its controller stays null, and
    // the check after InitCef relies on that.
    if (!subProcess) {
        controller = SControlCenter::CreateInstance(line);
        // A role without UI logic has no classroom: a failed start, before
        // any helper runs.
        if (!controller || !controller->GetUILogic()) {
            GLog::ErrorLog("RunRoomvane: the command line names no role the classroom knows; not started");
            return -1;
        }
        if (!StartHelperProcesses(*controller))
            return -1;
        // The heartbeats start once the helpers run; the teardown goes the other way round.
        StartHeartbeatThread(0);
        StartHeartbeatThread(1);
    }

    if (!InitCef(L"cache_room", 0))
        return 0;
    if (!controller) {
        // Only a "--type=" process is no classroom, and the browser
        // framework ends those itself.
        GLog::ErrorLog("RunRoomvane: a browser process without a classroom; ending");
        ShutdownCef();
        return 0;
    }

    GLog::InfoLog("main::enter");
    OleInitialize(nullptr);
    auto* components = new SOUI::SComMgr(L"imgdecoder-png");
    // Relative paths used from here on resolve against the program folder, wherever the process
    // was launched from.
    const std::wstring folder = ProgramFolderPath();
    if (!folder.empty())
        SetCurrentDirectoryW(folder.c_str());

    // Both pointers start as null and are tested before each use, here and in the teardown, so a
    // component that could not be made does not lead to a null call.
    SOUI::IObjRef* renderObject = nullptr;
    SOUI::IObjRef* decoderObject = nullptr;
    components->CreateRender_GDI(&renderObject);
    components->CreateImgDecoder(&decoderObject);
    auto* renderFactory = static_cast<SOUI::IRenderFactory*>(renderObject);
    auto* decoderFactory = static_cast<SOUI::IImgDecoderFactory*>(decoderObject);
    if (renderFactory && decoderFactory)
        renderFactory->SetImgDecoderFactory(decoderFactory);

    auto* app = new SOUI::SApplication(renderFactory, instance, L"SOUIHOST", new SOUI::SObjectFactoryMgr);
    const int scale = GetUIScaleFactor();
    app->SetDefaultScale(scale);
    GLog::InfoLogFmt("******** tavixlive-UI-scale-factor value:%d ********", scale);
    // The window classes are registered before the live window is created, because its layouts can
    // only name elements the application already knows.
    RegisterLiveWindowClasses(*app);
    TAVIX::InstallBrowserPages();

    // The kit's own system resources are built in; a system library beside
    // the program is read when there is one.
    if (HMODULE system = LoadProgramLibrary(folder, L"soui-sys-resource.dll")) {
        SOUI::SResProviderPE* provider = new SOUI::SResProviderPE;
        if (provider->Init(system))
            app->LoadSystemNamedResource(provider);
        FreeLibrary(system);
        provider->Release();
    }
    SOUI::SResProviderPE* resources = nullptr;
    if (HMODULE library = LoadProgramLibrary(folder, L"Resvane.dll")) {
        resources = new SOUI::SResProviderPE;
        if (!resources->Init(library)) {
            resources->Release();
            resources = nullptr;
        }
    } else {
        // A missing resource library is logged but does not stop the start: `resources` stays
        // null, and both AddResProvider and the later Release are skipped.
        GLog::ErrorLogFmt("RunRoomvane: Resvane.dll did not load, error=%lu", GetLastError());
    }
    app->InitXmlNamedID(GetLiveNamedIds(), GetLiveNamedIdCount(), TRUE);
    if (resources)
        app->AddResProvider(resources, L"uidef:xml_init");

    pugi::xml_document messageBox;
    if (app->LoadXmlDocument(messageBox, L"XML_MESSAGEBOX", L"LAYOUT"))
        app->SetMsgTemplate(messageBox.child("SOUI"));
    pugi::xml_document editMenu;
    if (app->LoadXmlDocument(editMenu, L"menu_editmenu", L"SMENU"))
        SOUI::SRicheditMenuDef::getSingleton().SetMenuXml(editMenu.first_child().child("editmenu"));

    // The real-window handler makes the native windows of the layouts'
    // "realwnd" elements; the application keeps its own reference.
    auto* realWnds = new SOUI::CSouiRealWndHandler;
    app->SetRealWndHandler(realWnds);
    realWnds->Release();

    auto* loops = new TAVIX::SMsgLoopFactory;
    app->SetMsgLoopFactory(loops);
    loops->Release();

    // At this point the resources, window classes, handler and loop factory are in place, but the
    // live window does not exist yet.
    if (hooks && hooks->onAppReady)
        hooks->onAppReady();

    auto* window = new CLiveDlg;
    // WM_INITDIALOG is sent by hand, and SendMessage returns only after it was handled, so the
    // window is initialised before the loop starts. Run then blocks until the loop ends. A failed
    // creation goes through the same teardown.
    if (window->Create(GetDesktopWindow(), 0, 0, 0, 0)) {
        window->SendMessage(WM_INITDIALOG, 0, 0);
        app->Run(window->m_hWnd);
    } else {
        GLog::ErrorLog("RunRoomvane: the live window was not created");
    }

    // Teardown: the senders go before the helpers they send to, and both
    // before the controller.
    window->Release();
    StopHeartbeatThreads();
    StopHelperProcesses(*controller);
    // Exceptions from this step and the next are swallowed so that the remaining teardown still
    // runs.
    try {
        ShutdownCef();
    } catch (...) {
    }
    try {
        controller->Exit();
    } catch (...) {
    }
    SControlCenter::DeleteInstance();
    // The application goes before the provider and factories it was given, then the manager that
    // made the factories, and OLE last.
    delete app;
    GLog::InfoLog("main::leave");
    if (resources)
        resources->Release();
    if (renderFactory)
        renderFactory->Release();
    if (decoderFactory)
        decoderFactory->Release();
    delete components;
    OleUninitialize();
    // Every log line is written through at once: nothing is lost here.
    TerminateProcess(GetCurrentProcess(), 1);
    // Reached only if TerminateProcess fails; it then gives the same code, 1.
    return 1;
}
