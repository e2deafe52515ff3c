#include "common/child_process.h"

#include <atomic>

#include "platform/glog/glog.h"

namespace {

#ifndef PROC_THREAD_ATTRIBUTE_JOB_LIST
// Windows 10 and later; headers for older targets leave it out.
#define PROC_THREAD_ATTRIBUTE_JOB_LIST 0x0002000D
#endif

// Set once the system has refused a job in the start's attribute list: later
// starts put the child into its job after creating it.
std::atomic<bool> g_jobListRefused{false};

std::atomic<ChildCreatedHook> g_createdHook{nullptr};

// The attribute list for one start: the handles to inherit, and the job the
// child belongs to from its creation. Null when neither could be given
// (logged).
class CStartAttributes {
public:
    CStartAttributes(const std::vector<HANDLE>& handles, HANDLE job, const char* who)
    {
        const DWORD count = (handles.empty() ? 0 : 1) + (job ? 1 : 0);
        if (count == 0)
            return;
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, count, 0, &size);
        if (size == 0) {
            GLog::ErrorLogFmt("%s: no attribute list, error=%lu", who, GetLastError());
            return;
        }
        m_buffer.resize(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(m_buffer.data());
        if (!InitializeProcThreadAttributeList(list, count, 0, &size)) {
            GLog::ErrorLogFmt("%s: no attribute list, error=%lu", who, GetLastError());
            return;
        }
        // The list keeps pointing at the handles: they live in this object.
        m_handles = handles;
        m_job = job;
        bool any = false;
        if (!m_handles.empty()) {
            if (UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, m_handles.data(),
                                          m_handles.size() * sizeof(HANDLE), nullptr, nullptr))
                any = true;
            else
                GLog::ErrorLogFmt("%s: no handle list, error=%lu", who, GetLastError());
        }
        if (m_job) {
            if (UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_JOB_LIST, &m_job, sizeof(m_job), nullptr,
                                          nullptr)) {
                any = true;
                m_hasJob = true;
            } else if (!g_jobListRefused.exchange(true)) {
                GLog::ErrorLogFmt("%s: the system takes no job at the start, children join theirs after creation, "
                                  "error=%lu",
                                  who, GetLastError());
            }
        }
        if (!any) {
            DeleteProcThreadAttributeList(list);
            return;
        }
        m_list = list;
    }
    ~CStartAttributes()
    {
        if (m_list)
            DeleteProcThreadAttributeList(m_list);
    }
    CStartAttributes(const CStartAttributes&) = delete;
    CStartAttributes& operator=(const CStartAttributes&) = delete;

    LPPROC_THREAD_ATTRIBUTE_LIST Get() const { return m_list; }
    // Whether the child is created in the job.
    bool HasJob() const { return m_hasJob; }

private:
    std::vector<char> m_buffer;
    std::vector<HANDLE> m_handles;
    HANDLE m_job = nullptr;
    bool m_hasJob = false;
    LPPROC_THREAD_ATTRIBUTE_LIST m_list = nullptr;
};

// Makes the named handles inheritable while it lives, then gives each back
// the flag it had.
class CInheritableForStart {
public:
    explicit CInheritableForStart(const std::vector<HANDLE>& handles)
    {
        for (HANDLE handle : handles) {
            DWORD flags = 0;
            if (!GetHandleInformation(handle, &flags))
                continue;
            m_restore.push_back({handle, flags & HANDLE_FLAG_INHERIT});
            SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
        }
    }
    ~CInheritableForStart()
    {
        for (const auto& entry : m_restore)
            SetHandleInformation(entry.first, HANDLE_FLAG_INHERIT, entry.second);
    }
    CInheritableForStart(const CInheritableForStart&) = delete;
    CInheritableForStart& operator=(const CInheritableForStart&) = delete;

private:
    std::vector<std::pair<HANDLE, DWORD>> m_restore;
};

}  // namespace

HANDLE CreateKillOnCloseJob(const char* who)
{
    CScopedHandle job(CreateJobObjectW(nullptr, nullptr));
    if (!job) {
        GLog::ErrorLogFmt("%s: CreateJobObject failed, error=%lu", who, GetLastError());
        return nullptr;
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits;
    ZeroMemory(&limits, sizeof(limits));
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job.Get(), JobObjectExtendedLimitInformation, &limits, sizeof(limits))) {
        GLog::ErrorLogFmt("%s: job limits not set, error=%lu", who, GetLastError());
        return nullptr;
    }
    return job.Release();
}

