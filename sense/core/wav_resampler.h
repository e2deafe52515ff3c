// Linear resampling of 16-bit audio with a 32.32 fixed-point position, and the
// 16-bit PCM WAV file image the speech service sends. No platform API.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sense/core/wav_reader.h"

namespace sense {

// Resamples `in` to `outRate`. The output has (frames x outRate / inRate)
// frames (rounded down); each sample is a + (b - a) x t truncated toward zero,
// where a and b are the input frames around the position and t its fraction.
// False (and nothing produced) when the input has no channels or no rate, or
// the output would pass kMaxResampledSamples (a tiny input rate in a crafted
// header multiplies the length).
constexpr uint64_t kMaxResampledSamples = 1ull << 27;  // 128 Mi samples, over an hour of stereo
bool ResampleLinear(const PcmAudio& in, uint32_t outRate, PcmAudio& out);

// The same resampling of a 16-bit PCM file's samples where they lie (see
// FindWavPcm16Data), handed to `sink` in blocks of at most
// kResampleBlockFrames frames, so a long file needs no copy of its input or
// output in memory. False when ResampleLinear would refuse the input, or when
// `sink` returns false. The input must be little-endian, as it is on every
// target we build.
constexpr uint64_t kResampleBlockFrames = 32768;
bool ResampleLinearPcm16(const Pcm16View& in, uint32_t outRate,
                         const std::function<bool(const int16_t*, size_t)>& sink);
// The number of samples both give for `frames` frames of `channels` at
// `inRate`; false when they would refuse them.
bool ResampledSampleCount(unsigned channels, uint32_t inRate, uint64_t frames, uint32_t outRate, uint64_t& samples);

// The 44-byte header of the file BuildWav16File makes for `samples` 16-bit
// values of `channels` at `sampleRate`; the samples follow it as little-endian
// values. False as there.
constexpr size_t kWav16HeaderBytes = 44;
bool BuildWav16Header(unsigned channels, uint32_t sampleRate, uint64_t samples, uint8_t (&header)[kWav16HeaderBytes]);

// The bytes of a WAV file: a 44-byte header (PCM, 16 bits, the audio's
// channels and rate) followed by the samples, padded to an even size.
// False when the audio cannot be described by such a header.
bool BuildWav16File(const PcmAudio& audio, std::vector<uint8_t>& file);

}  // namespace sense
