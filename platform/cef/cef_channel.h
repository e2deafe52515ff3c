// The link between a browser and its renderer: JSON frames, either over a
// pair of anonymous pipes (a renderer sub-process) or through memory (a
// renderer thread in this process). Frames on a pipe are a 4-byte
// little-endian length and that many bytes of UTF-8 JSON; a frame above
// kMaxFrameBytes ends the link.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include <json/json.h>

#include "common/scoped_handle.h"
#include "platform/cef/cef_values.h"

namespace cefimpl {

const uint32_t kMaxFrameBytes = 32u * 1024u * 1024u;

// A locked queue of frames that one thread waits on. Close() wakes the
// waiter for good; frames pushed after it are dropped.
class CFrameQueue {
public:
    void Push(std::string frame);
    void Close();
    // Waits up to waitMs for a frame. 1: a frame; 0: time ran out; -1: closed
    // and empty.
    int Pop(std::string& frame, DWORD waitMs);

private:
    std::mutex m_lock;
    std::condition_variable m_ready;
    std::deque<std::string> m_frames;
    bool m_closed = false;
};

// Writes one frame; false (logged under `who`) when the pipe broke.
bool WriteFrame(HANDLE pipe, const std::string& frame, const char* who);
// Reads the frames of one pipe, in order.
class CFrameReader {
public:
    CFrameReader(HANDLE pipe, const char* who) : m_pipe(pipe), m_who(who) {}
    // One frame; false at the end of the pipe, on an error or an oversized
    // frame (logged when it is not the plain end).
    bool Read(std::string& frame);

private:
    HANDLE m_pipe;
    const char* m_who;
    std::string m_buffer;  // bytes read and not yet handed out, from m_start
    size_t m_start = 0;
};

// JSON frames: one object with a "t" member naming its kind.
std::string ToFrame(const Json::Value& value);
bool ParseFrame(const std::string& frame, Json::Value& value, const char* who);
// A process message's arguments as JSON and back (strings, ints, doubles,
// bools, nulls; other kinds travel as null).
Json::Value ArgsToJson(const CefRefPtr<CefListValue>& args);
CefRefPtr<CefListValue> ArgsFromJson(const Json::Value& json);

}  // namespace cefimpl
