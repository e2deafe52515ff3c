// The stand-in for the external programming tools, for tests only; it is never
// shipped. Tests copy it under each tool's executable name ("code.exe",
// "wps.exe", "wpscenter.exe", "codeblocks.exe", "Blueberry-Airplay.exe",
// "ScratchJr.exe", "other.exe"). Its own file name picks its section of
// "faketool.ini" beside it; a missing key takes the default for that name.
//
// Keys: title, color (RRGGBB), delayMs (before the main windows appear),
// windows (number of main windows), style ("overlapped" or "popup"), splash (1:
// a visible "KPromeSplashScreen" window during the delay), qwidgets (extra
// windows of class "QWidget", at most 400), noWindow (1: no window at all),
// child (a file in this program's own folder, started once at start-up),
// hangAfterMs/hangMs (stop answering messages for hangMs, hangAfterMs after
// the main windows appear), lifetimeMs (120000 by default).
//
// A main window gets its title only once it was shown (or hidden) as asked.
//
// It logs one flushed line per event to "<own name>.log" beside itself, never
// acts on its command line, starts nothing but the one child its INI names,
// and ends on WM_CLOSE, when "<own name>.quit" appears beside it, or when its
// lifetime is over.
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

const wchar_t kMainClass[] = L"VaneFakeTool";
const wchar_t kSplashClass[] = L"KPromeSplashScreen";
const wchar_t kQWidgetClass[] = L"QWidget";

const UINT_PTR kTimerQuitFile = 1;
const UINT_PTR kTimerLifetime = 2;
const UINT_PTR kTimerShowMain = 3;
const UINT_PTR kTimerHang = 4;

struct ToolDefault {
    const wchar_t* exeName;
    const wchar_t* title;
    COLORREF colour;
};

const ToolDefault kDefaults[] = {
    {L"code.exe", L"Welcome - Visual Studio Code", RGB(0x1E, 0x7A, 0xD2)},
    {L"wps.exe", L"Document1 - WPS 2019", RGB(0xC8, 0x32, 0x32)},
    {L"wpscenter.exe", L"faketool", RGB(0x90, 0x90, 0x30)},
    {L"codeblocks.exe", L"Code::Blocks 20.03", RGB(0x2E, 0xA0, 0x4A)},
    {L"Blueberry-Airplay.exe", L"Blueberry Airplay Receiver", RGB(0x6A, 0x3C, 0xB4)},
    {L"ScratchJr.exe", L"ScratchJr", RGB(0xE0, 0x8C, 0x1A)},
};
const COLORREF kOtherColour = RGB(0x50, 0x50, 0x50);

struct Settings {
    std::wstring title;
    COLORREF colour = kOtherColour;
    int delayMs = 0;
    int windows = 1;
    bool popup = false;
    bool splash = false;
    int qwidgets = 0;  // at most 400
    bool noWindow = false;
    std::wstring child;
    int hangAfterMs = 0;
    int hangMs = 0;
    int lifetimeMs = 120000;
};

std::wstring g_folder;  // with a trailing backslash
std::wstring g_exeName;  // "code.exe"
std::wstring g_baseName;  // "code"
Settings g_settings;
int g_showCommand = SW_SHOWNORMAL;
HWND g_control = nullptr;
HWND g_splash = nullptr;
std::vector<HWND> g_mainWindows;

std::string ToUtf8(const std::wstring& text)
{
    if (text.empty())
        return std::string();
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(length > 0 ? length : 0, '\0');
    if (length > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[0], length, nullptr, nullptr);
    return out;
}

