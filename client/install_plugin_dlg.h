// The software installer: a modal dialog ("LAYOUT:XML_INSTALLPLUGIN") that
// shows the provider's software-installation page in "webcontainer". The page
// hands over its item list through the bridge call "installplugin"; the items
// are installed one after another, each in its own modal item dialog, and the
// page hears of each item's state through window.install_callback.
//
// Messages carrying addresses are never trusted: 1040 is acted on only with
// the argument that this dialog's own page-event handler is sending at that
// moment, and the page's scripts travel through the UI-task queue, never in a
// message, so 1038 runs nothing. One list is installed at a time: an
// "installplugin" call while a list is running is logged and ignored.
//
// UI thread only, except OnInstallResult, which any thread may call.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "client/install_item.h"
#include "client/software_item.h"
#include "platform/soui/host_wnd.h"

namespace TAVIX {
class CefWnd;
}
namespace SOUI {
class SRealWnd;
}

const UINT UM_INSTALL_RUNJS = WM_USER + 14;  // 1038: no script travels in it; logged and dropped
const UINT UM_INSTALL_INITPAGE = WM_USER + 15;  // 1039: load the installation page
const UINT UM_INSTALL_WEBCALL = WM_USER + 16;  // 1040: lParam the argument of the page-event handler's own send

class CInstallPluginDlg : public SOUI::SHostDialog, public IInstallPluginCallback {
public:
    // The result when "btn_close" ends the dialog.
    enum : INT_PTR { kResultClosed = 8 };
    // Installs one item modally over `parent` and returns the item dialog's
    // result (1 success, 7 failure, anything else cancelled).
    typedef std::function<INT_PTR(HWND parent, const CSoftwareItemInfo& item, IInstallPluginCallback* callback)>
        ItemRunner;

    CInstallPluginDlg();
    ~CInstallPluginDlg() override;

    // Replaces the item dialogs (RunInstallItemDialog) for tests.
    void SetItemRunner(ItemRunner runner) { m_runItem = std::move(runner); }

    // The page's item list (UTF-8 JSON); empty when the text is not JSON or
    // has no "items".
    static std::vector<CSoftwareItemInfo> ParseSoftwareList(const std::string& json);
    // The script that hands one item's status to the page:
    // window.install_callback('<{"items":[{"name":..,"version":..,"status":n}]}>');
    // statuses other than 1, 2 and 3 become 0.
    static std::wstring BuildInstallCallbackScript(const CSoftwareItemInfo& item, int status);
    // "https://<host[:port] of [classroom] web_api_base>/Init/softwareInstallation";
    // empty when the setting has no host.
    static std::wstring InstallPageUrl();

    // IInstallPluginCallback: queues the status's script for the page on the
    // UI thread. Any thread; touches no window state.
    void OnInstallResult(CSoftwareItemInfo& item, int status) override;

    TAVIX::CefWnd* GetWebPage() const { return m_webPage; }
    // True while a list is being installed.
    bool IsInstalling() const { return m_installing; }

    BEGIN_MSG_MAP_EX(CInstallPluginDlg)
    MSG_WM_INITDIALOG(OnInitDialog)
    MSG_WM_DESTROY(OnDestroy)
    MESSAGE_HANDLER_EX(UM_INSTALL_RUNJS, OnRunJavaScriptMessage)
    MESSAGE_HANDLER_EX(UM_INSTALL_INITPAGE, OnInitPage)
    MESSAGE_HANDLER_EX(UM_INSTALL_WEBCALL, OnWebCallInstallPlugin)
    CHAIN_MSG_MAP(SOUI::SHostDialog)
    END_MSG_MAP()

    EVENT_MAP_BEGIN()
    EVENT_NAME_COMMAND(L"btn_close", OnBtnClose)
    EVENT_MAP_END()

protected:
    BOOL OnInitDialog(HWND focus, LPARAM lParam);
    void OnDestroy();
    void InitWebContainer();
    LRESULT OnInitPage(UINT msg, WPARAM wParam, LPARAM lParam);
    bool OnWebViewNotify(SOUI::EventArgs* event);
    LRESULT OnWebCallInstallPlugin(UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT OnRunJavaScriptMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    // Runs a queued script in the page's main frame (from the UI-task queue).
    void OnRunJavaScript(const std::wstring& script);
    void OnBtnClose() { EndDialog(kResultClosed); }

private:
    // Installs the items in order until one does not succeed.
    void _InstallItems(const std::vector<CSoftwareItemInfo>& items);

    SOUI::SWindow* m_webContainer = nullptr;
    SOUI::SRealWnd* m_webElement = nullptr;
    TAVIX::CefWnd* m_webPage = nullptr;
    // The root element's handle, set once at initialisation: the queued
    // scripts find this dialog through it, and only while it exists.
    std::atomic<SOUI::SWND> m_rootSwnd{0};
    // The argument on its way through the page-event handler's own send.
    const std::wstring* m_sentArgument = nullptr;
    bool m_installing = false;
    ItemRunner m_runItem;
};
