/*
 * Implements a combo box with a pop-up list and a scrolling grid of tiles fed by an adapter. The
 * combo box owns its items and builds the list window from them when it opens; a click in the list
 * passes through the combo box, which selects, raises the event and closes the window. The tile
 * view creates its tiles from a template and lets the adapter fill them, then places them by
 * column, row and scroll offset. Both controls keep the selection as an index, with -1 for none,
 * so changes to the list have to adjust it.
 */
#include "platform/soui/controls.h"

#include "platform/soui/app.h"
#include "platform/soui/host_wnd.h"
#include "platform/glog/glog.h"

#include <algorithm>

namespace SOUI {

// ---- combo box

namespace {
// One row of the drop-down list. It remembers its owner and its index, which stays right only for
// the list contents at the time the window was created.
class SComboItem : public SWindow {
public:
    SComboItem(SComboBox* owner, int index) : m_owner(owner), m_index(index)
    {
        m_textAlign = DT_LEFT | DT_VCENTER | DT_SINGLELINE;
        m_padding = CRect(6, 0, 6, 0);
    }
    void OnClick() override;
    void OnPaint(IRenderTarget* rt) override
    {
        // The colours are chosen anew at every paint, so hovering needs no state beyond m_hover.
        m_colorBkgnd = m_hover ? RGB(0, 120, 215) : RGB(255, 255, 255);
        m_colorText = m_hover ? RGB(255, 255, 255) : RGB(0, 0, 0);
        SWindow::OnPaint(rt);
    }
    SComboBox* m_owner;
    int m_index;
};
}  // namespace

// The drop-down list: a pop-up host below the combo box, closed when it
// loses activation or an item is picked.
class SComboDropWnd : public SHostWnd {
public:
    explicit SComboDropWnd(SComboBox* owner) : m_owner(owner) { m_colorBkgnd = RGB(255, 255, 255); }
    SComboBox* m_owner;

protected:
    LRESULT DefaultProcessing(UINT msg, WPARAM wp, LPARAM lp, BOOL& handled) override
    {
        if (msg == WM_CREATE) {
            // Item heights are given at 100 percent and scaled here: 24 at a scale of 150 gives 36
            // pixels.
            int h = m_owner->m_itemHeightDp * GetScale() / 100;
            for (size_t i = 0; i < m_owner->m_items.size(); ++i) {
                auto* item = new SComboItem(m_owner, int(i));
                m_root->InsertChild(item);
                // The tree holds its own reference after InsertChild, so the one from creation is
                // given up. The pointer stays valid below because the root keeps the item.
                item->Release();
                SStringW itemName;
                itemName.Format(L"item%d", int(i));
                item->SetName(itemName);
                SStringW pos;
                // The rows are stacked by index: with a height of 36, item 2 gets top 72 and
                // height 36.
                pos.Format(L"0,%d,-0,@%d", int(i) * h, h);
                item->SetAttribute(L"pos", pos, TRUE);
                item->SetWindowText(m_owner->m_items[i].text);
            }
            UpdateRootLayout();
        } else if (msg == WM_ACTIVATE && LOWORD(wp) == WA_INACTIVE && m_owner) {
            ::PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
        } else if (msg == WM_CLOSE && m_owner) {
            // CloseUp destroys this window and releases the object, so handled is set beforehand
            // and the method returns at once without touching a member. Once CloseUp has cleared
            // m_owner, this branch is skipped and messages go to the base class.
            handled = TRUE;
            m_owner->CloseUp();
            return 0;
        } else if (msg == WM_KEYDOWN && wp == VK_ESCAPE && m_owner) {
            handled = TRUE;
            m_owner->CloseUp();
            return 0;
        }
        return SHostWnd::DefaultProcessing(msg, wp, lp, handled);
    }
};

namespace {
void SComboItem::OnClick()
{
    // Owner and index are copied to locals because this item belongs to the list window, which
    // closing destroys. An event handler may already close it during SelectByUser.
    SComboBox* owner = m_owner;
    int index = m_index;
    owner->SelectByUser(index);
    owner->CloseUp();
}
}  // namespace

SComboBox::SComboBox()
{
    m_focusable = TRUE;
    // The wide right padding keeps the text clear of the arrow that OnPaint draws there.
    m_padding = CRect(6, 0, 20, 0);
    m_colorBkgnd = RGB(255, 255, 255);
    m_colorBorder = RGB(128, 128, 128);
}

// Closing here as well as in OnTeardown does no harm, because CloseUp returns at once when no list
// is open.
SComboBox::~SComboBox() { CloseUp(); }

HRESULT SComboBox::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading)
{
    using Value = const SStringW&;
    static const SAttrTable<SComboBox> table = {
        {L"itemHeight", {[](SComboBox& w, Value v, BOOL) { w.m_itemHeightDp = std::max(8, _wtoi(v)); }, false, false}},
        {L"curSel", {[](SComboBox& w, Value v, BOOL) { w.SetCurSel(_wtoi(v)); }, false, false}},
    };
    if (SetAttributeFromTable(*this, table, name, value, bLoading))
        return S_OK;
    return SWindow::SetAttribute(name, value, bLoading);
}

