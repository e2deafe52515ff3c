// Hubvane's window classes in real hosts with the browser framework running:
// the real-window handler's class table (what each "wndclass" makes, and
// what the element's destruction does), and the off-screen page control
// ("OSRCEF") with the framework's frames, input, titles and bridge calls.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "browser/tests/browser_test_env.h"
#include "client/osr_cef_wnd.h"
#include "client/real_wnd_handler.h"
#include "client/window_classes.h"
#include "platform/soui/test_hooks.h"
#include "plugins/plugin_header.h"
#include "tests/harness/paint_child_client.h"

using namespace browsertest;

namespace {

// A start as the framework's sub-process ends before main.
const int g_subProcess = EndIfSubProcess();

// The application with Hubvane's real-window handler and window classes.
SOUI::SApplication& ClientApp()
{
    static SOUI::SApplication* app = [] {
        SOUI::SApplication* a = &App();
        SOUI::SAutoRefPtr<SOUI::CSouiRealWndHandler> handler;
        handler.Attach(new SOUI::CSouiRealWndHandler);
        a->SetRealWndHandler(handler);
        EXPECT_TRUE(TAVIX::RegisterClientWindowClasses(*a));
        return a;
    }();
    return *app;
}

// A tool that records what the handler asks of it; its window is a plain
// pop-up of the test. One object for the process (the tool registry keeps it).
class CFakeTool : public PluginHeader {
public:
    CFakeTool() : PluginHeader(9701, 0) {}
    std::wstring GetInstallDir() override { return L""; }
    int Attach(HWND parent, const RECT& rect, bool keepCurrent) override
    {
        attachedTo = parent;
        attachRect = rect;
        attachKeep = keepCurrent;
        return 0;
    }
    HWND GetPluginWnd() override { return window; }
    int Stop() override
    {
        ++stops;
        return 0;
    }
    HWND window = nullptr;
    HWND attachedTo = nullptr;
    RECT attachRect = {-1, -1, -1, -1};
    bool attachKeep = true;
    int stops = 0;
};

class CClientWindowsTest : public testing::Test {
protected:
    void SetUp() override
    {
        ClientApp();
        ASSERT_TRUE(cef::test::IsRunning()) << "the browser framework did not start";
    }
    void TearDown() override
    {
        if (m_host && m_host->IsWindow())
            m_host->DestroyWindow();
        m_host = nullptr;
    }
    // A shown host of the given layout, or an empty one.
    void MakeHost(const std::wstring& layoutXml = L"")
    {
        m_host.Attach(new SOUI::SHostWnd(nullptr));
        if (!layoutXml.empty()) {
            ASSERT_TRUE(m_layout.load_string(SOUI::S_CW2A(layoutXml.c_str()).c_str()));
            ASSERT_TRUE(m_host->SetLayoutXml(m_layout.first_child()));
        }
        ASSERT_NE(nullptr, m_host->Create(nullptr, WS_POPUP, 0, 20, 20, 480, 360));
        m_host->ShowWindow(SW_SHOWNOACTIVATE);
        UpdateWindow(m_host->m_hWnd);
    }
    SOUI::SRealWnd* InsertRealWnd(const std::wstring& wndclass, const std::wstring& extra = L"")
    {
        const std::wstring xml = L"<realwnd name=\"probe\" pos=\"10,10,@200,@150\" wndclass=\"" + wndclass +
            L"\" url=\"" + PageA("/empty.html") + L"\" " + extra + L"/>";
        return dynamic_cast<SOUI::SRealWnd*>(m_host->GetRoot()->CreateChildren(xml.c_str()));
    }

    SOUI::SAutoRefPtr<SOUI::SHostWnd> m_host;
    pugi::xml_document m_layout;
};

}  // namespace

