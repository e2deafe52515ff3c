/*
 * Decides whether an install folder given as text may be used, and creates it. The constructor
 * turns the protected names into two lists, one closing whole trees and one closing single
 * folders, and notes for each entry its text, its final path and its identity on disk. Resolve
 * expands and checks a path and asks IsProtected, which compares first by text and then by what
 * the existing part of the path really is; Prepare adds the creation. Existence and identity are
 * cached in the object, so its answers rest on the first look at each folder.
 */
#include "client/install_destination.h"

#include <windows.h>

#include <initguid.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <algorithm>

#include "client/install_rules.h"
#include "common/deploy_settings.h"
#include "common/path_manager.h"
#include "common/utf8.h"
#include "platform/glog/glog.h"

namespace {

void EnsureBackslash(std::wstring& path)
{
    // An empty path stays empty; adding a backslash would turn "no folder" into a root.
    if (!path.empty() && path.back() != L'\\')
        path += L'\\';
}

// True when `path` is `folder` or lies below it; both end in "\", any case.
bool IsAtOrBelow(const std::wstring& path, const std::wstring& folder)
{
    // An empty folder matches nothing; as a prefix it would match every path.
    if (folder.empty() || path.size() < folder.size())
        return false;
    // The closing backslash takes part in the comparison: "C:\Apps\" covers "c:\apps\x\" but not
    // "C:\AppsOld\".
    return CompareStringOrdinal(path.c_str(), static_cast<int>(folder.size()), folder.c_str(),
                                static_cast<int>(folder.size()), TRUE) == CSTR_EQUAL;
}

bool IsSameFolder(const std::wstring& path, const std::wstring& folder)
{
    // Equal length and an equal prefix together mean equal text, apart from case.
    return path.size() == folder.size() && IsAtOrBelow(path, folder);
}

std::wstring KnownFolder(const KNOWNFOLDERID& id)
{
    std::wstring folder;
    PWSTR path = nullptr;
    // KF_FLAG_DONT_VERIFY gives the path even when the folder does not exist, so it can be
    // protected before it is made.
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path)) && path)
        folder = path;
    // The shell's string must be freed by the caller, after a failure too; null is allowed.
    CoTaskMemFree(path);
    EnsureBackslash(folder);
    return folder;
}

// A path whose existing part may be written with short (8.3) names gets that
// part in its long form, so a short alias cannot pass for another folder.
std::wstring LongForm(const std::wstring& path)
{
    // Generated short names contain "~", so a path without one is returned without a look at the
    // disk.
    if (path.find(L'~') == std::wstring::npos)
        return path;
    std::wstring existing = path;
    // Climbs until a part exists and keeps the missing rest as written. If "New" does not exist,
    // "C:\PROGRA~1\New\" is cut to "C:\PROGRA~1\", which becomes "C:\Program Files\", and "New\"
    // is put back. The climb stops at a drive root, which has 3 characters.
    while (existing.size() > 3) {
        if (GetFileAttributesW(existing.c_str()) != INVALID_FILE_ATTRIBUTES) {
            DWORD length = GetLongPathNameW(existing.c_str(), nullptr, 0);
            if (length == 0)
                return path;
            std::wstring longer(length, L'\0');
            length = GetLongPathNameW(existing.c_str(), &longer[0], length);
            // The first call returned the length with the closing null, the second returns it
            // without, so the text is cut to that.
            longer.resize(length);
            std::wstring rest = path.substr(existing.size());
            if (!longer.empty() && longer.back() == L'\\' && !rest.empty() && rest.front() == L'\\')
                rest.erase(0, 1);
            return longer + rest;
        }
        // Starts one character before the end to step over the closing backslash; otherwise the
        // cut would shorten nothing.
        const size_t cut = existing.find_last_of(L'\\', existing.size() - 2);
        if (cut == std::wstring::npos)
            break;
        existing.resize(cut + 1);
    }
    return path;
}

// The folder's text as a key that ignores letter case.
std::wstring FolderKey(const std::wstring& folder)
{
    std::wstring key = folder;
    // Both caches use this key, so "C:\Apps\" and "c:\apps\" share one entry.
    if (!key.empty())
        CharUpperBuffW(&key[0], static_cast<DWORD>(key.size()));
    return key;
}

