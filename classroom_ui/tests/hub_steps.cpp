/*
 * Drives the student's Hubvane through the demo and turns its windows and log lines into step
 * results. CHubvaneRun owns the program folder and the process; the step functions poll it with
 * time limits and report the first thing that did not appear. State passes between steps through
 * the hub (folder, process, main window) and the class run (the student's Roomvane), so they
 * depend on the order DemoSteps gives: the first starts Hubvane and finds its window, the second
 * adopts the Roomvane and minimizes Hubvane, and the last waits for that window to come back.
 */
#include "classroom_ui/tests/hub_steps.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "tests/support/peer_process.h"
#include "tests/support/road_steps.h"
#include "tests/support/test_env.h"

namespace hubsteps {

namespace {

// Bounds a loaded two-core machine meets under Wine.
const unsigned kStartMs = 120000;  // Hubvane's start with the browser, the page's load
const unsigned kEndMs = 60000;  // "--stop", a restore
const unsigned kShotSettleMs = 5000;  // a raised window is on top

// These are searched for as plain substrings of Hubvane's log, so they must match its wording
// exactly.
const char kHomePageLine[] = "CMainDlg::OnShowHomePage";
const char kOpenLiveLine[] = "CMainDlg::OnWebCallOpenLive";
const char kStartedLine[] = "CLoginLogic::EnterClassRoom Success!";
// Ends at the open bracket so that one text serves two uses: Goodbyes() parses the number after
// it, and the last step appends "0]" to wait for code 0 alone ("[10]" does not match).
const char kQuitLine[] = "CMainDlg::OnLiveQuit[";
const wchar_t kLessonTitle[] = L"Lesson";

classsteps::SStepResult Missing(const std::string& what)
{
    classsteps::SStepResult result;
    result.ok = false;
    result.missing = what;
    return result;
}

std::string Seconds(double seconds)
{
    char text[32];
    snprintf(text, sizeof(text), "%.1f s", seconds);
    return text;
}

// The time of day of a log line ("yyyy-mm-dd hh:mm:ss.mmm ..."), in
// seconds, or a negative number.
double LineTime(const std::string& line)
{
    // The date and its space take 11 characters and the time 12, hence the minimum of 23.
    // "01:02:03.500" gives 3600 + 120 + 3 + 0.5 = 3723.5.
    unsigned h = 0, m = 0, s = 0, ms = 0;
    if (line.size() < 23 || sscanf(line.c_str() + 11, "%2u:%2u:%2u.%3u", &h, &m, &s, &ms) != 4)
        return -1;
    return h * 3600.0 + m * 60.0 + s + ms / 1000.0;
}

// The shown window of the browser layer at the centre of Hubvane's main
// window shows the lesson page's title.
bool PageShown(HWND main)
{
    RECT rc = {};
    GetWindowRect(main, &rc);
    // Raised again on each poll, without taking the focus, because another window may have covered
    // the centre since the last look.
    SetWindowPos(main, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    HWND view = roadsteps::PageWindowAt(main, roadsteps::Centre(rc));
    return view && roadsteps::PageShowsTitle(view, kLessonTitle);
}

// The student's Roomvane: started by Hubvane, followed by the class's steps.
std::string AdoptStudent(classsteps::CClassRun& run, CHubvaneRun& hub, DWORD pid)
{
    classsteps::SRoomvane& student = run.Student();
    // The new run is stored in the class run before Adopt, so later steps find the student there
    // and Error() can still be read when adopting fails.
    student.run.reset(new roadsteps::CRoomvaneRun());
    if (!student.run->Adopt(pid, hub.Folder()))
        return "the student's Roomvane could not be followed: " + student.run->Error();
    return std::string();
}

// Each stage runs only while `missing` is empty, so the first failure is the one reported.
// WaitForMainWindow has to come before PageShown and SaveScreen, since it is what sets hub.Main().
classsteps::SStepResult StepStudentOpensLesson(classsteps::CClassRun& run, CHubvaneRun& hub)
{
    const std::string deploy = vanetest::ReadFileBytes(vanetest::FixtureFile("deploy.ini"));
    if (deploy.empty())
        return Missing("no deploy.ini from the class's services");
    // Taken before Start, so the reported load time includes making the folder and copying the
    // programs. The home page time beside it counts from Hubvane's first log line instead.
    const auto started = std::chrono::steady_clock::now();
    std::string missing = hub.Start(deploy);
    if (missing.empty() && !hub.WaitForMainWindow(kStartMs))
        missing = "Hubvane's main window did not show";
    if (missing.empty() && !vanetest::WaitUntil([&] { return PageShown(hub.Main()); }, kStartMs))
        missing = "Hubvane's window does not show the lesson page";
    const double loaded = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (missing.empty())
        missing = hub.SaveScreen(run.ShotPath("hubvane"));
    if (!missing.empty())
        return Missing(missing);
    classsteps::SStepResult result;
    result.seen = "the home page from getConfig " + Seconds(hub.LogSeconds(kHomePageLine)) +
        " after Hubvane's start (its log), the lesson page \"Lesson\" on screen " + Seconds(loaded) + " after it";
    return result;
}

classsteps::SStepResult StepLessonOpensLive(classsteps::CClassRun& run, CHubvaneRun& hub)
{
    if (!vanetest::WaitUntil([&] { return hub.LogSeconds(kOpenLiveLine) >= 0; }, kStartMs))
        return Missing("the lesson page's openLive did not reach Hubvane");
    std::vector<DWORD> rooms;
    // The process list is read afresh on each poll and must be non-empty in the same poll that
    // finds the log line; a process without the line, or the line without a process, keeps
    // waiting. `rooms` then holds the list of that last poll.
    if (!vanetest::WaitUntil(
            [&] {
                rooms = roadsteps::ChildProcesses(hub.Pid(), L"Roomvane.exe");
                return !rooms.empty() && hub.LogSeconds(kStartedLine) >= 0;
            },
            kStartMs))
        return Missing("Hubvane did not start the student's Roomvane");
    if (rooms.size() != 1)
        return Missing("Hubvane started " + std::to_string(rooms.size()) + " Roomvanes, not one");
    std::string missing = AdoptStudent(run, hub, rooms[0]);
    // Hubvane raises any live window it finds instead of starting a
    // Roomvane: the teacher's starts only once the student's shows.
    classsteps::SRoomvane& student = run.Student();
    // The assignment inside the condition is intended: it hands the live window to the class run
    // for later steps, and null means it did not show in time.
    if (missing.empty() && !(student.live = student.run->WaitForLiveWindow(kStartMs)))
        missing = "the student's live window did not show";
    if (!missing.empty())
        return Missing(missing);
    // The user leaves Hubvane in the task bar while the class runs.
    ShowWindow(hub.Main(), SW_MINIMIZE);
    classsteps::SStepResult result;
    result.seen = "openLive " + Seconds(hub.LogSeconds(kOpenLiveLine)) +
        " after Hubvane's start, the student's Roomvane started by Hubvane " + Seconds(hub.LogSeconds(kStartedLine)) +
        " after it (Hubvane's log), the Roomvane's live window shown";
    return result;
}

// Counterpart of the minimizing in StepLessonOpensLive: the window must be visible and no longer
// iconic. The log line is awaited first, so a failure tells whether Hubvane missed the message or
// only failed to restore.
classsteps::SStepResult StepHubvaneRestored(classsteps::CClassRun& run, CHubvaneRun& hub)
{
    if (!vanetest::WaitUntil([&] { return hub.LogSeconds(std::string(kQuitLine) + "0]") >= 0; }, kEndMs))
        return Missing("Hubvane did not log \"CMainDlg::OnLiveQuit[0]\"");
    if (!vanetest::WaitUntil([&] { return IsWindowVisible(hub.Main()) && !IsIconic(hub.Main()); }, kEndMs))
        return Missing("Hubvane did not restore its window");
    const std::string missing = hub.SaveScreen(run.ShotPath("hubvane"));
    if (!missing.empty())
        return Missing(missing);
    classsteps::SStepResult result;
    result.seen = "CMainDlg::OnLiveQuit[0] " + Seconds(hub.LogSeconds(std::string(kQuitLine) + "0]")) +
        " after Hubvane's start (" + std::to_string(hub.Goodbyes().count) +
        " in all, one per Roomvane), its window restored";
    return result;
}

}  // namespace

// The process has to be gone before this body returns, because m_copy is destroyed afterwards and
// a running program keeps its files in the folder locked. A wait of 0 ms that times out means it
// still runs; after the kill, up to 10 seconds are allowed for it to end.
CHubvaneRun::~CHubvaneRun()
{
    if (!m_process)
        return;
    if (WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT) {
        TerminateProcess(m_process, 99);
        WaitForSingleObject(m_process, 10000);
    }
    CloseHandle(m_process);
}

std::string CHubvaneRun::Start(const std::string& deployText)
{
    if (!m_copy.MakeFolder(L"Hubvane"))
        return "the student's program folder could not be made: " + m_copy.Error();
    const std::wstring bin = vanetest::ProgramFolder();
    const std::wstring probe = bin + L"probe\\";
    // Hubvane and Resvane come from the program folder itself, Roomvane and its helpers from the
    // probe folder below it. All land side by side in the student's folder.
    const std::pair<std::wstring, const wchar_t*> files[] = {
        {bin, L"Hubvane.exe"},    {bin, L"Resvane.dll"},         {probe, L"Roomvane.exe"},
        {probe, L"Linkvane.exe"}, {probe, L"agora_rtc_sdk.dll"}, {probe, L"agora_rtm_sdk.dll"},
    };
    for (const auto& file : files)
        if (!CopyFileW((file.first + file.second).c_str(), (Folder() + file.second).c_str(), FALSE))
            return "cannot copy a program file to the student's folder, error " + std::to_string(GetLastError());
    if (!m_copy.WriteFile(L"deploy.ini", deployText))
        return m_copy.Error();
    // Hubvane's downloads (under TEMP) stay in its folder too.
    CreateDirectoryW((Folder() + L"temp").c_str(), nullptr);
    // A child inherits the environment as it is at its start, so TEMP is changed in this process
    // just around StartProgram and then put back. If it was not set before, passing null removes
    // it again.
    wchar_t temp[MAX_PATH] = {};
    const bool hadTemp = GetEnvironmentVariableW(L"TEMP", temp, MAX_PATH) > 0;
    SetEnvironmentVariableW(L"TEMP", (Folder() + L"temp").c_str());
    m_process = vanetest::StartProgram(Folder() + L"Hubvane.exe", L"", &m_pid, Folder());
    SetEnvironmentVariableW(L"TEMP", hadTemp ? temp : nullptr);
    if (!m_process)
        return "Hubvane.exe did not start, error " + std::to_string(GetLastError());
    return std::string();
}

bool CHubvaneRun::Running() const { return m_process && WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT; }

// Does nothing and succeeds when Hubvane has already ended or never started. m_process stays open
// here; the destructor closes it.
std::string CHubvaneRun::Stop()
{
    if (!Running())
        return std::string();
    DWORD pid = 0;
    HANDLE stop = vanetest::StartProgram(Folder() + L"Hubvane.exe", L"--stop", &pid, Folder());
    if (!stop)
        return "Hubvane.exe --stop did not start, error " + std::to_string(GetLastError());
    const bool stopEnded = vanetest::WaitForProcessEnd(stop, kEndMs);
    // The exit code is read before the handle is closed but judged last: it means something only
    // once the "--stop" process has ended, and a Hubvane that still runs is the more useful
    // failure to report.
    DWORD code = ~0u;
    GetExitCodeProcess(stop, &code);
    CloseHandle(stop);
    if (!stopEnded)
        return "Hubvane.exe --stop did not end";
    if (!vanetest::WaitForProcessEnd(m_process, kEndMs))
        return "Hubvane still runs after Hubvane.exe --stop";
    if (code != 0)
        return "Hubvane.exe --stop ended with exit code " + std::to_string(code);
    return std::string();
}

HWND CHubvaneRun::WaitForMainWindow(unsigned timeoutMs)
{
    vanetest::WaitUntil(
        [&] {
            HWND found = nullptr;
            // Walks the top-level windows of this class and title, each search going on after the
            // last hit. The process id is compared because another Hubvane on the desktop could
            // own a window that looks the same.
            while ((found = FindWindowExW(nullptr, found, roadsteps::kHostClass, roadsteps::kHubTitle)) != nullptr) {
                DWORD pid = 0;
                GetWindowThreadProcessId(found, &pid);
                if (pid == m_pid && IsWindowVisible(found)) {
                    m_main = found;
                    return true;
                }
            }
            // A Hubvane that has ended will show no window, so this stops the wait early; m_main
            // is then still null and the caller sees a failure.
            return !Running();
        },
        timeoutMs);
    return m_main;
}

std::string CHubvaneRun::Log() const { return roadsteps::ReadJoinedLogs(Folder() + L"log\\", L"Hubvane_*.log"); }

// Also negative when either time cannot be read, so callers poll for ">= 0". The log is read again
// on each call, which lets a poll see new lines.
double CHubvaneRun::LogSeconds(const std::string& text) const
{
    const std::string log = Log();
    const size_t at = log.find(text);
    if (at == std::string::npos)
        return -1;
    const size_t lineStart = log.rfind('\n', at);
    const double first = LineTime(log);
    const double then = LineTime(log.substr(lineStart == std::string::npos ? 0 : lineStart + 1));
    if (first < 0 || then < 0)
        return -1;
    // The log times are used without their date: from 23:59:58 (86398) to 00:00:01.5 (1.5) gives
    // 1.5 + 86400 - 86398 = 3.5. A span of a day or more would come out too short.
    return then >= first ? then - first : then + 86400 - first;  // across midnight
}

classsteps::SGoodbyes CHubvaneRun::Goodbyes() const
{
    classsteps::SGoodbyes goodbyes;
    const std::string log = Log();
    const std::string line = kQuitLine;
    // The search resumes behind each match, so repeated lines are counted one by one and lastCode
    // ends as the code of the last. strtoll stops at the closing bracket: "[0]" gives 0.
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + line.size())) {
        ++goodbyes.count;
        goodbyes.lastCode = strtoll(log.c_str() + at + line.size(), nullptr, 10);
    }
    return goodbyes;
}

