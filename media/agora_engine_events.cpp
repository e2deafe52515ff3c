/*
 * Turns the engine's callbacks into the program's own messages. Apart from onWarning, each
 * callback of CAGEngineEventHandler builds a record, or a null one when it has no arguments, and
 * gives it with an id to _Send, which forwards it to the current sink. In an AgoraRtcMsgCallBack,
 * OnRtcMsg first updates the session through _Track, then looks the id up in kRtcConversions; the
 * converter found there appends zero, one or two records, which are sent on in that order. In both
 * classes a mutex guards the sink and is released before the sink is called.
 */
#include "media/agora_engine_events.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "common/guarded.h"
#include "platform/glog/glog.h"

using namespace agora::rtc;

// The function-local static is built on the first call, once even if several threads arrive
// together, and its address stays the same until the process exits.
CAGEngineEventHandler& CAGEngineEventHandler::GetInstance()
{
    static CAGEngineEventHandler handler;
    return handler;
}

// There is one sink at a time, so a new one replaces the last, and an empty pointer detaches it.
// The lock is needed because _Send reads m_sink while callbacks arrive.
void CAGEngineEventHandler::SetMsgCallBack(std::weak_ptr<IRtcMsgCallBack> sink)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_sink = std::move(sink);
}

void CAGEngineEventHandler::_Send(int id, std::unique_ptr<RtcRecord> record)
{
    // The strong reference keeps the sink alive for the whole call, even if its owner drops it
    // meanwhile. It is taken under the lock but used after it, so a sink that calls SetMsgCallBack
    // from OnRtcMsg does not deadlock.
    std::shared_ptr<IRtcMsgCallBack> sink;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        sink = m_sink.lock();
    }
    if (!sink)
        return;  // nobody listens: the record goes with this frame
    // The lambda captures locals by reference and moves the record out, so it has to run before
    // this function returns, and only once.
    RunGuarded("CAGEngineEventHandler::_Send", [&] { sink->OnRtcMsg(id, std::move(record)); });
}

void CAGEngineEventHandler::onWarning(int warn, const char* msg)
{
    // A null text becomes an empty one, because a null pointer for %s is undefined.
    GLog::InfoLogFmt("CAGEngineEventHandler::onWarning: engine warning, code=%d, text=%s", warn, msg ? msg : "");
}

void CAGEngineEventHandler::onError(int err, const char* msg)
{
    auto record = std::make_unique<AgeError>();
    record->code = err;
    // Keeps a null message apart from an empty one, since both end up as an empty text.
    record->hasText = msg != nullptr;
    record->text = msg ? msg : "";
    _Send(kAgeError, std::move(record));
}

void CAGEngineEventHandler::onJoinChannelSuccess(const char* channel, uid_t uid, int elapsed)
{
    auto record = std::make_unique<AgeJoinChannelSuccess>();
    // A std::string must not be built from a null pointer, hence the empty default; the copy also
    // makes the record independent of the engine's buffer.
    record->channel = channel ? channel : "";
    record->uid = uid;
    record->elapsed = elapsed;
    _Send(kAgeJoinChannelSuccess, std::move(record));
}

// Uses the same record type as the first join, so only the id tells the two apart further on.
void CAGEngineEventHandler::onRejoinChannelSuccess(const char* channel, uid_t uid, int elapsed)
{
    auto record = std::make_unique<AgeJoinChannelSuccess>();
    record->channel = channel ? channel : "";
    record->uid = uid;
    record->elapsed = elapsed;
    _Send(kAgeRejoinChannelSuccess, std::move(record));
}

// The id has no row in kRtcConversions, so no program message comes of it; its effect in the
// converter is that _Track clears the joined flag.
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

// The reason stays in the engine record; the UserOffline converter passes on the uid alone.
void CAGEngineEventHandler::onUserOffline(uid_t uid, USER_OFFLINE_REASON_TYPE reason)
{
    auto record = std::make_unique<AgeUserOffline>();
    record->uid = uid;
    record->reason = reason;
    _Send(kAgeUserOffline, std::move(record));
}

// Sends a null record, which receivers have to allow for. AgoraRtcMsgCallBack drops it and reports
// a lost connection from onConnectionStateChanged instead, so the loss is not reported twice.
void CAGEngineEventHandler::onConnectionLost() { _Send(kAgeConnectionLost, nullptr); }

