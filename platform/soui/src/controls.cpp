/*
 * Implements the picture, button, progress, animation and rich text elements on top of SWindow. An
 * attribute is first looked up in the element's own table and otherwise passed to the base class,
 * so a derived element can replace an inherited entry. Setters change the state and ask for a
 * repaint; OnPaint then draws from that state into the window rectangle. The two animated elements
 * advance a frame index on timer 1, and their playing flag decides whether a tick still counts.
 */
#include "platform/soui/controls.h"

#include "platform/soui/app.h"
#include "platform/soui/host_wnd.h"
#include "platform/glog/glog.h"

#include <algorithm>

namespace SOUI {

namespace {
using Value = const SStringW&;
}  // namespace

// ---- image

void SImageWnd::SetImage(IBitmap* pBitmap, int)
{
    m_image = pBitmap;
    Invalidate();
}

HRESULT SImageWnd::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading)
{
    // The table is static and shared by all elements of the class, so its setters capture nothing
    // and receive the element as their first argument.
    static const SAttrTable<SImageWnd> table = {
        {L"src",
         {[](SImageWnd& w, Value v, BOOL) {
              SApplication* app = SApplication::getSingletonPtr();
              // Without an application there are no resources to load from, and the picture
              // becomes null just as it does for a failed load.
              w.m_image = app ? app->LoadImage(v) : nullptr;
          },
          false, true}},
    };
    if (SetAttributeFromTable(*this, table, name, value, bLoading))
        return S_OK;
    return SWindow::SetAttribute(name, value, bLoading);
}

void SImageWnd::OnPaint(IRenderTarget* rt)
{
    SWindow::OnPaint(rt);
    if (m_image) {
        CRect src(0, 0, int(m_image->Width()), int(m_image->Height()));
        rt->DrawBitmapEx(&m_rcWindow, m_image, &src);
    }
}

CSize SImageWnd::GetDesiredSize(int w, int h)
{
    // A picture sets the size by itself; the offered width and height matter only while there is
    // none.
    if (m_image)
        return m_image->Size();
    return SWindow::GetDesiredSize(w, h);
}

// ---- masked image

void SImageMaskWnd::SetMask(IBitmap* pMask)
{
    m_mask = pMask;
    Invalidate();
}

HRESULT SImageMaskWnd::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading)
{
    static const SAttrTable<SImageMaskWnd> table = {
        {L"mask",
         {[](SImageMaskWnd& w, Value v, BOOL) {
              SApplication* app = SApplication::getSingletonPtr();
              w.m_mask = app ? app->LoadImage(v) : nullptr;
              // A mask that fails to load leaves m_mask null, and OnPaint then shows the picture
              // unmasked.
              if (!w.m_mask)
                  GLog::ErrorLogFmt("SImageMaskWnd: mask picture %s not loaded, name=%s", S_CW2A(v).c_str(),
                                    S_CW2A(w.GetName()).c_str());
          },
          false, true}},
    };
    if (SetAttributeFromTable(*this, table, name, value, bLoading))
        return S_OK;
    return SImageWnd::SetAttribute(name, value, bLoading);
}

namespace {

// The 32-bit pixels of a render target's bitmap (top-down rows), or null.
DWORD* RenderTargetPixels(IRenderTarget* rt)
{
    HBITMAP bmp = RenderTargetBitmap(rt);
    DIBSECTION ds = {};
    // GetObjectW fills a whole DIBSECTION only for bitmaps made as DIB sections; other bitmaps
    // give a smaller size and have no pixels to address directly. The 32-bit check matters because
    // callers step through the memory one DWORD per pixel.
    if (!bmp || GetObjectW(bmp, sizeof(ds), &ds) != int(sizeof(ds)) || !ds.dsBm.bmBits || ds.dsBm.bmBitsPixel != 32)
        return nullptr;
    // GDI batches drawing calls, so they must be flushed before the pixels are read or written
    // directly.
    GdiFlush();
    return static_cast<DWORD*>(ds.dsBm.bmBits);
}

}  // namespace

