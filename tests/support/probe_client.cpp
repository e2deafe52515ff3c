/*
 * Talks to a probe window in another process by WM_COPYDATA, with JSON in both directions. Find
 * picks the probe by process id, and Request sends one numbered operation and waits for the answer
 * with the same number. Answers arrive at a hidden window on a thread of its own, which puts them
 * into m_answers under m_lock for the waiting caller to take out. The named operations are thin
 * wrappers over Request, and the free functions at the end read the element tree of an answer.
 * Call Find before the first request, as requests without a probe come back empty.
 */
#include "tests/support/probe_client.h"

#include <cstring>

#include "tests/probe/probe_protocol.h"
#include "tests/support/test_env.h"

namespace vanetest {

namespace {

const wchar_t kClientClass[] = L"VaneProbeClient";

// Carried through EnumWindows by pointer: `pid` goes in, `found` comes out and stays null when no
// window fits.
struct SFindProbe {
    DWORD pid;
    HWND found;
};

BOOL CALLBACK FindProbeOf(HWND hwnd, LPARAM param)
{
    auto* find = reinterpret_cast<SFindProbe*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    // TRUE goes on to the next window, FALSE stops the enumeration at the first match.
    if (pid != find->pid)
        return TRUE;
    wchar_t cls[64] = {}, title[64] = {};
    GetClassNameW(hwnd, cls, 64);
    GetWindowTextW(hwnd, title, 64);
    if (wcscmp(cls, vaneprobe::kProbeClass) == 0 && wcscmp(title, vaneprobe::kProbeTitle) == 0) {
        find->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

// Window handles travel as JSON numbers. A double holds integers exactly up to 2^53, and handles
// have only 32 significant bits, so none is rounded.
double HandleNumber(HWND hwnd) { return static_cast<double>(reinterpret_cast<INT_PTR>(hwnd)); }

HWND HandleFrom(const cJSON* value)
{
    return cJSON_IsNumber(value)
        ? reinterpret_cast<HWND>(static_cast<INT_PTR>(static_cast<long long>(value->valuedouble)))
        : nullptr;
}

std::wstring FromUtf8(const std::string& text)
{
    // MultiByteToWideChar treats a length of 0 as an error, so empty text is answered before it.
    if (text.empty())
        return std::wstring();
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], n);
    return wide;
}

// The caller owns the object until it hands it to Request, which frees it. An empty name is left
// out of the arguments.
cJSON* HostArgs(HWND host, const std::string& name)
{
    cJSON* args = cJSON_CreateObject();
    cJSON_AddNumberToObject(args, "host", HandleNumber(host));
    if (!name.empty())
        cJSON_AddStringToObject(args, "name", name.c_str());
    return args;
}

}  // namespace

CProbeAnswer::CProbeAnswer(const std::string& text) : m_root(cJSON_Parse(text.c_str()), SFree()), m_text(text) {}

bool CProbeAnswer::Ok() const { return cJSON_IsTrue(Get("ok")); }

std::string CProbeAnswer::Error() const
{
    if (!Received())
        return "no answer";
    const cJSON* error = Get("error");
    return cJSON_IsString(error) ? error->valuestring : "";
}

CProbeClient::CProbeClient()
{
    std::promise<HWND> made;
    std::future<HWND> window = made.get_future();
    m_thread = std::thread(&CProbeClient::_RunWindow, this, &made);
    // Waits until the thread has tried to create its window, so m_wnd is settled before any
    // request puts it in as the reply address.
    m_wnd = window.get();
}

CProbeClient::~CProbeClient()
{
    // Only the thread that made a window can destroy it, so the close is posted. DefWindowProcW
    // then destroys the window, WM_DESTROY posts the quit message, the loop ends and the join
    // returns.
    if (m_wnd)
        PostMessageW(m_wnd, WM_CLOSE, 0, 0);
    if (m_thread.joinable())
        m_thread.join();
}

void CProbeClient::_RunWindow(std::promise<HWND>* made)
{
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    // A class is registered once per process; a second client finds it here and skips the
    // registration.
    if (!GetClassInfoExW(instance, kClientClass, &wc)) {
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = WndProc;
        wc.hInstance = instance;
        wc.lpszClassName = kClientClass;
        RegisterClassExW(&wc);
    }
    HWND wnd = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, kClientClass, L"VaneProbeClient", WS_POPUP, 0, 0, 0,
                               0, nullptr, nullptr, instance, this);
    // Set even when creation failed, or the constructor would wait forever.
    made->set_value(wnd);
    if (!wnd)
        return;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

LRESULT CALLBACK CProbeClient::WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    // Stores the object pointer passed to CreateWindowExW. Messages that come before this one find
    // a null `self` and go to the default handling.
    if (msg == WM_NCCREATE)
        SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams));
    auto* self = reinterpret_cast<CProbeClient*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (msg == WM_COPYDATA && self) {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lp);
        if (!data || data->dwData != vaneprobe::kAnswerTag || !data->lpData ||
            data->cbData > vaneprobe::kMaxAnswerBytes)
            return FALSE;
        // The length comes from cbData, so the sender need not end the text with a zero. The copy
        // is needed because the data is valid only during this message.
        std::string text(static_cast<const char*>(data->lpData), data->cbData);
        cJSON* root = cJSON_Parse(text.c_str());
        const cJSON* id = cJSON_GetObjectItemCaseSensitive(root, "id");
        std::lock_guard<std::mutex> hold(self->m_lock);
        // Answers come only from the probe this client found.
        const bool taken = self->m_probe && reinterpret_cast<HWND>(wp) == self->m_probe && cJSON_IsNumber(id);
        if (taken)
            self->m_answers[id->valueint] = text;
        cJSON_Delete(root);
        // This becomes the sender's SendMessage result: nonzero when the answer was stored.
        return taken;
    }
    if (msg == WM_DESTROY)
        PostQuitMessage(0);
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// Taking an answer also removes it, so each one is handed out once.
bool CProbeClient::_TakeAnswer(int id, std::string& text)
{
    std::lock_guard<std::mutex> hold(m_lock);
    auto found = m_answers.find(id);
    if (found == m_answers.end())
        return false;
    text = found->second;
    m_answers.erase(found);
    return true;
}