// The system's final path of an open file or folder in its plain drive form
// ("C:\a\b", "\\server\share\a"); empty when it has none.
std::wstring FinalPathOf(HANDLE handle)
{
    std::wstring path(MAX_PATH, L'\0');
    DWORD length = GetFinalPathNameByHandleW(handle, &path[0], static_cast<DWORD>(path.size()),
                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    // A buffer that is too small makes the call return the size it needs, closing null included; a
    // fitting one gives a length below the buffer's size.
    if (length >= path.size()) {
        path.resize(length + 1);
        length = GetFinalPathNameByHandleW(handle, &path[0], static_cast<DWORD>(path.size()),
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    }
    // Catches a failed call and a path that has grown between the two calls.
    if (length == 0 || length >= path.size())
        return std::wstring();
    path.resize(length);
    // Tested before the shorter "\\?\", which would match as well and leave "UNC\server\share\a"
    // instead of "\\server\share\a".
    if (path.compare(0, 8, L"\\\\?\\UNC\\") == 0)
        return L"\\\\" + path.substr(8);
    if (path.compare(0, 4, L"\\\\?\\") == 0)
        return path.substr(4);
    return path;
}

// The folder above `folder` (both with a trailing backslash), or "" at the
// top.
std::wstring ParentFolder(const std::wstring& folder)
{
    if (folder.size() < 2)
        return std::wstring();
    const size_t cut = folder.find_last_of(L'\\', folder.size() - 2);
    // Stops at the roots. In "C:\" no earlier backslash is found. In "\\server\share\" the
    // backslash after the share lies behind the cut, so the result is "" and not "\\server\";
    // "\\server\share\a\" still gives "\\server\share\".
    if (cut == std::wstring::npos ||
        (folder.size() > 2 && folder[0] == L'\\' && folder[1] == L'\\' &&
         folder.find(L'\\', folder.find(L'\\', 2) + 1) > cut))
        return std::wstring();
    return folder.substr(0, cut + 1);
}

// The Part's drive rule: "X:\rest" on a drive whose root does not exist moves
// to the system drive's root with the rest kept.
std::wstring ApplyDriveRule(const std::wstring& path, bool toSystemDriveIfMissing)
{
    if (!toSystemDriveIfMissing)
        return path;
    const std::wstring drive = CPathManager::GetPathDrive(path);
    if (drive == L"\\" || path.size() < 3 || path[2] != L'\\')
        return path;
    if (GetFileAttributesW(drive.c_str()) != INVALID_FILE_ATTRIBUTES)
        return path;
    const std::wstring systemDrive = CPathManager::GetInstance().GetSystemDrive();
    if (systemDrive.empty() || systemDrive == L"\\")
        return path;
    // With no drive X: and a system drive "C:\", "X:\Apps\a" becomes "C:\Apps\a".
    return systemDrive + path.substr(drive.size());
}

}  // namespace

CInstallDestinationRules::CInstallDestinationRules(const std::vector<std::wstring>& protectedNames)
{
    static const struct {
        const wchar_t* name;
        const KNOWNFOLDERID* id;
    } kKnown[] = {
        {L"Windows", &FOLDERID_Windows},
        {L"System", &FOLDERID_System},
        {L"SystemX86", &FOLDERID_SystemX86},
        {L"Startup", &FOLDERID_Startup},
        {L"CommonStartup", &FOLDERID_CommonStartup},
        {L"StartMenu", &FOLDERID_StartMenu},
        {L"CommonStartMenu", &FOLDERID_CommonStartMenu},
        {L"Programs", &FOLDERID_Programs},
        {L"CommonPrograms", &FOLDERID_CommonPrograms},
        {L"Desktop", &FOLDERID_Desktop},
        {L"PublicDesktop", &FOLDERID_PublicDesktop},
        {L"ProgramFiles", &FOLDERID_ProgramFiles},
        {L"ProgramFilesX86", &FOLDERID_ProgramFilesX86},
        {L"ProgramData", &FOLDERID_ProgramData},
    };
    for (const std::wstring& name : protectedNames) {
        if (_wcsicmp(name.c_str(), L"APP") == 0) {
            // Only the program's own folder is closed; folders below it remain allowed. The other
            // names close their whole tree.
            _AddProtected(CPathManager::GetInstance().GetAppPath(), false);
            continue;
        }
        bool known = false;
        for (const auto& k : kKnown) {
            if (_wcsicmp(name.c_str(), k.name) != 0)
                continue;
            known = true;
            const std::wstring folder = KnownFolder(*k.id);
            if (!folder.empty())
                _AddProtected(folder, true);
            else
                GLog::ErrorLogFmt("CInstallDestinationRules: the protected folder %s has no path",
                                  WStringToUtf8(name).c_str());
        }
        // A name without a row in kKnown adds no folder and is only logged, so a new name needs a
        // row there.
        if (!known)
            GLog::ErrorLogFmt("CInstallDestinationRules: unknown protected folder name %s",
                              WStringToUtf8(name).c_str());
    }
}

void CInstallDestinationRules::_AddProtected(std::wstring folder, bool withBelow)
{
    SProtectedFolder entry;
    // Brought to the same long form as the paths IsProtected compares with it.
    entry.path = LongForm(folder);
    EnsureBackslash(entry.path);
    std::wstring nearest, rest;
    if (_NearestFolder(entry.path, nearest, rest)) {
        const SFolderIdentity& identity = _IdentityOf(nearest);
        if (!identity.finalPath.empty())
            entry.finalPath = identity.finalPath + rest;
        // The identity is kept only if the folder itself exists. For a missing "D:\a\b\" below an
        // existing "D:\a\" the final path still ends in "a\b\", but storing the identity of
        // "D:\a\" would close everything in that folder.
        if (rest.empty())
            entry.identity = identity;
    }
    (withBelow ? m_below : m_exact).push_back(entry);
}

const CInstallDestinationRules::SFolderIdentity& CInstallDestinationRules::_IdentityOf(const std::wstring& folder) const
{
    const std::wstring key = FolderKey(folder);
    auto found = m_identities.find(key);
    if (found != m_identities.end())
        return found->second;
    // The entry is made before the folder is opened, so a failure is remembered as well and not
    // tried again. FILE_FLAG_BACKUP_SEMANTICS is needed to open a folder at all, and since links
    // are followed, the identity is that of a link's target.
    SFolderIdentity& identity = m_identities[key];
    // No access asked for: any folder that can be listed can be identified.
    HANDLE handle =
        CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        GLog::ErrorLogFmt("CInstallDestinationRules: cannot open %s to identify it, error=%lu",
                          WStringToUtf8(folder).c_str(), GetLastError());
        return identity;
    }
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileInformationByHandle(handle, &information)) {
        identity.known = true;
        identity.volumeSerial = information.dwVolumeSerialNumber;
        // Joins the two 32-bit halves: high 1 and low 5 give 0x100000005. The index identifies a
        // folder only together with the volume's serial number.
        identity.fileIndex = (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    }
    identity.finalPath = FinalPathOf(handle);
    EnsureBackslash(identity.finalPath);
    CloseHandle(handle);
    if (!identity.known)
        GLog::ErrorLogFmt("CInstallDestinationRules: no identity for %s, error=%lu", WStringToUtf8(folder).c_str(),
                          GetLastError());
    return identity;
}

