#include "common/net/uploader.h"

#include <cctype>
#include <cstring>
#include <utility>

namespace NSNET {

namespace {

// Base URL and path compare equal under _stricmp exactly when these keys are
// equal: _stricmp compares tolower of each byte, and neither text holds a zero
// byte. Each task's key is made once, so a queue scan compares plain strings.
std::string DuplicateKey(const std::string& baseUrl, const std::string& path)
{
    std::string key = baseUrl + '\0' + path;
    for (char& c : key)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return key;
}

}  // namespace

CUpLoader::CUpLoader() : CTransferPool<UploadTask, CUpLoader>("CUpLoader") {}

int CUpLoader::AddRequest(const char* baseUrl, IUploadNotify* notify, uint16_t port, const char* path,
                          const char* cookie, const char* headerLine, const void* body, int bodyLength,
                          WebResponseCallback callback, void* userData, uint16_t taskType, int8_t retryLimit,
                          int userValue, uint8_t skipDuplicateCheck, uint8_t isPost)
{
    if (!baseUrl || !*baseUrl || !_IsReady())
        return 0;
    auto* task = new UploadTask();  // owned by the queue from _Enqueue on
    task->retryLimit = retryLimit;
    task->taskType = taskType;
    task->callback = std::move(callback);
    task->userData = userData;
    task->notify = notify;
    task->baseUrl = baseUrl;
    task->cookie = cookie ? cookie : "";
    task->port = port;
    task->path = path ? path : "";
    task->headerLine = headerLine ? headerLine : "";
    task->bodyLength = bodyLength;
    if (body && bodyLength > 0) {
        const auto* bytes = static_cast<const unsigned char*>(body);
        task->body.assign(bytes, bytes + bodyLength);
        task->body.push_back(0);
    }
    task->userValue = userValue;
    task->isPost = isPost;
    task->duplicateKey = DuplicateKey(task->baseUrl, task->path);
    const std::string& key = task->duplicateKey;
    if (skipDuplicateCheck)
        _Enqueue(task, [](const UploadTask&) { return false; });
    else
        _Enqueue(task, [&key](const UploadTask& other) { return other.duplicateKey == key; });
    return 0;
}

int CUpLoader::CancelWaiting()
{
    if (_IsReady())
        _CancelWaiting();
    return 0;
}

// Type 8 only on worker 0, so the class web API's requests run in order.
bool CUpLoader::_FitsWorker(uint16_t taskType, int worker) const
{
    return taskType == kTaskTypeWebApi ? worker == 0 : worker >= 1;
}

int CUpLoader::_RunTask(int worker, UploadTask& task) { return RunRequest(worker, task); }

// Sends base URL + path; the port field is not used. A POST body goes out up to
// its first zero byte. The answer reaches the receiver with state 2.
int CUpLoader::RunRequest(int worker, UploadTask& task)
{
    m_abort[worker] = false;
    const std::string address = task.baseUrl + task.path;
    const TransferAbortFlags flags = _FlagsFor(worker);
    std::string answer;
    bool ok;
    if (task.isPost) {
        const char* body = task.body.empty() ? nullptr : reinterpret_cast<const char*>(task.body.data());
        ok = HttpPost(address, task.cookie, body, answer, task.headerLine, &flags);
    } else {
        ok = HttpGet(address, task.cookie, answer, &flags);
    }
    if (!ok || answer.empty())
        return kTaskFailed;
    if (task.notify) {
        std::vector<unsigned char> buffer(answer.size() + 1, 0);
        memcpy(buffer.data(), answer.data(), answer.size());
        task.notify->OnUploadNotify(kTaskRunning, task.baseUrl.c_str(), task.path.c_str(), buffer.data(),
                                    static_cast<int64_t>(answer.size()), 0, task.callback, task.userData,
                                    task.userValue);
    }
    return kTaskSucceeded;
}

void CUpLoader::_SendNotify(UploadTask& task, int state)
{
    if (task.notify)
        task.notify->OnUploadNotify(state, task.baseUrl.c_str(), task.path.c_str(), nullptr, 0, 0, task.callback,
                                    task.userData, task.userValue);
}

void CUpLoader::_Discard(UploadTask& task)
{
    if (task.notify)
        task.notify->OnUploadDiscard(task.baseUrl.c_str(), task.path.c_str(), task.callback, task.userData);
}

// A finished or cancelled request no longer needs its body.
void CUpLoader::_ReleasePayload(UploadTask& task)
{
    std::vector<unsigned char>().swap(task.body);
    if (task.state == kTaskWaiting)
        task.userValue = 0;
}

}  // namespace NSNET

using NSNET::CUpLoader;

int CLogicUploader::AddRequest(const char* baseUrl, NSNET::IUploadNotify* notify, uint16_t port, const char* path,
                               const char* cookie, const char* headerLine, const void* body, int bodyLength,
                               NSNET::WebResponseCallback callback, void* userData, uint16_t taskType,
                               int8_t retryLimit, int userValue, uint8_t skipDuplicateCheck, uint8_t isPost)
{
    return _WithEngine([&](CUpLoader& engine) {
        engine.AddRequest(baseUrl, notify, port, path, cookie, headerLine, body, bodyLength, std::move(callback),
                          userData, taskType, retryLimit, userValue, skipDuplicateCheck, isPost);
    });
}

int CLogicUploader::CancelWaiting()
{
    return _WithEngine([](CUpLoader& engine) { engine.CancelWaiting(); });
}
