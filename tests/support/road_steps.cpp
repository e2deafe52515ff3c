#include "tests/support/road_steps.h"

#include <tlhelp32.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>

#include "tests/support/peer_process.h"
#include "tests/support/png_file.h"
#include "tests/support/test_env.h"

namespace roadsteps {

// Matches the recorded parent id and the executable's name, ignoring case. The result is a
// snapshot: a listed process may have ended by the time it is used. Empty also when no snapshot
// could be taken.
std::vector<DWORD> ChildProcesses(DWORD parent, const wchar_t* exeName)
{
    std::vector<DWORD> found;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return found;
    PROCESSENTRY32W entry = {};
    // Process32FirstW fails unless the size is set beforehand.
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        if (entry.th32ParentProcessID == parent && lstrcmpiW(entry.szExeFile, exeName) == 0)
            found.push_back(entry.th32ProcessID);
    CloseHandle(snapshot);
    return found;
}

// Opening the process is not proof enough: an ended process can still be opened while someone
// holds a handle to it. Its handle is signalled once it has ended, so only a wait of 0 ms that
// times out means it runs.
bool ProcessRuns(DWORD pid)
{
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!process)
        return false;
    const bool runs = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return runs;
}

namespace {

void EndProcess(DWORD pid)
{
    if (HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid)) {
        TerminateProcess(process, 99);
        // TerminateProcess returns before the process is gone; the wait, of at most 10 seconds,
        // gives it time to release its files.
        WaitForSingleObject(process, 10000);
        CloseHandle(process);
    }
}

struct SWindowSearch {
    DWORD pid;
    std::vector<HWND> found;
};

// Goes on through all top-level windows, as a process may have several hosts. The class name must
// match exactly, case included.
BOOL CALLBACK CollectHostsOf(HWND hwnd, LPARAM param)
{
    auto* search = reinterpret_cast<SWindowSearch*>(param);
    DWORD owner = 0;
    wchar_t cls[64] = {};
    GetWindowThreadProcessId(hwnd, &owner);
    if (owner == search->pid && GetClassNameW(hwnd, cls, 64) && lstrcmpW(cls, kHostClass) == 0)
        search->found.push_back(hwnd);
    return TRUE;
}

