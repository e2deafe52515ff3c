/*
 * Puts copies of a fake tool program where the plugins look for the real tools, and lets tests
 * steer and watch them. A global environment redirects WPS Office's InstallRoot and makes the
 * copies before the first test, then ends the copies, deletes the files and restores the value
 * after the last. Settings reach a copy through faketool.ini and the request to end through a
 * .quit file, both in its own folder; what it did is read back from its .log file. Functions that
 * take an exe name look up the copy and hand over to the overload that takes a ToolCopy. A host
 * window, process and thread counts and a recording callback serve the checks.
 */
#include "plugins/tests/tool_fixture.h"

#include <tlhelp32.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "common/path_manager.h"
#include "common/system_utils.h"
#include "tests/support/test_env.h"

namespace tooltest {

namespace {

const wchar_t kWpsKey[] = L"Software\\Kingsoft\\Office\\6.0\\Common";

using vanetest::ProgramFolder;

// The folder name is joined on directly, so the temporary path has to end with a separator.
std::wstring WpsRoot() { return std::wstring(CPathManager::GetInstance().GetTempPath()) + L"vane_wps_test"; }

// The number is the id of the registered tool, or 0 for a program that is not a tool of its own.
// wps.exe and wpscenter.exe share a folder and thus one faketool.ini, where each has a section
// under its exe name.
std::vector<ToolCopy> MakeCopies()
{
    const CPathManager& paths = CPathManager::GetInstance();
    const std::wstring wpsFolder = WpsRoot() + L"\\office6\\";
    return {
        {1, paths.GetVsCodePath(), L"code.exe"},
        {2, wpsFolder, L"wps.exe"},
        {0, wpsFolder, L"wpscenter.exe"},
        {3, paths.GetCodeBlocksPath(), L"codeblocks.exe"},
        {4, paths.GetAirplayPath(), L"Blueberry-Airplay.exe"},
        {5, paths.GetScratchJrPath(), L"ScratchJr.exe"},
        {0, std::wstring(paths.GetTempPath()) + L"vane_other_test\\", L"other.exe"},
    };
}

// The five tools once more in a folder of their own, as a user would have
// them installed somewhere else (no tool starts these).
std::vector<ToolCopy> MakeUserCopies()
{
    const std::wstring folder = std::wstring(CPathManager::GetInstance().GetTempPath()) + L"vane_user_tools\\";
    return {
        {0, folder, L"code.exe"},       {0, folder, L"wps.exe"},
        {0, folder, L"codeblocks.exe"}, {0, folder, L"Blueberry-Airplay.exe"},
        {0, folder, L"ScratchJr.exe"},
    };
}

// Every copy: the tools' own and the user's.
std::vector<ToolCopy> AllCopies()
{
    // Starts from a copy of the tools' list, so adding the user's entries leaves the shared list
    // as it is.
    std::vector<ToolCopy> all = Copies();
    all.insert(all.end(), UserCopies().begin(), UserCopies().end());
    return all;
}

// Gives the stem for the .log and .quit names: "code.exe" becomes "code". A name without a dot is
// returned whole.
std::wstring BaseName(const std::wstring& exeName) { return exeName.substr(0, exeName.find_last_of(L'.')); }

// Copies the stand-in before any test runs (the tools read their folders once
// per process) and removes everything it made at the end.
class CCopiesEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // The exit helper process neither makes nor removes copies and leaves the registry alone;
        // TearDown has the same check.
        if (IsExitHelper())
            return;
        DWORD bytes = sizeof(m_savedRoot);
        // The user's value has to be read before the next step overwrites it. If there is none,
        // TearDown deletes the value instead.
        m_hadRoot = RegGetValueW(HKEY_CURRENT_USER, kWpsKey, L"InstallRoot", RRF_RT_REG_SZ, nullptr, m_savedRoot,
                                 &bytes) == ERROR_SUCCESS;
        const std::wstring root = WpsRoot();
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kWpsKey, L"InstallRoot", REG_SZ, root.c_str(),
                                  static_cast<DWORD>((root.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
        // FAKETOOL_EXE is a narrow literal; the empty wide literal in front of it makes the joined
        // text wide.
        const std::wstring source = ProgramFolder() + L"" FAKETOOL_EXE;
        for (const ToolCopy& copy : AllCopies()) {
            ASSERT_TRUE(CreateDirectoryPath(copy.folder.c_str())) << ToUtf8(copy.folder);
            // FALSE lets the copy replace a file left by an earlier run. Windows refuses this
            // while that file is still running, and the assertion then shows the error code.
            ASSERT_TRUE(CopyFileW(source.c_str(), (copy.folder + copy.exeName).c_str(), FALSE))
                << ToUtf8(copy.folder + copy.exeName) << " error " << GetLastError();
            ClearLog(copy);
            // A .quit file left behind would ask the new copy to end, so it goes before any test
            // starts one.
            DeleteFileW((copy.folder + BaseName(copy.exeName) + L".quit").c_str());
        }
        ResetIni();
    }
    void TearDown() override
    {
        if (IsExitHelper())
            return;
        // The copies have to end first, because Windows does not delete the file of a running
        // program.
        EXPECT_TRUE(EndAllCopies());
        for (const ToolCopy& copy : AllCopies()) {
            for (const std::wstring& name : {copy.exeName, BaseName(copy.exeName) + L".log",
                                             BaseName(copy.exeName) + L".quit", std::wstring(L"faketool.ini")})
                DeleteFileW((copy.folder + name).c_str());
            // Only an empty folder is removed. Where copies share a folder this fails without harm
            // until the files of the last one are gone, and a folder holding anything else stays.
            RemoveDirectoryW(copy.folder.c_str());
        }
        // Comes after the loop, since the root can go only when its office6 folder has gone.
        RemoveDirectoryW(WpsRoot().c_str());
        if (m_hadRoot)
            RegSetKeyValueW(HKEY_CURRENT_USER, kWpsKey, L"InstallRoot", REG_SZ, m_savedRoot,
                            static_cast<DWORD>((wcslen(m_savedRoot) + 1) * sizeof(wchar_t)));
        else
            RegDeleteKeyValueW(HKEY_CURRENT_USER, kWpsKey, L"InstallRoot");
    }

private:
    bool m_hadRoot = false;
    wchar_t m_savedRoot[2048] = {};
};

::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new CCopiesEnvironment);

// Fills the background with one known colour, so a test can tell from a screen pixel whether the
// host or something over it is seen. Returning 1 tells Windows that the erasing is done.
LRESULT CALLBACK HostWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_ERASEBKGND) {
        RECT rc;
        GetClientRect(hwnd, &rc);
        HBRUSH brush = CreateSolidBrush(kHostColour);
        FillRect(reinterpret_cast<HDC>(wParam), &rc, brush);
        DeleteObject(brush);
        return 1;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

bool IsExitHelper() { return std::getenv(kExitHelperVariable) != nullptr; }

const std::vector<ToolCopy>& Copies()
{
    // Built on the first call and kept, so references to its entries stay valid for the rest of
    // the process and the folders are asked for only once.
    static const std::vector<ToolCopy> copies = MakeCopies();
    return copies;
}

const std::vector<ToolCopy>& UserCopies()
{
    static const std::vector<ToolCopy> copies = MakeUserCopies();
    return copies;
}

// An unknown name fails the running test but still returns the first entry, so the caller has a
// valid reference to go on with. CopyOf does the same for the tools' own copies. Names must match
// exactly, including letter case.
const ToolCopy& UserCopyOf(const std::wstring& exeName)
{
    for (const ToolCopy& copy : UserCopies()) {
        if (copy.exeName == exeName)
            return copy;
    }
    ADD_FAILURE() << "no user copy named " << ToUtf8(exeName);
    return UserCopies().front();
}

const ToolCopy& CopyOf(const std::wstring& exeName)
{
    for (const ToolCopy& copy : Copies()) {
        if (copy.exeName == exeName)
            return copy;
    }
    ADD_FAILURE() << "no copy named " << ToUtf8(exeName);
    return Copies().front();
}

void SetIni(const std::wstring& exeName, const wchar_t* key, const std::wstring& value)
{
    SetIni(CopyOf(exeName), key, value);
}

// An empty value becomes a null pointer, which makes Windows delete the key, so a test can take
// back one setting without resetting the rest.
void SetIni(const ToolCopy& copy, const wchar_t* key, const std::wstring& value)
{
    WritePrivateProfileStringW(copy.exeName.c_str(), key, value.empty() ? nullptr : value.c_str(),
                               (copy.folder + L"faketool.ini").c_str());
}

void ResetIni()
{
    for (const ToolCopy& copy : AllCopies()) {
        // A null key deletes the whole section of this exe and leaves the sections of other
        // programs in the same file. Afterwards only the centre's noWindow is set.
        WritePrivateProfileStringW(copy.exeName.c_str(), nullptr, nullptr, (copy.folder + L"faketool.ini").c_str());
        // The child that WPS Office starts, and a windowless centre.
        if (copy.exeName == L"wpscenter.exe")
            SetIni(copy.exeName, L"noWindow", L"1");
    }
}

std::vector<std::string> LogLines(const std::wstring& exeName) { return LogLines(CopyOf(exeName)); }

// Returns finished lines only. If the file holds "start pid=12", a line end and "wind", the result
// is the first line alone, so no test reads half a number; a later call sees the rest.
std::vector<std::string> LogLines(const ToolCopy& copy)
{
    const std::string text = vanetest::ReadFileBytes(copy.folder + BaseName(copy.exeName) + L".log");
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            break;  // a line still being written
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

void ClearLog(const std::wstring& exeName) { ClearLog(CopyOf(exeName)); }

void ClearLog(const ToolCopy& copy) { DeleteFileW((copy.folder + BaseName(copy.exeName) + L".log").c_str()); }

std::vector<std::string> LinesStartingWith(const std::wstring& exeName, const std::string& prefix)
{
    return LinesStartingWith(CopyOf(exeName), prefix);
}

std::vector<std::string> LinesStartingWith(const ToolCopy& copy, const std::string& prefix)
{
    std::vector<std::string> found;
    for (const std::string& line : LogLines(copy)) {
        // A line shorter than the prefix compares as different, so it needs no check of its own.
        if (line.compare(0, prefix.size(), prefix) == 0)
            found.push_back(line);
    }
    return found;
}

HANDLE StartCopy(const std::wstring& exeName, DWORD* pid) { return StartCopy(CopyOf(exeName), pid); }

// Returns the process handle, which the caller has to close, or null after noting a test failure.
// The process id is written only if asked for and only on success.
HANDLE StartCopy(const ToolCopy& copy, DWORD* pid)
{
    const std::wstring& exeName = copy.exeName;
    // The quotes keep a folder with spaces in one piece. The string is not const because
    // CreateProcessW may write into the command line it is given.
    std::wstring commandLine = L"\"" + copy.folder + exeName + L"\"";
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION pi = {};
    // Started by hand: the tools are shown as a user's start shows them
    // (SW_SHOWNORMAL), which the shared starters do not ask for.
    if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, copy.folder.c_str(), &si, &pi)) {
        ADD_FAILURE() << "cannot start " << ToUtf8(exeName) << " error " << GetLastError();
        return nullptr;
    }
    CloseHandle(pi.hThread);
    if (pid)
        *pid = pi.dwProcessId;
    return pi.hProcess;
}

