// The Windows side of tools/demo: the student's lesson from Hubvane, and a
// teacher and a student in one class, the steps the whole-program test
// takes, one after the other, each printed on one line with what it saw and
// how long it took. Built with the tests, never shipped.
//   class_demo_driver.exe [--out DIR]
// The student's Hubvane runs from a folder of its own with the probe build
// of Roomvane beside it, and starts that Roomvane from its lesson page; the
// teacher's Roomvane runs from another folder made from the probe build. Both
// folders get the deploy.ini of the class's services, which come from the
// fixture step's environment. The screenshots of each step, a contact sheet
// of them (contact-sheet.png) and, at the end, the programs' logs go to the
// output folder; what the screen check finds in the pictures is printed
// under its step's line ("screen: ...") and fails the run when the screen
// check says its findings fail. Hubvane is ended at the end with
// "Hubvane.exe --stop". Exit code: 0 when every step passed, 1 when one
// failed, 2 on bad arguments.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "classroom_ui/tests/class_steps.h"
#include "classroom_ui/tests/hub_steps.h"
#include "tests/support/screen_check.h"

namespace {

std::wstring WithSlash(std::wstring folder)
{
    if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/')
        folder += L'\\';
    return folder;
}

void Say(const std::string& line)
{
    printf("%s\n", line.c_str());
    fflush(stdout);
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    std::wstring out;
    for (int i = 1; i < argc; i += 2) {
        if (wcscmp(argv[i], L"--out") == 0 && i + 1 < argc) {
            out = WithSlash(argv[i + 1]);
        } else {
            Say("usage: class_demo_driver.exe [--out DIR]");
            return 2;
        }
    }

    // Rectangles, points and pictures in the screen's own pixels, as the
    // programs (DPI aware) lay themselves out at any scale.
    SetProcessDPIAware();
    // (Hubvane outlives the class's run: its folder holds the student's Roomvane.)
    hubsteps::CHubvaneRun hub;
    classsteps::CClassRun run;
    run.SetOutFolder(out);
    // The real Hubvane's window is told when each classroom ends.
    run.SetGoodbyeSource([&hub] { return hub.Goodbyes(); });
    // The demo's own check makes a step fail on purpose through a scenario
    // of the class web API fixture ("denied:tok-A"), which the lesson page
    // hands to Hubvane; the sample class's tokens otherwise.
    if (const char* token = getenv("VANE_DEMO_STUDENT_TOKEN"))
        run.SetTokens("tok-T", token);
    std::string why;
    if (!run.Prepare(why)) {
        Say("cannot set up the class: " + why);
        return 1;
    }
    const std::vector<classsteps::SStep> steps = hubsteps::DemoSteps(hub);
    bool passed = true;
    for (size_t i = 0; i < steps.size() && passed; ++i) {
        const classsteps::SStep& step = steps[i];
        run.BeginStep(static_cast<int>(i + 1), step.name);
        const size_t faultsBefore = run.ScreenFaults().size();
        const auto start = std::chrono::steady_clock::now();
        classsteps::SStepResult result = step.run(run);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        char head[64], tail[48];
        snprintf(head, sizeof(head), "[%zu/%zu] ", i + 1, steps.size());
        snprintf(tail, sizeof(tail), " (%.1f s)", seconds);
        if (result.ok) {
            Say(head + step.title + ": " + result.seen + " ... ok" + tail);
        } else {
            Say(head + step.title + " ... FAILED" + tail + ": " + result.missing);
            // What the failed step left on the screen.
            run.SaveScreens();
            passed = false;
        }
        // What a person could not use in this step's pictures: the step's
        // line stays, the run fails at the end.
        for (size_t f = faultsBefore; f < run.ScreenFaults().size(); ++f)
            Say("    screen: " + run.ScreenFaults()[f]);
    }
    if (!run.ScreenFaults().empty()) {
        Say("the screen check found " + std::to_string(run.ScreenFaults().size()) + " fault(s) in the pictures");
        if (screencheck::FindingsFail())
            passed = false;
    }
    if (!out.empty() && !run.SaveContactSheet(out + L"contact-sheet.png"))
        Say("the contact sheet could not be saved");
    for (const std::string& ended : run.EndAll())
        Say("ended " + ended + ", still running after the steps");
    if (hub.Running()) {
        const std::string failed = hub.Stop();
        if (failed.empty()) {
            Say("Hubvane.exe --stop: Hubvane ended");
        } else {
            Say(failed);
            passed = false;
        }
    }
    hub.SaveLogs(out, L"student-");
    return passed ? 0 : 1;
}
