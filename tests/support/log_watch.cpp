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
    return m_path.empty() ? ReadProgramLog(m_folder, m_program, m_pid) : ReadFileBytes(m_path);
}

std::string CLogWatch::Fresh() const
{
    const std::string log = All();
    return log.size() > m_offset ? log.substr(m_offset) : std::string();
}

size_t CLogWatch::Count(const std::string& text) const
{
    const std::string log = Fresh();
    size_t count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        ++count;
    return count;
}

bool CLogWatch::WaitForText(const std::string& text, unsigned timeoutMs, size_t before) const
{
    return WaitUntil([&] { return Count(text) > before; }, timeoutMs);
}

std::string CLogWatch::WaitForLine(const std::regex& pattern, unsigned timeoutMs) const
{
    std::string match;
    WaitUntil(
        [&] {
            // Only whole lines: the last one may still be being written.
            const std::string log = Fresh();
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

}  // namespace vanetest
