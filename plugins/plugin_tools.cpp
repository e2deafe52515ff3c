/*
 * Defines the five tool objects and the registry they enter, and supplies what differs between
 * them: where the program is installed, its command line, how it counts as running and how it
 * quits. Process start, quitting and window handling go through helpers inherited from
 * PluginHeader. VS Code and WPS take their folders from the registry, and such a folder must pass
 * IsAbsoluteLocalFolder before it is used; the other three ask the path manager.
 */
#include "plugins/plugin_tools.h"

#include <shlwapi.h>

#include <cwchar>
#include <cwctype>
#include <vector>

#include "common/path_manager.h"
#include "common/string_utils.h"
#include "common/system_utils.h"
#include "platform/glog/glog.h"

namespace {

const wchar_t kVsCodeMarker[] = L"Microsoft VS Code";
const wchar_t kUserEnvironmentKey[] = L"Environment";
const wchar_t kSystemEnvironmentKey[] = L"System\\CurrentControlSet\\Control\\Session Manager\\Environment";
const wchar_t kWpsKey[] = L"Software\\Kingsoft\\Office\\6.0\\Common";
const DWORD kPathChunkBytes = 2048;

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The caller must pass a start no greater than the text's size, since the subtraction is unsigned.
// Comparing the length as well rejects "binaries".
bool IsBinComponent(const std::wstring& text, size_t start)
{
    return text.size() - start == 3 && _wcsicmp(text.c_str() + start, L"bin") == 0;
}

}  // namespace

