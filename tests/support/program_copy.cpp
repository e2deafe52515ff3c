/*
 * Builds a throwaway folder under the temporary path, fills it with copies of a program and its
 * files, and runs test cases inside it. `Make` calls `MakeFolder` first, and `m_folder` is set
 * only once the folder exists; paths are then built from it, and the destructor uses it to decide
 * whether anything is to be deleted. `RunCasesInCopy` needs a filled copy that outlives the run.
 */
#include "tests/support/program_copy.h"

#include <atomic>

#include "tests/support/peer_process.h"
#include "tests/support/test_env.h"

namespace vanetest {

namespace {

// The first call counts the terminating zero because the length is given as -1: "abc" gives 4, so
// `out` gets 3 characters. A failed conversion (0) or an empty text (1) gives an empty string.
std::string Utf8(const std::wstring& text)
{
    const int len = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(len > 0 ? len - 1 : 0, '\0');
    if (len > 1)
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], len, nullptr, nullptr);
    return out;
}

}  // namespace

CProgramCopy::~CProgramCopy()
{
    // Empty when no folder was made, so nothing is deleted then.
    if (!m_folder.empty())
        RemoveFolderTree(m_folder);
}

bool CProgramCopy::MakeFolder(const std::wstring& label)
{
    static std::atomic<unsigned> made{0};
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    // The process id and a count keep runs side by side and one after the
    // other apart; a folder left by a crashed run of the same id is replaced.
    const std::wstring base = std::wstring(temp) + L"vane_" + label + L"_" + std::to_wstring(GetCurrentProcessId()) +
        L"_" + std::to_wstring(++made);
    // If leftovers cannot be deleted, CreateDirectoryW fails on the existing folder, and the run
    // stops with an error instead of mixing with old files.
    RemoveFolderTree(base);
    if (!CreateDirectoryW(base.c_str(), nullptr)) {
        m_error = "cannot make " + Utf8(base) + ", error " + std::to_string(GetLastError());
        return false;
    }
    m_folder = base + L"\\";
    return true;
}

bool CProgramCopy::Make(const std::wstring& exeName, const std::vector<std::wstring>& files,
                        const std::wstring& copyName)
{
    // The label is the name up to its last dot: "Roomvane.exe" gives "Roomvane", and a name
    // without a dot is used whole.
    if (!MakeFolder(exeName.substr(0, exeName.find_last_of(L'.'))))
        return false;
    m_exe = copyName.empty() ? exeName : copyName;
    const std::wstring from = ProgramFolder();
    if (!CopyFileW((from + exeName).c_str(), (m_folder + m_exe).c_str(), FALSE)) {
        m_error = "cannot copy " + Utf8(from + exeName) + ", error " + std::to_string(GetLastError());
        return false;
    }
    for (const std::wstring& file : files)
        if (!CopyFileW((from + file).c_str(), (m_folder + file).c_str(), FALSE)) {
            m_error = "cannot copy " + Utf8(from + file) + ", error " + std::to_string(GetLastError());
            return false;
        }
    return true;
}

bool CProgramCopy::WriteFile(const std::wstring& name, const std::string& text)
{
    HANDLE file = CreateFileW((m_folder + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    // A short write counts as a failure too.
    const bool ok =
        ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size();
    CloseHandle(file);
    return ok;
}

void RemoveFolderTree(const std::wstring& folder)
{
    std::wstring root = folder;
    while (!root.empty() && (root.back() == L'\\' || root.back() == L'/'))
        root.pop_back();
    // An empty root would make the search pattern "\*", the top folder of the current drive.
    if (root.empty())
        return;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((root + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..")
                continue;
            const std::wstring path = root + L"\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveFolderTree(path);
            } else {
                // DeleteFileW refuses read-only files, so the attribute is cleared first.
                SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(path.c_str());
            }
        } while (FindNextFileW(search, &found));
        // The search handle is closed before the folder is removed, since an open one keeps the
        // folder in use. RemoveDirectoryW takes only an empty folder, hence the recursion above.
        FindClose(search);
    }
    RemoveDirectoryW(root.c_str());
}

DWORD RunCasesInCopy(const CProgramCopy& copy, const std::wstring& filter, const EnvironmentList& environment,
                     unsigned waitMs)
{
    // The child inherits this process's environment: set the list, start,
    // and put back what was there.
    std::vector<std::pair<std::wstring, std::wstring>> saved;
    std::vector<bool> hadValue;
    for (const auto& entry : environment) {
        std::vector<wchar_t> old(32768);
        const DWORD len = GetEnvironmentVariableW(entry.first.c_str(), old.data(), static_cast<DWORD>(old.size()));
        hadValue.push_back(len > 0 && len < old.size());
        saved.emplace_back(entry.first, hadValue.back() ? std::wstring(old.data(), len) : std::wstring());
        SetEnvironmentVariableW(entry.first.c_str(), entry.second.c_str());
    }
    // The child gets its own copy of the environment at its start, so the old values can be put
    // back right after, and before the check for a failed start.
    HANDLE child = StartProgram(copy.ExePath(), L"--gtest_filter=" + filter, nullptr, copy.Folder());
    for (size_t i = 0; i < saved.size(); ++i)
        SetEnvironmentVariableW(saved[i].first.c_str(), hadValue[i] ? saved[i].second.c_str() : nullptr);
    if (!child)
        return ~0u;
    // Stays ~0u when the time runs out; the 1 given to TerminateProcess is not read back.
    DWORD code = ~0u;
    if (WaitForProcessEnd(child, waitMs))
        GetExitCodeProcess(child, &code);
    else
        TerminateProcess(child, 1);
    CloseHandle(child);
    return code;
}

}  // namespace vanetest
