#include "classroom_ui/tests/class_steps.h"

#include <tlhelp32.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "tests/support/screen_check.h"
#include "common/config_ini.h"
#include "platform/rtcsdk/rtc_sdk.h"
#include "platform/soui/test_hooks.h"
#include "tests/support/broker.h"
#include "tests/support/class_api_log.h"
#include "tests/support/hubvane_command_line.h"
#include "tests/support/peer_process.h"
#include "tests/support/sdk_trace.h"
#include "tests/support/test_env.h"

namespace classsteps {

namespace {

// Bounds a loaded two-core machine meets under Wine.
const unsigned kEnterMs = 120000;  // program start, class answers, layers, helpers
const unsigned kBoxMs = 60000;  // a question opens after a click
const unsigned kEndMs = 60000;  // the exit's sleeps, the leave, teardown of helpers and browser
const unsigned kShotSettleMs = 5000;  // a raised window has painted

const wchar_t kBoardClass[] = L"VaneDemoBoard";

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string Narrow(const std::wstring& text)
{
    std::string out;
    int len = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (len > 1) {
        out.resize(len - 1);
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], len, nullptr, nullptr);
    }
    return out;
}

SStepResult Missing(const std::string& what)
{
    SStepResult result;
    result.ok = false;
    result.missing = what;
    return result;
}

// The element `name` of a host's tree is shown.
bool ElementShown(SRoomvane& room, HWND host, const std::string& name)
{
    const vanetest::CProbeAnswer dump = room.run->Probe()->Dump(host);
    const cJSON* element = vanetest::FindElement(dump.Get("tree"), name);
    return element && vanetest::ElementFlag(element, "visible");
}

// Waits for a box of the classroom and ends it with OK as the user's click
// would; `whileOpen`, when given, runs while it is open (an error text, or
// ""). "" when the box went, else what did not come.
std::string AnswerBox(SRoomvane& room, const std::string& what, const std::function<std::string()>& whileOpen = nullptr)
{
    if (!room.run->WaitForBox(room.live, kBoxMs))
        return "the " + room.role + "'s " + what + " did not open";
    if (whileOpen) {
        const std::string failed = whileOpen();
        if (!failed.empty())
            return failed;
    }
    if (!room.run->AnswerBox(room.live, IDOK, kBoxMs))
        return "the " + room.role + "'s " + what + " could not be answered, or stayed open";
    return std::string();
}

struct SStacking {
    std::vector<HWND> raised;  // the raised live window and the layers it owns
    std::vector<HWND> other;  // the other's
    RECT area;
    HWND otherAbove;  // one of `other` over `area`, met first
    HWND below;  // one of `raised` met after it
};

bool Holds(const std::vector<HWND>& windows, HWND hwnd)
{
    return std::find(windows.begin(), windows.end(), hwnd) != windows.end();
}

BOOL CALLBACK CheckStacking(HWND hwnd, LPARAM param)
{
    auto* stacking = reinterpret_cast<SStacking*>(param);
    if (!IsWindowVisible(hwnd))
        return TRUE;
    RECT rc = {}, common = {};
    if (!stacking->otherAbove && Holds(stacking->other, hwnd) && GetWindowRect(hwnd, &rc) &&
        IntersectRect(&common, &rc, &stacking->area))
        stacking->otherAbove = hwnd;
    else if (stacking->otherAbove && Holds(stacking->raised, hwnd))
        stacking->below = hwnd;
    return stacking->below == nullptr;
}

// A live window and the layers it owns.
std::vector<HWND> LiveAndLayers(SRoomvane& room)
{
    std::vector<HWND> windows = room.run->LayeredPopupsOwnedBy(room.live);
    windows.push_back(room.live);
    return windows;
}

// A window as its stacking sees it: handle, class, title, process, owner,
// extended style and rectangle.
std::string DescribeStacked(HWND hwnd)
{
    RECT rc = {};
    GetWindowRect(hwnd, &rc);
    char text[160];
    snprintf(text, sizeof(text), " (owner %p, extended style %#lx, at %ld,%ld-%ld,%ld)",
             static_cast<void*>(GetWindow(hwnd, GW_OWNER)),
             static_cast<unsigned long>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE)), rc.left, rc.top, rc.right, rc.bottom);
    return roadsteps::DescribeWindow(hwnd) + text;
}

// "" when `room`'s live window and the layers it owns lie above `other`'s
// over the live window's rectangle `rc`, and no point of a grid over it
// shows `other`'s live window or layers (its boxes may: the finish question
// stays on top); else what lies above.
std::string WhatCovers(SRoomvane& room, SRoomvane& other, const RECT& rc)
{
    SStacking stacking = {LiveAndLayers(room), LiveAndLayers(other), rc, nullptr, nullptr};
    EnumWindows(CheckStacking, reinterpret_cast<LPARAM>(&stacking));
    if (stacking.below)
        return DescribeStacked(stacking.otherAbove) + " lies above " + DescribeStacked(stacking.below);
    const int steps = 6;
    for (int i = 0; i <= steps; ++i)
        for (int j = 0; j <= steps; ++j) {
            const POINT at = {rc.left + 8 + (rc.right - rc.left - 16) * i / steps,
                              rc.top + 8 + (rc.bottom - rc.top - 16) * j / steps};
            const HWND top = GetAncestor(WindowFromPoint(at), GA_ROOT);
            if (Holds(stacking.other, top))
                return DescribeStacked(top) + " shows at " + std::to_string(at.x) + "," + std::to_string(at.y);
        }
    return std::string();
}

