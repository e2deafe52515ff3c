/*
 * Implements bitmaps, drawing targets and image decoding on GDI and GDI+, and parses colour
 * strings. A target draws into a 32-bit DIB through a memory DC, but solid fills and the alpha
 * repair after text write the pixels directly. The origin and clip are therefore kept twice, in
 * the DC and in members, and both must change together. GdiFlush has to come before direct pixel
 * access, because GDI may still hold queued drawing. Decoded frames are copied into the same
 * bitmap type with premultiplied alpha, the format alpha blending expects.
 */
#include "platform/soui/render.h"

#include "platform/glog/glog.h"

#include <objidl.h>
#include <gdiplus.h>

#include <cstring>
#include <cwchar>

namespace SOUI {

namespace {

class SBitmap_GDI : public TObjRefImpl<IBitmap> {
public:
    ~SBitmap_GDI() override
    {
        if (m_hbmp)
            DeleteObject(m_hbmp);
    }
    HRESULT Init(int nWid, int nHei, const void* pBits) override
    {
        // The limit also bounds the memory: 16384 by 16384 pixels at 4 bytes is 1 GiB.
        if (nWid <= 0 || nHei <= 0 || nWid > 16384 || nHei > 16384)
            return E_INVALIDARG;
        BITMAPINFO bi = {};
        bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
        bi.bmiHeader.biWidth = nWid;
        // A negative height makes the DIB top-down, so row y starts at y * width * 4. The pixel
        // loops in this file rely on that.
        bi.bmiHeader.biHeight = -nHei;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bi.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        HBITMAP hbmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (!hbmp)
            return E_OUTOFMEMORY;
        // Rows of 32-bit pixels need no padding. A caller passing pBits must supply this many
        // bytes in the same packed, top-down layout.
        size_t bytes = size_t(nWid) * size_t(nHei) * 4;
        if (pBits)
            memcpy(bits, pBits, bytes);
        else
            memset(bits, 0, bytes);
        // The old bitmap goes only after the new one exists, so a failed Init leaves the object as
        // it was.
        if (m_hbmp)
            DeleteObject(m_hbmp);
        m_hbmp = hbmp;
        m_bits = bits;
        m_size = CSize(nWid, nHei);
        return S_OK;
    }
    UINT Width() const override { return UINT(m_size.cx); }
    UINT Height() const override { return UINT(m_size.cy); }
    CSize Size() const override { return m_size; }
    LPVOID LockPixelBits() override
    {
        // GDI batches its calls; without the flush, the caller could read pixels before earlier
        // drawing has landed.
        GdiFlush();
        return m_bits;
    }
    // Nothing to release: the pointer belongs to the DIB section and stays valid until the next
    // successful Init or the end of the bitmap.
    void UnlockPixelBits(LPVOID) override {}
    HBITMAP GetHBITMAP() const override { return m_hbmp; }

private:
    HBITMAP m_hbmp = nullptr;
    void* m_bits = nullptr;
    CSize m_size;
};

class SRenderTarget_GDI : public TObjRefImpl<IRenderTarget> {
public:
    SRenderTarget_GDI()
    {
        m_dc = CreateCompatibleDC(nullptr);
        SetBkMode(m_dc, TRANSPARENT);
    }
    ~SRenderTarget_GDI() override
    {
        // Puts the DC's first bitmap back, so ours is no longer selected when it is deleted.
        if (m_oldBmp)
            SelectObject(m_dc, m_oldBmp);
        DeleteDC(m_dc);
    }
    bool Init(int w, int h)
    {
        if (!m_bmp)
            m_bmp.Attach(new SBitmap_GDI);
        // Sizes below 1 are raised to 1, since the bitmap rejects them; a 0 by 0 target gets a
        // single pixel.
        if (FAILED(m_bmp->Init(w < 1 ? 1 : w, h < 1 ? 1 : h, nullptr)))
            return false;
        HGDIOBJ old = SelectObject(m_dc, m_bmp->GetHBITMAP());
        if (!m_oldBmp)
            m_oldBmp = old;
        return true;
    }
    IBitmap* Bitmap() { return m_bmp; }

