// Input, events, controls and dialogs of real hosts on the test display.
#include "platform/soui/tests/kit_fixture.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "common/ui_task_queue.h"
#include "platform/glog/glog_test_hooks.h"

using namespace SOUI;
using kittest::App;

namespace {

class CEventMapHost : public kittest::CRecordingHost {
public:
    CEventMapHost() : kittest::CRecordingHost(L"LAYOUT:XML_KITMAIN") {}
    int okClicks = 0;
    int createSawTree = -1;
    LRESULT userMsgParam = 0;

    void OnBtnOk() { ++okClicks; }
    int OnCreate(LPCREATESTRUCT)
    {
        createSawTree = FindChildByName(L"btn_ok") != nullptr;
        SetMsgHandled(FALSE);
        return 0;
    }
    LRESULT OnUser(UINT, WPARAM wp, LPARAM)
    {
        userMsgParam = LRESULT(wp);
        return 7;
    }

    EVENT_MAP_BEGIN()
    EVENT_NAME_COMMAND(L"btn_ok", OnBtnOk)
    EVENT_MAP_END()

    BEGIN_MSG_MAP_EX(CEventMapHost)
    MSG_WM_CREATE(OnCreate)
    MESSAGE_HANDLER_EX(WM_USER + 25, OnUser)
    CHAIN_MSG_MAP(SHostWnd)
    END_MSG_MAP()
};

}  // namespace

using KitInput = kittest::CKitTest;
using KitControls = kittest::CKitTest;
using KitTasks = kittest::CKitTest;
using KitElements = kittest::CKitTest;

TEST_F(KitInput, ClicksByNameRaiseCommandsThroughTheEventMap)
{
    App();
    auto host = m_hosts.Show(new CEventMapHost);
    EXPECT_EQ(1, host->createSawTree);
    EXPECT_EQ(7, host->SendMessage(WM_USER + 25, 42));
    EXPECT_EQ(42, host->userMsgParam);

    EXPECT_TRUE(testhooks::ClickByName(*host, L"btn_ok"));
    EXPECT_EQ(1, host->okClicks);
    EXPECT_FALSE(host->Saw(L"btn_ok", EVT_CMD));  // the event map handled it

    // the caption inside a button leaves the click to the button
    EXPECT_TRUE(testhooks::ClickByName(*host, L"btn_caption"));
    EXPECT_TRUE(host->Saw(L"btn_caption", EVT_CMD));
    EXPECT_FALSE(host->Saw(L"btn_caption_text", EVT_CMD));

    // a subscriber that answers "handled" keeps the event from the host
    int subscribed = 0;
    host->FindChildByName(L"btn_img")->GetEventSet()->subscribeEvent(EVT_CMD, [&](EventArgs* e) {
        ++subscribed;
        return e->nameFrom == L"btn_img";
    });
    EXPECT_TRUE(testhooks::ClickByName(*host, L"btn_img"));
    EXPECT_EQ(1, subscribed);
    EXPECT_FALSE(host->Saw(L"btn_img", EVT_CMD));

    // hidden and disabled elements cannot be clicked
    size_t before = host->events.size();
    EXPECT_FALSE(testhooks::ClickByName(*host, L"hidden_box"));
    EXPECT_FALSE(testhooks::ClickByName(*host, L"disabled_box"));
    EXPECT_FALSE(testhooks::ClickByName(*host, L"no_such"));
    SWindow* ok = host->FindChildByName(L"btn_ok");
    ok->EnableWindow(FALSE, TRUE);
    EXPECT_FALSE(testhooks::ClickByName(*host, L"btn_ok"));
    // a raw click on the disabled element does nothing either
    CPoint mid = ok->GetWindowRect().CenterPoint();
    host->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(mid.x, mid.y));
    host->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(mid.x, mid.y));
    EXPECT_EQ(1, host->okClicks);
    EXPECT_EQ(before, host->events.size());

    // press on one element, release elsewhere: no click
    CPoint chk = host->FindChildByName(L"chk")->GetWindowRect().CenterPoint();
    host->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(chk.x, chk.y));
    host->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(1, 299));
    EXPECT_FALSE(host->FindChildByName(L"chk")->IsChecked());
    host->DestroyWindow();
}

TEST_F(KitInput, CheckAndRadioButtonsKeepTheirState)
{
    App();
    auto host = m_hosts.Show(new kittest::CRecordingHost(L"LAYOUT:XML_KITMAIN"));
    SWindow* chk = host->FindChildByName(L"chk");
    SWindow* r1 = host->FindChildByName(L"rad1");
    SWindow* r2 = host->FindChildByName(L"rad2");
    EXPECT_TRUE(testhooks::ClickByName(*host, L"chk"));
    EXPECT_TRUE(chk->IsChecked());
    EXPECT_TRUE(host->Saw(L"chk", EVT_CMD));
    EXPECT_TRUE(testhooks::ClickByName(*host, L"chk"));
    EXPECT_FALSE(chk->IsChecked());
    EXPECT_TRUE(testhooks::ClickByName(*host, L"rad2"));
    EXPECT_FALSE(r1->IsChecked());
    EXPECT_TRUE(r2->IsChecked());
    r1->SetCheck(TRUE);
    EXPECT_FALSE(r2->IsChecked());
    // the kit capture holds the native capture too, and lets it go with it
    chk->SetCapture();
    EXPECT_EQ(chk->GetSwnd(), r1->GetCapture());
    EXPECT_EQ(host->m_hWnd, GetCapture());
    EXPECT_TRUE(chk->ReleaseCapture());
    EXPECT_EQ(SWND(0), chk->GetCapture());
    EXPECT_EQ(nullptr, GetCapture());
    EXPECT_FALSE(chk->ReleaseCapture());
    // the checked state shows on screen: the flat skin's "pushed" colour
    CPoint p = r1->GetWindowRect().CenterPoint();
    EXPECT_TRUE(kittest::WaitForPixel(host->m_hWnd, p.x, p.y, RGB(0x10, 0x10, 0x40)));
    host->DestroyWindow();
}

