// The classroom's footprint: during a class entered from Hubvane's lesson
// page (the real Hubvane.exe, Roomvane's probe build, its two Linkvanes, the
// HTTPS fixture and the broker of hub_day_prep.py), the private bytes and the
// working set of Hubvane and its browser sub-processes, Roomvane, its
// Linkvanes and its browser sub-processes, beside those of a trivial window
// program (the tools' stand-in) under the same Wine, each with its ratio to
// the trivial program's.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "client/tests/hub_lesson.h"
#include "client/tests/hub_process.h"
#include "tests/support/broker.h"
#include "tests/support/hubvane_command_line.h"
#include "tests/support/process_figures.h"
#include "tests/support/program_copy.h"
#include "tests/support/road_steps.h"
#include "tests/support/test_env.h"

namespace {

using namespace hubtest;

struct SMeasured {
    std::string name;
    vanetest::SProcessFigures figures;
};

void Print(const SMeasured& row, const vanetest::SProcessFigures& trivial)
{
    const double mb = 1024.0 * 1024.0;
    printf("  %-28s private %7.1f MB (%5.1fx)  working set %7.1f MB (%5.1fx)\n", row.name.c_str(),
           row.figures.privateBytes / mb, static_cast<double>(row.figures.privateBytes) / trivial.privateBytes,
           row.figures.workingSetBytes / mb,
           static_cast<double>(row.figures.workingSetBytes) / trivial.workingSetBytes);
}

// Adds the figures of each process in `pids` as `name` (numbered when more).
void Measure(const std::vector<DWORD>& pids, const std::string& name, std::vector<SMeasured>& rows)
{
    for (size_t i = 0; i < pids.size(); ++i) {
        SMeasured row;
        row.name = pids.size() > 1 ? name + " " + std::to_string(i + 1) : name;
        EXPECT_TRUE(vanetest::ReadProcessFigures(pids[i], row.figures)) << row.name;
        rows.push_back(row);
    }
}

// The trivial program's figures once its window shows.
bool TrivialFigures(const std::wstring& folder, vanetest::SProcessFigures& figures)
{
    if (!CopyFileW((vanetest::ProgramFolder() + L"faketool.exe").c_str(), (folder + L"trivial.exe").c_str(), FALSE))
        return false;
    SRun trivial = Start(folder + L"trivial.exe", L"");
    if (!trivial.process)
        return false;
    HWND window = nullptr;
    const bool shown = vanetest::WaitUntil(
        [&] {
            window = FindWindowW(nullptr, L"faketool");
            DWORD pid = 0;
            GetWindowThreadProcessId(window, &pid);
            return window && pid == trivial.pid && IsWindowVisible(window);
        },
        kWaitMs);
    const bool read = shown && vanetest::ReadProcessFigures(trivial.pid, figures);
    if (shown)
        PostMessageW(window, WM_CLOSE, 0, 0);
    WaitExit(trivial);
    return read;
}

TEST(ClassroomFootprint, ProgramsDuringAClassBesideATrivialWindowProgram)
{
    ASSERT_FALSE(vanetest::FixtureDir().empty()) << "runs with its fixture step";
    vanetest::BrokerFixture broker;
    ASSERT_NO_FATAL_FAILURE(vanetest::SetUpBroker(broker));
    ASSERT_TRUE(NoHubvaneLeft());

    vanetest::CProgramCopy copy;
    ASSERT_TRUE(copy.MakeFolder(L"footprint")) << copy.Error();
    const std::wstring folder = copy.Folder();
    ASSERT_TRUE(MakeLessonFolder(folder, vanetest::FixtureValue("BASE"))) << GetLastError();

    vanetest::SProcessFigures trivial;
    ASSERT_TRUE(TrivialFigures(folder, trivial));

    SRun hub = Start(folder + L"Hubvane.exe", L"");
    ASSERT_TRUE(hub.process);
    SLeftovers leftovers;
    leftovers.pids.push_back(hub.pid);
    const HWND main = WaitMainWindow(hub.pid);
    ASSERT_TRUE(main) << Log(folder, hub.pid);
    ASSERT_TRUE(WaitLessonPage(main)) << Log(folder, hub.pid);
    ASSERT_TRUE(AskPage("openLive", vanetest::SampleLiveInfo("tok-A")));
    roadsteps::CRoomvaneRun room;
    HWND live = nullptr;
    const std::string missing = WaitForClass(hub.pid, folder, room, live);
    leftovers.pids.push_back(room.Pid());
    for (DWORD helper : room.Helpers())
        leftovers.pids.push_back(helper);
    ASSERT_EQ("", missing) << Log(folder, hub.pid);
    // The live window's pages run in browser sub-processes of Roomvane.
    ASSERT_TRUE(vanetest::WaitUntil([&] { return !roadsteps::ChildProcesses(room.Pid(), L"Roomvane.exe").empty(); },
                                    roadsteps::kStepMs))
        << room.Describe();

    std::vector<SMeasured> rows;
    Measure({hub.pid}, "Hubvane", rows);
    Measure(roadsteps::ChildProcesses(hub.pid, L"Hubvane.exe"), "Hubvane's browser process", rows);
    Measure({room.Pid()}, "Roomvane", rows);
    Measure(room.Helpers(), "Linkvane", rows);
    Measure(roadsteps::ChildProcesses(room.Pid(), L"Roomvane.exe"), "Roomvane's browser process", rows);
    SMeasured all;
    all.name = "all of the class's processes";
    for (const SMeasured& row : rows) {
        all.figures.privateBytes += row.figures.privateBytes;
        all.figures.workingSetBytes += row.figures.workingSetBytes;
    }

    printf("The classroom's footprint during a class (ratios to the trivial window program's):\n");
    Print({"a trivial window program", trivial}, trivial);
    for (const SMeasured& row : rows)
        Print(row, trivial);
    Print(all, trivial);
    fflush(stdout);

    ASSERT_TRUE(roadsteps::ClickElement(*room.Probe(), live, "btn_close"));
    ASSERT_TRUE(room.WaitForBox(live)) << room.Describe();
    ASSERT_TRUE(room.AnswerBox(live, IDOK)) << room.Describe();
    EXPECT_TRUE(room.WaitForExit(nullptr)) << room.Describe();
    EXPECT_TRUE(WaitLog(folder, hub.pid, "CMainDlg::OnLiveQuit[")) << Log(folder, hub.pid);
    EXPECT_EQ(0u, CloseRun(hub, main));
    EXPECT_TRUE(NoHubvaneLeft());
}

}  // namespace
