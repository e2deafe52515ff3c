// Linkvane's audio/video room logic: the RTC manager, joining and leaving the
// channel as the helper's own identity, which stream is published, and the
// engine events that become replies to the classroom. Everything here runs on
// the UI thread (commands are handed over by the message helper, engine events
// arrive there, and the watchdog's leave goes through it).
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>

class CRtcHandlerMgr;
class IRtcHandler;
class ClassRoomRtcEventHandler;

class CClassRoomLogic {
public:
    CClassRoomLogic();
    ~CClassRoomLogic();

    // At window creation: creates and starts the RTC manager.
    bool InitRtcManager();
    // At window destruction: stops the manager when there is one.
    bool UninitRtcManager();

    bool JoinRtcRoom();
    void OnJoinRtcRoomEnd(bool joined);
    void OnReJoined(bool ok);
    void ApplyShareState();
    void LeaveRtcRoom();
    void SelectCamera(bool requested);
    void SetVideoPushMode(int mode);

    // The engine operations the command entry needs; each does nothing (false)
    // without the manager and its engine handler.
    bool HasEngine() const;
    bool IsReady() const;
    void PublishLocalVideo(bool publish);
    void ClearLocalVideoOption();
    bool StartWindowCapture(HWND window);
    bool StartRegionCapture(int x, int y, int width, int height);
    void StopCapture();
    void BindLocalVideo(HWND window, int renderMode, uint32_t uid);

    std::shared_ptr<CRtcHandlerMgr> GetRtcHandlerMgr() const { return m_rtcMgr; }

private:
    bool _InitRtc();
    std::shared_ptr<IRtcHandler> _Engine() const;

    std::shared_ptr<CRtcHandlerMgr> m_rtcMgr;
    std::shared_ptr<ClassRoomRtcEventHandler> m_eventHandler;
    bool m_ready = false;
};
