// The tab page of an embedded programming tool ("pluginWrapWnd"): a kit
// element that starts its tool when it is created, shows a loading layer
// until the tool's window is found, then holds that window in a "pluginPage"
// real window, keeps it at the element's rectangle, shows and hides it with
// the tab, and stops the tool when the tab is stopped or the element goes.
//
// The tool calls back on its own threads; the element turns those calls into
// tasks for the UI thread (the kit's PostSwndTask), which look the element up
// again and send it its message 1025 there. UI thread otherwise.
#pragma once

#include <windows.h>

#include <atomic>

#include "platform/soui/realwnd.h"
#include "plugins/plugin_header.h"
#include "plugins/tab_framework.h"

namespace SOUI {
class SApplication;
}

namespace TAVIX {

class SPluginWrapWnd : public SOUI::SWindow, public PluginCallBack, public virtual CPluginTabPage {
    SOUI_CLASS_NAME(SPluginWrapWnd, L"pluginWrapWnd")
public:
    // Element message: wParam 1 shows the loading layer, 0 makes the real
    // window of the found tool window. lParam 0; the result is 0.
    enum { UM_PLUGIN_MSG = WM_USER + 1 };

    SPluginWrapWnd();
    ~SPluginWrapWnd() override;

    int GetShowType() override { return 3; }
    int IsDeletedByContainer() override { return 0; }
    // The tool's window as the real window holds it; null before it is found.
    HWND GetHostHwnd() override;
    int Activate(bool show) override;
    void StopPlugins() override;
    BOOL OnRelayout(const SOUI::CRect& rcWnd) override;

    // From the tool's threads.
    void OnPluginWndFound(PluginHeader* plugin) override;
    void OnPluginStarting(PluginHeader* plugin) override;
    void OnPluginStarted(PluginHeader* plugin) override;
    bool IsPluginPageVisible(PluginHeader* plugin) override;

    void ShowLoading(bool show, const wchar_t* text = nullptr);
    // Gives the tool the element's last layout rectangle (screen coordinates
    // for a pop-up styled tool window).
    void FitPluginWnd();

    PluginHeader* GetPlugin() const { return m_plugin; }
    SOUI::SRealWnd* GetRealWnd() const { return m_realWnd; }
    SOUI::SWindow* GetLoadingLayer() const { return m_loading; }
    SOUI::SWindow* GetErrorText() const { return m_errorText; }
    SOUI::CRect GetLayoutRect() const { return m_layoutRect; }

protected:
    int OnCreate(LPCREATESTRUCT cs);
    void OnDestroy();
    void OnShowWindow(BOOL show, int status);
    LRESULT OnPluginMsg(UINT msg, WPARAM wParam, LPARAM lParam);
    void CreatePluginRealWnd();
    void PostPluginMsg(WPARAM wParam, const char* who);

    SOUI_MSG_MAP_BEGIN()
    MSG_WM_CREATE(OnCreate)
    MSG_WM_DESTROY(OnDestroy)
    MSG_WM_SHOWWINDOW(OnShowWindow)
    MESSAGE_HANDLER_EX(UM_PLUGIN_MSG, OnPluginMsg)
    SOUI_MSG_MAP_END()

private:
    PluginHeader* m_plugin = nullptr;  // not owned: the tools live for the process
    SOUI::SWindow* m_loading = nullptr;  // a child
    SOUI::SWindow* m_errorText = nullptr;  // a child of the loading layer
    SOUI::SAutoRefPtr<SOUI::SRealWnd> m_realWnd;
    SOUI::CRect m_layoutRect;
    // The element's visibility with its parents, refreshed on the UI thread;
    // the tool's monitor thread reads it.
    std::atomic<bool> m_pageVisible{false};
};

// The "pluginPage" row of a program's real-window handler. Create: the
// element's user data is the tool; it is attached to the element's host
// window (at 0,0,1,1, kept as the tool's own) and its window is returned;
// null without a tool. Destroy: a tool in the user data is stopped.
HWND CreatePluginPageWnd(SOUI::SRealWnd* realWnd);
void DestroyPluginPageWnd(SOUI::SRealWnd* realWnd);

// Registers the plug-in tab elements with the kit: "pluginWrapWnd",
// "pluginTabContainer", "btnContainerWnd" and "tabViewTipWnd".
void RegisterPluginTabClasses(SOUI::SApplication& app);

}  // namespace TAVIX
