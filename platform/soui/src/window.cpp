/*
 * Implements elements that have no native window of their own and live as a tree inside a host,
 * which they reach through their container. CreateChildren builds the tree from XML, and
 * InitFromXml sets attributes, sends WM_CREATE and goes on to the children. UpdateLayout works out
 * the children's rectangles, and OnRelayout applies them and carries the layout further down.
 * Mouse input becomes OnClick and then an event, which goes to the element's subscribers and after
 * them to the container. Without a container an element keeps its state, but repainting, focus,
 * capture and timers do nothing.
 */
#include "platform/soui/window.h"

#include "platform/soui/app.h"
#include "common/guarded.h"
#include "common/ui_task_queue.h"
#include "platform/glog/glog.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace SOUI {

// ---- handles

namespace {
// A local static is built on first use, so an element registered during static initialisation
// finds it ready. The map has no lock; its users must stay on one thread.
std::map<SWND, SWindow*>& HandleMap()
{
    static std::map<SWND, SWindow*> map;
    return map;
}
// Starts at 1 because 0 stands for no element, as in GetCapture.
SWND g_nextSwnd = 1;
}  // namespace

SWindow* SWindowMgr::GetWindow(SWND swnd)
{
    // The map holds plain pointers and no references. Looking a handle up again is how to find out
    // whether its element still exists: null means it is gone.
    auto it = HandleMap().find(swnd);
    return it == HandleMap().end() ? nullptr : it->second;
}

SWND SWindowMgr::Register(SWindow* wnd)
{
    SWND h = g_nextSwnd++;
    HandleMap()[h] = wnd;
    return h;
}

void SWindowMgr::Unregister(SWND swnd) { HandleMap().erase(swnd); }

// ---- life

SWindow::SWindow() { m_swnd = SWindowMgr::Register(this); }

SWindow::~SWindow()
{
    // Removes the handle first, so that it cannot lead to a deleted element.
    SWindowMgr::Unregister(m_swnd);
    if (m_font)
        DeleteObject(m_font);
}

SWindow* SWindow::GetRoot()
{
    SWindow* w = this;
    while (w->m_parent)
        w = w->m_parent;
    return w;
}

void SWindow::SetContainer(ISwndContainer* container)
{
    // The whole subtree gets the same container, so a branch built without a host becomes
    // connected in one call. No layout follows from this.
    m_container = container;
    for (auto& c : m_children)
        c->SetContainer(container);
}

SWindow* SWindow::GetChild(int index) const
{
    if (index < 0 || size_t(index) >= m_children.size())
        return nullptr;
    return m_children[size_t(index)];
}

void SWindow::InsertChild(SWindow* child, int index)
{
    if (!child)
        return;
    // The child must not be in another parent's list, as nothing here takes it out of one.
    child->m_parent = this;
    child->SetContainer(m_container);
    // A negative index or one past the end appends. The list takes its own reference, so the
    // caller still has to release the one it holds.
    if (index < 0 || size_t(index) >= m_children.size())
        m_children.push_back(child);
    else
        m_children.insert(m_children.begin() + index, SAutoRefPtr<SWindow>(child));
}

SWindow* SWindow::CreateChildren(LPCWSTR pszXml)
{
    pugi::xml_document doc;
    std::string utf8 = S_CW2A(pszXml);
    // Parsed as UTF-8 to match the conversion above. Several top-level elements are allowed, and
    // the result is the first one created.
    pugi::xml_parse_result r = doc.load_buffer(utf8.data(), utf8.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!r) {
        GLog::InfoLogFmt("SWindow::CreateChildren: bad XML, error=%s offset=%d", r.description(), int(r.offset));
        return nullptr;
    }
    return CreateChildren(doc);
}

// Builds each element node under this element; "include" pulls in the
// children of another layout. Unknown element names are logged and skipped.
SWindow* SWindow::CreateChildren(pugi::xml_node node)
{
    SApplication* app = SApplication::getSingletonPtr();
    if (!app)
        return nullptr;
    SWindow* first = nullptr;
    for (pugi::xml_node n : node.children()) {
        if (n.type() != pugi::node_element)
            continue;
        if (strcmp(n.name(), "template") == 0)
            continue;  // item layouts of list controls
        if (strcmp(n.name(), "include") == 0) {
            pugi::xml_document inc;
            if (!app->GetResProviderMgr().LoadXmlDocument(inc, S_CA2W(n.attribute("src").value()))) {
                GLog::ErrorLogFmt("SWindow::CreateChildren: include failed, src=%s", n.attribute("src").value());
                continue;
            }
            pugi::xml_node incRoot = inc.first_child();
            // an included <SOUI> carries its elements in <root>
            if (incRoot.child("root"))
                incRoot = incRoot.child("root");
            // Builds the included elements directly under this one, so they end up as siblings of
            // those around the "include" node.
            SWindow* w = CreateChildren(incRoot);
            if (!first)
                first = w;
            continue;
        }
        SObject* obj = app->GetObjFactoryMgr().CreateObject(S_CA2W(n.name()), Window);
        SWindow* child = dynamic_cast<SWindow*>(obj);
        if (!child) {
            if (obj)
                obj->Release();
            GLog::InfoLogFmt("SWindow::CreateChildren: unknown element=%s name=%s", n.name(),
                             n.attribute("name").value());
            continue;
        }
        // Inserted before InitFromXml, so that the parent and the container are already in place
        // when attributes, WM_CREATE and the element's own children are handled.
        InsertChild(child);
        child->Release();  // the parent's reference keeps it
        child->InitFromXml(n);
        if (!first)
            first = child;
    }
    // Elements added to a tree already on screen are laid out at once. During the first build the
    // rectangle is still empty, and the parent's layout pass does it later.
    if (first && m_container && !m_rcWindow.IsRectEmpty())
        UpdateLayout();
    return first;
}

