/*
 * Looks tools up by id in the registry PluginHeader keeps and passes start, stop and close calls
 * on to them; no tool is created or freed here. The extended manager adds a list of tools in use,
 * filled by AddClassPlugin and closed by its own CloseAllPlugins, and a load step that hands the
 * parsed records to the registered tools. An atomic pointer makes the first manager built
 * reachable from the whole process.
 */
#include "plugins/plugin_manager.h"

#include <cjson/cJSON.h>

#include <atomic>

#include "common/path_manager.h"
#include "common/string_utils.h"
#include "platform/glog/glog.h"

namespace {

std::atomic<CPluginManagerEx*> g_processManager{nullptr};

// A missing key gives a null item, which cJSON_IsString answers with false, so missing and
// non-text members both read as an empty string.
std::wstring ReadText(const cJSON* record, const char* key)
{
    const cJSON* item = cJSON_GetObjectItem(record, key);
    return cJSON_IsString(item) && item->valuestring ? Utf8ToWide(item->valuestring) : std::wstring();
}

}  // namespace

// ---- The installed plug-in list ----

bool CPluginLocalInfo::_ParseUserData(const char* text)
{
    cJSON* root = cJSON_Parse(text);
    if (!root) {
        GLog::ErrorLogFmt("CPluginLocalInfo::_ParseUserData: not JSON");
        return false;
    }
    // Object keys match in any case, as cJSON_GetObjectItem does.
    const cJSON* info = cJSON_GetObjectItem(root, "info");
    int read = 0;
    if (cJSON_IsArray(info)) {
        const cJSON* element = nullptr;
        cJSON_ArrayForEach(element, info)
        {
            PluginLocalRecord record;
            const cJSON* uid = cJSON_GetObjectItem(element, "uid");
            // cJSON keeps the integer value within the int range.
            if (cJSON_IsNumber(uid))
                record.uid = uid->valueint;
            record.name = ReadText(element, "name");
            record.ver = ReadText(element, "ver");
            record.installPath = ReadText(element, "installPath");
            m_records.push_back(record);
            ++read;
        }
    } else {
        GLog::ErrorLogFmt("CPluginLocalInfo::_ParseUserData: no info array");
    }
    // info and element point into this tree, so it is freed only after the loop; the records hold
    // converted copies of the text.
    cJSON_Delete(root);
    // An empty array counts as a failure too, just like a missing one.
    return read > 0;
}

bool CPluginLocalInfo::FindRecord(int uid, PluginLocalRecord& record) const
{
    for (const PluginLocalRecord& candidate : m_records) {
        if (candidate.uid == uid) {
            // Written only on a match, so the caller's record keeps its old content when the
            // result is false.
            record = candidate;
            return true;
        }
    }
    return false;
}

// ---- The manager ----

PluginHeader* CPluginManager::FindPlugin(int id) { return PluginHeader::FindRegistered(id); }

int CPluginManager::StartPlugin(int id, const PluginHostInfo& host, PluginCallBack* callback)
{
    PluginHeader* tool = FindPlugin(id);
    return tool ? tool->Start(host, callback) : 0;
}

int CPluginManager::StopPlugin(int id)
{
    PluginHeader* tool = FindPlugin(id);
    return tool ? tool->Stop() : 0;
}

int CPluginManager::CloseAllPlugins()
{
    const auto& registry = PluginHeader::Registry();
    for (const auto& entry : registry)
        entry.second->Close(false);
    return registry.empty() ? 0 : 1;
}

CPluginManagerEx::CPluginManagerEx()
{
    // The exchange succeeds only while the pointer is null; a second manager still works but is
    // not the one GetProcessManager returns.
    CPluginManagerEx* expected = nullptr;
    if (!g_processManager.compare_exchange_strong(expected, this))
        GLog::ErrorLogFmt("CPluginManagerEx::CPluginManagerEx: a manager exists already, kept the first");
}

CPluginManagerEx::~CPluginManagerEx()
{
    // Clears the pointer only when it holds this object, so the end of a second manager does not
    // unregister the first.
    CPluginManagerEx* expected = this;
    g_processManager.compare_exchange_strong(expected, nullptr);
}

CPluginManagerEx* CPluginManagerEx::GetProcessManager() { return g_processManager; }

int CPluginManagerEx::CloseAllPlugins()
{
    // The list keeps its entries, so a later call closes the same tools again.
    for (PluginHeader* tool : m_classPlugins)
        tool->Close(true);
    return m_classPlugins.empty() ? 0 : 1;
}

void CPluginManagerEx::AddClassPlugin(int id)
{
    PluginHeader* tool = FindPlugin(id);
    if (!tool)
        return;
    for (const PluginHeader* listed : m_classPlugins) {
        if (listed->GetPluginId() == id)
            return;
    }
    m_classPlugins.push_back(tool);
}

void CPluginManagerEx::LoadLocalInfo()
{
    m_localInfo.Load(CPathManager::GetInstance().GetPluginsDataFile());
    for (const auto& entry : PluginHeader::Registry()) {
        PluginLocalRecord record;
        if (m_localInfo.FindRecord(entry.first, record))
            entry.second->SetLocalRecord(record);
        // Must follow SetLocalRecord, so that the reset already sees the record; tools without a
        // record are reset as well.
        entry.second->Reset();
    }
}
