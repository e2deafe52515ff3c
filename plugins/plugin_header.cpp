#include "plugins/plugin_header.h"

#include <shlwapi.h>

#include <cwchar>
#include <utility>

#include "common/guarded.h"
#include "common/string_utils.h"
#include "common/system_utils.h"
#include "platform/glog/glog.h"

namespace {

// Caption, frames and the minimise and maximise boxes: removed while a tool
// of embed mode 1 is embedded, added again when it is given back.
const DWORD kFrameBits = WS_CAPTION | WS_THICKFRAME | WS_DLGFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
const DWORD kFindPollMs = 50;
const DWORD kJoinMs = 5000;
const DWORD kKillWaitMs = 2000;
// How long embedding waits for the tool window's thread to answer.
const UINT kToolAnswerMs = 500;

bool IsUsableRect(const RECT& rc)
{
    return rc.right - rc.left > 0 && rc.bottom - rc.top > 0 && rc.right > 0 && rc.bottom > 0;
}

// Joins a thread of a tool unless it is the calling thread; its handle goes
// with `thread`.
void JoinAndClose(CScopedHandle thread, DWORD threadId, const char* who)
{
    if (!thread)
        return;
    if (threadId == GetCurrentThreadId())
        GLog::ErrorLogFmt("%s: not joining the calling thread, tid=%lu", who, threadId);
    else
        JoinThread(thread.Get(), kJoinMs, who);
}

}  // namespace

bool StartProcess(const std::wstring& app, const std::wstring& commandLine, const std::wstring& currentDir, bool show,
                  LaunchedProcess* launched)
{
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = show ? SW_SHOW : SW_HIDE;
    std::vector<wchar_t> writable(commandLine.begin(), commandLine.end());
    writable.push_back(L'\0');
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(app.c_str(), writable.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                        currentDir.empty() ? nullptr : currentDir.c_str(), &si, &pi)) {
        GLog::ErrorLogFmt("StartProcess: process not created, app=%s error=%lu", WStringToUtf8(app).c_str(),
                          GetLastError());
        return false;
    }
    CScopedHandle thread(pi.hThread);
    CScopedHandle process(pi.hProcess);
    CScopedHandle job(CreateJobObjectW(nullptr, nullptr));
    if (!job || !AssignProcessToJobObject(job.Get(), process.Get())) {
        // A parent job that forbids nesting: only the process itself can be
        // ended later, not what it starts.
        GLog::ErrorLogFmt("StartProcess: process not put into a job, pid=%lu error=%lu", pi.dwProcessId,
                          GetLastError());
        job.Reset();
    }
    if (ResumeThread(thread.Get()) == static_cast<DWORD>(-1)) {
        GLog::ErrorLogFmt("StartProcess: process not resumed, pid=%lu error=%lu", pi.dwProcessId, GetLastError());
        if (job)
            TerminateJobObject(job.Get(), 1);
        else
            TerminateProcess(process.Get(), 1);
        return false;
    }
    if (launched) {
        launched->job = std::move(job);
        launched->process = std::move(process);
        launched->processId = pi.dwProcessId;
    }
    return true;
}

// ---- Construction and registry ----

PluginHeader::PluginHeader(int id, int embedMode) : m_id(id), m_embedMode(embedMode)
{
    m_stopEvent.Create();
    if (id != 0) {
        m_localRecord.uid = id;
        Registry()[id] = this;
    }
}

PluginHeader::~PluginHeader()
{
    RunGuarded("PluginHeader::~PluginHeader", [&] {
        {
            std::lock_guard<std::recursive_mutex> lock(m_lock);
            m_stop = true;
            m_stopEvent.Signal();
        }
        StopFindThread(true);
        StopMonitor(true);
    });
}

PluginHeader* PluginHeader::FindRegistered(int id)
{
    const auto& registry = Registry();
    const auto it = registry.find(id);
    return it == registry.end() ? nullptr : it->second;
}

void PluginHeader::SetIdentity(const wchar_t* exeName, const wchar_t* wndTitle)
{
    m_exeName = exeName;
    m_wndTitle = wndTitle;
}

// ---- Start and stop ----

int PluginHeader::Reset()
{
    Clear();
    LoadInstallDir();
    return 1;
}

int PluginHeader::Start(const PluginHostInfo& host, PluginCallBack* callback)
{
    if (m_runState != kStopped)
        return 0;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        m_stop = false;
        m_stopEvent.Clear();
        m_host = host;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(m_callbackLock);
        m_callback = callback;
    }
    return Launch(0);
}

