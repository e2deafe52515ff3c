// A stand-in for a downloaded installer or updater. It writes its command line
// and working folder to "<its own path>.marker" (UTF-8, two lines), then, when
// its command line holds "--wait-go", waits (at most 60 s) until
// "<its own path>.go" exists, and exits with the code given as "--exit=N"
// (default 0).
#include <windows.h>

#include <cwchar>
#include <string>

namespace {

void WriteUtf8Line(HANDLE file, const std::wstring& text)
{
    const std::wstring line = text + L"\n";
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), &bytes[0], size, nullptr, nullptr);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

}  // namespace

int wmain()
{
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    wchar_t folder[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, folder);
    const std::wstring commandLine = GetCommandLineW();

    const std::wstring marker = std::wstring(self) + L".marker";
    const std::wstring temp = marker + L".tmp";
    HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 90;
    WriteUtf8Line(file, commandLine);
    WriteUtf8Line(file, folder);
    CloseHandle(file);
    // Whole or not at all: a reader never sees half a marker.
    if (!MoveFileExW(temp.c_str(), marker.c_str(), MOVEFILE_REPLACE_EXISTING))
        return 91;

    if (commandLine.find(L"--wait-go") != std::wstring::npos) {
        const std::wstring go = std::wstring(self) + L".go";
        for (int i = 0; i < 600 && GetFileAttributesW(go.c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
            Sleep(100);
    }
    const size_t at = commandLine.find(L"--exit=");
    return at == std::wstring::npos ? 0 : _wtoi(commandLine.c_str() + at + 7);
}
