// The class's page list: which tabs the plug-in area shows, parsed from a
// "pages" JSON array or built by the caller, and the plug-in ids they use.
// UI thread only.
#pragma once

#include <list>
#include <set>
#include <string>

struct cJSON;

// One tab.
struct PluginPageRecord {
    int isDefault = 0;
    int showType = 0;  // 0 web page, 1 pop-up, 2 default browser, 3 tool, 4 shell, 5 web page with its tool
    int index = 0;  // 1-based position in its "pages" array
    int webId = 0;
    int pCode = 0;  // the tool's plug-in id, 0 for pure web pages
    std::wstring name;
    std::wstring appName;
    std::wstring url;
};

class CPluginPageInfoMgr {
public:
    CPluginPageInfoMgr() = default;
    virtual ~CPluginPageInfoMgr();
    CPluginPageInfoMgr(const CPluginPageInfoMgr&) = delete;
    CPluginPageInfoMgr& operator=(const CPluginPageInfoMgr&) = delete;

    // Appends one record per element of the array; false when no array is
    // given, true otherwise (also for an empty one).
    bool ParsePageList(const cJSON* pages);
    // Appends a copy; a pCode above 0 joins the id set.
    void AddPage(const PluginPageRecord& record);
    void Clear();
    // Owned records, in insertion order.
    const std::list<PluginPageRecord*>& GetPageList() const { return m_pages; }
    const std::set<int>& GetPluginIds() const { return m_pluginIds; }

    // A member given as a number (its integer value) or as text (its leading
    // decimal number, clamped to the int range; 0 when there is none).
    static int ReadNumber(const cJSON* item);

private:
    std::list<PluginPageRecord*> m_pages;
    std::set<int> m_pluginIds;
};
