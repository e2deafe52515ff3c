/*
 * Builds skins from XML, keeps them by name and paints them for a given element state or animation
 * frame. LoadSkins asks the object factory for each element's class, lets the skin read its
 * attributes and files it under its name; window elements fetch it later with GetSkin. The image
 * list cuts one picture into equal cells, one per state, the colour skin holds one colour per
 * state, and the animated skin holds frames with delays. Attributes have to be set before drawing,
 * and a skin without its picture draws nothing.
 */
#include "platform/soui/skin_pool.h"

#include "platform/soui/app.h"
#include "platform/glog/glog.h"

#include <iterator>

namespace SOUI {

namespace {
const int kScaleSteps[] = {100, 125, 150, 175, 200, 225, 250, 275, 300, 350, 400, 450, 500, 550, 600};
}

int SSkinPool::NormalizeScale(int scale)
{
    int best = kScaleSteps[0];
    // Relies on the table being in ascending order, so that the last step that fits is the
    // largest: 130 gives 125 and 700 gives 600. Below 100 no step fits and the first one stays.
    for (int step : kScaleSteps) {
        if (step <= scale)
            best = step;
    }
    return best;
}

int SSkinPool::LoadSkins(pugi::xml_node node)
{
    SApplication* app = SApplication::getSingletonPtr();
    if (!app)
        return 0;
    int added = 0;
    for (pugi::xml_node n : node.children()) {
        if (n.type() != pugi::node_element)
            continue;
        SObject* obj = app->GetObjFactoryMgr().CreateObject(S_CA2W(n.name()), Skin);
        auto* skin = dynamic_cast<ISkinObj*>(obj);
        // The factory may also return an object that is not a skin; the reference from its
        // creation is given back before moving on.
        if (!skin) {
            if (obj)
                obj->Release();
            GLog::InfoLogFmt("SSkinPool::LoadSkins: unknown skin class=%s name=%s", n.name(),
                             n.attribute("name").value());
            continue;
        }
        // Must come before the name is tested, as the name is itself one of the attributes.
        skin->InitFromXml(n);
        if (skin->GetName().IsEmpty()) {
            GLog::InfoLogFmt("SSkinPool::LoadSkins: skin without a name, class=%s", n.name());
        } else {
            AddSkin(skin->GetName(), skin);
            ++added;
        }
        // Gives up the reference from creation. A named skin lives on through the pool's entry,
        // while a nameless one ends here.
        skin->Release();
    }
    return added;
}

// A skin loaded later under the same name takes the place of the earlier one.
void SSkinPool::AddSkin(const SStringW& name, ISkinObj* skin) { m_skins[name] = skin; }

ISkinObj* SSkinPool::GetSkin(const SStringW& name) const
{
    auto it = m_skins.find(name);
    // The pointer is borrowed from the pool; a caller that keeps it has to hold a reference of its
    // own.
    return it == m_skins.end() ? nullptr : static_cast<ISkinObj*>(it->second);
}

HRESULT ISkinObj::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading)
{
    if (name == L"name") {
        m_name = value;
        return S_OK;
    }
    return SObject::SetAttribute(name, value, bLoading);
}

// ---- image list

HRESULT SSkinImgList::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading)
{
    if (name == L"src") {
        m_image = SApplication::getSingletonPtr() ? SApplication::getSingleton().LoadImage(value) : nullptr;
        // A missing picture is still S_OK, since the attribute itself is known. The skin then has
        // size zero and paints nothing.
        if (!m_image)
            GLog::InfoLogFmt("SSkinImgList: image missing, src=%s", S_CW2A(value).c_str());
        return S_OK;
    }
    if (name == L"states") {
        // At least 1, because GetSkinSize divides by it; text that is not a number reads as 0 and
        // so becomes 1 too.
        m_states = _wtoi(value) < 1 ? 1 : _wtoi(value);
        return S_OK;
    }
    if (name == L"vertical") {
        m_vertical = _wtoi(value) != 0;
        return S_OK;
    }
    return ISkinObj::SetAttribute(name, value, bLoading);
}

CSize SSkinImgList::GetSkinSize() const
{
    if (!m_image)
        return CSize();
    // This is the size of one cell, not of the picture: 120 x 30 with four states side by side
    // gives 30 x 30.
    CSize sz = m_image->Size();
    if (m_vertical)
        sz.cy /= m_states;
    else
        sz.cx /= m_states;
    return sz;
}

void SSkinImgList::DrawByState(IRenderTarget* rt, LPCRECT rc, int iState, BYTE byAlpha)
{
    if (!m_image)
        return;
    if (iState < 0)
        iState = 0;
    // A state past the last cell uses the last one, so state 6 of a three-state picture draws cell
    // 2. The disabled state falls back to the normal cell instead.
    if (iState >= m_states)
        iState = (iState == WndState_Disable || m_states < 1) ? 0 : m_states - 1;
    CSize sz = GetSkinSize();
    CRect src(0, 0, sz.cx, sz.cy);
    if (m_vertical)
        src.OffsetRect(0, sz.cy * iState);
    else
        src.OffsetRect(sz.cx * iState, 0);
    rt->DrawBitmapEx(rc, m_image, &src, byAlpha);
}

// ---- flat colours

