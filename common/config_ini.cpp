#include "common/config_ini.h"

#include <cjson/cJSON.h>

#include "common/string_utils.h"
#include "platform/glog/glog.h"

namespace {

const char kVer[] = "ver";
const char kDeviceChecked[] = "devicechecked";
const char kVideoRenderType[] = "videoRenderType";
const char kWebglCompatible[] = "webglCompatible";
const char kClearCacheNextStart[] = "clearCacheNextStart";
const char kDisableMfCapture[] = "diableMediaFoundationVideoCapture";  // spelled so in every file
const char kMicphoneDev[] = "macphonedev";
const char kCameraDev[] = "cameradev";
const char kCamera2Dev[] = "cameradev2";
const char kSpeakerDev[] = "speakerdev";
const char kLastUpdateFile[] = "lastUpdateFile";

// A present flag is set by true or the number 1 and cleared by anything else.
void ReadFlag(const cJSON* root, const char* key, bool& value)
{
    const cJSON* item = cJSON_GetObjectItem(root, key);
    if (item)
        value = cJSON_IsTrue(item) || (cJSON_IsNumber(item) && item->valuedouble == 1.0);
}

void ReadText(const cJSON* root, const char* key, std::string& value)
{
    const cJSON* item = cJSON_GetObjectItem(root, key);
    if (cJSON_IsString(item) && item->valuestring)
        value = item->valuestring;
}

void ReadDevice(const cJSON* root, const char* key, const char* what, std::string& value)
{
    ReadText(root, key, value);
    GLog::InfoLog((std::string("CConfigIni::_ParseUserData: ") + what + " id").c_str());
    GLog::InfoLog(value.c_str());
}

}  // namespace

std::shared_ptr<CConfigIni> CConfigIni::GetInstance()
{
    static const std::shared_ptr<CConfigIni> instance = std::make_shared<CConfigIni>();
    return instance;
}

CConfigIni::CConfigIni() = default;

CConfigIni::~CConfigIni() = default;

bool CConfigIni::_ParseUserData(const char* text)
{
    cJSON* root = cJSON_Parse(text ? text : "");
    if (!cJSON_IsObject(root)) {
        cJSON_Delete(root);
        return false;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    ReadFlag(root, kDeviceChecked, m_deviceChecked);
    ReadDevice(root, kCameraDev, "camera", m_cameraDev);
    ReadDevice(root, kCamera2Dev, "camera2", m_camera2Dev);
    ReadDevice(root, kMicphoneDev, "microphone", m_micphoneDev);
    ReadDevice(root, kSpeakerDev, "speaker", m_speakerDev);
    const cJSON* renderType = cJSON_GetObjectItem(root, kVideoRenderType);
    if (cJSON_IsNumber(renderType))
        m_videoRenderType = renderType->valueint;
    ReadFlag(root, kWebglCompatible, m_webglCompatible);
    ReadFlag(root, kDisableMfCapture, m_disableMediaFoundationVideoCapture);
    const cJSON* lastUpdateItem = cJSON_GetObjectItem(root, kLastUpdateFile);
    if (cJSON_IsString(lastUpdateItem) && lastUpdateItem->valuestring)
        m_lastUpdateFile = Utf8ToWide(lastUpdateItem->valuestring);
    ReadFlag(root, kClearCacheNextStart, m_clearCacheNextStart);
    cJSON_Delete(root);
    return true;
}

bool CConfigIni::_SerializeUserData(char** text)
{
    if (!text)
        return false;
    cJSON* root = cJSON_CreateObject();
    if (!root)
        return false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        cJSON_AddStringToObject(root, kVer, "1.0");
        cJSON_AddBoolToObject(root, kDeviceChecked, m_deviceChecked);
        cJSON_AddStringToObject(root, kSpeakerDev, m_speakerDev.c_str());
        cJSON_AddStringToObject(root, kMicphoneDev, m_micphoneDev.c_str());
        cJSON_AddStringToObject(root, kCameraDev, m_cameraDev.c_str());
        cJSON_AddStringToObject(root, kCamera2Dev, m_camera2Dev.c_str());
        cJSON_AddNumberToObject(root, kVideoRenderType, m_videoRenderType);
        cJSON_AddBoolToObject(root, kWebglCompatible, m_webglCompatible);
        cJSON_AddBoolToObject(root, kDisableMfCapture, m_disableMediaFoundationVideoCapture);
        cJSON_AddStringToObject(root, kLastUpdateFile, WStringToUtf8(m_lastUpdateFile).c_str());
        cJSON_AddBoolToObject(root, kClearCacheNextStart, m_clearCacheNextStart);
    }
    // cJSON is linked statically and allocates with this module's malloc, so
    // the base's free releases the text correctly.
    *text = cJSON_PrintUnformatted(root);
    cJSON_Delete(root);
    return *text != nullptr;
}

#define CONFIG_ACCESSORS(Type, Name, member)                                                                           \
    Type CConfigIni::Get##Name() const                                                                                 \
    {                                                                                                                  \
        std::lock_guard<std::mutex> guard(m_lock);                                                                     \
        return member;                                                                                                 \
    }

CONFIG_ACCESSORS(bool, WebglCompatible, m_webglCompatible)
CONFIG_ACCESSORS(bool, ClearCacheNextStart, m_clearCacheNextStart)
CONFIG_ACCESSORS(bool, DisableMediaFoundationVideoCapture, m_disableMediaFoundationVideoCapture)
CONFIG_ACCESSORS(std::string, MicphoneDev, m_micphoneDev)
CONFIG_ACCESSORS(std::string, CameraDev, m_cameraDev)
CONFIG_ACCESSORS(std::string, Camera2Dev, m_camera2Dev)
CONFIG_ACCESSORS(std::string, SpeakerDev, m_speakerDev)
CONFIG_ACCESSORS(std::wstring, LastUpdateFile, m_lastUpdateFile)
#undef CONFIG_ACCESSORS

void CConfigIni::SetWebglCompatible(bool value)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_webglCompatible = value;
}

void CConfigIni::SetClearCacheNextStart(bool value)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_clearCacheNextStart = value;
}

void CConfigIni::SetDisableMediaFoundationVideoCapture(bool value)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_disableMediaFoundationVideoCapture = value;
}

void CConfigIni::SetMicphoneDev(std::string id)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_micphoneDev = std::move(id);
}

void CConfigIni::SetCameraDev(std::string id)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_cameraDev = std::move(id);
}

void CConfigIni::SetCamera2Dev(std::string id)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_camera2Dev = std::move(id);
}

void CConfigIni::SetLastUpdateFile(const wchar_t* path)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_lastUpdateFile = path ? path : L"";
}