int PluginHeader::Stop()
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        m_stop = true;
        m_stopEvent.Signal();
    }
    StopFindThread(true);
    StopMonitor(true);
    if (m_runState != kStopped)
        return Shutdown(0);
    return 1;
}

int PluginHeader::Launch(int notify)
{
    m_runState = kStarting;
    StopMonitor(true);
    m_notify = notify;
    if (notify)
        RaiseFromThread(kCallStarting);
    if (!CheckPluginWnd()) {
        if (!IsInstalled())
            return 0;
        m_launched = LaunchProcess(notify) ? 1 : 0;
    } else {
        // A window that is already there counts as launched only when its
        // process is one this object started: an earlier session's flag must
        // not make Stop treat the user's own tool as ours.
        m_launched = IsOwnedProcessWindow(GetPluginWnd()) ? 1 : 0;
    }
    StartFindThread();
    return m_launched;
}

int PluginHeader::Shutdown(int arg)
{
    m_runState = kClosing;
    int result = 0;
    if (HoldsOwnWindow()) {
        result = Quit(arg != 0);
    } else {
        // The window held is the user's even when our launch started a tool
        // too (the user's copy showed first, or the monitor found it after
        // ours went): it goes back visible with its frame. What we started
        // is then quit without that window, so only our own copy is touched.
        GLog::InfoLogFmt("PluginHeader::Shutdown: window not of a tool we started, given back, id=%d", m_id);
        result = Detach();
        if (HasOwnedProcesses()) {
            SetPluginWnd(nullptr);
            Quit(arg != 0);
        }
    }
    OnPluginExit();
    return result;
}

bool PluginHeader::HoldsOwnWindow()
{
    HWND hwnd = GetPluginWnd();
    if (IsWindow(hwnd))
        return IsOwnedProcessWindow(hwnd);
    // No window: what the last launch did is all there is to go by.
    return m_launched != 0;
}

void PluginHeader::OnPluginExit()
{
    m_runState = kStopped;
    {
        std::lock_guard<std::recursive_mutex> lock(m_callbackLock);
        if (m_callback)
            m_callback->OnPluginExited(this);
    }
    Clear();
}

bool PluginHeader::HasCallBack(PluginCallBack* callback)
{
    std::lock_guard<std::recursive_mutex> lock(m_callbackLock);
    return callback && m_callback == callback;
}

void PluginHeader::Clear()
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_callbackLock);
        m_callback = nullptr;
    }
    m_runState = kStopped;
    m_shown = 0;
    SetPluginWnd(nullptr);
}

int PluginHeader::Close(bool kill)
{
    if (Quit(kill) == 0) {
        HWND hwnd = GetPluginWnd();
        if (IsWindow(hwnd))
            PostMessageW(hwnd, WM_CLOSE, 0, 0);
    }
    return 1;
}

// ---- Callbacks ----

void PluginHeader::RaiseFromThread(CallbackKind kind)
{
    std::lock_guard<std::recursive_mutex> lock(m_callbackLock);
    if (m_stop || !m_callback)
        return;
    switch (kind) {
    case kCallFound:
        m_callback->OnPluginWndFound(this);
        break;
    case kCallStarting:
        m_callback->OnPluginStarting(this);
        break;
    case kCallStarted:
        m_callback->OnPluginStarted(this);
        break;
    case kCallExited:
        m_callback->OnPluginExited(this);
        break;
    }
}

bool PluginHeader::IsPageVisible()
{
    std::lock_guard<std::recursive_mutex> lock(m_callbackLock);
    if (m_stop || !m_callback)
        return true;
    return m_callback->IsPluginPageVisible(this);
}

void PluginHeader::OnPluginWndFound()
{
    RaiseFromThread(m_notify ? kCallStarted : kCallFound);
    m_runState = kRunning;
    StartMonitor();
}

// ---- Threads ----

void PluginHeader::StartFindThread()
{
    CScopedHandle former;
    DWORD formerId = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        if (m_stop)
            return;
        if (m_findThread) {
            if (m_findLooping)
                return;
            former = std::move(m_findThread);
            formerId = m_findThreadId;
        }
    }
    // A former find thread that has left its loop ends at once.
    JoinAndClose(std::move(former), formerId, "PluginHeader::StartFindThread");
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_stop || m_findThread)
        return;
    m_findLooping = true;
    unsigned id = 0;
    m_findThread = StartThread(FindThreadProc, this, "PluginHeader::StartFindThread", &id);
    m_findThreadId = id;
    if (!m_findThread)
        m_findLooping = false;
}