// One line per call, appended and closed at once, so a test reads every line
// that was written even while this program still runs or after it was killed.
void LogLine(const char* fmt, ...)
{
    char line[4096];
    va_list args;
    va_start(args, fmt);
    int length = vsnprintf(line, sizeof(line) - 2, fmt, args);
    va_end(args);
    if (length < 0)
        return;
    if (length > static_cast<int>(sizeof(line)) - 2)
        length = static_cast<int>(sizeof(line)) - 2;
    line[length++] = '\n';
    const std::wstring path = g_folder + g_baseName + L".log";
    HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    for (int attempt = 0; file == INVALID_HANDLE_VALUE && attempt < 50; ++attempt) {
        Sleep(10);  // another copy of the same name may hold the file this moment
        file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(file, line, static_cast<DWORD>(length), &written, nullptr);
    CloseHandle(file);
}

std::wstring ReadIniString(const wchar_t* key, const wchar_t* fallback)
{
    const std::wstring ini = g_folder + L"faketool.ini";
    wchar_t value[1024] = {};
    GetPrivateProfileStringW(g_exeName.c_str(), key, fallback, value, 1024, ini.c_str());
    return value;
}

int ReadIniInt(const wchar_t* key, int fallback)
{
    const std::wstring ini = g_folder + L"faketool.ini";
    return static_cast<int>(GetPrivateProfileIntW(g_exeName.c_str(), key, fallback, ini.c_str()));
}

void LoadSettings()
{
    std::wstring defaultTitle = L"faketool";
    for (const ToolDefault& entry : kDefaults) {
        if (_wcsicmp(entry.exeName, g_exeName.c_str()) == 0) {
            defaultTitle = entry.title;
            g_settings.colour = entry.colour;
        }
    }
    g_settings.title = ReadIniString(L"title", defaultTitle.c_str());
    const std::wstring colour = ReadIniString(L"color", L"");
    if (!colour.empty()) {
        const unsigned long rgb = wcstoul(colour.c_str(), nullptr, 16);
        g_settings.colour = RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
    }
    g_settings.delayMs = ReadIniInt(L"delayMs", 0);
    g_settings.windows = ReadIniInt(L"windows", 1);
    g_settings.popup = _wcsicmp(ReadIniString(L"style", L"overlapped").c_str(), L"popup") == 0;
    g_settings.splash = ReadIniInt(L"splash", 0) != 0;
    g_settings.qwidgets = ReadIniInt(L"qwidgets", 0);
    g_settings.noWindow = ReadIniInt(L"noWindow", 0) != 0;
    g_settings.child = ReadIniString(L"child", L"");
    g_settings.hangAfterMs = ReadIniInt(L"hangAfterMs", 0);
    g_settings.hangMs = ReadIniInt(L"hangMs", 0);
    g_settings.lifetimeMs = ReadIniInt(L"lifetimeMs", 120000);
    // A bounded lifetime always: a stray copy must not outlive its test run.
    if (g_settings.lifetimeMs <= 0 || g_settings.lifetimeMs > 600000)
        g_settings.lifetimeMs = 120000;
}

void PaintMain(HWND hwnd)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT rc;
    GetClientRect(hwnd, &rc);
    HBRUSH brush = CreateSolidBrush(g_settings.colour);
    FillRect(dc, &rc, brush);
    DeleteObject(brush);
    // A white marker square in the top-left corner, for pixel checks.
    RECT marker = {8, 8, 24, 24};
    FillRect(dc, &marker, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    const std::wstring text = g_settings.title + L"  pid " + std::to_wstring(GetCurrentProcessId());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0xFF, 0xFF, 0xFF));
    RECT textRect = {32, 8, rc.right, 40};
    DrawTextW(dc, text.c_str(), -1, &textRect, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
    EndPaint(hwnd, &ps);
}

LRESULT CALLBACK MainWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_PAINT:
        PaintMain(hwnd);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_CLOSE:
        LogLine("close");
        PostQuitMessage(0);
        return 0;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_MINIMIZE)
            LogLine("minimize");
        break;
    case WM_WINDOWPOSCHANGED: {
        const auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
        if ((pos->flags & (SWP_NOMOVE | SWP_NOSIZE)) != (SWP_NOMOVE | SWP_NOSIZE)) {
            RECT rc;
            GetWindowRect(hwnd, &rc);
            HWND parent = GetAncestor(hwnd, GA_PARENT);
            if (parent && parent != GetDesktopWindow())
                MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rc), 2);
            auto* last = reinterpret_cast<RECT*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
            if (last && !EqualRect(last, &rc)) {
                *last = rc;
                LogLine("moved %ld,%ld,%ld,%ld", rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
            }
        }
        break;
    }
    case WM_NCDESTROY:
        delete reinterpret_cast<RECT*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        break;
    default:
        break;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

HWND CreateToolWindow(const wchar_t* cls, const wchar_t* title, DWORD style, int x, int y)
{
    HWND hwnd =
        CreateWindowExW(0, cls, title, style, x, y, 400, 300, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!hwnd) {
        LogLine("error window not created error=%lu", GetLastError());
        return nullptr;
    }
    RECT* last = new RECT;
    GetWindowRect(hwnd, last);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(last));
    return hwnd;
}

void ShowMainWindows()
{
    if (g_splash) {
        DestroyWindow(g_splash);
        g_splash = nullptr;
    }
    const DWORD style = g_settings.popup ? (WS_POPUP | WS_BORDER) : WS_OVERLAPPEDWINDOW;
    for (int i = 0; i < g_settings.windows && i < 16; ++i) {
        // Titled only after its show command: a window found by its title
        // has been shown (or hidden) as asked, never caught half made.
        HWND hwnd = CreateToolWindow(kMainClass, L"", style, 120 + 30 * i, 120 + 30 * i);
        if (!hwnd)
            continue;
        g_mainWindows.push_back(hwnd);
        ShowWindow(hwnd, g_showCommand);
        SetWindowTextW(hwnd, g_settings.title.c_str());
        UpdateWindow(hwnd);
        // The system clock in 100 ns units, for latency measurements.
        FILETIME now;
        GetSystemTimeAsFileTime(&now);
        const unsigned long long stamp =
            (static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
        LogLine("window hwnd=0x%llX style=0x%08lX time=%llu",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(hwnd)),
                static_cast<unsigned long>(GetWindowLongPtrW(hwnd, GWL_STYLE)), stamp);
    }
    for (int i = 0; i < g_settings.qwidgets && i < 400; ++i) {
        HWND hwnd =
            CreateToolWindow(kQWidgetClass, L"qwidget", WS_OVERLAPPEDWINDOW, 60 + (i % 20) * 20, 60 + (i % 20) * 20);
        if (!hwnd)
            continue;
        ShowWindow(hwnd, g_showCommand);
    }
    if (g_settings.qwidgets > 0)
        LogLine("qwidgets count=%d", g_settings.qwidgets < 400 ? g_settings.qwidgets : 400);
    if (g_settings.hangMs > 0)
        SetTimer(g_control, kTimerHang, g_settings.hangAfterMs > 0 ? g_settings.hangAfterMs : 1, nullptr);
}

