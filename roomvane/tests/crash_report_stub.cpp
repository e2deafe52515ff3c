// A stand-in crash reporter: its "Initialize" leaves a file named
// "crash_reporter_initialized" beside the program that called it.
#include <windows.h>

#include <string>

extern "C" __declspec(dllexport) void Initialize()
{
    wchar_t path[MAX_PATH] = {0};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return;
    std::wstring marker(path, length);
    marker.erase(marker.find_last_of(L'\\') + 1);
    marker += L"crash_reporter_initialized";
    HANDLE file = CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
}
