/*
 * Builds the browser-backed tab pages and the factory that makes them. CreateWebPage creates an
 * element in the container, or re-aims an existing page when one is passed in. After that,
 * Activate drives showing and hiding, with nearly every browser call going through GetBrowser,
 * which may return null. Two flags decide what a showing does: the browser's load state suppresses
 * a second load, and m_reloadOnShow overrides that. Pop-up pages keep no window between calls.
 */
#include "plugins/web_pages.h"

#include "browser/cef_wnd.h"
#include "browser/popup_web_wnd.h"
#include "common/string_utils.h"
#include "platform/glog/glog.h"
#include "platform/soui/realwnd.h"

namespace TAVIX {

const wchar_t kHideCurrentWebPageScript[] = L"ListenClientCmd('{\"msg\":\"ClientHideCurrentWebPage\", \"data\":{}}')";

// ---- show type 0

SCefPluginWrap::SCefPluginWrap(SOUI::SWindow* realWnd, const std::wstring& url, int isDefault)
    : m_realWnd(realWnd ? realWnd->GetSwnd() : 0), m_isDefault(isDefault), m_url(url)
{
}

SOUI::SWindow* SCefPluginWrap::GetRealWnd() const { return SOUI::SWindowMgr::GetWindow(m_realWnd); }

CefWnd* SCefPluginWrap::GetBrowser() const
{
    // The cast yields null both for a missing element and for one of another type, so this one
    // test covers both before the data is read.
    auto* element = dynamic_cast<SOUI::SRealWnd*>(GetRealWnd());
    return element && !element->IsDestroyed() ? static_cast<CefWnd*>(element->GetData()) : nullptr;
}

int SCefPluginWrap::Activate(bool show)
{
    SOUI::SWindow* element = GetRealWnd();
    CefWnd* browser = GetBrowser();
    if (!element || !browser)
        return 1;
    if (show) {
        element->SetVisible(TRUE, TRUE);
        browser->OnSetFocus(nullptr);
        // m_reloadOnShow is never cleared, so once a page has been reused each later showing loads
        // again.
        LoadUrl(m_reloadOnShow != 0);
        return 1;
    }
    if (!element->IsVisible(FALSE))
        return 1;
    // The script goes out before the focus and visibility change. The visibility test above keeps
    // a second hide in a row from sending it again.
    browser->ExecuteJavaScript(kHideCurrentWebPageScript);
    browser->OnKillFocus(nullptr);
    element->SetVisible(FALSE, TRUE);
    return 1;
}

void SCefPluginWrap::StartPlugins()
{
    if (m_isDefault)
        LoadUrl(false);
}

void SCefPluginWrap::Reload()
{
    // Skips LoadUrl and its load-state test, so a page that is already loaded is loaded again.
    if (CefWnd* browser = GetBrowser())
        browser->LoadUrl(m_url.c_str());
}

void SCefPluginWrap::ExecuteJs(const wchar_t* script)
{
    if (CefWnd* browser = GetBrowser())
        browser->ExecuteJavaScript(script ? script : L"");
}

HWND SCefPluginWrap::GetHostHwnd()
{
    CefWnd* browser = GetBrowser();
    return browser ? browser->m_hWnd : nullptr;
}

void SCefPluginWrap::LoadUrl(bool force)
{
    CefWnd* browser = GetBrowser();
    // With a nonzero load state, LoadUrl(false) returns here while LoadUrl(true) goes on to load.
    if (!browser || (browser->GetLoadState() && !force))
        return;
    if (m_url.empty())
        return;  // a refused or missing address: nothing to load
    browser->LoadUrl(m_url.c_str());
}

void SCefPluginWrap::Reuse(const std::wstring& url, int isDefault)
{
    // Nothing loads yet. A page showing A and reused for B keeps A until the next Activate(true),
    // which forces B in.
    m_reloadOnShow = 1;
    m_url = url;
    m_isDefault = isDefault;
}

// ---- show type 5

SCefAndPluginOnePageWrap::SCefAndPluginOnePageWrap(SOUI::SWindow* realWnd, const std::wstring& url, int isDefault,
                                                   PluginHeader* tool)
    : SCefPluginWrap(realWnd, url, isDefault), m_tool(tool)
{
}

SCefAndPluginOnePageWrap::~SCefAndPluginOnePageWrap()
{
    // Stops only a tool this page started; the tool must outlive the page.
    if (m_tool && m_started)
        m_tool->Stop();
}

void SCefAndPluginOnePageWrap::StartPluginOnce()
{
    // Both the factory and every Activate call get here; the flag lets only the first start the
    // tool.
    if (m_started || !m_tool)
        return;
    PluginHostInfo host;  // no arguments, no host window
    m_tool->Start(host, this);
    m_started = 1;
}

int SCefAndPluginOnePageWrap::Activate(bool show)
{
    StartPluginOnce();
    return SCefPluginWrap::Activate(show);
}

// ---- show type 1

int SCefPopupPluginWrap::Activate(bool show)
{
    if (!show || !m_owner)
        return 1;
    // Released by itself after its final message (self-closing): closing it
    // destroys its window and the page's browser with it.
    auto* popup = new PopupWebWnd;
    popup->SetUrl(m_url.c_str());
    popup->SetOwnerHwnd(m_owner);
    popup->SetSelfClosing(true);
    if (!popup->Create(m_owner, WS_POPUP, 0, CW_USEDEFAULT, CW_USEDEFAULT, 0, 0)) {
        GLog::ErrorLogFmt("SCefPopupPluginWrap::Activate: pop-up not created, url=%s",
                          WideToUtf8(m_url.c_str()).c_str());
        // Without a window there is no final message to trigger the self-release, so the object is
        // released by hand.
        popup->Release();
        return 1;
    }
    // SendMessage returns only after the message is handled, so that handling is finished before
    // the window appears.
    popup->SendMessage(WM_INITDIALOG);
    popup->ShowWindow(SW_SHOW);
    return 1;
}

// ---- factory

CPluginTabPage* CBrowserPageFactory::CreateWebPage(SOUI::SWindow* containerWnd, const PluginPageRecord& record,
                                                   CPluginTabPage* sameWebId, PluginHeader* tool)
{
    // A show type 5 page matches too, being derived from this class. The caller gets back the
    // pointer it passed in, so two records may share one page, which must be deleted only once.
    if (auto* same = dynamic_cast<SCefPluginWrap*>(sameWebId)) {
        same->Reuse(record.url, record.isDefault);
        return same;
    }
    auto* element = dynamic_cast<SOUI::SRealWnd*>(
        containerWnd->CreateChildren(L"<realwnd pos=\"0, 0, -0, -0\" wndclass=\"cefWebPage\" />"));
    if (!element || !element->GetData()) {
        GLog::ErrorLogFmt("CBrowserPageFactory::CreateWebPage: no browser page made, index=%d webId=%d", record.index,
                          record.webId);
        // Removes an element that came up without a browser, so no empty child stays in the
        // container.
        if (element)
            containerWnd->DestroyChild(element);
        return nullptr;
    }
    if (record.showType == 5) {
        auto* page = new SCefAndPluginOnePageWrap(element, record.url, record.isDefault, tool);
        page->StartPluginOnce();
        return page;
    }
    return new SCefPluginWrap(element, record.url, record.isDefault);
}

CPluginTabPage* CBrowserPageFactory::CreatePopupPage(HWND owner, const std::wstring& url)
{
    return new SCefPopupPluginWrap(owner, url);
}

void InstallBrowserPages()
{
    // The static object lives until the process ends, so the registered pointer stays valid, and a
    // repeated call passes the same one.
    static CBrowserPageFactory factory;
    SetWebPageFactory(&factory);
}

}  // namespace TAVIX
