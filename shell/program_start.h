// The start and teardown that Hubvane and Roomvane share: the arguments of
// the command line, the browser sub-process test, DPI awareness, and the
// window kit with its factories, resources and handlers, torn down in the
// reverse order of its start.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace SOUI {
struct IImgDecoderFactory;
struct IRealWndHandler;
struct IRenderFactory;
class SApplication;
class SComMgr;
class SResProviderPE;
struct SNamedID;
}  // namespace SOUI

namespace TAVIX {

// The arguments of `line` by the system's rules. With `withProgram` the line
// starts with the program path, which is the first argument; without, the
// line holds only the arguments. Empty for an empty line.
std::vector<std::wstring> SplitArguments(const std::wstring& line, bool withProgram);
// Whether one of `arguments` from index `first` on begins with "--type=":
// the form the browser framework gives its sub-processes. A "type" inside a
// value does not count.
bool HasCefTypeArgument(const std::vector<std::wstring>& arguments, size_t first);
// Per-monitor DPI awareness, else the system-wide one; each outcome logged.
void MakeProcessDpiAware();
// Ends the browser framework; an exception is logged with `who` and goes no
// further.
void ShutdownCefLogged(const char* who);

// What a program hands the kit's start.
struct SKitSetup {
    // The program's name in log lines ("RunRoomvane").
    const char* who = "";
    // The name in the scale's log line ("tavix").
    const char* scaleName = "";
    // Registers the program's window and skin classes.
    void (*registerClasses)(SOUI::SApplication& app) = nullptr;
    // The named-id table of the program's layouts, sorted by name.
    const SOUI::SNamedID* namedIds = nullptr;
    int namedIdCount = 0;
    // Makes the program's real-window handler; the application keeps it.
    SOUI::IRealWndHandler* (*makeRealWndHandler)() = nullptr;
};

// What the kit's start made, released by StopKit in reverse.
struct SKitRun {
    HINSTANCE instance = nullptr;
    bool ole = false;
    SOUI::SComMgr* components = nullptr;
    SOUI::IRenderFactory* renderFactory = nullptr;
    SOUI::IImgDecoderFactory* decoderFactory = nullptr;
    SOUI::SApplication* app = nullptr;
    SOUI::SResProviderPE* resources = nullptr;
};

// OLE, the kit's factories and application object in the program's folder
// (made the working folder), its classes, the kit's system resources when a
// library of them is beside the program, the resource library Resvane.dll,
// the named ids, the message-box and edit-menu templates, the real-window
// handler and the browser's message loop. False, with a log line, when the
// resource library did not load; the rest is set up all the same.
bool StartKit(SKitRun& run, const SKitSetup& setup);
// The application object, the resources, the factories and OLE, in that
// order; what was not made is skipped.
void StopKit(SKitRun& run);

}  // namespace TAVIX
