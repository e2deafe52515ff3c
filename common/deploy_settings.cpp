#include "common/deploy_settings.h"

#include <windows.h>

#include <climits>
#include <cstdint>
#include <cstring>

#include "common/scoped_handle.h"
#include "common/string_utils.h"
#include "platform/glog/glog.h"

namespace {

// Every key the programs read, with its production value. Add a key here
// together with the code that reads it:
//   {"section", "key", EDeployType::kText, "default", /*secret=*/false},
const std::vector<SDeployKey>& BuiltInKeys()
{
    static const std::vector<SDeployKey> keys = {
        // the embedded browser (browser/browser_policy.h)
        {"browser", "bridge_origins", EDeployType::kTextList, "https://smallclass.razavoduze.com", /*secret=*/false},
        // the client's own URL protocol, which lesson pages open
        {"browser", "external_protocols", EDeployType::kTextList, "razavoduze", /*secret=*/false},
        {"browser", "remote_debugging", EDeployType::kBool, "false", /*secret=*/false},
        // The class web API's scheme and host; its paths are fixed.
        {"classroom", "web_api_base", EDeployType::kText, "https://smallclass.razavoduze.com", /*secret=*/false},
        // the plug-in tabs (plugins/tab_pages.h): programs a tab may open by name
        {"plugins", "shell_apps", EDeployType::kTextList, "", /*secret=*/false},
        // Hubvane's installer items and updater. Sizes are in MiB (an int
        // cannot hold 2 GiB in bytes). Protected folders are known-folder
        // names resolved at run time; APP is the program folder itself.
        {"install", "max_download_mb", EDeployType::kInt, "2048", /*secret=*/false},
        {"install", "max_extract_entries", EDeployType::kInt, "100000", /*secret=*/false},
        {"install", "max_extract_mb", EDeployType::kInt, "8192", /*secret=*/false},
        {"install", "protected_folders", EDeployType::kTextList, "Windows;Startup;CommonStartup;APP", /*secret=*/false},
        {"install", "require_digests", EDeployType::kBool, "false", /*secret=*/false},
        // SHA-256 thumbprints (hexadecimal, any case) of the publisher's
        // signing certificates; an empty list refuses every updater.
        {"update", "trusted_signers", EDeployType::kTextList, "", /*secret=*/false},
    };
    return keys;
}

const wchar_t kFileName[] = L"deploy.ini";
// A settings file is a few lines; anything this large is not one.
constexpr LONGLONG kMaxFileBytes = 1024 * 1024;

// One "key = value" line of the file.
struct SEntry {
    std::string section;  // lower case
    std::string key;  // lower case
    std::string value;
    int line;
    bool used;
};

std::string AsciiLower(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::string Trim(const std::string& text)
{
    const char* blanks = " \t\r";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The value as written, without the blanks around it and without one pair of
// double quotes that encloses it whole.
std::string ValueText(const std::string& raw)
{
    std::string value = Trim(raw);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    return value;
}

bool ParseInt(const std::string& text, int& number)
{
    size_t pos = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+'))
        pos = 1;
    if (pos == text.size())
        return false;
    int64_t value = 0;
    for (; pos < text.size(); ++pos) {
        if (text[pos] < '0' || text[pos] > '9')
            return false;
        value = value * 10 + (text[pos] - '0');
        if (value > static_cast<int64_t>(INT_MAX) + 1)
            return false;
    }
    value = negative ? -value : value;
    if (value < INT_MIN || value > INT_MAX)
        return false;
    number = static_cast<int>(value);
    return true;
}

bool ParseBool(const std::string& text, bool& flag)
{
    static const char* const kTrue[] = {"1", "true", "yes", "on"};
    static const char* const kFalse[] = {"0", "false", "no", "off"};
    const std::string lower = AsciiLower(text);
    for (const char* word : kTrue) {
        if (lower == word) {
            flag = true;
            return true;
        }
    }
    for (const char* word : kFalse) {
        if (lower == word) {
            flag = false;
            return true;
        }
    }
    return false;
}

std::vector<std::string> SplitList(const std::string& text)
{
    std::vector<std::string> items;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(';', start);
        const std::string item = Trim(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (!item.empty())
            items.push_back(item);
        if (end == std::string::npos)
            return items;
        start = end + 1;
    }
}

const char* TypeName(EDeployType type)
{
    switch (type) {
    case EDeployType::kText:
        return "a text";
    case EDeployType::kInt:
        return "an integer";
    case EDeployType::kBool:
        return "a bool";
    case EDeployType::kTextList:
        return "a text list";
    }
    return "?";
}

// Reads the whole file. False when it does not exist (`missing` set) or
// cannot be read (logged).
bool ReadFileBytes(const std::wstring& path, std::string& bytes, bool& missing)
{
    missing = false;
    const std::string name = WStringToUtf8(path);
    CScopedHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        const DWORD error = GetLastError();
        missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        if (!missing)
            GLog::ErrorLogFmt("CDeploySettings: cannot open file=%s, error=%lu", name.c_str(), error);
        return false;
    }
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(file.Get(), &size) || size.QuadPart > kMaxFileBytes) {
        GLog::ErrorLogFmt("CDeploySettings: file=%s is not readable or larger than %lld bytes, size=%lld", name.c_str(),
                          static_cast<long long>(kMaxFileBytes), static_cast<long long>(size.QuadPart));
        return false;
    }
    bytes.assign(static_cast<size_t>(size.QuadPart), '\0');
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD got = 0;
        if (!ReadFile(file.Get(), &bytes[done], static_cast<DWORD>(bytes.size() - done), &got, nullptr)) {
            GLog::ErrorLogFmt("CDeploySettings: cannot read file=%s, error=%lu", name.c_str(), GetLastError());
            return false;
        }
        if (got == 0)
            break;
        done += got;
    }
    bytes.resize(done);
    return true;
}

