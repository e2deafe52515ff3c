// The renderer of one browser: it takes documents from the browser side,
// makes a script context per frame (the application's render-process handler
// binds its functions there), runs the pages' scripts and timers, and reports
// titles, navigations, pop-up requests, console lines and process messages.
// It runs on one thread: a sub-process's main thread, or a thread of the
// browser process in single-process mode.
#pragma once

#include <functional>
#include <string>

#include "platform/cef/cef_app.h"
#include "platform/cef/cef_channel.h"

namespace cefimpl {

// Exit codes of a renderer sub-process.
const int kRendererExitOk = 0;
const int kRendererExitCrashed = 3;  // the page asked for a crash
const int kRendererExitKilled = 137;  // ended from outside (the test hook)

typedef std::function<void(const std::string& frame)> FrameSender;

// Runs the renderer until `inbox` closes (0) or a page asks for a crash
// (kRendererExitCrashed). In a sub-process (`ownProcess`), the crash ends the
// process at once.
int RunRenderer(CefRefPtr<CefApp> app, int browserId, CFrameQueue& inbox, FrameSender send, bool ownProcess);

// True on a renderer's thread while it runs.
bool OnRendererThread();

}  // namespace cefimpl