bool CProbeClient::Find(DWORD pid, unsigned timeoutMs)
{
    HWND probe = nullptr;
    WaitUntil(
        [&] {
            SFindProbe find{pid, nullptr};
            EnumWindows(FindProbeOf, reinterpret_cast<LPARAM>(&find));
            probe = find.found;
            return probe != nullptr;
        },
        timeoutMs);
    // Changed under the lock that WndProc holds when it checks the sender. Answers from an earlier
    // probe are dropped, and a failed search leaves m_probe null, so later requests fail at once.
    std::lock_guard<std::mutex> hold(m_lock);
    m_probe = probe;
    m_answers.clear();
    return probe != nullptr;
}

CProbeAnswer CProbeClient::Request(const std::string& op, cJSON* args, unsigned timeoutMs)
{
    // Request owns `args` from here on: an object is extended and freed below, anything else is
    // freed and replaced by an empty object.
    cJSON* request = args && cJSON_IsObject(args) ? args : cJSON_CreateObject();
    if (args && request != args)
        cJSON_Delete(args);
    // A new number per request keeps a late answer to one that timed out from being taken for this
    // one.
    const int id = m_nextId++;
    cJSON_AddNumberToObject(request, "id", id);
    cJSON_AddNumberToObject(request, "reply", HandleNumber(m_wnd));
    cJSON_AddStringToObject(request, "op", op.c_str());
    char* text = cJSON_PrintUnformatted(request);
    cJSON_Delete(request);
    const HWND probe = Probe();
    if (!text || !m_wnd || !probe) {
        cJSON_free(text);
        return CProbeAnswer();
    }
    // The size leaves out the terminating zero.
    COPYDATASTRUCT data = {vaneprobe::kRequestTag, static_cast<DWORD>(strlen(text)), text};
    DWORD_PTR taken = 0;
    // A nonzero return means only that the message was processed in time; `taken` holds what the
    // probe's window returned, and 0 there counts as a refusal.
    const bool sent =
        SendMessageTimeoutW(probe, WM_COPYDATA, reinterpret_cast<WPARAM>(m_wnd), reinterpret_cast<LPARAM>(&data),
                            SMTO_NORMAL | SMTO_ABORTIFHUNG, timeoutMs, &taken) != 0;
    cJSON_free(text);
    if (!sent || !taken)
        return CProbeAnswer();
    std::string answer;
    // The wait gets the full timeout again, so with 5000 ms a call can last almost 10 seconds.
    if (!WaitUntil([&] { return _TakeAnswer(id, answer); }, timeoutMs))
        return CProbeAnswer();
    return CProbeAnswer(answer);
}