TEST_F(KitControls, ComboBoxDropDownPicksAnItem)
{
    App();
    auto host = m_hosts.Show(new kittest::CRecordingHost(L"LAYOUT:XML_KITMAIN"));
    auto* cbx = host->FindChildByName2<SComboBox>(L"cbx");
    ASSERT_NE(nullptr, cbx);
    EXPECT_EQ(0, cbx->InsertItem(0, L"Camera A", 0, 100));
    EXPECT_EQ(1, cbx->InsertItem(5, L"Camera C", 0, 300));  // past the end: appended
    EXPECT_EQ(1, cbx->InsertItem(1, L"Camera B", 0, 200));
    EXPECT_EQ(-1, cbx->GetCurSel());
    EXPECT_TRUE(cbx->SetCurSel(2));
    EXPECT_EQ(LPARAM(300), cbx->GetItemData(cbx->GetCurSel()));
    EXPECT_EQ(SStringW(L"Camera C"), cbx->GetWindowText());
    EXPECT_FALSE(cbx->SetCurSel(3));
    EXPECT_EQ(LPARAM(0), cbx->GetItemData(7));
    EXPECT_FALSE(host->Saw(L"cbx", EVT_CB_SELCHANGE));  // set by code: no event

    int fromSubscriber = -2;
    cbx->GetEventSet()->subscribeEvent(EVT_CB_SELCHANGE, [&](EventArgs* e) {
        fromSubscriber = static_cast<EventCBSelChange*>(e)->nCurSel;
        return false;
    });
    EXPECT_TRUE(testhooks::ClickByName(*host, L"cbx"));
    ASSERT_TRUE(cbx->IsDropped());
    HWND drop = cbx->GetDropDownHwnd();
    ASSERT_TRUE(IsWindow(drop));
    RECT rcDrop, rcCbx = cbx->GetWindowRect();
    GetWindowRect(drop, &rcDrop);
    POINT below = {rcCbx.left, rcCbx.bottom};
    ClientToScreen(host->m_hWnd, &below);
    EXPECT_EQ(below.x, rcDrop.left);
    EXPECT_EQ(below.y, rcDrop.top);
    // the user picks the second row of the list
    int rowH = 24;
    SendMessageW(drop, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, rowH + rowH / 2));
    SendMessageW(drop, WM_LBUTTONUP, 0, MAKELPARAM(10, rowH + rowH / 2));
    EXPECT_FALSE(cbx->IsDropped());
    EXPECT_FALSE(IsWindow(drop));
    EXPECT_EQ(1, cbx->GetCurSel());
    EXPECT_EQ(1, fromSubscriber);
    EXPECT_TRUE(host->Saw(L"cbx", EVT_CB_SELCHANGE));
    EXPECT_EQ(LPARAM(200), cbx->GetItemData(cbx->GetCurSel()));
    host->DestroyWindow();
}

namespace {
class CNamesAdapter : public SAdapterBase {
public:
    std::vector<std::wstring> names;
    int getCount() override { return int(names.size()); }
    void getView(int position, SWindow* pItem, pugi::xml_node) override
    {
        if (SWindow* t = pItem->FindChildByName(L"itemtext"))
            t->SetWindowText(names[size_t(position)].c_str());
        if (SImageWnd* img = pItem->FindChildByName2<SImageWnd>(L"itemimage")) {
            SAutoRefPtr<IBitmap> bmp;
            App().GetRenderFactory()->CreateBitmap(&bmp);
            std::vector<DWORD> px(16 * 16, 0xFF00C000u);
            bmp->Init(16, 16, px.data());
            img->SetImage(bmp);
        }
    }
};
}  // namespace

