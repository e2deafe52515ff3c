// Hubvane's data centre: the client's descriptive texts (machine, version,
// operating system; the login texts stay empty), the home page address and
// the update offer of the client web API, the page list, and the last texts
// the lesson page handed over for a class (live information) and for the
// pages window (pages text).
//
// No lock of its own: after start-up only the UI thread writes it (the
// machine-information run stores once, before the UI thread reads, under the
// login logic's lock).
#pragma once

#include <string>

#include "plugins/plugin_page_info.h"
#include "webapi/data_base.h"

// The client web API's update offer, copied whole.
struct AppUpdateInfo {
    int updateType = 0;  // 1 offered, 2 forced
    int updateStatus = 0;  // above 0: an update is offered
    std::wstring version;
    std::wstring updateTip;
    std::wstring url;
    std::wstring MD5;
};

class CDataCenter : public CDataBase {
public:
    CDataCenter() = default;
    ~CDataCenter() override = default;

    void SetHomeUrl(const std::wstring& url) { m_homeUrl = url; }
    std::wstring GetHomeUrl() const { return m_homeUrl; }
    void SetUpdateInfo(const AppUpdateInfo& info) { m_updateInfo = info; }
    const AppUpdateInfo& GetUpdateInfo() const { return m_updateInfo; }
    void SetPagesText(const std::wstring& text) { m_pagesText = text; }
    std::wstring GetPagesText() const { return m_pagesText; }
    void SetLiveInfo(const std::wstring& text) { m_liveInfo = text; }
    std::wstring GetLiveInfo() const { return m_liveInfo; }
    CPluginPageInfoMgr& GetPageInfoMgr() { return m_pageInfoMgr; }

private:
    std::wstring m_homeUrl;
    AppUpdateInfo m_updateInfo;
    CPluginPageInfoMgr m_pageInfoMgr;
    std::wstring m_pagesText;
    std::wstring m_liveInfo;
};
