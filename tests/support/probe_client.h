// The driver side of the test probe (tests/probe): finds the probe of a
// program by its process id, sends it requests and waits for the answers,
// with a deadline for each. The protocol is in tests/probe/probe_protocol.h.
// The answers reach a hidden window on a thread of the client's own, which
// always takes them at once (the probe's UI thread waits while it hands one
// over); requests are made from one thread, whose messages the waits pump.
#pragma once

#include <cjson/cJSON.h>

#include <future>

#include <windows.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vanetest {

// Bounds a loaded two-core machine meets: a whole program starts under Wine
// before its probe shows; an answer comes as soon as the UI thread is free.
const unsigned kProbeFindMs = 120000;
const unsigned kProbeAnswerMs = 30000;

// One answer of the probe, parsed; null root when none came in time.
class CProbeAnswer {
public:
    CProbeAnswer() = default;
    explicit CProbeAnswer(const std::string& text);
    bool Received() const { return m_root != nullptr; }
    // Received and "ok" true.
    bool Ok() const;
    // Why it is not ok: the probe's "error", or "no answer".
    std::string Error() const;
    const cJSON* Root() const { return m_root.get(); }
    const cJSON* Get(const char* key) const { return cJSON_GetObjectItemCaseSensitive(m_root.get(), key); }
    // The answer as it came, for failure messages.
    const std::string& Text() const { return m_text; }

private:
    struct SFree {
        void operator()(cJSON* item) const { cJSON_Delete(item); }
    };
    std::shared_ptr<cJSON> m_root;
    std::string m_text;
};

// One kit host of the probed program.
struct SProbeHost {
    HWND hwnd = nullptr;
    std::wstring title;
    bool visible = false;
};

class CProbeClient {
public:
    CProbeClient();
    ~CProbeClient();
    CProbeClient(const CProbeClient&) = delete;
    CProbeClient& operator=(const CProbeClient&) = delete;

    // Waits until the process `pid` shows its probe; false after the bound.
    bool Find(DWORD pid, unsigned timeoutMs = kProbeFindMs);
    HWND Probe()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_probe;
    }

    // Sends {"op": op, ...the members of args} and waits for its answer.
    // `args` (an object, or null) is taken and freed.
    CProbeAnswer Request(const std::string& op, cJSON* args = nullptr, unsigned timeoutMs = kProbeAnswerMs);

    // The program's kit hosts (empty when no answer came).
    std::vector<SProbeHost> Hosts();
    // Waits until a host titled `title` is listed (and shown, when asked);
    // its handle, or null after the bound.
    HWND WaitForHost(const std::wstring& title, bool visible = true, unsigned timeoutMs = kProbeFindMs);
    // "tree" of the answer is the host's element tree.
    CProbeAnswer Dump(HWND host);
    CProbeAnswer Click(HWND host, const std::string& name);
    CProbeAnswer SelectComboItem(HWND host, const std::string& name, int index);
    CProbeAnswer SelectTile(HWND host, const std::string& name, int index);
    // Ends the open modal dialog, or the next one, with `code` ("ended" says which).
    CProbeAnswer AnswerModal(int code);

private:
    static LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    void _RunWindow(std::promise<HWND>* made);
    bool _TakeAnswer(int id, std::string& text);

    std::thread m_thread;
    HWND m_wnd = nullptr;  // of m_thread
    int m_nextId = 1;
    std::mutex m_lock;
    HWND m_probe = nullptr;  // under m_lock
    std::map<int, std::string> m_answers;  // under m_lock
};

// The first element named `name` in a dumped tree (depth first), or null.
const cJSON* FindElement(const cJSON* tree, const std::string& name);
// A member of a dumped element: "visible", "enabled", "checked" (false when
// absent), "text", "class", "skin" ("" when absent).
bool ElementFlag(const cJSON* element, const char* key);
std::string ElementText(const cJSON* element, const char* key = "text");
// The dumped element's rectangle (screen coordinates).
RECT ElementRect(const cJSON* element);

}  // namespace vanetest
