// Layouts read from the program's resources: anchored positions at several
// scales checked against the screen, the element tree and bad input.
#include "platform/soui/tests/kit_fixture.h"

#include "platform/glog/glog_test_hooks.h"

#include <gtest/gtest.h>

using namespace SOUI;
using kittest::App;
using kittest::Dp;

namespace {

// Creates real host windows from XML layouts and compares element rectangles, screen pixels, the
// tree dump and log lines with expected values. Where a test needs the main layout on screen,
// ScaledHost sets the application's default scale, shows a host through the fixture's owner, and
// undoes both when it goes out of scope, also after a failed ASSERT_ returns early. The scale
// belongs to the one application object that the tests share, so it has to be put back. Tests of
// logging put StartCapture, TakeCaptured and StopCapture around the calls they check, which keeps
// earlier lines out of the result.
struct ScaledHost {
    ScaledHost(kittest::CHostOwner& owner, int scale)
    {
        // Has to come before the host is made: the host takes its scale from the application's
        // default, as the GetScale check in the first test shows.
        App().SetDefaultScale(scale);
        host = owner.Show(new kittest::CRecordingHost(L"LAYOUT:XML_KITMAIN"));
    }
    ~ScaledHost()
    {
        // The window goes here, but the fixture's owner still holds a reference to the host. Its
        // DestroyAll later finds IsWindow false and skips this entry.
        host->DestroyWindow();
        App().SetDefaultScale(100);
    }
    SAutoRefPtr<kittest::CRecordingHost> host;
};

// A missing element gives a rectangle of -1s, which matches no expected value here, so the
// comparison fails with a readable message instead of following a null pointer.
CRect RectOf(SHostWnd& host, const wchar_t* name)
{
    SWindow* w = host.FindChildByName(name);
    return w ? w->GetWindowRect() : CRect(-1, -1, -1, -1);
}

}  // namespace

using KitLayout = kittest::CKitTest;

TEST_F(KitLayout, AnchoredPositionsAtEveryScaleStep)
{
    for (int scale : {100, 125, 150, 200}) {
        SCOPED_TRACE(testing::Message() << "scale " << scale);
        // Made inside the loop body, so each host is destroyed and the default scale is back at
        // 100 before the next scale is tried.
        ScaledHost sh(m_hosts, scale);
        SHostWnd& host = *sh.host;
        ASSERT_TRUE(host.IsWindow());
        EXPECT_EQ(scale, host.GetScale());
        CRect client;
        host.GetClientRect(&client);
        // The layout's client area is 400 by 300 at scale 100. At 125 that makes W = 500 and H =
        // 375. Both sizes are asserted first because the expected rectangles below are measured
        // from them.
        const int W = Dp(400, scale), H = Dp(300, scale);
        ASSERT_EQ(W, client.Width());
        ASSERT_EQ(H, client.Height());
        // Offsets and sizes are rounded one by one and then added, so the sums below must not be
        // merged into one call. For row_b at 125 the left edge is 13 + 38 + 6 = 57, while Dp(45,
        // 125) would give 56.
        auto d = [scale](int v) { return Dp(v, scale); };

        // The expected rectangles follow the way each anchor is worked out. At 125, box_br runs
        // from 500 - 63 = 437 to 500 - 13 = 487, which keeps its width at 50. For box_center, H /
        // 2 is an integer division: 375 / 2 = 187, less 13 gives a top of 174, and adding 25 gives
        // a bottom of 199.
        struct {
            const wchar_t* name;
            CRect want;
            COLORREF colour;
        } cases[] = {
            {L"box_tl", CRect(d(10), d(10), d(10) + d(40), d(10) + d(20)), RGB(255, 0, 0)},
            {L"box_br", CRect(W - d(50), H - d(30), W - d(10), H - d(10)), RGB(0, 255, 0)},
            {L"box_center", CRect(W / 2 - d(20), H / 2 - d(10), W / 2 - d(20) + d(40), H / 2 - d(10) + d(20)),
             RGB(0, 0, 255)},
            {L"row_a", CRect(d(10), d(40), d(10) + d(30), d(40) + d(20)), RGB(128, 128, 0)},
            // "[5dp,{0dp,@30dp,[0dp": after the previous sibling, same top and bottom
            {L"row_b", CRect(d(10) + d(30) + d(5), d(40), d(10) + d(30) + d(5) + d(30), d(40) + d(20)),
             RGB(0, 128, 128)},
            // "]-0dp,40dp" with offset -1: its right edge on the next sibling's left
            {L"pt_left", CRect(d(200) - d(20), d(40), d(200), d(40) + d(20)), RGB(128, 0, 128)},
            // "-4dp,-3dp" with offset -1,-1: its bottom-right corner 4dp/3dp from the far edges
            {L"pt_corner", CRect(W - d(4) - d(10), H - d(3) - d(10), W - d(4), H - d(3)), RGB(0, 64, 64)},
            {L"included_box", CRect(d(320), d(10), d(320) + d(20), d(10) + d(20)), RGB(0x12, 0x34, 0x56)},
        };
        for (auto& c : cases) {
            SCOPED_TRACE(testing::Message() << std::string(S_CW2A(c.name)));
            EXPECT_EQ(c.want, RectOf(host, c.name));
            CPoint mid = c.want.CenterPoint();
            // The colour is polled because painting may reach the screen some time after the
            // layout is done. The centre is used, so a difference of a pixel at an edge is left to
            // the rectangle check above.
            EXPECT_TRUE(kittest::WaitForPixel(host.m_hWnd, mid.x, mid.y, c.colour))
                << std::hex << testhooks::ScreenPixel(host.m_hWnd, mid.x, mid.y);
        }
    }
}

