/*
 * Asks Windows for a few base folders and builds the other paths by appending fixed names to them.
 * Init fills the table once, from the constructor that the first GetInstance call runs, and
 * ExpandPath later reads the same table to replace a leading macro. The derived entries are plain
 * concatenations, so a base entry has to be filled before the entries built on it. A base folder
 * that cannot be found stays an empty string, and the entries derived from it then become relative
 * paths.
 */
#include "common/path_manager.h"

#include <windows.h>
#include <shlobj.h>

#include <vector>

#include "common/string_utils.h"
#include "common/system_utils.h"

namespace {

// The shell folder with a trailing backslash, or "" when the shell has none.
std::wstring ShellFolder(int csidl)
{
    wchar_t path[MAX_PATH] = {};
    // The create flag asks the shell to make the folder when it is missing.
    if (FAILED(SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path)) || !*path)
        return std::wstring();
    std::wstring folder = path;
    AddPathBackslash(folder);
    return folder;
}

// The folder of the running executable with a trailing backslash; the buffer
// grows for long program paths.
std::wstring ModuleFolder()
{
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return std::wstring();
        // A path that does not fit is cut and the buffer size is returned, so only a smaller
        // length proves that the path is whole. The buffer grows from 260 to 520 characters and so
        // on.
        if (length < buffer.size()) {
            std::wstring path(buffer.data(), length);
            return path.substr(0, path.find_last_of(L'\\') + 1);
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::wstring EnvironmentFolder(const wchar_t* name)
{
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0)
        return std::wstring();
    std::vector<wchar_t> buffer(size);
    const DWORD length = GetEnvironmentVariableW(name, buffer.data(), size);
    // The first call counts the ending zero and a successful second one does not, so a length of
    // at least size means the variable grew in between.
    if (length == 0 || length >= size)
        return std::wstring();
    std::wstring folder(buffer.data(), length);
    AddPathBackslash(folder);
    return folder;
}

}  // namespace

CPathManager& CPathManager::GetInstance()
{
    // A local static is built once, even when several threads make the first call together.
    static CPathManager instance;
    return instance;
}

CPathManager::CPathManager() { Init(); }

void CPathManager::Init()
{
    m_paths[kApp] = ModuleFolder();
    m_paths[kTemp] = EnvironmentFolder(L"TEMP");
    // The temp folder must be settled here, before the download and image folders are built on it.
    if (m_paths[kTemp].empty())
        m_paths[kTemp] = ShellFolder(CSIDL_PERSONAL);
    if (m_paths[kTemp].empty())
        m_paths[kTemp] = ShellFolder(CSIDL_APPDATA);
    CreateDirectoryPath(m_paths[kTemp].c_str());
    m_paths[kAppData] = ShellFolder(CSIDL_APPDATA);
    m_paths[kLocalAppData] = ShellFolder(CSIDL_LOCAL_APPDATA);
    m_paths[kProgramFilesX86] = ShellFolder(CSIDL_PROGRAM_FILESX86);
    m_paths[kProgramFiles] = ShellFolder(CSIDL_PROGRAM_FILES);
    const std::wstring system = ShellFolder(CSIDL_SYSTEM);
    if (!system.empty())
        m_paths[kSystemDrive] = GetPathDrive(system);

    m_paths[kDownload] = m_paths[kTemp] + L"tavix\\download\\";
    CreateDirectoryPath(m_paths[kDownload].c_str());
    m_paths[kImages] = m_paths[kTemp] + L"tavix\\images\\";
    CreateDirectoryPath(m_paths[kImages].c_str());
    m_paths[kPlugins] = m_paths[kApp] + L"plugins\\";
    CreateDirectoryPath(m_paths[kPlugins].c_str());
    m_paths[kPluginsData] = m_paths[kPlugins] + L"plugins.dat";
    m_paths[kCodeBlocks] = m_paths[kProgramFilesX86] + L"codeblocks\\";
    m_paths[kVsCode] = m_paths[kAppData] + L"Microsoft VS Code\\";
    m_paths[kAirplay] = m_paths[kApp] + L"win-airplay\\";
    m_paths[kScratchJr] = m_paths[kLocalAppData] + L"ScratchJr\\";
    m_paths[kLoginData] = m_paths[kApp] + L"login.dat";
    m_paths[kConfig] = m_paths[kApp] + L"config.dat";
    const std::wstring tempFolder = m_paths[kApp] + L"temp\\";
    CreateDirectoryPath(tempFolder.c_str());
    m_paths[kTempData] = tempFolder + L"temp.dat";
    m_paths[kResources] = m_paths[kApp] + L"Resources\\";
}

std::wstring CPathManager::ExpandPath(const std::wstring& path) const
{
    static const struct {
        const wchar_t* macro;
        Entry entry;
    } kMacros[] = {
        {L"{APP}", kApp},
        {L"{AppData}", kAppData},
        {L"{LocalAppData}", kLocalAppData},
        {L"{ProgramFiles}", kProgramFiles},
        {L"{ProgramFilesX86}", kProgramFilesX86},
        {L"{Temp}", kTemp},
        {L"{SystemDrive}", kSystemDrive},
    };
    for (const auto& m : kMacros) {
        const size_t length = wcslen(m.macro);
        // Folder entries already end in a backslash: with kApp as "C:\Tools\", "{APP}a.dat" gives
        // "C:\Tools\a.dat". A path shorter than the macro simply does not match.
        if (path.compare(0, length, m.macro) == 0)
            return m_paths[m.entry] + path.substr(length);
    }
    return path;
}

std::wstring CPathManager::GetPathDrive(const std::wstring& path)
{
    if (path.size() >= 2 && path[1] == L':' &&
        ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')))
        return path.substr(0, 2) + L"\\";
    return L"\\";
}
