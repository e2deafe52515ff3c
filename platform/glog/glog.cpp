/*
 * Writes log records to one file per process and, for tests, also keeps their texts in memory. The
 * GLog calls format their text first and pass it to WriteRecord, which makes it a single line and
 * then takes the lock of the one CLogState to record and write it. The file is opened by the first
 * record, not at program start. The GLogTest functions work on the same state under the same lock.
 * Functions ending in "Locked" expect the caller to hold it already, as the mutex is not
 * recursive.
 */
#include "platform/glog/glog.h"

#include "platform/glog/glog_test_hooks.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Longest text part of one line; a longer text is cut and marked.
constexpr size_t kMaxTextBytes = 64 * 1024;

// State shared by all logging threads; `lock` guards every other field. `openTried` is kept apart
// from `file` so that a failed open can be told from one not yet tried.
struct CLogState {
    std::mutex lock;
    HANDLE file = INVALID_HANDLE_VALUE;
    bool openTried = false;
    std::wstring path;
    bool capturing = false;
    std::vector<std::string> captured;
};

// Never freed: objects destroyed at exit may still log.
CLogState& State()
{
    static CLogState* state = new CLogState;
    return *state;
}

std::wstring ExePath()
{
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD size = static_cast<DWORD>(buffer.size());
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), size);
        if (length == 0)
            return std::wstring();
        // GetModuleFileNameW returns the full buffer size when it had to cut the path, so only a
        // smaller length is a whole one.
        if (length < size)
            return std::wstring(buffer.data(), length);
        // The buffer doubles from 260 up to 33280 characters; a path that does not fit even then
        // counts as unknown.
        if (buffer.size() >= 32768)
            return std::wstring();
        buffer.resize(buffer.size() * 2);
    }
}

// "<exe folder>\log\<exe base name>_<yyyymmdd>_<pid>.log", or "" without a module path.
std::wstring ComputeLogPath()
{
    const std::wstring exe = ExePath();
    const size_t slash = exe.find_last_of(L"\\/");
    if (exe.empty() || slash == std::wstring::npos)
        return std::wstring();
    std::wstring base = exe.substr(slash + 1);
    const size_t dot = base.find_last_of(L'.');
    // A name that starts with its only dot is kept whole, as cutting there would leave nothing.
    if (dot != std::wstring::npos && dot > 0)
        base.erase(dot);
    SYSTEMTIME now;
    GetLocalTime(&now);
    wchar_t suffix[64];
    swprintf(suffix, 64, L"_%04u%02u%02u_%lu.log", static_cast<unsigned>(now.wYear), static_cast<unsigned>(now.wMonth),
             static_cast<unsigned>(now.wDay), static_cast<unsigned long>(GetCurrentProcessId()));
    return exe.substr(0, slash + 1) + L"log\\" + base + suffix;
}

// Computes the path on first use and keeps it. The date in the name is therefore that of the first
// use, and a process running past midnight stays with its file.
const std::wstring& LogPathLocked(CLogState& state)
{
    if (state.path.empty())
        state.path = ComputeLogPath();
    return state.path;
}

