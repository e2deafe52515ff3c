// Browsers whose renderers are sub-processes (this program started again
// with "--type=renderer"): native functions and process messages over the
// pipes, renderers that are killed or crash, sub-process starts, and the
// end of the renderers at shutdown.
#include <windows.h>

#include <memory>
#include <string>

#include <json/json.h>

#include "platform/cef/tests/cef_test_support.h"
#include "tests/support/peer_process.h"

using namespace cef_test_support;

namespace {

// The recorded frame URLs come out of CefString::ToWString too, so expected and actual text go
// through the same conversion before they are compared.
std::wstring Widen(const std::string& utf8) { return CefString(utf8).ToWString(); }

// A null module handle means the executable of the running process, so the children started from
// this path are copies of this same test program.
std::wstring OwnProgram()
{
    wchar_t path[MAX_PATH * 2] = {0};
    GetModuleFileNameW(nullptr, path, MAX_PATH * 2);
    return path;
}

// Runs this program with `args`; its exit code and standard output.
bool RunSelf(const std::wstring& args, DWORD& exitCode, std::string& output)
{
    // The exit code and output are copied even when the run did not finish. The return value only
    // says whether it ended within kWaitMs; a child that fails its tests still gives true, so
    // callers check exitCode separately.
    const vanetest::RunResult run = vanetest::RunProgram(OwnProgram(), args, kWaitMs);
    exitCode = run.exitCode;
    output = run.output;
    return run.finished;
}

class CefProcessTest : public ::testing::Test {
protected:
    // One framework serves the whole suite. The argument false selects renderers in sub-processes,
    // on which every process id check below depends.
    static void SetUpTestSuite() { ASSERT_TRUE(StartFramework(false)); }
    static void TearDownTestSuite()
    {
        // ShutdownEndsTheRenderers stops and restarts the framework itself. If that restart failed
        // there is nothing left to shut down here.
        if (cef::test::IsRunning())
            CefShutdown();
    }

    // A new client for each test starts with empty records, so fixed positions such as
    // m_messages[2] or m_terminations[0] hold.
    void SetUp() override { m_client = new CRecordingClient(); }
    void TearDown() override
    {
        // Tests that leave their browser open on purpose set m_browser to null first, which makes
        // this step pass them by.
        if (m_browser && cef::test::IsRunning())
            m_browser->GetHost()->CloseBrowser(true);
        m_browser = nullptr;
    }
    // Asks the framework anew on each call, because a browser gets another renderer after the
    // first one dies. Needs a non-null m_browser; an unknown browser gives 0.
    DWORD RendererPid()
    {
        cef::test::BrowserInfo info;
        return cef::test::GetBrowserInfo(m_browser->GetIdentifier(), info) ? info.rendererProcessId : 0;
    }

