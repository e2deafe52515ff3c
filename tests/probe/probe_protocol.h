// What the test probe and its driver agree on. The probe is a hidden
// top-level window of the program under test (class and title below), found
// by its title and the program's process id. A request is a WM_COPYDATA
// (tag kRequestTag) whose data is one UTF-8 JSON object:
//
//   {"id": n, "reply": <handle of the driver's window>, "op": "...", ...}
//
// The probe takes it, queues it and handles it later on the UI thread (also
// inside a modal loop), then sends the answer as a WM_COPYDATA (tag
// kAnswerTag) to the "reply" window: {"id": n, "ok": true|false, "error":
// "..." when not ok, ...}. Operations:
//
//   hosts                      "hosts": [{"hwnd", "title", "visible"}] of every
//                              kit host of the process (top-level and child)
//   dump      host             "tree": the host's element tree (the kit's dump)
//   click     host, name       clicks the element as the mouse would
//   selectCombo host, name, index   the user picks a combo box item
//   selectTile  host, name, index   the user picks a tile
//   answerModal code           ends the open modal dialog with the code
//                              ("ended": true), or the next one ("ended": false)
//   skinFrames skin, width, height  the named skin of the resource library
//                              drawn at that size over white, each state:
//                              "frames": [{"colours": distinct colours,
//                              "fill": its most frequent colour 0xRRGGBB}]
//
// Window handles are JSON numbers. The three user actions are answered once
// the element is found fit for it and before the action runs, so an action
// that opens a modal loop does not hold the answer; requests that follow run
// after the action (or inside the modal loop it opened).
#pragma once

#include <windows.h>

namespace vaneprobe {

constexpr wchar_t kProbeClass[] = L"VaneTestProbe";
constexpr wchar_t kProbeTitle[] = L"VaneTestProbe";
constexpr ULONG_PTR kRequestTag = 0x56505251;  // "VPRQ"
constexpr ULONG_PTR kAnswerTag = 0x56504153;  // "VPAS"
// Requests are small; an answer holds at most a whole element tree.
constexpr DWORD kMaxRequestBytes = 64 * 1024;
constexpr DWORD kMaxAnswerBytes = 32 * 1024 * 1024;

}  // namespace vaneprobe
