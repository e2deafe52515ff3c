// Test hooks of the window kit: for test programs only. Dump a host's
// element tree as JSON, click elements by name as a user would, answer the
// next modal dialog or message box, find hosts by title, and capture windows
// or the screen to PNG files.
#pragma once

#include "platform/soui/app.h"
#include "platform/soui/hook_points.h"
#include "platform/soui/host_wnd.h"
#include "tests/support/png_file.h"

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace SOUI {
namespace testhooks {

inline std::string JsonEscape(const std::string& s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char buf[8];
                snprintf(buf, sizeof(buf), "\\u%04x", c);
                out += buf;
            } else {
                out += c;
            }
        }
    }
    return out;
}

// The kit host of a window of this process, or null: for a window of another
// process, a window of another class than the kit's hosts, or one of that
// class that another window procedure runs (the pointer the kit keeps in a
// host's user data means nothing elsewhere). Call it on the thread that owns
// the window, as every use of a host is.
inline SHostWnd* HostFromHwnd(HWND hwnd)
{
    if (!hwnd || !IsWindow(hwnd))
        return nullptr;
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid != GetCurrentProcessId())
        return nullptr;
    SApplication* app = SApplication::getSingletonPtr();
    const wchar_t* hostClass = app ? app->GetHostClassName().c_str() : L"SOUIHOST";
    wchar_t cls[64] = {};
    if (!GetClassNameW(hwnd, cls, 64) || wcscmp(cls, hostClass) != 0)
        return nullptr;
    if (reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_WNDPROC)) != &SHostWnd::HostWndProc)
        return nullptr;
    return reinterpret_cast<SHostWnd*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

// One element and its subtree: name, class, rect (screen), visible (with
// its parents), enabled, checked, text, skin, children.
inline void DumpElement(SWindow* w, HWND host, std::string& out)
{
    CRect rc = w->GetWindowRect();
    POINT tl = {rc.left, rc.top}, br = {rc.right, rc.bottom};
    if (host) {
        ClientToScreen(host, &tl);
        ClientToScreen(host, &br);
    }
    char buf[224];
    out += "{\"name\":\"" + JsonEscape(S_CW2A(w->GetName())) + "\",\"class\":\"" +
        JsonEscape(S_CW2A(w->GetObjectClass())) + "\"";
    snprintf(buf, sizeof(buf), ",\"rect\":[%ld,%ld,%ld,%ld],\"visible\":%s,\"enabled\":%s,\"checked\":%s", tl.x, tl.y,
             br.x, br.y, w->IsVisible(TRUE) ? "true" : "false", w->IsDisabled(TRUE) ? "false" : "true",
             w->IsChecked() ? "true" : "false");
    out += buf;
    if (!w->GetWindowText().IsEmpty()) {
        // how the text is drawn: its rectangle (screen), Tahoma at fontPx
        // (fontDp before the scale) without smoothing, the colour (0xRRGGBB) and the DrawText format
        CRect text = w->GetClientRect();
        POINT ttl = {text.left, text.top}, tbr = {text.right, text.bottom};
        if (host) {
            ClientToScreen(host, &ttl);
            ClientToScreen(host, &tbr);
        }
        const COLORREF colour = w->GetTextColorNow();
        snprintf(buf, sizeof(buf),
                 ",\"textRect\":[%ld,%ld,%ld,%ld],\"fontPx\":%d,\"fontDp\":%d,\"bold\":%s,\"color\":%lu,"
                 "\"format\":%u",
                 ttl.x, ttl.y, tbr.x, tbr.y, w->GetFontSizeDp() * w->GetScale() / 100, w->GetFontSizeDp(),
                 w->IsFontBold() ? "true" : "false",
                 static_cast<unsigned long>((GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour)),
                 w->GetTextAlign());
        out += buf;
    }
    out += ",\"text\":\"" + JsonEscape(S_CW2A(w->GetWindowText())) + "\",\"skin\":\"" +
        JsonEscape(w->GetSkin() ? S_CW2A(w->GetSkin()->GetName()) : std::string()) + "\",\"children\":[";
    for (int i = 0; i < w->GetChildrenCount(); ++i) {
        if (i)
            out += ",";
        DumpElement(w->GetChild(i), host, out);
    }
    out += "]}";
}

inline std::string DumpTree(SHostWnd& host)
{
    std::string out;
    DumpElement(host.GetRoot(), host.m_hWnd, out);
    return out;
}

// One state of a skin drawn over white: how many colours it has and the one
// that fills most of it.
struct SkinFrameStat {
    int colours;
    COLORREF fill;
};

// Each state of the named skin of this process's skin pool drawn at
// width x height; empty when there is no such skin or it cannot be drawn.
inline std::vector<SkinFrameStat> MeasureSkinFrames(LPCWSTR name, int width, int height)
{
    std::vector<SkinFrameStat> stats;
    SApplication* app = SApplication::getSingletonPtr();
    ISkinObj* skin = app ? app->GetSkinPool().GetSkin(name) : nullptr;
    SAutoRefPtr<IRenderTarget> target;
    if (!skin || width < 1 || height < 1 || !app->GetRenderFactory() ||
        FAILED(app->GetRenderFactory()->CreateRenderTarget(&target, width, height)) || !target)
        return stats;
    const RECT all = {0, 0, width, height};
    std::vector<DWORD> pixels(size_t(width) * size_t(height));
    for (int state = 0; state < (skin->GetStates() > 1 ? skin->GetStates() : 1); ++state) {
        target->FillSolidRect(&all, RGB(255, 255, 255));
        skin->DrawByState(target, &all, state);
        GdiFlush();
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        if (!GetDIBits(target->GetDC(), RenderTargetBitmap(target), 0, height, pixels.data(), &info, DIB_RGB_COLORS))
            return std::vector<SkinFrameStat>();
        std::map<DWORD, size_t> counts;
        for (DWORD px : pixels)
            ++counts[px & 0xFFFFFF];
        auto most = counts.begin();
        for (auto it = counts.begin(); it != counts.end(); ++it)
            most = it->second > most->second ? it : most;
        stats.push_back(
            {int(counts.size()), RGB((most->first >> 16) & 0xFF, (most->first >> 8) & 0xFF, most->first & 0xFF)});
    }
    return stats;
}

