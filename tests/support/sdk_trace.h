// Reads the call traces the messaging and audio/video layers write for a
// process when VANE_SDK_TRACE_DIR names a folder ("<layer>-<pid>.jsonl":
// one JSON object per line, each call and callback with its "name").
#pragma once

#include <cjson/cJSON.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace vanetest {

// The JSON lines of a trace file, parsed; each entry owned by the vector.
class CTrace {
public:
    explicit CTrace(const std::string& text)
    {
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);)
            if (cJSON* item = cJSON_Parse(line.c_str()))
                m_items.emplace_back(item);
    }
    // The entries of one call or callback name.
    std::vector<cJSON*> Named(const std::string& name) const
    {
        std::vector<cJSON*> found;
        for (const auto& item : m_items)
            if (Text(item.get(), "name") == name)
                found.push_back(item.get());
        return found;
    }
    static std::string Text(const cJSON* item, const char* key)
    {
        const cJSON* value = cJSON_GetObjectItemCaseSensitive(item, key);
        return cJSON_IsString(value) ? value->valuestring : "";
    }
    static double Number(const cJSON* item, const char* key)
    {
        const cJSON* value = cJSON_GetObjectItemCaseSensitive(item, key);
        return cJSON_IsNumber(value) ? value->valuedouble : -1;
    }

private:
    struct SFree {
        void operator()(cJSON* item) const { cJSON_Delete(item); }
    };
    std::vector<std::unique_ptr<cJSON, SFree>> m_items;
};

// The file name of one layer's trace ("rtm", "rtc") of process `pid`.
inline std::string TraceFileName(const std::string& layer, unsigned long pid)
{
    return layer + "-" + std::to_string(pid) + ".jsonl";
}

}  // namespace vanetest