bool IsTopmost(HWND hwnd) { return (GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; }

// Puts the layers of `room`'s live window back among the windows that are
// not top-most, the lowest first, so they keep their order. Making the live
// window top-most for a moment (see RaiseLive) makes the windows it owns
// top-most too (under Wine, also a moment later), and making it not
// top-most again leaves them so: they stayed above every window of the
// other program raised after them and showed in its screenshots.
void LayersNotTopmost(SRoomvane& room)
{
    if (!room.run || !room.live)
        return;
    const std::vector<HWND> layers = room.run->LayeredPopupsOwnedBy(room.live);  // the highest first
    for (auto it = layers.rbegin(); it != layers.rend(); ++it)
        if (IsTopmost(*it))
            SetWindowPos(*it, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// Brings `room`'s live window (and the layers it owns) on top of the
// other's (`other`, null when it does not run), which covers the same work
// area, and waits until the windows are stacked so: the raised window and
// its layers above every window of the other program over it, none of the
// other's at any point of a grid over the window, and the window at its
// top-left corner one of the raised program's. Layers of the other program
// that stayed above showed in the screenshots otherwise. "" or what stayed
// above.
std::string RaiseLive(SRoomvane& room, SRoomvane* other)
{
    RECT rc = {};
    GetWindowRect(room.live, &rc);
    const POINT corner = {rc.left + 8, rc.top + 8};
    std::string covering = "the window at its corner is another program's";
    vanetest::WaitUntil(
        [&] {
            if (other)
                LayersNotTopmost(*other);
            SetWindowPos(room.live, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            SetWindowPos(room.live, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            LayersNotTopmost(room);
            DWORD pid = 0;
            GetWindowThreadProcessId(WindowFromPoint(corner), &pid);
            if (pid != room.run->Pid())
                return false;
            covering = other ? WhatCovers(room, *other, rc) : std::string();
            return covering.empty();
        },
        kShotSettleMs);
    return covering;
}

// Moves `room`'s live window to (x, y) and waits until the layers it owns
// followed it off `clear` (when not empty); "" or what stayed.
std::string MoveAside(SRoomvane& room, int x, int y, const RECT& clear)
{
    SetWindowPos(room.live, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (IsRectEmpty(&clear))
        return std::string();
    HWND staying = nullptr;
    vanetest::WaitUntil(
        [&] {
            staying = nullptr;
            for (HWND hwnd : LiveAndLayers(room)) {
                RECT rc = {}, common = {};
                if (IsWindowVisible(hwnd) && GetWindowRect(hwnd, &rc) && IntersectRect(&common, &rc, &clear))
                    staying = hwnd;
            }
            return staying == nullptr;
        },
        kShotSettleMs);
    return staying ? DescribeStacked(staying) + " did not move aside" : std::string();
}

// The screen's picture of `rc` once it holds still apart from the video
// (which paints a frame counter): two pictures a moment apart that differ
// in less than one pixel of fifty. The last picture when it never settles.
std::vector<DWORD> SettledPicture(const RECT& rc)
{
    std::vector<DWORD> last = SOUI::testhooks::CaptureScreenPixels(rc);
    auto taken = std::chrono::steady_clock::now();
    vanetest::WaitUntil(
        [&] {
            if (std::chrono::steady_clock::now() - taken < std::chrono::milliseconds(250))
                return false;
            std::vector<DWORD> now = SOUI::testhooks::CaptureScreenPixels(rc);
            taken = std::chrono::steady_clock::now();
            size_t differ = 0;
            for (size_t i = 0; i < now.size() && i < last.size(); ++i)
                differ += now[i] != last[i];
            last.swap(now);
            return !last.empty() && differ * 50 < last.size();
        },
        kShotSettleMs);
    return last;
}

// A visible host of `room` whose element tree shows `element`, or null.
HWND HostShowing(SRoomvane& room, const std::string& element)
{
    for (const vanetest::SProbeHost& host : room.run->Probe()->Hosts()) {
        if (!host.visible)
            continue;
        const vanetest::CProbeAnswer dump = room.run->Probe()->Dump(host.hwnd);
        const cJSON* found = vanetest::FindElement(dump.Get("tree"), element);
        if (found && vanetest::ElementFlag(found, "visible"))
            return host.hwnd;
    }
    return nullptr;
}

HWND WaitForHostShowing(SRoomvane& room, const std::string& element, unsigned timeoutMs)
{
    HWND found = nullptr;
    vanetest::WaitUntil([&] { return (found = HostShowing(room, element)) != nullptr; }, timeoutMs);
    return found;
}

// The top layer's content (the host holding "plugin_ctrlwnd") is shown.
bool TopLayerShown(SRoomvane& room)
{
    for (const vanetest::SProbeHost& host : room.run->Probe()->Hosts()) {
        const vanetest::CProbeAnswer dump = room.run->Probe()->Dump(host.hwnd);
        if (vanetest::FindElement(dump.Get("tree"), "plugin_ctrlwnd"))
            return host.visible && vanetest::ElementFlag(dump.Get("tree"), "visible");
    }
    return false;
}

// Once the teacher's class started: the teacher's Roomvane set it started
// and the student's top layer shows. A class started here (`byServer`)
// also reached the class web API and plays the teacher's recording mark
// (its answer turns the recording on).
std::string WaitForClassStarted(CClassRun& run, bool byServer)
{
    SRoomvane& teacher = run.Teacher();
    if (!vanetest::WaitUntil([&] { return Has(teacher.Log(), ">>>> OnStartClassEnd"); }, kEnterMs))
        return "the teacher's class did not start";
    if (byServer) {
        if (!vanetest::WaitUntil([&] { return classapi::CountApi("/SmallClass/startClassRoom", teacher.token) > 0; },
                                 kEnterMs))
            return "the class web API saw no startClassRoom of the teacher";
        if (!vanetest::WaitUntil([&] { return ElementShown(teacher, teacher.live, "ani_record"); }, kEnterMs))
            return "the teacher's recording mark did not play";
    }
    if (!vanetest::WaitUntil([&] { return TopLayerShown(run.Student()); }, kEnterMs))
        return "the student's top layer did not show";
    return std::string();
}

// Presses the element `name` in whichever shown host of `room` shows it
// (the live window or one of its layers), as the user's click would.
std::string Press(SRoomvane& room, const std::string& name)
{
    HWND host = WaitForHostShowing(room, name, kBoxMs);
    if (!host)
        return "the " + room.role + " sees no \"" + name + "\"";
    const vanetest::CProbeAnswer clicked = room.run->Probe()->Click(host, name);
    if (!clicked.Ok())
        return "the " + room.role + "'s \"" + name + "\" could not be pressed: " + clicked.Error();
    return std::string();
}

// The dumped element `name` of whichever host of `room` holds it, or null
// (the answer is kept in `dump`).
const cJSON* FindInHosts(SRoomvane& room, const std::string& name, vanetest::CProbeAnswer& dump)
{
    for (const vanetest::SProbeHost& host : room.run->Probe()->Hosts()) {
        dump = room.run->Probe()->Dump(host.hwnd);
        if (const cJSON* found = vanetest::FindElement(dump.Get("tree"), name))
            return found;
    }
    return nullptr;
}

// Screenshots of both live windows for the current step; "" or what failed.
std::string Shoot(CClassRun& run)
{
    const std::string failed = run.SaveScreens();
    return failed.empty() ? failed : "screenshots not saved: " + failed;
}

// How often `line` stands in `log`.
int CountLines(const std::string& log, const std::string& line)
{
    int count = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + line.size()))
        ++count;
    return count;
}

// Starts the Roomvane of `room` from a program folder of its own, with
// Hubvane's command line for its identity and token.
std::string StartRoomvane(SRoomvane& room)
{
    roadsteps::SRoomvaneStart start;
    start.liveInfo = vanetest::SampleLiveInfo(room.token);
    start.launch.identity = room.identity;
    room.run.reset(new roadsteps::CRoomvaneRun());
    if (!room.run->Start(start))
        return "the " + room.role + "'s Roomvane could not be started: " + room.run->Error();
    return std::string();
}

// Waits until `room` shows its class room: its probe, its live window, the
// class room set up with the "not installed" box answered as the user
// would, and its two helpers running. "" when it came, else what did not.
std::string WaitForClassRoom(SRoomvane& room)
{
    if (!room.run->Probe())
        return "the " + room.role + "'s Roomvane showed no probe";
    room.live = room.run->WaitForLiveWindow(kEnterMs);
    if (!room.live)
        return "the " + room.role + "'s live window did not show";
    // A class that cannot be entered shows its error in a box instead.
    bool boxInstead = false;
    const bool setUp = vanetest::WaitUntil(
        [&] {
            if (Has(room.Log(), ">>> StartUpdateClassRoom"))
                return true;
            boxInstead = room.run->ShownBox(room.live) != nullptr;
            return boxInstead;
        },
        kEnterMs);
    if (!setUp || boxInstead)
        return "the " + room.role + "'s class room was not set up" + (boxInstead ? ": an error box shows instead" : "");
    // The probe answers on the program's UI thread, which sets the class
    // room up in one call: once it answered, that call (which logs the
    // set-up first and the tool check after it) has ended. Read before it,
    // the log could lack the check's line, and its box stayed open.
    const bool loading = ElementShown(room, room.live, "wnd_classloading");
    if (Has(room.Log(), "is not installed")) {
        // The box comes once the class room is set up; the user reads it
        // and presses OK.
        const std::string missing = AnswerBox(room, "\"not installed\" box");
        if (!missing.empty())
            return missing;
    }
    if (loading)
        return "the " + room.role + "'s window still shows the loading view";
    if (!room.run->WaitForHelpers(2, kEnterMs))
        return "the " + room.role + "'s two Linkvane helpers did not run";
    room.helpers = room.run->Helpers();
    return std::string();
}

// Presses the window's close button and answers its question with OK once
// it is open; screenshots are taken while it is open when `shoot` is set.
std::string CloseAndConfirm(CClassRun& run, SRoomvane& room, bool shoot)
{
    const vanetest::CProbeAnswer clicked = room.run->Probe()->Click(room.live, "btn_close");
    if (!clicked.Ok())
        return "the " + room.role + "'s close button could not be pressed: " + clicked.Error();
    return AnswerBox(room, "exit question", [&]() -> std::string {
        const std::string failed = shoot ? run.SaveScreens() : std::string();
        return failed.empty() ? failed : "screenshots not saved: " + failed;
    });
}

// Hubvane's window has received 1030 (0) from both Roomvanes, once each,
// since it had `before` of them; "" or what did not come.
std::string WaitForGoodbyes(CClassRun& run, int before)
{
    vanetest::WaitUntil([&] { return run.Goodbyes().count >= before + 2; }, kEndMs);
    const SGoodbyes goodbyes = run.Goodbyes();
    const int received = goodbyes.count - before;
    if (received != 2 || goodbyes.lastCode != 0)
        return "Hubvane's window did not receive 1030 (0) twice (" + std::to_string(received) + " received)";
    return std::string();
}

// Waits until `room`'s Roomvane and its helpers ended; "" or what did not.
std::string WaitForEnd(SRoomvane& room)
{
    if (!room.run->WaitForExit(&room.exitCode, kEndMs))
        return "the " + room.role + "'s Roomvane did not end";
    if (room.exitCode != 1)
        return "the " + room.role + "'s Roomvane ended with exit code " + std::to_string(room.exitCode) + ", not 1";
    std::vector<DWORD> left;
    vanetest::WaitUntil(
        [&] {
            left.clear();
            for (DWORD helper : room.helpers)
                if (roadsteps::ProcessRuns(helper))
                    left.push_back(helper);
            return left.empty();
        },
        kEndMs);
    if (!left.empty())
        return std::to_string(left.size()) + " of the " + room.role + "'s Linkvane helpers still run";
    return std::string();
}

// What the live window logs when its devices dialog ended with a save.
const char kDevicesSavedLine[] = "CLiveDlg::OpenDevicesDlg: the dialog ended with 1";

// The teacher's second uid in the sample class: its second-camera helper's.
const unsigned kTeacherSecondUid = 5002;

// The last binding of `uid`'s remote video in the audio/video trace of
// process `pid`: its render mode, or -1 when it is unbound (a null view) or
// was never bound.
int BoundRenderMode(DWORD pid, unsigned uid)
{
    const vanetest::CTrace trace(vanetest::ReadFileBytes(vanetest::FixtureFile(vanetest::TraceFileName("rtc", pid))));
    int mode = -1;
    for (const cJSON* call : trace.Named("setupRemoteVideo")) {
        if (static_cast<unsigned>(vanetest::CTrace::Number(call, "uid")) != uid)
            continue;
        const cJSON* view = cJSON_GetObjectItemCaseSensitive(call, "view");
        mode = cJSON_IsTrue(view) ? static_cast<int>(vanetest::CTrace::Number(call, "renderMode")) : -1;
    }
    return mode;
}

// One of `room`'s helpers whose audio/video trace shows a call `name`.
bool HelperCalled(SRoomvane& room, const std::string& name)
{
    for (DWORD helper : room.helpers) {
        const vanetest::CTrace trace(
            vanetest::ReadFileBytes(vanetest::FixtureFile(vanetest::TraceFileName("rtc", helper))));
        if (!trace.Named(name).empty())
            return true;
    }
    return false;
}

// The last microphone setting in the audio/video trace of process `pid`:
// 1 muted, 0 open, -1 never set.
int MicrophoneMuted(DWORD pid)
{
    const vanetest::CTrace trace(vanetest::ReadFileBytes(vanetest::FixtureFile(vanetest::TraceFileName("rtc", pid))));
    int muted = -1;
    for (const cJSON* call : trace.Named("setParameters")) {
        const std::string json = vanetest::CTrace::Text(call, "json");
        if (Has(json, "\"rtc.audio.mute_me\":false"))
            muted = 0;
        else if (Has(json, "\"rtc.audio.mute_me\":true"))
            muted = 1;
    }
    return muted;
}

// The cameras chosen in the audio/video trace of process `pid`, in order.
std::vector<std::string> CamerasChosen(DWORD pid)
{
    const vanetest::CTrace trace(vanetest::ReadFileBytes(vanetest::FixtureFile(vanetest::TraceFileName("rtc", pid))));
    std::vector<std::string> ids;
    for (const cJSON* call : trace.Named("setVideoDevice"))
        ids.push_back(vanetest::CTrace::Text(call, "id"));
    return ids;
}

// The index of the tile whose "itemtext" reads `title` among the tiles of
// the dumped tile view, or -1.
int TileIndexOf(const cJSON* tileView, const std::string& title)
{
    const cJSON* children = cJSON_GetObjectItemCaseSensitive(tileView, "children");
    int index = 0;
    const cJSON* tile = nullptr;
    cJSON_ArrayForEach(tile, children)
    {
        const cJSON* text = vanetest::FindElement(tile, "itemtext");
        if (!text)
            continue;
        if (vanetest::ElementText(text) == title)
            return index;
        ++index;
    }
    return -1;
}

// A colour as "#RRGGBB", or "nothing" for CLR_INVALID.
std::string ColourText(COLORREF colour)
{
    if (colour == CLR_INVALID)
        return "nothing";
    char text[8];
    snprintf(text, sizeof(text), "#%02X%02X%02X", GetRValue(colour), GetGValue(colour), GetBValue(colour));
    return text;
}

// The colour the screen shows at `point`, or CLR_INVALID.
COLORREF ScreenColourAt(POINT point)
{
    const std::vector<DWORD> bgra =
        SOUI::testhooks::CaptureScreenPixels(RECT{point.x, point.y, point.x + 1, point.y + 1});
    return bgra.empty() ? CLR_INVALID : RGB((bgra[0] >> 16) & 0xFF, (bgra[0] >> 8) & 0xFF, bgra[0] & 0xFF);
}

// The screen's colour at the centre of the picture of the tile `index`
// (counted as TileIndexOf counts) of the picker's application tab, or
// CLR_INVALID when the picker shows no such tile.
COLORREF ThumbnailColour(SRoomvane& teacher, HWND picker, int index)
{
    const vanetest::CProbeAnswer dump = teacher.run->Probe()->Dump(picker);
    const cJSON* tiles = vanetest::FindElement(dump.Get("tree"), "items_tileview_app");
    const cJSON* children = tiles ? cJSON_GetObjectItemCaseSensitive(tiles, "children") : nullptr;
    const cJSON* tile = nullptr;
    int at = 0;
    cJSON_ArrayForEach(tile, children)
    {
        if (!vanetest::FindElement(tile, "itemtext"))
            continue;
        if (at++ != index)
            continue;
        const cJSON* image = vanetest::FindElement(tile, "itemimage");
        if (!image)
            return CLR_INVALID;
        const RECT rc = vanetest::ElementRect(image);
        return ScreenColourAt(POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2});
    }
    return CLR_INVALID;
}

// The teacher's helper that shared a window (the second-camera helper), or 0.
DWORD WindowSharingHelper(SRoomvane& teacher)
{
    for (DWORD helper : teacher.helpers) {
        const vanetest::CTrace trace(
            vanetest::ReadFileBytes(vanetest::FixtureFile(vanetest::TraceFileName("rtc", helper))));
        if (!trace.Named("startScreenCaptureByWindow").empty())
            return helper;
    }
    return 0;
}

struct SHelperWindowSearch {
    DWORD pid;
    HWND found;
};

BOOL CALLBACK FindHelperWindow(HWND hwnd, LPARAM param)
{
    auto* search = reinterpret_cast<SHelperWindowSearch*>(param);
    DWORD pid = 0;
    wchar_t title[64] = {};
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid == search->pid && GetWindowTextW(hwnd, title, 64) > 0 && wcsstr(title, L"Linkvane")) {
        search->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

// The window of helper `pid` embedded into `room`'s live window, shown on
// the rectangle of the region `region`; null when there is none, with what
// is wrong in `why`.
HWND EmbeddedHelperWindow(SRoomvane& room, DWORD pid, const std::string& region, std::string& why)
{
    SHelperWindowSearch search = {pid, nullptr};
    EnumChildWindows(room.live, FindHelperWindow, reinterpret_cast<LPARAM>(&search));
    if (!search.found) {
        why = "no window of the helper (process " + std::to_string(pid) + ") is embedded in the " + room.role +
            "'s live window";
        return nullptr;
    }
    vanetest::CProbeAnswer dump;
    const cJSON* element = FindInHosts(room, region, dump);
    RECT place = {}, expected = element ? vanetest::ElementRect(element) : RECT{};
    GetWindowRect(search.found, &place);
    if (!(GetWindowLongPtrW(search.found, GWL_STYLE) & WS_CHILD) || !IsWindowVisible(search.found) ||
        !EqualRect(&place, &expected)) {
        why = "the helper's window " + DescribeStacked(search.found) + " is not shown as a child on \"" + region +
            "\" (" + std::to_string(expected.left) + "," + std::to_string(expected.top) + "-" +
            std::to_string(expected.right) + "," + std::to_string(expected.bottom) + ")";
        return nullptr;
    }
    return search.found;
}

// The last local frame that helper `pid` painted into `view`, by its
// audio/video trace: "<source> <colour>", or "" when none.
std::string LastLocalFrame(DWORD pid, HWND view)
{
    const vanetest::CTrace trace(vanetest::ReadFileBytes(vanetest::FixtureFile(vanetest::TraceFileName("rtc", pid))));
    std::string last;
    for (const cJSON* frame : trace.Named("localVideoFrame"))
        if (static_cast<long>(vanetest::CTrace::Number(frame, "view")) == HandleToLong(view))
            last = vanetest::CTrace::Text(frame, "source") + " " + vanetest::CTrace::Text(frame, "colour");
    return last;
}

// The teacher's second-camera helper window is embedded in the second-camera
// region, and the helper paints into it frames from `source` whose colour
// is `colour`. (On the screen the third camera's region, which lies on top
// of the same rectangle, covers it while the class is recorded: its trace
// is what shows the helper's picture.) "" or what did not come.
std::string WaitForSecondCameraFrames(CClassRun& run, const std::string& source, COLORREF colour)
{
    SRoomvane& teacher = run.Teacher();
    const DWORD helper = WindowSharingHelper(teacher);
    if (!helper)
        return "no helper of the teacher shared a window";
    std::string why;
    HWND window = nullptr;
    if (!vanetest::WaitUntil([&] { return (window = EmbeddedHelperWindow(teacher, helper, "camera2_realwnd", why)); },
                             kEnterMs))
        return why;
    const std::string wanted = source + " " + ColourText(colour);
    std::string last;
    if (!vanetest::WaitUntil([&] { return (last = LastLocalFrame(helper, window)) == wanted; }, kEnterMs))
        return "the teacher's second-camera helper paints its embedded window with " +
            (last.empty() ? std::string("no frame") : "frames of \"" + last + "\"") + ", not \"" + wanted + "\"";
    // And the teacher sees it: a point of the region away from the recording
    // preview in its lower right corner shows that colour on the screen.
    RECT place = {};
    GetWindowRect(window, &place);
    const RECT point = {place.left + (place.right - place.left) / 4, place.top + (place.bottom - place.top) * 3 / 4, 0,
                        0};
    COLORREF seen = CLR_INVALID;
    const std::string raised = run.WhileRaised(teacher, [&](const RECT&) {
        return vanetest::WaitUntil(
            [&] {
                return (seen = ScreenColourAt(POINT{point.left, point.top})) == colour;
            },
            kEnterMs);
    });
    if (raised == "not seen")
        return "the teacher's second-camera region shows " +
            (seen == CLR_INVALID ? std::string("nothing") : ColourText(seen)) + " on the screen at (" +
            std::to_string(point.left) + ", " + std::to_string(point.top) + "), not " + ColourText(colour);
    if (!raised.empty())
        return "the teacher's live window could not be raised to look at its second-camera region: " + raised;
    return std::string();
}

// The student's remote-video region shows and the student's engine binds
// the teacher's second uid with `mode`; "" or what did not come.
std::string WaitForStudentSees(CClassRun& run, int mode)
{
    SRoomvane& student = run.Student();
    if (!WaitForHostShowing(student, "remotevideo_realwnd", kEnterMs))
        return "the student's remote-video region did not show";
    if (!vanetest::WaitUntil([&] { return BoundRenderMode(student.run->Pid(), kTeacherSecondUid) == mode; }, kEnterMs))
        return "the student's engine did not bind uid " + std::to_string(kTeacherSecondUid) + " with render mode " +
            std::to_string(mode) + " (last mode " +
            std::to_string(BoundRenderMode(student.run->Pid(), kTeacherSecondUid)) + ")";
    // The student sees that uid's picture: its colour at a point of the
    // region away from the text the picture carries in its top left corner.
    vanetest::CProbeAnswer dump;
    const cJSON* region = FindInHosts(student, "remotevideo_realwnd", dump);
    if (!region)
        return "the student's remote-video region is not in its windows";
    const RECT place = vanetest::ElementRect(region);
    const POINT point = {place.left + (place.right - place.left) / 4, place.top + (place.bottom - place.top) * 3 / 4};
    const COLORREF colour = static_cast<COLORREF>(agora::rtc::SyntheticVideoColour(kTeacherSecondUid));
    COLORREF seen = CLR_INVALID;
    const std::string raised = run.WhileRaised(student, [&](const RECT&) {
        return vanetest::WaitUntil([&] { return (seen = ScreenColourAt(point)) == colour; }, kEnterMs);
    });
    if (raised == "not seen")
        return "the student's remote-video region shows " +
            (seen == CLR_INVALID ? std::string("nothing") : ColourText(seen)) + " on the screen at (" +
            std::to_string(point.x) + ", " + std::to_string(point.y) + "), not uid " +
            std::to_string(kTeacherSecondUid) + "'s " + ColourText(colour);
    if (!raised.empty())
        return "the student's live window could not be raised to look at its remote-video region: " + raised;
    return std::string();
}

}  // namespace

// --- stand-in windows ---

const wchar_t CColourWindow::kTitle[] = L"Demo board";

CColourWindow::~CColourWindow() { Close(); }

bool CColourWindow::Open()
{
    CScopedHandle ready(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    m_thread = std::thread(&CColourWindow::_Run, this, ready.Get());
    WaitForSingleObject(ready.Get(), 10000);
    return m_hwnd.load() != nullptr;
}

bool CColourWindow::Raise(unsigned timeoutMs)
{
    const HWND hwnd = m_hwnd.load();
    if (!hwnd)
        return false;
    // Wine stacks the X windows of a display without a window manager only
    // when a window comes to the top of the system's order: the windows
    // Roomvane creates after the board, and a live window made top-most for
    // a moment, lie above it on the screen although the system's order puts
    // the top-most board first, and raising the board where it already is
    // first changes nothing. So it goes to the bottom and comes back to the
    // top, and its thread paints it; then the screen must show its colour
    // over the whole window.
    RECT rc = {};
    GetWindowRect(hwnd, &rc);
    return vanetest::WaitUntil(
        [&] {
            SetWindowPos(hwnd, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
            RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
            const std::vector<DWORD> pixels = SOUI::testhooks::CaptureScreenPixels(rc);
            return !pixels.empty() && std::all_of(pixels.begin(), pixels.end(), [](DWORD bgra) {
                return RGB((bgra >> 16) & 0xFF, (bgra >> 8) & 0xFF, bgra & 0xFF) == kColour;
            });
        },
        timeoutMs);
}

void CColourWindow::Close()
{
    if (HWND hwnd = m_hwnd.exchange(nullptr))
        PostMessageW(hwnd, WM_CLOSE, 0, 0);
    if (m_thread.joinable())
        m_thread.join();
}

LRESULT CALLBACK CColourWindow::WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        HBRUSH brush = CreateSolidBrush(kColour);
        FillRect(dc, &ps.rcPaint, brush);
        DeleteObject(brush);
        EndPaint(hwnd, &ps);
        return 0;
    }
    if (msg == WM_DESTROY)
        PostQuitMessage(0);
    return DefWindowProcW(hwnd, msg, wp, lp);
}

void CColourWindow::_Run(HANDLE ready)
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = WndProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kBoardClass;
    RegisterClassW(&wc);
    // Bottom right, where neither the picker nor the centre regions lie.
    const int width = 160, height = 120;
    RECT work = {};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    HWND hwnd = CreateWindowExW(WS_EX_TOPMOST, kBoardClass, kTitle, WS_POPUP | WS_VISIBLE, work.right - width,
                                work.bottom - height, width, height, nullptr, nullptr, wc.hInstance, nullptr);
    m_hwnd = hwnd;
    SetEvent(ready);
    if (!hwnd)
        return;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        DispatchMessageW(&msg);
}

// --- the run ---

bool SRoomvane::Running() const
{
    return run && run->Process() && WaitForSingleObject(run->Process(), 0) == WAIT_TIMEOUT;
}

CClassRun::CClassRun()
{
    m_teacher.role = "teacher";
    m_teacher.identity = 1;  // Hubvane never writes 1: the teacher's own line
    m_teacher.token = "tok-T";
    m_student.role = "student";
    m_student.identity = 0;
    m_student.token = "tok-A";
}

CClassRun::~CClassRun() { EndAll(); }

void CClassRun::SetTokens(const std::string& teacherToken, const std::string& studentToken)
{
    m_teacher.token = teacherToken;
    m_student.token = studentToken;
}

void CClassRun::BeginStep(int number, const std::string& name)
{
    m_stepNumber = number;
    m_stepName = name;
}

std::wstring CClassRun::ShotPath(const std::string& who) const
{
    if (m_outFolder.empty())
        return std::wstring();
    wchar_t name[160];
    swprintf(name, 160, L"%02d-%hs-%hs.png", m_stepNumber, m_stepName.c_str(), who.c_str());
    return m_outFolder + name;
}

std::string CClassRun::WhileRaised(SRoomvane& room, const std::function<bool(const RECT&)>& look)
{
    if (!room.live || !IsWindow(room.live))
        return "no live window";
    SRoomvane& other = &room == &m_teacher ? m_student : m_teacher;
    SRoomvane* aside = other.Running() && other.live && IsWindow(other.live) ? &other : nullptr;
    RECT rc = {};
    GetWindowRect(room.live, &rc);
    // The display stacks the layers of two programs in its own order
    // whatever the windows' order says (a layer of the other one showed over
    // this one's): the other's window, which its layers follow, stands aside
    // while this one is looked at.
    RECT otherWas = {};
    std::vector<std::pair<HWND, RECT>> otherPlaces;
    std::string covering;
    if (aside) {
        GetWindowRect(aside->live, &otherWas);
        for (HWND hwnd : LiveAndLayers(*aside)) {
            RECT place = {};
            GetWindowRect(hwnd, &place);
            otherPlaces.emplace_back(hwnd, place);
        }
        covering = MoveAside(*aside, GetSystemMetrics(SM_CXVIRTUALSCREEN) + 64, otherWas.top, rc);
    }
    if (covering.empty())
        covering = RaiseLive(room, aside);
    bool seen = false;
    if (covering.empty()) {
        m_board.Raise(kShotSettleMs);
        seen = look(rc);
    }
    if (aside) {
        // Back, with its layers where they were.
        MoveAside(*aside, otherWas.left, otherWas.top, RECT{});
        vanetest::WaitUntil(
            [&] {
                for (const auto& place : otherPlaces) {
                    RECT now = {};
                    if (IsWindow(place.first) && GetWindowRect(place.first, &now) && !EqualRect(&now, &place.second))
                        return false;
                }
                return true;
            },
            kShotSettleMs);
    }
    if (!covering.empty())
        return covering;
    return seen ? std::string() : "not seen";
}

std::string CClassRun::SaveScreens()
{
    std::string failed;
    for (SRoomvane* room : {&m_teacher, &m_student}) {
        if (!room->Running())
            continue;
        const std::wstring path = ShotPath(room->role);
        const std::wstring name = path.substr(m_outFolder.size());
        const std::string why = WhileRaised(*room, [&](const RECT& rc) {
            const std::vector<DWORD> pixels = SettledPicture(rc);
            vanetest::CProbeClient* probe = room->run->Probe();
            std::unique_ptr<screencheck::CProbeSource> source(probe ? new screencheck::CProbeSource(*probe) : nullptr);
            screencheck::SView view;
            view.step = m_stepName;
            view.role = room->role;
            view.source = source.get();
            view.live = room->live;
            view.area = rc;
            view.pixels = &pixels;
            view.aside = m_board.Hwnd();
            for (const std::string& fault : screencheck::Look(view))
                m_screenFaults.push_back(fault);
            const int width = rc.right - rc.left, height = rc.bottom - rc.top;
            if (path.empty())
                return true;
            m_thumbs.push_back({m_stepNumber, room->role, width / 4, height / 4, {}});
            std::vector<DWORD>& thumb = m_thumbs.back().pixels;
            for (int y = 0; y < height / 4; ++y)
                for (int x = 0; x < width / 4; ++x)
                    thumb.push_back(pixels[size_t(y * 4) * size_t(width) + size_t(x * 4)]);
            return SOUI::testhooks::SavePixelsToPng(pixels, width, height, path.c_str());
        });
        if (!why.empty())
            failed += (failed.empty() ? "" : ", ") + (name.empty() ? room->role : Narrow(name)) +
                (why == "not seen" ? "" : " (" + why + ")");
    }
    return failed;
}

bool CClassRun::SaveContactSheet(const std::wstring& path) const
{
    // one row per step: the teacher's window on the left, the student's on the right
    std::vector<int> steps;
    int cell = 0, rowHeight = 0;
    for (const SThumb& thumb : m_thumbs) {
        if (std::find(steps.begin(), steps.end(), thumb.step) == steps.end())
            steps.push_back(thumb.step);
        cell = std::max(cell, thumb.width);
        rowHeight = std::max(rowHeight, thumb.height);
    }
    if (steps.empty() || cell == 0 || rowHeight == 0)
        return false;
    const int gap = 8, width = 2 * cell + 3 * gap, height = int(steps.size()) * (rowHeight + gap) + gap;
    std::vector<DWORD> sheet(size_t(width) * size_t(height), 0xFF202020);
    for (const SThumb& thumb : m_thumbs) {
        const int row = int(std::find(steps.begin(), steps.end(), thumb.step) - steps.begin());
        const int left = gap + (thumb.role == "teacher" ? 0 : cell + gap), top = gap + row * (rowHeight + gap);
        for (int y = 0; y < thumb.height; ++y)
            std::copy_n(thumb.pixels.begin() + size_t(y) * size_t(thumb.width), thumb.width,
                        sheet.begin() + size_t(top + y) * size_t(width) + size_t(left));
    }
    return SOUI::testhooks::SavePixelsToPng(sheet, width, height, path.c_str());
}

bool CClassRun::Prepare(std::string& why)
{
    const vanetest::BrokerFixture broker = vanetest::Broker();
    if (broker.port == 0) {
        why = "no broker in the fixture's values";
        return false;
    }
    vanetest::UseBroker(broker);
    SetEnvironmentVariableW(L"VANE_SDK_TRACE_DIR", vanetest::FixtureFile("").c_str());
    if (!m_goodbyeSource) {
        m_hubvane.reset(new roadsteps::CHubStandIn());
        if (!m_hubvane->Hwnd()) {
            why = "the stand-in for Hubvane's window could not be made";
            return false;
        }
    }
    if (!m_board.Open()) {
        why = "the window to share could not be made";
        return false;
    }
    return true;
}

SGoodbyes CClassRun::Goodbyes() const
{
    if (m_goodbyeSource)
        return m_goodbyeSource();
    SGoodbyes goodbyes;
    if (m_hubvane) {
        goodbyes.count = m_hubvane->Count();
        goodbyes.lastCode = static_cast<long long>(m_hubvane->LastParam());
    }
    return goodbyes;
}

std::vector<std::string> CClassRun::EndAll()
{
    std::vector<std::string> ended;
    for (SRoomvane* room : {&m_teacher, &m_student}) {
        if (!room->run)
            continue;
        if (room->helpers.empty())
            room->helpers = room->run->Helpers();
        if (room->Running()) {
            TerminateProcess(room->run->Process(), 1);
            WaitForSingleObject(room->run->Process(), 10000);
            ended.push_back("the " + room->role + "'s Roomvane.exe (pid " + std::to_string(room->run->Pid()) + ")");
        }
        for (DWORD helper : room->helpers) {
            CScopedHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, helper));
            if (process.IsValid() && WaitForSingleObject(process.Get(), 0) == WAIT_TIMEOUT) {
                TerminateProcess(process.Get(), 1);
                WaitForSingleObject(process.Get(), 10000);
                ended.push_back("the " + room->role + "'s Linkvane.exe (pid " + std::to_string(helper) + ")");
            }
        }
        room->helpers.clear();
    }
    SaveLogs();
    m_teacher.run.reset();
    m_student.run.reset();
    m_board.Close();
    m_hubvane.reset();
    return ended;
}

