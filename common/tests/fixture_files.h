// Reaching the files that a test's fixture step wrote on the host.
#pragma once

#include <windows.h>

#include <string>

#include "common/string_utils.h"
#include "test_env.h"

// A file of the fixture folder as a Windows path (Wine maps drive Z: to /).
inline std::wstring FixtureFile(const std::string& name)
{
    std::wstring path = L"Z:" + Utf8ToWide((vanetest::FixtureDir() + "/" + name).c_str());
    for (wchar_t& c : path)
        if (c == L'/')
            c = L'\\';
    return path;
}

// The whole content of a file, or "" when it cannot be read.
inline std::string ReadFileBytes(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::string();
    std::string content;
    char chunk[65536];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof(chunk), &got, nullptr) && got > 0)
        content.append(chunk, got);
    CloseHandle(file);
    return content;
}
