// A small program built like ours: the log, the window kit's application with
// the UI-thread task queue, a worker thread posting to it, a thread timer, and
// both transfer engines with transfers in flight when it ends (one stalled on
// a loopback listener that never answers in each engine, one retrying a
// closed port without end), stopped as our programs stop them.
//   exit_probe.exe
// It prints "work done" once its loop has ended, its worker is joined and the
// engines are stopped, then returns from main; whatever runs after that
// (static objects, the log, the queue, the kit, libcurl) must let the process
// end at once.
#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/net/downloader.h"
#include "common/net/uploader.h"
#include "common/thread_utils.h"
#include "common/ui_task_queue.h"
#include "platform/glog/glog.h"
#include "platform/soui/app.h"

namespace {

const int kTasks = 200;
std::atomic<int> g_ran{0};

unsigned __stdcall PostTasks(void*)
{
    for (int i = 0; i < kTasks; ++i)
        SOUI::SApplication::getSingleton().PostUiTask([i] {
            if (++g_ran == kTasks)
                PostQuitMessage(0);
        });
    GLog::InfoLog("exit_probe: worker posted its tasks");
    return 0;
}

// Notes each task's first notification (a retried task is taken again): the
// task is then on a worker.
class CTakenCounter : public NSNET::IDownloadNotify, public NSNET::IUploadNotify {
public:
    int OnDownloadNotify(int state, const wchar_t*, const wchar_t*, void*, int64_t, int, NSNET::WebResponseCallback,
                         void*) override
    {
        if (state == NSNET::kTaskTaken)
            m_download = true;
        return 0;
    }
    void OnDownloadDiscard(const wchar_t*, const wchar_t*, NSNET::WebResponseCallback, void*) override {}
    int OnUploadNotify(int state, const char*, const char* path, unsigned char*, int64_t, int,
                       NSNET::WebResponseCallback, void*, int) override
    {
        if (state == NSNET::kTaskTaken)
            (strcmp(path, "/stalled") == 0 ? m_stalledRequest : m_retriedRequest) = true;
        return 0;
    }
    void OnUploadDiscard(const char*, const char*, NSNET::WebResponseCallback, void*) override {}
    int Taken() const { return int(m_download.load()) + int(m_stalledRequest.load()) + int(m_retriedRequest.load()); }

private:
    std::atomic<bool> m_download{false};
    std::atomic<bool> m_stalledRequest{false};
    std::atomic<bool> m_retriedRequest{false};
};

// A loopback port that takes connections into its backlog and never answers;
// its number, 0 when none could be opened.
unsigned short OpenSilentListener(SOCKET& listener)
{
    listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof(address);
    if (listener == INVALID_SOCKET || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(listener, 8) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

// Starts the engines' transfers and waits until each is on a worker; false
// when that did not come.
bool StartTransfers(CLogicDownloader& downloads, CLogicUploader& requests, CTakenCounter& counter,
                    unsigned short silentPort)
{
    const std::wstring stalled = L"http://127.0.0.1:" + std::to_wstring(silentPort) + L"/stalled";
    wchar_t saveFolder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, saveFolder);
    const std::wstring save = std::wstring(saveFolder) + L"exit_probe_" + std::to_wstring(GetCurrentProcessId());
    downloads.AddDownload(stalled.c_str(), L"", save.c_str(), &counter, {}, nullptr, NSNET::kTaskTypeWebApi, 0);
    // Port 9 on loopback: refused at once, tried again without end.
    requests.AddRequest("http://127.0.0.1:9", &counter, 80, "/retried", "", nullptr, "k=v", 3, {}, nullptr, 5, -1, 0, 1,
                        1);
    const std::string silent = "http://127.0.0.1:" + std::to_string(silentPort);
    requests.AddRequest(silent.c_str(), &counter, 80, "/stalled", "", nullptr, "k=v", 3, {}, nullptr,
                        NSNET::kTaskTypeWebApi, 0, 0, 1, 1);
    const ULONGLONG start = GetTickCount64();
    while (counter.Taken() < 3 && GetTickCount64() - start < 30000)
        Sleep(10);
    DeleteFileW(save.c_str());
    return counter.Taken() >= 3;
}

}  // namespace

int wmain()
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    GLog::InfoLogFmt("exit_probe: start, pid=%lu", GetCurrentProcessId());
    int code = 0;
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    SOCKET listener = INVALID_SOCKET;
    const unsigned short silentPort = OpenSilentListener(listener);
    if (!silentPort) {
        printf("no loopback listener\n");
        return 4;
    }
    CTakenCounter counter;
    {
        // Made first and stopped last, as the programs' controllers hold them.
        CLogicDownloader downloads;
        CLogicUploader requests;
        if (!StartTransfers(downloads, requests, counter, silentPort))
            code = 5;
        SOUI::SApplication app(nullptr, GetModuleHandleW(nullptr));
        if (!CUiTaskQueue::GetInstance().IsOpen()) {
            printf("the task queue did not open\n");
            return 2;
        }
        const UINT_PTR timer = SetTimer(nullptr, 0, 10, nullptr);
        CScopedHandle worker = StartThread(PostTasks, nullptr, "exit_probe");
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0)
            DispatchMessageW(&msg);
        KillTimer(nullptr, timer);
        if (!JoinThread(worker.Get(), 30000, "exit_probe"))
            code = 3;
        GLog::InfoLogFmt("exit_probe: done, tasks=%d, transfers taken=%d", g_ran.load(), counter.Taken());
    }
    closesocket(listener);
    printf("work done\n");
    fflush(stdout);
    return code;
}
