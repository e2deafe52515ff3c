// The test probe driven from another process as a whole-program test drives
// it: a small kit program that carries the probe (probe_host.exe) is found
// by its process id, its hosts listed, its trees dumped, its elements
// clicked and picked as the user would, and its modal box answered, also
// while the box's own loop runs.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "tests/support/peer_process.h"
#include "tests/support/probe_client.h"
#include "tests/support/test_env.h"

using vanetest::CProbeAnswer;
using vanetest::CProbeClient;

namespace {

// Starts a fresh probe_host.exe for each test, so that no test sees another's clicks or picks.
// SetUp has to find the probe by process id before it can wait for a host, and the helpers read
// the program only through requests to that probe.
class ProbeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_process = vanetest::StartProgram(vanetest::ProgramFolder() + L"probe_host.exe", L"", &m_pid);
        ASSERT_TRUE(m_process);
        ASSERT_TRUE(m_client.Find(m_pid)) << vanetest::DescribeProcess(m_process, m_pid);
        m_host = m_client.WaitForHost(L"ProbeHost");
        ASSERT_TRUE(m_host) << vanetest::DescribeProcess(m_process, m_pid);
    }
    void TearDown() override
    {
        // gtest runs TearDown even after a fatal failure in SetUp, so the process or the host may
        // still be null here.
        if (!m_process)
            return;
        // Posted, not sent, so the teardown does not wait on the other program's UI thread; the
        // bounded wait below decides whether the process has to be terminated.
        if (m_host)
            PostMessageW(m_host, WM_CLOSE, 0, 0);
        if (!vanetest::WaitForProcessEnd(m_process, vanetest::kProbeFindMs))
            TerminateProcess(m_process, 1);
        CloseHandle(m_process);
    }

    // The state text of the main host, as its tree shows it.
    std::string State()
    {
        CProbeAnswer dump = m_client.Dump(m_host);
        return vanetest::ElementText(vanetest::FindElement(dump.Get("tree"), "txt_state"));
    }
    // Polls with a new dump each time, for changes that come after the request was already
    // answered, such as the text set around a modal box.
    bool WaitForState(const std::string& want)
    {
        return vanetest::WaitUntil([&] { return State() == want; }, vanetest::kProbeAnswerMs);
    }

    HANDLE m_process = nullptr;
    DWORD m_pid = 0;
    CProbeClient m_client;
    HWND m_host = nullptr;
};

}  // namespace

TEST_F(ProbeTest, ListsTheHostsAndDumpsTheirTrees)
{
    // Set only by the hidden host, so an empty list, or one with just the visible windows, fails
    // although the checks inside the loop would pass.
    bool sawHidden = false;
    for (const vanetest::SProbeHost& host : m_client.Hosts()) {
        DWORD pid = 0;
        GetWindowThreadProcessId(host.hwnd, &pid);
        EXPECT_EQ(m_pid, pid);
        if (host.title == L"ProbeHost") {
            EXPECT_TRUE(host.visible);
        }
        if (host.title == L"ProbeHidden") {
            sawHidden = true;
            EXPECT_FALSE(host.visible);
        }
        EXPECT_NE(host.title, L"VaneTestProbe") << "the probe's own window is no kit host";
    }
    EXPECT_TRUE(sawHidden);

    CProbeAnswer dump = m_client.Dump(m_host);
    ASSERT_TRUE(dump.Ok()) << dump.Text();
    const cJSON* tree = dump.Get("tree");
    const cJSON* count = vanetest::FindElement(tree, "btn_count");
    ASSERT_NE(nullptr, count) << dump.Text();
    EXPECT_EQ("button", vanetest::ElementText(count, "class"));
    EXPECT_EQ("Count", vanetest::ElementText(count));
    EXPECT_TRUE(vanetest::ElementFlag(count, "visible"));
    EXPECT_FALSE(vanetest::ElementFlag(vanetest::FindElement(tree, "btn_off"), "enabled"));
    EXPECT_FALSE(vanetest::ElementFlag(vanetest::FindElement(tree, "btn_gone"), "visible"));
    // The element's rectangle is in screen coordinates.
    RECT window;
    GetWindowRect(m_host, &window);
    const RECT rc = vanetest::ElementRect(count);
    // With the window's corner at 200,100 the button's corner is expected at 210,140.
    EXPECT_EQ(window.left + 10, rc.left);
    EXPECT_EQ(window.top + 40, rc.top);
    EXPECT_EQ(80, rc.right - rc.left);
}