// Combines the picture, or the skin when there is no picture, with the mask and keeps the result
// for later paints. m_mask must not be null, which OnPaint checks before calling. The returned
// pointer is borrowed from m_masked and must not be released by the caller.
IBitmap* SImageMaskWnd::MaskedPicture(int width, int height)
{
    ISkinObj* skin = m_image ? nullptr : static_cast<ISkinObj*>(m_skin);
    // The cached result is valid only for the same size, picture, skin and mask. A change of one
    // of them builds it again, so the setters need not clear the cache.
    if (m_masked && int(m_masked->Width()) == width && int(m_masked->Height()) == height && m_maskedImage == m_image &&
        m_maskedSkin == skin && m_maskedMask == m_mask)
        return m_masked;
    // The old result is dropped first, so a failure below leaves nothing outdated behind and the
    // next paint tries again.
    m_masked = nullptr;
    SApplication* app = SApplication::getSingletonPtr();
    IRenderFactory* factory = app ? app->GetRenderFactory() : nullptr;
    if (!factory || width <= 0 || height <= 0 || (!m_image && !skin))
        return nullptr;
    // both drawn at the element's size into transparent targets
    SAutoRefPtr<IRenderTarget> picture, mask;
    if (FAILED(factory->CreateRenderTarget(&picture, width, height)) || !picture ||
        FAILED(factory->CreateRenderTarget(&mask, width, height)) || !mask)
        return nullptr;
    const CRect all(0, 0, width, height);
    if (m_image) {
        CRect src(0, 0, int(m_image->Width()), int(m_image->Height()));
        picture->DrawBitmapEx(&all, m_image, &src);
    } else {
        skin->DrawByState(picture, &all, WndState_Normal);
    }
    CRect maskSrc(0, 0, int(m_mask->Width()), int(m_mask->Height()));
    mask->DrawBitmapEx(&all, m_mask, &maskSrc);
    DWORD* px = RenderTargetPixels(picture);
    const DWORD* alpha = RenderTargetPixels(mask);
    SAutoRefPtr<IBitmap> out;
    // If either target has no directly accessible pixels, nothing is drawn for this paint.
    if (!px || !alpha || FAILED(factory->CreateBitmap(&out)) || !out)
        return nullptr;
    // premultiplied pixels: every channel scales with the mask's alpha
    const size_t count = size_t(width) * size_t(height);
    for (size_t i = 0; i < count; ++i) {
        // Only the mask's top byte counts; its colours have no influence.
        const DWORD a = alpha[i] >> 24;
        const DWORD p = px[i];
        DWORD v = 0;
        // Alpha is scaled along with the three colours, otherwise the pixel would no longer be
        // premultiplied. Adding 127 rounds to the nearest value: a channel of 200 under a mask
        // alpha of 128 gives (25600 + 127) / 255 = 100, alpha 255 leaves it at 200 and alpha 0
        // clears it.
        for (int shift = 0; shift < 32; shift += 8)
            v |= ((((p >> shift) & 0xFF) * a + 127) / 255) << shift;
        px[i] = v;
    }
    if (FAILED(out->Init(width, height, px)))
        return nullptr;
    // The cache and its keys are stored together and only after Init succeeded, so the keys always
    // describe the picture that is held.
    m_masked = out;
    m_maskedImage = m_image;
    m_maskedSkin = skin;
    m_maskedMask = m_mask;
    return m_masked;
}

void SImageMaskWnd::OnPaint(IRenderTarget* rt)
{
    if (!m_mask) {
        SImageWnd::OnPaint(rt);
        return;
    }
    // This path draws just the background colour and the masked result, since SImageWnd::OnPaint
    // would draw the picture without its mask.
    if (m_colorBkgnd != CR_INVALID)
        rt->FillSolidRect(&m_rcWindow, m_colorBkgnd);
    if (IBitmap* masked = MaskedPicture(m_rcWindow.Width(), m_rcWindow.Height()))
        rt->DrawBitmap(&m_rcWindow, masked, 0, 0);
}

// ---- buttons

SButton::SButton()
{
    m_focusable = TRUE;
    // DT_VCENTER takes effect only together with DT_SINGLELINE.
    m_textAlign = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
}

void SCheckBox::OnClick()
{
    // The state changes before the command is sent, so a handler calling IsChecked sees the new
    // value.
    SetCheck(!IsChecked());
    FireCommand();
}

HRESULT SRadioBox::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading)
{
    static const SAttrTable<SRadioBox> table = {
        {L"group", {[](SRadioBox& w, Value v, BOOL) { w.m_group = v; }, false, false}},
    };
    if (SetAttributeFromTable(*this, table, name, value, bLoading))
        return S_OK;
    return SButton::SetAttribute(name, value, bLoading);
}

