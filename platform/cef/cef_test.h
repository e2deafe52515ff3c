// What tests see of the browser framework: the settings and switches it
// started with, its browsers and what they did, its log, and faults to
// inject. Production code never includes this header.
//
// A process started with the environment variable VANE_CEF_DUMP=<file> writes
// the same data as JSON to that file at CefShutdown (and on DumpJson), for
// tests that run whole programs.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/cef/cef.h"

namespace cef {
namespace test {

struct BrowserInfo {
    int id = 0;
    bool windowed = false;
    bool popup = false;  // made by the framework for a pop-up the client let through
    bool closed = false;
    HWND window = nullptr;
    std::wstring url;  // the main frame's address
    std::wstring title;
    // One line per Send*Event call, in order:
    //   "key type=%d modifiers=%u code=%d native=%d system=%d"
    //   "click x=%d y=%d modifiers=%u button=%d up=%d count=%d"
    //   "move x=%d y=%d modifiers=%u leave=%d"
    //   "wheel x=%d y=%d modifiers=%u dx=%d dy=%d"
    std::vector<std::string> inputLog;
    // "focus 1|0" per SendFocusEvent, "setfocus 1|0" per SetFocus.
    std::vector<std::string> focusLog;
    int devToolsShown = 0;  // ShowDevTools calls that opened a window
    bool devToolsOpen = false;
    HWND devToolsWindow = nullptr;
    int paints = 0;  // OnPaint calls (windowless)
    int loadsFinished = 0;  // main-frame load ends
    DWORD rendererProcessId = 0;  // 0 in single-process mode
};

// Whether the framework runs; the settings and the switch list it started with.
bool IsRunning();
CefSettings GetSettings();
std::vector<CefCommandLine::Switch> GetSwitches();
// The switches as "name" or "name=value", raw names, in order.
std::vector<std::string> GetSwitchTexts();

// Browsers made since CefInitialize, closed ones included, in creation order.
std::vector<BrowserInfo> GetBrowsers();
bool GetBrowserInfo(int browserId, BrowserInfo& info);
// Pop-up browsers the framework made itself.
int PopupBrowsersCreated();

// The global request context's preferences, as JSON texts of their values.
std::map<std::string, std::string> GetPreferences();

// The test log: "console: <text>" from page scripts, "external protocol:
// <url>" for a scheme handed on, "download: ..." lines, in order.
std::vector<std::string> GetLog();
void ClearLog();

// Ends the browser's renderer as a crash would (TerminateProcess, or the
// renderer thread in single-process mode); the client then hears of it.
bool KillRenderer(int browserId);
// Clicks the index-th link with target="_blank" of the browser's page: the
// client's OnBeforePopup hears of it as a new foreground tab with a user
// gesture. False when the page has no such link.
bool ClickBlankLink(int browserId, size_t index);
// A windowless browser paints again now (PET_VIEW), or a pop-up element (PET_POPUP).
bool Invalidate(int browserId, cef_paint_element_type_t type);
// The Save dialog's stand-in for downloads continued with the dialog shown:
// "accept" (the proposed path), "cancel", or a path to save to instead.
// Overrides VANE_CEF_SAVE_DIALOG.
void SetSaveDialogPolicy(const std::wstring& policy);
// Runs the renderer in a thread of this process rather than a sub-process
// (as VANE_CEF_SINGLE_PROCESS=1 does); before CefInitialize.
void SetSingleProcess(bool singleProcess);

// All of the above as one JSON text; DumpJson writes it to a file.
std::string DumpJsonText();
bool DumpJson(const std::wstring& path);

}  // namespace test
}  // namespace cef