void CClassRun::SaveLogs()
{
    if (m_outFolder.empty())
        return;
    for (SRoomvane* room : {&m_teacher, &m_student}) {
        if (!room->run)
            continue;
        const std::wstring logFolder = room->run->Folder() + L"log\\";
        const std::wstring role(room->role.begin(), room->role.end());
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW((logFolder + L"*.log").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE)
            continue;
        do
            CopyFileW((logFolder + found.cFileName).c_str(), (m_outFolder + role + L"-" + found.cFileName).c_str(),
                      FALSE);
        while (FindNextFileW(search, &found));
        FindClose(search);
    }
}

// --- the steps ---

SStepResult StepBothEnter(CClassRun& run)
{
    for (SRoomvane* room : {&run.Teacher(), &run.Student()}) {
        if (room->run)
            continue;  // started already, by Hubvane
        const std::string missing = StartRoomvane(*room);
        if (!missing.empty())
            return Missing(missing);
    }
    for (SRoomvane* room : {&run.Teacher(), &run.Student()}) {
        const std::string missing = WaitForClassRoom(*room);
        if (!missing.empty())
            return Missing(missing);
    }
    for (SRoomvane* room : {&run.Teacher(), &run.Student()})
        if (classapi::CountApi("/SmallClass/accessClass", room->token) == 0)
            return Missing("the class web API saw no accessClass of the " + room->role);
    const std::string failed = run.SaveScreens();
    if (!failed.empty())
        return Missing("screenshots not saved: " + failed);
    SStepResult result;
    result.seen = "both class rooms shown, each with its two Linkvane helpers";
    return result;
}

