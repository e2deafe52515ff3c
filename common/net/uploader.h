// The process-wide request engine (GET or POST with the answer in memory) and
// the facade through which a program owns it. Rules beyond the shared contract
// (transfer_engine.h):
// - type 8 requests run only on worker 0, one at a time in the order added;
//   every other type runs on workers 1 and 2;
// - a request succeeds when the transfer completed with a non-empty answer,
//   whatever the HTTP status; an empty answer counts as a failure.
#pragma once

#include "common/net/transfer_engine.h"
#include "common/net/transfer_pool.h"

namespace NSNET {

// CreateInstance, GetInstance and DestroyInstance come from the pool;
// DestroyInstance reports the requests that had not reached their final
// notification through their discard slot.
class CUpLoader : public IUploader, public CTransferPool<UploadTask, CUpLoader> {
public:
    int AddRequest(const char* baseUrl, IUploadNotify* notify, uint16_t port, const char* path, const char* cookie,
                   const char* headerLine, const void* body, int bodyLength, WebResponseCallback callback,
                   void* userData, uint16_t taskType, int8_t retryLimit, int userValue, uint8_t skipDuplicateCheck,
                   uint8_t isPost) override;
    int CancelWaiting() override;

private:
    friend class CTransferPool<UploadTask, CUpLoader>;
    CUpLoader();
    ~CUpLoader() override = default;

    bool _FitsWorker(uint16_t taskType, int worker) const override;
    int _RunTask(int worker, UploadTask& task) override;
    void _SendNotify(UploadTask& task, int state) override;
    void _Discard(UploadTask& task) override;
    void _ReleasePayload(UploadTask& task) override;

    int RunRequest(int worker, UploadTask& task);
};

}  // namespace NSNET

// Owns the one request engine: construction creates it, destruction stops and
// frees it. Every operation does nothing and returns 0 when there is no engine.
class CLogicUploader : public NSNET::IUploader, private NSNET::CEngineOwner<NSNET::CUpLoader> {
public:
    CLogicUploader() = default;
    virtual ~CLogicUploader() = default;

    int AddRequest(const char* baseUrl, NSNET::IUploadNotify* notify, uint16_t port, const char* path,
                   const char* cookie, const char* headerLine, const void* body, int bodyLength,
                   NSNET::WebResponseCallback callback, void* userData, uint16_t taskType, int8_t retryLimit,
                   int userValue, uint8_t skipDuplicateCheck, uint8_t isPost) override;
    int CancelWaiting() override;
};
