// The parameter texts (each key with the type its value must have), the
// playout file and the recording.
#include "platform/rtcsdk/rtc_core.h"

#include <algorithm>
#include <cstring>

#include "common/scoped_handle.h"
#include "common/utf8.h"
#include "platform/glog/glog.h"

namespace rtcimpl {

namespace {

// WaveHeader and StopRecordingLocked both work from this rate: at two bytes a sample, a second of
// recording is 32000 bytes.
const int kRecordRate = 16000;  // recordings: mono, 16 bit
// An hour at that rate is 115,200,000 bytes, so the length StopRecordingLocked computes fits the
// header's 32-bit size fields.
const ULONGLONG kRecordMaxMs = 3600 * 1000ull;
const DWORD kWaveHeaderBytes = 44;

// The path goes through UTF-16 so that names outside the ANSI code page open too. Sharing read and
// write lets others hold the file open meanwhile. The caller owns the handle, and both readers and
// writers here wrap it in a CScopedHandle.
HANDLE OpenUtf8(const std::string& path, DWORD access, DWORD disposition)
{
    const std::wstring wide = Utf8ToWide(path.c_str());
    return CreateFileW(wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

unsigned ReadLe32(const unsigned char* bytes)
{
    // The top byte is widened to unsigned first, since shifting it as an int could run into the
    // sign bit. The bytes 00 7D 00 00 give 0x7D00, which is 32000.
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<unsigned>(bytes[3]) << 24);
}

void WriteLe32(unsigned char* bytes, unsigned value)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

// The playing time of a RIFF/WAVE file in ms, or -1 when it is none.
long long WaveLengthMs(const std::string& path)
{
    // Walks the chunks until "data", taking the byte rate from "fmt " on the way. 64000 bytes of
    // data at 32000 bytes a second give 2000 ms. The samples themselves are not read.
    CScopedHandle file(OpenUtf8(path, GENERIC_READ, OPEN_EXISTING));
    if (!file)
        return -1;
    unsigned char riff[12] = {};
    DWORD got = 0;
    // ReadFile succeeds with fewer bytes at the end of a file, so the count is checked as well as
    // the result, here and for every later read.
    if (!ReadFile(file.Get(), riff, sizeof(riff), &got, nullptr) || got != sizeof(riff) ||
        memcmp(riff, "RIFF", 4) != 0 || memcmp(riff + 8, "WAVE", 4) != 0)
        return -1;
    unsigned byteRate = 0;
    // The bound keeps a file of endless tiny chunks from holding up the caller, which has the
    // engine's lock.
    for (int chunk = 0; chunk < 64; ++chunk) {
        unsigned char head[8] = {};
        if (!ReadFile(file.Get(), head, sizeof(head), &got, nullptr) || got != sizeof(head))
            return -1;
        const unsigned size = ReadLe32(head + 4);
        // A "data" chunk that comes before any "fmt " leaves the byte rate at 0; the file then
        // counts as having no length, and the division by zero is avoided.
        if (memcmp(head, "data", 4) == 0)
            return byteRate ? static_cast<long long>(size) * 1000 / byteRate : -1;
        // Chunks are padded to an even length and the size field leaves the pad byte out: a size
        // of 7 means 8 bytes to step over.
        DWORD skip = size + (size & 1);
        if (memcmp(head, "fmt ", 4) == 0 && size >= 16) {
            unsigned char format[16] = {};
            if (!ReadFile(file.Get(), format, sizeof(format), &got, nullptr) || got != sizeof(format))
                return -1;
            byteRate = ReadLe32(format + 8);
            // The 16 bytes just read already moved the file position, so only the rest of the
            // chunk is skipped. The size check above keeps this from going below zero.
            skip -= sizeof(format);
        }
        if (SetFilePointer(file.Get(), static_cast<LONG>(skip), nullptr, FILE_CURRENT) == INVALID_SET_FILE_POINTER)
            return -1;
    }
    return -1;
}

// The 44-byte header of a mono 16-bit PCM WAVE file with `dataBytes` of samples.
void WaveHeader(unsigned char out[kWaveHeaderBytes], unsigned dataBytes)
{
    memset(out, 0, kWaveHeaderBytes);
    memcpy(out, "RIFF", 4);
    // The RIFF size counts everything after its own field: the 44 header bytes less the first 8,
    // plus the samples.
    WriteLe32(out + 4, 36 + dataBytes);
    memcpy(out + 8, "WAVEfmt ", 8);
    // The length of the "fmt " body for plain PCM; the fields below fill exactly these 16 bytes,
    // and "data" follows at offset 36.
    WriteLe32(out + 16, 16);
    out[20] = 1;  // PCM
    out[22] = 1;  // mono
    WriteLe32(out + 24, kRecordRate);
    // Bytes per second, the field WaveLengthMs divides by. The single-byte writes around it rely
    // on the memset for their high bytes.
    WriteLe32(out + 28, kRecordRate * 2);
    out[32] = 2;
    out[34] = 16;
    memcpy(out + 36, "data", 4);
    WriteLe32(out + 40, dataBytes);
}

// A short write counts as a failure, so a header cut off by a full disk is not taken for a good
// one.
bool WriteAll(HANDLE file, const void* data, DWORD size)
{
    DWORD written = 0;
    return WriteFile(file, data, size, &written, nullptr) && written == size;
}

// {"uid":U32,...}: the uid, when it is a whole number that fits 32 bits.
bool ReadUid(const cJSON* v, uid_t& uidOut)
{
    const cJSON* uid = cJSON_GetObjectItemCaseSensitive(v, "uid");
    if (!cJSON_IsNumber(uid) || uid->valuedouble < 0 || uid->valuedouble > 4294967295.0)
        return false;
    uidOut = static_cast<uid_t>(uid->valuedouble);
    return true;
}

// The target changes only when the value is a JSON true or false. A number such as 1 is refused,
// and so is a missing value, because the cJSON type checks are false for null.
int Flag(const cJSON* v, bool& target)
{
    if (!cJSON_IsBool(v))
        return ERR_INVALID_ARGUMENT;
    target = cJSON_IsTrue(v);
    return ERR_OK;
}

// A whole number from `low` to `high`.
int Ranged(const cJSON* v, int& target, int low, int high)
{
    // cJSON keeps each number both as a double and as an int cut to the int range. Comparing the
    // two refuses fractions (1.5 against 1) and numbers too large for an int.
    if (!cJSON_IsNumber(v) || v->valuedouble != static_cast<double>(v->valueint) || v->valueint < low ||
        v->valueint > high)
        return ERR_INVALID_ARGUMENT;
    target = v->valueint;
    return ERR_OK;
}

// {"uid":U32,...} with one more small number in a range.
bool UidAnd(const cJSON* v, const char* name, int low, int high, uid_t& uidOut, int& valueOut)
{
    const cJSON* uid = cJSON_GetObjectItemCaseSensitive(v, "uid");
    const cJSON* value = cJSON_GetObjectItemCaseSensitive(v, name);
    // The uid's range is tested before the cast, because converting a double outside the range of
    // uid_t is undefined. The cast back then refuses fractions: 7.5 becomes 7 and no longer
    // matches. Neither output is touched unless both values pass.
    if (!cJSON_IsNumber(uid) || !cJSON_IsNumber(value) || uid->valuedouble < 0 || uid->valuedouble > 4294967295.0 ||
        uid->valuedouble != static_cast<double>(static_cast<uid_t>(uid->valuedouble)) ||
        value->valuedouble != static_cast<double>(value->valueint) || value->valueint < low || value->valueint > high)
        return false;
    uidOut = static_cast<uid_t>(uid->valuedouble);
    valueOut = value->valueint;
    return true;
}

// For keys that are accepted but have no effect here: the value must still be a bool, and is then
// dropped.
int Ignored(CRtcCore&, const std::string&, const cJSON* v)
{
    bool ignored = false;
    return Flag(v, ignored);
}

}  // namespace

// Parameter texts: every key the wrappers send, each with the type it must have.
const std::map<std::string, CRtcCore::KeyApply>& CRtcCore::_Keys()
{
    typedef const std::string& Key;
    typedef const cJSON* Value;
    // Built once, on the first call, and shared by every engine; that is why each entry is handed
    // its engine instead of capturing one. Entries run with the lock held and change the engine
    // only after their value has passed its checks.
    static const std::map<std::string, KeyApply> keys = {
        {"rtc.video.web_h264_interop_enable", Ignored},
        {"che.video.web_h264_interop_enable", Ignored},
        {"che.video.local.render", Ignored},
        {"che.audio.loopback.recording", Ignored},
        {"rtc.dual_stream_mode", [](CRtcCore& c, Key, Value v) { return Flag(v, c.dualStream); }},
        {"rtc.video.capture", [](CRtcCore& c, Key, Value v) { return Flag(v, c.localCapture); }},
        {"che.video.local.capture", [](CRtcCore& c, Key, Value v) { return Flag(v, c.localCapture); }},
        {"che.video.local.send",
         [](CRtcCore& c, Key, Value v) {
             // The key says whether to send and the member says whether to mute, so the value is
             // inverted. It writes the same member as "rtc.video.mute_me"; whichever key comes
             // last wins.
             bool send = true;
             const int r = Flag(v, send);
             if (r == ERR_OK)
                 c.muteVideo = !send;
             return r;
         }},
        {"rtc.audio.mute_me", [](CRtcCore& c, Key, Value v) { return Flag(v, c.muteAudio); }},
        {"che.audio.mute_me", [](CRtcCore& c, Key, Value v) { return Flag(v, c.muteAudio); }},
        {"rtc.video.mute_me", [](CRtcCore& c, Key, Value v) { return Flag(v, c.muteVideo); }},
        {"rtc.audio.mute_peers", [](CRtcCore& c, Key, Value v) { return Flag(v, c.muteAllRemoteAudio); }},
        {"rtc.video.mute_peers", [](CRtcCore& c, Key, Value v) { return Flag(v, c.muteAllRemoteVideo); }},
        {"rtc.video.mute_peer", [](CRtcCore& c, Key, Value v) { return c._MutePeer(c.mutedVideoPeers, v); }},
        {"rtc.audio.mute_peer", [](CRtcCore& c, Key, Value v) { return c._MutePeer(c.mutedAudioPeers, v); }},
        {"che.video.enableLowBitRateStream",
         [](CRtcCore&, Key, Value v) {
             // Either form is accepted and nothing is stored.
             return static_cast<int>(cJSON_IsNumber(v) || cJSON_IsBool(v) ? ERR_OK : ERR_INVALID_ARGUMENT);
         }},
        {"che.audio.loopback.deviceName",
         [](CRtcCore&, Key, Value v) { return static_cast<int>(cJSON_IsString(v) ? ERR_OK : ERR_INVALID_ARGUMENT); }},
        {"rtc.log_file",
         [](CRtcCore& c, Key, Value v) {
             if (!cJSON_IsString(v))
                 return static_cast<int>(ERR_INVALID_ARGUMENT);
             c.logFile = v->valuestring;
             return static_cast<int>(ERR_OK);
         }},
        {"che.audio.volume_indication",
         [](CRtcCore& c, Key, Value v) {
             const cJSON* interval = cJSON_GetObjectItemCaseSensitive(v, "interval");
             const cJSON* smooth = cJSON_GetObjectItemCaseSensitive(v, "smooth");
             // "smooth" must be present and a number, though only the interval is kept. An
             // interval of 0 is accepted.
             if (!cJSON_IsNumber(interval) || !cJSON_IsNumber(smooth) || interval->valueint < 0)
                 return static_cast<int>(ERR_INVALID_ARGUMENT);
             c.volumeIntervalMs = interval->valueint;
             return static_cast<int>(ERR_OK);
         }},
        {"che.audio.start_file_as_playout", [](CRtcCore& c, Key, Value v) { return c._StartPlayoutFile(v); }},
        {"che.audio.pause_file_as_playout", [](CRtcCore& c, Key, Value v) { return c._PausePlayoutFile(false, v); }},
        {"che.audio.stop_file_as_playout", [](CRtcCore& c, Key, Value v) { return c._PausePlayoutFile(true, v); }},
        {"che.audio.playout.signal.volume",
         [](CRtcCore& c, Key, Value v) { return Ranged(v, c.playoutSignalVolume, 0, 400); }},
        {"che.audio.record.signal.volume",
         [](CRtcCore& c, Key, Value v) { return Ranged(v, c.recordSignalVolume, 0, 400); }},
        {"che.audio.set_file_as_playout_volume",
         [](CRtcCore& c, Key, Value v) { return Ranged(v, c.filePlayoutVolume, 0, 400); }},
        {"che.audio.set_file_as_playout_publish_volume",
         [](CRtcCore& c, Key, Value v) { return Ranged(v, c.filePublishVolume, 0, 400); }},
        {"che.video.renderer.type", [](CRtcCore& c, Key, Value v) { return Ranged(v, c.rendererType, 0, 3); }},
        {"che.video.h264_profile",
         [](CRtcCore& c, Key, Value v) {
             int profileValue = 0;
             // The range check alone would let through values in between, such as 80, so the three
             // accepted profiles are named as well.
             if (Ranged(v, profileValue, 66, 100) != ERR_OK ||
                 (profileValue != 66 && profileValue != 77 && profileValue != 100))
                 return static_cast<int>(ERR_INVALID_ARGUMENT);
             c.h264Profile = profileValue;
             return static_cast<int>(ERR_OK);
         }},
        {"rtc.log_filter",
         [](CRtcCore& c, Key, Value v) {
             int filter = 0;
             // The mask refuses numbers that lie in the range but carry other bits: 0x0010 is
             // below 0x080F, yet its bit is not in the mask.
             if (Ranged(v, filter, 0, 0x080F) != ERR_OK || (filter & ~0x080F) != 0)
                 return static_cast<int>(ERR_INVALID_ARGUMENT);
             c.logFilter = filter;
             return static_cast<int>(ERR_OK);
         }},
        {"che.video.render_mode", [](CRtcCore& c, Key, Value v) { return c._SetRenderMode(v); }},
        {"rtc.video.set_remote_video_stream", [](CRtcCore& c, Key, Value v) { return c._SetRemoteStream(v); }},
        {"che.video.setstream", [](CRtcCore& c, Key, Value v) { return c._SetRemoteStream(v); }},
        {"che.audio.codec.hq",
         [](CRtcCore& c, Key, Value v) {
             const cJSON* fullband = cJSON_GetObjectItemCaseSensitive(v, "fullband");
             const cJSON* stereo = cJSON_GetObjectItemCaseSensitive(v, "stereo");
             const cJSON* fullBitrate = cJSON_GetObjectItemCaseSensitive(v, "fullBitrate");
             // All three must be there and be bools before any is stored, so a bad object cannot
             // leave the settings half changed.
             if (!cJSON_IsBool(fullband) || !cJSON_IsBool(stereo) || !cJSON_IsBool(fullBitrate))
                 return static_cast<int>(ERR_INVALID_ARGUMENT);
             c.hqFullband = cJSON_IsTrue(fullband);
             c.hqStereo = cJSON_IsTrue(stereo);
             c.hqFullBitrate = cJSON_IsTrue(fullBitrate);
             return static_cast<int>(ERR_OK);
         }},
        {"che.audio.start_recording", [](CRtcCore& c, Key, Value v) { return c._StartRecording(v); }},
        {"che.audio.stop_recording",
         [](CRtcCore& c, Key, Value v) {
             // Only true stops a recording. False is an invalid argument, while true with no
             // recording running is ERR_NOT_READY.
             if (!cJSON_IsTrue(v))
                 return static_cast<int>(ERR_INVALID_ARGUMENT);
             return c.recording ? c.StopRecordingLocked() : static_cast<int>(ERR_NOT_READY);
         }},
        {"rtc.video.set_remote_default_video_stream_type",
         [](CRtcCore& c, Key, Value v) {
             if (!cJSON_IsNumber(v) || (v->valueint != 0 && v->valueint != 1))
                 return static_cast<int>(ERR_INVALID_ARGUMENT);
             c.defaultStreamType = v->valueint;
             return static_cast<int>(ERR_OK);
         }},
        {"che.video.lowBitRateStreamParameter",
         [](CRtcCore& c, Key, Value v) {
             const cJSON* w = cJSON_GetObjectItemCaseSensitive(v, "width");
             const cJSON* h = cJSON_GetObjectItemCaseSensitive(v, "height");
             if (!cJSON_IsNumber(w) || !cJSON_IsNumber(h) || w->valueint <= 0 || h->valueint <= 0)
                 return static_cast<int>(ERR_INVALID_ARGUMENT);
             c.lowWidth = w->valueint;
             c.lowHeight = h->valueint;
             return static_cast<int>(ERR_OK);
         }},
    };
    return keys;
}

// Every setter ends up here, whether its value came from JSON text, an int or a string. The caller
// holds the lock and keeps ownership of the value.
int CRtcCore::_ApplyKey(const std::string& key, const cJSON* v)
{
    const auto& keys = _Keys();
    const auto found = keys.find(key);
    if (found == keys.end()) {
        GLog::ErrorLogFmt("IRtcEngineParameter: unknown key=%s", key.c_str());
        return ERR_INVALID_ARGUMENT;
    }
    return found->second(*this, key, v);
}

// Serves both audio and video; the caller picks the set. Muting a uid twice, or unmuting one that
// was not muted, is no error, and the uid need not be a known peer yet.
int CRtcCore::_MutePeer(std::set<uid_t>& peers, const cJSON* v)
{
    const cJSON* mute = cJSON_GetObjectItemCaseSensitive(v, "mute");
    uid_t id = 0;
    if (!ReadUid(v, id) || !cJSON_IsBool(mute))
        return ERR_INVALID_ARGUMENT;
    if (cJSON_IsTrue(mute)) {
        peers.insert(id);
    } else {
        peers.erase(id);
        // The count comes first because indexing the map with an unknown uid would add a peer that
        // never joined.
        if (m_peers.count(id))
            m_peers[id].decoded = false;
    }
    return ERR_OK;
}

int CRtcCore::_StartPlayoutFile(const cJSON* v)
{
    const cJSON* path = cJSON_GetObjectItemCaseSensitive(v, "filePath");
    const cJSON* cycle = cJSON_GetObjectItemCaseSensitive(v, "cycle");
    if (!cJSON_IsString(path) || (cycle && !cJSON_IsNumber(cycle)))
        return ERR_INVALID_ARGUMENT;
    // The file is read as the engine would start it: a file that is no
    // WAVE file still plays, silently, with no length to report.
    PlayoutFile file;
    file.playing = true;
    file.path = path->valuestring;
    file.lengthMs = WaveLengthMs(file.path);
    // A missing count or 0 plays once, a positive count is taken as it is, and any negative one
    // becomes -1, which plays without end: 3 stays 3, 0 becomes 1, -5 becomes -1.
    file.cycles = cycle && cycle->valueint > 0 ? cycle->valueint : (cycle && cycle->valueint < 0 ? -1 : 1);
    file.start = GetTickCount64();
    // Replaces whatever was playing, together with its pause times; starting over a running file
    // is not refused.
    playoutFile = file;
    return ERR_OK;
}

// Pause (true) and resume (false), or stop (only true).
int CRtcCore::_PausePlayoutFile(bool stop, const cJSON* v)
{
    if (!cJSON_IsBool(v) || (stop && !cJSON_IsTrue(v)))
        return ERR_INVALID_ARGUMENT;
    int ignoredValue = 0;
    // Called for its side effect, so its result is dropped. A file without a length is never ended
    // this way and plays on until it is stopped or replaced.
    GetValueLocked("che.audio.get_mixing_file_played_ms", &ignoredValue);  // ends a file whose cycles are over
    if (!playoutFile.playing)
        return ERR_NOT_READY;
    const ULONGLONG now = GetTickCount64();
    if (stop) {
        // A fresh object is the stopped state.
        playoutFile = PlayoutFile();
    } else if (cJSON_IsTrue(v) && !playoutFile.pausedAt) {
        // pausedAt doubles as the paused flag, 0 meaning running. A second pause is accepted but
        // keeps the first time, or the time already spent paused would count as played.
        playoutFile.pausedAt = now;
    } else if (!cJSON_IsTrue(v) && playoutFile.pausedAt) {
        // Paused at tick 1000 and resumed at 4000, the file gets 3000 ms added here, which
        // GetValueLocked takes off the time played.
        playoutFile.pausedTotal += now - playoutFile.pausedAt;
        playoutFile.pausedAt = 0;
    }
    return ERR_OK;
}

int CRtcCore::_SetRenderMode(const cJSON* v)
{
    uid_t uid = 0;
    int mode = 0;
    if (!UidAnd(v, "mode", RENDER_MODE_HIDDEN, RENDER_MODE_FIT, uid, mode))
        return ERR_INVALID_ARGUMENT;
    // Remembered even when the uid has no canvas yet. Uid 0 stands for the local view.
    renderModes[uid] = mode;
    if (uid == 0)
        localCanvas.renderMode = mode;
    else if (remoteCanvases.count(uid))
        remoteCanvases[uid].renderMode = mode;
    return ERR_OK;
}

int CRtcCore::_SetRemoteStream(const cJSON* v)
{
    uid_t uid = 0;
    int stream = 0;
    // Both keys for this setting come here, and nothing is passed on unless the uid and the stream
    // are both valid.
    if (!UidAnd(v, "stream", REMOTE_VIDEO_STREAM_HIGH, REMOTE_VIDEO_STREAM_LOW, uid, stream))
        return ERR_INVALID_ARGUMENT;
    SetStreamTypeLocked(uid, stream);
    return ERR_OK;
}

int CRtcCore::_StartRecording(const cJSON* v)
{
    const cJSON* path = cJSON_GetObjectItemCaseSensitive(v, "filePath");
    const cJSON* quality = cJSON_GetObjectItemCaseSensitive(v, "quality");
    if (!cJSON_IsString(path) || !*path->valuestring || !cJSON_IsNumber(quality) ||
        quality->valuedouble != static_cast<double>(quality->valueint) || quality->valueint < 0 ||
        quality->valueint > 2)
        return ERR_INVALID_ARGUMENT;
    // Must come before the file is opened: CREATE_ALWAYS would empty the file if the new path were
    // that of the running recording.
    if (recording)
        return ERR_REFUSED;
    CScopedHandle file(OpenUtf8(path->valuestring, GENERIC_WRITE, CREATE_ALWAYS));
    unsigned char header[kWaveHeaderBytes];
    // Until the recording stops, the file is a valid WAVE file with no samples. The handle is not
    // kept; StopRecordingLocked opens the file again by its path.
    WaveHeader(header, 0);
    if (!file || !WriteAll(file.Get(), header, kWaveHeaderBytes)) {
        GLog::ErrorLogFmt("IRtcEngineParameter: cannot make the recording file, error=%lu", GetLastError());
        return ERR_FAILED;
    }
    recording = true;
    recordPath = path->valuestring;
    recordStart = GetTickCount64();
    return ERR_OK;
}

// Answers for the playout file by the clock alone, as no audio is really played. Even a question
// about the length may end the file, when its last cycle is found to be over. The caller holds the
// lock.
int CRtcCore::GetValueLocked(const std::string& key, int* value)
{
    const bool length = key == "che.audio.get_mixing_file_length_ms";
    if (!value || (!length && key != "che.audio.get_mixing_file_played_ms"))
        return ERR_INVALID_ARGUMENT;
    if (!playoutFile.playing)
        return ERR_NOT_READY;
    // Also keeps the modulo below from dividing by zero.
    if (playoutFile.lengthMs <= 0)
        return ERR_FAILED;
    // While paused the clock stands still at the moment of the pause. Started at 1000, now 4000,
    // with 500 ms of earlier pauses, the file has played 2500 ms.
    const ULONGLONG now = playoutFile.pausedAt ? playoutFile.pausedAt : GetTickCount64();
    const ULONGLONG played = now - playoutFile.start - playoutFile.pausedTotal;
    const ULONGLONG fileMs = static_cast<ULONGLONG>(playoutFile.lengthMs);
    // A file of 5000 ms with two cycles is over at 10000 ms. Endless files, with cycles at -1,
    // skip this test.
    if (playoutFile.cycles > 0 && played >= fileMs * static_cast<ULONGLONG>(playoutFile.cycles)) {
        playoutFile = PlayoutFile();  // its last cycle is over
        return ERR_NOT_READY;
    }
    // The position is within the current cycle: after 7000 ms of a 5000 ms file the answer is
    // 2000.
    const ULONGLONG answer = length ? fileMs : played % fileMs;
    *value = static_cast<int>(answer > 0x7FFFFFFFull ? 0x7FFFFFFFull : answer);
    return ERR_OK;
}

int CRtcCore::StopRecordingLocked()
{
    // Cleared before anything can fail, so a recording whose file has gone does not block the next
    // one.
    recording = false;
    // OPEN_EXISTING, so that a file deleted meanwhile is reported and not made anew.
    CScopedHandle file(OpenUtf8(recordPath, GENERIC_WRITE, OPEN_EXISTING));
    if (!file) {
        GLog::ErrorLogFmt("IRtcEngineParameter: the recording file is gone, error=%lu", GetLastError());
        return ERR_FAILED;
    }
    const ULONGLONG ms = std::min<ULONGLONG>(GetTickCount64() - recordStart, kRecordMaxMs);
    // Doubling after the division keeps the size a whole number of 16-bit samples: 1500 ms give
    // 24000 samples and 48000 bytes.
    const unsigned bytes = static_cast<unsigned>(ms * kRecordRate / 1000) * 2;
    unsigned char header[kWaveHeaderBytes];
    WaveHeader(header, bytes);
    // Silence for the recorded time (the layer has no real microphone): the
    // file grown to its size reads as zeros.
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(kWaveHeaderBytes) + bytes;
    // The order matters: SetEndOfFile cuts or extends the file at the current position, which the
    // seek before it has set.
    const bool ok = WriteAll(file.Get(), header, kWaveHeaderBytes) &&
        SetFilePointerEx(file.Get(), end, nullptr, FILE_BEGIN) && SetEndOfFile(file.Get());
    return ok ? ERR_OK : ERR_FAILED;
}

int CRtcCore::setParameters(const char* json)
{
    cJSON* root = json ? cJSON_Parse(json) : nullptr;
    // Text that does not parse, a value that is no object and an empty object are all refused.
    int result = cJSON_IsObject(root) && root->child ? ERR_OK : ERR_INVALID_ARGUMENT;
    {
        std::lock_guard<std::mutex> hold(lock);
        // Keys are applied in the order of the text, up to the first that fails. Those before it
        // stay in force, and a key given twice is applied twice.
        for (const cJSON* item = root ? root->child : nullptr; item && result == ERR_OK; item = item->next)
            result = _ApplyKey(item->string, item);
        // Runs after a failure too, since earlier keys may already have changed the state.
        _Publish();
    }
    cJSON_Delete(root);
    Trace().Call("setParameters", CTraceArgs().Str("json", json ? json : "").Take(), result);
    return result;
}

int CRtcCore::setObject(const char* key, const char* jsonValue)
{
    cJSON* value = jsonValue ? cJSON_Parse(jsonValue) : nullptr;
    // Checked before the lookup, because the key becomes a std::string there and must not be null.
    int result = value && key ? ERR_OK : ERR_INVALID_ARGUMENT;
    {
        std::lock_guard<std::mutex> hold(lock);
        if (result == ERR_OK)
            result = _ApplyKey(key, value);
        _Publish();
    }
    cJSON_Delete(value);
    Trace().Call("setObject", CTraceArgs().Str("key", key ? key : "").Str("value", jsonValue ? jsonValue : "").Take(),
                 result);
    return result;
}

int CRtcCore::setInt(const char* key, int value)
{
    // The value reaches the table as a JSON number, so a key that wants a bool, such as
    // "rtc.audio.mute_me", refuses it even for 0 and 1.
    cJSON* number = cJSON_CreateNumber(value);
    int result;
    {
        std::lock_guard<std::mutex> hold(lock);
        result = key ? _ApplyKey(key, number) : ERR_INVALID_ARGUMENT;
    }
    cJSON_Delete(number);
    Trace().Call("setInt", CTraceArgs().Str("key", key ? key : "").Int("value", value).Take(), result);
    return result;
}

int CRtcCore::getInt(const char* key, int* value)
{
    int result;
    int answer = 0;
    {
        std::lock_guard<std::mutex> hold(lock);
        result = key && value ? GetValueLocked(key, &answer) : ERR_INVALID_ARGUMENT;
    }
    // The caller's variable is written only on success; after a failure it keeps its old value and
    // the trace shows 0.
    if (result == ERR_OK && value)
        *value = answer;
    Trace().Call("getInt", CTraceArgs().Str("key", key ? key : "").Int("value", answer).Take(), result);
    return result;
}

int CRtcCore::GetCallId(char* out, int size)
{
    std::string id;
    int result;
    {
        std::lock_guard<std::mutex> hold(lock);
        id = callId;
        result = !out || size <= 0 ? ERR_INVALID_ARGUMENT : (id.empty() ? ERR_NOT_READY : ERR_OK);
        // The size must cover the closing null: an id of 10 characters needs 11 bytes. A buffer
        // that is too small gets nothing, not a shortened id.
        if (result == ERR_OK && id.size() + 1 > static_cast<size_t>(size))
            result = ERR_INVALID_ARGUMENT;
    }
    // Works from the local copy of the id, so the lock is not needed here.
    if (result == ERR_OK)
        memcpy(out, id.c_str(), id.size() + 1);
    Trace().Call("getCallId", CTraceArgs().Str("callId", result == ERR_OK ? id : "").Int("size", size).Take(), result);
    return result;
}

// A layout, or its end (null).
int CRtcCore::SetLayout(const VideoCompositingLayout* layout)
{
    cJSON* args = CTraceArgs().Take();
    if (layout) {
        cJSON_AddNumberToObject(args, "canvasWidth", layout->canvasWidth);
        cJSON_AddNumberToObject(args, "canvasHeight", layout->canvasHeight);
        cJSON_AddStringToObject(args, "background", layout->backgroundColor ? layout->backgroundColor : "");
        cJSON_AddNumberToObject(args, "regionCount", layout->regionCount);
        cJSON* list = cJSON_AddArrayToObject(args, "regions");
        // This runs before the layout has been checked, so null regions are guarded here as well.
        // The list stops at 64 regions, while "regionCount" holds the number the caller gave.
        for (int i = 0; layout->regions && i < layout->regionCount && i < 64; ++i) {
            const VideoCompositingRegion& r = layout->regions[i];
            cJSON* one = cJSON_CreateObject();
            cJSON_AddNumberToObject(one, "uid", r.uid);
            cJSON_AddNumberToObject(one, "x", r.x);
            cJSON_AddNumberToObject(one, "y", r.y);
            cJSON_AddNumberToObject(one, "width", r.width);
            cJSON_AddNumberToObject(one, "height", r.height);
            cJSON_AddNumberToObject(one, "zOrder", r.zOrder);
            cJSON_AddNumberToObject(one, "alpha", r.alpha);
            cJSON_AddNumberToObject(one, "renderMode", r.renderMode);
            cJSON_AddItemToArray(list, one);
        }
    }
    return Set(
        layout ? "setVideoCompositingLayout" : "clearVideoCompositingLayout",
        [&] {
            if (!layout) {
                layoutSet = false;
                layoutRegions.clear();
                return static_cast<int>(ERR_OK);
            }
            if (layout->canvasWidth <= 0 || layout->canvasHeight <= 0 || layout->regionCount < 0 ||
                (layout->regionCount > 0 && !layout->regions))
                return static_cast<int>(ERR_INVALID_ARGUMENT);
            // Positions, sizes and alpha are fractions from 0 to 1. NaN fails both comparisons and
            // is refused too.
            auto part = [](double value) { return value >= 0.0 && value <= 1.0; };
            // Every region is checked before anything is stored, so a refused layout leaves the
            // one before it in place.
            for (int i = 0; i < layout->regionCount; ++i) {
                const VideoCompositingRegion& r = layout->regions[i];
                if (!part(r.x) || !part(r.y) || !part(r.width) || !part(r.height) || !part(r.alpha) || r.zOrder < 0 ||
                    r.zOrder > 100 || (r.renderMode != RENDER_MODE_HIDDEN && r.renderMode != RENDER_MODE_FIT))
                    return static_cast<int>(ERR_INVALID_ARGUMENT);
            }
            layoutSet = true;
            layoutSaved = *layout;
            // Copying the struct takes only its pointers, so the background text and the regions
            // are stored separately.
            layoutBackground = layout->backgroundColor ? layout->backgroundColor : "";
            layoutRegions.assign(layout->regions, layout->regions + layout->regionCount);
            return static_cast<int>(ERR_OK);
        },
        args);
}

int CRtcCore::setString(const char* key, const char* value)
{
    // A null value gets an empty text only so that there is something to create and delete; the
    // check below refuses it before any key sees it.
    cJSON* text = cJSON_CreateString(value ? value : "");
    int result;
    {
        std::lock_guard<std::mutex> hold(lock);
        result = key && value ? _ApplyKey(key, text) : ERR_INVALID_ARGUMENT;
    }
    cJSON_Delete(text);
    Trace().Call("setString", CTraceArgs().Str("key", key ? key : "").Str("value", value ? value : "").Take(), result);
    return result;
}

}  // namespace rtcimpl