TEST_F(KitControls, TileViewBuildsItemsFromTheTemplateAndSelects)
{
    App();
    auto host = m_hosts.Show(new kittest::CRecordingHost(L"LAYOUT:XML_KITMAIN"));
    auto* tiles = host->FindChildByName2<STileView>(L"tiles");
    ASSERT_NE(nullptr, tiles);
    SAutoRefPtr<CNamesAdapter> adapter;
    adapter.Attach(new CNamesAdapter);
    adapter->names = {L"one", L"two", L"three", L"four", L"five", L"six", L"seven"};
    tiles->SetAdapter(adapter);
    ASSERT_NE(nullptr, tiles->GetItemPanel(6));
    EXPECT_EQ(SStringW(L"three"), tiles->GetItemPanel(2)->FindChildByName(L"itemtext")->GetWindowText());
    // 120dp wide, 50dp items, 4dp margins: two columns
    EXPECT_EQ(tiles->GetItemRect(0).top, tiles->GetItemRect(1).top);
    EXPECT_GT(tiles->GetItemRect(2).top, tiles->GetItemRect(0).top);
    // the adapter's picture shows in the first item
    CRect img0 = tiles->GetItemPanel(0)->FindChildByName(L"itemimage")->GetWindowRect();
    EXPECT_TRUE(kittest::WaitForPixel(host->m_hWnd, img0.left + 4, img0.top + 4, RGB(0, 0xC0, 0)));

    // a click on an item (its picture and text pass the click on) selects it
    CPoint mid = tiles->GetItemRect(1).CenterPoint();
    host->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(mid.x, mid.y));
    host->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(mid.x, mid.y));
    EXPECT_EQ(1, tiles->GetSel());
    EXPECT_TRUE(host->Saw(L"tiles", EVT_TILEVIEW_SELCHANGED));

    // the wheel scrolls, within the content
    int top0 = tiles->GetItemRect(0).top;
    host->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-120)), 0);  // the point is outside: nothing scrolls
    EXPECT_EQ(top0, tiles->GetItemRect(0).top);
    CPoint scr = tiles->GetWindowRect().CenterPoint();
    ClientToScreen(host->m_hWnd, &scr);
    for (int i = 0; i < 20; ++i)
        host->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-120)), MAKELPARAM(scr.x, scr.y));
    EXPECT_LT(tiles->GetItemRect(0).top, top0);
    EXPECT_GE(tiles->GetItemRect(6).bottom, tiles->GetWindowRect().bottom - 40);
    tiles->EnableScrollBar(SB_VERT, FALSE);
    int scrolled = tiles->GetScrollPos();
    host->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(120)), MAKELPARAM(scr.x, scr.y));
    EXPECT_EQ(scrolled, tiles->GetScrollPos());

    // fewer items after a change: the selection past the end is cleared
    adapter->names.resize(1);
    adapter->notifyDataSetChanged();
    EXPECT_EQ(nullptr, tiles->GetItemPanel(1));
    EXPECT_EQ(-1, tiles->GetSel());
    host->DestroyWindow();
}

TEST_F(KitControls, AnimationsAdvanceFramesFromDecodedPictures)
{
    App();
    auto host = m_hosts.Show(new kittest::CRecordingHost(L"LAYOUT:XML_KITMAIN"));
    auto* gif = host->FindChildByName2<SGifPlayer>(L"gif");
    ASSERT_NE(nullptr, gif);
    auto* skin = dynamic_cast<SSkinGif*>(App().GetSkinPool().GetSkin(L"skin_gif"));
    ASSERT_NE(nullptr, skin);
    ASSERT_EQ(2, skin->GetFrameCount());  // both frames of the GIF decoded by GDI+
    EXPECT_EQ(50, skin->GetFrameDelay(0));
    EXPECT_TRUE(gif->IsPlaying());
    CPoint p = gif->GetWindowRect().CenterPoint();
    // the two frames are yellow and cyan; both appear on screen
    EXPECT_TRUE(kittest::WaitForPixel(host->m_hWnd, p.x, p.y, RGB(255, 255, 0)));
    EXPECT_TRUE(kittest::WaitForPixel(host->m_hWnd, p.x, p.y, RGB(0, 255, 255)));
    gif->StopAnimation();
    EXPECT_FALSE(gif->IsPlaying());
    int frame = gif->GetCurrentFrame();
    kittest::Pump(200);
    EXPECT_EQ(frame, gif->GetCurrentFrame());

    auto* strip = dynamic_cast<SSkinAPNG*>(App().GetSkinPool().GetSkin(L"skin_strip"));
    ASSERT_NE(nullptr, strip);
    EXPECT_EQ(4, strip->GetFrameCount());
    EXPECT_EQ(CSize(20, 20), strip->GetSkinSize());

    auto* ani = host->FindChildByName2<SAnimateImgWnd>(L"ani");
    ASSERT_NE(nullptr, ani);
    EXPECT_FALSE(ani->IsPlaying());
    ani->Start();
    EXPECT_TRUE(ani->IsPlaying());
    CPoint a = ani->GetWindowRect().CenterPoint();
    EXPECT_TRUE(kittest::WaitForPixel(host->m_hWnd, a.x, a.y, RGB(20, 100, 20)));  // third state
    ani->Stop();

    // a PNG image element and a half-transparent picture blended over white
    CPoint i = host->FindChildByName(L"img")->GetWindowRect().CenterPoint();
    EXPECT_TRUE(kittest::WaitForPixel(host->m_hWnd, i.x, i.y, RGB(255, 0, 0)));
    SWindow* box = host->FindChildByName(L"box_tl");
    box->SetAttribute(L"colorBkgnd", L"#FFFFFF");
    auto* half = box->CreateChildren(L"<img name=\"half\" pos=\"0,0,-0,-0\" src=\"PNG:IMG_HALF_BLUE\"/>");
    ASSERT_NE(nullptr, half);
    CPoint h = half->GetWindowRect().CenterPoint();
    EXPECT_TRUE(vanetest::WaitUntil(
        [&] {
            COLORREF c = testhooks::ScreenPixel(host->m_hWnd, h.x, h.y);
            return GetBValue(c) == 255 && GetRValue(c) >= 120 && GetRValue(c) <= 135;
        },
        vanetest::kScreenWaitMs))
        << std::hex << testhooks::ScreenPixel(host->m_hWnd, h.x, h.y);
    host->DestroyWindow();
}