// The top-level kit hosts of a process.
std::vector<HWND> TopLevelHostsOf(DWORD pid)
{
    SWindowSearch search = {pid, {}};
    EnumWindows(CollectHostsOf, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

bool IsLayered(HWND hwnd) { return (GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_LAYERED) != 0; }

}  // namespace

// ---------------------------------------------------------------- the run

CRoomvaneRun::~CRoomvaneRun()
{
    m_probe.reset();
    if (!m_process)
        return;
    // Applies to an adopted process as well as to a started one. The program is ended before its
    // helpers, whose ids were collected beforehand, and each is waited for, because Windows does
    // not delete an executable that is still running.
    if (WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT) {
        // its helpers, while it still runs (their ids are its children's)
        const std::vector<DWORD> helpers = Helpers();
        TerminateProcess(m_process, 99);
        WaitForSingleObject(m_process, 10000);
        for (DWORD pid : helpers)
            EndProcess(pid);
    }
    CloseHandle(m_process);
}

// The process is started last, when its executable, DLLs and deploy.ini are all in the folder. The
// first step that fails ends the start with false.
bool CRoomvaneRun::Start(const SRoomvaneStart& start)
{
    if (!m_copy.MakeFolder(L"Roomvane")) {
        m_error = m_copy.Error();
        return false;
    }
    const std::wstring probeFolder = vanetest::ProgramFolder() + L"probe\\";
    std::vector<const wchar_t*> files = {L"Roomvane.exe", L"Resvane.dll", L"agora_rtc_sdk.dll", L"agora_rtm_sdk.dll"};
    if (start.withLinkvane)
        files.push_back(L"Linkvane.exe");
    for (const wchar_t* file : files)
        if (!CopyFileW((probeFolder + file).c_str(), (Folder() + file).c_str(), FALSE)) {
            m_error = "cannot copy a file of the probe build, error " + std::to_string(GetLastError());
            return false;
        }
    // An empty `deployText` selects the fixture file, so a test cannot ask for an empty
    // deploy.ini; an empty or unreadable fixture ends the start below.
    const std::string deploy =
        start.deployText.empty() ? vanetest::ReadFileBytes(vanetest::FixtureFile("deploy.ini")) : start.deployText;
    if (deploy.empty()) {
        m_error = "no deploy.ini from the fixture step";
        return false;
    }
    if (!m_copy.WriteFile(L"deploy.ini", deploy)) {
        m_error = m_copy.Error();
        return false;
    }
    const std::wstring exePath = Folder() + L"Roomvane.exe";
    m_commandLine = vanetest::HubvaneCommandLine(exePath, start.liveInfo, start.launch);
    // StartProgram writes the quoted path and one blank itself.
    const std::wstring prefix = L"\"" + exePath + L"\" ";
    // `m_commandLine` keeps the full line, while StartProgram gets only what follows the prefix.
    // For a path of 20 characters the prefix is 23 long: the path, two quotes and a blank. The
    // line must therefore begin with exactly this prefix.
    m_process = vanetest::StartProgram(exePath, m_commandLine.substr(prefix.size()), &m_pid);
    if (!m_process) {
        m_error = "Roomvane.exe did not start, error " + std::to_string(GetLastError());
        return false;
    }
    return true;
}

// Takes over a process that something else started: from here the destructor ends it if it still
// runs. The rights asked for cover the waits, that ending and reading the exit code. On failure
// the run's process id and folder stay as they were.
bool CRoomvaneRun::Adopt(DWORD pid, const std::wstring& folder)
{
    m_process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!m_process) {
        m_error = "cannot open Roomvane's process " + std::to_string(pid) + ", error " + std::to_string(GetLastError());
        return false;
    }
    m_pid = pid;
    m_adoptedFolder = folder;
    return true;
}

// `folder` needs its trailing backslash, as the pattern and the names are appended directly. No
// matching file gives an empty string.
std::string ReadJoinedLogs(const std::wstring& folder, const wchar_t* pattern)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + pattern).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return std::string();
    do
        names.push_back(found.cFileName);
    while (FindNextFileW(search, &found));
    FindClose(search);
    // The search promises no order, so the names are sorted to join the files the same way each
    // time.
    std::sort(names.begin(), names.end());
    std::string all;
    for (const std::wstring& name : names)
        all += vanetest::ReadFileBytes(folder + name);
    return all;
}

std::string CRoomvaneRun::Log() const { return ReadJoinedLogs(Folder() + L"log\\", L"Roomvane_*.log"); }

bool CRoomvaneRun::WaitForLog(const std::string& text, unsigned timeoutMs) const
{
    return vanetest::WaitUntil([&] { return LogHas(text); }, timeoutMs);
}

// The client is made on first use and kept by the run; callers must not delete it or use it after
// the run is gone. One that finds no probe is dropped, so the next call searches afresh and may
// wait the full bound again.
vanetest::CProbeClient* CRoomvaneRun::Probe()
{
    if (!m_probe) {
        auto probe = std::make_unique<vanetest::CProbeClient>();
        if (!probe->Find(m_pid))
            return nullptr;
        m_probe = std::move(probe);
    }
    return m_probe.get();
}

HWND CRoomvaneRun::WaitForLiveWindow(unsigned timeoutMs)
{
    HWND live = nullptr;
    vanetest::WaitUntil(
        [&] {
            for (HWND hwnd : TopLevelHostsOf(m_pid)) {
                wchar_t title[64] = {};
                GetWindowTextW(hwnd, title, 64);
                if (lstrcmpW(title, kLiveTitle) == 0 && IsWindowVisible(hwnd))
                    live = hwnd;
            }
            // The end of the process also ends the wait, so a program that dies while starting
            // gives null at once instead of using up the bound.
            return live != nullptr || WaitForSingleObject(m_process, 0) == WAIT_OBJECT_0;
        },
        timeoutMs);
    return live;
}

