// The teacher and the students of the class as this Roomvane knows them: the
// user record, what the teacher allows, what the participant reports about
// its devices and its two audio/video identities. The RTC user models are
// shared with the room model's participant map, so what the audio/video
// events write there shows here too. Data only: no locks, no messages.
#pragma once

#include <memory>
#include <string>

#include "classroom/model/class_records.h"
#include "media/device_models.h"

// Device states as participants report them: 1 open, 2 closed.
const int kDeviceOpen = 1;
const int kDeviceClosed = 2;

// Helper stream state that says the stream really started.
const int kHelperStreamStarted = 2;

class CTeacherModel {
public:
    CTeacherModel(const ClassUserInfo& user, std::shared_ptr<CRtcUserModel> rtcUser,
                  std::shared_ptr<CRtcUserModel> rtcUser2);
    virtual ~CTeacherModel() = default;

    virtual ClassUserInfo GetUserInfo() const { return m_user; }
    virtual int GetUid() const { return m_user.uid; }
    virtual std::wstring GetName() const { return m_user.name; }
    virtual void SetName(const std::wstring& name) { m_user.name = name; }
    virtual int GetRtcUid() const { return m_user.auid; }
    virtual int GetRtcUid2() const { return m_user.auid2; }
    virtual bool IsInChannel() const;
    virtual void SetCameraEnabled(bool value) { m_cameraEnabled = value; }
    virtual bool IsCameraEnabled() const { return m_cameraEnabled; }
    virtual void SetMicphoneEnabled(bool value) { m_micphoneEnabled = value; }
    virtual bool IsMicphoneEnabled() const { return m_micphoneEnabled; }
    virtual void SetShowHighmeter(bool value) { m_showHighmeter = value; }
    virtual bool IsShowHighmeter() const { return m_showHighmeter; }
    // Asked for and reported started by the helper.
    virtual bool IsHighmeterRunning() const;
    virtual void SetShareScreen(bool value) { m_shareScreen = value; }
    virtual bool IsShareScreen() const { return m_shareScreen; }
    virtual bool IsShareScreenRunning() const;
    virtual void SetMicphoneState(int state) { m_micphoneState = state; }
    virtual int GetMicphoneState() const { return m_micphoneState; }
    virtual bool IsMicphoneOpen() const { return m_micphoneState == kDeviceOpen; }
    virtual void SetCameraState(int state) { m_cameraState = state; }
    virtual int GetCameraState() const { return m_cameraState; }
    virtual bool IsCameraOpen() const { return m_cameraState == kDeviceOpen; }
    virtual void SetVolume(int volume) { m_volume = volume; }
    virtual int GetVolume() const { return m_volume; }
    virtual void SetNetworkQuality(int quality) { m_networkQuality = quality; }
    virtual int GetNetworkQuality() const { return m_networkQuality; }
    virtual void SetInClass(bool value) { m_inClass = value; }
    virtual bool IsInClass() const { return m_inClass; }
    virtual std::shared_ptr<CRtcUserModel> GetRtcUser() const { return m_rtcUser; }
    virtual std::shared_ptr<CRtcUserModel> GetRtcUser2() const { return m_rtcUser2; }

private:
    ClassUserInfo m_user;
    bool m_cameraEnabled = true;
    bool m_showHighmeter = false;
    bool m_shareScreen = false;
    bool m_micphoneEnabled = false;
    int m_micphoneState = kDeviceClosed;
    int m_cameraState = kDeviceClosed;
    int m_volume = 0;
    int m_networkQuality = 0;
    bool m_inClass = false;
    std::shared_ptr<CRtcUserModel> m_rtcUser;
    std::shared_ptr<CRtcUserModel> m_rtcUser2;
};

class CStudentModel {
public:
    CStudentModel(const ClassUserInfo& user, std::shared_ptr<CRtcUserModel> rtcUser,
                  std::shared_ptr<CRtcUserModel> rtcUser2);
    virtual ~CStudentModel() = default;

    // A student entering again: microphone allowance, device states, volume
    // and network quality start over; camera allowance, high meter, screen
    // share, video index and the extra state stay.
    virtual void ResetStates();
    virtual int GetUid() const { return m_user.uid; }
    virtual std::wstring GetName() const { return m_user.name; }
    virtual void SetName(const std::wstring& name) { m_user.name = name; }
    virtual int GetRtcUid() const { return m_user.auid; }
    virtual int GetRtcUid2() const { return m_user.auid2; }
    virtual bool IsInChannel() const;
    // The video tile bound to this student; -1 none.
    virtual void SetVideoIndex(int index) { m_videoIndex = index; }
    virtual int GetVideoIndex() const { return m_videoIndex; }
    virtual void SetCameraEnabled(bool value) { m_cameraEnabled = value; }
    virtual bool IsCameraEnabled() const { return m_cameraEnabled; }
    virtual void SetShowHighmeter(bool value) { m_showHighmeter = value; }
    virtual bool IsShowHighmeter() const { return m_showHighmeter; }
    virtual bool IsHighmeterRunning() const;
    virtual bool IsShareScreenRunning() const;
    virtual void SetShareScreen(bool value) { m_shareScreen = value; }
    virtual bool IsShareScreen() const { return m_shareScreen; }
    virtual void SetMicphoneEnabled(bool value) { m_micphoneEnabled = value; }
    virtual bool IsMicphoneEnabled() const { return m_micphoneEnabled; }
    virtual void SetMicphoneState(int state) { m_micphoneState = state; }
    virtual int GetMicphoneState() const { return m_micphoneState; }
    virtual bool IsMicphoneOpen() const { return m_micphoneState == kDeviceOpen; }
    virtual void SetCameraState(int state) { m_cameraState = state; }
    virtual int GetCameraState() const { return m_cameraState; }
    virtual bool IsCameraOpen() const { return m_cameraState == kDeviceOpen; }
    virtual void SetExtraState(int state) { m_extraState = state; }
    virtual int GetExtraState() const { return m_extraState; }
    virtual bool IsExtraStateOn() const { return m_extraState == 1; }
    virtual void SetVolume(int volume) { m_volume = volume; }
    virtual int GetVolume() const { return m_volume; }
    virtual void SetNetworkQuality(int quality) { m_networkQuality = quality; }
    virtual int GetNetworkQuality() const { return m_networkQuality; }
    virtual std::shared_ptr<CRtcUserModel> GetRtcUser() const { return m_rtcUser; }
    virtual std::shared_ptr<CRtcUserModel> GetRtcUser2() const { return m_rtcUser2; }

private:
    ClassUserInfo m_user;
    int m_videoIndex = -1;
    bool m_cameraEnabled = true;
    bool m_showHighmeter = false;
    bool m_micphoneEnabled = false;
    bool m_shareScreen = false;
    int m_micphoneState = kDeviceClosed;
    int m_cameraState = kDeviceClosed;
    int m_volume = 0;
    int m_networkQuality = 0;
    int m_extraState = 0;
    std::shared_ptr<CRtcUserModel> m_rtcUser;
    std::shared_ptr<CRtcUserModel> m_rtcUser2;
};
