/*
 * Takes the process from its command line to its exit code. RunHubvane handles the stop switch
 * first, then settles whether this process may run, and only then makes the controller, the
 * browser framework, the kit and the main window, in that order. What has been made is noted in an
 * SHubRun, so Shutdown can undo a start that broke off part way. Browser sub-processes pass
 * through the same function but take no mutex and make no controller.
 */
#include "client/hubvane_app.h"

#include <windows.h>
#include <tlhelp32.h>

#include <memory>

#include "browser/cef_startup.h"
#include "client/control_center.h"
#include "client/login_logic.h"
#include "client/main_dlg.h"
#include "client/real_wnd_handler.h"
#include "client/window_classes.h"
#include "common/config_ini.h"
#include "common/crash_reporter.h"
#include "common/scoped_handle.h"
#include "common/string_utils.h"
#include "common/system_utils.h"
#include "platform/glog/glog.h"
#include "platform/soui/app.h"
#include "platform/soui/controls.h"
#include "platform/soui/skin_pool.h"
#include "shell/program_start.h"

HANDLE SingleInstanceMutex = nullptr;
const wchar_t kSingleInstanceMutexName[] = L"{D99BCCC8-2D7B-4192-AB7F-DA7EA4113908}";
const wchar_t kMissingResourcesText[] =
    L"Hubvane cannot start: its resource library (Resvane.dll) is missing or damaged. Please install Hubvane again.";

namespace {

const wchar_t kHubvaneExe[] = L"Hubvane.exe";
const wchar_t kRoomvaneExe[] = L"Roomvane.exe";
const wchar_t kUrlScheme[] = L"razavoduze://";

bool HasArgument(const wchar_t* fullCommandLine, bool (*match)(const std::wstring&))
{
    const std::vector<std::wstring> arguments = SplitCommandLine(fullCommandLine);
    // Element 0 is the program path, which must not be taken for a switch.
    for (size_t i = 1; i < arguments.size(); ++i)
        if (match(arguments[i]))
            return true;
    return false;
}

bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix)
{
    const size_t length = wcslen(prefix);
    return text.size() >= length && _wcsnicmp(text.c_str(), prefix, length) == 0;
}

// Sorted by name in code-unit order (upper case, "_", lower case); code
// finds elements by name and never uses the numbers.
const SOUI::SNamedID kHubNamedIds[] = {
    {L"_name_start", 65535},      {L"aniRefresh", 65536},        {L"btn_close", 65537},
    {L"btn_main_refresh", 65538}, {L"btn_main_settings", 65539}, {L"btn_min", 65540},
    {L"tavixwindow", 65541},      {L"text_main_title", 65542},   {L"updateFlag", 65543},
    {L"webcontainer", 65544},     {L"wnd_main_titlebar", 65545},
};

}  // namespace

const SOUI::SNamedID* GetHubNamedIds() { return kHubNamedIds; }

int GetHubNamedIdCount() { return static_cast<int>(sizeof(kHubNamedIds) / sizeof(kHubNamedIds[0])); }

std::vector<std::wstring> SplitCommandLine(const wchar_t* fullCommandLine)
{
    // A null command line is treated as an empty one.
    return TAVIX::SplitArguments(fullCommandLine ? fullCommandLine : L"", true);
}

bool IsCefSubProcess(const wchar_t* fullCommandLine)
{
    return TAVIX::HasCefTypeArgument(SplitCommandLine(fullCommandLine), 1);
}

bool IsRestart(const wchar_t* fullCommandLine)
{
    return HasArgument(fullCommandLine, [](const std::wstring& a) { return a == L"restart"; });
}

bool IsStopSwitch(const wchar_t* fullCommandLine)
{
    return HasArgument(fullCommandLine, [](const std::wstring& a) { return a == L"--stop"; });
}

std::string CommandLineForLog(const wchar_t* fullCommandLine)
{
    std::wstring shown;
    const std::vector<std::wstring> arguments = SplitCommandLine(fullCommandLine);
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i)
            shown += L' ';
        if (StartsWithNoCase(arguments[i], kUrlScheme))
            shown += std::wstring(kUrlScheme) + L"(" + std::to_wstring(arguments[i].size()) + L" characters)";
        else
            shown += arguments[i];
    }
    return WideToUtf8(shown.c_str());
}

