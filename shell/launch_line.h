// Roomvane's command line, as Hubvane writes it when it starts a class and as
// Roomvane reads it: key=value pairs in ascending order of the keys (UTF-16
// code units), each followed by ",". Every key is written, also with an empty
// value. Only "liveInfo" is encoded (URL-encoded UTF-8); nothing else is
// escaped, so no other value may hold a ",".
#pragma once

#include <string>

struct SLaunchLine {
    std::wstring fileVersion;
    int identity = 0;
    // The class's live information as the lesson page gave it (JSON), decoded.
    std::wstring liveInfo;
    std::wstring logFilePrefix;
    std::wstring loginToken;
    std::wstring lsStartTime;
    std::wstring osBit;
    std::wstring osName;
    std::wstring regMacAddr;
    std::wstring startType = L"mainstartup";
    std::wstring userKey;

    // The pairs of the line, without the program path.
    std::wstring ToCommandLine() const;
    // The values of the pairs in `arguments` (the text after the program path);
    // a key that is missing, or given without a value, reads as empty (0 for
    // "identity", read by the run-time library's decimal rule).
    static SLaunchLine Parse(const std::wstring& arguments);
    // `commandLine` (with or without the program path before the pairs) as it
    // may be logged, in UTF-8: the values of "loginToken" and "liveInfo" are
    // left out, since both carry tokens; everything else stands as it is.
    static std::string ForLog(const std::wstring& commandLine);
};
