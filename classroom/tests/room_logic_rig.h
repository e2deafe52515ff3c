// The rig of the room-logic tests: a tap that records what the room logic
// hands on (commands, errors, signalling), and one helper link's far end:
// a real pipe pair under the controller's channel, whose other ends this
// test reads (the commands the classroom sends) and writes (replies).
#pragma once

#include <windows.h>

#include <cjson/cJSON.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "classroom/room/room_logic.h"
#include "common/scoped_handle.h"
#include "common/thread_utils.h"
#include "media/process_message_mgr.h"
#include "tests/support/test_env.h"

namespace roomtest {

// Lines: "cmd <id> <param>", "error <id> <text> modal|post", "signal <what>".
class CTapLines : public IRoomLogicTap {
public:
    void OnCommandRaised(unsigned id, INT_PTR param) override
    {
        _Add("cmd " + std::to_string(id) + " " + std::to_string(static_cast<long long>(param)));
    }
    void OnErrorShown(const std::wstring& errorId, const std::wstring& text, bool modal) override
    {
        _Add("error " + std::string(errorId.begin(), errorId.end()) + " " + std::string(text.begin(), text.end()) +
             (modal ? " modal" : " post"));
    }
    void OnSignalSent(const std::string& line) override { _Add("signal " + line); }

    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_lines;
    }
    // Lines that start with `prefix`, in order.
    std::vector<std::string> With(const std::string& prefix)
    {
        std::vector<std::string> out;
        for (const std::string& line : Lines())
            if (line.compare(0, prefix.size(), prefix) == 0)
                out.push_back(line);
        return out;
    }
    size_t Count(const std::string& line)
    {
        std::vector<std::string> all = Lines();
        return static_cast<size_t>(std::count(all.begin(), all.end(), line));
    }
    void Clear()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_lines.clear();
    }
    std::string All()
    {
        std::string all;
        for (const std::string& line : Lines())
            all += "  " + line + "\n";
        return all;
    }

private:
    void _Add(const std::string& line)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_lines.push_back(line);
    }
    std::mutex m_lock;
    std::vector<std::string> m_lines;
};

// The far end of one helper link.
class CHelperPipeEnd {
public:
    CHelperPipeEnd() = default;
    CHelperPipeEnd(const CHelperPipeEnd&) = delete;
    CHelperPipeEnd& operator=(const CHelperPipeEnd&) = delete;
    ~CHelperPipeEnd()
    {
        // The channel closed its ends when the controller went; if it did
        // not, cancel the read so the join below stays bounded.
        if (m_thread.Get()) {
            if (WaitForSingleObject(m_thread.Get(), 2000) != WAIT_OBJECT_0)
                CancelSynchronousIo(m_thread.Get());
            JoinThread(m_thread.Get(), 5000, "CHelperPipeEnd");
        }
    }

    // `receiver` takes the replies, as the helper's process wrapper sets it.
    bool Attach(const std::shared_ptr<CProcessMessageMgr>& channel, std::weak_ptr<IProcessMessageCallBack> receiver,
                const wchar_t* id)
    {
        HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr;
        if (!channel || !CreatePipe(&inRead, &inWrite, nullptr, 0) || !CreatePipe(&outRead, &outWrite, nullptr, 0))
            return false;
        m_toChannel.Reset(inWrite);
        m_fromChannel.Reset(outRead);
        channel->SetCallBack(receiver);
        if (!channel->InitOnHandles(id, inRead, outWrite))
            return false;
        m_thread = StartThread(&CHelperPipeEnd::_ReadBody, this, "CHelperPipeEnd");
        return m_thread.Get() != nullptr;
    }

    // Writes one message (NUL-terminated) to the classroom.
    bool Reply(const std::string& text)
    {
        const std::string framed = text + std::string(1, '\0');
        DWORD written = 0;
        return WriteFile(m_toChannel.Get(), framed.data(), static_cast<DWORD>(framed.size()), &written, nullptr) &&
            written == framed.size();
    }

    std::vector<std::string> Texts()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_texts;
    }
    // The "cmdType" of every message, in order.
    std::vector<std::string> CmdTypes()
    {
        std::vector<std::string> types;
        for (const std::string& text : Texts()) {
            cJSON* root = cJSON_Parse(text.c_str());
            const cJSON* type = root ? cJSON_GetObjectItem(root, "cmdType") : nullptr;
            types.push_back(cJSON_IsString(type) ? type->valuestring : "?");
            cJSON_Delete(root);
        }
        return types;
    }
    // The first message of that type, or "".
    std::string Find(const std::string& cmdType)
    {
        std::vector<std::string> types = CmdTypes(), texts = Texts();
        for (size_t i = 0; i < types.size() && i < texts.size(); ++i)
            if (types[i] == cmdType)
                return texts[i];
        return std::string();
    }
    bool WaitFor(const std::string& cmdType, unsigned timeoutMs = 10000)
    {
        return vanetest::WaitUntil([&] { return !Find(cmdType).empty(); }, timeoutMs);
    }

private:
    static unsigned __stdcall _ReadBody(void* context)
    {
        static_cast<CHelperPipeEnd*>(context)->_Read();
        return 0;
    }
    void _Read()
    {
        std::string pending;
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(m_fromChannel.Get(), buffer, sizeof(buffer), &got, nullptr) && got > 0) {
            pending.append(buffer, got);
            size_t end = 0;
            while ((end = pending.find('\0')) != std::string::npos) {
                std::lock_guard<std::mutex> hold(m_lock);
                if (end > 0)
                    m_texts.push_back(pending.substr(0, end));
                pending.erase(0, end + 1);
            }
        }
    }

    CScopedHandle m_toChannel;
    CScopedHandle m_fromChannel;
    CScopedHandle m_thread;
    std::mutex m_lock;
    std::vector<std::string> m_texts;
};

}  // namespace roomtest
