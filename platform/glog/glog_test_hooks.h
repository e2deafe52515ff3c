// For tests only: read back what this process logged. Programs never call these.
#pragma once

#include <string>
#include <vector>

namespace GLogTest {

// Starts recording the text of every following log line of this process
// (as written to the file, without time, ids and level); drops older records.
void StartCapture();
void StopCapture();
// The texts recorded since the last call, in the order they were logged.
std::vector<std::string> TakeCaptured();
// The file this process logs to (also when it could not be opened).
std::wstring LogFilePath();

}  // namespace GLogTest
