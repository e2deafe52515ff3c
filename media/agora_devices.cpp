/*
 * Lets the program list, choose and test the microphones, speakers and cameras that the SDK engine
 * reports. Init takes a device manager interface from the engine and a list snapshot from that
 * manager. Index and id lookups read the snapshot, while current device, volume and mute calls go
 * to the manager itself. Refresh replaces the snapshot and Close gives both back. From Init until
 * Close a manager object counts as an engine holder, so CAgoraEngine::Release refuses to run in
 * between. The object's lock is recursive because Init calls Close while already holding it.
 */
#include "media/agora_devices.h"

#include <vector>

#include "common/path_manager.h"
#include "common/scoped_handle.h"
#include "common/string_utils.h"
#include "media/agora_engine.h"
#include "media/agora_engine_events.h"
#include "platform/glog/glog.h"

using namespace agora::rtc;

namespace {

// A device id for the engine: UTF-8, at most 127 bytes (empty when longer,
// so a cut id never selects another device).
bool ToEngineId(const std::wstring& id, std::string& out)
{
    out = WStringToUtf8(id);
    // The limit counts UTF-8 bytes, not characters: an id of 127 bytes passes and one of 128 is
    // refused. On false the SetDevice methods stop before the engine call, so the current device
    // stays selected.
    if (out.size() > 127) {
        GLog::ErrorLogFmt("Device manager: device id too long, bytes=%u", static_cast<unsigned>(out.size()));
        return false;
    }
    return true;
}

// A missing list counts as empty, so callers can loop over the result without a null check of
// their own.
int CountOf(IDeviceCollection* devices) { return devices ? devices->getCount() : 0; }

// Reads one entry of the list. On false, for a missing list, an index outside 0 to count - 1 or a
// refusal by the SDK, `name` and `id` keep what the caller had in them.
bool DeviceAt(IDeviceCollection* devices, int index, std::wstring& name, std::wstring& id)
{
    if (!devices || index < 0 || index >= devices->getCount())
        return false;
    char nameBuf[kMaxDeviceIdLength] = {};
    char idBuf[kMaxDeviceIdLength] = {};
    if (devices->getDevice(index, nameBuf, idBuf) != 0)
        return false;
    // Forces an end on both texts before the conversion, which reads up to the first zero byte,
    // even if the SDK filled a whole buffer.
    nameBuf[kMaxDeviceIdLength - 1] = 0;
    idBuf[kMaxDeviceIdLength - 1] = 0;
    name = Utf8ToWide(nameBuf);
    id = Utf8ToWide(idBuf);
    return true;
}

// Compares the wide id exactly, case included. An entry that cannot be read is skipped, so one bad
// entry does not hide the ones after it.
bool Has(IDeviceCollection* devices, const std::wstring& wanted)
{
    const int count = CountOf(devices);
    for (int i = 0; i < count; ++i) {
        std::wstring name, id;
        if (DeviceAt(devices, i, name, id) && id == wanted)
            return true;
    }
    return false;
}

// Takes the pointer by reference and clears it, so a second Release of the same list does nothing.
// Close and Refresh depend on that.
void Release(IDeviceCollection*& devices)
{
    if (devices)
        devices->release();
    devices = nullptr;
}

// The same release-and-clear for the manager interfaces. It is a template because the audio and
// video managers are different SDK types.
template <class T>
void ReleaseManager(T*& manager)
{
    if (manager)
        manager->release();
    manager = nullptr;
}

}  // namespace

// Microphones.

CAgoraAudInputManager::~CAgoraAudInputManager() { Close(); }

// May be called again: the earlier manager and list are given back first. On failure nothing stays
// held, so the object behaves as if it had never been initialised.
bool CAgoraAudInputManager::Init(IRtcEngine* engine)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    Close();
    m_manager = engine ? engine->getAudioDeviceManager() : nullptr;
    // Registered as soon as the manager exists, before the list is asked for. Close removes a
    // holder exactly when m_manager is set, so the two calls stay paired even when the enumeration
    // below fails.
    if (m_manager)
        CAgoraEngine::AddEngineHolder("CAgoraAudInputManager");
    m_devices = m_manager ? m_manager->enumerateRecordingDevices() : nullptr;
    if (!m_manager || !m_devices) {
        GLog::ErrorLog("CAgoraAudInputManager::Init: no recording devices from the engine");
        Close();
        return false;
    }
    return true;
}

// Can be repeated, and the destructor runs it too. The list came from the manager, so it is
// released first.
void CAgoraAudInputManager::Close()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    Release(m_devices);
    if (m_manager)
        CAgoraEngine::RemoveEngineHolder("CAgoraAudInputManager");
    ReleaseManager(m_manager);
}

// A result of 0 can mean a volume of zero, no manager or a refusal by the engine. Callers cannot
// tell these apart.
int CAgoraAudInputManager::GetVolume()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    int volume = 0;
    if (!m_manager || m_manager->getRecordingDeviceVolume(&volume) != 0)
        return 0;
    return volume;
}

bool CAgoraAudInputManager::SetVolume(int volume)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_manager && m_manager->setRecordingDeviceVolume(volume) == 0;
}

