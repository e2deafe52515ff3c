// Stream policies chosen by how large a video is shown: which stream of a
// remote user to receive (pull) and what this client encodes and sends as its
// low stream (push).
#pragma once

#include <atomic>
#include <cstdint>

#include "media/rtc_contract.h"

namespace agora {
namespace rtc {
class IRtcEngine;
}
}  // namespace agora

class CAgoraRtcVideoPullSettings : public IRtcVideoPullSettings {
public:
    ~CAgoraRtcVideoPullSettings() override;
    // Null lets go of the engine (also at destruction).
    bool SetEngine(agora::rtc::IRtcEngine* engine);
    // Modes 0..7: even ones receive the low stream, odd ones the high one;
    // other modes do nothing. The mode's line is logged also without engine.
    void Apply(int mode, uint32_t uid) override;

private:
    std::atomic<agora::rtc::IRtcEngine*> m_engine{nullptr};
};

class CAgoraRtcVideoPushSettings : public IRtcVideoPushSettings {
public:
    ~CAgoraRtcVideoPushSettings() override;
    // Null lets go of the engine (also at destruction).
    bool SetEngine(agora::rtc::IRtcEngine* engine);
    // Modes 0..4 set the encoder and the low stream; 2 (screen share) keeps
    // the encoder and derives the low stream from the capture rectangle.
    void Apply(int mode) override;

    // The encoder size of mode 3 for the whole process (1120x630 until set).
    static void SetMaxEncodingSize(int width, int height);
    static void GetMaxEncodingSize(int& width, int& height);
    // The low stream of a screen share of width x height: the longer side
    // 320, the other in proportion rounded down to a multiple of 4; 320x180
    // when either is 0.
    static void ShareLowStreamSize(int width, int height, int& lowWidth, int& lowHeight);

private:
    std::atomic<agora::rtc::IRtcEngine*> m_engine{nullptr};
};
