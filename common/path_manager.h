// Every folder and file name the programs use on disk, computed once at first
// use. Folder entries end in a backslash; file entries do not. Read-only after
// construction, so any thread may read it.
#pragma once

// windows.h defines GetTempPath as a macro; including it here gives every user
// the same (renamed) member, whatever they include first.
#include <windows.h>

#include <string>

class CPathManager {
public:
    static CPathManager& GetInstance();

    const wchar_t* GetAppPath() const { return m_paths[kApp].c_str(); }
    const wchar_t* GetTempPath() const { return m_paths[kTemp].c_str(); }
    const wchar_t* GetDownloadPath() const { return m_paths[kDownload].c_str(); }
    const wchar_t* GetImagesPath() const { return m_paths[kImages].c_str(); }
    const wchar_t* GetCodeBlocksPath() const { return m_paths[kCodeBlocks].c_str(); }
    const wchar_t* GetAirplayPath() const { return m_paths[kAirplay].c_str(); }
    const wchar_t* GetScratchJrPath() const { return m_paths[kScratchJr].c_str(); }
    const wchar_t* GetVsCodePath() const { return m_paths[kVsCode].c_str(); }
    const wchar_t* GetPluginsDataFile() const { return m_paths[kPluginsData].c_str(); }
    const wchar_t* GetLoginDataFile() const { return m_paths[kLoginData].c_str(); }
    const wchar_t* GetConfigFile() const { return m_paths[kConfig].c_str(); }
    const wchar_t* GetTempDataFile() const { return m_paths[kTempData].c_str(); }
    const wchar_t* GetResourcesPath() const { return m_paths[kResources].c_str(); }
    const wchar_t* GetSystemDrive() const { return m_paths[kSystemDrive].c_str(); }

    // Replaces a folder macro at the very start of the path ({APP}, {AppData},
    // {LocalAppData}, {ProgramFiles}, {ProgramFilesX86}, {Temp}, {SystemDrive};
    // exact case); any other path is returned unchanged.
    std::wstring ExpandPath(const std::wstring& path) const;
    // "X:\" for a path that starts with a drive, otherwise "\".
    static std::wstring GetPathDrive(const std::wstring& path);

    // Entry numbers; the table is filled in the order of Init.
    enum Entry {
        kApp = 0,
        kAppData = 1,
        kLocalAppData = 2,
        kProgramFilesX86 = 3,
        kProgramFiles = 4,
        kTemp = 5,
        kDownload = 6,
        kImages = 7,
        kPlugins = 8,
        kCodeBlocks = 9,
        kAirplay = 10,
        kScratchJr = 11,
        kVsCode = 12,
        kPluginsData = 13,
        kLoginData = 14,
        kConfig = 15,
        kTempData = 16,
        kResources = 17,
        kSystemDrive = 18,
        kEntryCount = 19
    };
    const std::wstring& GetEntry(Entry entry) const { return m_paths[entry]; }

private:
    CPathManager();
    CPathManager(const CPathManager&) = delete;
    CPathManager& operator=(const CPathManager&) = delete;
    void Init();

    std::wstring m_paths[kEntryCount];
};
