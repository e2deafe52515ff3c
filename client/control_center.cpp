#include "client/control_center.h"

#include <string>

#include "client/data_center.h"
#include "client/login_logic.h"
#include "client/ui_logic.h"
#include "client/web_request.h"
#include "common/net/downloader.h"
#include "common/net/uploader.h"
#include "platform/glog/glog.h"
#include "plugins/plugin_manager.h"
#include "webapi/web_api_host.h"

namespace {

SControlCenter* g_instance = nullptr;

// What the web API core asks of Hubvane: the controller's engine and runner
// while it lives; no request carries a cookie.
class CHubvaneWebApiHost : public IWebApiHost {
public:
    NSNET::IUploader* GetUploader() override
    {
        SControlCenter* center = SControlCenter::GetInstance();
        return center ? center->GetUploader() : nullptr;
    }
    CWebResponseRunner* GetWebResponseRunner() override
    {
        SControlCenter* center = SControlCenter::GetInstance();
        return center ? center->GetWebResponseRunner() : nullptr;
    }
    std::string GetRequestCookie() override { return std::string(); }
};

}  // namespace

SControlCenter* SControlCenter::CreateInstance()
{
    if (g_instance)
        return g_instance;
    g_instance = new SControlCenter();
    g_instance->Init();
    return g_instance;
}

SControlCenter* SControlCenter::GetInstance() { return g_instance; }

void SControlCenter::DeleteInstance()
{
    if (!g_instance)
        return;
    SControlCenter* center = g_instance;
    delete center;
    g_instance = nullptr;
}

SControlCenter::SControlCenter() = default;

bool SControlCenter::Init()
{
    // The data centre comes first: the login logic reads it at once.
    if (!m_dataCenter)
        m_dataCenter = new CDataCenter();
    if (!m_webRequest)
        m_webRequest = new CWebRequest();
    if (!m_webResponseRunner)
        m_webResponseRunner = new CWebResponseRunner();
    if (!m_downloader)
        m_downloader = new CLogicDownloader();
    if (!m_uploader)
        m_uploader = new CLogicUploader();
    if (!m_loginLogic)
        m_loginLogic = new CLoginLogic();
    if (!m_uiLogic)
        m_uiLogic = new CUILogic();
    if (!m_pluginManager)
        m_pluginManager = new CPluginManagerEx();
    if (!m_webApiHost) {
        m_webApiHost = std::make_shared<CHubvaneWebApiHost>();
        SetWebApiHost(m_webApiHost);
    }
    m_pluginManager->LoadLocalInfo();
    m_loginLogic->Init();
    return true;
}

void SControlCenter::Exit()
{
    m_quitting = true;
    if (m_downloader)
        m_downloader->CancelWaiting();
    if (m_uploader)
        m_uploader->CancelWaiting();
    if (m_pluginManager)
        m_pluginManager->CloseAllPlugins();
    GLog::InfoLog("SControlCenter::Exit");
}

SControlCenter::~SControlCenter()
{
    // The host goes first, so no other thread reaches objects being deleted
    // through it.
    if (m_webApiHost) {
        SetWebApiHost(nullptr);
        m_webApiHost.reset();
    }
    // The uploader goes before the web request: its workers may still call
    // the request's notify interface until it is gone.
    delete m_loginLogic;
    m_loginLogic = nullptr;
    delete m_downloader;
    m_downloader = nullptr;
    delete m_uploader;
    m_uploader = nullptr;
    delete m_webRequest;
    m_webRequest = nullptr;
    delete m_webResponseRunner;
    m_webResponseRunner = nullptr;
    delete m_dataCenter;
    m_dataCenter = nullptr;
    delete m_uiLogic;
    m_uiLogic = nullptr;
    delete m_pluginManager;
    m_pluginManager = nullptr;
}
