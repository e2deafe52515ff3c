// The program's own folder and the libraries that ship beside the program.
#pragma once

#include <windows.h>

#include <string>

// The folder of the running program, with its trailing backslash; "" when
// the program's path does not fit.
std::wstring ProgramFolderPath();

// A library of `folder` (a program folder with its trailing backslash),
// loaded by its full path only, never through the library search path;
// null when the folder is empty or the library is not there.
HMODULE LoadProgramLibrary(const std::wstring& folder, const wchar_t* name);
