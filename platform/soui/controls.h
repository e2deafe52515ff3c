// The kit's controls.
#pragma once

#include "platform/soui/window.h"

namespace SOUI {

// Static text ("text"); passes mouse input to what lies below (a caption
// inside a button leaves the click to the button).
class SStatic : public SWindow {
    SOUI_CLASS_NAME(SStatic, L"text")
public:
    SStatic() { m_msgTransparent = TRUE; }
};

// A picture from a skin ("skin") or a bitmap set by code ("img").
class SImageWnd : public SWindow {
    SOUI_CLASS_NAME(SImageWnd, L"img")
public:
    SImageWnd() { m_msgTransparent = TRUE; }
    // filter is kept for callers; pictures are drawn stretched to the element.
    void SetImage(IBitmap* pBitmap, int filter = 0);
    IBitmap* GetImage() { return m_image; }
    HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE) override;
    void OnPaint(IRenderTarget* rt) override;
    CSize GetDesiredSize(int nParentWid, int nParentHei) override;

protected:
    SAutoRefPtr<IBitmap> m_image;
};

// A picture shown through the alpha of a mask picture ("imgmask"): where
// the mask is transparent nothing is drawn, where it is opaque the picture
// shows, and in between the picture is faded by the mask's alpha. The
// picture is "src" (or SetImage) or else the element's "skin"; the mask is
// "mask" (a picture resource such as "PNG:IMG_ROUND") or SetMask. Both are
// stretched to the element. Without a mask the picture is drawn as it is.
class SImageMaskWnd : public SImageWnd {
    SOUI_CLASS_NAME(SImageMaskWnd, L"imgmask")
public:
    void SetMask(IBitmap* pMask);
    IBitmap* GetMask() { return m_mask; }
    HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE) override;
    void OnPaint(IRenderTarget* rt) override;

protected:
    // The picture at the element's size through the mask; kept until the
    // size or a source changes.
    IBitmap* MaskedPicture(int width, int height);

    SAutoRefPtr<IBitmap> m_mask;
    SAutoRefPtr<IBitmap> m_masked;
    // what m_masked was made from (held, so a new source never takes an old address)
    SAutoRefPtr<IBitmap> m_maskedImage, m_maskedMask;
    SAutoRefPtr<ISkinObj> m_maskedSkin;
};

// A push button raising the command event ("button").
class SButton : public SWindow {
    SOUI_CLASS_NAME(SButton, L"button")
public:
    SButton();
};

// A button drawn only with its skin ("imgbtn").
class SImageButton : public SButton {
    SOUI_CLASS_NAME(SImageButton, L"imgbtn")
};

// Check box: a click toggles the check state, then raises the command event.
class SCheckBox : public SButton {
    SOUI_CLASS_NAME(SCheckBox, L"check")
public:
    void OnClick() override;
};

// Radio button: a click checks it and unchecks the other radio buttons of
// the same parent (and the same "group" when given).
class SRadioBox : public SButton {
    SOUI_CLASS_NAME(SRadioBox, L"radio")
public:
    void OnClick() override;
    void SetCheck(BOOL bCheck) override;
    HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE) override;

protected:
    SStringW m_group;
};

// Progress bar: "min", "max", "value"; "colorBar" for the filled part.
class SProgress : public SWindow {
    SOUI_CLASS_NAME(SProgress, L"progress")
public:
    void SetRange(int nMin, int nMax);
    void SetValue(int value);
    int GetValue() const { return m_value; }
    HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE) override;
    void OnPaint(IRenderTarget* rt) override;

protected:
    int m_min = 0, m_max = 100, m_value = 0;
    COLORREF m_colorBar = RGB(0, 120, 215);
};

// Plays an animated skin ("gif" or "apng") with the element's timer.
class SGifPlayer : public SWindow {
    SOUI_CLASS_NAME(SGifPlayer, L"gifplayer")
public:
    ~SGifPlayer() override;
    BOOL StartAnimation();
    BOOL StopAnimation();
    BOOL IsPlaying() const { return m_playing; }
    int GetCurrentFrame() const { return m_frame; }
    HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE) override;
    void OnPaint(IRenderTarget* rt) override;
    LRESULT DefSwndProc(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    void OnInitFinished(pugi::xml_node node) override;
    CSize GetDesiredSize(int nParentWid, int nParentHei) override;

protected:
    class SSkinAni* AniSkin() const;
    BOOL m_playing = FALSE;
    BOOL m_autoStart = TRUE;
    int m_frame = 0;
};

