/*
 * Turns page-list records into tab pages and manages their lifetime and switching. CreatePage
 * picks a maker by show type, and AddPage then files the result under its tab id and remembers its
 * element handle. Later calls go to the current page or, for starting and for the owned window, to
 * every live page once. One page can stand under several tab ids, and a page that is a kit element
 * can vanish with its tree, so loops over the pages skip repeats and ask IsPageAlive before
 * following a pointer. StopPlugins ends it all and can run twice, on element destruction and again
 * in the destructor.
 */
#include "plugins/tab_pages.h"

#include <shellapi.h>

#include <cwchar>

#include "common/deploy_settings.h"
#include "common/string_utils.h"
#include "common/system_utils.h"
#include "platform/glog/glog.h"
#include "platform/soui/app.h"
#include "plugins/plugin_manager.h"
#include "plugins/plugin_wrap_wnd.h"

namespace TAVIX {

namespace {

// Not owned: replacing the factory deletes nothing, so whoever installed it must keep it alive
// while pages are being made.
IWebPageFactory* g_webPageFactory = nullptr;
SThirdAppPluginWrap::ShellOpenFunc g_shellOpen = nullptr;

HINSTANCE ShellOpen(LPCWSTR file)
{
    SThirdAppPluginWrap::ShellOpenFunc open = g_shellOpen ? g_shellOpen : &::ShellExecuteW;
    return open(nullptr, L"open", file, nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace

std::wstring CheckedPageUrl(const std::wstring& url, const char* who)
{
    // An empty url passes without a log entry. A refused one also comes back empty, so callers
    // carry on with a blank url rather than without a page.
    if (url.empty() || CDefaultBrowser::IsWebUrl(url))
        return url;
    GLog::ErrorLogFmt("%s: url refused (only http and https), url=%s", who, WideToUtf8(url.c_str()).c_str());
    return std::wstring();
}

IWebPageFactory* SetWebPageFactory(IWebPageFactory* factory)
{
    IWebPageFactory* former = g_webPageFactory;
    g_webPageFactory = factory;
    return former;
}

IWebPageFactory* GetWebPageFactory() { return g_webPageFactory; }

// ---- show type 2

int SBrowserPluginWrap::Activate(bool show)
{
    // A failed opening leaves the flag at 0, so the next showing tries again. The result is 1
    // either way, and the tab counts as active even when no browser opened.
    if (show && !m_opened)
        m_opened = CDefaultBrowser().OpenUrl(m_url) ? 1 : 0;
    return 1;
}

// ---- show type 4

SThirdAppPluginWrap::SThirdAppPluginWrap(const std::wstring& application) : m_application(application)
{
    // The url test comes first because the program-name test refuses the colon and slashes of a
    // url. The kind is settled here once; a later change of the allowlist does not affect this
    // page.
    if (CDefaultBrowser::IsWebUrl(application)) {
        m_kind = kWebUrl;
    } else if (IsAllowedApplication(application)) {
        m_kind = kProgram;
    } else {
        m_kind = kRefused;
        GLog::ErrorLogFmt("SThirdAppPluginWrap::SThirdAppPluginWrap: application refused (not an allowed program "
                          "name or web url), appName=%s",
                          WideToUtf8(application.c_str()).c_str());
    }
}

int SThirdAppPluginWrap::Activate(bool show)
{
    if (!show || m_launched)
        return 1;
    // ShellExecuteW reports success with a value above 32. A result of 2, file not found, leaves
    // the flag at 0 and the next showing tries again; a refused page does nothing here.
    if (m_kind == kWebUrl)
        m_launched = CDefaultBrowser().OpenUrl(m_application) ? 1 : 0;
    else if (m_kind == kProgram)
        m_launched = reinterpret_cast<INT_PTR>(ShellOpen(m_application.c_str())) > 32 ? 1 : 0;
    return 1;
}

SThirdAppPluginWrap::ShellOpenFunc SThirdAppPluginWrap::SetShellOpenForTest(ShellOpenFunc open)
{
    ShellOpenFunc former = g_shellOpen;
    g_shellOpen = open;
    return former;
}

bool SThirdAppPluginWrap::IsBareProgramName(const std::wstring& name)
{
    if (name.empty() || name.size() >= MAX_PATH || name.find(L"..") != std::wstring::npos)
        return false;
    // Control characters are tested first; this also keeps a null character away from wcschr,
    // which would match it with the end of the list. The colon rules out drives and schemes, so
    // "C:a.exe" fails while "a.exe" passes.
    for (wchar_t c : name) {
        if (c < 0x20 || wcschr(L"\\/:*?\"<>|", c))
            return false;
    }
    // the system drops trailing blanks and dots, so "a.exe." would open "a.exe"
    const wchar_t last = name.back();
    return last != L' ' && last != L'.' && name.front() != L' ';
}

bool SThirdAppPluginWrap::IsAllowedApplication(const std::wstring& name)
{
    // Checked before the list is read, so an allowlist entry that contains a folder can never
    // match. Entries are compared as whole names: "Tool.exe" matches "tool.exe", but "tool" does
    // not.
    if (!IsBareProgramName(name))
        return false;
    for (const std::string& allowed : CDeploySettings::GetInstance().GetTextList("plugins", "shell_apps")) {
        if (_wcsicmp(Utf8ToWide(allowed.c_str()).c_str(), name.c_str()) == 0)
            return true;
    }
    return false;
}

// ---- page container

SPluginPageContainer::~SPluginPageContainer() { StopPlugins(); }

CPluginTabPage* SPluginPageContainer::CreatePage(const PluginPageRecord& record, bool activate, const RECT*)
{
    if (!m_containerWnd || !m_pluginManager) {
        GLog::ErrorLogFmt("SPluginPageContainer::CreatePage: no container window or plug-in manager, index=%d",
                          record.index);
        return nullptr;
    }
    CPluginTabPage* page = nullptr;
    switch (record.showType) {
    case 0:
        page = CreateWebPage(record, nullptr);
        break;
    case 1: {
        HWND owner = m_containerWnd->GetContainer() ? m_containerWnd->GetContainer()->GetHostHwnd() : nullptr;
        if (!g_webPageFactory)
            GLog::ErrorLogFmt("SPluginPageContainer::CreatePage: no web page factory, showType=1 index=%d",
                              record.index);
        else
            page = g_webPageFactory->CreatePopupPage(owner,
                                                     CheckedPageUrl(record.url, "SPluginPageContainer::CreatePage"));
        break;
    }
    case 2:
        page = new SBrowserPluginWrap(record.url);
        break;
    case 3:
        page = CreatePluginWrapWnd(record);
        break;
    case 4:
        page = new SThirdAppPluginWrap(record.appName);
        break;
    case 5:
        page = CreateWebPage(record, m_pluginManager->FindPlugin(record.pCode));
        break;
    default:
        GLog::InfoLogFmt("SPluginPageContainer::CreatePage: unknown show type, showType=%d index=%d", record.showType,
                         record.index);
        break;
    }
    if (!page)
        return nullptr;
    AddPage(record.index, page, activate, record.isDefault != 0);
    // AddPage stores which tab is the default, but Activate goes there only once this flag is set.
    // With several default records the last one added wins.
    if (record.isDefault)
        m_hasDefault = 1;
    return page;
}

CPluginTabPage* SPluginPageContainer::CreateWebPage(const PluginPageRecord& record, PluginHeader* tool)
{
    if (!g_webPageFactory) {
        GLog::ErrorLogFmt("SPluginPageContainer::CreateWebPage: no web page factory, showType=%d index=%d",
                          record.showType, record.index);
        return nullptr;
    }
    PluginPageRecord checked = record;
    checked.url = CheckedPageUrl(record.url, "SPluginPageContainer::CreateWebPage");
    // Only positive web ids are shared. If records 1 and 4 both have web id 7 and the factory
    // reuses the page, that one page stands under tab ids 1 and 4 and its own id becomes 4.
    CPluginTabPage* sameWebId = record.webId > 0 ? FindPageByWebId(record.webId) : nullptr;
    CPluginTabPage* page = g_webPageFactory->CreateWebPage(m_containerWnd, checked, sameWebId, tool);
    if (page && record.webId > 0)
        m_pagesByWebId[record.webId] = page;
    return page;
}

CPluginTabPage* SPluginPageContainer::CreatePluginWrapWnd(const PluginPageRecord& record)
{
    PluginHeader* tool = m_pluginManager->FindPlugin(record.pCode);
    if (!tool) {
        GLog::ErrorLogFmt("SPluginPageContainer::CreatePluginWrapWnd: no tool, pCode=%d index=%d", record.pCode,
                          record.index);
        return nullptr;
    }
    // The tool pointer travels to the new element as hexadecimal text in its data attribute, in a
    // 64-bit format so that no address is cut short.
    SOUI::SStringW xml;
    xml.Format(L"<pluginWrapWnd pos=\"0, 0, -0, -0\" data=\"0x%llX\" />",
               static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(tool)));
    auto* wrap = dynamic_cast<SPluginWrapWnd*>(m_containerWnd->CreateChildren(xml));
    if (!wrap) {
        GLog::ErrorLogFmt("SPluginPageContainer::CreatePluginWrapWnd: element not created, pCode=%d", record.pCode);
        return nullptr;
    }
    return wrap;
}

void SPluginPageContainer::AddPage(int tabId, CPluginTabPage* page, bool activate, bool isDefault)
{
    if (!page)
        return;
    AddItem(tabId, page);
    // The handle is taken while the page surely exists; IsPageAlive can later look it up without
    // touching the page.
    auto* element = dynamic_cast<SOUI::SWindow*>(page);
    m_addedPages.emplace(page, element ? element->GetSwnd() : 0);
    if (activate)
        SetCurSel(tabId);
    else
        page->SetActive(false);
    // Serves pages added after SetOwnedWnd was called. A page that was attached when activated
    // above gives back its old window and attaches this one.
    if (m_ownedWnd)
        page->SetOwnedWnd(m_ownedWnd);
    if (isDefault)
        m_defaultIndex = tabId;
}

CPluginTabPage* SPluginPageContainer::FindPageByWebId(int webId) const
{
    auto it = m_pagesByWebId.find(webId);
    return it == m_pagesByWebId.end() ? nullptr : it->second;
}

void SPluginPageContainer::HideHostWnd(HWND hwnd)
{
    // Windows that are already hidden are not recorded, so RestoreHiddenWnds does not show what
    // was hidden for another reason.
    if (!hwnd || !::IsWindowVisible(hwnd))
        return;
    ::ShowWindow(hwnd, SW_HIDE);
    m_hiddenWnds.push_back(hwnd);
}

void SPluginPageContainer::HideCurrentHostWnd()
{
    if (m_current) {
        if (HWND host = m_current->GetHostHwnd())
            HideHostWnd(host);
    }
}

void SPluginPageContainer::RestoreHiddenWnds()
{
    // The list is emptied before any window is shown: ShowWindow runs window procedures at once,
    // and a hide made from there goes into the fresh list instead of the one being walked.
    std::vector<HWND> hidden;
    hidden.swap(m_hiddenWnds);
    for (HWND hwnd : hidden) {
        if (::IsWindow(hwnd))
            ::ShowWindow(hwnd, SW_SHOW);
    }
}

int SPluginPageContainer::Activate(bool show)
{
    // Showing the container returns to the default page even if another tab was current, and
    // Select lets the tab bar follow. Hiding goes to the current page instead.
    if (m_hasDefault && show)
        return Select(m_defaultIndex);
    if (m_current)
        return m_current->SetActive(show);
    return 1;
}

int SPluginPageContainer::GetShowType() { return m_current ? m_current->GetShowType() : 0; }

void SPluginPageContainer::StartPlugins()
{
    std::set<CPluginTabPage*> done;
    for (auto& item : m_items) {
        if (done.insert(item.second).second && IsPageAlive(item.second))
            item.second->StartPlugins();
    }
}

void SPluginPageContainer::Navigate()
{
    if (m_current)
        m_current->Navigate();
}

void SPluginPageContainer::Reload()
{
    if (m_current)
        m_current->Reload();
}

void SPluginPageContainer::ExecuteJs(const wchar_t* script)
{
    if (m_current)
        m_current->ExecuteJs(script);
}

int SPluginPageContainer::EnableHost(bool enable) { return m_current ? m_current->EnableHost(enable) : 0; }

void SPluginPageContainer::SetOwnedWnd(HWND hwnd)
{
    std::set<CPluginTabPage*> done;
    for (auto& item : m_items) {
        if (done.insert(item.second).second && IsPageAlive(item.second))
            item.second->SetOwnedWnd(hwnd);
    }
    CPluginTabPage::SetOwnedWnd(hwnd);
}

bool SPluginPageContainer::IsPageAlive(CPluginTabPage* page) const
{
    // The pointer serves only as a key here. Handle 0 means the page is no kit element, so no
    // element tree can have taken it away.
    auto it = m_addedPages.find(page);
    if (it == m_addedPages.end() || it->second == 0)
        return true;
    return SOUI::SWindowMgr::GetWindow(it->second) != nullptr;
}

void SPluginPageContainer::StopPlugins()
{
    // Tab id order first; then pages that another page displaced from their
    // tab id, which the item map no longer holds but this container owns.
    std::vector<CPluginTabPage*> order;
    std::set<CPluginTabPage*> seen;
    for (auto& item : m_items) {
        if (seen.insert(item.second).second)
            order.push_back(item.second);
    }
    for (auto& added : m_addedPages) {
        if (seen.insert(added.first).second)
            order.push_back(added.first);
    }
    // Must be filled before the maps are cleared: IsPageAlive answers true for a page it does not
    // know, and a vanished element would then be stopped and deleted through a dead pointer.
    std::vector<bool> alive;
    for (CPluginTabPage* page : order)
        alive.push_back(IsPageAlive(page));
    // Emptied before the pages stop, so a call that comes back into this container meanwhile finds
    // no page, and a second StopPlugins has none left to delete.
    m_items.clear();
    m_pagesByWebId.clear();
    m_addedPages.clear();
    m_current = nullptr;
    for (size_t i = 0; i < order.size(); ++i) {
        if (!alive[i])
            continue;  // a kit element that went with its tree
        order[i]->StopPlugins();
        if (order[i]->IsDeletedByContainer())
            delete order[i];
    }
    CPluginTabPage::StopPlugins();
}

// ---- button container

SPluginButtonWrapContainer::~SPluginButtonWrapContainer()
{
    m_items.clear();
    m_current = nullptr;
}

void SPluginButtonWrapContainer::AddButton(int tabId, SOUI::SWindow* button, int data)
{
    if (!button)
        return;
    // Items stay here until the container goes, even when another button takes over their tab id,
    // so a current item that was displaced remains valid. Growth of the vector moves the
    // unique_ptrs, not the items the map points to.
    m_owned.push_back(std::make_unique<CPluginButtonInfo>(button, data));
    AddItem(tabId, m_owned.back().get());
}

SOUI::SWindow* SPluginButtonWrapContainer::GetButtonWnd(int tabId, int* data) const
{
    CPluginButtonInfo* info = GetItem(tabId);
    if (!info)
        return nullptr;
    if (data)
        *data = info->GetData();
    return info->GetButton();
}

}  // namespace TAVIX
