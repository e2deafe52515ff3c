/*
 * Collects the program version, MAC address, system bits and Windows name, and uses them for the
 * user agent, the web requests and the command line that starts the classroom program. Init starts
 * a background run for the data center's copy of these texts and builds the user agent itself on
 * the UI thread. RequestAppConfig waits for that run before it sends. The UI thread and the run
 * share a block whose lock and data pointer decide whether the texts may still be stored.
 */
#include "client/login_logic.h"

#include <mutex>
#include <utility>
#include <vector>

#include "browser/cef_startup.h"
#include "client/control_center.h"
#include "client/data_center.h"
#include "client/web_request.h"
#include "common/config_ini.h"
#include "common/guarded.h"
#include "common/machine_info.h"
#include "common/path_manager.h"
#include "common/string_utils.h"
#include "common/system_utils.h"
#include "common/thread_utils.h"
#include "platform/glog/glog.h"
#include "shell/launch_line.h"
#include "webapi/web_request_core.h"

namespace {

// How long the UI thread waits for the background machine-information run,
// and for its thread at the end.
const DWORD kMachineInfoWaitMs = 30000;

const wchar_t kRoomvaneExe[] = L"Roomvane.exe";

CLoginLogic::SMachineInfoTestHooks& TestHooks()
{
    static CLoginLogic::SMachineInfoTestHooks hooks;
    return hooks;
}

// A hook value of 0 means the normal 30 seconds; tests set a shorter wait.
DWORD MachineInfoWaitMs() { return TestHooks().waitMs ? TestHooks().waitMs : kMachineInfoWaitMs; }
const wchar_t kDefaultVersion[] = L"0.0.0.1";

// The four texts of one machine-information run, in the order they are stored.
struct SMachineTexts {
    std::wstring version;
    std::wstring mac;
    std::wstring bits;
    std::wstring osName;
};

std::wstring ExePath()
{
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return std::wstring();
        // A return value equal to the buffer size means the path was cut off, so only a smaller
        // one is accepted. Otherwise the buffer doubles, from 260 to 520 characters and so on, and
        // the call is repeated.
        if (length < path.size())
            return std::wstring(path.data(), length);
        path.resize(path.size() * 2);
    }
}

SMachineTexts ReadMachineTexts()
{
    // Works on locals only, so it can run on the background thread without a lock; storing is left
    // to the caller.
    CMachineInfo machine;
    SMachineTexts texts;
    texts.version = ReadProductVersion(ExePath().c_str());
    texts.mac = machine.GetMacAddress();
    texts.bits = machine.GetSystemBits();
    texts.osName = GetWindowsVersionName();
    return texts;
}

void StoreMachineTexts(CDataBase& data, const SMachineTexts& texts)
{
    data.SetFileVersion(texts.version.c_str());
    data.SetRegMacAddr(texts.mac.c_str());
    data.SetOsBit(texts.bits.c_str());
    data.SetOsName(texts.osName.c_str());
}

CDataCenter* DataCenter()
{
    SControlCenter* center = SControlCenter::GetInstance();
    return center ? center->GetDataCenter() : nullptr;
}

CWebRequest* WebRequest()
{
    SControlCenter* center = SControlCenter::GetInstance();
    return center ? center->GetWebRequest() : nullptr;
}

}  // namespace

// One background run: its end event and where it stores. The UI thread and
// the run share it, so it outlives whichever of them lets go last.
struct CLoginLogic::SMachineRun {
    // Held for the whole store, not just the test of data. Whoever clears data therefore waits for
    // a store in progress, and after the clearing no further write reaches the data center.
    std::mutex lock;
    // Where the run stores its texts; null once the UI thread gave up on it.
    CDataBase* data = nullptr;
    CScopedHandle done;  // manual reset, raised at the run's end
};

std::wstring ReadProductVersion(const wchar_t* modulePath)
{
    // A missing path, a file without version information and a failed query all give the same
    // default, so callers always get four numbers.
    if (!modulePath || !*modulePath)
        return kDefaultVersion;
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(modulePath, &ignored);
    if (size == 0)
        return kDefaultVersion;
    std::vector<BYTE> block(size);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // fixed points into block, so block has to live until the text has been formatted.
    if (!GetFileVersionInfoW(modulePath, 0, size, block.data()) ||
        !VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || !fixed ||
        length < sizeof(VS_FIXEDFILEINFO))
        return kDefaultVersion;
    wchar_t text[64] = {};
    swprintf(text, 64, L"%d.%d.%d.%d", static_cast<int>(HIWORD(fixed->dwProductVersionMS)),
             static_cast<int>(LOWORD(fixed->dwProductVersionMS)), static_cast<int>(HIWORD(fixed->dwProductVersionLS)),
             static_cast<int>(LOWORD(fixed->dwProductVersionLS)));
    return text;
}

