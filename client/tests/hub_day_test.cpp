// A day of classes in one Hubvane: the real Hubvane.exe with Roomvane's
// probe build and its helpers in one program folder, the client and class
// web APIs and the lesson page on one HTTPS base, and a real broker. The
// lesson page calls openLive twenty times in a row, each class entered by
// the real Roomvane with its two Linkvanes and left through the close
// button and its question (Hubvane starts the student's Roomvane); then it calls
// openPages twenty times, each pages window closed as the user does. After
// each, no Roomvane, Linkvane or browser sub-process of theirs is left, and
// Hubvane's handles, GDI and USER objects and private bytes stay within a
// small bound of their level after the first.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "client/tests/hub_lesson.h"
#include "client/tests/hub_process.h"
#include "tests/support/broker.h"
#include "tests/support/class_api_log.h"
#include "tests/support/hubvane_command_line.h"
#include "tests/support/log_watch.h"
#include "tests/support/process_figures.h"
#include "tests/support/program_copy.h"
#include "tests/support/road_steps.h"
#include "tests/support/test_env.h"

namespace {

using namespace hubtest;

const int kRounds = 20;

// How far a figure may rise above its level after the first round. Idle
// between rounds, Hubvane's figures stay within a few of their level (a
// thread or a connection in flight, the heap's growth in steps); a pages
// window, browser or class left behind each round (a window, several
// handles and GDI objects, hundreds of kilobytes) passes them well before
// the last round.
struct SBounds {
    long handles;
    long gdiObjects;
    long userObjects;
    long long privateBytes;
};
const SBounds kBounds = {40, 30, 4, 8LL << 20};

// Hubvane's figures once a round is over, printed; the first round's are
// the level the others are held to.
class CLevel {
public:
    explicit CLevel(const char* what) : m_what(what) {}

