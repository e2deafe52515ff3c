// The page host window with its browser, against real pages on loopback
// (browser/tests/page_fixture_prep.py): the bridge both ways with the
// provider-only rule, navigation and load ends, titles, pop-up requests,
// developer tools, external protocols, downloads and a crashing renderer.
#include <shlobj.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "browser/browser_policy.h"
#include "browser/msg_loop_cef.h"
#include "browser/tests/browser_test_env.h"
#include "platform/glog/glog_test_hooks.h"

using namespace browsertest;

namespace {

const int g_subProcess = EndIfSubProcess();

bool HasLine(const std::vector<std::string>& lines, const std::string& text)
{
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// Quotes a text as a single-quoted script string.
std::wstring ScriptString(const std::wstring& text)
{
    std::wstring quoted = L"'";
    for (wchar_t c : text) {
        if (c == L'\\' || c == L'\'')
            quoted += L'\\';
        quoted += c;
    }
    return quoted + L"'";
}

}  // namespace

// What the provider's page sends reaches the owner exactly; calls from an
// iframe (of either origin) and from a page of another origin are refused in
// this process and logged.
TEST_F(CPageTest, BridgeCallsReachTheOwnerOnlyFromTheProvidersMainFrame)
{
    SSeen seen;
    CRecordingCefWnd* page = NewPage(seen);
    ASSERT_NE(nullptr, page);
    GLogTest::StartCapture();
    ASSERT_TRUE(LoadAndWait(*page, PageA("/bridge.html"), 3));
    std::vector<std::string> lines = GLogTest::TakeCaptured();

    ASSERT_EQ(2u, seen.calls.size());
    EXPECT_EQ(L"openPages", seen.calls[0].name);
    EXPECT_EQ(L"{\"pages\":[]}", seen.calls[0].arg);
    EXPECT_EQ(L"openLive", seen.calls[1].name);  // the number 5: no string, so ""
    EXPECT_EQ(L"", seen.calls[1].arg);
    for (const SSeen::Call& call : seen.calls)
        EXPECT_EQ(page->m_hWnd, call.host);
    // the calls came from a renderer of another process unless told otherwise
    cef::test::BrowserInfo info;
    ASSERT_TRUE(BrowserInfoOf(*page, info));
    const char* single = getenv("VANE_CEF_SINGLE_PROCESS");
    EXPECT_EQ(single && strcmp(single, "1") == 0, info.rendererProcessId == 0);
    // a misspelt name is not bound: the page catches its ReferenceError
    EXPECT_TRUE(seen.SawTitle(L"err:ReferenceError"));
    const std::string b = vanetest::FixtureValue("PAGE_B"), a = vanetest::FixtureValue("PAGE_A");
    EXPECT_TRUE(HasLine(lines, "bridge call refused, name=openHomePage frame=sub origin=" + b)) << b;
    EXPECT_TRUE(HasLine(lines, "bridge call refused, name=openHomePage frame=sub origin=" + a)) << a;

    // the same page from another origin: nothing reaches the owner
    seen.calls.clear();
    ASSERT_TRUE(LoadAndWait(*page, PageB("/bridge.html"), 3));
    lines = GLogTest::TakeCaptured();
    GLogTest::StopCapture();
    EXPECT_TRUE(seen.calls.empty());
    EXPECT_TRUE(HasLine(lines, "bridge call refused, name=openPages frame=main origin=" + b));
}

namespace {

// `text` percent-encoded for a query value.
std::string Escaped(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        char hex[4];
        if (isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            snprintf(hex, sizeof(hex), "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

// Ports of the fixture's servers that saw a request for exactly `path`.
std::vector<int> PortsThatServed(const std::string& path)
{
    std::vector<int> ports;
    const std::string log = vanetest::ReadFileBytes(vanetest::FixtureFile("requests.log"));
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find('\n', start);
        if (end == std::string::npos)
            end = log.size();
        std::vector<std::string> fields;
        for (size_t at = start; at <= end;) {
            size_t tab = log.find('\t', at);
            if (tab == std::string::npos || tab > end)
                tab = end;
            fields.push_back(log.substr(at, tab - at));
            at = tab + 1;
        }
        if (fields.size() > 3 && fields[0] == "REQ" && fields[3] == path)
            ports.push_back(atoi(fields[1].c_str()));
        start = end + 1;
    }
    return ports;
}

int PortOfOrigin(const std::string& origin)
{
    const size_t colon = origin.rfind(':');
    return colon == std::string::npos || origin.compare(0, 7, "http://") != 0 ? 80 : atoi(origin.c_str() + colon + 1);
}

}  // namespace

// Addresses that a simple reading and the fetch could take for two different
// servers, opened by a foreign page in the same view (as a pop-up is). Each is
// refused before any request, or fetched from exactly the server of the origin
// the bridge check answers; only pages of the provider's own server reach the
// owner.
TEST_F(CPageTest, LookAlikeAddressesAreRefusedOrFetchedFromTheOriginTheCheckAnswers)
{
    const std::string a = vanetest::FixtureValue("PAGE_A").substr(7), b = vanetest::FixtureValue("PAGE_B").substr(7);
    const int portA = atoi(a.c_str() + a.find(':') + 1), portB = atoi(b.c_str() + b.find(':') + 1);
    const std::string pa = std::to_string(portA), pb = std::to_string(portB);
    // A name the resolver may or may not take (a trailing dot, an IPv6
    // literal) is either refused or served by that server.
    enum Outcome { kRefused, kServedByA, kServedByB, kRefusedOrServedByA, kRefusedOrServedByB };
    struct Row {
        std::string url;  // the row's number follows
        Outcome outcome;
        bool reachesOwner;
    } rows[] = {
        {"http://" + a + "\\@" + b + "/lookalike.html?r=", kRefused, false},  // backslash before "@"
        {"http://" + a + "@" + b + "/lookalike.html?r=", kRefused, false},  // "@" after a user part
        {"http://user:p%40ss@" + a + "/lookalike.html?r=", kRefused, false},  // user information
        {"http://" + a + "%40" + b + "/lookalike.html?r=", kRefused, false},  // percent-encoded "@"
        {"http://" + a + "%2F@" + b + "/lookalike.html?r=", kRefused, false},  // percent-encoded "/"
        {"http://" + a + "%2F" + b + "/lookalike.html?r=", kRefused, false},
        {"http:\\\\" + a + "/lookalike.html?r=", kRefused, false},
        {"http://" + a + ":" + pb + "/lookalike.html?r=", kRefused, false},
        {"http://127.0.0.1.:" + pb + "/lookalike.html?r=", kRefusedOrServedByB, false},  // trailing dot
        {"http://127.0.0.1.:" + pa + "/lookalike.html?r=", kRefusedOrServedByA, true},
        {"HTTP://127.0.0.1:" + pb + "/lookalike.html?r=", kServedByB, false},  // upper case
        {"HTTP://127.0.0.1:" + pa + "/lookalike.html?r=", kServedByA, true},
        {"http://127.0.0.1:0" + pa + "/lookalike.html?r=", kServedByA, true},  // port written with a zero
        {"http://0x7f.0.0.1:" + pa + "/lookalike.html?r=", kServedByA, true},  // the address in hexadecimal
        {"http://localhost:" + pa + "/lookalike.html?r=", kServedByA, false},  // another name, another origin
        // IPv6 literals: the fixture listens on IPv4 only, so these reach a
        // server only where the system maps them; never the provider's origin
        {"http://[::1]:" + pa + "/lookalike.html?r=", kRefusedOrServedByA, false},
        {"http://[::ffff:127.0.0.1]:" + pb + "/lookalike.html?r=", kRefusedOrServedByB, false},
        {"http://[::ffff:127.0.0.1]:" + pa + "/lookalike.html?r=", kRefusedOrServedByA, false},
    };
    SSeen seen;
    CRecordingCefWnd* page = NewPage(seen);
    ASSERT_NE(nullptr, page);
    GLogTest::StartCapture();
    int number = 0;
    for (const Row& row : rows) {
        ++number;
        const std::string url = row.url + std::to_string(number);
        SCOPED_TRACE(url);
        const std::string path = "/lookalike.html?r=" + std::to_string(number);
        seen.calls.clear();
        page->loadEnds.clear();
        GLogTest::TakeCaptured();
        std::vector<std::string> lines;
        page->LoadUrl(PageB(("/open_to?to=" + Escaped(url)).c_str()).c_str());
        // The opener's load end, then the opened page's or its load error.
        // When the opened page reaches the renderer before the opener's end
        // reaches this process, the opener has been replaced and its end is
        // dropped: the opened page's own end is then the only one.
        ASSERT_TRUE(Wait([&] {
            for (const std::string& line : GLogTest::TakeCaptured())
                lines.push_back(line);
            const bool openerDropped = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
                return line.find("CefBrowser: report of an old page dropped") != std::string::npos &&
                    line.find("kind=done") != std::string::npos;
            });
            return page->loadEnds.size() >= 2 ||
                (page->loadEnds.size() == 1 && (HasLine(lines, "CefBrowser: load failed") || openerDropped));
        })) << "load ends: "
            << page->loadEnds.size() << ", served by " << PortsThatServed(path).size()
            << " server(s), bridge calls: " << seen.calls.size() << ", log:\n"
            << [&] {
                   std::string all;
                   for (const std::string& line : lines)
                       all += line + "\n";
                   return all;
               }();
        const std::vector<int> served = PortsThatServed(path);
        if (row.outcome == kRefused ||
            ((row.outcome == kRefusedOrServedByA || row.outcome == kRefusedOrServedByB) && served.empty())) {
            EXPECT_TRUE(served.empty());
            EXPECT_TRUE(seen.calls.empty());
            continue;
        }
        ASSERT_EQ(1u, served.size());
        EXPECT_EQ(row.outcome == kServedByA || row.outcome == kRefusedOrServedByA ? portA : portB, served[0]);
        // the origin the check answered for the page is the server's
        std::string origin;
        if (row.reachesOwner) {
            ASSERT_EQ(1u, seen.calls.size());
            origin = TAVIX::OriginOfUrl(WideToUtf8(seen.calls[0].arg.c_str()));
            EXPECT_EQ(vanetest::FixtureValue("PAGE_A"), origin);
        } else {
            EXPECT_TRUE(seen.calls.empty());
            const std::string mark = "bridge call refused, name=openLive frame=main origin=";
            for (const std::string& line : lines)
                if (line.find(mark) != std::string::npos)
                    origin = line.substr(line.find(mark) + mark.size());
            ASSERT_FALSE(origin.empty());
        }
        EXPECT_EQ(served[0], PortOfOrigin(origin)) << origin;
    }
    GLogTest::StopCapture();
}

// A page function's text reaches the owner whole, zero characters included;
// one larger than the renderer link's bound is refused and logged, whether the
// renderer is a thread of this process or a process of its own.
TEST_F(CPageTest, BridgeTextsKeepZeroCharactersAndOverLongOnesAreRefused)
{
    SSeen seen;
    CRecordingCefWnd* page = NewPage(seen);
    ASSERT_NE(nullptr, page);
    ASSERT_TRUE(LoadAndWait(*page, PageA("/nul.html")));
    ASSERT_EQ(1u, seen.calls.size());
    EXPECT_EQ(std::wstring(L"a\0b\0", 4), seen.calls[0].arg);

    seen.calls.clear();
    GLogTest::StartCapture();
    ASSERT_TRUE(LoadAndWait(*page, PageA("/huge.html")));
    const std::vector<std::string> lines = GLogTest::TakeCaptured();
    GLogTest::StopCapture();
    ASSERT_EQ(1u, seen.calls.size());
    EXPECT_EQ(L"after", seen.calls[0].arg);
    EXPECT_TRUE(HasLine(lines, "larger than the link's bound, refused by the renderer, browser="));
    EXPECT_TRUE(HasLine(lines, "name=openLive, bytes="));
}

// A lesson page whose page-function call sits in a script file: the files run
// in document order with the page's inline scripts, once; a file that fails
// or is larger than the bound is left out, and the page goes on.
TEST_F(CPageTest, ScriptFilesRunInDocumentOrderAndReachTheBridge)
{
    SSeen seen;
    CRecordingCefWnd* page = NewPage(seen);
    ASSERT_NE(nullptr, page);
    GLogTest::StartCapture();
    ASSERT_TRUE(LoadAndWait(*page, PageA("/lesson_file.html")));
    const std::vector<std::string> lines = GLogTest::TakeCaptured();
    GLogTest::StopCapture();
    EXPECT_TRUE(seen.SawTitle(L"first second third"));
    ASSERT_EQ(1u, seen.calls.size());
    EXPECT_EQ(L"openLive", seen.calls[0].name);
    EXPECT_EQ(L"{\"lesson\":1}", seen.calls[0].arg);
    EXPECT_EQ(1, CountRequests("GET\t/lesson.js\t"));
    EXPECT_TRUE(HasLine(lines, "script not loaded, browser="));
    EXPECT_TRUE(HasLine(lines, "status=404"));
    EXPECT_TRUE(HasLine(lines, "status=200, error=" + std::to_string(int(ERR_FILE_TOO_BIG))));
}

// A call from an interval reaches the owner once; the cleared interval runs no more.
TEST_F(CPageTest, IntervalCallReachesTheBridgeOnceAndIsCleared)
{
    SSeen seen;
    CRecordingCefWnd* page = NewPage(seen);
    ASSERT_NE(nullptr, page);
    page->LoadUrl(PageA("/lesson_interval.html").c_str());
    ASSERT_TRUE(Wait([&] { return seen.SawTitle(L"ticks 3"); }));
    Settle();
    ASSERT_EQ(1u, seen.calls.size());
    EXPECT_EQ(L"openLive", seen.calls[0].name);
    EXPECT_EQ(L"{\"ticks\":3}", seen.calls[0].arg);
}

// A script file of a foreign origin runs in its iframe, and its call is refused
// there: the bridge answers the provider's main frame only.
TEST_F(CPageTest, AForeignScriptInAFrameCannotReachTheBridge)
{
    SSeen seen;
    CRecordingCefWnd* page = NewPage(seen);
    ASSERT_NE(nullptr, page);
    GLogTest::StartCapture();
    ASSERT_TRUE(LoadAndWait(*page, PageA("/frame_file.html"), 2));
    const std::vector<std::string> lines = GLogTest::TakeCaptured();
    GLogTest::StopCapture();
    EXPECT_TRUE(seen.calls.empty());
    EXPECT_TRUE(
        HasLine(lines, "bridge call refused, name=openLive frame=sub origin=" + vanetest::FixtureValue("PAGE_B")));
}

TEST_F(CPageTest, BridgeEventIsHandledOnlyWhenASubscriberSaysSo)
{
    SSeen seen;
    CRecordingCefWnd* page = NewPage(seen);
    ASSERT_NE(nullptr, page);
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("openLive");
    message->GetArgumentList()->SetString(0, "{}");
    seen.answerHandled = false;
    EXPECT_FALSE(page->OnBrowserMessage(nullptr, PID_RENDERER, message));
    seen.answerHandled = true;
    EXPECT_TRUE(page->OnBrowserMessage(nullptr, PID_RENDERER, message));
    ASSERT_EQ(2u, seen.calls.size());
    EXPECT_EQ(L"{}", seen.calls[1].arg);
}

// Scripts the client runs reach the page intact, and the page's answers come
// back through the bridge intact: quotes, backslashes and non-ASCII text.
TEST_F(CPageTest, ScriptsToThePageAndAnswersBackKeepTheirText)
{
    SSeen seen;
    CRecordingCefWnd* page = NewPage(seen);
    ASSERT_NE(nullptr, page);
    ASSERT_TRUE(LoadAndWait(*page, PageA("/roundtrip.html")));

    const std::wstring command = L"{\"msg\":\"ClientHideCurrentWebPage\", \"data\":{}}";
    page->ExecuteJavaScript((L"ListenClientCmd(" + ScriptString(command) + L")").c_str());
    ASSERT_TRUE(Wait([&] { return seen.calls.size() >= 1; }));
    EXPECT_TRUE(seen.SawTitle(L"ClientHideCurrentWebPage"));
    EXPECT_EQ(L"openLive", seen.calls[0].name);
    EXPECT_EQ(command, seen.calls[0].arg);

    const std::wstring result =
        L"{\"name\":\"it's \\\"quoted\\\" \\\\ C:\\\\path\",\"zh\":\"\x4e2d\x6587\",\"state\":2,\"e\":\"\x00e9\"}";
    page->ExecuteJavaScript((L"window.install_callback(" + ScriptString(result) + L");").c_str());
    ASSERT_TRUE(Wait([&] { return seen.calls.size() >= 2; }));
    EXPECT_EQ(L"installplugin", seen.calls[1].name);
    EXPECT_EQ(result, seen.calls[1].arg);

    // an empty script runs nothing
    page->ExecuteJavaScript(L"");
    Settle();
    EXPECT_EQ(2u, seen.calls.size());
}

// A window.open of the page, with or without features, and a link to a new
// window load in the same view: no second browser.
TEST_F(CPageTest, NewWindowRequestsLoadInTheSameView)
{
    for (const char* opener : {"/open.html", "/open_features.html", "/blank.html"}) {
        SCOPED_TRACE(opener);
        SSeen seen;
        CRecordingCefWnd* page = NewPage(seen);
        ASSERT_NE(nullptr, page);
        const size_t browsers = cef::test::GetBrowsers().size();
        if (strcmp(opener, "/blank.html") == 0) {
            ASSERT_TRUE(LoadAndWait(*page, PageA(opener)));
            ASSERT_TRUE(cef::test::ClickBlankLink(page->GetBrowser()->GetCefBrowser()->GetIdentifier(), 0));
        } else {
            page->LoadUrl(PageA(opener).c_str());
        }
        ASSERT_TRUE(Wait([&] { return seen.SawTitle(L"target"); }));
        EXPECT_EQ(browsers, cef::test::GetBrowsers().size());
        EXPECT_EQ(0, cef::test::PopupBrowsersCreated());
        cef::test::BrowserInfo info;
        ASSERT_TRUE(BrowserInfoOf(*page, info));
        EXPECT_EQ(PageA("/target.html"), info.url);
    }
}

TEST_F(CPageTest, EveryFrameReportsItsLoadEndWithItsStatus)
{
    SSeen seen;
    CRecordingCefWnd* page = NewPage(seen);
    ASSERT_NE(nullptr, page);
    ASSERT_TRUE(LoadAndWait(*page, PageA("/frames.html"), 3));
    Settle();
    EXPECT_EQ(std::vector<int>({200, 200, 200}), page->loadEnds);
    ASSERT_TRUE(LoadAndWait(*page, PageA("/status/404")));
    EXPECT_EQ(std::vector<int>({404}), page->loadEnds);
}

TEST_F(CPageTest, TitlesFollowThePageInOrder)
{
    SSeen seen;
    CRecordingCefWnd* page = NewPage(seen);
    ASSERT_NE(nullptr, page);
    page->LoadUrl(PageA("/titles.html").c_str());
    ASSERT_TRUE(Wait([&] { return seen.SawTitle(L"third"); }));
    std::vector<std::wstring> order;
    for (const std::wstring& t : seen.titles)
        if (t == L"first" || t == L"second" || t == L"third")
            order.push_back(t);
    EXPECT_EQ(std::vector<std::wstring>({L"first", L"second", L"third"}), order);

    // a title message that the browser did not send is dropped unread
    const size_t before = seen.titles.size();
    PostMessageW(page->m_hWnd, UM_CEF_TITLE_CHANGE, 0, LPARAM(0x10));
    SendMessageW(page->m_hWnd, UM_CEF_TITLE_CHANGE, 0, LPARAM(0x20));
    Settle();
    EXPECT_EQ(before, seen.titles.size());
}

// The address given at layout time loads once, when the window is made;
// LoadUrl("") loads the stored address again.
TEST_F(CPageTest, LayoutAddressLoadsOnceAndAnEmptyLoadReloads)
{
    const std::wstring url = PageA("/empty.html?layout");
    m_frame->GetRoot()->CreateChildren(
        (L"<realwnd name=\"page\" wndclass=\"cefWebPage\" pos=\"0,0,-0,-0\" url=\"" + url + L"\"/>").c_str());
    auto* element = dynamic_cast<SOUI::SRealWnd*>(m_frame->FindChildByName(L"page"));
    ASSERT_NE(nullptr, element);
    auto* page = static_cast<TAVIX::CefWnd*>(element->GetData());
    ASSERT_NE(nullptr, page);
    EXPECT_EQ(SOUI::SStringW(url.c_str()), page->GetUrl());
    EXPECT_EQ(0, page->GetLoadState());
    SSeen seen;
    seen.Watch(*page);
    ASSERT_TRUE(Wait([&] { return seen.SawTitle(L"empty"); }));
    Settle();
    EXPECT_EQ(1, CountRequests("/empty.html?layout"));

    page->LoadUrl(L"");
    EXPECT_EQ(1, page->GetLoadState());
    ASSERT_TRUE(Wait([&] { return CountRequests("/empty.html?layout") == 2; }));
    EXPECT_EQ(1, int(SendMessageW(page->m_hWnd, UM_CEF_NOOP, 0, 0)));

    // at run time the attribute (any case) loads at once
    EXPECT_EQ(1, int(page->SetAttribute(L"URL", PageA("/target.html").c_str(), FALSE)));
    EXPECT_TRUE(Wait([&] { return seen.SawTitle(L"target"); }));
}

TEST_F(CPageTest, DownloadProgressEventInMegabytes)
{
    SSeen seen;
    CRecordingCefWnd* page = NewPage(seen);
    ASSERT_NE(nullptr, page);
    page->OnDownloadUpdate(nullptr, 3, 42, 1048576.0f, 1, false);
    ASSERT_EQ(1u, seen.updates.size());
    const TAVIX::EventUpdateNotify& update = seen.updates[0];
    EXPECT_EQ(L"", std::wstring(update.path.c_str()));
    EXPECT_EQ(3, update.totalMB);
    EXPECT_EQ(42, update.percent);
    EXPECT_FLOAT_EQ(1.0f, update.speed);
    EXPECT_EQ(1, update.receivedMB);
    EXPECT_FALSE(update.complete);
    EXPECT_EQ(page, update.wnd);
}

TEST_F(CPageTest, PagesSeeTheUserAgent)
{
    SSeen seen;
    CRecordingCefWnd* page = NewPage(seen);
    ASSERT_NE(nullptr, page);
    // The first page's load end is waited for too: one that came late was
    // taken for the second load's, before the second address was fetched.
    ASSERT_TRUE(LoadAndWait(*page, PageA("/agent.html")));
    ASSERT_TRUE(Wait([&] { return seen.SawTitle(L"ua:VaneTest/1.0 (browser tests)"); }));
    ASSERT_TRUE(LoadAndWait(*page, PageA("/ua")));
    EXPECT_EQ(1, CountRequests("UA VaneTest/1.0 (browser tests)"));
}

TEST_F(CPageTest, F12OpensTheDeveloperToolsOnce)
{
    SSeen seen;
    CRecordingCefWnd* page = NewPage(seen);
    ASSERT_NE(nullptr, page);
    ASSERT_TRUE(LoadAndWait(*page, PageA("/empty.html")));
    cef::test::BrowserInfo info;
    SendMessageW(page->m_hWnd, WM_KEYDOWN, VK_F12, 0x00580001);
    ASSERT_TRUE(Wait([&] { return BrowserInfoOf(*page, info) && info.devToolsOpen; }));
    EXPECT_EQ(1, info.devToolsShown);
    wchar_t title[64] = {};
    GetWindowTextW(info.devToolsWindow, title, 64);
    EXPECT_STREQ(L"Tavix", title);
    SendMessageW(page->m_hWnd, WM_KEYDOWN, VK_F12, 0x00580001);
    SendMessageW(page->m_hWnd, WM_KEYUP, VK_F12, 0xC0580001);
    Settle();
    ASSERT_TRUE(BrowserInfoOf(*page, info));
    EXPECT_EQ(1, info.devToolsShown);
    if (IsWindow(info.devToolsWindow))
        DestroyWindow(info.devToolsWindow);
}

// Only the deployment's schemes reach the system (by default the client's own
// URL protocol); others are refused and logged.
TEST_F(CPageTest, ExternalProtocolsOnlyForAllowedSchemes)
{
    SSeen seen;
    CRecordingCefWnd* page = NewPage(seen);
    ASSERT_NE(nullptr, page);
    cef::test::ClearLog();
    GLogTest::StartCapture();
    page->LoadUrl(PageA("/protocol.html").c_str());
    ASSERT_TRUE(Wait([] { return HasLine(cef::test::GetLog(), "external protocol: razavoduze://open?lesson=1"); }));
    for (const char* refused : {"/mailto.html", "/other_protocol.html"}) {
        SCOPED_TRACE(refused);
        const std::string scheme = strcmp(refused, "/mailto.html") == 0 ? "mailto" : "tavixapp";
        page->LoadUrl(PageA(refused).c_str());
        ASSERT_TRUE(
            Wait([&] { return HasLine(GLogTest::TakeCaptured(), "external protocol refused, scheme=" + scheme); }));
    }
    GLogTest::StopCapture();
    Settle();
    EXPECT_FALSE(HasLine(cef::test::GetLog(), "external protocol: mailto:"));
    EXPECT_FALSE(HasLine(cef::test::GetLog(), "external protocol: tavixapp:"));
}

TEST_F(CPageTest, ACrashedRendererIsLogged)
{
    SSeen seen;
    CRecordingCefWnd* page = NewPage(seen);
    ASSERT_NE(nullptr, page);
    GLogTest::StartCapture();
    std::vector<std::string> lines;
    page->LoadUrl(PageA("/crash.html").c_str());
    ASSERT_TRUE(Wait([&] {
        for (const std::string& line : GLogTest::TakeCaptured())
            lines.push_back(line);
        return HasLine(lines, "Browser::OnRenderProcessTerminated, status:");
    }));
    GLogTest::StopCapture();
}

// A download is proposed in the Documents folder under its cleaned name and
// reports its progress; a cancelled one tells the owner once, from the report
// that says so (the item the browser kept is no longer valid by then).
TEST_F(CPageTest, DownloadsReportProgressAndTheirCancel)
{
    SSeen seen;
    CRecordingCefWnd* page = NewPage(seen);
    ASSERT_NE(nullptr, page);
    wchar_t documents[MAX_PATH] = {};
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents)));
    const std::wstring target = std::wstring(documents) + L"\\evilreport.txt";
    DeleteFileW(target.c_str());

    page->LoadUrl(PageA("/dl/report").c_str());
    ASSERT_TRUE(Wait([&] { return !seen.updates.empty() && seen.updates.back().complete; }));
    const TAVIX::EventUpdateNotify& last = seen.updates.back();
    EXPECT_EQ(target, std::wstring(last.path.c_str()));
    EXPECT_EQ(0, last.totalMB);  // under 1 MB
    EXPECT_EQ(100, last.percent);
    EXPECT_EQ(page->m_hWnd, last.hostHwnd);
    EXPECT_EQ(GetCurrentThreadId(), last.threadId);
    EXPECT_EQ("report body\n", vanetest::ReadFileBytes(target));
    EXPECT_EQ(0, seen.cancels);
    DeleteFileW(target.c_str());

    seen.updates.clear();
    page->LoadUrl(PageA("/slowdl").c_str());
    ASSERT_TRUE(Wait([&] { return !seen.updates.empty(); }));
    SendMessageW(page->m_hWnd, UM_CEF_DOWN_CANCEL, 0, 0);
    ASSERT_TRUE(Wait([&] { return seen.cancels == 1; }));
    Settle();
    EXPECT_EQ(1, seen.cancels);
    EXPECT_FALSE(seen.updates.back().complete);
    // a cancel with nothing running does nothing
    SendMessageW(page->m_hWnd, UM_CEF_DOWN_CANCEL, 0, 0);
    Settle();
    EXPECT_EQ(1, seen.cancels);
}