void PluginHeader::StopFindThread(bool wait)
{
    CScopedHandle thread;
    DWORD threadId = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        thread = std::move(m_findThread);
        threadId = m_findThreadId;
    }
    if (wait)
        JoinAndClose(std::move(thread), threadId, "PluginHeader::StopFindThread");
}

unsigned __stdcall PluginHeader::FindThreadProc(void* context)
{
    auto* self = static_cast<PluginHeader*>(context);
    RunGuarded("PluginHeader::FindThreadProc", [&] { self->RunFindLoop(); });
    self->m_findLooping = false;
    return 0;
}

void PluginHeader::RunFindLoop()
{
    while (!m_stop) {
        if (CheckPluginWnd()) {
            if (!m_stop)
                OnPluginWndFound();
            return;
        }
        if (m_runState != kStarting)
            return;
        OnFindWndTick();
        if (m_stopEvent.WaitForStop(kFindPollMs))
            return;
    }
}

void PluginHeader::SetMonitor(int enabled, int intervalMs, bool startNow)
{
    m_monitorEnabled = enabled;
    m_monitorIntervalMs = intervalMs > 0 ? intervalMs : 1000;
    if (startNow)
        StartMonitor();
}

void PluginHeader::StartMonitor()
{
    if (!m_monitorEnabled)
        return;
    CScopedHandle former;
    DWORD formerId = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        if (m_stop)
            return;
        if (m_monitorThread) {
            if (m_monitorRunning)
                return;
            former = std::move(m_monitorThread);
            formerId = m_monitorThreadId;
        }
    }
    // A monitor that relaunched the tool ends right after its Launch: join it
    // first, so that exactly one monitor runs afterwards.
    JoinAndClose(std::move(former), formerId, "PluginHeader::StartMonitor");
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_stop || m_monitorThread)
        return;
    m_monitorRunning = true;
    unsigned id = 0;
    m_monitorThread = StartThread(MonitorThreadProc, this, "PluginHeader::StartMonitor", &id);
    m_monitorThreadId = id;
    if (!m_monitorThread)
        m_monitorRunning = false;
}

void PluginHeader::StopMonitor(bool wait)
{
    m_monitorRunning = false;
    // The monitor itself relaunching the tool: it ends after Launch returns,
    // and the next StartMonitor or Stop joins it.
    if (m_monitorThreadId == GetCurrentThreadId())
        return;
    CScopedHandle thread;
    DWORD threadId = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        thread = std::move(m_monitorThread);
        threadId = m_monitorThreadId;
    }
    if (wait)
        JoinAndClose(std::move(thread), threadId, "PluginHeader::StopMonitor");
}

unsigned __stdcall PluginHeader::MonitorThreadProc(void* context)
{
    auto* self = static_cast<PluginHeader*>(context);
    RunGuarded("PluginHeader::MonitorThreadProc", [&] { self->RunMonitorLoop(); });
    return 0;
}

void PluginHeader::RunMonitorLoop()
{
    while (!m_stop && m_monitorRunning) {
        if (m_runState == kRunning) {
            if (IsShown() && !CheckPluginWnd() && !IsProcessRunning()) {
                GLog::InfoLogFmt("PluginHeader::MonitorThreadProc: tool gone, relaunching, id=%d", m_id);
                Launch(1);
                return;
            }
            MonitorTick();
        }
        if (m_stopEvent.WaitForStop(static_cast<DWORD>(m_monitorIntervalMs.load())))
            return;
    }
}

void PluginHeader::MonitorTick()
{
    HWND hwnd = GetPluginWnd();
    if (!IsPluginWnd(hwnd))
        return;
    const bool visible = IsShown() && !IsIconic(GetHostWnd()) && IsPageVisible();
    if (visible) {
        RestoreWnd();
        CheckPluginWndPosChange(hwnd, SWP_NOZORDER);
    } else {
        HideWnd(false);
    }
}

// ---- Finding the window ----

bool PluginHeader::IsOwnProcessWindow(HWND hwnd)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    return pid == GetCurrentProcessId();
}

bool PluginHeader::IsPluginWnd(HWND hwnd)
{
    DWORD pid = 0;
    if (!hwnd || !GetWindowThreadProcessId(hwnd, &pid) || pid == 0)
        return false;
    // Reading the title of one of our own windows would send it WM_GETTEXT and
    // wait for our UI thread; no program of ours has a tool's name anyway.
    if (pid == GetCurrentProcessId())
        return false;
    wchar_t title[260] = {};
    GetWindowTextW(hwnd, title, 259);
    if (!wcsstr(title, m_wndTitle.c_str()))
        return false;
    return lstrcmpiW(GetProcessNameById(pid).c_str(), m_exeName.c_str()) == 0;
}