HRESULT SSkinColorRect::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading)
{
    // The order is the index into m_colors: four plain states, then the same four for checked
    // elements. SWindow::OnPaint adds 4 to reach the second group, so neither may be reordered
    // alone.
    static const wchar_t* names[] = {L"normal",  L"hover",        L"pushdown",        L"disable",
                                     L"checked", L"checkedhover", L"checkedpushdown", L"checkeddisable"};
    COLORREF* slot = name == L"checkedframe" ? &m_checkedFrame : nullptr;
    for (int i = 0; i < 8 && !slot; ++i)
        if (name == names[i])
            slot = &m_colors[i];
    if (!slot)
        return ISkinObj::SetAttribute(name, value, bLoading);
    COLORREF c;
    // A bad value leaves the slot's previous colour in place.
    if (ParseColor(value, c))
        *slot = c;
    else
        GLog::InfoLogFmt("SSkinColorRect: bad colour %s=%s", S_CW2A(name).c_str(), S_CW2A(value).c_str());
    return S_OK;
}

void SSkinColorRect::DrawByState(IRenderTarget* rt, LPCRECT rc, int iState, BYTE)
{
    if (iState < 0 || iState >= GetStates())
        iState = 0;
    // An unset colour falls back to the first of its own group: state 6 uses "checked" (4), state
    // 2 uses "normal" (0). If that is unset too, nothing is filled.
    const int first = iState >= 4 ? 4 : 0;
    COLORREF c = m_colors[iState] != CR_INVALID ? m_colors[iState] : m_colors[first];
    if (c != CR_INVALID)
        rt->FillSolidRect(rc, c);
    if (first == 4 && m_checkedFrame != CR_INVALID) {
        CRect frame(*rc);
        rt->DrawRectangle(&frame, m_checkedFrame);
        frame.DeflateRect(1, 1);
        rt->DrawRectangle(&frame, m_checkedFrame);
    }
}

// ---- animations

HRESULT SSkinAni::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading)
{
    if (name == L"src") {
        const SImgFrames* frames =
            SApplication::getSingletonPtr() ? SApplication::getSingleton().LoadImageFrames(value) : nullptr;
        // The frames are copied because SplitStrip replaces them in this skin, and the loaded
        // original must not change.
        if (frames)
            m_frames = *frames;
        else
            GLog::InfoLogFmt("SSkinAni: image missing, src=%s", S_CW2A(value).c_str());
        SplitStrip();
        return S_OK;
    }
    if (name == L"frames") {
        // "src" and "frames" may come in either order: the cut needs both, so whichever arrives
        // second makes it.
        m_stripFrames = _wtoi(value) < 1 ? 1 : _wtoi(value);
        SplitStrip();
        return S_OK;
    }
    if (name == L"delay") {
        m_stripDelayMs = _wtoi(value) < 10 ? 10 : _wtoi(value);
        SplitStrip();
        return S_OK;
    }
    return ISkinObj::SetAttribute(name, value, bLoading);
}

// A single picture with "frames" > 1 is a strip of equal frames side by side.
void SSkinAni::SplitStrip()
{
    // Pictures that bring several frames keep their own delays; a single uncut picture takes the
    // configured one.
    if (m_frames.frames.size() != 1 || m_stripFrames < 2) {
        for (auto& d : m_frames.delaysMs)
            if (m_frames.frames.size() == 1)
                d = m_stripDelayMs;
        return;
    }
    IBitmap* strip = m_frames.frames[0];
    // Whole pixels only: a strip 100 wide with 3 frames gives frames of 33, and the last column is
    // unused. With fewer pixels than frames the strip stays uncut.
    int w = int(strip->Width()) / m_stripFrames, h = int(strip->Height());
    if (w < 1)
        return;
    SImgFrames split;
    auto* src = static_cast<const BYTE*>(strip->LockPixelBits());
    for (int i = 0; i < m_stripFrames; ++i) {
        SAutoRefPtr<IBitmap> f;
        SApplication::getSingleton().GetRenderFactory()->CreateBitmap(&f);
        if (!f || FAILED(f->Init(w, h, nullptr)))
            return;
        auto* dst = static_cast<BYTE*>(f->LockPixelBits());
        // Four bytes per pixel. With a strip 120 wide and w = 30, row 1 of frame 2 starts at pixel
        // 120 + 60 = 180, which is byte 720.
        for (int y = 0; y < h; ++y)
            memcpy(dst + size_t(y) * w * 4, src + (size_t(y) * strip->Width() + size_t(i) * w) * 4, size_t(w) * 4);
        split.frames.push_back(f);
        split.delaysMs.push_back(m_stripDelayMs);
    }
    // Assigned after all frames are made, so an early return leaves the strip whole. With more
    // than one frame, later calls no longer cut.
    m_frames = split;
}

CSize SSkinAni::GetSkinSize() const { return m_frames.frames.empty() ? CSize() : m_frames.frames[0]->Size(); }

int SSkinAni::GetFrameDelay(int iFrame) const
{
    // A bad index still yields a usable delay of 100.
    if (iFrame < 0 || size_t(iFrame) >= m_frames.delaysMs.size())
        return 100;
    return m_frames.delaysMs[size_t(iFrame)];
}

void SSkinAni::DrawFrame(IRenderTarget* rt, LPCRECT rc, int iFrame, BYTE byAlpha)
{
    if (m_frames.frames.empty())
        return;
    // An index out of range shows the first frame rather than nothing.
    if (iFrame < 0 || size_t(iFrame) >= m_frames.frames.size())
        iFrame = 0;
    IBitmap* f = m_frames.frames[size_t(iFrame)];
    CRect src(0, 0, int(f->Width()), int(f->Height()));
    rt->DrawBitmapEx(rc, f, &src, byAlpha);
}

// The state is ignored: drawn as a plain skin, an animation shows its first frame.
void SSkinAni::DrawByState(IRenderTarget* rt, LPCRECT rc, int, BYTE byAlpha) { DrawFrame(rt, rc, 0, byAlpha); }

}  // namespace SOUI