// Hidden layers are listed too, as visibility is not tested here. Only windows owned directly by
// `owner` count, not those owned by another popup of it.
std::vector<HWND> CRoomvaneRun::LayeredPopupsOwnedBy(HWND owner) const
{
    std::vector<HWND> layers;
    for (HWND hwnd : TopLevelHostsOf(m_pid))
        if (GetWindow(hwnd, GW_OWNER) == owner && IsLayered(hwnd) &&
            (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_POPUP) != 0)
            layers.push_back(hwnd);
    return layers;
}

// A box is known by exclusion: the first visible top-level host that is neither the live window
// nor layered. With a null `live`, the live window itself would be taken for a box.
HWND CRoomvaneRun::ShownBox(HWND live) const
{
    for (HWND hwnd : TopLevelHostsOf(m_pid))
        if (hwnd != live && !IsLayered(hwnd) && IsWindowVisible(hwnd))
            return hwnd;
    return nullptr;
}

HWND CRoomvaneRun::WaitForBox(HWND live, unsigned timeoutMs) const
{
    HWND box = nullptr;
    vanetest::WaitUntil(
        [&] {
            box = ShownBox(live);
            return box != nullptr;
        },
        timeoutMs);
    return box;
}

// `timeoutMs` bounds only the wait for the box to go; finding the probe and getting its answer
// have their own bounds. The probe also accepts a code for the next dialog, so true can mean that
// no box was up yet.
bool CRoomvaneRun::AnswerBox(HWND live, int code, unsigned timeoutMs)
{
    vanetest::CProbeClient* probe = Probe();
    if (!probe || !probe->AnswerModal(code).Ok())
        return false;
    return vanetest::WaitUntil([&] { return ShownBox(live) == nullptr; }, timeoutMs);
}

bool CRoomvaneRun::WaitForHelpers(size_t count, unsigned timeoutMs) const
{
    return vanetest::WaitUntil([&] { return Helpers().size() >= count; }, timeoutMs);
}

// `exitCode` may be null and is written only when the result is true. The handle stays open until
// the destructor, so the exit can be asked for again later.
bool CRoomvaneRun::WaitForExit(DWORD* exitCode, unsigned timeoutMs) const
{
    if (!m_process || !vanetest::WaitForProcessEnd(m_process, timeoutMs))
        return false;
    DWORD code = 0;
    GetExitCodeProcess(m_process, &code);
    if (exitCode)
        *exitCode = code;
    return true;
}

std::string CRoomvaneRun::Describe() const
{
    return vanetest::DescribeProcess(m_process, m_pid, Folder() + L"log\\", L"Roomvane");
}

// ---------------------------------------------------------------- dumps

vanetest::CProbeAnswer WaitForDump(vanetest::CProbeClient& probe, HWND host, unsigned timeoutMs)
{
    vanetest::CProbeAnswer dump;
    vanetest::WaitUntil(
        [&] {
            dump = probe.Dump(host);
            // Any answer ends the wait, even one whose "ok" is false, so callers still have to
            // check it. A destroyed host will not answer any more, and the wait stops for that
            // too.
            return dump.Received() || !IsWindow(host);
        },
        timeoutMs);
    return dump;
}

// The tree belongs to the answer: this pointer, and those that `FindAll` takes from it, hold only
// while `dump` or a copy of it lives. Null when there was no answer or it has no "tree".
const cJSON* Tree(const vanetest::CProbeAnswer& dump) { return dump.Get("tree"); }

namespace {

// Adds the element itself before its children, so matches come in the order of the tree, parents
// first. An element without "children" ends the descent, since the loop macro accepts a null
// array.
void CollectNamed(const cJSON* element, const std::string& name, std::vector<const cJSON*>& found)
{
    if (!element)
        return;
    const cJSON* own = cJSON_GetObjectItemCaseSensitive(element, "name");
    if (cJSON_IsString(own) && name == own->valuestring)
        found.push_back(element);
    const cJSON* child = nullptr;
    cJSON_ArrayForEach(child, cJSON_GetObjectItemCaseSensitive(element, "children"))
    {
        CollectNamed(child, name, found);
    }
}

}  // namespace

