// The framework's process level: the command line, the application object
// (with its renderer half), and starting, running and ending the framework.
#pragma once

#include <utility>

#include "platform/cef/cef_browser.h"
#include "platform/cef/cef_client.h"
#include "platform/cef/cef_v8.h"

class CefSchemeRegistrar;
class CefResourceBundleHandler;
class CefBrowserProcessHandler;

// A command line: the program, switches in the order given, and arguments.
// A switch is kept with the name as it was given (with or without leading
// dashes); HasSwitch and GetSwitchValue answer for either spelling.
class CefCommandLine : public virtual CefBaseRefCounted {
public:
    static CefRefPtr<CefCommandLine> CreateCommandLine();
    // This process's own command line (read once, never changed by callers).
    static CefRefPtr<CefCommandLine> GetGlobalCommandLine();

    bool IsValid() const { return true; }
    bool IsReadOnly() const { return false; }
    CefRefPtr<CefCommandLine> Copy() const;
    // Parses a full command line as Windows splits it (program first).
    void InitFromString(const CefString& commandLine);
    void Reset();
    CefString GetProgram() const { return m_program; }
    void SetProgram(const CefString& program) { m_program = program; }
    CefString GetCommandLineString() const;
    bool HasSwitches() const { return !m_switches.empty(); }
    bool HasSwitch(const CefString& name) const;
    // The last value given for the switch (empty when none).
    CefString GetSwitchValue(const CefString& name) const;
    void AppendSwitch(const CefString& name);
    void AppendSwitchWithValue(const CefString& name, const CefString& value);
    bool HasArguments() const { return !m_arguments.empty(); }
    void GetArguments(std::vector<CefString>& arguments) const { arguments = m_arguments; }
    void AppendArgument(const CefString& argument) { m_arguments.push_back(argument); }

    // The switches in order, each (raw name, value, has value).
    struct Switch {
        std::wstring name;
        std::wstring value;
        bool hasValue;
    };
    const std::vector<Switch>& GetSwitchList() const { return m_switches; }

private:
    CefCommandLine() = default;
    std::wstring m_program;
    std::vector<Switch> m_switches;
    std::vector<CefString> m_arguments;
    IMPLEMENT_REFCOUNTING(CefCommandLine);
};

// The renderer half of the application: called on the renderer's thread.
class CefRenderProcessHandler : public virtual CefBaseRefCounted {
public:
    virtual void OnRenderThreadCreated(CefRefPtr<CefListValue> extraInfo) {}
    virtual void OnWebKitInitialized() {}
    virtual void OnBrowserCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDictionaryValue> extraInfo) {}
    virtual void OnBrowserDestroyed(CefRefPtr<CefBrowser> browser) {}
    virtual CefRefPtr<CefLoadHandler> GetLoadHandler() { return nullptr; }
    // A frame's script context was made; it is current during the call, and
    // the page's own scripts run after it.
    virtual void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                  CefRefPtr<CefV8Context> context)
    {
    }
    virtual void OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                   CefRefPtr<CefV8Context> context)
    {
    }
    virtual void OnUncaughtException(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                     CefRefPtr<CefV8Context> context, CefRefPtr<CefV8Exception> exception,
                                     CefRefPtr<CefV8StackTrace> stackTrace)
    {
    }
    virtual void OnFocusedNodeChanged(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                      CefRefPtr<CefDOMNode> node)
    {
    }
    // A message the browser process sent to `frame`; true when handled.
    virtual bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                          CefProcessId sourceProcess, CefRefPtr<CefProcessMessage> message)
    {
        return false;
    }
};

// The application object, given to CefExecuteProcess and CefInitialize.
class CefApp : public virtual CefBaseRefCounted {
public:
    // Called with an empty `processType` in the browser process (during
    // CefInitialize) and with the sub-process's type in sub-processes.
    virtual void OnBeforeCommandLineProcessing(const CefString& processType, CefRefPtr<CefCommandLine> commandLine) {}
    virtual void OnRegisterCustomSchemes(CefRawPtr<CefSchemeRegistrar> registrar) {}
    virtual CefRefPtr<CefResourceBundleHandler> GetResourceBundleHandler() { return nullptr; }
    virtual CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() { return nullptr; }
    virtual CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() { return nullptr; }
};

class CefSchemeRegistrar {};
class CefResourceBundleHandler : public virtual CefBaseRefCounted {};
class CefBrowserProcessHandler : public virtual CefBaseRefCounted {};

// Runs a sub-process's work when this process's command line has a
// "--type=" switch: -1 in the browser process (no such switch), otherwise the
// sub-process's exit code once its work is done (0 for a renderer whose
// browser closed, or for a type with nothing to do).
int CefExecuteProcess(const CefMainArgs& args, CefRefPtr<CefApp> application, void* windowsSandboxInfo);

// Starts the framework in the browser process, on the thread that becomes its
// UI thread. False (logged) when it is already running or could not start.
bool CefInitialize(const CefMainArgs& args, const CefSettings& settings, CefRefPtr<CefApp> application,
                   void* windowsSandboxInfo);

// Ends the framework on the UI thread: open browsers are logged and closed,
// their renderers ended.
void CefShutdown();

// Runs the framework's pending work on the UI thread, then returns.
void CefDoMessageLoopWork();

// True on the framework's thread of that kind (TID_UI: the thread that called
// CefInitialize; TID_RENDERER: a renderer's thread).
bool CefCurrentlyOn(CefThreadId threadId);
