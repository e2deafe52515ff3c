// Waits on a program's log: the log of one process, found by its exact name
// ("<folder><program>_<yyyymmdd>_<pid>.log", as ReadProgramLog finds it), or
// a log file given by path; what was there when the watch began can be left
// out, so a reused process id's older lines do not count.
#pragma once

#include <windows.h>

#include <regex>
#include <string>

namespace vanetest {

class CLogWatch {
public:
    // The log of process `pid` of `program` in `folder` (with a trailing backslash).
    CLogWatch(const std::wstring& folder, const std::wstring& program, DWORD pid);
    // A log file by its path.
    explicit CLogWatch(const std::wstring& path);

    // Leaves out everything the log holds now.
    void SkipWhatIsThere();
    // The whole log, and the part written since the watch began (or was skipped).
    std::string All() const;
    std::string Fresh() const;

    // How many times `text` shows in the fresh part.
    size_t Count(const std::string& text) const;
    // Waits until `text` shows in the fresh part more than `before` times.
    bool WaitForText(const std::string& text, unsigned timeoutMs, size_t before = 0) const;
    // Waits until a line of the fresh part matches `pattern` (anywhere in the
    // line); the line, or "" when none did within `timeoutMs`.
    std::string WaitForLine(const std::regex& pattern, unsigned timeoutMs) const;

private:
    std::wstring m_folder;
    std::wstring m_program;
    DWORD m_pid = 0;
    std::wstring m_path;
    size_t m_offset = 0;
};

// How many times `part` shows in `text` (overlapping ones too).
size_t CountOf(const std::string& text, const std::string& part);
// Every log file of the program folder's log folder ("<folder>log\\*.log",
// `folder` with a trailing backslash), one after the other.
std::string AllLogs(const std::wstring& folder);

}  // namespace vanetest