std::string CHubvaneRun::SaveScreen(const std::wstring& path)
{
    // An empty path means no pictures are wanted, which counts as success.
    if (path.empty())
        return std::string();
    RECT rc = {};
    GetWindowRect(m_main, &rc);
    // On top of every other window: the one at its centre and corners is its own.
    const bool onTop = vanetest::WaitUntil(
        [&] {
            // Topmost and then not topmost lifts the window above the others without leaving it
            // pinned there.
            SetWindowPos(m_main, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            SetWindowPos(m_main, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            // The points lie 8 pixels inside, as a window rectangle's right and bottom edges are
            // already outside the window.
            for (const POINT at : {roadsteps::Centre(rc), POINT{rc.left + 8, rc.top + 8},
                                   POINT{rc.right - 8, rc.top + 8}, POINT{rc.left + 8, rc.bottom - 8}}) {
                DWORD pid = 0;
                // WindowFromPoint may return a child, so the owner is taken from its root window.
                // One foreign root at any point makes the poll raise the window and look again.
                GetWindowThreadProcessId(GetAncestor(WindowFromPoint(at), GA_ROOT), &pid);
                if (pid != m_pid)
                    return false;
            }
            return true;
        },
        kShotSettleMs);
    if (!onTop || !roadsteps::CScreenShot::OfWindow(m_main).SavePng(path)) {
        const std::wstring name = path.substr(path.find_last_of(L"\\/") + 1);
        return "screenshot not saved: " + std::string(name.begin(), name.end());
    }
    return std::string();
}

// `folder` and `prefix` are joined as they stand, so `folder` must end with a separator. Copying
// is best effort: without a program folder or logs nothing happens, and a failed copy is not
// reported.
void CHubvaneRun::SaveLogs(const std::wstring& folder, const std::wstring& prefix) const
{
    if (folder.empty() || m_copy.Folder().empty())
        return;
    const std::wstring logFolder = Folder() + L"log\\";
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((logFolder + L"Hubvane_*.log").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do
        CopyFileW((logFolder + found.cFileName).c_str(), (folder + prefix + found.cFileName).c_str(), FALSE);
    while (FindNextFileW(search, &found));
    FindClose(search);
}

// The steps hold `hub` by reference, so it must outlive the returned list.
std::vector<classsteps::SStep> DemoSteps(CHubvaneRun& hub)
{
    using classsteps::CClassRun;
    std::vector<classsteps::SStep> steps = {
        {"lesson", "the student starts Hubvane: the lesson page is loaded",
         [&hub](CClassRun& run) { return StepStudentOpensLesson(run, hub); }},
        {"openlive", "the lesson page calls openLive: Hubvane starts the student's Roomvane",
         [&hub](CClassRun& run) { return StepLessonOpensLive(run, hub); }},
    };
    for (const classsteps::SStep& step : classsteps::DemoSteps())
        steps.push_back(step);
    steps.push_back({"restored", "Hubvane hears that the class ended and restores its window",
                     [&hub](CClassRun& run) { return StepHubvaneRestored(run, hub); }});
    return steps;
}

}  // namespace hubsteps