BOOL SWindow::InitFromXml(pugi::xml_node node)
{
    if (!node)
        return FALSE;
    // the named style first, so that the element's own attributes override it
    if (pugi::xml_attribute cls = node.attribute("class"))
        SetAttribute(L"class", S_CA2W(cls.value()), TRUE);
    // Loading is TRUE for each attribute, so SetAttribute asks for no layout or repaint in
    // between.
    for (pugi::xml_attribute a : node.attributes()) {
        if (strcmp(a.name(), "class") != 0)
            SetAttribute(S_CA2W(a.name()), S_CA2W(a.value()), TRUE);
    }
    // The order matters to handlers: WM_CREATE sees the attributes but not yet the XML children,
    // and OnInitFinished sees both.
    SSendMessage(WM_CREATE, 0, 0);
    CreateChildren(node);
    OnInitFinished(node);
    return TRUE;
}

void SWindow::DestroyTree()
{
    if (m_destroyed)
        return;
    // Set before anything else, so a handler that destroys the element again returns at once.
    m_destroyed = true;
    SAutoRefPtr<SWindow> keep(this);
    // Children go first, and over a copy, because their handlers may change the list during the
    // walk.
    for (auto& c : std::vector<SAutoRefPtr<SWindow>>(m_children))
        c->DestroyTree();
    SSendMessage(WM_DESTROY, 0, 0);
    OnTeardown();  // runs whatever the element's map did with WM_DESTROY
    // The host hears of it while the container pointer is still set, after the whole subtree has
    // been torn down.
    if (m_container)
        m_container->OnSwndDestroyed(this);
    m_children.clear();
}

BOOL SWindow::DestroyChild(SWindow* child)
{
    auto it = std::find_if(m_children.begin(), m_children.end(),
                           [child](const SAutoRefPtr<SWindow>& c) { return c == child; });
    if (it == m_children.end())
        return FALSE;
    // Keeps the child alive past its removal from the list, as m_parent is still written
    // afterwards. The rectangle is saved too, so that the freed area can be repainted.
    SAutoRefPtr<SWindow> keep(child);
    CRect rc = child->m_rcWindow;
    child->DestroyTree();
    m_children.erase(it);
    child->m_parent = nullptr;
    if (m_container)
        m_container->OnInvalidateRect(rc);
    return TRUE;
}

// An element without a parent is not destroyed this way and gets FALSE.
BOOL SWindow::DestroyWindow() { return m_parent ? m_parent->DestroyChild(this) : FALSE; }

SWindow* SWindow::FindChildByName(LPCWSTR name, int nDeep)
{
    // nDeep counts levels: 1 searches the direct children, 2 their children as well, a negative
    // value has no limit and 0 finds nothing.
    if (!name || nDeep == 0)
        return nullptr;
    // The direct children are all compared before any branch is entered, so a near match wins over
    // a deeper one.
    for (auto& c : m_children)
        if (c->m_name == name)
            return c;
    if (nDeep == 1)
        return nullptr;
    for (auto& c : m_children) {
        if (SWindow* w = c->FindChildByName(name, nDeep < 0 ? -1 : nDeep - 1))
            return w;
    }
    return nullptr;
}

SWindow* SWindow::FindChildByID(int id, int nDeep)
{
    if (nDeep == 0)
        return nullptr;
    // The same search order as by name. Ids need not be unique, and the first match is returned.
    for (auto& c : m_children)
        if (c->m_id == id)
            return c;
    if (nDeep == 1)
        return nullptr;
    for (auto& c : m_children) {
        if (SWindow* w = c->FindChildByID(id, nDeep < 0 ? -1 : nDeep - 1))
            return w;
    }
    return nullptr;
}

void SWindow::LogFindMiss(LPCWSTR name, LPCWSTR wanted, SWindow* found)
{
    // An element without a name is reported by its class, so the log line still tells where the
    // search began.
    GLog::InfoLogFmt("SWindow::FindChildByName2: no %s named %s under %s%s%s", S_CW2A(wanted).c_str(),
                     S_CW2A(name).c_str(), S_CW2A(m_name.IsEmpty() ? GetObjectClass() : m_name.c_str()).c_str(),
                     found ? ", found class " : "", found ? S_CW2A(found->GetObjectClass()).c_str() : "");
}

// ---- attributes

namespace {
// Anything but "0", "false" in any case or an empty value counts as true, so "no" is true.
bool ParseBool(const SStringW& v) { return !(v == L"0" || v.CompareNoCase(L"false") == 0 || v.IsEmpty()); }

// A colour attribute: a colour name of the value tables or #RRGGBB; `fallback` when empty or unknown.
COLORREF ColourAttr(const SStringW& v, COLORREF fallback)
{
    SApplication* app = SApplication::getSingletonPtr();
    COLORREF c = CR_INVALID;
    // With an application, "@color/" names go through the value tables; without one, a literal
    // colour can still be read.
    if (v.IsEmpty() || !(app ? app->GetResProviderMgr().GetColor(v, c) : ParseColor(v, c)))
        c = CR_INVALID;
    return c == CR_INVALID ? fallback : c;
}
}  // namespace