bool CInstallDestinationRules::_NearestFolder(const std::wstring& path, std::wstring& folder, std::wstring& rest) const
{
    folder = path;
    EnsureBackslash(folder);
    // Climbs from the full path to the first folder that exists. If only "C:\a\" exists,
    // "C:\a\b\c\" gives the folder "C:\a\" and the rest "b\c\".
    while (!folder.empty()) {
        const std::wstring key = FolderKey(folder);
        auto found = m_folderExists.find(key);
        if (found == m_folderExists.end()) {
            const DWORD attributes = GetFileAttributesW(folder.c_str());
            // A file of that name does not count, so the search goes on above it.
            const bool isFolder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
            found = m_folderExists.emplace(key, isFolder).first;
        }
        if (found->second) {
            // `folder` may be one character longer than a `path` that came without its closing
            // backslash; the smaller size keeps substr within the text.
            rest = path.substr(std::min(folder.size(), path.size()));
            EnsureBackslash(rest);
            if (rest == L"\\")
                rest.clear();
            return true;
        }
        folder = ParentFolder(folder);
    }
    rest.clear();
    return false;
}

bool CInstallDestinationRules::_IsProtectedByIdentity(const std::wstring& path) const
{
    std::wstring nearest, rest;
    if (!_NearestFolder(path, nearest, rest))
        return false;  // nothing of it exists: nothing can be written there either
    const SFolderIdentity& identity = _IdentityOf(nearest);
    // In doubt the answer is "protected": an install is refused rather than let into a folder that
    // could not be checked.
    if (!identity.known) {
        GLog::ErrorLogFmt("CInstallDestinationRules: %s cannot be identified, taken as protected",
                          WStringToUtf8(nearest).c_str());
        return true;
    }
    // By the final path: the same text, now of what the folder is.
    if (!identity.finalPath.empty()) {
        // Sees through links: if "D:\link\" leads to "C:\Windows\", then "D:\link\x\" is compared
        // as "C:\Windows\x\".
        const std::wstring full = identity.finalPath + rest;
        for (const SProtectedFolder& folder : m_below) {
            if (!folder.finalPath.empty() && IsAtOrBelow(full, folder.finalPath))
                return true;
        }
        for (const SProtectedFolder& folder : m_exact) {
            if (!folder.finalPath.empty() && IsSameFolder(full, folder.finalPath))
                return true;
        }
    }
    // By volume and file index: the nearest folder and every folder above it.
    const auto same = [](const SFolderIdentity& a, const SFolderIdentity& b) {
        // Both must be known, so two folders that could not be identified do not count as the
        // same.
        return a.known && b.known && a.volumeSerial == b.volumeSerial && a.fileIndex == b.fileIndex;
    };
    // With a rest the path lies below the nearest folder, and the exact list does not cover what
    // is below.
    if (rest.empty()) {
        for (const SProtectedFolder& folder : m_exact) {
            if (same(identity, folder.identity))
                return true;
        }
    }
    // Climbs from the final path where there is one, so the folders above are those of the real
    // place and not those around a link. `identity` is still used after _IdentityOf may have added
    // entries, so the container of m_identities must keep references valid on insertion.
    for (std::wstring above = identity.finalPath.empty() ? nearest : identity.finalPath; !above.empty();
         above = ParentFolder(above)) {
        const SFolderIdentity& step = above == nearest ? identity : _IdentityOf(above);
        for (const SProtectedFolder& folder : m_below) {
            if (same(step, folder.identity))
                return true;
        }
    }
    return false;
}