// Every refusal has to arrive as an answer with its reason and leave the state text alone. Two
// indexes sit just past the end: the test below picks combo item 2 and tile 3, so 3 and 4 are the
// first that must fail.
TEST_F(ProbeTest, RefusesWhatTheUserCouldNotDo)
{
    struct SCase {
        const char* what;
        HWND host;
        const char* op;
        const char* name;
        int index;
        // Only the start of the expected message: the host error goes on after these words.
        const char* error;
    } cases[] = {
        {"the probe's own window", m_client.Probe(), "click", "btn_count", 0, "no kit host of this process"},
        {"a window of another process", GetDesktopWindow(), "dump", "", 0, "no kit host of this process"},
        {"a missing element", m_host, "click", "btn_none", 0, "no element of that name"},
        {"a disabled button", m_host, "click", "btn_off", 0, "the element is hidden or disabled"},
        {"a hidden button", m_host, "click", "btn_gone", 0, "the element is hidden or disabled"},
        {"a covered button", m_host, "click", "btn_under", 0, "the element is covered at its centre"},
        {"a combo item past the end", m_host, "selectCombo", "cbx", 3, "no such item"},
        {"a button as combo box", m_host, "selectCombo", "btn_count", 0, "no combo box of that name"},
        {"a disabled combo box", m_host, "selectCombo", "cbx_off", 0, "the element is hidden or disabled"},
        {"a tile past the end", m_host, "selectTile", "tiles", 4, "no such tile"},
        {"a negative tile", m_host, "selectTile", "tiles", -1, "no such tile"},
    };
    for (const SCase& c : cases) {
        // The same three arguments go with each op; dump reads only the host, and click ignores
        // the index.
        cJSON* args = cJSON_CreateObject();
        cJSON_AddNumberToObject(args, "host", static_cast<double>(reinterpret_cast<INT_PTR>(c.host)));
        cJSON_AddStringToObject(args, "name", c.name);
        cJSON_AddNumberToObject(args, "index", c.index);
        CProbeAnswer answer = m_client.Request(c.op, args);
        // Fatal, to tell a refusal from a probe that never answered.
        ASSERT_TRUE(answer.Received()) << c.what;
        EXPECT_FALSE(answer.Ok()) << c.what;
        EXPECT_EQ(0u, answer.Error().find(c.error)) << c.what << ": " << answer.Error();
    }
    EXPECT_EQ("unknown op", m_client.Request("paint").Error());
    // This dump is queued behind the refused requests, so an action that had run after all would
    // show in the text.
    EXPECT_EQ("idle", State()) << "a refused request did something";
}

TEST_F(ProbeTest, ClicksAndPicksAsTheUserWould)
{
    ASSERT_TRUE(m_client.Click(m_host, "btn_count").Ok());
    // Requests run in order on the UI thread: the dump after the click sees it.
    EXPECT_EQ("clicks=1", State());
    ASSERT_TRUE(m_client.Click(m_host, "btn_count").Ok());
    EXPECT_EQ("clicks=2", State());

    // Indexes count from zero: 2 is the third item.
    CProbeAnswer combo = m_client.SelectComboItem(m_host, "cbx", 2);
    ASSERT_TRUE(combo.Ok()) << combo.Text();
    EXPECT_EQ("combo=2", State());
    const cJSON* cbx = vanetest::FindElement(m_client.Dump(m_host).Get("tree"), "cbx");
    EXPECT_EQ("blue", vanetest::ElementText(cbx));

    ASSERT_TRUE(m_client.SelectTile(m_host, "tiles", 3).Ok());
    EXPECT_EQ("tile=3", State());
}

TEST_F(ProbeTest, AnswersTheModalBoxOpenNowOrTheNextOne)
{
    // Open: the click is answered before its box's loop starts, and the
    // probe keeps answering from inside that loop.
    ASSERT_TRUE(m_client.Click(m_host, "btn_ask").Ok());
    // The click's answer proves only that the button could be clicked, so the box itself has to be
    // awaited.
    ASSERT_TRUE(WaitForState("asking"));
    HWND box = m_client.WaitForHost(L"Question");
    ASSERT_TRUE(box) << "the box never showed";
    CProbeAnswer dump = m_client.Dump(box);
    EXPECT_TRUE(dump.Ok()) << dump.Text();
    // IDCANCEL is 2 and IDOK is 1, which gives the numbers in the two answer texts.
    CProbeAnswer ended = m_client.AnswerModal(IDCANCEL);
    ASSERT_TRUE(ended.Ok()) << ended.Text();
    EXPECT_TRUE(cJSON_IsTrue(ended.Get("ended")));
    EXPECT_EQ("Question", vanetest::ElementText(ended.Root(), "title"));
    // The text carries the box's code, so the first box has been ended before the next answer is
    // armed.
    EXPECT_TRUE(WaitForState("answer=2"));

    // Next: armed before the click, the box ends as soon as it shows.
    CProbeAnswer armed = m_client.AnswerModal(IDOK);
    ASSERT_TRUE(armed.Ok()) << armed.Text();
    // False because no box was open to end: the code is kept for the next dialog.
    EXPECT_FALSE(cJSON_IsTrue(armed.Get("ended")));
    ASSERT_TRUE(m_client.Click(m_host, "btn_ask").Ok());
    EXPECT_TRUE(WaitForState("answer=1"));
}
