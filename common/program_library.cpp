/*
 * Finds the running program's folder and loads libraries by joining a folder and a name.
 */
#include "common/program_library.h"

std::wstring ProgramFolderPath()
{
    wchar_t path[MAX_PATH] = {0};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return std::wstring();
    std::wstring folder(path, length);
    const size_t slash = folder.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash + 1);
}

HMODULE LoadProgramLibrary(const std::wstring& folder, const wchar_t* name)
{
    if (folder.empty())
        return nullptr;
    // With this flag the library's own dependencies are searched for in its folder instead of the
    // program's.
    return LoadLibraryExW((folder + name).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}