TEST_F(KitLayout, RuntimePosAndScaleMessageMoveElements)
{
    ScaledHost sh(m_hosts, 100);
    SHostWnd& host = *sh.host;
    SWindow* box = host.FindChildByName(L"box_tl");
    ASSERT_NE(box, nullptr);
    // An @ marks a size instead of a position: the right edge is 100 + 30 = 130 and the bottom is
    // 150 + 10 = 160.
    box->SetAttribute(L"pos", L"100,150,@30,@10");
    EXPECT_EQ(CRect(100, 150, 130, 160), box->GetWindowRect());
    EXPECT_TRUE(kittest::WaitForPixel(host.m_hWnd, 115, 155, RGB(255, 0, 0)));
    box->SetAttribute(L"size", L"20,20");
    // A | measures from the centre of the parent. In the 400 by 300 client area that gives a left
    // edge of 200 + 0 and a top of 150 - 10 = 140. With just two values in pos, the width and
    // height come from the size attribute set before it.
    box->SetAttribute(L"pos", L"|0,|-10");
    EXPECT_EQ(CRect(200, 140, 220, 160), box->GetWindowRect());
    box->SetAttribute(L"pos", L"not a position");  // logged, the old one stays
    EXPECT_EQ(CRect(200, 140, 220, 160), box->GetWindowRect());

    // a scale change reaches every element and lays the tree out again
    host.SetScale(200);
    // Being a child of the same host, row_a must move although nothing was set on it directly. Its
    // 10,40 to 40,60 at scale 100 becomes 20,80 to 80,120.
    EXPECT_EQ(CRect(Dp(10, 200), Dp(40, 200), Dp(40, 200), Dp(60, 200)), RectOf(host, L"row_a"));
}