// Recorded for the sink, but without a row in kRtcConversions, so AgoraRtcMsgCallBack passes
// nothing on.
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
    // The array belongs to the engine, so its elements are copied. A null array or a zero number
    // leaves the list empty, and the total volume is still sent.
    if (speakers && speakerNumber > 0)
        record->speakers.assign(speakers, speakers + speakerNumber);
    // Counted from the copied list, not from speakerNumber: a null array with speakerNumber 3
    // gives 0, so count and list agree.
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

// Shares its record type with onFirstRemoteVideoDecoded, but this id has no row in
// kRtcConversions. The program's first remote frame message comes from the decoded event, so it
// appears once and not twice.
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

// Audio and video mutes share one record type; the id decides whether UserMuteAudio or
// UserMuteVideo converts it.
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

namespace {

// What one engine record turns into: the program's records with their ids, in
// the order they are passed on.
using RtcOut = std::vector<std::pair<int, std::unique_ptr<RtcRecord>>>;

// Appends a new record of type Out and returns it for filling in. The cast is valid because the
// element was made as Out on the line before. The reference points to the heap object, not into
// the vector, so it survives a later Emit that makes the vector grow, as in ConnectionState.
template <class Out>
Out& Emit(RtcOut& out, int msgId)
{
    out.emplace_back(msgId, std::make_unique<Out>());
    return static_cast<Out&>(*out.back().second);
}

void ChannelJoined(const AgeJoinChannelSuccess& in, const RtcSessionState&, RtcOut& out)
{
    Emit<RtcChannelJoined>(out, kRtcMsgChannelJoined).channelId = in.channel;
}

void ChannelReJoined(const AgeJoinChannelSuccess& in, const RtcSessionState&, RtcOut& out)
{
    Emit<RtcChannelReJoined>(out, kRtcMsgChannelReJoined).channelId = in.channel;
}

void UserJoined(const AgeUserJoined& in, const RtcSessionState&, RtcOut& out)
{
    Emit<RtcUserJoined>(out, kRtcMsgUserJoined).uid = in.uid;
}

void UserOffline(const AgeUserOffline& in, const RtcSessionState&, RtcOut& out)
{
    Emit<RtcUserOffline>(out, kRtcMsgUserOffline).uid = in.uid;
}

void AudioVolume(const AgeAudioVolumeIndication& in, const RtcSessionState&, RtcOut& out)
{
    auto& volume = Emit<RtcUserAudioVolume>(out, kRtcMsgUserAudioVolume);
    for (const AudioVolumeInfo& speaker : in.speakers) {
        RtcAudioVolumeInfo item;
        item.uid = speaker.uid;
        item.volume = static_cast<int>(speaker.volume);
        // Integer division makes coarse steps: volume 41 gives level 0, 42 gives 1, 100 gives 2
        // and 255 gives 6.
        item.level = item.volume / 42;
        volume.items.push_back(item);
    }
    volume.totalVolume = in.totalVolume;
}

// Each engine event concerns one user, so the list in the message holds a single item, with the
// raw values beside the mapped one.
void NetworkQuality(const AgeNetworkQuality& in, const RtcSessionState&, RtcOut& out)
{
    RtcNetworkQualityInfo item;
    item.uid = in.uid;
    item.txQuality = in.txQuality;
    item.rxQuality = in.rxQuality;
    item.quality = AgoraRtcMsgCallBack::MapNetworkQuality(in.txQuality, in.rxQuality);
    Emit<RtcUserNetworkQuality>(out, kRtcMsgUserNetworkQuality).items.push_back(item);
}

void UserMuteAudio(const AgeUserMute& in, const RtcSessionState&, RtcOut& out)
{
    auto& mute = Emit<RtcUserMuteAudio>(out, kRtcMsgUserMuteAudio);
    mute.uid = in.uid;
    mute.muted = in.muted;
}

void UserMuteVideo(const AgeUserMute& in, const RtcSessionState&, RtcOut& out)
{
    auto& mute = Emit<RtcUserMuteVideo>(out, kRtcMsgUserMuteVideo);
    mute.uid = in.uid;
    mute.muted = in.muted;
}

void FirstLocalVideoFrame(const AgeFirstLocalVideoFrame& in, const RtcSessionState&, RtcOut& out)
{
    auto& frame = Emit<RtcFirstLocalVideoFrame>(out, kRtcMsgFirstLocalVideoFrame);
    frame.width = in.width;
    frame.height = in.height;
    frame.elapsedMs = in.elapsed;
}

void FirstRemoteVideoFrame(const AgeFirstRemoteVideo& in, const RtcSessionState&, RtcOut& out)
{
    auto& frame = Emit<RtcFirstRemoteVideoFrame>(out, kRtcMsgFirstRemoteVideoFrame);
    frame.uid = in.uid;
    frame.width = in.width;
    frame.height = in.height;
    frame.elapsedMs = in.elapsed;
}

void VideoDeviceState(const AgeVideoDeviceStateChanged& in, const RtcSessionState&, RtcOut& out)
{
    auto& device = Emit<RtcVideoDeviceStateChanged>(out, kRtcMsgVideoDeviceStateChanged);
    device.deviceId = in.deviceId;
    // Types 0 to 4 pass unchanged and anything else becomes -1, so a type of 5 arrives as -1.
    device.deviceType = in.deviceType >= 0 && in.deviceType <= 4 ? in.deviceType : -1;
    device.deviceState = AgoraRtcMsgCallBack::MapDeviceState(in.deviceState);
}

void LocalVideoState(const AgeLocalVideoStateChanged& in, const RtcSessionState&, RtcOut& out)
{
    auto& local = Emit<RtcLocalVideoStateChanged>(out, kRtcMsgLocalVideoStateChanged);
    local.state = in.state;
    local.error = in.error;
}

// State 4 (reconnecting) and 5 (failed) are a lost connection; 3 is connected.
// A failure before any join succeeded also ends the join: it is reported as a
// failed join too, after the lost connection, so the owner stops waiting.
void ConnectionState(const AgeConnectionStateChanged& in, const RtcSessionState& session, RtcOut& out)
{
    if (in.state == CONNECTION_STATE_CONNECTED) {
        Emit<RtcConnectionConnected>(out, kRtcMsgConnectionConnected);
        return;
    }
    // The remaining states leave the list empty, so nothing is sent for them.
    if (in.state != CONNECTION_STATE_RECONNECTING && in.state != CONNECTION_STATE_FAILED)
        return;
    // The two token reasons give 2 and every other reason gives 1; both messages below carry the
    // same code.
    const int stateCode =
        in.reason == CONNECTION_CHANGED_INVALID_TOKEN || in.reason == CONNECTION_CHANGED_TOKEN_EXPIRED ? 2 : 1;
    auto& lost = Emit<RtcConnectionLost>(out, kRtcMsgConnectionLost);
    lost.kind = 2;
    lost.stateCode = stateCode;
    lost.retrying = in.state == CONNECTION_STATE_RECONNECTING;
    lost.reasonCode = in.reason;
    // A failure with an invalid token before a join yields two records, lost (stateCode 2,
    // retrying false) and then join failed (stateCode 2). Reconnecting, or a failure after a
    // successful join, yields only the first. A leave clears the joined flag, so a failure after
    // it counts as before a join.
    if (in.state == CONNECTION_STATE_FAILED && !session.joined) {
        auto& failed = Emit<RtcChannelJoinFailed>(out, kRtcMsgChannelJoinFailed);
        failed.channelId = session.channel;
        failed.kind = 2;
        failed.stateCode = stateCode;
        failed.reasonCode = in.reason;
    }
}

// Only logs; the list stays empty, so an engine error sends no message to the program.
void EngineError(const AgeError& in, const RtcSessionState&, RtcOut&)
{
    GLog::InfoLogFmt("AgoraRtcMsgCallBack::OnRtcMsg: engine error, code=%d, text=%s", in.code, in.text.c_str());
}

using RtcConvert = void (*)(const RtcRecord& in, const RtcSessionState& session, RtcOut& out);

// A converter of one record type, called only with a record of that type.
template <class In, void (*Convert)(const In&, const RtcSessionState&, RtcOut&)>
void Typed(const RtcRecord& in, const RtcSessionState& session, RtcOut& out)
{
    // A record of another type makes the cast null and converts to nothing, instead of being read
    // as the wrong type.
    if (const auto* event = dynamic_cast<const In*>(&in))
        Convert(*event, session, out);
}

// Ties an engine event id to its converter. The record type named in Typed must be the one
// CAGEngineEventHandler creates for that id, otherwise the cast in Typed fails and the event
// silently yields nothing.
struct RtcConversion {
    int engineId;
    RtcConvert convert;
};

// The engine events passed on; the others are recorded, not converted.
const RtcConversion kRtcConversions[] = {
    {kAgeJoinChannelSuccess, Typed<AgeJoinChannelSuccess, ChannelJoined>},
    {kAgeRejoinChannelSuccess, Typed<AgeJoinChannelSuccess, ChannelReJoined>},
    {kAgeUserJoined, Typed<AgeUserJoined, UserJoined>},
    {kAgeUserOffline, Typed<AgeUserOffline, UserOffline>},
    {kAgeAudioVolumeIndication, Typed<AgeAudioVolumeIndication, AudioVolume>},
    {kAgeNetworkQuality, Typed<AgeNetworkQuality, NetworkQuality>},
    {kAgeUserMuteAudio, Typed<AgeUserMute, UserMuteAudio>},
    {kAgeUserMuteVideo, Typed<AgeUserMute, UserMuteVideo>},
    {kAgeFirstLocalVideoFrame, Typed<AgeFirstLocalVideoFrame, FirstLocalVideoFrame>},
    {kAgeFirstRemoteVideoDecoded, Typed<AgeFirstRemoteVideo, FirstRemoteVideoFrame>},
    {kAgeVideoDeviceStateChanged, Typed<AgeVideoDeviceStateChanged, VideoDeviceState>},
    {kAgeLocalVideoStateChanged, Typed<AgeLocalVideoStateChanged, LocalVideoState>},
    {kAgeConnectionStateChanged, Typed<AgeConnectionStateChanged, ConnectionState>},
    {kAgeError, Typed<AgeError, EngineError>},
};

}  // namespace

