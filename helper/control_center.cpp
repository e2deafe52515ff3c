#include "helper/control_center.h"

#include "common/guarded.h"
#include "common/ui_task_queue.h"
#include "helper/sub_process_msg_helper.h"
#include "platform/glog/glog.h"

std::atomic<SControlCenter*> SControlCenter::s_instance{nullptr};

SControlCenter::SControlCenter()
    : m_channel(std::make_shared<CProcessMessageMgr>()), m_msgHelper(std::make_shared<CSubProcessMsgMgrHelper>())
{
}

SControlCenter::~SControlCenter()
{
    StopHeartbeatWatchdog();
    m_channel->Close();
}

SControlCenter* SControlCenter::CreateInstance()
{
    if (SControlCenter* existing = s_instance.load())
        return existing;
    SControlCenter* created = new SControlCenter();
    s_instance = created;
    return created;
}

SControlCenter* SControlCenter::GetInstance() { return s_instance.load(); }

void SControlCenter::DestroyInstance()
{
    SControlCenter* instance = s_instance.load();
    if (!instance)
        return;
    // Threads that use the controller end before it goes.
    instance->StopHeartbeatWatchdog();
    instance->m_channel->Close();
    s_instance = nullptr;
    delete instance;
}

bool SControlCenter::StartHeartbeatWatchdog()
{
    if (m_watchdog)
        return true;
    if (!m_watchdogStop.IsCreated() && !m_watchdogStop.Create())
        return false;
    m_watchdog = StartThread(_CheckHeartbeatThread, this, "SControlCenter::_CheckHeartbeatThread");
    return m_watchdog.IsValid();
}

void SControlCenter::StopHeartbeatWatchdog()
{
    if (!m_watchdog)
        return;
    m_watchdogStop.Signal();
    if (JoinThread(m_watchdog.Get(), 5000, "SControlCenter::_CheckHeartbeatThread"))
        m_watchdog.Reset();
}

unsigned __stdcall SControlCenter::_CheckHeartbeatThread(void* context)
{
    auto* center = static_cast<SControlCenter*>(context);
    // Anything thrown here ends the helper as a missing heart beat would.
    if (!RunGuarded("SControlCenter::_CheckHeartbeatThread", [center] { center->_WatchHeartbeat(); }))
        ExitProcess(static_cast<UINT>(-1));
    return 0;
}

// A check at start (the flag starts set, so it passes), then one each time at
// least the timeout has passed since the previous check; a check that finds
// no heart beat since the previous one ends the helper.
void SControlCenter::_WatchHeartbeat()
{
    GLog::InfoLog("-----Linkvane: start _CheckHeartbeatThread()");
    CLogThrottle checkLog;
    const ULONGLONG timeoutMs = static_cast<ULONGLONG>(m_heartBeat.GetTimeout());
    bool first = true;
    ULONGLONG lastCheck = 0;
    for (;;) {
        ULONGLONG now = GetTickCount64();
        while (!first && now - lastCheck < timeoutMs) {
            if (m_watchdogStop.WaitForStop(500))
                return;
            now = GetTickCount64();
        }
        first = false;
        lastCheck = now;
        if (m_heartBeat.TakeHeartBeat()) {
            if (checkLog.Allow())
                GLog::InfoLog("-----Linkvane: HasHeartBeat() and ResetHeartBeat()");
            continue;
        }
        _EndWithoutHeartbeat();
        return;
    }
}

void SControlCenter::_EndWithoutHeartbeat()
{
    // Leave the channel and close the window on the UI thread, where the
    // engine lives; when that thread does not answer in time, end anyway.
    CScopedHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    HANDLE doneEvent = done.Get();
    bool posted = CUiTaskQueue::GetInstance().Post("SControlCenter::_CheckHeartbeatThread", [doneEvent] {
        if (SControlCenter* center = SControlCenter::GetInstance()) {
            center->GetUILogic().LeaveRtc();
            center->GetUILogic().Close();
        }
        SetEvent(doneEvent);
    });
    if (posted && WaitForSingleObject(doneEvent, kLeaveWaitMs) != WAIT_OBJECT_0)
        GLog::ErrorLog("-----Linkvane: the UI thread did not leave in time");
    if (!posted)
        m_uiLogic.Close();
    Sleep(200);
    GLog::InfoLog("-----Linkvane: no heart beat, exit");
    // The event stays open: a late task may still signal it.
    done.Release();
    ExitProcess(static_cast<UINT>(-1));
}