// One row per "wndclass": the window made (none, child or owned pop-up, its
// style), the object kept as the element's data, and that the element's
// destruction destroys the window and gives the object up (our own extra
// reference is then the last one).
TEST_F(CClientWindowsTest, RealWindowClassTable)
{
    MakeHost();
    struct Row {
        const wchar_t* wndclass;
        bool window;
        bool child;
        bool page;  // a CefWnd, else a plain host window
    } rows[] = {
        {L"cefWebPage", true, true, true},
        {L"CEFWEBPAGE", false, false, false},
        {L"popupbrowserex", true, true, true},
        {L"tavixwndplay", true, false, true},
        {L"CRealWndDlg_VIDEOPREVIEW", true, false, false},
        {L"crealwnddlg_videopreview", false, false, false},
        {L"VideoRenderWnd", false, false, false},
        {L"", false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(SOUI::S_CW2A(row.wndclass));
        SOUI::SRealWnd* element = InsertRealWnd(row.wndclass);
        ASSERT_NE(nullptr, element);
        const HWND hwnd = element->GetRealHwnd(FALSE);
        if (!row.window) {
            EXPECT_EQ(nullptr, hwnd);
            EXPECT_EQ(nullptr, element->GetData());
            m_host->GetRoot()->DestroyChild(element);
            continue;
        }
        ASSERT_NE(nullptr, hwnd);
        auto* object = static_cast<SOUI::SHostWnd*>(element->GetData());
        ASSERT_NE(nullptr, object);
        EXPECT_EQ(hwnd, object->m_hWnd);
        if (row.page) {
            auto* page = static_cast<TAVIX::CefWnd*>(object);
            EXPECT_EQ(SOUI::SStringW(PageA("/empty.html")), page->GetUrl()) << "the element's url is the page's";
        } else {
            EXPECT_EQ(SOUI::SStringW(L"LiveVideoPreview"), object->GetLayoutTitle()) << "the preview's own layout";
        }
        const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
        EXPECT_TRUE(style & WS_VISIBLE);
        EXPECT_EQ(row.child, (style & WS_CHILD) != 0);
        if (row.child) {
            EXPECT_FALSE(style & WS_CLIPSIBLINGS) << "unlike the classroom's page";
            EXPECT_EQ(m_host->m_hWnd, GetParent(hwnd));
            RECT rc;
            GetWindowRect(hwnd, &rc);
            POINT origin = {rc.left, rc.top};
            ScreenToClient(m_host->m_hWnd, &origin);
            EXPECT_EQ(10, origin.x) << "the kit places a child at the element";
            EXPECT_EQ(200, rc.right - rc.left);
        } else {
            EXPECT_EQ(m_host->m_hWnd, GetWindow(hwnd, GW_OWNER));
        }
        object->AddRef();
        m_host->GetRoot()->DestroyChild(element);
        EXPECT_FALSE(IsWindow(hwnd));
        EXPECT_EQ(0, object->Release()) << "the handler gave its reference back";
    }
}

// "pluginPage": the tool in the element's data is attached to the host and
// its window taken; the element's destruction stops the tool and leaves its
// window to it. Without a tool: no window, and destruction does nothing.
TEST_F(CClientWindowsTest, PluginPageTakesTheToolsWindowAndStopsTheTool)
{
    MakeHost();
    static CFakeTool tool;
    tool.window = CreateWindowExW(0, L"STATIC", L"tool", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, tool.window);
    wchar_t data[64];
    swprintf(data, 64, L"data=\"0x%p\"", static_cast<void*>(static_cast<PluginHeader*>(&tool)));
    const int stopsBefore = tool.stops;

    SOUI::SRealWnd* element = InsertRealWnd(L"pluginPage", data);
    ASSERT_NE(nullptr, element);
    EXPECT_EQ(tool.window, element->GetRealHwnd(FALSE));
    EXPECT_EQ(m_host->m_hWnd, tool.attachedTo);
    EXPECT_EQ(0, tool.attachRect.left);
    EXPECT_EQ(1, tool.attachRect.right);
    EXPECT_EQ(1, tool.attachRect.bottom);
    EXPECT_FALSE(tool.attachKeep);
    m_host->GetRoot()->DestroyChild(element);
    EXPECT_EQ(stopsBefore + 1, tool.stops);
    EXPECT_TRUE(IsWindow(tool.window)) << "the tool's window is the tool's";

    SOUI::SRealWnd* bare = InsertRealWnd(L"pluginPage");
    ASSERT_NE(nullptr, bare);
    EXPECT_EQ(nullptr, bare->GetRealHwnd(FALSE));
    m_host->GetRoot()->DestroyChild(bare);
    EXPECT_EQ(stopsBefore + 1, tool.stops);
    DestroyWindow(tool.window);
}

namespace {

const int kLeft = 40, kTop = 30, kWidth = 320, kHeight = 240;

// Sets the keyboard state of this thread: nothing held, no lock on.
void ClearKeys()
{
    BYTE state[256] = {};
    SetKeyboardState(state);
}

uint32_t FirstPixel(SOUI::IBitmap* bitmap)
{
    void* bits = bitmap ? bitmap->LockPixelBits() : nullptr;
    const uint32_t pixel = bits ? *static_cast<uint32_t*>(bits) : 0;
    if (bits)
        bitmap->UnlockPixelBits(bits);
    return pixel;
}

// A host (black, so the frame counter's low byte shows in blue) whose layout
// holds one off-screen page control at kLeft, kTop.
class COsrTest : public CClientWindowsTest {
protected:
    void MakeOsrHost(const std::wstring& url)
    {
        wchar_t xml[1024];
        swprintf(xml, 1024,
                 L"<SOUI title=\"OsrHost\" size=\"480,360\" colorBkgnd=\"#000000\"><root>"
                 L"<OSRCEF name=\"osr\" pos=\"%d,%d,@%d,@%d\" url=\"%ls\"/></root></SOUI>",
                 kLeft, kTop, kWidth, kHeight, url.c_str());
        MakeHost(xml);
        m_osr = m_host->FindChildByName2<TAVIX::OsrCefWnd>(L"osr");
        ASSERT_NE(nullptr, m_osr);
        ASSERT_TRUE(m_osr->GetBrowser()->GetCefBrowser());
        m_id = m_osr->GetBrowser()->GetCefBrowser()->GetIdentifier();
        SOUI::SEventSet* events = m_osr->GetEventSet();
        events->subscribeEvent(TAVIX::EventTitleChange::EventID, [this](SOUI::EventArgs* e) {
            titles.push_back(static_cast<TAVIX::EventTitleChange*>(e)->title.c_str());
            EXPECT_EQ(static_cast<SOUI::SWindow*>(m_osr), e->sender);
            return false;
        });
        events->subscribeEvent(TAVIX::EventWebViewNotify::EventID, [this](SOUI::EventArgs* e) {
            auto* call = static_cast<TAVIX::EventWebViewNotify*>(e);
            calls.push_back({call->name.c_str(), call->arg.c_str(), call->hostHwnd});
            return true;
        });
    }
    cef::test::BrowserInfo Info()
    {
        cef::test::BrowserInfo info;
        cef::test::GetBrowserInfo(m_id, info);
        return info;
    }
    // Waits for the load end and a frame of the control's size.
    bool WaitLoaded(int loads = 1)
    {
        return Wait([&] {
            SOUI::IBitmap* frame = m_osr->GetBrowser()->GetPaintBitmap();
            const SOUI::CRect rc = m_osr->GetClientRect();
            return Info().loadsFinished >= loads && frame && int(frame->Width()) == rc.Width() &&
                int(frame->Height()) == rc.Height();
        });
    }
    // The framework paints a view at most 60 times a second, a paint asked
    // for sooner on a timer: waits until no paint came for several frame
    // intervals, so none is on its way and the next one asked for comes at once.
    void SettlePaints()
    {
        int paints = -1;
        DWORD changed = GetTickCount();
        Wait([&] {
            const int now = Info().paints;
            if (now != paints) {
                paints = now;
                changed = GetTickCount();
            }
            return GetTickCount() - changed > 200;
        });
    }

    struct Call {
        std::wstring name, arg;
        HWND host;
    };
    std::vector<std::wstring> titles;
    std::vector<Call> calls;
    TAVIX::OsrCefWnd* m_osr = nullptr;
    int m_id = 0;
};

}  // namespace

// The page's frames show in the control's rectangle on screen: the colour
// the framework gives the page's address, and the frame counter it writes
// into the first pixel; the host's own background around it.
TEST_F(COsrTest, FramesShowInTheControlsRectangle)
{
    MakeOsrHost(PageA("/empty.html"));
    ASSERT_TRUE(WaitLoaded());
    SOUI::IBitmap* frame = m_osr->GetBrowser()->GetPaintBitmap();
    EXPECT_EQ(UINT(kWidth), frame->Width());
    EXPECT_EQ(UINT(kHeight), frame->Height());
    // the framework's colour of an address (FNV-1a of its characters)
    uint32_t hash = 2166136261u;
    for (wchar_t c : Info().url)
        hash = (hash ^ static_cast<uint32_t>(c)) * 16777619u;
    const COLORREF page = RGB((hash >> 16) & 0xFF, (hash >> 8) & 0xFF, hash & 0xFF);
    const HWND hwnd = m_host->m_hWnd;
    EXPECT_TRUE(Wait([&] { return SOUI::testhooks::ScreenPixel(hwnd, kLeft + kWidth / 2, kTop + kHeight / 2) == page; },
                     vanetest::kScreenWaitMs))
        << std::hex << SOUI::testhooks::ScreenPixel(hwnd, kLeft + kWidth / 2, kTop + kHeight / 2) << " want " << page;
    EXPECT_EQ(page, SOUI::testhooks::ScreenPixel(hwnd, kLeft + kWidth - 1, kTop + kHeight - 1));
    EXPECT_EQ(RGB(0, 0, 0), SOUI::testhooks::ScreenPixel(hwnd, kLeft - 1, kTop + 5));
    EXPECT_EQ(RGB(0, 0, 0), SOUI::testhooks::ScreenPixel(hwnd, kLeft + kWidth, kTop + 5));

    // a new frame: its counter (transparent, over black) shows in the first pixel
    SettlePaints();
    const uint32_t counter = FirstPixel(m_osr->GetBrowser()->GetPaintBitmap());
    ASSERT_TRUE(cef::test::Invalidate(m_id, PET_VIEW));
    EXPECT_EQ(counter + 1, FirstPixel(m_osr->GetBrowser()->GetPaintBitmap()));
    const COLORREF shown = RGB(0, 0, (counter + 1) & 0xFF);
    EXPECT_TRUE(Wait([&] { return SOUI::testhooks::ScreenPixel(hwnd, kLeft, kTop) == shown; }, vanetest::kScreenWaitMs))
        << std::hex << SOUI::testhooks::ScreenPixel(hwnd, kLeft, kTop) << " want " << shown;
}

// Mouse and key messages of the host reach the framework through the kit's
// routing: points relative to the control, the wheel's screen point too; the
// buttons and keys with their flags; the left button holds the kit capture,
// so a drag out of the control still reaches it.
TEST_F(COsrTest, InputReachesTheBrowserRelativeToTheControl)
{
    MakeOsrHost(PageA("/empty.html"));
    ASSERT_TRUE(WaitLoaded());
    const HWND hwnd = m_host->m_hWnd;
    m_osr->SetFocus();
    POINT screen = {kLeft + 60, kTop + 70};
    ClientToScreen(hwnd, &screen);
    const LPARAM inside = MAKELPARAM(kLeft + 60, kTop + 70);
    const LPARAM outside = MAKELPARAM(5, 5);
    struct Step {
        UINT msg;
        WPARAM wParam;
        LPARAM lParam;
        const char* logged;  // null: nothing reaches the framework
    } steps[] = {
        {WM_MOUSEMOVE, 0, inside, "move x=60 y=70 modifiers=0 leave=0"},
        {WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-120)), MAKELPARAM(screen.x, screen.y),
         "wheel x=60 y=70 modifiers=0 dx=0 dy=-120"},
        {WM_RBUTTONDBLCLK, MK_RBUTTON, inside, "click x=60 y=70 modifiers=64 button=2 up=0 count=2"},
        {WM_RBUTTONUP, 0, inside, "click x=60 y=70 modifiers=0 button=2 up=1 count=1"},
        {WM_MBUTTONDOWN, MK_MBUTTON, inside, "click x=60 y=70 modifiers=32 button=1 up=0 count=1"},
        {WM_MBUTTONUP, 0, inside, "click x=60 y=70 modifiers=0 button=1 up=1 count=1"},
        {WM_MOUSEMOVE, 0, outside, nullptr},
        {WM_LBUTTONDOWN, MK_LBUTTON, inside, "click x=60 y=70 modifiers=16 button=0 up=0 count=1"},
        {WM_MOUSEMOVE, MK_LBUTTON, outside, "move x=-35 y=-25 modifiers=16 leave=0"},
        {WM_LBUTTONUP, 0, outside, "click x=-35 y=-25 modifiers=0 button=0 up=1 count=1"},
        {WM_MOUSEMOVE, 0, outside, nullptr},
        {WM_KEYUP, 'A', LPARAM(0xC01E0001), "key type=2 modifiers=0 code=65 native=-1071775743 system=0"},
        {WM_CHAR, 'a', 0x001E0001, "key type=3 modifiers=0 code=97 native=1966081 system=0"},
    };
    ClearKeys();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.logged ? step.logged : "nothing");
        const size_t before = Info().inputLog.size();
        SendMessageW(hwnd, step.msg, step.wParam, step.lParam);
        const std::vector<std::string> log = Info().inputLog;
        if (!step.logged) {
            EXPECT_EQ(before, log.size());
            continue;
        }
        ASSERT_EQ(before + 1, log.size());
        EXPECT_EQ(step.logged, log.back());
        if (step.msg == WM_LBUTTONDOWN) {
            EXPECT_EQ(m_osr->GetSwnd(), m_osr->GetCapture());
        }
        if (step.msg == WM_LBUTTONUP) {
            EXPECT_EQ(SOUI::SWND(0), m_osr->GetCapture());
            EXPECT_NE(hwnd, GetCapture());
        }
    }
    // the kit's focus reaches the framework
    m_osr->KillFocus();
    const std::vector<std::string> focus = Info().focusLog;
    ASSERT_FALSE(focus.empty());
    EXPECT_EQ("focus 0", focus.back());
}