// Opens the file once; after a failure the lines are dropped.
void OpenFileLocked(CLogState& state)
{
    if (state.openTried)
        return;
    // Set before the attempt, so a failure is not repeated with every later line.
    state.openTried = true;
    const std::wstring& path = LogPathLocked(state);
    if (path.empty())
        return;
    // The result is not needed: an existing folder is the usual case, and without a usable one the
    // CreateFileW below fails.
    CreateDirectoryW(path.substr(0, path.find_last_of(L'\\')).c_str(), nullptr);
    // Append access puts each write at the end of the file, and OPEN_ALWAYS continues a file that
    // already exists. The share modes let others read or delete it meanwhile.
    state.file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Drops a trailing line break, escapes inner ones and cuts the text at
// kMaxTextBytes on a UTF-8 character boundary, so one call is one line.
std::string MakeRecordText(const char* text)
{
    std::string out;
    if (!text)
        return out;
    size_t length = strlen(text);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r'))
        --length;
    size_t used = 0;
    // The limit counts the escaped output, not the input. An escape adds two bytes at once, so
    // `out` may end one byte above it.
    for (; used < length && out.size() < kMaxTextBytes; ++used) {
        const char c = text[used];
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    if (used == length)
        return out;
    // text[used] is the first byte left out. If the limit falls between the bytes C3 A9, it is A9,
    // a continuation byte; one step back removes C3 from `out` and the loop stops there.
    while (used > 0 && (static_cast<unsigned char>(text[used]) & 0xC0) == 0x80) {
        --used;
        out.pop_back();
    }
    out += " ...(cut, " + std::to_string(length - used) + " more bytes)";
    return out;
}

std::string MakeLinePrefix(const char* level)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    char prefix[96];
    snprintf(prefix, sizeof(prefix), "%04u-%02u-%02u %02u:%02u:%02u.%03u [%lu:%lu] %s ",
             static_cast<unsigned>(now.wYear), static_cast<unsigned>(now.wMonth), static_cast<unsigned>(now.wDay),
             static_cast<unsigned>(now.wHour), static_cast<unsigned>(now.wMinute), static_cast<unsigned>(now.wSecond),
             static_cast<unsigned>(now.wMilliseconds), static_cast<unsigned long>(GetCurrentProcessId()),
             static_cast<unsigned long>(GetCurrentThreadId()), level);
    return prefix;
}

void WriteAll(HANDLE file, const std::string& line)
{
    size_t done = 0;
    while (done < line.size()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(line.size() - done);
        // WriteFile may take only part of a line; the loop goes on after that part. Zero bytes
        // written ends it as well, or it would spin forever.
        if (!WriteFile(file, line.data() + done, chunk, &written, nullptr) || written == 0)
            return;
        done += written;
    }
}

// Text and prefix are built before the lock to keep it short, so the times of neighbouring lines
// from different threads may be slightly out of order. The lock covers both the recording and the
// write, which keeps lines whole and gives both the same order. Recording does not depend on the
// file being open.
void WriteRecord(const char* level, const char* text)
{
    const std::string recordText = MakeRecordText(text);
    const std::string line = MakeLinePrefix(level) + recordText + "\r\n";
    CLogState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.capturing)
        state.captured.push_back(recordText);
    OpenFileLocked(state);
    if (state.file != INVALID_HANDLE_VALUE)
        WriteAll(state.file, line);
}

// printf into a string; the result is cut later like any other text.
std::string FormatText(const char* fmt, va_list args)
{
    if (!fmt)
        return std::string();
    // The measuring pass uses up its argument list, so it works on a copy and leaves `args` for
    // the real pass.
    va_list measure;
    va_copy(measure, args);
    const int needed = vsnprintf(nullptr, 0, fmt, measure);
    va_end(measure);
    if (needed < 0)
        return std::string("(bad log format) ") + fmt;
    // The extra byte is for the null that vsnprintf adds; the returned string leaves it out.
    std::vector<char> buffer(static_cast<size_t>(needed) + 1);
    vsnprintf(buffer.data(), buffer.size(), fmt, args);
    return std::string(buffer.data(), static_cast<size_t>(needed));
}

}  // namespace

void GLog::InfoLog(const char* text) { WriteRecord("INFO", text); }

void GLog::InfoLogFmt(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const std::string text = FormatText(fmt, args);
    va_end(args);
    WriteRecord("INFO", text.c_str());
}

void GLog::ErrorLog(const char* text) { WriteRecord("ERROR", text); }

void GLog::ErrorLogFmt(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const std::string text = FormatText(fmt, args);
    va_end(args);
    WriteRecord("ERROR", text.c_str());
}

namespace GLogTest {

void StartCapture()
{
    CLogState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.captured.clear();
    state.capturing = true;
}

void StopCapture()
{
    CLogState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    // Texts already recorded stay until TakeCaptured or the next StartCapture.
    state.capturing = false;
}

std::vector<std::string> TakeCaptured()
{
    CLogState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    std::vector<std::string> taken;
    // The swap empties the list but leaves capturing on, so the next call returns only newer
    // texts.
    taken.swap(state.captured);
    return taken;
}

std::wstring LogFilePath()
{
    CLogState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    // Works before anything was logged, because this computes the path without opening the file.
    return LogPathLocked(state);
}

}  // namespace GLogTest
