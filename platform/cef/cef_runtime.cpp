// Starting, running and ending the framework; the process model; the global
// request context.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <shlobj.h>
#include <windows.h>

#include <cstdlib>

#include "common/guarded.h"
#include "common/thread_utils.h"
#include "common/ui_task_queue.h"
#include "platform/cef/cef_core.h"
#include "platform/cef/cef_renderer.h"
#include "platform/cef/cef_test.h"
#include "platform/glog/glog.h"

namespace cefimpl {

namespace {

// Upper limit, in milliseconds, on waiting for the debug listener's thread. A pass of its loop
// waits at most 200 ms in select, and a single read from a client at most 2 s.
const DWORD kJoinMs = 5000;
const char kDefaultUserAgent[] = "Mozilla/5.0 (Windows NT 6.1; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                                 "Chrome/76.0.3809.132 Safari/537.36";

// getenv gives null for an unset name, and a std::string must not be built from null. Unset and
// empty therefore look the same to the callers.
std::string _Env(const char* name)
{
    const char* value = getenv(name);
    return value ? std::string(value) : std::string();
}

}  // namespace

CRuntime& CRuntime::Get()
{
    static CRuntime runtime;
    return runtime;
}

CefRefPtr<CBrowserCore> CRuntime::FindBrowser(int id) const
{
    auto it = browsers.find(id);
    return it == browsers.end() ? nullptr : it->second;
}

// Queues a task for the UI thread, tied to the framework session in which it was posted. `who` is
// captured as a bare pointer and used when the task runs, so it must outlive the task; a string
// literal does.
bool CRuntime::PostUi(const char* who, std::function<void()> task)
{
    const unsigned expected = generation.load();
    return CUiTaskQueue::GetInstance().Post(who, [expected, who, fn = std::move(task)] {
        // Checked when the task runs, not when it is posted. The generation test covers a shutdown
        // followed by a new start: a task posted at generation 1 meets generation 2 after
        // CefShutdown and 3 after the next CefInitialize, so it is dropped although `running` is
        // true again.
        CRuntime& runtime = CRuntime::Get();
        if (!runtime.running || runtime.generation != expected) {
            GLog::InfoLogFmt("CefRuntime: task after shutdown dropped, who=%s", who);
            return;
        }
        RunGuarded(who, fn);
    });
}

// Sends the user agent chosen by CefInitialize, which sets it before starting the fetcher.
bool CRuntime::Fetch(const std::string& url, size_t maxBytes, CFetcher::Done done)
{
    return m_fetcher.Fetch(url, userAgent, maxBytes, std::move(done));
}

bool CRuntime::StartIo() { return m_fetcher.Start(); }

void CRuntime::StopIo() { m_fetcher.Stop(); }

void CRuntime::AddLog(const std::string& line)
{
    std::lock_guard<std::mutex> guard(m_logLock);
    m_log.push_back(line);
}

// Returns a copy made under the lock, so the caller can walk it while other threads go on adding
// lines.
std::vector<std::string> CRuntime::Log()
{
    std::lock_guard<std::mutex> guard(m_logLock);
    return m_log;
}

void CRuntime::ClearLog()
{
    std::lock_guard<std::mutex> guard(m_logLock);
    m_log.clear();
}

// Guard for calls bound to the UI thread: a refusal is also logged under the name in `where`.
// CefCurrentlyOn makes the same test without logging.
bool OnUiThread(const char* where)
{
    const CRuntime& runtime = CRuntime::Get();
    // `running` is tested as well because uiThread keeps its old value after a shutdown.
    if (runtime.running && GetCurrentThreadId() == runtime.uiThread)
        return true;
    GLog::ErrorLogFmt("%s: called off the UI thread or while the framework is not running", where);
    return false;
}

// The one global request context: preferences by name.
class CRequestContextImpl : public CefRequestContext {
public:
    bool IsGlobal() override { return true; }
    bool HasPreference(const CefString& name) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_preferences.count(name.ToString()) != 0;
    }
    // Hands out a copy, so changes the caller makes to it do not reach the stored preference. An
    // unknown name gives null.
    CefRefPtr<CefValue> GetPreference(const CefString& name) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_preferences.find(name.ToString());
        return it == m_preferences.end() ? nullptr : it->second->Copy();
    }
    bool CanSetPreference(const CefString& name) override { return true; }
    // Stores a copy of the value, or removes the preference when the value is null; removing an
    // absent name also succeeds. `error` is written only when the call is refused. Since
    // OnUiThread needs a running framework, calls made before CefInitialize has finished are
    // refused too.
    bool SetPreference(const CefString& name, CefRefPtr<CefValue> value, CefString& error) override
    {
        if (!OnUiThread("CefRequestContext::SetPreference")) {
            error = "SetPreference must be called on the UI thread";
            return false;
        }
        std::lock_guard<std::mutex> guard(m_lock);
        if (value)
            m_preferences[name.ToString()] = value->Copy();
        else
            m_preferences.erase(name.ToString());
        return true;
    }
    // Copies the map but not the values: its entries refer to the same CefValue objects as the
    // store, unlike what GetPreference returns. Treat them as read-only.
    std::map<std::string, CefRefPtr<CefValue>> Snapshot()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_preferences;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_preferences.clear();
    }