std::vector<const cJSON*> FindAll(const cJSON* tree, const std::string& name)
{
    std::vector<const cJSON*> found;
    CollectNamed(tree, name, found);
    return found;
}

// ---------------------------------------------------------------- screen

CScreenShot::CScreenShot(const RECT& area) : m_area(area)
{
    // An empty area, or a bitmap that cannot be made, leaves `m_pixels` empty; `At` and `Mostly`
    // check for that before they index it.
    const int w = area.right - area.left, h = area.bottom - area.top;
    if (w <= 0 || h <= 0)
        return;
    m_pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = w;
    // The negative height puts the top row first in memory, which the index in `At` relies on.
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap && bits) {
        HGDIOBJ old = SelectObject(mem, bitmap);
        BitBlt(mem, 0, 0, w, h, screen, area.left, area.top, SRCCOPY);
        // GDI may batch its drawing; it has to be finished before the bits are read directly.
        GdiFlush();
        // Rows of 32-bit pixels have no padding, so one copy takes them all: 10 by 10 pixels are
        // 400 bytes.
        memcpy(m_pixels.data(), bits, m_pixels.size() * 4);
        SelectObject(mem, old);
    } else {
        m_pixels.clear();
    }
    if (bitmap)
        DeleteObject(bitmap);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
}

// Copies the screen where the window lies, so anything that covers the window is in the picture.
// If the rectangle cannot be read it stays empty, and so does the shot.
CScreenShot CScreenShot::OfWindow(HWND hwnd)
{
    RECT area = {};
    GetWindowRect(hwnd, &area);
    return CScreenShot(area);
}

// Takes screen coordinates. In an area 200 wide that starts at (100, 50), the point (103, 52) is
// pixel 2 * 200 + 3 = 403. PtInRect leaves out the right and bottom edges, which keeps the index
// in range.
COLORREF CScreenShot::At(POINT screen) const
{
    const int w = m_area.right - m_area.left;
    if (m_pixels.empty() || !PtInRect(&m_area, screen))
        return CLR_INVALID;
    const DWORD px = m_pixels[static_cast<size_t>(screen.y - m_area.top) * w + (screen.x - m_area.left)];
    // The bitmap holds red in the high byte and COLORREF in the low one, so the channels are
    // reordered: 0x00FF8000 becomes RGB(255, 128, 0).
    return RGB((px >> 16) & 0xFF, (px >> 8) & 0xFF, px & 0xFF);
}

// Only the overlap of `part` with the shot is judged, and none at all gives false. The tolerance
// applies to each channel separately.
bool CScreenShot::Mostly(const RECT& part, COLORREF colour, int tolerance) const
{
    RECT clipped = {};
    if (m_pixels.empty() || !IntersectRect(&clipped, &part, &m_area))
        return false;
    size_t matching = 0, all = 0;
    for (LONG y = clipped.top; y < clipped.bottom; ++y)
        for (LONG x = clipped.left; x < clipped.right; ++x) {
            const COLORREF px = At(POINT{x, y});
            ++all;
            matching += std::abs(GetRValue(px) - GetRValue(colour)) <= tolerance &&
                    std::abs(GetGValue(px) - GetGValue(colour)) <= tolerance &&
                    std::abs(GetBValue(px) - GetBValue(colour)) <= tolerance
                ? 1
                : 0;
        }
    // More than half is needed: of 100 pixels, 51 pass and 50 do not.
    return all > 0 && matching * 2 > all;
}

bool CScreenShot::SavePng(const std::wstring& path) const
{
    return vanetest::SavePixelsAsPng(m_pixels, m_area.right - m_area.left, m_area.bottom - m_area.top, path.c_str());
}

bool WaitForColour(const RECT& part, COLORREF colour, unsigned timeoutMs, int tolerance)
{
    // Takes a new shot of just this part at each check. An empty part never matches and uses up
    // the whole time.
    return vanetest::WaitUntil([&] { return CScreenShot(part).Mostly(part, colour, tolerance); }, timeoutMs);
}

