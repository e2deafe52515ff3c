// The entry through which every pipe command acts, on the UI thread: the
// identity to join with, join and leave, the camera, the screen share, the
// local view binding, closing the helper and the heart beat.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "helper/helper_models.h"
#include "media/heart_beat_handler.h"

class CClassRoomUILogic {
public:
    // Command ids: 0 re-binds the local view, 2 closes the main window.
    enum { kCmdRebindView = 0, kCmdClose = 2 };
    int OnCommand(int id, INT_PTR param);

    void SetMainWindow(HWND window) { m_mainWindow = window; }
    HWND GetMainWindow() const { return m_mainWindow; }

    void SetRtcLoginInfo(const HelperAppRecord& app, const HelperLoginRecord& login);
    void JoinRtc();
    void LeaveRtc();
    void RequestOpenCamera(bool open, HWND view);
    void ShareScreen(bool start, int shareType, HWND window, int left, int top, int right, int bottom);
    void SetCamera(const std::wstring& deviceId);
    void SetMaxEncodingSize(int width, int height);
    // Posts WM_CLOSE to the main window (any thread).
    void Close();
    // Marks a heart beat (any thread; the line is logged at most once a minute).
    void SetHeartBeat();

    void UnbindLocalView();
    void BindLocalView(int renderMode);
    void RebindLocalView();

private:
    void _OpenCamera(bool open);

    std::atomic<HWND> m_mainWindow{nullptr};
    CLogThrottle m_heartBeatLog;
};
