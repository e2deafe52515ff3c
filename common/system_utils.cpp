/*
 * Wraps Win32 calls for opening web addresses, reading the registry, finding and ending processes,
 * telling Windows versions apart, handling files and the system Path, and marking or probing
 * windows. The process functions share one snapshot walk, which a visitor stops by returning
 * false. Two things outlive a call: the replaceable function pointer behind OpenUrl and the cached
 * answer of IsWin8OrLater. Handles and registry keys opened here are closed before the function
 * returns, and failures are reported through the return value or an untouched output, not by
 * exceptions of their own.
 */
#include "common/system_utils.h"

#include <objbase.h>
#include <propsys.h>
#include <shellapi.h>
#include <shlobj.h>
#include <tlhelp32.h>
#include <versionhelpers.h>

#include <cstdio>
#include <cwctype>
#include <vector>

#include "common/scoped_handle.h"
#include "common/string_utils.h"

namespace {

// OpenUrl calls the shell through this pointer so that a test can replace it. No lock guards it,
// so swap it only while no other thread opens an address.
CDefaultBrowser::ShellOpenFunc g_shellOpen = ShellExecuteW;

const wchar_t kUserChoiceKey[] =
    L"Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\http\\UserChoice";
const wchar_t kEnvironmentKey[] = L"System\\CurrentControlSet\\Control\\Session Manager\\Environment";

// The system's application user model id key, {9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}, 5.
const PROPERTYKEY kAppUserModelIdKey = {{0x9F4C2855, 0x9F79, 0x4B39, {0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3}},
                                        5};

bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix)
{
    const size_t length = wcslen(prefix);
    return text.size() >= length && _wcsnicmp(text.c_str(), prefix, length) == 0;
}

std::wstring Upper(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towupper(c));
    return text;
}

// The process list as it was at construction: later processes are missing, and a listed one may
// have ended before it is visited. The handle closes with the object, and a temporary lives until
// its ForEach call has returned.
class CSnapshot {
public:
    CSnapshot() : m_handle(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0)) {}
    // Calls `visit` for each process until it returns false; false when no
    // snapshot could be taken.
    template <typename Visit>
    bool ForEach(Visit visit) const
    {
        if (!m_handle.IsValid())
            return false;
        PROCESSENTRY32W entry = {};
        // Process32FirstW fails unless the structure's size is set beforehand.
        entry.dwSize = sizeof(entry);
        for (BOOL more = Process32FirstW(m_handle.Get(), &entry); more; more = Process32NextW(m_handle.Get(), &entry)) {
            if (!visit(entry))
                break;
        }
        return true;
    }

private:
    CScopedHandle m_handle;
};

// Compares the bare file name without regard to case, so programs of the same name in different
// folders all match. Id 0 is the system's idle process.
bool IsNamed(const PROCESSENTRY32W& entry, const wchar_t* exeName)
{
    return entry.th32ProcessID != 0 && _wcsicmp(entry.szExeFile, exeName) == 0;
}

// The size field tells GetVersionExW which structure it was given, so it is set after the
// clearing. From Windows 8.1 on the answer depends on the program's manifest: without a matching
// entry, a newer system is reported as 6.2.
bool ReadVersionInfo(OSVERSIONINFOEXW& info)
{
    info = {};
    info.dwOSVersionInfoSize = sizeof(info);
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
    return GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info)) != FALSE;
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
}

std::wstring VersionText(DWORD major, DWORD minor)
{
    wchar_t text[32];
    swprintf(text, 32, L"%d.%d", static_cast<int>(major), static_cast<int>(minor));
    return text;
}

}  // namespace

// ---- Default browser ----

bool CDefaultBrowser::IsWebUrl(const std::wstring& url)
{
    size_t hostStart = 0;
    if (StartsWithNoCase(url, L"http://"))
        hostStart = 7;
    else if (StartsWithNoCase(url, L"https://"))
        hostStart = 8;
    else
        return false;
    if (url.size() <= hostStart || url[hostStart] == L'/' || url[hostStart] == L'\\')
        return false;
    // The address may end up in the browser's command line, where a quote would end the argument
    // early; control characters are refused as well.
    for (wchar_t c : url) {
        if (c < 0x20 || c == 0x7F || c == L'"')
            return false;
    }
    return true;
}

