#include "media/agora_engine_events.h"

#include <algorithm>

#include "common/guarded.h"
#include "platform/glog/glog.h"

using namespace agora::rtc;

CAGEngineEventHandler& CAGEngineEventHandler::GetInstance()
{
    static CAGEngineEventHandler handler;
    return handler;
}

void CAGEngineEventHandler::SetMsgCallBack(std::weak_ptr<IRtcMsgCallBack> sink)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_sink = std::move(sink);
}

void CAGEngineEventHandler::_Send(int id, std::unique_ptr<RtcRecord> record)
{
    std::shared_ptr<IRtcMsgCallBack> sink;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        sink = m_sink.lock();
    }
    if (!sink)
        return;  // nobody listens: the record goes with this frame
    RunGuarded("CAGEngineEventHandler::_Send", [&] { sink->OnRtcMsg(id, std::move(record)); });
}

void CAGEngineEventHandler::onWarning(int warn, const char* msg)
{
    GLog::InfoLogFmt("CAGEngineEventHandler::onWarning: engine warning, code=%d, text=%s", warn, msg ? msg : "");
}

void CAGEngineEventHandler::onError(int err, const char* msg)
{
    auto record = std::make_unique<AgeError>();
    record->code = err;
    record->hasText = msg != nullptr;
    record->text = msg ? msg : "";
    _Send(kAgeError, std::move(record));
}

void CAGEngineEventHandler::onJoinChannelSuccess(const char* channel, uid_t uid, int elapsed)
{
    auto record = std::make_unique<AgeJoinChannelSuccess>();
    record->channel = channel ? channel : "";
    record->uid = uid;
    record->elapsed = elapsed;
    _Send(kAgeJoinChannelSuccess, std::move(record));
}

void CAGEngineEventHandler::onRejoinChannelSuccess(const char* channel, uid_t uid, int elapsed)
{
    auto record = std::make_unique<AgeJoinChannelSuccess>();
    record->channel = channel ? channel : "";
    record->uid = uid;
    record->elapsed = elapsed;
    _Send(kAgeRejoinChannelSuccess, std::move(record));
}

void CAGEngineEventHandler::onLeaveChannel(const RtcStats& stats)
{
    auto record = std::make_unique<AgeLeaveChannel>();
    record->stats = stats;
    _Send(kAgeLeaveChannel, std::move(record));
}

void CAGEngineEventHandler::onUserJoined(uid_t uid, int elapsed)
{
    auto record = std::make_unique<AgeUserJoined>();
    record->uid = uid;
    record->elapsed = elapsed;
    _Send(kAgeUserJoined, std::move(record));
}

void CAGEngineEventHandler::onUserOffline(uid_t uid, USER_OFFLINE_REASON_TYPE reason)
{
    auto record = std::make_unique<AgeUserOffline>();
    record->uid = uid;
    record->reason = reason;
    _Send(kAgeUserOffline, std::move(record));
}

void CAGEngineEventHandler::onConnectionLost() { _Send(kAgeConnectionLost, nullptr); }

void CAGEngineEventHandler::onAudioQuality(uid_t uid, int quality, unsigned short delay, unsigned short lost)
{
    auto record = std::make_unique<AgeAudioQuality>();
    record->uid = uid;
    record->quality = quality;
    record->delay = delay;
    record->lost = lost;
    _Send(kAgeAudioQuality, std::move(record));
}

void CAGEngineEventHandler::onNetworkQuality(uid_t uid, int txQuality, int rxQuality)
{
    auto record = std::make_unique<AgeNetworkQuality>();
    record->uid = uid;
    record->txQuality = txQuality;
    record->rxQuality = rxQuality;
    _Send(kAgeNetworkQuality, std::move(record));
}

