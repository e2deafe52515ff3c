// Roomvane's data centre: the texts that describe this client and its login
// as Hubvane passed them on the command line (the common part, shared with the
// web API), the class's raw parameters (liveInfo), the class's plug-in pages
// and the target size of screen sharing. Filled once on the UI thread at
// start-up, read without a lock from every thread afterwards.
#pragma once

#include <string>

#include "plugins/plugin_page_info.h"
#include "webapi/data_base.h"

class CDataCenter : public CDataBase {
public:
    CDataCenter() = default;
    ~CDataCenter() override = default;

    // The URL-decoded liveInfo JSON text.
    void SetLiveInfo(const std::wstring& text) { m_liveInfo = text; }
    std::wstring GetLiveInfo() const { return m_liveInfo; }
    int GetShareScreenWidth() const { return m_shareScreenWidth; }
    int GetShareScreenHeight() const { return m_shareScreenHeight; }
    // The class's plug-in pages; UI thread only.
    CPluginPageInfoMgr* GetPluginPageInfoMgr() { return &m_pluginPages; }

private:
    int m_shareScreenWidth = 1280;
    int m_shareScreenHeight = 720;
    std::wstring m_liveInfo;
    CPluginPageInfoMgr m_pluginPages;
};