// Closing before the class has started: the teacher's window asks, the
// teacher confirms; then the student does the same. Both programs post
// 1030 (0) to Hubvane's window, end with exit code 1, their helpers end,
// and the class web API sees both leave.
SStepResult StepBothLeave(CClassRun& run)
{
    const int before = run.Goodbyes().count;
    std::string missing = CloseAndConfirm(run, run.Teacher(), true);
    if (missing.empty())
        missing = WaitForEnd(run.Teacher());
    if (missing.empty())
        missing = CloseAndConfirm(run, run.Student(), false);
    if (missing.empty())
        missing = WaitForEnd(run.Student());
    if (!missing.empty())
        return Missing(missing);
    const std::string goodbyes = WaitForGoodbyes(run, before);
    if (!goodbyes.empty())
        return Missing(goodbyes);
    for (SRoomvane* room : {&run.Teacher(), &run.Student()})
        if (classapi::CountApi("/SmallClass/leaveClass", room->token) == 0)
            return Missing("the class web API saw no leaveClass of the " + room->role);
    SStepResult result;
    result.seen = "both windows gone, 1030 (0) twice, exit codes 1, no Linkvane left";
    return result;
}

SStepResult StepClassStartsByItself(CClassRun& run)
{
    const std::string missing = WaitForClassStarted(run, false);
    if (!missing.empty())
        return Missing(missing);
    if (HostShowing(run.Teacher(), "startclass_ctrlwnd"))
        return Missing("the teacher still sees the start-class region");
    const int starts = CountLines(run.Teacher().Log(), ">>> OnStartClass\r\n");
    if (starts != 1)
        return Missing("the class was started " + std::to_string(starts) + " times, not once");
    SStepResult result;
    result.seen = "the class started by itself once, the student's top layer shows";
    return result;
}

