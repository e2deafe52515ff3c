// The five programming tools a tab can show. Each exists once, as a static
// object of plugin_tools.cpp built before main, registered under its id.
#pragma once

#include <windows.h>

#include <string>

#include "plugins/plugin_header.h"

// Whether `path` is an absolute local folder: a drive letter, a colon and a
// separator, no ".." component, no UNC or device prefix. Folders read from the
// registry are used only then.
bool IsAbsoluteLocalFolder(const std::wstring& path);

// Visual Studio Code (id 1): found through the user's or the system's "Path".
class CVsCodePluginHelper : public virtual PluginHeader {
public:
    CVsCodePluginHelper();
    std::wstring GetInstallDir() override;
    void LoadInstallDir() override;
    bool LaunchProcess(int notify) override;
    bool IsProcessRunning() override;
    // Looks for a "Microsoft VS Code" folder in the "Path" value of the key;
    // true (and the install-folder cache set) when one was found.
    bool FindInPathValue(HKEY root, const wchar_t* subKey);
    // The folder a "Path" value names, or "" (pure: for the value's text).
    static std::wstring FolderFromPathText(const std::wstring& pathText);
};

// WPS Office (id 2): its folder is the registry's "InstallRoot".
class CWpsPluginHelper : public virtual PluginHeader {
public:
    CWpsPluginHelper();
    std::wstring GetInstallDir() override;
    std::wstring GetExePath() override;
    bool LaunchProcess(int notify) override;
    bool IsProcessRunning() override;
    int Quit(bool kill) override;
    int HideWnd(bool giveBack) override;
    void OnFindWndTick() override;
    // The running rule over the counts of "wps.exe" and "wpscenter.exe".
    static bool IsRunningByCounts(int wpsCount, int centerCount);
};

// Code::Blocks (id 3).
class CCodeBlockHelper : public virtual PluginHeader {
public:
    CCodeBlockHelper();
    std::wstring GetInstallDir() override;
    bool LaunchProcess(int notify) override;
    int Quit(bool kill) override;
};

// The AirPlay receiver (id 4).
class CAirplayPluginHelper : public virtual PluginHeader {
public:
    CAirplayPluginHelper();
    std::wstring GetInstallDir() override;
    bool LaunchProcess(int notify) override;
    int Quit(bool kill) override;
    void CheckPluginWndPosChange(HWND hwnd, UINT flags) override;
};

// ScratchJr (id 5).
class CScratchJrPluginHelper : public virtual PluginHeader {
public:
    CScratchJrPluginHelper();
    std::wstring GetInstallDir() override;
    bool LaunchProcess(int notify) override;
    int Quit(bool kill) override;
};
