// How large the user interface is drawn (DPI awareness and scale) and pictures
// of windows and screens for the share-source thumbnails.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <vector>

// Each looks the function up in user32 at run time; false when the system
// lacks it or it fails. Start-up passes level 2 (per-monitor aware).
bool CallSetProcessDPIAware();
bool CallSetProcessDpiAwarenessInternal(int level);

// dpi * 100 / 96 / 100.
double DpiToScale(int dpi);
// The largest scale of the fixed table (6.0 ... 1.25, 1.0) not above dpi / 96
// that still leaves at least `minPixels` logical pixels; 1.0 when none does.
// A scale below 1.0 is returned as it is. A dpi of 0 or less counts as 96.
double FitScaleToResolution(int dpi, int width, int height, int64_t minPixels);
// FitScaleToResolution for the primary screen and the effective DPI of the
// monitor nearest to the desktop window.
double GetDpiScaleForMinResolution(int64_t minPixels);
// Whether the primary screen, in logical (scaled) pixels, has more than
// `minPixels` pixels.
bool IsLogicalResolutionAbove(int64_t minPixels);
// More than 2560 x 1440 pixels.
bool IsLargeScreen();
// Work area below 800 pixels high; measured once per process.
bool IsSmallWorkArea();

namespace UTIL {

// A captured picture: 32-bit pixels blue, green, red, 255, rows top to bottom.
class CBitmapData {
public:
    CBitmapData();
    ~CBitmapData();
    CBitmapData(const CBitmapData&) = delete;
    CBitmapData& operator=(const CBitmapData&) = delete;

    void SetWidth(int width) { m_width = width; }
    void SetHeight(int height) { m_height = height; }
    // Replaces the buffer by a copy of the bytes.
    void SetData(const unsigned char* bytes, int length);

    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    const unsigned char* GetData() const { return m_data; }
    int GetSize() const { return m_size; }

private:
    int m_width = 0;
    int m_height = 0;
    unsigned char* m_data = nullptr;
    int m_size = 0;
};

}  // namespace UTIL

struct CapturedImage {
    RECT rect = {};  // what was captured, in screen coordinates
    std::shared_ptr<UTIL::CBitmapData> bitmap;
};

// Copies the area (0, 0, right - left, bottom - top) of the device context.
// With a maximum of 0 (or one equal to the size) the picture is unscaled;
// otherwise it is fitted into maxWidth x maxHeight keeping its aspect ratio.
bool CaptureDCImage(HDC dc, int left, int top, int right, int bottom, CapturedImage& image, int maxWidth,
                    int maxHeight);
// False for a null, invalid or invisible window (the image is left untouched).
bool CaptureWindowImage(HWND window, CapturedImage& image, int maxWidth, int maxHeight);
bool CaptureDisplayImage(const DISPLAY_DEVICEW& device, CapturedImage& image, int maxWidth, int maxHeight);
// One picture per display attached to the desktop; false when there is none.
bool CaptureDisplayImages(std::vector<CapturedImage>& images, int maxWidth, int maxHeight);