// Works in three rounds: ask every copy to end, wait until none is left, then take the requests
// back. Asking all of them first lets the copies end side by side within one time limit. False
// means that some process was still there at the limit.
bool EndAllCopies()
{
    for (const ToolCopy& copy : AllCopies()) {
        HANDLE quit = CreateFileW((copy.folder + BaseName(copy.exeName) + L".quit").c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_ALWAYS, 0, nullptr);
        // Only the file's existence matters, so it stays empty. It is opened without sharing and
        // closed at once, so it does not stay locked.
        if (quit != INVALID_HANDLE_VALUE)
            CloseHandle(quit);
    }
    const bool ended = vanetest::WaitUntil(
        [] {
            // The tools' own list is enough here: processes are counted by exe name, and each user
            // copy has the same name as one of them.
            for (const ToolCopy& copy : Copies()) {
                if (CountProcesses(copy.exeName.c_str()) > 0)
                    return false;
            }
            return true;
        },
        kWaitMs);
    // Done after a timeout as well, so that a copy started later does not find an old request to
    // end.
    for (const ToolCopy& copy : AllCopies())
        DeleteFileW((copy.folder + BaseName(copy.exeName) + L".quit").c_str());
    return ended;
}

// A process that has ended can still be opened while someone holds a handle to it, so opening it
// proves nothing. The wait of zero time tells them apart: a timeout means it has not ended. A
// process that cannot be opened counts as not running.
bool IsRunning(DWORD pid)
{
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!process)
        return false;
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