    HDC GetDC() override { return m_dc; }
    CSize GetSize() const override { return m_bmp ? m_bmp->Size() : CSize(); }
    // Draws unscaled, cutting the size to what both the destination and the rest of the source
    // offer. A destination 100 wide with a 64 wide bitmap and xSrc 10 gives 54 pixels. S_FALSE
    // means nothing was left to draw.
    HRESULT DrawBitmap(LPCRECT pRcDest, IBitmap* bmp, int xSrc, int ySrc, BYTE byAlpha) override
    {
        if (!pRcDest || !bmp)
            return E_INVALIDARG;
        CRect dst(*pRcDest);
        int w = dst.Width() < int(bmp->Width()) - xSrc ? dst.Width() : int(bmp->Width()) - xSrc;
        int h = dst.Height() < int(bmp->Height()) - ySrc ? dst.Height() : int(bmp->Height()) - ySrc;
        if (w <= 0 || h <= 0)
            return S_FALSE;
        CRect src(xSrc, ySrc, xSrc + w, ySrc + h);
        CRect d(dst.left, dst.top, dst.left + w, dst.top + h);
        return DrawBitmapEx(&d, bmp, &src, byAlpha);
    }
    // Stretches when the two rectangles differ in size. The DC applies the origin and clip itself,
    // so the destination isn't shifted here as it is in FillSolidRect.
    HRESULT DrawBitmapEx(LPCRECT pRcDest, IBitmap* bmp, LPCRECT pRcSrc, BYTE byAlpha) override
    {
        if (!pRcDest || !bmp || !pRcSrc)
            return E_INVALIDARG;
        HDC src = CreateCompatibleDC(m_dc);
        HGDIOBJ old = SelectObject(src, bmp->GetHBITMAP());
        // AC_SRC_ALPHA requires source pixels premultiplied by their alpha; byAlpha then fades the
        // whole bitmap on top of that.
        BLENDFUNCTION bf = {AC_SRC_OVER, 0, byAlpha, AC_SRC_ALPHA};
        CRect d(*pRcDest), s(*pRcSrc);
        BOOL ok =
            GdiAlphaBlend(m_dc, d.left, d.top, d.Width(), d.Height(), src, s.left, s.top, s.Width(), s.Height(), bf);
        // A bitmap can be selected into only one DC at a time, so it is released before the
        // temporary DC goes and can be drawn again.
        SelectObject(src, old);
        DeleteDC(src);
        return ok ? S_OK : E_FAIL;
    }
    HRESULT FillSolidRect(LPCRECT pRect, COLORREF cr) override
    {
        // Written through the DIB so alpha becomes 255 (GDI leaves it 0), which
        // keeps later alpha blends over this colour correct.
        CRect r;
        CRect all(0, 0, GetSize().cx, GetSize().cy);
        CRect want(*pRect);
        // Direct writes bypass the DC, so the origin is added by hand and the rectangle is cut to
        // the bitmap and the current clip. Without the cut, the loop would write outside the pixel
        // buffer.
        want.OffsetRect(m_org);
        if (!r.IntersectRect(want, all))
            return S_FALSE;
        if (!m_clips.empty() && !r.IntersectRect(r, m_clips.back()))
            return S_FALSE;
        GdiFlush();
        auto* px = static_cast<DWORD*>(m_bmp->LockPixelBits());
        // COLORREF holds red in the lowest byte, the DIB holds blue there, so the channels are
        // swapped: RGB(0x3C, 0x78, 0xD8) becomes 0xFF3C78D8.
        DWORD v = 0xFF000000u | (DWORD(GetRValue(cr)) << 16) | (DWORD(GetGValue(cr)) << 8) | GetBValue(cr);
        int stride = GetSize().cx;
        for (int y = r.top; y < r.bottom; ++y) {
            DWORD* row = px + size_t(y) * size_t(stride);
            for (int x = r.left; x < r.right; ++x)
                row[x] = v;
        }
        return S_OK;
    }
    HRESULT DrawRectangle(LPCRECT pRect, COLORREF cr) override
    {
        CRect r(*pRect);
        // Four strips one pixel thick, inside the rectangle because right and bottom are
        // exclusive. For 0,0,10,5 the bottom strip is row 4 and the right one column 9.
        CRect edges[] = {{r.left, r.top, r.right, r.top + 1},
                         {r.left, r.bottom - 1, r.right, r.bottom},
                         {r.left, r.top, r.left + 1, r.bottom},
                         {r.right - 1, r.top, r.right, r.bottom}};
        for (auto& e : edges)
            FillSolidRect(&e, cr);
        return S_OK;
    }
    HRESULT DrawText(LPCWSTR text, int len, LPRECT pRc, UINT fmt) override
    {
        if (!text)
            return E_INVALIDARG;
        ::DrawTextW(m_dc, text, len, pRc, fmt);
        // DT_CALCRECT only measures and draws nothing, so there is no alpha to repair.
        if (!(fmt & DT_CALCRECT))
            FixTextAlpha(pRc);
        return S_OK;
    }
    HRESULT MeasureText(LPCWSTR text, int len, SIZE* psz) override
    {
        if (!text || !psz)
            return E_INVALIDARG;
        // GetTextExtentPoint32W needs a real length, unlike DrawTextW, which takes -1 for
        // terminated text.
        if (len < 0)
            len = int(wcslen(text));
        return GetTextExtentPoint32W(m_dc, text, len, psz) ? S_OK : E_FAIL;
    }
    COLORREF SetTextColor(COLORREF color) override { return ::SetTextColor(m_dc, color); }
    // Returns the font that was selected before, which callers pass back in to restore it.
    HFONT SelectFont(HFONT font) override { return static_cast<HFONT>(SelectObject(m_dc, font)); }
    void SetViewportOrg(POINT pt) override
    {
        // The copy serves the code that writes pixels or clips in device coordinates; the DC needs
        // its own setting for GDI calls.
        m_org = pt;
        SetViewportOrgEx(m_dc, pt.x, pt.y, nullptr);
    }
    // Stores the rectangle in device coordinates and already cut by the one below it, so the top
    // of the stack alone is the effective clip. A later change of origin doesn't move it.
    void PushClipRect(LPCRECT pRect) override
    {
        CRect r(*pRect);
        r.OffsetRect(m_org);
        if (!m_clips.empty())
            r.IntersectRect(r, m_clips.back());
        m_clips.push_back(r);
        ApplyClip();
    }
    void PopClip() override
    {
        if (!m_clips.empty())
            m_clips.pop_back();
        // Brings back the enclosing clip, or lifts clipping altogether when the stack is empty.
        ApplyClip();
    }

private:
    void ApplyClip()
    {
        if (m_clips.empty()) {
            SelectClipRgn(m_dc, nullptr);
            return;
        }
        HRGN rgn = CreateRectRgnIndirect(&m_clips.back());
        // SelectClipRgn works on a copy, so the region can be deleted at once. It expects device
        // units, which is what m_clips holds.
        SelectClipRgn(m_dc, rgn);
        DeleteObject(rgn);
    }
    // GDI text leaves alpha at 0 on the pixels it touched; those pixels lie on
    // a background already drawn, so they become opaque again.
    void FixTextAlpha(LPCRECT pRc)
    {
        CRect r(*pRc);
        // The same conversion and cut as in FillSolidRect, because this loop also works on the raw
        // pixels.
        r.OffsetRect(m_org);
        CRect all(0, 0, GetSize().cx, GetSize().cy);
        if (!r.IntersectRect(r, all))
            return;
        GdiFlush();
        auto* px = static_cast<DWORD*>(m_bmp->LockPixelBits());
        int stride = GetSize().cx;
        for (int y = r.top; y < r.bottom; ++y) {
            DWORD* row = px + size_t(y) * size_t(stride);
            for (int x = r.left; x < r.right; ++x) {
                if ((row[x] & 0xFF000000u) == 0 && (row[x] & 0x00FFFFFFu) != 0)
                    row[x] |= 0xFF000000u;
            }
        }
    }

