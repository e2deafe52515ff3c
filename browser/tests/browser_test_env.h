// Shared set-up of the browser tests that run the framework: the kit's
// application with the resource library, a real-window handler for the page
// classes, the framework started once per test program with the fixture's
// deploy.ini, and waits that keep the UI thread's work going.
//
// The framework starts this program again as a renderer ("--type=renderer")
// unless it runs in one process; such a start runs the renderer and ends
// here, before the tests.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "browser/cef_realwnd.h"
#include "browser/cef_startup.h"
#include "browser/cef_wnd.h"
#include "common/deploy_settings.h"
#include "common/string_utils.h"
#include "platform/cef/cef_test.h"
#include "platform/soui/app.h"
#include "tests/support/kit_app.h"
#include "tests/support/test_env.h"

namespace browsertest {

// Ends the framework, and with it the renderers, after the last test.
class CShutdownEnvironment : public testing::Environment {
public:
    void TearDown() override
    {
        if (cef::test::IsRunning())
            ShutdownCef();
    }
};

// A start as the framework's sub-process ends before main; a test program's
// own start gets the framework's shutdown after its tests.
inline int EndIfSubProcess()
{
    if (wcsstr(GetCommandLineW(), L"--type=") && !InitCef(nullptr))
        ExitProcess(0);
    testing::AddGlobalTestEnvironment(new CShutdownEnvironment);
    return 0;
}

// Pages load within this on a loaded two-core machine (the wait ends as soon
// as the page is there).
const unsigned kPageWaitMs = 60000;

// Makes the page window of "cefWebPage" and "popupbrowserex" elements, as the
// programs' handlers do.
class CPageRealWndHandler : public SOUI::TObjRefImpl<SOUI::IRealWndHandler> {
public:
    HWND OnRealWndCreate(SOUI::SRealWnd* element) override
    {
        const SOUI::SStringW cls = element->GetRealWndParam().m_strClassName;
        if (cls != L"cefWebPage" && cls != L"popupbrowserex")
            return nullptr;
        return TAVIX::CreateCefWndForRealWnd(element, WS_CHILD | WS_VISIBLE);
    }
    void OnRealWndDestroy(SOUI::SRealWnd* element) override { TAVIX::DestroyCefWndForRealWnd(element); }
    BOOL OnRealWndInit(SOUI::SRealWnd*) override { return FALSE; }
    BOOL OnRealWndSize(SOUI::SRealWnd*) override { return FALSE; }
    BOOL OnRealWndPosition(SOUI::SRealWnd*, const SOUI::CRect&) override { return FALSE; }
};

// The application (resources from Resvane.dll beside the program) and the
// framework, made once; the framework runs until the program ends.
inline SOUI::SApplication& App()
{
    static SOUI::SApplication* app = [] {
        auto* a = vanetest::MakeKitApp(vanetest::LoadResourceLibrary());
        SOUI::SAutoRefPtr<CPageRealWndHandler> handler;
        handler.Attach(new CPageRealWndHandler);
        a->SetRealWndHandler(handler);
        if (!vanetest::FixtureDir().empty())
            CDeploySettings::GetInstance().UseFileForTesting(vanetest::FixtureFile("deploy.ini"));
        SetBrowserUserAgent(L"VaneTest/1.0 (browser tests)");
        InitCef(L"cache_test");
        return a;
    }();
    return *app;
}

// Waits for `done`, letting the framework and the UI thread work meanwhile.
inline bool Wait(const std::function<bool()>& done, unsigned timeoutMs = kPageWaitMs)
{
    return vanetest::WaitUntil(
        [&] {
            DoCefMessageLoopWork();
            return done();
        },
        timeoutMs);
}

// Lets queued work run for a while (for checks that something did not happen).
inline void Settle(unsigned ms = 300)
{
    Wait([] { return false; }, ms);
}

inline std::wstring PageA(const char* path) { return Utf8ToWide((vanetest::FixtureValue("PAGE_A") + path).c_str()); }
inline std::wstring PageB(const char* path) { return Utf8ToWide((vanetest::FixtureValue("PAGE_B") + path).c_str()); }

// Lines of the fixture's request log that contain `text`.
inline int CountRequests(const std::string& text)
{
    const std::string log = vanetest::ReadFileBytes(vanetest::FixtureFile("requests.log"));
    int count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        ++count;
    return count;
}

// A page window that also records its load ends.
class CRecordingCefWnd : public TAVIX::CefWnd {
public:
    std::vector<int> loadEnds;

