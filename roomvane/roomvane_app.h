// Roomvane's entry point as library functions: the start-up and teardown of
// the classroom program, the command-line tests it starts from, and the two
// helper processes with their heart-beat senders (which the windowless
// Roomvane of the multi-process tests starts the same way).
#pragma once

#include <windows.h>

#include <functional>
#include <string>

class CHeartBeatHandler;
class CStopEvent;
class SControlCenter;

// A hook for test builds of the program; null members are skipped.
struct SRoomvaneHooks {
    // On the UI thread, once the kit's application object is set up and
    // before the live window is made.
    void (*onAppReady)();
};

// The whole program: start-up, message loop and teardown. Returns 0 when
// the process was not started as a classroom or was a browser sub-process
// that has done its work, -1 when the classroom cannot start (its role has
// no UI logic, or a helper did not start). After a normal run the process
// ends itself with exit code 1 and the call never returns.
int RunRoomvane(HINSTANCE instance, const wchar_t* commandLine, const SRoomvaneHooks* hooks = nullptr);

// "mainstartup" anywhere in the command line (case-sensitive).
bool IsMainStartup(const std::wstring& commandLine);
// One of the arguments of the command line (the text after the program
// path) begins with "--type=": the form the browser framework gives its
// sub-processes. A "type" inside a value does not count.
bool IsCefSubProcess(const std::wstring& commandLine);
// Whether an argument of the process's full command line, the program path
// included, equals `text`; false with fewer than two arguments.
bool HasCommandLineSwitch(const wchar_t* text);
// The same over a given full command line.
bool HasCommandLineSwitchIn(const wchar_t* fullCommandLine, const wchar_t* text);
// Terminates the process with exit code 0 when it can be opened for that;
// failures are silent.
void KillProcessById(unsigned processId);
// The command line as it may be logged (UTF-8): the values of "loginToken"
// and "liveInfo" are left out, since both carry tokens.
std::string CommandLineForLog(const std::wstring& commandLine);

// Makes the two helper wrappers from the controller's helper sets, hands
// them to the controller, then starts the second-camera helper and after it
// the recording helper. False when either did not start (a helper that did
// start ends itself when no heart beat comes).
bool StartHelperProcesses(SControlCenter& controller);
// Stops both helpers through their wrappers, second camera first; an
// exception of either is logged and the other is still stopped.
void StopHelperProcesses(SControlCenter& controller);

// Starts the heart-beat sender of helper set `index` (0 second camera,
// 1 recording) on a thread of its own; false when no thread was started.
// The sender takes the helper set from the controller as it starts.
bool StartHeartbeatThread(int index);
// Tells both senders to stop, for the rest of the process, and waits for
// them, up to a bound (logged when a sender is still running then).
void StopHeartbeatThreads();
// The sender's loop: a heart beat at once, then one whenever the beat's
// interval has passed since the last, tested in 500 ms steps on `stop`,
// until `stop` is raised (a running step ends at once). A send is logged at
// most once a minute; an exception ends the loop with a log line.
void _SendHeartbeatThread(const CHeartBeatHandler& beat, const std::function<void()>& send, const CStopEvent& stop);