namespace {

struct SPageSearch {
    POINT at;
    HWND found;
};

BOOL CALLBACK FindPageAt(HWND hwnd, LPARAM param)
{
    auto* search = reinterpret_cast<SPageSearch*>(param);
    wchar_t cls[64] = {};
    RECT rect = {};
    if (GetClassNameW(hwnd, cls, 64) && lstrcmpW(cls, L"CefLayerBrowser") == 0 && IsWindowVisible(hwnd) &&
        GetWindowRect(hwnd, &rect) && PtInRect(&rect, search->at)) {
        search->found = hwnd;
        // FALSE ends the enumeration, so the first match is kept.
        return FALSE;
    }
    return TRUE;
}

}  // namespace

std::string DescribeWindow(HWND hwnd)
{
    // The zeroed buffers give an empty class and title, and process 0, for a handle that is no
    // longer a window.
    char cls[64] = {}, title[128] = {}, text[320];
    DWORD pid = 0;
    GetClassNameA(hwnd, cls, sizeof(cls));
    GetWindowTextA(hwnd, title, sizeof(title));
    GetWindowThreadProcessId(hwnd, &pid);
    snprintf(text, sizeof(text), "window %p class \"%s\" title \"%s\" of process %lu", static_cast<void*>(hwnd), cls,
             title, pid);
    return text;
}