int CountProcesses(const wchar_t* exeName) { return GetProcessCountByName(exeName); }

// The snapshot holds the threads of the whole system, whatever process id is passed, so each
// entry's owner is compared. Returns -1 if no snapshot could be taken.
int ThreadCountOfThisProcess()
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return -1;
    int count = 0;
    THREADENTRY32 entry = {};
    // Thread32First fails unless the size is filled in.
    entry.dwSize = sizeof(entry);
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId())
            ++count;
    }
    CloseHandle(snapshot);
    return count;
}

std::string ToUtf8(const std::wstring& text)
{
    // The conversion call treats a length of zero as an error, so empty text is answered here.
    if (text.empty())
        return std::string();
    // The first call only measures. As the length is passed explicitly, no terminating zero is
    // counted, and the string gets exactly the bytes of the text.
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(length, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[0], length, nullptr, nullptr);
    return out;
}

// "start pid=1234 x" gives 1234: the number begins 4 characters after the match and ends at the
// first non-digit. Without "pid=" the result is 0.
DWORD PidOfStartLine(const std::string& line)
{
    const size_t at = line.find("pid=");
    return at == std::string::npos ? 0 : static_cast<DWORD>(std::strtoul(line.c_str() + at + 4, nullptr, 10));
}

// Makes folders comparable whether or not they end in a slash: "C:\a\" becomes "C:\a". Stopping at
// 3 characters keeps "C:\", which would name something else without its slash.
std::wstring TrimSlash(std::wstring path)
{
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/'))
        path.pop_back();
    return path;
}

