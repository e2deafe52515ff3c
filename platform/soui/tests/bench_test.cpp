// Build, lay out and paint a host of 1,000 elements; the repaint is timed
// beside a plain GDI paint of the same rectangles into the same kind of bitmap.
#include "platform/soui/app.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

using namespace SOUI;

namespace {

const int kCount = 1000;

// Lays the elements out 25 to a row at steps of 32 by 15 pixels: element 26 is column 1, row 1, so
// its pos begins "32,15". Being 20 high, each row overlaps the next by 5 pixels, and the timing
// loop for plain GDI must repeat this overdraw.
std::wstring ManyElements()
{
    std::wstring xml = L"<SOUI title=\"Bench\" size=\"800,600\"><root>";
    for (int i = 0; i < kCount; ++i) {
        wchar_t one[160];
        swprintf(one, 160, L"<window name=\"e%d\" pos=\"%d,%d,@30,@20\" colorBkgnd=\"#%02X%02X%02X\"/>", i,
                 (i % 25) * 32, (i / 25) * 15, i % 256, (i * 7) % 256, (i * 13) % 256);
        xml += one;
    }
    return xml + L"</root></SOUI>";
}

double Ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

TEST(KitBench, RepaintOfAThousandElementsBesidePlainGdi)
{
    SApplication app(nullptr, GetModuleHandleW(nullptr), L"SOUIHOST");
    std::string xml = S_CW2A(ManyElements().c_str());
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(xml.c_str()));

    const int builds = 5, paints = 20;
    auto t0 = std::chrono::steady_clock::now();
    SAutoRefPtr<SHostWnd> host;
    for (int i = 0; i < builds; ++i) {
        // The old window goes before its pointer is replaced, so the timed loop also includes four
        // teardowns. Parsing the XML stays outside the clock.
        if (host)
            host->DestroyWindow();
        host.Attach(new SHostWnd);
        host->SetLayoutXml(doc.first_child());
        ASSERT_TRUE(host->Create(nullptr, WS_POPUP, 0, 0, 0, 0, 0));
    }
    double buildMs = Ms(std::chrono::steady_clock::now() - t0) / builds;
    // Guards the figures: a layout that dropped elements would look fast.
    ASSERT_EQ(kCount, host->GetRoot()->GetChildrenCount());

    SAutoRefPtr<IRenderTarget> rt;
    app.GetRenderFactory()->CreateRenderTarget(&rt, 800, 600);
    CRect all(0, 0, 800, 600);
    host->PaintTo(rt, all);  // warm-up
    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < paints; ++i)
        host->PaintTo(rt, all);
    double kitMs = Ms(std::chrono::steady_clock::now() - t0) / paints;

    // the same rectangles with plain GDI into a 32-bit DIB section
    SAutoRefPtr<IRenderTarget> plain;
    app.GetRenderFactory()->CreateRenderTarget(&plain, 800, 600);
    HDC dc = plain->GetDC();
    t0 = std::chrono::steady_clock::now();
    for (int p = 0; p < paints; ++p) {
        HBRUSH bk = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
        FillRect(dc, &all, bk);
        DeleteObject(bk);
        for (int i = 0; i < kCount; ++i) {
            // Must match the position and colour formulas in ManyElements, or the ratio compares
            // different work. Element 26 gives {32, 15, 62, 35}.
            RECT rc = {(i % 25) * 32, (i / 25) * 15, (i % 25) * 32 + 30, (i / 25) * 15 + 20};
            HBRUSH b = CreateSolidBrush(RGB(i % 256, (i * 7) % 256, (i * 13) % 256));
            FillRect(dc, &rc, b);
            DeleteObject(b);
        }
        // GDI may batch calls, so without the flush the clock could stop before the drawing is
        // done.
        GdiFlush();
    }
    double gdiMs = Ms(std::chrono::steady_clock::now() - t0) / paints;
    printf("build+layout of %d elements: %.2f ms; repaint: %.2f ms; plain GDI: %.2f ms; ratio %.2f\n", kCount, buildMs,
           kitMs, gdiMs, kitMs / gdiMs);
    // The comparison is strict: 2 ms for GDI requires less than 6 ms here. A miss is not fatal, so
    // the window is still destroyed below.
    EXPECT_LT(kitMs, 3.0 * gdiMs) << "the aim is a repaint within 3x of plain GDI";
    host->DestroyWindow();
}