bool RunCommandLine(const std::wstring& commandLine, PROCESS_INFORMATION* info, bool show, bool closeHandles,
                    const wchar_t* workingDirectory)
{
    if (commandLine.empty())
        return false;
    // CreateProcessW may write into its command line, so it gets a private, terminated copy
    // instead of the caller's constant string.
    std::vector<wchar_t> writable(commandLine.begin(), commandLine.end());
    writable.push_back(L'\0');
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    if (!show) {
        // Windows ignores wShowWindow unless this flag is set.
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_HIDE;
    }
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, writable.data(), nullptr, nullptr, FALSE, 0, nullptr, workingDirectory, &startup,
                        &process))
        return false;
    // Only in this case does the caller own both handles and have to close them. With closeHandles
    // set, the caller still receives the process and thread ids, but null handles.
    if (info && !closeHandles) {
        *info = process;
    } else {
        // Nobody takes them: a handle kept would keep the ended process's
        // object alive for as long as this program runs.
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        if (info) {
            *info = process;
            info->hProcess = nullptr;
            info->hThread = nullptr;
        }
    }
    return true;
}

bool FindRoomvaneProcess(bool kill) { return FindAndKillProcess(kRoomvaneExe, kill); }

CLoginLogic::CLoginLogic() : m_config(CConfigIni::GetInstance()) {}

CLoginLogic::~CLoginLogic()
{
    // The run is cut off from the data center before the thread is joined, so a thread that
    // outlasts the join stores nothing. It holds its own reference to the block, so the reset
    // below does not free the block under it. After WaitMachineInfo has taken the block only the
    // join is left to do.
    if (m_machineRun) {
        std::lock_guard<std::mutex> guard(m_machineRun->lock);
        m_machineRun->data = nullptr;
    }
    m_machineRun.reset();
    if (m_machineThread)
        JoinThread(m_machineThread.Get(), kMachineInfoWaitMs, "CLoginLogic::~CLoginLogic");
}

void CLoginLogic::Init()
{
    GLog::InfoLog("CLoginLogic::Init()");
    CDataCenter* data = DataCenter();
    // A stored MAC address is the sign that the texts were already collected, and a pending run is
    // not doubled.
    if (data && !*data->GetRegMacAddr() && !m_machineRun) {
        auto run = std::make_shared<SMachineRun>();
        run->data = data;
        run->done.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (run->done) {
            // The thread receives its own reference through the heap, since a pointer to the local
            // would dangle once Init returns. The started thread deletes it; Init does so only
            // when no thread was started.
            auto* context = new std::shared_ptr<SMachineRun>(run);
            m_machineThread = StartThread(&CLoginLogic::_CollectMachineInfoThread, context, "CLoginLogic::Init");
            if (m_machineThread)
                m_machineRun = run;
            else
                delete context;
        } else {
            GLog::ErrorLogFmt("CLoginLogic::Init: no machine-information event, error=%lu", GetLastError());
        }
    }
    // Has to come before the two flags are read from the configuration below.
    if (m_config)
        m_config->Load(CPathManager::GetInstance().GetConfigFile());
    // The browser reads the user agent and the two flags only after it has
    // started; they are written here, on the UI thread, before that. The
    // version is read here too, not taken from the background run.
    BuildUserAgent(m_identity, GetWindowsVersionName(), ReadProductVersion(ExePath().c_str()));
    if (m_config) {
        SetWebglCompatible(m_config->GetWebglCompatible());
        SetDisableMediaFoundationCapture(m_config->GetDisableMediaFoundationVideoCapture());
    }
}

bool CLoginLogic::SaveConfig() { return m_config && m_config->Save(); }

void CLoginLogic::SetMachineInfoTestHooks(const SMachineInfoTestHooks& hooks) { TestHooks() = hooks; }

unsigned __stdcall CLoginLogic::_CollectMachineInfoThread(void* context)
{
    // Takes over the heap copy made in Init and frees it when the thread ends.
    std::unique_ptr<std::shared_ptr<SMachineRun>> owned(static_cast<std::shared_ptr<SMachineRun>*>(context));
    std::shared_ptr<SMachineRun> run = *owned;
    // Copied once, so hooks changed later do not affect a run that has got this far.
    const SMachineInfoTestHooks hooks = TestHooks();
    RunGuarded("CLoginLogic::_CollectMachineInfoThread", [&] {
        // Read before the lock is taken, so a UI thread that gives up never has to wait for slow
        // queries, only for a store.
        const SMachineTexts texts = ReadMachineTexts();
        if (hooks.beforeStore)
            hooks.beforeStore();
        {
            std::lock_guard<std::mutex> guard(run->lock);
            if (run->data)
                StoreMachineTexts(*run->data, texts);
            else
                GLog::ErrorLog("CLoginLogic::_CollectMachineInfoThread: given up on, nothing stored");
        }
        if (hooks.afterStore)
            hooks.afterStore();
    });
    // Raised even when the run stored nothing, so a waiting UI thread is released in that case
    // too.
    SetEvent(run->done.Get());
    return 0;
}