LRESULT CALLBACK ControlWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg != WM_TIMER)
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    switch (wParam) {
    case kTimerQuitFile:
        if (GetFileAttributesW((g_folder + g_baseName + L".quit").c_str()) != INVALID_FILE_ATTRIBUTES) {
            LogLine("quit file");
            PostQuitMessage(0);
        }
        break;
    case kTimerLifetime:
        LogLine("lifetime over");
        PostQuitMessage(0);
        break;
    case kTimerShowMain:
        KillTimer(hwnd, kTimerShowMain);
        ShowMainWindows();
        break;
    case kTimerHang:
        KillTimer(hwnd, kTimerHang);
        LogLine("hang ms=%d", g_settings.hangMs);
        Sleep(static_cast<DWORD>(g_settings.hangMs));
        LogLine("hang over");
        break;
    default:
        break;
    }
    return 0;
}

// Starts the one child the INI names, a bare file name in this program's own
// folder; anything with a folder, drive or ".." in it is refused.
void StartChild()
{
    const std::wstring& name = g_settings.child;
    if (name.empty())
        return;
    if (name.find_first_of(L"\\/:") != std::wstring::npos || name.find(L"..") != std::wstring::npos) {
        LogLine("child refused name=%s", ToUtf8(name).c_str());
        return;
    }
    const std::wstring path = g_folder + name;
    std::wstring commandLine = L"\"" + path + L"\"";
    // Started by hand: this stand-in of a tool links no test support, and
    // starts its helper as the tool itself would.
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(path.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, g_folder.c_str(), &si,
                        &pi)) {
        LogLine("child failed name=%s error=%lu", ToUtf8(name).c_str(), GetLastError());
        return;
    }
    LogLine("child pid=%lu name=%s", pi.dwProcessId, ToUtf8(name).c_str());
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

bool RegisterClasses(HINSTANCE instance)
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = MainWndProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.lpszClassName = kMainClass;
    if (!RegisterClassW(&wc))
        return false;
    wc.lpszClassName = kSplashClass;
    if (!RegisterClassW(&wc))
        return false;
    wc.lpszClassName = kQWidgetClass;
    if (!RegisterClassW(&wc))
        return false;
    WNDCLASSW control = {};
    control.lpfnWndProc = ControlWndProc;
    control.hInstance = instance;
    control.lpszClassName = L"VaneFakeToolControl";
    return RegisterClassW(&control) != 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int)
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring full(path);
    const size_t slash = full.find_last_of(L"\\/");
    g_folder = full.substr(0, slash + 1);
    g_exeName = full.substr(slash + 1);
    const size_t dot = g_exeName.find_last_of(L'.');
    g_baseName = dot == std::wstring::npos ? g_exeName : g_exeName.substr(0, dot);
    LoadSettings();

    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    GetStartupInfoW(&si);
    if (si.dwFlags & STARTF_USESHOWWINDOW)
        g_showCommand = si.wShowWindow;
    wchar_t cwd[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, cwd);
    LogLine("start pid=%lu cmdline=%s cwd=%s show=%d", GetCurrentProcessId(), ToUtf8(GetCommandLineW()).c_str(),
            ToUtf8(cwd).c_str(), g_showCommand);

    if (!RegisterClasses(instance)) {
        LogLine("error classes not registered");
        return 1;
    }
    // A message-only window carries the timers; EnumWindows never sees it.
    g_control =
        CreateWindowExW(0, L"VaneFakeToolControl", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
    if (!g_control) {
        LogLine("error control window not created");
        return 1;
    }
    SetTimer(g_control, kTimerQuitFile, 100, nullptr);
    SetTimer(g_control, kTimerLifetime, static_cast<UINT>(g_settings.lifetimeMs), nullptr);
    StartChild();

    if (!g_settings.noWindow) {
        if (g_settings.splash && g_settings.delayMs > 0) {
            g_splash = CreateToolWindow(kSplashClass, L"splash", WS_POPUP | WS_VISIBLE, 200, 200);
            LogLine("splash hwnd=0x%llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(g_splash)));
        }
        if (g_settings.delayMs > 0)
            SetTimer(g_control, kTimerShowMain, static_cast<UINT>(g_settings.delayMs), nullptr);
        else
            ShowMainWindows();
    }

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    LogLine("exit");
    return 0;
}