std::wstring CDefaultBrowser::BrowserNameFromProgId(const std::wstring& progId)
{
    static const struct {
        const wchar_t* part;
        const wchar_t* name;
    } kBrowsers[] = {
        {L"IE", L"IE"},       {L"Sogou Explorer", L"Sogou Explorer"}, {L"Chrome", L"Chrome"}, {L"Firefox", L"Firefox"},
        {L"Max", L"Maxthon"},
    };
    // The first part found anywhere in the id wins, with exact case: "ChromeHTML" gives "Chrome".
    // An id that matches nothing is returned as it is, for example "MSEdgeHTM".
    for (const auto& browser : kBrowsers) {
        if (progId.find(browser.part) != std::wstring::npos)
            return browser.name;
    }
    return progId;
}

CDefaultBrowser::ShellOpenFunc CDefaultBrowser::SetShellOpenForTest(ShellOpenFunc open)
{
    const ShellOpenFunc previous = g_shellOpen;
    // Null puts the real shell function back; the returned pointer lets a test restore what was
    // set before.
    g_shellOpen = open ? open : ShellExecuteW;
    return previous;
}

bool CDefaultBrowser::OpenUrl(const std::wstring& url, std::wstring* browserName)
{
    if (!IsWebUrl(url))
        return false;
    std::wstring progId;
    // The name is looked up before opening, so it may be filled even when the opening fails. It
    // stays untouched when the user's choice cannot be read.
    if (browserName && RegReadString(HKEY_CURRENT_USER, kUserChoiceKey, L"Progid", progId))
        *browserName = BrowserNameFromProgId(progId);
    const HINSTANCE result = g_shellOpen(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    // ShellExecuteW returns a number dressed as a handle; values above 32 mean success.
    return reinterpret_cast<INT_PTR>(result) > 32;
}

// ---- Registry ----

bool RegReadString(HKEY root, const wchar_t* subKey, const wchar_t* valueName, std::wstring& value, REGSAM access)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, subKey, 0, KEY_READ | access, &key) != ERROR_SUCCESS)
        return false;
    // 260 characters are read; the extra one ends a value stored without its zero.
    wchar_t buffer[MAX_PATH + 1] = {};
    DWORD type = 0;
    // The limit is in bytes, 520 for 260 characters. A longer value makes the query fail, so the
    // caller gets false and not a shortened text.
    DWORD bytes = MAX_PATH * sizeof(wchar_t);
    const LONG status = RegQueryValueExW(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_SZ)
        return false;
    // A value that fills all 520 bytes puts the zero at index 260, the last element of the buffer.
    buffer[bytes / sizeof(wchar_t)] = L'\0';
    value = buffer;
    return true;
}

// ---- Processes ----

int GetProcessCountByName(const wchar_t* exeName)
{
    // The calling process is counted too when it has this name. A failed snapshot also gives 0.
    int count = 0;
    if (!exeName || !*exeName)
        return 0;
    CSnapshot().ForEach([&](const PROCESSENTRY32W& entry) {
        if (IsNamed(entry, exeName))
            ++count;
        return true;
    });
    return count;
}

bool FindAndKillProcess(const wchar_t* exeName, bool kill)
{
    bool found = false;
    if (!exeName || !*exeName)
        return false;
    // The caller's own process is left out, so a program can look for, or end, other instances of
    // itself.
    const DWORD self = GetCurrentProcessId();
    CSnapshot().ForEach([&](const PROCESSENTRY32W& entry) {
        if (!IsNamed(entry, exeName) || entry.th32ProcessID == self)
            return true;
        // Set before the attempt to end the process: true means that one was found, not that it
        // has ended.
        found = true;
        if (kill) {
            // The system may refuse this handle, and the walk then goes on to the next process.
            // TerminateProcess does not wait for the process to be gone.
            CScopedHandle process(OpenProcess(PROCESS_TERMINATE, FALSE, entry.th32ProcessID));
            if (process)
                TerminateProcess(process.Get(), 0);
        }
        return true;
    });
    return found;
}

