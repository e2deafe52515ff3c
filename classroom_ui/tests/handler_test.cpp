// The real-window handler's table, one "wndclass" per case, through real
// elements in a real host: what each class makes or adopts, what it stores,
// and that what it made is destroyed and released when the element goes.
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "browser/cef_startup.h"
#include "browser/cef_wnd.h"
#include "platform/cef/cef_test.h"
#include "classroom_ui/tests/live_fixture.h"
#include "classroom_ui/video_render_wnd.h"
#include "browser/tests/browser_test_env.h"

namespace {

// A start as the framework's sub-process ends before main.
const int g_subProcess = browsertest::EndIfSubProcess();

// The messages the thread's windows got through SendMessage, while a test
// watches.
std::vector<std::pair<HWND, UINT>>& Seen()
{
    static std::vector<std::pair<HWND, UINT>> seen;
    return seen;
}

LRESULT CALLBACK RecordSent(int code, WPARAM wp, LPARAM lp)
{
    if (code == HC_ACTION) {
        const CWPSTRUCT* msg = reinterpret_cast<const CWPSTRUCT*>(lp);
        if (msg->message == WM_INITDIALOG || msg->message == WM_CREATE)
            Seen().emplace_back(msg->hwnd, msg->message);
    }
    return CallNextHookEx(nullptr, code, wp, lp);
}

class HandlerTest : public livetest::CLiveTest {
protected:
    void SetUp() override
    {
        CLiveTest::SetUp();
        MakeController(0);
        m_host.Attach(new SOUI::SHostWnd);
        ASSERT_NE(nullptr, m_host->Create(nullptr, WS_POPUP | WS_VISIBLE, 0, 20, 20, 400, 300));
        Seen().clear();
        m_hook = SetWindowsHookExW(WH_CALLWNDPROC, RecordSent, nullptr, GetCurrentThreadId());
        ASSERT_NE(nullptr, m_hook);
    }
    void TearDown() override
    {
        UnhookWindowsHookEx(m_hook);
        if (m_host->IsWindow())
            m_host->DestroyWindow();
        CLiveTest::TearDown();
    }

    SOUI::SRealWnd* Insert(const std::wstring& wndclass, const std::wstring& extra = L"")
    {
        std::wstring xml = L"<realwnd name=\"probe\" pos=\"0,0,-0,-0\" wndclass=\"" + wndclass + L"\" " + extra + L"/>";
        return dynamic_cast<SOUI::SRealWnd*>(m_host->GetRoot()->CreateChildren(xml.c_str()));
    }

    bool SawFor(HWND hwnd, UINT msg) const
    {
        for (const auto& s : Seen())
            if (s.first == hwnd && s.second == msg)
                return true;
        return false;
    }
    size_t CreatesSeen() const
    {
        size_t n = 0;
        for (const auto& s : Seen())
            n += s.second == WM_CREATE;
        return n;
    }

    SOUI::SAutoRefPtr<SOUI::SHostWnd> m_host;
    HHOOK m_hook = nullptr;
};

}  // namespace

