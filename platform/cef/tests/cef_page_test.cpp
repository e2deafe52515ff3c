// Pages served on loopback, loaded by browsers whose renderer runs in this
// process (single-process mode): titles, load ends per frame, page scripts,
// timers, pop-ups, native functions, scripts from the client, downloads,
// painting, keys and the test view.
#include <winsock2.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <json/json.h>

#include "platform/cef/tests/cef_test_support.h"

using namespace cef_test_support;

namespace {

// Goes through CefString so that UTF-8 addresses can be compared with the wide texts the client
// records.
std::wstring Widen(const std::string& utf8) { return CefString(utf8).ToWString(); }

// A free loopback port (bound and released at once).
int FreePort()
{
    // The port field stays 0, which asks the system to pick a free port. Winsock must already be
    // started by the caller.
    SOCKET probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof(address);
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    // Overwrites the address with the one actually bound, which is how the chosen port number
    // becomes known.
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
    closesocket(probe);
    return ntohs(address.sin_port);
}

// The answer to a plain GET on a loopback port; empty when nothing listens.
std::string GetFromPort(int port, const char* path)
{
    // A refused connection skips the exchange, so the empty answer doubles as the sign that the
    // port is closed.
    SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
        const std::string request = std::string("GET ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        send(client, request.data(), static_cast<int>(request.size()), 0);
        char buffer[1024];
        int got;
        // The answer may come in pieces. The loop ends when recv gives 0 (closed by the server) or
        // a negative value (error), so the server has to close the connection for this to return.
        while ((got = recv(client, buffer, sizeof(buffer), 0)) > 0)
            answer.append(buffer, static_cast<size_t>(got));
    }
    closesocket(client);
    return answer;
}

// Whether the fixture's servers saw a request for `path` (query included).
bool RequestLogHas(const std::string& path)
{
    // The tabs on both sides make the match exact: a search for "/stall" does not match a logged
    // "/stall?page".
    return vanetest::ReadFileBytes(vanetest::FixtureFile("requests.log")).find("\t" + path + "\t") != std::string::npos;
}

class CefPageTest : public ::testing::Test {
protected:
    // One framework serves the whole suite. A test that shuts it down has to start it again before
    // it ends, or the tests after it have nothing to run on.
    static void SetUpTestSuite() { ASSERT_TRUE(StartFramework(true)); }
    static void TearDownTestSuite() { CefShutdown(); }

    // A new client for each test means its recorded titles, loads and messages start empty.
    void SetUp() override { m_client = new CRecordingClient(); }
    void TearDown() override
    {
        // Tests with several cases also call this themselves between cases, and gtest calls it
        // once more at the end, so it has to accept an already empty m_browser.
        if (m_browser)
            m_browser->GetHost()->CloseBrowser(true);
        m_browser = nullptr;
    }
    CefRefPtr<CefBrowser> Open(const std::string& url)
    {
        // Overwrites m_browser without closing the old browser; call TearDown first when opening a
        // second one. EXPECT is used because ASSERT cannot return from a function that has a
        // result.
        m_browser = MakeBrowser(m_client, url);
        EXPECT_TRUE(m_browser);
        return m_browser;
    }
    bool WaitTitle(const std::wstring& title)
    {
        // Polls the current m_client, so a title recorded before the call satisfies the wait at
        // once. Clear m_titles first when the same title is expected again.
        return vanetest::WaitUntil([&] { return HasTitle(*m_client, title); }, kWaitMs);
    }

