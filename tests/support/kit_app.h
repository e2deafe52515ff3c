// The window kit's application object for window tests: one per test
// program, made on first use and kept to the program's end (hosts and
// timers of the tests use it until then), with the kit's host class and one
// resource library as "uidef:xml_init".
#pragma once

#include <windows.h>

#include "platform/soui/app.h"

namespace vanetest {

// The resource library of the programs (Resvane.dll beside the test
// program), loaded and kept loaded; nullptr when it could not be loaded.
inline HMODULE LoadResourceLibrary() { return LoadLibraryW(L"Resvane.dll"); }

// A new application object with the resources of `resources` (this test
// program's own when nullptr). Callers keep it in a function's static, as
// the kit allows one application object per process.
inline SOUI::SApplication* MakeKitApp(HMODULE resources)
{
    auto* app = new SOUI::SApplication(nullptr, GetModuleHandleW(nullptr), L"SOUIHOST");
    SOUI::SAutoRefPtr<SOUI::SResProviderPE> pe;
    pe.Attach(new SOUI::SResProviderPE);
    if (pe->Init(resources ? resources : GetModuleHandleW(nullptr)))
        app->AddResProvider(pe, L"uidef:xml_init");
    return app;
}

}  // namespace vanetest