// New host windows per class: made under the element's host, sent
// WM_INITDIALOG before the handler returned, stored as the element's data;
// destroying the element destroys the window and releases the object (our
// own extra reference is then the last one).
TEST_F(HandlerTest, NewObjectsAreInitialisedStoredAndReleasedAfterTheirWindow)
{
    struct {
        const wchar_t* wndclass;
        bool child;
    } cases[] = {{L"VideoRenderWnd", true}, {L"ctrlWndLayer", false}, {L"topWndLayer", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(SOUI::S_CW2A(c.wndclass));
        Seen().clear();
        SOUI::SRealWnd* element = Insert(c.wndclass);
        ASSERT_NE(nullptr, element);
        HWND hwnd = element->GetRealHwnd(FALSE);
        ASSERT_NE(nullptr, hwnd);
        EXPECT_TRUE(SawFor(hwnd, WM_INITDIALOG));
        auto* object = static_cast<SOUI::SHostWnd*>(element->GetData());
        ASSERT_NE(nullptr, object);
        EXPECT_EQ(hwnd, object->m_hWnd);
        const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
        EXPECT_EQ(c.child, (style & WS_CHILD) != 0);
        EXPECT_EQ(m_host->m_hWnd, c.child ? GetParent(hwnd) : GetWindow(hwnd, GW_OWNER));
        EXPECT_TRUE(style & WS_VISIBLE);

        object->AddRef();
        m_host->GetRoot()->DestroyChild(element);
        EXPECT_FALSE(IsWindow(hwnd));
        EXPECT_EQ(0, object->Release()) << "the handler gave its reference back";
    }
}

// A "topWndLayer" element whose data names an existing layer adopts that
// window (new parent, same handle), creates nothing and stores nothing.
TEST_F(HandlerTest, ElementWithDataReusesTheGivenLayer)
{
    SOUI::SAutoRefPtr<CTopWndLayer> layer;
    layer.Attach(new CTopWndLayer);
    ASSERT_NE(nullptr, layer->Create(nullptr, WS_POPUP, 0, 0, 0, 0, 0));
    wchar_t data[64];
    swprintf(data, 64, L"data=\"0x%p\"", static_cast<void*>(static_cast<CTopWndLayer*>(layer)));
    Seen().clear();
    SOUI::SRealWnd* element = Insert(L"topWndLayer", data);
    ASSERT_NE(nullptr, element);
    EXPECT_EQ(layer->m_hWnd, element->GetRealHwnd(FALSE));
    EXPECT_EQ(0u, CreatesSeen());
    EXPECT_EQ(nullptr, element->GetData());
    EXPECT_EQ(m_host->m_hWnd, GetAncestor(layer->m_hWnd, GA_PARENT));
    m_host->GetRoot()->DestroyChild(element);
    EXPECT_TRUE(layer->IsWindow()) << "the owner keeps what it handed over";
    SetParent(layer->m_hWnd, nullptr);
    layer->DestroyWindow();
}

// Classes match exactly and case-sensitively; anything else gets no window.
TEST_F(HandlerTest, UnknownClassesGetNoWindow)
{
    for (const wchar_t* cls : {L"videorenderwnd", L"CefWebPage", L"topwndlayer", L"camera2HelperWnd", L"other", L""}) {
        SCOPED_TRACE(SOUI::S_CW2A(cls));
        SOUI::SRealWnd* element = Insert(cls);
        ASSERT_NE(nullptr, element);
        EXPECT_EQ(nullptr, element->GetRealHwnd(FALSE));
        EXPECT_EQ(nullptr, element->GetData());
        m_host->GetRoot()->DestroyChild(element);
    }
    EXPECT_EQ(0u, CreatesSeen());
}

// A "pluginPage" element without a tool gets no window.
TEST_F(HandlerTest, PluginPageWithoutAToolGetsNoWindow)
{
    SOUI::SRealWnd* element = Insert(L"pluginPage");
    ASSERT_NE(nullptr, element);
    EXPECT_EQ(nullptr, element->GetRealHwnd(FALSE));
    m_host->GetRoot()->DestroyChild(element);
}

// Destroying a "cefWebPage" element destroys the page window and releases
// its object.
TEST_F(HandlerTest, DestroyingAWebPageDestroysItsWindowAndReleasesIt)
{
    if (!cef::test::IsRunning()) {
        ASSERT_TRUE(InitCef(L"cache_ui_handler_test"));
    }
    for (const wchar_t* cls : {L"cefWebPage", L"popupbrowserex"}) {
        SCOPED_TRACE(SOUI::S_CW2A(cls));
        SOUI::SRealWnd* element = Insert(cls);
        ASSERT_NE(nullptr, element);
        HWND hwnd = element->GetRealHwnd(FALSE);
        ASSERT_NE(nullptr, hwnd);
        auto* page = static_cast<TAVIX::CefWnd*>(element->GetData());
        ASSERT_NE(nullptr, page);
        EXPECT_EQ(hwnd, page->m_hWnd);
        EXPECT_EQ(m_host->m_hWnd, GetParent(hwnd));
        const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
        EXPECT_EQ(cls == std::wstring(L"cefWebPage"), (style & WS_CLIPSIBLINGS) != 0);
        page->AddRef();
        m_host->GetRoot()->DestroyChild(element);
        EXPECT_FALSE(IsWindow(hwnd));
        EXPECT_EQ(0, page->Release());
    }
}