// The file's text as UTF-8: a UTF-8 byte order mark is dropped, UTF-16 LE
// with its mark is converted. False (logged) for UTF-16 BE.
bool DecodeText(const std::string& bytes, const std::string& name, std::string& text)
{
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        text = bytes.substr(3);
        return true;
    }
    if (bytes.compare(0, 2, "\xFE\xFF") == 0) {
        GLog::ErrorLogFmt("CDeploySettings: file=%s is UTF-16 big-endian, which is not read", name.c_str());
        return false;
    }
    if (bytes.compare(0, 2, "\xFF\xFE") != 0) {
        text = bytes;
        return true;
    }
    std::wstring wide((bytes.size() - 2) / 2, L'\0');
    if (!wide.empty())
        memcpy(&wide[0], bytes.data() + 2, wide.size() * sizeof(wchar_t));
    text = WStringToUtf8(wide);
    return true;
}

// Splits the text into entries; malformed lines are logged by number and
// skipped, and after a malformed section header every key is skipped until
// the next good header, so no key lands in the wrong section.
std::vector<SEntry> ParseEntries(const std::string& text, const std::string& name)
{
    std::vector<SEntry> entries;
    std::string section;
    bool sectionOk = true;
    int lineNumber = 0;
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = Trim(text.substr(start, end - start));
        start = end + 1;
        ++lineNumber;
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line[0] == '[') {
            const std::string inner = line.back() == ']' ? Trim(line.substr(1, line.size() - 2)) : std::string();
            sectionOk = !inner.empty() && inner.find_first_of("[]") == std::string::npos;
            if (!sectionOk) {
                GLog::ErrorLogFmt("CDeploySettings: file=%s, line=%d: malformed section header; its keys are skipped",
                                  name.c_str(), lineNumber);
                continue;
            }
            section = AsciiLower(inner);
            continue;
        }
        const size_t equals = line.find('=');
        const std::string key = equals == std::string::npos ? std::string() : Trim(line.substr(0, equals));
        if (key.empty() || line.find('\0') != std::string::npos) {
            GLog::ErrorLogFmt("CDeploySettings: file=%s, line=%d: not a key = value line, skipped", name.c_str(),
                              lineNumber);
            continue;
        }
        if (sectionOk)
            entries.push_back({section, AsciiLower(key), ValueText(line.substr(equals + 1)), lineNumber, false});
    }
    return entries;
}

}  // namespace