namespace {
HWND g_loopFrame = nullptr;
void CALLBACK EndLoopTimer(HWND, UINT, UINT_PTR, DWORD)
{
    if (IsWindow(g_loopFrame))
        DestroyWindow(g_loopFrame);
}
}  // namespace

// The programs' loop runs the framework's work only when idle; pages still
// load and report, because the framework's worker threads wake the loop.
TEST_F(CPageTest, TheProgramsIdleDrivenLoopRunsTheBrowser)
{
    SOUI::SAutoRefPtr<TAVIX::SMsgLoopFactory> factory;
    factory.Attach(new TAVIX::SMsgLoopFactory);
    App().SetMsgLoopFactory(factory);
    SSeen seen;
    CRecordingCefWnd* page = NewPage(seen);
    ASSERT_NE(nullptr, page);
    bool cefLoop = false;
    page->GetEventSet()->subscribeEvent(TAVIX::EventTitleChange::EventID, [&](SOUI::EventArgs* e) {
        if (static_cast<TAVIX::EventTitleChange*>(e)->title == L"empty") {
            cefLoop = dynamic_cast<TAVIX::SMsgLoopCef*>(App().GetMsgLoop()) != nullptr;
            m_frame->DestroyWindow();
        }
        return false;
    });
    g_loopFrame = m_frame->m_hWnd;
    const UINT_PTR guard = SetTimer(nullptr, 0, kPageWaitMs, EndLoopTimer);
    page->LoadUrl(PageA("/empty.html").c_str());
    App().Run(m_frame->m_hWnd);
    KillTimer(nullptr, guard);
    App().SetMsgLoopFactory(nullptr);
    EXPECT_TRUE(seen.SawTitle(L"empty"));
    EXPECT_TRUE(cefLoop);
}

// The folder is given as root + "/" + name: made with both kinds of separator.
TEST_F(CPageTest, TheCacheFolderIsMade)
{
    const std::wstring folder = GetCefCachePath(L"cache_test");
    EXPECT_NE(std::wstring::npos, folder.find(L"cache/cache_test"));
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY));
}
