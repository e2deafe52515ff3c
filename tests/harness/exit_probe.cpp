// A small program built like ours: the log, the window kit's application with
// the UI-thread task queue, a worker thread posting to it, a thread timer.
//   exit_probe.exe
// It prints "work done" once its loop has ended and its worker is joined, then
// returns from main; whatever runs after that (static objects, the log, the
// queue, the kit) must let the process end at once.
#include <windows.h>

#include <atomic>
#include <cstdio>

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

}  // namespace

int wmain()
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    GLog::InfoLogFmt("exit_probe: start, pid=%lu", GetCurrentProcessId());
    int code = 0;
    {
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
        GLog::InfoLogFmt("exit_probe: done, tasks=%d", g_ran.load());
    }
    printf("work done\n");
    fflush(stdout);
    return code;
}