void CLoginLogic::CollectMachineInfo()
{
    CDataCenter* data = DataCenter();
    if (!data)
        return;
    // The direct way, on the caller's thread with no waiting. Unlike the background run it also
    // rebuilds the user agent, from the texts just stored.
    const SMachineTexts texts = ReadMachineTexts();
    StoreMachineTexts(*data, texts);
    BuildUserAgent(m_identity, data->GetOsName(), data->GetFileVersion());
    GLog::InfoLogFmt("CLoginLogic::CollectMachineInfo: version=%s, osBit=%s, osName=%s",
                     WideToUtf8(data->GetFileVersion()).c_str(), WideToUtf8(data->GetOsBit()).c_str(),
                     WideToUtf8(data->GetOsName()).c_str());
}

void CLoginLogic::WaitMachineInfo()
{
    if (!m_machineRun)
        return;
    // Moving leaves the member null, so the wait happens at most once per run: a second call
    // returns at once. The local reference keeps the event alive during the wait.
    std::shared_ptr<SMachineRun> run = std::move(m_machineRun);
    const DWORD waitMs = MachineInfoWaitMs();
    if (WaitForSingleObject(run->done.Get(), waitMs) != WAIT_OBJECT_0) {
        std::lock_guard<std::mutex> guard(run->lock);
        // From here on the late run finds no target and drops its texts; the caller goes on with
        // whatever the data center holds.
        run->data = nullptr;
        GLog::ErrorLogFmt("CLoginLogic::WaitMachineInfo: the background run did not finish within %lu ms", waitMs);
    }
}

void CLoginLogic::GetFileVersion()
{
    if (CDataCenter* data = DataCenter())
        data->SetFileVersion(ReadProductVersion(ExePath().c_str()).c_str());
}

void CLoginLogic::RequestAppConfig()
{
    // The request is given the data center, so the run's texts have to be in it first. This can
    // block the UI thread for up to the full wait.
    WaitMachineInfo();
    CWebRequest* web = WebRequest();
    if (!web) {
        GLog::ErrorLog("CLoginLogic::RequestAppConfig: no web request");
        return;
    }
    web->GetConfig(DataCenter(), m_identity, web->Answer(&CWebRequest::OnGetConfigResponse));
}

bool CLoginLogic::HasNewVersion() const
{
    CDataCenter* data = DataCenter();
    return data && data->GetUpdateInfo().updateStatus > 0;
}

std::wstring CLoginLogic::BuildRoomvaneCommandLine() const
{
    CDataCenter* data = DataCenter();
    // Stands in when there is no data center, so the line is still built, with the fields of a
    // fresh one.
    CDataCenter empty;
    const CDataCenter& d = data ? *data : empty;
    SLaunchLine line;
    line.fileVersion = d.GetFileVersion();
    line.identity = m_identity;
    line.liveInfo = d.GetLiveInfo();
    line.logFilePrefix = d.GetLogFilePrefix();
    line.loginToken = d.GetLoginToken();
    line.lsStartTime = d.GetLsStartTime();
    line.osBit = d.GetOsBit();
    line.osName = d.GetOsName();
    line.regMacAddr = d.GetRegMacAddr();
    line.userKey = d.GetUserKey();
    // The quotes keep a program path with spaces together as one argument. The file name is
    // appended directly, so the application path has to end with a separator.
    return std::wstring(L"\"") + CPathManager::GetInstance().GetAppPath() + kRoomvaneExe + L"\" " +
        line.ToCommandLine();
}

bool CLoginLogic::EnterClassRoom(DWORD& error)
{
    error = 0;
    // No process information is asked for, so RunCommandLine closes both handles and the started
    // program is not tracked from here.
    const bool started = RunCommandLine(BuildRoomvaneCommandLine(), nullptr, true, false, nullptr);
    if (started) {
        GLog::InfoLog("CLoginLogic::EnterClassRoom Success!");
    } else {
        // Read before the log call, which could change the thread's last error.
        error = GetLastError();
        GLog::ErrorLogFmt("CLoginLogic::EnterClassRoom failed[%lu]", error);
    }
    // Cleared whether or not the start succeeded, so no exit code of an earlier class remains.
    m_liveExitCode = 0;
    return started;
}

void CLoginLogic::LeaveClass(const char* token, int timetableId)
{
    CWebRequest* web = WebRequest();
    if (!web) {
        GLog::ErrorLog("CLoginLogic::LeaveClass: no web request");
        return;
    }
    // The callback is empty, so nothing here learns whether the request succeeded.
    web->LeaveClass(token, timetableId, m_identity, DataCenter(), NSNET::WebResponseCallback());
}