    HDC m_dc = nullptr;
    HGDIOBJ m_oldBmp = nullptr;
    SAutoRefPtr<SBitmap_GDI> m_bmp;
    CPoint m_org;
    std::vector<CRect> m_clips;
};

// GDI+ is started once per process and never shut down (shutting it down
// while another component still holds GDI+ objects is unsafe).
bool EnsureGdiplus()
{
    // The static is initialised once, even with several threads calling. A failed start is
    // remembered too and not tried again.
    static bool started = [] {
        Gdiplus::GdiplusStartupInput input;
        ULONG_PTR token = 0;
        return Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok;
    }();
    return started;
}

class SImgDecoderFactory_GDIP : public TObjRefImpl<IImgDecoderFactory> {
public:
    bool DecodeImage(const void* data, size_t size, SImgFrames& out) override
    {
        // Cleared first, so a failed decode leaves no frames from an earlier image.
        out = SImgFrames();
        if (!data || size == 0 || size > 64u * 1024 * 1024 || !EnsureGdiplus())
            return false;
        // CreateStreamOnHGlobal requires movable memory, hence the lock around the copy.
        HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, size);
        if (!mem)
            return false;
        memcpy(GlobalLock(mem), data, size);
        GlobalUnlock(mem);
        IStream* stream = nullptr;
        // TRUE hands the memory to the stream, which frees it on its last Release. Only when this
        // call fails does it still have to be freed here.
        if (FAILED(CreateStreamOnHGlobal(mem, TRUE, &stream))) {
            GlobalFree(mem);
            return false;
        }
        // GDI+ may read from the stream for as long as the image exists. DecodeStream disposes of
        // the image before it returns, so the stream can be released afterwards.
        bool ok = DecodeStream(stream, out);
        stream->Release();
        return ok;
    }

private:
    static bool DecodeStream(IStream* stream, SImgFrames& out)
    {
        Gdiplus::GpBitmap* bmp = nullptr;
        if (Gdiplus::DllExports::GdipCreateBitmapFromStream(stream, &bmp) != Gdiplus::Ok || !bmp)
            return false;
        UINT count = 1;
        GUID dim = Gdiplus::FrameDimensionTime;
        // Images without a time dimension fail this query or report 0 and are treated as a single
        // frame.
        if (Gdiplus::DllExports::GdipImageGetFrameCount(bmp, &dim, &count) != Gdiplus::Ok || count == 0)
            count = 1;
        std::vector<int> delays = ReadDelays(bmp, count);
        for (UINT i = 0; i < count && i < 1000; ++i) {
            if (count > 1)
                Gdiplus::DllExports::GdipImageSelectActiveFrame(bmp, &dim, i);
            SAutoRefPtr<IBitmap> frame = CopyFrame(bmp);
            // A frame that can't be copied ends the loop; the frames before it are kept, and one
            // is enough for success.
            if (!frame)
                break;
            out.frames.push_back(frame);
            // One delay is added for each frame, so both lists stay equally long; 100 ms fills in
            // where the image gives none.
            out.delaysMs.push_back(i < delays.size() ? delays[i] : 100);
        }
        Gdiplus::DllExports::GdipDisposeImage(bmp);
        return !out.frames.empty();
    }
    static std::vector<int> ReadDelays(Gdiplus::GpBitmap* bmp, UINT count)
    {
        std::vector<int> delays;
        UINT bytes = 0;
        if (count < 2 ||
            Gdiplus::DllExports::GdipGetPropertyItemSize(bmp, PropertyTagFrameDelay, &bytes) != Gdiplus::Ok ||
            bytes == 0)
            return delays;
        // The buffer holds the PropertyItem header and the data its value pointer refers to, so it
        // must live until the delays are read.
        std::vector<BYTE> buf(bytes);
        auto* item = reinterpret_cast<Gdiplus::PropertyItem*>(buf.data());
        if (Gdiplus::DllExports::GdipGetPropertyItem(bmp, PropertyTagFrameDelay, bytes, item) != Gdiplus::Ok)
            return delays;
        const auto* v = static_cast<const UINT*>(item->value);
        for (UINT i = 0; i < item->length / 4; ++i) {
            // The delays are stored in hundredths of a second, 4 bytes each: 5 becomes 50 ms,
            // while 1 gives 10 ms and is raised to 100.
            int ms = int(v[i]) * 10;
            delays.push_back(ms < 20 ? 100 : ms);  // browsers treat tiny delays as 100 ms too
        }
        return delays;
    }
    static SAutoRefPtr<IBitmap> CopyFrame(Gdiplus::GpBitmap* bmp)
    {
        UINT w = 0, h = 0;
        Gdiplus::DllExports::GdipGetImageWidth(bmp, &w);
        Gdiplus::DllExports::GdipGetImageHeight(bmp, &h);
        if (w == 0 || h == 0 || w > 16384 || h > 16384)
            return nullptr;
        Gdiplus::Rect rc(0, 0, INT(w), INT(h));
        Gdiplus::BitmapData data = {};
        // Has GDI+ convert to premultiplied 32-bit pixels, whatever the image's own format, to
        // suit the blend in DrawBitmapEx.
        if (Gdiplus::DllExports::GdipBitmapLockBits(bmp, &rc, Gdiplus::ImageLockModeRead, PixelFormat32bppPARGB,
                                                    &data) != Gdiplus::Ok)
            return nullptr;
        SAutoRefPtr<IBitmap> out;
        out.Attach(new SBitmap_GDI);
        if (SUCCEEDED(out->Init(int(w), int(h), nullptr))) {
            auto* dst = static_cast<BYTE*>(out->LockPixelBits());
            // Copied row by row because Stride can be larger than w * 4 or negative, while the
            // destination rows are packed.
            for (UINT y = 0; y < h; ++y)
                memcpy(dst + size_t(y) * w * 4, static_cast<BYTE*>(data.Scan0) + ptrdiff_t(y) * data.Stride,
                       size_t(w) * 4);
        } else {
            // Doesn't return here, since the locked bits still have to be unlocked below.
            out = nullptr;
        }
        Gdiplus::DllExports::GdipBitmapUnlockBits(bmp, &data);
        return out;
    }
};

class SRenderFactory_GDI : public TObjRefImpl<IRenderFactory> {
public:
    // The new bitmap has no pixels and size 0 until its Init is called. The caller receives the
    // initial reference.
    HRESULT CreateBitmap(IBitmap** pp) override
    {
        if (!pp)
            return E_INVALIDARG;
        *pp = new SBitmap_GDI;
        return S_OK;
    }
    // A target arrives ready to draw on, with its pixels zeroed. If its bitmap can't be made, the
    // half-built target is released and the caller gets null.
    HRESULT CreateRenderTarget(IRenderTarget** pp, int w, int h) override
    {
        if (!pp)
            return E_INVALIDARG;
        auto* rt = new SRenderTarget_GDI;
        if (!rt->Init(w, h)) {
            rt->Release();
            *pp = nullptr;
            return E_OUTOFMEMORY;
        }
        *pp = rt;
        return S_OK;
    }
    void SetImgDecoderFactory(IImgDecoderFactory* f) override { m_decoder = f; }
    IImgDecoderFactory* GetImgDecoderFactory() override { return m_decoder; }

private:
    SAutoRefPtr<IImgDecoderFactory> m_decoder;
};

}  // namespace

