// Starts and stops one media helper process (Linkvane.exe beside the program)
// for the classroom: opens the helper's pipe channel in parent mode, makes the
// message helper the channel's receiver and starts the process with the
// command line "\"<path>\" -tavixhelper=<id>".
//
// The wrapper keeps the process handle from the start and ends the helper only
// through it (never by a process id that may have been reused), and puts the
// helper in a job object that ends it when the job handle goes, that is when
// the wrapper goes or the classroom process dies.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/scoped_handle.h"

class CProcessMessageMgr;
class CMainProcessMsgMgrHelper;

class CMainHelperProcessWrap {
public:
    CMainHelperProcessWrap(std::weak_ptr<CProcessMessageMgr> channel, std::weak_ptr<CMainProcessMsgMgrHelper> helper);
    ~CMainHelperProcessWrap();
    CMainHelperProcessWrap(const CMainHelperProcessWrap&) = delete;
    CMainHelperProcessWrap& operator=(const CMainHelperProcessWrap&) = delete;

    // True when the helper runs or this wrapper already started it once (a
    // wrapper starts at most one helper; a failed start may be tried again).
    bool Start();
    // Queues "LeaveRtc" and "CloseWnd", stops dispatching replies, waits up to
    // kStopWaitMs for the helper to leave and exit, then ends it. Always true.
    bool Stop();
    uint32_t GetProcessId() const { return m_processId; }
    // True while the started helper process runs.
    bool IsProcessRunning() const;

    // The folder the helper program is taken from; the program folder unless
    // set (tests start a stand-in from elsewhere). Ends with a backslash.
    void SetProgramFolder(const std::wstring& folder) { m_programFolder = folder; }
    const std::wstring& GetProgramPath() const { return m_programPath; }

    static const unsigned kStopWaitMs = 2000;

private:
    bool m_started = false;
    std::wstring m_programFolder;
    std::wstring m_programPath;
    uint32_t m_processId = 0;
    std::weak_ptr<CMainProcessMsgMgrHelper> m_helper;
    std::weak_ptr<CProcessMessageMgr> m_channel;
    CScopedHandle m_process;
    CScopedHandle m_job;
};
