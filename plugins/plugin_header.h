// An external programming tool shown in a plug-in tab: one object per tool for
// the life of the process. It finds the tool's main window (or starts the tool
// and waits for the window), embeds that window into the client's host window,
// shows and hides it with its tab, keeps it at the tab's rectangle, and starts
// the tool again when window and process vanish while the tab is shown.
//
// Threads: the UI thread calls the public operations. A find thread (polling
// every 50 ms while starting) and a monitor thread (every monitor interval
// while running) call the window and callback operations on their own
// threads; both wait on the object's stop event, are joined by whoever starts
// the next thread of their kind or by Stop, and never raise a callback once
// Stop has set the stop flag. Neither thread sends a message to a window or
// waits on one: windows of our own process are skipped before their title is
// read, and the tool's window is shown, hidden and moved asynchronously.
//
// Processes: a tool this object starts is put into a job object of its own;
// every kill ends only those jobs (the tool and what it started), never
// programs found by name. A tool found running is given back, not ended.
// Whether a window is ours is asked of the window held at that moment (its
// process in one of our jobs), never of what the last launch did: a user's
// copy can show before ours and be the one held.
#pragma once

#include <windows.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/scoped_handle.h"
#include "common/thread_utils.h"

class PluginHeader;

// What a tool is started with.
struct PluginHostInfo {
    std::wstring args;  // command-line arguments; empty when the page gives none
    HWND host = nullptr;  // the kit host window that holds the tab; may be null
};

// Snapshot of the found window, taken whenever the window is found again.
struct PluginWndState {
    int valid = 0;
    int visible = 0;  // visible and not minimised
    DWORD style = 0;  // saved by Attach in embed mode 1
    RECT rect = {};  // GetWindowRect at the snapshot (screen coordinates)
    HWND owner = nullptr;  // GWL_HWNDPARENT at the snapshot; the window goes back to it
};

// One installed plug-in as "plugins.dat" lists it.
struct PluginLocalRecord {
    int uid = 0;
    std::wstring name;
    std::wstring ver;
    std::wstring installPath;  // data only: nothing is ever started from it
};

// The page-side sink of a tool. Called on the tool's threads (and
// OnPluginExited on the thread that calls Stop); implementations hand the call
// to their UI thread.
class PluginCallBack {
public:
    virtual void OnPluginWndFound(PluginHeader* plugin) {}
    virtual void OnPluginStarting(PluginHeader* plugin) {}
    virtual void OnPluginStarted(PluginHeader* plugin) {}
    virtual void OnPluginExited(PluginHeader* plugin) {}
    virtual bool IsPluginPageVisible(PluginHeader* plugin) { return true; }

protected:
    ~PluginCallBack() = default;
};

// A process that a tool object started: its job (null when the process could
// not be put into one) and the process itself.
struct LaunchedProcess {
    CScopedHandle job;
    CScopedHandle process;
    DWORD processId = 0;
};

// Starts `app` with a writable copy of `commandLine` in `currentDir`, shown or
// hidden (STARTF_USESHOWWINDOW), without handle inheritance. The process is
// created suspended, put into a new job object and then resumed, so that what
// it starts joins the job too. With `launched`, the job and the process handle
// are handed over; otherwise they are closed (the process runs on).
bool StartProcess(const std::wstring& app, const std::wstring& commandLine, const std::wstring& currentDir, bool show,
                  LaunchedProcess* launched = nullptr);

class PluginHeader {
public:
    // Run states.
    enum { kStopped = 0, kClosing = 1, kRunning = 2, kStarting = 3 };

    PluginHeader(int id, int embedMode);
    // Signals and joins the threads (at process exit the run-time destroys the
    // static tools while other threads still run); never ends the tool.
    virtual ~PluginHeader();
    PluginHeader(const PluginHeader&) = delete;
    PluginHeader& operator=(const PluginHeader&) = delete;

    virtual int Reset();
    virtual int Start(const PluginHostInfo& host, PluginCallBack* callback);
    virtual int Stop();
    virtual bool IsProcessRunning();
    virtual bool IsPluginWnd(HWND hwnd);
    virtual int Close(bool kill);
    virtual int Attach(HWND parent, const RECT& rect, bool keepCurrent);
    virtual int Detach();
    virtual HWND GetPluginWnd();
    virtual HWND FindPluginWnd();
    virtual bool CheckPluginWnd();
    virtual bool IsInstalled();
    virtual int SetPluginRect(const RECT& rect);
    virtual int Show(bool show);
    virtual int IsShown();
    virtual std::wstring GetInstallDir() = 0;
    virtual std::wstring GetInstallPath();
    virtual bool LaunchProcess(int notify);
    virtual int Quit(bool kill);
    virtual int RestoreWnd();
    virtual int HideWnd(bool giveBack);
    virtual void LoadInstallDir();
    virtual void StartMonitor();
    virtual void StopMonitor(bool wait);
    virtual void OnFindWndTick();
    virtual void OnPluginWndFound();
    virtual void OnPluginExit();
    virtual void MonitorTick();
    virtual void CheckPluginWndPosChange(HWND hwnd, UINT flags);
    virtual std::wstring GetExePath();