TEST_F(KitControls, ProgressAndTextShowOnScreen)
{
    App();
    auto host = m_hosts.Show(new kittest::CRecordingHost(L"LAYOUT:XML_KITMAIN"));
    auto* prog = host->FindChildByName2<SProgress>(L"prog");
    ASSERT_NE(nullptr, prog);
    CRect rc = prog->GetWindowRect();
    EXPECT_TRUE(kittest::WaitForPixel(host->m_hWnd, rc.left + rc.Width() / 4, rc.top + 5, RGB(0, 0xC0, 0)));
    EXPECT_TRUE(kittest::WaitForPixel(host->m_hWnd, rc.right - rc.Width() / 4, rc.top + 5, RGB(0, 0, 0)));
    prog->SetValue(1000);  // clamped to the range
    EXPECT_EQ(100, prog->GetValue());
    EXPECT_TRUE(kittest::WaitForPixel(host->m_hWnd, rc.right - 2, rc.top + 5, RGB(0, 0xC0, 0)));

    auto* edit = host->FindChildByName2<SRichEdit>(L"edit");
    ASSERT_NE(nullptr, edit);
    edit->AppendText(L"line one");
    edit->AppendText(L" more");
    EXPECT_EQ(SStringW(L"line one more"), edit->GetWindowText());
    // some dark text pixels inside the edit's area
    CRect er = edit->GetWindowRect();
    EXPECT_TRUE(vanetest::WaitUntil(
        [&] {
            CRect scr = er;
            ClientToScreen(host->m_hWnd, reinterpret_cast<POINT*>(&scr.left));
            ClientToScreen(host->m_hWnd, reinterpret_cast<POINT*>(&scr.right));
            for (DWORD px : testhooks::CaptureScreenPixels(scr))
                if ((px & 0xFFFFFF) < 0x404040)
                    return true;
            return false;
        },
        vanetest::kScreenWaitMs));
    host->DestroyWindow();
}

TEST_F(KitTasks, WorkerRequestsRunOnTheUiThreadOnlyForLiveElements)
{
    App();
    auto host = m_hosts.Show(new kittest::CRecordingHost(L"LAYOUT:XML_KITMAIN"));
    SWND live = host->FindChildByName(L"txt")->GetSwnd();
    SWindow* doomed = host->FindChildByName(L"box_br");
    SWND gone = doomed->GetSwnd();
    DWORD uiThread = GetCurrentThreadId();
    DWORD ranOn = 0;
    int ranGone = 0;
    std::thread worker([&] {
        App().PostSwndTask(live, [&](SWindow* w) {
            ranOn = GetCurrentThreadId();
            w->SetWindowText(L"from worker");
        });
        App().PostSwndTask(gone, [&](SWindow*) { ++ranGone; });
    });
    worker.join();
    // the element goes before the UI thread gets to the queue
    doomed->DestroyWindow();
    EXPECT_TRUE(vanetest::WaitUntil([&] { return ranOn != 0; }, vanetest::kScreenWaitMs));
    kittest::Pump(100);
    EXPECT_EQ(uiThread, ranOn);
    EXPECT_EQ(0, ranGone);
    EXPECT_EQ(SStringW(L"from worker"), host->FindChildByName(L"txt")->GetWindowText());
    EXPECT_EQ(nullptr, host->FindChildByName(L"box_br"));
    host->DestroyWindow();
}

TEST_F(KitTasks, KitAndKitLessPostsShareTheOneQueue)
{
    App();
    // a worker alternates the kit's posts and direct posts to the queue: one
    // queue runs them all in the order posted, on the UI thread
    std::vector<int> order;
    std::thread worker([&] {
        for (int i = 0; i < 40; ++i) {
            auto record = [&order, i] { order.push_back(i); };
            if (i % 2)
                EXPECT_TRUE(App().PostUiTask(record));
            else
                EXPECT_TRUE(CUiTaskQueue::GetInstance().Post("KitTasks test", record));
        }
    });
    worker.join();
    EXPECT_TRUE(vanetest::WaitUntil([&] { return order.size() == 40; }, vanetest::kScreenWaitMs));
    for (int i = 0; i < int(order.size()); ++i)
        ASSERT_EQ(i, order[size_t(i)]);
    EXPECT_TRUE(IsUiThread());
    // one hidden task window in this process: the queue's
    size_t windows = 0;
    EXPECT_TRUE(vanetest::WaitUntil(
        [&] {
            windows = vanetest::MessageWindowsOf(CUiTaskQueue::WindowClassName(), GetCurrentProcessId()).size();
            return windows == 1;
        },
        vanetest::kScreenWaitMs))
        << windows << " queue windows";
}

namespace {

// An element class of a program: its own message map and layout step.
class SProbeWnd : public SWindow {
    SOUI_CLASS_NAME(SProbeWnd, L"probe")
public:
    static std::vector<std::string> log;
    int OnCreate(LPCREATESTRUCT)
    {
        log.push_back("create " + std::string(S_CW2A(GetName())));
        return 0;
    }
    void OnDestroy()
    {
        log.push_back("destroy " + std::string(S_CW2A(GetName())));
        SetMsgHandled(FALSE);
    }
    void OnSize(UINT, CSize sz) { log.push_back("size " + std::to_string(sz.cx) + "x" + std::to_string(sz.cy)); }
    LRESULT OnScale(UINT, WPARAM wp, LPARAM)
    {
        log.push_back("scale " + std::to_string(int(wp)));
        SetMsgHandled(FALSE);
        return 0;
    }
    BOOL OnRelayout(const CRect& rc) override
    {
        BOOL changed = SWindow::OnRelayout(rc);
        log.push_back(changed ? "relayout changed" : "relayout same");
        return changed;
    }
    void UpdateLayout() override {}  // children keep the places given by code

