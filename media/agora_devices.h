// The microphones, speakers and cameras the engine sees, behind the device
// manager interfaces of the contract. Each manager gets the SDK engine once
// (Init); without it, or after Close, every operation answers false, 0 or
// empty. Device ids and names are UTF-8 at the engine and wide here, both
// ways, so an id with any character comes back as it went.
#pragma once

#include <windows.h>

#include <mutex>
#include <string>

#include "media/rtc_contract.h"
#include "platform/rtcsdk/rtc_sdk.h"

class CAgoraAudInputManager : public IAudInputManager {
public:
    ~CAgoraAudInputManager() override;
    bool Init(agora::rtc::IRtcEngine* engine);
    void Close() override;
    int GetVolume() override;
    bool SetVolume(int volume) override;
    int GetDeviceCount() override;
    bool HasDevice(const std::wstring& deviceId) override;
    std::wstring GetCurrentDevice() override;
    bool SetDevice(const std::wstring& deviceId) override;
    bool GetDevice(int index, std::wstring& name, std::wstring& deviceId) override;
    // The level arrives as audio-volume events every 1000 ms.
    void TestDevice(intptr_t value, bool on) override;
    int IsTesting() override;
    bool Refresh() override;
    // Mutes the recording device when `mute` is 1 (nothing calls it yet).
    bool MuteDevice(int mute);

private:
    std::recursive_mutex m_lock;
    int m_testing = 0;
    intptr_t m_savedValue = 0;
    agora::rtc::IAudioDeviceManager* m_manager = nullptr;
    agora::rtc::IDeviceCollection* m_devices = nullptr;
};

class CAgoraPlayoutManager : public IPlayoutManager {
public:
    ~CAgoraPlayoutManager() override;
    bool Init(agora::rtc::IRtcEngine* engine);
    void Close() override;
    int GetVolume() override;
    bool SetVolume(int volume) override;
    int GetDeviceCount() override;
    bool HasDevice(const std::wstring& deviceId) override;
    std::wstring GetCurrentDevice() override;
    bool SetDevice(const std::wstring& deviceId) override;
    bool GetDevice(int index, std::wstring& name, std::wstring& deviceId) override;
    // Writes the program's "WAVE" resource to a per-user temporary file and
    // plays it.
    void TestDevice(int resourceId, bool on) override;
    int IsTesting() override;
    bool Refresh() override;
    // The test file of the last start (empty before).
    std::wstring GetTestFile();
    // Mutes the playback device when `mute` is 1 (nothing calls it yet).
    bool MuteDevice(int mute);

private:
    std::recursive_mutex m_lock;
    agora::rtc::IAudioDeviceManager* m_manager = nullptr;
    agora::rtc::IDeviceCollection* m_devices = nullptr;
    int m_testing = 0;
    std::wstring m_testFile;
};

class CAgoraCameraManager : public ICameraManager {
public:
    ~CAgoraCameraManager() override;
    bool Init(agora::rtc::IRtcEngine* engine);
    void Close() override;
    int GetDeviceCount() override;
    bool HasDevice(const std::wstring& deviceId) override;
    std::wstring GetCurrentDevice() override;
    bool SetDevice(const std::wstring& deviceId) override;
    bool GetDevice(int index, std::wstring& name, std::wstring& deviceId) override;
    void TestDevice(HWND view, bool on) override;
    int IsTesting() override;
    bool Refresh() override;

private:
    std::recursive_mutex m_lock;
    agora::rtc::IVideoDeviceManager* m_manager = nullptr;
    agora::rtc::IDeviceCollection* m_devices = nullptr;
    int m_testing = 0;
};