// Gives null for a target of another implementation. The handle still belongs to the target, so
// the caller must not delete it.
HBITMAP RenderTargetBitmap(IRenderTarget* rt)
{
    auto* gdi = dynamic_cast<SRenderTarget_GDI*>(rt);
    return gdi && gdi->Bitmap() ? gdi->Bitmap()->GetHBITMAP() : nullptr;
}

SComMgr::SComMgr(LPCWSTR pszImgDecoder) : m_decoder(pszImgDecoder) {}

bool SComMgr::CreateRender_GDI(IObjRef** ppObj)
{
    if (!ppObj)
        return false;
    *ppObj = new SRenderFactory_GDI;
    return true;
}

bool SComMgr::CreateImgDecoder(IObjRef** ppObj)
{
    if (!ppObj)
        return false;
    // Starting GDI+ here makes a failure show up when the decoder is created, not at the first
    // image.
    if (!EnsureGdiplus()) {
        GLog::ErrorLog("SComMgr::CreateImgDecoder: GDI+ did not start");
        *ppObj = nullptr;
        return false;
    }
    *ppObj = new SImgDecoderFactory_GDIP;
    return true;
}

// Accepts #RRGGBB, #RRGGBBAA, rgb() and rgba(), after leading spaces. On failure neither output is
// touched; SMenuEx::LoadMenu relies on this to tell whether a hover colour was given.
bool ParseColor(const wchar_t* text, COLORREF& color, BYTE* alpha)
{
    if (!text)
        return false;
    while (*text == L' ')
        ++text;
    unsigned r = 0, g = 0, b = 0, a = 255;
    if (text[0] == L'#') {
        size_t n = wcslen(text + 1);
        // wcstoul would stop quietly at the first bad character, so the digits are checked
        // beforehand.
        for (size_t i = 1; i <= n; ++i)
            if (!iswxdigit(text[i]))
                return false;
        unsigned long v = wcstoul(text + 1, nullptr, 16);
        if (n == 6) {
            r = (v >> 16) & 0xFF;
            g = (v >> 8) & 0xFF;
            b = v & 0xFF;
        } else if (n == 8) {
            // With eight digits alpha comes last: #3C78D880 gives 60, 120, 216 and alpha 128.
            r = (v >> 24) & 0xFF;
            g = (v >> 16) & 0xFF;
            b = (v >> 8) & 0xFF;
            a = v & 0xFF;
        } else
            return false;
    } else if (swscanf(text, L"rgba(%u,%u,%u,%u)", &r, &g, &b, &a) == 4 ||
               swscanf(text, L"rgb(%u,%u,%u)", &r, &g, &b) == 3) {
        // Larger numbers are rejected, as RGB would otherwise cut them to a byte and 300 would
        // turn into 44. The rgb() form leaves alpha at 255.
        if (r > 255 || g > 255 || b > 255 || a > 255)
            return false;
    } else {
        return false;
    }
    color = RGB(r, g, b);
    if (alpha)
        *alpha = BYTE(a);
    return true;
}

}  // namespace SOUI