bool SWindow::ParsePos(const SStringW& value)
{
    std::vector<SPosItem> items;
    std::wstring s = value.str();
    size_t start = 0;
    // With <= a trailing comma gives one more, empty part, which is then parsed like the others.
    while (start <= s.size()) {
        size_t comma = s.find(L',', start);
        SStringW part(s.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start));
        part.Trim();
        SPosItem item;
        const wchar_t* p = part.c_str();
        // The prefix picks the edge to measure from and is not part of the number: "-10" means 10
        // in from the far edge, and "[5" means 5 after the previous sibling's end.
        switch (*p) {
        case L'-':
            item.ref = SPosItem::Far;
            ++p;
            break;
        case L'|':
            item.ref = SPosItem::Center;
            ++p;
            break;
        case L'[':
            item.ref = SPosItem::PrevFar;
            ++p;
            break;
        case L'{':
            item.ref = SPosItem::PrevNear;
            ++p;
            break;
        case L']':
            item.ref = SPosItem::NextNear;
            ++p;
            break;
        case L'}':
            item.ref = SPosItem::NextFar;
            ++p;
            break;
        case L'@':
            item.ref = SPosItem::Size;
            ++p;
            break;
        default:
            break;
        }
        if (!item.value.parse(p))
            return false;
        items.push_back(item);
        if (comma == std::wstring::npos)
            break;
        start = comma + 1;
    }
    // Two items place a corner and four give the edges. "@" is a length measured from the left or
    // top, so it makes sense for the last two items but not the first two.
    if (items.size() != 2 && items.size() != 4)
        return false;
    for (size_t i = 0; i < 2; ++i)
        if (items[i].ref == SPosItem::Size)
            return false;
    // Stored after all checks, so a bad value leaves the old position in force.
    m_pos = items;
    return true;
}

bool SWindow::ParseSize(const SStringW& value)
{
    int comma = value.Find(L',');
    if (comma < 0)
        return false;
    SLayoutSize w, h;
    SStringW ws = value.Left(comma), hs = value.Mid(comma + 1);
    // Parsed into locals first: if either half is bad, both old sizes stay.
    if (!w.parse(ws) || !h.parse(hs))
        return false;
    m_width = w;
    m_height = h;
    return true;
}