CDeploySettings& CDeploySettings::GetInstance()
{
    static CDeploySettings instance;
    return instance;
}

bool CDeploySettings::_Convert(const std::string& text, SValue& value)
{
    value.text = text;
    value.number = 0;
    value.flag = false;
    value.list.clear();
    switch (value.info->type) {
    case EDeployType::kText:
        return true;
    case EDeployType::kInt:
        return ParseInt(text, value.number);
    case EDeployType::kBool:
        return ParseBool(text, value.flag);
    case EDeployType::kTextList:
        value.list = SplitList(text);
        return true;
    }
    return false;
}

std::wstring CDeploySettings::_FilePathLocked() const
{
    if (!m_testFile.empty())
        return m_testFile;
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&BuiltInKeys), &module);
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD size = static_cast<DWORD>(buffer.size());
        const DWORD length = GetModuleFileNameW(module, buffer.data(), size);
        if (length == 0) {
            GLog::ErrorLogFmt("CDeploySettings: no module path, error=%lu", GetLastError());
            return kFileName;
        }
        if (length < size) {
            std::wstring path(buffer.data(), length);
            return path.substr(0, path.find_last_of(L"\\/") + 1) + kFileName;
        }
        if (buffer.size() >= 32768)
            return kFileName;
        buffer.resize(buffer.size() * 2);
    }
}

void CDeploySettings::_LoadLocked()
{
    m_loaded = true;
    m_values.clear();
    std::vector<const SDeployKey*> known;
    for (const SDeployKey& info : BuiltInKeys())
        known.push_back(&info);
    known.insert(known.end(), m_testKeys.begin(), m_testKeys.end());

    const std::wstring path = _FilePathLocked();
    const std::string name = WStringToUtf8(path);
    std::string bytes, text;
    bool missing = false;
    std::vector<SEntry> entries;
    if (ReadFileBytes(path, bytes, missing) && DecodeText(bytes, name, text)) {
        entries = ParseEntries(text, name);
        GLog::InfoLogFmt("CDeploySettings: read file=%s, entries=%d", name.c_str(), static_cast<int>(entries.size()));
    } else if (missing) {
        GLog::InfoLogFmt("CDeploySettings: no file=%s, every key has its built-in default", name.c_str());
    } else {
        GLog::ErrorLogFmt("CDeploySettings: file=%s not used, every key has its built-in default", name.c_str());
    }

    for (const SDeployKey* info : known) {
        const std::string section = AsciiLower(info->section);
        const std::string key = AsciiLower(info->key);
        bool duplicate = false;
        for (const SValue& value : m_values)
            duplicate = duplicate || (AsciiLower(value.info->section) == section && AsciiLower(value.info->key) == key);
        if (duplicate) {
            GLog::ErrorLogFmt("CDeploySettings: key [%s] %s is known twice; the first one counts", info->section,
                              info->key);
            continue;
        }
        SValue value = {info, std::string(), 0, false, {}};
        if (!_Convert(info->defaultValue ? info->defaultValue : "", value))
            GLog::ErrorLogFmt("CDeploySettings: built-in default of [%s] %s is not %s", info->section, info->key,
                              TypeName(info->type));
        bool found = false;
        for (SEntry& entry : entries) {
            if (entry.section != section || entry.key != key)
                continue;
            entry.used = true;
            if (found) {
                GLog::ErrorLogFmt("CDeploySettings: file=%s, line=%d: [%s] %s given again, ignored", name.c_str(),
                                  entry.line, info->section, info->key);
                continue;
            }
            found = true;
            SValue read = {info, std::string(), 0, false, {}};
            if (!_Convert(entry.value, read)) {
                // The value itself is left out for a secret key.
                GLog::ErrorLogFmt("CDeploySettings: file=%s, line=%d: [%s] %s%s%s is not %s; using the default",
                                  name.c_str(), entry.line, info->section, info->key, info->secret ? "" : "=",
                                  info->secret ? "" : entry.value.c_str(), TypeName(info->type));
                continue;
            }
            value = read;
            GLog::InfoLogFmt("CDeploySettings: [%s] %s=%s", info->section, info->key,
                             info->secret ? "(secret, not logged)" : entry.value.c_str());
        }
        m_values.push_back(value);
    }
    for (const SEntry& entry : entries) {
        if (!entry.used)
            GLog::ErrorLogFmt("CDeploySettings: file=%s, line=%d: unknown key [%s] %s, ignored", name.c_str(),
                              entry.line, entry.section.c_str(), entry.key.c_str());
    }
}

