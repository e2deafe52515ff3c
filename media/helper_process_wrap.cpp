/*
 * Runs one helper process over a message channel. Start opens the channel's pipes, attaches the
 * receiver and then launches the program; Stop sends the farewell commands, detaches the receiver
 * and waits on the process handle before using force. Channel and message helper are held weakly,
 * so each use locks them first and copes with their being gone.
 */
#include "media/helper_process_wrap.h"

#include <windows.h>

#include "common/path_manager.h"
#include "common/string_utils.h"
#include "media/process_message_mgr.h"
#include "media/process_msg_helper.h"
#include "platform/glog/glog.h"

CMainHelperProcessWrap::CMainHelperProcessWrap(std::weak_ptr<CProcessMessageMgr> channel,
                                               std::weak_ptr<CMainProcessMsgMgrHelper> helper)
    : m_helper(std::move(helper)), m_channel(std::move(channel))
{
}

// The job handle goes with the wrapper, and with it a helper still running.
CMainHelperProcessWrap::~CMainHelperProcessWrap() = default;

bool CMainHelperProcessWrap::Start()
{
    GLog::InfoLog("Start Linkvane");
    if (m_started)
        return true;
    // Set before the work and taken back on both failure paths, so a failed start can be repeated.
    // Stop leaves it set, so a later Start returns true without launching anything.
    m_started = true;

    std::wstring folder = m_programFolder.empty() ? CPathManager::GetInstance().GetAppPath() : m_programFolder;
    m_programPath = folder + L"/Linkvane.exe";

    std::shared_ptr<CProcessMessageMgr> channel = m_channel.lock();
    // The pipes must exist before the launch, because StartProcess hands their child ends to the
    // new process. On a retry, Init closes the earlier channel first.
    if (!channel || !channel->Init(Utf8ToWide(CreateGuidString().c_str()), true)) {
        m_started = false;
        GLog::ErrorLog("Start Linkvane : failed to init pipes");
        return false;
    }
    // Attached before the launch, so the helper's first reply already finds a receiver.
    channel->SetCallBack(m_helper);

    std::string helperId = CreateGuidString();
    std::wstring commandLine = L"\"" + m_programPath + L"\" -tavixhelper=" + Utf8ToWide(helperId.c_str());

    uint32_t processId = 0;
    // The helper runs in a kill-on-close job, which goes with this wrapper.
    if (!channel->StartProcess(m_programPath, commandLine, processId, &m_process, &m_job)) {
        m_started = false;
        m_processId = 0;
        GLog::ErrorLog("Start Linkvane : failed to start helper.exe.");
        return false;
    }
    m_processId = processId;
    GLog::InfoLog("Start Linkvane : ok");
    return true;
}

bool CMainHelperProcessWrap::Stop()
{
    // Sent while the channel is still open; its writer thread delivers them during the wait below,
    // at least 100 ms apart.
    if (std::shared_ptr<CMainProcessMsgMgrHelper> helper = m_helper.lock()) {
        helper->SendLeaveRtc();
        helper->SendCloseWnd();
    }
    if (std::shared_ptr<CProcessMessageMgr> channel = m_channel.lock())
        channel->SetCallBack(std::weak_ptr<IProcessMessageCallBack>());

    if (m_process) {
        // Give the helper a moment to leave its channel and exit by itself.
        DWORD waited = WaitForSingleObject(m_process.Get(), kStopWaitMs);
        // Termination is only requested by TerminateProcess, hence the second wait. With both
        // waits used up, Stop blocks for about 4 seconds.
        if (waited != WAIT_OBJECT_0) {
            GLog::InfoLogFmt("CMainHelperProcessWrap::Stop: helper did not exit, ending it, pid=%lu",
                             static_cast<unsigned long>(m_processId));
            if (!TerminateProcess(m_process.Get(), 0))
                GLog::ErrorLogFmt("CMainHelperProcessWrap::Stop: TerminateProcess failed, error=%lu",
                                  static_cast<unsigned long>(GetLastError()));
            else if (WaitForSingleObject(m_process.Get(), kStopWaitMs) != WAIT_OBJECT_0)
                GLog::ErrorLogFmt("CMainHelperProcessWrap::Stop: helper still running, pid=%lu",
                                  static_cast<unsigned long>(m_processId));
        }
        // From here IsProcessRunning is false, and a second Stop skips the wait.
        m_process.Reset();
    }
    m_processId = 0;
    return true;
}

bool CMainHelperProcessWrap::IsProcessRunning() const
{
    // A zero timeout only polls: a process handle is signalled once the process has ended, so a
    // timeout means it still runs.
    return m_process && WaitForSingleObject(m_process.Get(), 0) == WAIT_TIMEOUT;
}