int SComboBox::InsertItem(int nIndex, LPCWSTR pszText, int iIcon, LPARAM lParam)
{
    // An index out of range, such as -1, means append.
    if (nIndex < 0 || size_t(nIndex) > m_items.size())
        nIndex = int(m_items.size());
    m_items.insert(m_items.begin() + nIndex, Item{pszText, iIcon, lParam});
    // Keeps the same item selected: with item 2 selected, an insertion at 1 moves it to 3. Without
    // a selection the value -1 is below every valid index and stays.
    if (m_curSel >= nIndex)
        ++m_curSel;
    return nIndex;
}

BOOL SComboBox::DeleteString(int nIndex)
{
    if (nIndex < 0 || size_t(nIndex) >= m_items.size())
        return FALSE;
    m_items.erase(m_items.begin() + nIndex);
    // Deleting the selected item clears the selection and the shown text through SetCurSel;
    // deleting one before it only moves the index down.
    if (m_curSel == nIndex)
        SetCurSel(-1);
    else if (m_curSel > nIndex)
        --m_curSel;
    return TRUE;
}

void SComboBox::ResetContent()
{
    m_items.clear();
    SetCurSel(-1);
}

BOOL SComboBox::SetCurSel(int nIndex)
{
    // -1 is allowed and clears both selection and text. Other indexes out of range are refused and
    // change nothing.
    if (nIndex < -1 || nIndex >= int(m_items.size()))
        return FALSE;
    m_curSel = nIndex;
    // The text is copied from the item because the base class paints m_text. No event is raised
    // here; that is left to SelectByUser.
    m_text = nIndex >= 0 ? m_items[size_t(nIndex)].text : SStringW();
    Invalidate();
    return TRUE;
}

LPARAM SComboBox::GetItemData(int nIndex) const
{
    if (nIndex < 0 || size_t(nIndex) >= m_items.size())
        return 0;
    return m_items[size_t(nIndex)].data;
}

SStringW SComboBox::GetLBText(int nIndex) const
{
    if (nIndex < 0 || size_t(nIndex) >= m_items.size())
        return SStringW();
    return m_items[size_t(nIndex)].text;
}

void SComboBox::SelectByUser(int nIndex)
{
    // The event is also sent when the item picked was already selected.
    if (!SetCurSel(nIndex))
        return;
    EventCBSelChange evt(this);
    evt.nCurSel = nIndex;
    FireEvent(evt);
}

void SComboBox::OnClick()
{
    if (IsDropped())
        CloseUp();
    else
        DropDown();
}

void SComboBox::DropDown()
{
    // Nothing opens when a list is already open, when there are no items, or while the element is
    // not in a window.
    if (m_dropWnd || m_items.empty() || !m_container)
        return;
    HWND host = m_container->GetHostHwnd();
    CPoint pt(m_rcWindow.left, m_rcWindow.bottom);
    // m_rcWindow is in the host's client coordinates, but a pop-up window is placed in screen
    // coordinates.
    ClientToScreen(host, &pt);
    // The window is as high as its items, up to ten of them: 12 items of 36 pixels give 360.
    int h = m_itemHeightDp * GetScale() / 100 * int(std::min<size_t>(m_items.size(), 10));
    auto* drop = new SComboDropWnd(this);
    // The scale must be set before Create, because the list reads it while handling WM_CREATE to
    // size its rows.
    drop->SetScale(GetScale());
    if (!drop->Create(host, WS_POPUP | WS_BORDER, WS_EX_TOOLWINDOW | WS_EX_TOPMOST, pt.x, pt.y, m_rcWindow.Width(),
                      h + 2)) {
        drop->Release();
        return;
    }
    // Stored only after the window exists, so a failed Create leaves the combo box closed. The
    // creation reference now belongs to m_dropWnd and is released by CloseUp.
    m_dropWnd = drop;
    ::ShowWindow(drop->m_hWnd, SW_SHOW);
}