void CAGEngineEventHandler::onAudioVolumeIndication(const AudioVolumeInfo* speakers, unsigned int speakerNumber,
                                                    int totalVolume)
{
    auto record = std::make_unique<AgeAudioVolumeIndication>();
    if (speakers && speakerNumber > 0)
        record->speakers.assign(speakers, speakers + speakerNumber);
    record->count = static_cast<unsigned>(record->speakers.size());
    record->totalVolume = totalVolume;
    _Send(kAgeAudioVolumeIndication, std::move(record));
}

void CAGEngineEventHandler::onFirstLocalVideoFrame(int width, int height, int elapsed)
{
    auto record = std::make_unique<AgeFirstLocalVideoFrame>();
    record->width = width;
    record->height = height;
    record->elapsed = elapsed;
    _Send(kAgeFirstLocalVideoFrame, std::move(record));
}

void CAGEngineEventHandler::onFirstRemoteVideoFrame(uid_t uid, int width, int height, int elapsed)
{
    auto record = std::make_unique<AgeFirstRemoteVideo>();
    record->uid = uid;
    record->width = width;
    record->height = height;
    record->elapsed = elapsed;
    _Send(kAgeFirstRemoteVideoFrame, std::move(record));
}

void CAGEngineEventHandler::onFirstRemoteVideoDecoded(uid_t uid, int width, int height, int elapsed)
{
    auto record = std::make_unique<AgeFirstRemoteVideo>();
    record->uid = uid;
    record->width = width;
    record->height = height;
    record->elapsed = elapsed;
    _Send(kAgeFirstRemoteVideoDecoded, std::move(record));
}

void CAGEngineEventHandler::onUserMuteAudio(uid_t uid, bool muted)
{
    auto record = std::make_unique<AgeUserMute>();
    record->uid = uid;
    record->muted = muted;
    _Send(kAgeUserMuteAudio, std::move(record));
}

void CAGEngineEventHandler::onUserMuteVideo(uid_t uid, bool muted)
{
    auto record = std::make_unique<AgeUserMute>();
    record->uid = uid;
    record->muted = muted;
    _Send(kAgeUserMuteVideo, std::move(record));
}

void CAGEngineEventHandler::onVideoDeviceStateChanged(const char* deviceId, int deviceType, int deviceState)
{
    auto record = std::make_unique<AgeVideoDeviceStateChanged>();
    record->deviceId = deviceId ? deviceId : "";
    record->deviceType = deviceType;
    record->deviceState = deviceState;
    _Send(kAgeVideoDeviceStateChanged, std::move(record));
}

void CAGEngineEventHandler::onLocalVideoStateChanged(LOCAL_VIDEO_STREAM_STATE state, LOCAL_VIDEO_STREAM_ERROR error)
{
    auto record = std::make_unique<AgeLocalVideoStateChanged>();
    record->state = state;
    record->error = error;
    _Send(kAgeLocalVideoStateChanged, std::move(record));
}

void CAGEngineEventHandler::onConnectionStateChanged(CONNECTION_STATE_TYPE state, CONNECTION_CHANGED_REASON_TYPE reason)
{
    auto record = std::make_unique<AgeConnectionStateChanged>();
    record->state = state;
    record->reason = reason;
    _Send(kAgeConnectionStateChanged, std::move(record));
}

void AgoraRtcMsgCallBack::SetMsgCallBack(std::weak_ptr<IRtcMsgCallBack> sink)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_sink = std::move(sink);
}

int AgoraRtcMsgCallBack::MapNetworkQuality(int txQuality, int rxQuality)
{
    const int raw = txQuality > 0 && rxQuality > 0 ? std::min(txQuality, rxQuality) : 0;
    switch (raw) {
    case 0:
    case 8:
        return 1;
    case 1:
        return 6;
    case 2:
        return 5;
    case 3:
        return 4;
    case 4:
        return 3;
    case 5:
        return 2;
    default:
        return 0;
    }
}

int AgoraRtcMsgCallBack::MapDeviceState(int state)
{
    switch (state) {
    case 1:
        return 1;
    case 2:
        return 2;
    case 4:
        return 3;
    case 8:
        return 4;
    default:
        return 0;
    }
}