namespace {

struct WindowSearch {
    PluginHeader* tool;
    HWND found;
};

BOOL CALLBACK EnumWndProc(HWND hwnd, LPARAM param)
{
    auto* search = reinterpret_cast<WindowSearch*>(param);
    if (search->tool->IsPluginWnd(hwnd))
        search->found = hwnd;  // the last match wins
    return TRUE;
}

}  // namespace

HWND PluginHeader::FindPluginWnd()
{
    WindowSearch search = {this, nullptr};
    EnumWindows(EnumWndProc, reinterpret_cast<LPARAM>(&search));
    SetPluginWnd(search.found);
    return search.found;
}

bool PluginHeader::CheckPluginWnd()
{
    if (IsWindow(GetPluginWnd()))
        return true;
    FindPluginWnd();
    return SaveWndState() != 0;
}

int PluginHeader::SaveWndState()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!IsWindow(m_wnd)) {
        m_wndState.valid = 0;
        return 0;
    }
    m_wndState.valid = 1;
    // A window found anew has no saved style until it is attached: the style
    // of a window held before must never be put on it.
    m_wndState.style = 0;
    m_wndState.visible = IsWindowVisible(m_wnd) && !IsIconic(m_wnd);
    m_wndState.owner = reinterpret_cast<HWND>(GetWindowLongPtrW(m_wnd, GWLP_HWNDPARENT));
    GetWindowRect(m_wnd, &m_wndState.rect);
    return 1;
}

// ---- Embedding and placement ----

int PluginHeader::Attach(HWND parent, const RECT& rect, bool keepCurrent)
{
    if (m_embedMode == 0)
        return 1;
    HWND hwnd = GetPluginWnd();
    if (!IsWindow(hwnd))
        return 0;
    // The tool's window is another program's: SetParent and the style change
    // wait for its thread, so a tool that does not answer is not embedded.
    if (!WindowAnswers(hwnd, kToolAnswerMs)) {
        GLog::ErrorLog("PluginHeader::Attach: the tool's window does not answer, not embedded");
        return 0;
    }
    SetParent(hwnd, parent);
    DWORD newStyle = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        if (!keepCurrent) {
            m_host.host = parent;
            m_toolRect = rect;
        }
        if (m_embedMode == 1) {
            m_wndState.style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
            newStyle = m_wndState.style & ~kFrameBits;
        }
    }
    // Outside the lock: these wait for the tool, and the threads must not.
    if (m_embedMode == 1)
        SetWindowLongPtrW(hwnd, GWL_STYLE, static_cast<LONG_PTR>(newStyle));
    SetWindowPos(hwnd, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                 SWP_NOZORDER | SWP_ASYNCWINDOWPOS);
    return 1;
}

int PluginHeader::Detach()
{
    PluginWndState saved;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        if (m_embedMode == 0 || !m_wndState.valid)
            return 1;
        m_wndState.valid = 0;
        saved = m_wndState;
    }
    HWND hwnd = GetPluginWnd();
    if (!IsWindow(hwnd))
        return 0;
    SetParent(hwnd, saved.owner);
    // Any saved style is put back (the sign of a style says nothing), with
    // the caption and frame bits added.
    if (m_embedMode == 1 && saved.style != 0)
        SetWindowLongPtrW(hwnd, GWL_STYLE, static_cast<LONG_PTR>(saved.style | kFrameBits));
    if (saved.visible) {
        const int width = saved.rect.right - saved.rect.left;
        const int height = saved.rect.bottom - saved.rect.top;
        // Queued, as everything below: the window is the tool's. It lands
        // behind any move the monitor queued before the snapshot was given
        // up, so the window ends where it was given back.
        SetWindowPos(hwnd, nullptr, saved.rect.left, saved.rect.top, width, height,
                     SWP_NOZORDER | SWP_NOACTIVATE | SWP_ASYNCWINDOWPOS);
        // Hidden with its tab meanwhile: a window that was visible when it
        // was found goes back visible, or the user could never reach it again.
        if (!IsWindowVisible(hwnd))
            ShowWindowAsync(hwnd, SW_SHOWNA);
    } else
        PostMessageW(hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    return 1;
}

