/*
 * Writes trace records as JSON lines to a per-process file, and writes nothing when the folder
 * variable is unset or the file can't be opened. CTraceArgs collects fields in a cJSON object, and
 * Take passes its ownership on. CSdkTrace::Call adds the result and goes through Write, which
 * merges the fields into a numbered line. One mutex covers both numbering and writing, so sequence
 * numbers rise in line order.
 */
#include "platform/mqttlink/sdk_trace.h"

#include <cjson/cJSON.h>

#include <cstdlib>

#include "common/utf8.h"
#include "platform/glog/glog.h"

CSdkTrace::CSdkTrace(const char* layer)
{
    const wchar_t* dir = _wgetenv(L"VANE_SDK_TRACE_DIR");
    if (!dir || !*dir)
        return;
    wchar_t name[96];
    swprintf(name, 96, L"\\%hs-%lu.jsonl", layer, GetCurrentProcessId());
    std::wstring path = std::wstring(dir) + name;
    m_file.Reset(CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!m_file.IsValid())
        GLog::ErrorLogFmt("CSdkTrace: trace file not opened, layer=%s, path=%s, error=%lu", layer,
                          WideToUtf8(path.c_str()).c_str(), GetLastError());
}

void CSdkTrace::Write(const char* kind, const char* name, cJSON* args)
{
    // Write owns `args` on this path too, so callers need not ask IsOn before building them.
    if (!m_file.IsValid()) {
        cJSON_Delete(args);
        return;
    }
    std::lock_guard<std::mutex> hold(m_lock);
    cJSON* line = cJSON_CreateObject();
    cJSON_AddNumberToObject(line, "seq", static_cast<double>(++m_seq));
    cJSON_AddStringToObject(line, "kind", kind);
    cJSON_AddStringToObject(line, "name", name);
    if (args) {
        // Detaching the first child moves the loop on and hands the field to `line`, so it isn't
        // freed with `args`.
        while (cJSON* item = args->child) {
            cJSON_DetachItemViaPointer(args, item);
            cJSON_AddItemToObject(line, item->string ? item->string : "value", item);
        }
    }
    cJSON_Delete(args);
    char* text = cJSON_PrintUnformatted(line);
    cJSON_Delete(line);
    if (!text)
        return;
    // The newline joins the text first, so a record goes out in one WriteFile call.
    std::string out = std::string(text) + "\n";
    cJSON_free(text);
    DWORD written = 0;
    WriteFile(m_file.Get(), out.data(), static_cast<DWORD>(out.size()), &written, nullptr);
}

void CSdkTrace::Call(const char* name, cJSON* args, int result)
{
    if (!args)
        args = cJSON_CreateObject();
    cJSON_AddNumberToObject(args, "result", result);
    Write("call", name, args);
}

CTraceArgs::CTraceArgs() : m_object(cJSON_CreateObject()) {}
CTraceArgs::~CTraceArgs() { cJSON_Delete(m_object); }

CTraceArgs& CTraceArgs::Int(const char* key, long long value)
{
    cJSON_AddNumberToObject(m_object, key, static_cast<double>(value));
    return *this;
}

CTraceArgs& CTraceArgs::Str(const char* key, const std::string& value)
{
    cJSON_AddStringToObject(m_object, key, value.c_str());
    return *this;
}

CTraceArgs& CTraceArgs::Bool(const char* key, bool value)
{
    cJSON_AddBoolToObject(m_object, key, value);
    return *this;
}

cJSON* CTraceArgs::Take()
{
    cJSON* object = m_object;
    m_object = nullptr;
    return object;
}
