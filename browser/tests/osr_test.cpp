// An off-screen browser drawn by a kit element: frames copied into the
// client's bitmap at the element's size, pop-up elements left out, resizes to
// the size it already has skipped, and the title and load ends sent to the
// element.
#include <algorithm>
#include <chrono>

#include "browser/tests/browser_test_env.h"

using namespace browsertest;

namespace {

// The element that shows the off-screen page, recording what it is sent.
class COsrElement : public SOUI::SWindow {
public:
    std::vector<std::wstring> titles;
    std::vector<int> loadEnds;

    SOUI_MSG_MAP_BEGIN()
    MESSAGE_HANDLER_EX(UM_CEF_TITLE_CHANGE, OnTitle)
    MESSAGE_HANDLER_EX(UM_CEF_LOAD_END, OnLoadEnd)
    SOUI_MSG_MAP_END()

protected:
    LRESULT OnTitle(UINT, WPARAM, LPARAM lParam)
    {
        titles.push_back(reinterpret_cast<const wchar_t*>(lParam));
        return 0;
    }
    LRESULT OnLoadEnd(UINT, WPARAM, LPARAM lParam)
    {
        loadEnds.push_back(int(lParam));
        return 0;
    }
};

uint32_t FirstPixel(SOUI::IBitmap* bitmap)
{
    void* bits = bitmap->LockPixelBits();
    const uint32_t pixel = bits ? *static_cast<uint32_t*>(bits) : 0;
    bitmap->UnlockPixelBits(bits);
    return pixel;
}

// The client, noting when the framework last painted.
class CPaintTimedBrowser : public TAVIX::Browser {
public:
    std::chrono::steady_clock::time_point lastPaint;
    int paints = 0;

    void OnPaint(CefRefPtr<CefBrowser> browser, cef_paint_element_type_t type, const RectList& dirtyRects,
                 const void* buffer, int width, int height) override
    {
        TAVIX::Browser::OnPaint(browser, type, dirtyRects, buffer, width, height);
        lastPaint = std::chrono::steady_clock::now();
        ++paints;
    }
    // Waits until a view paint asked for now comes at once: the framework
    // paints the view at most 60 times a second.
    bool WaitPastFrameInterval()
    {
        return Wait([&] { return std::chrono::steady_clock::now() - lastPaint > std::chrono::milliseconds(50); });
    }
};

}  // namespace

TEST_F(CPageTest, OffScreenFramesFollowTheElement)
{
    SOUI::SAutoRefPtr<COsrElement> element;
    element.Attach(new COsrElement);
    m_frame->GetRoot()->InsertChild(element);
    element->OnRelayout(SOUI::CRect(10, 20, 330, 260));

    CefRefPtr<CPaintTimedBrowser> browser(new CPaintTimedBrowser);
    browser->SetOffScreen(true);
    browser->SetOsrHostWnd(element);
    ASSERT_TRUE(browser->CreateBrowser());
    const int id = browser->GetCefBrowser()->GetIdentifier();
    browser->LoadUrl(PageA("/empty.html").c_str());
    ASSERT_TRUE(Wait([&] { return !element->loadEnds.empty() && browser->GetPaintBitmap(); }));
    EXPECT_EQ(std::vector<int>({200}), element->loadEnds);
    EXPECT_NE(element->titles.end(), std::find(element->titles.begin(), element->titles.end(), L"empty"));
    SOUI::IBitmap* bitmap = browser->GetPaintBitmap();
    EXPECT_EQ(320u, bitmap->Width());
    EXPECT_EQ(240u, bitmap->Height());

    // a pop-up element (an open selection list) is not drawn into the page;
    // the first pixel counts the framework's frames
    ASSERT_TRUE(browser->WaitPastFrameInterval());
    int paints = browser->paints;
    const uint32_t before = FirstPixel(bitmap);
    ASSERT_TRUE(cef::test::Invalidate(id, PET_POPUP));
    EXPECT_EQ(paints + 1, browser->paints);
    EXPECT_EQ(before, FirstPixel(browser->GetPaintBitmap()));
    ASSERT_TRUE(cef::test::Invalidate(id, PET_VIEW));
    EXPECT_EQ(paints + 2, browser->paints);
    EXPECT_EQ(before + 2, FirstPixel(browser->GetPaintBitmap()));

    // the size it has already: no new frame; a new size: a frame of that size
    ASSERT_TRUE(browser->WaitPastFrameInterval());
    paints = browser->paints;
    browser->Resize(320, 240);
    EXPECT_EQ(paints, browser->paints);
    element->OnRelayout(SOUI::CRect(10, 20, 210, 120));
    browser->Resize(200, 100);
    EXPECT_EQ(paints + 1, browser->paints);
    EXPECT_EQ(200u, browser->GetPaintBitmap()->Width());
    EXPECT_EQ(100u, browser->GetPaintBitmap()->Height());
    browser->CloseBrowser();
}