CHostWindow::CHostWindow(int x, int y, int width, int height)
{
    // The window class is registered once per process, at the first host. If that fails, this host
    // and all later ones are left without a window.
    static const bool registered = [] {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = HostWndProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.lpszClassName = L"VanePluginTestHost";
        return RegisterClassW(&wc) != 0;
    }();
    if (!registered)
        return;
    // WS_CLIPCHILDREN keeps the host from painting its colour over a window embedded in it.
    m_hwnd = CreateWindowExW(0, L"VanePluginTestHost", L"Plugin test host", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, x,
                             y, width, height, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    // Paints at once instead of waiting for the message loop, so the host's colour can be read
    // from the screen straight away.
    if (m_hwnd)
        UpdateWindow(m_hwnd);
}

CHostWindow::~CHostWindow()
{
    if (m_hwnd)
        DestroyWindow(m_hwnd);
}

// Takes screen coordinates and reads what is really visible there, including any window that
// covers the host.
COLORREF ScreenPixel(int x, int y)
{
    HDC screen = GetDC(nullptr);
    const COLORREF colour = GetPixel(screen, x, y);
    ReleaseDC(nullptr, screen);
    return colour;
}

// Calls that come in while m_dead is set are counted apart and still recorded. The thread id is
// stored with each call, so a test can check which thread it came on; the lock allows calls from
// several threads.
void CRecordingCallBack::Note(const char* what)
{
    if (m_dead)
        ++m_callsWhileDead;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back({what, GetCurrentThreadId()});
}

int CRecordingCallBack::Count(const std::string& what)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int count = 0;
    for (const Call& call : m_calls)
        count += call.what == what ? 1 : 0;
    return count;
}

// Returns a copy made under the lock, so the caller can go through it while new calls are being
// added.
std::vector<CRecordingCallBack::Call> CRecordingCallBack::Calls()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

}  // namespace tooltest
