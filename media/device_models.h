// What the classroom knows about media devices and about the participants of
// the audio/video channel: the chosen camera, document camera and microphone,
// and one record per channel uid.
#pragma once

#include <cstdint>
#include <string>

// The device chosen for one role. A new model is "changed" so that its first
// application always reaches the engine.
class CDeviceModel {
public:
    CDeviceModel() = default;
    virtual ~CDeviceModel() = default;

    // changed = the id differs from the stored one; selected from now on.
    void SetDeviceId(std::wstring deviceId);
    void SetChanged(bool changed) { m_changed = changed; }
    std::wstring GetCurrentDevice() const { return m_deviceId; }
    bool IsSelected() const { return m_selected; }
    bool IsChanged() const { return m_changed; }

private:
    std::wstring m_deviceId;
    bool m_selected = false;
    bool m_changed = true;
};

class CCameraModel : public CDeviceModel {
public:
    ~CCameraModel() override = default;
    bool GetVideoOption() const { return m_videoOption != 0; }

private:
    int32_t m_videoOption = 0;
};

class CMicphoneModel : public CDeviceModel {
public:
    ~CMicphoneModel() override = default;
    int GetVolume() const { return m_volume; }

private:
    int32_t m_volume = 50;
};

// One participant of the audio/video channel, keyed by its uid. Owned through
// a shared pointer as the concrete type (the class is final, so nothing is
// ever deleted through a base).
class CRtcUserModel final {
public:
    explicit CRtcUserModel(int uid) : m_uid(uid) {}

    virtual void SetUid(int uid) { m_uid = uid; }
    virtual int GetUid() const { return m_uid; }
    virtual void SetFirstLocalVideoFrame(bool value) { m_firstLocalVideoFrame = value; }
    virtual bool HasFirstLocalVideoFrame() const { return m_firstLocalVideoFrame; }
    virtual void SetFirstRemoteVideoFrame(bool value) { m_firstRemoteVideoFrame = value; }
    virtual bool HasFirstRemoteVideoFrame() const { return m_firstRemoteVideoFrame; }
    virtual void SetInChannel(bool value) { m_inChannel = value; }
    virtual bool IsInChannel() const { return m_inChannel; }
    virtual void SetVideoDeviceState(int state) { m_videoDeviceState = state; }
    virtual int GetVideoDeviceState() const { return m_videoDeviceState; }
    virtual void SetLocalVideoState(int state) { m_localVideoState = state; }
    virtual int GetLocalVideoState() const { return m_localVideoState; }
    virtual void SetHelperJoined(bool value) { m_helperJoined = value; }
    virtual bool IsHelperJoined() const { return m_helperJoined; }
    virtual void SetWaitingFirstFrame(bool value) { m_waitingFirstFrame = value; }
    virtual bool IsWaitingFirstFrame() const { return m_waitingFirstFrame; }
    // Helper stream states: 1 switched on, 2 started, 3 failed, 4 switched off.
    virtual void SetShareScreenState(int state) { m_shareScreenState = state; }
    virtual int GetShareScreenState() const { return m_shareScreenState; }
    virtual void SetHighmeterState(int state) { m_highmeterState = state; }
    virtual int GetHighmeterState() const { return m_highmeterState; }

private:
    int32_t m_uid;
    bool m_firstLocalVideoFrame = false;
    bool m_firstRemoteVideoFrame = false;
    bool m_inChannel = false;
    bool m_helperJoined = false;
    int32_t m_videoDeviceState = 0;
    int32_t m_localVideoState = 0;
    bool m_waitingFirstFrame = false;
    int32_t m_shareScreenState = 0;
    int32_t m_highmeterState = 0;
};
