// Start-up, message-loop work and shutdown of the browser framework for the
// whole process, the cache folder, the user agent and the two start-up flags.
//
// Order in a program: the login logic sets the flags and builds the user
// agent; InitCef runs (a browser sub-process ends there); the program runs its
// message loop, whose idle handler calls DoCefMessageLoopWork; ShutdownCef
// after the loop. The process-wide values are written on the UI thread before
// InitCef and only read afterwards, so they need no lock.
#pragma once

#include <cstdint>
#include <string>

#include "platform/cef/cef.h"

// Starts the framework for this process. False when the process was one of
// the framework's own sub-processes (a command line with "--type=") that has
// now run to its end: the caller then ends without making any window. True in
// the browser process. A null or empty cache name uses the cache root itself,
// any other name the folder root + "/" + name. The second argument is unused
// (callers pass 0).
bool InitCef(const wchar_t* cacheName, int reserved = 0);
void ShutdownCef();
// One slice of the framework's pending work; the message loop calls it when idle.
void DoCefMessageLoopWork();

// The program folder followed by "cache".
std::wstring GetCefCacheDir();
// The folder InitCef gives the framework for that cache name.
std::wstring GetCefCachePath(const wchar_t* cacheName);
// Deletes the cache root with everything below it; the outcome is logged.
void ClearCefCache();

void SetBrowserUserAgent(const std::wstring& userAgent);
const std::wstring& GetBrowserUserAgent();
// Builds the user agent from the role (1 teacher, 2 assistant, any other
// value student), the Windows version name and the client version, and
// stores it with SetBrowserUserAgent.
void BuildUserAgent(int role, const std::wstring& osName, const std::wstring& clientVersion);
// The text BuildUserAgent makes for an NT version ("10.0") and a system
// bitness (32, 64; anything else leaves the processor word empty).
std::wstring FormatUserAgent(const std::wstring& ntVersion, int systemBits, int role, const std::wstring& osName,
                             const std::wstring& clientVersion);

void SetDisableMediaFoundationCapture(bool disable);
bool IsDisableMediaFoundationCapture();
void SetWebglCompatible(bool compatible);
bool IsWebglCompatible();

// The settings InitCef hands to the framework (also for tests).
CefSettings MakeCefSettings(const wchar_t* cacheName);

// The two answers about the primary screen that decide the device-scale
// switch. Tests give their own; the default asks the screen.
class IBrowserScreen {
public:
    virtual ~IBrowserScreen() = default;
    virtual bool IsLogicalResolutionAbove(int64_t minPixels) = 0;
    virtual double GetDpiScaleForMinResolution(int64_t minPixels) = 0;
};
// Null returns to the real screen. The object must outlive its use.
void SetBrowserScreenForTesting(IBrowserScreen* screen);

// The Chromium switches of the browser process, appended in their fixed order.
void AppendBrowserSwitches(CefRefPtr<CefCommandLine> commandLine);