const SWindow::SAttrEntry* SWindow::FindAttrEntry(const SStringW& name)
{
    using Value = const SStringW&;
    // Built once, on the first call, and shared by all elements, which is why each setter gets its
    // window as a parameter. The two flags are relayout and then redraw.
    static const std::map<std::wstring, SAttrEntry> table = [] {
        std::map<std::wstring, SAttrEntry> t;
        // name and identity: nothing to draw
        // an element named in the program's named-id table takes that id
        // unless the layout gives it one
        t[L"name"] = {[](SWindow& w, Value v, BOOL) {
                          w.m_name = v;
                          SApplication* app = SApplication::getSingletonPtr();
                          if (w.m_id == 0 && app)
                              w.m_id = app->GetNamedID(v);
                      },
                      false, false};
        t[L"id"] = {[](SWindow& w, Value v, BOOL) {
                        // Text that is not a number reads as 0 and is then looked up as a name, so
                        // an id can be given either way.
                        w.m_id = _wtoi(v);
                        SApplication* app = SApplication::getSingletonPtr();
                        if (w.m_id == 0 && app)
                            w.m_id = app->GetNamedID(v);
                    },
                    false, false};
        // Base 0 lets the prefix decide: "0x1F" is 31, and a leading zero means octal, so "010" is
        // 8.
        t[L"data"] = {// a pointer-sized number, "0x" hexadecimal or decimal
                      [](SWindow& w, Value v, BOOL) { w.m_userData = ULONG_PTR(wcstoull(v, nullptr, 0)); }, false,
                      false};
        t[L"focusable"] = {[](SWindow& w, Value v, BOOL) { w.m_focusable = ParseBool(v); }, false, false};
        t[L"msgTransparent"] = {[](SWindow& w, Value v, BOOL) { w.m_msgTransparent = ParseBool(v); }, false, false};
        // geometry: laid out again
        t[L"pos"] = {[](SWindow& w, Value v, BOOL) {
                         if (!w.ParsePos(v))
                             GLog::InfoLogFmt("SWindow::SetAttribute: bad pos=%s name=%s", S_CW2A(v).c_str(),
                                              S_CW2A(w.m_name).c_str());
                     },
                     true, true};
        t[L"size"] = {[](SWindow& w, Value v, BOOL) {
                          if (!w.ParseSize(v))
                              GLog::InfoLogFmt("SWindow::SetAttribute: bad size=%s name=%s", S_CW2A(v).c_str(),
                                               S_CW2A(w.m_name).c_str());
                      },
                      true, true};
        t[L"width"] = {[](SWindow& w, Value v, BOOL) { w.m_width.parse(v); }, true, true};
        t[L"height"] = {[](SWindow& w, Value v, BOOL) { w.m_height.parse(v); }, true, true};
        // The offset is a fraction of the element's own size, applied in ComputeChildRect:
        // "-0.5,-0.5" centres a 100 wide element on its position by moving it 50 to the left.
        // Unless both numbers are read, both become 0.
        t[L"offset"] = {[](SWindow& w, Value v, BOOL) {
                            if (swscanf(v, L"%f,%f", &w.m_offsetX, &w.m_offsetY) != 2)
                                w.m_offsetX = w.m_offsetY = 0.0f;
                        },
                        true, true};
        // All four numbers are needed, or the old padding stays. "margin" uses the same setter, so
        // whichever of the two is set last wins.
        auto padding = [](SWindow& w, Value v, BOOL) {
            CRect rc;
            if (swscanf(v, L"%ld,%ld,%ld,%ld", &rc.left, &rc.top, &rc.right, &rc.bottom) == 4)
                w.m_padding = rc;
        };
        t[L"padding"] = {padding, true, true};
        t[L"margin"] = {padding, true, true};
        // state and looks: repainted
        auto visible = [](SWindow& w, Value v, BOOL bLoading) {
            // While loading, just the flag is stored; later changes take the full path, which
            // notifies the subtree and gives up focus.
            if (bLoading)
                w.m_visible = ParseBool(v);
            else
                w.SetVisible(ParseBool(v), TRUE);
        };
        t[L"visible"] = {visible, false, true};
        t[L"show"] = {visible, false, true};
        t[L"enable"] = {[](SWindow& w, Value v, BOOL) { w.m_disabled = !ParseBool(v); }, false, true};
        t[L"check"] = {[](SWindow& w, Value v, BOOL) { w.m_checked = ParseBool(v); }, false, true};
        // A "@string/" reference is resolved now and the plain text is kept, so a later change to
        // the table does not reach this element.
        t[L"text"] = {[](SWindow& w, Value v, BOOL) {
                          SApplication* app = SApplication::getSingletonPtr();
                          w.m_text = app ? app->GetResProviderMgr().GetString(v) : v;
                      },
                      false, true};
        // The skin is looked up once, so it must be in the pool before the layout is built. An
        // unknown name leaves the element without a skin.
        t[L"skin"] = {[](SWindow& w, Value v, BOOL) {
                          SApplication* app = SApplication::getSingletonPtr();
                          ISkinObj* skin = app ? app->GetSkinPool().GetSkin(v) : nullptr;
                          if (!skin && !v.IsEmpty())
                              GLog::InfoLogFmt("SWindow::SetAttribute: unknown skin=%s name=%s", S_CW2A(v).c_str(),
                                               S_CW2A(w.m_name).c_str());
                          w.m_skin = skin;
                      },
                      false, true};
        t[L"colorBkgnd"] = {[](SWindow& w, Value v, BOOL) { w.m_colorBkgnd = ColourAttr(v, CR_INVALID); }, false, true};
        t[L"colorText"] = {[](SWindow& w, Value v, BOOL) { w.m_colorText = ColourAttr(v, RGB(0, 0, 0)); }, false, true};
        t[L"colorBorder"] = {[](SWindow& w, Value v, BOOL) { w.m_colorBorder = ColourAttr(v, CR_INVALID); }, false,
                             true};
        // Clears just the horizontal alignment bits, so that other DT_ flags survive. Any other
        // word means left.
        t[L"align"] = {[](SWindow& w, Value v, BOOL) {
                           w.m_textAlign = (w.m_textAlign & ~UINT(DT_LEFT | DT_CENTER | DT_RIGHT)) |
                               (v == L"center"      ? DT_CENTER
                                    : v == L"right" ? DT_RIGHT
                                                    : DT_LEFT);
                       },
                       false, true};
        // a named style of the UI definition: its attributes, as if written here
        t[L"class"] = {[](SWindow& w, Value v, BOOL bLoading) { w.ApplyStyle(v, bLoading); }, false, true};
        // Each part is optional, and a size that is missing or not positive keeps the old one. The
        // cached font is dropped here, and GetFont makes the new one when it is next needed.
        t[L"font"] = {[](SWindow& w, Value v, BOOL) {
                          // "size:14,bold:1"
                          int size = 0, bold = 0;
                          const wchar_t* p = wcsstr(v, L"size:");
                          if (p && swscanf(p, L"size:%d", &size) == 1 && size > 0)
                              w.m_fontSizeDp = size;
                          p = wcsstr(v, L"bold:");
                          if (p && swscanf(p, L"bold:%d", &bold) == 1)
                              w.m_fontBold = bold != 0;
                          if (w.m_font) {
                              DeleteObject(w.m_font);
                              w.m_font = nullptr;
                          }
                      },
                      false, true};
        return t;
    }();
    auto it = table.find(name.str());
    return it == table.end() ? nullptr : &it->second;
}

void SWindow::ApplyStyle(const SStringW& className, BOOL bLoading)
{
    m_customAttrs[L"class"] = className;  // GetAttribute still answers the name
    SApplication* app = SApplication::getSingletonPtr();
    const SResProviderMgr::StyleAttrs* style = app ? app->GetResProviderMgr().GetStyle(className) : nullptr;
    // An unknown class changes no attribute, and values set by an earlier style are not undone.
    if (!style) {
        if (!className.IsEmpty())
            GLog::InfoLogFmt("SWindow::SetAttribute: unknown class=%s name=%s", S_CW2A(className).c_str(),
                             S_CW2A(m_name).c_str());
        return;
    }
    // through the virtual setter, so a control's own attributes apply too
    for (const auto& attr : *style)
        SetAttribute(attr.first, attr.second, bLoading);
}