DWORD GetProcessIdByName(const wchar_t* exeName)
{
    DWORD id = 0;
    if (!exeName || !*exeName)
        return 0;
    // Stops at the first match in snapshot order; with several processes of one name the others
    // are ignored.
    CSnapshot().ForEach([&](const PROCESSENTRY32W& entry) {
        if (!IsNamed(entry, exeName))
            return true;
        id = entry.th32ProcessID;
        return false;
    });
    return id;
}

std::wstring GetProcessNameById(DWORD processId)
{
    std::wstring name;
    CSnapshot().ForEach([&](const PROCESSENTRY32W& entry) {
        if (entry.th32ProcessID != processId)
            return true;
        name = entry.szExeFile;
        return false;
    });
    return name;
}

// ---- Windows version ----

int GetWindowsVersion(std::wstring* versionText)
{
    using RtlGetNtVersionNumbersFunc = void(WINAPI*)(DWORD*, DWORD*, DWORD*);
    // This ntdll export gives the real version whatever the manifest says. It is looked up at run
    // time, and GetVersionExW takes over if it is missing.
    const auto rtlVersion = reinterpret_cast<RtlGetNtVersionNumbersFunc>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetNtVersionNumbers")));
    if (rtlVersion) {
        DWORD major = 0, minor = 0, build = 0;
        rtlVersion(&major, &minor, &build);
        // Only 8.1 and 10 are settled here; the rest go on to the code below, which also knows the
        // product type. Windows 11 still reports 10.0 and therefore counts as kWin10.
        const int kind = (major == 6 && minor == 3) ? kWin81 : (major == 10 && minor == 0) ? kWin10 : kWinOther;
        if (kind != kWinOther) {
            if (versionText)
                *versionText = VersionText(major, minor);
            return kind;
        }
    }
    OSVERSIONINFOEXW info;
    if (!ReadVersionInfo(info))
        return kWinOther;
    if (versionText)
        *versionText = VersionText(info.dwMajorVersion, info.dwMinorVersion);
    // Server editions share version numbers with desktop ones: 6.0 is Vista or Server 2008, 6.1 is
    // Windows 7 or Server 2008 R2. The product type tells them apart.
    const bool workstation = info.wProductType == VER_NT_WORKSTATION;
    switch (info.dwMajorVersion) {
    // All 5.x versions count as XP, Windows 2000 and Server 2003 included.
    case 5:
        return kWinXP;
    case 6:
        switch (info.dwMinorVersion) {
        case 0:
            return workstation ? kWinVista : kWinOther;
        case 1:
            return workstation ? kWin7 : kWinOther;
        case 2:
            return kWin8;
        case 3:
            return kWin81;
        }
        return kWinOther;
    case 10:
        return info.dwMinorVersion == 0 ? kWin10 : kWinOther;
    }
    return kWinOther;
}

std::wstring GetWindowsVersionName()
{
    // The kind is the index into this table, so the order must follow the values of the kWin
    // constants.
    static const wchar_t* const kNames[] = {L"Win10", L"Win8.1", L"Win8", L"WinVista", L"Win7", L"WinXP"};
    const int kind = GetWindowsVersion();
    return (kind >= 0 && kind <= kWinXP) ? kNames[kind] : L"";
}

bool IsWin8OrLater()
{
    // Evaluated once, on the first call; a failed version read is remembered as false. The test
    // accepts 6.2 and above, so the 6.2 reported to programs without a manifest entry is enough.
    static const bool win8OrLater = [] {
        OSVERSIONINFOEXW info;
        return ReadVersionInfo(info) &&
            (info.dwMajorVersion > 6 || (info.dwMajorVersion == 6 && info.dwMinorVersion > 1));
    }();
    return win8OrLater;
}

