// Where an installer item may be extracted: the item's "installdir" with its
// folder placeholder expanded, moved to the system drive when asked and its
// drive is missing, and then held to the containment rules.
//
// A destination must be drive-absolute ("X:\", no UNC, "\\?\" or device
// path, nothing relative), made of plain names (install_rules.h), strictly
// below the drive root and strictly below the placeholder folder it starts
// with, outside the protected folders, and no existing component of it may
// be a junction or symbolic link. The protected folders are known-folder
// names resolved when the rules are made; "APP" is the program folder
// itself, whose sub-folders stay allowed, while every other protected folder
// also covers everything below it.
#pragma once

#include <string>
#include <vector>

class CInstallDestinationRules {
public:
    // protectedNames: known-folder names ("Windows", "Startup",
    // "CommonStartup", "APP", ...); unknown names are logged and skipped.
    explicit CInstallDestinationRules(const std::vector<std::wstring>& protectedNames);

    // The rules made from [install] protected_folders.
    static CInstallDestinationRules FromSettings();

    // True when `path` (drive-absolute) is a protected folder or, for all but
    // the program folder, lies below one. Also the check for the final path
    // of every extracted entry.
    bool IsProtected(const std::wstring& path) const;

    // Expands `installdir`, applies the drive rule (a drive whose root does
    // not exist is replaced by the system drive's root when
    // toSystemDriveIfMissing is set, the rest kept) and checks the result.
    // On success `folder` is the checked folder with a trailing backslash;
    // nothing is created.
    bool Resolve(const std::wstring& installdir, bool toSystemDriveIfMissing, std::wstring& folder) const;

    // Resolve, then create the folder and its parents (an existing folder is
    // fine). False, with a log line, when refused or not created.
    bool Prepare(const std::wstring& installdir, bool toSystemDriveIfMissing, std::wstring& folder) const;

private:
    std::vector<std::wstring> m_below;  // protected with everything below them
    std::vector<std::wstring> m_exact;  // protected themselves only (APP)
};
