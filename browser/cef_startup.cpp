/*
 * Starts and stops the browser framework and works out the settings and switches it starts with.
 * InitCef builds the settings, lets the framework run a sub-process to its end, and otherwise
 * initializes it with the same application object, whose command-line callback leads to
 * AppendBrowserSwitches. The user agent and the two flags are process-wide variables read while
 * those settings and switches are put together, so setting them after InitCef does not change the
 * running framework.
 */
#include "browser/cef_startup.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "browser/browser_policy.h"
#include "browser/client_app.h"
#include "common/display_utils.h"
#include "common/machine_info.h"
#include "common/path_manager.h"
#include "common/string_utils.h"
#include "common/system_utils.h"
#include "platform/glog/glog.h"

namespace {

std::wstring g_userAgent;
bool g_disableMediaFoundation = false;
bool g_webglCompatible = false;

// 1366 x 768: below this many logical pixels the pages are scaled down.
const int64_t kMinLogicalPixels = 1049088;

// Forwards to the global functions of the same names. The leading "::" is needed: the plain name
// would find the member itself and recurse without end.
class CSystemScreen : public IBrowserScreen {
public:
    bool IsLogicalResolutionAbove(int64_t minPixels) override { return ::IsLogicalResolutionAbove(minPixels); }
    double GetDpiScaleForMinResolution(int64_t minPixels) override { return ::GetDpiScaleForMinResolution(minPixels); }
};

CSystemScreen g_systemScreen;
// Not null at any time, since SetBrowserScreenForTesting turns null into the system screen;
// AppendBrowserSwitches therefore uses it without a check.
IBrowserScreen* g_screen = &g_systemScreen;

// The Flash plug-in beside the program, by its full path, or "" when the file
// is not there: a relative name would be looked up in whatever folder the
// process was started from.
std::wstring FlashPluginPath()
{
    // The relative part is added without a separator, so the program folder has to end in one.
    // GetCefCacheDir depends on the same thing.
    std::wstring path = CPathManager::GetInstance().GetAppPath();
    path += L"plugins\\pepflashplayer.dll";
    return FileExists(path.c_str()) ? path : std::wstring();
}

// The comma-separated list the framework takes.
std::string JoinSchemes(const std::vector<std::string>& schemes)
{
    std::string joined;
    for (const std::string& scheme : schemes) {
        // The comma goes in only once there is text before it: "a" and "b" give "a,b", and an
        // empty list gives "".
        if (!joined.empty())
            joined += ",";
        joined += scheme;
    }
    return joined;
}

}  // namespace

bool InitCef(const wchar_t* cacheName, int reserved)
{
    CefMainArgs args(GetModuleHandleW(nullptr));
    CefSettings settings = MakeCefSettings(cacheName);
    // One object serves both calls below: in a renderer it binds the page functions, in the
    // browser process it adds the switches.
    CefRefPtr<ClientAppEx> app(new ClientAppEx);
    // Returns -1 at once in the browser process. In a sub-process it blocks until the work is done
    // and returns an exit code of zero or more, and CefInitialize must then not run.
    const int exitCode = CefExecuteProcess(args, app.get(), nullptr);
    if (exitCode >= 0)
        return false;
    CefInitialize(args, settings, app.get(), nullptr);
    return true;
}

void ShutdownCef() { CefShutdown(); }

void DoCefMessageLoopWork() { CefDoMessageLoopWork(); }

std::wstring GetCefCacheDir()
{
    std::wstring dir = CPathManager::GetInstance().GetAppPath();
    return dir + L"cache";
}

std::wstring GetCefCachePath(const wchar_t* cacheName)
{
    std::wstring path = GetCefCacheDir();
    if (cacheName && *cacheName) {
        path += L"/";
        path += cacheName;
    }
    return path;
}

void ClearCefCache()
{
    const bool deleted = DeleteDirectory(GetCefCacheDir());
    if (!deleted) {
        // Read directly after the failed delete, before another system call can replace the error
        // code.
        const DWORD error = GetLastError();
        wchar_t* text = nullptr;
        // With ALLOCATE_BUFFER the system allocates the text and stores its address in the
        // variable, hence the cast of a pointer to a pointer. IGNORE_INSERTS is needed because no
        // arguments are given for placeholders such as %1. If the call fails, text stays null: an
        // empty line is logged and there is nothing to free.
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
        GLog::ErrorLog(text ? WideToUtf8(text).c_str() : "");
        if (text)
            LocalFree(text);
    }
    GLog::ErrorLog(deleted ? "ClearCache: OK" : "ClearCache: NG");
}

void SetBrowserUserAgent(const std::wstring& userAgent) { g_userAgent = userAgent; }

const std::wstring& GetBrowserUserAgent() { return g_userAgent; }

