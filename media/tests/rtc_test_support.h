// Test pieces for the audio/video wrappers: a media host that hands out one
// RTC manager, and an event receiver that writes each event as one line.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "media/media_host.h"
#include "media/rtc_contract.h"
#include "media/rtc_handler_mgr.h"
#include "tests/support/peer_process.h"

// Lets a test run a real RTC manager without the rest of the program, and turns what it reports
// into text. The test puts its manager in the fake host and installs that host, so code asking the
// host for a manager shares the same object. Events flow the other way: the manager calls the
// receiver, whose overrides format their arguments and pass the line to one private method that
// logs it and can echo it. Tests match these texts, so changing a word or the field order breaks
// their expectations.
class CFakeMediaHost : public IMediaHost {
public:
    // Null until the test assigns the field; callers share ownership of the manager.
    std::shared_ptr<CRtcHandlerMgr> GetRtcHandlerMgr() override { return rtc; }
    std::shared_ptr<CRtmHandlerMgr> GetRtmHandlerMgr() override { return nullptr; }
    void GetShareScreenMaxSize(int& width, int& height) override
    {
        // Read afresh on each call, so a test may change the limits between calls.
        width = maxWidth;
        height = maxHeight;
    }
    bool GetEnvelopeUid(uint32_t&) override { return false; }
    std::wstring GetResourceText(const std::wstring&) override { return std::wstring(); }

    std::shared_ptr<CRtcHandlerMgr> rtc;
    int maxWidth = 1280;
    int maxHeight = 720;
};

// Every event as a line: "joined", "lost 2 0", "user_joined 1002", ...
class CRtcEventLines : public IRtcEventHandler {
public:
    void OnRtcError(int code) override { _Add("error " + std::to_string(code)); }
    void OnRtcChannelJoined() override { _Add("joined"); }
    void OnRtcChannelReJoined() override { _Add("rejoined"); }
    void OnRtcChannelJoinFailed(int summary, std::map<int, RtcStatus> statuses) override
    {
        std::string line = "joinfailed " + std::to_string(summary);
        // The map is walked in ascending key order, so equal input gives equal text. Summary 2
        // with key 1 holding 3, 4, 5 gives "joinfailed 2 1:3,4,5"; an empty map leaves "joinfailed
        // 2".
        for (const auto& s : statuses)
            line += " " + std::to_string(s.first) + ":" + std::to_string(s.second.kind) + "," +
                std::to_string(s.second.stateCode) + "," + std::to_string(s.second.reasonCode);
        _Add(line);
    }
    void OnRtcConnectionLost(int stateCode, bool retrying) override
    {
        _Add("lost " + std::to_string(stateCode) + " " + std::to_string(retrying ? 1 : 0));
    }
    void OnRtcConnectionConnected() override { _Add("connected"); }
    void OnRtcUserJoined(uint32_t uid) override { _Add("user_joined " + std::to_string(uid)); }
    void OnRtcUserOffline(uint32_t uid) override { _Add("offline " + std::to_string(uid)); }
    void OnRtcUserAudioVolume(int total, std::vector<RtcAudioVolumeInfo> items) override
    {
        // One line per item, each repeating the total; an empty list logs nothing, not even the
        // total.
        for (const RtcAudioVolumeInfo& item : items)
            _Add("volume " + std::to_string(item.uid) + " " + std::to_string(item.volume) + " " +
                 std::to_string(item.level) + " total " + std::to_string(total));
    }
    void OnRtcUserNetworkQuality(std::vector<std::shared_ptr<RtcNetworkQualityInfo>> items) override
    {
        for (const auto& item : items)
            _Add("quality " + std::to_string(item->uid) + " " + std::to_string(item->txQuality) + " " +
                 std::to_string(item->rxQuality) + " " + std::to_string(item->quality));
    }
    void OnRtcUserMuteAudio(uint32_t uid, bool muted) override
    {
        _Add("muteaudio " + std::to_string(uid) + " " + std::to_string(muted ? 1 : 0));
    }
    void OnRtcUserMuteVideo(uint32_t uid, bool muted) override
    {
        _Add("mutevideo " + std::to_string(uid) + " " + std::to_string(muted ? 1 : 0));
    }
    void OnFirstLocalVideoFrame(int w, int h, int) override
    {
        _Add("first_local " + std::to_string(w) + "x" + std::to_string(h));
    }
    void OnFirstRemoteVideoFrame(uint32_t uid, int w, int h, int) override
    {
        _Add("first_remote " + std::to_string(uid) + " " + std::to_string(w) + "x" + std::to_string(h));
    }
    void OnVideoDeviceStateChanged(std::string id, int type, int state) override
    {
        // The id is written unquoted, so one containing spaces shifts the fields after it.
        _Add("device " + id + " " + std::to_string(type) + " " + std::to_string(state));
    }
    void OnLocalVideoStateChanged(int state, int error) override
    {
        _Add("local_video " + std::to_string(state) + " " + std::to_string(error));
    }

    vanetest::CLineLog lines;
    // Set this before events can arrive, or the earlier ones are logged but not printed.
    bool echo = false;  // also to stdout (a child process of a test)

private:
    void _Add(const std::string& line)
    {
        lines.Add(line);
        if (echo) {
            std::fwrite(line.data(), 1, line.size(), stdout);
            std::fputc('\n', stdout);
            // A piped stdout is normally buffered in blocks; without the flush a waiting parent
            // process might not see the line in time.
            std::fflush(stdout);
        }
    }
};