void SComboBox::CloseUp()
{
    SComboDropWnd* drop = m_dropWnd;
    if (!drop)
        return;
    // Both links are cut before DestroyWindow, which sends messages while it runs. A nested
    // CloseUp then finds no list, and the list no longer finds an owner to call. Releasing comes
    // last because m_hWnd is still read above it.
    m_dropWnd = nullptr;
    drop->m_owner = nullptr;
    if (drop->m_hWnd)
        ::DestroyWindow(drop->m_hWnd);
    drop->Release();
}

HWND SComboBox::GetDropDownHwnd() const { return m_dropWnd ? m_dropWnd->m_hWnd : nullptr; }

void SComboBox::OnTeardown() { CloseUp(); }

void SComboBox::OnPaint(IRenderTarget* rt)
{
    SWindow::OnPaint(rt);
    // the drop-down arrow
    CRect a(m_rcWindow.right - 16, m_rcWindow.top + m_rcWindow.Height() / 2 - 2, m_rcWindow.right - 6, 0);
    // Five one-pixel rows, each inset by one more pixel on both sides, form a triangle pointing
    // down with widths 10, 8, 6, 4 and 2.
    for (int i = 0; i < 5; ++i) {
        CRect line(a.left + i, a.top + i, a.left + 10 - i, a.top + i + 1);
        rt->FillSolidRect(&line, RGB(64, 64, 64));
    }
}

// ---- tile view

namespace {
class STileItem : public SWindow {
public:
    explicit STileItem(STileView* owner) : m_owner(owner) {}
    void OnClick() override
    {
        if (m_owner)
            m_owner->OnItemClicked(this);
    }
    void OnPaint(IRenderTarget* rt) override
    {
        SWindow::OnPaint(rt);
        if (m_checked) {
            CRect rc = m_rcWindow;
            // Two nested rectangles, the second one pixel further in, mark the selected tile.
            for (int i = 0; i < 2; ++i) {
                rt->DrawRectangle(&rc, m_owner ? RGB(0, 120, 215) : 0);
                rc.DeflateRect(1, 1);
            }
        }
    }
    STileView* m_owner;
};
}  // namespace

void SAdapterBase::notifyDataSetChanged()
{
    // An adapter that is not attached to a view has nobody to tell, so the change is ignored.
    if (m_owner)
        m_owner->onDataSetChanged();
}

STileView::~STileView()
{
    // The adapter may outlive the view, so its back pointer is cleared; a later notification then
    // does nothing.
    if (m_adapter)
        m_adapter->SetOwner(nullptr);
}

HRESULT STileView::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading)
{
    using Value = const SStringW&;
    // the tile sizes lay the tiles out again, also while loading
    static const SAttrTable<STileView> table = {
        {L"itemWidth",
         {[](STileView& w, Value v, BOOL) {
              w.m_itemWidth.parse(v);
              w.RequestRelayout();
          },
          false, false}},
        {L"itemHeight",
         {[](STileView& w, Value v, BOOL) {
              w.m_itemHeight.parse(v);
              w.RequestRelayout();
          },
          false, false}},
        {L"marginSize",
         {[](STileView& w, Value v, BOOL) {
              w.m_margin.parse(v);
              w.RequestRelayout();
          },
          false, false}},
        {L"colorSelected", {[](STileView& w, Value v, BOOL) { ParseColor(v, w.m_colorSel); }, false, false}},
    };
    if (SetAttributeFromTable(*this, table, name, value, bLoading))
        return S_OK;
    return SWindow::SetAttribute(name, value, bLoading);
}

void STileView::OnInitFinished(pugi::xml_node node)
{
    pugi::xml_node tpl = node.child("template");
    m_template.reset();
    // The template is copied because tiles are built from it whenever the data changes, long after
    // the layout document may be gone.
    if (tpl)
        m_template.append_copy(tpl);
}

void STileView::SetAdapter(SAdapterBase* adapter)
{
    // The old adapter is detached first, which also gives the right result when the same adapter
    // is set again: it ends up owned by this view.
    if (m_adapter)
        m_adapter->SetOwner(nullptr);
    m_adapter = adapter;
    if (m_adapter)
        m_adapter->SetOwner(this);
    m_sel = -1;
    m_scrollY = 0;
    Rebuild();
}

void STileView::onDataSetChanged() { Rebuild(); }

void STileView::Rebuild()
{
    // Works on a copy of the list so that the loop does not depend on m_items staying unchanged
    // while children are destroyed.
    for (SWindow* item : std::vector<SWindow*>(m_items))
        DestroyChild(item);
    m_items.clear();
    int count = m_adapter ? m_adapter->getCount() : 0;
    // The selection is kept by position, not by data. If its index no longer exists it is cleared,
    // and no selection event is raised.
    if (m_sel >= count)
        m_sel = -1;
    pugi::xml_node tpl = m_template.first_child();
    for (int i = 0; i < count; ++i) {
        auto* item = new STileItem(this);
        InsertChild(item);
        // The view's child list keeps the tile alive from here on; m_items holds plain pointers,
        // which is why it is cleared together with the children.
        item->Release();
        if (tpl)
            item->CreateChildren(tpl);
        item->SetCheck(i == m_sel);
        m_items.push_back(item);
        // The adapter is called last, when the tile is in the tree and has its template children
        // to fill in.
        m_adapter->getView(i, item, tpl);
    }
    UpdateLayout();
    Invalidate();
}