void AgoraRtcMsgCallBack::_Send(int msgId, std::unique_ptr<RtcRecord> record)
{
    std::shared_ptr<IRtcMsgCallBack> sink;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        sink = m_sink.lock();
    }
    if (sink)
        sink->OnRtcMsg(msgId, std::move(record));
}

// State 4 (reconnecting) and 5 (failed) are a lost connection; 3 is connected.
// A failure before any join succeeded also ends the join: it is reported as a
// failed join too, after the lost connection, so the owner stops waiting.
void AgoraRtcMsgCallBack::_OnConnectionState(const AgeConnectionStateChanged& event)
{
    if (event.state == CONNECTION_STATE_RECONNECTING || event.state == CONNECTION_STATE_FAILED) {
        const int stateCode =
            event.reason == CONNECTION_CHANGED_INVALID_TOKEN || event.reason == CONNECTION_CHANGED_TOKEN_EXPIRED ? 2
                                                                                                                 : 1;
        auto lost = std::make_unique<RtcConnectionLost>();
        lost->kind = 2;
        lost->stateCode = stateCode;
        lost->retrying = event.state == CONNECTION_STATE_RECONNECTING;
        lost->reasonCode = event.reason;
        _Send(kRtcMsgConnectionLost, std::move(lost));
        bool joinFailed = false;
        std::string channel;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            joinFailed = event.state == CONNECTION_STATE_FAILED && !m_joined;
            channel = m_channel;
        }
        if (joinFailed) {
            auto failed = std::make_unique<RtcChannelJoinFailed>();
            failed->channelId = channel;
            failed->kind = 2;
            failed->stateCode = stateCode;
            failed->reasonCode = event.reason;
            _Send(kRtcMsgChannelJoinFailed, std::move(failed));
        }
    } else if (event.state == CONNECTION_STATE_CONNECTED) {
        _Send(kRtcMsgConnectionConnected, std::make_unique<RtcConnectionConnected>());
    }
}

