#include "client/install_destination.h"

#include <windows.h>

#include <initguid.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include "client/install_rules.h"
#include "common/deploy_settings.h"
#include "common/path_manager.h"
#include "common/utf8.h"
#include "platform/glog/glog.h"

namespace {

void EnsureBackslash(std::wstring& path)
{
    if (!path.empty() && path.back() != L'\\')
        path += L'\\';
}

// True when `path` is `folder` or lies below it; both end in "\", any case.
bool IsAtOrBelow(const std::wstring& path, const std::wstring& folder)
{
    if (folder.empty() || path.size() < folder.size())
        return false;
    return CompareStringOrdinal(path.c_str(), static_cast<int>(folder.size()), folder.c_str(),
                                static_cast<int>(folder.size()), TRUE) == CSTR_EQUAL;
}

bool IsSameFolder(const std::wstring& path, const std::wstring& folder)
{
    return path.size() == folder.size() && IsAtOrBelow(path, folder);
}

std::wstring KnownFolder(const KNOWNFOLDERID& id)
{
    std::wstring folder;
    PWSTR path = nullptr;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path)) && path)
        folder = path;
    CoTaskMemFree(path);
    EnsureBackslash(folder);
    return folder;
}

// A path whose existing part may be written with short (8.3) names gets that
// part in its long form, so a short alias cannot pass for another folder.
std::wstring LongForm(const std::wstring& path)
{
    if (path.find(L'~') == std::wstring::npos)
        return path;
    std::wstring existing = path;
    while (existing.size() > 3) {
        if (GetFileAttributesW(existing.c_str()) != INVALID_FILE_ATTRIBUTES) {
            DWORD length = GetLongPathNameW(existing.c_str(), nullptr, 0);
            if (length == 0)
                return path;
            std::wstring longer(length, L'\0');
            length = GetLongPathNameW(existing.c_str(), &longer[0], length);
            longer.resize(length);
            std::wstring rest = path.substr(existing.size());
            if (!longer.empty() && longer.back() == L'\\' && !rest.empty() && rest.front() == L'\\')
                rest.erase(0, 1);
            return longer + rest;
        }
        const size_t cut = existing.find_last_of(L'\\', existing.size() - 2);
        if (cut == std::wstring::npos)
            break;
        existing.resize(cut + 1);
    }
    return path;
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
            std::wstring app = LongForm(CPathManager::GetInstance().GetAppPath());
            EnsureBackslash(app);
            m_exact.push_back(app);
            continue;
        }
        bool known = false;
        for (const auto& k : kKnown) {
            if (_wcsicmp(name.c_str(), k.name) != 0)
                continue;
            known = true;
            const std::wstring folder = LongForm(KnownFolder(*k.id));
            if (!folder.empty())
                m_below.push_back(folder);
            else
                GLog::ErrorLogFmt("CInstallDestinationRules: the protected folder %s has no path",
                                  WStringToUtf8(name).c_str());
        }
        if (!known)
            GLog::ErrorLogFmt("CInstallDestinationRules: unknown protected folder name %s",
                              WStringToUtf8(name).c_str());
    }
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
    for (const std::wstring& folder : m_below) {
        if (IsAtOrBelow(full, folder))
            return true;
    }
    for (const std::wstring& folder : m_exact) {
        if (IsSameFolder(full, folder))
            return true;
    }
    return false;
}

bool CInstallDestinationRules::Resolve(const std::wstring& installdir, bool toSystemDriveIfMissing,
                                       std::wstring& folder) const
{
    folder.clear();
    const CPathManager& paths = CPathManager::GetInstance();

    // The folder of a leading placeholder, which the result must lie below.
    std::wstring base;
    if (!installdir.empty() && installdir[0] == L'{') {
        const size_t close = installdir.find(L'}');
        if (close != std::wstring::npos) {
            const std::wstring macro = installdir.substr(0, close + 1);
            const std::wstring expanded = paths.ExpandPath(macro);
            if (expanded != macro) {
                base = ApplyDriveRule(expanded, toSystemDriveIfMissing);
                EnsureBackslash(base);
            }
        }
    }
    const std::wstring path = ApplyDriveRule(paths.ExpandPath(installdir), toSystemDriveIfMissing);

    // Drive-absolute: a letter, a colon and a backslash.
    const std::wstring drive = CPathManager::GetPathDrive(path);
    if (drive == L"\\" || path.size() < 3 || path[2] != L'\\') {
        GLog::ErrorLogFmt("CInstallDestinationRules: not a drive-absolute folder: %s", WStringToUtf8(path).c_str());
        return false;
    }
    std::vector<std::wstring> names;
    if (!SplitPlainPath(path.substr(3), /*allowTrailingSeparator=*/true, names)) {
        GLog::ErrorLogFmt("CInstallDestinationRules: not made of plain names: %s", WStringToUtf8(path).c_str());
        return false;
    }
    std::wstring checked = drive;
    for (const std::wstring& name : names)
        checked += name + L"\\";
    checked = LongForm(checked);
    EnsureBackslash(checked);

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
        if (attributes == INVALID_FILE_ATTRIBUTES)
            break;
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
    const int result = SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    if (result != ERROR_SUCCESS && result != ERROR_ALREADY_EXISTS) {
        GLog::ErrorLogFmt("CInstallDestinationRules: cannot create %s, error=%d", WStringToUtf8(folder).c_str(),
                          result);
        folder.clear();
        return false;
    }
    return true;
}