HRESULT SWindow::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading)
{
    VANE_CHECK_UI_THREAD("SWindow::SetAttribute");
    HRESULT hr = S_OK;
    bool relayout = false, redraw = false;
    if (const SAttrEntry* entry = FindAttrEntry(name)) {
        entry->set(*this, value, bLoading);
        relayout = entry->relayout;
        redraw = entry->redraw;
    } else {
        hr = SObject::SetAttribute(name, value, bLoading);
    }
    // While loading, the caller lays out and paints once at the end. Afterwards relayout takes
    // precedence over redraw, since OnRelayout repaints an element whose rectangle has changed.
    if (!bLoading) {
        AfterAttribute(name, value, bLoading);
        if (relayout)
            RequestRelayout();
        else if (redraw)
            Invalidate();
    }
    return hr;
}

// ---- state

void SWindow::SendToTree(UINT msg, WPARAM wp, LPARAM lp)
{
    SSendMessage(msg, wp, lp);
    // Walks a copy with its own references, since a handler may add or remove children while the
    // message travels.
    for (auto& c : std::vector<SAutoRefPtr<SWindow>>(m_children))
        c->SendToTree(msg, wp, lp);
}

void SWindow::SetVisible(BOOL bVisible, BOOL bUpdate)
{
    bVisible = bVisible ? TRUE : FALSE;
    if (m_visible == bVisible)
        return;
    // Must come before the flag changes: InvalidateRect ignores hidden elements, so the covered
    // area would not be repainted. When showing, the call comes after the change for the same
    // reason.
    if (!bVisible && m_container)
        Invalidate();  // the area it covered
    m_visible = bVisible;
    // every element below learns that its effective visibility may have changed
    SendToTree(WM_SHOWWINDOW, bVisible, 0);
    if (bVisible)
        Invalidate();
    if (!bVisible && m_container) {
        // Walks up from the focused element; if this one is on the way, focus sat in the hidden
        // branch and is given up.
        SWindow* focus = m_container->GetSwndFocus();
        for (SWindow* w = focus; w; w = w->m_parent)
            if (w == this) {
                m_container->OnSetSwndFocus(nullptr);
                break;
            }
    }
}

BOOL SWindow::IsVisible(BOOL bCheckParent) const
{
    if (!bCheckParent)
        return m_visible;
    // One hidden ancestor is enough to make the element invisible, whatever its own flag says.
    for (const SWindow* w = this; w; w = w->m_parent)
        if (!w->m_visible)
            return FALSE;
    return TRUE;
}

void SWindow::EnableWindow(BOOL bEnable, BOOL bUpdate)
{
    m_disabled = !bEnable;
    if (m_disabled) {
        // Both are cleared, so the element does not look pressed when it is enabled again, and
        // releasing the button later does not count as a click.
        m_hover = FALSE;
        m_pushed = FALSE;
    }
    Invalidate();
}

BOOL SWindow::IsDisabled(BOOL bCheckParent) const
{
    if (!bCheckParent)
        return m_disabled;
    // A disabled ancestor disables the whole branch without touching the flags of the elements in
    // it.
    for (const SWindow* w = this; w; w = w->m_parent)
        if (w->m_disabled)
            return TRUE;
    return FALSE;
}

void SWindow::SetCheck(BOOL bCheck)
{
    bCheck = bCheck ? TRUE : FALSE;
    // Setting the same value again costs no repaint. No event is fired here, so the caller has to
    // announce the change if others need it.
    if (m_checked == bCheck)
        return;
    m_checked = bCheck;
    Invalidate();
}

void SWindow::SetWindowText(LPCWSTR text)
{
    m_text = text;
    Invalidate();
    // A negative size means that the element takes it from its content, so new text may change the
    // layout. Unlike the "text" attribute, this call does not resolve "@string/".
    if (m_width.fSize < 0 || m_height.fSize < 0)
        RequestRelayout();
}

void SWindow::SetSkin(ISkinObj* skin)
{
    m_skin = skin;
    Invalidate();
}

int SWindow::GetState() const
{
    // The order is the priority: disabled hides pushed, and pushed hides hover.
    if (IsDisabled(TRUE))
        return WndState_Disable;
    if (m_pushed)
        return WndState_PushDown;
    if (m_hover)
        return WndState_Hover;
    return WndState_Normal;
}

// ---- focus, capture, timers

void SWindow::SetFocus()
{
    if (!m_container)
        return;
    // The host records the element first; its native window then takes the keyboard focus if it
    // does not have it yet.
    m_container->OnSetSwndFocus(this);
    HWND host = m_container->GetHostHwnd();
    if (host && ::GetFocus() != host)
        ::SetFocus(host);
}

void SWindow::KillFocus()
{
    // Just the element that has the focus may clear it, so a late call cannot take it from another
    // one.
    if (m_container && m_container->GetSwndFocus() == this)
        m_container->OnSetSwndFocus(nullptr);
}

BOOL SWindow::IsFocused() const { return m_container && m_container->GetSwndFocus() == this; }

SWindow* SWindow::SetCapture()
{
    if (!m_container)
        return nullptr;
    // The former holder is returned so that the caller can restore it. Null can mean that nobody
    // held the capture or that there is no container.
    SWindow* old = m_container->GetSwndCapture();
    m_container->OnSetSwndCapture(this);
    return old;
}