void AgoraRtcMsgCallBack::OnRtcMsg(int id, std::unique_ptr<RtcRecord> record)
{
    RtcRecord* raw = record.get();  // `record` frees the engine record on return
    switch (id) {
    case kAgeJoinChannelSuccess:
    case kAgeRejoinChannelSuccess:
        if (auto* event = dynamic_cast<AgeJoinChannelSuccess*>(raw)) {
            {
                std::lock_guard<std::mutex> hold(m_lock);
                m_joined = true;
                m_channel = event->channel;
            }
            if (id == kAgeJoinChannelSuccess) {
                auto out = std::make_unique<RtcChannelJoined>();
                out->channelId = event->channel;
                _Send(kRtcMsgChannelJoined, std::move(out));
            } else {
                auto out = std::make_unique<RtcChannelReJoined>();
                out->channelId = event->channel;
                _Send(kRtcMsgChannelReJoined, std::move(out));
            }
        }
        break;
    case kAgeLeaveChannel: {
        std::lock_guard<std::mutex> hold(m_lock);
        m_joined = false;  // the next session starts anew
        break;
    }
    case kAgeUserJoined:
        if (auto* event = dynamic_cast<AgeUserJoined*>(raw)) {
            auto out = std::make_unique<RtcUserJoined>();
            out->uid = event->uid;
            _Send(kRtcMsgUserJoined, std::move(out));
        }
        break;
    case kAgeUserOffline:
        if (auto* event = dynamic_cast<AgeUserOffline*>(raw)) {
            auto out = std::make_unique<RtcUserOffline>();
            out->uid = event->uid;
            _Send(kRtcMsgUserOffline, std::move(out));
        }
        break;
    case kAgeAudioVolumeIndication:
        if (auto* event = dynamic_cast<AgeAudioVolumeIndication*>(raw)) {
            auto out = std::make_unique<RtcUserAudioVolume>();
            for (const AudioVolumeInfo& speaker : event->speakers) {
                RtcAudioVolumeInfo item;
                item.uid = speaker.uid;
                item.volume = static_cast<int>(speaker.volume);
                item.level = item.volume / 42;
                out->items.push_back(item);
            }
            out->totalVolume = event->totalVolume;
            _Send(kRtcMsgUserAudioVolume, std::move(out));
        }
        break;
    case kAgeNetworkQuality:
        if (auto* event = dynamic_cast<AgeNetworkQuality*>(raw)) {
            auto out = std::make_unique<RtcUserNetworkQuality>();
            RtcNetworkQualityInfo item;
            item.uid = event->uid;
            item.txQuality = event->txQuality;
            item.rxQuality = event->rxQuality;
            item.quality = MapNetworkQuality(event->txQuality, event->rxQuality);
            out->items.push_back(item);
            _Send(kRtcMsgUserNetworkQuality, std::move(out));
        }
        break;
    case kAgeUserMuteAudio:
    case kAgeUserMuteVideo:
        if (auto* event = dynamic_cast<AgeUserMute*>(raw)) {
            if (id == kAgeUserMuteAudio) {
                auto out = std::make_unique<RtcUserMuteAudio>();
                out->uid = event->uid;
                out->muted = event->muted;
                _Send(kRtcMsgUserMuteAudio, std::move(out));
            } else {
                auto out = std::make_unique<RtcUserMuteVideo>();
                out->uid = event->uid;
                out->muted = event->muted;
                _Send(kRtcMsgUserMuteVideo, std::move(out));
            }
        }
        break;
    case kAgeFirstLocalVideoFrame:
        if (auto* event = dynamic_cast<AgeFirstLocalVideoFrame*>(raw)) {
            auto out = std::make_unique<RtcFirstLocalVideoFrame>();
            out->width = event->width;
            out->height = event->height;
            out->elapsedMs = event->elapsed;
            _Send(kRtcMsgFirstLocalVideoFrame, std::move(out));
        }
        break;
    case kAgeFirstRemoteVideoDecoded:
        if (auto* event = dynamic_cast<AgeFirstRemoteVideo*>(raw)) {
            auto out = std::make_unique<RtcFirstRemoteVideoFrame>();
            out->uid = event->uid;
            out->width = event->width;
            out->height = event->height;
            out->elapsedMs = event->elapsed;
            _Send(kRtcMsgFirstRemoteVideoFrame, std::move(out));
        }
        break;
    case kAgeVideoDeviceStateChanged:
        if (auto* event = dynamic_cast<AgeVideoDeviceStateChanged*>(raw)) {
            auto out = std::make_unique<RtcVideoDeviceStateChanged>();
            out->deviceId = event->deviceId;
            out->deviceType = event->deviceType >= 0 && event->deviceType <= 4 ? event->deviceType : -1;
            out->deviceState = MapDeviceState(event->deviceState);
            _Send(kRtcMsgVideoDeviceStateChanged, std::move(out));
        }
        break;
    case kAgeLocalVideoStateChanged:
        if (auto* event = dynamic_cast<AgeLocalVideoStateChanged*>(raw)) {
            auto out = std::make_unique<RtcLocalVideoStateChanged>();
            out->state = event->state;
            out->error = event->error;
            _Send(kRtcMsgLocalVideoStateChanged, std::move(out));
        }
        break;
    case kAgeConnectionStateChanged:
        if (auto* event = dynamic_cast<AgeConnectionStateChanged*>(raw))
            _OnConnectionState(*event);
        break;
    case kAgeError:
        if (auto* event = dynamic_cast<AgeError*>(raw))
            GLog::InfoLogFmt("AgoraRtcMsgCallBack::OnRtcMsg: engine error, code=%d, text=%s", event->code,
                             event->text.c_str());
        break;
    default:
        break;  // recorded, not converted
    }
}
