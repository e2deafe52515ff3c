// Hubvane's application controller: it creates and owns the program's
// long-lived objects (login logic, web request and its response runner, the
// transfer facades, data centre, UI logic, plug-in manager) and hands them
// out through getters. It registers itself as the web API's host while it
// lives (the request engine and runner are its own; Hubvane's requests carry
// no cookie).
//
// Created, initialised, exited and deleted on the UI thread; the getters are
// read without a lock from every thread, since the members do not change
// between `Init` and the destructor.
#pragma once

#include <memory>

class CLoginLogic;
class CLogicDownloader;
class CLogicUploader;
class CWebRequest;
class CWebResponseRunner;
class CDataCenter;
class CUILogic;
class CPluginManagerEx;
class IWebApiHost;

class SControlCenter {
public:
    // Returns the existing controller, or builds one, makes it visible to
    // `GetInstance` and only then runs `Init`.
    static SControlCenter* CreateInstance();
    static SControlCenter* GetInstance();
    static void DeleteInstance();

    // Creates each object that is still missing (data centre, web request,
    // response runner, downloader, uploader, login logic, UI logic, plug-in
    // manager), registers the web API host, loads the installed plug-in list
    // and initialises the login logic. Always true.
    bool Init();
    // Quitting: waiting transfers are cancelled and the class's tools closed.
    void Exit();
    bool IsQuitting() const { return m_quitting; }

    CLoginLogic* GetLoginLogic() const { return m_loginLogic; }
    CWebRequest* GetWebRequest() const { return m_webRequest; }
    CWebResponseRunner* GetWebResponseRunner() const { return m_webResponseRunner; }
    CLogicDownloader* GetDownloader() const { return m_downloader; }
    CLogicUploader* GetUploader() const { return m_uploader; }
    CDataCenter* GetDataCenter() const { return m_dataCenter; }
    CUILogic* GetUILogic() const { return m_uiLogic; }
    CPluginManagerEx* GetPluginManager() const { return m_pluginManager; }

private:
    // Tests build a controller with some members of their own.
    friend class SControlCenterTestAccess;

    SControlCenter();
    ~SControlCenter();
    SControlCenter(const SControlCenter&) = delete;
    SControlCenter& operator=(const SControlCenter&) = delete;

    CLoginLogic* m_loginLogic = nullptr;
    CWebRequest* m_webRequest = nullptr;
    CWebResponseRunner* m_webResponseRunner = nullptr;
    CLogicDownloader* m_downloader = nullptr;
    CLogicUploader* m_uploader = nullptr;
    CDataCenter* m_dataCenter = nullptr;
    CUILogic* m_uiLogic = nullptr;
    CPluginManagerEx* m_pluginManager = nullptr;
    bool m_quitting = false;
    std::shared_ptr<IWebApiHost> m_webApiHost;
};