    CefRefPtr<CRecordingClient> m_client;
    CefRefPtr<CefBrowser> m_browser;
};

TEST_F(CefProcessTest, PagesInASubProcessReachTheClientWithTheirFrames)
{
    m_browser = MakeBrowser(m_client, Url("/bridge.html"));
    ASSERT_TRUE(m_browser);
    const DWORD pid = RendererPid();
    EXPECT_NE(0u, pid);
    EXPECT_NE(GetCurrentProcessId(), pid);
    // The main frame and the child frame each send one message, and their order is not fixed. That
    // is why the loop tells them apart by fromMain and not by position.
    ASSERT_TRUE(vanetest::WaitUntil([&] { return m_client->m_messages.size() >= 2; }, kWaitMs));
    ASSERT_TRUE(WaitForLoads(*m_client, 2));
    for (const Message& message : m_client->m_messages) {
        if (message.fromMain) {
            // The client writes doubles with std::to_string, which has six decimals, so 2.5 is
            // expected as "d:2.500000".
            EXPECT_EQ((std::vector<std::string>{"s:a", "i:5", "b:true", "d:2.500000", "null"}), message.args);
            EXPECT_EQ(Widen(Url("/bridge.html")), message.frameUrl);
        } else {
            EXPECT_EQ((std::vector<std::string>{"s:from child"}), message.args);
            // The child page comes from a second port and so has another origin than its parent.
            // Its message must still carry the child's own URL.
            EXPECT_EQ(Widen(Url("/bridge-child.html", "PORT2")), message.frameUrl);
        }
    }
    EXPECT_TRUE(HasConsole(*m_client, "caught ReferenceError"));

    // Back and forth over the pipes, with text that must not change on the way.
    const std::wstring text = L"pipe \"text\" \\ '\u00fc\u4e2d\U0001F600'";
    std::wstring literal;
    // Inside a double-quoted script literal only the backslash and the double quote need escaping
    // here; the single quote stays as it is. The emoji is two UTF-16 units on Windows, and both
    // are copied unchanged.
    for (wchar_t c : text) {
        if (c == L'\\' || c == L'"')
            literal += L'\\';
        literal += c;
    }
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("runInPage");
    // CTestApp runs this string in the page, which calls nativeCall, which sends the text back.
    // One round trip thus crosses the pipes in both directions.
    message->GetArgumentList()->SetString(0, L"nativeCall(\"" + literal + L"\")");
    m_browser->GetMainFrame()->SendProcessMessage(PID_RENDERER, message);
    // The page's own two messages are already recorded, so the answer is the third, at index 2.
    ASSERT_TRUE(vanetest::WaitUntil([&] { return m_client->m_messages.size() >= 3; }, kWaitMs));
    EXPECT_EQ((std::vector<std::string>{"s:" + CefString(text).ToString()}), m_client->m_messages[2].args);

    // Each browser has a renderer of its own.
    CefRefPtr<CRecordingClient> otherClient = new CRecordingClient();
    CefRefPtr<CefBrowser> other = MakeBrowser(otherClient, Url("/title.html"));
    ASSERT_TRUE(other);
    cef::test::BrowserInfo otherInfo;
    ASSERT_TRUE(cef::test::GetBrowserInfo(other->GetIdentifier(), otherInfo));
    EXPECT_NE(0u, otherInfo.rendererProcessId);
    EXPECT_NE(pid, otherInfo.rendererProcessId);
    EXPECT_TRUE(WaitForLoads(*otherClient, 1));
    // TearDown closes only m_browser, so this second browser has to be closed here.
    other->GetHost()->CloseBrowser(true);
}

TEST_F(CefProcessTest, KilledAndCrashedRenderersAreReported)
{
    m_browser = MakeBrowser(m_client, Url("/title.html"));
    ASSERT_TRUE(m_browser);
    ASSERT_TRUE(WaitForLoads(*m_client, 1));
    const DWORD firstPid = RendererPid();
    // Opened while the renderer still lives: the handle keeps the process object waitable after
    // the process has ended. SYNCHRONIZE is the only right that waiting needs.
    HANDLE first = OpenProcess(SYNCHRONIZE, FALSE, firstPid);
    ASSERT_TRUE(first);
    ASSERT_TRUE(cef::test::KillRenderer(m_browser->GetIdentifier()));
    ASSERT_TRUE(vanetest::WaitUntil([&] { return !m_client->m_terminations.empty(); }, kWaitMs));
    EXPECT_EQ(TS_PROCESS_WAS_KILLED, m_client->m_terminations[0]);
    // The report and the end of the process are separate events, so the exit gets its own wait.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(first, kWaitMs));
    CloseHandle(first);

    // The next load gets a new renderer; a page that crashes it is reported as a crash.
    m_browser->GetMainFrame()->LoadURL(Url("/crash.html"));
    // The kill is already recorded at index 0, so the crash makes the count two.
    ASSERT_TRUE(vanetest::WaitUntil([&] { return m_client->m_terminations.size() >= 2; }, kWaitMs));
    EXPECT_EQ(TS_PROCESS_CRASHED, m_client->m_terminations[1]);
    EXPECT_NE(firstPid, RendererPid());
    // The first load of this page recorded the same title. Without clearing, the wait below would
    // succeed at once on that old entry.
    m_client->m_titles.clear();
    m_browser->GetMainFrame()->LoadURL(Url("/title.html"));
    EXPECT_TRUE(vanetest::WaitUntil([&] { return HasTitle(*m_client, L"Hello & welcome"); }, kWaitMs));
}

// A program started as a sub-process does the sub-process's work and returns
// before doing any of its own (here: running the tests).
TEST_F(CefProcessTest, SubProcessStartsReturnBeforeTheProgramsOwnWork)
{
    struct Case {
        const wchar_t* args;
        DWORD exitCode;
    };
    const Case cases[] = {
        {L"--type=renderer", 0},  // no browser to render for
        {L"--type=gpu-process", 0},
        {L"--type=renderer --vane-cef-ipc=4000000,4000004 --vane-cef-browser=1", 1},  // handles it does not have
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CefString(c.args).ToString());
        // No case expects 99, so a value that was never written cannot pass for a real exit code.
        DWORD exitCode = 99;
        std::string output;
        ASSERT_TRUE(RunSelf(c.args, exitCode, output));
        EXPECT_EQ(c.exitCode, exitCode);
        // GoogleTest prints this banner when it starts running tests; its absence shows that the
        // child returned before RUN_ALL_TESTS.
        EXPECT_EQ(std::string::npos, output.find("[==========]")) << output;
    }
}