SStepResult StepTeacherEndsClass(CClassRun& run)
{
    SRoomvane& teacher = run.Teacher();
    const int before = run.Goodbyes().count;
    const vanetest::CProbeAnswer clicked = teacher.run->Probe()->Click(teacher.live, "btn_exit");
    if (!clicked.Ok())
        return Missing("the teacher's finish button could not be pressed: " + clicked.Error());
    // The finish question: the classroom's own box in its select form.
    if (!WaitForHostShowing(teacher, "wnd_select", kBoxMs))
        return Missing("the teacher's finish question did not open");
    const std::string failed = run.SaveScreens();
    if (!failed.empty())
        return Missing("screenshots not saved: " + failed);
    const vanetest::CProbeAnswer answered = teacher.run->Probe()->AnswerModal(IDOK);
    if (!answered.Ok() || !cJSON_IsTrue(answered.Get("ended")))
        return Missing("the teacher's finish question could not be answered: " + answered.Text());
    if (!vanetest::WaitUntil([&] { return classapi::CountApi("/SmallClass/stopClassRoom", teacher.token) > 0; },
                             kEndMs))
        return Missing("the class web API saw no stopClassRoom of the teacher");
    // The student is asked nothing: its window leaves by itself.
    for (SRoomvane* room : {&run.Student(), &teacher}) {
        const std::string missing = WaitForEnd(*room);
        if (!missing.empty())
            return Missing(missing);
    }
    const std::string goodbyes = WaitForGoodbyes(run, before);
    if (!goodbyes.empty())
        return Missing(goodbyes);
    if (classapi::CountApi("/SmallClass/stopClassRoom", teacher.token) != 1)
        return Missing("the class web API saw more than one stopClassRoom");
    for (SRoomvane* room : {&teacher, &run.Student()})
        if (classapi::CountApi("/SmallClass/leaveClass", room->token) == 0)
            return Missing("the class web API saw no leaveClass of the " + room->role);
    SStepResult result;
    result.seen = "the class ended: both windows gone, 1030 (0) twice, exit codes 1, no Linkvane left";
    return result;
}

