// What the tab tests share: one kit application over the resource library
// Resvane.dll with the plug-in tab elements registered, a real-window handler
// with the "pluginPage" row, and a host laid out as the owners lay out their
// tab area.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/soui/app.h"
#include "platform/soui/controls.h"
#include "platform/soui/realwnd.h"
#include "platform/soui/test_hooks.h"
#include "plugins/plugin_wrap_wnd.h"
#include "plugins/tab_bar.h"
#include "tests/support/kit_app.h"
#include "tests/support/test_env.h"

namespace tabtest {

const unsigned kWaitMs = 30000;

// The "pluginPage" row of the programs' handlers; other classes go to the
// rows a test adds (the browser pages), or make nothing.
class CTestRealWndHandler : public SOUI::TObjRefImpl<SOUI::IRealWndHandler> {
public:
    HWND OnRealWndCreate(SOUI::SRealWnd* wnd) override
    {
        if (wnd->GetRealWndParam().m_strClassName != L"pluginPage")
            return otherCreate ? otherCreate(wnd) : nullptr;
        ++creates;
        return TAVIX::CreatePluginPageWnd(wnd);
    }
    void OnRealWndDestroy(SOUI::SRealWnd* wnd) override
    {
        if (wnd->GetRealWndParam().m_strClassName != L"pluginPage") {
            if (otherDestroy)
                otherDestroy(wnd);
            return;
        }
        ++destroys;
        TAVIX::DestroyPluginPageWnd(wnd);
    }
    std::function<HWND(SOUI::SRealWnd*)> otherCreate;
    std::function<void(SOUI::SRealWnd*)> otherDestroy;
    BOOL OnRealWndInit(SOUI::SRealWnd*) override { return FALSE; }
    BOOL OnRealWndSize(SOUI::SRealWnd*) override { return FALSE; }
    BOOL OnRealWndPosition(SOUI::SRealWnd*, const SOUI::CRect&) override { return FALSE; }

    std::atomic<int> creates{0};
    std::atomic<int> destroys{0};
};

inline CTestRealWndHandler& Handler()
{
    static CTestRealWndHandler* handler = [] {
        auto* h = new CTestRealWndHandler;
        h->AddRef();  // kept for the process
        return h;
    }();
    return *handler;
}

inline SOUI::SApplication& App()
{
    static SOUI::SApplication* app = [] {
        HMODULE dll = vanetest::LoadResourceLibrary();
        EXPECT_NE(nullptr, dll) << "error " << GetLastError();
        auto* a = vanetest::MakeKitApp(dll);
        TAVIX::RegisterPluginTabClasses(*a);
        a->SetRealWndHandler(&Handler());
        return a;
    }();
    return *app;
}

inline int Dp(int dp, int scale) { return MulDiv(dp, scale, 100); }

// A host with the tab strip on top and the tab container below it, as the
// owners lay out their tab area.
class CTabHost : public SOUI::SHostWnd {
public:
    CTabHost()
    {
        static const char kLayout[] = "<SOUI title=\"TabHost\" size=\"800dp,520dp\" colorBkgnd=\"#FFFFFF\">"
                                      "<root><tabViewTipWnd name=\"tip\" pos=\"0,0,-0,@50dp\"/>"
                                      "<window name=\"page_area\" pos=\"0,50dp,-0,-0\"/></root></SOUI>";
        pugi::xml_document doc;
        doc.load_string(kLayout);
        SetLayoutXml(doc.first_child());
    }
    TAVIX::SPluginTabViewTipWnd* Tip() { return FindChildByName2<TAVIX::SPluginTabViewTipWnd>(L"tip"); }
    SOUI::SWindow* PageArea() { return FindChildByName(L"page_area"); }
    // The tab container, created the way the owners create it.
    TAVIX::SPluginTabContainerWnd* CreateTabContainer()
    {
        return dynamic_cast<TAVIX::SPluginTabContainerWnd*>(
            PageArea()->CreateChildren(L"<pluginTabContainer pos=\"0, 0, -0, -0\" />"));
    }
};

// Clicks at a point of the host's client area as the mouse would.
inline void ClickAt(HWND host, POINT pt)
{
    const LPARAM lp = MAKELPARAM(pt.x, pt.y);
    SendMessageW(host, WM_MOUSEMOVE, 0, lp);
    SendMessageW(host, WM_LBUTTONDOWN, MK_LBUTTON, lp);
    if (IsWindow(host))
        SendMessageW(host, WM_LBUTTONUP, 0, lp);
}

// Clicks a tab button left of its caption.
inline void ClickTab(SOUI::SHostWnd& host, SOUI::SWindow* button)
{
    const SOUI::CRect rc = button->GetWindowRect();
    ClickAt(host.m_hWnd, POINT{rc.left + 8, (rc.top + rc.bottom) / 2});
}

}  // namespace tabtest
