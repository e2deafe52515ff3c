// What the archive and installer tests compare extracted folders with: every
// file and folder below a root, as the fixture's reference files list them.
#pragma once

#include <windows.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "client/file_digest.h"
#include "common/string_utils.h"

namespace filetree {

// The non-empty parts of `text` between `separator`s.
inline std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::istringstream in(text);
    std::string part;
    while (std::getline(in, part, separator))
        if (!part.empty())
            parts.push_back(part);
    return parts;
}

// Adds the "D path" and "F path sha256" lines of everything below
// `root` + `relative` (which ends with a backslash when not empty), with "/"
// between names.
inline void ListTree(const std::wstring& root, const std::wstring& relative, std::vector<std::string>& lines)
{
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((root + relative + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..")
            continue;
        const std::wstring path = relative + name;
        std::string shown = WStringToUtf8(path);
        std::replace(shown.begin(), shown.end(), '\\', '/');
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            lines.push_back("D " + shown);
            ListTree(root, path + L"\\", lines);
            continue;
        }
        HANDLE file =
            CreateFileW((root + path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        std::string digest = "unreadable";
        if (file != INVALID_HANDLE_VALUE) {
            Sha256OfFile(file, digest);
            CloseHandle(file);
        }
        lines.push_back("F " + shown + " " + digest);
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

// The lines of everything below `root` (ending with a backslash), sorted, as
// the fixture's reference files from `7zz x` on Linux.
inline std::vector<std::string> Tree(const std::wstring& root)
{
    std::vector<std::string> lines;
    ListTree(root, L"", lines);
    std::sort(lines.begin(), lines.end());
    return lines;
}

}  // namespace filetree
