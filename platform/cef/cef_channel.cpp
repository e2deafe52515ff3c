/*
 * Carries JSON messages between two ends, either through an in-memory queue or as length-prefixed
 * packets on a pipe. ToFrame turns a value into text, WriteFrame or CFrameQueue::Push sends it,
 * CFrameReader::Read or Pop takes it out, and ParseFrame checks it before use. ArgsToJson and
 * ArgsFromJson must agree on the one-letter keys that tag each argument's type. The queue guards
 * its state with a lock; the pipe functions take none, so a pipe needs one writer at a time and a
 * reader one thread.
 */
#include "platform/cef/cef_channel.h"

#include <chrono>
#include <memory>

#include "platform/glog/glog.h"

namespace cefimpl {

void CFrameQueue::Push(std::string frame)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_closed)
        return;
    m_frames.push_back(std::move(frame));
    m_ready.notify_one();
}

void CFrameQueue::Close()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_closed = true;
    m_ready.notify_all();
}

int CFrameQueue::Pop(std::string& frame, DWORD waitMs)
{
    std::unique_lock<std::mutex> guard(m_lock);
    // The predicate is rechecked on every wake-up, so a spurious one doesn't end the wait early,
    // and a frame pushed before the call is found at once.
    m_ready.wait_for(guard, std::chrono::milliseconds(waitMs), [this] { return m_closed || !m_frames.empty(); });
    // Frames are checked before m_closed, so those queued before Close() are still delivered; -1
    // comes only after the last. `frame` is left untouched on 0 and -1.
    if (!m_frames.empty()) {
        frame = std::move(m_frames.front());
        m_frames.pop_front();
        return 1;
    }
    return m_closed ? -1 : 0;
}

namespace {

bool _WriteAll(HANDLE pipe, const char* data, size_t size)
{
    while (size > 0) {
        // Large packets go out in pieces of at most 64 KB: 150000 bytes take 65536, 65536 and
        // 18928 if each write completes. A short write just advances by what was written.
        DWORD chunk = size > 0x10000 ? 0x10000 : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(pipe, data, chunk, &written, nullptr) || written == 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

}  // namespace

bool WriteFrame(HANDLE pipe, const std::string& frame, const char* who)
{
    // Refused before any byte is written, so the stream stays in step and later frames can still
    // be sent.
    if (frame.size() > kMaxFrameBytes) {
        GLog::ErrorLogFmt("%s: frame too large, bytes=%zu", who, frame.size());
        return false;
    }
    const uint32_t size = static_cast<uint32_t>(frame.size());
    // Header and body in one write: each pipe write is a trip through the
    // system, and a frame is mostly small.
    std::string packet;
    packet.reserve(4 + frame.size());
    packet += static_cast<char>(size & 0xff);
    packet += static_cast<char>((size >> 8) & 0xff);
    packet += static_cast<char>((size >> 16) & 0xff);
    packet += static_cast<char>((size >> 24) & 0xff);
    packet += frame;
    if (!_WriteAll(pipe, packet.data(), packet.size())) {
        GLog::ErrorLogFmt("%s: pipe write failed, error=%lu", who, GetLastError());
        return false;
    }
    return true;
}

bool CFrameReader::Read(std::string& frame)
{
    // Whatever the pipe holds is read at once (a pipe read returns what is
    // there), so several small frames cost one read.
    for (;;) {
        // Handles frames already buffered before touching the pipe. With bodies of 3 and 5 bytes
        // read together, m_start goes 0, 7, 16, then back to 0.
        if (m_buffer.size() - m_start >= 4) {
            const unsigned char* head = reinterpret_cast<const unsigned char*>(m_buffer.data() + m_start);
            // Bytes 2C 01 00 00 give 44 + 256 = 300. The top byte is cast first because shifting
            // it as a signed int could overflow.
            const uint32_t size = head[0] | (head[1] << 8) | (head[2] << 16) | (static_cast<uint32_t>(head[3]) << 24);
            // Tested before waiting for the body, so a bad length can't make the buffer grow
            // towards it.
            if (size > kMaxFrameBytes) {
                GLog::ErrorLogFmt("%s: frame too large, bytes=%u", m_who, size);
                return false;
            }
            if (m_buffer.size() - m_start - 4 >= size) {
                frame.assign(m_buffer, m_start + 4, size);
                m_start += 4 + size;
                if (m_start == m_buffer.size()) {
                    m_buffer.clear();
                    m_start = 0;
                }
                return true;
            }
        }
        // Only an incomplete frame is left here. Moving it to the front once per read, not once
        // per frame, keeps copying low.
        if (m_start > 0) {
            m_buffer.erase(0, m_start);
            m_start = 0;
        }
        char chunk[0x10000];
        DWORD read = 0;
        if (!ReadFile(m_pipe, chunk, sizeof(chunk), &read, nullptr) || read == 0) {
            // An empty buffer means the pipe stopped between frames, which counts as the plain end
            // and isn't logged.
            if (!m_buffer.empty())
                GLog::ErrorLogFmt("%s: pipe ended inside a frame, bytes=%zu", m_who, m_buffer.size());
            return false;
        }
        m_buffer.append(chunk, read);
    }
}

std::string ToFrame(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, value);
}

bool ParseFrame(const std::string& frame, Json::Value& value, const char* who)
{
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    // isObject() must come before the "t" lookup, since jsoncpp doesn't allow a member lookup on
    // an array or a string.
    if (!reader->parse(frame.data(), frame.data() + frame.size(), &value, &errors) || !value.isObject() ||
        !value["t"].isString()) {
        GLog::ErrorLogFmt("%s: malformed frame dropped, bytes=%zu", who, frame.size());
        return false;
    }
    return true;
}

Json::Value ArgsToJson(const CefRefPtr<CefListValue>& args)
{
    Json::Value list(Json::arrayValue);
    if (!args)
        return list;
    for (size_t i = 0; i < args->GetSize(); ++i) {
        Json::Value item(Json::objectValue);
        switch (args->GetType(i)) {
        case VTYPE_BOOL:
            item["b"] = args->GetBool(i);
            break;
        case VTYPE_INT:
            item["i"] = args->GetInt(i);
            break;
        case VTYPE_DOUBLE:
            item["d"] = args->GetDouble(i);
            break;
        case VTYPE_STRING:
            item["s"] = args->GetString(i).ToString();
            break;
        default:
            // An unsupported kind still takes a slot, so later arguments keep their index.
            item["n"] = Json::Value();
            break;
        }
        list.append(item);
    }
    return list;
}

CefRefPtr<CefListValue> ArgsFromJson(const Json::Value& json)
{
    CefRefPtr<CefListValue> args = CefListValue::Create();
    if (!json.isArray())
        return args;
    args->SetSize(json.size());
    for (Json::ArrayIndex i = 0; i < json.size(); ++i) {
        const Json::Value& item = json[i];
        // The key decides the type, not the number's look: {"d":5.0} comes back as a double,
        // {"i":5} as an int.
        if (item["s"].isString())
            args->SetString(i, item["s"].asString());
        else if (item["i"].isInt())
            args->SetInt(i, item["i"].asInt());
        else if (item["d"].isNumeric())
            args->SetDouble(i, item["d"].asDouble());
        else if (item["b"].isBool())
            args->SetBool(i, item["b"].asBool());
        else
            args->SetNull(i);
    }
    return args;
}

}  // namespace cefimpl
