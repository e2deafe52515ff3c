// The browser framework in one include: process level, browsers, handlers,
// values and the script side.
//
// How this framework behaves where a client might wonder:
// - Load ends: once per frame of a loaded page with its HTTP status (pages
//   from data: and about: report 200). The main frame ends first, once its
//   own scripts ran; its iframes are fetched after it and each ends on its
//   own, in the order they arrive. A page that could not be fetched gets
//   OnLoadError and no load end. A page without a title reports its address
//   as title.
// - Fetching: pages, iframes and script files of every browser are fetched
//   side by side; a stalled server holds only its own. An http or https
//   address with user information or a backslash before its path is refused
//   before any request (ERR_INVALID_URL); a frame's URL is the address its
//   fetch ended at, as libcurl reads it.
// - Scripts: inline and <script src> scripts run in document order; a file
//   that fails, is larger than 4 MB, or is plain http under an https page is
//   left out. A process message larger than the renderer link's frame bound
//   is refused in the renderer and logged by the browser side.
// - Focus: OnSetFocus(FOCUS_SOURCE_NAVIGATION) is asked once per finished
//   main-frame load; when it answers false a windowed browser focuses its
//   own window.
// - Downloads: a CefDownloadItem is a snapshot valid only during the callback
//   that received it; a kept one answers IsValid false and defaults after.
//   The last update of a download has IsComplete or IsCanceled set.
// - Closing: DoClose is asked on every close, forced or not; false lets the
//   framework destroy a windowed browser's window.
// - Pop-ups: window.open asks OnBeforePopup with WOD_NEW_POPUP when window
//   features are given, WOD_NEW_FOREGROUND_TAB otherwise (a target=_blank
//   link too, with a user gesture). One the client lets through is recorded
//   in the test view, never opened.
// - External protocols: a URL of another scheme than http, https, data or
//   about goes to OnProtocolExecution; it is handed on only when the client
//   allows it and its scheme is on the external_protocol_allowlist setting,
//   and even then only recorded, never launched.
#pragma once

#include "platform/cef/cef_app.h"
#include "platform/cef/cef_browser.h"
#include "platform/cef/cef_client.h"
#include "platform/cef/cef_types.h"
#include "platform/cef/cef_v8.h"
#include "platform/cef/cef_values.h"