private:
    std::mutex m_lock;
    std::map<std::string, CefRefPtr<CefValue>> m_preferences;
    IMPLEMENT_REFCOUNTING(CRequestContextImpl);
};

// The static reference keeps the one context alive, so the bare pointer stays valid across
// restarts. CefInitialize empties this object instead of replacing it, and references handed out
// earlier go on seeing the current preferences.
CRequestContextImpl* GlobalContext()
{
    static CefRefPtr<CRequestContextImpl> context = new CRequestContextImpl();
    return context.get();
}

std::map<std::string, CefRefPtr<CefValue>> PreferenceSnapshot() { return GlobalContext()->Snapshot(); }

bool RegisterWindowClasses();

// The remote debugging port, when the settings ask for one: it listens on
// loopback only and answers GET /json/version, so that tests can tell whether
// the port is open. Nothing else is served.
class CDebugListener {
public:
    bool Start(int port, const std::string& userAgent)
    {
        WSADATA data;
        if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
            return false;
        // From here on a WSACleanup is owed, and this flag tells Stop so. The failures below go
        // through Stop for that reason.
        m_started = true;
        m_userAgent = userAgent;
        m_socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<u_short>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_socket == INVALID_SOCKET || bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            listen(m_socket, 4) != 0) {
            // Logged before Stop, whose own socket calls could change the last error.
            GLog::ErrorLogFmt("CefInitialize: remote debugging port not opened, port=%d, error=%d", port,
                              WSAGetLastError());
            Stop();
            return false;
        }
        // Stop leaves the flag set, so it must be cleared before the thread starts, or a restarted
        // listener would leave its loop at once.
        m_stop = false;
        m_thread = StartThread(&CDebugListener::_Body, this, "CefDebugListener");
        if (!m_thread.IsValid()) {
            Stop();
            return false;
        }
        GLog::InfoLogFmt("CefInitialize: remote debugging port open on loopback, port=%d", port);
        return true;
    }

    // Also works when Start was never called or failed half-way, because each release has its own
    // test; CefShutdown relies on this and calls it whether or not a port was asked for.
    // WSACleanup comes last, after the wait for the thread that uses the sockets.
    void Stop()
    {
        m_stop = true;
        if (m_socket != INVALID_SOCKET)
            closesocket(m_socket);
        m_socket = INVALID_SOCKET;
        // The handle is given up only when the join reports success.
        if (m_thread.IsValid() && JoinThread(m_thread.Get(), kJoinMs, "CefDebugListener"))
            m_thread.Reset();
        if (m_started)
            WSACleanup();
        m_started = false;
    }

