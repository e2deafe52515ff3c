// Layered and message-transparent pop-ups, real-window elements (also a window
// of another process), modal dialogs, message boxes and the application loop.
#include "platform/soui/tests/kit_fixture.h"

#include <chrono>
#include <functional>
#include <string>

#include <gtest/gtest.h>

using namespace SOUI;
using kittest::App;

namespace {

class COkCounter : public kittest::CRecordingHost {
public:
    COkCounter() : kittest::CRecordingHost(L"LAYOUT:XML_KITMAIN") {}
    int okClicks = 0;
    int presses = 0, moves = 0;
    BOOL ProcessWindowMessage(HWND, UINT msg, WPARAM, LPARAM, LRESULT&, DWORD) override
    {
        presses += msg == WM_LBUTTONDOWN;
        moves += msg == WM_MOUSEMOVE;
        return FALSE;
    }
    void OnOk() { ++okClicks; }
    EVENT_MAP_BEGIN()
    EVENT_NAME_COMMAND(L"btn_ok", OnOk)
    EVENT_MAP_END()
};

}  // namespace

using KitWindows = kittest::CKitTest;
using KitRealWnd = kittest::CKitTest;
using KitDialogs = kittest::CKitTest;
using KitApplication = kittest::CKitTest;

TEST_F(KitWindows, ColourKeyLayerShowsTheHostBelowThroughItsEmptyPixels)
{
    App();
    auto host = m_hosts.Show(new kittest::CRecordingHost(L"LAYOUT:XML_KITMAIN"), 30, 30);
    auto layer = m_hosts.Show(new SHostWnd(L"LAYOUT:XML_KITLAYER"), 30, 30, host->m_hWnd);
    ASSERT_TRUE(layer->IsLayered());
    EXPECT_TRUE(GetWindowLongPtrW(layer->m_hWnd, GWL_EXSTYLE) & WS_EX_LAYERED);
    SetWindowPos(layer->m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // the layer's opaque bar covers the host's red box; below the bar the
    // host's olive box shows through the layer
    EXPECT_TRUE(kittest::WaitForPixel(host->m_hWnd, 25, 15, RGB(0, 0, 255)));
    EXPECT_TRUE(kittest::WaitForPixel(host->m_hWnd, 25, 50, RGB(128, 128, 0)));
    // a change in the host shows through the layer as well
    host->FindChildByName(L"row_a")->SetAttribute(L"colorBkgnd", L"#C00000");
    EXPECT_TRUE(kittest::WaitForPixel(host->m_hWnd, 25, 50, RGB(0xC0, 0, 0)));
    layer->DestroyWindow();
    host->DestroyWindow();
}

TEST_F(KitWindows, MessageTransparentTopLayerLetsClicksThrough)
{
    App();
    auto host = m_hosts.Show(new COkCounter, 40, 40);
    SetForegroundWindow(host->m_hWnd);
    auto top = m_hosts.Show(new SHostWnd(L"LAYOUT:XML_KITTOP"), 40, 40, host->m_hWnd);
    LONG_PTR ex = GetWindowLongPtrW(top->m_hWnd, GWL_EXSTYLE);
    EXPECT_TRUE((ex & (WS_EX_LAYERED | WS_EX_TRANSPARENT)) == (WS_EX_LAYERED | WS_EX_TRANSPARENT));
    SetWindowPos(top->m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_TRUE(kittest::WaitForPixel(host->m_hWnd, 100, 15, RGB(0, 255, 0)));  // the top layer's bar

    CPoint ok = host->FindChildByName(L"btn_ok")->GetWindowRect().CenterPoint();
    POINT pt = ok;
    ClientToScreen(host->m_hWnd, &pt);
    RECT rcTop;
    GetWindowRect(top->m_hWnd, &rcTop);
    ASSERT_TRUE(PtInRect(&rcTop, pt)) << "the button must lie under the top layer";
    // the system's hit test passes over the top layer, also on its painted bar
    EXPECT_EQ(host->m_hWnd, WindowFromPoint(pt));
    POINT onBar = {100, 15};
    ClientToScreen(host->m_hWnd, &onBar);
    EXPECT_EQ(host->m_hWnd, WindowFromPoint(onBar));
    // and the click the system gives that window reaches the button
    ScreenToClient(host->m_hWnd, &pt);
    PostMessageW(host->m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(pt.x, pt.y));
    PostMessageW(host->m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(pt.x, pt.y));
    EXPECT_TRUE(vanetest::WaitUntil([&] { return host->okClicks == 1; }, vanetest::kScreenWaitMs));
    top->DestroyWindow();
    host->DestroyWindow();
}

namespace {

// Counts the presses that reach the pop-up itself.
class CPressCountingLayer : public SHostWnd {
public:
    CPressCountingLayer() : SHostWnd(L"LAYOUT:XML_KITLAYER") {}
    int presses = 0, moves = 0;
    BOOL ProcessWindowMessage(HWND, UINT msg, WPARAM, LPARAM, LRESULT&, DWORD) override
    {
        presses += msg == WM_LBUTTONDOWN;
        moves += msg == WM_MOUSEMOVE;
        return FALSE;
    }
};

// The cursor moved to the point, then a press and a release as the mouse
// gives them. The press waits until the window there has seen the cursor
// arrive (`moves` grows): Wine names the window under the cursor only then.
// Under load a press can still get lost on the shared display, so the click
// is given again (each from a new cursor position) until `done`.
bool RealClickUntil(HWND hwnd, POINT clientPt, const int& moves, const std::function<bool()>& done)
{
    ClientToScreen(hwnd, &clientPt);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(vanetest::kScreenWaitMs);
    for (int attempt = 0; std::chrono::steady_clock::now() < deadline; ++attempt) {
        const int before = moves;
        SetCursorPos(clientPt.x + attempt % 2, clientPt.y);
        if (!vanetest::WaitUntil([&] { return moves > before; }, 5000))
            continue;
        INPUT in[2] = {};
        in[0].type = in[1].type = INPUT_MOUSE;
        in[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
        in[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
        SendInput(2, in, sizeof(INPUT));
        if (vanetest::WaitUntil(done, 5000))
            return true;
    }
    return false;
}

// What lies at a screen point, for a failed look: the window there (the host,
// the layer or another), the layer's window region and its place in the
// stacking order against the host.
std::string DescribeWindowAt(POINT pt, HWND host, HWND layer)
{
    HWND at = WindowFromPoint(pt);
    wchar_t title[128] = L"";
    GetWindowTextW(at, title, 128);
    RECT box = {};
    HRGN rgn = CreateRectRgn(0, 0, 0, 0);
    const int kind = GetWindowRgn(layer, rgn);
    GetRgnBox(rgn, &box);
    DeleteObject(rgn);
    bool layerAbove = false;
    for (HWND w = GetWindow(host, GW_HWNDPREV); w; w = GetWindow(w, GW_HWNDPREV))
        if (w == layer)
            layerAbove = true;
    char text[320];
    snprintf(text, sizeof(text),
             "at (%ld,%ld): %s window %p \"%ls\"; layer region kind %d box (%ld,%ld,%ld,%ld); layer above host: %d",
             pt.x, pt.y,
             at == host        ? "the host"
                 : at == layer ? "the layer"
                               : "another",
             static_cast<void*>(at), title, kind, box.left, box.top, box.right, box.bottom, layerAbove ? 1 : 0);
    return text;
}

}  // namespace

// A fault under Wine 10: a click on a key-coloured pixel of a colour-key
// pop-up went to the pop-up instead of the window beneath (as on Windows).
TEST_F(KitWindows, ColourKeyLayerPassesClicksOnKeyPixelsAndTakesThemOnPaintedOnes)
{
    App();
    auto host = m_hosts.Show(new COkCounter, 40, 40);
    auto layer = m_hosts.Show(new CPressCountingLayer, 40, 40, host->m_hWnd);
    SetWindowPos(layer->m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ASSERT_TRUE(kittest::WaitForPixel(host->m_hWnd, 100, 15, RGB(0, 0, 255)));  // the layer's bar

    // the button lies under the layer's key-coloured part
    POINT ok = host->FindChildByName(L"btn_ok")->GetWindowRect().CenterPoint();
    POINT okScreen = ok;
    ClientToScreen(host->m_hWnd, &okScreen);
    RECT rcLayer;
    GetWindowRect(layer->m_hWnd, &rcLayer);
    ASSERT_TRUE(PtInRect(&rcLayer, okScreen));
    POINT bar = {100, 15};
    POINT barScreen = bar;
    ClientToScreen(layer->m_hWnd, &barScreen);
    EXPECT_TRUE(
        vanetest::WaitUntil([&] { return WindowFromPoint(okScreen) == host->m_hWnd; }, vanetest::kScreenWaitMs));
    EXPECT_EQ(layer->m_hWnd, WindowFromPoint(barScreen));

    EXPECT_TRUE(RealClickUntil(host->m_hWnd, ok, host->moves, [&] { return host->okClicks >= 1; }))
        << "presses=" << host->presses << " layer=" << layer->presses;
    EXPECT_EQ(0, layer->presses);
    const int hostClicks = host->okClicks;
    EXPECT_TRUE(RealClickUntil(layer->m_hWnd, bar, layer->moves, [&] { return layer->presses >= 1; }));
    EXPECT_EQ(hostClicks, host->okClicks);

    // a bar grown at run time takes clicks where it now paints
    layer->FindChildByName(L"opaque_bar")->SetAttribute(L"pos", L"0,0,-0,@110");
    EXPECT_TRUE(
        vanetest::WaitUntil([&] { return WindowFromPoint(okScreen) == layer->m_hWnd; }, vanetest::kScreenWaitMs))
        << DescribeWindowAt(okScreen, host->m_hWnd, layer->m_hWnd);
    layer->DestroyWindow();
    host->DestroyWindow();
}

namespace {

// How many pixels of `colour` a text gets when plain GDI draws it with the
// kit's font (Tahoma, not smoothed) at `heightPx` on another colour.
int TextPixelsByGdi(const wchar_t* text, int heightPx, COLORREF colour, SIZE box)
{
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateCompatibleBitmap(screen, box.cx, box.cy);
    ReleaseDC(nullptr, screen);
    HGDIOBJ oldBmp = SelectObject(dc, bmp);
    HFONT font = CreateFontW(-heightPx, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, DEFAULT_PITCH, L"Tahoma");
    HGDIOBJ oldFont = SelectObject(dc, font);
    RECT rc = {0, 0, box.cx, box.cy};
    HBRUSH back = CreateSolidBrush(RGB(0, 0, 0));
    FillRect(dc, &rc, back);
    DeleteObject(back);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, colour);
    DrawTextW(dc, text, -1, &rc, DT_NOPREFIX);
    int count = 0;
    for (int y = 0; y < box.cy; ++y)
        for (int x = 0; x < box.cx; ++x)
            count += GetPixel(dc, x, y) == colour;
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBmp);
    DeleteObject(font);
    DeleteObject(bmp);
    DeleteDC(dc);
    return count;
}

int ScreenPixelsOf(const RECT& rc, COLORREF colour)
{
    const DWORD want = (DWORD(GetRValue(colour)) << 16) | (DWORD(GetGValue(colour)) << 8) | GetBValue(colour);
    int count = 0;
    for (DWORD px : testhooks::CaptureScreenPixels(rc))
        count += (px & 0xFFFFFF) == want;
    return count;
}

}  // namespace

// A fault under Wine 10: a text drawn without a background on the key colour
// of a colour-key layer reached the screen with about half of its pixels.
TEST_F(KitWindows, ColourKeyLayerShowsATextOnTheKeyWhole)
{
    App();
    auto host = m_hosts.Show(new kittest::CRecordingHost(L"LAYOUT:XML_KITMAIN"), 40, 40);
    auto layer = m_hosts.Show(new SHostWnd(L"LAYOUT:XML_KITLAYER"), 40, 40, host->m_hWnd);
    SetWindowPos(layer->m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ASSERT_TRUE(kittest::WaitForPixel(host->m_hWnd, 100, 15, RGB(0, 0, 255)));  // the layer's bar
    const COLORREF red = RGB(0xC0, 0, 0);
    struct Case {
        const wchar_t* text;
        const wchar_t* pos;  // over the host's white background
    } cases[] = {{L"Ann", L"140,78,@50,@20"}, {L"Mia Wolff", L"20,40,@110,@18"}};
    for (const Case& c : cases) {
        SWindow* caption = layer->GetRoot()->CreateChildren(
            (std::wstring(L"<text pos=\"") + c.pos + L"\" colorText=\"#C00000\" text=\"" + c.text + L"\"/>").c_str());
        ASSERT_NE(nullptr, caption);
        caption->RequestRelayout();
        RECT rc = caption->GetWindowRect();
        const int want = TextPixelsByGdi(c.text, 12, red, SIZE{rc.right - rc.left, rc.bottom - rc.top});
        ASSERT_GT(want, 10);
        MapWindowPoints(layer->m_hWnd, nullptr, reinterpret_cast<POINT*>(&rc), 2);
        int seen = 0;
        EXPECT_TRUE(
            vanetest::WaitUntil([&] { return (seen = ScreenPixelsOf(rc, red)) == want; }, vanetest::kScreenWaitMs))
            << "\"" << SOUI::S_CW2A(c.text).c_str() << "\": " << seen << " of " << want << " pixels on the screen";
        caption->DestroyWindow();
    }
    layer->DestroyWindow();
    host->DestroyWindow();
}

// ---- real windows

namespace {

LRESULT CALLBACK SolidProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        HBRUSH b = CreateSolidBrush(RGB(0xC0, 0x60, 0x00));
        RECT rc;
        GetClientRect(hwnd, &rc);
        FillRect(dc, &rc, b);
        DeleteObject(b);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// Makes "KitChild" windows in this process, or embeds the window of a
// started program for "KitForeign"; records what the kit asked.
class CTestRealWndHandler : public TObjRefImpl<IRealWndHandler> {
public:
    int creates = 0, destroys = 0, inits = 0, sizes = 0;
    bool refuseFirst = false;
    vanetest::CPaintChild program;

    HWND OnRealWndCreate(SRealWnd* wnd) override
    {
        ++creates;
        if (refuseFirst && creates == 1)
            return nullptr;
        HWND host = wnd->GetContainer()->GetHostHwnd();
        if (wnd->GetRealWndParam().m_strClassName == L"KitForeign")
            return EmbedForeign(host);
        WNDCLASSW wc = {};
        wc.lpfnWndProc = SolidProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"KitChild";
        RegisterClassW(&wc);
        HWND hwnd = CreateWindowExW(0, L"KitChild", L"", WS_CHILD | WS_CLIPSIBLINGS, 0, 0, 1, 1, host, nullptr,
                                    wc.hInstance, nullptr);
        wnd->SetData(hwnd);
        return hwnd;
    }
    void OnRealWndDestroy(SRealWnd* wnd) override
    {
        ++destroys;
        if (HWND hwnd = wnd->GetRealHwnd(FALSE)) {
            if (hwnd == program.Window()) {
                // hand the window back before its program goes, as the classroom does
                program.Stop();
            } else {
                DestroyWindow(hwnd);
            }
        }
    }
    BOOL OnRealWndInit(SRealWnd*) override
    {
        ++inits;
        return FALSE;
    }
    BOOL OnRealWndSize(SRealWnd*) override
    {
        ++sizes;
        return FALSE;
    }
    BOOL OnRealWndPosition(SRealWnd*, const CRect&) override { return FALSE; }

private:
    HWND EmbedForeign(HWND host)
    {
        // embedded only once the other program has shown and painted its window
        if (!program.Start(L"" PAINT_CHILD_EXE, L"00C040"))
            return nullptr;
        HWND found = program.Window();
        LONG_PTR style = GetWindowLongPtrW(found, GWL_STYLE);
        style = (style & ~LONG_PTR(WS_POPUP | WS_CAPTION | WS_THICKFRAME)) | WS_CHILD | WS_CLIPSIBLINGS;
        SetWindowLongPtrW(found, GWL_STYLE, style);
        SetParent(found, host);
        SetWindowPos(found, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_FRAMECHANGED | SWP_SHOWWINDOW);
        return found;
    }
};

struct HandlerScope {
    HandlerScope()
    {
        handler.Attach(new CTestRealWndHandler);
        App().SetRealWndHandler(handler);
    }
    ~HandlerScope() { App().SetRealWndHandler(nullptr); }
    SAutoRefPtr<CTestRealWndHandler> handler;
};

}  // namespace

TEST_F(KitRealWnd, ChildWindowFollowsTheElementAndGoesWithIt)
{
    App();
    HandlerScope hs;
    hs.handler->refuseFirst = true;  // no window at first: the kit asks again later
    auto host = m_hosts.Show(new SHostWnd(L"LAYOUT:XML_KITREAL"), 50, 50);
    auto* real = host->FindChildByName2<SRealWnd>(L"real");
    ASSERT_NE(nullptr, real);
    EXPECT_EQ(SStringW(L"KitChild"), real->GetRealWndParam().m_strClassName);
    EXPECT_EQ(ULONG_PTR(0x10), real->GetUserData());
    EXPECT_EQ(1, hs.handler->creates);
    EXPECT_EQ(nullptr, real->GetRealHwnd(FALSE));
    HWND hwnd = real->GetRealHwnd(TRUE);
    ASSERT_NE(nullptr, hwnd);
    EXPECT_EQ(2, hs.handler->creates);
    EXPECT_EQ(1, hs.handler->inits);
    EXPECT_EQ(hwnd, real->GetRealHwnd(TRUE));
    EXPECT_EQ(2, hs.handler->creates);
    EXPECT_EQ(LPVOID(hwnd), real->GetData());

    // at the element's place: holder at 20,20 plus 10,10 inside it
    RECT rc;
    GetWindowRect(hwnd, &rc);
    MapWindowPoints(nullptr, host->m_hWnd, reinterpret_cast<POINT*>(&rc), 2);
    EXPECT_EQ(CRect(30, 30, 150, 110), CRect(rc));
    EXPECT_TRUE(kittest::WaitForPixel(host->m_hWnd, 90, 70, RGB(0xC0, 0x60, 0)));

    real->SetAttribute(L"pos", L"100,50,@60,@40");
    GetWindowRect(hwnd, &rc);
    MapWindowPoints(nullptr, host->m_hWnd, reinterpret_cast<POINT*>(&rc), 2);
    EXPECT_EQ(CRect(120, 70, 180, 110), CRect(rc));
    EXPECT_GE(hs.handler->sizes, 1);
    EXPECT_TRUE(kittest::WaitForPixel(host->m_hWnd, 150, 90, RGB(0xC0, 0x60, 0)));
    EXPECT_TRUE(kittest::WaitForPixel(host->m_hWnd, 90, 70, RGB(255, 255, 255)));

    // hiding a parent element hides the native window
    host->FindChildByName(L"holder")->SetVisible(FALSE, TRUE);
    EXPECT_FALSE(IsWindowVisible(hwnd));
    host->FindChildByName(L"holder")->SetVisible(TRUE, TRUE);
    EXPECT_TRUE(IsWindowVisible(hwnd));

    // the handler's destroy comes before the element goes
    host->FindChildByName(L"holder")->DestroyChild(real);
    EXPECT_EQ(1, hs.handler->destroys);
    EXPECT_FALSE(IsWindow(hwnd));
    host->DestroyWindow();
    EXPECT_EQ(1, hs.handler->destroys);
}

TEST_F(KitRealWnd, WindowOfAnotherProcessIsEmbeddedMovedAndHidden)
{
    App();
    HandlerScope hs;
    auto host = m_hosts.Show(new SHostWnd(L"LAYOUT:XML_KITREAL"), 400, 300);
    SWindow* holder = host->FindChildByName(L"holder");
    SWindow* real =
        holder->CreateChildren(L"<realwnd name=\"foreign\" wndclass=\"KitForeign\" pos=\"150,10,@100,@100\"/>");
    ASSERT_NE(nullptr, real);
    HWND hwnd = static_cast<SRealWnd*>(real)->GetRealHwnd(FALSE);
    ASSERT_NE(nullptr, hwnd) << "the other program's window did not appear";
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    EXPECT_NE(GetCurrentProcessId(), pid);
    RedrawWindow(host->m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    // Under Wine our host's surface may be flushed over the other program's
    // paint, so each wait asks both windows to paint again while it waits.
    const COLORREF green = RGB(0, 0xC0, 0x40), white = RGB(255, 255, 255);
    // holder 20,20 + 150,10: the middle of the 100x100 window
    EXPECT_TRUE(vanetest::WaitForPixelRepainting(host->m_hWnd, 220, 80, green, {hwnd, host->m_hWnd}));
    real->SetAttribute(L"pos", L"20,90,@50,@50");
    EXPECT_TRUE(vanetest::WaitForPixelRepainting(host->m_hWnd, 65, 135, green, {hwnd, host->m_hWnd}));
    EXPECT_TRUE(vanetest::WaitForPixelRepainting(host->m_hWnd, 220, 80, white, {hwnd, host->m_hWnd}));
    real->SetVisible(FALSE, TRUE);
    EXPECT_TRUE(vanetest::WaitForPixelRepainting(host->m_hWnd, 65, 135, white, {host->m_hWnd}));
    host->DestroyWindow();
    EXPECT_EQ(2, hs.handler->destroys);  // the local child and the foreign window
}

// ---- dialogs

namespace {

class CIdleLoop : public SMessageLoop {
public:
    static int idleCalls;
    static SHostDialog* endAfterIdle;
    BOOL OnIdle(int count) override
    {
        ++idleCalls;
        if (endAfterIdle && endAfterIdle->IsModal() && idleCalls >= 3) {
            endAfterIdle->EndDialog(IDRETRY);
            endAfterIdle = nullptr;
        }
        return count < 2;
    }
};
int CIdleLoop::idleCalls = 0;
SHostDialog* CIdleLoop::endAfterIdle = nullptr;

class CIdleLoopFactory : public TObjRefImpl<IMsgLoopFactory> {
public:
    HRESULT CreateMsgLoop(SMessageLoop** pp) override
    {
        *pp = new CIdleLoop;
        return S_OK;
    }
    void DestoryMsgLoop(SMessageLoop* loop) override { loop->Release(); }
};

class CKillDialog : public SHostDialog {
public:
    CKillDialog() : SHostDialog(L"LAYOUT:XML_KITDIALOG") {}
    int initDialogs = 0;
    bool visibleAtInit = true;
    void OnKill() { DestroyWindow(); }  // the host goes while its own event runs
    // the dialog's set-up: its elements exist already, and it is not shown yet
    BOOL OnInitDialog(HWND, LPARAM)
    {
        ++initDialogs;
        visibleAtInit = IsWindowVisible() != FALSE;
        if (SWindow* ok = FindChildByName(L"BTN_OK"))
            ok->SetWindowText(L"Set up");
        return TRUE;
    }
    EVENT_MAP_BEGIN()
    EVENT_NAME_COMMAND(L"btn_kill", OnKill)
    EVENT_MAP_END()
    BEGIN_MSG_MAP_EX(CKillDialog)
    MSG_WM_INITDIALOG(OnInitDialog)
    CHAIN_MSG_MAP(SHostDialog)
    END_MSG_MAP()
};

}  // namespace

TEST_F(KitDialogs, ModalLoopKeepsIdleWorkRunningAndDisablesTheOwner)
{
    App();
    SAutoRefPtr<CIdleLoopFactory> factory;
    factory.Attach(new CIdleLoopFactory);
    App().SetMsgLoopFactory(factory);
    auto owner = m_hosts.Show(new kittest::CRecordingHost(L"LAYOUT:XML_KITMAIN"), 10, 10);
    auto dlg = m_hosts.Own(new SHostDialog(L"LAYOUT:XML_KITDIALOG"));
    CIdleLoop::idleCalls = 0;
    CIdleLoop::endAfterIdle = dlg;
    CIdleLoop::endAfterIdle = nullptr;
    bool ownerDisabled = false;
    testhooks::AnswerNextDialog(IDABORT, [&](SHostDialog*) { ownerDisabled = !IsWindowEnabled(owner->m_hWnd); });
    EXPECT_EQ(IDABORT, dlg->DoModal(owner->m_hWnd));
    EXPECT_TRUE(ownerDisabled);
    EXPECT_TRUE(IsWindowEnabled(owner->m_hWnd));
    EXPECT_FALSE(dlg->IsWindow());

    // idle work alone ends a dialog that nobody answers
    testhooks::PendingAnswers().clear();
    auto dlg2 = m_hosts.Own(new SHostDialog(L"LAYOUT:XML_KITDIALOG"));
    CIdleLoop::idleCalls = 0;
    CIdleLoop::endAfterIdle = dlg2;
    EXPECT_EQ(IDRETRY, dlg2->DoModal(owner->m_hWnd));
    EXPECT_GE(CIdleLoop::idleCalls, 3);
    App().SetMsgLoopFactory(nullptr);
    owner->DestroyWindow();
}

TEST_F(KitDialogs, ButtonsEndTheDialogAndAHandlerMayDestroyItsHost)
{
    App();
    struct {
        const wchar_t* button;
        INT_PTR want;
    } cases[] = {
        {L"BTN_OK", IDOK},
        {L"BTN_CANCLE", IDCANCEL},
        {L"btn_kill", IDCANCEL},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(S_CW2A(c.button)));
        auto dlg = m_hosts.Own(new CKillDialog);
        bool clicked = false;
        SStringW okText;
        testhooks::AnswerNextDialog(-1, [&](SHostDialog* d) {
            okText = d->FindChildByName(L"BTN_OK")->GetWindowText();
            clicked = testhooks::ClickByName(*d, c.button);
        });
        EXPECT_EQ(c.want, dlg->DoModal(nullptr));
        EXPECT_TRUE(clicked);
        EXPECT_FALSE(dlg->IsWindow());
        // DoModal sent WM_INITDIALOG once, before showing (a fault: it never did,
        // and a dialog set up there opened empty)
        EXPECT_EQ(1, dlg->initDialogs);
        EXPECT_FALSE(dlg->visibleAtInit);
        EXPECT_EQ(SStringW(L"Set up"), okText);
    }
    // not modal: WM_INITDIALOG by hand, EndDialog only hides
    auto dlg = m_hosts.Own(new CKillDialog);
    dlg->Create(nullptr, WS_POPUP, 0, 0, 0, 0, 0);
    dlg->SendMessage(WM_INITDIALOG);
    EXPECT_EQ(1, dlg->initDialogs);
    dlg->ShowWindow(SW_SHOWNOACTIVATE);
    dlg->EndDialog(IDOK);
    EXPECT_TRUE(dlg->IsWindow());
    EXPECT_FALSE(dlg->IsWindowVisible());
    dlg->DestroyWindow();
}

TEST_F(KitDialogs, MessageBoxFromTheTemplateOrTheBuiltInLayout)
{
    App();
    for (bool withTemplate : {false, true}) {
        SCOPED_TRACE(withTemplate ? "template" : "built-in");
        pugi::xml_document tpl;
        if (withTemplate)
            ASSERT_TRUE(App().LoadXmlDocument(tpl, L"XML_KITMSGBOX", L"LAYOUT"));
        App().SetMsgTemplate(tpl.first_child());
        std::string dump;
        std::vector<HWND> byTitle;
        testhooks::AnswerNextDialog(-1, [&](SHostDialog* d) {
            dump = testhooks::DumpTree(*d);
            byTitle = testhooks::FindHostsByTitle(L"Question");
            EXPECT_FALSE(d->FindChildByName(L"button1st")->IsVisible());
            EXPECT_EQ(SStringW(L"Yes"), d->FindChildByName(L"button2nd")->GetWindowText());
            testhooks::ClickByName(*d, L"button3rd");  // "No": buttons are used from the last one backwards
        });
        EXPECT_EQ(IDNO, SMessageBox(nullptr, L"@string/kit_hello", L"Question", MB_YESNO | MB_ICONQUESTION));
        EXPECT_NE(std::string::npos, dump.find("\"name\":\"msgtext\",\"class\":\"text\"")) << dump;
        EXPECT_NE(std::string::npos, dump.find("\"text\":\"kit_hello\"")) << dump;
        EXPECT_NE(std::string::npos, dump.find("\"text\":\"Question\""));
        EXPECT_NE(std::string::npos, dump.find("\"text\":\"Yes\""));
        EXPECT_EQ(1u, byTitle.size());
        if (withTemplate)
            EXPECT_NE(std::string::npos, dump.find("\"name\":\"img_icon_question\",\"class\":\"img\",\"rect\""))
                << dump;

        // one button: it is the last one, and answers IDOK
        testhooks::AnswerNextDialog(-1, [&](SHostDialog* d) {
            EXPECT_FALSE(d->FindChildByName(L"button1st")->IsVisible());
            testhooks::ClickByName(*d, L"button3rd");
        });
        EXPECT_EQ(IDOK, SMessageBox(nullptr, L"text", L"caption", MB_OK));
    }
    App().SetMsgTemplate(pugi::xml_node());
}

namespace {
VOID CALLBACK DestroyOnTimer(HWND h, UINT, UINT_PTR, DWORD) { DestroyWindow(h); }
}  // namespace

TEST_F(KitApplication, RunEndsWhenTheMainWindowIsDestroyed)
{
    App();
    auto host = m_hosts.Show(new kittest::CRecordingHost(L"LAYOUT:XML_KITMAIN"), 10, 10);
    HWND hwnd = host->m_hWnd;
    SetTimer(hwnd, 77, 50, DestroyOnTimer);
    EXPECT_EQ(0, App().Run(hwnd));
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(0, App().Run(hwnd));  // no window: returns at once
}

namespace {

LRESULT CALLBACK OtherProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProcW(hwnd, msg, wp, lp); }

struct SFindTitled {
    DWORD pid;
    const wchar_t* title;
    HWND found;
};

BOOL CALLBACK FindTitled(HWND hwnd, LPARAM param)
{
    auto* find = reinterpret_cast<SFindTitled*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    wchar_t title[64] = {};
    GetWindowTextW(hwnd, title, 64);
    if (pid == find->pid && wcscmp(title, find->title) == 0)
        find->found = hwnd;
    return find->found == nullptr;
}

}  // namespace

using KitHostFromHwnd = kittest::CKitTest;

TEST_F(KitHostFromHwnd, OnlyAKitHostOfThisProcessGivesItsHost)
{
    auto host = m_hosts.Show(new kittest::CRecordingHost(L"LAYOUT:XML_KITMAIN"), 10, 10);
    EXPECT_EQ(static_cast<SHostWnd*>(host), testhooks::HostFromHwnd(host->m_hWnd));
    auto child = m_hosts.Own(new SHostWnd(L"LAYOUT:XML_KITDIALOG"));
    ASSERT_TRUE(child->Create(host->m_hWnd, WS_CHILD | WS_VISIBLE, 0, 5, 5, 0, 0));
    EXPECT_EQ(static_cast<SHostWnd*>(child), testhooks::HostFromHwnd(child->m_hWnd));

    EXPECT_EQ(nullptr, testhooks::HostFromHwnd(nullptr));
    HWND plain = CreateWindowExW(0, L"STATIC", L"plain", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(plain);
    EXPECT_EQ(nullptr, testhooks::HostFromHwnd(plain));
    DestroyWindow(plain);
    EXPECT_EQ(nullptr, testhooks::HostFromHwnd(plain));  // gone

    // A window of the host class that another procedure runs, whose user
    // data holds a host's address all the same.
    HWND foreign = CreateWindowExW(0, App().GetHostClassName().c_str(), L"foreign", WS_POPUP, 0, 0, 10, 10, nullptr,
                                   nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(foreign);
    SetWindowLongPtrW(foreign, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(OtherProc));
    SetWindowLongPtrW(foreign, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(static_cast<SHostWnd*>(host)));
    EXPECT_EQ(nullptr, testhooks::HostFromHwnd(foreign));
    SetWindowLongPtrW(foreign, GWLP_USERDATA, 0);
    DestroyWindow(foreign);

    // A kit host of a second program: the class and the procedure's address
    // may match ours, the user data is an address of that process.
    DWORD pid = 0;
    HANDLE process = vanetest::StartProgram(vanetest::ProgramFolder() + L"probe_host.exe", L"", &pid);
    ASSERT_TRUE(process);
    SFindTitled find{pid, L"ProbeHost", nullptr};
    EXPECT_TRUE(vanetest::WaitUntil(
        [&] {
            EnumWindows(FindTitled, reinterpret_cast<LPARAM>(&find));
            return find.found != nullptr;
        },
        vanetest::kChildStartMs))
        << vanetest::DescribeProcess(process, pid);
    if (find.found) {
        EXPECT_NE(0, GetWindowLongPtrW(find.found, GWLP_USERDATA));
        EXPECT_EQ(nullptr, testhooks::HostFromHwnd(find.found));
        PostMessageW(find.found, WM_CLOSE, 0, 0);
    }
    if (!vanetest::WaitForProcessEnd(process, vanetest::kChildStartMs))
        TerminateProcess(process, 1);
    CloseHandle(process);
}