bool IsVistaSP2OrGreater() { return IsWindowsVistaSP2OrGreater(); }

// ---- Files and folders ----

bool FileExists(const wchar_t* path) { return path && *path && GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

std::wstring GetFileExtension(const std::wstring& path)
{
    const size_t dot = path.find_last_of(L'.');
    const size_t separator = path.find_last_of(L"\\/");
    // A dot before the last separator belongs to a folder: "C:\a.b\file" has no extension, while
    // "x.tar.gz" gives ".gz" with its dot.
    if (dot == std::wstring::npos || (separator != std::wstring::npos && dot < separator))
        return std::wstring();
    return path.substr(dot);
}

std::wstring GetFileNameFromPath(const std::wstring& path)
{
    const size_t separator = path.find_last_of(L"\\/");
    // A path without a separator gives an empty string, not the path itself.
    return separator == std::wstring::npos ? std::wstring() : path.substr(separator + 1);
}

bool CreateDirectoryPath(const wchar_t* path)
{
    if (!path || !*path)
        return false;
    // Creates missing parent folders too, but needs a full path; a relative one is refused.
    const int result = SHCreateDirectoryExW(nullptr, path, nullptr);
    if (result != ERROR_SUCCESS && result != ERROR_ALREADY_EXISTS && result != ERROR_FILE_EXISTS)
        return false;
    // An "already exists" result may also come from a file of that name, so the attributes must
    // confirm a folder.
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool MoveFileReplace(const wchar_t* from, const wchar_t* to)
{
    // Copying is not allowed here, so moving a file to another volume fails.
    return from && to && MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING) != FALSE;
}

// Unlike MoveFileReplace, the Windows runtime's rename fails when the target exists.
bool RenameFileNarrow(const char* from, const char* to) { return from && to && std::rename(from, to) == 0; }

// Empties the folder depth first, because RemoveDirectoryW removes only empty folders. True means
// that the folder could be listed or the path was empty; entries that could not be deleted are not
// reported.
bool DeleteDirectory(const std::wstring& path)
{
    if (path.empty())
        return true;
    std::wstring folder = path;
    while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/'))
        folder.pop_back();
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    do {
        const std::wstring name = data.cFileName;
        // Following ".." would carry the deletion up into the parent folder.
        if (name == L"." || name == L"..")
            continue;
        const std::wstring child = folder + L"\\" + name;
        const bool isFolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // A junction or symbolic link is removed as a link: what it points to
        // lies outside this tree and stays untouched.
        const bool isLink = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        if (isFolder && isLink)
            RemoveDirectoryW(child.c_str());
        else if (isFolder)
            DeleteDirectory(child);
        else
            DeleteFileW(child.c_str());
    } while (FindNextFileW(find, &data));
    // The search holds the folder open, so it must end before the folder can be removed.
    FindClose(find);
    RemoveDirectoryW(folder.c_str());
    return true;
}

bool IsInPathList(const std::wstring& list, const std::wstring& folder)
{
    // Both sides are put into upper case and given a final backslash, so "c:\tools" matches
    // "C:\Tools\" but not "C:\Tools2". Variables such as %SystemRoot% are compared as plain text,
    // not expanded.
    std::wstring wanted = Upper(folder);
    AddPathBackslash(wanted);
    std::vector<std::wstring> pieces;
    SplitString(list, L";", pieces);
    for (std::wstring& piece : pieces) {
        piece = Upper(piece);
        AddPathBackslash(piece);
        if (piece == wanted)
            return true;
    }
    return false;
}

bool AddToSystemPath(const std::wstring& folder)
{
    HKEY key = nullptr;
    // Writing to this machine-wide key normally needs administrator rights; without them the
    // function ends here with false.
    LONG status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kEnvironmentKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key);
    if (status != ERROR_SUCCESS)
        return false;
    std::vector<BYTE> buffer(2048);
    DWORD type = REG_EXPAND_SZ;
    for (;;) {
        // Two bytes are held back so that a value stored without its ending zero still ends inside
        // the buffer.
        DWORD bytes = static_cast<DWORD>(buffer.size() - sizeof(wchar_t));
        status = RegQueryValueExW(key, L"Path", nullptr, &type, buffer.data(), &bytes);
        if (status == ERROR_MORE_DATA) {
            buffer.resize(buffer.size() + 2048);
            continue;
        }
        if (status == ERROR_SUCCESS)
            std::fill(buffer.begin() + bytes, buffer.end(), 0);
        break;
    }
    std::wstring list;
    // The stored type is kept for writing back; changing REG_EXPAND_SZ to REG_SZ would stop the
    // variables in the list from being expanded.
    if (status == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ))
        list = reinterpret_cast<const wchar_t*>(buffer.data());
    else
        type = REG_EXPAND_SZ;
    // A missing Path value counts as an empty list and is created below; other read errors prevent
    // the write, so an unreadable list is not replaced.
    if (status == ERROR_FILE_NOT_FOUND)
        status = ERROR_SUCCESS;
    if (status == ERROR_SUCCESS && !IsInPathList(list, folder)) {
        if (!list.empty() && list.back() != L';')
            list += L';';
        list += folder;
        // The size is in bytes and includes the ending zero. No WM_SETTINGCHANGE is sent here, so
        // running programs are not told of the change.
        status = RegSetValueExW(key, L"Path", 0, type, reinterpret_cast<const BYTE*>(list.c_str()),
                                static_cast<DWORD>((list.size() + 1) * sizeof(wchar_t)));
    }
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

