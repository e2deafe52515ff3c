// A teacher and a student in one class, end to end: two probe builds of
// Roomvane, each run from a program folder of its own with the fixture's
// deploy.ini, each with its two real Linkvane helpers, over the classroom
// fixture step's class web API and broker. The steps are the users' (the
// same functions tools/demo's driver runs); each waits with a deadline for
// what the other side must show.
#include <windows.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "classroom_ui/tests/class_steps.h"
#include "tests/support/class_api_log.h"
#include "tests/support/screen_check.h"

TEST(ClassRun, TeacherAndStudentInOneClass)
{
    std::string why;
    classsteps::CClassRun run;
    ASSERT_TRUE(run.Prepare(why)) << why;

    // (the names are the screen check's: its expectations per step)
    const struct {
        const char* name;
        const char* label;
        classsteps::SStepResult (*step)(classsteps::CClassRun&);
    } steps[] = {
        {"enter", "both enter", classsteps::StepBothEnter},
        {"start", "the teacher starts the class", classsteps::StepTeacherStartsClass},
        {"microphone", "the teacher opens the student's microphone", classsteps::StepTeacherOpensStudentMicrophone},
        {"share", "the teacher shares a window", classsteps::StepTeacherSharesWindow},
        {"shareseen", "both see the teacher's share", classsteps::StepShareSeenOnBothScreens},
        {"camera2", "the teacher shows the document camera", classsteps::StepTeacherShowsDocumentCamera},
        {"switch", "the teacher switches the class mode", classsteps::StepTeacherSwitchesMode},
        {"watch", "the teacher watches the student's screen", classsteps::StepTeacherWatchesStudentsScreen},
        {"devices", "the student changes its camera", classsteps::StepStudentChangesCamera},
        {"finish", "the teacher ends the class", classsteps::StepTeacherEndsClass},
    };
    int number = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.label);
        run.BeginStep(++number, step.name);
        const classsteps::SStepResult result = step.step(run);
        ASSERT_TRUE(result.ok) << result.missing;
    }
    EXPECT_TRUE(run.EndAll().empty()) << "a program still ran after the class";
    // What a person sees at each step (the pictures the steps take): each
    // finding is printed, and fails the run only when the screen check says so.
    std::string faults;
    for (const std::string& fault : run.ScreenFaults()) {
        printf("screen: %s\n", fault.c_str());
        faults += "\n  " + fault;
    }
    if (screencheck::FindingsFail())
        EXPECT_TRUE(run.ScreenFaults().empty()) << "the screen check found:" << faults;
}

// Before the class has started, each closes its window and confirms.
TEST(ClassRun, BothLeaveBeforeTheStart)
{
    std::string why;
    classsteps::CClassRun run;
    ASSERT_TRUE(run.Prepare(why)) << why;
    for (auto step : {classsteps::StepBothEnter, classsteps::StepBothLeave}) {
        const classsteps::SStepResult result = step(run);
        ASSERT_TRUE(result.ok) << result.missing;
    }
    EXPECT_TRUE(run.EndAll().empty()) << "a program still ran after the class";
}

// A teacher whose class already runs (class-room status 1): no start-class
// region; the class starts by itself once the class room is set up, once;
// the teacher's finish ends it for both.
TEST(ClassRun, RunningClassStartsByItselfOnce)
{
    std::string why;
    classsteps::CClassRun run;
    run.SetTokens("status1:tok-T", "tok-A");
    ASSERT_TRUE(run.Prepare(why)) << why;

    const struct {
        const char* label;
        classsteps::SStepResult (*step)(classsteps::CClassRun&);
    } steps[] = {
        {"both enter", classsteps::StepBothEnter},
        {"the class starts by itself", classsteps::StepClassStartsByItself},
        {"the teacher ends the class", classsteps::StepTeacherEndsClass},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.label);
        const classsteps::SStepResult result = step.step(run);
        ASSERT_TRUE(result.ok) << result.missing;
    }
    // The server's class already ran: nothing asked it to start.
    EXPECT_EQ(0, classapi::CountApi("/SmallClass/startClassRoom", "status1:tok-T"));
    EXPECT_TRUE(run.EndAll().empty()) << "a program still ran after the class";
}
