// Reads RIFF/WAVE and Sony Wave64 files held in memory into interleaved signed
// 16-bit samples. Every size in the file is checked against the bytes that are
// really there, so a damaged or hostile file gives a failure, never a read
// outside the buffer. Touches no platform API.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sense {

struct PcmAudio {
    unsigned channels = 0;
    uint32_t sampleRate = 0;
    std::vector<int16_t> samples;  // frames x channels, interleaved
};

// Limits a file must keep to be decoded.
constexpr unsigned kMaxWavChannels = 256;
constexpr uint32_t kMaxWavSampleRate = 8000000;

// Where the samples of a plain 16-bit PCM file lie inside its bytes: `frames`
// x `channels` little-endian values from `samples` on, exactly what
// ReadWavFromMemory would copy out (which it checks the same way).
struct Pcm16View {
    unsigned channels = 0;
    uint32_t sampleRate = 0;
    const uint8_t* samples = nullptr;
    uint64_t frames = 0;
};
// True when the file is a valid RIFF/WAVE or Wave64 file of 16-bit PCM.
bool FindWavPcm16Data(const uint8_t* data, size_t size, Pcm16View& view);

// Decodes `size` bytes at `data`. On failure returns false and puts a short
// reason into `error` (when given); `audio` is then left empty.
bool ReadWavFromMemory(const uint8_t* data, size_t size, PcmAudio& audio, std::string* error = nullptr);

}  // namespace sense
