/*
 * Checks DPI scale arithmetic, screen and window capture, and the pixel buffer that captures
 * return. The capture tests put a window with four known colours at a fixed place, capture it, and
 * compare the pixels read back with the same colour table that the window procedure paints from. A
 * wrong crop, a flipped picture or swapped colour channels therefore shows up as the wrong
 * quadrant colour. The display tests depend on the size and DPI of the desktop they run on.
 */
#include "common/display_utils.h"

#include <windows.h>

#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_env.h"

namespace {

// Quadrant colours: top left, top right, bottom left, bottom right.
const COLORREF kQuadrants[4] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(255, 255, 0)};

LRESULT CALLBACK QuadrantProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT) {
        // BeginPaint validates the update region; without the BeginPaint and EndPaint pair Windows
        // would keep sending WM_PAINT.
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        RECT client;
        GetClientRect(window, &client);
        // The right and bottom parts run to the client edge rather than being twice the middle, so
        // an odd size leaves no unpainted strip. A 200 x 160 window splits at x = 100 and y = 80.
        const int midX = client.right / 2, midY = client.bottom / 2;
        const RECT parts[4] = {{0, 0, midX, midY},
                               {midX, 0, client.right, midY},
                               {0, midY, midX, client.bottom},
                               {midX, midY, client.right, client.bottom}};
        for (int i = 0; i < 4; ++i) {
            HBRUSH brush = CreateSolidBrush(kQuadrants[i]);
            FillRect(dc, &parts[i], brush);
            DeleteObject(brush);
        }
        EndPaint(window, &paint);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// A top-most borderless window painted in four solid quadrants.
HWND CreateQuadrantWindow(int x, int y, int width, int height, bool visible = true)
{
    // Registering the same class name twice fails, so the static initializer does it once and
    // keeps the result for later calls.
    static const bool registered = [] {
        WNDCLASSW windowClass = {};
        windowClass.lpfnWndProc = QuadrantProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"VaneQuadrants";
        return RegisterClassW(&windowClass) != 0;
    }();
    if (!registered)
        return nullptr;
    // WS_POPUP without a border makes the client area as large as the window, so the painted
    // quadrants fill exactly width x height. Being top-most keeps ordinary windows from covering
    // it in a capture of the whole display.
    HWND window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, L"VaneQuadrants", L"quadrants", WS_POPUP, x, y,
                                  width, height, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (window && visible) {
        ShowWindow(window, SW_SHOWNOACTIVATE);
        // Sends WM_PAINT straight to the window procedure, so the quadrants are drawn before the
        // wait starts.
        UpdateWindow(window);
        // The condition is never true, so this waits out its whole time limit.
        vanetest::WaitUntil([] { return false; }, 300);  // let the display settle
    }
    return window;
}

// The pixel at (x, y) as a COLORREF, and its alpha byte.
COLORREF PixelAt(const UTIL::CBitmapData& bitmap, int x, int y, int* alpha = nullptr)
{
    // Rows are stored top-down, 4 bytes a pixel with no padding between them. In a picture 200
    // wide, pixel (3, 2) starts at byte (2 * 200 + 3) * 4 = 1612.
    const unsigned char* p = bitmap.GetData() + (static_cast<size_t>(y) * bitmap.GetWidth() + x) * 4;
    if (alpha)
        *alpha = p[3];
    // The bytes lie in the order blue, green, red, alpha, so they are swapped to compare equal
    // with RGB() values.
    return RGB(p[2], p[1], p[0]);
}

// Checks the centre of each quadrant of the area (left, top, width, height) of the picture.
void ExpectQuadrants(const UTIL::CBitmapData& bitmap, int left, int top, int width, int height)
{
    // Centres lie far from the colour edges, where scaling may blend neighbours. For the area
    // (120, 140, 200, 160) the samples are x = 170 and 270, y = 180 and 260.
    const int xs[2] = {left + width / 4, left + 3 * width / 4};
    const int ys[2] = {top + height / 4, top + 3 * height / 4};
    // i % 2 picks the column and i / 2 the row, matching the order of kQuadrants.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(PixelAt(bitmap, xs[i % 2], ys[i / 2]), kQuadrants[i]) << "quadrant " << i;
}

}  // namespace

