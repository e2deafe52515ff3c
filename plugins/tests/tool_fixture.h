// What the tool tests share: copies of the stand-in tool program in each
// tool's folder (made before the first tool reads its folder, removed at the
// end), its INI file and log, a plain Win32 host window, a recording
// callback, and process and thread checks.
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "plugins/plugin_header.h"

namespace tooltest {

const unsigned kWaitMs = 30000;

struct ToolCopy {
    int id;  // the tool's id, 0 for copies no tool starts
    std::wstring folder;  // with a trailing backslash
    std::wstring exeName;
};

// Copies of the stand-in: the five tools, "wpscenter.exe" beside "wps.exe",
// and "other.exe" in a folder of its own.
const std::vector<ToolCopy>& Copies();
const ToolCopy& CopyOf(const std::wstring& exeName);
// The five tools again in a folder of their own ("vane_user_tools" in the
// temporary folder), as the user's own installation: no tool starts these.
const std::vector<ToolCopy>& UserCopies();
const ToolCopy& UserCopyOf(const std::wstring& exeName);
// Sets one key of the copy's INI section ("" removes the key).
void SetIni(const std::wstring& exeName, const wchar_t* key, const std::wstring& value);
void SetIni(const ToolCopy& copy, const wchar_t* key, const std::wstring& value);
// Set in a copy of the test program that only starts a tool and returns
// from main: it makes and removes no copies.
const char kExitHelperVariable[] = "VANE_TOOL_EXIT_HELPER";
bool IsExitHelper();
// Removes every INI key of every copy.
void ResetIni();
// The copy's log lines (the file is appended by every copy of that name).
std::vector<std::string> LogLines(const std::wstring& exeName);
std::vector<std::string> LogLines(const ToolCopy& copy);
void ClearLog(const std::wstring& exeName);
void ClearLog(const ToolCopy& copy);
// Lines of the log that start with `prefix`.
std::vector<std::string> LinesStartingWith(const std::wstring& exeName, const std::string& prefix);
std::vector<std::string> LinesStartingWith(const ToolCopy& copy, const std::string& prefix);
// Starts a copy ourselves (shown), as a user would; the process handle.
HANDLE StartCopy(const std::wstring& exeName, DWORD* pid = nullptr);
HANDLE StartCopy(const ToolCopy& copy, DWORD* pid = nullptr);
// Ends every running copy through its quit file and waits until none runs.
bool EndAllCopies();
bool IsRunning(DWORD pid);
int CountProcesses(const wchar_t* exeName);
int ThreadCountOfThisProcess();
std::string ToUtf8(const std::wstring& text);
// "pid=123 ..." to 123.
DWORD PidOfStartLine(const std::string& line);
std::wstring TrimSlash(std::wstring path);

// A plain Win32 window in a solid colour.
class CHostWindow {
public:
    CHostWindow(int x, int y, int width, int height);
    ~CHostWindow();
    HWND Get() const { return m_hwnd; }

private:
    HWND m_hwnd = nullptr;
};
const COLORREF kHostColour = RGB(0x20, 0x30, 0x40);

COLORREF ScreenPixel(int x, int y);

// Records every call with its thread. Calls after MarkDead count as faults.
class CRecordingCallBack : public PluginCallBack {
public:
    struct Call {
        std::string what;
        DWORD threadId;
    };
    void OnPluginWndFound(PluginHeader*) override { Note("found"); }
    void OnPluginStarting(PluginHeader*) override { Note("starting"); }
    void OnPluginStarted(PluginHeader*) override { Note("started"); }
    void OnPluginExited(PluginHeader*) override { Note("exited"); }
    bool IsPluginPageVisible(PluginHeader*) override
    {
        if (m_dead)
            ++m_callsWhileDead;
        ++m_visibilityQueries;
        return m_pageVisible;
    }
    // One query per monitor pass.
    int VisibilityQueries() const { return m_visibilityQueries; }
    int Count(const std::string& what);
    std::vector<Call> Calls();
    void SetPageVisible(bool visible) { m_pageVisible = visible; }
    void MarkDead() { m_dead = true; }
    int CallsWhileDead() const { return m_callsWhileDead; }

private:
    void Note(const char* what);
    std::mutex m_mutex;
    std::vector<Call> m_calls;
    std::atomic<bool> m_pageVisible{true};
    std::atomic<bool> m_dead{false};
    std::atomic<int> m_callsWhileDead{0};
    std::atomic<int> m_visibilityQueries{0};
};

}  // namespace tooltest
