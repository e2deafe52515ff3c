/*
 * Converts the practice members to JSON text and back, as one "practice" object in the root, while
 * the base class does the loading and frees the text that serializing returns.
 */
#include "classroom/model/user_temp_data.h"

#include <cjson/cJSON.h>

#include "common/path_manager.h"
#include "common/string_utils.h"
#include "platform/glog/glog.h"

namespace {

// An absent key leaves the member alone, but a key whose value is not a string, such as "pTime":
// 5, overwrites it with the fallback text.
void ReadText(const cJSON* practice, const char* key, std::wstring& member)
{
    const cJSON* item = cJSON_GetObjectItem(practice, key);
    if (item)
        member = Utf8ToWide(cJSON_IsString(item) && item->valuestring ? item->valuestring : "");
}

}  // namespace

bool CUserTempData::LoadDefault() { return Load(CPathManager::GetInstance().GetTempDataFile()); }

bool CUserTempData::_ParseUserData(const char* text)
{
    // Text that is not JSON gives a null root, which cJSON's lookups and cJSON_Delete accept, so
    // it ends in the same branch as a missing record.
    cJSON* root = cJSON_Parse(text ? text : "");
    const cJSON* practice = cJSON_GetObjectItem(root, "practice");
    if (!cJSON_IsObject(practice)) {
        cJSON_Delete(root);
        GLog::ErrorLog("CUserTempData::_ParseUserData: no practice record");
        return false;
    }
    // A number gives its integer value; anything else (a text too) gives 0.
    if (const cJSON* id = cJSON_GetObjectItem(practice, "pId"))
        m_practiceId = cJSON_IsNumber(id) ? id->valueint : 0;
    ReadText(practice, "lessonID", m_lessonId);
    ReadText(practice, "pTime", m_practiceTime);
    ReadText(practice, "pContent", m_practiceContent);
    cJSON_Delete(root);
    return true;
}

bool CUserTempData::_SerializeUserData(char** text)
{
    if (!text)
        return false;
    cJSON* root = cJSON_CreateObject();
    cJSON* practice = cJSON_CreateObject();
    cJSON_AddNumberToObject(practice, "pId", m_practiceId);
    cJSON_AddStringToObject(practice, "lessonID", WStringToUtf8(m_lessonId).c_str());
    cJSON_AddStringToObject(practice, "pTime", WStringToUtf8(m_practiceTime).c_str());
    cJSON_AddStringToObject(practice, "pContent", WStringToUtf8(m_practiceContent).c_str());
    // From here root owns practice, so the single delete below frees both.
    cJSON_AddItemToObject(root, "practice", practice);
    *text = cJSON_PrintUnformatted(root);  // malloc'd; the base frees it
    cJSON_Delete(root);
    return *text != nullptr;
}
