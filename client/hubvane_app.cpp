#include "client/hubvane_app.h"

#include <windows.h>
#include <ole2.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <memory>

#include "browser/cef_startup.h"
#include "browser/msg_loop_cef.h"
#include "client/control_center.h"
#include "client/login_logic.h"
#include "client/main_dlg.h"
#include "client/real_wnd_handler.h"
#include "client/window_classes.h"
#include "common/config_ini.h"
#include "common/crash_reporter.h"
#include "common/program_library.h"
#include "common/display_utils.h"
#include "common/scoped_handle.h"
#include "common/string_utils.h"
#include "common/system_utils.h"
#include "common/ui/ui_scale.h"
#include "platform/glog/glog.h"
#include "platform/soui/app.h"
#include "platform/soui/controls.h"
#include "platform/soui/skin_pool.h"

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
    std::vector<std::wstring> arguments;
    if (!fullCommandLine || !*fullCommandLine)
        return arguments;
    int count = 0;
    LPWSTR* split = CommandLineToArgvW(fullCommandLine, &count);
    if (!split)
        return arguments;
    for (int i = 0; i < count; ++i)
        arguments.push_back(split[i]);
    LocalFree(split);
    return arguments;
}

bool IsCefSubProcess(const wchar_t* fullCommandLine)
{
    return HasArgument(fullCommandLine, [](const std::wstring& a) { return a.compare(0, 7, L"--type=") == 0; });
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
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more; more = Process32NextW(snapshot.Get(), &entry)) {
        const bool hub = _wcsicmp(entry.szExeFile, kHubvaneExe) == 0 && entry.th32ProcessID != self;
        const bool room = _wcsicmp(entry.szExeFile, kRoomvaneExe) == 0;
        if (!hub && !room)
            continue;
        CScopedHandle process(OpenProcess(PROCESS_TERMINATE, FALSE, entry.th32ProcessID));
        if (process)
            TerminateProcess(process.Get(), 0);
    }
    GLog::InfoLog("HandleStopSwitch: done");
    return true;
}

bool CheckSingleInstance(bool subProcess)
{
    if (subProcess)
        return true;
    SingleInstanceMutex = CreateMutexW(nullptr, TRUE, kSingleInstanceMutexName);
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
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
    SingleInstanceMutex = nullptr;
}

void CheckClearCache()
{
    GLog::InfoLog("CheckClearCache()");
    SControlCenter* center = SControlCenter::GetInstance();
    CLoginLogic* login = center ? center->GetLoginLogic() : nullptr;
    std::shared_ptr<CConfigIni> config = login ? login->GetConfig() : nullptr;
    if (!config || !config->GetClearCacheNextStart())
        return;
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
    HINSTANCE instance = nullptr;
    SControlCenter* controller = nullptr;
    bool cef = false;
    bool ole = false;
    SOUI::SComMgr* components = nullptr;
    SOUI::IRenderFactory* renderFactory = nullptr;
    SOUI::IImgDecoderFactory* decoderFactory = nullptr;
    SOUI::SApplication* app = nullptr;
    SOUI::SResProviderPE* resources = nullptr;
    BOOL dragFullWindows = FALSE;
    bool dragSaved = false;
    CMainDlg* window = nullptr;
};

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