TEST_F(KitLayout, TreeDumpNamesClassesStatesAndResources)
{
    ScaledHost sh(m_hosts, 100);
    SHostWnd& host = *sh.host;
    EXPECT_EQ(L"KitMain", host.GetLayoutTitle());
    wchar_t title[64] = {};
    GetWindowTextW(host.m_hWnd, title, 64);
    EXPECT_STREQ(L"KitMain", title);
    wchar_t cls[64] = {};
    GetClassNameW(host.m_hWnd, cls, 64);
    EXPECT_STREQ(L"SOUIHOST", cls);

    std::string json = testhooks::DumpTree(host);
    // Each part is searched for as plain text, so the order of the keys counts: name has to be
    // followed directly by class, with no space between them.
    for (const char* part : {"\"name\":\"txt\",\"class\":\"text\"", "\"name\":\"img\",\"class\":\"img\"",
                             "\"name\":\"btn_img\",\"class\":\"imgbtn\"", "\"name\":\"cbx\",\"class\":\"combobox\"",
                             "\"name\":\"tiles\",\"class\":\"tileview\"", "\"name\":\"gif\",\"class\":\"gifplayer\"",
                             "\"name\":\"ani\",\"class\":\"animateimg\"", "\"name\":\"prog\",\"class\":\"progress\"",
                             "\"name\":\"edit\",\"class\":\"richedit\"", "\"name\":\"included_box\"",
                             "\"text\":\"kit_hello\"", "\"skin\":\"skin_btn\""}) {
        EXPECT_NE(std::string::npos, json.find(part)) << part;
    }
    // An element of an unknown class must leave no trace in the tree, whereas a hidden one is
    // still dumped, with its rectangle.
    EXPECT_EQ(std::string::npos, json.find("unknown_element"));
    EXPECT_NE(std::string::npos, json.find("\"name\":\"hidden_box\",\"class\":\"window\",\"rect\""));
    EXPECT_FALSE(host.FindChildByName(L"hidden_box")->IsVisible(TRUE));
    EXPECT_TRUE(host.FindChildByName(L"disabled_box")->IsDisabled(TRUE));
    EXPECT_TRUE(host.FindChildByName(L"rad1")->IsChecked());
    EXPECT_EQ(ULONG_PTR(0x1234abcd), host.FindChildByName(L"data_box")->GetUserData());

    // screen rectangles in the dump
    CRect rc;
    host.GetWindowRect(&rc);
    char want[64];
    // The dump gives screen coordinates, so the host's own corner is added to the box's 10,10.
    // With the host shown at 10,10 the text ends in [20,20, and the last comma keeps 20 from
    // matching a longer number such as 200.
    snprintf(want, sizeof(want), "\"name\":\"box_tl\",\"class\":\"window\",\"rect\":[%ld,%ld,", rc.left + 10,
             rc.top + 10);
    EXPECT_NE(std::string::npos, json.find(want)) << json.substr(0, 400);
}

TEST_F(KitLayout, ClassCheckedLookupLogsMisses)
{
    // The host is created before the capture starts, so lines logged while its layout loads can't
    // disturb the exact count of two below.
    ScaledHost sh(m_hosts, 100);
    GLogTest::StartCapture();
    EXPECT_NE(nullptr, sh.host->FindChildByName2<SButton>(L"btn_ok"));
    EXPECT_NE(nullptr, sh.host->FindChildByName2<SButton>(L"btn_img"));  // an image button is a button
    EXPECT_EQ(nullptr, sh.host->FindChildByName2<SComboBox>(L"btn_ok"));
    EXPECT_EQ(nullptr, sh.host->FindChildByName2<SStatic>(L"no_such"));
    auto lines = GLogTest::TakeCaptured();
    GLogTest::StopCapture();
    // Four lookups give two lines: the hits are silent, and a miss logs one line whether the name
    // exists with another class or doesn't exist at all. Classes appear under their layout names,
    // so SStatic is reported as text.
    ASSERT_EQ(2u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find("no combobox named btn_ok")) << lines[0];
    EXPECT_NE(std::string::npos, lines[0].find("found class button")) << lines[0];
    EXPECT_NE(std::string::npos, lines[1].find("no text named no_such")) << lines[1];
}

