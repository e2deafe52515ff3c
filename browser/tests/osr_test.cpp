// An off-screen browser drawn by a kit element: frames copied into the
// client's bitmap at the element's size, pop-up elements left out, resizes to
// the size it already has skipped, and the title and load ends sent to the
// element.
#include <algorithm>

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

}  // namespace

TEST_F(CPageTest, OffScreenFramesFollowTheElement)
{
    SOUI::SAutoRefPtr<COsrElement> element;
    element.Attach(new COsrElement);
    m_frame->GetRoot()->InsertChild(element);
    element->OnRelayout(SOUI::CRect(10, 20, 330, 260));

    CefRefPtr<TAVIX::Browser> browser(new TAVIX::Browser);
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

    // a pop-up element (an open selection list) is not drawn into the page
    const uint32_t before = FirstPixel(bitmap);
    ASSERT_TRUE(cef::test::Invalidate(id, PET_POPUP));
    Settle();
    EXPECT_EQ(before, FirstPixel(browser->GetPaintBitmap()));
    ASSERT_TRUE(cef::test::Invalidate(id, PET_VIEW));
    EXPECT_TRUE(Wait([&] { return FirstPixel(browser->GetPaintBitmap()) != before; }));

    // the size it has already: no new frame; a new size: a frame of that size
    cef::test::BrowserInfo info;
    ASSERT_TRUE(cef::test::GetBrowserInfo(id, info));
    const int paints = info.paints;
    browser->Resize(320, 240);
    Settle();
    ASSERT_TRUE(cef::test::GetBrowserInfo(id, info));
    EXPECT_EQ(paints, info.paints);
    element->OnRelayout(SOUI::CRect(10, 20, 210, 120));
    browser->Resize(200, 100);
    EXPECT_TRUE(Wait([&] {
        SOUI::IBitmap* b = browser->GetPaintBitmap();
        return b->Width() == 200u && b->Height() == 100u;
    }));
    browser->CloseBrowser();
}
