/*
 * Compares a picture of the screen with the element trees of the shown hosts and turns each
 * mismatch into one line of text. Look is the way in: it fetches the trees once, walks each host
 * for clipped or covered text and for unreadable buttons, then tests the rows of the expectation
 * table that fit the step and role. The text look draws the text again in memory and counts
 * matching pixels; the table's looks also ask Windows which window lies at a point. Picture, trees
 * and desktop are read one after the other, so the screen has to hold still from the taking of the
 * picture until Look returns.
 */
#include "tests/support/screen_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>

#include "tests/support/road_steps.h"

namespace screencheck {
namespace {

using vanetest::ElementFlag;
using vanetest::ElementRect;
using vanetest::ElementText;

// Text that reaches the screen whole: nine of ten of its pixels in its own
// colour (the kit draws text without smoothing, so each one is exact).
const size_t kWholeTenths = 9;
// The largest difference allowed on each of red, green and blue, not on their sum, when Near
// compares a screen pixel with the text's colour.
const int kInkTolerance = 40;
// Text against its fill (WCAG AA for body text).
const double kMinContrast = 4.5;
// Button text in dp.
const int kMinButtonTextDp = 14;
// Content centred within this many pixels.
const int kCentreSlackPx = 4;
// A blank block: this much pure white in one piece.
const int kBlankWidthPx = 64;
// BlankBlock also derives its search steps from this size: half the height and a quarter of the
// width, 16 px each way.
const int kBlankHeightPx = 32;

// An element found in one of the shown hosts.
struct SFound {
    // Both members are borrowed: the element lives in the tree held by its SHostTree, so a result
    // must not outlive the host list it was found in. A null element means nothing was found.
    HWND host = nullptr;
    const cJSON* element = nullptr;
};

std::wstring Wide(const std::string& text)
{
    // The first call measures and the second fills. The length is passed explicitly, so no
    // terminator is counted; empty or unconvertible text gives size 0 and an empty string.
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(size > 0 ? size : 0, L'\0');
    if (size > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &wide[0], size);
    return wide;
}

std::string RectText(const RECT& rc)
{
    char text[64];
    snprintf(text, sizeof(text), "%ld,%ld-%ld,%ld", rc.left, rc.top, rc.right, rc.bottom);
    return text;
}

std::string ColourText(COLORREF c)
{
    char text[16];
    snprintf(text, sizeof(text), "#%02X%02X%02X", GetRValue(c), GetGValue(c), GetBValue(c));
    return text;
}

POINT Centre(const RECT& rc) { return POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2}; }

int Number(const cJSON* element, const char* key)
{
    // A missing or non-numeric entry reads as 0. Callers lean on that: a font height of 0 makes
    // TextInk return no ink, and a font size of 0 dp is reported as too small.
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(element, key);
    return cJSON_IsNumber(item) ? item->valueint : 0;
}

// 0xRRGGBB of the dump as a COLORREF.
COLORREF DumpColour(double value)
{
    // The dump has red in the high byte while a COLORREF has it in the low one, so the bytes
    // change places: 0x336699 becomes the COLORREF 0x996633.
    const unsigned long rgb = static_cast<unsigned long>(value);
    return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

bool RectOf(const cJSON* element, const char* key, RECT& rc)
{
    // The list is left, top, right, bottom. With any other length the function returns false and
    // leaves `rc` as the caller set it.
    const cJSON* list = cJSON_GetObjectItemCaseSensitive(element, key);
    if (cJSON_GetArraySize(list) != 4)
        return false;
    rc = {cJSON_GetArrayItem(list, 0)->valueint, cJSON_GetArrayItem(list, 1)->valueint,
          cJSON_GetArrayItem(list, 2)->valueint, cJSON_GetArrayItem(list, 3)->valueint};
    return true;
}

bool PixelAt(const SView& view, LONG x, LONG y, COLORREF& colour)
{
    // PtInRect leaves out the right and bottom edges, which keeps the index below within width
    // times height. A point off the picture returns false and is thus never taken for a colour.
    const POINT at = {x, y};
    if (!view.pixels || view.pixels->empty() || !PtInRect(&view.area, at))
        return false;
    const LONG width = view.area.right - view.area.left;
    // Rows follow each other without padding. With an area from 100,50 to 300,250 the width is
    // 200, and the point 110,52 is entry 2 * 200 + 10 = 410.
    const DWORD px = (*view.pixels)[size_t(y - view.area.top) * size_t(width) + size_t(x - view.area.left)];
    colour = RGB((px >> 16) & 0xFF, (px >> 8) & 0xFF, px & 0xFF);
    return true;
}

// Whether `at` lies under the window put on top on purpose.
bool Aside(const SView& view, POINT at)
{
    // The rectangle is asked for at each call, so the window's present position counts. With no
    // such window, or a hidden one, no point is set aside.
    RECT rc = {};
    return view.aside && IsWindowVisible(view.aside) && GetWindowRect(view.aside, &rc) && PtInRect(&rc, at);
}

bool Near(COLORREF a, COLORREF b, int tolerance)
{
    return std::abs(GetRValue(a) - GetRValue(b)) <= tolerance && std::abs(GetGValue(a) - GetGValue(b)) <= tolerance &&
        std::abs(GetBValue(a) - GetBValue(b)) <= tolerance;
}

// Adds a parent before its children and siblings in tree order; Find depends on this order for
// what it calls the first element.
void CollectNamed(const cJSON* tree, const std::string& name, std::vector<const cJSON*>& found)
{
    if (!tree)
        return;
    if (ElementText(tree, "name") == name)
        found.push_back(tree);
    const cJSON* child = nullptr;
    cJSON_ArrayForEach(child, cJSON_GetObjectItemCaseSensitive(tree, "children")) CollectNamed(child, name, found);
}

// The first shown element of that name in any shown host; else the first
// of that name at all (its rectangle still says where the region lies).
SFound Find(const std::vector<SHostTree>& hosts, const std::string& name, bool shownOnly = true)
{
    // Keeps the first match of any kind while the search goes on, since a visible match in a later
    // host still wins over a hidden one in an earlier host.
    SFound any;
    for (const SHostTree& host : hosts) {
        std::vector<const cJSON*> found;
        CollectNamed(host.tree, name, found);
        for (const cJSON* element : found) {
            if (ElementFlag(element, "visible"))
                return {host.hwnd, element};
            if (!any.element)
                any = {host.hwnd, element};
        }
    }
    // With `shownOnly` a hidden match counts as none, so callers need to test `element` before
    // they use the result.
    return shownOnly ? SFound() : any;
}

bool IsButtonClass(const std::string& cls)
{
    return cls == "imgbtn" || cls == "button" || cls == "check" || cls == "radio";
}

// Classes that draw their text themselves, not as the kit's elements do.
bool DrawsOwnText(const std::string& cls)
{
    return cls == "richedit" || cls == "combobox" || cls == "tileview" || cls == "menuitem";
}

// ---- text whole

class CTextLook {
public:
    CTextLook(const SView& view, const std::string& where, std::vector<std::string>& faults)
        : m_view(view), m_where(where), m_faults(faults)
    {
    }

    // `clip` shrinks on the way down to what all ancestors leave visible: under a clip of 0 to
    // 100, a child from 80 to 140 is looked at from 80 to 100. A hidden element, or one wholly
    // clipped away, ends the walk for its whole subtree.
    void Walk(const cJSON* element, RECT clip)
    {
        if (!ElementFlag(element, "visible"))
            return;
        RECT inner = {};
        const RECT rc = ElementRect(element);
        if (!IntersectRect(&inner, &clip, &rc))
            return;
        _LookAt(element, inner);
        const cJSON* child = nullptr;
        cJSON_ArrayForEach(child, cJSON_GetObjectItemCaseSensitive(element, "children")) Walk(child, inner);
    }

private:
    void _LookAt(const cJSON* element, const RECT& clip)
    {
        const std::string text = ElementText(element);
        RECT textRect = {};
        const cJSON* colour = cJSON_GetObjectItemCaseSensitive(element, "color");
        if (text.empty() || !RectOf(element, "textRect", textRect) || !cJSON_IsNumber(colour) ||
            DrawsOwnText(ElementText(element, "class")))
            return;
        // The text is laid out in its full rectangle but counted inside `clip`, so the part an
        // ancestor cuts off is not held against it.
        const SInk ink = TextInk(m_view, Wide(text), textRect, Number(element, "fontPx"), ElementFlag(element, "bold"),
                                 DumpColour(colour->valuedouble), static_cast<UINT>(Number(element, "format")), clip);
        // No drawn ink means there is nothing to judge, as with text of spaces or text wholly
        // under the window set aside. Otherwise whole numbers decide: of 200 pixels, 180 seen
        // passes (1800 against 1800) and 179 is a fault.
        if (ink.drawn == 0 || ink.seen * 10 >= ink.drawn * kWholeTenths)
            return;
        m_faults.push_back(m_where + "text \"" + text + "\" (" + ElementText(element, "name") + ") at " +
                           RectText(textRect) + ": " + std::to_string(ink.seen) + " of its " +
                           std::to_string(ink.drawn) + " pixels reach the screen");
    }

    // These references point at Look's own variables, so an object of this class must not outlive
    // that call.
    const SView& m_view;
    const std::string& m_where;
    std::vector<std::string>& m_faults;
};

// ---- buttons, from their skins' frames

class CButtonLook {
public:
    CButtonLook(const SView& view, const std::string& where, std::vector<std::string>& faults)
        : m_view(view), m_where(where), m_faults(faults)
    {
    }

    // Goes on into a button's children as well, so a button nested in another is judged by itself.
    // A hidden element takes its subtree with it.
    void Walk(const cJSON* element)
    {
        if (!ElementFlag(element, "visible"))
            return;
        if (IsButtonClass(ElementText(element, "class")) && !ElementText(element, "skin").empty())
            _LookAt(element);
        const cJSON* child = nullptr;
        cJSON_ArrayForEach(child, cJSON_GetObjectItemCaseSensitive(element, "children")) Walk(child);
    }

private:
    // The frame the kit shows for the element's check and enabled state
    // (SWindow::OnPaint), the mouse away.
    static size_t ShownState(const cJSON* button, size_t states)
    {
        // Frames 0 to 3 serve the unchecked states, with 3 for disabled; a skin of eight or more
        // repeats them for checked from 4 on. Checked and disabled in eight frames gives 3 + 4 =
        // 7, while checked and enabled in three to seven frames gives 2.
        const bool checked = ElementFlag(button, "checked");
        size_t state = ElementFlag(button, "enabled") ? 0 : 3;
        if (states == 2)
            state = checked ? 1 : 0;
        else if (checked && states >= 8)
            state += 4;
        else if (checked && states >= 3 && state == 0)
            state = 2;
        // A skin with too few frames falls back to the normal one: a disabled, unchecked button
        // whose skin has three frames asks for 3 and gets 0.
        return state < states ? state : 0;
    }

    // Returns a pointer into the cache, or null when the skin gave no frames. The pointer stays
    // good through later calls because inserting into a std::map does not move its entries.
    const std::vector<SFrame>* _Frames(const std::string& skin, const RECT& rc)
    {
        const int width = rc.right - rc.left, height = rc.bottom - rc.top;
        const std::string key = skin + "@" + std::to_string(width) + "x" + std::to_string(height);
        auto cached = m_frames.find(key);
        if (cached != m_frames.end())
            return cached->second.empty() ? nullptr : &cached->second;
        // The entry is made before the source is asked, so an empty answer is remembered too and a
        // skin that cannot be drawn is requested once for each size.
        std::vector<SFrame>& frames = m_frames[key];
        frames = m_view.source->SkinFrames(skin, width, height);
        return frames.empty() ? nullptr : &frames;
    }

    // The button's own text and the texts of the elements inside it.
    static void Texts(const cJSON* element, std::vector<const cJSON*>& texts)
    {
        if (!ElementFlag(element, "visible"))
            return;
        // An element without "color" is left out here because _LookAt reads that entry of each
        // collected text without testing it again.
        if (!ElementText(element).empty() && cJSON_GetObjectItemCaseSensitive(element, "color"))
            texts.push_back(element);
        const cJSON* child = nullptr;
        cJSON_ArrayForEach(child, cJSON_GetObjectItemCaseSensitive(element, "children")) Texts(child, texts);
    }

    void _LookAt(const cJSON* button)
    {
        const std::string name = ElementText(button, "name");
        const RECT rc = ElementRect(button);
        // A skin cannot be measured at an empty size, so such a button is passed over without a
        // fault.
        if (rc.right - rc.left < 1 || rc.bottom - rc.top < 1)
            return;
        const std::vector<SFrame>* frames = _Frames(ElementText(button, "skin"), rc);
        if (!frames) {
            m_faults.push_back(m_where + "button " + name + ": its skin " + ElementText(button, "skin") +
                               " could not be drawn");
            return;
        }
        std::vector<const cJSON*> texts;
        Texts(button, texts);
        // One colour is a fault only when neither the button nor a visible element inside it
        // carries text, since the skin is then all there is to see.
        if (texts.empty() && (*frames)[0].colours < 2)
            m_faults.push_back(m_where + "button " + name + ": its normal frame is one colour " +
                               ColourText((*frames)[0].fill) + ", no pictogram");
        // Contrast is measured against the colour that fills most of the frame for the present
        // state, not against the pixels on the screen.
        const COLORREF fill = (*frames)[ShownState(button, frames->size())].fill;
        for (const cJSON* text : texts) {
            const COLORREF ink = DumpColour(cJSON_GetObjectItemCaseSensitive(text, "color")->valuedouble);
            const double ratio = ContrastRatio(ink, fill);
            char line[96];
            // For example, grey 119,119,119 on white has a ratio of about 4.48 and is reported,
            // while 118,118,118 has about 4.54 and passes.
            if (ratio < kMinContrast) {
                snprintf(line, sizeof(line), ": contrast %.1f:1 of %s on %s, below %.1f:1", ratio,
                         ColourText(ink).c_str(), ColourText(fill).c_str(), kMinContrast);
                m_faults.push_back(m_where + "button " + name + " text \"" + ElementText(text) + "\"" + line);
            }
            const int dp = Number(text, "fontDp");
            if (dp < kMinButtonTextDp)
                m_faults.push_back(m_where + "button " + name + " text \"" + ElementText(text) + "\": " +
                                   std::to_string(dp) + " dp, smaller than " + std::to_string(kMinButtonTextDp));
        }
    }

    const SView& m_view;
    const std::string& m_where;
    std::vector<std::string>& m_faults;
    // Keyed by skin and size, as in "ok@80x24", because the colour count and main fill are
    // measured at the size asked for.
    std::map<std::string, std::vector<SFrame>> m_frames;
};

// ---- regions and placement

// Whether what the screen shows at `at` belongs to `host`: the host, a
// window inside it, or a control layer of the same program drawn over it
// (whose pixels the text and button looks check).
bool ShowsHost(HWND host, POINT at)
{
    // WindowFromPoint gives the window that is on top at that point now, so this asks the desktop
    // and not the picture.
    const HWND hit = WindowFromPoint(at);
    if (hit == host || IsChild(host, hit))
        return true;
    // The process ids start at 0 and the class name empty, so a point with no window over it fails
    // the comparison below. A layer must match in process, class and layered style together; one
    // of these alone does not make it the host's.
    DWORD hostPid = 0, hitPid = 0;
    GetWindowThreadProcessId(host, &hostPid);
    GetWindowThreadProcessId(hit, &hitPid);
    wchar_t cls[32] = {};
    GetClassNameW(hit, cls, 32);
    return hitPid == hostPid && lstrcmpW(cls, roadsteps::kHostClass) == 0 &&
        (GetWindowLongPtrW(hit, GWL_EXSTYLE) & WS_EX_LAYERED) != 0;
}

// A grid of points inside `rc`, 3 px in from its edges.
std::vector<POINT> Grid(const RECT& rc, int columns, int rows)
{
    std::vector<POINT> points;
    // The margins take 3 px from each side, and a rectangle of 6 px or less either way yields no
    // points. With 7 columns over x from 0 to 66, w is 60 and the points fall at 3, 13, 23 and so
    // on to 63.
    const LONG w = rc.right - rc.left - 6, h = rc.bottom - rc.top - 6;
    if (w <= 0 || h <= 0)
        return points;
    for (int i = 0; i < columns; ++i)
        for (int j = 0; j < rows; ++j)
            points.push_back(
                POINT{rc.left + 3 + w * i / std::max(1, columns - 1), rc.top + 3 + h * j / std::max(1, rows - 1)});
    return points;
}

std::string CoveredAt(const SView& view, HWND owner, const RECT& rc, bool pageOnly)
{
    // Tests 28 points, 7 across and 4 down, and names the first window found in the way. Points
    // under the window set aside are skipped.
    for (const POINT at : Grid(rc, 7, 4)) {
        if (Aside(view, at))
            continue;
        const HWND hit = WindowFromPoint(at);
        // With `pageOnly` the owner must be the window hit or its ancestor; a control layer that
        // ShowsHost would accept counts as cover there.
        const bool own = pageOnly ? hit == owner || IsChild(owner, hit) : ShowsHost(owner, at);
        if (!own)
            return "covered at " + std::to_string(at.x) + "," + std::to_string(at.y) + " by " +
                roadsteps::DescribeWindow(hit);
    }
    return std::string();
}

// Where a block of pure white lies inside `rc`, or "".
std::string BlankBlock(const SView& view, const RECT& rc)
{
    // White means 250 or more on all three channels. A point off the picture is not white, so a
    // block reaching past the picture's edge is never reported.
    auto white = [&](LONG x, LONG y) {
        COLORREF c = 0;
        return PixelAt(view, x, y, c) && GetRValue(c) >= 250 && GetGValue(c) >= 250 && GetBValue(c) >= 250;
    };
    // Candidate blocks overlap, starting every 16 px in both directions, so a white area need not
    // line up with the block size. One of at least 79 by 47 px always holds a whole candidate.
    for (LONG y = rc.top; y + kBlankHeightPx <= rc.bottom; y += kBlankHeightPx / 2)
        for (LONG x = rc.left; x + kBlankWidthPx <= rc.right; x += kBlankWidthPx / 4) {
            // Samples every second pixel both ways, 32 by 16 = 512 points for a block; the first
            // that is not white ends both loops.
            bool all = true;
            for (LONG dy = 0; dy < kBlankHeightPx && all; dy += 2)
                for (LONG dx = 0; dx < kBlankWidthPx && all; dx += 2)
                    all = white(x + dx, y + dy);
            if (all)
                return "a white block at " + RectText(RECT{x, y, x + kBlankWidthPx, y + kBlankHeightPx});
        }
    return std::string();
}

enum class EExpect {
    kUncovered,  // the element's region shows its own host there
    kChatPage,  // the page inside the element's region is uncovered and shows its title
    kTabs,  // the plug-in tab strip is uncovered and holds tabs with text
    kCentredOn,  // the element's centre is the other's
    kCaptionUnderPicture,  // the caption centred on the placeholder, a picture above it
    kNoBlankBlock,  // no block of pure white inside the element's region
};

// One row of the table below. `other` is the second element's name for the two placement checks
// and the page's title for kChatPage; the other kinds do not read it, so it is null there.
struct SExpectation {
    const char* steps;  // step names separated by spaces, or "*"
    const char* roles;  // "teacher", "student" or "*"
    EExpect what;
    const char* element;
    const char* other;
};

// What each step shows a person, by role. The demo's steps and the
// whole-program test's share these names.
const SExpectation kExpectations[] = {
    {"*", "*", EExpect::kUncovered, "top_realwnd", nullptr},
    {"*", "*", EExpect::kChatPage, "right_realwnd", "Vane chat page"},
    {"share shareseen", "teacher", EExpect::kUncovered, "camera2_realwnd", nullptr},
    {"camera2", "teacher", EExpect::kNoBlankBlock, "web_realwnd", nullptr},
    {"switch watch devices", "student", EExpect::kTabs, "viewTipWnd", nullptr},
    {"enter", "teacher", EExpect::kCentredOn, "btn_classstart", "web_realwnd"},
    {"enter start", "student", EExpect::kCaptionUnderPicture, "text_empty", "wnd_scale_image"},
};

bool Names(const char* list, const std::string& name)
{
    // The spaces around list and name make the match one of whole words: "share" is found in
    // "share shareseen" but not inside "shareseen" alone. A star counts only when it is the whole
    // list.
    const std::string all = std::string(" ") + list + " ";
    return all == " * " || all.find(" " + name + " ") != std::string::npos;
}

// Returns the end of a sentence that Look puts after the element's name, as in "is not shown", or
// an empty string when the expectation holds.
std::string Expect(const SView& view, const std::vector<SHostTree>& hosts, const SExpectation& expectation)
{
    // Only kNoBlankBlock accepts a hidden element, because its rectangle still tells where to
    // search the picture. For the other kinds a hidden element is already the fault.
    const SFound found = Find(hosts, expectation.element, expectation.what != EExpect::kNoBlankBlock);
    if (!found.element)
        return "is not shown";
    const RECT rc = ElementRect(found.element);
    switch (expectation.what) {
    case EExpect::kUncovered:
        return CoveredAt(view, found.host, rc, false);
    case EExpect::kChatPage: {
        const HWND page = roadsteps::PageWindowAt(view.live, Centre(rc));
        if (!page)
            return "holds no page window";
        RECT shown = {}, window = {};
        GetWindowRect(page, &window);
        // Only the part of the page inside the region has to be uncovered, as the page window may
        // reach beyond the region.
        IntersectRect(&shown, &window, &rc);
        const std::string covered = CoveredAt(view, page, shown, true);
        if (!covered.empty())
            return "its page is " + covered;
        return roadsteps::PageShowsTitle(page, Wide(expectation.other)) ? std::string()
                                                                        : "its page's title does not show";
    }
    case EExpect::kTabs: {
        const std::string covered = CoveredAt(view, found.host, rc, false);
        if (!covered.empty())
            return covered;
        std::vector<const cJSON*> texts;
        // A named std::function, since the lambda calls itself through the reference it captures.
        std::function<void(const cJSON*)> walk = [&](const cJSON* e) {
            if (!ElementFlag(e, "visible"))
                return;
            if (!ElementText(e).empty())
                texts.push_back(e);
            const cJSON* child = nullptr;
            cJSON_ArrayForEach(child, cJSON_GetObjectItemCaseSensitive(e, "children")) walk(child);
        };
        walk(found.element);
        return texts.empty() ? "holds no tab" : std::string();
    }
    case EExpect::kCentredOn: {
        // The other element may be hidden, since only its rectangle is needed for the centre.
        const SFound other = Find(hosts, expectation.other, false);
        if (!other.element)
            return std::string("has no ") + expectation.other + " to be centred on";
        const POINT a = Centre(rc), b = Centre(ElementRect(other.element));
        if (std::abs(a.x - b.x) <= kCentreSlackPx && std::abs(a.y - b.y) <= kCentreSlackPx)
            return std::string();
        return "is centred " + std::to_string(a.x - b.x) + " px right and " + std::to_string(a.y - b.y) +
            " px below the centre of " + expectation.other + " " + RectText(ElementRect(other.element));
    }
    case EExpect::kCaptionUnderPicture: {
        const SFound placeholder = Find(hosts, expectation.other);
        if (!placeholder.element)
            return std::string("has no ") + expectation.other;
        const RECT area = ElementRect(placeholder.element);
        RECT inside = {};
        // The caption lies wholly inside the placeholder exactly when the intersection equals the
        // caption's own rectangle, which the next test asks.
        IntersectRect(&inside, &rc, &area);
        if (!EqualRect(&inside, &rc))
            return std::string("at ") + RectText(rc) + " lies outside " + expectation.other + " " + RectText(area);
        const int off = Centre(rc).x - Centre(area).x;
        if (std::abs(off) > kCentreSlackPx)
            return "is " + std::to_string(off) + " px right of the centre of " + expectation.other;
        // the picture: the band above the caption, across its middle third
        const RECT band = {area.left + (area.right - area.left) / 3, area.top,
                           area.right - (area.right - area.left) / 3, rc.top};
        // Counts each exact colour at every second pixel of the band. For a placeholder from x 0
        // to 300 the band runs from 100 to 200, and from the placeholder's top down to the
        // caption.
        std::map<COLORREF, size_t> counts;
        size_t all = 0;
        for (LONG y = band.top; y < band.bottom; y += 2)
            for (LONG x = band.left; x < band.right; x += 2) {
                COLORREF c = 0;
                if (PixelAt(view, x, y, c)) {
                    ++counts[c];
                    ++all;
                }
            }
        size_t most = 0;
        COLORREF mostColour = 0;
        for (const auto& count : counts)
            if (count.second > most) {
                most = count.second;
                mostColour = count.first;
            }
        // One colour on 97 in 100 samples or more counts as empty: 970 of 1000 is a fault, 969 is
        // not. A band with no pixel in the picture is reported the same way, which also keeps an
        // empty count from passing.
        if (all == 0 || most * 100 >= all * 97)
            return "has no picture above it: " + ColourText(mostColour) + " fills " + RectText(band);
        return std::string();
    }
    case EExpect::kNoBlankBlock:
        return BlankBlock(view, rc);
    }
    return std::string();
}

}  // namespace

std::vector<SHostTree> CProbeSource::ShownHosts()
{
    std::vector<SHostTree> hosts;
    for (const vanetest::SProbeHost& host : m_probe.Hosts()) {
        // Both the probe's own flag and Windows must say the host is visible; a host whose dump
        // fails or has no tree is then left out.
        if (!host.visible || !IsWindowVisible(host.hwnd))
            continue;
        const vanetest::CProbeAnswer dump = m_probe.Dump(host.hwnd);
        if (!dump.Ok() || !dump.Get("tree"))
            continue;
        // (the answer's root owns the tree)
        std::shared_ptr<cJSON> root(cJSON_Duplicate(dump.Root(), true), cJSON_Delete);
        // The holder keeps the whole duplicated answer alive, and `tree` points into it. Copies of
        // SHostTree share that holder, so the pointer stays good as long as one of them exists.
        hosts.push_back({host.hwnd, root, cJSON_GetObjectItemCaseSensitive(root.get(), "tree")});
    }
    return hosts;
}

std::vector<SFrame> CProbeSource::SkinFrames(const std::string& skin, int width, int height)
{
    cJSON* args = cJSON_CreateObject();
    cJSON_AddStringToObject(args, "skin", skin.c_str());
    cJSON_AddNumberToObject(args, "width", width);
    cJSON_AddNumberToObject(args, "height", height);
    const vanetest::CProbeAnswer answer = m_probe.Request("skinFrames", args);
    std::vector<SFrame> frames;
    const cJSON* frame = nullptr;
    cJSON_ArrayForEach(frame, answer.Get("frames"))
    {
        // A frame without a numeric fill is kept and reads as black. An answer without "frames"
        // gives an empty list, which the button look reports as a skin that could not be drawn.
        const cJSON* fill = cJSON_GetObjectItemCaseSensitive(frame, "fill");
        frames.push_back({Number(frame, "colours"), DumpColour(cJSON_IsNumber(fill) ? fill->valuedouble : 0)});
    }
    return frames;
}

bool FindingsFail()
{
    // The value must be exactly "fail", in lower case; unset or anything else leaves the findings
    // as reports.
    const char* mode = std::getenv("VANE_SCREEN_CHECK");
    return mode && std::string(mode) == "fail";
}

double ContrastRatio(COLORREF a, COLORREF b)
{
    // Turns an 8-bit channel into linear light, because the luminance weights below apply to light
    // and not to stored values.
    auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    auto luminance = [&](COLORREF c) {
        return 0.2126 * channel(GetRValue(c)) + 0.7152 * channel(GetGValue(c)) + 0.0722 * channel(GetBValue(c));
    };
    const double la = luminance(a), lb = luminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter. White and
    // black give 1.05 / 0.05 = 21, and equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

SInk TextInk(const SView& view, const std::wstring& text, const RECT& rect, int fontPx, bool bold, COLORREF colour,
             UINT format, const RECT& clip)
{
    SInk ink;
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    if (text.empty() || width <= 0 || height <= 0 || fontPx <= 0)
        return ink;
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    // A negative height makes the rows run top-down, the order PixelAt assumes for the picture. At
    // 32 bits a pixel the rows need no padding, so the bits can be copied as one block.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HFONT font = CreateFontW(-fontPx, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, DEFAULT_PITCH, L"Tahoma");
    // the background the opposite of the ink, so every ink pixel tells
    const COLORREF paper = RGB(255 - GetRValue(colour), 255 - GetGValue(colour), 255 - GetBValue(colour));
    // Stays empty when the bitmap or font cannot be made; the counts are then 0 and the text look
    // raises no fault.
    std::vector<DWORD> drawn;
    if (bitmap && bits && font) {
        HGDIOBJ oldBitmap = SelectObject(mem, bitmap);
        HGDIOBJ oldFont = SelectObject(mem, font);
        RECT all = {0, 0, width, height};
        HBRUSH brush = CreateSolidBrush(paper);
        FillRect(mem, &all, brush);
        DeleteObject(brush);
        SetBkMode(mem, TRANSPARENT);
        SetTextColor(mem, colour);
        DrawTextW(mem, text.c_str(), static_cast<int>(text.size()), &all, format);
        // GDI may still hold drawing calls in its batch; without the flush the bits could be read
        // before the text is in them.
        GdiFlush();
        drawn.assign(static_cast<DWORD*>(bits), static_cast<DWORD*>(bits) + size_t(width) * size_t(height));
        // The old objects go back first, since a bitmap or font must not be deleted while it is
        // selected into a device context.
        SelectObject(mem, oldFont);
        SelectObject(mem, oldBitmap);
    }
    if (font)
        DeleteObject(font);
    if (bitmap)
        DeleteObject(bitmap);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    for (int y = 0; y < height && !drawn.empty(); ++y)
        for (int x = 0; x < width; ++x) {
            const DWORD px = drawn[size_t(y) * size_t(width) + size_t(x)];
            const COLORREF at = RGB((px >> 16) & 0xFF, (px >> 8) & 0xFF, px & 0xFF);
            const POINT point = {rect.left + x, rect.top + y};
            // 255 - v never equals v for a whole number, so paper and ink cannot be the same
            // colour. Points outside the clip or under the window set aside are left out of both
            // counts, which keeps them from lowering the share seen.
            if (at == paper || !PtInRect(&clip, point) || Aside(view, point))
                continue;
            ++ink.drawn;
            COLORREF shown = 0;
            ink.seen += PixelAt(view, point.x, point.y, shown) && Near(shown, colour, kInkTolerance) ? 1 : 0;
        }
    return ink;
}

std::vector<std::string> Look(const SView& view)
{
    std::vector<std::string> faults;
    if (!view.source || !view.pixels)
        return faults;
    const std::string where = view.step + ", " + view.role + ": ";
    const std::vector<SHostTree> hosts = view.source->ShownHosts();
    // Made outside the loop so that all hosts share one cache of skin frames.
    CButtonLook buttons(view, where, faults);
    for (const SHostTree& host : hosts) {
        RECT clip = {}, window = {};
        GetWindowRect(host.hwnd, &window);
        // A host wholly outside the picture has no pixels to compare. For the others the clip is
        // cut to the picture, so text beyond its edge does not count as missing.
        if (!IntersectRect(&clip, &window, &view.area))
            continue;
        CTextLook(view, where, faults).Walk(host.tree, clip);
        buttons.Walk(host.tree);
    }
    // (the table's regions are the live window's)
    for (const SExpectation& expectation : kExpectations) {
        // Without a live window the whole table is passed over, while the text and button looks
        // above still apply.
        if (!view.live || !Names(expectation.steps, view.step) || !Names(expectation.roles, view.role))
            continue;
        const std::string fault = Expect(view, hosts, expectation);
        if (!fault.empty())
            faults.push_back(where + expectation.element + " " + fault);
    }
    return faults;
}

}  // namespace screencheck
