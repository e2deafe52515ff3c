// A classroom host for tests: a settable identity, the objects a test gives
// it, and a record of the answers the login logic would have received.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "classroom/model/classroom_host.h"
#include "webapi/web_request_core.h"

struct SAnswer {
    std::string handler;  // "query", "start" or "finish"
    bool ok;
    std::string message;
    bool onUiThread;
};

class CFakeClassroomHost : public IClassroomHost {
public:
    int identity = 0;
    NSNET::IUploader* uploader = nullptr;
    CRoomModel* room = nullptr;
    CWebResponseRunner runner;

    int GetIdentity() override { return identity; }
    NSNET::IUploader* GetUploader() override { return uploader; }
    CRoomModel* GetRoomModel() override { return room; }
    CWebResponseRunner* GetWebResponseRunner() override { return &runner; }
    void OnQueryClassInfoAnswer(bool ok, const std::string& message) override { _Add("query", ok, message); }
    void OnStartClassAnswer(bool ok, const std::string& message) override { _Add("start", ok, message); }
    void OnFinishClassAnswer(bool ok, const std::string& message) override { _Add("finish", ok, message); }

    std::vector<SAnswer> Answers()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_answers;
    }
    size_t AnswerCount()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_answers.size();
    }

private:
    void _Add(const char* handler, bool ok, const std::string& message);

    std::mutex m_lock;
    std::vector<SAnswer> m_answers;
};
