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
    m_ready.wait_for(guard, std::chrono::milliseconds(waitMs), [this] { return m_closed || !m_frames.empty(); });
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
        DWORD chunk = size > 0x10000 ? 0x10000 : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(pipe, data, chunk, &written, nullptr) || written == 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

// 1: all read; 0: the pipe ended before any byte; -1: an error or a short read.
int _ReadAll(HANDLE pipe, char* data, size_t size)
{
    size_t got = 0;
    while (got < size) {
        DWORD chunk = (size - got) > 0x10000 ? 0x10000 : static_cast<DWORD>(size - got);
        DWORD read = 0;
        if (!ReadFile(pipe, data + got, chunk, &read, nullptr) || read == 0)
            return got == 0 ? 0 : -1;
        got += read;
    }
    return 1;
}

}  // namespace

bool WriteFrame(HANDLE pipe, const std::string& frame, const char* who)
{
    if (frame.size() > kMaxFrameBytes) {
        GLog::ErrorLogFmt("%s: frame too large, bytes=%zu", who, frame.size());
        return false;
    }
    const uint32_t size = static_cast<uint32_t>(frame.size());
    const unsigned char header[4] = {
        static_cast<unsigned char>(size & 0xff), static_cast<unsigned char>((size >> 8) & 0xff),
        static_cast<unsigned char>((size >> 16) & 0xff), static_cast<unsigned char>((size >> 24) & 0xff)};
    if (!_WriteAll(pipe, reinterpret_cast<const char*>(header), 4) || !_WriteAll(pipe, frame.data(), frame.size())) {
        GLog::ErrorLogFmt("%s: pipe write failed, error=%lu", who, GetLastError());
        return false;
    }
    return true;
}

bool ReadFrame(HANDLE pipe, std::string& frame, const char* who)
{
    unsigned char header[4];
    const int got = _ReadAll(pipe, reinterpret_cast<char*>(header), 4);
    if (got <= 0) {
        if (got < 0)
            GLog::ErrorLogFmt("%s: pipe ended inside a frame header", who);
        return false;
    }
    const uint32_t size = header[0] | (header[1] << 8) | (header[2] << 16) | (static_cast<uint32_t>(header[3]) << 24);
    if (size > kMaxFrameBytes) {
        GLog::ErrorLogFmt("%s: frame too large, bytes=%u", who, size);
        return false;
    }
    frame.assign(size, '\0');
    if (size > 0 && _ReadAll(pipe, &frame[0], size) != 1) {
        GLog::ErrorLogFmt("%s: pipe ended inside a frame, bytes=%u", who, size);
        return false;
    }
    return true;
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