int CAgoraAudInputManager::GetDeviceCount()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return CountOf(m_devices);
}

bool CAgoraAudInputManager::HasDevice(const std::wstring& deviceId)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return Has(m_devices, deviceId);
}

// Asks the manager rather than the snapshot, so the id may be one that HasDevice does not find
// until the next Refresh.
std::wstring CAgoraAudInputManager::GetCurrentDevice()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    char id[kMaxDeviceIdLength] = {};
    if (!m_manager || m_manager->getRecordingDevice(id) != 0)
        return std::wstring();
    id[kMaxDeviceIdLength - 1] = 0;
    return Utf8ToWide(id);
}

bool CAgoraAudInputManager::SetDevice(const std::wstring& deviceId)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    std::string id;
    return m_manager && ToEngineId(deviceId, id) && m_manager->setRecordingDevice(id.c_str()) == 0;
}

bool CAgoraAudInputManager::GetDevice(int index, std::wstring& name, std::wstring& deviceId)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return DeviceAt(m_devices, index, name, deviceId);
}

// Starts or stops the level test. While it runs, the shared event handler carries the caller's
// `value`, and the value it had before is put back at the end.
void CAgoraAudInputManager::TestDevice(intptr_t value, bool on)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (!m_manager)
        return;
    CAGEngineEventHandler& events = CAGEngineEventHandler::GetInstance();
    // Only a change of state acts. A second "on" would otherwise save the test's own value as the
    // old one, and the real one could not be restored.
    if (on && !m_testing) {
        m_savedValue = events.GetValue();
        events.SetValue(value);
        CAgoraEngine::GetInstance()->EnableVolumeIndication(1000, 10);
        m_manager->startRecordingDeviceTest(1000);
    } else if (!on && m_testing) {
        events.SetValue(m_savedValue);
        m_manager->stopRecordingDeviceTest();
    }
    // Records the request itself; the results of the start and stop calls above are not looked at.
    m_testing = on ? 1 : 0;
}

int CAgoraAudInputManager::IsTesting()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_testing;
}

// The old list is gone even when the new enumeration fails, and the count is then 0. An index
// obtained before this call may name a different device afterwards.
bool CAgoraAudInputManager::Refresh()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    Release(m_devices);
    m_devices = m_manager ? m_manager->enumerateRecordingDevices() : nullptr;
    return m_devices != nullptr;
}

// Only the value 1 mutes. Any other number, such as 0 or 2, unmutes.
bool CAgoraAudInputManager::MuteDevice(int mute)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_manager && m_manager->setRecordingDeviceMute(mute == 1) == 0;
}

// Speakers.

CAgoraPlayoutManager::~CAgoraPlayoutManager() { Close(); }

// Follows the same steps as the microphone Init: close, take the manager, register as holder,
// enumerate, and undo it all through Close if either part is missing.
bool CAgoraPlayoutManager::Init(IRtcEngine* engine)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    Close();
    m_manager = engine ? engine->getAudioDeviceManager() : nullptr;
    if (m_manager)
        CAgoraEngine::AddEngineHolder("CAgoraPlayoutManager");
    m_devices = m_manager ? m_manager->enumeratePlaybackDevices() : nullptr;
    if (!m_manager || !m_devices) {
        GLog::ErrorLog("CAgoraPlayoutManager::Init: no playback devices from the engine");
        Close();
        return false;
    }
    return true;
}

void CAgoraPlayoutManager::Close()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    Release(m_devices);
    if (m_manager)
        CAgoraEngine::RemoveEngineHolder("CAgoraPlayoutManager");
    ReleaseManager(m_manager);
}

int CAgoraPlayoutManager::GetVolume()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    int volume = 0;
    if (!m_manager || m_manager->getPlaybackDeviceVolume(&volume) != 0)
        return 0;
    return volume;
}

bool CAgoraPlayoutManager::SetVolume(int volume)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_manager && m_manager->setPlaybackDeviceVolume(volume) == 0;
}

int CAgoraPlayoutManager::GetDeviceCount()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return CountOf(m_devices);
}

bool CAgoraPlayoutManager::HasDevice(const std::wstring& deviceId)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return Has(m_devices, deviceId);
}

std::wstring CAgoraPlayoutManager::GetCurrentDevice()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    char id[kMaxDeviceIdLength] = {};
    if (!m_manager || m_manager->getPlaybackDevice(id) != 0)
        return std::wstring();
    id[kMaxDeviceIdLength - 1] = 0;
    return Utf8ToWide(id);
}

bool CAgoraPlayoutManager::SetDevice(const std::wstring& deviceId)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    std::string id;
    return m_manager && ToEngineId(deviceId, id) && m_manager->setPlaybackDevice(id.c_str()) == 0;
}

bool CAgoraPlayoutManager::GetDevice(int index, std::wstring& name, std::wstring& deviceId)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return DeviceAt(m_devices, index, name, deviceId);
}

