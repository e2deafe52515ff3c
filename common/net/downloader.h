// The process-wide download engine and the facade through which a program
// owns it. Rules beyond the shared contract (transfer_engine.h):
// - type 8 tasks run on workers 0 and 1, every other type on worker 2;
// - a download lands in a temporary file beside its save path that replaces
//   the stored file only on success; a 304 answer keeps the stored file and is
//   reported as 9.
#pragma once

#include <string>

#include "common/net/transfer_engine.h"
#include "common/net/transfer_pool.h"

namespace NSNET {

// CreateInstance, GetInstance and DestroyInstance come from the pool.
class CDownLoader : public IDownloader, public CTransferPool<DownloadTask, CDownLoader> {
public:
    int AddDownloadEx(const wchar_t* url, const wchar_t* cookie, const wchar_t* savePath, const char* extraHeader,
                      IDownloadNotify* notify, WebResponseCallback callback, void* userData, uint16_t taskType,
                      int8_t retryLimit) override;
    int AddDownload(const wchar_t* url, const wchar_t* cookie, const wchar_t* savePath, IDownloadNotify* notify,
                    WebResponseCallback callback, void* userData, uint16_t taskType, int8_t retryLimit) override;
    int CancelWaiting() override;
    int AbortDownload(const wchar_t* url) override;

private:
    friend class CTransferPool<DownloadTask, CDownLoader>;
    CDownLoader();
    ~CDownLoader() override = default;

    bool _FitsWorker(uint16_t taskType, int worker) const override;
    int _RunTask(int worker, DownloadTask& task) override;
    void _SendNotify(DownloadTask& task, int state) override;
    void _Discard(DownloadTask& task) override;

    int RunDownload(int worker, const DownloadTask& task);
    int RunDownloadEx(int worker, const DownloadTask& task);
    void _SetCurrentUrl(int worker, const std::wstring& url);

    // The URL each worker is downloading (empty between transfers); guarded by m_lock.
    std::wstring m_currentUrl[kWorkerCount];
};

}  // namespace NSNET

// Owns the one download engine: construction creates it, destruction stops and
// frees it. Every operation does nothing and returns 0 when there is no engine.
class CLogicDownloader : public NSNET::IDownloader, private NSNET::CEngineOwner<NSNET::CDownLoader> {
public:
    CLogicDownloader() = default;
    virtual ~CLogicDownloader() = default;

    int AddDownloadEx(const wchar_t* url, const wchar_t* cookie, const wchar_t* savePath, const char* extraHeader,
                      NSNET::IDownloadNotify* notify, NSNET::WebResponseCallback callback, void* userData,
                      uint16_t taskType, int8_t retryLimit) override;
    int AddDownload(const wchar_t* url, const wchar_t* cookie, const wchar_t* savePath, NSNET::IDownloadNotify* notify,
                    NSNET::WebResponseCallback callback, void* userData, uint16_t taskType, int8_t retryLimit) override;
    int CancelWaiting() override;
    int AbortDownload(const wchar_t* url) override;
};