    int Launch(int notify);
    int Shutdown(int arg);
    int SaveWndState();
    void Clear();
    void StartFindThread();
    void StopFindThread(bool wait);
    void SetMonitor(int enabled, int intervalMs, bool startNow);
    bool IsPageVisible();
    // Whether the tool calls `callback` now (Start set it, and no Stop since).
    bool HasCallBack(PluginCallBack* callback);

    int GetPluginId() const { return m_id; }
    const std::wstring& GetExeName() const { return m_exeName; }
    const std::wstring& GetWndTitle() const { return m_wndTitle; }
    void SetRunState(int state) { m_runState = state; }
    int GetRunState() const { return m_runState; }
    int GetEmbedMode() const { return m_embedMode; }
    int IsLaunched() const { return m_launched; }
    int GetMonitorInterval() const { return m_monitorIntervalMs; }
    RECT GetToolRect();
    PluginWndState GetWndState();
    PluginLocalRecord GetLocalRecord();
    void SetLocalRecord(const PluginLocalRecord& record);

    // The registry of tools by id, filled by the constructors (a later object
    // with the same id replaces an earlier one; entries are never removed).
    static PluginHeader* FindRegistered(int id);
    static std::map<int, PluginHeader*>& Registry();

protected:
    // Starts a process through StartProcess and keeps its job and handle.
    bool StartOwnedProcess(const std::wstring& app, const std::wstring& commandLine, bool show);
    // Ends every process this object started that still runs, through its
    // job, and waits up to 2 s for each; the number ended.
    int EndOwnedProcesses(const char* who);
    // Whether `hwnd` belongs to a process this object started and that runs,
    // or to a process in the job of one (what the tool started itself).
    bool IsOwnedProcessWindow(HWND hwnd);
    // Whether the window held now is of a tool this object started; without
    // a window, whether the last launch started one. Decides between quitting
    // our tool and giving a user's back.
    bool HoldsOwnWindow();
    // Whether a process this object started (or its job) still runs.
    bool HasOwnedProcesses();
    // The kill of Quit: ends what this object started, and gives a window of
    // a process it did not start back to its owner as Detach does.
    void KillOwnedAndGiveBack(const char* who);
    // Quit of the tools that close themselves when asked: the kill as above
    // (1), or the window given back to its owner and hidden (0, so that Close
    // posts WM_CLOSE).
    int QuitOrGiveBackHidden(bool kill, const char* who);
    // Whether `hwnd` belongs to this process (never read from a tool thread).
    static bool IsOwnProcessWindow(HWND hwnd);
    void SetPluginWnd(HWND hwnd);
    void SetInstallPathCache(const std::wstring& path);
    std::wstring GetInstallPathCache();
    HWND GetHostWnd();
    std::wstring GetHostArgs();
    // Placement shared by the base and the AirPlay receiver: the window's
    // rectangle in the tool rectangle's coordinates, and whether it differs.
    bool NeedsMove(HWND hwnd, RECT& target);
    // Moves the window to the tool rectangle (queued, never waiting on the
    // tool) when it is still embedded and out of place; logs `logLine` first
    // when given. True when a move was queued.
    bool QueueMoveIfNeeded(HWND hwnd, UINT flags, const char* logLine);

    void SetIdentity(const wchar_t* exeName, const wchar_t* wndTitle);

private:
    enum CallbackKind { kCallFound, kCallStarting, kCallStarted, kCallExited };
    void RaiseFromThread(CallbackKind kind);
    static unsigned __stdcall FindThreadProc(void* context);
    static unsigned __stdcall MonitorThreadProc(void* context);
    void RunFindLoop();
    void RunMonitorLoop();
    void PruneOwnedProcesses();

    PluginCallBack* m_callback = nullptr;
    PluginHostInfo m_host;
    std::wstring m_wndTitle;
    std::wstring m_exeName;
    std::wstring m_installDir;
    PluginWndState m_wndState;
    PluginLocalRecord m_localRecord;
    const int m_id;
    const int m_embedMode;
    std::atomic<int> m_runState{kStopped};
    std::atomic<int> m_launched{0};
    std::atomic<int> m_notify{0};
    RECT m_toolRect = {};
    std::atomic<int> m_shown{0};
    HWND m_wnd = nullptr;
    std::atomic<bool> m_stop{false};
    CScopedHandle m_findThread;
    std::atomic<int> m_monitorEnabled{0};
    std::atomic<bool> m_monitorRunning{false};
    CScopedHandle m_monitorThread;
    std::atomic<int> m_monitorIntervalMs{1000};

    // Guards the window, the rectangles, the snapshot, the strings, the thread
    // handles and the started processes.
    std::recursive_mutex m_lock;
    // Held while a callback runs and by Clear, so none starts after Stop.
    std::recursive_mutex m_callbackLock;
    CStopEvent m_stopEvent;
    std::atomic<bool> m_findLooping{false};
    std::atomic<DWORD> m_findThreadId{0};
    std::atomic<DWORD> m_monitorThreadId{0};
    std::vector<LaunchedProcess> m_owned;
};