private:
    // Static because the thread needs a plain function; `self` carries the listener.
    static unsigned __stdcall _Body(void* self)
    {
        CDebugListener* listener = static_cast<CDebugListener*>(self);
        RunGuarded("CefDebugListener", [listener] { listener->_Serve(); });
        return 0;
    }

    // Serves one client at a time on the listener's own thread. The loop ends when the stop flag
    // is seen or select fails.
    void _Serve()
    {
        while (!m_stop) {
            // select overwrites the set with its result, so it is filled again on each pass.
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(m_socket, &readable);
            // 200,000 microseconds, or 200 ms: the longest an idle loop goes without looking at
            // the stop flag.
            timeval wait = {0, 200000};
            const int ready = select(0, &readable, nullptr, nullptr, &wait);
            if (m_stop || ready < 0)
                return;
            if (ready == 0)
                continue;
            SOCKET client = accept(m_socket, nullptr, nullptr);
            if (client == INVALID_SOCKET)
                continue;
            _Answer(client);
            closesocket(client);
        }
    }

    void _Answer(SOCKET client)
    {
        // Applies to each recv, so that a silent client cannot hold the thread for good.
        DWORD timeoutMs = 2000;
        setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeoutMs), sizeof(timeoutMs));
        std::string request;
        char buffer[1024];
        // Reads up to the blank line that ends the headers. The size is tested before each read of
        // up to 1024 bytes, so a request can reach 8191 + 1024 = 9215 bytes. A closed connection
        // or a timeout ends the reading, and whatever has arrived is then judged.
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 8192) {
            const int got = recv(client, buffer, sizeof(buffer), 0);
            if (got <= 0)
                break;
            request.append(buffer, static_cast<size_t>(got));
        }
        std::string body = "not found";
        std::string status = "404 Not Found";
        // The 18 characters include the space after the path, so "/json/versions" or a path with a
        // query gets the 404. A shorter request simply compares unequal.
        if (request.compare(0, 18, "GET /json/version ") == 0) {
            Json::Value version;
            version["Browser"] = "Chrome/76.0.3809.132";
            version["Protocol-Version"] = "1.3";
            version["User-Agent"] = m_userAgent;
            body = ToFrame(version);
            status = "200 OK";
        }
        const std::string answer = "HTTP/1.1 " + status +
            "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\nConnection: close\r\n\r\n" + body;
        send(client, answer.data(), static_cast<int>(answer.size()), 0);
    }

    bool m_started = false;
    std::atomic<bool> m_stop{false};
    SOCKET m_socket = INVALID_SOCKET;
    CScopedHandle m_thread;
    std::string m_userAgent;
};

CDebugListener& DebugListener()
{
    static CDebugListener listener;
    return listener;
}

}  // namespace cefimpl

using cefimpl::CRuntime;

CefRefPtr<CefRequestContext> CefRequestContext::GetGlobalContext() { return cefimpl::GlobalContext(); }

