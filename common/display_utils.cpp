/*
 * Chooses a user interface scale from the DPI and the screen size, and copies windows and displays
 * into 32-bit pixel buffers. The DPI functions are looked up at run time, so a system that lacks
 * them gives a fallback value instead of a failed program start. Both scale queries branch on
 * IsWin8OrLater, taking the monitor's DPI on one side and the screen device context's on the
 * other. Window and display capture each open a device context, hand it to CaptureDCImage for
 * copying, scaling and read-out, and close it themselves afterwards.
 */
#include "common/display_utils.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "common/system_utils.h"

namespace {

// Must stay in descending order and end with 1.0: FitScaleToResolution walks it forwards to find
// smaller scales.
const double kScales[] = {6.0, 5.5, 5.0, 4.5, 4.0, 3.5, 3.0, 2.75, 2.5, 2.25, 2.0, 1.75, 1.5, 1.25, 1.0};
const int kDefaultDpi = 96;

// Func must match the export's real signature and calling convention, since the casts check
// nothing. Null when the module or the export is missing.
template <typename Func>
Func LookUp(HMODULE module, const char* name)
{
    return module ? reinterpret_cast<Func>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

// Shcore.dll, loaded for one call.
class CShcore {
public:
    CShcore() : m_module(LoadLibraryW(L"Shcore.dll")) {}
    ~CShcore()
    {
        if (m_module)
            FreeLibrary(m_module);
    }
    HMODULE get() const { return m_module; }

private:
    HMODULE m_module;
};

// The effective horizontal DPI of the monitor nearest to the desktop window; 0
// when the system cannot tell.
int MonitorDpi()
{
    using GetDpiForMonitorFunc = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    // Must outlive the call through getDpi, because the destructor may unload the code it points
    // to.
    CShcore shcore;
    const auto getDpi = LookUp<GetDpiForMonitorFunc>(shcore.get(), "GetDpiForMonitor");
    if (!getDpi)
        return 0;
    UINT dpiX = 0, dpiY = 0;
    HMONITOR monitor = MonitorFromWindow(GetDesktopWindow(), MONITOR_DEFAULTTONEAREST);
    return SUCCEEDED(getDpi(monitor, 0 /* effective */, &dpiX, &dpiY)) ? static_cast<int>(dpiX) : 0;
}

int LogicalPixelsPerInch()
{
    HDC screen = GetDC(nullptr);
    if (!screen)
        return 0;
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    return dpi;
}

int64_t ScreenPixels() { return static_cast<int64_t>(GetSystemMetrics(SM_CXSCREEN)) * GetSystemMetrics(SM_CYSCREEN); }

// Each side is cut to whole pixels before multiplying: 1366 x 768 at 1.25 gives 1092 x 614 =
// 670488.
int64_t LogicalPixels(int width, int height, double scale)
{
    return static_cast<int64_t>(static_cast<int>(width / scale)) * static_cast<int>(height / scale);
}

// Fits width x height into the maximum, keeping the aspect ratio.
void FitInto(int& width, int& height, int maxWidth, int maxHeight)
{
    const double ratio = static_cast<double>(width) / height;
    if (static_cast<double>(maxWidth) / maxHeight > ratio) {
        // A 1080 x 1920 source in a 320 x 240 box gives 135 x 240. Sources smaller than the box
        // are enlarged.
        width = static_cast<int>(maxHeight * ratio);
        height = maxHeight;
    } else {
        // Height comes first because it needs the old width: 1920 x 1080 in 320 x 240 gives 320 x
        // 180. A very flat source can end with height 0, which CaptureDCImage rejects.
        height = static_cast<int>(static_cast<double>(maxWidth) * height / width);
        width = maxWidth;
    }
}

}  // namespace

bool CallSetProcessDPIAware()
{
    using SetProcessDPIAwareFunc = BOOL(WINAPI*)();
    // GetModuleHandleW adds no reference, so there is nothing to free here.
    const auto setAware = LookUp<SetProcessDPIAwareFunc>(GetModuleHandleW(L"user32.dll"), "SetProcessDPIAware");
    return setAware && setAware();
}

bool CallSetProcessDpiAwarenessInternal(int level)
{
    using SetAwarenessFunc = HRESULT(WINAPI*)(int);
    const auto setAwareness =
        LookUp<SetAwarenessFunc>(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessInternal");
    return setAwareness && setAwareness(level) >= 0;
}

double DpiToScale(int dpi) { return dpi * 100.0 / 96.0 / 100.0; }

double FitScaleToResolution(int dpi, int width, int height, int64_t minPixels)
{
    // A failed DPI query gives 0; a scale of 0 would reach the window kit.
    const double wanted = DpiToScale(dpi > 0 ? dpi : kDefaultDpi);
    const size_t count = sizeof(kScales) / sizeof(kScales[0]);
    size_t index = 0;
    while (index < count && kScales[index] > wanted)
        ++index;
    // Only a scale below 1.0 passes the whole table, such as 0.75 at 72 DPI. This has to return
    // before kScales[index] is read below.
    if (index == count)
        return wanted;
    // With 144 DPI, 1920 x 1080 and a minimum of 1000000, 1.5 leaves 1280 x 720 = 921600, too few,
    // so 1.25 with 1536 x 864 = 1327104 is taken.
    while (LogicalPixels(width, height, kScales[index]) < minPixels && index + 1 < count)
        ++index;
    return kScales[index];
}

double GetDpiScaleForMinResolution(int64_t minPixels)
{
    const int dpi = IsWin8OrLater() ? MonitorDpi() : LogicalPixelsPerInch();
    return FitScaleToResolution(dpi, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), minPixels);
}

bool IsLogicalResolutionAbove(int64_t minPixels)
{
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    if (IsWin8OrLater()) {
        using GetProcessDpiAwarenessFunc = HRESULT(WINAPI*)(HANDLE, int*);
        CShcore shcore;
        const auto getAwareness = LookUp<GetProcessDpiAwarenessFunc>(shcore.get(), "GetProcessDpiAwareness");
        int awareness = 0;
        // If the awareness cannot be read, the answer is true without comparing any sizes.
        if (!getAwareness || FAILED(getAwareness(nullptr, &awareness)))
            return true;
        // Dividing these sizes by the scale would count the scaling twice.
        if (awareness == 0)  // the system reports scaled sizes then
            return static_cast<int64_t>(width) * height > minPixels;
        const double scale = MonitorDpi() / 96.0;
        // An unknown DPI gives scale 0 and the answer true; testing it first also keeps
        // LogicalPixels from dividing by zero.
        return scale == 0 || LogicalPixels(width, height, scale) > minPixels;
    }
    const double scale = LogicalPixelsPerInch() / 96.0;
    wchar_t text[64];
    swprintf(text, 64, L"IsLogicalResolutionAbove: scale=%.2f\n", scale);
    OutputDebugStringW(text);
    if (scale == 0)
        return static_cast<int64_t>(width) * height > minPixels;
    return LogicalPixels(width, height, scale) > minPixels;
}

bool IsLargeScreen() { return ScreenPixels() > 3686400; }

bool IsSmallWorkArea()
{
    // The first result is kept, even the false of a failed query, so later taskbar or resolution
    // changes have no effect.
    static const bool small = [] {
        RECT area = {};
        return SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0) && area.bottom - area.top < 800;
    }();
    return small;
}