int PluginHeader::SetPluginRect(const RECT& rect)
{
    if (!IsUsableRect(rect))
        return 0;
    HWND hwnd = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        m_toolRect = rect;
        hwnd = m_wnd;
    }
    if (!IsWindow(hwnd))
        return 0;
    return SetWindowPos(hwnd, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                        SWP_NOZORDER | SWP_ASYNCWINDOWPOS)
        ? 1
        : 0;
}

bool PluginHeader::NeedsMove(HWND hwnd, RECT& target)
{
    target = GetToolRect();
    if (!IsUsableRect(target) || !IsWindow(hwnd))
        return false;
    RECT current = {};
    GetWindowRect(hwnd, &current);
    // The tool rectangle is in the host's client coordinates for an embedded
    // window without WS_POPUP; compare like with like.
    HWND parent = GetAncestor(hwnd, GA_PARENT);
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
    if (parent && parent != GetDesktopWindow() && !(style & WS_POPUP))
        MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&current), 2);
    return !EqualRect(&current, &target);
}

void PluginHeader::CheckPluginWndPosChange(HWND hwnd, UINT flags)
{
    QueueMoveIfNeeded(hwnd, SWP_NOZORDER | SWP_NOACTIVATE, nullptr);
}

bool PluginHeader::QueueMoveIfNeeded(HWND hwnd, UINT flags, const char* logLine)
{
    // Checked and queued under the lock that Detach gives the snapshot up
    // under: a window given back keeps the place it was given back to, and a
    // move queued before that lands before Detach's own.
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_embedMode != 0 && !m_wndState.valid)
        return false;
    RECT target;
    if (!NeedsMove(hwnd, target))
        return false;
    if (logLine)
        GLog::InfoLogFmt("%s", logLine);
    // Asynchronous: a hung tool must not hold the monitor.
    SetWindowPos(hwnd, nullptr, target.left, target.top, target.right - target.left, target.bottom - target.top,
                 flags | SWP_ASYNCWINDOWPOS);
    return true;
}

int PluginHeader::Show(bool show)
{
    m_shown = show ? 1 : 0;
    if (show)
        return RestoreWnd();
    return HideWnd(false);
}

int PluginHeader::IsShown() { return m_shown; }

int PluginHeader::RestoreWnd()
{
    HWND hwnd = GetPluginWnd();
    if (!IsWindow(hwnd))
        return 0;
    if (IsZoomed(hwnd) || IsIconic(hwnd))
        ShowWindowAsync(hwnd, SW_RESTORE);
    else if (!IsWindowVisible(hwnd))
        ShowWindowAsync(hwnd, SW_SHOW);
    return 1;
}

int PluginHeader::HideWnd(bool giveBack)
{
    HWND hwnd = GetPluginWnd();
    if (!IsWindow(hwnd))
        return 0;
    if (giveBack)
        SetParent(hwnd, GetWndState().owner);
    if (IsWindowVisible(hwnd))
        ShowWindowAsync(hwnd, SW_HIDE);
    return 1;
}

// ---- Install folder and process ----

std::wstring PluginHeader::GetInstallPath()
{
    if (GetInstallPathCache().empty())
        LoadInstallDir();
    return GetInstallPathCache();
}

void PluginHeader::LoadInstallDir()
{
    if (GetInstallPathCache().empty())
        SetInstallPathCache(GetInstallDir());
}

std::wstring PluginHeader::GetExePath()
{
    const std::wstring folder = GetInstallPath();
    return folder.empty() ? std::wstring() : folder + m_exeName;
}

bool PluginHeader::IsInstalled()
{
    const std::wstring exe = GetExePath();
    return !exe.empty() && PathFileExistsW(exe.c_str());
}

bool PluginHeader::IsProcessRunning() { return FindAndKillProcess(m_exeName.c_str(), false); }

bool PluginHeader::LaunchProcess(int notify) { return StartOwnedProcess(GetExePath(), GetHostArgs(), true); }

int PluginHeader::Quit(bool kill)
{
    if (kill)
        KillOwnedAndGiveBack("PluginHeader::Quit");
    else
        HideWnd(true);
    return 1;
}

void PluginHeader::OnFindWndTick() {}

bool PluginHeader::StartOwnedProcess(const std::wstring& app, const std::wstring& commandLine, bool show)
{
    LaunchedProcess launched;
    if (!StartProcess(app, commandLine, GetInstallPath(), show, &launched))
        return false;
    GLog::InfoLogFmt("PluginHeader::LaunchProcess: started, id=%d pid=%lu", m_id, launched.processId);
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    PruneOwnedProcesses();
    m_owned.push_back(std::move(launched));
    return true;
}

