// What a running process holds, read from outside it: its handles, GDI and
// USER objects, private bytes and working set. Under Wine some of the
// system's own counters answer nothing (the handle count is 0, the GUI
// resource counts fail with ERROR_CALL_NOT_IMPLEMENTED, the private usage is
// 0); each figure then comes from the nearest source that does answer: the
// system's handle list for handles, the process's GDI handle table for GDI
// objects, its windows (message-only ones too) for USER objects, and the
// commit charge for private bytes.
#pragma once

#include <windows.h>

#include <string>

namespace vanetest {

struct SProcessFigures {
    DWORD handles = 0;
    DWORD gdiObjects = 0;
    DWORD userObjects = 0;
    unsigned long long privateBytes = 0;
    unsigned long long workingSetBytes = 0;
};

// The figures of process `pid`; false when it cannot be opened or a figure
// cannot be read from any source.
bool ReadProcessFigures(DWORD pid, SProcessFigures& figures);

// "handles 412, GDI 180, USER 37, private 61.2 MB, working set 95.0 MB".
std::string DescribeFigures(const SProcessFigures& figures);

}  // namespace vanetest
