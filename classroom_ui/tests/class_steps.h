// A teacher and a student in one class, as whole programs: the steps the
// users take, one function each, shared by the whole-program test and the
// demo's driver so the two cannot drift apart. Each step acts through the
// probes of two probe builds of Roomvane (one per-run folder each), waits
// with a deadline for what the other side must show, and says plainly what
// did not come.
//
// The class's services come from the classroom fixture step (the class web
// API with the sample class, one broker): the steps read them from the
// environment that step sets (VANE_FIXTURE_DIR, VANE_FIXTURE_MQTT_PORT).
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/road_steps.h"

namespace classsteps {

// What one step saw: ok, a short account of what came ("seen"), and when
// not ok what did not come ("missing").
struct SStepResult {
    bool ok = true;
    std::string seen;
    std::string missing;
};

// A small top-most window of one flat colour in the top-right corner of the
// screen, for sharing; on a thread of its own.
class CColourWindow {
public:
    static const COLORREF kColour = RGB(230, 40, 160);
    static const wchar_t kTitle[];
    CColourWindow() = default;
    ~CColourWindow();
    bool Open();
    void Close();
    // Puts the window on top of every other and waits until the screen shows
    // its colour over the whole window; false when it did not within
    // `timeoutMs`.
    bool Raise(unsigned timeoutMs);
    HWND Hwnd() const { return m_hwnd; }

private:
    static LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    void _Run(HANDLE ready);

    std::thread m_thread;
    std::atomic<HWND> m_hwnd{nullptr};
};

// One Roomvane of the class: the probe build run from a folder of its own
// (the shared whole-program steps), its live window and its helpers.
struct SRoomvane {
    std::string role;  // "teacher", "student"
    int identity = 0;
    std::string token;
    std::unique_ptr<roadsteps::CRoomvaneRun> run;
    HWND live = nullptr;  // the live window ("QMZ_live")
    std::vector<DWORD> helpers;  // its Linkvane processes
    DWORD exitCode = STILL_ACTIVE;

    std::string Log() const { return run ? run->Log() : std::string(); }
    bool Running() const;
};

// What Hubvane's window was told when classrooms ended (1030): how many
// times, and the last exit code.
struct SGoodbyes {
    int count = 0;
    long long lastCode = 0;
};

// The whole run: both Roomvanes, the stand-in windows, and where the
// screenshots go.
class CClassRun {
public:
    CClassRun();
    ~CClassRun();
    // The class web API tokens of the two users (the sample class's "tok-T"
    // and "tok-A" unless set), which may carry a fixture scenario
    // ("status1:tok-T").
    void SetTokens(const std::string& teacherToken, const std::string& studentToken);
    // Screenshots of each live window go to `folder` as NN-<step>-<role>.png,
    // and the programs' logs as <role>-<log name> when the run ends; none
    // when it is empty.
    void SetOutFolder(const std::wstring& folder) { m_outFolder = folder; }
    // The current step's number and name, for the screenshots' names.
    void BeginStep(int number, const std::string& name);
    // Where the current step's picture of `who` goes (NN-<step>-<who>.png
    // in the output folder), or "" without an output folder.
    std::wstring ShotPath(const std::string& who) const;
    const std::wstring& OutFolder() const { return m_outFolder; }
    // Raises each live window in turn, looks at it as a person would (the
    // screen check's expectations of the current step) and saves its
    // picture; the names of the files that could not be saved, or "". What
    // the looks found adds to ScreenFaults().
    std::string SaveScreens();
    // What the screen check found so far, one line each.
    const std::vector<std::string>& ScreenFaults() const { return m_screenFaults; }
    // One picture of every step's two windows side by side (teacher, then
    // student), scaled down to a quarter; false when none was taken or it
    // could not be written.
    bool SaveContactSheet(const std::wstring& path) const;
    // Brings `room`'s live window on top (the other's aside, the board on
    // top of all) and calls `look` with the window's rectangle; "" when it
    // answered true, "not seen" when false, else what covered the window.
    std::string WhileRaised(SRoomvane& room, const std::function<bool(const RECT&)>& look);
    // Copies each Roomvane's logs (its own and its helpers') to the output folder.
    void SaveLogs();

    // Opens the stand-in windows and points this process (and the Roomvanes
    // it starts) at the fixture's broker and a trace folder. With a goodbye
    // source set before, the real Hubvane's window is told, and no stand-in
    // for it is made.
    bool Prepare(std::string& why);
    // Where the 1030 messages are counted: the stand-in of Hubvane's window
    // unless `source` reads them elsewhere (the real Hubvane's log).
    void SetGoodbyeSource(std::function<SGoodbyes()> source) { m_goodbyeSource = std::move(source); }
    SGoodbyes Goodbyes() const;
    // Ends every Roomvane and Linkvane still running, then copies the
    // programs' logs to the output folder; the ones it had to end.
    std::vector<std::string> EndAll();