bool IsAbsoluteLocalFolder(const std::wstring& path)
{
    // iswalpha can accept letters outside ASCII, which are no drive letters, hence the 0x7F limit.
    // "C:tools" fails for want of a separator, and a UNC path fails at its first character.
    if (path.size() < 3 || !std::iswalpha(path[0]) || path[0] > 0x7F || path[1] != L':' || !IsSeparator(path[2]))
        return false;
    // Walks the components after "C:\". For "C:\a\..\b" it checks "a" at 3, then finds ".." at 5
    // and refuses. A name such as "..a" passes, because the whole component is compared. For a
    // bare "C:\" the start equals the size, which compare still allows.
    size_t start = 3;
    while (start <= path.size()) {
        size_t end = start;
        while (end < path.size() && !IsSeparator(path[end]))
            ++end;
        if (path.compare(start, end - start, L"..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

// ---- The registry and the five tools ----

// Built on first use: the tools below are constructed before main, in an order
// the linker chooses, and each registers itself. Keeping the registry in this
// file means that every program which uses a tool object links all five.
std::map<int, PluginHeader*>& PluginHeader::Registry()
{
    static std::map<int, PluginHeader*> registry;
    return registry;
}

namespace {
// The registry is built during the first of these constructors and so is destroyed after all five
// objects; the pointers in it stay valid for as long as the tools exist.
CVsCodePluginHelper g_vsCode;
CWpsPluginHelper g_wps;
CCodeBlockHelper g_codeBlocks;
CAirplayPluginHelper g_airplay;
CScratchJrPluginHelper g_scratchJr;
}  // namespace

// ---- Visual Studio Code ----

CVsCodePluginHelper::CVsCodePluginHelper() : PluginHeader(1, 1)
{
    SetIdentity(L"code.exe", L"Visual Studio Code");
    SetMonitor(1, 1000, false);
}

std::wstring CVsCodePluginHelper::GetInstallDir() { return CPathManager::GetInstance().GetVsCodePath(); }

// Tries the user's "Path", then the system's, and accepts a folder only if the executable is
// really there. Each search overwrites the cache, so a folder without the executable is replaced
// by the next result. The path manager's folder is the last resort and is stored without that
// check.
void CVsCodePluginHelper::LoadInstallDir()
{
    if (!GetInstallPathCache().empty())
        return;
    if (FindInPathValue(HKEY_CURRENT_USER, kUserEnvironmentKey) && PathFileExistsW(GetExePath().c_str()))
        return;
    if (FindInPathValue(HKEY_LOCAL_MACHINE, kSystemEnvironmentKey) && PathFileExistsW(GetExePath().c_str()))
        return;
    SetInstallPathCache(GetInstallDir());
}

// Takes the first piece with the marker after its start: "C:\Apps\Microsoft VS Code\bin" gives
// "C:\Apps\Microsoft VS Code\". The marker is matched in exact case. A matching piece that is
// refused ends the search, and later pieces are not tried.
std::wstring CVsCodePluginHelper::FolderFromPathText(const std::wstring& pathText)
{
    std::vector<std::wstring> pieces;
    SplitString(pathText, L";", pieces);
    for (const std::wstring& piece : pieces) {
        const size_t at = piece.find(kVsCodeMarker);
        if (at == std::wstring::npos || at == 0)
            continue;
        if (!IsAbsoluteLocalFolder(piece)) {
            GLog::ErrorLogFmt("CVsCodePluginHelper::FindInPathValue: folder refused, not an absolute local path");
            return std::wstring();
        }
        // Cut a trailing "bin" component (any case), VS Code's command folder;
        // a "bin" inside another name ("Robin", "binaries") stays.
        std::wstring folder = piece;
        // Trailing separators go first, so that "...\bin\" is recognised like "...\bin". If the
        // last component is not "bin", the piece is taken again as it was.
        while (!folder.empty() && IsSeparator(folder.back()))
            folder.pop_back();
        const size_t slash = folder.find_last_of(L"\\/");
        if (slash != std::wstring::npos && IsBinComponent(folder, slash + 1))
            folder.resize(slash + 1);
        else
            folder = piece;
        AddPathBackslash(folder);
        return folder;
    }
    return std::wstring();
}

bool CVsCodePluginHelper::FindInPathValue(HKEY root, const wchar_t* subKey)
{
    // Emptied first, so that every failure below leaves no folder from an earlier search behind.
    SetInstallPathCache(std::wstring());
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    // Two spare bytes end a value stored without its terminating zero.
    DWORD capacity = kPathChunkBytes;
    std::vector<BYTE> buffer;
    LONG status = ERROR_MORE_DATA;
    DWORD type = 0;
    DWORD bytes = 0;
    // Grows the buffer until the value fits: 5000 bytes are read at the third try, with 6144. Any
    // other error, such as a missing value, ends the loop, and the upper bound keeps it finite.
    while (status == ERROR_MORE_DATA && capacity <= 64 * 1024 * 1024) {
        buffer.assign(capacity + sizeof(wchar_t), 0);
        // Set again for each try, because the call overwrites it with the size of the data.
        bytes = capacity;
        status = RegQueryValueExW(key, L"Path", nullptr, &type, buffer.data(), &bytes);
        if (status == ERROR_MORE_DATA)
            capacity += kPathChunkBytes;
    }
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
        return false;
    // The byte count may include the terminating zero, so wcsnlen cuts the text there: "C:\A"
    // stored in 10 bytes gives 5 characters and a length of 4.
    const size_t chars = bytes / sizeof(wchar_t);
    const std::wstring text(reinterpret_cast<const wchar_t*>(buffer.data()),
                            wcsnlen(reinterpret_cast<const wchar_t*>(buffer.data()), chars));
    SetInstallPathCache(FolderFromPathText(text));
    return !GetInstallPathCache().empty();
}

bool CVsCodePluginHelper::LaunchProcess(int notify)
{
    const std::wstring exe = GetExePath();
    // The quotes keep a path with spaces in one argument. Only this tool repeats its executable in
    // the command line; the others pass arguments alone or nothing.
    return StartOwnedProcess(exe, L"\"" + exe + L"\" --disable-gpu " + GetHostArgs(), false);
}

bool CVsCodePluginHelper::IsProcessRunning() { return GetProcessCountByName(L"code.exe") > 0; }

// ---- WPS Office ----

CWpsPluginHelper::CWpsPluginHelper() : PluginHeader(2, 4)
{
    SetIdentity(L"wps.exe", L"WPS 2019");
    SetMonitor(1, 500, false);
}

std::wstring CWpsPluginHelper::GetInstallDir()
{
    std::wstring root;
    // Read anew on each call. A missing or refused value leaves the cached folder as it was, and
    // that one is returned.
    if (RegReadString(HKEY_CURRENT_USER, kWpsKey, L"InstallRoot", root)) {
        if (IsAbsoluteLocalFolder(root))
            SetInstallPathCache(root);
        else
            GLog::ErrorLogFmt("CWpsPluginHelper::GetInstallDir: InstallRoot refused, not an absolute local path");
    }
    return GetInstallPathCache();
}

std::wstring CWpsPluginHelper::GetExePath()
{
    const std::wstring folder = GetInstallPath();
    // An empty folder must stay empty; otherwise the result would be "\office6\wps.exe", a path on
    // the current drive.
    return folder.empty() ? std::wstring() : folder + L"\\office6\\" + GetExeName();
}

bool CWpsPluginHelper::LaunchProcess(int notify) { return StartOwnedProcess(GetExePath(), GetHostArgs(), true); }

// One "wps.exe" beside a "wpscenter.exe" does not count as running: (1, 0) and (2, 1) give true,
// (0, 1) and (1, 1) give false.
bool CWpsPluginHelper::IsRunningByCounts(int wpsCount, int centerCount)
{
    return !(wpsCount == 0 || (wpsCount == 1 && centerCount > 0));
}

bool CWpsPluginHelper::IsProcessRunning()
{
    return IsRunningByCounts(GetProcessCountByName(L"wps.exe"), GetProcessCountByName(L"wpscenter.exe"));
}

int CWpsPluginHelper::Quit(bool kill)
{
    // Always a kill, but only of what this object started (with wpscenter.exe,
    // which WPS starts inside the same job).
    KillOwnedAndGiveBack("CWpsPluginHelper::Quit");
    return 1;
}

namespace {

// Hides a top-level window of "wps.exe" (exact case) whose title names WPS
// 2019 or whose class is "QWidget".
BOOL CALLBACK HideWpsWindow(HWND hwnd, LPARAM)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    // The program's own windows are left alone. TRUE is returned on every path, since FALSE would
    // end the enumeration.
    if (pid == GetCurrentProcessId())
        return TRUE;
    // Zero-filled and one character longer than the length passed, so both texts are terminated
    // even when a call fails.
    wchar_t title[260] = {};
    wchar_t cls[260] = {};
    GetWindowTextW(hwnd, title, 259);
    GetClassNameW(hwnd, cls, 259);
    if (!wcsstr(title, L"WPS 2019") && wcscmp(cls, L"QWidget") != 0)
        return TRUE;
    if (lstrcmpW(GetProcessNameById(pid).c_str(), L"wps.exe") == 0 && IsWindowVisible(hwnd))
        ShowWindowAsync(hwnd, SW_HIDE);
    return TRUE;
}

}  // namespace

int CWpsPluginHelper::HideWnd(bool giveBack)
{
    // The give-back argument is ignored: WPS windows are never given back.
    EnumWindows(HideWpsWindow, 0);
    return 1;
}

void CWpsPluginHelper::OnFindWndTick()
{
    // Searches by class name alone and gets at most one window per tick.
    HWND splash = FindWindowW(L"KPromeSplashScreen", nullptr);
    if (splash && !IsOwnProcessWindow(splash))
        ShowWindowAsync(splash, SW_HIDE);
}

// ---- Code::Blocks, the AirPlay receiver and ScratchJr ----

CCodeBlockHelper::CCodeBlockHelper() : PluginHeader(3, 1)
{
    SetIdentity(L"codeblocks.exe", L"Code::Blocks");
    SetMonitor(1, 1000, false);
}

std::wstring CCodeBlockHelper::GetInstallDir() { return CPathManager::GetInstance().GetCodeBlocksPath(); }

bool CCodeBlockHelper::LaunchProcess(int notify)
{
    // The space after "hide" separates it from the host arguments.
    return StartOwnedProcess(GetExePath(), L"hide " + GetHostArgs(), false);
}

int CCodeBlockHelper::Quit(bool kill) { return QuitOrGiveBackHidden(kill, "CCodeBlockHelper::Quit"); }

CAirplayPluginHelper::CAirplayPluginHelper() : PluginHeader(4, 1)
{
    SetIdentity(L"Blueberry-Airplay.exe", L"Blueberry Airplay Receiver");
    SetMonitor(1, 1000, false);
}

std::wstring CAirplayPluginHelper::GetInstallDir() { return CPathManager::GetInstance().GetAirplayPath(); }

bool CAirplayPluginHelper::LaunchProcess(int notify) { return StartOwnedProcess(GetExePath(), L"", false); }

int CAirplayPluginHelper::Quit(bool kill) { return QuitOrGiveBackHidden(kill, "CAirplayPluginHelper::Quit"); }

// Among the five tools only this one overrides the position check.
void CAirplayPluginHelper::CheckPluginWndPosChange(HWND hwnd, UINT flags)
{
    QueueMoveIfNeeded(hwnd, flags, "CAirplayPluginHelper::CheckPluginWndPosChange");
}

CScratchJrPluginHelper::CScratchJrPluginHelper() : PluginHeader(5, 1)
{
    SetIdentity(L"ScratchJr.exe", L"ScratchJr");
    SetMonitor(1, 1000, false);
}

std::wstring CScratchJrPluginHelper::GetInstallDir() { return CPathManager::GetInstance().GetScratchJrPath(); }

bool CScratchJrPluginHelper::LaunchProcess(int notify) { return StartOwnedProcess(GetExePath(), L"", false); }

int CScratchJrPluginHelper::Quit(bool kill) { return QuitOrGiveBackHidden(kill, "CScratchJrPluginHelper::Quit"); }