bool HandleStopSwitch(const wchar_t* fullCommandLine)
{
    if (SplitCommandLine(fullCommandLine).size() < 2 || !IsStopSwitch(fullCommandLine))
        return false;
    CScopedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) {
        GLog::ErrorLogFmt("HandleStopSwitch: no process list, error=%lu; starting as usual", GetLastError());
        return false;
    }
    const DWORD self = GetCurrentProcessId();
    PROCESSENTRY32W entry = {};
    // Process32FirstW fails unless the structure's size is filled in beforehand.
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more; more = Process32NextW(snapshot.Get(), &entry)) {
        // This process bears the same name, so its own id is left out; otherwise it would end
        // itself before the list is done.
        const bool hub = _wcsicmp(entry.szExeFile, kHubvaneExe) == 0 && entry.th32ProcessID != self;
        const bool room = _wcsicmp(entry.szExeFile, kRoomvaneExe) == 0;
        if (!hub && !room)
            continue;
        // A process that cannot be opened with the terminate right is passed over; the result
        // stays true.
        CScopedHandle process(OpenProcess(PROCESS_TERMINATE, FALSE, entry.th32ProcessID));
        if (process)
            TerminateProcess(process.Get(), 0);
    }
    GLog::InfoLog("HandleStopSwitch: done");
    return true;
}

bool CheckSingleInstance(bool subProcess)
{
    // Sub-processes run while the main process holds the mutex, so the test below would turn them
    // away.
    if (subProcess)
        return true;
    // For an existing name the call still returns a handle and reports the fact only through the
    // last error, so GetLastError must follow at once with no other call between.
    SingleInstanceMutex = CreateMutexW(nullptr, TRUE, kSingleInstanceMutexName);
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        // Closes this process's handle to the other instance's mutex, so that it does not keep the
        // name alive.
        ReleaseSingleInstance();
        return false;
    }
    // Another Hubvane may be starting (restart) without the mutex.
    if (FindAndKillProcess(kHubvaneExe, false))
        return false;
    return true;
}

void ActivateRunningInstance()
{
    // Found by window class and title together; without such a window nothing happens.
    if (HWND main = FindWindowW(L"SOUIHOST", L"QMZ_CLASS_MAIN")) {
        // Posted: the window belongs to another process, and a busy or hung
        // one must not keep this start from ending.
        ShowWindowAsync(main, SW_RESTORE);
        SetForegroundWindow(main);
    }
}

void ReleaseSingleInstance()
{
    if (!SingleInstanceMutex)
        return;
    ReleaseMutex(SingleInstanceMutex);
    CloseHandle(SingleInstanceMutex);
    // Set to null so that a further call returns at the guard above. A restarted process, which
    // made no mutex, leaves there too when Shutdown calls this.
    SingleInstanceMutex = nullptr;
}

void CheckClearCache()
{
    GLog::InfoLog("CheckClearCache()");
    SControlCenter* center = SControlCenter::GetInstance();
    CLoginLogic* login = center ? center->GetLoginLogic() : nullptr;
    std::shared_ptr<CConfigIni> config = login ? login->GetConfig() : nullptr;
    // A missing controller, login logic or configuration ends here as "nothing to clear".
    if (!config || !config->GetClearCacheNextStart())
        return;
    // The flag is reset and saved before the clearing, so a start that dies while clearing does
    // not ask for it again. RunHubvane calls this ahead of InitCef, before this process's browser
    // is up.
    config->SetClearCacheNextStart(false);
    login->SaveConfig();
    ClearCefCache();
}

void RegisterMainWindowClasses(SOUI::SApplication& app)
{
    // The masked picture first, then the kit's animations, the off-screen
    // page control and the plug-in tab classes, and the tab pages' factory.
    TAVIX::RegisterClientWindowClasses(app);
}

