// The classroom's two helper processes and their heart-beat senders.
#include <windows.h>

#include <exception>
#include <memory>

#include "roomvane/control_center.h"
#include "roomvane/roomvane_app.h"
#include "common/guarded.h"
#include "common/thread_utils.h"
#include "media/heart_beat_handler.h"
#include "media/helper_process_wrap.h"
#include "media/process_msg_helper.h"
#include "platform/glog/glog.h"

namespace {

// Starts and stops the two helper processes and runs one heart-beat thread for each helper set.
// StartHelperProcesses wraps each set and stores the wrappers in the controller, where
// StopHelperProcesses later finds them. StartHeartbeatThread copies shared references from the
// controller into a context that the new thread takes over, so a running sender no longer needs
// the controller. Both senders wait on one stop event, which StopHeartbeatThreads signals before
// it joins them. The event is not reset here, so senders have to be started before that stop.
const DWORD kSenderStepMs = 500;
const DWORD kSendLogPeriodMs = 60000;
// A sender ends within one step of the stop; the bound leaves room for a
// send that is slow to queue.
const DWORD kSenderJoinMs = 3000;

// What one sender thread holds: its own references to the helper set, so a
// sender that outlives its join never reaches into a deleted controller.
struct SSenderContext {
    std::shared_ptr<CHeartBeatHandler> beat;
    std::shared_ptr<CMainProcessMsgMgrHelper> helper;
};

CStopEvent& SenderStop()
{
    static CStopEvent stop;
    return stop;
}

// Indexed like the helper sets. A valid handle marks a sender as started and blocks a second one
// for that set until StopHeartbeatThreads resets it.
CScopedHandle g_senders[2];

unsigned __stdcall _SenderBody(void* param)
{
    // Takes over the context that StartHeartbeatThread released, so it is freed when this body
    // returns.
    std::unique_ptr<SSenderContext> context(static_cast<SSenderContext*>(param));
    std::shared_ptr<CMainProcessMsgMgrHelper> helper = context->helper;
    _SendHeartbeatThread(
        *context->beat, [helper] { helper->SendHeartBeat(); }, SenderStop());
    return 0;
}

// `logFormat` needs exactly one %s, which receives the exception's text. A null wrapper counts as
// nothing to stop.
void StopOneHelper(const std::shared_ptr<CMainHelperProcessWrap>& wrap, const char* logFormat)
{
    if (!wrap)
        return;
    try {
        wrap->Stop();
    } catch (const std::exception& e) {
        GLog::ErrorLogFmt(logFormat, e.what());
    }
}

}  // namespace

void _SendHeartbeatThread(const CHeartBeatHandler& beat, const std::function<void()>& send, const CStopEvent& stop)
{
    GLog::InfoLog("-----Roomvane -> Linkvane: start _SendHeartbeatThread()");
    DWORD lastLog = GetTickCount();
    bool logNext = true;
    // Zero makes the first difference the whole tick count since system start, normally far above
    // the interval, so the first beat skips the wait.
    DWORD lastSend = 0;
    RunGuarded("_SendHeartbeatThread", [&] {
        while (!stop.IsSignalled()) {
            DWORD now = GetTickCount();
            // The unsigned difference stays right when the tick count wraps: 0x10 - 0xFFFFFFF0 is
            // 0x20, or 32 ms. An interval of 3000 ms takes about six steps, so a beat can be up to
            // one step late.
            while (beat.GetInterval() > static_cast<double>(static_cast<DWORD>(now - lastSend))) {
                if (stop.WaitForStop(kSenderStepMs))
                    return;
                now = GetTickCount();
            }
            lastSend = now;
            if (static_cast<DWORD>(now - lastLog) > kSendLogPeriodMs) {
                lastLog = now;
                logNext = true;
            }
            send();
            if (logNext) {
                GLog::InfoLog("-----Roomvane -> Linkvane: SendheartBeat");
                logNext = false;
            }
        }
    });
}

bool StartHeartbeatThread(int index)
{
    if (index != 0 && index != 1)
        return false;
    SControlCenter* controller = SControlCenter::GetInstance();
    if (!controller)
        return false;
    auto context = std::make_unique<SSenderContext>();
    context->beat = index == 0 ? controller->GetCamera2HeartBeat() : controller->GetRecordingHeartBeat();
    context->helper = index == 0 ? controller->GetCamera2HelperMsgMgr() : controller->GetRecordingHelperMsgMgr();
    if (!context->beat || !context->helper)
        return false;
    CStopEvent& stop = SenderStop();
    if (!stop.IsCreated() && !stop.Create())
        return false;
    if (g_senders[index].IsValid())
        return false;  // one sender per helper set
    // From here the thread owns the context. If no thread started, nobody else would free it,
    // hence the delete below.
    SSenderContext* raw = context.release();
    g_senders[index] = StartThread(&_SenderBody, raw, "_SendHeartbeatThread");
    if (!g_senders[index].IsValid()) {
        delete raw;
        return false;
    }
    return true;
}

void StopHeartbeatThreads()
{
    // Signalled before the first join so that both senders wind down together; the joins wait one
    // after the other.
    SenderStop().Signal();
    for (CScopedHandle& sender : g_senders) {
        if (sender.IsValid())
            JoinThread(sender.Get(), kSenderJoinMs, "_SendHeartbeatThread");
        sender.Reset();
    }
}

bool StartHelperProcesses(SControlCenter& controller)
{
    auto camera2 = std::make_shared<CMainHelperProcessWrap>(controller.GetCamera2ProcessMessageMgr(),
                                                            controller.GetCamera2HelperMsgMgr());
    auto recording = std::make_shared<CMainHelperProcessWrap>(controller.GetRecordingProcessMessageMgr(),
                                                              controller.GetRecordingHelperMsgMgr());
    // Stored before either start, so StopHelperProcesses can reach a helper that started even when
    // the other did not.
    controller.SetCamera2HelperWrap(camera2);
    controller.SetRecordingHelperWrap(recording);
    if (!camera2->Start()) {
        GLog::ErrorLog("StartHelperProcesses: the second-camera helper did not start");
        return false;
    }
    if (!recording->Start()) {
        GLog::ErrorLog("StartHelperProcesses: the recording helper did not start");
        return false;
    }
    return true;
}

void StopHelperProcesses(SControlCenter& controller)
{
    StopOneHelper(controller.GetHelperProcessWrap(), "helperProcessWrap.Uninitialize() has exception = %s");
    StopOneHelper(controller.GetHelperProcessWrap2(), "helperProcessWrap2.Uninitialize() has exception = %s");
}