namespace UTIL {

CBitmapData::CBitmapData() = default;

CBitmapData::~CBitmapData() { delete[] m_data; }

void CBitmapData::SetData(const unsigned char* bytes, int length)
{
    // The old buffer goes before the copy, so `bytes` must not point into it. A length of 0 or
    // less leaves the object empty; null bytes with a positive length give a zeroed buffer. Width
    // and height are set separately.
    delete[] m_data;
    m_data = nullptr;
    m_size = 0;
    if (length <= 0)
        return;
    m_data = new unsigned char[length]();
    if (bytes)
        std::memcpy(m_data, bytes, length);
    m_size = length;
}

}  // namespace UTIL

// The coordinates give only the size and the reported rectangle; reading starts at the context's
// own origin. `image` is written only on success.
bool CaptureDCImage(HDC dc, int left, int top, int right, int bottom, CapturedImage& image, int maxWidth, int maxHeight)
{
    const int areaWidth = right - left;
    const int areaHeight = bottom - top;
    if (!dc || areaWidth < 1 || areaHeight < 1)
        return false;
    int width = areaWidth;
    int height = areaHeight;
    const bool unscaled = maxWidth < 1 || maxHeight < 1 || (maxWidth == areaWidth && maxHeight == areaHeight);
    if (!unscaled)
        FitInto(width, height, maxWidth, maxHeight);
    if (width < 1 || height < 1)
        return false;

    HDC memory = CreateCompatibleDC(dc);
    // Made compatible with the source, not with `memory`: a new memory context holds a monochrome
    // bitmap, and a match to that would lose the colours.
    HBITMAP bitmap = memory ? CreateCompatibleBitmap(dc, width, height) : nullptr;
    if (!bitmap) {
        if (memory)
            DeleteDC(memory);
        return false;
    }
    HGDIOBJ old = SelectObject(memory, bitmap);
    BOOL copied;
    if (unscaled) {
        copied = BitBlt(memory, 0, 0, width, height, dc, 0, 0, SRCCOPY);
    } else {
        SetStretchBltMode(memory, HALFTONE);
        // HALFTONE stretching requires the brush origin to be set again after the mode is chosen.
        SetBrushOrgEx(memory, 0, 0, nullptr);
        copied = StretchBlt(memory, 0, 0, width, height, dc, 0, 0, areaWidth, areaHeight, SRCCOPY);
    }
    // GetDIBits requires that the bitmap is not selected into a device context, so this comes
    // before the read-out.
    SelectObject(memory, old);

    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 4);
    // A failed copy counts as 0 rows, so both failures go through the same clean-up before the row
    // check.
    const int rows = copied ? GetDIBits(memory, bitmap, 0, height, pixels.data(), &info, DIB_RGB_COLORS) : 0;
    DeleteObject(bitmap);
    DeleteDC(memory);
    if (rows != height)
        return false;
    // GDI does not supply a usable alpha value in the fourth byte; 255 makes each pixel opaque.
    for (size_t i = 3; i < pixels.size(); i += 4)
        pixels[i] = 255;

    auto data = std::make_shared<UTIL::CBitmapData>();
    data->SetWidth(width);
    data->SetHeight(height);
    data->SetData(pixels.data(), static_cast<int>(pixels.size()));
    image.bitmap = data;
    image.rect = {left, top, left + width, top + height};
    return true;
}

