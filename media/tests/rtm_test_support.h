// Test pieces for the messaging side: a host that hands out one RTM manager,
// a listener that records what the manager reports as lines, and a pump that
// runs the event window until it handed out every queued record.
#pragma once

#include <windows.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/media_host.h"
#include "media/rtm_contract.h"
#include "media/rtm_handler_mgr.h"
#include "media/rtm_msg_wrap.h"
#include "tests/support/test_env.h"

class CTestMediaHost : public IMediaHost {
public:
    std::shared_ptr<CRtcHandlerMgr> GetRtcHandlerMgr() override { return nullptr; }
    std::shared_ptr<CRtmHandlerMgr> GetRtmHandlerMgr() override
    {
        std::lock_guard<std::mutex> hold(lock);
        return rtm;
    }
    void GetShareScreenMaxSize(int& width, int& height) override { width = height = 0; }
    bool GetEnvelopeUid(uint32_t&) override { return false; }
    std::wstring GetResourceText(const std::wstring& name) override
    {
        return name == L"@string/captureSelect_screen_name_format" ? L"Screen %s" : L"";
    }
    std::string GetRtmHeartBeatText() override
    {
        std::lock_guard<std::mutex> hold(lock);
        return heartBeatText;
    }
    void SetManager(std::shared_ptr<CRtmHandlerMgr> manager)
    {
        std::lock_guard<std::mutex> hold(lock);
        rtm = std::move(manager);
    }

    std::mutex lock;
    std::shared_ptr<CRtmHandlerMgr> rtm;
    std::string heartBeatText;
};

// Every report as one line: "joined", "joinfailed <class>", "lost <scode>
// <retrying 0|1>", "connected", "retrying", "msg <account> <text>", "failed <code>".
class CRecordingListener : public IRtmEventHandler {
public:
    void OnSignalJoined() override { _Add("joined"); }
    void OnSignalJoinFailed(int errorClass, SignalErrorMap failures) override
    {
        _Add("joinfailed " + std::to_string(errorClass));
        lastFailures = failures;
    }
    void OnSignalConnectionLost(int scode, bool isRetrying) override
    {
        _Add("lost " + std::to_string(scode) + " " + (isRetrying ? "1" : "0"));
    }
    void OnSignalConnectionConnected() override { _Add("connected"); }
    void OnSignalRetrying() override { _Add("retrying"); }
    void OnSignalMessage(const std::string& msg, const std::string& senderAccount) override
    {
        _Add("msg " + senderAccount + " " + msg);
    }
    void OnSignalFailed(int code) override { _Add("failed " + std::to_string(code)); }

    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_lines;
    }
    bool Has(const std::string& line)
    {
        for (auto& one : Lines())
            if (one == line)
                return true;
        return false;
    }
    std::string All()
    {
        std::string all;
        for (auto& one : Lines())
            all += "  " + one + "\n";
        return all;
    }
    SignalErrorMap lastFailures;

private:
    void _Add(const std::string& line)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_lines.push_back(line);
    }
    std::mutex m_lock;
    std::vector<std::string> m_lines;
};

// Runs this thread's messages until the process's event window has handed out
// every queued record.
inline bool PumpRtmEvents(unsigned timeoutMs = 10000)
{
    return vanetest::WaitUntil(
        [] {
            std::shared_ptr<CRtmMsgWrap> sink = CRtmMsgWrap::GetInstance();
            return !sink || sink->QueuedCount() == 0;
        },
        timeoutMs);
}

// Waits (pumping) until the listener reported `line`.
inline bool WaitForReport(CRecordingListener& listener, const std::string& line, unsigned timeoutMs = 10000)
{
    return vanetest::WaitUntil([&] { return listener.Has(line); }, timeoutMs);
}
