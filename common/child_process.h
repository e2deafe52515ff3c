// The one way to start a child program: the child is given only the handles
// the caller names (through an explicit inheritance list, never every
// inheritable handle of the process). A helper that works with us is created
// suspended, inside a job that ends it when the job's last handle closes (so
// a parent ended during the start leaves no child behind), and only then
// resumed; where the system takes no job at creation, the child joins its job
// right after it. A program that is meant to run on by itself (an installer's
// script and what it starts) is in no job of ours.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "common/scoped_handle.h"

// Whether the child ends with us.
enum EChildLifetime {
    kChildEndsWithJob,  // in a kill-on-close job: ends when ChildProcess::job closes
    kChildRunsOn,  // in no job: it and what it starts run on when our handles close
};

struct ChildProcessStart {
    std::wstring program;  // the executable, as the application name
    std::wstring commandLine;  // copied before the start
    // The only handles the child inherits. They are made inheritable for the
    // start alone; each keeps its own inheritance flag afterwards.
    std::vector<HANDLE> inherit;
    // When set, the child's standard handles (each null or one of `inherit`).
    bool useStdHandles = false;
    HANDLE stdInput = nullptr;
    HANDLE stdOutput = nullptr;
    HANDLE stdError = nullptr;
    DWORD extraFlags = 0;  // more creation flags, such as CREATE_NO_WINDOW
    // How the child's first window shows (SW_HIDE, ...); SW_SHOWDEFAULT leaves
    // it to the child.
    WORD showWindow = SW_SHOWDEFAULT;
    EChildLifetime lifetime = kChildEndsWithJob;
    const char* who = "StartChildProcess";  // names the caller in log lines (a literal)
};

struct ChildProcess {
    // Kill-on-close: the child (and what it starts) ends when this closes.
    // Empty for kChildRunsOn, and when the system refused the job (logged);
    // the child runs then.
    CScopedHandle job;
    CScopedHandle process;
    DWORD processId = 0;
};

// Starts the child; false (logged with the error) when it could not be made or
// resumed, and nothing runs then. `child` is filled on success only.
bool StartChildProcess(const ChildProcessStart& start, ChildProcess& child);

// Tests only: called on the starting thread with each new, still suspended
// child of kChildEndsWithJob and its job (null when it has none), before
// anything else is done with it; null removes it.
using ChildCreatedHook = void (*)(HANDLE process, HANDLE job);
void SetChildCreatedHookForTesting(ChildCreatedHook hook);

// A job whose last handle ends every process in it; null (logged) on failure.
HANDLE CreateKillOnCloseJob(const char* who);
