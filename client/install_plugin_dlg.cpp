/*
 * Carries an item list from the web page to the item dialogs and each reported status back to the
 * page. A page event is handed on through a synchronous message to this same window, parsed into
 * items and run one at a time. Statuses return as script text through the UI-task queue, which
 * finds the dialog by its root handle instead of a pointer. InitWebContainer has to run first,
 * since it sets both that handle and the page pointer; without the page pointer a script is logged
 * and dropped.
 */
#include "client/install_plugin_dlg.h"

#include <cjson/cJSON.h>

#include "browser/browser_events.h"
#include "browser/cef_wnd.h"
#include "common/deploy_settings.h"
#include "common/utf8.h"
#include "platform/curlbase/web_address.h"
#include "platform/glog/glog.h"
#include "platform/soui/app.h"
#include "platform/soui/realwnd.h"

namespace {

const wchar_t kPagePath[] = L"/Init/softwareInstallation";
// The page window in the web container; its address is set at 1039.
const wchar_t kWebPageXml[] =
    L"<realwnd pos=\"1dp,1dp,-1dp,-1dp\" name=\"tavixwindow\" wndclass=\"cefWebPage\" url=\"about:blank\"/>";

// The text of a JavaScript string literal in single quotes: backslash and
// quote escaped, and the two line separators an ES5 engine ends a line at.
std::wstring ScriptLiteralText(const std::wstring& text)
{
    std::wstring out;
    out.reserve(text.size() + 16);
    for (wchar_t c : text) {
        // The page's engine undoes one level of escaping, so the JSON text arrives as cJSON
        // printed it: a quote inside a name, printed as \", leaves here as \\" and is read back as
        // \". Raw line feeds need no case, because cJSON prints control characters as escapes.
        if (c == L'\\' || c == L'\'') {
            out += L'\\';
            out += c;
        } else if (c == 0x2028) {
            out += L"\\u2028";
        } else if (c == 0x2029) {
            out += L"\\u2029";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

CInstallPluginDlg::CInstallPluginDlg() : SOUI::SHostDialog(L"LAYOUT:XML_INSTALLPLUGIN"), m_runItem(RunInstallItemDialog)
{
}

CInstallPluginDlg::~CInstallPluginDlg() = default;

// ---- the page's list and its reports

std::vector<CSoftwareItemInfo> CInstallPluginDlg::ParseSoftwareList(const std::string& json)
{
    std::vector<CSoftwareItemInfo> items;
    // The leading :: picks the free function; without it the call would resolve to this member
    // again. A failed parse may leave items behind, so the list is emptied and a half-read list is
    // never installed.
    if (!::ParseSoftwareList(json, items))
        items.clear();
    return items;
}

std::wstring CInstallPluginDlg::BuildInstallCallbackScript(const CSoftwareItemInfo& item, int status)
{
    if (status < 1 || status > 3)
        status = 0;
    cJSON* root = cJSON_CreateObject();
    // The array belongs to root and the entry to the array, so the single cJSON_Delete below frees
    // the whole tree. The printed text is a separate buffer, copied into payload before it is
    // freed; if printing fails, the script carries an empty string.
    cJSON* list = cJSON_AddArrayToObject(root, "items");
    cJSON* entry = cJSON_CreateObject();
    cJSON_AddItemToArray(list, entry);
    cJSON_AddStringToObject(entry, "name", item.name.c_str());
    cJSON_AddStringToObject(entry, "version", item.version.c_str());
    cJSON_AddNumberToObject(entry, "status", status);
    char* printed = cJSON_PrintUnformatted(root);
    const std::wstring payload = printed ? Utf8ToWide(printed) : std::wstring();
    cJSON_free(printed);
    cJSON_Delete(root);
    return L"window.install_callback('" + ScriptLiteralText(payload) + L"');";
}

void CInstallPluginDlg::OnInstallResult(CSoftwareItemInfo& item, int status)
{
    // Zero until InitWebContainer has run, so an early report is dropped. The task captures this
    // handle's lookup result and the finished script, never `this` or `item`, because either may
    // be gone by the time the UI thread runs it.
    const SOUI::SWND installer = m_rootSwnd;
    if (!installer) {
        GLog::ErrorLogFmt("CInstallPluginDlg::OnInstallResult: the installer is not initialised, status %d dropped",
                          status);
        return;
    }
    SOUI::SApplication* app = SOUI::SApplication::getSingletonPtr();
    std::wstring script = BuildInstallCallbackScript(item, status);
    // The kit looks the element up again on the UI thread: a script for an
    // installer that has gone is dropped there.
    const bool queued = app && app->PostSwndTask(installer, [script](SOUI::SWindow* root) {
        // The lookup gives null once the element has gone, and the cast rejects a root whose
        // container is some other kind of window.
        auto* dlg = root ? dynamic_cast<CInstallPluginDlg*>(root->GetContainer()) : nullptr;
        if (dlg)
            dlg->OnRunJavaScript(script);
    });
    if (!queued)
        GLog::ErrorLogFmt("CInstallPluginDlg::OnInstallResult: status %d not queued", status);
}

void CInstallPluginDlg::OnRunJavaScript(const std::wstring& script)
{
    // Null when InitWebContainer found no page, and again after OnDestroy, so a task that still
    // reaches the dialog late ends here.
    if (!m_webPage) {
        GLog::ErrorLog("CInstallPluginDlg::OnRunJavaScript: no page window, script dropped");
        return;
    }
    m_webPage->ExecuteJavaScript(script.c_str());
}

LRESULT CInstallPluginDlg::OnRunJavaScriptMessage(UINT, WPARAM, LPARAM lParam)
{
    // Scripts come through the UI-task queue only; whatever this message
    // carries is neither read nor freed.
    GLog::ErrorLogFmt("CInstallPluginDlg::OnRunJavaScript: a message carries no script, dropped (lParam=%p)",
                      reinterpret_cast<void*>(lParam));
    return 0;
}

// ---- start-up and the page

BOOL CInstallPluginDlg::OnInitDialog(HWND, LPARAM)
{
    GLog::InfoLog("CInstallPluginDlg::OnInitDialog");
    InitWebContainer();
    return 0;
}

void CInstallPluginDlg::InitWebContainer()
{
    m_rootSwnd = GetRoot()->GetSwnd();
    m_webContainer = FindChildByName(L"webcontainer");
    // A failure at any step passes null down to the next one, so the one test of m_webPage below
    // covers a missing container, a failed creation and an element of another type.
    SOUI::SWindow* element = m_webContainer ? m_webContainer->CreateChildren(kWebPageXml) : nullptr;
    m_webElement = dynamic_cast<SOUI::SRealWnd*>(element);
    m_webPage = m_webElement ? static_cast<TAVIX::CefWnd*>(m_webElement->GetData()) : nullptr;
    if (!m_webPage) {
        GLog::ErrorLog("CInstallPluginDlg::InitWebContainer: no page window in webcontainer");
        return;
    }
    m_webPage->SetHostHwnd(m_hWnd);
    m_webPage->GetEventSet()->subscribeEvent(TAVIX::EventWebViewNotify::EventID,
                                             [this](SOUI::EventArgs* event) { return OnWebViewNotify(event); });
    m_webElement->SetVisible(TRUE, TRUE);
    // Posted, not called, so the address is loaded from the message loop after initialisation has
    // returned.
    PostMessage(UM_INSTALL_INITPAGE);
}

std::wstring CInstallPluginDlg::InstallPageUrl()
{
    const std::string base = CDeploySettings::GetInstance().GetText("classroom", "web_api_base");
    CWebAddress address;
    if (!ParseWebAddress(base, address) || address.host.empty())
        return std::wstring();
    // The web API's host over https whatever scheme the setting names; a
    // port written for plain http stays.
    std::string authority = address.host;
    // The default port is judged by the scheme as written: port 80 after http is dropped, so the
    // https address uses 443, while 8080 after http or 80 after https is kept. Port 0 counts as
    // none given.
    const long defaultPort = address.scheme == "https" ? 443 : 80;
    if (address.port != 0 && address.port != defaultPort)
        authority += ":" + std::to_string(address.port);
    return L"https://" + Utf8ToWide(authority.c_str()) + kPagePath;
}

LRESULT CInstallPluginDlg::OnInitPage(UINT, WPARAM, LPARAM)
{
    if (!m_webPage)
        return 0;
    const std::wstring url = InstallPageUrl();
    if (url.empty()) {
        GLog::ErrorLog("CInstallPluginDlg::OnInitPage: [classroom] web_api_base names no host, no page");
        return 0;
    }
    m_webPage->LoadUrl(url.c_str());
    return 0;
}

bool CInstallPluginDlg::OnWebViewNotify(SOUI::EventArgs* event)
{
    if (!event || event->GetID() != TAVIX::EventWebViewNotify::EventID)
        return false;
    auto* notify = static_cast<TAVIX::EventWebViewNotify*>(event);
    if (notify->name == L"installplugin") {
        // SendMessage returns only when the handler is done, so this local outlives its use. The
        // handler runs the whole list, including the modal loops of the item dialogs, before
        // control comes back here.
        const std::wstring argument(notify->arg.c_str(), static_cast<size_t>(notify->arg.GetLength()));
        m_sentArgument = &argument;
        SendMessage(UM_INSTALL_WEBCALL, 0, reinterpret_cast<LPARAM>(&argument));
        // Cleared here as well, in case the message was not handled and the argument never taken;
        // otherwise a dangling address would stay behind.
        m_sentArgument = nullptr;
    }
    // Every web view notification is marked handled, including those with a name this dialog does
    // not act on.
    event->handled = 1;
    return true;
}

// ---- installing

LRESULT CInstallPluginDlg::OnWebCallInstallPlugin(UINT, WPARAM, LPARAM lParam)
{
    if (!m_sentArgument || lParam != reinterpret_cast<LPARAM>(m_sentArgument)) {
        GLog::ErrorLogFmt("CInstallPluginDlg::OnWebCallInstallPlugin: not sent by this dialog, dropped (lParam=%p)",
                          reinterpret_cast<void*>(lParam));
        return 0;
    }
    // Copied before the pointer is cleared. Clearing it before the item dialogs start also lets a
    // nested page call set its own argument without disturbing this one.
    const std::string argument = WideToUtf8(m_sentArgument->c_str());
    m_sentArgument = nullptr;  // taken once
    GLog::InfoLog("CInstallPluginDlg::OnWebCallInstallPlugin");
    GLog::InfoLog(argument.c_str());
    if (m_installing) {
        // The item dialogs' loops let further page calls through; a second
        // list would run over the same download names.
        GLog::ErrorLog("CInstallPluginDlg::OnWebCallInstallPlugin: a list is being installed, this call is ignored");
        return 0;
    }
    _InstallItems(ParseSoftwareList(argument));
    return 0;
}

void CInstallPluginDlg::_InstallItems(const std::vector<CSoftwareItemInfo>& items)
{
    m_installing = true;
    // Resets the flag on every way out, an exception included; a flag left set would make each
    // later page call be ignored.
    struct SDone {
        bool& flag;
        ~SDone() { flag = false; }
    } done{m_installing};
    for (const CSoftwareItemInfo& listed : items) {
        // A copy, because OnInstallResult takes a reference that is not const while the list is
        // const.
        CSoftwareItemInfo item = listed;
        INT_PTR result = kItemResultSuccess;
        // An item of type kItemNone opens no dialog and keeps the preset success, so it is
        // reported as status 2 and the list goes on.
        if (item.type != kItemNone && m_runItem)
            result = m_runItem(m_hWnd, item, this);
        // Dialog results become page statuses: 1 gives 2, 7 gives 3, and anything else, such as a
        // cancelled dialog, gives 0.
        const int status = result == kItemResultSuccess ? 2 : result == kItemResultFailed ? 3 : 0;
        GLog::InfoLogFmt("CInstallPluginDlg::OnWebCallInstallPlugin: item of type %d ended, result=%d status=%d",
                         item.type, static_cast<int>(result), status);
        if (item.syncinstall)
            OnInstallResult(item, status);
        // Comes after the report, so the page still hears of the item that ended the list; the
        // items after it are neither run nor reported.
        if (result != kItemResultSuccess)
            break;
    }
}

void CInstallPluginDlg::OnDestroy()
{
    // Leaves the message unhandled so that the chained SHostDialog map still gets its own
    // WM_DESTROY.
    SetMsgHandled(FALSE);
    m_webPage = nullptr;
    m_webElement = nullptr;
    m_webContainer = nullptr;
}