SStepResult StepTeacherStartsClass(CClassRun& run)
{
    SRoomvane& teacher = run.Teacher();
    std::string missing = Press(teacher, "btn_classstart");
    if (missing.empty())
        missing = WaitForClassStarted(run, true);
    if (missing.empty() && !vanetest::WaitUntil([&] { return !HostShowing(teacher, "btn_classstart"); }, kBoxMs))
        missing = "the teacher's start-class button did not go";
    if (missing.empty())
        missing = Shoot(run);
    if (!missing.empty())
        return Missing(missing);
    SStepResult result;
    result.seen = "the class web API started the class, the recording mark plays, the student's top layer shows";
    return result;
}

SStepResult StepTeacherOpensStudentMicrophone(CClassRun& run)
{
    SRoomvane& teacher = run.Teacher();
    SRoomvane& student = run.Student();
    // The student's tile leads the control layer, before the teacher's own.
    std::string missing = Press(teacher, "btn_micphone");
    if (missing.empty() && !vanetest::WaitUntil([&] { return MicrophoneMuted(student.run->Pid()) == 0; }, kEnterMs))
        missing = "the student's engine did not open its microphone";
    if (missing.empty() &&
        !vanetest::WaitUntil(
            [&] {
                vanetest::CProbeAnswer dump;
                const cJSON* tiles = FindInHosts(teacher, "top_ctrlwnd", dump);
                const cJSON* mic = tiles ? vanetest::FindElement(tiles, "btn_micphone") : nullptr;
                return mic && vanetest::ElementText(mic, "skin") == "skin_live_user_mic_open";
            },
            kEnterMs))
        missing = "the teacher's tile of the student does not show the microphone open";
    if (!missing.empty())
        return Missing(missing);
    SStepResult result;
    result.seen = "the student's microphone is open, the teacher's tile shows it";
    return result;
}

SStepResult StepTeacherSharesWindow(CClassRun& run)
{
    SRoomvane& teacher = run.Teacher();
    HWND picker = nullptr;
    std::string missing = ChooseBoardInPicker(run, picker);
    if (missing.empty()) {
        const vanetest::CProbeAnswer pressed = teacher.run->Probe()->Click(picker, "btn_selectOk");
        if (!pressed.Ok())
            missing = "the teacher's OK in the picker could not be pressed: " + pressed.Error();
    }
    if (missing.empty() &&
        !vanetest::WaitUntil(
            [&] {
                const std::string log = teacher.Log();
                return Has(log, "CRightCtrlWnd: raising 23") && Has(log, "CRightCtrlWnd: raising 111");
            },
            kBoxMs))
        missing = "the teacher's panel did not raise 23 and 111";
    if (missing.empty() &&
        !vanetest::WaitUntil([&] { return HelperCalled(teacher, "startScreenCaptureByWindow"); }, kEnterMs))
        missing = "the teacher's second-camera helper did not share the window";
    // The helper's picture of the board: read from the board's own window
    // (it lies on top since the picker opened).
    if (missing.empty())
        missing = WaitForSecondCameraFrames(run, "window", CColourWindow::kColour);
    if (missing.empty())
        missing = WaitForStudentSees(run, 2);
    if (missing.empty())
        missing = Shoot(run);
    if (!missing.empty())
        return Missing(missing);
    SStepResult result;
    result.seen = "the student sees the share of uid 5002 (render mode 2)";
    return result;
}

SStepResult StepTeacherShowsDocumentCamera(CClassRun& run)
{
    SRoomvane& teacher = run.Teacher();
    std::string missing = Press(teacher, "btn_showcamera2_class_submode");
    if (missing.empty() && !vanetest::WaitUntil([&] { return HelperCalled(teacher, "stopScreenCapture"); }, kEnterMs))
        missing = "the teacher's share did not end";
    // The helper shows its document camera: the synthetic picture of its uid.
    if (missing.empty())
        missing = WaitForSecondCameraFrames(run, "camera",
                                            static_cast<COLORREF>(agora::rtc::SyntheticVideoColour(kTeacherSecondUid)));
    if (missing.empty())
        missing = WaitForStudentSees(run, 1);
    if (missing.empty())
        missing = Shoot(run);
    if (!missing.empty())
        return Missing(missing);
    SStepResult result;
    result.seen = "the share ended, the student sees the document camera of uid 5002 (render mode 1)";
    return result;
}

