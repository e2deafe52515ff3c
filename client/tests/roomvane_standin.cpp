// Stands in for Roomvane.exe in the launch tests: writes its process id and
// its command line (UTF-8) to "standin_record.txt" beside itself. The file
// appears whole (written aside, then renamed), so a reader never sees half
// of it.
//
// Without "standin_mode.txt" beside it, it then ends. With it, the file's
// first word says what it does next:
//   visible / hidden: makes a "SOUIHOST" window titled "QMZ_live" (shown or
//     not) and runs until the window gets WM_CLOSE; it then posts 1030 with
//     the code of the second word to "SOUIHOST"/"QMZ_CLASS_MAIN" and ends;
//   hung: makes the shown "QMZ_live" window, then writes "standin_hung.txt"
//     beside itself and stops answering: its window thread sleeps 5 s at a
//     time and only between two sleeps reads what waits for it, as a
//     Roomvane busy leaving a class or hung would; it runs until it is ended;
//   none: makes no window and runs until it is ended.
#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

const UINT kLiveQuit = WM_USER + 6;
const DWORD kHungSleepMs = 5000;
int g_exitCode = 0;

std::string ToUtf8(const wchar_t* text)
{
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1)
        return std::string();
    std::string out(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], length, nullptr, nullptr);
    out.resize(static_cast<size_t>(length) - 1);
    return out;
}

bool WriteSmallFile(const std::wstring& path, const std::string& text)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == text.size();
}

// Answers what waits for the window thread, without waiting for more.
void DrainMessages()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

std::string ReadSmallFile(const std::wstring& path)
{
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::string();
    char buffer[256] = {};
    DWORD read = 0;
    ReadFile(file, buffer, sizeof(buffer) - 1, &read, nullptr);
    CloseHandle(file);
    return std::string(buffer, read);
}

LRESULT CALLBACK LiveProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CLOSE) {
        if (HWND main = FindWindowW(L"SOUIHOST", L"QMZ_CLASS_MAIN"))
            PostMessageW(main, kLiveQuit, static_cast<WPARAM>(g_exitCode), 0);
        DestroyWindow(window);
        return 0;
    }
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int wmain()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    folder = folder.substr(0, folder.find_last_of(L'\\') + 1);
    const std::wstring record = folder + L"standin_record.txt";
    // A temporary of this process's own: two stand-ins started at once in one
    // folder must not collide on it (the record is then the last one's).
    const std::wstring temporary = record + L"." + std::to_wstring(GetCurrentProcessId()) + L".tmp";

    const std::string text = "pid=" + std::to_string(GetCurrentProcessId()) + "\n" + ToUtf8(GetCommandLineW());
    if (!WriteSmallFile(temporary, text))
        return 3;
    if (!MoveFileExW(temporary.c_str(), record.c_str(), MOVEFILE_REPLACE_EXISTING))
        return 4;

    const std::string mode = ReadSmallFile(folder + L"standin_mode.txt");
    if (mode.empty())
        return 0;
    if (mode.compare(0, 4, "none") == 0) {
        for (;;)
            Sleep(INFINITE);
    }
    const size_t blank = mode.find(' ');
    g_exitCode = blank == std::string::npos ? 0 : atoi(mode.c_str() + blank + 1);
    WNDCLASSW wc = {};
    wc.lpfnWndProc = LiveProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"SOUIHOST";
    RegisterClassW(&wc);
    const bool hung = mode.compare(0, 4, "hung") == 0;
    const DWORD style = WS_POPUP | (hung || mode.compare(0, 7, "visible") == 0 ? WS_VISIBLE : 0);
    if (!CreateWindowExW(0, wc.lpszClassName, L"QMZ_live", style, 0, 0, 200, 150, nullptr, nullptr, wc.hInstance,
                         nullptr))
        return 5;
    if (hung) {
        DrainMessages();
        if (!WriteSmallFile(folder + L"standin_hung.txt", "hung"))
            return 6;
        for (;;) {
            Sleep(kHungSleepMs);
            DrainMessages();
        }
    }
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
