/*
 * Ties a tab page to its tool. OnCreate starts the tool with the element as callback; the tool's
 * calls become posted tasks that end in OnPluginMsg, which shows the loading layer or builds the
 * real window. Building it runs CreatePluginPageWnd, which attaches the tool at 1x1, and
 * FitPluginWnd then gives it the last layout rectangle. The tool pointer travels as user data,
 * first to this element and then to the real window.
 */
#include "plugins/plugin_wrap_wnd.h"

#include <cstdint>

#include "platform/glog/glog.h"
#include "platform/soui/app.h"
#include "plugins/tab_bar.h"

namespace TAVIX {

namespace {

// Written as hexadecimal text because the pointer goes through an XML attribute; the "pluginPage"
// functions turn the user data back into a pointer.
SOUI::SStringW AddressText(const void* p)
{
    SOUI::SStringW text;
    text.Format(L"0x%llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
    return text;
}

}  // namespace

SPluginWrapWnd::SPluginWrapWnd() { m_followOwner = 1; }

SPluginWrapWnd::~SPluginWrapWnd() = default;

int SPluginWrapWnd::OnCreate(LPCREATESTRUCT)
{
    // Marks the message as not handled, so that the kit's own processing still runs.
    SetMsgHandled(FALSE);
    m_loading = CreateChildren(L"<include src=\"LAYOUT:PAGE_PLUGIN_LOADING\" />");
    m_errorText = m_loading ? m_loading->FindChildByName(L"errorDes") : nullptr;
    m_plugin = reinterpret_cast<PluginHeader*>(GetUserData());
    // Set before Start, because the tool's threads may ask for it as soon as the tool runs.
    m_pageVisible = IsVisible(TRUE) != FALSE;
    if (!m_plugin) {
        // The result is still 0, so the element stays and can show this text.
        ShowLoading(true, L"load error\uFF01");
        return 0;
    }
    ShowLoading(true);
    PluginHostInfo host;
    host.host = GetContainer() ? GetContainer()->GetHostHwnd() : nullptr;
    m_plugin->Start(host, this);
    return 0;
}

// A tool still calling this element must not outlive it: its threads would
// post to a handle that is gone and, worse, keep a tool running for no page.
void SPluginWrapWnd::OnDestroy()
{
    SetMsgHandled(FALSE);
    // Tools are shared by the whole process; one that no longer calls this element back is left
    // running.
    if (m_plugin && m_plugin->HasCallBack(this))
        m_plugin->Stop();
    m_realWnd = nullptr;
}

void SPluginWrapWnd::OnShowWindow(BOOL, int)
{
    SetMsgHandled(FALSE);
    // Asks for the visibility including the parents, which the message's own argument does not
    // tell.
    m_pageVisible = IsVisible(TRUE) != FALSE;
}

LRESULT SPluginWrapWnd::OnPluginMsg(UINT, WPARAM wParam, LPARAM)
{
    if (IsDestroyed())
        return 0;  // a task queued before the element went
    if (wParam == 1)
        ShowLoading(true);
    else
        CreatePluginRealWnd();
    return 0;
}

void SPluginWrapWnd::CreatePluginRealWnd()
{
    // Reached again when the tool reports a new window, so the old real window has to go first.
    if (m_realWnd) {
        // The handler's destroy row stops the tool in the user data; the tool
        // the monitor has just started again must keep running.
        m_realWnd->SetUserData(0);
        DestroyChild(m_realWnd);
        m_realWnd = nullptr;
    }
    SOUI::SStringW xml;
    xml.Format(L"<realwnd pos=\"0, 0, -0, -0\" data=\"%s\" wndclass=\"pluginPage\" />", AddressText(m_plugin).c_str());
    m_realWnd = dynamic_cast<SOUI::SRealWnd*>(CreateChildren(xml));
    if (!m_realWnd) {
        GLog::ErrorLogFmt("SPluginWrapWnd::CreatePluginRealWnd: real window not created, tool=%s",
                          m_plugin ? SOUI::S_CW2A(m_plugin->GetExeName().c_str()).c_str() : "");
        ShowLoading(true, L"create realwnd error\uFF01");
        return;
    }
    ShowLoading(false);
    const BOOL visible = IsVisible(FALSE);
    Invalidate();
    // The qualified call runs only the base class's part; the override would also call Show on the
    // tool.
    CPluginTabPage::Activate(visible != FALSE);
    // Without this the tool stays at the handler's 1x1 rectangle until the
    // element is laid out again.
    FitPluginWnd();
}

void SPluginWrapWnd::ShowLoading(bool show, const wchar_t* text)
{
    if (m_errorText)
        m_errorText->SetWindowText(text ? text : L"");
    if (m_loading)
        m_loading->SetVisible(show ? TRUE : FALSE, TRUE);
}

HWND SPluginWrapWnd::GetHostHwnd()
{
    // No new window is asked for here: the handler's create row attaches the
    // tool again at 1x1, which would take a found window out of its place.
    return m_realWnd ? m_realWnd->GetRealHwnd(FALSE) : nullptr;
}

int SPluginWrapWnd::Activate(bool show)
{
    // The tool's window is switched separately from the element, before the element's own
    // visibility changes.
    if (m_plugin)
        m_plugin->Show(show);
    SetVisible(show ? TRUE : FALSE, TRUE);
    CPluginTabPage::Activate(show);
    return 1;
}

void SPluginWrapWnd::StopPlugins()
{
    CPluginTabPage::StopPlugins();
    if (m_plugin)
        m_plugin->Stop();
}

BOOL SPluginWrapWnd::OnRelayout(const SOUI::CRect& rcWnd)
{
    if (!SOUI::SWindow::OnRelayout(rcWnd))
        return FALSE;
    // Stored even while no tool window exists, so CreatePluginRealWnd can fit the window later
    // without a new layout.
    m_layoutRect = rcWnd;
    FitPluginWnd();
    return TRUE;
}

void SPluginWrapWnd::FitPluginWnd()
{
    if (!m_plugin)
        return;
    SOUI::CRect rc = m_layoutRect;
    if (rc.Width() <= 0 || rc.Height() <= 0 || rc.left < 0 || rc.top < 0)
        return;
    HWND wnd = GetHostHwnd();
    if (!wnd || !::IsWindow(wnd))
        return;
    // A pop-up is placed in screen coordinates, a child in those of its parent. With the host's
    // client area at (100, 200), a rectangle at (10, 50) moves to (110, 250) and keeps its size.
    if (::GetWindowLongPtrW(wnd, GWL_STYLE) & WS_POPUP) {
        HWND host = GetContainer() ? GetContainer()->GetHostHwnd() : nullptr;
        POINT pt = {rc.left, rc.top};
        if (host)
            ::ClientToScreen(host, &pt);
        rc.MoveToXY(pt.x, pt.y);
    }
    m_plugin->SetPluginRect(rc);
}

void SPluginWrapWnd::PostPluginMsg(WPARAM wParam, const char* who)
{
    SOUI::SApplication* app = SOUI::SApplication::getSingletonPtr();
    if (!app) {
        GLog::ErrorLogFmt("%s: no application, message dropped, wParam=%d", who, int(wParam));
        return;
    }
    // Captures only the number and passes the element's handle, not its pointer, since the element
    // may be gone when the task runs.
    app->PostSwndTask(GetSwnd(), [wParam](SOUI::SWindow* wnd) { wnd->SSendMessage(UM_PLUGIN_MSG, wParam, 0); });
}

void SPluginWrapWnd::OnPluginWndFound(PluginHeader*) { PostPluginMsg(0, "SPluginWrapWnd::OnPluginWndFound"); }

void SPluginWrapWnd::OnPluginStarting(PluginHeader*) { PostPluginMsg(1, "SPluginWrapWnd::OnPluginStarting"); }

// Posts the same 0 as OnPluginWndFound, so a restarted tool gets a fresh real window.
void SPluginWrapWnd::OnPluginStarted(PluginHeader*) { PostPluginMsg(0, "SPluginWrapWnd::OnPluginStarted"); }

// Called on a tool thread, so it reads the atomic copy instead of asking the kit.
bool SPluginWrapWnd::IsPluginPageVisible(PluginHeader*) { return m_pageVisible; }

// ---- the "pluginPage" row

HWND CreatePluginPageWnd(SOUI::SRealWnd* realWnd)
{
    auto* plugin = realWnd ? reinterpret_cast<PluginHeader*>(realWnd->GetUserData()) : nullptr;
    if (!plugin)
        return nullptr;
    HWND host = realWnd->GetContainer() ? realWnd->GetContainer()->GetHostHwnd() : nullptr;
    const RECT rc = {0, 0, 1, 1};
    // Must come before GetPluginWnd, whose window is what the real window will hold. The host may
    // be null here.
    plugin->Attach(host, rc, false);
    return plugin->GetPluginWnd();
}

void DestroyPluginPageWnd(SOUI::SRealWnd* realWnd)
{
    // Cleared user data means no stop; CreatePluginRealWnd relies on this when it replaces the
    // real window.
    auto* plugin = realWnd ? reinterpret_cast<PluginHeader*>(realWnd->GetUserData()) : nullptr;
    if (plugin)
        plugin->Stop();
}

// Has to run before a layout that names one of these elements is created, because the kit finds
// the classes by their registered names.
void RegisterPluginTabClasses(SOUI::SApplication& app)
{
    app.RegisterWindowClass<SPluginWrapWnd>();
    app.RegisterWindowClass<SPluginTabContainerWnd>();
    app.RegisterWindowClass<SPluginTabBtnContainerWnd>();
    app.RegisterWindowClass<SPluginTabViewTipWnd>();
}

}  // namespace TAVIX