namespace {

// Creates the child, suspended when `suspended` is set, in `job` when the
// system takes it in the start's attribute list (`inJob` says whether the job
// went with the start). False with `error` when nothing was created.
bool CreateChild(const ChildProcessStart& start, bool suspended, HANDLE job, const char* who,
                 PROCESS_INFORMATION& created, bool& inJob, DWORD& error)
{
    STARTUPINFOEXW info;
    ZeroMemory(&info, sizeof(info));
    info.StartupInfo.cb = sizeof(STARTUPINFOW);
    if (start.useStdHandles) {
        info.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
        info.StartupInfo.hStdInput = start.stdInput;
        info.StartupInfo.hStdOutput = start.stdOutput;
        info.StartupInfo.hStdError = start.stdError;
    }
    if (start.showWindow != SW_SHOWDEFAULT) {
        info.StartupInfo.dwFlags |= STARTF_USESHOWWINDOW;
        info.StartupInfo.wShowWindow = start.showWindow;
    }
    std::vector<wchar_t> writable(start.commandLine.begin(), start.commandLine.end());
    writable.push_back(L'\0');
    CInheritableForStart inheritable(start.inherit);
    CStartAttributes attributes(start.inherit, job, who);
    DWORD flags = (suspended ? CREATE_SUSPENDED : 0) | start.extraFlags;
    if (attributes.Get()) {
        info.StartupInfo.cb = sizeof(info);
        info.lpAttributeList = attributes.Get();
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
    ZeroMemory(&created, sizeof(created));
    BOOL ok =
        CreateProcessW(start.program.c_str(), writable.data(), nullptr, nullptr, start.inherit.empty() ? FALSE : TRUE,
                       flags, nullptr, nullptr, &info.StartupInfo, &created);
    error = ok ? 0 : GetLastError();
    inJob = attributes.HasJob();
    return ok != FALSE;
}

// A child in no job of ours: started running at once, so that nothing can
// leave it suspended.
bool StartRunningOn(const ChildProcessStart& start, const char* who, ChildProcess& child)
{
    PROCESS_INFORMATION created;
    bool inJob = false;
    DWORD error = 0;
    if (!CreateChild(start, false, nullptr, who, created, inJob, error)) {
        GLog::ErrorLogFmt("%s: CreateProcess failed, error=%lu", who, error);
        return false;
    }
    CloseHandle(created.hThread);
    child.job.Reset();
    child.process.Reset(created.hProcess);
    child.processId = created.dwProcessId;
    return true;
}

}  // namespace

void SetChildCreatedHookForTesting(ChildCreatedHook hook) { g_createdHook = hook; }

bool StartChildProcess(const ChildProcessStart& start, ChildProcess& child)
{
    const char* who = start.who ? start.who : "StartChildProcess";
    if (start.lifetime == kChildRunsOn)
        return StartRunningOn(start, who, child);
    // The job comes first so that the child is in it from its creation: a
    // parent ended at any moment of the start leaves no child behind.
    CScopedHandle job(CreateKillOnCloseJob(who));
    PROCESS_INFORMATION created;
    bool inJob = false;
    DWORD error = 0;
    bool ok = CreateChild(start, true, job.Get(), who, created, inJob, error);
    if (!ok && inJob) {
        // The start may have failed on the job alone (a parent job that
        // forbids nesting): once more without it, joining it afterwards.
        const DWORD withJobError = error;
        ok = CreateChild(start, true, nullptr, who, created, inJob, error);
        if (ok)
            GLog::ErrorLogFmt("%s: the system refused the job at the start, pid=%lu, error=%lu", who,
                              created.dwProcessId, withJobError);
    }
    if (!ok) {
        GLog::ErrorLogFmt("%s: CreateProcess failed, error=%lu", who, error);
        return false;
    }
    CScopedHandle process(created.hProcess);
    CScopedHandle thread(created.hThread);
    if (ChildCreatedHook hook = g_createdHook)
        hook(process.Get(), job.Get());
    if (job && !inJob && !AssignProcessToJobObject(job.Get(), process.Get())) {
        // A parent job that forbids nesting: only the process itself can be
        // ended later, not what it starts.
        GLog::ErrorLogFmt("%s: the child is in no job, pid=%lu, error=%lu", who, created.dwProcessId, GetLastError());
        job.Reset();
    }
    if (ResumeThread(thread.Get()) == static_cast<DWORD>(-1)) {
        GLog::ErrorLogFmt("%s: the child was not resumed, pid=%lu, error=%lu", who, created.dwProcessId,
                          GetLastError());
        TerminateProcess(process.Get(), 1);
        return false;
    }
    child.job = std::move(job);
    child.process = std::move(process);
    child.processId = created.dwProcessId;
    return true;
}
