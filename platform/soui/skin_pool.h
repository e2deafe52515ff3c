// Skins by name and the kit's scale steps.
#pragma once

#include "platform/soui/object.h"
#include "platform/soui/render.h"

#include <map>

namespace SOUI {

// Element states a skin draws, in the order of an image list's frames.
enum {
    WndState_Normal = 0,
    WndState_Hover = 1,
    WndState_PushDown = 2,
    WndState_Disable = 3,
};

class ISkinObj : public SObject {
public:
    static int GetClassType() { return Skin; }
    int GetObjectType() const override { return Skin; }
    const SStringW& GetName() const { return m_name; }
    // Draws state iState (clamped to the states the skin has) into rc.
    virtual void DrawByState(IRenderTarget* rt, LPCRECT rc, int iState, BYTE byAlpha = 0xFF) = 0;
    virtual int GetStates() const { return 1; }
    virtual CSize GetSkinSize() const { return CSize(); }
    HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE) override;

protected:
    SStringW m_name;
};

// A picture split into equal state frames side by side ("states", "vertical").
class SSkinImgList : public ISkinObj {
    SOUI_CLASS_NAME(SSkinImgList, L"imglist")
public:
    void DrawByState(IRenderTarget* rt, LPCRECT rc, int iState, BYTE byAlpha) override;
    int GetStates() const override { return m_states; }
    CSize GetSkinSize() const override;
    HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE) override;
    void SetImage(IBitmap* bmp) { m_image = bmp; }
    IBitmap* GetImage() const { return m_image; }

protected:
    SAutoRefPtr<IBitmap> m_image;
    int m_states = 1;
    bool m_vertical = false;
};

// Flat colours per state: "normal", "hover", "pushdown", "disable". With
// "checked" (and optionally "checkedhover", "checkedpushdown",
// "checkeddisable") a checked element gets four states of its own, framed by
// two pixels of "checkedframe" when that is given.
class SSkinColorRect : public ISkinObj {
    SOUI_CLASS_NAME(SSkinColorRect, L"colorrect")
public:
    void DrawByState(IRenderTarget* rt, LPCRECT rc, int iState, BYTE byAlpha) override;
    int GetStates() const override { return m_colors[4] != CR_INVALID ? 8 : 4; }
    HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE) override;

private:
    COLORREF m_colors[8] = {CR_INVALID, CR_INVALID, CR_INVALID, CR_INVALID,
                            CR_INVALID, CR_INVALID, CR_INVALID, CR_INVALID};
    COLORREF m_checkedFrame = CR_INVALID;
};

// An animation: frames with delays, from a multi-frame GIF ("src"), or from a
// strip of equal frames side by side ("frames", "delay" in ms) for APNG.
class SSkinAni : public ISkinObj {
public:
    void DrawByState(IRenderTarget* rt, LPCRECT rc, int iState, BYTE byAlpha) override;
    CSize GetSkinSize() const override;
    HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE) override;
    int GetFrameCount() const { return int(m_frames.frames.size()); }
    int GetFrameDelay(int iFrame) const;
    void DrawFrame(IRenderTarget* rt, LPCRECT rc, int iFrame, BYTE byAlpha = 0xFF);

protected:
    SImgFrames m_frames;
    int m_stripFrames = 1;
    int m_stripDelayMs = 100;
    void SplitStrip();
};

class SSkinGif : public SSkinAni {
    SOUI_CLASS_NAME(SSkinGif, L"gif")
};

class SSkinAPNG : public SSkinAni {
    SOUI_CLASS_NAME(SSkinAPNG, L"apng")
};

class SSkinPool {
public:
    // The kit draws at fixed scale steps (percent): 100, 125, 150, 175, 200,
    // 225, 250, 275, 300, 350, 400, 450, 500, 550, 600. A scale becomes the
    // largest step that does not exceed it, so a window never grows beyond what
    // was asked for; below 100 gives 100 and above 600 gives 600.
    static int NormalizeScale(int scale);

    // Creates the skins of a "values:skin" table (each child element names a
    // registered skin class; its "name" attribute names the skin). Returns how
    // many were added; unknown classes are logged and skipped.
    int LoadSkins(pugi::xml_node node);
    void AddSkin(const SStringW& name, ISkinObj* skin);
    ISkinObj* GetSkin(const SStringW& name) const;

private:
    std::map<SStringW, SAutoRefPtr<ISkinObj>> m_skins;
};

}  // namespace SOUI