void PluginHeader::PruneOwnedProcesses()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    for (auto it = m_owned.begin(); it != m_owned.end();) {
        bool ended = WaitForSingleObject(it->process.Get(), 0) == WAIT_OBJECT_0;
        if (ended && it->job) {
            // Keep the job while processes the tool started still run in it.
            JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info = {};
            if (QueryInformationJobObject(it->job.Get(), JobObjectBasicAccountingInformation, &info, sizeof(info),
                                          nullptr) &&
                info.ActiveProcesses > 0)
                ended = false;
        }
        it = ended ? m_owned.erase(it) : it + 1;
    }
}

bool PluginHeader::IsOwnedProcessWindow(HWND hwnd)
{
    DWORD pid = 0;
    if (!GetWindowThreadProcessId(hwnd, &pid) || pid == 0)
        return false;
    // Opened once for the job test: membership is asked of this very
    // process, so a reused process id cannot pass for one of ours.
    // Asked with the full query right first, which some systems need for the
    // job test.
    CScopedHandle process(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, pid));
    if (!process)
        process.Reset(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    for (const LaunchedProcess& owned : m_owned) {
        if (owned.processId == pid && WaitForSingleObject(owned.process.Get(), 0) == WAIT_TIMEOUT)
            return true;
        // A process the tool started itself, in our job.
        BOOL inJob = FALSE;
        if (process && owned.job && IsProcessInJob(process.Get(), owned.job.Get(), &inJob) && inJob)
            return true;
    }
    return false;
}

bool PluginHeader::HasOwnedProcesses()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    PruneOwnedProcesses();
    return !m_owned.empty();
}

int PluginHeader::EndOwnedProcesses(const char* who)
{
    std::vector<LaunchedProcess> owned;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        PruneOwnedProcesses();
        owned.swap(m_owned);
    }
    int ended = 0;
    for (LaunchedProcess& entry : owned) {
        if (entry.job) {
            TerminateJobObject(entry.job.Get(), 0);
        } else {
            GLog::ErrorLogFmt("%s: no job, ending only the process, pid=%lu", who, entry.processId);
            TerminateProcess(entry.process.Get(), 0);
        }
        if (WaitForSingleObject(entry.process.Get(), kKillWaitMs) != WAIT_OBJECT_0)
            GLog::ErrorLogFmt("%s: process did not end within %lu ms, pid=%lu", who, kKillWaitMs, entry.processId);
        GLog::InfoLogFmt("%s: ended started tool, id=%d pid=%lu", who, m_id, entry.processId);
        ++ended;
    }
    return ended;
}

void PluginHeader::KillOwnedAndGiveBack(const char* who)
{
    HWND hwnd = GetPluginWnd();
    const bool ownedWindow = IsWindow(hwnd) && IsOwnedProcessWindow(hwnd);
    EndOwnedProcesses(who);
    // A tool we did not start is the user's: it must not stay inside a host
    // that is about to go.
    if (!ownedWindow && IsWindow(hwnd)) {
        GLog::InfoLogFmt("%s: tool not started by us, given back, id=%d", who, m_id);
        Detach();
    }
}

int PluginHeader::QuitOrGiveBackHidden(bool kill, const char* who)
{
    if (kill) {
        KillOwnedAndGiveBack(who);
        return 1;
    }
    HWND hwnd = GetPluginWnd();
    if (IsWindow(hwnd)) {
        SetParent(hwnd, GetWndState().owner);
        ShowWindowAsync(hwnd, SW_HIDE);
    }
    return 0;
}

// ---- Members under the lock ----

HWND PluginHeader::GetPluginWnd()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_wnd;
}

void PluginHeader::SetPluginWnd(HWND hwnd)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_wnd = hwnd;
}

void PluginHeader::SetInstallPathCache(const std::wstring& path)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_installDir = path;
}

std::wstring PluginHeader::GetInstallPathCache()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_installDir;
}

HWND PluginHeader::GetHostWnd()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_host.host;
}

std::wstring PluginHeader::GetHostArgs()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_host.args;
}

RECT PluginHeader::GetToolRect()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_toolRect;
}

PluginWndState PluginHeader::GetWndState()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_wndState;
}

PluginLocalRecord PluginHeader::GetLocalRecord()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_localRecord;
}

void PluginHeader::SetLocalRecord(const PluginLocalRecord& record)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_localRecord = record;
}
