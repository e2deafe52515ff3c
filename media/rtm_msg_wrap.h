// The process-wide sink of messaging events. The service reports on its own
// threads; CRtmMsgWrap queues each record and posts its hidden window the
// record's kind as the message number, and the window procedure hands the
// queued records to the program's RTM manager on the UI thread.
//
// A message carries no address: its parameters are ignored, and each message
// only drains this object's own locked queue. Another process that posts the
// same message numbers to the window makes us neither read nor free anything.
#pragma once

#include <windows.h>

#include <memory>

#include "common/event_window.h"
#include "media/rtm_contract.h"

namespace rtmwrap {
// One queued event record with its kind and signal type.
struct Entry {
    int kind = 0;
    std::unique_ptr<RtmRecord> record;
    int type = 0;
};
}  // namespace rtmwrap

class CRtmMsgWrap : public IRtmMsgCallBack,
                    public AEventQueueWindow<rtmwrap::Entry>,
                    public std::enable_shared_from_this<CRtmMsgWrap> {
public:
    CRtmMsgWrap();
    ~CRtmMsgWrap() override;
    CRtmMsgWrap(const CRtmMsgWrap&) = delete;
    CRtmMsgWrap& operator=(const CRtmMsgWrap&) = delete;

    // On the UI thread: makes the hidden window. False (logged) when it cannot.
    // The object must be held by a std::shared_ptr (the window keeps it alive
    // while it hands records out).
    bool Create();
    // On the UI thread: destroys the window and frees the records still queued.
    void Close();
    HWND GetWindow() const { return GetHwnd(); }

    // Any thread. The record is freed here when the window is gone or the post
    // fails.
    void OnRtmMsg(int kind, std::unique_ptr<RtmRecord> record, int type) override;

    static const char* WindowClassName();

    // The process's sink: made (with its window) by the first Start, released
    // by Stop. Empty between.
    static std::shared_ptr<CRtmMsgWrap> GetInstance();
    static void StartInstance();
    static void StopInstance();

protected:
    bool IsWakeMessage(UINT msg) const override;
    // Hands every queued record to the manager, oldest first.
    void OnWake(UINT msg) override;
};
