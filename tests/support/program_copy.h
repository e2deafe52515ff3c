// A program copied with what it loads into a fresh folder of its own, one per
// run, with its own settings file beside it: programs read their settings
// and write their logs beside their executable, so a test that runs a whole
// program runs such a copy and never shares those files with another test.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace vanetest {

class CProgramCopy {
public:
    CProgramCopy() = default;
    // Removes the folder with everything in it.
    ~CProgramCopy();
    CProgramCopy(const CProgramCopy&) = delete;
    CProgramCopy& operator=(const CProgramCopy&) = delete;

    // Makes a fresh folder under the temporary folder and copies `exeName`
    // (copied as `copyName` when given) and `files` (DLLs and other files it
    // loads) there from this test program's folder. False (with Error()
    // saying what failed) when something could not be made or copied.
    bool Make(const std::wstring& exeName, const std::vector<std::wstring>& files = {},
              const std::wstring& copyName = std::wstring());
    // Only the fresh folder (named after `label`), for a test that puts
    // there what it needs itself, or nothing.
    bool MakeFolder(const std::wstring& label);
    // Writes `text` as the file `name` of the folder (a settings file).
    bool WriteFile(const std::wstring& name, const std::string& text);

    // The folder, with a trailing backslash, and the copied program's path.
    const std::wstring& Folder() const { return m_folder; }
    std::wstring ExePath() const { return m_folder + m_exe; }
    const std::string& Error() const { return m_error; }

private:
    std::wstring m_folder;
    std::wstring m_exe;
    std::string m_error;
};

// Environment variables set for a program started from a copy, each with
// its value.
using EnvironmentList = std::vector<std::pair<std::wstring, std::wstring>>;

// Runs the copied program once more with `--gtest_filter=` `filter` (the
// cases meant to run inside the copy) and the copy as its working folder,
// with `environment` set for it alone, and waits up to `waitMs` for its end.
// Its exit code; ~0u when it did not start, or did not end in time (it is
// ended then).
DWORD RunCasesInCopy(const CProgramCopy& copy, const std::wstring& filter, const EnvironmentList& environment,
                     unsigned waitMs);

// Deletes `folder` (with or without a trailing backslash) and all it holds.
void RemoveFolderTree(const std::wstring& folder);

}  // namespace vanetest
