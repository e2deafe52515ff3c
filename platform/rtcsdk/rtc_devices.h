// The engine's virtual devices: cameras, microphones and speakers from the JSON
// text of VANE_RTC_DEVICES ({"cameras":[{"id":..,"name":..}],"microphones":[..],
// "speakers":[..]}, ids and names UTF-8) or the default list (a camera and a
// document camera, one microphone, one speaker). Used under the engine's lock.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/rtcsdk/rtc_sdk.h"

struct VirtualDevice {
    std::string id;
    std::string name;
    bool present = true;
};

class CVirtualDevices {
public:
    CVirtualDevices();
    enum Kind { Camera, Microphone, Speaker };
    std::vector<VirtualDevice> List(Kind kind) const;
    bool Select(Kind kind, const std::string& id);
    std::string Current(Kind kind) const { return m_current[kind]; }
    std::string CurrentCamera() const { return m_current[Camera]; }
    bool CameraPresent() const;
    int volume[3] = {0, 128, 128};
    bool recordingTest = false;
    bool RecordingTest() const { return recordingTest; }
    // Faults: a camera unplugged or back; the current camera busy or free.
    void Plug(const std::string& id, bool present);
    void QueueLocalVideoState(bool busy);
    // Moves queued device events into `calls` for `handler`.
    void TakeEvents(std::vector<std::function<void()>>& calls, agora::rtc::IRtcEngineEventHandler* handler);

private:
    std::vector<VirtualDevice> m_lists[3];
    std::string m_current[3];
    std::vector<std::function<void(agora::rtc::IRtcEngineEventHandler*)>> m_events;
};