    SOUI_MSG_MAP_BEGIN()
    MSG_WM_CREATE(OnCreate)
    MSG_WM_DESTROY(OnDestroy)
    MSG_WM_SIZE(OnSize)
    MESSAGE_HANDLER_EX(UM_SETSCALE, OnScale)
    SOUI_MSG_MAP_END()
};
std::vector<std::string> SProbeWnd::log;

// Frees itself once its window is gone, whatever is still on the stack.
class CSelfReleasingHost : public SHostWnd {
public:
    explicit CSelfReleasingHost(int* alive) : SHostWnd(L"LAYOUT:XML_KITMAIN"), m_alive(alive) { ++*m_alive; }
    ~CSelfReleasingHost() override { --*m_alive; }
    void OnOk() { DestroyWindow(); }
    void OnFinalMessage(HWND) override { Release(); }
    EVENT_MAP_BEGIN()
    EVENT_NAME_COMMAND(L"btn_ok", OnOk)
    EVENT_MAP_END()

private:
    int* m_alive;
};

}  // namespace

TEST_F(KitElements, ProgramElementClassesGetTheirMessagesInOrder)
{
    App().RegisterWindowClass<SProbeWnd>();
    auto host = m_hosts.Show(new kittest::CRecordingHost(L"LAYOUT:XML_KITMAIN"));
    SProbeWnd::log.clear();
    SWindow* probe = host->GetRoot()->CreateChildren(
        L"<probe name=\"p\" pos=\"10dp,10dp,@40dp,@30dp\"><window name=\"inner\" pos=\"0,0,@5,@5\"/></probe>");
    ASSERT_NE(nullptr, dynamic_cast<SProbeWnd*>(probe));
    SWindow* inner = probe->FindChildByName(L"inner");
    ASSERT_NE(nullptr, inner);
    EXPECT_TRUE(inner->GetWindowRect().IsRectNull());  // UpdateLayout does nothing for this class
    host->SetScale(150);
    probe->DestroyWindow();
    std::vector<std::string> seen;
    for (auto& l : SProbeWnd::log)
        if (l != "relayout same")
            seen.push_back(l);
    std::vector<std::string> want = {"create p",   "size 40x30",       "relayout changed", "scale 150",
                                     "size 60x45", "relayout changed", "destroy p"};
    EXPECT_EQ(want, seen);
    host->DestroyWindow();
}

TEST_F(KitElements, HostThatDestroysAndReleasesItselfInItsOwnHandler)
{
    App();
    int alive = 0;
    auto* host = new CSelfReleasingHost(&alive);
    ASSERT_TRUE(host->Create(nullptr, WS_POPUP, 0, 10, 10, 0, 0));
    HWND hwnd = host->m_hWnd;
    m_hosts.TrackWindow(hwnd);
    EXPECT_TRUE(testhooks::ClickByName(*host, L"btn_ok"));
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(0, alive);
}

// Guards a fault: an ASSERT_ that failed ended the test with its hosts still
// up (a host that frees itself when its window goes is held by nothing but
// that window), where they covered the next test's windows.
TEST_F(KitElements, HostsOfATestThatFailsAnAssertionAreDestroyed)
{
    static int alive;
    alive = 0;
    EXPECT_FATAL_FAILURE(
        {
            kittest::CHostOwner owner;
            auto counted = owner.Show(new kittest::CRecordingHost(L"LAYOUT:XML_KITMAIN"));
            SetWindowTextW(counted->m_hWnd, L"kit owner: counted");
            auto* self = new CSelfReleasingHost(&alive);
            self->Create(nullptr, WS_POPUP, 0, 20, 20, 0, 0);
            owner.TrackWindow(self->m_hWnd);
            SetWindowTextW(self->m_hWnd, L"kit owner: self-releasing");
            // both are up and found by title before the failure
            ASSERT_EQ(1u, testhooks::FindHostsByTitle(L"kit owner: counted").size());
            ASSERT_EQ(1u, testhooks::FindHostsByTitle(L"kit owner: self-releasing").size());
            ASSERT_TRUE(false) << "failed on purpose";
        },
        "failed on purpose");
    EXPECT_TRUE(testhooks::FindHostsByTitle(L"kit owner: counted").empty());
    EXPECT_TRUE(testhooks::FindHostsByTitle(L"kit owner: self-releasing").empty());
    EXPECT_EQ(0, alive);  // freed once, by its own final message
}

namespace {

// Handlers that throw: an event handler and a window message handler.
class CThrowingHost : public SHostWnd {
public:
    CThrowingHost() : SHostWnd(L"LAYOUT:XML_KITMAIN") {}
    void OnOk() { throw std::runtime_error("ok handler failed"); }
    EVENT_MAP_BEGIN()
    EVENT_NAME_COMMAND(L"btn_ok", OnOk)
    EVENT_MAP_END()
    BOOL ProcessWindowMessage(HWND, UINT msg, WPARAM, LPARAM, LRESULT&, DWORD) override
    {
        if (msg == WM_APP + 5)
            throw std::runtime_error("message handler failed");
        return FALSE;
    }
};

}  // namespace

