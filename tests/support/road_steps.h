// Steps of whole-program runs of the classroom, as a test or a demonstration
// walks them: a per-run copy of Roomvane's probe build with its deploy.ini,
// started with the command line Hubvane writes; its live window, helpers,
// boxes and log; screenshots of windows and colour checks on them; clicks
// on elements through the probe and real clicks through the mouse; the
// stand-in of Hubvane's main window that the classroom tells when it ends.
// Every wait has a deadline.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/hubvane_command_line.h"
#include "tests/support/probe_client.h"
#include "tests/support/program_copy.h"

namespace roadsteps {

// Bounds a loaded two-core machine meets under Wine: a whole start (two
// helpers, three channels, the browser), one step of the class, an orderly
// end (the window's own pauses, the helpers' stop, the teardown).
const unsigned kStartMs = 120000;
const unsigned kStepMs = 60000;
const unsigned kEndMs = 60000;

const wchar_t kLiveTitle[] = L"QMZ_live";
const wchar_t kHubTitle[] = L"QMZ_CLASS_MAIN";
const wchar_t kHostClass[] = L"SOUIHOST";
const UINT kClassEndedMessage = 1030;  // WM_USER + 6, wParam the exit code

// How one Roomvane is started.
struct SRoomvaneStart {
    // The class's live information as the lesson page hands it over (JSON).
    std::string liveInfo = vanetest::SampleLiveInfo("tok-A");
    vanetest::SHubvaneLaunch launch;
    // deploy.ini of the run; empty: the fixture step's (FixtureFile("deploy.ini")).
    std::string deployText;
    // Without it the start fails (a folder without the helper program).
    bool withLinkvane = true;
};

// The processes of `exeName` (any case) whose parent is `parent`.
std::vector<DWORD> ChildProcesses(DWORD parent, const wchar_t* exeName);
// Whether process `pid` runs.
bool ProcessRuns(DWORD pid);

// One Roomvane of the probe build, run from a folder of its own (settings,
// logs and browser cache apart from every other run). Ended by its handle,
// with its helpers, when it still runs as this goes.
class CRoomvaneRun {
public:
    CRoomvaneRun() = default;
    ~CRoomvaneRun();
    CRoomvaneRun(const CRoomvaneRun&) = delete;
    CRoomvaneRun& operator=(const CRoomvaneRun&) = delete;

    // Copies the probe build's folder (bin/probe), writes deploy.ini and
    // starts Roomvane.exe with exactly Hubvane's line. False with Error().
    bool Start(const SRoomvaneStart& start = SRoomvaneStart());
    // Follows a Roomvane that another program started (Hubvane) from
    // `folder` (with a trailing backslash), which keeps that folder. False
    // with Error() when the process cannot be opened.
    bool Adopt(DWORD pid, const std::wstring& folder);

    DWORD Pid() const { return m_pid; }
    HANDLE Process() const { return m_process; }
    const std::wstring& Folder() const { return m_adoptedFolder.empty() ? m_copy.Folder() : m_adoptedFolder; }
    const std::wstring& CommandLine() const { return m_commandLine; }
    const std::string& Error() const { return m_error; }

    // Every Roomvane log file of the run's log folder, oldest first.
    std::string Log() const;
    bool LogHas(const std::string& text) const { return Log().find(text) != std::string::npos; }
    bool WaitForLog(const std::string& text, unsigned timeoutMs = kStepMs) const;

    // The probe of the run, found on first use (null when none showed).
    vanetest::CProbeClient* Probe();
    // The live window ("SOUIHOST" titled "QMZ_live") once shown, or null.
    HWND WaitForLiveWindow(unsigned timeoutMs = kStartMs);

    // The kit hosts of the process that are top-level pop-ups owned by
    // `owner` and colour-key layered (the classroom's layers).
    std::vector<HWND> LayeredPopupsOwnedBy(HWND owner) const;
    // A shown top-level kit host of the process that is neither `live` nor
    // layered (a box), or null.
    HWND ShownBox(HWND live) const;
    // Waits for such a box; null after the bound.
    HWND WaitForBox(HWND live, unsigned timeoutMs = kStepMs) const;
    // Ends the open box (or the next one) with `code` as the user would
    // answer it, and waits until no box is shown. False when the probe did
    // not take the answer or the box stayed.
    bool AnswerBox(HWND live, int code, unsigned timeoutMs = kStepMs);

    // The Linkvane processes started by the run.
    std::vector<DWORD> Helpers() const { return ChildProcesses(m_pid, L"Linkvane.exe"); }
    // Waits until `count` of them run.
    bool WaitForHelpers(size_t count, unsigned timeoutMs = kStartMs) const;