// Cycles the states of an image-list skin ("animateimg"): Start, Stop, IsPlaying.
class SAnimateImgWnd : public SWindow {
    SOUI_CLASS_NAME(SAnimateImgWnd, L"animateimg")
public:
    void Start();
    void Stop();
    BOOL IsPlaying() const { return m_playing; }
    HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE) override;
    void OnPaint(IRenderTarget* rt) override;
    LRESULT DefSwndProc(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    void OnInitFinished(pugi::xml_node node) override;

protected:
    BOOL m_playing = FALSE;
    BOOL m_autoStart = FALSE;
    UINT m_speedMs = 50;
    int m_frame = 0;
};

// Drop-down list of text items with item data; the list is a pop-up host.
class SComboBox : public SWindow {
    SOUI_CLASS_NAME(SComboBox, L"combobox")
public:
    SComboBox();
    ~SComboBox() override;
    // Inserts before nIndex (or at the end when out of range); returns the index.
    int InsertItem(int nIndex, LPCWSTR pszText, int iIcon, LPARAM lParam);
    BOOL DeleteString(int nIndex);
    void ResetContent();
    int GetCount() const { return int(m_items.size()); }
    // Selects an item (-1 for none) and shows its text; raises no event.
    BOOL SetCurSel(int nIndex);
    int GetCurSel() const { return m_curSel; }
    LPARAM GetItemData(int nIndex) const;
    SStringW GetLBText(int nIndex) const;
    // Selection by the user: sets it and raises the selection-change event.
    void SelectByUser(int nIndex);
    void DropDown();
    void CloseUp();
    BOOL IsDropped() const { return m_dropWnd != nullptr; }
    HWND GetDropDownHwnd() const;
    void OnClick() override;
    void OnPaint(IRenderTarget* rt) override;
    void OnTeardown() override;
    HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE) override;

protected:
    struct Item {
        SStringW text;
        int icon;
        LPARAM data;
    };
    std::vector<Item> m_items;
    int m_curSel = -1;
    int m_itemHeightDp = 24;
    class SComboDropWnd* m_dropWnd = nullptr;
    friend class SComboDropWnd;
};

class STileView;

// Gives a tile view its items: each is built once from a template and
// filled by getView.
class SAdapterBase : public TObjRefImpl<IObjRef> {
public:
    virtual int getCount() = 0;
    // pItem is the item's element (built from the template on first use);
    // xmlTemplate is the tile view's "template" node.
    virtual void getView(int position, SWindow* pItem, pugi::xml_node xmlTemplate) = 0;
    void notifyDataSetChanged();
    void SetOwner(STileView* owner) { m_owner = owner; }

private:
    STileView* m_owner = nullptr;
};

// Items in a grid of equal cells ("template" child node holds the item's
// layout; "marginSize", "itemWidth", "itemHeight"); single selection,
// vertical scrolling by the mouse wheel.
class STileView : public SWindow {
    SOUI_CLASS_NAME(STileView, L"tileview")
public:
    ~STileView() override;
    void SetAdapter(SAdapterBase* adapter);
    SAdapterBase* GetAdapter() { return m_adapter; }
    int GetSel() const { return m_sel; }
    // Selects an item and raises the selection-changed event when it changed
    // and bNotify is set.
    void SetSel(int index, BOOL bNotify = FALSE);
    void onDataSetChanged();
    void EnableScrollBar(int wBar, BOOL bEnable) { m_scrollEnabled = bEnable; }
    void ShowScrollBar(int wBar, BOOL bShow) { m_scrollShown = bShow; }
    BOOL IsScrollBarShown() const { return m_scrollShown; }
    int GetScrollPos() const { return m_scrollY; }
    void SetScrollPos(int y);
    SWindow* GetItemPanel(int index) const;
    CRect GetItemRect(int index) const;

    void OnInitFinished(pugi::xml_node node) override;
    HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE) override;
    void UpdateLayout() override;
    BOOL OnMouseWheel(UINT flags, short delta, CPoint pt) override;
    LRESULT DefSwndProc(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    void OnItemClicked(SWindow* item);

protected:
    void Rebuild();
    int ColumnCount() const;
    pugi::xml_document m_template;
    SAutoRefPtr<SAdapterBase> m_adapter;
    std::vector<SWindow*> m_items;  // children that are items, in order
    int m_sel = -1;
    int m_scrollY = 0;
    BOOL m_scrollEnabled = TRUE, m_scrollShown = TRUE;
    SLayoutSize m_itemWidth{100.0f, SLayoutSize::dp}, m_itemHeight{100.0f, SLayoutSize::dp},
        m_margin{0.0f, SLayoutSize::dp};
    COLORREF m_colorSel = RGB(0, 120, 215);
};

// Text that can be set, read and appended to ("richedit"); read-only text
// display with the edit menu definition kept by the application.
class SRichEdit : public SWindow {
    SOUI_CLASS_NAME(SRichEdit, L"richedit")
public:
    void AppendText(LPCWSTR text);
    void Clear() { SetWindowText(L""); }
    void OnPaint(IRenderTarget* rt) override;
};

}  // namespace SOUI
