/*
 * Takes a program from its raw command line to a running window kit, and takes the kit down again.
 * StartKit fills an SKitRun step by step: OLE, the component factories, the application object,
 * then resources, templates and handlers, with later steps using what earlier ones made. StopKit
 * works from the same SKitRun and tests what it holds, so it also fits a start in which some parts
 * were not made. A resource library that does not load only turns StartKit's result false, so
 * StopKit is needed after either result.
 */
#include "shell/program_start.h"

#include <ole2.h>
#include <shellapi.h>

#include "browser/cef_startup.h"
#include "browser/msg_loop_cef.h"
#include "common/display_utils.h"
#include "common/guarded.h"
#include "common/program_library.h"
#include "common/ui/ui_scale.h"
#include "platform/glog/glog.h"
#include "platform/soui/app.h"
#include "platform/soui/realwnd.h"

namespace TAVIX {

namespace {

// The kit's own system resources are built in; a system library beside the
// program is read when there is one.
void LoadSystemResources(SOUI::SApplication& app, const std::wstring& folder)
{
    // This library is optional, so its absence is not logged.
    HMODULE system = LoadProgramLibrary(folder, L"soui-sys-resource.dll");
    if (!system)
        return;
    auto* provider = new SOUI::SResProviderPE;
    if (provider->Init(system))
        app.LoadSystemNamedResource(provider);
    FreeLibrary(system);
    provider->Release();
}

// The provider comes back with the reference from its creation, which SKitRun::resources holds
// until StopKit releases it. Null stands both for a library that did not load and for a provider
// that could not read it.
SOUI::SResProviderPE* LoadResvane(const std::wstring& folder)
{
    HMODULE library = LoadProgramLibrary(folder, L"Resvane.dll");
    if (!library)
        return nullptr;
    auto* resources = new SOUI::SResProviderPE;
    if (resources->Init(library))
        return resources;
    resources->Release();
    return nullptr;
}

// Runs after the resource providers were added, since the documents are looked up in them. A
// document that does not load leaves its template unset.
void LoadTemplates(SOUI::SApplication& app)
{
    pugi::xml_document messageBox;
    if (app.LoadXmlDocument(messageBox, L"XML_MESSAGEBOX", L"LAYOUT"))
        app.SetMsgTemplate(messageBox.child("SOUI"));
    pugi::xml_document editMenu;
    if (app.LoadXmlDocument(editMenu, L"menu_editmenu", L"SMENU"))
        SOUI::SRicheditMenuDef::getSingleton().SetMenuXml(editMenu.first_child().child("editmenu"));
}

}  // namespace

std::vector<std::wstring> SplitArguments(const std::wstring& line, bool withProgram)
{
    std::vector<std::wstring> arguments;
    if (line.empty())
        return arguments;
    // Without a program path, a placeholder takes its place: the system's
    // rules read the first argument differently.
    const std::wstring whole = withProgram ? line : L"x " + line;
    int count = 0;
    LPWSTR* split = CommandLineToArgvW(whole.c_str(), &count);
    if (!split)
        return arguments;
    // Index 0 is the placeholder when no program path was given: the line a "b c" is split as x,
    // a, b c and returns a, b c.
    for (int i = withProgram ? 0 : 1; i < count; ++i)
        arguments.push_back(split[i]);
    // The system returns the pointers and their strings in one block, so the strings are copied
    // before this single call frees them all.
    LocalFree(split);
    return arguments;
}

bool HasCefTypeArgument(const std::vector<std::wstring>& arguments, size_t first)
{
    // An argument shorter than seven characters simply compares unequal, and a `first` past the
    // end gives false.
    for (size_t i = first; i < arguments.size(); ++i)
        if (arguments[i].compare(0, 7, L"--type=") == 0)
            return true;
    return false;
}

void MakeProcessDpiAware()
{
    // Windows expects the awareness to be set before the process makes its first window, so this
    // belongs ahead of StartKit.
    if (CallSetProcessDpiAwarenessInternal(2)) {
        GLog::InfoLog("SetProcessDpiAwarenessWrapper Success!");
        return;
    }
    GLog::InfoLog("SetProcessDpiAwarenessWrapper failed!");
    GLog::InfoLog(CallSetProcessDPIAware() ? "SetProcessDPIAwareWrapper Success!"
                                           : "SetProcessDPIAwareWrapper failed!");
}

void ShutdownCefLogged(const char* who)
{
    RunGuarded(who, [] { ShutdownCef(); });
}

bool StartKit(SKitRun& run, const SKitSetup& setup)
{
    // S_FALSE, meaning OLE was already initialised on this thread, counts as success here and also
    // needs its own OleUninitialize.
    run.ole = SUCCEEDED(OleInitialize(nullptr));
    run.components = new SOUI::SComMgr(L"imgdecoder-png");
    const std::wstring folder = ProgramFolderPath();
    if (!folder.empty())
        SetCurrentDirectoryW(folder.c_str());
    // Both start as null so that a factory that was not made can be told apart below and in
    // StopKit.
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
    GLog::InfoLogFmt("******** %s-UI-scale-factor value:%d ********", setup.scaleName, scale);
    // The program's classes are registered before its resources and templates are loaded.
    if (setup.registerClasses)
        setup.registerClasses(*run.app);

    LoadSystemResources(*run.app, folder);
    run.resources = LoadResvane(folder);
    if (!run.resources)
        GLog::ErrorLogFmt("%s: Resvane.dll did not load, error=%lu", setup.who, GetLastError());
    run.app->InitXmlNamedID(setup.namedIds, setup.namedIdCount, TRUE);
    if (run.resources)
        run.app->AddResProvider(run.resources, L"uidef:xml_init");
    LoadTemplates(*run.app);

    // The real-window handler makes the native windows of the layouts'
    // "realwnd" elements; the application keeps its own reference.
    if (setup.makeRealWndHandler) {
        SOUI::IRealWndHandler* realWnds = setup.makeRealWndHandler();
        run.app->SetRealWndHandler(realWnds);
        realWnds->Release();
    }
    // The factory is created with one reference, which is given up once the application has been
    // handed it.
    auto* loops = new SMsgLoopFactory;
    run.app->SetMsgLoopFactory(loops);
    loops->Release();
    return run.resources != nullptr;
}

void StopKit(SKitRun& run)
{
    // The application goes first, while the factories and resources it was given still exist. Each
    // field is reset after its release, so a second call finds nothing left to release.
    delete run.app;
    run.app = nullptr;
    if (run.resources)
        run.resources->Release();
    run.resources = nullptr;
    if (run.renderFactory)
        run.renderFactory->Release();
    run.renderFactory = nullptr;
    if (run.decoderFactory)
        run.decoderFactory->Release();
    run.decoderFactory = nullptr;
    delete run.components;
    run.components = nullptr;
    // OleUninitialize must pair with a successful OleInitialize on the same thread, so StopKit
    // belongs on the thread that ran StartKit.
    if (run.ole)
        OleUninitialize();
    run.ole = false;
}

}  // namespace TAVIX
