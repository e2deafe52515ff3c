// Linkvane's state: the data centre (the share size limit) and the room model
// (the identity to join with, the camera and what is published). Both are
// touched only on the UI thread, where every command and engine event runs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class CDeviceModel;

class CDataCenter {
public:
    int GetMaxShareWidth() const { return m_maxShareWidth; }
    int GetMaxShareHeight() const { return m_maxShareHeight; }
    void SetMaxShareSize(int width, int height)
    {
        m_maxShareWidth = width;
        m_maxShareHeight = height;
    }

private:
    int m_maxShareWidth = 1280;
    int m_maxShareHeight = 720;
};

// The engine kind and application id the helper joins with.
struct HelperAppRecord {
    int rtcType = 0;
    std::wstring appId;
};

// The channel, uid and token of the helper's own identity. The token is never
// logged.
struct HelperLoginRecord {
    int rtcType = 0;
    std::string channel;
    uint32_t uid = 0;
    std::string token;
};

class CClassRoomModel {
public:
    CClassRoomModel();

    uint32_t GetUid() const { return 0; }

    void SetRtcLoginInfo(const HelperAppRecord& app, const HelperLoginRecord& login);
    bool HasRtcLoginInfo() const { return m_appSet && m_loginSet; }
    HelperAppRecord GetAppRecord() const { return m_app; }
    HelperLoginRecord GetLoginRecord() const { return m_login; }

    std::shared_ptr<CDeviceModel> GetCamera() const { return m_camera; }

    bool IsShowHighmeter() const { return m_showHighmeter; }
    void SetShowHighmeter(bool on) { m_showHighmeter = on; }
    bool IsShareScreen() const { return m_shareScreen; }
    void SetShareScreen(bool on) { m_shareScreen = on; }
    int GetShareType() const { return m_shareType; }
    void SetShareType(int type) { m_shareType = type; }

private:
    HelperAppRecord m_app;
    HelperLoginRecord m_login;
    bool m_appSet = false;
    bool m_loginSet = false;
    std::shared_ptr<CDeviceModel> m_camera;
    bool m_showHighmeter = false;
    bool m_shareScreen = false;
    int m_shareType = 0;
};