    SRoomvane& Teacher() { return m_teacher; }
    SRoomvane& Student() { return m_student; }
    roadsteps::CHubStandIn& Hubvane() { return *m_hubvane; }
    CColourWindow& Board() { return m_board; }

private:
    SRoomvane m_teacher;
    SRoomvane m_student;
    std::unique_ptr<roadsteps::CHubStandIn> m_hubvane;
    std::function<SGoodbyes()> m_goodbyeSource;
    CColourWindow m_board;
    std::wstring m_outFolder;
    std::vector<std::string> m_screenFaults;
    // Scaled-down pictures for the contact sheet, in the order taken.
    struct SThumb {
        int step;
        std::string role;
        int width, height;
        std::vector<DWORD> pixels;
    };
    std::vector<SThumb> m_thumbs;
    int m_stepNumber = 0;
    std::string m_stepName;
};

// The steps, in the order the users take them.
// A Roomvane already running (the student's, started by Hubvane) is not
// started again: the step waits for its class room like the other's.
SStepResult StepBothEnter(CClassRun& run);
// Before the class has started: both close their windows and confirm.
SStepResult StepBothLeave(CClassRun& run);
// A teacher whose class already runs: it starts by itself once the class
// room is set up, and the teacher sees no start-class region.
SStepResult StepClassStartsByItself(CClassRun& run);
// The teacher presses "btn_classstart": the class starts for both.
SStepResult StepTeacherStartsClass(CClassRun& run);
// The teacher presses the student tile's "btn_micphone": the student's
// microphone opens.
SStepResult StepTeacherOpensStudentMicrophone(CClassRun& run);
// The teacher presses "btn_sharescreen_class_submode", picks the coloured
// window in the picker and presses OK: the student sees the share.
SStepResult StepTeacherSharesWindow(CClassRun& run);
// The teacher presses "btn_showcamera2_class_submode": the share ends and
// the student sees the teacher's document camera.
SStepResult StepTeacherShowsDocumentCamera(CClassRun& run);
// The teacher presses "btn_switch_class_mode": the exercise mode.
SStepResult StepTeacherSwitchesMode(CClassRun& run);
// The student opens its devices dialog, chooses the other camera and saves:
// the engine switches, the settings file keeps it.
SStepResult StepStudentChangesCamera(CClassRun& run);
// The teacher presses "btn_exit" and confirms: the class ends for both.
SStepResult StepTeacherEndsClass(CClassRun& run);

// One step of the demo: the name in its screenshots' file names, what the
// line says, and the function.
struct SStep {
    std::string name;
    std::string title;
    std::function<SStepResult(CClassRun&)> run;
};

// The demo's steps in order; the driver runs them one after the other.
std::vector<SStep> DemoSteps();

// ---- what each side shows of the shares, the student's share on the
// teacher's order, and the devices dialog inside the whole program

// The second uid of the sample class's student (its second-camera helper's).
const unsigned kStudentSecondUid = 6002;

// The board is raised on top of the screen, the teacher presses
// "btn_sharescreen_class_submode" and, in the picker that opens on the
// application tab, the board's tile shows the board's colour in its
// thumbnail; the tile is chosen until OK is enabled. The picker's host in
// `picker`; "" or what did not come.
std::string ChooseBoardInPicker(CClassRun& run, HWND& picker);
// For the share benchmark, once the class runs in mode 0: one share of the
// board, timed from the teacher's OK in the picker to the student's engine
// binding the teacher's second uid with render mode 2 (its trace, read
// every few milliseconds); then the teacher's "btn_free_class_submode" ends
// the share and the student's unbind is awaited. "" or what did not come.
std::string TimeOneShare(CClassRun& run, double& okToBindMs);

// Once the teacher shares the board: the teacher's second-camera region
// shows, and the student's status text is the class's "the teacher is
// teaching" as its resource library words it.
SStepResult StepShareSeenOnBothScreens(CClassRun& run);
// In the exercise mode the teacher presses the student tile's
// "btn_camera2": the student's Roomvane shares its share area through its
// helper and the teacher's remote-video region shows the student's second
// uid (render mode 2); the teacher's "btn_stushareclose" ends the share and
// the stream is unbound with a null view.
SStepResult StepTeacherWatchesStudentsScreen(CClassRun& run);
// While the student's devices dialog (`dialog`) is open: it hangs 68 dp
// below the top of the live window, its right edge 38 dp left of the live
// window's. "" or what is wrong.
std::string CheckDevicesDialogPlace(SRoomvane& student, HWND dialog);
// After a save of the devices dialog: the student's log shows one more
// save than `savesBefore` and after the last one `camera` applied (90). ""
// or what did not come.
std::string WaitForDevicesAppliedInOrder(SRoomvane& student, int savesBefore, const std::string& camera);
}  // namespace classsteps
