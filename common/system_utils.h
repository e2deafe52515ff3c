// Operating-system helpers: the default browser, registry strings, processes by
// executable name, the Windows version, files and folders, and the taskbar
// identity of a window. Stateless and callable from any thread unless noted.
#pragma once

#include <windows.h>

#include <string>

class CDefaultBrowser {
public:
    // The shell call that opens a URL; tests replace it so that no browser starts.
    using ShellOpenFunc = HINSTANCE(WINAPI*)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);

    // Opens an absolute http:// or https:// URL in the user's default browser
    // through the shell's "open"; any other text (a file, a share, a program, a
    // script or another protocol, control characters or quotes) is refused with
    // false. When the user's http choice is readable, `browserName` receives its
    // short name ("IE", "Sogou Explorer", "Chrome", "Firefox", "Maxthon" or the
    // ProgId itself). True when the shell reports success (a result above 32).
    bool OpenUrl(const std::wstring& url, std::wstring* browserName = nullptr);
    bool OpenUrl(const std::wstring& url, std::wstring& browserName) { return OpenUrl(url, &browserName); }

    static bool IsWebUrl(const std::wstring& url);
    // The short name for a ProgId of the http user choice.
    static std::wstring BrowserNameFromProgId(const std::wstring& progId);
    // Returns the previous launcher; null restores ShellExecuteW.
    static ShellOpenFunc SetShellOpenForTest(ShellOpenFunc open);
};

// Reads a REG_SZ value of at most 259 characters; false for a missing key or
// value, another type, or a longer value. `access` may add KEY_WOW64_32KEY or
// KEY_WOW64_64KEY to pick a registry view.
bool RegReadString(HKEY root, const wchar_t* subKey, const wchar_t* valueName, std::wstring& value, REGSAM access = 0);

// Processes by executable name (compared ignoring case); process id 0 never counts.
int GetProcessCountByName(const wchar_t* exeName);
// True when a process other than the caller runs the executable; with `kill`
// each one is terminated with exit code 0. Any program of that name is ended.
bool FindAndKillProcess(const wchar_t* exeName, bool kill);
DWORD GetProcessIdByName(const wchar_t* exeName);
std::wstring GetProcessNameById(DWORD processId);

// Windows version kinds; names as GetWindowsVersionName gives them.
enum WindowsVersionKind {
    kWin10 = 0,  // "Win10" (also Windows 11)
    kWin81 = 1,  // "Win8.1"
    kWin8 = 2,  // "Win8"
    kWinVista = 3,  // "WinVista"
    kWin7 = 4,  // "Win7"
    kWinXP = 5,  // "WinXP"
    kWinOther = -1  // "", any other system
};
// The kind, and "%d.%d" of the major and minor version in `versionText`.
int GetWindowsVersion(std::wstring* versionText = nullptr);
std::wstring GetWindowsVersionName();
// Read once per process.
bool IsWin8OrLater();
bool IsVistaSP2OrGreater();

bool FileExists(const wchar_t* path);
// The extension with its dot ("" when none), the part after the last separator.
std::wstring GetFileExtension(const std::wstring& path);
std::wstring GetFileNameFromPath(const std::wstring& path);
// Creates the folder with its missing parents; true when it exists afterwards
// as a folder (a file of that name gives false).
bool CreateDirectoryPath(const wchar_t* path);
bool MoveFileReplace(const wchar_t* from, const wchar_t* to);
bool RenameFileNarrow(const char* from, const char* to);
// Deletes the folder's files and sub-folders and then the folder; entries that
// cannot be deleted are skipped. Links (junctions, symbolic links) inside are
// removed themselves, never followed. True for an empty path and after a
// completed walk; false when the folder cannot be listed.
bool DeleteDirectory(const std::wstring& path);

// Appends the folder to the system "Path" unless it is already listed, keeping
// the value's registry type. True when the last registry step succeeded.
bool AddToSystemPath(const std::wstring& folder);
// Compares upper-cased, with a trailing backslash, against each ";" piece.
bool IsInPathList(const std::wstring& list, const std::wstring& folder);

// Sets the window's taskbar identity, or clears it for a null id.
void SetWindowAppUserModelId(HWND window, const wchar_t* appId);

// True when the window's thread answers a message within `timeoutMs` (at
// once false for a thread the system already takes for hung). Asked before a
// call on another process's window that has no asynchronous form
// (SetParent, a style change), so a busy or hung owner is waited on only
// that long.
bool WindowAnswers(HWND window, UINT timeoutMs);
