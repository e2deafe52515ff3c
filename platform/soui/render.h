// Rendering over GDI: 32-bit bitmaps in DIB sections, a render target over a
// memory DC, and image decoding with GDI+.
#pragma once

#include "platform/soui/core.h"

#include <memory>
#include <vector>

namespace SOUI {

// A 32-bit top-down bitmap; pixels are blue, green, red, alpha with the colour
// premultiplied by alpha (an opaque picture has alpha 255 everywhere).
struct IBitmap : IObjRef {
    // Allocates w x h pixels and copies pBits (w*h*4 bytes) when given, else zeroes.
    virtual HRESULT Init(int nWid, int nHei, const void* pBits) = 0;
    virtual UINT Width() const = 0;
    virtual UINT Height() const = 0;
    virtual CSize Size() const = 0;
    virtual LPVOID LockPixelBits() = 0;
    virtual void UnlockPixelBits(LPVOID pBuf) = 0;
    virtual HBITMAP GetHBITMAP() const = 0;
};

struct IRenderTarget : IObjRef {
    virtual HDC GetDC() = 0;
    virtual CSize GetSize() const = 0;
    // Draws the bitmap at its own size into the destination (clipped to it),
    // from the source offset, blended with the constant alpha.
    virtual HRESULT DrawBitmap(LPCRECT pRcDest, IBitmap* pBitmap, int xSrc, int ySrc, BYTE byAlpha = 0xFF) = 0;
    // Stretches a source rectangle of the bitmap over the destination.
    virtual HRESULT DrawBitmapEx(LPCRECT pRcDest, IBitmap* pBitmap, LPCRECT pRcSrc, BYTE byAlpha = 0xFF) = 0;
    virtual HRESULT FillSolidRect(LPCRECT pRect, COLORREF cr) = 0;
    virtual HRESULT DrawRectangle(LPCRECT pRect, COLORREF cr) = 0;
    virtual HRESULT DrawText(LPCWSTR pszText, int cchLen, LPRECT pRc, UINT uFormat) = 0;
    virtual HRESULT MeasureText(LPCWSTR pszText, int cchLen, SIZE* psz) = 0;
    virtual COLORREF SetTextColor(COLORREF color) = 0;
    virtual HFONT SelectFont(HFONT font) = 0;
    virtual void SetViewportOrg(POINT pt) = 0;
    virtual void PushClipRect(LPCRECT pRect) = 0;
    virtual void PopClip() = 0;
};

// One decoded picture: frames of the same size; delays in milliseconds.
struct SImgFrames {
    std::vector<SAutoRefPtr<IBitmap>> frames;
    std::vector<int> delaysMs;
};

struct IImgDecoderFactory : IObjRef {
    // Decodes PNG, GIF, BMP or JPEG bytes; false on bad data.
    virtual bool DecodeImage(const void* data, size_t size, SImgFrames& out) = 0;
};

struct IRenderFactory : IObjRef {
    virtual HRESULT CreateBitmap(IBitmap** ppBitmap) = 0;
    virtual HRESULT CreateRenderTarget(IRenderTarget** ppTarget, int nWid, int nHei) = 0;
    virtual void SetImgDecoderFactory(IImgDecoderFactory* pFactory) = 0;
    virtual IImgDecoderFactory* GetImgDecoderFactory() = 0;
};

// Loads the kit's components: the GDI render factory and the GDI+ decoder.
class SComMgr {
public:
    explicit SComMgr(LPCWSTR pszImgDecoder = L"imgdecoder-png");
    bool CreateRender_GDI(IObjRef** ppObj);
    bool CreateImgDecoder(IObjRef** ppObj);
    const SStringW& GetImgDecoderName() const { return m_decoder; }

private:
    SStringW m_decoder;
};

// The render target's bitmap, for screenshots of elements in tests and for
// copying to the screen.
HBITMAP RenderTargetBitmap(IRenderTarget* rt);

// "#RRGGBB", "#RRGGBBAA" or "rgb(r,g,b)"/"rgba(r,g,b,a)"; false on other text.
bool ParseColor(const wchar_t* text, COLORREF& color, BYTE* alpha = nullptr);
const COLORREF CR_INVALID = 0x00FFFFFF + 1;  // "no colour"
// The text of a disabled element: dark enough to read (4.5:1) on the light
// fills that disabled buttons have.
const COLORREF kDisabledTextColour = RGB(0x5C, 0x63, 0x6A);

}  // namespace SOUI