// Looks through the descendants of `top`, not at `top` itself; null when no visible page window
// covers the point.
HWND PageWindowAt(HWND top, POINT screen)
{
    SPageSearch search = {screen, nullptr};
    EnumChildWindows(top, FindPageAt, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Draws the title into a bitmap, black on white in a new device context's default font, and
// compares it with the screen just inside the page window's corner. The page must be uncovered
// there, and show the title in that font on a light ground.
bool PageShowsTitle(HWND page, const std::wstring& title)
{
    RECT window = {};
    if (title.empty() || !GetWindowRect(page, &window))
        return false;
    // the title as the page window draws it
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    SIZE size = {};
    GetTextExtentPoint32W(mem, title.c_str(), static_cast<int>(title.size()), &size);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = size.cx;
    info.bmiHeader.biHeight = -size.cy;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap =
        size.cx > 0 && size.cy > 0 ? CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    std::vector<DWORD> drawn;
    if (bitmap && bits) {
        HGDIOBJ old = SelectObject(mem, bitmap);
        RECT all = {0, 0, size.cx, size.cy};
        FillRect(mem, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        SetBkMode(mem, TRANSPARENT);
        SetTextColor(mem, RGB(0, 0, 0));
        TextOutW(mem, 0, 0, title.c_str(), static_cast<int>(title.size()));
        GdiFlush();
        // The pixels are copied out here because the bitmap that owns them is deleted below.
        drawn.assign(static_cast<DWORD*>(bits), static_cast<DWORD*>(bits) + size_t(size.cx) * size_t(size.cy));
        SelectObject(mem, old);
    }
    if (bitmap)
        DeleteObject(bitmap);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    if (drawn.empty())
        return false;
    // For a window at (100, 200) and a title of 60 by 16 pixels, this is the area from (104, 204)
    // to (164, 220).
    const RECT area = {window.left + 4, window.top + 4, window.left + 4 + size.cx, window.top + 4 + size.cy};
    const CScreenShot shot(area);
    // Reducing each pixel to dark or light lets small differences in shade pass.
    auto dark = [](COLORREF c) { return GetRValue(c) < 128 && GetGValue(c) < 128 && GetBValue(c) < 128; };
    size_t inked = 0, differing = 0;
    for (LONG y = 0; y < size.cy; ++y)
        for (LONG x = 0; x < size.cx; ++x) {
            const DWORD px = drawn[size_t(y) * size.cx + x];
            const bool want = dark(RGB((px >> 16) & 0xFF, (px >> 8) & 0xFF, px & 0xFF));
            inked += want ? 1 : 0;
            // A point outside the shot gives CLR_INVALID, whose channels are all 255, so it counts
            // as light. A failed shot thus differs at every inked pixel and cannot match.
            differing += want != dark(shot.At(POINT{area.left + x, area.top + y})) ? 1 : 0;
        }
    // Differences of up to a twentieth of the ink pass: with 200 inked pixels, 10 are accepted and
    // 11 are not. Light pixels are compared too, so a black area does not match. A title that
    // draws no ink is refused, as it would match any light area.
    return inked > 0 && differing * 20 <= inked;
}

// ---------------------------------------------------------------- input

bool ClickElement(vanetest::CProbeClient& probe, HWND host, const std::string& name)
{
    return probe.Click(host, name).Ok();
}

// Repeats the click until `reached` holds, so the target must bear being clicked more than once.
// The deadline is checked only between attempts, and one attempt can wait twice for 5 seconds, so
// the call can last longer than `timeoutMs`.
bool RealClick(POINT screen, HWND target, const std::function<bool()>& reached, unsigned timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (int attempt = 0; std::chrono::steady_clock::now() < deadline; ++attempt) {
        // The position alternates by one pixel (300, 301, 300...), so that each attempt really
        // moves the cursor. The pixel to the right of `screen` must therefore belong to the target
        // too.
        SetCursorPos(screen.x + attempt % 2, screen.y);
        // No button is pressed until the target itself lies under the cursor; otherwise the click
        // would go to whatever covers it.
        if (!vanetest::WaitUntil(
                [&] {
                    return WindowFromPoint(POINT{screen.x + attempt % 2, screen.y}) == target;
                },
                5000))
            continue;
        INPUT in[2] = {};
        in[0].type = in[1].type = INPUT_MOUSE;
        in[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
        in[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
        // Press and release go in one call, so no other input can come between them.
        SendInput(2, in, sizeof(INPUT));
        if (vanetest::WaitUntil(reached, 5000))
            return true;
    }
    return false;
}

// GetFocus knows only the calling thread's focus, hence the query by thread. Null means that the
// window is gone, the query failed or nothing there has the focus.
HWND FocusOfThreadOf(HWND hwnd)
{
    const DWORD thread = GetWindowThreadProcessId(hwnd, nullptr);
    GUITHREADINFO info = {};
    info.cbSize = sizeof(info);
    return thread && GetGUIThreadInfo(thread, &info) ? info.hwndFocus : nullptr;
}

// ---------------------------------------------------------------- Hubvane's window

CHubStandIn::CHubStandIn()
{
    // A window's messages go to the thread that created it, so the window is made on the thread
    // that pumps them. The constructor waits for the handle, which is null when the window could
    // not be made.
    std::promise<HWND> made;
    std::future<HWND> ready = made.get_future();
    m_thread = std::thread([this, &made] {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = &CHubStandIn::WndProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kHostClass;
        RegisterClassExW(&wc);  // may exist from an earlier stand-in
        HWND hwnd = CreateWindowExW(0, kHostClass, kHubTitle, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                    GetModuleHandleW(nullptr), nullptr);
        // Messages sent during the creation arrive before this is set, which is why `WndProc`
        // checks `self` for null.
        if (hwnd)
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        made.set_value(hwnd);
        if (!hwnd)
            return;
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0)
            DispatchMessageW(&msg);
    });
    m_hwnd = ready.get();
}

CHubStandIn::~CHubStandIn()
{
    // DestroyWindow works only on the window's own thread, so the close is posted there: WM_CLOSE
    // destroys the window, WM_DESTROY posts the quit message, and the loop ends. Without a window
    // the thread has already left, but it must still be joined.
    if (m_hwnd)
        PostMessageW(m_hwnd, WM_CLOSE, 0, 0);
    if (m_thread.joinable())
        m_thread.join();
}

LRESULT CALLBACK CHubStandIn::WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    auto* self = reinterpret_cast<CHubStandIn*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (msg == kClassEndedMessage && self) {
        self->m_lastParam = wp;
        ++self->m_count;
        return 0;
    }
    if (msg == WM_CLOSE) {
        DestroyWindow(hwnd);
        return 0;
    }
    if (msg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace roadsteps
