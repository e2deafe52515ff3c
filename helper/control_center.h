// Linkvane's application controller: owns the data centre, the room model, the
// room logic, the command entry, the pipe channel, the message helper and the
// heart-beat state, and runs the heart-beat watchdog that ends the helper when
// the classroom stops sending "HeartBeat".
#pragma once

#include <atomic>
#include <memory>

#include "common/scoped_handle.h"
#include "common/thread_utils.h"
#include "helper/class_room_logic.h"
#include "helper/class_room_ui_logic.h"
#include "helper/helper_models.h"
#include "media/heart_beat_handler.h"
#include "media/process_message_mgr.h"

class CSubProcessMsgMgrHelper;

class SControlCenter {
public:
    // Creates the controller once (later calls return it).
    static SControlCenter* CreateInstance();
    // The controller, or null before CreateInstance and after DestroyInstance.
    static SControlCenter* GetInstance();
    // Stops the watchdog and deletes the controller.
    static void DestroyInstance();

    // Marks the controller as ending: queued commands are no longer run.
    void Exit() { m_exiting = true; }
    bool IsExiting() const { return m_exiting; }

    CDataCenter& GetDataCenter() { return m_dataCenter; }
    CClassRoomModel& GetRoomModel() { return m_roomModel; }
    CClassRoomLogic& GetRoomLogic() { return m_roomLogic; }
    CClassRoomUILogic& GetUILogic() { return m_uiLogic; }
    std::shared_ptr<CProcessMessageMgr> GetChannel() const { return m_channel; }
    std::shared_ptr<CSubProcessMsgMgrHelper> GetMsgHelper() const { return m_msgHelper; }
    CHeartBeatHandler& GetHeartBeat() { return m_heartBeat; }

    // Starts the watchdog thread once; true when it runs.
    bool StartHeartbeatWatchdog();
    // Stops it and waits (bounded) for it to end.
    void StopHeartbeatWatchdog();

    // How long the watchdog waits for the UI thread to leave the channel
    // before it ends the process anyway.
    static const unsigned kLeaveWaitMs = 3000;

private:
    SControlCenter();
    ~SControlCenter();
    static unsigned __stdcall _CheckHeartbeatThread(void* context);
    void _WatchHeartbeat();
    void _EndWithoutHeartbeat();

    CDataCenter m_dataCenter;
    CClassRoomModel m_roomModel;
    CClassRoomLogic m_roomLogic;
    CClassRoomUILogic m_uiLogic;
    std::shared_ptr<CProcessMessageMgr> m_channel;
    std::shared_ptr<CSubProcessMsgMgrHelper> m_msgHelper;
    CHeartBeatHandler m_heartBeat{0};
    std::atomic<bool> m_exiting{false};
    CStopEvent m_watchdogStop;
    CScopedHandle m_watchdog;

    static std::atomic<SControlCenter*> s_instance;
};