namespace {

// What the start-up made, torn down in reverse by Shutdown.
struct SHubRun {
    TAVIX::SKitRun kit;
    // Stays null in a browser sub-process.
    SControlCenter* controller = nullptr;
    // True once InitCef has succeeded; Shutdown closes the browser framework only then.
    bool cef = false;
    BOOL dragFullWindows = FALSE;
    // True when the user's setting was read into dragFullWindows. Without it Shutdown would write
    // back the FALSE default as if it were the user's choice.
    bool dragSaved = false;
    CMainDlg* window = nullptr;
};

SOUI::IRealWndHandler* MakeHubRealWnds() { return new SOUI::CSouiRealWndHandler; }

// The kit with Hubvane's classes, names and real windows; false when the
// resource library is missing.
bool StartKit(SHubRun& run, HINSTANCE instance)
{
    TAVIX::SKitSetup setup;
    setup.who = "RunHubvane";
    setup.scaleName = "tavix";
    setup.registerClasses = RegisterMainWindowClasses;
    setup.namedIds = GetHubNamedIds();
    setup.namedIdCount = GetHubNamedIdCount();
    setup.makeRealWndHandler = MakeHubRealWnds;
    run.kit.instance = instance;
    return TAVIX::StartKit(run.kit, setup);
}

// Works on a partly filled run, since the fields tell what there is to undo; StopKit, however, is
// also called when the kit was not started. The window goes before the browser and the controller,
// and the mutex is released last, so a new start is refused until the rest is gone.
void Shutdown(SHubRun& run)
{
    if (run.window) {
        // The window may already be closed when the message loop ends; the object must be released
        // in either case.
        if (run.window->IsWindow())
            run.window->DestroyWindow();
        run.window->Release();
        run.window = nullptr;
    }
    if (run.dragSaved)
        SystemParametersInfoW(SPI_SETDRAGFULLWINDOWS, run.dragFullWindows, nullptr, SPIF_SENDCHANGE);
    if (run.cef)
        TAVIX::ShutdownCefLogged("RunHubvane: ShutdownCef");
    if (run.controller) {
        run.controller->Exit();
        SControlCenter::DeleteInstance();
    }
    TAVIX::StopKit(run.kit);
    ReleaseSingleInstance();
}

}  // namespace

int RunHubvane(HINSTANCE instance)
{
    const wchar_t* line = GetCommandLineW();
    if (SplitCommandLine(line).size() > 1)
        GLog::InfoLogFmt("RunHubvane: command line %s", CommandLineForLog(line).c_str());
    // Must come before the single-instance check, which would send this process away because of
    // the very Hubvane it is to end.
    if (HandleStopSwitch(line))
        return 0;
    LoadCrashReporter();

    const bool subProcess = IsCefSubProcess(line);
    if (!subProcess && IsRestart(line)) {
        // A restarted process skips the single-instance check, because the former Hubvane may
        // still be ending and hold the mutex. It gives that one a second and then runs without a
        // mutex.
        Sleep(1000);
        GLog::InfoLog("Tavix Restart!");
    } else if (!CheckSingleInstance(subProcess)) {
        ActivateRunningInstance();
        // Nothing has been made yet that Shutdown would have to undo.
        exit(0);
    }
    // The DPI mode has to be set before the process creates its first window.
    TAVIX::MakeProcessDpiAware();

    SHubRun run;
    if (!subProcess) {
        // A "razavoduze://" argument is not acted on: the home page loads.
        run.controller = SControlCenter::CreateInstance();
        CheckClearCache();
    }
    // False is logged as an error only in the main process; a sub-process leaves here silently,
    // also with exit code 0.
    if (!InitCef(L"")) {
        if (!subProcess)
            GLog::ErrorLog("RunHubvane: the browser did not start");
        run.cef = false;
        Shutdown(run);
        return 0;
    }
    run.cef = true;
    if (!StartKit(run, instance)) {
        MessageBoxW(nullptr, kMissingResourcesText, L"Hubvane", MB_OK | MB_ICONERROR);
        Shutdown(run);
        return 1;
    }

    // Off while Hubvane runs; in memory only, so nothing stays changed after
    // a crash.
    run.dragSaved = SystemParametersInfoW(SPI_GETDRAGFULLWINDOWS, 0, &run.dragFullWindows, 0) != FALSE;
    if (run.dragSaved)
        SystemParametersInfoW(SPI_SETDRAGFULLWINDOWS, FALSE, nullptr, SPIF_SENDCHANGE);

    int result = 0;
    run.window = new CMainDlg;
    if (run.window->Create(GetActiveWindow())) {
        // The system sends this message only to real dialogs, so it is sent by hand, and before
        // ShowWindow, so that the window is set up when it appears.
        run.window->SendMessage(WM_INITDIALOG, 0, 0);
        run.window->CenterWindow();
        run.window->ShowWindow(SW_SHOWNORMAL);
        // Holds the message loop; its result becomes the exit code. If the window could not be
        // created, the code stays 0.
        result = run.kit.app->Run(run.window->m_hWnd);
    } else {
        GLog::ErrorLog("RunHubvane: the main window was not created");
    }
    Shutdown(run);
    return result;
}