TEST_F(KitElements, ThrowingHandlersAreLoggedAsErrorsAndTheHostKeepsWorking)
{
    App();
    GLogTest::StartCapture();
    auto host = m_hosts.Own(new CThrowingHost);
    ASSERT_NE(nullptr, host->Create(nullptr, WS_POPUP, 0, 0, 0, 0, 0));
    EXPECT_TRUE(testhooks::ClickByName(*host, L"btn_ok"));
    EXPECT_EQ(0, host->SendMessage(WM_APP + 5));
    // still a working host
    EXPECT_TRUE(host->IsWindow());
    host->FindChildByName(L"txt")->SetWindowText(L"after");
    EXPECT_EQ(SStringW(L"after"), host->FindChildByName(L"txt")->GetWindowText());
    std::string all;
    for (auto& l : GLogTest::TakeCaptured())
        all += l + "\n";
    GLogTest::StopCapture();
    EXPECT_NE(std::string::npos, all.find("SWindow::FireEvent: exception=ok handler failed")) << all;
    EXPECT_NE(std::string::npos, all.find("SHostWnd::HostWndProc: exception=message handler failed")) << all;
    host->DestroyWindow();
}

namespace {

// An element that records the raw mouse and key messages its map is sent,
// and the kit's virtual calls it gets when it leaves a message unhandled.
class SInputProbe : public SWindow {
    SOUI_CLASS_NAME(SInputProbe, L"inputProbe")
public:
    struct Msg {
        UINT msg;
        WPARAM wp;
        LPARAM lp;
        bool operator==(const Msg& o) const { return msg == o.msg && wp == o.wp && lp == o.lp; }
    };
    std::vector<Msg> got;
    bool takeLeftButton = false;  // leave the left button to the kit unless set
    int kitDowns = 0, kitWheels = 0, kitKeyDowns = 0;

    SInputProbe() { m_focusable = TRUE; }
    void OnLButtonDown(UINT flags, CPoint pt) override
    {
        ++kitDowns;
        SWindow::OnLButtonDown(flags, pt);
    }
    BOOL OnMouseWheel(UINT, short, CPoint) override
    {
        ++kitWheels;
        return TRUE;
    }
    void OnKeyDown(UINT, UINT, UINT) override { ++kitKeyDowns; }

    SOUI_MSG_MAP_BEGIN()
    MESSAGE_RANGE_HANDLER_EX(WM_MOUSEMOVE, WM_MOUSEWHEEL, OnInput)
    MESSAGE_RANGE_HANDLER_EX(WM_KEYDOWN, WM_UNICHAR, OnInput)
    SOUI_MSG_MAP_END()

protected:
    LRESULT OnInput(UINT msg, WPARAM wp, LPARAM lp)
    {
        got.push_back(Msg{msg, wp, lp});
        const bool left = msg == WM_LBUTTONDOWN || msg == WM_LBUTTONUP || msg == WM_LBUTTONDBLCLK;
        if (left && !takeLeftButton)
            SetMsgHandled(FALSE);
        return 0;
    }
};

// Counts the context-menu requests the system makes of right clicks that
// no element took.
class CContextMenuHost : public kittest::CRecordingHost {
public:
    CContextMenuHost() : kittest::CRecordingHost(L"LAYOUT:XML_KITMAIN") {}
    int contextMenus = 0;
    LRESULT OnContextMenu(UINT, WPARAM, LPARAM)
    {
        ++contextMenus;
        return 0;
    }
    BEGIN_MSG_MAP_EX(CContextMenuHost)
    MESSAGE_HANDLER_EX(WM_CONTEXTMENU, OnContextMenu)
    CHAIN_MSG_MAP(SHostWnd)
    END_MSG_MAP()
};

LPARAM ScreenParam(HWND hwnd, CPoint pt)
{
    POINT p = {pt.x, pt.y};
    ClientToScreen(hwnd, &p);
    return MAKELPARAM(p.x, p.y);
}

}  // namespace