// Checking a box clears the other radio boxes with the same parent and the same group name. Boxes
// under another parent are not touched, and boxes that name no group form one group together.
// Unchecking leaves the siblings alone, so a group can end up with nothing checked.
void SRadioBox::SetCheck(BOOL bCheck)
{
    if (bCheck && m_parent) {
        for (int i = 0; i < m_parent->GetChildrenCount(); ++i) {
            auto* other = dynamic_cast<SRadioBox*>(m_parent->GetChild(i));
            // The qualified call sets just that sibling's flag without entering this override
            // again.
            if (other && other != this && other->m_group == m_group)
                other->SWindow::SetCheck(FALSE);
        }
    }
    SWindow::SetCheck(bCheck);
}

void SRadioBox::OnClick()
{
    // Clicking a checked box leaves it checked but still sends the command.
    SetCheck(TRUE);
    FireCommand();
}

// ---- progress

void SProgress::SetRange(int nMin, int nMax)
{
    m_min = nMin;
    // The maximum is kept at least one above the minimum because OnPaint divides by their
    // difference. A range of 5 to 5 becomes 5 to 6.
    m_max = nMax > nMin ? nMax : nMin + 1;
    // Sets the current value again so that it is clamped to the new range and the bar is
    // repainted.
    SetValue(m_value);
}

void SProgress::SetValue(int value)
{
    // The value is clamped to the range known at this moment, so a range that has to admit it must
    // be set first.
    m_value = std::min(std::max(value, m_min), m_max);
    Invalidate();
}

HRESULT SProgress::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading)
{
    // SetRange and SetValue repaint the bar themselves
    static const SAttrTable<SProgress> table = {
        {L"min", {[](SProgress& w, Value v, BOOL) { w.SetRange(_wtoi(v), w.m_max); }, false, false}},
        {L"max", {[](SProgress& w, Value v, BOOL) { w.SetRange(w.m_min, _wtoi(v)); }, false, false}},
        {L"value", {[](SProgress& w, Value v, BOOL) { w.SetValue(_wtoi(v)); }, false, false}},
        {L"colorBar", {[](SProgress& w, Value v, BOOL) { ParseColor(v, w.m_colorBar); }, false, false}},
    };
    if (SetAttributeFromTable(*this, table, name, value, bLoading))
        return S_OK;
    return SWindow::SetAttribute(name, value, bLoading);
}

void SProgress::OnPaint(IRenderTarget* rt)
{
    SWindow::OnPaint(rt);
    CRect bar = m_rcWindow;
    // The filled width is the value's share of the range: 25 in a range of 0 to 100 on a 200 pixel
    // bar gives 50. The product is formed in 64 bits, since a wide range times the width could
    // overflow an int.
    bar.right = bar.left + int((long long)(m_value - m_min) * bar.Width() / (m_max - m_min));
    if (!bar.IsRectEmpty())
        rt->FillSolidRect(&bar, m_colorBar);
}

// ---- animations

SGifPlayer::~SGifPlayer() = default;

// Null when there is no skin or when the skin is not an animation, so callers test the result for
// both cases at once.
SSkinAni* SGifPlayer::AniSkin() const { return dynamic_cast<SSkinAni*>(static_cast<ISkinObj*>(m_skin)); }

HRESULT SGifPlayer::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading)
{
    auto autoStart = [](SGifPlayer& w, Value v, BOOL) { w.m_autoStart = v != L"0"; };
    static const SAttrTable<SGifPlayer> table = {
        {L"autoStart", {autoStart, false, false}},
        {L"autostart", {autoStart, false, false}},
        // the element's own skin entry sets and repaints it; a new skin plays
        // from its first frame
        {L"skin",
         {[](SGifPlayer& w, Value v, BOOL bLoading) {
              // Naming the base class is essential: an ordinary SetAttribute call would find this
              // same entry again and recurse without end.
              w.SWindow::SetAttribute(L"skin", v, bLoading);
              if (w.m_skin && !w.AniSkin())
                  GLog::InfoLogFmt("SGifPlayer: skin %s is not an animation", S_CW2A(v).c_str());
              w.m_frame = 0;
              if (!bLoading && w.m_playing) {
                  // The flag is cleared before restarting because the new skin may not be
                  // playable. StartAnimation then returns without setting it, and a tick from the
                  // old timer is ignored.
                  w.m_playing = FALSE;
                  w.StartAnimation();
              }
          },
          false, false}},
    };
    if (SetAttributeFromTable(*this, table, name, value, bLoading))
        return S_OK;
    return SWindow::SetAttribute(name, value, bLoading);
}

void SGifPlayer::OnInitFinished(pugi::xml_node)
{
    if (m_autoStart)
        StartAnimation();
}