TEST_F(KitLayout, BadInputIsLoggedAndLeavesAUsableProgram)
{
    App();
    GLogTest::StartCapture();
    struct {
        const wchar_t* layout;
        const char* logged;
    } cases[] = {
        {L"LAYOUT:XML_KITBAD", "bad XML"},
        {L"LAYOUT:XML_NO_SUCH", "resource missing"},
        {L"NOT_A_NAME", "not a resource name"},
    };
    // The three cases fail at different points: the resource is found but can't be parsed, the
    // name has the right form but nothing behind it, and the string isn't a resource name at all.
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(S_CW2A(c.layout)));
        auto host = m_hosts.Own(new SHostWnd(c.layout));
        // Create must succeed even though the layout failed to load. The host then has a root
        // without children.
        ASSERT_NE(nullptr, host->Create(nullptr, WS_POPUP, 0, 0, 0, 50, 50));
        EXPECT_EQ(0, host->GetRoot()->GetChildrenCount());
        // still a working host: children can be added at run time
        SWindow* w = host->GetRoot()->CreateChildren(L"<window name=\"late\" pos=\"0,0,@10,@10\"/>");
        ASSERT_NE(nullptr, w);
        EXPECT_EQ(CRect(0, 0, 10, 10), w->GetWindowRect());
        host->DestroyWindow();
        bool seen = false;
        // Other lines may be logged as well, so it is enough that one of them holds the expected
        // text.
        for (auto& l : GLogTest::TakeCaptured())
            seen |= l.find(c.logged) != std::string::npos;
        EXPECT_TRUE(seen) << c.logged;
    }
    // The capture is still running, so whatever is logged while the good layout loads also counts
    // for the check at the end.
    auto host = m_hosts.Own(new SHostWnd(L"LAYOUT:XML_KITMAIN"));
    host->Create(nullptr, WS_POPUP, 0, 0, 0, 0, 0);
    // The tag is never closed, so parsing fails. The next call passes well-formed XML with an
    // element that no class is registered for; both return null.
    EXPECT_EQ(nullptr, host->GetRoot()->CreateChildren(L"<window name=\"x\""));
    EXPECT_EQ(nullptr, host->GetRoot()->CreateChildren(L"<nothing_known/>"));
    EXPECT_EQ(nullptr, App().GetSkinPool().GetSkin(L"skin_bogus"));
    // Unlike skin_bogus, this skin has an object in the pool even though its picture is missing,
    // so elements can refer to it.
    ISkinObj* missing = App().GetSkinPool().GetSkin(L"skin_missing");
    ASSERT_NE(nullptr, missing);
    host->FindChildByName(L"box_tl")->SetAttribute(L"skin", L"skin_missing");
    host->FindChildByName(L"box_tl")->SetAttribute(L"skin", L"skin_not_defined");
    host->ShowWindow(SW_SHOWNOACTIVATE);
    UpdateWindow(host->m_hWnd);  // paints with the missing picture without harm
    host->DestroyWindow();
    std::string all;
    for (auto& l : GLogTest::TakeCaptured())
        all += l + "\n";
    GLogTest::StopCapture();
    for (const char* part :
         {"unknown element=nothing_known", "unknown element=bogus", "unknown skin=skin_not_defined"}) {
        EXPECT_NE(std::string::npos, all.find(part)) << part << "\n" << all;
    }
}

TEST_F(KitLayout, ObjectFactoryKeepsTheFirstRegistration)
{
    // Claims the name that the built-in SStatic already has, to show that a later registration
    // can't replace it.
    struct SMyText : SStatic {
        SOUI_CLASS_NAME(SMyText, L"text")
    };
    struct SFancy : SWindow {
        SOUI_CLASS_NAME(SFancy, L"fancy")
    };
    SObjectFactoryMgr& mgr = App().GetObjFactoryMgr();
    EXPECT_FALSE(mgr.RegisterWindowClass<SMyText>());
    // The refusal must not use up the name: the registration as a window class right after it has
    // to succeed.
    EXPECT_FALSE(mgr.RegisterSkinClass<SFancy>());  // not a skin
    EXPECT_TRUE(mgr.RegisterWindowClass<SFancy>());
    EXPECT_FALSE(mgr.RegisterWindowClass<SFancy>());
    // Looks behind the refused registration: the object made for "text" must still be of the
    // earlier class. The caller holds a reference to it and gives it back with Release.
    SObject* obj = mgr.CreateObject(L"text", Window);
    ASSERT_NE(nullptr, obj);
    EXPECT_EQ(nullptr, dynamic_cast<SMyText*>(obj));
    obj->Release();
    SWindow root;
    SWindow* f = root.CreateChildren(L"<fancy name=\"f\"/>");
    ASSERT_NE(nullptr, f);
    EXPECT_TRUE(f->IsClass(L"fancy"));
    // This root lives on the stack and has no host, so the test takes its children down itself
    // before the root goes out of scope.
    root.DestroyTree();
}

TEST_F(KitLayout, ElementNamedInTheNamedIdTableTakesItsId)
{
    // names no other test's layout uses: the table stays with the application
    const SNamedID table[] = {{L"named_probe_a", 70001}, {L"named_probe_b", 70002}};
    App().InitXmlNamedID(table, 2, TRUE);
    SWindow root;
    root.CreateChildren(L"<window name=\"named_probe_a\"/><window name=\"named_probe_b\" id=\"7\"/>"
                        L"<window id=\"8\" name=\"named_probe_a\"/><window name=\"named_probe_c\"/>");
    // Children are read in the order of the XML, so the comparison below also shows which element
    // got which id.
    std::vector<int> ids;
    for (int i = 0; i < root.GetChildrenCount(); ++i)
        ids.push_back(root.GetChild(i)->GetID());
    // the table's id; a layout's own id wins in either order; unknown names get none
    EXPECT_EQ((std::vector<int>{70001, 7, 8, 0}), ids);
    root.DestroyTree();
}

