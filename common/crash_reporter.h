// The crash reporter: an optional library beside the program that the
// programs load at start-up.
#pragma once

// Loads "CrashReport.dll" from the program's own folder, by its full path
// (never through the library search path), and calls its export
// "Initialize" when it has one. Nothing happens when the library is not
// there; once loaded it stays loaded.
void LoadCrashReporter();
