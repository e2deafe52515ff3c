// Hubvane's entry point as library functions: the kind of run read from the
// argument list, "--stop", the single-instance check, the cache clearing
// asked for by the settings, the kit's classes and names, and the whole
// program from start-up to shutdown.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace SOUI {
class SApplication;
struct SNamedID;
}  // namespace SOUI

// The single-instance mutex of the running Hubvane (null when this process
// holds none).
extern HANDLE SingleInstanceMutex;
extern const wchar_t kSingleInstanceMutexName[];

// The arguments of a full command line (the program path first).
std::vector<std::wstring> SplitCommandLine(const wchar_t* fullCommandLine);
// An argument after the program path that begins with "--type=": the
// browser framework's sub-processes.
bool IsCefSubProcess(const wchar_t* fullCommandLine);
// An argument after the program path that is exactly "restart".
bool IsRestart(const wchar_t* fullCommandLine);
// An argument after the program path that is exactly "--stop".
bool IsStopSwitch(const wchar_t* fullCommandLine);
// The command line as it may be logged (UTF-8): a "razavoduze://" argument
// shows only its scheme and length.
std::string CommandLineForLog(const wchar_t* fullCommandLine);

// "--stop": ends every other "Hubvane.exe" and every "Roomvane.exe" (exit
// code 0). True when the switch was there and the process list could be
// read: the caller then returns 0; false means a normal start.
bool HandleStopSwitch(const wchar_t* fullCommandLine);
// True when this process may run: a sub-process always (no mutex); else the
// mutex is made and held, and no other "Hubvane.exe" runs.
bool CheckSingleInstance(bool subProcess);
// Restores and raises the running Hubvane's main window without waiting for
// it to answer.
void ActivateRunningInstance();
// Releases and closes the mutex when this process holds it.
void ReleaseSingleInstance();
// Clears the browser cache when the settings ask for it (and clears the flag).
void CheckClearCache();
// The kit's window and skin classes of the main window's layouts, in their
// fixed order, then the browser pages of the tool tabs.
void RegisterMainWindowClasses(SOUI::SApplication& app);

// The named-id table of Hubvane's layouts, sorted by name in code-unit order.
const SOUI::SNamedID* GetHubNamedIds();
int GetHubNamedIdCount();

// The text of the box shown when the resource library is missing.
extern const wchar_t kMissingResourcesText[];

// The whole program; the process's exit code.
int RunHubvane(HINSTANCE instance);
