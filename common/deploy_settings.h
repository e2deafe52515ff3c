// Deployment settings: "deploy.ini" in the folder of the shipped binaries
// (the folder of the module this code is linked into), read once on first use.
// Every known key has a built-in default, the value a production deployment
// uses, so a missing file, a missing key or an unusable value all give the
// default. The file is UTF-8 (a byte order mark is skipped) or UTF-16 LE with
// its byte order mark:
//
//   ; comment            (also "#"; only at the start of a line)
//   [section]
//   key = value          (blanks around the value are dropped; "..." keeps them)
//
// Section and key names are compared without regard to ASCII case; the first
// occurrence of a key wins. A malformed line is logged by number and skipped.
// Values of keys marked secret never reach the log. Any thread may read.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

enum class EDeployType {
    kText,
    // Decimal, optional sign, within int.
    kInt,
    // 1/0, true/false, yes/no, on/off (any case).
    kBool,
    // Items separated by ";", each trimmed; empty items are dropped.
    kTextList,
};

// One known key. `defaultValue` is written as it would be in the file.
struct SDeployKey {
    const char* section;
    const char* key;
    EDeployType type;
    const char* defaultValue;
    bool secret;
};

class CDeploySettings {
public:
    static CDeploySettings& GetInstance();

    // The typed value of a known key. Asking for an unknown key, or with a
    // getter of another type than the key's, is a programming error: it is
    // logged and gives "", 0, false or an empty list.
    std::string GetText(const char* section, const char* key);  // UTF-8
    std::wstring GetTextW(const char* section, const char* key);
    int GetInt(const char* section, const char* key);
    bool GetBool(const char* section, const char* key);
    std::vector<std::string> GetTextList(const char* section, const char* key);

    // The file read (or to be read): "<module folder>\deploy.ini" unless a
    // test chose another.
    std::wstring GetFilePath();

    // For tests: read `path` instead on the next use ("" returns to the file
    // beside the binaries), and know `keys` (kept by address; they must live
    // as long as the process) besides the built-in ones. Both make the next
    // use read the file again.
    void UseFileForTesting(const std::wstring& path);
    void AddKeysForTesting(const SDeployKey* keys, size_t count);

private:
    struct SValue {
        const SDeployKey* info;
        std::string text;
        int number;
        bool flag;
        std::vector<std::string> list;
    };

    CDeploySettings() = default;
    CDeploySettings(const CDeploySettings&) = delete;
    CDeploySettings& operator=(const CDeploySettings&) = delete;

    // The value of a known key of type `type`, loading the file first if
    // needed; null (logged) otherwise. Called with m_lock held.
    const SValue* _FindLocked(const char* section, const char* key, EDeployType type, const char* getter);
    void _LoadLocked();
    // Fills the typed members of `value` from `text`; false when the text
    // does not fit the key's type.
    static bool _Convert(const std::string& text, SValue& value);
    std::wstring _FilePathLocked() const;

    std::mutex m_lock;
    bool m_loaded = false;
    std::wstring m_testFile;
    std::vector<const SDeployKey*> m_testKeys;
    std::vector<SValue> m_values;
};
