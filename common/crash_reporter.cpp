#include "common/crash_reporter.h"

#include <windows.h>

#include "common/program_library.h"

void LoadCrashReporter()
{
    HMODULE library = LoadProgramLibrary(ProgramFolderPath(), L"CrashReport.dll");
    if (!library)
        return;
    typedef void (*InitializeFn)();
    if (auto initialize = reinterpret_cast<InitializeFn>(GetProcAddress(library, "Initialize")))
        initialize();
}