// Version "10.0", 64 bits, role 1, system "Win10" and client "1.2" give "Mozilla/5.0 (Windows NT
// 10.0; Win32; x64) ... tavix_teacher_Win10(1.2)". The word "Win32" stays the same for every
// bitness; only the processor word after it changes.
std::wstring FormatUserAgent(const std::wstring& ntVersion, int systemBits, int role, const std::wstring& osName,
                             const std::wstring& clientVersion)
{
    const wchar_t* processor = systemBits == 32 ? L"x86" : (systemBits == 64 ? L"x64" : L"");
    const wchar_t* roleWord = role == 1 ? L"teacher" : (role == 2 ? L"assistant" : L"student");
    std::wstring text = L"Mozilla/5.0 (Windows NT ";
    text += ntVersion;
    text += L"; Win32; ";
    text += processor;
    text += L") AppleWebKit/537.36 (KHTML, like Gecko) Chrome/76.0.3809.132 Safari/537.36 tavix_";
    text += roleWord;
    text += L"_";
    text += osName;
    text += L"(";
    text += clientVersion;
    text += L")";
    return text;
}

void BuildUserAgent(int role, const std::wstring& osName, const std::wstring& clientVersion)
{
    std::wstring ntVersion;
    GetWindowsVersion(&ntVersion);
    CMachineInfo machine;
    SetBrowserUserAgent(FormatUserAgent(ntVersion, machine.GetSystemBitsNumber(), role, osName, clientVersion));
}

void SetDisableMediaFoundationCapture(bool disable) { g_disableMediaFoundation = disable; }
bool IsDisableMediaFoundationCapture() { return g_disableMediaFoundation; }
void SetWebglCompatible(bool compatible) { g_webglCompatible = compatible; }
bool IsWebglCompatible() { return g_webglCompatible; }

CefSettings MakeCefSettings(const wchar_t* cacheName)
{
    CefSettings settings;
    // Goes with the null sandbox information that InitCef passes to both framework calls.
    settings.no_sandbox = true;
    // The pages are shown in windowed browsers; CefWnd turns off-screen mode off to match.
    settings.windowless_rendering_enabled = false;
    settings.log_severity = LOGSEVERITY_DISABLE;
    // the developer port gives any local program the pages, their cookies and
    // tokens: only a deployment that asks for it gets it
    settings.remote_debugging_port = TAVIX::IsRemoteDebuggingEnabled() ? TAVIX::kRemoteDebuggingPort : 0;
    // When left empty, the framework uses its own default user agent.
    if (!g_userAgent.empty())
        settings.user_agent = g_userAgent;
    settings.locale = L"zh-CN";
    // CefString reads narrow text as UTF-8, so the conversion keeps folder names outside ASCII
    // intact.
    settings.cache_path = CefString(WideToUtf8(GetCefCachePath(cacheName).c_str()));
    settings.external_protocol_allowlist = CefString(JoinSchemes(TAVIX::GetExternalProtocolSchemes()));
    return settings;
}

void SetBrowserScreenForTesting(IBrowserScreen* screen) { g_screen = screen ? screen : &g_systemScreen; }

void AppendBrowserSwitches(CefRefPtr<CefCommandLine> commandLine)
{
    if (!commandLine)
        return;
    commandLine->AppendSwitch("enable-webgl");
    commandLine->AppendSwitch("enable-media-stream");
    commandLine->AppendSwitch("enable-speech-input");
    commandLine->AppendSwitch("enable-touch-drag-drop");
    commandLine->AppendSwitch("enable-usermedia-screen-capture");
    commandLine->AppendSwitch("enable-experimental-web-platform-features");
    commandLine->AppendSwitch("enable-quic");
    commandLine->AppendSwitch("ignore-gpu-blacklist");
    commandLine->AppendSwitch("disable-pinch");
    commandLine->AppendSwitchWithValue("touch-events", "enabled");
    commandLine->AppendSwitchWithValue("autoplay-policy", "no-user-gesture-required");
    // A switch holds a single value, so the optional feature has to share one comma-separated list
    // with the fixed one instead of being appended separately.
    commandLine->AppendSwitchWithValue("disable-features",
                                       IsDisableMediaFoundationCapture() ? "OutOfBlinkCors,MediaFoundationVideoCapture"
                                                                         : "OutOfBlinkCors");
    commandLine->AppendSwitch("ppapi-out-of-process");
    commandLine->AppendSwitchWithValue("ppapi-flash-version", "32.0.0.238");
    // The path switch is left out when the file is missing, while the version switch above is
    // added either way.
    const std::wstring flashPath = FlashPluginPath();
    if (!flashPath.empty())
        commandLine->AppendSwitchWithValue("ppapi-flash-path", flashPath);
    // A screen of 1280 x 720 logical pixels has 921600, which is not above 1049088, so it gets the
    // switch. A screen above the limit keeps the framework's own scale.
    if (!g_screen->IsLogicalResolutionAbove(kMinLogicalPixels)) {
        // The lower bound of 1.0 keeps the pages from being drawn smaller than unscaled: an answer
        // of 0.9 becomes 1.0.
        const double scale = std::max(1.0, g_screen->GetDpiScaleForMinResolution(kMinLogicalPixels));
        char value[64];
        // Writes six decimals, so 1.25 becomes "1.250000". The decimal sign follows the C locale
        // of the process, which is a dot unless setlocale has changed it.
        snprintf(value, sizeof(value), "%f", scale);
        commandLine->AppendSwitchWithValue("--force-device-scale-factor", value);
        GLog::InfoLogFmt("******** --force-device-scale-factor value:%s ********", value);
    }
    // SwiftShader renders in software, so WebGL then does not depend on the graphics driver.
    if (IsWebglCompatible())
        commandLine->AppendSwitchWithValue("--use-gl", "swiftshader");
}
