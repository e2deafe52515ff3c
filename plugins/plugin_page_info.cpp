/*
 * Turns a JSON page array into heap records that the manager owns, and gathers the plug-in ids
 * they name in a set. Parsed pages go through AddPage like those a caller builds, so the list and
 * the id set stay in step until Clear empties both.
 */
#include "plugins/plugin_page_info.h"

#include <cjson/cJSON.h>

#include <climits>
#include <cstdlib>

#include "common/string_utils.h"

namespace {

std::wstring ReadString(const cJSON* element, const char* key)
{
    const cJSON* item = cJSON_GetObjectItem(element, key);
    return cJSON_IsString(item) && item->valuestring ? Utf8ToWide(item->valuestring) : std::wstring();
}

}  // namespace

CPluginPageInfoMgr::~CPluginPageInfoMgr() { Clear(); }

int CPluginPageInfoMgr::ReadNumber(const cJSON* item)
{
    // Both "3" and 3 give 3. A missing item, true or null passes neither test and gives 0.
    if (cJSON_IsString(item) && item->valuestring)
        return LeadingDecimalInt(item->valuestring);
    if (cJSON_IsNumber(item))
        return item->valueint;
    return 0;
}

bool CPluginPageInfoMgr::ParsePageList(const cJSON* pages)
{
    if (!cJSON_IsArray(pages))
        return false;
    int position = 0;
    const cJSON* element = nullptr;
    cJSON_ArrayForEach(element, pages)
    {
        PluginPageRecord record;
        record.appName = ReadString(element, "appName");
        record.name = ReadString(element, "name");
        record.url = ReadString(element, "url");
        record.isDefault = ReadNumber(cJSON_GetObjectItem(element, "isDefault"));
        record.pCode = ReadNumber(cJSON_GetObjectItem(element, "pCode"));
        record.showType = ReadNumber(cJSON_GetObjectItem(element, "showType"));
        record.webId = ReadNumber(cJSON_GetObjectItem(element, "webId"));
        // Restarts at 1 in each call, so two arrays parsed in a row both have a page 1; existing
        // pages stay.
        record.index = ++position;
        AddPage(record);
    }
    return true;
}

void CPluginPageInfoMgr::AddPage(const PluginPageRecord& record)
{
    m_pages.push_back(new PluginPageRecord(record));  // freed in Clear
    if (record.pCode > 0)
        m_pluginIds.insert(record.pCode);
}

// Pointers taken from GetPageList are dangling after this call.
void CPluginPageInfoMgr::Clear()
{
    for (PluginPageRecord* record : m_pages)
        delete record;
    m_pages.clear();
    m_pluginIds.clear();
}