SStepResult StepStudentChangesCamera(CClassRun& run)
{
    SRoomvane& student = run.Student();
    const size_t chosenBefore = CamerasChosen(student.run->Pid()).size();
    const int savesBefore = CountLines(student.Log(), kDevicesSavedLine);
    std::string missing = Press(student, "btn_settings");
    HWND dialog = nullptr;
    if (missing.empty() && !(dialog = WaitForHostShowing(student, "cameras_combox", kBoxMs)))
        missing = "the student's devices dialog did not open";
    if (missing.empty())
        missing = CheckDevicesDialogPlace(student, dialog);
    if (missing.empty()) {
        // The virtual cameras: the class opens the first, the user takes the second.
        const vanetest::CProbeAnswer chosen = student.run->Probe()->SelectComboItem(dialog, "cameras_combox", 1);
        if (!chosen.Ok())
            missing = "the student's camera list did not take the other camera: " + chosen.Error();
    }
    if (missing.empty()) {
        const vanetest::CProbeAnswer saved = student.run->Probe()->Click(dialog, "btn_save");
        if (!saved.Ok())
            missing = "the student's devices dialog could not be saved: " + saved.Error();
    }
    std::string camera;
    if (missing.empty() &&
        !vanetest::WaitUntil(
            [&] {
                const std::vector<std::string> ids = CamerasChosen(student.run->Pid());
                if (ids.size() <= chosenBefore)
                    return false;
                camera = ids.back();
                return true;
            },
            kEnterMs))
        missing = "the student's engine did not switch its camera";
    if (missing.empty())
        missing = WaitForDevicesAppliedInOrder(student, savesBefore, camera);
    if (missing.empty()) {
        CConfigIni file;
        const std::wstring path = student.run->Folder() + L"config.dat";
        if (!file.Load(path.c_str()) || file.GetCameraDev() != camera)
            missing = "the student's config.dat does not hold the camera \"" + camera + "\" as \"cameradev\"";
    }
    if (!missing.empty())
        return Missing(missing);
    SStepResult result;
    result.seen = "the student's camera switched to " + camera + " and is saved";
    return result;
}

SStepResult StepTeacherSwitchesMode(CClassRun& run)
{
    SRoomvane& teacher = run.Teacher();
    std::string missing = Press(teacher, "btn_switch_class_mode");
    const char* subModes[] = {"btn_free_class_submode", "btn_shareleft_class_submode", "btn_sharescreen_class_submode",
                              "btn_showcamera2_class_submode"};
    if (missing.empty() &&
        !vanetest::WaitUntil(
            [&] {
                for (const char* name : subModes) {
                    vanetest::CProbeAnswer dump;
                    const cJSON* button = FindInHosts(teacher, name, dump);
                    if (!button || vanetest::ElementFlag(button, "enabled"))
                        return false;
                }
                return true;
            },
            kBoxMs))
        missing = "the teacher's four sub-mode buttons were not disabled";
    if (missing.empty() &&
        !vanetest::WaitUntil([&] { return ElementShown(run.Student(), run.Student().live, "plugin_realwnd"); },
                             kEnterMs))
        missing = "the student's plug-in region did not show";
    if (missing.empty())
        missing = Shoot(run);
    if (!missing.empty())
        return Missing(missing);
    SStepResult result;
    result.seen = "the teacher's sub-mode buttons are disabled, the student's plug-in region shows";
    return result;
}

std::vector<SStep> DemoSteps()
{
    return {
        {"enter", "the teacher and the student enter the class", StepBothEnter},
        {"start", "the teacher starts the class", StepTeacherStartsClass},
        {"share", "the teacher shares the window \"Demo board\"", StepTeacherSharesWindow},
        {"camera2", "the teacher shows the document camera", StepTeacherShowsDocumentCamera},
        {"switch", "the teacher switches to the exercise mode", StepTeacherSwitchesMode},
        {"finish", "the teacher ends the class and confirms", StepTeacherEndsClass},
    };
}

// ---- what each side shows of the shares, the student's share on the
// teacher's order, and the devices dialog inside the whole program

namespace {

// A string of the classroom's resources as the program resolves
// "@string/<id>": read from the resource library in `folder` (its string
// table is a "VALUES"/"STRING" resource), or "" when it has none.
std::string ResourceString(const std::wstring& folder, const std::string& id)
{
    HMODULE library = LoadLibraryExW((folder + L"Resvane.dll").c_str(), nullptr,
                                     LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!library)
        return std::string();
    std::string table;
    if (HRSRC found = FindResourceW(library, L"STRING", L"VALUES")) {
        HGLOBAL loaded = LoadResource(library, found);
        const char* bytes = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
        if (bytes)
            table.assign(bytes, SizeofResource(library, found));
    }
    FreeLibrary(library);
    const std::string start = "<" + id + " value=\"";
    const size_t at = table.find(start);
    if (at == std::string::npos)
        return std::string();
    const size_t from = at + start.size();
    const size_t end = table.find('"', from);
    return end == std::string::npos ? std::string() : table.substr(from, end - from);
}

// The text of the element `name` in `room`'s live window, or "" when the
// window holds none.
std::string LiveText(SRoomvane& room, const std::string& name)
{
    const vanetest::CProbeAnswer dump = room.run->Probe()->Dump(room.live);
    const cJSON* element = vanetest::FindElement(dump.Get("tree"), name);
    return element ? vanetest::ElementText(element) : std::string();
}

// How often `room`'s helpers called `name`, by their audio/video traces.
size_t HelperCalls(SRoomvane& room, const std::string& name)
{
    size_t calls = 0;
    for (DWORD helper : room.helpers) {
        const vanetest::CTrace trace(
            vanetest::ReadFileBytes(vanetest::FixtureFile(vanetest::TraceFileName("rtc", helper))));
        calls += trace.Named(name).size();
    }
    return calls;
}

// How often the audio/video trace of process `pid` binds `uid`'s remote
// video to a view with `mode`. Only the lines of that call are parsed: the
// benchmark reads the trace every few milliseconds.
size_t BindsOf(DWORD pid, unsigned uid, int mode)
{
    const std::string text = vanetest::ReadFileBytes(vanetest::FixtureFile(vanetest::TraceFileName("rtc", pid)));
    size_t binds = 0;
    for (size_t at = text.find("\"setupRemoteVideo\""); at != std::string::npos;
         at = text.find("\"setupRemoteVideo\"", at + 1)) {
        const size_t begin = text.rfind('\n', at);
        const size_t end = text.find('\n', at);
        if (end == std::string::npos)
            break;  // a line still being written
        const std::string line =
            text.substr(begin == std::string::npos ? 0 : begin + 1, end - (begin == std::string::npos ? 0 : begin + 1));
        const vanetest::CTrace trace(line);
        for (const cJSON* call : trace.Named("setupRemoteVideo"))
            binds += static_cast<unsigned>(vanetest::CTrace::Number(call, "uid")) == uid &&
                cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(call, "view")) &&
                static_cast<int>(vanetest::CTrace::Number(call, "renderMode")) == mode;
    }
    return binds;
}

}  // namespace

std::string TimeOneShare(CClassRun& run, double& okToBindMs)
{
    SRoomvane& teacher = run.Teacher();
    SRoomvane& student = run.Student();
    okToBindMs = -1;
    HWND picker = nullptr;
    std::string missing = ChooseBoardInPicker(run, picker);
    if (!missing.empty())
        return missing;
    const size_t before = BindsOf(student.run->Pid(), kTeacherSecondUid, 2);
    const auto pressed = std::chrono::steady_clock::now();
    const vanetest::CProbeAnswer ok = teacher.run->Probe()->Click(picker, "btn_selectOk");
    if (!ok.Ok())
        return "the teacher's OK in the picker could not be pressed: " + ok.Error();
    std::chrono::steady_clock::time_point bound;
    if (!vanetest::WaitUntil(
            [&] {
                if (BindsOf(student.run->Pid(), kTeacherSecondUid, 2) <= before)
                    return false;
                bound = std::chrono::steady_clock::now();
                return true;
            },
            kEnterMs))
        return "the student's engine did not bind uid " + std::to_string(kTeacherSecondUid) + " with render mode 2";
    okToBindMs = std::chrono::duration<double, std::milli>(bound - pressed).count();
    // The share ends: the free sub-mode, and the student lets the stream go.
    missing = Press(teacher, "btn_free_class_submode");
    if (missing.empty() &&
        !vanetest::WaitUntil([&] { return BoundRenderMode(student.run->Pid(), kTeacherSecondUid) == -1; }, kEnterMs))
        missing =
            "the student's engine did not unbind uid " + std::to_string(kTeacherSecondUid) + " after the free sub-mode";
    return missing;
}

