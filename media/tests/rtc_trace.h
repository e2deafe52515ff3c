// Reads the audio/video layer's trace of this process (JSON lines, one per
// call and callback), so a test can see exactly what reached the engine.
// Include this in one test program only, before the engine is first used:
// it points the trace at a fresh folder when the program starts.
#pragma once

#include <windows.h>

#include <cjson/cJSON.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/support/test_env.h"

namespace rtctest {

struct TraceEntry {
    std::string kind;  // "call", "cb", "fault"
    std::string name;
    std::map<std::string, std::string> fields;  // texts as they are, numbers as integers, true/false,
                                                // lists and objects as JSON
    std::string Field(const std::string& key) const
    {
        auto found = fields.find(key);
        return found == fields.end() ? std::string("<none>") : found->second;
    }
};

inline std::wstring& TraceFolder()
{
    static std::wstring folder;
    return folder;
}

inline bool StartTrace()
{
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    TraceFolder() = std::wstring(temp) + L"vane-rtc-trace-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(TraceFolder().c_str(), nullptr);
    return _wputenv((L"VANE_SDK_TRACE_DIR=" + TraceFolder()).c_str()) == 0;
}

// Every entry written so far.
inline std::vector<TraceEntry> ReadTrace()
{
    const std::string text =
        vanetest::ReadFileBytes(TraceFolder() + L"\\rtc-" + std::to_wstring(GetCurrentProcessId()) + L".jsonl");
    std::vector<TraceEntry> entries;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            break;  // a line still being written
        cJSON* root = cJSON_Parse(text.substr(start, end - start).c_str());
        start = end + 1;
        if (!root)
            continue;
        TraceEntry entry;
        for (const cJSON* item = root->child; item; item = item->next) {
            std::string value;
            if (cJSON_IsString(item))
                value = item->valuestring;
            else if (cJSON_IsNumber(item))
                value = std::to_string(static_cast<long long>(item->valuedouble));
            else if (cJSON_IsBool(item))
                value = cJSON_IsTrue(item) ? "true" : "false";
            else if (char* text = cJSON_PrintUnformatted(item)) {  // lists and objects as compact JSON
                value = text;
                cJSON_free(text);
            }
            entry.fields[item->string] = value;
        }
        entry.kind = entry.Field("kind");
        entry.name = entry.Field("name");
        entries.push_back(entry);
        cJSON_Delete(root);
    }
    return entries;
}

// The entries written after `mark` (a size of an earlier ReadTrace).
inline std::vector<TraceEntry> TraceSince(size_t mark)
{
    std::vector<TraceEntry> all = ReadTrace();
    return mark < all.size() ? std::vector<TraceEntry>(all.begin() + mark, all.end()) : std::vector<TraceEntry>();
}

inline size_t TraceMark() { return ReadTrace().size(); }

// The calls (kind "call") named `name` after `mark`.
inline std::vector<TraceEntry> CallsSince(size_t mark, const std::string& name)
{
    std::vector<TraceEntry> out;
    for (const TraceEntry& entry : TraceSince(mark))
        if (entry.kind == "call" && entry.name == name)
            out.push_back(entry);
    return out;
}

// Waits (pumping this thread's messages) until the layer has made the
// callback `name` after `mark`.
inline bool WaitForCallback(size_t mark, const std::string& name, unsigned timeoutMs)
{
    return vanetest::WaitUntil(
        [&] {
            for (const TraceEntry& entry : TraceSince(mark))
                if (entry.kind == "cb" && entry.name == name)
                    return true;
            return false;
        },
        timeoutMs);
}

// "name field=value ..." of the calls after `mark`, for messages.
inline std::string Describe(size_t mark)
{
    std::string all;
    for (const TraceEntry& entry : TraceSince(mark)) {
        all += "  " + entry.kind + " " + entry.name;
        for (const auto& f : entry.fields)
            if (f.first != "kind" && f.first != "name" && f.first != "seq")
                all += " " + f.first + "=" + f.second;
        all += "\n";
    }
    return all;
}

}  // namespace rtctest
