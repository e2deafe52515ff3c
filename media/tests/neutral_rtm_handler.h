// A messaging handler whose every call answers neutrally (true, nothing) and
// that keeps the sink it is given, so a test plays the service's part by
// handing it records; and a factory that makes such handlers (or a kind
// derived from it) and keeps the last one. Tests derive from the handler and
// override only the calls they look at.
#pragma once

#include <memory>
#include <string>

#include "media/rtm_contract.h"

class CNeutralRtmHandler : public IRtmHandler {
public:
    bool Initialize() override { return true; }
    bool Login() override { return true; }
    bool Relogin() override { return true; }
    bool Logout() override { return true; }
    bool JoinChannel() override { return true; }
    bool LeaveChannel() override { return true; }
    bool SendChannelMessage(const std::string&, bool) override { return true; }
    void SetLoginInfo(const std::string&, const std::string&) override {}
    void SetChannelId(const std::string&) override {}
    void SetMsgCallBack(std::weak_ptr<IRtmMsgCallBack> target) override { sink = target; }

    // As the service's thread would: hands a record to the sink.
    void Emit(int kind, std::unique_ptr<RtmRecord> record)
    {
        if (auto target = sink.lock())
            target->OnRtmMsg(kind, std::move(record), type);
    }

    std::weak_ptr<IRtmMsgCallBack> sink;
    // The signal type its factory made it for.
    int type = 1;
};

// Makes a `Handler` (a CNeutralRtmHandler or one derived from it) for every
// CreateHandler, or fails with `result` when that is not 0.
template <class Handler>
class CNeutralRtmFactory : public IRtmHandlerFactory {
public:
    explicit CNeutralRtmFactory(int type = 1, const std::string& name = "fake") : m_type(type), m_name(name) {}
    int GetType() override { return m_type; }
    int CreateHandler(int, SignalInfo, std::shared_ptr<IRtmHandler>& out) override
    {
        ++created;
        if (result != 0)
            return result;
        last = std::make_shared<Handler>();
        last->type = m_type;
        out = last;
        return 0;
    }
    std::string GetName() override { return m_name; }

    int result = 0;
    int created = 0;
    std::shared_ptr<Handler> last;

private:
    int m_type;
    std::string m_name;
};