std::string ChooseBoardInPicker(CClassRun& run, HWND& picker)
{
    SRoomvane& teacher = run.Teacher();
    const std::string board = Narrow(CColourWindow::kTitle);
    // The picker's worker pictures the windows as the screen shows them
    // (there is no compositor): the board must lie on top when it does, as a
    // teacher's window to share would on its own screen.
    std::string missing;
    if (!run.Board().Raise(kBoxMs))
        missing = "the board did not come on top of the screen before the picker opened";
    if (missing.empty())
        missing = Press(teacher, "btn_sharescreen_class_submode");
    // The picker opens on the application tab; its tiles come once its
    // worker has enumerated the windows.
    picker = nullptr;
    int index = -1;
    if (missing.empty()) {
        picker = WaitForHostShowing(teacher, "items_tileview_app", kBoxMs);
        if (!picker)
            missing = "the teacher's picker did not open on the application tab";
    }
    if (missing.empty() &&
        !vanetest::WaitUntil(
            [&] {
                const vanetest::CProbeAnswer dump = teacher.run->Probe()->Dump(picker);
                const cJSON* tiles = vanetest::FindElement(dump.Get("tree"), "items_tileview_app");
                index = tiles ? TileIndexOf(tiles, board) : -1;
                return index >= 0;
            },
            kBoxMs))
        missing = "the teacher's picker shows no tile of \"" + board + "\"";
    // The board's tile pictures the board.
    COLORREF thumbnail = CLR_INVALID;
    if (missing.empty() &&
        !vanetest::WaitUntil(
            [&] { return (thumbnail = ThumbnailColour(teacher, picker, index)) == CColourWindow::kColour; }, kBoxMs))
        missing = "the thumbnail of \"" + board + "\" in the teacher's picker shows " + ColourText(thumbnail) +
            " at its centre, not the board's " + ColourText(CColourWindow::kColour);
    if (missing.empty()) {
        const vanetest::CProbeAnswer chosen = teacher.run->Probe()->SelectTile(picker, "items_tileview_app", index);
        if (!chosen.Ok())
            missing = "the teacher's picker did not take the tile: " + chosen.Error();
    }
    if (missing.empty() &&
        !vanetest::WaitUntil(
            [&] {
                vanetest::CProbeAnswer dump = teacher.run->Probe()->Dump(picker);
                const cJSON* ok = vanetest::FindElement(dump.Get("tree"), "btn_selectOk");
                return ok && vanetest::ElementFlag(ok, "enabled");
            },
            kBoxMs))
        missing = "the teacher's picker did not enable OK";
    return missing;
}

SStepResult StepShareSeenOnBothScreens(CClassRun& run)
{
    SRoomvane& teacher = run.Teacher();
    SRoomvane& student = run.Student();
    std::string missing;
    // The teacher sees its second-camera region (the helper sharing the board).
    if (!WaitForHostShowing(teacher, "camera2_realwnd", kEnterMs))
        missing = "the teacher's second-camera region did not show";
    // The student reads that the teacher is teaching.
    const std::string teaching = ResourceString(student.run->Folder(), "live_class_toast_teacher_giving_class");
    if (missing.empty() && teaching.empty())
        missing = "the student's resource library has no \"live_class_toast_teacher_giving_class\"";
    std::string status;
    if (missing.empty() &&
        !vanetest::WaitUntil([&] { return (status = LiveText(student, "text_class_status_toast")) == teaching; },
                             kBoxMs))
        missing = "the student's status text reads \"" + status + "\", not \"" + teaching + "\"";
    if (!missing.empty())
        return Missing(missing);
    SStepResult result;
    result.seen = "the teacher's second-camera region shows, the student reads \"" + teaching + "\"";
    return result;
}

SStepResult StepTeacherWatchesStudentsScreen(CClassRun& run)
{
    SRoomvane& teacher = run.Teacher();
    SRoomvane& student = run.Student();
    const size_t startsBefore = HelperCalls(student, "startScreenCaptureByScreenRect");
    const size_t stopsBefore = HelperCalls(student, "stopScreenCapture");
    std::string missing = Press(teacher, "btn_camera2");
    if (missing.empty() &&
        !vanetest::WaitUntil([&] { return HelperCalls(student, "startScreenCaptureByScreenRect") > startsBefore; },
                             kEnterMs))
        missing = "the student's helper did not share the student's share area";
    if (missing.empty() && !WaitForHostShowing(teacher, "remotevideo_realwnd", kEnterMs))
        missing = "the teacher's remote-video region did not show";
    if (missing.empty() &&
        !vanetest::WaitUntil([&] { return BoundRenderMode(teacher.run->Pid(), kStudentSecondUid) == 2; }, kEnterMs))
        missing = "the teacher's engine did not bind uid " + std::to_string(kStudentSecondUid) +
            " with render mode 2 (last mode " + std::to_string(BoundRenderMode(teacher.run->Pid(), kStudentSecondUid)) +
            ")";
    if (missing.empty())
        missing = Shoot(run);
    // The teacher ends it from the buttons over the student's share.
    if (missing.empty())
        missing = Press(teacher, "btn_stushareclose");
    if (missing.empty() &&
        !vanetest::WaitUntil([&] { return BoundRenderMode(teacher.run->Pid(), kStudentSecondUid) == -1; }, kEnterMs))
        missing = "the teacher's engine did not unbind uid " + std::to_string(kStudentSecondUid);
    if (missing.empty() &&
        !vanetest::WaitUntil([&] { return HelperCalls(student, "stopScreenCapture") > stopsBefore; }, kEnterMs))
        missing = "the student's helper did not stop sharing";
    if (missing.empty() && !vanetest::WaitUntil([&] { return !HostShowing(teacher, "remotevideo_realwnd"); }, kEnterMs))
        missing = "the teacher's remote-video region did not hide";
    if (!missing.empty())
        return Missing(missing);
    SStepResult result;
    result.seen = "the teacher watched the student's share of uid 6002 (render mode 2), then ended it";
    return result;
}

std::string CheckDevicesDialogPlace(SRoomvane& student, HWND dialog)
{
    RECT live = {}, placed = {};
    if (!GetWindowRect(student.live, &live) || !GetWindowRect(dialog, &placed))
        return "the student's live window or devices dialog has no rectangle";
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen)
        ReleaseDC(nullptr, screen);
    const LONG below = MulDiv(68, dpi, 96), left = MulDiv(38, dpi, 96);
    if (placed.top != live.top + below || placed.right != live.right - left)
        return "the student's devices dialog hangs at top " + std::to_string(placed.top) + ", right " +
            std::to_string(placed.right) + ", not " + std::to_string(live.top + below) + ", " +
            std::to_string(live.right - left);
    return std::string();
}

std::string WaitForDevicesAppliedInOrder(SRoomvane& student, int savesBefore, const std::string& camera)
{
    // The save ends the dialog with 1; then the window raises 89 (the devices
    // released), 90 (the chosen camera applied) and 91 (the devices opened
    // again), each of which leaves its line. (The log is several files one
    // after the other: the marks are counted and looked for after the last
    // save, never by an offset into the whole.)
    const std::string saved = kDevicesSavedLine;
    const std::vector<std::pair<std::string, std::string>> marks = {
        {"CRoomUILogic::OnCloseLocalDevices", "release its devices (89)"},
        {"Use Camera= " + camera, "apply the camera " + camera + " (90)"},
        {"CRoomUILogic::OnReopenLocalDevices", "open its devices again (91)"},
    };
    bool savedSeen = false;
    std::string missing;
    vanetest::WaitUntil(
        [&] {
            const std::string log = student.Log();
            savedSeen = CountLines(log, saved) > savesBefore;
            if (!savedSeen)
                return false;
            size_t at = log.rfind(saved);
            for (const auto& mark : marks) {
                at = log.find(mark.first, at);
                if (at == std::string::npos) {
                    missing = mark.second;
                    return false;
                }
            }
            missing.clear();
            return true;
        },
        kEnterMs);
    if (!savedSeen)
        return "the student's Roomvane never ended its devices dialog with a save (1)";
    if (!missing.empty())
        return "the student's Roomvane did not " + missing + " after the save, in its order";
    return std::string();
}

}  // namespace classsteps