bool CaptureWindowImage(HWND window, CapturedImage& image, int maxWidth, int maxHeight)
{
    if (!window || !IsWindow(window) || !IsWindowVisible(window))
        return false;
    RECT rect = {};
    if (!GetWindowRect(window, &rect))
        return false;
    // The window context covers the frame and title bar too, matching the size from GetWindowRect.
    HDC dc = GetWindowDC(window);
    if (!dc)
        return false;
    const bool captured = CaptureDCImage(dc, rect.left, rect.top, rect.right, rect.bottom, image, maxWidth, maxHeight);
    ReleaseDC(window, dc);
    return captured;
}

bool CaptureDisplayImage(const DISPLAY_DEVICEW& device, CapturedImage& image, int maxWidth, int maxHeight)
{
    if (!(device.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP))
        return false;
    DEVMODEW mode = {};
    mode.dmSize = sizeof(mode);
    if (!EnumDisplaySettingsW(device.DeviceName, ENUM_CURRENT_SETTINGS, &mode))
        return false;
    HDC dc = CreateDCW(device.DeviceName, nullptr, nullptr, nullptr);
    if (!dc)
        return false;
    // The position can be negative for a display left of or above the primary one.
    const int left = mode.dmPosition.x;
    const int top = mode.dmPosition.y;
    const bool captured = CaptureDCImage(dc, left, top, left + static_cast<int>(mode.dmPelsWidth),
                                         top + static_cast<int>(mode.dmPelsHeight), image, maxWidth, maxHeight);
    DeleteDC(dc);
    return captured;
}

bool CaptureDisplayImages(std::vector<CapturedImage>& images, int maxWidth, int maxHeight)
{
    images.clear();
    DISPLAY_DEVICEW device = {};
    device.cb = sizeof(device);
    // A display that is detached or fails to capture is skipped and the rest are still tried.
    for (DWORD index = 0; EnumDisplayDevicesW(nullptr, index, &device, 0); ++index) {
        CapturedImage image;
        if (CaptureDisplayImage(device, image, maxWidth, maxHeight))
            images.push_back(image);
        // The structure is reused, so it is cleared and its size set again before the next call.
        device = {};
        device.cb = sizeof(device);
    }
    return !images.empty();
}