int STileView::ColumnCount() const
{
    int scale = GetScale();
    int w = m_itemWidth.toPixelSize(scale), m = m_margin.toPixelSize(scale);
    // Every column takes a tile and the margin to its right, after one margin at the left edge. A
    // view 400 wide with tiles of 90 and margins of 10 fits (400 - 10) / 100 = 3 columns.
    int cols = (m_rcWindow.Width() - m + (w + m) - 1 >= 0) ? (m_rcWindow.Width() - m) / std::max(1, w + m) : 1;
    // At least one column is reported even in a narrow view, because GetItemRect divides by the
    // result.
    return std::max(1, cols);
}

CRect STileView::GetItemRect(int index) const
{
    int scale = GetScale();
    int w = m_itemWidth.toPixelSize(scale), h = m_itemHeight.toPixelSize(scale), m = m_margin.toPixelSize(scale);
    int cols = ColumnCount();
    // Tiles fill row by row. With 3 columns, index 4 is row 1, column 1; tiles of 90 by 50 with
    // margins of 10 put it 110 from the left and 70 from the top before scrolling.
    int row = index / cols, col = index % cols;
    int x = m_rcWindow.left + m + col * (w + m);
    int y = m_rcWindow.top + m + row * (h + m) - m_scrollY;
    return CRect(x, y, x + w, y + h);
}

SWindow* STileView::GetItemPanel(int index) const
{
    if (index < 0 || size_t(index) >= m_items.size())
        return nullptr;
    return m_items[size_t(index)];
}

void STileView::UpdateLayout()
{
    for (size_t i = 0; i < m_items.size(); ++i)
        m_items[i]->OnRelayout(GetItemRect(int(i)));
}

void STileView::SetScrollPos(int y)
{
    int scale = GetScale();
    // Rounds up so that a partly filled last row counts: 7 tiles in 3 columns make 3 rows.
    int rows = (int(m_items.size()) + ColumnCount() - 1) / ColumnCount();
    int content = m_margin.toPixelSize(scale) + rows * (m_itemHeight.toPixelSize(scale) + m_margin.toPixelSize(scale));
    // The offset ends where the last row and its margin reach the bottom edge. Three rows of 50
    // with margins of 10 are 190 high, so a view of 150 scrolls by at most 40; content that fits
    // does not scroll.
    int maxY = std::max(0, content - m_rcWindow.Height());
    y = std::min(std::max(0, y), maxY);
    if (y == m_scrollY)
        return;
    m_scrollY = y;
    UpdateLayout();
    Invalidate();
}

BOOL STileView::OnMouseWheel(UINT, short delta, CPoint)
{
    if (!m_scrollEnabled)
        return FALSE;
    // A full wheel notch is 120, so it moves the view by half a tile height, 25 pixels for tiles
    // of 50. A positive delta scrolls up, and SetScrollPos does the clamping.
    SetScrollPos(m_scrollY - delta * m_itemHeight.toPixelSize(GetScale()) / 240);
    return TRUE;
}

LRESULT STileView::DefSwndProc(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    return SWindow::DefSwndProc(uMsg, wParam, lParam, bHandled);
}

void STileView::SetSel(int index, BOOL bNotify)
{
    if (index < -1 || index >= int(m_items.size()))
        return;
    int old = m_sel;
    if (old == index)
        return;
    // The new index is stored before the tiles change and the event goes out, so a handler that
    // reads the selection finds the new one.
    m_sel = index;
    if (old >= 0)
        m_items[size_t(old)]->SetCheck(FALSE);
    if (index >= 0)
        m_items[size_t(index)]->SetCheck(TRUE);
    if (bNotify) {
        EventTileViewSelChanged evt(this);
        evt.nOldSel = old;
        evt.nNewSel = index;
        FireEvent(evt);
    }
}

void STileView::OnItemClicked(SWindow* item)
{
    // The index is looked up by pointer, so tiles need not store their position. A click on the
    // tile already selected ends in SetSel without an event.
    auto it = std::find(m_items.begin(), m_items.end(), item);
    if (it != m_items.end())
        SetSel(int(it - m_items.begin()), TRUE);
}

}  // namespace SOUI