    BEGIN_MSG_MAP_EX(CRecordingCefWnd)
    MESSAGE_HANDLER_EX(UM_CEF_LOAD_END, OnLoadEndMsg)
    CHAIN_MSG_MAP(TAVIX::CefWnd)
    END_MSG_MAP()

protected:
    LRESULT OnLoadEndMsg(UINT msg, WPARAM wParam, LPARAM lParam)
    {
        loadEnds.push_back(int(lParam));
        SetMsgHandled(FALSE);
        return 0;
    }
};

// What a page window's owner sees of its events.
struct SSeen {
    struct Call {
        std::wstring name;
        std::wstring arg;
        HWND host;
    };
    std::vector<Call> calls;
    std::vector<std::wstring> titles;
    std::vector<TAVIX::EventUpdateNotify> updates;
    int cancels = 0;
    bool answerHandled = true;

    void Watch(TAVIX::CefWnd& page)
    {
        SOUI::SEventSet* events = page.GetEventSet();
        events->subscribeEvent(TAVIX::EventWebViewNotify::EventID, [this](SOUI::EventArgs* e) {
            auto* call = static_cast<TAVIX::EventWebViewNotify*>(e);
            calls.push_back(Call{call->name.c_str(), std::wstring(call->arg.c_str(), size_t(call->arg.GetLength())),
                                 call->hostHwnd});
            return answerHandled;
        });
        events->subscribeEvent(TAVIX::EventTitleChange::EventID, [this](SOUI::EventArgs* e) {
            titles.push_back(static_cast<TAVIX::EventTitleChange*>(e)->title.c_str());
            return false;
        });
        events->subscribeEvent(TAVIX::EventUpdateNotify::EventID, [this](SOUI::EventArgs* e) {
            updates.push_back(*static_cast<TAVIX::EventUpdateNotify*>(e));
            return false;
        });
        events->subscribeEvent(TAVIX::EventDownCancle::EventID, [this](SOUI::EventArgs*) {
            ++cancels;
            return false;
        });
    }
    bool SawTitle(const std::wstring& title) const
    {
        for (const std::wstring& t : titles)
            if (t == title)
                return true;
        return false;
    }
};

// The framework's record of the browser behind a page window.
inline bool BrowserInfoOf(TAVIX::CefWnd& page, cef::test::BrowserInfo& info)
{
    CefRefPtr<CefBrowser> browser = page.GetBrowser() ? page.GetBrowser()->GetCefBrowser() : nullptr;
    return browser && cef::test::GetBrowserInfo(browser->GetIdentifier(), info);
}

// Fixture: a plain top-level host holding one page window per test.
class CPageTest : public testing::Test {
protected:
    void SetUp() override
    {
        App();
        ASSERT_TRUE(cef::test::IsRunning()) << "the browser framework did not start";
        m_frame.Attach(new SOUI::SHostWnd(nullptr));
        m_frame->Create(nullptr, WS_POPUP, 0, 20, 20, 640, 480);
        m_frame->ShowWindow(SW_SHOWNOACTIVATE);
    }
    void TearDown() override
    {
        for (auto& page : m_pages)
            if (page->IsWindow())
                page->DestroyWindow();
        m_pages.clear();
        if (m_frame && m_frame->IsWindow())
            m_frame->DestroyWindow();
        m_frame = nullptr;
    }

    // A page window inside the frame, watched by `seen`.
    CRecordingCefWnd* NewPage(SSeen& seen, int width = 600, int height = 400)
    {
        SOUI::SAutoRefPtr<CRecordingCefWnd> page;
        page.Attach(new CRecordingCefWnd);
        seen.Watch(*page);
        if (!page->Create(m_frame->m_hWnd, WS_CHILD | WS_VISIBLE, 0, 0, 0, width, height))
            return nullptr;
        m_pages.push_back(page);
        return page;
    }

    // Loads and waits for the main frame's load end (`frames` load ends in all).
    bool LoadAndWait(CRecordingCefWnd& page, const std::wstring& url, size_t frames = 1)
    {
        page.loadEnds.clear();
        page.LoadUrl(url.c_str());
        return Wait([&] { return page.loadEnds.size() >= frames; });
    }

    SOUI::SAutoRefPtr<SOUI::SHostWnd> m_frame;
    std::vector<SOUI::SAutoRefPtr<CRecordingCefWnd>> m_pages;
};

}  // namespace browsertest