int CefExecuteProcess(const CefMainArgs& args, CefRefPtr<CefApp> application, void* windowsSandboxInfo)
{
    CefRefPtr<CefCommandLine> line = CefCommandLine::GetGlobalCommandLine();
    const std::string type = line->GetSwitchValue("type").ToString();
    // No type switch means this is the browser process: -1 tells the caller to carry on with its
    // own start-up, while any other result is a sub-process's exit code.
    if (type.empty())
        return -1;
    int exitCode = 0;
    RunGuarded("CefExecuteProcess", [&] {
        // Runs before the link switches are read, so changes the application makes to them count.
        // The type has already been read and stays as it was.
        if (application)
            application->OnBeforeCommandLineProcessing(type, line);
        if (type != "renderer") {
            GLog::InfoLogFmt("CefExecuteProcess: sub-process with nothing to do, type=%s", type.c_str());
            return;
        }
        const std::string ipc = line->GetSwitchValue("vane-cef-ipc").ToString();
        const int browserId = atoi(line->GetSwitchValue("vane-cef-browser").ToString().c_str());
        // The link is two decimal handle values, the incoming one first. For "412,416" the comma
        // is at index 3: the first conversion stops there and gives 412, the second starts at
        // index 4 and gives 416.
        const size_t comma = ipc.find(',');
        // atoi gives 0 for a missing or non-numeric id, which the last test catches. The exit code
        // stays 0 here.
        if (ipc.empty() || comma == std::string::npos || browserId <= 0) {
            GLog::InfoLog("CefExecuteProcess: renderer started without a browser link, nothing to do");
            return;
        }
        HANDLE in = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(_strtoui64(ipc.c_str(), nullptr, 10)));
        HANDLE out = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(_strtoui64(ipc.c_str() + comma + 1, nullptr, 10)));
        DWORD flags = 0;
        // Used only to test that both numbers are open handles in this process; the flags
        // themselves are not needed.
        if (!GetHandleInformation(in, &flags) || !GetHandleInformation(out, &flags)) {
            GLog::ErrorLogFmt("CefExecuteProcess: renderer link handles not usable, browser=%d", browserId);
            exitCode = 1;
            return;
        }
        exitCode = cefimpl::RunRendererProcess(application, browserId, in, out);
    });
    return exitCode;
}

bool CefInitialize(const CefMainArgs& args, const CefSettings& settings, CefRefPtr<CefApp> application,
                   void* windowsSandboxInfo)
{
    CRuntime& runtime = CRuntime::Get();
    if (runtime.running) {
        GLog::ErrorLog("CefInitialize: already running");
        return false;
    }
    CUiTaskQueue& queue = CUiTaskQueue::GetInstance();
    // Records whether this call opened the queue. Only then do the failure paths below and
    // CefShutdown close it; a queue opened by the host is left open.
    bool ownsQueue = false;
    if (!queue.IsOpen()) {
        if (!queue.Init()) {
            GLog::ErrorLog("CefInitialize: the UI task queue could not be opened");
            return false;
        }
        ownsQueue = true;
    } else if (!queue.IsUiThread()) {
        GLog::ErrorLog("CefInitialize: the UI task queue belongs to another thread");
        return false;
    }
    if (!cefimpl::RegisterWindowClasses()) {
        if (ownsQueue)
            queue.Exit();
        return false;
    }
    runtime.ownsQueue = ownsQueue;
    runtime.settings = settings;
    runtime.app = application;
    runtime.uiThread = GetCurrentThreadId();
    // Makes tasks left over from an earlier session stale; see PostUi.
    ++runtime.generation;
    runtime.popupsCreated = 0;
    runtime.ClearLog();
    cefimpl::GlobalContext()->Clear();

    runtime.commandLine = CefCommandLine::GetGlobalCommandLine();
    // The size before the application's turn marks where its additions begin: with 3 switches
    // before and 5 after, the last two go into addedSwitches. This depends on new switches being
    // appended to the list.
    const size_t before = runtime.commandLine->GetSwitchList().size();
    if (application)
        RunGuarded("CefInitialize::OnBeforeCommandLineProcessing",
                   [&] { application->OnBeforeCommandLineProcessing(CefString(), runtime.commandLine); });
    const auto& all = runtime.commandLine->GetSwitchList();
    runtime.addedSwitches.assign(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());

    // A forced choice wins, and the environment is then not consulted.
    if (!runtime.singleProcessForced)
        runtime.singleProcess = cefimpl::_Env("VANE_CEF_SINGLE_PROCESS") == "1";
    if (!settings.browser_subprocess_path.empty()) {
        runtime.program = settings.browser_subprocess_path.ToWString();
    } else {
        // Without a configured sub-process program, this executable is used for the sub-processes
        // too.
        wchar_t path[MAX_PATH * 2] = {0};
        GetModuleFileNameW(nullptr, path, MAX_PATH * 2);
        runtime.program = path;
    }
    runtime.userAgent = settings.user_agent.empty() ? cefimpl::kDefaultUserAgent : settings.user_agent.ToString();
    runtime.language = settings.locale.empty() ? "en-US" : settings.locale.ToString();
    if (!settings.cache_path.empty()) {
        // the folder may be given with forward slashes, which the shell call refuses
        std::wstring cacheFolder = settings.cache_path.ToWString();
        for (wchar_t& c : cacheFolder)
            if (c == L'/')
                c = L'\\';
        // Creates missing parent folders as well. An existing folder is fine, and any other
        // failure is only logged, so start-up continues.
        const int rc = SHCreateDirectoryExW(nullptr, cacheFolder.c_str(), nullptr);
        if (rc != ERROR_SUCCESS && rc != ERROR_ALREADY_EXISTS && rc != ERROR_FILE_EXISTS)
            GLog::ErrorLogFmt("CefInitialize: cache folder not made, path=%s, error=%d",
                              settings.cache_path.ToString().c_str(), rc);
    }
    // Ports 1 to 65535 count as a request; 0 leaves the listener off. The result is ignored, so a
    // port already in use does not stop the framework from starting.
    if (settings.remote_debugging_port > 0 && settings.remote_debugging_port < 65536)
        cefimpl::DebugListener().Start(settings.remote_debugging_port, runtime.userAgent);
    if (!runtime.StartIo()) {
        if (ownsQueue)
            queue.Exit();
        return false;
    }
    // Set last: until now OnUiThread refuses, queued tasks are dropped and CefDoMessageLoopWork
    // does nothing.
    runtime.running = true;
    GLog::InfoLogFmt("CefInitialize: started, singleProcess=%d, switches=%zu, locale=%s", runtime.singleProcess ? 1 : 0,
                     runtime.addedSwitches.size(), runtime.language.c_str());
    return true;
}

