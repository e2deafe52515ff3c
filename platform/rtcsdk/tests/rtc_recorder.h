// An engine event handler that records each callback as one line of text.
#pragma once

#include <windows.h>

#include <string>

#include "platform/rtcsdk/rtc_sdk.h"
#include "tests/support/line_log.h"

// Turns engine callbacks into lines of text: a fixed word first, then the arguments that are kept,
// separated by spaces. The handlers hold no state and only format; each line goes to _Add, which
// comes from the vanetest::CCallbackRecorder base. Parameters left unnamed in a signature do not
// reach the text. The volume handler differs in that one callback can give several lines or none.
// The words and the order of the fields are a text format, so changing them changes what a reader
// of the lines has to match.
class CRtcRecorder : public agora::rtc::IRtcEngineEventHandler, public vanetest::CCallbackRecorder {
public:
    typedef agora::rtc::uid_t uid_t;
    void onError(int code, const char* text) override
    {
        // A null text is written as "(null)", because building a std::string from a null pointer
        // is undefined.
        _Add("error " + std::to_string(code) + " " + (text ? text : "(null)"));
    }
    void onWarning(int code, const char* text) override
    {
        _Add("warning " + std::to_string(code) + " " + (text ? text : "(null)"));
    }
    void onJoinChannelSuccess(const char* channel, uid_t uid, int) override
    {
        _Add(std::string("joined ") + channel + " " + std::to_string(uid));
    }
    void onRejoinChannelSuccess(const char* channel, uid_t uid, int) override
    {
        _Add(std::string("rejoined ") + channel + " " + std::to_string(uid));
    }
    void onLeaveChannel(const agora::rtc::RtcStats&) override { _Add("left"); }
    void onUserJoined(uid_t uid, int) override { _Add("user_joined " + std::to_string(uid)); }
    void onUserOffline(uid_t uid, agora::rtc::USER_OFFLINE_REASON_TYPE) override
    {
        _Add("offline " + std::to_string(uid));
    }
    void onUserMuteAudio(uid_t uid, bool muted) override
    {
        // The flag becomes a digit: user 7 muting gives "muteaudio 7 1", unmuting "muteaudio 7 0".
        _Add("muteaudio " + std::to_string(uid) + " " + std::to_string(muted ? 1 : 0));
    }
    void onUserMuteVideo(uid_t uid, bool muted) override
    {
        _Add("mutevideo " + std::to_string(uid) + " " + std::to_string(muted ? 1 : 0));
    }
    void onNetworkQuality(uid_t uid, int tx, int rx) override
    {
        _Add("quality " + std::to_string(uid) + " " + std::to_string(tx) + " " + std::to_string(rx));
    }
    void onAudioVolumeIndication(const agora::rtc::AudioVolumeInfo* speakers, unsigned count, int total) override
    {
        // One line per speaker: two entries give two lines, and a count of 0 gives none, so
        // silence leaves no trace.
        for (unsigned i = 0; i < count; ++i)
            _Add("volume " + std::to_string(speakers[i].uid) + " " + std::to_string(speakers[i].volume));
    }
    void onFirstLocalVideoFrame(int w, int h, int) override
    {
        _Add("first_local " + std::to_string(w) + "x" + std::to_string(h));
    }
    void onFirstRemoteVideoDecoded(uid_t uid, int w, int h, int) override
    {
        _Add("first_remote " + std::to_string(uid) + " " + std::to_string(w) + "x" + std::to_string(h));
    }
    void onVideoDeviceStateChanged(const char* id, int type, int state) override
    {
        _Add(std::string("device ") + id + " " + std::to_string(type) + " " + std::to_string(state));
    }
    void onLocalVideoStateChanged(agora::rtc::LOCAL_VIDEO_STREAM_STATE state,
                                  agora::rtc::LOCAL_VIDEO_STREAM_ERROR error) override
    {
        // Both enums are written as their numeric values, not as names.
        _Add("local_video " + std::to_string(state) + " " + std::to_string(error));
    }
    void onConnectionStateChanged(agora::rtc::CONNECTION_STATE_TYPE state,
                                  agora::rtc::CONNECTION_CHANGED_REASON_TYPE reason) override
    {
        _Add("state " + std::to_string(state) + " " + std::to_string(reason));
    }
};
