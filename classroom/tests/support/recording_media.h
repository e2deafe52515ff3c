// Pieces the classroom's tests put behind the room logic's managers: a
// thread-safe call log, pull and push settings that log what they apply, a
// factory that hands the audio/video manager a given engine, a signal that
// records the channel texts the signalling sender sends, and access to the
// room logic's way of taking managers built on such factories.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "classroom/room/room_logic.h"
#include "media/rtc_contract.h"
#include "media/rtm_contract.h"
#include "media/tests/neutral_rtc_handler.h"
#include "media/tests/neutral_rtm_handler.h"

namespace roomtest {

class CCallLog {
public:
    void Add(const std::string& call)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_calls.push_back(call);
    }
    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        std::vector<std::string> calls;
        calls.swap(m_calls);
        return calls;
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_calls;
};

// "Pull <mode> <uid>"
class CRecordingPull : public IRtcVideoPullSettings {
public:
    explicit CRecordingPull(CCallLog& log) : m_log(log) {}
    void Apply(int mode, uint32_t uid) override
    {
        m_log.Add("Pull " + std::to_string(mode) + " " + std::to_string(uid));
    }

private:
    CCallLog& m_log;
};

// "Push <mode>"
class CRecordingPush : public IRtcVideoPushSettings {
public:
    explicit CRecordingPush(CCallLog& log) : m_log(log) {}
    void Apply(int mode) override { m_log.Add("Push " + std::to_string(mode)); }

private:
    CCallLog& m_log;
};

// The neutral engine with a log: a test derives from it and records the
// calls it looks at in `calls`.
class CNeutralEngine : public CNeutralRtcHandler {
public:
    CCallLog calls;

protected:
    bool _Add(const std::string& call)
    {
        calls.Add(call);
        return true;
    }
};

// Hands the audio/video manager the one engine it was given.
class CEngineFactory : public IRtcHandlerFactory {
public:
    explicit CEngineFactory(std::shared_ptr<IRtcHandler> engine) : m_engine(std::move(engine)) {}
    int GetType() override { return 1; }
    int CreateHandler(const RtcHandlerKey&, std::shared_ptr<IRtcHandler>& handler) override
    {
        handler = m_engine;
        return kRtcCreateOk;
    }
    int CreateHandler(const RtcHandlerKey& key, const RtcLoginInfo&, std::shared_ptr<IRtcHandler>& handler) override
    {
        return CreateHandler(key, handler);
    }
    std::string GetName() override { return "test engine"; }

private:
    std::shared_ptr<IRtcHandler> m_engine;
};

// A signal that is always in the channel and records every text sent.
class CRecordingSignal : public CNeutralRtmHandler {
public:
    bool SendChannelMessage(const std::string& text, bool) override
    {
        texts.Add(text);
        return true;
    }

    CCallLog texts;
};

class CRecordingSignalFactory : public IRtmHandlerFactory {
public:
    explicit CRecordingSignalFactory(std::shared_ptr<CRecordingSignal> signal) : m_signal(std::move(signal)) {}
    int GetType() override { return 1; }
    int CreateHandler(int, SignalInfo, std::shared_ptr<IRtmHandler>& out) override
    {
        out = m_signal;
        return kRtmCreateOk;
    }
    std::string GetName() override { return "recording signal"; }

private:
    std::shared_ptr<CRecordingSignal> m_signal;
};

// Gives the room logic managers built on test factories.
class CRoomLogicAccess : public CRoomLogic {
public:
    using CRoomLogic::_SetManagers;
};

}  // namespace roomtest