// ---- Window identity ----

void SetWindowAppUserModelId(HWND window, const wchar_t* appId)
{
    // The shell's own export, looked up in the system's shell32.dll: an
    // import by name may bind to another system library of the same export
    // name, which need not implement it.
    using GetStoreFn = HRESULT(WINAPI*)(HWND, REFIID, void**);
    HMODULE shell = LoadLibraryExW(L"shell32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    auto getStore = shell
        ? reinterpret_cast<GetStoreFn>(reinterpret_cast<void*>(GetProcAddress(shell, "SHGetPropertyStoreForWindow")))
        : nullptr;
    IPropertyStore* store = nullptr;
    const bool found = getStore && SUCCEEDED(getStore(window, IID_IPropertyStore, reinterpret_cast<void**>(&store)));
    if (!found || !store) {
        if (shell)
            FreeLibrary(shell);
        return;
    }
    PROPVARIANT value;
    PropVariantInit(&value);
    HRESULT hr = S_OK;
    // With a null appId the value stays VT_EMPTY, which clears the window's id.
    if (appId) {
        const size_t bytes = (wcslen(appId) + 1) * sizeof(wchar_t);
        // PropVariantClear frees the text with CoTaskMemFree, so it must come from this allocator.
        // The type is set only once the text is there.
        value.pwszVal = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
        if (value.pwszVal) {
            memcpy(value.pwszVal, appId, bytes);
            value.vt = VT_LPWSTR;
        } else {
            hr = E_OUTOFMEMORY;
        }
    }
    if (SUCCEEDED(hr))
        hr = store->SetValue(kAppUserModelIdKey, value);
    if (SUCCEEDED(hr))
        store->Commit();
    PropVariantClear(&value);
    // The store's code may live in shell32.dll, so it is released before the library is.
    store->Release();
    FreeLibrary(shell);
}

bool WindowAnswers(HWND window, UINT timeoutMs)
{
    DWORD_PTR result = 0;
    // WM_NULL does nothing, so any reply only shows that the window's thread handles messages. A
    // window already considered hung ends the wait early. For a window of the calling thread the
    // timeout does not apply.
    return SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_BLOCK | SMTO_ABORTIFHUNG, timeoutMs, &result) != 0;
}