void AgoraRtcMsgCallBack::SetMsgCallBack(std::weak_ptr<IRtcMsgCallBack> sink)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_sink = std::move(sink);
}

int AgoraRtcMsgCallBack::MapNetworkQuality(int txQuality, int rxQuality)
{
    // The smaller raw value decides, and both must be positive, otherwise the result is unknown.
    // For example, 2 and 4 give raw 2 and quality 5, while 0 and 3 give raw 0 and quality 1. Raw 1
    // to 5 run backwards to 6 to 2; 6, 7 and values above 8 fall to 0.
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

// The known inputs are single bits, 1, 2, 4 and 8, numbered 1 to 4. Anything else gives 0,
// including a combination such as 3.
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

// Same locking pattern as in CAGEngineEventHandler. Without a live sink the record is destroyed
// when this function returns.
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

// Returns a copy, so the conversion can work without the lock and sees the session as it stood
// right after this record.
RtcSessionState AgoraRtcMsgCallBack::_Track(int id, const RtcRecord* record)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (id == kAgeLeaveChannel) {
        // Only the flag is reset; the channel name stays until the next successful join overwrites
        // it.
        m_session.joined = false;  // the next session starts anew
    } else if (id == kAgeJoinChannelSuccess || id == kAgeRejoinChannelSuccess) {
        // A null record also gives null here, and the session is then left unchanged.
        if (const auto* event = dynamic_cast<const AgeJoinChannelSuccess*>(record)) {
            m_session.joined = true;
            m_session.channel = event->channel;
        }
    }
    return m_session;
}

void AgoraRtcMsgCallBack::OnRtcMsg(int id, std::unique_ptr<RtcRecord> record)
{
    // `record` frees the engine record on return.
    const RtcSessionState session = _Track(id, record.get());
    const auto row = std::find_if(std::begin(kRtcConversions), std::end(kRtcConversions),
                                  [id](const RtcConversion& conversion) { return conversion.engineId == id; });
    // Checked only after _Track has run, because a leave has no row yet must still reset the
    // session. The null test guards the dereference below.
    if (row == std::end(kRtcConversions) || !record)
        return;
    RtcOut out;
    row->convert(*record, session, out);
    // Sending in list order keeps a lost connection ahead of the join failure it caused.
    for (auto& converted : out)
        _Send(converted.first, std::move(converted.second));
}
