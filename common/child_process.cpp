#include "common/child_process.h"

#include "platform/glog/glog.h"

namespace {

// The inheritance list for one start; empty (logged) when the system has none.
class CInheritList {
public:
    CInheritList(const std::vector<HANDLE>& handles, const char* who)
    {
        if (handles.empty())
            return;
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        if (size == 0) {
            GLog::ErrorLogFmt("%s: no handle list, error=%lu", who, GetLastError());
            return;
        }
        m_buffer.resize(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(m_buffer.data());
        if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) {
            GLog::ErrorLogFmt("%s: no handle list, error=%lu", who, GetLastError());
            return;
        }
        // The list keeps pointing at the handles: they live in this object.
        m_handles = handles;
        if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, m_handles.data(),
                                       m_handles.size() * sizeof(HANDLE), nullptr, nullptr)) {
            GLog::ErrorLogFmt("%s: no handle list, error=%lu", who, GetLastError());
            DeleteProcThreadAttributeList(list);
            return;
        }
        m_list = list;
    }
    ~CInheritList()
    {
        if (m_list)
            DeleteProcThreadAttributeList(m_list);
    }
    CInheritList(const CInheritList&) = delete;
    CInheritList& operator=(const CInheritList&) = delete;

    LPPROC_THREAD_ATTRIBUTE_LIST Get() const { return m_list; }

private:
    std::vector<char> m_buffer;
    std::vector<HANDLE> m_handles;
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

bool StartChildProcess(const ChildProcessStart& start, ChildProcess& child)
{
    const char* who = start.who ? start.who : "StartChildProcess";
    STARTUPINFOEXW info;
    ZeroMemory(&info, sizeof(info));
    info.StartupInfo.cb = sizeof(STARTUPINFOW);
    if (start.useStdHandles) {
        info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        info.StartupInfo.hStdInput = start.stdInput;
        info.StartupInfo.hStdOutput = start.stdOutput;
        info.StartupInfo.hStdError = start.stdError;
    }
    std::vector<wchar_t> writable(start.commandLine.begin(), start.commandLine.end());
    writable.push_back(L'\0');
    PROCESS_INFORMATION created;
    ZeroMemory(&created, sizeof(created));
    BOOL ok = FALSE;
    DWORD error = 0;
    {
        CInheritableForStart inheritable(start.inherit);
        CInheritList list(start.inherit, who);
        DWORD flags = CREATE_SUSPENDED | start.extraFlags;
        if (list.Get()) {
            info.StartupInfo.cb = sizeof(info);
            info.lpAttributeList = list.Get();
            flags |= EXTENDED_STARTUPINFO_PRESENT;
        }
        ok = CreateProcessW(start.program.c_str(), writable.data(), nullptr, nullptr,
                            start.inherit.empty() ? FALSE : TRUE, flags, nullptr, nullptr, &info.StartupInfo, &created);
        error = ok ? 0 : GetLastError();
    }
    if (!ok) {
        GLog::ErrorLogFmt("%s: CreateProcess failed, error=%lu", who, error);
        return false;
    }
    CScopedHandle process(created.hProcess);
    CScopedHandle thread(created.hThread);
    CScopedHandle job(CreateKillOnCloseJob(who));
    if (job && !AssignProcessToJobObject(job.Get(), process.Get())) {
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
