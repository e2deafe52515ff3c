/*
 * Takes JSON requests sent as WM_COPYDATA to a hidden window and sends each JSON answer back the
 * same way to the window named in the request. ProbeWndProc only queues the text and posts a
 * message to itself; RunRequest later parses one request and picks the function for its op.
 * Queries fill the answer and RunRequest sends it, while user actions send theirs before they act,
 * since an action may not return until a dialog ends. The window handle and the queue have no
 * lock, so start, stop and requests all belong on the UI thread.
 */
#include "tests/probe/test_probe.h"

#include <cjson/cJSON.h>

#include <windows.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/glog/glog.h"
#include "platform/soui/controls.h"
#include "platform/soui/test_hooks.h"
#include "tests/probe/probe_protocol.h"

namespace vaneprobe {
namespace {

using namespace SOUI;

// Posted to the probe window to run the oldest queued request; it carries nothing.
const UINT kRunRequest = WM_APP + 0x51;
// How long the probe waits for the driver's window to take an answer.
const UINT kAnswerSendMs = 10000;

// Null while the probe is not running; cleared by the window procedure when the window goes, not
// by StopTestProbe.
HWND g_probe = nullptr;
std::deque<std::string> g_requests;  // UI thread only

struct SJsonFree {
    void operator()(cJSON* item) const { cJSON_Delete(item); }
};
using CJson = std::unique_ptr<cJSON, SJsonFree>;

std::string ToUtf8(const std::wstring& text) { return S_CW2A(text.c_str()); }

// A missing, non-numeric, zero or negative value gives null, which SendAnswer treats as a reply
// window that is gone.
HWND HandleOf(const cJSON* request, const char* key)
{
    const cJSON* value = cJSON_GetObjectItemCaseSensitive(request, key);
    if (!cJSON_IsNumber(value) || value->valuedouble <= 0)
        return nullptr;
    return reinterpret_cast<HWND>(static_cast<INT_PTR>(static_cast<long long>(value->valuedouble)));
}

// JSON numbers are doubles; a window handle has only 32 significant bits, so it survives the trip
// to the driver and back exactly.
double NumberOf(HWND hwnd) { return static_cast<double>(reinterpret_cast<INT_PTR>(hwnd)); }

std::string TextOf(const cJSON* request, const char* key)
{
    const cJSON* value = cJSON_GetObjectItemCaseSensitive(request, key);
    return cJSON_IsString(value) ? value->valuestring : "";
}

// On failure `out` keeps its old value. A fraction is cut, not refused: 2.7 is read as 2.
bool IntOf(const cJSON* request, const char* key, int& out)
{
    const cJSON* value = cJSON_GetObjectItemCaseSensitive(request, key);
    if (!cJSON_IsNumber(value))
        return false;
    out = value->valueint;
    return true;
}

// Returns false so a caller can fail in one statement; the "ok" field is left to whoever sends the
// answer.
bool Fail(cJSON* answer, const std::string& error)
{
    cJSON_AddStringToObject(answer, "error", error.c_str());
    return false;
}

// ---- the windows of this process

struct SWindowList {
    DWORD pid;
    std::vector<HWND> windows;
};

BOOL CALLBACK AddChild(HWND hwnd, LPARAM param)
{
    reinterpret_cast<SWindowList*>(param)->windows.push_back(hwnd);
    return TRUE;
}

// Windows of other processes are passed over, but TRUE is still returned, as FALSE would end the
// enumeration. EnumChildWindows goes down through grandchildren by itself, so AddChild need not
// recurse.
BOOL CALLBACK AddTopLevel(HWND hwnd, LPARAM param)
{
    auto* list = reinterpret_cast<SWindowList*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid == list->pid) {
        list->windows.push_back(hwnd);
        EnumChildWindows(hwnd, AddChild, param);
    }
    return TRUE;
}

// Every kit host of this process, top-level windows and their children.
std::vector<HWND> HostWindows()
{
    SWindowList list{GetCurrentProcessId(), {}};
    EnumWindows(AddTopLevel, reinterpret_cast<LPARAM>(&list));
    std::vector<HWND> hosts;
    for (HWND hwnd : list.windows)
        if (testhooks::HostFromHwnd(hwnd))
            hosts.push_back(hwnd);
    return hosts;
}

// Longer titles are cut to 511 characters; a window without a title gives an empty string.
std::wstring TitleOf(HWND hwnd)
{
    wchar_t text[512] = {};
    GetWindowTextW(hwnd, text, 512);
    return text;
}

// The modal dialog the user would answer now: open, not ending, and not
// disabled by a modal dialog of its own.
SHostDialog* OpenModalDialog()
{
    for (HWND hwnd : HostWindows()) {
        auto* dialog = dynamic_cast<SHostDialog*>(testhooks::HostFromHwnd(hwnd));
        // When one box has opened another, the outer one is disabled and the inner one is chosen.
        // A box already ending is skipped, so a second answer sent quickly does not go to it
        // again.
        if (dialog && dialog->IsModal() && !dialog->IsEndingModal() && IsWindowEnabled(hwnd))
            return dialog;
    }
    return nullptr;
}

// The host a request names, or null with the error set.
SHostWnd* HostOf(const cJSON* request, cJSON* answer)
{
    SHostWnd* host = testhooks::HostFromHwnd(HandleOf(request, "host"));
    if (!host)
        Fail(answer, "no kit host of this process with that handle");
    return host;
}

// The same test the kit's click makes: the element is there, shown, enabled
// and not covered at its centre by an element outside it.
bool CanClick(SHostWnd& host, const std::wstring& name, std::string& error)
{
    SWindow* element = host.FindChildByName(name.c_str());
    if (!element) {
        error = "no element of that name";
        return false;
    }
    if (!element->IsVisible(TRUE) || element->IsDisabled(TRUE)) {
        error = "the element is hidden or disabled";
        return false;
    }
    CPoint centre = element->GetWindowRect().CenterPoint();
    // Climbs from the topmost element at the centre towards the root: a hit on a label inside the
    // button reaches the button and passes, while a hit on a sibling lying over it never does.
    for (SWindow* hit = host.GetRoot()->SwndFromPoint(centre); hit; hit = hit->GetParent())
        if (hit == element)
            return true;
    error = "the element is covered at its centre";
    return false;
}

// ---- answers

void SendAnswer(HWND to, cJSON* answer)
{
    char* text = cJSON_PrintUnformatted(answer);
    if (!text)
        return;
    const size_t size = strlen(text);
    // A dropped answer is only logged here; the driver receives nothing for that request.
    if (size > kMaxAnswerBytes) {
        GLog::ErrorLogFmt("TestProbe: answer of %u bytes too large, dropped", static_cast<unsigned>(size));
    } else if (!IsWindow(to)) {
        GLog::ErrorLog("TestProbe: the reply window is gone, answer dropped");
    } else {
        // The size leaves out the terminating zero, so the receiver has to go by cbData. The text
        // must stay allocated until the send returns, which is why it is freed only at the end.
        COPYDATASTRUCT data = {kAnswerTag, static_cast<DWORD>(size), text};
        DWORD_PTR result = 0;
        // Blocks the UI thread until the driver takes the answer, at most kAnswerSendMs.
        // SMTO_NORMAL still lets messages sent to this thread in, so a new request may be queued
        // meanwhile, though not run.
        if (!SendMessageTimeoutW(to, WM_COPYDATA, reinterpret_cast<WPARAM>(g_probe), reinterpret_cast<LPARAM>(&data),
                                 SMTO_NORMAL | SMTO_ABORTIFHUNG, kAnswerSendMs, &result))
            GLog::ErrorLogFmt("TestProbe: the answer was not taken, error=%lu", GetLastError());
    }
    cJSON_free(text);
}

bool ListHosts(cJSON* answer)
{
    cJSON* hosts = cJSON_AddArrayToObject(answer, "hosts");
    for (HWND hwnd : HostWindows()) {
        cJSON* item = cJSON_CreateObject();
        cJSON_AddNumberToObject(item, "hwnd", NumberOf(hwnd));
        cJSON_AddStringToObject(item, "title", ToUtf8(TitleOf(hwnd)).c_str());
        cJSON_AddBoolToObject(item, "visible", IsWindowVisible(hwnd));
        cJSON_AddItemToArray(hosts, item);
    }
    return true;
}

bool DumpHost(const cJSON* request, cJSON* answer)
{
    SHostWnd* host = HostOf(request, answer);
    if (!host)
        return false;
    // Parsed again so the tree goes into the answer as nested JSON and not as one quoted string;
    // the answer then owns and frees it.
    cJSON* tree = cJSON_Parse(testhooks::DumpTree(*host).c_str());
    if (!tree)
        return Fail(answer, "the tree dump is no JSON");
    cJSON_AddItemToObject(answer, "tree", tree);
    return true;
}

// Each state of a skin drawn at the asked size: how many colours it has and
// which one fills most of it (0xRRGGBB).
bool SkinFrames(const cJSON* request, cJSON* answer)
{
    const std::wstring name = S_CA2W(TextOf(request, "skin").c_str()).c_str();
    int width = 0, height = 0;
    if (!IntOf(request, "width", width) || !IntOf(request, "height", height) || width < 1 || height < 1 ||
        width > 4096 || height > 4096)
        return Fail(answer, "no size");
    const std::vector<testhooks::SkinFrameStat> stats = testhooks::MeasureSkinFrames(name.c_str(), width, height);
    if (stats.empty())
        return Fail(answer, "no skin of that name, or it could not be drawn");
    cJSON* frames = cJSON_AddArrayToObject(answer, "frames");
    for (const testhooks::SkinFrameStat& stat : stats) {
        cJSON* frame = cJSON_CreateObject();
        cJSON_AddNumberToObject(frame, "colours", stat.colours);
        // A COLORREF keeps red in its lowest byte, so the channels are put in order by hand: red
        // 255, green 128, blue 0 becomes 0xFF8000.
        cJSON_AddNumberToObject(frame, "fill",
                                (GetRValue(stat.fill) << 16) | (GetGValue(stat.fill) << 8) | GetBValue(stat.fill));
        cJSON_AddItemToArray(frames, frame);
    }
    return true;
}

// The user actions: the element is checked, the answer goes out, then the
// action runs (it may open a modal loop).
enum class EAction { kClick, kCombo, kTile };

void RunAction(const cJSON* request, cJSON* answer, HWND replyTo, EAction action)
{
    SHostWnd* host = HostOf(request, answer);
    const std::wstring name = S_CA2W(TextOf(request, "name").c_str()).c_str();
    std::string error;
    int index = -1;
    SComboBox* combo = nullptr;
    STileView* tiles = nullptr;
    // Without a host HostOf has already set the error, so `error` stays empty and Fail is not
    // called a second time below.
    bool fit = host != nullptr;
    if (fit && action == EAction::kClick) {
        fit = CanClick(*host, name, error);
    } else if (fit && action == EAction::kCombo) {
        // Also null when the name belongs to an element of another type, such as a button.
        combo = host->FindChildByName2<SComboBox>(name.c_str());
        if (!combo)
            error = "no combo box of that name";
        else if (!combo->IsVisible(TRUE) || combo->IsDisabled(TRUE))
            error = "the element is hidden or disabled";
        else if (!IntOf(request, "index", index) || index < 0 || index >= combo->GetCount())
            error = "no such item";
        fit = error.empty();
    } else if (fit && action == EAction::kTile) {
        tiles = host->FindChildByName2<STileView>(name.c_str());
        if (!tiles)
            error = "no tile view of that name";
        else if (!tiles->IsVisible(TRUE) || tiles->IsDisabled(TRUE))
            error = "the element is hidden or disabled";
        else if (!IntOf(request, "index", index) || index < 0 || !tiles->GetAdapter() ||
                 index >= tiles->GetAdapter()->getCount())
            error = "no such tile";
        fit = error.empty();
    }
    if (!error.empty())
        Fail(answer, error);
    cJSON_AddBoolToObject(answer, "ok", fit);
    // Must come before the action: a click that opens a modal box does not return until the box
    // ends, and the driver would wait all that time. "ok" therefore means fit to act, not done.
    SendAnswer(replyTo, answer);
    if (!fit)
        return;
    switch (action) {
    case EAction::kClick:
        // The element can change while the answer is being delivered. By now a failure can only go
        // to the log.
        if (!testhooks::ClickByName(*host, name.c_str()))
            GLog::ErrorLog("TestProbe: the click found the element no longer fit");
        break;
    case EAction::kCombo:
        combo->SelectByUser(index);
        break;
    case EAction::kTile:
        tiles->SetSel(index, TRUE);
        break;
    }
}

bool AnswerModal(const cJSON* request, cJSON* answer)
{
    int code = 0;
    if (!IntOf(request, "code", code))
        return Fail(answer, "no code");
    // Ends the open box, or, when there is none, leaves the code for the next one; "ended" tells
    // the driver which of the two happened, and "title" is there only for a box that was open.
    SHostDialog* dialog = OpenModalDialog();
    if (dialog) {
        cJSON_AddStringToObject(answer, "title", ToUtf8(TitleOf(dialog->m_hWnd)).c_str());
        dialog->EndDialog(code);
    } else {
        testhooks::AnswerNextDialog(code);
    }
    cJSON_AddBoolToObject(answer, "ended", dialog != nullptr);
    return true;
}

// Can be entered again before it returns: while a click's modal box is open, the box's loop
// dispatches the next requests. Each call therefore keeps its request and answer in locals.
void RunRequest(const std::string& text)
{
    CJson request(cJSON_Parse(text.c_str()));
    if (!request || !cJSON_IsObject(request.get())) {
        GLog::ErrorLog("TestProbe: a request that is no JSON object, dropped");
        return;
    }
    const HWND replyTo = HandleOf(request.get(), "reply");
    const cJSON* id = cJSON_GetObjectItemCaseSensitive(request.get(), "id");
    CJson answer(cJSON_CreateObject());
    // The id is echoed so the driver can match the answer to its request; -1 stands for a missing
    // one.
    cJSON_AddNumberToObject(answer.get(), "id", cJSON_IsNumber(id) ? id->valuedouble : -1);
    const std::string op = TextOf(request.get(), "op");
    if (op == "click" || op == "selectCombo" || op == "selectTile") {
        RunAction(request.get(), answer.get(), replyTo,
                  op == "click"             ? EAction::kClick
                      : op == "selectCombo" ? EAction::kCombo
                                            : EAction::kTile);
        // RunAction has sent its own answer; going on would send a second.
        return;
    }
    bool ok = false;
    if (op == "hosts")
        ok = ListHosts(answer.get());
    else if (op == "dump")
        ok = DumpHost(request.get(), answer.get());
    else if (op == "answerModal")
        ok = AnswerModal(request.get(), answer.get());
    else if (op == "skinFrames")
        ok = SkinFrames(request.get(), answer.get());
    else
        Fail(answer.get(), "unknown op");
    cJSON_AddBoolToObject(answer.get(), "ok", ok);
    SendAnswer(replyTo, answer.get());
}

LRESULT CALLBACK ProbeWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_COPYDATA) {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lp);
        if (!data || data->dwData != kRequestTag || !data->lpData || data->cbData == 0 ||
            data->cbData > kMaxRequestBytes)
            return FALSE;
        // Only queued here: the sender waits until this returns, and a
        // request may open a modal loop.
        g_requests.emplace_back(static_cast<const char*>(data->lpData), data->cbData);
        PostMessageW(hwnd, kRunRequest, 0, 0);
        return TRUE;
    }
    if (msg == kRunRequest) {
        if (!g_requests.empty()) {
            // Taken off the queue before it runs: otherwise a nested message loop would find the
            // same request at the front and run it again.
            std::string request = std::move(g_requests.front());
            g_requests.pop_front();
            RunRequest(request);
        }
        return 0;
    }
    if (msg == WM_NCDESTROY) {
        g_probe = nullptr;
        g_requests.clear();
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

bool StartTestProbe()
{
    if (g_probe)
        return true;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    // The class stays registered after the window is destroyed, so a later start finds it here
    // instead of failing to register it twice.
    if (!GetClassInfoExW(instance, kProbeClass, &wc)) {
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = ProbeWndProc;
        wc.hInstance = instance;
        wc.lpszClassName = kProbeClass;
        if (!RegisterClassExW(&wc)) {
            GLog::ErrorLogFmt("TestProbe: RegisterClassEx failed, error=%lu", GetLastError());
            return false;
        }
    }
    // A hidden top-level window (no message-only one): drivers find it by
    // enumerating the top-level windows.
    g_probe = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, kProbeClass, kProbeTitle, WS_POPUP, 0, 0, 0, 0,
                              nullptr, nullptr, instance, nullptr);
    if (!g_probe) {
        GLog::ErrorLogFmt("TestProbe: CreateWindowEx failed, error=%lu", GetLastError());
        return false;
    }
    GLog::InfoLog("TestProbe: started");
    return true;
}

// DestroyWindow works only on the thread that created the window. With no probe running this does
// nothing.
void StopTestProbe()
{
    if (g_probe)
        DestroyWindow(g_probe);
}

}  // namespace vaneprobe