TEST_F(KitLayout, StringsAndColoursFromTheValueTables)
{
    SResProviderMgr& res = App().GetResProviderMgr();
    // A known reference is replaced by its text. Plain text and an unknown reference both come
    // back unchanged, so a missing string shows up as its own name.
    EXPECT_EQ(SStringW(L"kit_hello"), res.GetString(L"@string/kit_hello"));
    EXPECT_EQ(SStringW(L"plain text"), res.GetString(L"plain text"));
    EXPECT_EQ(SStringW(L"@string/absent"), res.GetString(L"@string/absent"));
    SStringW formatted;
    // The table's entry serves as the format string, so it has to keep one string placeholder for
    // the name.
    formatted.Format(res.GetString(L"@string/kit_title_format"), L"Ann");
    EXPECT_EQ(SStringW(L"kit_title_format Ann"), formatted);
    // Starts as black, so the blue found below can only have been written by GetColor.
    COLORREF c = 0;
    EXPECT_TRUE(res.GetColor(L"@color/kit_blue", c));
    EXPECT_EQ(RGB(0, 0, 255), c);
    EXPECT_FALSE(res.GetColor(L"@color/none", c));
}

// Named styles: "class" applies the attributes of the UI definition's style
// of that name, before the element's own ones (which win), also when set at
// run time; an unknown class is logged and changes nothing.
TEST_F(KitLayout, ClassAppliesTheNamedStyleOfTheUiDefinition)
{
    ScaledHost sh(m_hosts, 100);
    SHostWnd& host = *sh.host;
    // The three elements cover a style alone, a style written after the element's own text and
    // pos, and no style until one is set at run time.
    host.GetRoot()->CreateChildren(
        L"<window name=\"st_a\" class=\"kit_style_box\"/>"
        L"<window name=\"st_b\" text=\"own\" pos=\"60,200,@10,@10\" class=\"kit_style_box\"/>"
        L"<window name=\"st_c\" pos=\"100,200,@10,@10\"/>");
    SWindow* a = host.FindChildByName(L"st_a");
    SWindow* b = host.FindChildByName(L"st_b");
    SWindow* c = host.FindChildByName(L"st_c");
    ASSERT_TRUE(a && b && c);
    ASSERT_NE(nullptr, a->GetSkin());
    EXPECT_EQ(SStringW(L"skin_flat"), a->GetSkin()->GetName());
    EXPECT_EQ(CRect(10, 200, 50, 220), a->GetWindowRect());
    EXPECT_EQ(SStringW(L"styled"), a->GetWindowText());
    EXPECT_EQ(SStringW(L"kit_style_box"), a->GetAttribute(L"class"));
    // the element's own attributes override the style's, wherever they stand
    EXPECT_EQ(SStringW(L"own"), b->GetWindowText());
    EXPECT_EQ(CRect(60, 200, 70, 210), b->GetWindowRect());
    ASSERT_NE(nullptr, b->GetSkin());
    EXPECT_EQ(SStringW(L"skin_flat"), b->GetSkin()->GetName());

    // at run time: applied, laid out again and painted in the style's skin
    EXPECT_EQ(nullptr, c->GetSkin());
    // Set at run time, the class is simply the latest change, so the style's pos replaces the
    // element's own: c moves from 100,200 to 10,200. In st_b, where both stood in the XML, the
    // element's own pos won.
    c->SetAttribute(L"class", L"kit_style_box");
    EXPECT_EQ(CRect(10, 200, 50, 220), c->GetWindowRect());
    EXPECT_TRUE(kittest::WaitForPixel(host.m_hWnd, 30, 210, RGB(0x20, 0x20, 0x80)));
    c->SetAttribute(L"class", L"kit_style_other");
    ASSERT_NE(nullptr, c->GetSkin());
    EXPECT_EQ(SStringW(L"skin_flat_other"), c->GetSkin()->GetName());

    // The capture covers this one call, so the count of exactly one line also shows that the
    // failure isn't reported twice.
    GLogTest::StartCapture();
    c->SetAttribute(L"class", L"no_such_style");
    auto lines = GLogTest::TakeCaptured();
    GLogTest::StopCapture();
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find("unknown class=no_such_style name=st_c")) << lines[0];
    EXPECT_EQ(SStringW(L"skin_flat_other"), c->GetSkin()->GetName());
    EXPECT_EQ(CRect(10, 200, 50, 220), c->GetWindowRect());
}