// Titles fire "on_title_change" from the control; a title message that the
// browser is not sending, and a load end, change nothing.
TEST_F(COsrTest, TitlesFireTheTitleEvent)
{
    MakeOsrHost(PageA("/titles.html"));
    ASSERT_TRUE(Wait([&] { return !titles.empty() && titles.back() == L"third"; }));
    const size_t seen = titles.size();
    const wchar_t forged[] = L"forged";
    EXPECT_EQ(0, m_osr->SSendMessage(UM_CEF_TITLE_CHANGE, 0, reinterpret_cast<LPARAM>(forged)));
    EXPECT_EQ(0, m_osr->SSendMessage(UM_CEF_LOAD_END, 0, 200));
    EXPECT_EQ(seen, titles.size());
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(SOUI::SStringW(PageA("/titles.html")), m_osr->GetUrl());
}

// A bridge call from the allowed origin's page reaches the control's
// subscribers with no window handle; the same page from another origin
// reaches nobody.
TEST_F(COsrTest, BridgeCallsOnlyFromTheAllowedOrigin)
{
    MakeOsrHost(PageA("/lookalike.html"));
    ASSERT_TRUE(Wait([&] { return !calls.empty(); }));
    EXPECT_EQ(L"openLive", calls[0].name);
    EXPECT_NE(std::wstring::npos, calls[0].arg.find(L"/lookalike.html")) << "the page's own address";
    EXPECT_EQ(nullptr, calls[0].host);
    calls.clear();
    const int loads = Info().loadsFinished;
    m_osr->SetAttribute(L"URL", PageB("/lookalike.html").c_str());  // at run time: loaded at once
    ASSERT_TRUE(WaitLoaded(loads + 1));
    Settle();
    EXPECT_TRUE(calls.empty());
}