const CDeploySettings::SValue* CDeploySettings::_FindLocked(const char* section, const char* key, EDeployType type,
                                                            const char* getter)
{
    if (!m_loaded)
        _LoadLocked();
    const std::string wantedSection = AsciiLower(section ? section : "");
    const std::string wantedKey = AsciiLower(key ? key : "");
    for (const SValue& value : m_values) {
        if (AsciiLower(value.info->section) != wantedSection || AsciiLower(value.info->key) != wantedKey)
            continue;
        if (value.info->type == type)
            return &value;
        GLog::ErrorLogFmt("CDeploySettings::%s: [%s] %s is %s, not %s", getter, value.info->section, value.info->key,
                          TypeName(value.info->type), TypeName(type));
        return nullptr;
    }
    GLog::ErrorLogFmt("CDeploySettings::%s: unknown key [%s] %s", getter, wantedSection.c_str(), wantedKey.c_str());
    return nullptr;
}

std::string CDeploySettings::GetText(const char* section, const char* key)
{
    std::lock_guard<std::mutex> hold(m_lock);
    const SValue* value = _FindLocked(section, key, EDeployType::kText, "GetText");
    return value ? value->text : std::string();
}

std::wstring CDeploySettings::GetTextW(const char* section, const char* key)
{
    return Utf8ToWide(GetText(section, key).c_str());
}

int CDeploySettings::GetInt(const char* section, const char* key)
{
    std::lock_guard<std::mutex> hold(m_lock);
    const SValue* value = _FindLocked(section, key, EDeployType::kInt, "GetInt");
    return value ? value->number : 0;
}

bool CDeploySettings::GetBool(const char* section, const char* key)
{
    std::lock_guard<std::mutex> hold(m_lock);
    const SValue* value = _FindLocked(section, key, EDeployType::kBool, "GetBool");
    return value ? value->flag : false;
}

std::vector<std::string> CDeploySettings::GetTextList(const char* section, const char* key)
{
    std::lock_guard<std::mutex> hold(m_lock);
    const SValue* value = _FindLocked(section, key, EDeployType::kTextList, "GetTextList");
    return value ? value->list : std::vector<std::string>();
}

std::wstring CDeploySettings::GetFilePath()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return _FilePathLocked();
}

void CDeploySettings::UseFileForTesting(const std::wstring& path)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_testFile = path;
    m_loaded = false;
}

void CDeploySettings::AddKeysForTesting(const SDeployKey* keys, size_t count)
{
    std::lock_guard<std::mutex> hold(m_lock);
    for (size_t i = 0; i < count; ++i)
        m_testKeys.push_back(&keys[i]);
    m_loaded = false;
}
