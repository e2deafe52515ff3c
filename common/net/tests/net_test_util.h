// What the transfer tests share: addresses of the loopback fixture, its
// request log and a notify sink that records what the engines report.
#pragma once

#include <windows.h>

#include <cstdint>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "common/net/http_transfer.h"
#include "common/net/transfer_engine.h"
#include "tests/support/test_env.h"

namespace nettest {

// The path is appended as it is, so it must bring its own leading slash; an empty path gives the
// bare base address that AddRequest takes beside a separate path.
inline std::string Url(const std::string& path, const char* portKey = "PORT")
{
    return "http://127.0.0.1:" + vanetest::FixtureValue(portKey) + path;
}

inline std::wstring WUrl(const std::string& path, const char* portKey = "PORT")
{
    const std::string url = Url(path, portKey);
    // Widens byte by byte, which is right for ASCII text only.
    return std::wstring(url.begin(), url.end());
}

// One line of the fixture's request log, split at its tabs.
struct LogLine {
    std::vector<std::string> fields;
    // A field past the end reads as empty, so short lines can be compared without a length check;
    // the string is static because a reference to it is returned.
    const std::string& at(size_t i) const
    {
        static const std::string empty;
        return i < fields.size() ? fields[i] : empty;
    }
};

// Reads the whole file again on each call, so a condition polled through WaitUntil sees requests
// logged since the last look.
inline std::vector<LogLine> ReadLog()
{
    std::vector<LogLine> lines;
    std::istringstream in(vanetest::ReadFileBytes(vanetest::FixtureFile("requests.log")));
    std::string text;
    while (std::getline(in, text)) {
        LogLine line;
        size_t start = 0;
        for (;;) {
            const size_t tab = text.find('\t', start);
            line.fields.push_back(text.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
            if (tab == std::string::npos)
                break;
            start = tab + 1;
        }
        lines.push_back(line);
    }
    return lines;
}

// Request lines (REQ port method path headers bodyhex) whose path is `path`.
inline std::vector<LogLine> RequestsTo(const std::string& path)
{
    // The comparison takes in case and query, so "/stall" does not find "/stall?up".
    std::vector<LogLine> found;
    for (const LogLine& line : ReadLog())
        if (line.at(0) == "REQ" && line.at(3) == path)
            found.push_back(line);
    return found;
}

inline std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    // Taken as unsigned, since a negative char would give a negative index into digits; "a=1"
    // becomes "613d31".
    for (unsigned char c : bytes) {
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}

// "inflight=I max=M started=S" of a hold class of the fixture.
inline std::string HoldStats(const std::string& holdClass)
{
    std::string answer;
    HttpGet(Url("/_stats/" + holdClass), "", answer);
    return answer;
}

// A negative count leaves the number out of the query, while Release("up8", 1) asks for
// /_release/up8?n=1.
inline bool Release(const std::string& holdClass, int count = -1)
{
    std::string answer;
    return HttpGet(Url("/_release/" + holdClass + (count >= 0 ? "?n=" + std::to_string(count) : "")), "", answer);
}

// One call an engine made on a sink.
struct Event {
    // Set for a discard, whose state then stays 0.
    bool discard = false;
    int state = 0;
    std::string key;  // URL of a download; path of a request
    std::string data;  // the answer of a state-2 request notification
    bool zeroAfterData = false;
    // The thread that called the sink, taken in Add; it lets a test tell the engine's workers
    // apart.
    DWORD thread = 0;
    void* userData = nullptr;
    // Filled by OnUploadNotify only; discards and downloads leave it at 0.
    int userValue = 0;
};

// One sink can serve both engines, as downloads are keyed by full URL and requests by path.
// Engines call it from their workers while a test reads it, so the event list is guarded by a
// mutex. It must outlive the engine, which can still send discards while it is being destroyed.
class CRecordingSink : public NSNET::IDownloadNotify, public NSNET::IUploadNotify {
public:
    int OnDownloadNotify(int state, const wchar_t* url, const wchar_t*, void*, int64_t, int, NSNET::WebResponseCallback,
                         void* userData) override
    {
        Event event;
        event.state = state;
        event.key = Narrow(url);
        event.userData = userData;
        Add(event);
        return 0;
    }
    void OnDownloadDiscard(const wchar_t* url, const wchar_t*, NSNET::WebResponseCallback, void* userData) override
    {
        Event event;
        event.discard = true;
        event.key = Narrow(url);
        event.userData = userData;
        Add(event);
    }
    int OnUploadNotify(int state, const char*, const char* path, unsigned char* data, int64_t length, int,
                       NSNET::WebResponseCallback, void* userData, int userValue) override
    {
        Event event;
        event.state = state;
        event.key = path;
        if (data) {
            event.data.assign(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
            // Looks one byte past the answer, so the engine must hand over a buffer with at least
            // length + 1 readable bytes.
            event.zeroAfterData = data[length] == 0;
        }
        event.userData = userData;
        event.userValue = userValue;
        Add(event);
        return 0;
    }
    void OnUploadDiscard(const char*, const char* path, NSNET::WebResponseCallback, void* userData) override
    {
        Event event;
        event.discard = true;
        event.key = path;
        event.userData = userData;
        Add(event);
    }

    // Returns copies, so the caller can go through them without the lock while workers keep
    // adding.
    std::vector<Event> EventsFor(const std::string& key) const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        std::vector<Event> found;
        for (const Event& event : m_events)
            if (event.key == key)
                found.push_back(event);
        return found;
    }
    // The notified states for key, in order (discards left out).
    std::vector<int> StatesFor(const std::string& key) const
    {
        std::vector<int> states;
        for (const Event& event : EventsFor(key))
            if (!event.discard)
                states.push_back(event.state);
        return states;
    }
    int DiscardsFor(const std::string& key) const
    {
        int count = 0;
        for (const Event& event : EventsFor(key))
            count += event.discard ? 1 : 0;
        return count;
    }
    // 3 is success, 4 failure after the last attempt and 9 a conditional download that left the
    // file alone. A discard is not an end here, and with two requests under one key the first to
    // end is enough.
    bool HasFinal(const std::string& key) const
    {
        for (int state : StatesFor(key))
            if (state == 3 || state == 4 || state == 9)
                return true;
        return false;
    }

private:
    static std::string Narrow(const wchar_t* text) { return std::string(text, text + wcslen(text)); }
    void Add(Event& event)
    {
        event.thread = GetCurrentThreadId();
        std::lock_guard<std::mutex> guard(m_mutex);
        m_events.push_back(event);
    }

    mutable std::mutex m_mutex;
    std::vector<Event> m_events;
};

}  // namespace nettest
