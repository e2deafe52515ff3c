// The one PNG writer of the test programs: screenshots and pictures taken by
// the tests, the window kit's test hooks and the whole-program steps are all
// written through it. A header, so that every test program can use it
// without linking more than GDI+.
#pragma once

#include <windows.h>

#include <objidl.h>
#include <gdiplus.h>

#include <cstddef>
#include <vector>

namespace vanetest {

// Writes `width` x `height` 32-bit pixels (0x00RRGGBB, top-down rows, the
// byte order of a 32-bit DIB) to `path` as a PNG file, every pixel opaque:
// screen captures leave the alpha byte 0. False when the pixels do not fill
// the size or the file could not be written.
inline bool SavePixelsAsPng(const std::vector<DWORD>& pixels, int width, int height, const wchar_t* path)
{
    if (width <= 0 || height <= 0 || pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height))
        return false;
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok)
        return false;
    bool saved = false;
    {
        std::vector<DWORD> opaque(pixels);
        for (DWORD& px : opaque)
            px |= 0xFF000000u;
        Gdiplus::Bitmap bitmap(width, height, width * 4, PixelFormat32bppARGB, reinterpret_cast<BYTE*>(opaque.data()));
        // the PNG encoder's class id
        const CLSID png = {0x557cf406, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
        saved = bitmap.Save(path, &png, nullptr) == Gdiplus::Ok;
    }
    Gdiplus::GdiplusShutdown(token);
    return saved;
}

}  // namespace vanetest