// Raw mouse and key messages reach the element under the point (or holding
// the capture, or having the focus) through its message map, with their
// parameters and the point in host client coordinates; what it leaves goes
// to the kit's handling as before.
TEST_F(KitInput, RawMouseAndKeyMessagesReachTheElementsMap)
{
    App().RegisterWindowClass<SInputProbe>();
    auto host = m_hosts.Show(new CContextMenuHost);
    auto* probe = dynamic_cast<SInputProbe*>(
        host->GetRoot()->CreateChildren(L"<inputProbe name=\"probe\" pos=\"300dp,200dp,@60dp,@40dp\"/>"));
    ASSERT_NE(nullptr, probe);
    const HWND hwnd = host->m_hWnd;
    const CPoint in = probe->GetWindowRect().CenterPoint();
    const LPARAM inParam = MAKELPARAM(in.x, in.y);
    const CPoint out = host->FindChildByName(L"box_tl")->GetWindowRect().CenterPoint();
    using Msg = SInputProbe::Msg;

    struct Step {
        const char* what;
        UINT msg;
        WPARAM wp;
        LPARAM lp;  // as sent to the host
        bool focused;  // the probe has the focus
        bool captured;  // the probe holds the kit capture
        std::vector<Msg> want;  // what the probe's map gets
    } steps[] = {
        {"right double-click",
         WM_RBUTTONDBLCLK,
         MK_RBUTTON | MK_SHIFT,
         inParam,
         false,
         false,
         {{WM_RBUTTONDBLCLK, MK_RBUTTON | MK_SHIFT, inParam}}},
        {"right button up", WM_RBUTTONUP, MK_SHIFT, inParam, false, false, {{WM_RBUTTONUP, MK_SHIFT, inParam}}},
        {"middle button down",
         WM_MBUTTONDOWN,
         MK_MBUTTON | MK_CONTROL,
         inParam,
         false,
         false,
         {{WM_MBUTTONDOWN, MK_MBUTTON | MK_CONTROL, inParam}}},
        {"middle button up", WM_MBUTTONUP, 0, inParam, false, false, {{WM_MBUTTONUP, 0, inParam}}},
        {"middle button elsewhere", WM_MBUTTONDOWN, MK_MBUTTON, MAKELPARAM(out.x, out.y), false, false, {}},
        {"middle button elsewhere while captured",
         WM_MBUTTONDOWN,
         MK_MBUTTON,
         MAKELPARAM(out.x, out.y),
         false,
         true,
         {{WM_MBUTTONDOWN, MK_MBUTTON, MAKELPARAM(out.x, out.y)}}},
        {"move", WM_MOUSEMOVE, MK_SHIFT, inParam, false, false, {{WM_MOUSEMOVE, MK_SHIFT, inParam}}},
        // the wheel's screen point arrives as a client point
        {"wheel",
         WM_MOUSEWHEEL,
         MAKEWPARAM(MK_CONTROL, WORD(-120)),
         ScreenParam(hwnd, in),
         false,
         false,
         {{WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, WORD(-120)), inParam}}},
        {"key up", WM_KEYUP, 'A', LPARAM(0xC01E0001), true, false, {{WM_KEYUP, 'A', LPARAM(0xC01E0001)}}},
        {"character", WM_CHAR, 'a', 0x001E0001, true, false, {{WM_CHAR, 'a', 0x001E0001}}},
        {"key down", WM_KEYDOWN, VK_F5, 0x003F0001, true, false, {{WM_KEYDOWN, VK_F5, 0x003F0001}}},
        {"system key up",
         WM_SYSKEYUP,
         VK_MENU,
         LPARAM(0xC0380001),
         true,
         false,
         {{WM_SYSKEYUP, VK_MENU, LPARAM(0xC0380001)}}},
        {"key up without the focus", WM_KEYUP, 'A', LPARAM(0xC01E0001), false, false, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        probe->got.clear();
        if (step.focused)
            probe->SetFocus();
        else
            probe->KillFocus();
        if (step.captured)
            probe->SetCapture();
        SendMessageW(hwnd, step.msg, step.wp, step.lp);
        if (step.captured)
            probe->ReleaseCapture();
        EXPECT_EQ(step.want, probe->got);
    }
    // handled by the map: none of the kit's virtual calls ran, nor the
    // system's processing of the right button
    EXPECT_EQ(0, probe->kitWheels);
    EXPECT_EQ(0, probe->kitKeyDowns);
    EXPECT_EQ(0, host->contextMenus);
    // a right click that no element takes gets the system's processing as before
    SendMessageW(hwnd, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(out.x, out.y));
    SendMessageW(hwnd, WM_RBUTTONUP, 0, MAKELPARAM(out.x, out.y));
    EXPECT_EQ(1, host->contextMenus);

    // the left button the map leaves goes on to the kit's press and click
    probe->got.clear();
    EXPECT_TRUE(testhooks::ClickByName(*host, L"probe"));
    EXPECT_EQ(1, probe->kitDowns);
    EXPECT_TRUE(host->Saw(L"probe", EVT_CMD));
    ASSERT_EQ(3u, probe->got.size());
    EXPECT_EQ(UINT(WM_LBUTTONUP), probe->got[2].msg);
    // taken by the map: no press, no click
    probe->takeLeftButton = true;
    host->events.clear();
    EXPECT_TRUE(testhooks::ClickByName(*host, L"probe"));
    EXPECT_EQ(1, probe->kitDowns);
    EXPECT_FALSE(host->Saw(L"probe", EVT_CMD));
    EXPECT_NE(hwnd, GetCapture());
    host->DestroyWindow();
}

namespace {

// The host's pixel as the kit paints it (red, green, blue).
COLORREF PaintedPixel(SHostWnd& host, CPoint pt)
{
    CRect rc;
    host.GetClientRect(&rc);
    SAutoRefPtr<IRenderTarget> rt;
    App().GetRenderFactory()->CreateRenderTarget(&rt, rc.Width(), rc.Height());
    host.PaintTo(rt, rc);
    return GetPixel(rt->GetDC(), pt.x, pt.y);
}

bool Near(COLORREF a, COLORREF b)
{
    return std::abs(GetRValue(a) - GetRValue(b)) <= 2 && std::abs(GetGValue(a) - GetGValue(b)) <= 2 &&
        std::abs(GetBValue(a) - GetBValue(b)) <= 2;
}

}  // namespace