TEST(DisplayScale, FitScaleToResolutionTable)
{
    // A scale is accepted only if the resolution divided by it keeps at least minPixels. In the
    // first row 1.5 gives 1280 x 720 = 921600 and 1.25 gives 1536 x 864 = 1327104, both under
    // 1440000, so 1.0 remains.
    const struct {
        int dpi, width, height;
        int64_t minPixels;
        double scale;
    } cases[] = {
        {144, 1920, 1080, 1440000, 1.0},  // 1.5 and 1.25 leave too few pixels
        {144, 2560, 1440, 1440000, 1.5},  // 1706 x 960 = 1637760
        {120, 1920, 1080, 0, 1.25},       {72, 800, 600, 1440000, 0.75},  // below the table: unchanged
        {192, 3840, 2160, 1440000, 2.0},  // 1920 x 1080 = 2073600
        {96, 1024, 768, 1440000, 1.0},  // even 1.0 is too small: 1.0
        {110, 2560, 1440, 0, 1.0},  // 1.146: the next lower entry
        {576, 15360, 8640, 1440000, 6.0}, {600, 15360, 8640, 1440000, 6.0},  // above the table: its largest entry
        {0, 1920, 1080, 1440000, 1.0},  // a failed DPI query counts as 96, not 0
        {-5, 1920, 1080, 1440000, 1.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(FitScaleToResolution(c.dpi, c.width, c.height, c.minPixels), c.scale)
            << c.dpi << " dpi " << c.width << "x" << c.height;
    EXPECT_DOUBLE_EQ(DpiToScale(96), 1.0);
    EXPECT_DOUBLE_EQ(DpiToScale(144), 1.5);
    EXPECT_DOUBLE_EQ(DpiToScale(120), 1.25);
}

// The test display is 1600 x 1200 at 96 DPI.
TEST(DisplayScale, TestDisplay)
{
    // The expectations below hold only for this size: 1600 x 1200 = 1920000 pixels, which is the
    // exact limit used in the "equal" case.
    ASSERT_EQ(GetSystemMetrics(SM_CXSCREEN), 1600);
    ASSERT_EQ(GetSystemMetrics(SM_CYSCREEN), 1200);
    EXPECT_DOUBLE_EQ(GetDpiScaleForMinResolution(1440000), 1.0);
    EXPECT_TRUE(IsLogicalResolutionAbove(1049088));
    EXPECT_FALSE(IsLogicalResolutionAbove(1920000));  // equal is not above
    EXPECT_FALSE(IsLargeScreen());
    EXPECT_FALSE(IsSmallWorkArea());
    // At 96 DPI the logical and physical sizes agree, so the answers must be the same after the
    // awareness changes.
    EXPECT_TRUE(CallSetProcessDpiAwarenessInternal(2));
    EXPECT_TRUE(IsLogicalResolutionAbove(1049088));
    EXPECT_DOUBLE_EQ(GetDpiScaleForMinResolution(1440000), 1.0);
}

TEST(Capture, WindowUnscaledGivesPaintedPixels)
{
    HWND window = CreateQuadrantWindow(120, 140, 200, 160);
    ASSERT_TRUE(window);
    CapturedImage image;
    // A maximum of 0 x 0 means no limit, so the picture keeps the window's size.
    ASSERT_TRUE(CaptureWindowImage(window, image, 0, 0));
    ASSERT_TRUE(image.bitmap);
    const UTIL::CBitmapData& bitmap = *image.bitmap;
    EXPECT_EQ(bitmap.GetWidth(), 200);
    EXPECT_EQ(bitmap.GetHeight(), 160);
    EXPECT_EQ(bitmap.GetSize(), 200 * 160 * 4);
    // The rectangle is in screen coordinates: 120 + 200 = 320 and 140 + 160 = 300.
    EXPECT_EQ(image.rect.left, 120);
    EXPECT_EQ(image.rect.top, 140);
    EXPECT_EQ(image.rect.right, 320);
    EXPECT_EQ(image.rect.bottom, 300);
    // Every pixel of each quadrant, and alpha 255 everywhere.
    int wrong = 0, opaque = 0;
    for (int y = 0; y < 160; ++y) {
        for (int x = 0; x < 200; ++x) {
            int alpha = 0;
            // The two comparisons build the quadrant index: (150, 90) gives 1 * 2 + 1 = 3, bottom
            // right.
            if (PixelAt(bitmap, x, y, &alpha) != kQuadrants[(y >= 80) * 2 + (x >= 100)])
                ++wrong;
            opaque += alpha == 255;
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(opaque, 200 * 160);

    // The same maximum as the size also copies unscaled.
    CapturedImage same;
    ASSERT_TRUE(CaptureWindowImage(window, same, 200, 160));
    EXPECT_EQ(same.bitmap->GetWidth(), 200);
    ExpectQuadrants(*same.bitmap, 0, 0, 200, 160);

    // The whole display, compared at the place where the window lies.
    std::vector<CapturedImage> displays;
    ASSERT_TRUE(CaptureDisplayImages(displays, 0, 0));
    // The primary display starts at (0, 0), so the window's screen position is also its position
    // in this picture.
    const CapturedImage& primary = displays[0];
    EXPECT_EQ(primary.rect.right - primary.rect.left, 1600);
    EXPECT_EQ(primary.rect.bottom - primary.rect.top, 1200);
    ExpectQuadrants(*primary.bitmap, 120, 140, 200, 160);
    DestroyWindow(window);
}

TEST(Capture, ScaledToFitKeepsAspect)
{
    HWND window = CreateQuadrantWindow(0, 0, 1600, 900);
    ASSERT_TRUE(window);
    CapturedImage image;
    // The smaller ratio wins: 320 / 1600 = 0.2 against 240 / 900 = 0.27, so the height becomes 900
    // * 0.2 = 180.
    ASSERT_TRUE(CaptureWindowImage(window, image, 320, 240));
    EXPECT_EQ(image.bitmap->GetWidth(), 320);
    EXPECT_EQ(image.bitmap->GetHeight(), 180);
    // With the window at the origin, the right and bottom edges show that the rectangle takes the
    // scaled size, not the window's 1600 x 900.
    EXPECT_EQ(image.rect.right, 320);
    EXPECT_EQ(image.rect.bottom, 180);
    ExpectQuadrants(*image.bitmap, 0, 0, 320, 180);

    // A box that is wider than the picture fits the height instead.
    ASSERT_TRUE(CaptureWindowImage(window, image, 400, 90));
    EXPECT_EQ(image.bitmap->GetWidth(), 160);
    EXPECT_EQ(image.bitmap->GetHeight(), 90);
    ExpectQuadrants(*image.bitmap, 0, 0, 160, 90);

    std::vector<CapturedImage> displays;
    // 1600 x 1200 has the same 4:3 shape as the box, so both sides are filled exactly.
    ASSERT_TRUE(CaptureDisplayImages(displays, 320, 240));
    EXPECT_EQ(displays[0].bitmap->GetWidth(), 320);
    EXPECT_EQ(displays[0].bitmap->GetHeight(), 240);
    DestroyWindow(window);
}

TEST(Capture, RefusesWhatCannotBeCaptured)
{
    CapturedImage image;
    // Recognisable old contents: each refused capture below must leave both the rectangle and the
    // bitmap pointer as they were.
    image.rect = {1, 2, 3, 4};
    const auto previous = std::make_shared<UTIL::CBitmapData>();
    image.bitmap = previous;
    HWND hidden = CreateQuadrantWindow(10, 10, 100, 100, false);
    ASSERT_TRUE(hidden);
    EXPECT_FALSE(CaptureWindowImage(hidden, image, 0, 0));
    DestroyWindow(hidden);
    EXPECT_FALSE(CaptureWindowImage(hidden, image, 0, 0));  // no longer a window
    EXPECT_FALSE(CaptureWindowImage(nullptr, image, 0, 0));
    HDC screen = GetDC(nullptr);
    // The four numbers are left, top, right and bottom, so the width is 10 - 10 = 0; in the next
    // call the height is 20 - 50 = -30.
    EXPECT_FALSE(CaptureDCImage(screen, 10, 10, 10, 50, image, 0, 0));  // no width
    EXPECT_FALSE(CaptureDCImage(screen, 10, 50, 40, 20, image, 0, 0));  // negative height
    ReleaseDC(nullptr, screen);
    EXPECT_EQ(image.bitmap, previous);
    EXPECT_EQ(image.rect.left, 1);
    EXPECT_EQ(image.rect.bottom, 4);

    // Zeroed StateFlags lack the attached-to-desktop flag, so the refusal must come from the flags
    // even though a display name is filled in.
    DISPLAY_DEVICEW detached = {};
    detached.cb = sizeof(detached);
    wcscpy(detached.DeviceName, L"\\\\.\\DISPLAY1");
    EXPECT_FALSE(CaptureDisplayImage(detached, image, 0, 0));  // not attached to the desktop
}

TEST(CBitmapData, SetDataCopies)
{
    UTIL::CBitmapData data;
    EXPECT_EQ(data.GetData(), nullptr);
    EXPECT_EQ(data.GetSize(), 0);
    const unsigned char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    data.SetData(bytes, 8);
    ASSERT_EQ(data.GetSize(), 8);
    // A different address with equal bytes proves that the buffer owns a copy.
    EXPECT_NE(data.GetData(), bytes);
    EXPECT_EQ(std::memcmp(data.GetData(), bytes, 8), 0);
    // A second call replaces the contents instead of appending: 4 bytes remain, starting with 5.
    data.SetData(bytes + 4, 4);
    EXPECT_EQ(data.GetSize(), 4);
    EXPECT_EQ(data.GetData()[0], 5);
}
