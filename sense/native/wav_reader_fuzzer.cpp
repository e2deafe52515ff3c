// libFuzzer entry: any bytes through the WAV reader, then the resampler and the
// file writer on whatever it accepted.
#include <cstddef>
#include <cstdint>

#include "sense/core/wav_reader.h"
#include "sense/core/wav_resampler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    sense::PcmAudio audio;
    if (!sense::ReadWavFromMemory(data, size, audio))
        return 0;
    // Keep each run short: resample only outputs of up to a few million
    // samples (larger ones are bounded by the resampler itself and tested there).
    const uint64_t frames = audio.samples.size() / audio.channels;
    if (frames * 16000 / audio.sampleRate * audio.channels > (1u << 22))
        return 0;
    sense::PcmAudio out;
    if (sense::ResampleLinear(audio, 16000, out)) {
        std::vector<uint8_t> file;
        sense::BuildWav16File(out, file);
    }
    return 0;
}