// Laying the control out at the same size elsewhere sends no resize to the
// framework (no new frame); a new size brings a frame of that size.
TEST_F(COsrTest, SameSizeResizeSendsNothing)
{
    MakeOsrHost(PageA("/empty.html"));
    ASSERT_TRUE(WaitLoaded());
    SettlePaints();
    const int paints = Info().paints;
    m_osr->OnRelayout(SOUI::CRect(kLeft + 20, kTop + 10, kLeft + 20 + kWidth, kTop + 10 + kHeight));
    Settle();
    EXPECT_EQ(paints, Info().paints);
    m_osr->OnRelayout(SOUI::CRect(kLeft, kTop, kLeft + 200, kTop + 100));
    ASSERT_TRUE(Wait([&] { return m_osr->GetBrowser()->GetPaintBitmap()->Width() == 200u; }));
    EXPECT_EQ(100u, m_osr->GetBrowser()->GetPaintBitmap()->Height());
}

// Guards a fault: the browser kept the destroyed control as its off-screen
// host, so a paint, title or focus change the framework still delivered
// reached an element that was gone (freed, in the program). Destroyed while a
// paint and a title change are on their way, the control hears nothing more,
// also when the framework calls the browser itself afterwards.
TEST_F(COsrTest, DestroyedUnderPendingPaintsHearsNothing)
{
    MakeOsrHost(PageA("/empty.html"));
    ASSERT_TRUE(WaitLoaded());
    CefRefPtr<TAVIX::Browser> browser = m_osr->GetBrowser();
    CefRefPtr<CefBrowser> cefBrowser = browser->GetCefBrowser();
    SOUI::SAutoRefPtr<TAVIX::OsrCefWnd> keep(m_osr);  // the object outlives its element, to be watched
    // a paint asked for within the frame interval waits for its turn
    ASSERT_TRUE(cef::test::Invalidate(m_id, PET_VIEW));
    ASSERT_TRUE(cef::test::Invalidate(m_id, PET_VIEW));
    m_osr->ExecuteJavaScript(L"document.title = 'late';");
    const uint32_t counter = FirstPixel(browser->GetPaintBitmap());
    titles.clear();
    m_osr->DestroyWindow();
    ASSERT_TRUE(m_osr->IsDestroyed());
    Settle(500);
    EXPECT_EQ(counter, FirstPixel(browser->GetPaintBitmap()));
    EXPECT_TRUE(titles.empty());

    // what the framework may still deliver to the browser it holds
    std::vector<uint32_t> pixels(size_t(kWidth) * kHeight, 0xFF102030u);
    browser->OnPaint(cefBrowser, PET_VIEW, RectList(1, CefRect(0, 0, kWidth, kHeight)), pixels.data(), kWidth, kHeight);
    browser->OnTitleChange(cefBrowser, L"later");
    browser->OnSetFocus(cefBrowser, FOCUS_SOURCE_NAVIGATION);
    browser->OnLoadEnd(cefBrowser, cefBrowser->GetMainFrame(), 200);
    EXPECT_EQ(counter, FirstPixel(browser->GetPaintBitmap()));
    EXPECT_TRUE(titles.empty());
    EXPECT_EQ(nullptr, m_host->GetSwndFocus());
    m_osr = nullptr;
}
