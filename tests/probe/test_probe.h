// The test probe of a program's probe build (never linked into a shipped
// program): a hidden window through which a test driver in another process
// lists the program's kit hosts, reads their element trees, and clicks,
// picks and answers dialogs as the user would. The protocol is in
// probe_protocol.h; the driver side is vanetest::CProbeClient
// (tests/support/probe_client.h).
#pragma once

namespace vaneprobe {

// Creates the probe window on the calling thread, which must be the UI
// thread (every request runs there); once per process, later calls only
// answer whether it runs.
bool StartTestProbe();

// Destroys the probe window (on the UI thread); requests still queued are
// dropped unanswered.
void StopTestProbe();

}  // namespace vaneprobe