void CefShutdown()
{
    CRuntime& runtime = CRuntime::Get();
    if (!runtime.running) {
        GLog::ErrorLog("CefShutdown: not running");
        return;
    }
    if (GetCurrentThreadId() != runtime.uiThread) {
        GLog::ErrorLog("CefShutdown: called off the UI thread, ignored");
        return;
    }
    // The dump is taken first, while the browsers and the application are still in place.
    const std::string dumpPath = cefimpl::_Env("VANE_CEF_DUMP");
    if (!dumpPath.empty())
        cef::test::DumpJson(cefimpl::Utf8ToWide(dumpPath));
    for (auto& entry : runtime.browsers) {
        if (!entry.second->IsClosed()) {
            GLog::ErrorLogFmt("CefShutdown: browser still open, closed now, browser=%d", entry.first);
            entry.second->Abandon();
        }
    }
    cefimpl::StopDownloads();
    runtime.StopIo();
    cefimpl::DebugListener().Stop();
    // Clearing the flag and raising the generation make tasks still in the queue drop themselves,
    // even if a host-owned queue runs them later. The log and the preferences are kept until the
    // next CefInitialize.
    runtime.running = false;
    ++runtime.generation;
    runtime.browsers.clear();
    runtime.app = nullptr;
    if (runtime.ownsQueue)
        CUiTaskQueue::GetInstance().Exit();
    runtime.ownsQueue = false;
    GLog::InfoLog("CefShutdown: done");
}

// Returns without logging when the framework is not running or the thread is wrong.
void CefDoMessageLoopWork()
{
    CRuntime& runtime = CRuntime::Get();
    if (!runtime.running || GetCurrentThreadId() != runtime.uiThread)
        return;
    CUiTaskQueue::GetInstance().RunPending();
}

bool CefCurrentlyOn(CefThreadId threadId)
{
    // Answered without the runtime state, since a renderer sub-process does not need CefInitialize
    // to have run.
    if (threadId == TID_RENDERER)
        return cefimpl::OnRendererThread();
    const CRuntime& runtime = CRuntime::Get();
    if (threadId == TID_UI)
        return runtime.running && GetCurrentThreadId() == runtime.uiThread;
    // Other thread ids get false, whichever thread asks.
    return false;
}