namespace {

// Writes the module's "WAVE" resource `id` to `path`; false when either fails.
bool WriteWaveResource(int id, const std::wstring& path)
{
    // A null name means the executable of the process, so the sound must be a resource of the
    // program itself and not of a DLL.
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), L"WAVE");
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    const DWORD size = found ? SizeofResource(module, found) : 0;
    // An empty resource is treated like a missing one, so no file is created for it.
    if (!bytes || size == 0) {
        GLog::ErrorLogFmt("CAgoraPlayoutManager::TestDevice: no WAVE resource, id=%d", id);
        return false;
    }
    // CREATE_ALWAYS empties a file left by an earlier test, so no tail of a longer sound remains.
    // The handle closes when the function returns, before TestDevice asks the engine to play the
    // file.
    CScopedHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    // A short write also counts as a failure, because the sound would be incomplete.
    if (!file.IsValid() || !WriteFile(file.Get(), bytes, size, &written, nullptr) || written != size) {
        GLog::ErrorLogFmt("CAgoraPlayoutManager::TestDevice: test file not written, error=%lu", GetLastError());
        return false;
    }
    return true;
}

}  // namespace

// The test sound goes to the user's temporary folder: the program folder may
// be read-only or shared between users.
void CAgoraPlayoutManager::TestDevice(int resourceId, bool on)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (!m_manager)
        return;
    if (on && !m_testing) {
        wchar_t folder[MAX_PATH] = {};
        const DWORD n = GetTempPathW(MAX_PATH, folder);
        // GetTempPathW returns the needed size, not the copied length, when the buffer is too
        // small. The length is therefore used only when it is below MAX_PATH, which keeps the read
        // inside `folder`.
        m_testFile = std::wstring(folder, n < MAX_PATH ? n : 0) + L"test.wav";
        WriteWaveResource(resourceId, m_testFile);
        m_manager->startPlaybackDeviceTest(WStringToUtf8(m_testFile).c_str());
    } else if (!on && m_testing) {
        m_manager->stopPlaybackDeviceTest();
    }
    m_testing = on ? 1 : 0;
}

int CAgoraPlayoutManager::IsTesting()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_testing;
}

bool CAgoraPlayoutManager::Refresh()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    Release(m_devices);
    m_devices = m_manager ? m_manager->enumeratePlaybackDevices() : nullptr;
    return m_devices != nullptr;
}

// The path outlives the end of the test and changes only when the next test starts.
std::wstring CAgoraPlayoutManager::GetTestFile()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_testFile;
}

bool CAgoraPlayoutManager::MuteDevice(int mute)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_manager && m_manager->setPlaybackDeviceMute(mute == 1) == 0;
}

// Cameras.

CAgoraCameraManager::~CAgoraCameraManager() { Close(); }

// Same sequence as the audio managers, but with the engine's video device manager and its own
// holder name.
bool CAgoraCameraManager::Init(IRtcEngine* engine)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    Close();
    m_manager = engine ? engine->getVideoDeviceManager() : nullptr;
    if (m_manager)
        CAgoraEngine::AddEngineHolder("CAgoraCameraManager");
    m_devices = m_manager ? m_manager->enumerateVideoDevices() : nullptr;
    if (!m_manager || !m_devices) {
        GLog::ErrorLog("CAgoraCameraManager::Init: no cameras from the engine");
        Close();
        return false;
    }
    return true;
}

void CAgoraCameraManager::Close()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    Release(m_devices);
    if (m_manager)
        CAgoraEngine::RemoveEngineHolder("CAgoraCameraManager");
    ReleaseManager(m_manager);
}

int CAgoraCameraManager::GetDeviceCount()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return CountOf(m_devices);
}

bool CAgoraCameraManager::HasDevice(const std::wstring& deviceId)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return Has(m_devices, deviceId);
}

std::wstring CAgoraCameraManager::GetCurrentDevice()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    char id[kMaxDeviceIdLength] = {};
    if (!m_manager || m_manager->getDevice(id) != 0)
        return std::wstring();
    id[kMaxDeviceIdLength - 1] = 0;
    return Utf8ToWide(id);
}

bool CAgoraCameraManager::SetDevice(const std::wstring& deviceId)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    std::string id;
    return m_manager && ToEngineId(deviceId, id) && m_manager->setDevice(id.c_str()) == 0;
}

bool CAgoraCameraManager::GetDevice(int index, std::wstring& name, std::wstring& deviceId)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return DeviceAt(m_devices, index, name, deviceId);
}

// A camera is tested by showing the engine's local preview in `view`, so the call goes through
// CAgoraEngine and not the device manager. The manager is needed only as proof that Init
// succeeded. `view` is not used when switching off.
void CAgoraCameraManager::TestDevice(HWND view, bool on)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (!m_manager)
        return;
    if (on && !m_testing)
        CAgoraEngine::GetInstance()->StartPreview(view, true);
    else if (!on && m_testing)
        CAgoraEngine::GetInstance()->StartPreview(nullptr, false);
    m_testing = on ? 1 : 0;
}

int CAgoraCameraManager::IsTesting()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_testing;
}

bool CAgoraCameraManager::Refresh()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    Release(m_devices);
    m_devices = m_manager ? m_manager->enumerateVideoDevices() : nullptr;
    return m_devices != nullptr;
}