BOOL SWindow::ReleaseCapture()
{
    if (!m_container || m_container->GetSwndCapture() != this)
        return FALSE;
    m_container->OnReleaseSwndCapture();
    return TRUE;
}

SWND SWindow::GetCapture() const
{
    SWindow* w = m_container ? m_container->GetSwndCapture() : nullptr;
    return w ? w->GetSwnd() : 0;
}

BOOL SWindow::SetTimer(UINT_PTR id, UINT elapseMs)
{
    // The element is passed along with the id, so the host can tell apart equal ids used by two
    // elements.
    return m_container && m_container->SetSwndTimer(this, id, elapseMs) != 0;
}

void SWindow::KillTimer(UINT_PTR id)
{
    if (m_container)
        m_container->KillSwndTimer(this, id);
}

// ---- layout

void SWindow::GetClientRect(LPRECT prc) const
{
    CRect rc = m_rcWindow;
    // Padding is stored unscaled: 10 becomes 15 at a scale of 150. Fractions are cut off.
    int scale = GetScale();
    rc.DeflateRect(m_padding.left * scale / 100, m_padding.top * scale / 100, m_padding.right * scale / 100,
                   m_padding.bottom * scale / 100);
    *prc = rc;
}

int SWindow::GetScale() const { return m_container ? m_container->GetScale() : 100; }

BOOL SWindow::OnRelayout(const CRect& rcWnd)
{
    // An unchanged rectangle still lays out the children, as their own sizes or positions may have
    // changed. There is no WM_SIZE and no repaint of this element.
    if (rcWnd == m_rcWindow) {
        UpdateLayout();
        return FALSE;
    }
    // The old area is reported before the rectangle is overwritten, otherwise the place the
    // element left would keep its old picture.
    if (m_container && !m_rcWindow.IsRectEmpty())
        m_container->OnInvalidateRect(m_rcWindow);
    m_rcWindow = rcWnd;
    // Sent after the new rectangle is stored and before the children are laid out, so a handler
    // sees the new size and can still adjust the children.
    SSendMessage(WM_SIZE, 0, MAKELPARAM(rcWnd.Width(), rcWnd.Height()));
    UpdateLayout();
    Invalidate();
    return TRUE;
}

int SWindow::ResolvePos(const SPosItem& item, bool horizontal, const CRect& parent, const CRect* prev,
                        const CRect* next) const
{
    int v = item.value.toPixelSize(GetScale());
    int pNear = horizontal ? parent.left : parent.top, pFar = horizontal ? parent.right : parent.bottom;
    // With a parent from 0 to 200 and v = 10, Near gives 10, Far 190 and Center 110. A missing
    // previous sibling is replaced by the parent's near edge, a missing next one by its far edge.
    switch (item.ref) {
    case SPosItem::Near:
        return pNear + v;
    case SPosItem::Far:
        return pFar - v;
    case SPosItem::Center:
        return (pNear + pFar) / 2 + v;
    case SPosItem::PrevNear:
        return (prev ? (horizontal ? prev->left : prev->top) : pNear) + v;
    case SPosItem::PrevFar:
        return (prev ? (horizontal ? prev->right : prev->bottom) : pNear) + v;
    case SPosItem::NextNear:
        return (next ? (horizontal ? next->left : next->top) : pFar) + v;
    case SPosItem::NextFar:
        return (next ? (horizontal ? next->right : next->bottom) : pFar) + v;
    case SPosItem::Size:
        return v;
    }
    return pNear + v;
}

