// Extraction of a downloaded zip or 7z archive into a folder through 7z.dll's
// archive interfaces. The format comes from the content (7z first, then zip;
// nothing else opens), there is no password and no progress.
//
// Extraction is contained and bounded. Before anything is written every entry
// is checked: its path is made of plain names (install_rules.h), it is no
// link (symbolic or hard link property, reparse-point attribute or Unix link
// mode), no alternate stream, anti item or encrypted entry, and its final
// path passes the caller's check; the number of entries, the sum of their
// sizes and the free space of the destination's volume are held to the
// limits. While extracting, bytes are counted against each entry's size and
// the total; each file is written under a temporary name beside its target
// and renamed over it when complete. On any failure the files and folders
// that this extraction created are removed again.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

struct SExtractLimits {
    uint64_t maxEntries = 100000;
    uint64_t maxBytes = 8ull * 1024 * 1024 * 1024;
};

enum EExtractResult {
    kExtractOk = 0,
    kExtractNoLibrary = 1,  // 7z.dll missing, or without CreateObject
    kExtractNotArchive = 2,  // neither 7z nor zip, or its headers are damaged
    kExtractEntryRefused = 3,  // an entry broke a rule (logged with its index)
    kExtractTooLarge = 4,  // over the limits or the volume's free space
    kExtractDataError = 5,  // CRC or data error, truncated, password, decoder failure
    kExtractWriteError = 6,  // the destination could not be written
};

class CArchiveExtractor {
public:
    // Checks the final path of each entry (the protected folders); true lets
    // it through. Empty: every contained path is allowed.
    typedef std::function<bool(const std::wstring& path)> PathCheck;

    // dllPath: the full path of 7z.dll; loaded only by that path.
    explicit CArchiveExtractor(const std::wstring& dllPath);

    // "7z.dll" in the program folder.
    static std::wstring DefaultDllPath();

    // Extracts the archive open on `archive` (read from its start; the caller
    // keeps the handle) into destFolder, which must exist. An EExtractResult.
    int Extract(HANDLE archive, const std::wstring& destFolder, const SExtractLimits& limits,
                const PathCheck& pathCheck = PathCheck()) const;

private:
    std::wstring m_dllPath;
};