BOOL SGifPlayer::StartAnimation()
{
    SSkinAni* ani = AniSkin();
    // A skin with fewer than two frames has nothing to animate and starts no timer.
    if (!ani || ani->GetFrameCount() < 2)
        return FALSE;
    m_playing = TRUE;
    SetTimer(1, UINT(ani->GetFrameDelay(m_frame)));
    return TRUE;
}

BOOL SGifPlayer::StopAnimation()
{
    if (!m_playing)
        return FALSE;
    // The current frame is kept, so a later start goes on from there.
    m_playing = FALSE;
    KillTimer(1);
    return TRUE;
}

LRESULT SGifPlayer::DefSwndProc(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    if (uMsg == WM_TIMER && wParam == 1) {
        bHandled = TRUE;
        SSkinAni* ani = AniSkin();
        if (!m_playing || !ani || ani->GetFrameCount() < 1)
            return 0;
        // The index wraps to 0 after the last frame. Taking it modulo the present frame count also
        // keeps it in range if the skin has changed.
        m_frame = (m_frame + 1) % ani->GetFrameCount();
        // The timer is set anew on each tick because frames may have different delays; the delay
        // used is that of the frame about to be shown.
        SetTimer(1, UINT(ani->GetFrameDelay(m_frame)));
        Invalidate();
        return 0;
    }
    return SWindow::DefSwndProc(uMsg, wParam, lParam, bHandled);
}

void SGifPlayer::OnPaint(IRenderTarget* rt)
{
    if (m_colorBkgnd != CR_INVALID)
        rt->FillSolidRect(&m_rcWindow, m_colorBkgnd);
    if (SSkinAni* ani = AniSkin())
        ani->DrawFrame(rt, &m_rcWindow, m_frame);
}

CSize SGifPlayer::GetDesiredSize(int w, int h)
{
    if (m_skin)
        return m_skin->GetSkinSize();
    return SWindow::GetDesiredSize(w, h);
}

HRESULT SAnimateImgWnd::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading)
{
    auto autoStart = [](SAnimateImgWnd& w, Value v, BOOL) { w.m_autoStart = v != L"0"; };
    static const SAttrTable<SAnimateImgWnd> table = {
        {L"speed",
         {[](SAnimateImgWnd& w, Value v, BOOL) { w.m_speedMs = UINT(std::max(10, _wtoi(v))); }, false, false}},
        {L"autoStart", {autoStart, false, false}},
        {L"autostart", {autoStart, false, false}},
    };
    if (SetAttributeFromTable(*this, table, name, value, bLoading))
        return S_OK;
    return SWindow::SetAttribute(name, value, bLoading);
}

void SAnimateImgWnd::OnInitFinished(pugi::xml_node)
{
    if (m_autoStart)
        Start();
}

void SAnimateImgWnd::Start()
{
    // A second start while playing does nothing, so the running timer is not set back.
    if (m_playing || !m_skin)
        return;
    m_playing = TRUE;
    SetTimer(1, m_speedMs);
}

void SAnimateImgWnd::Stop()
{
    if (!m_playing)
        return;
    m_playing = FALSE;
    KillTimer(1);
}

LRESULT SAnimateImgWnd::DefSwndProc(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    if (uMsg == WM_TIMER && wParam == 1) {
        bHandled = TRUE;
        if (m_skin && m_playing) {
            // The skin's states serve as frames: with 4 states the index runs 0, 1, 2, 3 and back
            // to 0. The lower bound of 1 avoids a division by zero if a skin reports no states.
            m_frame = (m_frame + 1) % std::max(1, m_skin->GetStates());
            Invalidate();
        }
        return 0;
    }
    return SWindow::DefSwndProc(uMsg, wParam, lParam, bHandled);
}

void SAnimateImgWnd::OnPaint(IRenderTarget* rt)
{
    if (m_colorBkgnd != CR_INVALID)
        rt->FillSolidRect(&m_rcWindow, m_colorBkgnd);
    if (m_skin)
        m_skin->DrawByState(rt, &m_rcWindow, m_frame);
}

// ---- rich edit

void SRichEdit::AppendText(LPCWSTR text) { SetWindowText(m_text + text); }

void SRichEdit::OnPaint(IRenderTarget* rt)
{
    UINT saved = m_textAlign;
    // The base class draws the text by m_textAlign, so it is switched to wrapped text from the top
    // left for this paint only and then restored.
    m_textAlign = DT_LEFT | DT_TOP | DT_WORDBREAK;
    SWindow::OnPaint(rt);
    m_textAlign = saved;
}

}  // namespace SOUI
