/*
 * Polls a log for text or lines. Each question reads the whole log again through All, and Fresh
 * cuts off the first m_offset bytes, so Count and both waits see only what came later. Call
 * SkipWhatIsThere before the action whose output is awaited, or its lines are skipped too.
 */
#include "tests/support/log_watch.h"

#include "tests/support/test_env.h"

namespace vanetest {

CLogWatch::CLogWatch(const std::wstring& folder, const std::wstring& program, DWORD pid)
    : m_folder(folder), m_program(program), m_pid(pid)
{
}

CLogWatch::CLogWatch(const std::wstring& path) : m_path(path) {}

void CLogWatch::SkipWhatIsThere() { m_offset = All().size(); }

std::string CLogWatch::All() const
{
    // An empty m_path marks a watch made for a process.
    return m_path.empty() ? ReadProgramLog(m_folder, m_program, m_pid) : ReadFileBytes(m_path);
}

std::string CLogWatch::Fresh() const
{
    const std::string log = All();
    // A log no longer than the offset gives "", as substr would throw for an offset past the end.
    return log.size() > m_offset ? log.substr(m_offset) : std::string();
}

size_t CLogWatch::Count(const std::string& text) const { return CountOf(Fresh(), text); }

bool CLogWatch::WaitForText(const std::string& text, unsigned timeoutMs, size_t before) const
{
    // With `before` = 2 the third occurrence ends the wait.
    return WaitUntil([&] { return Count(text) > before; }, timeoutMs);
}

std::string CLogWatch::WaitForLine(const std::regex& pattern, unsigned timeoutMs) const
{
    std::string match;
    WaitUntil(
        [&] {
            // Only whole lines: the last one may still be being written.
            const std::string log = Fresh();
            // "a\r\nb" yields only "a"; "b" is tried in a later round, once its newline is there.
            for (size_t from = 0, end; (end = log.find('\n', from)) != std::string::npos; from = end + 1) {
                std::string line = log.substr(from, end - from);
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                if (std::regex_search(line, pattern)) {
                    match = line;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return match;
}

size_t CountOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    // Going on one character further counts overlaps: "aa" shows twice in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

std::string AllLogs(const std::wstring& folder)
{
    std::string all;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"log\\*.log").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return all;
    do
        all += ReadFileBytes(folder + L"log\\" + found.cFileName);
    while (FindNextFileW(search, &found));
    FindClose(search);
    return all;
}

}  // namespace vanetest