// state: 0 not done, 1 in progress, 2 done. A child that refers to its next
// sibling lays that sibling out first; a cycle falls back to the parent's edge.
void SWindow::ComputeChildRect(size_t index, std::vector<CRect>& rects, std::vector<int>& state)
{
    // A state of 1 here means a cycle: the call returns without a rectangle, and the caller,
    // seeing that the state is not 2, uses the parent's edge.
    if (state[index] != 0)
        return;
    state[index] = 1;
    SWindow* child = m_children[index];
    CRect parent = GetClientRect();
    const std::vector<SPosItem>& pos = child->m_pos;
    bool needsNext = false;
    for (auto& it : pos)
        needsNext |= it.ref == SPosItem::NextNear || it.ref == SPosItem::NextFar;
    // If child 0 refers to child 1, and child 1 back to child 0, then child 0 is still in progress
    // here. Child 1 gets no previous rectangle and is finished from the near edge, after which
    // child 0 can use it.
    const CRect* prev = index > 0 && state[index - 1] == 2 ? &rects[index - 1] : nullptr;
    const CRect* next = nullptr;
    if (needsNext && index + 1 < m_children.size()) {
        ComputeChildRect(index + 1, rects, state);
        if (state[index + 1] == 2)
            next = &rects[index + 1];
    }
    int scale = GetScale();
    CRect rc;
    if (pos.size() == 4) {
        // Left and top come first because "@" adds to them: "20,10,@100,@30" in a parent at 0,0
        // gives 20 to 120 across and 10 to 40 down at scale 100.
        rc.left = child->ResolvePos(pos[0], true, parent, prev, next);
        rc.top = child->ResolvePos(pos[1], false, parent, prev, next);
        rc.right = pos[2].ref == SPosItem::Size ? rc.left + pos[2].value.toPixelSize(scale)
                                                : child->ResolvePos(pos[2], true, parent, prev, next);
        rc.bottom = pos[3].ref == SPosItem::Size ? rc.top + pos[3].value.toPixelSize(scale)
                                                 : child->ResolvePos(pos[3], false, parent, prev, next);
    } else {
        // A size given in the layout wins; a negative one stands for "not given" and takes what
        // the content wants.
        CSize want = child->GetDesiredSize(parent.Width(), parent.Height());
        int w = child->m_width.fSize >= 0 ? child->m_width.toPixelSize(scale) : want.cx;
        int h = child->m_height.fSize >= 0 ? child->m_height.toPixelSize(scale) : want.cy;
        if (pos.size() == 2) {
            int x = child->ResolvePos(pos[0], true, parent, prev, next);
            int y = child->ResolvePos(pos[1], false, parent, prev, next);
            x += int(std::lround(child->m_offsetX * w));
            y += int(std::lround(child->m_offsetY * h));
            rc = CRect(x, y, x + w, y + h);
        } else if (child->m_width.fSize >= 0 || child->m_height.fSize >= 0) {
            // With just one size given, the element starts at the parent's top left corner and
            // fills the other direction.
            rc = CRect(parent.left, parent.top, parent.left + (child->m_width.fSize >= 0 ? w : parent.Width()),
                       parent.top + (child->m_height.fSize >= 0 ? h : parent.Height()));
        } else {
            rc = parent;  // no position: fills the parent
        }
    }
    // Edges that cross are folded into an empty rectangle: left 80 and right 50 become 80 and 80,
    // so widths and heights are not negative.
    if (rc.right < rc.left)
        rc.right = rc.left;
    if (rc.bottom < rc.top)
        rc.bottom = rc.top;
    rects[index] = rc;
    state[index] = 2;
}

void SWindow::UpdateLayout()
{
    std::vector<CRect> rects(m_children.size());
    std::vector<int> state(m_children.size(), 0);
    for (size_t i = 0; i < m_children.size(); ++i)
        ComputeChildRect(i, rects, state);
    // Rectangles are applied after all of them are known, since siblings may refer to each other.
    // The copy keeps index and rectangle paired even if a WM_SIZE handler changes the child list.
    std::vector<SAutoRefPtr<SWindow>> children(m_children);
    for (size_t i = 0; i < children.size(); ++i)
        children[i]->OnRelayout(rects[i]);
}

void SWindow::RequestRelayout()
{
    // The parent lays out all its children, because siblings may be placed relative to this one.
    // An element at the top lays out its own children, and without a container nothing happens.
    if (m_parent)
        m_parent->UpdateLayout();
    else if (m_container)
        UpdateLayout();
}

CSize SWindow::GetDesiredSize(int nParentWid, int nParentHei)
{
    CSize sz;
    if (m_skin)
        sz = m_skin->GetSkinSize();
    if (!m_text.IsEmpty()) {
        // Text is measured in a memory DC, as no painting is going on at this point. The old font
        // goes back in before the DC is deleted, so that the element's font is not left selected.
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, GetFont());
        SIZE t = {};
        GetTextExtentPoint32W(dc, m_text, m_text.GetLength(), &t);
        SelectObject(dc, old);
        DeleteDC(dc);
        // The larger of skin and text wins, with a small margin around the text: text of 50 x 16
        // on a skin of 40 x 24 wants 54 x 24.
        sz.cx = std::max(sz.cx, t.cx + 4);
        sz.cy = std::max(sz.cy, t.cy + 2);
    }
    return sz;
}

void SWindow::Invalidate()
{
    VANE_CHECK_UI_THREAD("SWindow::Invalidate");
    InvalidateRect(m_rcWindow);
}

void SWindow::InvalidateRect(const CRect& rc)
{
    // A hidden ancestor also stops the request, since nothing of this element is on screen then.
    if (!m_container || rc.IsRectEmpty() || !IsVisible(TRUE))
        return;
    m_container->OnInvalidateRect(rc);
}

// ---- messages and events

LRESULT SWindow::SSendMessage(UINT msg, WPARAM wp, LPARAM lp, BOOL* pbMsgHandled)
{
    // A handler may destroy the element, so this reference keeps it alive until the call returns.
    SAutoRefPtr<SWindow> keep(this);
    LRESULT result = 0;
    BOOL handled = ProcessSwndMessage(msg, wp, lp, result);
    // The default handling runs just for messages that the element's own handler did not take, and
    // its result then replaces the earlier one.
    if (!handled) {
        BOOL defHandled = FALSE;
        result = DefSwndProc(msg, wp, lp, defHandled);
        handled = defHandled;
    }
    if (pbMsgHandled)
        *pbMsgHandled = handled;
    return result;
}

LRESULT SWindow::DefSwndProc(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    bHandled = TRUE;
    switch (uMsg) {
    case UM_SETSCALE:
        // the scale lives in the host; lParam 1 means the host lays the
        // whole tree out once every element has heard of the new scale
        if (m_font) {
            // GetFont creates the font again at the new scale when text is next measured or drawn.
            DeleteObject(m_font);
            m_font = nullptr;
        }
        if (lParam == 0)
            UpdateLayout();
        Invalidate();
        return 0;
    default:
        bHandled = FALSE;
        return 0;
    }
}