    void Check(DWORD pid, int round, const std::string& how)
    {
        vanetest::SProcessFigures now;
        ASSERT_TRUE(vanetest::ReadProcessFigures(pid, now)) << "Hubvane's figures could not be read";
        printf("%s %2d (%s): %s\n", m_what, round + 1, how.c_str(), vanetest::DescribeFigures(now).c_str());
        fflush(stdout);
        if (round == 0) {
            m_first = now;
            return;
        }
        EXPECT_LE(static_cast<long>(now.handles) - static_cast<long>(m_first.handles), kBounds.handles)
            << m_what << " " << round + 1 << ": handles";
        EXPECT_LE(static_cast<long>(now.gdiObjects) - static_cast<long>(m_first.gdiObjects), kBounds.gdiObjects)
            << m_what << " " << round + 1 << ": GDI objects";
        EXPECT_LE(static_cast<long>(now.userObjects) - static_cast<long>(m_first.userObjects), kBounds.userObjects)
            << m_what << " " << round + 1 << ": USER objects";
        EXPECT_LE(static_cast<long long>(now.privateBytes) - static_cast<long long>(m_first.privateBytes),
                  kBounds.privateBytes)
            << m_what << " " << round + 1 << ": private bytes";
    }

private:
    const char* m_what;
    vanetest::SProcessFigures m_first;
};

struct SPopupSearch {
    DWORD pid;
    HWND owner;
    HWND found;
};

BOOL CALLBACK FindPopup(HWND hwnd, LPARAM lp)
{
    auto* search = reinterpret_cast<SPopupSearch*>(lp);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    wchar_t cls[32] = {};
    GetClassNameW(hwnd, cls, 32);
    if (pid == search->pid && IsWindowVisible(hwnd) && GetWindow(hwnd, GW_OWNER) == search->owner &&
        wcscmp(cls, roadsteps::kHostClass) == 0) {
        search->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

// The shown kit host of `pid` owned by `owner`: the pages window of the
// main window, the question of the pages window.
HWND ShownPopupOf(DWORD pid, HWND owner)
{
    SPopupSearch search = {pid, owner, nullptr};
    EnumWindows(FindPopup, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// A point of `window` given in its layout's units from its right or bottom
// edge (negative) or its left or top edge, at the window's own scale (its
// width against the layout's).
POINT LayoutPoint(HWND window, int layoutWidth, int x, int y)
{
    RECT rc = {};
    GetWindowRect(window, &rc);
    const double scale = static_cast<double>(rc.right - rc.left) / layoutWidth;
    const LONG px = static_cast<LONG>(x * scale), py = static_cast<LONG>(y * scale);
    return POINT{x < 0 ? rc.right + px : rc.left + px, y < 0 ? rc.bottom + py : rc.top + py};
}

// A class's pages text: the class's lesson and coding pages as two tabs.
std::string PagesText(const std::string& base)
{
    return "{\"isclass\":\"1\",\"classinfo\":{\"token\":\"tok-A\",\"timetable_id\":\"42\"},\"pages\":["
           "{\"name\":\"Lesson\",\"showType\":0,\"isDefault\":1,\"webId\":100,\"url\":\"" +
        base + "/lesson\"},{\"name\":\"Code\",\"showType\":0,\"isDefault\":0,\"webId\":101,\"url\":\"" + base +
        "/code\"}]}";
}

TEST(HubvaneDay, TwentyClassesAndTwentyPagesWindowsLeaveHubvaneFlat)
{
    ASSERT_FALSE(vanetest::FixtureDir().empty()) << "runs with its fixture step";
    vanetest::BrokerFixture broker;
    ASSERT_NO_FATAL_FAILURE(vanetest::SetUpBroker(broker));
    ASSERT_TRUE(NoHubvaneLeft());
    ASSERT_TRUE(vanetest::WaitUntil([] { return CountProcesses(L"Roomvane.exe") == 0; }, kWaitMs));

    vanetest::CProgramCopy copy;
    ASSERT_TRUE(copy.MakeFolder(L"hubday")) << copy.Error();
    const std::wstring folder = copy.Folder();
    const std::string base = vanetest::FixtureValue("BASE");
    ASSERT_TRUE(MakeLessonFolder(folder, base)) << GetLastError();
    SRun hub = Start(folder + L"Hubvane.exe", L"");
    ASSERT_TRUE(hub.process);
    SLeftovers leftovers;
    leftovers.pids.push_back(hub.pid);
    const HWND main = WaitMainWindow(hub.pid);
    ASSERT_TRUE(main) << Log(folder, hub.pid);
    ASSERT_TRUE(WaitLessonPage(main)) << Log(folder, hub.pid);
    const size_t hubChildren = roadsteps::ChildProcesses(hub.pid, L"Hubvane.exe").size();
    const vanetest::CLogWatch hubLog(folder + L"log\\", L"Hubvane", hub.pid);

    CLevel classes("class");
    for (int round = 0; round < kRounds; ++round) {
        const std::string token = "tok-A";
        const int entries = classapi::CountApi("/SmallClass/accessClass", token);
        const ULONGLONG started = GetTickCount64();
        ASSERT_TRUE(AskPage("openLive", vanetest::SampleLiveInfo(token))) << "the page did not take the call";
        roadsteps::CRoomvaneRun room;
        HWND live = nullptr;
        const std::string missing = WaitForClass(hub.pid, folder, room, live);
        leftovers.pids.push_back(room.Pid());
        for (DWORD helper : room.Helpers())
            leftovers.pids.push_back(helper);
        ASSERT_EQ("", missing) << "class " << round + 1 << "\n" << Log(folder, hub.pid);
        ASSERT_TRUE(vanetest::WaitUntil([&] { return classapi::CountApi("/SmallClass/accessClass", token) > entries; },
                                        roadsteps::kStepMs));
        const ULONGLONG entered = GetTickCount64();

        // The student closes the live window and confirms.
        vanetest::CProbeClient* roomProbe = room.Probe();
        ASSERT_TRUE(roomProbe) << room.Describe();
        ASSERT_TRUE(roadsteps::ClickElement(*roomProbe, live, "btn_close"));
        ASSERT_TRUE(room.WaitForBox(live)) << "class " << round + 1 << ": no question\n" << room.Describe();
        // Asked again while Roomvane's UI thread, busy under load, did not
        // take the answer or the box stayed.
        ASSERT_TRUE(vanetest::WaitUntil([&] { return room.AnswerBox(live, IDOK, 5000); }, roadsteps::kStepMs))
            << room.Describe();
        ASSERT_TRUE(room.WaitForExit(nullptr)) << room.Describe();
        ASSERT_TRUE(vanetest::WaitUntil(
            [] { return CountProcesses(L"Roomvane.exe") == 0 && CountProcesses(L"Linkvane.exe") == 0; },
            roadsteps::kEndMs))
            << "class " << round + 1 << ": Roomvane or Linkvane processes left";
        ASSERT_TRUE(vanetest::WaitUntil(
            [&] {
                return hubLog.Count("CMainDlg::OnLiveQuit[") == static_cast<size_t>(round + 1) &&
                    IsWindowVisible(main) && !IsIconic(main);
            },
            kWaitMs))
            << "class " << round + 1 << ": Hubvane was not told or not restored\n"
            << Log(folder, hub.pid);
        EXPECT_TRUE(vanetest::WaitUntil(
            [&] { return roadsteps::ChildProcesses(hub.pid, L"Hubvane.exe").size() == hubChildren; }, kWaitMs))
            << "class " << round + 1 << ": Hubvane's browser sub-processes changed";
        const ULONGLONG left = GetTickCount64();
        char how[96];
        snprintf(how, sizeof(how), "entered in %.1f s, left in %.1f s", (entered - started) / 1000.0,
                 (left - entered) / 1000.0);
        ASSERT_NO_FATAL_FAILURE(classes.Check(hub.pid, round, how));
    }

    CLevel windows("pages window");
    for (int round = 0; round < kRounds; ++round) {
        const int leaves = classapi::CountApi("/SmallClass/leaveClass", "tok-A");
        ASSERT_TRUE(AskPage("openPages", PagesText(base))) << "the page did not take the call";
        HWND pages = nullptr;
        ASSERT_TRUE(vanetest::WaitUntil(
            [&] {
                pages = ShownPopupOf(hub.pid, main);
                return pages != nullptr;
            },
            kWaitMs))
            << "pages window " << round + 1 << " did not show\n"
            << Log(folder, hub.pid);
        // Its default tab shows the class's lesson page.
        RECT rc = {};
        GetWindowRect(pages, &rc);
        ASSERT_TRUE(vanetest::WaitUntil(
            [&] {
                SetWindowPos(pages, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
                HWND view = roadsteps::PageWindowAt(pages, roadsteps::Centre(rc));
                return view && roadsteps::PageShowsTitle(view, L"Vane lesson page");
            },
            kWaitMs))
            << "pages window " << round + 1 << " does not show the lesson page";
        // The close button (its layout: 32 by 32 at 44 from the right, 9
        // from the top of a 1024 wide window), then the question's OK (88
        // by 30 at 196 from the right and 44 from the bottom of a 380 wide
        // box).
        HWND question = nullptr;
        ASSERT_TRUE(roadsteps::RealClick(LayoutPoint(pages, 1024, -28, 25), pages,
                                         [&] {
                                             question = ShownPopupOf(hub.pid, pages);
                                             return question != nullptr;
                                         }))
            << "pages window " << round + 1 << ": no question";
        ASSERT_TRUE(roadsteps::RealClick(LayoutPoint(question, 380, -152, -29), question,
                                         [&] { return !IsWindow(question) || !IsWindowVisible(question); }));
        ASSERT_TRUE(vanetest::WaitUntil([&] { return !IsWindow(pages); }, kWaitMs))
            << "pages window " << round + 1 << " stayed";
        EXPECT_TRUE(vanetest::WaitUntil([&] { return classapi::CountApi("/SmallClass/leaveClass", "tok-A") > leaves; },
                                        roadsteps::kStepMs))
            << "pages window " << round + 1 << ": the class was not left";
        ASSERT_TRUE(vanetest::WaitUntil(
            [&] { return roadsteps::ChildProcesses(hub.pid, L"Hubvane.exe").size() == hubChildren; }, kWaitMs))
            << "pages window " << round + 1 << ": browser sub-processes left";
        ASSERT_NO_FATAL_FAILURE(windows.Check(hub.pid, round, "closed"));
    }

    EXPECT_EQ(0u, CloseRun(hub, main));
    EXPECT_TRUE(NoHubvaneLeft());
}

}  // namespace
