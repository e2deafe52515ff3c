// The trace an SDK layer writes for tests: one JSON object per line for every
// call and every callback, in the file "<layer>-<pid>.jsonl" of the folder that
// the environment variable VANE_SDK_TRACE_DIR names (no variable, no trace).
// Lines are built with cJSON; a secret (a token) is never written.
#pragma once

#include <windows.h>

#include <mutex>
#include <string>

#include "common/scoped_handle.h"

struct cJSON;

class CSdkTrace {
public:
    explicit CSdkTrace(const char* layer);
    bool IsOn() const { return m_file.IsValid(); }
    // Writes {"seq":N,"kind":kind,"name":name, ...fields of `args`} and frees
    // `args` (an object or null).
    void Write(const char* kind, const char* name, cJSON* args);
    void Call(const char* name, cJSON* args, int result);
    void Callback(const char* name, cJSON* args) { Write("cb", name, args); }

private:
    std::mutex m_lock;
    CScopedHandle m_file;
    unsigned long long m_seq = 0;
};

// Small builders for trace arguments: Args().Int("uid", 5).Str("channel", c).
class CTraceArgs {
public:
    CTraceArgs();
    ~CTraceArgs();
    CTraceArgs(const CTraceArgs&) = delete;
    CTraceArgs& operator=(const CTraceArgs&) = delete;
    CTraceArgs& Int(const char* key, long long value);
    CTraceArgs& Str(const char* key, const std::string& value);
    CTraceArgs& Bool(const char* key, bool value);
    // Takes the object out; the caller (CSdkTrace::Write) frees it.
    cJSON* Take();

private:
    cJSON* m_object;
};