TEST_F(CefProcessTest, ShutdownEndsTheRenderers)
{
    m_browser = MakeBrowser(m_client, Url("/title.html"));
    ASSERT_TRUE(m_browser);
    ASSERT_TRUE(WaitForLoads(*m_client, 1));
    // Must come before m_browser is dropped, since RendererPid reads it, and before the shutdown,
    // after which the framework can no longer be asked.
    HANDLE renderer = OpenProcess(SYNCHRONIZE, FALSE, RendererPid());
    ASSERT_TRUE(renderer);
    m_browser = nullptr;  // left open on purpose: shutdown closes it
    CefShutdown();
    EXPECT_FALSE(cef::test::IsRunning());
    // A timeout of 0 only looks at the present state: the renderer must already be gone when
    // CefShutdown returns, not some time later.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(renderer, 0));
    CloseHandle(renderer);
    // The other tests of the suite and TearDownTestSuite expect a running framework.
    ASSERT_TRUE(StartFramework(false));
}

// The child half of the next test: a whole program that leaves a browser open.
TEST_F(CefProcessTest, DumpChild)
{
    // With no buffer the call returns the size needed, including the terminator: 2 for the value
    // "1", and 0 when the variable is not set. An ordinary run of the suite therefore skips this
    // test.
    if (GetEnvironmentVariableW(L"VANE_CEF_DUMP_CHILD", nullptr, 0) == 0)
        GTEST_SKIP() << "run as a child by DumpAtShutdownDescribesAWholeProgram";
    m_browser = MakeBrowser(m_client, Url("/title.html"));
    ASSERT_TRUE(m_browser);
    ASSERT_TRUE(WaitForLoads(*m_client, 1));
    // Leaves a focus entry that the parent test looks for in the dump as "focus 1".
    m_browser->GetHost()->SendFocusEvent(true);
    m_browser = nullptr;  // still open when the program shuts the framework down
}

TEST_F(CefProcessTest, DumpAtShutdownDescribesAWholeProgram)
{
    const std::wstring dumpPath = vanetest::FixtureFile("dump.json");
    // Set in this process so that the child inherits both: one names the dump file, the other
    // keeps DumpChild from skipping itself.
    SetEnvironmentVariableW(L"VANE_CEF_DUMP", dumpPath.c_str());
    SetEnvironmentVariableW(L"VANE_CEF_DUMP_CHILD", L"1");
    DWORD exitCode = 99;
    std::string output;
    const bool ran = RunSelf(L"--gtest_filter=CefProcessTest.DumpChild", exitCode, output);
    // Null removes a variable. Both are removed before the first ASSERT, because a failing ASSERT
    // leaves the test at once and they would stay set for whatever runs next.
    SetEnvironmentVariableW(L"VANE_CEF_DUMP", nullptr);
    SetEnvironmentVariableW(L"VANE_CEF_DUMP_CHILD", nullptr);
    ASSERT_TRUE(ran);
    ASSERT_EQ(0u, exitCode) << output;

    const std::string text = vanetest::ReadFileBytes(dumpPath);
    Json::Value dump;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    ASSERT_TRUE(reader->parse(text.data(), text.data() + text.size(), &dump, &errors)) << errors << text;
    EXPECT_EQ("zh-CN", dump["settings"]["locale"].asString());
    EXPECT_EQ(kUserAgent, dump["settings"]["user_agent"].asString());
    // These are the two switches CTestApp appends, in the order it appends them, so the scale
    // factor is at index 1.
    ASSERT_EQ(2u, dump["switches"].size());
    EXPECT_EQ("--force-device-scale-factor=1.000000", dump["switches"][1].asString());
    ASSERT_EQ(1u, dump["browsers"].size());
    const Json::Value& browser = dump["browsers"][0];
    EXPECT_EQ("Hello & welcome", browser["title"].asString());
    EXPECT_EQ(Url("/title.html"), browser["url"].asString());
    // DumpChild dropped its reference without closing the browser, so the dump has to show it as
    // still open.
    EXPECT_FALSE(browser["closed"].asBool());
    EXPECT_EQ("focus 1", browser["focus"][0].asString());
}

}  // namespace
