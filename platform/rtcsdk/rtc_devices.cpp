/*
 * Keeps three device lists and one selected id for each, all indexed by the same kind number. The
 * constructor fills the lists; afterwards only cameras change, when Plug flips their present flag.
 * Plug and QueueLocalVideoState never call the handler themselves: they queue closures, and
 * TakeEvents binds these to a handler so the caller can run them once the engine's lock is free.
 */
#include "platform/rtcsdk/rtc_devices.h"

#include <cjson/cJSON.h>

#include <cstdlib>
#include <cstring>

#include "common/utf8.h"
#include "platform/glog/glog.h"

using namespace agora::rtc;

CVirtualDevices::CVirtualDevices()
{
    m_lists[Camera] = {{"vcam-0", "Virtual Camera", true}, {"vcam-doc", "Virtual Document Camera", true}};
    m_lists[Microphone] = {{"vmic-0", "Virtual Microphone", true}};
    m_lists[Speaker] = {{"vspk-0", "Virtual Speaker", true}};
    // Read wide: the narrow environment would pass ids through the ANSI code page.
    const wchar_t* wide = _wgetenv(L"VANE_RTC_DEVICES");
    const std::string config = wide ? WideToUtf8(wide) : std::string();
    if (!config.empty()) {
        cJSON* root = cJSON_Parse(config.c_str());
        // The order must match enum Kind, because the index picks the list: 0 cameras, 1
        // microphones, 2 speakers.
        const char* keys[3] = {"cameras", "microphones", "speakers"};
        for (int kind = 0; kind < 3; ++kind) {
            const cJSON* list = root ? cJSON_GetObjectItemCaseSensitive(root, keys[kind]) : nullptr;
            // A missing key keeps that kind's defaults, but an array replaces them even when
            // empty: cameras given as [] leaves no camera, an empty selection and CameraPresent
            // false.
            if (!cJSON_IsArray(list))
                continue;
            m_lists[kind].clear();
            const cJSON* item = nullptr;
            cJSON_ArrayForEach(item, list)
            {
                const cJSON* id = cJSON_GetObjectItemCaseSensitive(item, "id");
                const cJSON* name = cJSON_GetObjectItemCaseSensitive(item, "name");
                // An id must fit a kMaxDeviceIdLength buffer with its terminator, or the entry is
                // dropped. A missing name falls back on the id.
                if (cJSON_IsString(id) && *id->valuestring && strlen(id->valuestring) < kMaxDeviceIdLength)
                    m_lists[kind].push_back(
                        {id->valuestring, cJSON_IsString(name) ? name->valuestring : id->valuestring, true});
            }
        }
        if (!root)
            GLog::ErrorLog("CVirtualDevices: VANE_RTC_DEVICES is not JSON; default devices");
        cJSON_Delete(root);
    }
    for (int kind = 0; kind < 3; ++kind)
        if (!m_lists[kind].empty())
            m_current[kind] = m_lists[kind][0].id;
}

std::vector<VirtualDevice> CVirtualDevices::List(Kind kind) const
{
    std::vector<VirtualDevice> present;
    for (const auto& device : m_lists[kind])
        if (device.present)
            present.push_back(device);
    return present;
}

// An unknown or unplugged id returns false and leaves the earlier selection in place.
bool CVirtualDevices::Select(Kind kind, const std::string& id)
{
    for (const auto& device : m_lists[kind])
        if (device.present && device.id == id) {
            m_current[kind] = id;
            return true;
        }
    return false;
}

bool CVirtualDevices::CameraPresent() const
{
    for (const auto& device : m_lists[Camera])
        if (device.present && device.id == m_current[Camera])
            return true;
    return false;
}

void CVirtualDevices::Plug(const std::string& id, bool present)
{
    for (auto& device : m_lists[Camera]) {
        // Repeating the present state queues nothing, so the handler hears of changes only.
        if (device.id != id || device.present == present)
            continue;
        device.present = present;
        const std::string copy = id;
        const int state = present ? MEDIA_DEVICE_STATE_ACTIVE : MEDIA_DEVICE_STATE_UNPLUGGED;
        m_events.push_back([copy, state](IRtcEngineEventHandler* handler) {
            handler->onVideoDeviceStateChanged(copy.c_str(), VIDEO_CAPTURE_DEVICE, state);
        });
        // The selection stays on the unplugged camera, so plugging it back makes CameraPresent
        // true again without a new Select. Unplugging vcam-0 while selected queues two events, its
        // return one.
        if (!present && id == m_current[Camera])
            m_events.push_back([](IRtcEngineEventHandler* handler) {
                handler->onLocalVideoStateChanged(LOCAL_VIDEO_STREAM_STATE_FAILED,
                                                  LOCAL_VIDEO_STREAM_ERROR_CAPTURE_FAILURE);
            });
    }
}

void CVirtualDevices::QueueLocalVideoState(bool busy)
{
    m_events.push_back([busy](IRtcEngineEventHandler* handler) {
        if (busy)
            handler->onLocalVideoStateChanged(LOCAL_VIDEO_STREAM_STATE_FAILED, LOCAL_VIDEO_STREAM_ERROR_DEVICE_BUSY);
        else
            handler->onLocalVideoStateChanged(LOCAL_VIDEO_STREAM_STATE_CAPTURING, LOCAL_VIDEO_STREAM_ERROR_OK);
    });
}

void CVirtualDevices::TakeEvents(std::vector<std::function<void()>>& calls, IRtcEngineEventHandler* handler)
{
    // Without a handler the queued events are dropped, not kept for a later one.
    for (auto& event : m_events)
        if (handler)
            calls.push_back([event, handler] { event(handler); });
    m_events.clear();
}
