// A parent program for the child-process starter's tests:
//   common_child_parent.exe   starts common_child_probe.exe ("wait") through
//       StartChildProcess; once the child is created, and before anything else
//       is done with it, writes the child's process id and a line break on its
//       standard output and stops there until it is ended.
#include <windows.h>

#include <string>

#include "common/child_process.h"

namespace {

void TellAndStop(HANDLE process, HANDLE job)
{
    std::string line = std::to_string(GetProcessId(process)) + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    // Bounded: a test that fails to end it does not leave it behind for long.
    Sleep(120000);
}

}  // namespace

int wmain()
{
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring probe(self);
    probe.resize(probe.find_last_of(L"\\/") + 1);
    probe += L"common_child_probe.exe";
    SetChildCreatedHookForTesting(&TellAndStop);
    ChildProcessStart start;
    start.program = probe;
    start.commandLine = L"\"" + probe + L"\" wait";
    ChildProcess child;
    return StartChildProcess(start, child) ? 0 : 1;
}