CInstallDestinationRules CInstallDestinationRules::FromSettings()
{
    std::vector<std::wstring> names;
    for (const std::string& name : CDeploySettings::GetInstance().GetTextList("install", "protected_folders"))
        names.push_back(Utf8ToWide(name.c_str()));
    return CInstallDestinationRules(names);
}

bool CInstallDestinationRules::IsProtected(const std::wstring& path) const
{
    std::wstring full = LongForm(path);
    EnsureBackslash(full);
    // The text comparison also covers protected folders that do not exist yet; the identity check
    // after it catches other routes to an existing one.
    for (const SProtectedFolder& folder : m_below) {
        if (IsAtOrBelow(full, folder.path))
            return true;
    }
    for (const SProtectedFolder& folder : m_exact) {
        if (IsSameFolder(full, folder.path))
            return true;
    }
    return _IsProtectedByIdentity(full);
}

bool CInstallDestinationRules::Resolve(const std::wstring& installdir, bool toSystemDriveIfMissing,
                                       std::wstring& folder) const
{
    // Emptied first, so a false result leaves no folder behind.
    folder.clear();
    const CPathManager& paths = CPathManager::GetInstance();

    // The folder of a leading placeholder, which the result must lie below.
    std::wstring base;
    if (!installdir.empty() && installdir[0] == L'{') {
        const size_t close = installdir.find(L'}');
        if (close != std::wstring::npos) {
            const std::wstring macro = installdir.substr(0, close + 1);
            const std::wstring expanded = paths.ExpandPath(macro);
            // Unchanged text means the placeholder is not known, and then there is no base to
            // compare with. The base goes through the same drive rule as the full path, since
            // otherwise a path moved to the system drive would no longer lie below it.
            if (expanded != macro) {
                base = ApplyDriveRule(expanded, toSystemDriveIfMissing);
                EnsureBackslash(base);
            }
        }
    }
    const std::wstring path = ApplyDriveRule(paths.ExpandPath(installdir), toSystemDriveIfMissing);

    // Drive-absolute: a letter, a colon and a backslash.
    const std::wstring drive = CPathManager::GetPathDrive(path);
    // Refuses relative paths, "C:a" and network paths, and ensures that the substr(3) below starts
    // right after "X:\".
    if (drive == L"\\" || path.size() < 3 || path[2] != L'\\') {
        GLog::ErrorLogFmt("CInstallDestinationRules: not a drive-absolute folder: %s", WStringToUtf8(path).c_str());
        return false;
    }
    std::vector<std::wstring> names;
    if (!SplitPlainPath(path.substr(3), /*allowTrailingSeparator=*/true, names)) {
        GLog::ErrorLogFmt("CInstallDestinationRules: not made of plain names: %s", WStringToUtf8(path).c_str());
        return false;
    }
    // Rebuilt from the split names, so there is exactly one backslash after each, as the
    // comparisons below expect.
    std::wstring checked = drive;
    for (const std::wstring& name : names)
        checked += name + L"\\";
    checked = LongForm(checked);
    EnsureBackslash(checked);

    // The placeholder's own folder is refused too, so a text that is nothing but a known
    // placeholder does not resolve.
    if (!base.empty() && (!IsAtOrBelow(checked, base) || IsSameFolder(checked, base))) {
        GLog::ErrorLogFmt("CInstallDestinationRules: not below its placeholder folder: %s",
                          WStringToUtf8(checked).c_str());
        return false;
    }
    if (IsProtected(checked)) {
        GLog::ErrorLogFmt("CInstallDestinationRules: a protected folder: %s", WStringToUtf8(checked).c_str());
        return false;
    }
    // No existing component may lead elsewhere (junction or symbolic link),
    // and each existing one must be a folder.
    std::wstring step = checked.substr(0, 3);
    for (const std::wstring& name : names) {
        step += name;
        const DWORD attributes = GetFileAttributesW(step.c_str());
        // Below the first missing component nothing can exist, so the walk ends there
        // successfully.
        if (attributes == INVALID_FILE_ATTRIBUTES)
            break;
        // Any reparse point is refused, so a volume mounted in a folder is turned down like a
        // link.
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            GLog::ErrorLogFmt("CInstallDestinationRules: a link on the way: %s", WStringToUtf8(step).c_str());
            return false;
        }
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            GLog::ErrorLogFmt("CInstallDestinationRules: not a folder: %s", WStringToUtf8(step).c_str());
            return false;
        }
        step += L"\\";
    }
    folder = checked;
    return true;
}

bool CInstallDestinationRules::Prepare(const std::wstring& installdir, bool toSystemDriveIfMissing,
                                       std::wstring& folder) const
{
    if (!Resolve(installdir, toSystemDriveIfMissing, folder))
        return false;
    // Creates missing folders on the way as well and needs a full path, which Resolve guarantees.
    // A folder that already exists counts as success, so installing into it again works.
    const int result = SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    if (result != ERROR_SUCCESS && result != ERROR_ALREADY_EXISTS) {
        GLog::ErrorLogFmt("CInstallDestinationRules: cannot create %s, error=%d", WStringToUtf8(folder).c_str(),
                          result);
        // Keeps Resolve's rule that `folder` is empty after a failure.
        folder.clear();
        return false;
    }
    return true;
}
