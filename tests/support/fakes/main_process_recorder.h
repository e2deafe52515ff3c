// A handler of the helper's replies (IMainProcessMessageHandler) that writes
// every call as one line of text with all its values, so a test can wait for
// a call or compare the whole list with a table. Calls may come on any
// thread; the last one's thread is kept.
#pragma once

#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "media/process_msg_helper.h"

namespace vanetest {

class CMainProcessRecorder : public IMainProcessMessageHandler {
public:
    std::vector<std::string> Calls()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_calls;
    }
    // Whether a call that starts with `prefix` was recorded.
    bool Has(const std::string& prefix)
    {
        for (const std::string& call : Calls())
            if (call.compare(0, prefix.size(), prefix) == 0)
                return true;
        return false;
    }
    std::string All()
    {
        std::string all;
        for (const std::string& call : Calls())
            all += call + "\n";
        return all;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_calls.clear();
    }
    // The thread of the last call.
    DWORD ReplyThread()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_replyThread;
    }
    // Records a line of the test's own among the calls (what a helper sent, in order with the calls).
    void Add(const std::string& call)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_calls.push_back(call);
        m_replyThread = GetCurrentThreadId();
    }

    static std::string Hwnd(HWND window) { return std::to_string(reinterpret_cast<INT_PTR>(window)); }
    // Whether the helper's requests (open a camera, share a screen) are
    // recorded too, besides its replies.
    bool recordRequests = true;

    void OnOpenCameraRequest(bool action, HWND view) override
    {
        if (recordRequests)
            Add("OpenCameraRequest(" + std::to_string(action) + "," + Hwnd(view) + ")");
    }
    void OnShareScreenRequest(bool action, int type, HWND window, int l, int t, int r, int b) override
    {
        if (recordRequests)
            Add("ShareScreenRequest(" + std::to_string(action) + "," + std::to_string(type) + "," + Hwnd(window) + "," +
                std::to_string(l) + "," + std::to_string(t) + "," + std::to_string(r) + "," + std::to_string(b) + ")");
    }
    void OnRtcJoined() override { Add("RtcJoined"); }
    void OnRtcJoinFailed() override { Add("RtcJoinFailed"); }
    void OnRtcLeft() override { Add("RtcLeft"); }
    void OnFirstLocalVideoFrame(uint32_t uid, int w, int h, int elapsed) override
    {
        Add("FirstLocalVideoFrame(" + std::to_string(uid) + "," + std::to_string(w) + "," + std::to_string(h) + "," +
            std::to_string(elapsed) + ")");
    }
    void OnVideoDeviceStateChanged(RtcVideoDeviceStateChanged r) override
    {
        Add("VideoDeviceStateChanged(" + r.deviceId + "," + std::to_string(r.deviceType) + "," +
            std::to_string(r.deviceState) + ")");
    }
    void OnLocalVideoStateChanged(int state, int error) override
    {
        Add("LocalVideoStateChanged(" + std::to_string(state) + "," + std::to_string(error) + ")");
    }
    void OnShareScreenResult(bool result, int error) override
    {
        Add("ShareScreenResult(" + std::to_string(result) + "," + std::to_string(error) + ")");
    }
    void OnShowHighmeterResult(bool result, int error) override
    {
        Add("ShowHighmeterResult(" + std::to_string(result) + "," + std::to_string(error) + ")");
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_calls;
    DWORD m_replyThread = 0;
};

}  // namespace vanetest