// The kit with its factories and resources; false when the resource library
// is missing.
bool StartKit(SHubRun& run)
{
    run.components = new SOUI::SComMgr(L"imgdecoder-png");
    const std::wstring folder = ProgramFolderPath();
    if (!folder.empty())
        SetCurrentDirectoryW(folder.c_str());
    SOUI::IObjRef* renderObject = nullptr;
    SOUI::IObjRef* decoderObject = nullptr;
    run.components->CreateRender_GDI(&renderObject);
    run.components->CreateImgDecoder(&decoderObject);
    run.renderFactory = static_cast<SOUI::IRenderFactory*>(renderObject);
    run.decoderFactory = static_cast<SOUI::IImgDecoderFactory*>(decoderObject);
    if (run.renderFactory && run.decoderFactory)
        run.renderFactory->SetImgDecoderFactory(run.decoderFactory);

    run.app = new SOUI::SApplication(run.renderFactory, run.instance, L"SOUIHOST", new SOUI::SObjectFactoryMgr);
    const int scale = GetUIScaleFactor();
    run.app->SetDefaultScale(scale);
    GLog::InfoLogFmt("******** tavix-UI-scale-factor value:%d ********", scale);
    RegisterMainWindowClasses(*run.app);

    if (HMODULE system = LoadProgramLibrary(folder, L"soui-sys-resource.dll")) {
        auto* provider = new SOUI::SResProviderPE;
        if (provider->Init(system))
            run.app->LoadSystemNamedResource(provider);
        FreeLibrary(system);
        provider->Release();
    }
    HMODULE library = LoadProgramLibrary(folder, L"Resvane.dll");
    if (library) {
        run.resources = new SOUI::SResProviderPE;
        if (!run.resources->Init(library)) {
            run.resources->Release();
            run.resources = nullptr;
        }
    }
    if (!run.resources) {
        GLog::ErrorLogFmt("RunHubvane: Resvane.dll did not load, error=%lu", GetLastError());
        return false;
    }
    run.app->InitXmlNamedID(GetHubNamedIds(), GetHubNamedIdCount(), TRUE);
    run.app->AddResProvider(run.resources, L"uidef:xml_init");

    pugi::xml_document messageBox;
    if (run.app->LoadXmlDocument(messageBox, L"XML_MESSAGEBOX", L"LAYOUT"))
        run.app->SetMsgTemplate(messageBox.child("SOUI"));
    pugi::xml_document editMenu;
    if (run.app->LoadXmlDocument(editMenu, L"menu_editmenu", L"SMENU"))
        SOUI::SRicheditMenuDef::getSingleton().SetMenuXml(editMenu.first_child().child("editmenu"));

    auto* realWnds = new SOUI::CSouiRealWndHandler;
    run.app->SetRealWndHandler(realWnds);
    realWnds->Release();
    auto* loops = new TAVIX::SMsgLoopFactory;
    run.app->SetMsgLoopFactory(loops);
    loops->Release();
    return true;
}

void Shutdown(SHubRun& run)
{
    if (run.window) {
        if (run.window->IsWindow())
            run.window->DestroyWindow();
        run.window->Release();
        run.window = nullptr;
    }
    if (run.dragSaved)
        SystemParametersInfoW(SPI_SETDRAGFULLWINDOWS, run.dragFullWindows, nullptr, SPIF_SENDCHANGE);
    if (run.cef) {
        try {
            ShutdownCef();
        } catch (...) {
        }
    }
    if (run.controller) {
        run.controller->Exit();
        SControlCenter::DeleteInstance();
    }
    delete run.app;
    if (run.resources)
        run.resources->Release();
    if (run.renderFactory)
        run.renderFactory->Release();
    if (run.decoderFactory)
        run.decoderFactory->Release();
    delete run.components;
    if (run.ole)
        OleUninitialize();
    ReleaseSingleInstance();
}

}  // namespace

int RunHubvane(HINSTANCE instance)
{
    const wchar_t* line = GetCommandLineW();
    if (SplitCommandLine(line).size() > 1)
        GLog::InfoLogFmt("RunHubvane: command line %s", CommandLineForLog(line).c_str());
    if (HandleStopSwitch(line))
        return 0;
    LoadCrashReporter();

    const bool subProcess = IsCefSubProcess(line);
    if (!subProcess && IsRestart(line)) {
        Sleep(1000);
        GLog::InfoLog("Tavix Restart!");
    } else if (!CheckSingleInstance(subProcess)) {
        ActivateRunningInstance();
        exit(0);
    }
    MakeProcessDpiAware();

    SHubRun run;
    run.instance = instance;
    if (!subProcess) {
        // A "razavoduze://" argument is not acted on: the home page loads.
        run.controller = SControlCenter::CreateInstance();
        CheckClearCache();
    }
    if (!InitCef(L"")) {
        if (!subProcess)
            GLog::ErrorLog("RunHubvane: the browser did not start");
        run.cef = false;
        Shutdown(run);
        return 0;
    }
    run.cef = true;
    run.ole = SUCCEEDED(OleInitialize(nullptr));
    if (!StartKit(run)) {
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
        run.window->SendMessage(WM_INITDIALOG, 0, 0);
        run.window->CenterWindow();
        run.window->ShowWindow(SW_SHOWNORMAL);
        result = run.app->Run(run.window->m_hWnd);
    } else {
        GLog::ErrorLog("RunHubvane: the main window was not created");
    }
    Shutdown(run);
    return result;
}
