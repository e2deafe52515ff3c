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
//
// A protected folder is recognised by what it is, not only by how it is
// written: a path is also compared through the nearest of its folders that
// exists, by the final path of a handle on that folder and by the volume
// serial and file index of it and each folder above it. So a second name of
// a protected folder (another drive letter for the same files, a drive made
// from a folder, a mount point) is refused as the folder itself is.
//
// An object remembers the folders it has looked at: one thread uses it at a
// time, for one install.
#pragma once

#include <cstdint>
#include <map>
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
    // What a folder is, whatever name reached it.
    struct SFolderIdentity {
        bool known = false;  // a handle on it was had
        std::wstring finalPath;  // the system's final path, with a trailing backslash; may be empty
        uint32_t volumeSerial = 0;
        uint64_t fileIndex = 0;
    };
    // A protected folder as written and as it is.
    struct SProtectedFolder {
        std::wstring path;  // long form, with a trailing backslash
        std::wstring finalPath;  // its nearest existing folder's final path + the rest; may be empty
        SFolderIdentity identity;  // known when the folder exists
    };

    void _AddProtected(std::wstring folder, bool withBelow);
    const SFolderIdentity& _IdentityOf(const std::wstring& folder) const;
    // Splits `path` at its nearest existing folder; false when none exists.
    bool _NearestFolder(const std::wstring& path, std::wstring& folder, std::wstring& rest) const;
    bool _IsProtectedByIdentity(const std::wstring& path) const;

    std::vector<SProtectedFolder> m_below;  // protected with everything below them
    std::vector<SProtectedFolder> m_exact;  // protected themselves only (APP)
    // Folders looked at, by their upper-case text: nothing when missing.
    mutable std::map<std::wstring, SFolderIdentity> m_identities;
    mutable std::map<std::wstring, bool> m_folderExists;
};