// The masked picture: nothing where the mask is transparent, the picture
// where it is opaque, faded by a part-transparent mask; from a picture
// resource or from the element's skin, stretched to the element.
TEST_F(KitControls, MaskedImageShowsThePictureThroughTheMasksAlpha)
{
    App().RegisterWindowClass<SImageMaskWnd>();
    auto host = m_hosts.Show(new kittest::CRecordingHost(L"LAYOUT:XML_KITMAIN"));  // white background
    SWindow* root = host->GetRoot();
    auto* fromSrc = dynamic_cast<SImageMaskWnd*>(root->CreateChildren(
        L"<imgmask name=\"m1\" pos=\"300dp,200dp,@40dp,@20dp\" src=\"PNG:IMG_RED\" mask=\"PNG:IMG_HALF_MASK\"/>"));
    auto* fromSkin = dynamic_cast<SImageMaskWnd*>(root->CreateChildren(
        L"<imgmask name=\"m2\" pos=\"300dp,230dp,@40dp,@20dp\" skin=\"skin_flat\" mask=\"PNG:IMG_HALF_MASK\"/>"));
    ASSERT_NE(nullptr, fromSrc);
    ASSERT_NE(nullptr, fromSkin);
    auto quarter = [](SWindow* w, int q) {
        CRect rc = w->GetWindowRect();
        return CPoint(rc.left + rc.Width() * q / 4, rc.top + rc.Height() / 2);
    };
    const COLORREF white = RGB(255, 255, 255);
    EXPECT_TRUE(Near(white, PaintedPixel(*host, quarter(fromSrc, 1))));
    EXPECT_TRUE(Near(RGB(255, 0, 0), PaintedPixel(*host, quarter(fromSrc, 3))));
    EXPECT_TRUE(Near(white, PaintedPixel(*host, quarter(fromSkin, 1))));
    EXPECT_TRUE(Near(RGB(0x20, 0x20, 0x80), PaintedPixel(*host, quarter(fromSkin, 3))));
    // and on screen
    const CPoint shown = quarter(fromSrc, 3);
    EXPECT_TRUE(kittest::WaitForPixel(host->m_hWnd, shown.x, shown.y, RGB(255, 0, 0)));

    // a mask of alpha 128 fades red over white to half red
    SAutoRefPtr<IBitmap> half;
    App().GetRenderFactory()->CreateBitmap(&half);
    const DWORD px = 0x80808080u;  // premultiplied white at alpha 128
    half->Init(1, 1, &px);
    fromSrc->SetMask(half);
    const COLORREF faded = PaintedPixel(*host, quarter(fromSrc, 1));
    EXPECT_TRUE(Near(RGB(255, 127, 127), faded)) << std::hex << faded;
    // a new picture is drawn through the same mask; without a mask, as it is
    SAutoRefPtr<IBitmap> green;
    App().GetRenderFactory()->CreateBitmap(&green);
    const DWORD gpx = 0xFF00FF00u;
    green->Init(1, 1, &gpx);
    fromSrc->SetImage(green);
    EXPECT_TRUE(Near(RGB(127, 255, 127), PaintedPixel(*host, quarter(fromSrc, 1))));
    fromSrc->SetMask(nullptr);
    EXPECT_TRUE(Near(RGB(0, 255, 0), PaintedPixel(*host, quarter(fromSrc, 1))));
    host->DestroyWindow();
}

// A checked button's flat skin: four looks of its own, framed, so hovering
// a checked button does not turn it into an unchecked one; a skin without
// checked colours keeps its four states.
TEST_F(KitControls, ColourSkinGivesCheckedElementsLooksOfTheirOwn)
{
    App();
    ISkinObj* checkable = App().GetSkinPool().GetSkin(L"skin_checkable");
    ISkinObj* flat = App().GetSkinPool().GetSkin(L"skin_flat");
    ASSERT_NE(nullptr, checkable);
    ASSERT_NE(nullptr, flat);
    EXPECT_EQ(8, checkable->GetStates());
    EXPECT_EQ(4, flat->GetStates());
    const COLORREF orange = RGB(0xFF, 0x80, 0x00);
    struct Case {
        ISkinObj* skin;
        int state;
        COLORREF centre, edge;
    } cases[] = {
        {checkable, WndState_Normal, RGB(0x20, 0x20, 0x80), RGB(0x20, 0x20, 0x80)},
        {checkable, WndState_Hover, RGB(0x20, 0x20, 0xC0), RGB(0x20, 0x20, 0xC0)},
        {checkable, 4, RGB(0xF0, 0xF0, 0xF0), orange},
        {checkable, 4 + WndState_Hover, RGB(0xE0, 0xE0, 0xE0), orange},
        {checkable, 4 + WndState_PushDown, RGB(0xF0, 0xF0, 0xF0), orange},  // the checked colour stands in
        {flat, 4 + WndState_Hover, RGB(0x20, 0x20, 0x80), RGB(0x20, 0x20, 0x80)},
    };
    for (const Case& c : cases) {
        SAutoRefPtr<IRenderTarget> rt;
        App().GetRenderFactory()->CreateRenderTarget(&rt, 20, 20);
        CRect rc(0, 0, 20, 20);
        c.skin->DrawByState(rt, &rc, c.state);
        EXPECT_EQ(c.centre, GetPixel(rt->GetDC(), 10, 10)) << "state " << c.state;
        EXPECT_EQ(c.edge, GetPixel(rt->GetDC(), 0, 10)) << "state " << c.state;
        EXPECT_EQ(c.edge, GetPixel(rt->GetDC(), 18, 10)) << "state " << c.state;
    }
}