std::vector<SProbeHost> CProbeClient::Hosts()
{
    std::vector<SProbeHost> hosts;
    CProbeAnswer answer = Request("hosts");
    const cJSON* item = nullptr;
    // Without a list to walk, the loop does not run and the result is empty, which looks the same
    // as a program with no hosts.
    cJSON_ArrayForEach(item, answer.Get("hosts"))
    {
        SProbeHost host;
        host.hwnd = HandleFrom(cJSON_GetObjectItemCaseSensitive(item, "hwnd"));
        const cJSON* title = cJSON_GetObjectItemCaseSensitive(item, "title");
        host.title = FromUtf8(cJSON_IsString(title) ? title->valuestring : "");
        host.visible = cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(item, "visible"));
        hosts.push_back(host);
    }
    return hosts;
}

HWND CProbeClient::WaitForHost(const std::wstring& title, bool visible, unsigned timeoutMs)
{
    HWND found = nullptr;
    WaitUntil(
        [&] {
            for (const SProbeHost& host : Hosts())
                if (host.title == title && (host.visible || !visible))
                    found = host.hwnd;
            return found != nullptr;
        },
        timeoutMs);
    return found;
}

CProbeAnswer CProbeClient::Dump(HWND host) { return Request("dump", HostArgs(host, "")); }

CProbeAnswer CProbeClient::Click(HWND host, const std::string& name) { return Request("click", HostArgs(host, name)); }

CProbeAnswer CProbeClient::SelectComboItem(HWND host, const std::string& name, int index)
{
    cJSON* args = HostArgs(host, name);
    cJSON_AddNumberToObject(args, "index", index);
    return Request("selectCombo", args);
}

CProbeAnswer CProbeClient::SelectTile(HWND host, const std::string& name, int index)
{
    cJSON* args = HostArgs(host, name);
    cJSON_AddNumberToObject(args, "index", index);
    return Request("selectTile", args);
}

// Names no host, unlike the other actions; only the code is sent.
CProbeAnswer CProbeClient::AnswerModal(int code)
{
    cJSON* args = cJSON_CreateObject();
    cJSON_AddNumberToObject(args, "code", code);
    return Request("answerModal", args);
}

// Searches depth first, a parent before its children, and returns the first match. The result
// points into `tree`, so the answer that owns the tree must outlive it.
const cJSON* FindElement(const cJSON* tree, const std::string& name)
{
    if (!tree)
        return nullptr;
    const cJSON* own = cJSON_GetObjectItemCaseSensitive(tree, "name");
    if (cJSON_IsString(own) && name == own->valuestring)
        return tree;
    const cJSON* child = nullptr;
    cJSON_ArrayForEach(child, cJSON_GetObjectItemCaseSensitive(tree, "children"))
    {
        if (const cJSON* found = FindElement(child, name))
            return found;
    }
    return nullptr;
}

// A missing key, or a value that is not a true boolean, reads as false.
bool ElementFlag(const cJSON* element, const char* key)
{
    return cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(element, key));
}

std::string ElementText(const cJSON* element, const char* key)
{
    const cJSON* value = cJSON_GetObjectItemCaseSensitive(element, key);
    return cJSON_IsString(value) ? value->valuestring : "";
}

RECT ElementRect(const cJSON* element)
{
    RECT rc = {0, 0, 0, 0};
    const cJSON* list = cJSON_GetObjectItemCaseSensitive(element, "rect");
    // The list must be left, top, right, bottom: [10,20,110,50] is 100 wide and 30 high. Any other
    // length leaves the empty rectangle.
    if (cJSON_GetArraySize(list) == 4) {
        rc.left = cJSON_GetArrayItem(list, 0)->valueint;
        rc.top = cJSON_GetArrayItem(list, 1)->valueint;
        rc.right = cJSON_GetArrayItem(list, 2)->valueint;
        rc.bottom = cJSON_GetArrayItem(list, 3)->valueint;
    }
    return rc;
}

}  // namespace vanetest