    // Waits for the end; the exit code, or false after the bound.
    bool WaitForExit(DWORD* exitCode, unsigned timeoutMs = kEndMs) const;

    // The process's state, windows and last log lines, for failure messages.
    std::string Describe() const;

private:
    vanetest::CProgramCopy m_copy;
    std::wstring m_adoptedFolder;
    std::wstring m_commandLine;
    std::string m_error;
    HANDLE m_process = nullptr;
    DWORD m_pid = 0;
    std::unique_ptr<vanetest::CProbeClient> m_probe;
};

// A dump of `host` through the probe, asked again while none came: the
// probe answers on the program's UI thread, which a start under load can
// keep busy for seconds (a busy thread's window refuses at once).
vanetest::CProbeAnswer WaitForDump(vanetest::CProbeClient& probe, HWND host, unsigned timeoutMs = kStepMs);
// The element tree of a probe dump ("tree"), or null.
const cJSON* Tree(const vanetest::CProbeAnswer& dump);
// Every dumped element named `name`, depth first: a dump holds many
// elements of one name (the tiles' children).
std::vector<const cJSON*> FindAll(const cJSON* tree, const std::string& name);

// The screen as it is now over `area` (screen coordinates), 32-bit pixels.
class CScreenShot {
public:
    explicit CScreenShot(const RECT& area);
    // The window's rectangle as the screen shows it.
    static CScreenShot OfWindow(HWND hwnd);
    const RECT& Area() const { return m_area; }
    // The colour at a screen point (CLR_INVALID outside the area).
    COLORREF At(POINT screen) const;
    // Whether most pixels of `part` (screen coordinates, clipped to the area)
    // are `colour`, each channel within `tolerance`.
    bool Mostly(const RECT& part, COLORREF colour, int tolerance = 8) const;
    // Writes the picture as a PNG file.
    bool SavePng(const std::wstring& path) const;

private:
    RECT m_area = {};
    std::vector<DWORD> m_pixels;  // 0x00RRGGBB, top-down
};

// Waits until the screen shows `colour` over most of `part`: the video and
// the pages paint from time to time, so a single look could come early.
bool WaitForColour(const RECT& part, COLORREF colour, unsigned timeoutMs = kStepMs, int tolerance = 8);

// The shown window of the browser layer ("CefLayerBrowser") inside `top`
// that holds the screen point, the topmost of them, or null.
HWND PageWindowAt(HWND top, POINT screen);
// Whether the page window shows `title`: the browser layer paints a page's
// title at (4, 4) in the system font, black on the window colour. The text
// is drawn here the same way and compared with the screen, pixel by pixel.
bool PageShowsTitle(HWND page, const std::wstring& title);
// A window's handle, class, title and process, for failure messages.
std::string DescribeWindow(HWND hwnd);
// The centre of a rectangle.
inline POINT Centre(const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

// Clicks the element `name` of `host` through the probe, as the user would.
bool ClickElement(vanetest::CProbeClient& probe, HWND host, const std::string& name);

// A real click of the mouse (SendInput) at a screen point: the cursor moves
// there first, and the click is given once `target` is the window there
// (WindowFromPoint); repeated from a slightly moved cursor until `reached`
// holds (a press can get lost on the shared display under load). False
// when the target never came under the cursor or `reached` never held.
bool RealClick(POINT screen, HWND target, const std::function<bool()>& reached, unsigned timeoutMs = kStepMs);

// The window that has the keyboard focus on the thread that owns `hwnd`
// (also of another process), or null.
HWND FocusOfThreadOf(HWND hwnd);

// A stand-in for Hubvane's main window: a hidden top-level window of class
// "SOUIHOST" titled "QMZ_CLASS_MAIN" on a thread of its own, counting the
// 1030 messages it gets and keeping their wParam.
class CHubStandIn {
public:
    CHubStandIn();
    ~CHubStandIn();
    CHubStandIn(const CHubStandIn&) = delete;
    CHubStandIn& operator=(const CHubStandIn&) = delete;

    HWND Hwnd() const { return m_hwnd; }
    int Count() const { return m_count.load(); }
    WPARAM LastParam() const { return m_lastParam.load(); }

private:
    static LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    std::thread m_thread;
    HWND m_hwnd = nullptr;
    std::atomic<int> m_count{0};
    std::atomic<WPARAM> m_lastParam{0};
};

// The program logs in `folder` whose names match `pattern` (e.g.
// "Roomvane_*.log"), joined in name order; empty when there are none.
std::string ReadJoinedLogs(const std::wstring& folder, const wchar_t* pattern);

}  // namespace roadsteps