void SWindow::FireEvent(EventArgs& evt)
{
    SAutoRefPtr<SWindow> keep(this);
    // Held in a local together with a reference to the host, because a subscriber may close the
    // host or take this element out of it while the event is running.
    ISwndContainer* container = m_container;
    if (container)
        container->AddRefHost();
    evt.sender = this;
    evt.idFrom = m_id;
    evt.nameFrom = m_name;
    RunGuarded("SWindow::FireEvent", [&] {
        m_evtSet.FireEvent(&evt);
        // Subscribers come first; the container gets the event if none of them handled it, it
        // bubbles and the element was not destroyed meanwhile.
        if (evt.handled == 0 && evt.bubbleUp && container && !m_destroyed) {
            if (container->OnFireEvent(&evt))
                ++evt.handled;
        }
    });
    if (container)
        container->ReleaseHost();
}

bool SWindow::FireCommand()
{
    EventCmd evt(this);
    FireEvent(evt);
    // Tells the caller whether a subscriber or the container took the command.
    return evt.handled != 0;
}

// ---- painting and input

HFONT SWindow::GetFont()
{
    int scale = GetScale();
    // The cached font is good for one scale. The handle belongs to the element, so callers must
    // not delete it or keep it beyond a change of font or scale.
    if (m_font && m_fontScale == scale)
        return m_font;
    if (m_font)
        DeleteObject(m_font);
    m_fontScale = scale;
    // A negative height asks for the character height without internal leading: size 14 at scale
    // 150 gives -21.
    m_font =
        CreateFontW(-(m_fontSizeDp * scale / 100), 0, 0, 0, m_fontBold ? FW_BOLD : FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET,
                    OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, DEFAULT_PITCH, L"Tahoma");
    return m_font;
}

void SWindow::OnPaint(IRenderTarget* rt)
{
    // Each layer covers the one before it: background, skin, border and then text.
    if (m_colorBkgnd != CR_INVALID)
        rt->FillSolidRect(&m_rcWindow, m_colorBkgnd);
    // With three to seven states, a checked element at rest borrows the pushed look, while its
    // hover and disabled looks stay the same as when unchecked.
    if (m_skin) {
        int state = GetState();
        // a two-state skin shows the check state; four more states follow for checked elements
        if (m_skin->GetStates() == 2)
            state = m_checked ? 1 : 0;
        else if (m_checked && m_skin->GetStates() >= 8)
            state += 4;
        else if (m_checked && m_skin->GetStates() >= 3 && state == WndState_Normal)
            state = WndState_PushDown;
        m_skin->DrawByState(rt, &m_rcWindow, state);
    }
    if (m_colorBorder != CR_INVALID)
        rt->DrawRectangle(&m_rcWindow, m_colorBorder);
    if (!m_text.IsEmpty()) {
        HFONT old = rt->SelectFont(GetFont());
        rt->SetTextColor(GetTextColorNow());
        CRect rc = GetClientRect();
        rt->DrawText(m_text, m_text.GetLength(), &rc, GetTextAlign());
        // The previous font is put back, so the target does not hold on to a font that the element
        // may delete.
        rt->SelectFont(old);
    }
}

void SWindow::RedrawRegion(IRenderTarget* rt, const CRect& rcClip)
{
    if (!m_visible)
        return;
    CRect visible;
    if (!visible.IntersectRect(m_rcWindow, rcClip))
        return;
    rt->PushClipRect(&visible);
    OnPaint(rt);
    rt->PopClip();
    // Children are clipped to the visible part of this element, so they cannot paint outside it.
    // They follow in list order, which puts later siblings on top.
    for (auto& c : m_children)
        c->RedrawRegion(rt, visible);
}

SWindow* SWindow::SwndFromPoint(CPoint pt)
{
    if (!m_visible || !m_rcWindow.PtInRect(pt))
        return nullptr;
    // Searches backwards because the last child is painted on top and so must be hit first.
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        if (SWindow* w = (*it)->SwndFromPoint(pt))
            return w;
    }
    // Transparency applies to this element alone: its children have already been asked and can
    // still be hit.
    return m_msgTransparent ? nullptr : this;
}

void SWindow::OnLButtonDown(UINT, CPoint)
{
    // Remembers that the press began here, which OnLButtonUp needs to tell a click from a release
    // that started elsewhere.
    m_pushed = TRUE;
    if (m_focusable)
        SetFocus();
    Invalidate();
}

void SWindow::OnLButtonUp(UINT, CPoint pt)
{
    BOOL wasPushed = m_pushed;
    m_pushed = FALSE;
    Invalidate();
    // A click needs press and release on the same element, which must still be enabled and
    // visible. The pushed state is cleared beforehand, so handlers see the element released, and
    // nothing is touched after OnClick.
    if (wasPushed && m_rcWindow.PtInRect(pt) && !IsDisabled(TRUE) && IsVisible(TRUE))
        OnClick();
}

void SWindow::OnClick() { FireCommand(); }

BOOL SWindow::OnSetCursor(CPoint)
{
    // "cursor" is not in the attribute table, so SetAttribute hands it to SObject and it is read
    // back by name. FALSE tells the caller that no cursor was set here.
    SStringW cursor = GetAttribute(L"cursor");
    if (cursor == L"hand") {
        ::SetCursor(LoadCursorW(nullptr, IDC_HAND));
        return TRUE;
    }
    return FALSE;
}

}  // namespace SOUI
