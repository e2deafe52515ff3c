// The test side of the multi-process classroom tests: a room node (one
// windowless Roomvane, room_node.exe) as a child over real pipes, the
// fixture's broker and class web API (the fixture step
// tools/fixtures/classroom_prep.py), and what they leave behind (the SDK
// layers' call traces, sdk_trace.h; the helpers' logs; the class web API's
// request log, class_api_log.h).
#pragma once

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/class_api_log.h"
#include "tests/support/peer_process.h"
#include "tests/support/sdk_trace.h"
#include "tests/support/test_env.h"

namespace e2e {

using classapi::ApiRequests;
using classapi::CountApi;
using classapi::SApiRequest;
using vanetest::CTrace;

// Long enough for a loaded two-core machine: entering starts two helper
// processes and joins three channels under Wine.
const unsigned kEnterMs = 90000;
const unsigned kWaitMs = 30000;

inline int FixtureInt(const char* name) { return std::atoi(vanetest::FixtureValue(name).c_str()); }

// Points this process and its children at the fixture's broker and trace
// folder; false when the fixture step did not run.
inline bool UseFixture()
{
    if (FixtureInt("MQTT_PORT") <= 0 || FixtureInt("API_PORT") <= 0)
        return false;
    _putenv(("VANE_MQTT_BROKER=127.0.0.1:" + std::to_string(FixtureInt("MQTT_PORT"))).c_str());
    SetEnvironmentVariableW(L"VANE_SDK_TRACE_DIR", vanetest::FixtureFile("").c_str());
    return vanetest::HttpGet(FixtureInt("MQTT_CONTROL_PORT"), "/start") == "ok";
}

// The Roomvane command line Hubvane would write for a class member: the
// liveInfo JSON {"token": token, "timetable_id": timetable} URL-encoded.
inline std::wstring CommandLine(int identity, const std::string& token, int timetable = 42)
{
    std::string json = "{\"token\":\"" + token + "\",\"timetable_id\":" + std::to_string(timetable) + "}";
    std::string encoded;
    for (unsigned char c : json) {
        if (isalnum(c) || c == '-' || c == '_' || c == '.') {
            encoded += static_cast<char>(c);
        } else {
            char hex[4];
            snprintf(hex, sizeof(hex), "%%%02X", c);
            encoded += hex;
        }
    }
    std::string line = "identity=" + std::to_string(identity) + ",liveInfo=" + encoded + ",startType=mainstartup,";
    return std::wstring(line.begin(), line.end());
}

// One field "name=value" of a node's output line ("" when absent).
inline std::string Field(const std::string& line, const std::string& name)
{
    const std::string key = " " + name + "=";
    const size_t at = line.find(key);
    if (at == std::string::npos)
        return "";
    const size_t start = at + key.size();
    return line.substr(start, line.find(' ', start) - start);
}

inline long long StampUs(const std::string& line) { return std::atoll(Field(line, "t").c_str()); }

// A classroom message's "cmdType", "UID" and "courseID" read from its text.
struct SMessage {
    std::string type;
    double uid = -1;
    std::string course;
    std::string text;
};

inline SMessage ReadMessage(const std::string& text)
{
    SMessage message;
    message.text = text;
    if (cJSON* root = cJSON_Parse(text.c_str())) {
        message.type = CTrace::Text(root, "cmdType");
        message.uid = CTrace::Number(root, "UID");
        message.course = CTrace::Text(root, "courseID");
        cJSON_Delete(root);
    }
    return message;
}

// A classroom message in the envelope every Roomvane writes, for forging.
inline std::string Envelope(const std::string& msgId, unsigned uid, const std::string& course, const std::string& type,
                            const std::string& params)
{
    return "{\"version\":1,\"role\":0,\"platform\":\"win32\",\"clientVersion\":\"\",\"msgID\":\"" + msgId +
        "\",\"UID\":" + std::to_string(uid) + ",\"courseID\":\"" + course +
        "\",\"receivers\":[],\"cmdLevel\":0,\"cmdType\":\"" + type + "\",\"cmdParam\":" + params + "}";
}

inline std::wstring ProgramFolder()
{
    wchar_t path[MAX_PATH] = {0};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

// One windowless Roomvane in a child process.
class CRoomNode {
public:
    CRoomNode(const char* name, int identity, const std::string& token, unsigned uid)
        : m_name(name), m_identity(identity), m_token(token), m_uid(uid)
    {
    }

    bool Start()
    {
        const std::wstring args =
            L"\"" + vanetest::FixtureFile("deploy.ini") + L"\" \"" + CommandLine(m_identity, m_token) + L"\"";
        m_logsBefore = HelperLogSizes();
        if (!m_process.Start(L"room_node.exe", args))
            return false;
        const int ready = m_process.lines.WaitFor("ready ", kEnterMs);
        const int helpers = m_process.lines.WaitFor("helpers ", 0);
        if (ready < 0 || helpers < 0)
            return false;
        std::istringstream pids(Line(helpers).substr(8));
        pids >> m_helperPids[0] >> m_helperPids[1];
        return true;
    }

    // Waits for the window to be told to show the class room (after 51).
    bool Enter() { return Start() && Wait("post 50", kEnterMs) >= 0; }

    bool Send(const std::string& command) { return m_process.Send(command); }
    // The index of the first line from `from` on that starts with `prefix`, or -1.
    int Wait(const std::string& prefix, unsigned timeoutMs = kWaitMs, size_t from = 0)
    {
        return m_process.lines.WaitFor(prefix, timeoutMs, from);
    }
    // Sends a query and returns its answer line (the first line starting with
    // `answer` that came after it), or "".
    std::string Ask(const std::string& query, const std::string& answer)
    {
        const size_t from = m_process.lines.Size();
        Send(query);
        const int at = Wait(answer, kWaitMs, from);
        return at < 0 ? "" : Line(at);
    }
    // Asks until `done` holds for the answer or the time is up; the last answer.
    std::string AskUntil(const std::string& query, const std::string& answer,
                         const std::function<bool(const std::string&)>& done, unsigned timeoutMs = kWaitMs)
    {
        std::string last;
        vanetest::WaitUntil(
            [&] {
                last = Ask(query, answer);
                return done(last);
            },
            timeoutMs);
        return last;
    }
    std::string Line(int index)
    {
        std::vector<std::string> all = Lines();
        return index >= 0 && index < static_cast<int>(all.size()) ? all[index] : "";
    }
    std::vector<std::string> Lines()
    {
        std::vector<std::string> lines;
        std::istringstream all(m_process.lines.All());
        for (std::string line; std::getline(all, line);)
            lines.push_back(line.size() > 2 ? line.substr(2) : std::string());
        return lines;
    }
    // The lines from `from` on that start with `prefix`.
    int Count(const std::string& prefix, size_t from = 0)
    {
        int count = 0;
        std::vector<std::string> lines = Lines();
        for (size_t i = from; i < lines.size(); ++i)
            count += lines[i].compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
        return count;
    }
    std::string All() { return m_name + ":\n" + m_process.lines.All(); }
    size_t Size() { return m_process.lines.Size(); }

    // Quits as the window closes; the process's exit code, or -1.
    int Quit(unsigned timeoutMs = kWaitMs)
    {
        Send("quit");
        return m_process.Wait(timeoutMs);
    }
    int WaitExit(unsigned timeoutMs = kWaitMs) { return m_process.Wait(timeoutMs); }

    DWORD Pid() const { return m_process.Pid(); }
    DWORD HelperPid(int index) const { return m_helperPids[index]; }
    unsigned Uid() const { return m_uid; }

    CTrace Trace(const char* layer, DWORD pid = 0) const
    {
        return CTrace(
            vanetest::ReadFileBytes(vanetest::FixtureFile(vanetest::TraceFileName(layer, pid ? pid : Pid()))));
    }
    // The messages this node sent on the class channel, and received (with
    // the sender's account).
    std::vector<SMessage> Sent() const
    {
        std::vector<SMessage> sent;
        const CTrace trace = Trace("rtm");
        for (cJSON* call : trace.Named("sendMessage"))
            if (!CTrace::Text(call, "text").empty())
                sent.push_back(ReadMessage(CTrace::Text(call, "text")));
        return sent;
    }
    std::vector<std::pair<std::string, SMessage>> Received() const
    {
        std::vector<std::pair<std::string, SMessage>> received;
        const CTrace trace = Trace("rtm");
        for (cJSON* call : trace.Named("onMessageReceived"))
            received.emplace_back(CTrace::Text(call, "userId"), ReadMessage(CTrace::Text(call, "text")));
        return received;
    }
    bool HasSent(const std::string& type) const
    {
        for (const SMessage& message : Sent())
            if (message.type == type)
                return true;
        return false;
    }
    bool HasReceived(const std::string& type, const std::string& from) const
    {
        for (const auto& message : Received())
            if (message.second.type == type && message.first == from)
                return true;
        return false;
    }
    // The helper's own log (index 0 second camera, 1 recording). Logs are
    // named by process id and appended to, and Wine soon gives an ended
    // process's id to a new one: what the file held before this node started
    // was written by an earlier helper, and is left out.
    std::string HelperLog(int index) const
    {
        const std::string log = vanetest::ReadProgramLog(ProgramFolder() + L"log\\", L"Linkvane", m_helperPids[index]);
        const std::wstring tail = L"_" + std::to_wstring(m_helperPids[index]) + L".log";
        for (const auto& before : m_logsBefore) {
            const std::wstring& name = before.first;
            if (name.size() > tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0 &&
                before.second <= log.size())
                return log.substr(before.second);
        }
        return log;
    }

private:
    // The sizes of the helpers' logs in the program's log folder, by file name.
    static std::map<std::wstring, size_t> HelperLogSizes()
    {
        std::map<std::wstring, size_t> sizes;
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW((ProgramFolder() + L"log\\Linkvane_*.log").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE)
            return sizes;
        do
            sizes[found.cFileName] = found.nFileSizeLow;  // a test's logs stay far below 4 GiB
        while (FindNextFileW(search, &found));
        FindClose(search);
        return sizes;
    }

    std::string m_name;
    int m_identity;
    std::string m_token;
    unsigned m_uid;
    vanetest::CPeerProcess m_process;
    DWORD m_helperPids[2] = {0, 0};
    std::map<std::wstring, size_t> m_logsBefore;
};

}  // namespace e2e
