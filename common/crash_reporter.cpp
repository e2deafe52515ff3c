#include "common/crash_reporter.h"

#include <windows.h>

#include <string>

void LoadCrashReporter()
{
    wchar_t path[MAX_PATH] = {0};
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return;
    std::wstring folder(path, length);
    const size_t slash = folder.find_last_of(L"\\/");
    if (slash == std::wstring::npos)
        return;
    folder.erase(slash + 1);
    HMODULE library = LoadLibraryExW((folder + L"CrashReport.dll").c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!library)
        return;
    typedef void (*InitializeFn)();
    if (auto initialize = reinterpret_cast<InitializeFn>(GetProcAddress(library, "Initialize")))
        initialize();
}