    CefRefPtr<CRecordingClient> m_client;
    CefRefPtr<CefBrowser> m_browser;
};

TEST_F(CefPageTest, DocumentsReportTitleAndStatus)
{
    struct Case {
        std::string url;
        int status;
        std::wstring title;  // empty: the address stands for the title
    };
    std::vector<Case> cases = {
        {Url("/title.html"), 200, L"Hello & welcome"},
        {Url("/status/404"), 404, L""},
        {Url("/untitled.html"), 200, L""},
        {"data:text/html,%3Ctitle%3Edata%20page%3C/title%3E", 200, L"data page"},
        {"data:text/html;base64,PHRpdGxlPmI2NCAmIzIwMDEzOzwvdGl0bGU+", 200, L"b64 \u4e2d"},
        {"about:blank", 200, L""},
        // A redirect ends on the page it leads to.
        {Url("/redirect?to=/title.html"), 200, L"Hello & welcome"},
    };
    // The https case runs only when the fixture published a port for it.
    if (!vanetest::FixtureValue("HTTPS_PORT").empty())
        cases.push_back({Url("/title.html", "HTTPS_PORT", "https"), 200, L"Hello & welcome"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // The count of load ends has to start from zero for each case, since exactly one is
        // expected below.
        m_client = new CRecordingClient();
        Open(c.url);
        ASSERT_TRUE(WaitForLoads(*m_client, 1));
        // Waiting stops at the first load end; this check then rules out a second one recorded by
        // that time, such as one for the redirect itself.
        ASSERT_EQ(1u, m_client->m_loadEnds.size());
        EXPECT_TRUE(m_client->m_loadEnds[0].isMain);
        EXPECT_EQ(c.status, m_client->m_loadEnds[0].status);
        // For a page without a title the expected text is read from the main frame after the load,
        // so it is the final address.
        const std::wstring expected = c.title.empty() ? m_browser->GetMainFrame()->GetURL().ToWString() : c.title;
        EXPECT_TRUE(HasTitle(*m_client, expected));
        // Closes this case's browser before the next Open replaces the pointer.
        TearDown();
    }
}

TEST_F(CefPageTest, LoadFailuresAreReportedNotLoaded)
{
    struct Case {
        std::string url;
        int error;
    };
    std::vector<Case> cases = {
        {Url("/title.html?blocked"), ERR_BLOCKED_BY_CLIENT},  // the client's request handler says no
        {"http://127.0.0.1:1/nothing-listens", ERR_CONNECTION_REFUSED},
    };
    if (!vanetest::FixtureValue("HTTPS_PORT").empty()) {
        // An https page may not lead to plain http.
        cases.push_back({Url("/redirect?to=", "HTTPS_PORT", "https") + Url("/title.html"), ERR_UNSAFE_REDIRECT});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        m_client = new CRecordingClient();
        Open(c.url);
        // Waits for an error instead of a load end, because a failed load is expected to produce
        // no load end at all.
        ASSERT_TRUE(vanetest::WaitUntil([&] { return !m_client->m_loadErrors.empty(); }, kWaitMs));
        EXPECT_EQ(c.error, m_client->m_loadErrors[0]);
        EXPECT_TRUE(m_client->m_loadEnds.empty());
        // Each case needs its browser closed here, since Open would otherwise drop the reference
        // to a running one.
        TearDown();
    }
}

TEST_F(CefPageTest, PageScriptsSeeTheirGlobals)
{
    Open(Url("/globals.html"));
    ASSERT_TRUE(WaitTitle(L"title set globals"));
    // The page logs one line with its check result, its address and its user agent, so a single
    // match covers all three.
    EXPECT_TRUE(HasConsole(*m_client, "globals true|" + Url("/globals.html") + "|" + kUserAgent));
    EXPECT_TRUE(HasTitle(*m_client, L"globals"));  // the <title> first, then the script's

    // The same agent went out in the request: the server echoes it as the title.
    m_client->m_titles.clear();
    m_browser->GetMainFrame()->LoadURL(Url("/echo-ua"));
    EXPECT_TRUE(WaitTitle(Widen(kUserAgent)));
}

TEST_F(CefPageTest, TimersFireAfterTheLoadAndClearedOnesDoNot)
{
    Open(Url("/timer.html"));
    ASSERT_TRUE(WaitTitle(L"timer fired 2"));
    // There is no wait here: once the timer's title has arrived, the load end must already be
    // recorded, which proves the order.
    ASSERT_EQ(1u, m_client->m_loadEnds.size());
    // The first title was set before any timer ran, so it has to come ahead of the timer's title.
    EXPECT_EQ(L"before", m_client->m_titles.front());
    EXPECT_FALSE(HasTitle(*m_client, L"cleared timer ran"));
}

TEST_F(CefPageTest, TheMainFrameEndsFirstAndEachSubFrameWithItsOwnStatus)
{
    Open(Url("/frames.html"));
    // One load for the main page and one for each of its two iframes.
    ASSERT_TRUE(WaitForLoads(*m_client, 3));
    // Works on a copy, so that sorting does not reorder the client's own record.
    std::vector<LoadEnd> ends = m_client->m_loadEnds;
    ASSERT_EQ(3u, ends.size());
    EXPECT_TRUE(ends[0].isMain);
    EXPECT_EQ(200, ends[0].status);
    // the iframes load side by side: either may end first
    std::sort(ends.begin() + 1, ends.end(), [](const LoadEnd& x, const LoadEnd& y) { return x.status < y.status; });
    // After the sort by status the child with 200 is at index 1 and the 404 at index 2, whichever
    // ended first. Index 0 is left out of the sort, so the main frame's place is really tested.
    EXPECT_FALSE(ends[1].isMain);
    EXPECT_EQ(Widen(Url("/child.html")), ends[1].url);
    EXPECT_EQ(200, ends[1].status);
    EXPECT_FALSE(ends[2].isMain);
    EXPECT_EQ(Widen(Url("/status/404", "PORT2")), ends[2].url);
    EXPECT_EQ(404, ends[2].status);
    EXPECT_TRUE(HasConsole(*m_client, "child ran " + Url("/child.html")));
    // Looks at requests, not at load ends, so even an attempt to fetch the commented iframe would
    // be noticed.
    for (const std::wstring& request : m_client->m_requests)
        EXPECT_EQ(std::wstring::npos, request.find(L"commented")) << "an iframe inside a comment was loaded";
    // The main frame counts too: one plus two iframes.
    EXPECT_EQ(3u, m_browser->GetFrameCount());
}

// A page whose server sends its headers and then stalls holds nobody else:
// another browser's page loads meanwhile, and a page whose iframe stalls runs
// its own scripts and ends its main-frame load.
TEST_F(CefPageTest, AStalledPageOrFrameHoldsNobodyElse)
{
    // Kept in local variables, because Open and TearDown work on m_browser and would replace or
    // close the stalled browser.
    CefRefPtr<CRecordingClient> stalled = new CRecordingClient();
    CefRefPtr<CefBrowser> stalledBrowser = MakeBrowser(stalled, Url("/stall?page"));
    ASSERT_TRUE(stalledBrowser);
    // Goes on only when the server has logged the request, so the stall has really begun before
    // the other page is opened.
    ASSERT_TRUE(vanetest::WaitUntil([] { return RequestLogHas("/stall?page"); }, kWaitMs));

    // Far less than the stall lasts (the fixture holds it for a minute).
    const unsigned kQuickMs = 15000;
    Open(Url("/title.html"));
    EXPECT_TRUE(vanetest::WaitUntil([&] { return m_client->m_loadEnds.size() == 1; }, kQuickMs));
    // The next page gets its own client, so its load ends are counted from zero; TearDown closes
    // only the quick browser, not the stalled one.
    m_client = new CRecordingClient();
    TearDown();
    Open(Url("/stalled_frame.html"));
    EXPECT_TRUE(vanetest::WaitUntil([&] { return m_client->m_loadEnds.size() == 1; }, kQuickMs));
    EXPECT_TRUE(HasTitle(*m_client, L"own script ran"));
    // The EXPECT above does not stop the test, so this guards the index that follows.
    ASSERT_FALSE(m_client->m_loadEnds.empty());
    EXPECT_TRUE(m_client->m_loadEnds[0].isMain);
    // The first page is still waiting at this point, so the quick loads finished during the stall
    // and not after it.
    EXPECT_TRUE(stalled->m_loadEnds.empty());
    EXPECT_TRUE(stalledBrowser->IsLoading());
    // TearDown does not know this browser, so it is closed by hand.
    stalledBrowser->GetHost()->CloseBrowser(true);
}

TEST_F(CefPageTest, PopupRequestsReachTheClientAndAreNeverOpened)
{
    // The client refuses the first request and lets the second through, which is why the counter
    // below rises by one and not two.
    m_client->m_popupsCancelled = 1;
    // The counter belongs to the whole process and may already be above zero, so the test compares
    // against its value at the start.
    const int before = cef::test::PopupBrowsersCreated();
    const size_t browsersBefore = cef::test::GetBrowsers().size();
    // Removes lines of earlier tests, so a match below comes from this page.
    cef::test::ClearLog();
    Open(Url("/popup.html"));
    ASSERT_TRUE(vanetest::WaitUntil([&] { return m_client->m_popups.size() >= 2; }, kWaitMs));
    EXPECT_EQ(Widen(Url("/title.html")), m_client->m_popups[0].first);  // resolved against the page
    EXPECT_EQ(WOD_NEW_FOREGROUND_TAB, m_client->m_popups[0].second);
    EXPECT_EQ(Widen(Url("/untitled.html", "PORT2")), m_client->m_popups[1].first);
    EXPECT_EQ(WOD_NEW_POPUP, m_client->m_popups[1].second);  // window features given
    // The second one was let through: recorded, not opened.
    EXPECT_EQ(before + 1, cef::test::PopupBrowsersCreated());
    const std::vector<std::string> log = cef::test::GetLog();
    EXPECT_NE(log.end(), std::find(log.begin(), log.end(), "new window: " + Url("/untitled.html", "PORT2")));
    EXPECT_EQ(browsersBefore + 1, cef::test::GetBrowsers().size());  // this test's browser only

    // A link with target="_blank" asks the same way, as a new tab with a gesture.
    m_browser->GetMainFrame()->LoadURL(Url("/links.html"));
    // The client is the same as before: the first load end was the pop-up page, the second is the
    // page with links.
    ASSERT_TRUE(WaitForLoads(*m_client, 2));
    EXPECT_FALSE(cef::test::ClickBlankLink(m_browser->GetIdentifier(), 1));  // only one such link
    ASSERT_TRUE(cef::test::ClickBlankLink(m_browser->GetIdentifier(), 0));
    // No wait is needed: the request must have reached the client by the time ClickBlankLink
    // returns.
    ASSERT_EQ(3u, m_client->m_popups.size());
    EXPECT_EQ(Widen(Url("/title.html", "PORT2")), m_client->m_popups[2].first);
    EXPECT_EQ(WOD_NEW_FOREGROUND_TAB, m_client->m_popups[2].second);
}

TEST_F(CefPageTest, BoundFunctionsReachTheClientWithTheirFrame)
{
    Open(Url("/bridge.html"));
    // One message comes from the page and one from its iframe, in either order.
    ASSERT_TRUE(vanetest::WaitUntil([&] { return m_client->m_messages.size() >= 2; }, kWaitMs));
    ASSERT_TRUE(WaitForLoads(*m_client, 2));
    const Message* main = nullptr;
    const Message* child = nullptr;
    // Sorts the messages by sender. If both came from the same side, the other pointer stays null
    // and the next check stops the test. The pointers hold only while m_messages does not grow, so
    // the waits come first.
    for (const Message& message : m_client->m_messages)
        (message.fromMain ? main : child) = &message;
    ASSERT_TRUE(main && child);
    EXPECT_EQ(L"nativeCall", main->name);
    // Each argument is recorded with a letter for its type, so the test sees that an int stays an
    // int and a double stays a double, not just that the text matches.
    EXPECT_EQ((std::vector<std::string>{"s:a", "i:5", "b:true", "d:2.500000", "null"}), main->args);
    EXPECT_EQ(Widen(Url("/bridge.html")), main->frameUrl);
    EXPECT_EQ((std::vector<std::string>{"s:from child"}), child->args);
    EXPECT_EQ(Widen(Url("/bridge-child.html", "PORT2")), child->frameUrl);
    // The page writes these lines itself, so they show what the script received from its calls: a
    // return value and errors it could catch.
    EXPECT_TRUE(HasConsole(*m_client, "nativeCall returned 5"));
    EXPECT_TRUE(HasConsole(*m_client, "caught ReferenceError"));
    EXPECT_TRUE(HasConsole(*m_client, "thrown native refused"));
}

// Text from the client reaches the page intact, and comes back intact through
// a bound function: quotes, backslashes, non-ASCII and a character outside the BMP.
TEST_F(CefPageTest, ScriptsFromTheClientKeepTheirText)
{
    Open(Url("/title.html"));
    ASSERT_TRUE(WaitForLoads(*m_client, 1));
    const std::wstring text = L"it's \"quoted\" \\ back\\\\slash / \u00e9\u4e2d\U0001F600 end";
    std::wstring literal;
    // The text goes inside single quotes, so just backslashes and single quotes need escaping;
    // double quotes and non-ASCII characters pass as they are. One backslash becomes two.
    for (wchar_t c : text) {
        if (c == L'\\' || c == L'\'')
            literal += L'\\';
        literal += c;
    }
    // The second argument is the length as the page counts it, which would reveal lost or doubled
    // characters even if the text were changed back on its return.
    m_browser->GetMainFrame()->ExecuteJavaScript(L"nativeCall('" + literal + L"', '" + literal + L"'.length)",
                                                 m_browser->GetMainFrame()->GetURL(), 0);
    ASSERT_TRUE(vanetest::WaitUntil([&] { return !m_client->m_messages.empty(); }, kWaitMs));
    ASSERT_EQ(2u, m_client->m_messages[0].args.size());
    EXPECT_EQ("s:" + CefString(text).ToString(), m_client->m_messages[0].args[0]);
    EXPECT_EQ("i:" + std::to_string(text.size()), m_client->m_messages[0].args[1]);  // UTF-16 units, as in ES5

    // The other way: a process message to the renderer, which runs it in the page.
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("runInPage");
    // The argument list starts empty; writing index 0 grows it to one item.
    message->GetArgumentList()->SetString(0, L"nativeCall(document.title)");
    m_browser->GetMainFrame()->SendProcessMessage(PID_RENDERER, message);
    // The message from the first half is still recorded, so the new one is the second, at index 1.
    ASSERT_TRUE(vanetest::WaitUntil([&] { return m_client->m_messages.size() >= 2; }, kWaitMs));
    EXPECT_EQ((std::vector<std::string>{"s:Hello & welcome"}), m_client->m_messages[1].args);

    // A script error goes to the console, not to the client.
    m_browser->GetMainFrame()->ExecuteJavaScript("undefinedFunction()", "", 0);
    EXPECT_TRUE(vanetest::WaitUntil(
        [&] {
            // The line has to begin with the error text, so a line that merely mentions it further
            // on does not count.
            for (const std::string& line : m_client->m_console)
                if (line.find("Uncaught ReferenceError") == 0)
                    return true;
            return false;
        },
        kWaitMs));
}

TEST_F(CefPageTest, ScriptNavigationLoadsTheNewPage)
{
    Open(Url("/navigate.html"));
    ASSERT_TRUE(WaitTitle(L"Hello & welcome"));
    // The new title can arrive before its page has finished, so the test also waits for the second
    // load end and for the loading state to drop. The first load end belongs to the page that
    // navigated.
    ASSERT_TRUE(
        vanetest::WaitUntil([&] { return m_client->m_loadEnds.size() >= 2 && !m_browser->IsLoading(); }, kWaitMs));
    EXPECT_EQ(Widen(Url("/title.html")), m_browser->GetMainFrame()->GetURL().ToWString());
    EXPECT_FALSE(m_client->m_loadingStates.back());
}

// The client may allow an external protocol, but only a scheme on the
// allowlist is handed on, and even then it is only recorded.
TEST_F(CefPageTest, ExternalProtocolsOnlyFromTheAllowlistAndNeverLaunched)
{
    const std::string mailto = "mailto:someone@example.com";
    // An empty list refuses everything; the second list also has a blank after the comma, which
    // must not spoil the match.
    for (const char* allowlist : {"", "https, mailto"}) {
        SCOPED_TRACE(allowlist);
        // The allowlist is handed over at start, so each case needs a restart. The TearDown at the
        // end of the loop has already closed the previous browser by then.
        CefShutdown();
        ASSERT_TRUE(StartFramework(true, allowlist));
        m_client = new CRecordingClient();
        Open(Url("/external.html"));
        ASSERT_TRUE(vanetest::WaitUntil([&] { return !m_client->m_protocols.empty(); }, kWaitMs));
        // The client is asked in both cases; the allowlist decides afterwards.
        EXPECT_EQ(Widen(mailto), m_client->m_protocols[0]);
        // The second case expects no "refused" line, so the log of the first case must not survive
        // the restart.
        const std::vector<std::string> log = cef::test::GetLog();
        const bool handedOn = std::find(log.begin(), log.end(), "external protocol: " + mailto) != log.end();
        const bool refused = std::find(log.begin(), log.end(), "external protocol refused: " + mailto) != log.end();
        // The first character of an empty list is the terminating zero, so this compares "list
        // given" with "handed on".
        EXPECT_EQ(*allowlist != 0, handedOn);
        EXPECT_EQ(*allowlist == 0, refused);
        // The page that asked stays, and its load ends.
        ASSERT_TRUE(WaitForLoads(*m_client, 1));
        EXPECT_EQ(Widen(Url("/external.html")), m_browser->GetMainFrame()->GetURL().ToWString());
        // Exactly one start and one stop: the external link did not begin another load in this
        // view.
        EXPECT_EQ((std::vector<bool>{true, false}), m_client->m_loadingStates);
        EXPECT_FALSE(m_browser->IsLoading());
        TearDown();
    }
    // Puts back the default framework that the remaining tests share.
    CefShutdown();
    ASSERT_TRUE(StartFramework(true));
}

TEST_F(CefPageTest, DownloadCompletesUnderASafeNameWithProgress)
{
    const std::wstring target = vanetest::FixtureFile("saved.bin");
    m_client->m_downloadPath = target;
    Open(Url("/dl/report.bin"));
    // Accepts a cancelled download as an end too, so a failure shows up in the checks below
    // instead of as a timeout.
    ASSERT_TRUE(vanetest::WaitUntil(
        [&] {
            return !m_client->m_downloads.empty() && !m_client->m_downloads.back().fullPath.empty() &&
                (m_client->m_downloads.back().complete || m_client->m_downloads.back().canceled);
        },
        kWaitMs));
    ASSERT_EQ(1u, m_client->m_suggestedNames.size());
    EXPECT_EQ(L"evilname.bin", m_client->m_suggestedNames[0]);  // the server said "../..\evil:name.bin"
    const DownloadUpdate& last = m_client->m_downloads.back();
    EXPECT_TRUE(last.complete);
    EXPECT_FALSE(last.canceled);
    // The fixture gives values as text; the size is parsed as 64 bits to match the type of the
    // progress counters.
    const int64 bytes = std::stoll(vanetest::FixtureValue("DOWNLOAD_BYTES"));
    EXPECT_EQ(bytes, last.received);
    EXPECT_EQ(bytes, last.total);
    EXPECT_EQ(100, last.percent);
    EXPECT_EQ(target, last.fullPath);
    // Measures the file on disk as well, since the reported counters alone would not show missing
    // data.
    EXPECT_EQ(static_cast<size_t>(bytes), vanetest::ReadFileBytes(target).size());
    // The temporary file with the ".download" suffix must be gone once the download is complete.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((target + L".download").c_str()));
    // A snapshot is valid only during its callback.
    ASSERT_TRUE(m_client->m_keptItem);
    EXPECT_FALSE(m_client->m_keptItem->IsValid());
    // The download did complete, yet an item kept past its callback has to answer false.
    EXPECT_FALSE(m_client->m_keptItem->IsComplete());
    // A download is not a page: the view did not load anything.
    EXPECT_TRUE(m_client->m_loadEnds.empty());
}

TEST_F(CefPageTest, CancelledDownloadLeavesNoFile)
{
    const std::wstring target = vanetest::FixtureFile("slow.bin");
    m_client->m_downloadPath = target;
    Open(Url("/slow-download"));
    // Some bytes must have arrived before the cancel, so that it interrupts a running transfer and
    // not one still to begin.
    ASSERT_TRUE(vanetest::WaitUntil(
        [&] { return !m_client->m_downloads.empty() && m_client->m_downloads.back().received > 0; }, kWaitMs));
    EXPECT_FALSE(m_client->m_downloads.back().complete);
    // The full size is known while only a part has been received.
    EXPECT_EQ(10000000, m_client->m_downloads.back().total);
    m_client->m_downloadCallback->Cancel();
    // Cancel takes effect through a later update, so the test waits for that report before it
    // looks at the disk.
    ASSERT_TRUE(vanetest::WaitUntil([&] { return m_client->m_downloads.back().canceled; }, kWaitMs));
    EXPECT_FALSE(m_client->m_downloads.back().complete);
    // Neither the target nor its temporary file may be left behind.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(target.c_str()));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((target + L".download").c_str()));
}

TEST_F(CefPageTest, SaveDialogStandInFollowsItsPolicy)
{
    struct Case {
        const wchar_t* policy;
        const wchar_t* savedAs;  // null: cancelled
    };
    const std::wstring chosen = vanetest::FixtureFile("chosen.bin");
    // The policy is either a command word or a path; a path stands for the user choosing another
    // file than the proposed one.
    const Case cases[] = {{L"cancel", nullptr}, {chosen.c_str(), chosen.c_str()}};
    for (const Case& c : cases) {
        // The fresh client keeps the previous case's updates from ending the wait below too early.
        m_client = new CRecordingClient();
        m_client->m_downloadPath = vanetest::FixtureFile("proposed.bin");
        m_client->m_showDialog = true;
        cef::test::SetSaveDialogPolicy(c.policy);
        Open(Url("/dl/report.bin"));
        ASSERT_TRUE(vanetest::WaitUntil(
            [&] {
                return !m_client->m_downloads.empty() &&
                    (m_client->m_downloads.back().complete || m_client->m_downloads.back().canceled);
            },
            kWaitMs));
        EXPECT_EQ(c.savedAs != nullptr, m_client->m_downloads.back().complete);
        if (c.savedAs) {
            EXPECT_EQ(std::wstring(c.savedAs), m_client->m_downloads.back().fullPath);
        }
        // The proposed path must stay unused in both cases: the first saves nothing, the second
        // saves under the chosen name.
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(vanetest::FixtureFile("proposed.bin").c_str()));
        TearDown();
    }
    // The policy outlives this test, so it is set back for the ones that follow.
    cef::test::SetSaveDialogPolicy(L"accept");
}

TEST_F(CefPageTest, WindowlessBrowsersPaintTheViewSize)
{
    Open(Url("/title.html"));
    ASSERT_TRUE(WaitForLoads(*m_client, 1));
    ASSERT_TRUE(vanetest::WaitUntil([&] { return !m_client->m_paints.empty(); }, kWaitMs));
    // Takes a copy, because more paints are appended later and a reference into the list could
    // become invalid.
    const auto first = m_client->m_paints.back();
    EXPECT_EQ(PET_VIEW, first.type);
    EXPECT_EQ(64, first.width);
    EXPECT_EQ(32, first.height);

    // Changing the client's size has no effect by itself; WasResized makes the browser ask for the
    // view size again.
    m_client->m_viewW = 100;
    m_client->m_viewH = 50;
    m_browser->GetHost()->WasResized();
    // A paint in the old size may still arrive after the call, so the wait is for the new width
    // and not just for another paint.
    ASSERT_TRUE(vanetest::WaitUntil([&] { return m_client->m_paints.back().width == 100; }, kWaitMs));
    const auto resized = m_client->m_paints.back();
    EXPECT_EQ(100, resized.width);
    EXPECT_EQ(50, resized.height);
    EXPECT_GT(resized.firstPixel, first.firstPixel);  // the frame counter moved on

    // The paint is checked without a wait, so Invalidate has to deliver it before it returns.
    ASSERT_TRUE(cef::test::Invalidate(m_browser->GetIdentifier(), PET_POPUP));
    EXPECT_EQ(PET_POPUP, m_client->m_paints.back().type);
}

TEST_F(CefPageTest, KeysReachTheKeyboardHandlerAndAreLogged)
{
    Open(Url("/title.html"));
    CefKeyEvent event;
    event.type = KEYEVENT_RAWKEYDOWN;
    event.windows_key_code = VK_F12;
    // In the log below this appears in decimal: 0x58 is 88, and 88 * 65536 + 1 = 5767169.
    event.native_key_code = 0x00580001;
    event.modifiers = EVENTFLAG_SHIFT_DOWN;
    m_browser->GetHost()->SendKeyEvent(event);
    CefMouseEvent mouse;
    mouse.x = 5;
    // The negative coordinate checks that the sign survives into the log.
    mouse.y = -2;
    m_browser->GetHost()->SendMouseWheelEvent(mouse, 120, 0);
    m_browser->GetHost()->SendMouseMoveEvent(mouse, true);
    // Just the key has to reach the client's handler; the mouse events are checked through the
    // input log.
    EXPECT_TRUE(vanetest::WaitUntil([&] { return !m_client->m_keys.empty(); }, kWaitMs));
    EXPECT_EQ(VK_F12, m_client->m_keys[0]);
    cef::test::BrowserInfo info;
    ASSERT_TRUE(cef::test::GetBrowserInfo(m_browser->GetIdentifier(), info));
    // The log keeps the order of sending. Shift shows as modifiers=2 and F12 as code=123.
    EXPECT_EQ((std::vector<std::string>{"key type=0 modifiers=2 code=123 native=5767169 system=0",
                                        "wheel x=5 y=-2 modifiers=0 dx=120 dy=0", "move x=5 y=-2 modifiers=0 leave=1"}),
              info.inputLog);
}

TEST_F(CefPageTest, WindowedBrowserIsARealChildWindow)
{
    // Uses the built-in STATIC class, so the test need not register a window class of its own.
    HWND parent = CreateWindowExW(0, L"STATIC", L"cef test host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300,
                                  nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(parent);
    CefWindowInfo info;
    info.SetAsChild(parent, RECT{0, 0, 300, 200});
    // Created directly with window info, because Open makes the windowless kind.
    m_browser = CefBrowserHost::CreateBrowserSync(info, m_client.get(), Url("/title.html"), CefBrowserSettings(),
                                                  nullptr, nullptr);
    ASSERT_TRUE(m_browser);
    HWND child = m_browser->GetHost()->GetWindowHandle();
    ASSERT_TRUE(IsWindow(child));
    EXPECT_EQ(parent, GetParent(child));
    wchar_t className[64] = {0};
    GetClassNameW(child, className, 64);
    EXPECT_STREQ(L"CefLayerBrowser", className);
    ASSERT_TRUE(WaitForLoads(*m_client, 1));
    // A real key press in the window travels the same way as SendKeyEvent.
    SendMessageW(child, WM_KEYDOWN, VK_F5, 0x003f0001);
    EXPECT_TRUE(vanetest::WaitUntil([&] { return !m_client->m_keys.empty(); }, kWaitMs));
    EXPECT_EQ(VK_F5, m_client->m_keys[0]);

    m_browser->GetHost()->CloseBrowser(true);
    m_browser = nullptr;
    // Checked without pumping messages, so CloseBrowser must have destroyed the child already. The
    // parent goes last, since destroying it would take the child along and hide a failure.
    EXPECT_FALSE(IsWindow(child));
    DestroyWindow(parent);
}

TEST_F(CefPageTest, DeveloperToolsOpenOnceUntilClosed)
{
    Open("about:blank");
    CefWindowInfo info;
    info.SetAsPopup(nullptr, "Tavix");
    m_browser->GetHost()->ShowDevTools(info, nullptr, CefBrowserSettings(), CefPoint());
    m_browser->GetHost()->ShowDevTools(info, nullptr, CefBrowserSettings(), CefPoint());
    EXPECT_TRUE(m_browser->GetHost()->HasDevTools());
    cef::test::BrowserInfo browserInfo;
    ASSERT_TRUE(cef::test::GetBrowserInfo(m_browser->GetIdentifier(), browserInfo));
    // Two calls but one window: the second call must find the tools already open.
    EXPECT_EQ(1, browserInfo.devToolsShown);
    wchar_t title[32] = {0};
    // The name passed to SetAsPopup has to end up as the title of the tools window.
    GetWindowTextW(browserInfo.devToolsWindow, title, 32);
    EXPECT_STREQ(L"Tavix", title);
    m_browser->GetHost()->CloseDevTools();
    EXPECT_FALSE(m_browser->GetHost()->HasDevTools());
}

// Worker results wake a loop that waits for messages: a loop that runs the
// framework's work only when idle still finishes a load.
TEST_F(CefPageTest, AnIdleOnlyLoopStillProgresses)
{
    Open(Url("/title.html"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    // The deadline ends the loop when no load end comes, so a failure is reported instead of
    // hanging the run.
    while (m_client->m_loadEnds.empty() && std::chrono::steady_clock::now() < deadline) {
        MSG msg;
        // Messages go first, and "continue" goes back for the next one, so the framework's work is
        // reached only with an empty queue.
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            continue;
        }
        CefDoMessageLoopWork();
        // Sleeps until a message arrives or 5 seconds pass. Without a wake-up from the workers,
        // each step of the load could cost a full 5 seconds and the deadline would soon be used
        // up.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5000, QS_ALLINPUT);
    }
    EXPECT_EQ(1u, m_client->m_loadEnds.size());
}

TEST_F(CefPageTest, RendererEndsAreReportedAndTheNextLoadRecovers)
{
    Open(Url("/title.html"));
    ASSERT_TRUE(WaitForLoads(*m_client, 1));
    ASSERT_TRUE(cef::test::KillRenderer(m_browser->GetIdentifier()));
    ASSERT_TRUE(vanetest::WaitUntil([&] { return !m_client->m_terminations.empty(); }, kWaitMs));
    EXPECT_EQ(TS_PROCESS_WAS_KILLED, m_client->m_terminations[0]);

    // This load also needs a working renderer after the kill, so the test covers recovery from a
    // kill here and from a crash below.
    m_browser->GetMainFrame()->LoadURL(Url("/crash.html"));
    ASSERT_TRUE(vanetest::WaitUntil([&] { return m_client->m_terminations.size() >= 2; }, kWaitMs));
    EXPECT_EQ(TS_PROCESS_CRASHED, m_client->m_terminations[1]);

    // The same title was recorded by the first load and would satisfy the wait at once.
    m_client->m_titles.clear();
    m_browser->GetMainFrame()->LoadURL(Url("/title.html"));
    EXPECT_TRUE(WaitTitle(L"Hello & welcome"));
}

TEST_F(CefPageTest, RequestContextKeepsPreferencesSetOnTheUiThread)
{
    CefRefPtr<CefValue> value = CefValue::Create();
    // Set as an int, it is read back below as the text "1".
    value->SetInt(1);
    CefString error;
    EXPECT_TRUE(CefRequestContext::GetGlobalContext()->SetPreference("profile.default_content_setting_values.plugins",
                                                                     value, error));
    EXPECT_EQ("1", cef::test::GetPreferences()["profile.default_content_setting_values.plugins"]);
    // Starts as true, so the check fails if the thread does not store a refusal.
    bool offThread = true;
    // The join comes before the result is read, so the two threads do not touch offThread at the
    // same time.
    std::thread([&] {
        CefString threadError;
        offThread = CefRequestContext::GetGlobalContext()->SetPreference("other", value, threadError);
    }).join();
    EXPECT_FALSE(offThread);
    // A refused call must leave no entry behind, not even an empty one.
    EXPECT_EQ(0u, cef::test::GetPreferences().count("other"));
}

TEST_F(CefPageTest, TestViewDumpsSettingsSwitchesAndBrowsers)
{
    Open(Url("/title.html"));
    ASSERT_TRUE(WaitForLoads(*m_client, 1));
    // One name has dashes and the other has none, so the view must show the texts as they were
    // added, without making them uniform.
    EXPECT_EQ((std::vector<std::string>{"enable-webgl", "--force-device-scale-factor=1.000000"}),
              cef::test::GetSwitchTexts());
    Json::Value dump;
    Json::CharReaderBuilder builder;
    std::string errors;
    const std::string text = cef::test::DumpJsonText();
    // The builder hands over a raw pointer, which the unique_ptr owns and deletes.
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    ASSERT_TRUE(reader->parse(text.data(), text.data() + text.size(), &dump, &errors)) << errors;
    EXPECT_EQ("zh-CN", dump["settings"]["locale"].asString());
    EXPECT_EQ(99, dump["settings"]["log_severity"].asInt());
    EXPECT_EQ("enable-webgl", dump["switches"][0].asString());
    bool found = false;
    // Looks for this test's browser by its id, so its place in the list does not matter.
    for (const Json::Value& browser : dump["browsers"])
        found |= browser["id"].asInt() == m_browser->GetIdentifier() && browser["title"] == "Hello & welcome";
    EXPECT_TRUE(found);
}

// Remote debugging gives full control of the pages: the port is open only
// when the settings ask for it, and only on loopback.
TEST_F(CefPageTest, RemoteDebuggingPortOpenOnlyWhenConfigured)
{
    WSADATA data;
    // The helpers use sockets directly. Winsock counts its starts, so the WSACleanup at the end
    // gives back only this one.
    ASSERT_EQ(0, WSAStartup(MAKEWORD(2, 2), &data));
    const int port = FreePort();
    // Shows that the port is closed before it is configured, so the later answer must come from
    // the framework.
    EXPECT_EQ("", GetFromPort(port, "/json/version"));
    CefShutdown();
    // The port is a start setting, so the framework has to be restarted to open it.
    ASSERT_TRUE(StartFramework(true, "", port));
    const std::string answer = GetFromPort(port, "/json/version");
    // Position 0 means that the answer begins with this status line; a missing text would give
    // npos instead.
    EXPECT_EQ(0u, answer.find("HTTP/1.1 200 OK")) << answer;
    EXPECT_NE(std::string::npos, answer.find("\"Browser\":\"Chrome/76.0.3809.132\"")) << answer;
    // The port is open but does not serve this path, and says so with a proper status instead of
    // an empty answer.
    EXPECT_EQ(0u, GetFromPort(port, "/json/list").find("HTTP/1.1 404"));
    CefShutdown();
    EXPECT_EQ("", GetFromPort(port, "/json/version"));  // closed with the framework
    // Leaves a running framework without the port for the rest of the suite.
    ASSERT_TRUE(StartFramework(true));
    WSACleanup();
}

}  // namespace

// Shutdown while a page's server stalls ends the fetch at once.
TEST(CefShutdownTest, ShutdownDuringAStalledFetchReturnsWithinASecond)
{
    // This test is outside the page fixture, so it starts a framework of its own and ends it as
    // the thing being tested.
    ASSERT_TRUE(StartFramework(true));
    CefRefPtr<CRecordingClient> client = new CRecordingClient();
    CefRefPtr<CefBrowser> browser = MakeBrowser(client, Url("/stall?shutdown"));
    ASSERT_TRUE(browser);
    // The request must have reached the server first; otherwise the shutdown might meet a fetch
    // that has not yet begun.
    ASSERT_TRUE(vanetest::WaitUntil([] { return RequestLogHas("/stall?shutdown"); }, kWaitMs));
    const auto start = std::chrono::steady_clock::now();
    // The browser is neither closed nor released beforehand, so the shutdown has to deal with an
    // open browser and a running fetch.
    CefShutdown();
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // Waiting for the server to finish its stall would take far longer than this limit.
    EXPECT_LT(took, 1000);
    EXPECT_FALSE(cef::test::IsRunning());
}