// Clicks the named element at its centre through the host's window
// procedure, as the mouse would: false when it is missing, hidden, disabled,
// or covered there by an element outside it.
inline bool ClickByName(SHostWnd& host, LPCWSTR name)
{
    SWindow* w = host.FindChildByName(name);
    if (!w || !w->IsVisible(TRUE) || w->IsDisabled(TRUE))
        return false;
    CPoint pt = w->GetWindowRect().CenterPoint();
    SWindow* hit = host.GetRoot()->SwndFromPoint(pt);
    bool inside = false;
    for (SWindow* h = hit; h; h = h->GetParent())
        inside |= h == w;
    if (!inside)
        return false;
    LPARAM lp = MAKELPARAM(pt.x, pt.y);
    HWND hwnd = host.m_hWnd;
    SendMessageW(hwnd, WM_MOUSEMOVE, 0, lp);
    SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, lp);
    if (IsWindow(hwnd))
        SendMessageW(hwnd, WM_LBUTTONUP, 0, lp);
    return true;
}

// Answers of the next modal dialogs, in order: inspect (when given) sees the
// open dialog from inside its own loop and may click its buttons; a dialog
// still open after that ends with the code.
struct DialogAnswer {
    INT_PTR code;
    std::function<void(SHostDialog*)> inspect;
};

inline std::deque<DialogAnswer>& PendingAnswers()
{
    static std::deque<DialogAnswer> answers;
    return answers;
}

inline void OnModalShown(SHostDialog* dlg)
{
    if (PendingAnswers().empty())
        return;
    DialogAnswer answer = PendingAnswers().front();
    PendingAnswers().pop_front();
    SWND root = dlg->GetRoot()->GetSwnd();
    SApplication::getSingleton().PostSwndTask(root, [dlg, answer](SWindow*) {
        if (answer.inspect)
            answer.inspect(dlg);
        if (dlg->IsModal() && !dlg->IsEndingModal())
            dlg->EndDialog(answer.code);
    });
}

inline void AnswerNextDialog(INT_PTR code, std::function<void(SHostDialog*)> inspect = nullptr)
{
    hookpoints::onModalShown = &OnModalShown;
    PendingAnswers().push_back(DialogAnswer{code, std::move(inspect)});
}

struct FindHostsCtx {
    std::wstring title, cls;
    std::vector<HWND> found;
};

inline BOOL CALLBACK FindHostsProc(HWND hwnd, LPARAM lp)
{
    auto* c = reinterpret_cast<FindHostsCtx*>(lp);
    wchar_t cls[64] = {}, text[256] = {};
    GetClassNameW(hwnd, cls, 64);
    GetWindowTextW(hwnd, text, 256);
    if (c->cls == cls && c->title == text)
        c->found.push_back(hwnd);
    return TRUE;
}

// Host windows ("SOUIHOST" by default) whose title is the given text.
inline std::vector<HWND> FindHostsByTitle(LPCWSTR title, LPCWSTR className = nullptr)
{
    FindHostsCtx ctx{title, className ? className : L"SOUIHOST", {}};
    if (!className && SApplication::getSingletonPtr())
        ctx.cls = SApplication::getSingleton().GetHostClassName().c_str();
    EnumWindows(FindHostsProc, reinterpret_cast<LPARAM>(&ctx));
    return ctx.found;
}

// The screen's pixels of a rectangle (screen coordinates), 32-bit BGRA top-down.
inline std::vector<DWORD> CaptureScreenPixels(const RECT& rc)
{
    int w = rc.right - rc.left, h = rc.bottom - rc.top;
    std::vector<DWORD> px;
    if (w <= 0 || h <= 0)
        return px;
    px.resize(size_t(w) * size_t(h));
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, bmp);
    BitBlt(mem, 0, 0, w, h, screen, rc.left, rc.top, SRCCOPY);
    GdiFlush();
    memcpy(px.data(), bits, px.size() * 4);
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    return px;
}

// Writes BGRA pixels as a PNG (the test programs' one PNG writer).
inline bool SavePixelsToPng(const std::vector<DWORD>& px, int w, int h, LPCWSTR path)
{
    return vanetest::SavePixelsAsPng(px, w, h, path);
}

inline bool CaptureScreenToPng(const RECT& rc, LPCWSTR path)
{
    return SavePixelsToPng(CaptureScreenPixels(rc), rc.right - rc.left, rc.bottom - rc.top, path);
}

// The window's area as the screen shows it.
inline bool CaptureWindowToPng(HWND hwnd, LPCWSTR path)
{
    RECT rc;
    if (!GetWindowRect(hwnd, &rc))
        return false;
    return CaptureScreenToPng(rc, path);
}

// The screen colour at a point of a window's client area.
inline COLORREF ScreenPixel(HWND hwnd, int x, int y)
{
    POINT pt = {x, y};
    ClientToScreen(hwnd, &pt);
    HDC screen = GetDC(nullptr);
    COLORREF c = GetPixel(screen, pt.x, pt.y);
    ReleaseDC(nullptr, screen);
    return c;
}

}  // namespace testhooks
}  // namespace SOUI
