// The plug-in manager: the tools by id, the tools the current class or page
// set uses, the installed plug-in list "plugins.dat" (only read), and the
// closing of the class's tools at exit. UI thread only.
#pragma once

#include <deque>
#include <vector>

#include "common/local_data.h"
#include "plugins/plugin_header.h"

// "plugins.dat": {"info": [{"uid", "name", "ver", "installPath"}, ...]}.
class CPluginLocalInfo : public CLocalData {
public:
    // The first record with that uid; false when there is none.
    bool FindRecord(int uid, PluginLocalRecord& record) const;
    const std::deque<PluginLocalRecord>& GetRecords() const { return m_records; }

protected:
    bool _ParseUserData(const char* text) override;

private:
    std::deque<PluginLocalRecord> m_records;
};

class IPluginManager {
public:
    virtual int StartPlugin(int id, const PluginHostInfo& host, PluginCallBack* callback) = 0;
    virtual int StopPlugin(int id) = 0;
    virtual int CloseAllPlugins() = 0;
    virtual PluginHeader* FindPlugin(int id) = 0;

protected:
    ~IPluginManager() = default;
};

class CPluginManager : public IPluginManager {
public:
    int StartPlugin(int id, const PluginHostInfo& host, PluginCallBack* callback) override;
    int StopPlugin(int id) override;
    // Close without kill on every registered tool, in ascending id order; 1
    // when there was any tool.
    int CloseAllPlugins() override;
    PluginHeader* FindPlugin(int id) override;
    virtual ~CPluginManager() = default;

    const CPluginLocalInfo& GetLocalInfo() const { return m_localInfo; }

protected:
    CPluginLocalInfo m_localInfo;
};

// The program's one manager (owned by its controller).
class CPluginManagerEx : public CPluginManager {
public:
    CPluginManagerEx();
    ~CPluginManagerEx() override;
    CPluginManagerEx(const CPluginManagerEx&) = delete;
    CPluginManagerEx& operator=(const CPluginManagerEx&) = delete;

    // Close with kill on every tool of the class list, in list order: each
    // ends the processes it started and gives back tools it found running.
    // 1 when the list is not empty.
    int CloseAllPlugins() override;
    // Appends a registered tool once; unknown ids and repeats change nothing.
    void AddClassPlugin(int id);
    // Reads "plugins.dat", gives each registered tool (ascending id) the first
    // record with its id, and resets it (which loads its install folder).
    void LoadLocalInfo();
    const std::vector<PluginHeader*>& GetClassPlugins() const { return m_classPlugins; }

    // The manager of this process (the tab container reaches it through
    // this), null when there is none.
    static CPluginManagerEx* GetProcessManager();

private:
    std::vector<PluginHeader*> m_classPlugins;
};
